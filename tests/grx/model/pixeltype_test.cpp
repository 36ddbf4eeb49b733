/*
 * Checks the small conversion helpers: type codes from keyword and depth, bytes a row, resolution
 * units, the greatest common divisor and the unpacking of 4-bit pixels. Where a test walks a
 * table, a SCOPED_TRACE names the row that failed. Unpacking is checked twice, first against
 * hand-written rows and then against a rule worked out pixel by pixel in the test. The tests share
 * no state.
 */
#include <gtest/gtest.h>

#include <vector>

#include "source/grx/model/accessor.h"
#include "source/grx/model/blockgeometry.h"
#include "source/grx/model/utils.h"

namespace {

TEST(PixelType, CodesAndArrayTypes) {
    // Keywords match by exact case, so "rgb" gives 0 and PA_NONE. A type code does not imply an
    // array type: SINGLE at depth 2 is PT_GREY but PA_NONE.
    struct Row {
        const char* keyword;
        int depth;
        int code;
        int arrayType;
    } rows[] = {
        {"SINGLE", 1, PT_BITONAL, grx::PA_BITONAL}, {"SINGLE", 4, PT_GREY, grx::PA_NYBBLE},
        {"SINGLE", 8, PT_GREY, grx::PA_GREY},       {"SINGLE", 2, PT_GREY, grx::PA_NONE},
        {"PALETTECOLOR", 8, PT_PALETTE, grx::PA_PALETTE}, {"PALETTECOLOR", 4, PT_PALETTE, grx::PA_NONE},
        {"RGB", 8, PT_RGB, grx::PA_RGB},            {"rgb", 8, 0, grx::PA_NONE},
        {"single", 1, 0, grx::PA_NONE},             {"CMYK", 8, 0, grx::PA_NONE},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.keyword) + "/" + std::to_string(r.depth));
        EXPECT_EQ(grx::pixelTypeCode(r.keyword, r.depth), r.code);
        EXPECT_EQ(grx::arrayTypeOf(r.keyword, r.depth), r.arrayType);
    }
    // Null stays out of the table because the trace there builds a std::string from the keyword.
    EXPECT_EQ(grx::pixelTypeCode(nullptr, 1), 0);
    EXPECT_EQ(grx::canonicalKeyword("RGB"), grx::kRgb);
    EXPECT_EQ(grx::canonicalKeyword("Rgb"), nullptr);
}

TEST(PixelType, RowBytes) {
    EXPECT_EQ(grx::typeRowBytes(grx::PA_BITONAL, 2550), 319);
    EXPECT_EQ(grx::typeRowBytes(grx::PA_NYBBLE, 5), 3);
    EXPECT_EQ(grx::typeRowBytes(grx::PA_GREY, 7), 7);
    EXPECT_EQ(grx::typeRowBytes(grx::PA_RGB, 1000, 3), 3000);
    EXPECT_EQ(grx::typeRowBytes(grx::PA_NONE, 1000), 0);
}

TEST(Resolution, ConvertsBetweenUnits) {
    // From 1 to 0 divides by 2.54 and drops the fraction, so 30000 gives 11811, which comes back
    // as 29999. 65535 from 2 to 0 gives 25801 = 65535 / 2.54: the value has already saturated in
    // unit 1.
    struct Row {
        std::uint16_t value;
        int from, to;
        std::uint16_t want;
    } rows[] = {
        {30000, 1, 0, 11811}, {11811, 0, 1, 29999}, {300, 2, 1, 2160}, {30000, 1, 2, 4166},
        {1000, 1, 5, 0},
        // Results that do not fit 16 bits saturate rather than wrap (they used to give 10664).
        {30000, 0, 1, 65535}, {65535, 2, 1, 65535}, {65535, 2, 0, 25801},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.value) + " " + std::to_string(r.from) + "->" + std::to_string(r.to));
        EXPECT_EQ(grx::convertResolution(r.value, r.from, r.to), r.want);
    }
    // The counter is 32 bits wide because a 16-bit one would wrap at 65535 and never end the loop.
    for (std::uint32_t x = 0; x <= 65535; ++x)
        ASSERT_EQ(grx::convertResolution(static_cast<std::uint16_t>(x), 1, 1), x);
}

TEST(Utils, Gcd) {
    EXPECT_EQ(grx::gcd(12, 18), 6);
    EXPECT_EQ(grx::gcd(7, 5), 1);
    EXPECT_EQ(grx::gcd(0, 5), 1);
    EXPECT_EQ(grx::gcd(-4, 8), 1);
    EXPECT_EQ(grx::gcd(640, 480), 160);
    EXPECT_EQ(grx::gcd(32767, 32767), 32767);
    EXPECT_EQ(grx::gcd(1024, 96), 32);
}

TEST(Utils, UnpackPixels) {
    struct Row {
        std::vector<std::uint8_t> src;
        int count;
        bool scaled, highFirst;
        std::vector<std::uint8_t> want;
    } rows[] = {
        {{0x1F}, 2, false, true, {0x01, 0x0F}},
        {{0x1F}, 2, false, false, {0x0F, 0x01}},
        {{0x1F}, 2, true, true, {0x1F, 0xFF}},
        {{0x12, 0x30}, 3, false, true, {0x01, 0x02, 0x03}},
        {{0x12, 0x30}, 3, true, true, {0x1F, 0x2F, 0x3F}},
        // The odd tail comes from the high half whatever the order, and 0 scales to 15 there.
        {{0x12, 0x30}, 3, false, false, {0x02, 0x01, 0x03}},
        {{0x05}, 1, true, true, {0x0F}},
        {{0x00, 0x00}, 3, true, true, {0x00, 0x00, 0x0F}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.count);
        // One guard byte past the wanted pixels shows a write beyond the count.
        std::vector<std::uint8_t> out(r.want.size() + 1, 0xEE);
        grx::unpackPixels(out.data(), r.src.data(), r.count, r.scaled, r.highFirst);
        EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.end() - 1), r.want);
        EXPECT_EQ(out.back(), 0xEE) << "wrote past the pixel count";
    }
}

TEST(Utils, UnpackPixelsLongRowsMatchTheByteRule) {
    // The main loop takes eight source bytes a step; rows of every length agree with the rule.
    std::vector<std::uint8_t> src(40);
    for (std::size_t i = 0; i < src.size(); ++i) src[i] = static_cast<std::uint8_t>(i * 37 + 11);
    // 40 bytes hold 80 pixels, so 79 is the longest odd row. At 16 pixels a step these counts
    // reach every remainder.
    for (int count = 0; count <= 79; ++count) {
        std::vector<std::uint8_t> out(static_cast<std::size_t>(count));
        grx::unpackPixels(out.data(), src.data(), count, true, true);
        for (int i = 0; i < count; ++i) {
            std::uint8_t b = src[static_cast<std::size_t>(i / 2)];
            int v = (i % 2 == 0) ? b >> 4 : b & 15;
            // Zero stays 0 except in an odd tail. The first byte is 0x0B: count 1 gives 15, while
            // count 2 gives 0 and 0xBF.
            int want = (count % 2 == 1 && i == count - 1) ? v * 16 + 15 : (v ? v * 16 + 15 : 0);
            ASSERT_EQ(out[static_cast<std::size_t>(i)], want) << "count " << count << " pixel " << i;
        }
    }
}

}  // namespace
