// What the rest of the client needs of the asynchronous open (async_open.cpp).
#pragma once

#include <cstdint>

namespace krv {

// Ends the pending asynchronous open, if any, without a message: its timer stops, its procedure
// instance and record are freed, and the answer is no longer awaited. Log-off calls it once the
// answer has come (a close of an abandoned object may still be being retried).
void abandonPendingOpen();

// Files the node of an object the asynchronous open has opened, size and position unset
// (objects.cpp). Without memory for it the node is added at the object's first use.
void fileAsyncOpened(std::uint16_t handle);

}  // namespace krv
