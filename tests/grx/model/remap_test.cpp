// Orientation remap and integer scaling of single pixel arrays: the geometry of the codes, what a
// rectangle leaves alone around it, and the exact sampling steps.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "source/grx/model/pixelarray.h"

namespace grx {
namespace {

std::string rowsOf(const GreyArray& a, int width, int height) {
    std::string s;
    for (int y = 0; y < height; ++y) {
        if (y) s += ',';
        for (int x = 0; x < width; ++x) s += static_cast<char>(a.getPixel(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)));
    }
    return s;
}

TEST(ArrayRemap, QuarterTurnOfFourByTwo) {
    Status s = -1;
    GreyArray source(PixelWidth{4}, 2, &s);
    std::memcpy(source.data, "abcdefgh", 8);
    GreyArray turned(PixelWidth{2}, 4, &s);
    // The source's right column becomes the top row: sx = -B - j, sy = A + i with A = 0, B = -1.
    ASSERT_EQ(turned.remap(source, 0, 0, 2, 4, 0, 3, 1), GRX_OK);
    EXPECT_EQ(rowsOf(turned, 2, 4), "dh,cg,bf,ae");
    GreyArray back(PixelWidth{4}, 2, &s);
    ASSERT_EQ(back.remap(turned, 0, 0, 4, 2, 3, 0, 3), GRX_OK);
    EXPECT_EQ(rowsOf(back, 4, 2), "abcd,efgh");
    GreyArray half(PixelWidth{4}, 2, &s);
    ASSERT_EQ(half.remap(source, 0, 0, 4, 2, 3, 1, 2), GRX_OK);
    EXPECT_EQ(rowsOf(half, 4, 2), "hgfe,dcba");
    const std::string before = rowsOf(half, 4, 2);
    EXPECT_EQ(half.remap(source, 0, 0, 4, 2, 0, 0, 9), GRX_OK);
    EXPECT_EQ(rowsOf(half, 4, 2), before);
}

// A bitonal rectangle of width 100 turned by code 3 writes all its columns and leaves the bits
// right of it in the last byte, and the rows around it, as they were.
TEST(ArrayRemap, BitonalRectangleKeepsTheBitsAroundIt) {
    Status s = -1;
    BitonalArray source(PixelWidth{112}, 104, &s);
    for (int y = 0; y < 104; ++y)
        for (int x = 0; x < 112; ++x) source.putPixel(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), (x * 7 + y * 3) % 5 == 0);
    for (int code = 1; code <= 7; ++code) {
        SCOPED_TRACE(code);
        BitonalArray out(PixelWidth{112}, 104, &s);
        std::memset(out.data, 0xFF, static_cast<std::size_t>(out.rowBytes) * 104);
        // Destination (8 + i, 1 + j), i < 100, j < 100, from source positions inside 0..103.
        const std::int16_t A = 8, B = 1;  // offsets chosen so every code stays inside the source
        std::int16_t ox = 0, oy = 0;
        switch (code) {
            case 1: ox = 8, oy = 1 + 102; break;
            case 2: ox = 8 + 103, oy = 1 + 103; break;
            case 3: ox = 8 + 103, oy = 1; break;
            case 4: ox = 8 + 103, oy = 1; break;
            case 5: ox = 8, oy = 1; break;
            case 6: ox = 8, oy = 1 + 103; break;
            case 7: ox = 8 + 103, oy = 1 + 103; break;
        }
        ASSERT_EQ(out.remap(source, A, B, 100, 100, ox, oy, code), GRX_OK);
        const int a = A - ox, b = B - oy;
        for (int y = 0; y < 104; ++y) {
            for (int x = 0; x < 112; ++x) {
                const bool inside = x >= 8 && x < 108 && y >= 1 && y < 101;
                std::uint32_t expected = 1;
                if (inside) {
                    const int i = x - 8, j = y - 1;
                    int sx = 0, sy = 0;
                    switch (code) {
                        case 1: sx = -b - j, sy = a + i; break;
                        case 2: sx = -a - i, sy = -b - j; break;
                        case 3: sx = b + j, sy = -a - i; break;
                        case 4: sx = -a - i, sy = b + j; break;
                        case 5: sx = b + j, sy = a + i; break;
                        case 6: sx = a + i, sy = -b - j; break;
                        case 7: sx = -b - j, sy = -a - i; break;
                    }
                    ASSERT_TRUE(sx >= 0 && sx < 112 && sy >= 0 && sy < 104) << sx << "," << sy;
                    expected = source.getPixel(static_cast<std::int16_t>(sx), static_cast<std::int16_t>(sy));
                }
                ASSERT_EQ(out.getPixel(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)), expected) << x << "," << y;
            }
        }
    }
}

// Integer scaling of one array: doubling writes each source pixel twice, 1/3 takes every third,
// and the bitonal rows keep the bits outside the rectangle.
TEST(ArrayScaleInteger, StepsAndMergedEdges) {
    Status s = -1;
    GreyArray source(PixelWidth{12}, 1, &s);
    std::memcpy(source.data, "abcdefghijkl", 12);
    GreyArray out(PixelWidth{12}, 1, &s);
    ASSERT_EQ(out.scaleInteger(source, 0, 0, 12, 1, 0, 0, 2, 1, 1, 1), GRX_OK);
    EXPECT_EQ(rowsOf(out, 12, 1), "aabbccddeeff");
    ASSERT_EQ(out.scaleInteger(source, 0, 0, 4, 1, 0, 0, 1, 3, 1, 1), GRX_OK);
    EXPECT_EQ(rowsOf(out, 4, 1), "adgj");

    BitonalArray bits(PixelWidth{16}, 1, &s);
    bits.data[0] = 0xA5;
    bits.data[1] = 0x3C;
    BitonalArray wide(PixelWidth{40}, 1, &s);
    std::memset(wide.data, 0xFF, 5);
    ASSERT_EQ(wide.scaleInteger(bits, 3, 0, 30, 1, 3 * 1, 0, 2, 1, 1, 1), GRX_OK);  // pixel 3 + i takes i / 2
    for (int x = 0; x < 40; ++x) {
        const std::uint32_t expected = (x < 3 || x >= 33) ? 1 : bits.getPixel(static_cast<std::int16_t>((x - 3) / 2), 0);
        EXPECT_EQ(wide.getPixel(static_cast<std::int16_t>(x), 0), expected) << x;
    }
}

}  // namespace
}  // namespace grx
