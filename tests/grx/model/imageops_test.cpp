// Image-to-image operations over several block columns: orientation remap judged by pamflip,
// enlargement judged by pamenlarge, reductions and rational factors by a model of the sampling.
#include "source/grx/model/imageops.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "source/grx/model/blit.h"
#include "source/grx/model/region.h"
#include "source/grx/model/roi.h"
#include "tests/grx/model/image_pixels.h"
#include "tests/support/process.h"

namespace grx {
namespace {

using testsupport::ImageKind;
using testsupport::ImagePtr;
using testsupport::makeImage;
using testsupport::pattern;
using testsupport::pixelsOf;
using testsupport::setPixels;
using Pixels = std::vector<std::uint32_t>;

// The walks end with the region-of-interest policy fill; these tests keep what lies outside the
// processed area (policy 5) unless they test the fill.
class KeepOutside : public ::testing::Environment {
public:
    void SetUp() override { setRoiPolicy(5); }
};
// Registered while the program starts; SetUp then runs before the first test. The framework takes
// ownership of the object, so it is not deleted here.
const auto* const kKeepOutside = ::testing::AddGlobalTestEnvironment(new KeepOutside);

const ImageKind* const kAllKinds[] = {&testsupport::kBitonal, &testsupport::kNybble, &testsupport::kGrey,
                                      &testsupport::kPalette, &testsupport::kRgb};

// Runs a netpbm tool over the image's pixels and answers the result.
Pixels throughTool(const std::vector<std::string>& argv, const ImageKind& kind, int width, int height,
                   const Pixels& pixels, int* outWidth, int* outHeight) {
    // The checks below are EXPECT because ASSERT needs a function that returns nothing; the caller
    // goes on to look at the size and the pixels.
    testsupport::RunOptions options;
    options.input = testsupport::toNetpbm(kind, width, height, pixels);
    testsupport::RunResult r = testsupport::run(argv, options);
    EXPECT_EQ(r.exitCode, 0) << argv[0] << ": " << r.err;
    Pixels out;
    EXPECT_TRUE(testsupport::fromNetpbm(r.out, outWidth, outHeight, &out)) << argv[0];
    return out;
}

// ---- orientation remap ---------------------------------------------------------------------

struct Orientation {
    // code is what remapImage takes, pamflip the option that gives the same picture. swapsSides
    // tells that width and height trade places, as 37 x 23 becomes 23 x 37.
    int code;
    const char* pamflip;
    bool swapsSides;
};
const Orientation kOrientations[] = {
    {0, "-null", false},     {1, "-ccw", true}, {2, "-r180", false}, {3, "-cw", true},
    {4, "-lr", false},       {5, "-xy", true},  {6, "-tb", false},
    {7, "-xform=transpose,leftright,topbottom", true},
};

TEST(RemapImage, AllOrientationsAgreeWithPamflip) {
    REQUIRE_TOOL("pamflip");
    // Unequal odd sides that are no multiple of a block side: a swap of width and height shows,
    // and the last blocks are cut. With 16 x 8 blocks the bottom-right one is 5 wide and 7 high.
    const int w = 37, h = 23;
    for (const ImageKind* kind : kAllKinds) {
        const Pixels source = pattern(*kind, w, h, 7);
        ImagePtr src(makeImage(*kind, w, h, 16, 8));  // three block columns, three block rows
        setPixels(src.get(), source);
        for (const Orientation& o : kOrientations) {
            SCOPED_TRACE(std::string(kind->name) + " code " + std::to_string(o.code));
            const int dw = o.swapsSides ? h : w, dh = o.swapsSides ? w : h;
            // The destination's blocks have other sides than the source's, so one source block can
            // land in several destination blocks.
            ImagePtr dst(makeImage(*kind, static_cast<std::int16_t>(dw), static_cast<std::int16_t>(dh), 8, 16));
            ASSERT_EQ(remapImage(dst.get(), src.get(), 0, 0, o.code), GRX_OK);
            int tw = 0, th = 0;
            const Pixels expected = throughTool({"pamflip", o.pamflip}, *kind, w, h, source, &tw, &th);
            // Sizes come first: the pixel vectors of 37 x 23 and 23 x 37 have the same length, so
            // comparing pixels alone would not name a wrong shape.
            ASSERT_EQ(tw, dw);
            ASSERT_EQ(th, dh);
            EXPECT_EQ(pixelsOf(dst.get()), expected);
        }
    }
}

// A turned source region lands at the destination region's top-left, moved by (x, y); only the
// destination pixels it covers change.
TEST(RemapImage, RegionsAndOffsetPlaceTheTurnedRegion) {
    const ImageKind& kind = testsupport::kGrey;
    const int w = 30, h = 20;
    const Pixels source = pattern(kind, w, h, 3);
    ImagePtr src(makeImage(kind, w, h, 8, 8));
    setPixels(src.get(), source);
    setRect(src->roi, GrxRect{5, 3, 12, 9});
    for (const Orientation& o : kOrientations) {
        SCOPED_TRACE(o.code);
        ImagePtr dst(makeImage(kind, 40, 40, 16, 8));
        const Pixels before = pattern(kind, 40, 40, 9);
        setPixels(dst.get(), before);
        // At most 12 wide and 12 high from (6, 7), the turned region stays within this 30 x 30
        // region, so nothing is clipped.
        setRect(dst->roi, GrxRect{4, 6, 30, 30});
        ASSERT_EQ(remapImage(dst.get(), src.get(), 2, 1, o.code), GRX_OK);
        // The turned 12 x 9 (or 9 x 12) region's top-left at (4 + 2, 6 + 1).
        const int rw = o.swapsSides ? 9 : 12, rh = o.swapsSides ? 12 : 9;
        Pixels expected = before;
        for (int v = 0; v < rh; ++v) {
            for (int u = 0; u < rw; ++u) {
                int sx = 0, sy = 0;  // the source region pixel shown at (u, v) of the turned region
                // 11 and 8 are the last column and row of the 12 x 9 source region. Code 1, a
                // quarter turn counter-clockwise, shows source pixel (11, 0), the top-right
                // corner, at the turned region's top-left (0, 0); its bottom-left (0, 11) shows
                // source pixel (0, 0).
                switch (o.code) {
                    case 0: sx = u, sy = v; break;
                    case 1: sx = 11 - v, sy = u; break;
                    case 2: sx = 11 - u, sy = 8 - v; break;
                    case 3: sx = v, sy = 8 - u; break;
                    case 4: sx = 11 - u, sy = v; break;
                    case 5: sx = v, sy = u; break;
                    case 6: sx = u, sy = 8 - v; break;
                    case 7: sx = 11 - v, sy = 8 - u; break;
                }
                expected[static_cast<std::size_t>((7 + v) * 40 + 6 + u)] =
                    source[static_cast<std::size_t>((3 + sy) * w + 5 + sx)];
            }
        }
        EXPECT_EQ(pixelsOf(dst.get()), expected);
    }
}

TEST(RemapImage, RefusesMixedTypesAndIgnoresUnknownCodes) {
    ImagePtr grey(makeImage(testsupport::kGrey, 8, 8));
    ImagePtr bits(makeImage(testsupport::kBitonal, 8, 8));
    EXPECT_EQ(remapImage(grey.get(), bits.get(), 0, 0, 1), GRX_ERR_PIXEL_TYPE);
    ImagePtr other(makeImage(testsupport::kGrey, 8, 8));
    // Filled with a pattern so that a copy made in spite of the unknown code would change the grey
    // image.
    setPixels(other.get(), pattern(testsupport::kGrey, 8, 8));
    const Pixels before = pixelsOf(grey.get());
    EXPECT_EQ(remapImage(grey.get(), other.get(), 0, 0, 9), GRX_OK);
    EXPECT_EQ(pixelsOf(grey.get()), before);
}


// ---- integer scaling -----------------------------------------------------------------------

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    // C++ division drops the fraction towards zero: -7 / 2 gives -3, and this makes it -4, while
    // -6 / 2 stays -3. Without it, positions just left of or above a source region that starts at
    // 0 would round to column or row 0 and be taken as inside.
    std::int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// The sampling rule: destination pixel (X, Y) of the destination's region shows source pixel
// (floor((X xd - ox) / xn), floor((Y yd - oy) / yn)) when that lies in the source's region, with
// ox = (x + D.x0) xd - S.x0 xn - xd / 2 (and oy likewise); other pixels keep their values.
Pixels modelScale(const Pixels& source, int sw, const GrxRect& s, Pixels destination, int dw, const GrxRect& d, int x,
                  int y, int xn, int xd, int yn, int yd) {
    // Subtracting xd / 2 moves the sample to the middle of the source pixels that a destination
    // pixel stands for. At 1 / 3 with no offset, ox is -1, so destination columns 0, 1 and 2 show
    // source columns 1, 4 and 7. 64 bits hold the products even for offsets at the ends of the
    // 16-bit range.
    const std::int64_t ox = (std::int64_t{x} + d.x) * xd - std::int64_t{s.x} * xn - xd / 2;
    const std::int64_t oy = (std::int64_t{y} + d.y) * yd - std::int64_t{s.y} * yn - yd / 2;
    for (int Y = d.y; Y < d.y + d.height; ++Y) {
        for (int X = d.x; X < d.x + d.width; ++X) {
            // In the case that enlarges three by two, ox = (-4 + 5) - 30 = -29, so X = 5 shows
            // column floor(34 / 3) = 11; column 10 would fall on X = 1 to 3, left of the region.
            const std::int64_t sx = floorDiv(X * std::int64_t{xd} - ox, xn);
            const std::int64_t sy = floorDiv(Y * std::int64_t{yd} - oy, yn);
            if (sx < s.x || sx >= s.x + s.width || sy < s.y || sy >= s.y + s.height) continue;
            destination[static_cast<std::size_t>(Y * dw + X)] = source[static_cast<std::size_t>(sy * sw + sx)];
        }
    }
    return destination;
}

// The factors are xn / xd across and yn / yd down; x and y shift the result from the destination
// region's top-left.
struct ScaleCase {
    const char* name;
    std::int16_t xn, xd, yn, yd;
    GrxRect sourceRoi, destinationRoi;
    std::int16_t x, y;
};

// Factors below and above one, one axis unscaled, and offsets of both signs. In the last case
// column 0 maps to floor(65537 / 3) = 21845, far beyond the 61 source columns, so nothing is to be
// written.
const ScaleCase kScaleCases[] = {
    {"third by half", 1, 3, 1, 2, {0, 0, 61, 45}, {0, 0, 70, 50}, 0, 0},
    {"two thirds by three halves", 2, 3, 3, 2, {3, 5, 50, 30}, {2, 1, 60, 48}, 0, 0},
    {"five sevenths by seven fifths", 5, 7, 7, 5, {0, 0, 61, 45}, {0, 0, 70, 50}, 3, -2},
    {"enlarge three by two", 3, 1, 2, 1, {10, 7, 20, 20}, {5, 3, 60, 45}, -4, 0},
    {"rows only", 1, 1, 2, 3, {0, 0, 61, 45}, {0, 0, 70, 50}, 0, 0},
    {"seven sixteenths by thirteen quarters", 7, 16, 13, 4, {1, 1, 60, 14}, {0, 0, 70, 50}, 1, 1},
    {"far offsets", 3, 2, 2, 5, {0, 0, 61, 45}, {0, 0, 70, 50}, -32768, 32767},
};

TEST(ScaleImage, ReductionsAndRationalFactorsFollowTheSamplingRule) {
    const int sw = 61, sh = 45, dw = 70, dh = 50;
    for (const ImageKind* kind : kAllKinds) {
        const Pixels source = pattern(*kind, sw, sh, 5);
        const Pixels before = pattern(*kind, dw, dh, 6);
        ImagePtr src(makeImage(*kind, sw, sh, 16, 8));
        setPixels(src.get(), source);
        for (const ScaleCase& c : kScaleCases) {
            SCOPED_TRACE(std::string(kind->name) + ", " + c.name);
            ImagePtr dst(makeImage(*kind, dw, dh, 24, 16));
            setPixels(dst.get(), before);
            setRect(src->roi, c.sourceRoi);
            setRect(dst->roi, c.destinationRoi);
            ASSERT_EQ(scaleImage(dst.get(), src.get(), c.x, c.y, c.xn, c.xd, c.yn, c.yd), GRX_OK);
            const Pixels expected =
                modelScale(source, sw, c.sourceRoi, before, dw, c.destinationRoi, c.x, c.y, c.xn, c.xd, c.yn, c.yd);
            EXPECT_EQ(pixelsOf(dst.get()), expected);
            // Without this, a model and a library that both did nothing would agree. The far
            // offsets are left out, as there the destination must stay as it was.
            if (c.x != -32768) {
                EXPECT_NE(expected, before);  // the case writes something
            }
        }
    }
}

TEST(ScaleImage, EnlargementsAgreeWithPamenlarge) {
    REQUIRE_TOOL("pamenlarge");
    struct Case {
        const ImageKind* kind;
        int n, w, h;
    };
    // 250 / 1: a horizontal step far below one hundredth of a pixel must still advance.
    const Case cases[] = {{&testsupport::kBitonal, 2, 37, 23}, {&testsupport::kGrey, 3, 37, 23},
                          {&testsupport::kRgb, 2, 37, 23},     {&testsupport::kPalette, 5, 11, 9},
                          {&testsupport::kBitonal, 250, 6, 4}, {&testsupport::kGrey, 250, 5, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind->name) + " x" + std::to_string(c.n));
        const Pixels source = pattern(*c.kind, c.w, c.h, 11);
        ImagePtr src(makeImage(*c.kind, static_cast<std::int16_t>(c.w), static_cast<std::int16_t>(c.h), 16, 8));
        setPixels(src.get(), source);
        const int dw = c.w * c.n, dh = c.h * c.n;
        ImagePtr dst(makeImage(*c.kind, static_cast<std::int16_t>(dw), static_cast<std::int16_t>(dh), 64, 32));
        const auto n = static_cast<std::int16_t>(c.n);
        // With a denominator of 1 the term xd / 2 is 0, so destination column X shows source
        // column floor(X / n), each pixel n times, as pamenlarge does.
        ASSERT_EQ(scaleImage(dst.get(), src.get(), 0, 0, n, 1, n, 1), GRX_OK);
        int tw = 0, th = 0;
        const Pixels expected =
            throughTool({"pamenlarge", std::to_string(c.n)}, *c.kind, c.w, c.h, source, &tw, &th);
        ASSERT_EQ(tw, dw);
        ASSERT_EQ(th, dh);
        EXPECT_EQ(pixelsOf(dst.get()), expected);
    }
}

// A horizontal step with a whole part and a remainder below one hundredth of xn is taken as
// whole: 300 / 301 copies columns one for one. At 100 / 101 the remainder counts, and a column
// is skipped every 100 pixels; vertically the remainder always counts.
TEST(ScaleImage, NearUnitHorizontalStepsWithinOneHundredthAreWhole) {
    for (const ImageKind* kind : {&testsupport::kBitonal, &testsupport::kGrey, &testsupport::kRgb}) {
        SCOPED_TRACE(kind->name);
        const int w = 400, h = 310;
        const Pixels source = pattern(*kind, w, h, 2);
        ImagePtr src(makeImage(*kind, w, h));
        setPixels(src.get(), source);
        // 390 columns leave room for the skipped ones: at 100 / 101 the last, X = 389, reads
        // source column 393 of 400.
        ImagePtr dst(makeImage(*kind, 390, 300));
        ASSERT_EQ(scaleImage(dst.get(), src.get(), 0, 0, 300, 301, 300, 301), GRX_OK);
        const Pixels got = pixelsOf(dst.get());
        for (int Y = 0; Y < 300; ++Y) {
            // Row 149 gives 44999 / 300 = 149 and row 150 gives 45300 / 300 = 151, so source row
            // 150 is left out.
            const int sy = static_cast<int>((Y * 301 + 150) / 300);  // one row skipped at 150
            for (int X = 0; X < 390; ++X)
                ASSERT_EQ(got[static_cast<std::size_t>(Y * 390 + X)], source[static_cast<std::size_t>(sy * w + X)])
                    << X << "," << Y;
        }
        ImagePtr exact(makeImage(*kind, 390, 300));
        ASSERT_EQ(scaleImage(exact.get(), src.get(), 0, 0, 100, 101, 1, 1), GRX_OK);
        const Pixels skipped = pixelsOf(exact.get());
        // The height factor is 1 / 1, so row 0 shows source row 0, and checking it is enough to
        // see the columns. X = 49 reads column 49, X = 50 reads column 51.
        for (int X = 0; X < 390; ++X) {
            const int sx = (X * 101 + 50) / 100;
            ASSERT_EQ(skipped[static_cast<std::size_t>(X)], source[static_cast<std::size_t>(sx)]) << X;
        }
    }
}

TEST(ScaleImage, BadFactorsCopiesAndMixedTypes) {
    ImagePtr a(makeImage(testsupport::kGrey, 20, 10, 8, 4));
    ImagePtr b(makeImage(testsupport::kGrey, 20, 10, 16, 8));
    const Pixels source = pattern(testsupport::kGrey, 20, 10, 4);
    setPixels(a.get(), source);
    for (std::int16_t bad : {std::int16_t{0}, std::int16_t{-3}}) {
        EXPECT_EQ(scaleImage(b.get(), a.get(), 0, 0, bad, 1, 1, 1), GRX_ERR_NOT_FOUND);
        EXPECT_EQ(scaleImage(b.get(), a.get(), 0, 0, 1, 1, 1, bad), GRX_ERR_NOT_FOUND);
    }
    // 2 / 2 and 3 / 3 are unreduced forms of 1, and the sampling rule gives floor((2X + 1) / 2) =
    // X.
    EXPECT_EQ(scaleImage(b.get(), a.get(), 0, 0, 2, 2, 3, 3), GRX_OK);  // a copy
    EXPECT_EQ(pixelsOf(b.get()), source);
    ImagePtr bits(makeImage(testsupport::kBitonal, 20, 10));
    EXPECT_EQ(scaleImage(bits.get(), a.get(), 0, 0, 1, 2, 1, 2), GRX_ERR_PIXEL_TYPE);  // grey into bitonal
}

// ---- copy and conversion -------------------------------------------------------------------

TEST(CopyImage, CombinesTheSourceRegionAtTheOffsetAcrossBlocks) {
    for (const ImageKind* kind : kAllKinds) {
        SCOPED_TRACE(kind->name);
        const Pixels source = pattern(*kind, 45, 30, 8);
        const Pixels before = pattern(*kind, 50, 40, 9);
        ImagePtr src(makeImage(*kind, 45, 30, 16, 8));
        ImagePtr dst(makeImage(*kind, 50, 40, 24, 16));
        setPixels(src.get(), source);
        setPixels(dst.get(), before);
        setRect(src->roi, GrxRect{3, 2, 30, 20});
        setRect(dst->roi, GrxRect{5, 4, 40, 30});
        // Exclusive or makes a pixel written twice show, since the second write would bring the
        // old value back.
        ASSERT_EQ(copyImage(dst.get(), src.get(), 7, -1, ROP_XOR), GRX_OK);
        Pixels expected = before;
        for (int v = 0; v < 20; ++v) {
            for (int u = 0; u < 30; ++u) {
                // The destination region's origin plus the offset. Source row v = 0 falls on Y =
                // 3, one above the region, and is dropped; the columns run from 12 to 41 and stay
                // inside.
                const int X = 5 + 7 + u, Y = 4 - 1 + v;
                if (X >= 45 || Y < 4 || Y >= 34) continue;
                auto& p = expected[static_cast<std::size_t>(Y * 50 + X)];
                p ^= source[static_cast<std::size_t>((2 + v) * 45 + 3 + u)];
            }
        }
        EXPECT_EQ(pixelsOf(dst.get()), expected);
    }
}

TEST(ConvertImage, CopiesEqualTypesConvertsOthersAndRefusesCopiesAcrossTypes) {
    ImagePtr grey(makeImage(testsupport::kGrey, 40, 20, 16, 8));
    Pixels values(40 * 20);
    // Black and white only, so the result does not depend on how the greys in between are turned
    // into bits.
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = (i % 3 == 0) ? 0 : 255;
    setPixels(grey.get(), values);
    ImagePtr bits(makeImage(testsupport::kBitonal, 40, 20, 24, 8));
    EXPECT_EQ(copyImage(bits.get(), grey.get(), 0, 0, ROP_COPY), GRX_ERR_PIXEL_TYPE);
    ASSERT_EQ(convertImage(bits.get(), grey.get(), 0, 0), GRX_OK);
    Pixels black(values.size());
    // The scales run opposite ways: grey 0 is black, and black is 1 in a bitonal image.
    for (std::size_t i = 0; i < values.size(); ++i) black[i] = values[i] == 0 ? 1 : 0;
    EXPECT_EQ(pixelsOf(bits.get()), black);

    ImagePtr copy(makeImage(testsupport::kGrey, 40, 20, 8, 4));
    ASSERT_EQ(convertImage(copy.get(), grey.get(), 0, 0), GRX_OK);
    EXPECT_EQ(pixelsOf(copy.get()), values);
}


// With policy 3, the destination region's pixels that lie inside the source's bounds but outside
// the copied square take the source pixels at the same coordinates; the rest stays.
TEST(CopyImage, EndsWithTheRegionOfInterestPolicy) {
    const ImageKind& kind = testsupport::kGrey;
    const Pixels source = pattern(kind, 10, 10, 1);
    const Pixels before = pattern(kind, 100, 100, 2);
    ImagePtr src(makeImage(kind, 10, 10, 8, 8));
    ImagePtr dst(makeImage(kind, 100, 100, 32, 16));
    setPixels(src.get(), source);
    setPixels(dst.get(), before);
    setRoiPolicy(3);
    // The status is kept so that the policy is back at 5 before ASSERT can end the test; the other
    // tests count on it.
    const Status s = copyImage(dst.get(), src.get(), 45, 45, ROP_COPY);
    setRoiPolicy(5);
    ASSERT_EQ(s, GRX_OK);
    Pixels expected = before;
    // Each source pixel is expected twice: in the copied square from (45, 45) to (54, 54) and,
    // through the policy, at its own coordinates from (0, 0) to (9, 9).
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            const std::uint32_t p = source[static_cast<std::size_t>(y * 10 + x)];
            expected[static_cast<std::size_t>((45 + y) * 100 + 45 + x)] = p;
            expected[static_cast<std::size_t>(y * 100 + x)] = p;
        }
    EXPECT_EQ(pixelsOf(dst.get()), expected);
}


// The destination's progress callback is asked after each row of source blocks; stopping ends
// the walk with 0, and what was written stays.
int progressCalls = 0;
// A non-zero answer ends the walk, so one call is all the test expects. The total of 3 is 24 rows
// in blocks of 8.
std::int16_t stopAfterFirst(std::int16_t done, std::int16_t total) {
    ++progressCalls;
    EXPECT_EQ(total, 3);
    return done >= 1 ? 1 : 0;
}

TEST(RemapImage, ProgressCallbackEndsTheWalk) {
    const ImageKind& kind = testsupport::kGrey;
    const Pixels source = pattern(kind, 20, 24, 4);
    ImagePtr src(makeImage(kind, 20, 24, 20, 8));  // three block rows
    setPixels(src.get(), source);
    ImagePtr dst(makeImage(kind, 20, 24, 10, 8));
    setProgressCheck(dst.get(), stopAfterFirst);
    progressCalls = 0;
    ASSERT_EQ(remapImage(dst.get(), src.get(), 0, 0, 0), GRX_OK);
    EXPECT_EQ(progressCalls, 1);
    const Pixels got = pixelsOf(dst.get());
    // The first block row is 8 rows of 20 pixels, and code 0 leaves them unturned.
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + 20 * 8, source.begin()));
    EXPECT_EQ(got[20 * 8], 0u);  // the second block row was never written
}

}  // namespace
}  // namespace grx
