// Statuses and the error ring of the toolkit.
//
// Every check that returns a non-zero status records it first, with its module and line, so one
// failure leaves a chain of records from the point of detection up to the exported function.
#pragma once

#include <cstdint>

#include "grx.h"

namespace grx {

using Status = std::int16_t;

struct ErrorRecord {
    std::int16_t code;
    const char* module;  // null: never written
    std::int16_t line;
};

inline constexpr int kErrorRingSize = 20;

void logError(Status code, const char* module, int line);
// Prints every written record, oldest first, as "Error %d in %s, line %d".
void dumpErrorLog();
// The ring and the index of the slot the next failure overwrites (for tests and diagnostics).
const ErrorRecord* errorRing();
int errorRingIndex();

// Records a failure in the calling module and answers it. Each source file defines
// `static constexpr const char* kModule = "...";`.
#define GRX_FAIL(code) (::grx::logError((code), kModule, __LINE__), static_cast<::grx::Status>(code))

// Passes a non-zero status of a callee upward, recording it at this level too.
#define GRX_CHECK(expr)                                        \
    do {                                                       \
        ::grx::Status grx_check_status_ = (expr);              \
        if (grx_check_status_ != 0) return GRX_FAIL(grx_check_status_); \
    } while (0)

}  // namespace grx
