/*
 * Wraps the C heap with one shared allocation count, which GlobalAlloc and GlobalReAlloc advance
 * before touching the heap, so an injected failure leaves an old block intact.
 */
#include "platform/kernel/memory.h"

#include <cstdlib>
#include <cstring>

namespace plat {
namespace {
long allocations = 0;
long failAt = 0;
bool failRepeat = false;

bool injectedFailure() {
    ++allocations;
    if (failAt == 0) return false;
    if (allocations >= failAt) {
        if (!failRepeat) failAt = 0;
        return true;
    }
    return false;
}
}  // namespace

void failAllocation(long n, bool repeat) {
    // Kept as an absolute count: after 10 allocations, n = 3 gives 13, so 11 and 12 pass and 13
    // fails.
    failAt = n > 0 ? allocations + n : 0;
    failRepeat = repeat;
}

long allocationCount() { return allocations; }

void* GlobalAlloc(std::size_t bytes) {
    if (injectedFailure()) return nullptr;
    // Size 0 still asks for one byte, so null means failure.
    return std::calloc(bytes ? bytes : 1, 1);
}

void* GlobalReAlloc(void* block, std::size_t oldBytes, std::size_t newBytes) {
    if (injectedFailure()) return nullptr;
    void* p = std::realloc(block, newBytes ? newBytes : 1);
    if (!p) return nullptr;
    if (newBytes > oldBytes) std::memset(static_cast<char*>(p) + oldBytes, 0, newBytes - oldBytes);
    return p;
}

void GlobalFree(void* block) { std::free(block); }

}  // namespace plat
