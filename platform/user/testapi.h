// The window system's test API: reset between tests, knobs that make calls fail, and what a test
// asks about the state (timers set, procedure instances held).
#pragma once

#include <cstddef>
#include <functional>

#include "platform/user/user.h"

namespace plat::test {

// Destroys every window (without messages), kills every timer, empties the queue, drops the
// classes, the loop hooks and the knobs. Handles and timer ids still never come back.
void resetUser();

// The n-th SetTimer from now fails (1 = the next one); 0 turns the knob off. With repeat set,
// every SetTimer from the n-th on fails.
void failSetTimer(long n, bool repeat = false);

// Timers set now, of any window or none.
std::size_t timerCount();
// Procedure instances made and not yet freed.
std::size_t procInstanceCount();
// Messages waiting in the queue (posted ones; timers not counted).
std::size_t postedCount();

// Called when a GetMessage on the virtual clock finds nothing it could ever wait for (no timer,
// nothing posted, no hook waiting), just before it answers -1. A test makes it fail the test.
// The default writes a line to stderr.
void setStallHandler(std::function<void()> handler);

}  // namespace plat::test
