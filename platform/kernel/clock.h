// The layer's clock: the kernel's 32-bit millisecond tick, and a sleep on it.
//
// GetTickCount counts milliseconds and wraps at 2^32, as the system expects; compare two ticks by
// their unsigned difference (now - then), never by order. By default it reads a monotonic real
// source. A test may switch to a virtual source that moves only when the test (or a sleep, or an
// idle message loop) advances it, so polls, timer periods and wait bounds run in no real time and
// come out the same on every run. A test that talks to another process (a server it started) while
// it drives timers on the virtual source asks for real waits: sleeps, and the layer's waits for
// outside input, then take real time, so the other process has the time to answer, and move the
// virtual source on by what they waited, so every bound still runs out.
#pragma once

#include <cstdint>

namespace plat {

using DWORD = std::uint32_t;

// Milliseconds on the clock in use, wrapping.
DWORD GetTickCount();
// The same tick under its other name.
inline DWORD GetCurrentTime() { return GetTickCount(); }
// Waits ms milliseconds: on the real source a real wait of at least ms (and not much more); on the
// virtual source the clock moves on by ms, at once, or after a real wait of ms when the test asked
// for real waits.
void Sleep(DWORD ms);

namespace test {

// How sleeps and the layer's waits pass on the virtual source.
enum class Waits {
    instant,  // nothing waits: the clock moves on at once
    real,     // a real wait, after which the clock has moved on by what was waited
};
// Switches to the virtual source, which then reads start.
void useVirtualClock(DWORD start = 0, Waits waits = Waits::instant);
// Back to the real source.
void useRealClock();
bool virtualClock();
// Whether sleeps and waits take real time: on the real source, and on a virtual one with Waits::real.
bool realWaits();
// Moves the virtual source on by ms (wrapping); does nothing on the real source.
void advanceClock(DWORD ms);

}  // namespace test
}  // namespace plat
