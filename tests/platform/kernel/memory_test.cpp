/*
 * Checks that new memory and the tail added by a resize are zeroed, and that chosen allocations
 * can be made to fail. The failure setting outlives a single call, so repeated failure has to be
 * turned off before later code allocates.
 */
#include "platform/kernel/memory.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(Memory, BlocksAreZeroFilled) {
    auto* p = static_cast<unsigned char*>(plat::GlobalAlloc(64));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(p[i], 0);
    std::memset(p, 0xAB, 64);
    p = static_cast<unsigned char*>(plat::GlobalReAlloc(p, 64, 128));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[63], 0xAB);
    for (int i = 64; i < 128; ++i) EXPECT_EQ(p[i], 0);
    plat::GlobalFree(p);
}

TEST(Memory, InjectedFailureHitsTheNthAllocationOnce) {
    // Counting starts here: c is the third allocation and fails, and d succeeds because the
    // failure is spent.
    plat::failAllocation(3);
    void* a = plat::GlobalAlloc(8);
    void* b = plat::GlobalAlloc(8);
    void* c = plat::GlobalAlloc(8);
    void* d = plat::GlobalAlloc(8);
    EXPECT_NE(a, nullptr);
    EXPECT_NE(b, nullptr);
    EXPECT_EQ(c, nullptr);
    EXPECT_NE(d, nullptr);
    for (void* p : {a, b, d}) plat::GlobalFree(p);
}

TEST(Memory, RepeatedFailureUntilTurnedOff) {
    plat::failAllocation(1, true);
    EXPECT_EQ(plat::GlobalAlloc(8), nullptr);
    EXPECT_EQ(plat::GlobalAlloc(8), nullptr);
    // GlobalAlloc cannot supply a block while failures repeat, so malloc does.
    void* keep = std::malloc(1);
    EXPECT_EQ(plat::GlobalReAlloc(keep, 1, 2), nullptr) << "a failed resize keeps the old block";
    std::free(keep);
    plat::failAllocation(0);
    void* p = plat::GlobalAlloc(8);
    EXPECT_NE(p, nullptr);
    plat::GlobalFree(p);
}

}  // namespace
