// Reading and replacing the colour map of a palette image through the exports.
#include <gtest/gtest.h>

#include "grx.h"
#include "platform/kernel/memory.h"

namespace {

// Holds one image with a colour map and one without, made afresh for each test, so a map replaced
// in one test doesn't reach the next.
class ImageColorMap : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(GrxCreateTemplate("PALETTECOLOR", 8, 4, 4, 1, 1, 0, 0, &palette), GRX_OK);
        ASSERT_EQ(GrxCreateTemplate("RGB", 8, 4, 4, 3, 1, 0, 0, &rgb), GRX_OK);
    }
    void TearDown() override {
        // Disarmed first, since a test that stops early may leave the failure armed, and it would
        // then strike the next test's SetUp.
        plat::failAllocation(0);
        // Both handles start as null and destroying null is allowed, so this also works when SetUp
        // stopped halfway.
        GrxDestroyImage(palette);
        GrxDestroyImage(rgb);
    }
    ImageHandle palette = nullptr;
    ImageHandle rgb = nullptr;
};

const ColorEntry kThree[] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};

TEST_F(ImageColorMap, ReplaceAndReadBack) {
    std::int16_t n = 0;
    EXPECT_EQ(GrxGetColorMapSize(palette, &n), GRX_OK);
    EXPECT_EQ(n, 256) << "templates start with the common colour map";

    ASSERT_EQ(GrxSetColorMap(palette, kThree, 3), GRX_OK);
    EXPECT_EQ(GrxGetColorMapSize(palette, &n), GRX_OK);
    EXPECT_EQ(n, 3);
    ColorEntry out[5] = {};
    EXPECT_EQ(GrxGetColorMap(palette, out, 5), GRX_OK);  // at most the map's entries
    EXPECT_EQ(out[2].blue, 9);
    EXPECT_EQ(out[3].red, 0);
}

TEST_F(ImageColorMap, CountsBelowZeroAreZero) {
    ASSERT_EQ(GrxSetColorMap(palette, kThree, 3), GRX_OK);
    ColorEntry out[3] = {};
    EXPECT_EQ(GrxGetColorMap(palette, out, -1), GRX_OK);
    EXPECT_EQ(out[0].red, 0) << "nothing copied";
    // A count of -2 is not ignored: it replaces the three entries with an empty map.
    EXPECT_EQ(GrxSetColorMap(palette, kThree, -2), GRX_OK);
    std::int16_t n = -1;
    EXPECT_EQ(GrxGetColorMapSize(palette, &n), GRX_OK);
    EXPECT_EQ(n, 0);
}

TEST_F(ImageColorMap, ImagesWithoutAMapAndMemoryFailures) {
    std::int16_t n = 0;
    ColorEntry out[3] = {};
    EXPECT_EQ(GrxGetColorMapSize(rgb, &n), GRX_ERR_PIXEL_TYPE);
    EXPECT_EQ(GrxGetColorMap(rgb, out, 3), GRX_ERR_PIXEL_TYPE);
    EXPECT_EQ(GrxSetColorMap(rgb, kThree, 3), GRX_ERR_PIXEL_TYPE);

    plat::failAllocation(1);
    EXPECT_EQ(GrxSetColorMap(palette, kThree, 3), GRX_ERR_MEMORY);
    // Disarmed before the size is asked for, so that the answer comes from the image and not from
    // a second failure.
    plat::failAllocation(0);
    EXPECT_EQ(GrxGetColorMapSize(palette, &n), GRX_OK);
    EXPECT_EQ(n, 256) << "the old map stays";
}

}  // namespace
