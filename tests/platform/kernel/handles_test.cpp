/*
 * Checks handle allocation by kind: valid values start at 32, and a value answers only to the kind
 * it was allocated as until it is freed. Module values are not handed out again, while a value
 * freed as one recycled kind can return as another. The handle table is shared by the process, so
 * each test frees what it takes and the last one can expect no live Gdi handles.
 */
#include "platform/kernel/handles.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

using plat::HandleKind;

TEST(Handles, KindsAreTaggedAndAWrongKindIsRefused) {
    std::uint16_t m = plat::allocHandle(HandleKind::Module);
    std::uint16_t g = plat::allocHandle(HandleKind::Gdi);
    ASSERT_GE(m, 32);
    ASSERT_GE(g, 32);
    EXPECT_NE(m, g);
    EXPECT_TRUE(plat::isHandle(m, HandleKind::Module));
    EXPECT_FALSE(plat::isHandle(m, HandleKind::Gdi));
    EXPECT_FALSE(plat::isHandle(5, HandleKind::Module));
    EXPECT_FALSE(plat::isHandle(0xC000, HandleKind::Memory));
    EXPECT_TRUE(plat::freeHandle(m));
    EXPECT_FALSE(plat::freeHandle(m));
    EXPECT_EQ(plat::handleKind(m), HandleKind::None);
    EXPECT_TRUE(plat::freeHandle(g));
    EXPECT_EQ(plat::allocHandle(HandleKind::None), 0);
}

TEST(Handles, ModulesAreNeverReusedRecycledKindsComeBackOldestFirst) {
    std::uint16_t a = plat::allocHandle(HandleKind::Module);
    plat::freeHandle(a);
    std::uint16_t b = plat::allocHandle(HandleKind::Module);
    EXPECT_GT(b, a);
    plat::freeHandle(b);

    std::uint16_t r1 = plat::allocHandle(HandleKind::Resource);
    std::uint16_t r2 = plat::allocHandle(HandleKind::Resource);
    plat::freeHandle(r2);
    plat::freeHandle(r1);
    // Freed values wait in one queue across kinds: r2 was freed as a Resource and returns as a Dc.
    EXPECT_EQ(plat::allocHandle(HandleKind::Dc), r2);  // freed first
    EXPECT_EQ(plat::allocHandle(HandleKind::Resource), r1);
    // A recycled value never comes back as a module.
    std::uint16_t m = plat::allocHandle(HandleKind::Module);
    EXPECT_NE(m, r1);
    EXPECT_NE(m, r2);
    plat::freeHandle(r1);
    plat::freeHandle(r2);
    plat::freeHandle(m);
}

TEST(Handles, LongRunsOfRecycledHandlesNeverRunOut) {
    // A 16-bit handle has at most 65536 values, so 200000 rounds succeed only if freed values are
    // used again.
    for (int i = 0; i < 200000; ++i) {
        std::uint16_t h = plat::allocHandle(HandleKind::Gdi);
        ASSERT_NE(h, 0) << i;
        plat::freeHandle(h);
    }
    EXPECT_EQ(plat::test::liveHandles(HandleKind::Gdi), 0u);
}

}  // namespace
