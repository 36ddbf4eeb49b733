/*
 * Checks the byte helpers against results computed one byte at a time or written out by hand.
 * Within a test the same buffer carries over from one call to the next, so later expectations rest
 * on what earlier calls left there, and the order of calls matters.
 */
#include "source/grx/model/memprims.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

namespace grx {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Values wrap after 255, so a long ramp repeats every 256 bytes: ramp(200000) holds 1 at index
// 65537, whose inverse is 254.
Bytes ramp(std::size_t n, int start = 0) {
    Bytes b(n);
    std::iota(b.begin(), b.end(), static_cast<std::uint8_t>(start));
    return b;
}

// Every length around the four-byte steps, at odd and even destination addresses.
TEST(MemoryPrimitives, CopyFillAndInvertMatchAByteLoop) {
    for (std::size_t start = 0; start < 4; ++start) {
        for (std::uint16_t n = 0; n < 19; ++n) {
            SCOPED_TRACE(::testing::Message() << "start " << start << " n " << n);
            const Bytes src = ramp(n, 7);
            // With start at most 3, at least five 0xEE bytes remain behind the copied range, and a
            // write past either end shows up.
            Bytes d(n + 8, 0xEE);

            copyMemory(d.data() + start, src.data(), n);
            for (std::size_t i = 0; i < d.size(); ++i)
                EXPECT_EQ(d[i], i >= start && i < start + n ? src[i - start] : 0xEE);

            invertCopy(d.data() + start, src.data(), n);
            for (std::size_t i = 0; i < n; ++i)
                EXPECT_EQ(d[start + i], static_cast<std::uint8_t>(~src[i]));

            fillMemory(d.data() + start, 0x42, n);
            for (std::size_t i = 0; i < d.size(); ++i)
                EXPECT_EQ(d[i], i >= start && i < start + n ? 0x42 : 0xEE);
        }
    }
}

TEST(MemoryPrimitives, InPlaceTranslateAndInvert) {
    std::uint8_t table[256];
    for (int i = 0; i < 256; ++i) table[i] = static_cast<std::uint8_t>(255 - i);
    Bytes b = ramp(10);
    translateBytes(b.data(), b.data(), 10, table);
    EXPECT_EQ(b[0], 255);
    EXPECT_EQ(b[9], 246);
    // Inverting 255 - i gives i again, which restores the ramp.
    invertCopy(b.data(), b.data(), 10);
    EXPECT_EQ(b, ramp(10));
}

TEST(MemoryPrimitives, SwapRedBlueLeavesTheRemainder) {
    Bytes b = ramp(7);
    swapRedBlue(b.data(), 7);
    EXPECT_EQ(b, (Bytes{2, 1, 0, 5, 4, 3, 6}));
}

TEST(MemoryPrimitives, HugeCopiesCrossAnyBoundary) {
    const Bytes src = ramp(200000);
    Bytes d(200000);
    hugeCopy(d.data(), src.data(), 200000);
    EXPECT_EQ(d, src);
    hugeInvertCopy(d.data(), src.data(), 200000);
    EXPECT_EQ(d[65537], static_cast<std::uint8_t>(~src[65537]));
}

}  // namespace
}  // namespace grx
