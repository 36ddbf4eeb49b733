// The ordered dither into the colour cube, its tables, the inverse colour map against a
// brute-force search, and the scaler's 2 x 2 bitonal cells to grey.
#include "source/grx/convert/dither.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "source/grx/convert/inversemap.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

class Dither : public ::testing::Test {
protected:
    void SetUp() override { grx::buildDitherTables(); }
    const grx::DitherTables& t = grx::ditherTables();

    std::uint8_t one(std::uint8_t r, std::uint8_t g, std::uint8_t b, int x, int y) {
        std::uint8_t in[3] = {r, g, b}, out = 0xEE;
        grx::ditherRow(in, &out, 1, x, y, t.matrix, t.levels);
        return out;
    }
};

TEST_F(Dither, TablesHoldLevelsAndTheRescaledMatrix) {
    EXPECT_EQ(t.levels.level[250], 4);
    EXPECT_EQ(t.levels.remainder[250], 46);
    EXPECT_EQ(t.levels.level[255], 5);
    EXPECT_EQ(t.levels.remainder[255], 0);
    EXPECT_EQ(t.levels.level6[102], 12);
    EXPECT_EQ(t.levels.level36[153], 108);
    const std::uint8_t firstRow[8] = {0, 25, 6, 31, 2, 26, 8, 33};  // 0 32 8 40 2 34 10 42 rescaled
    EXPECT_EQ(0, std::memcmp(t.matrix, firstRow, 8));
    EXPECT_EQ(t.matrix[56], 49);  // 63 (row 7, column 0) becomes the largest threshold
    grx::DitherTables before = t;
    grx::buildDitherTables();
    EXPECT_EQ(0, std::memcmp(&before, &t, sizeof before));
}

TEST_F(Dither, BlackAndWhiteDitherToTheCubeEndsEverywhere) {
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            EXPECT_EQ(one(0, 0, 0, x, y), 0);
            EXPECT_EQ(one(255, 255, 255, x, y), 215);
        }
}

TEST_F(Dither, ThresholdIsMatrixAtXThenY) {
    // 250 is level 4 with remainder 46: it rounds up where the threshold is below 46.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            SCOPED_TRACE(testing::Message() << x << "," << y);
            int threshold = t.matrix[x * 8 + y];
            int level = 46 > threshold ? 5 : 4;
            EXPECT_EQ(one(250, 0, 0, x, y), level);
            EXPECT_EQ(one(0, 250, 0, x, y), 6 * level);
            EXPECT_EQ(one(0, 0, 250, x, y), 36 * level);
        }
    // Positions are taken modulo 8, also negative ones.
    for (int x : {-7, 1, 9, 17})
        for (int y : {-5, 3, 11})
            EXPECT_EQ(one(120, 130, 140, x, y), one(120, 130, 140, 1, 3));
}

TEST_F(Dither, RowAdvancesAlongTheMatrixAndWrapsAfterColumnSeven) {
    // A row of ten pixels from x = 6: pixel k uses column (6 + k) mod 8.
    Bytes in(30);
    for (int k = 0; k < 10; ++k) in[3 * k] = in[3 * k + 1] = in[3 * k + 2] = static_cast<std::uint8_t>(20 + 23 * k);
    Bytes out(10), mapped(10);
    grx::ditherRow(in.data(), out.data(), 10, 6, 5, t.matrix, t.levels);
    for (int k = 0; k < 10; ++k) EXPECT_EQ(out[k], one(in[3 * k], in[3 * k], in[3 * k], (6 + k) % 8, 5)) << k;
    // The mapped form reads pixel k at offsets[k]: here the pixels in reverse.
    std::vector<std::uint16_t> offsets(10);
    for (int k = 0; k < 10; ++k) offsets[k] = static_cast<std::uint16_t>(3 * (9 - k));
    grx::ditherMappedRow(in.data(), mapped.data(), 10, 6, 5, offsets.data(), t.matrix, t.levels);
    for (int k = 0; k < 10; ++k) EXPECT_EQ(mapped[k], one(in[3 * (9 - k)], in[3 * (9 - k)], in[3 * (9 - k)], (6 + k) % 8, 5));
    // In place, and a count of 0 writes nothing.
    Bytes same = in;
    grx::ditherRow(same.data(), same.data(), 10, 6, 5, t.matrix, t.levels);
    EXPECT_EQ(Bytes(same.begin(), same.begin() + 10), out);
    std::uint8_t untouched = 0xAB;
    grx::ditherRow(in.data(), &untouched, 0, 0, 0, t.matrix, t.levels);
    grx::ditherMappedRow(in.data(), &untouched, 0, 0, 0, offsets.data(), t.matrix, t.levels);
    EXPECT_EQ(untouched, 0xAB);
}

// The nearest entry to each 5-bit cell centre by plain search; ties to the lower index.
Bytes bruteForce(const Bytes& r, const Bytes& g, const Bytes& b, int bits) {
    const int cells = 1 << bits, s = 1 << (8 - bits);
    Bytes map(static_cast<std::size_t>(cells) * cells * cells);
    for (int cr = 0; cr < cells; ++cr)
        for (int cg = 0; cg < cells; ++cg)
            for (int cb = 0; cb < cells; ++cb) {
                int R = cr * s + s / 2, G = cg * s + s / 2, B = cb * s + s / 2;
                long best = -1;
                int index = 0;
                for (std::size_t i = 0; i < r.size(); ++i) {
                    long d = (R - r[i]) * (R - r[i]) + (G - g[i]) * (G - g[i]) + (B - b[i]) * (B - b[i]);
                    if (best < 0 || d < best) {
                        best = d;
                        index = static_cast<int>(i);
                    }
                }
                map[(static_cast<std::size_t>(cr) * cells + cg) * cells + cb] = static_cast<std::uint8_t>(index);
            }
    return map;
}

TEST(InverseColormap, AgreesWithBruteForceAtEveryCellCentre) {
    std::mt19937 random(12);
    struct Case {
        const char* name;
        int n, bits, spread;  // spread 0: colours on a coarse lattice, many ties
    } const cases[] = {
        {"one colour maps every cell to it", 1, 5, 256},
        {"236 random colours", 236, 5, 256},
        {"colours clustered in a corner", 40, 5, 64},
        {"lattice colours with equal distances", 64, 5, 0},
        {"repeated colours keep the first", 30, 5, -1},
        {"four bits", 50, 4, 256},
        {"eight bits", 7, 8, 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes r(c.n), g(c.n), b(c.n);
        for (int i = 0; i < c.n; ++i) {
            if (c.spread == 0) {
                r[i] = static_cast<std::uint8_t>((i & 3) * 80);
                g[i] = static_cast<std::uint8_t>(((i >> 2) & 3) * 80);
                b[i] = static_cast<std::uint8_t>((i >> 4) * 80);
            } else if (c.spread < 0) {
                r[i] = static_cast<std::uint8_t>(i % 5 * 60);
                g[i] = static_cast<std::uint8_t>(i % 3 * 100);
                b[i] = 128;
            } else {
                r[i] = static_cast<std::uint8_t>(random() % c.spread);
                g[i] = static_cast<std::uint8_t>(random() % c.spread);
                b[i] = static_cast<std::uint8_t>(random() % c.spread);
            }
        }
        const std::size_t cells = std::size_t{1} << (3 * c.bits);
        std::vector<std::uint32_t> distances(cells, 0x12345678);
        Bytes map(cells, 0xEE);
        ASSERT_EQ(grx::buildInverseColormap(c.n, r.data(), g.data(), b.data(), c.bits, distances.data(), map.data()),
                  GRX_OK);
        EXPECT_EQ(map, bruteForce(r, g, b, c.bits));
    }
}

TEST(InverseColormap, TwoColoursEquallyNearGiveTheCellToTheLowerIndex) {
    // Cell (0, 0, 0) has its centre at (4, 4, 4): (0, 4, 4) and (8, 4, 4) are both 16 away.
    Bytes r = {8, 0}, g = {4, 4}, b = {4, 4};
    std::vector<std::uint32_t> distances(32768);
    Bytes map(32768);
    ASSERT_EQ(grx::buildInverseColormap(2, r.data(), g.data(), b.data(), 5, distances.data(), map.data()), GRX_OK);
    EXPECT_EQ(map[0], 0);
    EXPECT_EQ(distances[0], 16u);
    grx::clearDistances(distances.data(), 32);
    EXPECT_EQ(distances[32767], 0xFFFFFFFFu);
}

TEST(BitonalCells, CountBlackBitsPerRowUpToTwo) {
    // Rows of two bytes; cells over pixels 0-1 (mask 0x00C0) and 7-8 (bit 0 of byte 0, bit 7 of byte 1).
    const std::uint8_t row1[2] = {0xC0, 0x00}, row2[2] = {0x81, 0x80};
    const grx::BitonalCell cells[] = {{0, 0x00C0}, {0, 0x8001}, {1, 0x0080}};
    std::uint8_t out[3] = {};
    grx::bitonalCellsToGrey(row1, row2, 2, out, cells, 3);
    EXPECT_EQ(out[0], 64);   // row 1 counts 2, row 2 counts 1: three black
    EXPECT_EQ(out[1], 128);  // row 2's two bits
    EXPECT_EQ(out[2], 192);  // only row 2's pixel 8
}

TEST(BitonalCells, NeverReadsPastTheRowAndDoesNothingForNoCells) {
    // The last cell's word would take its high byte from beyond the row: that byte counts white.
    std::vector<std::uint8_t> row1 = {0x01}, row2 = {0x00};
    const grx::BitonalCell cells[] = {{0, 0x8001}};
    std::uint8_t out = 0;
    grx::bitonalCellsToGrey(row1.data(), row2.data(), 1, &out, cells, 1);
    EXPECT_EQ(out, 192);
    std::uint8_t untouched = 0x5A;
    grx::bitonalCellsToGrey(row1.data(), row2.data(), 1, &untouched, cells, 0);
    EXPECT_EQ(untouched, 0x5A);
}

}  // namespace
