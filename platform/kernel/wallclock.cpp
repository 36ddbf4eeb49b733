/*
 * Answers a fixed time when a test has set one, otherwise converts the system clock to local time.
 */
#include "platform/kernel/wallclock.h"

#include <ctime>

namespace plat {
namespace {
std::optional<LocalTime>& fixed() {
    static std::optional<LocalTime> t;
    return t;
}
}  // namespace

LocalTime localTimeNow() {
    if (fixed()) return *fixed();
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    // tm counts years from 1900 and months from 0.
    return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

namespace test {
void setWallClock(std::optional<LocalTime> at) { fixed() = at; }
}  // namespace test

}  // namespace plat
