// WinHelp: there is no help viewer here, so each request is recorded (and, with the X view up,
// named on stderr) and answered as done. Tests read the record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/user/user.h"

namespace plat {

inline constexpr UINT HELP_CONTEXT = 0x0001;
inline constexpr UINT HELP_QUIT = 0x0002;
inline constexpr UINT HELP_INDEX = 0x0003;

// Records the request; TRUE.
BOOL WinHelp(HWND window, const char* helpFile, UINT command, std::uint32_t data);

namespace test {

struct HelpRecord {
    HWND window = 0;
    std::string file;
    UINT command = 0;
    std::uint32_t data = 0;
};
const std::vector<HelpRecord>& helpRequests();
void resetHelpRequests();

}  // namespace test
}  // namespace plat
