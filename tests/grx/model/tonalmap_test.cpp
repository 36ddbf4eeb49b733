/*
 * Checks tonal maps, which are tables giving a new value for each sample, from creation and
 * resizing to their use on images, along with the tone measurement of an image region. Table tests
 * read a map back through entries() and compare it with values worked out separately. Image tests
 * fill pixels from a formula, run one call and compare the result with the same formula. Handles
 * are cast to the internal types where a test needs the region or the translation routine
 * directly.
 */
#include "source/grx/model/tonalmap.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "grx.h"
#include "platform/kernel/memory.h"
#include "tests/grx/model/pixel_io.h"
#include "tests/grx/model/swap_dir.h"

namespace {

// The size is asked for first and sets the buffer length. If that call fails, n stays -1, and the
// guard keeps it from turning into a huge unsigned size.
std::vector<std::uint8_t> entries(TonalmapHandle map) {
    int16_t n = -1;
    EXPECT_EQ(GrxGetTonalMapSize(map, &n), GRX_OK);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(n > 0 ? n : 0));
    EXPECT_EQ(GrxGetTonalMap(map, out.data(), n), GRX_OK);
    return out;
}

TEST(TonalMap, LinearMaps) {
    struct Case {
        const char* name;
        int16_t slope, offset, divisor;
        std::uint8_t (*expected)(int);
    } cases[] = {
        {"identity", 1, 0, 1, [](int i) { return static_cast<std::uint8_t>(i); }},
        {"negative", -1, 255, 1, [](int i) { return static_cast<std::uint8_t>(255 - i); }},
        {"steep", 2, -100, 1, [](int i) { return static_cast<std::uint8_t>(i <= 50 ? 0 : i >= 178 ? 255 : 2 * i - 100); }},
        {"halved", 1, 0, 2, [](int i) { return static_cast<std::uint8_t>(i / 2); }},
    };
    // In the steep case 50 maps to 0, 51 to 2 and 177 to 254, while 178 would give 256 and is held
    // at 255; inputs below 50 would go negative and are held at 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TonalmapHandle map = nullptr;
        ASSERT_EQ(GrxCreateLinearTonalMap(c.slope, c.offset, c.divisor, &map), GRX_OK);
        const auto got = entries(map);
        ASSERT_EQ(got.size(), 256u);
        for (int i = 0; i < 256; ++i) EXPECT_EQ(got[static_cast<std::size_t>(i)], c.expected(i)) << i;
        EXPECT_EQ(GrxDestroyTonalMap(map), GRX_OK);
    }
    TonalmapHandle untouched = reinterpret_cast<TonalmapHandle>(1);
    // A divisor of zero is refused before the output handle is written, so the marker value
    // survives.
    EXPECT_EQ(GrxCreateLinearTonalMap(1, 0, 0, &untouched), GRX_ERR_RANGE);
    EXPECT_EQ(untouched, reinterpret_cast<TonalmapHandle>(1));
}

TEST(TonalMap, SettingChangesTheLengthAndShortMapsPassTheRestUnchanged) {
    TonalmapHandle map = nullptr;
    ASSERT_EQ(GrxCreateLinearTonalMap(-1, 255, 1, &map), GRX_OK);
    std::uint8_t sixteen[16];
    // The entries run from 100 to 115, so a mapped value cannot be mistaken for its own index.
    std::iota(sixteen, sixteen + 16, 100);
    ASSERT_EQ(GrxSetTonalMap(map, sixteen, 16), GRX_OK);
    EXPECT_EQ(entries(map), std::vector<std::uint8_t>(sixteen, sixteen + 16));
    std::uint8_t four[4] = {9, 9, 9, 9};
    // The buffer has room for four, but only three are requested: entry 2 arrives as 102 and the
    // last byte keeps its 9.
    EXPECT_EQ(GrxGetTonalMap(map, four, 3), GRX_OK);  // min(count, n)
    EXPECT_EQ(four[2], 102);
    EXPECT_EQ(four[3], 9);

    // Samples 0 and 15 are the first and last indexes of the 16-entry map; 16 and 255 lie beyond
    // it and come out as they went in.
    const std::uint8_t samples[4] = {0, 15, 16, 255};
    std::uint8_t out[4] = {};
    grx::translateThroughMap(*reinterpret_cast<grx::Tonalmap*>(map), samples, out, 4);
    EXPECT_EQ(out[0], 100);
    EXPECT_EQ(out[1], 115);
    EXPECT_EQ(out[2], 16);
    EXPECT_EQ(out[3], 255);

    // A failed reallocation keeps the old entries.
    plat::failAllocation(1);
    std::uint8_t eight[8] = {};
    EXPECT_EQ(GrxSetTonalMap(map, eight, 8), GRX_ERR_MEMORY);
    plat::failAllocation(0);
    EXPECT_EQ(entries(map).size(), 16u);
    ASSERT_EQ(GrxSetTonalMap(map, eight, 0), GRX_OK);
    EXPECT_TRUE(entries(map).empty());
    EXPECT_EQ(GrxDestroyTonalMap(map), GRX_OK);
}

class Tone : public ::testing::Test {
protected:
    testsupport::PrivateSwapDirectory swapDir;
};

TEST_F(Tone, MiddleAndSpreadOfTheRegionOfInterest) {
    ImageHandle im = nullptr;
    ASSERT_EQ(SMOKECREATETEMPLATE("SINGLE", 8, 40, 30, 1, 1, 16, 8, &im), GRX_OK);
    testsupport::fillImage(testsupport::imageOf(im), [](int x, int y) -> std::uint32_t {
        if (x == 20 && y == 12) return 10;
        if (x == 33 && y == 20) return 250;
        if (x == 1 && y == 1) return 0;  // outside the region below
        return 100;
    });
    grx::setRect(testsupport::imageOf(im)->roi, GrxRect{5, 5, 30, 20});
    int16_t mid = 0, range = 0;
    ASSERT_EQ(GrxGetTone(im, &mid, &range), GRX_OK);
    // Within the region the lowest value is 10 and the highest 250, so the middle is 260 / 2 = 130
    // and the spread 240. Counting the 0 at (1, 1) would give 125 and 250.
    EXPECT_EQ(mid, 130);
    EXPECT_EQ(range, 240);
    // An empty region counts as success and overwrites both results with 0.
    grx::setRect(testsupport::imageOf(im)->roi, GrxRect{0, 0, 0, 0});
    ASSERT_EQ(GrxGetTone(im, &mid, &range), GRX_OK);
    EXPECT_EQ(mid, 0);
    EXPECT_EQ(range, 0);
    GrxDestroyImage(im);

    ASSERT_EQ(GrxCreateTemplate("SINGLE", 1, 16, 16, 1, 1, 0, 0, &im), GRX_OK);
    EXPECT_EQ(GrxGetTone(im, &mid, &range), GRX_ERR_PIXEL_TYPE);
    grx::setRect(testsupport::imageOf(im)->roi, GrxRect{0, 0, 0, 0});
    // The pixel type is checked even when the region is empty, so the zero result above does not
    // apply to a 1-bit image.
    EXPECT_EQ(GrxGetTone(im, &mid, &range), GRX_ERR_PIXEL_TYPE);
    GrxDestroyImage(im);
}

TEST_F(Tone, ApplyingAMapToAGreyImage) {
    ImageHandle src = nullptr, dst = nullptr, bits = nullptr;
    ASSERT_EQ(SMOKECREATETEMPLATE("SINGLE", 8, 40, 30, 1, 1, 16, 8, &src), GRX_OK);
    ASSERT_EQ(SMOKECREATETEMPLATE("SINGLE", 8, 40, 30, 1, 1, 24, 7, &dst), GRX_OK);
    ASSERT_EQ(GrxCreateTemplate("SINGLE", 1, 40, 30, 1, 1, 0, 0, &bits), GRX_OK);
    // The mask wraps large sums: pixel (39, 29) gives 302, stored as 46, and the negative map
    // turns that into 209.
    testsupport::fillImage(testsupport::imageOf(src), [](int x, int y) { return static_cast<std::uint32_t>((x * 7 + y) & 0xFF); });
    TonalmapHandle negative = nullptr;
    ASSERT_EQ(GrxCreateLinearTonalMap(-1, 255, 1, &negative), GRX_OK);
    ASSERT_EQ(GrxApplyTonalMap(src, dst, negative, 0, 0), GRX_OK);
    const auto got = testsupport::imagePixels(testsupport::imageOf(dst));
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            EXPECT_EQ(got[static_cast<std::size_t>(y * 40 + x)], 255u - ((x * 7 + y) & 0xFF)) << x << "," << y;
    EXPECT_EQ(GrxApplyTonalMap(src, bits, negative, 0, 0), GRX_ERR_PIXEL_TYPE);
    // A 1-bit source is refused as well, even when the destination has the same type.
    EXPECT_EQ(GrxApplyTonalMap(bits, bits, negative, 0, 0), GRX_ERR_PIXEL_TYPE);
    EXPECT_EQ(GrxApplyTonalMap(src, dst, nullptr, 0, 0), GRX_ERR_RANGE);
    GrxDestroyTonalMap(negative);
    for (ImageHandle im : {src, dst, bits}) GrxDestroyImage(im);
}

}  // namespace
