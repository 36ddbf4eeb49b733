/*
 * Holds the counters that the outside libraries' entries and unload hooks raise, a reset that
 * zeroes them all, and a getSize whose 999 x 999 shows a wrong binding.
 */
#include "tests/grx/helpers/dyncounts.h"

#include <cstring>

extern "C" {
int dynInitializes = 0;
int dynCleanups = 0;
int dynUnloads = 0;
GrxDllHandle dynLastCleanupHandle = 0;
char dynLastName[512] = {};
int dynCalls[30] = {};

void dynResetCounts(void) {
    dynInitializes = dynCleanups = dynUnloads = 0;
    dynLastCleanupHandle = 0;
    std::memset(dynLastName, 0, sizeof dynLastName);
    std::memset(dynCalls, 0, sizeof dynCalls);
}

GrxStatus getSize(GrxDllHandle, int16_t* width, int16_t* height) {
    *width = *height = 999;
    return 0;
}
}
