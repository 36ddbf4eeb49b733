// The client log krvclint.log: one line per failure of staging by mail, when the user asks for it
// with KRVLOG.
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

#include "platform/kernel/settings.h"
#include "storage/client/net_state.h"
#include "storage/common/trace_file.h"

namespace krv {
namespace {

struct LogState {
    bool environmentRead = false;
    bool enabled = false;
};
LogState& logState() {
    static LogState s;
    return s;
}

constexpr const char* kLogName = "krvclint.log";

}  // namespace

void resetClientLogEnvironment() { logState() = LogState{}; }

std::uint16_t WriteClientLog(std::uint16_t code, const char* text) {
    auto& s = logState();
    if (!s.environmentRead) {
        auto v = plat::getEnv("KRVLOG");
        s.enabled = v && !v->empty() && ((*v)[0] == 'y' || (*v)[0] == 'Y');
        s.environmentRead = true;
    }
    if (!s.enabled) return 0;

    // Appended to until it reaches its limit, then started afresh; the size is the opened file's
    // own, so a name swapped between looking and opening cannot mislead it.
    std::FILE* f = openTraceFile(kLogName, true);
    if (!f) return 1;
    struct stat st{};
    if (::fstat(fileno(f), &st) != 0 || (st.st_size >= kClientLogLimit && ::ftruncate(fileno(f), 0) != 0)) {
        std::fclose(f);
        return 1;
    }

    timeval now{};
    gettimeofday(&now, nullptr);
    std::tm tm{};
    localtime_r(&now.tv_sec, &tm);
    std::fprintf(f, "%02d/%02d/%04d %02d:%02d:%02d:%02d, %u, %s\n", tm.tm_mon + 1, tm.tm_mday,
                 tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(now.tv_usec / 10000),
                 static_cast<unsigned>(code), text ? text : "");
    std::fclose(f);
    return 0;
}

}  // namespace krv
