// The stand-in Photo CD library, on image packs built here byte by byte.
#include "platform/pcd/pcdlib.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/process.h"

namespace {

constexpr long kSector = 2048;

// An image pack holding levels 1..levels, each pixel's luma y(x, y) and a chroma cell (c1, c2).
std::string pack(int levels, int (*luma)(int, int), std::uint8_t c1 = 156, std::uint8_t c2 = 137) {
    // Level 1 takes 192 * 128 * 3 / 2 = 36864 bytes, 18 sectors, so it ends at sector 22; level 2
    // takes 72 sectors and ends at 95. The levels therefore don't overlap.
    const long offsets[3] = {4 * kSector, 23 * kSector, 96 * kSector};
    const int widths[3] = {192, 384, 768}, heights[3] = {128, 256, 512};
    long end = offsets[levels - 1] + long{widths[levels - 1]} * heights[levels - 1] * 3 / 2;
    std::string s(static_cast<std::size_t>(end), '\0');
    std::memset(s.data(), 0xFF, 32);
    std::memcpy(s.data() + 2048, "PCD_IPI", 7);
    for (int l = 0; l < levels; ++l) {
        char* p = s.data() + offsets[l];
        int w = widths[l];
        // Two luma rows share one row of each chroma plane at half width, so a pair takes 3 * w
        // bytes: for w = 192 that is 192 + 192 + 96 + 96 = 576.
        for (int y = 0; y < heights[l]; y += 2, p += 3 * w) {
            for (int x = 0; x < w; ++x) {
                p[x] = static_cast<char>(luma(x, y));
                p[w + x] = static_cast<char>(luma(x, y + 1));
            }
            std::memset(p + 2 * w, c1, static_cast<std::size_t>(w / 2));
            std::memset(p + 2 * w + w / 2, c2, static_cast<std::size_t>(w / 2));
        }
    }
    return s;
}

// Rows weigh double, so a pixel off by one column or one row gives a different value: (10, 20) is
// 50, (11, 20) is 51 and (10, 21) is 52.
int diagonal(int x, int y) { return (x + 2 * y) % 256; }
int white(int, int) { return 255; }

class PcdLib : public ::testing::Test {
protected:
    std::string put(const std::string& name, const std::string& bytes) {
        std::string path = dir.file(name);
        EXPECT_TRUE(testsupport::writeFile(path, bytes));
        return path;
    }
    testsupport::TempDir dir;
};

TEST_F(PcdLib, OpensPacksAndRefusesOtherFiles) {
    std::uint16_t a = 0, b = 0, c = 0;
    std::string good = put("a.pcd", pack(3, diagonal));
    ASSERT_EQ(PcdOpen(good.c_str(), &a), 0);
    ASSERT_EQ(PcdOpen(good.c_str(), &b), 0);
    EXPECT_NE(a, 0);
    EXPECT_NE(a, b);
    std::int16_t levels = 0;
    EXPECT_EQ(PcdGetLevels(a, &levels), 0);
    EXPECT_EQ(levels, 3);
    EXPECT_EQ(PcdClose(a), 0);
    EXPECT_NE(PcdClose(a), 0);
    ASSERT_EQ(PcdOpen(good.c_str(), &c), 0);
    EXPECT_GT(c, b) << "handles are never reused";
    PcdClose(b);
    PcdClose(c);

    std::string noSignature = pack(1, diagonal);
    noSignature[2048] = 'X';
    // 9000 bytes keep the signature and reach past level 1's start at 8192, but not to its end at
    // 45056.
    std::string shortPack = pack(1, diagonal).substr(0, 9000);
    for (const std::string& bad : {noSignature, shortPack, std::string(100, '\xff'), std::string()}) {
        std::uint16_t h = 0;
        EXPECT_NE(PcdOpen(put("bad.pcd", bad).c_str(), &h), 0);
    }
    std::uint16_t h = 0;
    EXPECT_NE(PcdOpen(dir.file("missing.pcd").c_str(), &h), 0);
    EXPECT_NE(PcdOpen(dir.path().c_str(), &h), 0);
}

TEST_F(PcdLib, LevelsTheFileLacksFail) {
    std::uint16_t h = 0;
    ASSERT_EQ(PcdOpen(put("one.pcd", pack(1, diagonal)).c_str(), &h), 0);
    std::int16_t size[4] = {};
    EXPECT_NE(PcdGetSize(h, size), 0) << "no level selected yet";
    ASSERT_EQ(PcdSelectLevel(h, 1), 0);
    ASSERT_EQ(PcdGetSize(h, size), 0);
    EXPECT_EQ(size[2], 192);
    EXPECT_EQ(size[3], 128);
    // Levels 2 and 3 are valid numbers this file has no data for; 4, 0 and -1 lie outside the
    // three levels pack can build.
    for (std::int16_t level : {2, 3, 4, 0, -1}) {
        SCOPED_TRACE(level);
        EXPECT_NE(PcdSelectLevel(h, level), 0);
        EXPECT_NE(PcdGetSize(h, size), 0) << "the failed selection leaves no level";
        // Select a good level again, or the next round's PcdGetSize could fail because of this
        // round.
        PcdSelectLevel(h, 1);
    }
    PcdClose(h);
}

TEST_F(PcdLib, TransfersBottomRowFirstInEveryFormat) {
    std::uint16_t h = 0;
    ASSERT_EQ(PcdOpen(put("d.pcd", pack(2, diagonal)).c_str(), &h), 0);
    ASSERT_EQ(PcdSelectLevel(h, 2), 0);
    const std::int16_t rect[4] = {10, 20, 14, 23};  // 4 x 3
    std::int16_t format[1] = {-1}, bytes[1] = {};
    EXPECT_EQ(PcdGetFormat(h, format), 0);
    EXPECT_EQ(format[0], PCD_FORMAT_RGB);
    EXPECT_EQ(PcdGetRowBytes(h, 4, bytes), 0);
    EXPECT_EQ(bytes[0], 12);

    // RGB, default layout: blue, green, red; bottom row at the destination, rows step forward.
    std::vector<std::uint8_t> out(3 * 12, 0);
    ASSERT_EQ(PcdTransfer(h, rect, out.data(), 12), 0);
    for (int r = 0; r < 3; ++r)
        for (int x = 0; x < 4; ++x) {
            // Output row 0 is the rect's last row: r = 0 reads y = 22 and starts with 10 + 44 =
            // 54, r = 2 reads y = 20 and starts with 50.
            int v = diagonal(10 + x, 22 - r);  // neutral chroma: red = green = blue = luma
            for (int c = 0; c < 3; ++c) EXPECT_EQ(out[r * 12 + x * 3 + c], v);
        }

    // Luminance with a negative step from the last row: top-down rows, scaled into 0..181.
    ASSERT_EQ(PcdSetFormat(h, PCD_FORMAT_LUMINANCE), 0);
    EXPECT_EQ(PcdGetRowBytes(h, 4, bytes), 0);
    EXPECT_EQ(bytes[0], 4);
    std::vector<std::uint8_t> grey(3 * 8, 0xEE);
    // Row 22 goes to offset 16, row 21 to 8 and row 20 to 0, so the negative step turns the
    // bottom-first order into a top-down buffer.
    ASSERT_EQ(PcdTransfer(h, rect, grey.data() + 2 * 8, -8), 0);
    for (int r = 0; r < 3; ++r) {
        // Adding 127 before the division rounds to the nearest value: luma 50 gives (9050 + 127) /
        // 255 = 35.
        for (int x = 0; x < 4; ++x) EXPECT_EQ(grey[r * 8 + x], (diagonal(10 + x, 20 + r) * 181 + 127) / 255);
        for (int x = 4; x < 8; ++x) EXPECT_EQ(grey[r * 8 + x], 0xEE) << "nothing beyond the rect";
    }

    EXPECT_NE(PcdSetFormat(h, 1), 0);
    // Level 2 is 384 x 256: one column too far right, a negative left, one row too low, then an
    // empty and an upside-down rect.
    const std::int16_t outside[][4] = {{0, 0, 385, 1}, {-1, 0, 1, 1}, {0, 250, 1, 257}, {5, 5, 5, 6}, {5, 6, 6, 5}};
    for (const auto& r : outside) EXPECT_NE(PcdTransfer(h, r, grey.data(), 8), 0);
    PcdClose(h);
}

TEST_F(PcdLib, RgbLayoutAndColours) {
    // Chroma off neutral: red above luma, blue below.
    std::uint16_t h = 0;
    ASSERT_EQ(PcdOpen(put("c.pcd", pack(1, [](int, int) { return 120; }, 100, 200)).c_str(), &h), 0);
    ASSERT_EQ(PcdSelectLevel(h, 1), 0);
    const std::int16_t rect[4] = {0, 0, 2, 1};
    std::uint8_t bgr[6] = {}, rgb[6] = {};
    ASSERT_EQ(PcdTransfer(h, rect, bgr, 6), 0);
    ASSERT_EQ(PcdSetRgbLayout(h, -1, 3), 0);
    // The pointer marks the first pixel's blue byte: green and red lie at -1 and -2 from it, and
    // the next pixel starts 3 further on, which yields red, green, blue in memory.
    ASSERT_EQ(PcdTransfer(h, rect, rgb + 2, 6), 0);
    for (int x = 0; x < 2; ++x)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(rgb[x * 3 + c], bgr[x * 3 + 2 - c]);
    EXPECT_GT(rgb[0], 200) << "red";
    EXPECT_LT(rgb[2], 40) << "blue";

    ASSERT_EQ(PcdSetFormat(h, PCD_FORMAT_PALETTE), 0);
    std::uint8_t index[2] = {};
    ASSERT_EQ(PcdTransfer(h, rect, index, 2), 0);
    // Steps of 36, rounded to the nearest: 17 gives 0, 18 gives 1, and 234 or more gives 7.
    auto level8 = [](int v) { return v + 18 >= 252 ? 7 : (v + 18) / 36; };
    // Red and green take three bits each and blue two, so the highest index is 224 + 28 + 3 = 255.
    EXPECT_EQ(index[0], 32 * level8(rgb[0]) + 4 * level8(rgb[1]) + (rgb[2] * 3 + 127) / 255);
    PcdClose(h);

    ASSERT_EQ(PcdOpen(put("w.pcd", pack(1, white)).c_str(), &h), 0);
    PcdSelectLevel(h, 1);
    PcdSetFormat(h, PCD_FORMAT_LUMINANCE);
    std::uint8_t lum = 0;
    const std::int16_t one[4] = {0, 0, 1, 1};
    ASSERT_EQ(PcdTransfer(h, one, &lum, 1), 0);
    EXPECT_EQ(lum, 181) << "white";
    std::uint16_t status = 0;
    ASSERT_EQ(PcdGetStatus(h, &status), 0);
    EXPECT_EQ(status, PCD_STATUS_OPEN | PCD_STATUS_LEVEL | PCD_STATUS_IN_MEMORY);
    PcdClose(h);
}

}  // namespace
