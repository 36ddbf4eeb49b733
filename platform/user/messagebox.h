// Message boxes and beeps that never block: each is recorded (owner, text, caption or none,
// style) and a box answers what the test scripted, a value or a callback that runs while the box
// is up. With nothing scripted an MB_OK box answers IDOK; any other box answers 0 and counts as
// unscripted, which a test can check.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace plat {

using HWND = std::uint16_t;

inline constexpr std::uint16_t MB_OK = 0x0000;
inline constexpr std::uint16_t MB_OKCANCEL = 0x0001;
inline constexpr std::uint16_t MB_YESNO = 0x0004;
inline constexpr std::uint16_t MB_ICONHAND = 0x0010;
inline constexpr std::uint16_t MB_ICONQUESTION = 0x0020;
inline constexpr std::uint16_t MB_ICONEXCLAMATION = 0x0030;
inline constexpr std::uint16_t MB_ICONASTERISK = 0x0040;
inline constexpr std::uint16_t MB_SYSTEMMODAL = 0x1000;
inline constexpr std::uint16_t MB_TYPEMASK = 0x000F;
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// text and caption may be null (a null caption is the system's default, "Error").
int MessageBox(HWND owner, const char* text, const char* caption, std::uint16_t style);
void MessageBeep(std::uint16_t style);

namespace test {

struct MessageBoxRecord {
    HWND owner = 0;
    std::string text;
    std::optional<std::string> caption;  // nothing when the caller passed none
    std::uint16_t style = 0;
    unsigned sequence = 0;  // order among boxes and beeps
};
struct BeepRecord {
    std::uint16_t style = 0;
    unsigned sequence = 0;
};

// The next box answers this value, or what the callback answers (called with the record while
// the box is up). Scripts are used in the order given.
void scriptMessageBox(int answer);
void scriptMessageBox(std::function<int(const MessageBoxRecord&)> answer);

const std::vector<MessageBoxRecord>& messageBoxes();
const std::vector<BeepRecord>& beeps();
// Boxes that had no script and were no MB_OK box.
unsigned unscriptedMessageBoxes();
// Forgets records, scripts and the unscripted count.
void resetMessageBoxes();

}  // namespace test

}  // namespace plat
