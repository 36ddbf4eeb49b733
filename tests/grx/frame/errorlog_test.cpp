#include <gtest/gtest.h>

#include <string>

#include "source/grx/frame/status.h"

namespace {

std::string expectedLine(int code, int line) {
    return "Error " + std::to_string(code) + " in test, line " + std::to_string(line) + "\n";
}

// The ring lives for the whole process, so both cases run in one test, in order.
TEST(ErrorRing, KeepsTheLastTwentyOldestFirst) {
    // Fewer than twenty since load: only the written slots, in the order written.
    grx::logError(GRX_ERR_IO, "test", 100);
    grx::logError(GRX_ERR_RANGE, "test", 101);
    testing::internal::CaptureStdout();
    grx::dumpErrorLog();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), expectedLine(2, 100) + expectedLine(7, 101));

    // 21 failures in all: the 21st overwrites the first; the dump shows the 2nd to the 21st.
    for (int i = 3; i <= 21; ++i) grx::logError(static_cast<grx::Status>(i), "test", 100 + i - 1);
    testing::internal::CaptureStdout();
    grx::dumpErrorLog();
    std::string want = expectedLine(7, 101);
    for (int i = 3; i <= 21; ++i) want += expectedLine(i, 100 + i - 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), want);
    EXPECT_EQ(grx::errorRingIndex(), 1);
}

}  // namespace
