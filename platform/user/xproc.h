// Windows of other programs: the station through which programs on one desktop find each other's
// top-level windows and post to them.
//
// - The station is a directory (stationDirectory(), platform/kernel/settings.h) of mode 0700 owned
//   by the user. A program that opens it keeps there one record per top-level window, hidden ones
//   too, "win-<pid>-<hwnd>" (class, minimised or not, last active popup), each written whole by a
//   rename, and binds a datagram socket "msg-<pid>". A station that is not the user's own, or
//   whose socket path would pass 107 bytes, is refused (never cut).
// - FindWindow looks there when no window of this program matches: classes compare case-blind,
//   records of programs that ended are dropped, and the window found is given a proxy handle.
// - PostMessage to a proxy sends one record {hwnd u16, message u16, wParam u16, lParam u32, op u16},
//   little-endian, without blocking; FALSE when it cannot be sent or lParam does not fit 32 bits.
//   ShowWindow and BringWindowToTop on a proxy are ops the owning program runs; IsIconic and
//   GetLastActivePopup answer from its record. SendMessage to a proxy is refused.
// - A program runs the records it receives from its loop; a record that names no live top-level
//   window of the receiver, or an unknown op, is dropped.
// Unit tests put foreign windows in an in-process table instead (test API below).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/user/user.h"

namespace plat {

// Opens this program's place in the station; false (with the reason in why) when it is refused.
// Programs call it at start; without it the program sees only its own windows.
bool openStation(std::string* why = nullptr);
// Removes this program's records and socket (also done at exit).
void closeStation();

namespace xproc {

inline constexpr std::uint16_t kOpPost = 0;
inline constexpr std::uint16_t kOpShow = 1;
inline constexpr std::uint16_t kOpBringToTop = 2;
inline constexpr std::size_t kDatagramSize = 12;

struct Datagram {
    std::uint16_t hwnd = 0, message = 0, wParam = 0;
    std::uint32_t lParam = 0;
    std::uint16_t op = 0;
};
std::vector<std::uint8_t> encode(const Datagram& d);
// Nothing unless exactly kDatagramSize bytes.
std::optional<Datagram> decode(const std::uint8_t* data, std::size_t size);

struct WindowRecord {
    std::string className;
    bool iconic = false;
    std::uint16_t lastPopup = 0;
};
std::string encode(const WindowRecord& r);
// Nothing for a damaged record: three lines, a class of 1-255 printable bytes, 0 or 1, a handle.
std::optional<WindowRecord> decodeRecord(const std::string& text);

// Used by the window core.
bool isProxy(HWND hwnd);
HWND findForeign(const char* className);
BOOL post(HWND proxy, UINT message, WPARAM wParam, LPARAM lParam);
BOOL op(HWND proxy, std::uint16_t op, WPARAM wParam);
bool foreignIconic(HWND proxy);
HWND foreignLastPopup(HWND proxy);
// The window's record is written again (created, shown, minimised, its popup activated), or removed.
void publish(HWND hwnd);
void withdraw(HWND hwnd);
// The station's socket, -1 while the station is not open.
int socketFd();
// Runs a received record (exposed for the fuzz target and tests); answers whether it was run.
bool run(const Datagram& d);

}  // namespace xproc

namespace test {

// A window of another program in the in-process table; answers its proxy handle.
HWND addForeignWindow(const std::string& className, bool iconic = false, bool withPopup = false);
struct ForeignCall {
    HWND proxy;
    std::uint16_t op;
    UINT message;
    WPARAM wParam;
    std::uint32_t lParam;
};
// What was sent to the table's windows, in order.
const std::vector<ForeignCall>& foreignCalls();
// Posts to the table's windows are refused while on.
void refuseForeignPosts(bool on);
// Empties the table and its record.
void resetForeign();

}  // namespace test
}  // namespace plat
