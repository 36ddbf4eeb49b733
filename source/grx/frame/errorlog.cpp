/*
 * Records failures in a fixed static ring, where a new one replaces the oldest once all 20 slots
 * are used.
 */
#include <cstdio>

#include "source/grx/frame/status.h"

namespace grx {
namespace {
ErrorRecord ring[kErrorRingSize];
int nextSlot = 0;
}  // namespace

void logError(Status code, const char* module, int line) {
    // Only the module pointer is stored, so its text must outlive the ring.
    ring[nextSlot] = ErrorRecord{code, module, static_cast<std::int16_t>(line)};
    nextSlot = (nextSlot + 1) % kErrorRingSize;
}

void dumpErrorLog() {
    // The next slot to overwrite holds the oldest record after a wrap; before that, the walk meets
    // unwritten slots first.
    int i = nextSlot;
    do {
        const ErrorRecord& r = ring[i];
        if (r.module) std::printf("Error %d in %s, line %d\n", r.code, r.module, r.line);
        i = (i + 1) % kErrorRingSize;
    } while (i != nextSlot);
    std::fflush(stdout);
}

const ErrorRecord* errorRing() { return ring; }
int errorRingIndex() { return nextSlot; }

}  // namespace grx
