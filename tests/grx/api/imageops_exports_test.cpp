// The image-to-image exports take the source first and answer the operations' statuses.
#include <gtest/gtest.h>

#include "grx.h"

namespace {

// Owns both images and destroys them at the end of the test. A copy would destroy the same handles
// twice, so it is used as a single named local. Source blocks are 8 by 4 and destination blocks 4
// by 8, so the operations have to work across block edges that don't line up.
struct Images {
    ImageHandle source = nullptr, destination = nullptr;
    Images(int16_t sw, int16_t sh, int16_t dw, int16_t dh) {
        // EXPECT, because the ASSERT macros return from the function and can't be used in a
        // constructor.
        EXPECT_EQ(SMOKECREATETEMPLATE("SINGLE", 8, sw, sh, 1, 1, 8, 4, &source), GRX_OK);
        EXPECT_EQ(SMOKECREATETEMPLATE("SINGLE", 8, dw, dh, 1, 1, 4, 8, &destination), GRX_OK);
    }
    ~Images() {
        GrxDestroyImage(source);
        GrxDestroyImage(destination);
    }
};

TEST(ImageOpsExports, RemapOfThreeByTwoByHalfTurn) {
    Images im(3, 2, 3, 2);
    // Each pixel gets 10 * y + x, so its value names its place: (2, 1) holds 12.
    for (int16_t y = 0; y < 2; ++y)
        for (int16_t x = 0; x < 3; ++x) ASSERT_EQ(GrxPutPixel(im.source, x, y, static_cast<uint32_t>(10 * y + x)), GRX_OK);
    // The half turn sends (x, y) to (2 - x, 1 - y).
    ASSERT_EQ(GrxRemap(im.source, im.destination, 2, 0, 0), GRX_OK);
    // Starts at 99 so that the expected 0 can't be a leftover.
    uint32_t v = 99;
    ASSERT_EQ(GrxGetPixel(im.destination, 2, 1, &v), GRX_OK);
    EXPECT_EQ(v, 0u);  // source (0, 0)
    ASSERT_EQ(GrxGetPixel(im.destination, 0, 0, &v), GRX_OK);
    EXPECT_EQ(v, 12u);  // source (2, 1)
}

TEST(ImageOpsExports, StatusesOfTheOperations) {
    Images im(8, 8, 8, 8);
    ImageHandle bits = nullptr;
    ASSERT_EQ(SMOKECREATETEMPLATE("SINGLE", 1, 8, 8, 1, 1, 0, 0, &bits), GRX_OK);
    // Copying doesn't change the pixel type, so 8-bit into 1-bit is refused, while GrxConvert on
    // the next line accepts the same pair.
    EXPECT_EQ(GrxCopyImage(im.source, bits, 3, 0, 0), GRX_ERR_PIXEL_TYPE);
    EXPECT_EQ(GrxConvert(im.source, bits, 0, 0), GRX_OK);
    EXPECT_EQ(GrxRemap(im.source, bits, 1, 0, 0), GRX_ERR_PIXEL_TYPE);
    // The first ratio is 1 to 0. A zero there is answered with a status before any division.
    EXPECT_EQ(GrxScale(im.source, im.destination, 1, 0, 1, 1, 0, 0), GRX_ERR_NOT_FOUND);
    EXPECT_EQ(GrxScale(im.source, im.destination, 1, 1, 1, 1, 0, 0), GRX_OK);
    EXPECT_EQ(GrxScale(im.source, bits, 1, 2, 1, 2, 0, 0), GRX_ERR_PIXEL_TYPE);  // grey into bitonal
    EXPECT_EQ(GrxScale(bits, im.destination, 1, 2, 1, 2, 5, 5), GRX_OK);        // scale-to-grey
    // A 4-bit grey destination is neither 8-bit grey nor palette: refused from bitonal and grey.
    ImageHandle nybbles = nullptr;
    ASSERT_EQ(SMOKECREATETEMPLATE("SINGLE", 4, 8, 8, 1, 1, 0, 0, &nybbles), GRX_OK);
    EXPECT_EQ(GrxScale(bits, nybbles, 1, 2, 1, 2, 0, 0), GRX_ERR_PIXEL_TYPE);
    EXPECT_EQ(GrxScale(im.source, nybbles, 1, 1, 1, 1, 0, 0), GRX_ERR_PIXEL_TYPE);
    GrxDestroyImage(nybbles);
    GrxDestroyImage(bits);
}

}  // namespace
