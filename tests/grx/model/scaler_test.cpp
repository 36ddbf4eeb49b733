// Scaling between pixel types: bitonal into grey (black samples counted into five greys) and RGB
// into palette (sampled, then dithered), against a reference of the sampling steps, on images with
// several block columns, short blocks, regions of interest off block edges, and reductions down
// to 1/40.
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

// A reference of the scaling steps, independent of the scaler's tables and walks: all positions
// are 32-bit floats accumulated as the steps say.
struct Reference {
    GrxRect d;                  // the destination pixels written
    float xStep, yInverse, yStep;  // 1 / xf, 1 / yf, yd / yn
    std::int32_t left, top;     // the source region's top-left
    int sw, sh, sourceBlockHeight, destinationBlockHeight;
};

Reference referenceOf(const Image* source, const Image* destination, int xn, int xd, int yn, int yd) {
    const GrxRect sourceRoi = regionRect(source->roi), destinationRoi = regionRect(destination->roi);
    const float xf = static_cast<float>(xn) / static_cast<float>(xd);
    const float yf = static_cast<float>(yn) / static_cast<float>(yd);
    const int w = std::min(static_cast<int>(static_cast<float>(sourceRoi.width) * xf + 0.5f), int{destination->width});
    const int h = std::min(static_cast<int>(static_cast<float>(sourceRoi.height) * yf + 0.5f), int{destination->height});
    Reference m;
    const int x0 = std::max<int>(destinationRoi.x, 0), y0 = std::max<int>(destinationRoi.y, 0);
    const int x1 = std::min(destinationRoi.x + destinationRoi.width, w);
    const int y1 = std::min(destinationRoi.y + destinationRoi.height, h);
    m.d = GrxRect{static_cast<std::int16_t>(x0), static_cast<std::int16_t>(y0),
                  static_cast<std::int16_t>(std::max(x1 - x0, 0)), static_cast<std::int16_t>(std::max(y1 - y0, 0))};
    m.xStep = 1.0f / xf;
    m.yInverse = 1.0f / yf;
    m.yStep = static_cast<float>(yd) / static_cast<float>(yn);
    m.left = sourceRoi.x;
    m.top = sourceRoi.y;
    m.sw = source->width;
    m.sh = source->height;
    m.sourceBlockHeight = source->geometry.blockHeight;
    m.destinationBlockHeight = destination->geometry.blockHeight;
    return m;
}

// The source row position of destination row Y: its destination block's first row of D starts
// at top + (rows of D above it) x (1 / yf), and each row after it adds the row step.
float rowPosition(const Reference& m, int Y) {
    const int first = std::max<int>(m.d.y, Y / m.destinationBlockHeight * m.destinationBlockHeight);
    float y = static_cast<float>(m.top) + static_cast<float>(first - m.d.y) * m.yInverse;
    for (int r = first; r < Y; ++r) y += m.yStep;
    return y;
}

// The rows of the source block row holding the position: the nearest (held at the block's last
// row) and the one `window` rows above it (held at the block's top row).
void sampledRows(const Reference& m, float y, int window, int* ra, int* rb) {
    const int at = std::clamp(static_cast<int>(y), 0, m.sh - 1);
    const int top = at / m.sourceBlockHeight * m.sourceBlockHeight;
    const int last = std::min(top + m.sourceBlockHeight - 1, m.sh - 1);
    *rb = std::min(static_cast<int>(y + 0.5f), last);
    *ra = std::max(top, *rb - window);
}

// Sample columns, clamped to the source row: the bitonal start and end samples (xe += s, xs = xe
// - w) and the RGB columns.
std::vector<std::pair<int, int>> bitonalColumns(const Reference& m) {
    float w = m.xStep / 4.0f + 1.0f;
    if (m.xStep > 4.0f) w += m.xStep / 8.0f;
    float xe = static_cast<float>(m.left), xs = std::max(0.0f, static_cast<float>(m.left) - w);
    std::vector<std::pair<int, int>> columns;
    for (int k = 0; k < m.d.width; ++k) {
        columns.emplace_back(std::clamp(static_cast<int>(xs + 0.5f), 0, m.sw - 1),
                             std::clamp(static_cast<int>(xe + 0.5f), 0, m.sw - 1));
        xe += m.xStep;
        xs = xe - w;
    }
    return columns;
}

std::vector<int> rgbColumns(const Reference& m) {
    std::vector<int> columns;
    float at = static_cast<float>(m.left);
    for (int k = 0; k < m.d.width; ++k, at += m.xStep)
        columns.push_back(std::clamp(m.xStep == 1.0f ? m.left + k : static_cast<int>(at + 0.5f), 0, m.sw - 1));
    return columns;
}

// Each destination pixel counts the black pixels among its start and end columns (one when they
// are the same) of its two rows: 0-4 black give 255, 192, 128, 64, 0.
Pixels referenceGrey(const Pixels& source, const Reference& m, Pixels destination, int dw) {
    const int window = static_cast<int>(m.yStep / 2.0f + 1.0f);
    const std::uint32_t grey[5] = {255, 192, 128, 64, 0};
    const auto columns = bitonalColumns(m);
    for (int Y = m.d.y; Y < m.d.y + m.d.height; ++Y) {
        int ra = 0, rb = 0;
        sampledRows(m, rowPosition(m, Y), window, &ra, &rb);
        for (int k = 0; k < m.d.width; ++k) {
            const auto [b, e] = columns[static_cast<std::size_t>(k)];
            int count = 0;
            for (int r : {ra, rb}) {
                count += static_cast<int>(source[static_cast<std::size_t>(r * m.sw + b)]);
                if (e != b) count += static_cast<int>(source[static_cast<std::size_t>(r * m.sw + e)]);
            }
            destination[static_cast<std::size_t>(Y * dw + m.d.x + k)] = grey[count];
        }
    }
    return destination;
}

// One sample a pixel from the nearest row, dithered.
Pixels referencePalette(const Pixels& source, const Reference& m, Pixels destination, int dw, int ditherX, int ditherY) {
    const auto columns = rgbColumns(m);
    for (int Y = m.d.y; Y < m.d.y + m.d.height; ++Y) {
        int ignored = 0, r = 0;
        sampledRows(m, rowPosition(m, Y), 0, &ignored, &r);
        std::vector<std::uint8_t> triples;
        for (int c : columns) {
            const std::uint32_t p = source[static_cast<std::size_t>(r * m.sw + c)];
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
// The last rows are where accumulated positions meet exact halves that a product rounds the
// other way, or where the rows sampled move.
const Factor kFactors[] = {{1, 2, 1, 2}, {1, 3, 1, 3}, {1, 4, 1, 4}, {1, 8, 1, 8}, {1, 20, 1, 20},
                           {1, 40, 1, 25}, {2, 3, 3, 4}, {3, 4, 1, 3}, {1, 1, 1, 2}, {3, 2, 5, 4},
                           {1, 5, 1, 5}, {1, 6, 1, 7}, {1, 7, 1, 6},
                           {3, 10, 3, 10}, {3, 2, 3, 2}, {6, 7, 6, 7}, {7, 10, 7, 10}};

struct Layout {
    const char* name;
    std::int16_t sourceBlockWidth, sourceBlockHeight, destinationBlockWidth, destinationBlockHeight;
};
// Whole-width blocks, narrow ones (several block columns in both images), and short ones whose
// seams fall between the rows a destination row samples.
const Layout kLayouts[] = {{"whole rows", 0, 0, 0, 0}, {"narrow blocks", 40, 24, 24, 8}, {"short blocks", 0, 13, 0, 7}};

struct Regions {
    GrxRect source, destination;
};
const Regions kRegions[] = {{{0, 0, 32767, 32767}, {0, 0, 32767, 32767}}, {{13, 7, 150, 90}, {5, 3, 100, 70}}};

TEST(ScaleBetweenTypes, BitonalToGreyFollowsTheReferenceForAnyBlocking) {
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
                const Reference m = referenceOf(src.get(), dst.get(), f.xn, f.xd, f.yn, f.yd);
                EXPECT_EQ(pixelsOf(dst.get()), referenceGrey(source, m, before, dw));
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

// The column tables: by 1/4 w = 2, so column k samples 4k and 4k - 2; by 1/8 w = 8/4 + 1 + 8/8 =
// 4: 8k and 8k - 4; a factor of 0 is taken as 1 (w = 1.25: k and k - 1, the first column
// once). By 3/10 the step is 10/3 in floats, and the start samples of the sums of the step round
// the other way from those of its products at 78 of the first 300 columns (the first at column 7).
TEST(ScaleBetweenTypes, SampleColumnsAccumulateTheStep) {
    ImagePtr src(makeImage(testsupport::kBitonal, 400, 16));
    ImagePtr dst(makeImage(testsupport::kGrey, 100, 16));
    struct Case {
        float xf;
        std::vector<std::pair<int, int>> first;  // start, end of columns 0, 1, 2, ...
    } cases[] = {
        {0.25f, {{0, 0}, {2, 4}, {6, 8}, {10, 12}}},
        {0.125f, {{0, 0}, {4, 8}, {12, 16}, {20, 24}}},
        {0.0f, {{0, 0}, {0, 1}, {1, 2}, {2, 3}}},
        {1.0f, {{0, 0}, {0, 1}, {1, 2}, {2, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xf);
        Status s = GRX_OK;
        Scaler scaler(dst.get(), src.get(), c.xf, 1.0f, &s);
        ASSERT_EQ(s, GRX_OK);
        for (std::size_t k = 0; k < c.first.size(); ++k) {
            EXPECT_EQ(scaler.bitonalColumns()[k].start, c.first[k].first) << k;
            EXPECT_EQ(scaler.bitonalColumns()[k].end, c.first[k].second) << k;
        }
    }
    // Every column of a third-of-ten step, against the sums taken one by one.
    const float xf = 3.0f / 10.0f, step = 1.0f / xf;
    Status s = GRX_OK;
    Scaler scaler(dst.get(), src.get(), xf, 1.0f, &s);
    ASSERT_EQ(s, GRX_OK);
    const float w = step / 4.0f + 1.0f;  // the step is below 4
    float xe = 0.0f;
    int moved = 0;
    for (int k = 1; k < 100; ++k) {
        xe += step;
        const float xs = xe - w;
        EXPECT_EQ(scaler.bitonalColumns()[k].end, static_cast<int>(xe + 0.5f)) << k;
        EXPECT_EQ(scaler.bitonalColumns()[k].start, static_cast<int>(xs + 0.5f)) << k;
        moved += static_cast<int>(xs + 0.5f) != static_cast<int>(static_cast<float>(k) * step - w + 0.5f);
    }
    EXPECT_GT(moved, 0) << "the case shows where sums and products part";
}

// The rows a destination row samples stay in the source block row holding its position: by 1/2
// (row step 2, window 2) across blocks of 8 rows, destination row 4 at position 8 samples rows 8
// and 8, not 6 above the seam; by 2/3 (step 1.5, window 1) the position 7.5 keeps row 7, the
// block's last, instead of rounding to row 8 in the next block.
TEST(ScaleBetweenTypes, SampledRowsStayInTheSourceBlockHoldingThePosition) {
    ImagePtr src(makeImage(testsupport::kBitonal, 16, 32, 0, 8));
    ImagePtr dst(makeImage(testsupport::kGrey, 16, 16));
    Pixels lines(16 * 32, 0);
    for (int x = 0; x < 16; ++x) lines[static_cast<std::size_t>(6 * 16 + x)] = 1;  // row 6 black
    setPixels(src.get(), lines);
    ASSERT_EQ(scaleImage(dst.get(), src.get(), 0, 0, 1, 1, 1, 2), GRX_OK);
    Pixels got = pixelsOf(dst.get());
    EXPECT_EQ(got[3 * 16 + 5], 128u) << "row 3 (position 6) samples rows 4 and 6";
    EXPECT_EQ(got[4 * 16 + 5], 255u) << "row 4 (position 8) samples only rows of the block from 8";

    Pixels last(16 * 32, 0);
    for (int x = 0; x < 16; ++x) last[static_cast<std::size_t>(8 * 16 + x)] = 1;  // row 8 black
    setPixels(src.get(), last);
    ASSERT_EQ(scaleImage(dst.get(), src.get(), 0, 0, 1, 1, 2, 3), GRX_OK);
    got = pixelsOf(dst.get());
    EXPECT_EQ(got[5 * 16 + 5], 255u) << "row 5 (position 7.5) samples rows 7 and 6, not 8";
    EXPECT_EQ(got[6 * 16 + 5], 128u) << "row 6 (position 9) samples rows 9 and 8 (two black in row 8)";

    // RGB into palette: the same rows, one a destination row.
    buildDitherTables();
    ImagePtr rgb(makeImage(testsupport::kRgb, 16, 32, 0, 8));
    Pixels colours(16 * 32, 0xFFFFFF);
    for (int x = 0; x < 16; ++x) colours[static_cast<std::size_t>(8 * 16 + x)] = 0;
    setPixels(rgb.get(), colours);
    ImagePtr palette(makeImage(testsupport::kPalette, 16, 16));
    ASSERT_EQ(scaleImage(palette.get(), rgb.get(), 0, 0, 1, 1, 2, 3), GRX_OK);
    got = pixelsOf(palette.get());
    // Positions 0, 1.5, 3, ... 7.5, 9, 10.5: only 7.5 would round to the black row 8, and it keeps
    // row 7 of its block, so every row is as white as the first.
    const Pixels whiteRow(got.begin(), got.begin() + 16);
    for (int y = 1; y < 16; ++y)
        EXPECT_EQ(Pixels(got.begin() + y * 16, got.begin() + (y + 1) * 16), whiteRow) << "row " << y;
}

// Where the positions of 3/10 and 3/2 meet exact halves: a checkerboard of 3 x 3 cells shows every
// moved sample.
TEST(ScaleBetweenTypes, ExactHalvesRoundAsTheSumsOfTheStepSay) {
    struct Case {
        std::int16_t n, d, sw, sh, dw, dh;
    } cases[] = {{3, 10, 240, 240, 72, 72}, {3, 2, 133, 133, 200, 200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.n) + "/" + std::to_string(c.d));
        Pixels source(static_cast<std::size_t>(c.sw * c.sh));
        for (int y = 0; y < c.sh; ++y)
            for (int x = 0; x < c.sw; ++x) source[static_cast<std::size_t>(y * c.sw + x)] = (x / 3 + y / 3) & 1;
        ImagePtr src(makeImage(testsupport::kBitonal, c.sw, c.sh));
        ImagePtr dst(makeImage(testsupport::kGrey, c.dw, c.dh));
        setPixels(src.get(), source);
        const Pixels before = pixelsOf(dst.get());
        ASSERT_EQ(scaleImage(dst.get(), src.get(), 0, 0, c.n, c.d, c.n, c.d), GRX_OK);
        const Reference m = referenceOf(src.get(), dst.get(), c.n, c.d, c.n, c.d);
        EXPECT_EQ(m.d.width, c.dw);
        EXPECT_EQ(pixelsOf(dst.get()), referenceGrey(source, m, before, c.dw));
    }
}

TEST(ScaleBetweenTypes, RgbToPaletteSamplesAndDithersForAnyBlocking) {
    buildDitherTables();  // as the library does when it starts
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
                const Reference m = referenceOf(src.get(), dst.get(), f.xn, f.xd, f.yn, f.yd);
                EXPECT_EQ(pixelsOf(dst.get()), referencePalette(source, m, before, dw, 3, 5));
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
    buildDitherTables();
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
