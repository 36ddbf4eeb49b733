// The layer's clock: the virtual source moves only when told, wraps at 32 bits, and a sleep moves
// it at once, or after a real wait when the test asked for real waits; a real sleep waits at least
// what it was asked and is bounded by it.
#include "platform/kernel/clock.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

class Clock : public ::testing::Test {
protected:
    void TearDown() override { plat::test::useRealClock(); }
};

TEST_F(Clock, VirtualSourceMovesOnlyWhenAdvancedOrSlept) {
    plat::test::useVirtualClock(5000);
    EXPECT_TRUE(plat::test::virtualClock());
    EXPECT_EQ(plat::GetTickCount(), 5000u);
    EXPECT_EQ(plat::GetTickCount(), 5000u) << "no real time passes on the virtual source";
    plat::test::advanceClock(250);
    EXPECT_EQ(plat::GetTickCount(), 5250u);
    const auto before = std::chrono::steady_clock::now();
    plat::Sleep(60 * 60 * 1000);  // an hour, at once
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1));
    EXPECT_EQ(plat::GetTickCount(), 5250u + 3600000u);
}

TEST_F(Clock, VirtualSourceWithRealWaitsSleepsForRealAndCountsIt) {
    EXPECT_TRUE(plat::test::realWaits()) << "the real source";
    plat::test::useVirtualClock(5000);
    EXPECT_FALSE(plat::test::realWaits());
    plat::test::useVirtualClock(5000, plat::test::Waits::real);
    EXPECT_TRUE(plat::test::virtualClock());
    EXPECT_TRUE(plat::test::realWaits());
    const auto before = std::chrono::steady_clock::now();
    plat::Sleep(120);
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(120));
    EXPECT_EQ(plat::GetTickCount(), 5120u) << "moved by what was slept, not by what else passed";
    plat::test::advanceClock(1000);
    EXPECT_EQ(plat::GetTickCount(), 6120u);
    plat::test::useVirtualClock(0);
    EXPECT_FALSE(plat::test::realWaits()) << "each switch says again how waits pass";
}

TEST_F(Clock, VirtualTickWrapsAndDifferencesStayRight) {
    plat::test::useVirtualClock(0xFFFFFF00u);
    const plat::DWORD then = plat::GetTickCount();
    plat::test::advanceClock(0x200);
    EXPECT_EQ(plat::GetTickCount(), 0x100u);
    EXPECT_EQ(plat::GetTickCount() - then, 0x200u);
}

TEST_F(Clock, RealSourceIsMonotonicAndAdvanceLeavesItAlone) {
    plat::test::useRealClock();
    EXPECT_FALSE(plat::test::virtualClock());
    const plat::DWORD a = plat::GetTickCount();
    plat::test::advanceClock(100000);
    const plat::DWORD b = plat::GetTickCount();
    EXPECT_LT(b - a, 1000u) << "advancing does not touch the real source";
}

TEST_F(Clock, RealSleepIsBoundedByWhatItWasAsked) {
    plat::test::useRealClock();
    for (plat::DWORD ms : {0u, 20u, 120u}) {
        SCOPED_TRACE(ms);
        const auto before = std::chrono::steady_clock::now();
        const plat::DWORD tickBefore = plat::GetTickCount();
        plat::Sleep(ms);
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - before);
        EXPECT_GE(took.count(), static_cast<long>(ms));
        // Generous for a loaded machine, yet far below a sleep that ran on.
        EXPECT_LT(took.count(), static_cast<long>(ms) + 500);
        EXPECT_GE(plat::GetTickCount() - tickBefore, ms > 0 ? ms - 1 : 0u) << "the tick follows the real wait";
    }
}

}  // namespace
