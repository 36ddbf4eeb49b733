#include "source/grx/model/bitonalgrey.h"

#include <gtest/gtest.h>

#include <bit>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The grey of a 4 x 4 cell by its black pixels, worked out from the definition.
int grey4Of(int black) { return black <= 8 ? 15 - black : 16 - black; }

TEST(BitonalToGrey, UniformPagesGiveTheEnds) {
    struct Case {
        const char* name;
        std::uint8_t fill, want4, want8;
    } cases[] = {{"white", 0x00, 0xFF, 255}, {"black", 0xFF, 0x00, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes src(3 * 8, c.fill), out4(2 * 3, 0x5A), out8(3, 0x5A);
        grx::bitonalToGrey4(out4.data(), src.data(), 3, 6, 8);  // 24 pixels: 6 cells, 3 bytes a row
        for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(out4[i], c.want4) << i;
        grx::bitonalToGrey8(out8.data(), src.data(), 3, 3, 8);
        for (auto b : out8) EXPECT_EQ(b, c.want8);
    }
}

TEST(BitonalToGrey, EveryCountOfACellHasItsGrey) {
    for (int black = 0; black <= 16; ++black) {
        SCOPED_TRACE(black);
        // The left cell of one byte gets `black` pixels, the right cell 16 - black.
        Bytes src(4, 0);
        for (int i = 0; i < 16; ++i) {
            int row = i / 4, col = i % 4;
            if (i < black) src[row] |= static_cast<std::uint8_t>(0x80 >> col);
            else src[row] |= static_cast<std::uint8_t>(0x08 >> col);
        }
        std::uint8_t out = 0;
        grx::bitonalToGrey4(&out, src.data(), 1, 2, 4);
        EXPECT_EQ(out >> 4, grey4Of(black));
        EXPECT_EQ(out & 0x0F, grey4Of(16 - black));
    }
    EXPECT_EQ(grey4Of(8), 7);
    EXPECT_EQ(grey4Of(9), 7);
}

TEST(BitonalToGrey, EightByEightCountsScaleToBytes) {
    for (int black : {0, 1, 31, 63, 64}) {
        Bytes src(8, 0);
        for (int i = 0; i < black; ++i) src[i / 8] |= static_cast<std::uint8_t>(0x80 >> (i % 8));
        std::uint8_t out = 0x5A;
        grx::bitonalToGrey8(&out, src.data(), 1, 1, 8);
        EXPECT_EQ(out, black == 64 ? 0 : 255 - 4 * black) << black;
    }
}

TEST(BitonalToGrey, IncompleteGroupsOfRowsAreIgnored) {
    Bytes src(7, 0xFF), out(4, 0x5A);
    grx::bitonalToGrey4(out.data(), src.data(), 1, 2, 7);
    EXPECT_EQ(out[0], 0x00);
    EXPECT_EQ(out[1], 0x5A) << "rows 5 to 7 make no row";
    grx::bitonalToGrey8(out.data() + 2, src.data(), 1, 1, 7);
    EXPECT_EQ(out[2], 0x5A) << "7 rows make no 8:1 row";
}

TEST(BitonalToGrey, OddCellCountsTakeTheLastByteWhole) {
    // 20 pixels wide (3 bytes a row), n = 5 cells: 3 bytes out; the low half of the last byte
    // comes from the fill bits after pixel 19.
    Bytes src(3 * 4, 0);
    for (int r = 0; r < 4; ++r) src[r * 3 + 2] = 0x0F;  // only fill bits black
    Bytes out(4, 0x5A);
    grx::bitonalToGrey4(out.data(), src.data(), 3, 5, 4);
    EXPECT_EQ(out[0], 0xFF);
    EXPECT_EQ(out[1], 0xFF);
    EXPECT_EQ(out[2], 0xF0);
    EXPECT_EQ(out[3], 0x5A) << "nothing beyond (n + 1) / 2 bytes";
}

}  // namespace

namespace grx {
namespace {

// Rows of many bytes, so the word-at-a-time counting and the byte tail both run: every output
// byte is 255 - 4 x the black pixels of its 8 x 8 cell (0 for all 64).
TEST(BitonalToGrey, EightByEightOverWideRowsMatchesTheCount) {
    const int rowBytes = 37, rows = 17;
    std::vector<std::uint8_t> src(static_cast<std::size_t>(rowBytes * rows));
    std::uint32_t state = 99;
    for (auto& b : src) {
        state = state * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(state >> 16);
    }
    for (int r = 8; r < 16; ++r) src[static_cast<std::size_t>(r * rowBytes + 30)] = 0xFF;  // a full cell
    std::vector<std::uint8_t> out(static_cast<std::size_t>(2 * 36), 0xEE);
    bitonalToGrey8(out.data(), src.data(), rowBytes, 36, rows);
    for (int g = 0; g < 2; ++g)
        for (int k = 0; k < 36; ++k) {
            int black = 0;
            for (int r = 0; r < 8; ++r) black += std::popcount(static_cast<unsigned>(src[static_cast<std::size_t>((8 * g + r) * rowBytes + k)]));
            EXPECT_EQ(out[static_cast<std::size_t>(g * 36 + k)], black == 64 ? 0 : 255 - 4 * black) << g << "," << k;
        }
}

}  // namespace
}  // namespace grx
