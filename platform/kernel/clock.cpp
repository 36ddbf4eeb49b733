#include "platform/kernel/clock.h"

#include <cerrno>
#include <ctime>

namespace plat {
namespace {

struct ClockState {
    bool isVirtual = false;
    bool realWaits = false;  // on the virtual source
    DWORD virtualNow = 0;
};
ClockState& clock() {
    static ClockState s;
    return s;
}

std::uint64_t realMilliseconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
}

void realSleep(DWORD ms) {
    timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // A signal cuts nanosleep short; the rest of the wait is taken up again.
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

}  // namespace

DWORD GetTickCount() {
    if (clock().isVirtual) return clock().virtualNow;
    return static_cast<DWORD>(realMilliseconds());  // cut to 32 bits: the tick wraps
}

void Sleep(DWORD ms) {
    if (clock().isVirtual) {
        if (clock().realWaits) realSleep(ms);
        clock().virtualNow += ms;
        return;
    }
    realSleep(ms);
}

namespace test {

void useVirtualClock(DWORD start, Waits waits) {
    clock().isVirtual = true;
    clock().realWaits = waits == Waits::real;
    clock().virtualNow = start;
}

void useRealClock() { clock().isVirtual = false; }

bool virtualClock() { return clock().isVirtual; }

bool realWaits() { return !clock().isVirtual || clock().realWaits; }

void advanceClock(DWORD ms) {
    if (clock().isVirtual) clock().virtualNow += ms;
}

}  // namespace test
}  // namespace plat
