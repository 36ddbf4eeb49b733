/*
 * Keeps each WinHelp call in one process-wide list that tests read and clear, and answers 1
 * whatever the command.
 */
#include "platform/user/help.h"

#include <cstdio>

#include "platform/gdi/testapi.h"

namespace plat {
namespace {
std::vector<test::HelpRecord>& requests() {
    // Built at the first call, so it is ready even for a request made during static
    // initialisation.
    static std::vector<test::HelpRecord> r;
    return r;
}
}  // namespace

BOOL WinHelp(HWND window, const char* helpFile, UINT command, std::uint32_t data) {
    requests().push_back({window, helpFile ? helpFile : "", command, data});
    if (test::viewWindow())
        std::fprintf(stderr, "help asked: %s, command %u, context %u (no help viewer here)\n", helpFile ? helpFile : "",
                     static_cast<unsigned>(command), static_cast<unsigned>(data));
    return 1;
}

namespace test {
const std::vector<HelpRecord>& helpRequests() { return requests(); }
void resetHelpRequests() { requests().clear(); }
}  // namespace test
}  // namespace plat
