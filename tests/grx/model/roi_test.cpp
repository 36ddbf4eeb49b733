// Region of interest of images and the policy fill outside the processed area, on images cut into
// several blocks with different blockings on the two sides.
#include "source/grx/model/roi.h"

#include <gtest/gtest.h>

#include "grx.h"
#include "source/grx/model/blit.h"
#include "source/grx/model/image.h"
#include "source/grx/model/pixelaccess.h"
#include "tests/grx/model/swap_dir.h"

namespace {

using namespace grx;

// Owns one image and destroys it at the end of the scope. Pass it by reference, since a copy would
// destroy the same image twice.
struct ImagePtr {
    Image* im = nullptr;
    ~ImagePtr() { destroy(im); }
};

class RoiPolicy : public ::testing::Test {
protected:
    // The policy is set without naming an image, so it outlives the test's images and has to go
    // back to the default for the next test.
    void TearDown() override { setRoiPolicy(0); }

    // A grey image with pixel (x, y) = base + x + 3y (mod 256), in blocks of bw x bh.
    void make(ImagePtr& p, std::int16_t w, std::int16_t h, std::int16_t bw, std::int16_t bh, int base) {
        // The ASSERT macros work only in functions returning void, so the image comes back through
        // p.
        ASSERT_EQ(createTemplate("SINGLE", 8, w, h, 1, 1, bw, bh, &p.im), GRX_OK);
        for (std::int16_t y = 0; y < h; ++y)
            for (std::int16_t x = 0; x < w; ++x) ASSERT_EQ(putPixel(p.im, x, y, (base + x + 3 * y) & 0xFF), GRX_OK);
    }
    static std::uint32_t at(Image* im, int x, int y) {
        // The start value is above 255, so a read that fails without writing cannot pass for a
        // grey pixel.
        std::uint32_t v = 0xDEAD;
        EXPECT_EQ(getPixel(im, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), &v), GRX_OK);
        return v;
    }
    static Region region(GrxRect r) {
        Region g;
        setRect(g, r);
        return g;
    }

    // As a fixture member it exists before the test body runs and is destroyed only after the
    // images local to that body.
    testsupport::PrivateSwapDirectory swapDir;
};

TEST_F(RoiPolicy, SetRoiClipsToTheImageAndGetRoiCopiesIt) {
    ImagePtr im;
    make(im, 64, 48, 0, 0, 0);
    // The x range -5 to 95 is cut to 0 to 64, while rows 10 to 30 already fit.
    setRoi(im.im, region(GrxRect{-5, 10, 100, 20}));
    Region r;
    getRoi(im.im, r);
    EXPECT_EQ(r.x0, 0);
    EXPECT_EQ(r.y0, 10);
    EXPECT_EQ(r.x1, 64);
    EXPECT_EQ(r.y1, 30);
    // Starts at x = 70, right of the 64 columns, so nothing remains.
    setRoi(im.im, region(GrxRect{70, 0, 5, 5}));
    getRoi(im.im, r);
    EXPECT_TRUE(isEmpty(r));
}

struct FillCase {
    const char* name;
    std::int16_t policy;
};

TEST_F(RoiPolicy, FillsTheDestinationRoiInsideTheSourceOutsideTheProcessedArea) {
    // A 10 x 10 source copied to (45, 45) of a 100 x 100 destination whose roi is the whole image.
    const FillCase cases[] = {
        {"the default clears", 0},
        {"3 copies the source's pixels at the same coordinates", 3},
        {"6 combines source and destination", 6},
        {"5 changes nothing", 5},
    };
    for (const FillCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh images for each policy, because the fill changes the destination. Block seams
        // differ on purpose: every 4 columns and 3 rows in the source, every 7 and 9 in the
        // destination.
        ImagePtr source, destination;
        make(source, 10, 10, 4, 3, 100);
        make(destination, 100, 100, 7, 9, 0);
        setRoiPolicy(c.policy);
        ASSERT_EQ(applyRoiPolicy(destination.im, source.im, region(GrxRect{45, 45, 10, 10})), GRX_OK);
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x) {
                std::uint32_t before = (x + 3 * y) & 0xFF;
                std::uint32_t expected = before;
                if (x < 10 && y < 10) {
                    std::uint32_t s = (100 + x + 3 * y) & 0xFF;
                    // Uses the library's own rasterOp, so this checks which pixels are combined,
                    // not the operations themselves. At (8, 8) the source holds 132 and the
                    // destination 32: policy 3 leaves 132 and policy 5 leaves 32.
                    expected = rasterOp(c.policy, s, before) & 0xFF;
                }
                ASSERT_EQ(at(destination.im, x, y), expected) << x << "," << y;
            }
    }
}

TEST_F(RoiPolicy, KeepsTheProcessedAreaAndWhatLiesOutsideTheDestinationRoi) {
    ImagePtr source, destination;
    make(source, 40, 30, 8, 8, 50);
    make(destination, 40, 30, 16, 5, 0);
    setRoi(destination.im, region(GrxRect{5, 5, 30, 20}));
    // The default policy clears roi pixels that the operation did not reach.
    ASSERT_EQ(applyRoiPolicy(destination.im, source.im, region(GrxRect{10, 10, 10, 10})), GRX_OK);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            bool inRoi = x >= 5 && x < 35 && y >= 5 && y < 25;
            bool processed = x >= 10 && x < 20 && y >= 10 && y < 20;
            // The fill is a frame of 30 * 20 - 10 * 10 = 500 pixels. (7, 7) is cleared, (12, 12)
            // keeps 48 as processed, and (36, 10) keeps 66 as outside the roi.
            std::uint32_t expected = inRoi && !processed ? 0 : (x + 3 * y) & 0xFF;
            ASSERT_EQ(at(destination.im, x, y), expected) << x << "," << y;
        }
}

TEST_F(RoiPolicy, ImagesOfDifferentTypesAreRefused) {
    ImagePtr source, destination;
    make(source, 8, 8, 0, 0, 0);
    ASSERT_EQ(createTemplate("SINGLE", 1, 8, 8, 1, 1, 0, 0, &destination.im), GRX_OK);
    // Pixels outside the 4 x 4 area still need filling, so the types matter. In the next call the
    // processed area covers the whole image, and the mismatch is not reported.
    EXPECT_EQ(applyRoiPolicy(destination.im, source.im, region(GrxRect{0, 0, 4, 4})), GRX_ERR_PIXEL_TYPE);
    // Nothing to fill: no complaint.
    EXPECT_EQ(applyRoiPolicy(destination.im, source.im, region(GrxRect{0, 0, 8, 8})), GRX_OK);
}

}  // namespace
