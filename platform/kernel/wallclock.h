// The local date and time, from the system clock or from a wall clock a test sets.
#pragma once

#include <optional>

namespace plat {

struct LocalTime {
    int year = 0;    // four digits
    int month = 0;   // 1-12
    int day = 0;     // 1-31
    int hour = 0;    // 0-23
    int minute = 0;
    int second = 0;
};

// The local time now: the set wall clock when there is one, else the system's.
LocalTime localTimeNow();

namespace test {
// Fixes the wall clock at a local time (nothing: the system clock again).
void setWallClock(std::optional<LocalTime> at);
}  // namespace test

}  // namespace plat
