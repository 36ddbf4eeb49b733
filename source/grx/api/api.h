// Helpers of the exported functions.
#pragma once

#include <cstdint>

#include "source/grx/frame/status.h"

namespace grx {

// Counts below 0 passed to an export are taken as 0.
inline std::int16_t countOrZero(std::int16_t n) { return n < 0 ? 0 : n; }
inline std::int32_t countOrZero32(std::int32_t n) { return n < 0 ? 0 : n; }

}  // namespace grx

// A null accessor or image handle answers GRX_ERR_NO_IMAGE (recorded), as the image operations
// answer a missing image, instead of being followed.
#define GRX_REQUIRE_HANDLE(handle)                               \
    do {                                                         \
        if (!(handle)) return GRX_FAIL(GRX_ERR_NO_IMAGE);        \
    } while (0)

// The answer of an export whose operation is not part of the library yet (recorded).
#define GRX_NOT_BUILT() GRX_FAIL(GRX_ERR_UNSUPPORTED)
