// Scaling between pixel types: bitonal into grey (black samples counted into five greys) and RGB
// into palette (sampled, then dithered), against a model of the sampling, on images with several
// block columns, regions of interest off block edges, and reductions down to 1/40.
#include "source/grx/model/scaler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/kernel/memory.h"
#include "source/grx/convert/dither.h"
#include "source/grx/model/imageops.h"
#include "source/grx/model/region.h"
#include "tests/grx/model/image_pixels.h"

namespace grx {
namespace {

using testsupport::ImagePtr;
using testsupport::makeImage;
using testsupport::pattern;
using testsupport::pixelsOf;
using testsupport::setPixels;
using Pixels = std::vector<std::uint32_t>;

struct Model {
    GrxRect d;  // the destination pixels written
    float xStep, yStep;
    std::int32_t left, top;  // the source region's top-left
};

Model modelOf(const GrxRect& sourceRoi, const GrxRect& destinationRoi, int dw, int dh, int xn, int xd, int yn, int yd) {
    const float xf = static_cast<float>(xn) / static_cast<float>(xd);
    const float yf = static_cast<float>(yn) / static_cast<float>(yd);
    const int w = std::min(static_cast<int>(static_cast<float>(sourceRoi.width) * xf + 0.5f), dw);
    const int h = std::min(static_cast<int>(static_cast<float>(sourceRoi.height) * yf + 0.5f), dh);
    Model m;
    const int x0 = std::max<int>(destinationRoi.x, 0), y0 = std::max<int>(destinationRoi.y, 0);
    const int x1 = std::min(destinationRoi.x + destinationRoi.width, w);
    const int y1 = std::min(destinationRoi.y + destinationRoi.height, h);
    m.d = GrxRect{static_cast<std::int16_t>(x0), static_cast<std::int16_t>(y0),
                  static_cast<std::int16_t>(std::max(x1 - x0, 0)), static_cast<std::int16_t>(std::max(y1 - y0, 0))};
    m.xStep = 1.0f / xf;
    m.yStep = static_cast<float>(yd) / static_cast<float>(yn);
    m.left = sourceRoi.x;
    m.top = sourceRoi.y;
    return m;
}

int nearestRow(const Model& m, int Y, int sh) {
    const float at = static_cast<float>(m.top) + static_cast<float>(Y - m.d.y) * m.yStep;
    return std::clamp(static_cast<int>(at + 0.5f), 0, sh - 1);
}

// Each destination pixel counts the black pixels among two columns (the nearest one and one
// about a quarter step further left) of two rows (the nearest one and one half a step above):
// 0-4 black give 255, 192, 128, 64, 0.
Pixels modelToGrey(const Pixels& source, int sw, int sh, const Model& m, Pixels destination, int dw) {
    float width = m.xStep / 4.0f + 1.0f;
    if (m.xStep > 4.0f) width += m.xStep / 8.0f;
    const int window = static_cast<int>(m.yStep / 2.0f + 1.0f);
    const std::uint32_t grey[5] = {255, 192, 128, 64, 0};
    for (int Y = m.d.y; Y < m.d.y + m.d.height; ++Y) {
        const int rb = nearestRow(m, Y, sh);
        const int ra = std::max(0, rb - window);
        for (int X = m.d.x; X < m.d.x + m.d.width; ++X) {
            const int k = X - m.d.x;
            const float end = static_cast<float>(m.left) + static_cast<float>(k) * m.xStep;
            const float start = k == 0 ? std::max(0.0f, static_cast<float>(m.left) - width) : end - width;
            const int e = std::clamp(static_cast<int>(end + 0.5f), 0, sw - 1);
            const int b = std::clamp(static_cast<int>(start + 0.5f), 0, sw - 1);
            int count = 0;
            for (int r : {ra, rb}) {
                count += static_cast<int>(source[static_cast<std::size_t>(r * sw + b)]);
                if (e != b) count += static_cast<int>(source[static_cast<std::size_t>(r * sw + e)]);
            }
            destination[static_cast<std::size_t>(Y * dw + X)] = grey[count];
        }
    }
    return destination;
}

Pixels modelToPalette(const Pixels& source, int sw, int sh, const Model& m, Pixels destination, int dw, int ditherX,
                      int ditherY) {
    for (int Y = m.d.y; Y < m.d.y + m.d.height; ++Y) {
        const int r = nearestRow(m, Y, sh);
        std::vector<std::uint8_t> triples;
        for (int X = m.d.x; X < m.d.x + m.d.width; ++X) {
            const int k = X - m.d.x;
            const int c = m.xStep == 1.0f ? m.left + k
                                          : static_cast<int>(static_cast<float>(m.left) + static_cast<float>(k) * m.xStep + 0.5f);
            const std::uint32_t p = source[static_cast<std::size_t>(r * sw + std::clamp(c, 0, sw - 1))];
            triples.push_back(static_cast<std::uint8_t>(p));
            triples.push_back(static_cast<std::uint8_t>(p >> 8));
            triples.push_back(static_cast<std::uint8_t>(p >> 16));
        }
        std::vector<std::uint8_t> indices(static_cast<std::size_t>(m.d.width));
        if (m.d.width > 0)
            ditherRow(triples.data(), indices.data(), m.d.width, m.d.x + ditherX, (Y + ditherY) & 255,
                      ditherTables().matrix, ditherTables().levels);
        for (int k = 0; k < m.d.width; ++k) destination[static_cast<std::size_t>(Y * dw + m.d.x + k)] = indices[static_cast<std::size_t>(k)];
    }
    return destination;
}

struct Factor {
    std::int16_t xn, xd, yn, yd;
};
const Factor kFactors[] = {{1, 2, 1, 2}, {1, 3, 1, 3}, {1, 4, 1, 4}, {1, 8, 1, 8}, {1, 20, 1, 20},
                           {1, 40, 1, 25}, {2, 3, 3, 4}, {3, 4, 1, 3}, {1, 1, 1, 2}, {3, 2, 5, 4},
                           {1, 5, 1, 5}, {1, 6, 1, 7}, {1, 7, 1, 6}};

struct Layout {
    const char* name;
    std::int16_t sourceBlockWidth, sourceBlockHeight, destinationBlockWidth, destinationBlockHeight;
};
// Whole-width blocks, and narrow ones: several block columns in both images.
const Layout kLayouts[] = {{"whole rows", 0, 0, 0, 0}, {"narrow blocks", 40, 24, 24, 8}};

struct Regions {
    GrxRect source, destination;
};
const Regions kRegions[] = {{{0, 0, 32767, 32767}, {0, 0, 32767, 32767}}, {{13, 7, 150, 90}, {5, 3, 100, 70}}};

TEST(ScaleBetweenTypes, BitonalToGreyFollowsTheSamplingModelForAnyBlocking) {
    const int sw = 203, sh = 141, dw = 150, dh = 100;
    const Pixels source = pattern(testsupport::kBitonal, sw, sh, 21);
    const Pixels before = pattern(testsupport::kGrey, dw, dh, 22);
    for (const Layout& layout : kLayouts) {
        ImagePtr src(makeImage(testsupport::kBitonal, sw, sh, layout.sourceBlockWidth, layout.sourceBlockHeight));
        setPixels(src.get(), source);
        for (const Regions& regions : kRegions) {
            for (const Factor& f : kFactors) {
                SCOPED_TRACE(std::string(layout.name) + " roi x " + std::to_string(regions.source.x) + " factors " +
                             std::to_string(f.xn) + "/" + std::to_string(f.xd) + " " + std::to_string(f.yn) + "/" +
                             std::to_string(f.yd));
                ImagePtr dst(makeImage(testsupport::kGrey, dw, dh, layout.destinationBlockWidth,
                                       layout.destinationBlockHeight));
                setPixels(dst.get(), before);
                setRect(src->roi, regions.source);
                setRect(dst->roi, regions.destination);
                ASSERT_EQ(scaleImage(dst.get(), src.get(), 99, 99, f.xn, f.xd, f.yn, f.yd), GRX_OK);
                const GrxRect s = regionRect(src->roi), d = regionRect(dst->roi);
                const Model m = modelOf(s, d, dw, dh, f.xn, f.xd, f.yn, f.yd);
                EXPECT_EQ(pixelsOf(dst.get()), modelToGrey(source, sw, sh, m, before, dw));
            }
        }
    }
}

TEST(ScaleBetweenTypes, GreyLevelsOfBlackWhiteAndSingleSamples) {
    ImagePtr src(makeImage(testsupport::kBitonal, 64, 64, 16, 16));
    ImagePtr dst(makeImage(testsupport::kGrey, 16, 16, 8, 8));
    setPixels(src.get(), Pixels(64 * 64, 1));
    ASSERT_EQ(scaleImage(dst.get(), src.get(), 0, 0, 1, 4, 1, 4), GRX_OK);
    // Black everywhere but in column 0, whose two samples fall on source column 0: one per row.
    Pixels black(16 * 16, 0);
    for (int y = 0; y < 16; ++y) black[static_cast<std::size_t>(y * 16)] = 128;
    EXPECT_EQ(pixelsOf(dst.get()), black);
    setPixels(src.get(), Pixels(64 * 64, 0));
    ASSERT_EQ(scaleImage(dst.get(), src.get(), 0, 0, 1, 4, 1, 4), GRX_OK);
    EXPECT_EQ(pixelsOf(dst.get()), Pixels(16 * 16, 255));
    // By 1/4 destination pixel (2, 2) samples columns 8 and 6 of rows 8 and 5.
    Pixels one(64 * 64, 0);
    one[8 * 64 + 8] = 1;
    setPixels(src.get(), one);
    ASSERT_EQ(scaleImage(dst.get(), src.get(), 0, 0, 1, 4, 1, 4), GRX_OK);
    const Pixels got = pixelsOf(dst.get());
    EXPECT_EQ(got[2 * 16 + 2], 192u);
    EXPECT_EQ(std::count(got.begin(), got.end(), 255u), 16 * 16 - 1);
}

TEST(ScaleBetweenTypes, RgbToPaletteSamplesAndDithersForAnyBlocking) {
    const int sw = 203, sh = 141, dw = 150, dh = 100;
    const Pixels source = pattern(testsupport::kRgb, sw, sh, 31);
    const Pixels before = pattern(testsupport::kPalette, dw, dh, 32);
    for (const Layout& layout : kLayouts) {
        ImagePtr src(makeImage(testsupport::kRgb, sw, sh, layout.sourceBlockWidth, layout.sourceBlockHeight));
        setPixels(src.get(), source);
        for (const Regions& regions : kRegions) {
            for (const Factor& f : kFactors) {
                SCOPED_TRACE(std::string(layout.name) + " factors " + std::to_string(f.xn) + "/" + std::to_string(f.xd));
                ImagePtr dst(makeImage(testsupport::kPalette, dw, dh, layout.destinationBlockWidth,
                                       layout.destinationBlockHeight));
                setPixels(dst.get(), before);
                setDitherOrigin(dst.get(), 3, 5);
                setRect(src->roi, regions.source);
                setRect(dst->roi, regions.destination);
                ASSERT_EQ(scaleImage(dst.get(), src.get(), 0, 0, f.xn, f.xd, f.yn, f.yd), GRX_OK);
                const Model m = modelOf(regionRect(src->roi), regionRect(dst->roi), dw, dh, f.xn, f.xd, f.yn, f.yd);
                EXPECT_EQ(pixelsOf(dst.get()), modelToPalette(source, sw, sh, m, before, dw, 3, 5));
            }
        }
    }
}

TEST(ScaleBetweenTypes, PairsTheScalerDoesNotServe) {
    ImagePtr grey(makeImage(testsupport::kGrey, 40, 40));
    ImagePtr bits(makeImage(testsupport::kBitonal, 40, 40));
    ImagePtr palette(makeImage(testsupport::kPalette, 40, 40));
    ImagePtr rgb(makeImage(testsupport::kRgb, 40, 40));
    EXPECT_EQ(scaleImage(bits.get(), grey.get(), 0, 0, 1, 2, 1, 2), GRX_ERR_PIXEL_TYPE);
    EXPECT_EQ(scaleImage(palette.get(), bits.get(), 0, 0, 1, 2, 1, 2), GRX_ERR_PIXEL_TYPE);
    EXPECT_EQ(scaleImage(grey.get(), rgb.get(), 0, 0, 1, 2, 1, 2), GRX_ERR_PIXEL_TYPE);
    EXPECT_EQ(scaleBetweenTypes(nullptr, bits.get(), 1, 2, 1, 2), GRX_ERR_NOT_FOUND);
}

TEST(BlockIterator, WalksTheBlocksARectangleTouchesRowByRow) {
    ImagePtr im(makeImage(testsupport::kGrey, 100, 50, 30, 20));  // 4 x 3 blocks
    BlockIterator it(im.get(), GrxRect{35, 15, 40, 10});
    std::vector<GrxRect> seen;
    PixelArray* array = nullptr;
    GrxRect rect{};
    for (;;) {
        ASSERT_EQ(it.advance(&array, &rect, false), GRX_OK);
        if (!array) break;
        seen.push_back(rect);
    }
    const std::vector<GrxRect> expected = {{30, 0, 30, 20}, {60, 0, 30, 20}, {30, 20, 30, 20}, {60, 20, 30, 20}};
    ASSERT_EQ(seen.size(), expected.size());
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].x, expected[i].x);
        EXPECT_EQ(seen[i].y, expected[i].y);
        EXPECT_EQ(seen[i].width, expected[i].width);
    }
    ASSERT_EQ(it.restart(GrxRect{0, 0, 0, 10}), GRX_OK);
    ASSERT_EQ(it.advance(&array, &rect, false), GRX_OK);
    EXPECT_EQ(array, nullptr);  // an empty rectangle touches no block
}


// Every allocation of a scale-to-grey call failing in turn: memory statuses, never a crash, and
// with enough memory the same result as before.
TEST(ScaleBetweenTypes, RunningOutOfMemoryAnswersTheMemoryStatus) {
    ImagePtr src(makeImage(testsupport::kBitonal, 64, 48, 16, 16));
    setPixels(src.get(), pattern(testsupport::kBitonal, 64, 48, 3));
    ImagePtr dst(makeImage(testsupport::kGrey, 32, 24, 8, 8));
    ASSERT_EQ(scaleImage(dst.get(), src.get(), 0, 0, 1, 2, 1, 2), GRX_OK);
    const Pixels expected = pixelsOf(dst.get());
    const long before = plat::allocationCount();
    ASSERT_EQ(scaleImage(dst.get(), src.get(), 0, 0, 1, 2, 1, 2), GRX_OK);
    const long used = plat::allocationCount() - before;
    ASSERT_GT(used, 0);
    for (long n = 1; n <= used; ++n) {
        SCOPED_TRACE(n);
        plat::failAllocation(n);
        const Status s = scaleImage(dst.get(), src.get(), 0, 0, 1, 2, 1, 2);
        plat::failAllocation(0);
        EXPECT_TRUE(s == GRX_OK || s == GRX_ERR_MEMORY) << s;
    }
    ASSERT_EQ(scaleImage(dst.get(), src.get(), 0, 0, 1, 2, 1, 2), GRX_OK);
    EXPECT_EQ(pixelsOf(dst.get()), expected);
}


// An RGB source with four bytes a pixel (a spare byte after blue) samples the same colours.
TEST(ScaleBetweenTypes, RgbSourcesWithASparePixelByteSampleTheSameColours) {
    const int sw = 90, sh = 60;
    const Pixels source = pattern(testsupport::kRgb, sw, sh, 41);
    ImagePtr three(makeImage(testsupport::kRgb, sw, sh, 32, 16));
    Image* raw = nullptr;
    ASSERT_EQ(createTemplate("RGB", 8, sw, sh, 4, 1, 32, 16, &raw), GRX_OK);
    ImagePtr four(raw);
    setPixels(three.get(), source);
    setPixels(four.get(), source);
    ImagePtr a(makeImage(testsupport::kPalette, 40, 30, 16, 8));
    ImagePtr b(makeImage(testsupport::kPalette, 40, 30, 16, 8));
    ASSERT_EQ(scaleImage(a.get(), three.get(), 0, 0, 2, 5, 1, 2), GRX_OK);
    ASSERT_EQ(scaleImage(b.get(), four.get(), 0, 0, 2, 5, 1, 2), GRX_OK);
    EXPECT_EQ(pixelsOf(a.get()), pixelsOf(b.get()));
    // The same-type operations on four-byte pixels, and from four-byte into three-byte pixels.
    Image* turnedRaw = nullptr;
    ASSERT_EQ(createTemplate("RGB", 8, sh, sw, 4, 1, 16, 32, &turnedRaw), GRX_OK);
    ImagePtr turned(turnedRaw);
    ImagePtr turned3(makeImage(testsupport::kRgb, sh, sw, 24, 24));
    ASSERT_EQ(remapImage(turned.get(), four.get(), 0, 0, 3), GRX_OK);
    ASSERT_EQ(remapImage(turned3.get(), three.get(), 0, 0, 3), GRX_OK);
    EXPECT_EQ(pixelsOf(turned.get()), pixelsOf(turned3.get()));
    ImagePtr across(makeImage(testsupport::kRgb, sh, sw, 24, 24));  // three bytes from four
    ASSERT_EQ(remapImage(across.get(), four.get(), 0, 0, 3), GRX_OK);
    EXPECT_EQ(pixelsOf(across.get()), pixelsOf(turned3.get()));
    ASSERT_EQ(scaleImage(turned.get(), four.get(), 0, 0, 2, 3, 3, 2), GRX_OK);
    ASSERT_EQ(scaleImage(turned3.get(), three.get(), 0, 0, 2, 3, 3, 2), GRX_OK);
    EXPECT_EQ(pixelsOf(turned.get()), pixelsOf(turned3.get()));
}

}  // namespace
}  // namespace grx
