/*
 * Fills RGB images with known colours, asks for an optimized colour map and checks which colours
 * come back. The count passed by pointer works both ways: the wanted number of entries going in,
 * the number in use coming out. Black takes entry 0, and the entries after it come from pixels
 * sampled on a grid within each block. Marker values in some buffers show that entries past the
 * count stay untouched, and the last test makes allocations fail one after another.
 */
#include "source/grx/model/genpal.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <tuple>
#include <vector>

#include "grx.h"
#include "platform/kernel/memory.h"
#include "tests/grx/model/pixel_io.h"
#include "tests/grx/model/swap_dir.h"

namespace {

using testsupport::fillImage;
using testsupport::imageOf;

// Red sits in the low byte: rgb(1, 2, 3) is 0x030201.
std::uint32_t rgb(int r, int g, int b) {
    return static_cast<std::uint32_t>(r) | (static_cast<std::uint32_t>(g) << 8) | (static_cast<std::uint32_t>(b) << 16);
}

// An 8-bit level v widens to 16 bits as v x 257, so 255 becomes 65535.
bool sameColour(const ColorEntry& e, int r, int g, int b) { return e.red == r * 257 && e.green == g * 257 && e.blue == b * 257; }

class PaletteGeneration : public ::testing::Test {
protected:
    ImageHandle rgbImage(int w, int h, int blockWidth = 0, int components = 3) {
        ImageHandle im = nullptr;
        EXPECT_EQ(SMOKECREATETEMPLATE("RGB", 8, static_cast<int16_t>(w), static_cast<int16_t>(h),
                                      static_cast<int16_t>(components), 1, static_cast<int16_t>(blockWidth), 0, &im),
                  GRX_OK);
        images.push_back(im);
        return im;
    }
    void TearDown() override {
        for (ImageHandle im : images) GrxDestroyImage(im);
    }
    std::vector<ImageHandle> images;
    testsupport::PrivateSwapDirectory swapDir;
};

TEST_F(PaletteGeneration, OneColourGivesBlackAndThatColour) {
    struct Case {
        const char* name;
        int r, g, b, components;
    } cases[] = {{"a colour", 200, 30, 90, 3}, {"black", 0, 0, 0, 3}, {"four bytes a pixel", 10, 220, 130, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageHandle im = rgbImage(17, 9, 0, c.components);
        fillImage(imageOf(im), [&](int, int) { return rgb(c.r, c.g, c.b); });
        std::vector<ColorEntry> map(256, ColorEntry{3, 3, 3});
        int16_t n = 256;
        ASSERT_EQ(GrxGetOptimizedColorMap(im, map.data(), &n), GRX_OK);
        // Black is an entry of its own even when the image is black too, so that case gives two
        // black entries.
        EXPECT_EQ(n, 2);
        EXPECT_TRUE(sameColour(map[0], 0, 0, 0));
        EXPECT_TRUE(sameColour(map[1], c.r, c.g, c.b));
        EXPECT_EQ(map[2].red, 3);  // only the entries in use are copied
    }
}

// Distinct colours that fit: each is an entry of its own, after black.
TEST_F(PaletteGeneration, CoversEveryColourThatFits) {
    const std::uint32_t colours[] = {rgb(255, 0, 0), rgb(0, 255, 0), rgb(0, 0, 255), rgb(255, 255, 255),
                                     rgb(128, 64, 32), rgb(1, 2, 3), rgb(250, 250, 0)};
    ImageHandle im = rgbImage(28, 8);
    // Stripes are as wide as the sampling step, so columns 0, 4 and so on to 24 hit each of the
    // seven colours.
    fillImage(imageOf(im), [&](int x, int) { return colours[(x / 4) % 7]; });
    ColorEntry map[256];
    // A count of 0 asks for the full 256 entries.
    int16_t n = 0;
    ASSERT_EQ(GrxGetOptimizedColorMap(im, map, &n), GRX_OK);
    ASSERT_EQ(n, 8);
    EXPECT_TRUE(sameColour(map[0], 0, 0, 0));
    std::set<std::tuple<int, int, int>> got, want;
    for (int i = 1; i < n; ++i) got.insert({map[i].red, map[i].green, map[i].blue});
    for (std::uint32_t c : colours) want.insert({(c & 0xFF) * 257, ((c >> 8) & 0xFF) * 257, (c >> 16) * 257});
    EXPECT_EQ(got, want);
}

// Many colours into few entries: never more than asked, never past the caller's buffer, and the
// entries are averages of the colours they stand for (all inside the image's range of colours).
TEST_F(PaletteGeneration, ManyColoursMergeIntoAtMostTheRequestedCount) {
    ImageHandle im = rgbImage(200, 120, 64);
    std::mt19937 rng(3);
    // Red runs from 20 to 219 and blue is fixed at 77. An average of such colours cannot leave
    // that range, which the bounds below rely on.
    fillImage(imageOf(im), [&](int, int) { return rgb(static_cast<int>(rng() % 200) + 20, static_cast<int>(rng() % 256), 77); });
    for (int requested : {2, 3, 5, 16, 100, 255, 256, 0, -5, 300}) {
        SCOPED_TRACE(requested);
        // 400 entries leave room to see writes past the largest map of 256.
        std::vector<ColorEntry> map(400, ColorEntry{1, 1, 1});
        int16_t n = static_cast<int16_t>(requested);
        ASSERT_EQ(GrxGetOptimizedColorMap(im, map.data(), &n), GRX_OK);
        // A request of 0, -5 or 300 counts as 256.
        const int limit = requested <= 0 || requested > 256 ? 256 : requested;
        EXPECT_LE(n, limit);
        EXPECT_GE(n, 2);
        EXPECT_TRUE(sameColour(map[0], 0, 0, 0));
        for (int i = 1; i < n; ++i) {
            EXPECT_GE(map[static_cast<std::size_t>(i)].red, 20 * 257);
            EXPECT_LT(map[static_cast<std::size_t>(i)].red, 220 * 257);
            EXPECT_EQ(map[static_cast<std::size_t>(i)].blue, 77 * 257);
        }
        for (std::size_t i = static_cast<std::size_t>(limit); i < map.size(); ++i) ASSERT_EQ(map[i].red, 1) << i;
    }
}

// Samples lie on every 4th column and row from each block's corner.
TEST_F(PaletteGeneration, TheSamplingGridRestartsInEveryBlock) {
    ImageHandle tiny = rgbImage(3, 3);
    // Only pixel (0, 0) lies on the grid of a 3 x 3 image, so the red of the others must not
    // appear.
    fillImage(imageOf(tiny), [](int x, int y) { return x == 0 && y == 0 ? rgb(9, 9, 9) : rgb(200, 0, 0); });
    ColorEntry map[256];
    int16_t n = 256;
    ASSERT_EQ(GrxGetOptimizedColorMap(tiny, map, &n), GRX_OK);
    EXPECT_EQ(n, 2);
    EXPECT_TRUE(sameColour(map[1], 9, 9, 9));

    // A grid running on across blocks would take columns 0, 4 and 8; column 8 is grey, and blue
    // and white would be missed.
    ImageHandle blocked = rgbImage(12, 1, 6);
    // Block columns 0 and 4 of each 6-pixel block: image columns 0, 4, 6, 10.
    fillImage(imageOf(blocked), [](int x, int) {
        switch (x) {
            case 0: return rgb(255, 0, 0);
            case 4: return rgb(0, 255, 0);
            case 6: return rgb(0, 0, 255);
            case 10: return rgb(255, 255, 255);
            default: return rgb(100, 100, 100);
        }
    });
    n = 256;
    ASSERT_EQ(GrxGetOptimizedColorMap(blocked, map, &n), GRX_OK);
    EXPECT_EQ(n, 5);
    for (int i = 1; i < n; ++i) EXPECT_FALSE(sameColour(map[i], 100, 100, 100)) << i;
}

TEST_F(PaletteGeneration, RequestOfOneGivesOnlyBlack) {
    ImageHandle im = rgbImage(16, 16);
    fillImage(imageOf(im), [](int x, int y) { return rgb(x * 16, y * 16, 5); });
    ColorEntry map[4] = {{7, 7, 7}, {7, 7, 7}, {7, 7, 7}, {7, 7, 7}};
    int16_t n = 1;
    ASSERT_EQ(GrxGetOptimizedColorMap(im, map, &n), GRX_OK);
    EXPECT_EQ(n, 1);
    EXPECT_TRUE(sameColour(map[0], 0, 0, 0));
    EXPECT_EQ(map[1].red, 7);
}

TEST_F(PaletteGeneration, FailuresAreReported) {
    ImageHandle grey = nullptr;
    ASSERT_EQ(GrxCreateTemplate("SINGLE", 8, 8, 8, 1, 1, 0, 0, &grey), GRX_OK);
    images.push_back(grey);
    ColorEntry map[256];
    int16_t n = 256;
    EXPECT_EQ(GrxGetOptimizedColorMap(grey, map, &n), GRX_ERR_PIXEL_TYPE);
    EXPECT_EQ(n, 256);

    // A node that cannot be made fails the generation instead of losing its colours.
    ImageHandle im = rgbImage(64, 64);
    // Red and green encode the position, up to 63 x 4 = 252, so no two pixels share a colour and
    // the sampling yields many distinct ones.
    fillImage(imageOf(im), [](int x, int y) { return rgb(x * 4, y * 4, x ^ y); });
    grx::Status s = GRX_OK;
    // Starts at the fourth allocation and moves on by one each round until a failure is reported;
    // the first three are covered by the loop below.
    for (long k = 1; k < 40 && s != GRX_ERR_MEMORY; ++k) {
        plat::failAllocation(k + 3);
        // A successful call has overwritten n with its entry count, so the request is set anew.
        n = 256;
        s = GrxGetOptimizedColorMap(im, map, &n);
        // Clears a failure that the call did not reach, which would otherwise strike a later
        // allocation.
        plat::failAllocation(0);
    }
    EXPECT_EQ(s, GRX_ERR_MEMORY);
    for (long k = 1; k <= 3; ++k) {
        plat::failAllocation(k);
        n = 256;
        EXPECT_EQ(GrxGetOptimizedColorMap(im, map, &n), GRX_ERR_MEMORY) << k;
        plat::failAllocation(0);
    }
}

}  // namespace
