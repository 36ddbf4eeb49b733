// Memory blocks that can report failure. Every allocation of the system's libraries goes through
// here, so a test can make the n-th one fail and reach each out-of-memory path.
#pragma once

#include <cstddef>

namespace plat {

// A zero-filled block, or null when memory runs out (or a failure was injected).
void* GlobalAlloc(std::size_t bytes);
// Resizes a block from GlobalAlloc; new bytes are zero. Null on failure, the old block kept.
void* GlobalReAlloc(void* block, std::size_t oldBytes, std::size_t newBytes);
void GlobalFree(void* block);

// Test hook: the n-th allocation from now fails (1 = the next one); 0 turns the hook off.
// With repeat set, every allocation from the n-th on fails.
void failAllocation(long n, bool repeat = false);
// Allocations made since the process started (counting failed ones).
long allocationCount();

// Owner of a GlobalAlloc block.
struct GlobalDeleter {
    void operator()(void* p) const { GlobalFree(p); }
};

}  // namespace plat
