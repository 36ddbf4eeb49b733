/*
 * Checks convolution and the filters built on it by comparing the library's pixels with answers
 * found another way: a plain model of one pixel, values worked out by hand, or ImageMagick's
 * output. A typical test makes a source and a destination image, fills the source from a function
 * of x and y, builds a kernel, convolves, and reads the destination back as one value per pixel in
 * row order. The fixture remembers the images it makes and destroys them after the test, while
 * kernels are left to the test that asked for them. The filter tests extend this fixture with a
 * helper that does the image work around one filter call.
 */
#include "source/grx/model/kernel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "grx.h"
#include "platform/kernel/memory.h"
#include "tests/grx/model/pixel_io.h"
#include "tests/grx/model/swap_dir.h"
#include "tests/support/process.h"

namespace {

using grx::PA_BITONAL;
using grx::PA_GREY;
using grx::PA_NYBBLE;
using grx::PA_PALETTE;
using grx::PA_RGB;

using testsupport::fillImage;
using testsupport::imageOf;
using testsupport::imagePixels;

// The weights in k run row by row, rows * columns of them, and may be negative. The threshold is
// compared with the weighted sum before the division, so it counts in units of 1/divisor of a
// pixel level.
struct KernelSpec {
    int rows, columns;
    std::vector<std::int16_t> k;
    int divisor, threshold;
};

// Repeats the edge pixel first: with n = 5, -1 gives 0, -2 gives 1 and 5 gives 4. Each side is
// reflected at most once, so c has to lie between -2n and 2n - 1; beyond that the result falls
// outside the image.
int mirrored(int c, int n) {
    if (c < 0) c = -c - 1;
    if (c >= n) c = 2 * n - c - 1;
    return c;
}

// Plain arithmetic of one pixel, independent of the blocks: grey and palette (flipped kernel),
// RGB (three sums, one test), bitonal (unflipped, set bits only).
std::uint32_t modelPixel(int type, const std::vector<std::uint32_t>& src, int w, int h, int sx, int sy,
                         const KernelSpec& ks) {
    auto at = [&](int x, int y) { return src[static_cast<std::size_t>(mirrored(y, h) * w + mirrored(x, w))]; };
    // An even side has its centre at the lower of the two middle places: 4 columns give hc = 1.
    // The flipped kernel then reads from one pixel right of sx to two left of it, the unflipped
    // one from one left to two right, so confusing the two changes the result.
    const int hr = (ks.rows - 1) / 2, hc = (ks.columns - 1) / 2;
    const std::int64_t D = ks.divisor, T = ks.threshold;
    // Adding D / 2 rounds to the nearest level: with D = 9, a sum of 13 gives 17 / 9 = 1 and a sum
    // of 14 gives 18 / 9 = 2. Negative sums end at 0.
    auto clamp = [&](std::int64_t s) { return static_cast<std::uint32_t>(std::clamp<std::int64_t>((s + D / 2) / D, 0, 255)); };
    if (type == PA_BITONAL) {
        std::int64_t s = 0;
        for (int i = 0; i < ks.rows; ++i)
            for (int k = 0; k < ks.columns; ++k)
                if (at(sx - hc + k, sy - hr + i)) s += ks.k[static_cast<std::size_t>(i * ks.columns + k)];
        // t is the pixel's own value on the scale of the sum. With 121 weights of 300, D = 30000
        // and T = 9000, a clear pixel becomes set once its window holds 50 set bits (15000 + 50 *
        // 300 = 30000). A set pixel is cleared with 49 or fewer: the sum is then at least 15300
        // away from t, and the quotient is 0.
        const std::int64_t t = at(sx, sy) ? D : 0;
        const std::int64_t v = std::llabs(s - t) > T ? (D / 2 + s) / D : t;
        return v != 0;
    }
    const int planes = type == PA_RGB ? 3 : 1;
    std::int64_t sum[3] = {0, 0, 0};
    for (int i = 0; i < ks.rows; ++i)
        for (int k = 0; k < ks.columns; ++k)
            for (int p = 0; p < planes; ++p)
                sum[p] += ks.k[static_cast<std::size_t>(i * ks.columns + k)] *
                          static_cast<std::int64_t>((at(sx + hc - k, sy + hr - i) >> (8 * p)) & 0xFF);
    const std::uint32_t centre = at(sx, sy);
    std::int64_t diff = 0;
    for (int p = 0; p < planes; ++p) diff += std::llabs(sum[p] - static_cast<std::int64_t>((centre >> (8 * p)) & 0xFF) * D);
    // A difference equal to the threshold still keeps the centre. With D = 11, T = 40 and a grey
    // centre of 100, a sum of 1140 leaves 100, while 1141 gives (1141 + 5) / 11 = 104. For RGB the
    // limit is three times T, so a large change in one plane replaces the other two as well.
    if (diff <= planes * T) return centre;
    std::uint32_t out = 0;
    for (int p = 0; p < planes; ++p) out |= clamp(sum[p]) << (8 * p);
    return out;
}

// The keyword, depth and components go to the library; type stays in the tests, where it picks the
// random values and the branch of modelPixel. Both sides have to describe the same kind of pixel.
struct Described {
    const char* keyword;
    int depth, components;
    int type;
};

class Convolution : public ::testing::Test {
protected:
    // The status is checked with EXPECT because ASSERT needs a function that returns void. The
    // handle goes into images, so a caller must not destroy it as well.
    ImageHandle make(const Described& d, int w, int h, int bw, int bh) {
        ImageHandle im = nullptr;
        EXPECT_EQ(SMOKECREATETEMPLATE(d.keyword, static_cast<int16_t>(d.depth), static_cast<int16_t>(w),
                                      static_cast<int16_t>(h), static_cast<int16_t>(d.components), 1,
                                      static_cast<int16_t>(bw), static_cast<int16_t>(bh), &im),
                  GRX_OK);
        images.push_back(im);
        return im;
    }
    // Runs before the fixture's members are destroyed, so the images go while swapDir still
    // exists.
    void TearDown() override {
        for (ImageHandle im : images) GrxDestroyImage(im);
    }
    // Makes a kernel of one plane. The casts limit the sides, divisor and threshold to 16 bits,
    // which is why the largest divisor used with it is 30000. The caller owns the handle.
    KernelHandle kernelOf(const KernelSpec& ks) {
        KernelHandle k = nullptr;
        EXPECT_EQ(GrxCreateKernel(static_cast<int16_t>(ks.rows), static_cast<int16_t>(ks.columns), 1,
                                  static_cast<int16_t>(ks.divisor), ks.k.data(), static_cast<int16_t>(ks.threshold), &k),
                  GRX_OK);
        return k;
    }
    std::vector<ImageHandle> images;
    testsupport::PrivateSwapDirectory swapDir;
};

// Small blocks, so that every destination rectangle mixes interior and border bands, and kernels
// of odd and even sides, asymmetric, with and without threshold.
TEST_F(Convolution, AgreesWithThePlainModelAcrossBlocks) {
    const Described types[] = {{"SINGLE", 8, 1, PA_GREY}, {"PALETTECOLOR", 8, 1, PA_PALETTE},
                               {"RGB", 8, 3, PA_RGB}, {"SINGLE", 1, 1, PA_BITONAL}};
    // The 5 x 3 weights sum to 14 over a divisor of 11 and some are negative, so results can leave
    // the range 0 to 255 at both ends. The 1 x 1 weight of 2 doubles each value: 200 becomes 400
    // and is clamped to 255.
    const KernelSpec kernels[] = {
        {3, 3, {1, 2, 0, 0, 1, 3, 1, 0, 1}, 9, 0},
        {5, 3, {1, -1, 2, 0, 3, 1, -2, 4, 1, 1, 0, 1, 2, 2, -1}, 11, 40},
        {2, 4, {3, 1, 0, 2, 1, 1, 5, 1}, 14, 0},
        {1, 1, {2}, 1, 0},
        // A bitonal sum past 16 bits: 11 x 11 weights of 300 (36300 in all).
        {11, 11, std::vector<std::int16_t>(121, 300), 30000, 9000},
    };
    // A fixed seed gives the same pixels on each run, so a mismatch can be reproduced.
    std::mt19937 rng(7);
    for (const Described& d : types) {
        for (const KernelSpec& ks : kernels) {
            SCOPED_TRACE(std::string(d.keyword) + " depth " + std::to_string(d.depth) + " kernel " +
                         std::to_string(ks.rows) + "x" + std::to_string(ks.columns));
            const int w = 45, h = 27;
            // The block sizes of source and destination differ so that their inner borders never
            // coincide: 13 and 17, 16 and 24, or 8 and 5 have no common multiple inside 45 x 27.
            // Bitonal widths are multiples of 8, which puts block borders on whole bytes.
            ImageHandle src = make(d, w, h, d.type == PA_BITONAL ? 16 : 13, 8);
            ImageHandle dst = make(d, w, h, d.type == PA_BITONAL ? 24 : 17, 5);
            std::vector<std::uint32_t> values(static_cast<std::size_t>(w * h));
            // About a third of the bitonal pixels are set. RGB values use 24 bits, with plane p in
            // bits 8p to 8p + 7, the layout modelPixel takes apart.
            for (auto& v : values)
                v = d.type == PA_BITONAL ? (rng() % 3 == 0) : d.type == PA_RGB ? (rng() & 0xFFFFFF) : (rng() & 0xFF);
            fillImage(imageOf(src), [&](int x, int y) { return values[static_cast<std::size_t>(y * w + x)]; });
            KernelHandle k = kernelOf(ks);
            ASSERT_EQ(GrxConvolve(src, dst, k, 0, 0), GRX_OK);
            EXPECT_EQ(GrxDestroyKernel(k), GRX_OK);
            const std::vector<std::uint32_t> got = imagePixels(imageOf(dst));
            // Each mismatch is counted, but only the first four are named, to keep a total failure
            // readable.
            int wrong = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    if (got[static_cast<std::size_t>(y * w + x)] != modelPixel(d.type, values, w, h, x, y, ks) && ++wrong < 5)
                        ADD_FAILURE() << "pixel " << x << "," << y;
            EXPECT_EQ(wrong, 0);
        }
    }
}

// The region of interest and the offset: the source's region lands on the destination's moved
// by (x, y); the rest of the destination's region inside the source's bounds is filled by the
// policy (0 clears), and pixels outside both stay as they were.
TEST_F(Convolution, MovesTheSourceRegionOntoTheDestinationRegion) {
    const Described grey{"SINGLE", 8, 1, PA_GREY};
    ImageHandle src = make(grey, 20, 20, 0, 0), dst = make(grey, 30, 30, 0, 0);
    fillImage(imageOf(src), [](int x, int y) { return static_cast<std::uint32_t>(x * 10 + y); });
    // 7 differs from the 0 that clearing writes, so untouched pixels can be told from filled ones.
    fillImage(imageOf(dst), [](int, int) { return 7u; });
    grx::setRect(imageOf(src)->roi, GrxRect{4, 5, 6, 3});
    grx::setRect(imageOf(dst)->roi, GrxRect{10, 10, 20, 20});
    // A single weight of 1 over 1 leaves the values alone, so only their placement is tested.
    KernelHandle k = kernelOf({1, 1, {1}, 1, 0});
    ASSERT_EQ(GrxSetRoiPolicy(0), GRX_OK);
    ASSERT_EQ(GrxConvolve(src, dst, k, 2, 1), GRX_OK);
    GrxDestroyKernel(k);
    const auto got = imagePixels(imageOf(dst));
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 30; ++x) {
            // The destination region starts at (10, 10), and the offset (2, 1) moves the start to
            // (12, 11); the source region's 6 x 3 pixels end before (18, 14). Pixel (12, 11) comes
            // from source (4, 5) and has to be 4 * 10 + 5 = 45, which is what (x - 8) * 10 + (y -
            // 6) gives.
            const bool written = x >= 12 && x < 18 && y >= 11 && y < 14;
            // The destination region reaches to 30, but the source is only 20 wide and high, and
            // its bounds are taken without the offset. Pixel (20, 10) therefore keeps its 7.
            const bool filled = x >= 10 && x < 20 && y >= 10 && y < 20;
            const std::uint32_t want = written ? static_cast<std::uint32_t>((x - 8) * 10 + (y - 6)) : filled ? 0u : 7u;
            EXPECT_EQ(got[static_cast<std::size_t>(y * 30 + x)], want) << x << "," << y;
        }
    }
}

TEST_F(Convolution, RefusesWhatItCannotDo) {
    const Described grey{"SINGLE", 8, 1, PA_GREY}, bitonal{"SINGLE", 1, 1, PA_BITONAL};
    ImageHandle small = make(grey, 4, 4, 0, 0), other = make(grey, 4, 4, 0, 0), bits = make(bitonal, 4, 4, 0, 0);
    // Both kernels draw on this array: the 9 x 9 one needs all 81 values, the 8 x 8 one the first
    // 64.
    const std::vector<std::int16_t> ones(81, 1);
    KernelHandle k9 = nullptr, k8 = nullptr;
    ASSERT_EQ(GrxCreateKernel(9, 9, 1, 81, ones.data(), 0, &k9), GRX_OK);
    ASSERT_EQ(GrxCreateKernel(8, 8, 1, 64, ones.data(), 0, &k8), GRX_OK);
    // For a 4 x 4 image a side of 8, twice the image's own, still works, while 9 is refused.
    EXPECT_EQ(GrxConvolve(small, other, k9, 0, 0), GRX_ERR_NOT_FOUND);
    EXPECT_EQ(GrxConvolve(small, other, k8, 0, 0), GRX_OK);
    EXPECT_EQ(GrxConvolve(small, bits, k8, 0, 0), GRX_ERR_PIXEL_TYPE);
    EXPECT_EQ(GrxConvolve(small, other, nullptr, 0, 0), GRX_ERR_RANGE);
    // The filters free their kernel also when the convolution fails (the leak checker watches).
    EXPECT_EQ(GrxSmooth(small, bits, 50, 0, 0), GRX_ERR_PIXEL_TYPE);
    EXPECT_EQ(GrxDespeckle(small, bits, 50, 0, 0), GRX_ERR_PIXEL_TYPE);
    // Source and destination have the same type here, so the refusal concerns the type itself, not
    // a mismatch as with bits.
    ImageHandle nybble = make({"SINGLE", 4, 1, PA_NYBBLE}, 4, 4, 0, 0), nybble2 = make({"SINGLE", 4, 1, PA_NYBBLE}, 4, 4, 0, 0);
    EXPECT_EQ(GrxConvolve(nybble, nybble2, k8, 0, 0), GRX_ERR_PIXEL_TYPE);
    GrxDestroyKernel(k9);
    GrxDestroyKernel(k8);
}

// Tall images: twice the height is computed wide.
TEST_F(Convolution, ImagesOfSixteenThousandRowsAndMore) {
    const Described grey{"SINGLE", 8, 1, PA_GREY};
    // Doubling 20000 gives 40000, which is past the 32767 a signed 16-bit number can hold.
    ImageHandle src = make(grey, 2, 20000, 0, 0), dst = make(grey, 2, 20000, 0, 0);
    fillImage(imageOf(src), [](int, int y) { return static_cast<std::uint32_t>(y & 1 ? 90 : 30); });
    KernelHandle k = kernelOf({3, 1, {1, 1, 1}, 3, 0});
    EXPECT_EQ(GrxConvolve(src, dst, k, 0, 0), GRX_OK);
    GrxDestroyKernel(k);
    EXPECT_EQ(imagePixels(imageOf(dst))[2 * 5000], 70u);  // (90 + 30 + 90 + 1) / 3
}

// A kernel wider than 255 columns filters like any other: here the mean of 301 mirrored pixels.
TEST_F(Convolution, KernelsWiderThan255Columns) {
    const Described grey{"SINGLE", 8, 1, PA_GREY};
    const int w = 160, h = 3;
    ImageHandle src = make(grey, w, h, 0, 0), dst = make(grey, w, h, 0, 0);
    std::vector<std::uint32_t> values(static_cast<std::size_t>(w * h));
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<std::uint32_t>((i * 53) % 256);
    fillImage(imageOf(src), [&](int x, int y) { return values[static_cast<std::size_t>(y * w + x)]; });
    // The kernel reaches 150 pixels to each side, less than the width of 160, so one reflection is
    // enough for modelPixel. At x = 0 it reads down to -150, which is mirrored to 149.
    const KernelSpec ks{1, 301, std::vector<std::int16_t>(301, 1), 301, 0};
    KernelHandle k = kernelOf(ks);
    ASSERT_EQ(GrxConvolve(src, dst, k, 0, 0), GRX_OK);
    GrxDestroyKernel(k);
    const auto got = imagePixels(imageOf(dst));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            ASSERT_EQ(got[static_cast<std::size_t>(y * w + x)], modelPixel(PA_GREY, values, w, h, x, y, ks)) << x << "," << y;
}

// Refused are only the kernels that would divide by zero or read nothing; sides past 255 and
// more than 16 planes are sizes like any other.
TEST(Kernel, CreationChecksItsArguments) {
    // Large enough for the biggest case, 300 rows of 17 planes. The first nine values become 1 to
    // 9 so that the at() checks below can tell rows from columns.
    std::vector<std::int16_t> values(300 * 17, 1);
    for (int i = 0; i < 9; ++i) values[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(i + 1);
    struct Case {
        const char* name;
        int rows, columns, planes, divisor;
        bool coefficients;
        GrxStatus status;
    } cases[] = {
        {"3x3", 3, 3, 1, 9, true, GRX_OK},
        {"divisor 0", 3, 3, 1, 0, true, GRX_ERR_RANGE},
        {"no rows", 0, 3, 1, 9, true, GRX_ERR_RANGE},
        {"negative columns", 3, -3, 1, 9, true, GRX_ERR_RANGE},
        {"no planes", 3, 3, 0, 9, true, GRX_ERR_RANGE},
        {"no coefficients", 3, 3, 1, 9, false, GRX_ERR_RANGE},
        {"300 columns", 1, 300, 1, 300, true, GRX_OK},
        {"300 rows of 17 planes", 300, 1, 17, 300, true, GRX_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts as a value that is no kernel, so the handle destroyed below has to come from
        // GrxCreateKernel, in the refused cases too.
        KernelHandle k = reinterpret_cast<KernelHandle>(1);
        EXPECT_EQ(GrxCreateKernel(static_cast<int16_t>(c.rows), static_cast<int16_t>(c.columns),
                                  static_cast<int16_t>(c.planes), static_cast<int16_t>(c.divisor),
                                  c.coefficients ? values.data() : nullptr, 0, &k),
                  c.status);
        EXPECT_NE(k, nullptr);  // stored also on failure
        EXPECT_EQ(GrxDestroyKernel(k), GRX_OK);
    }
    auto* k = static_cast<grx::Kernel*>(nullptr);
    // Made through the internal call to reach at(row, column). Stored row by row, 1 to 9 put 3 at
    // the end of the first row and 7 at the start of the last.
    ASSERT_EQ(grx::createKernel(3, 3, 1, std::int16_t{9}, values.data(), std::int16_t{0}, &k), 0);
    EXPECT_EQ(k->at(0, 2), 3);
    EXPECT_EQ(k->at(2, 0), 7);
    grx::destroyKernel(k);
    // For each n from 1 to 4 creation has to report GRX_ERR_MEMORY. What it left in partial then
    // goes to destroyKernel, so a half-built kernel must be fit to be destroyed.
    for (int n = 1; n <= 4; ++n) {
        SCOPED_TRACE(n);
        plat::failAllocation(n);
        grx::Kernel* partial = nullptr;
        EXPECT_EQ(grx::createKernel(3, 3, 1, std::int16_t{9}, values.data(), std::int16_t{0}, &partial),
                  n <= 4 ? GRX_ERR_MEMORY : GRX_OK);
        plat::failAllocation(0);
        grx::destroyKernel(partial);
    }
}

// ---- filters -------------------------------------------------------------------------------

class Filters : public Convolution {
protected:
    // A w x h grey image with the given values, its filtered copy, and the filtered pixels.
    std::vector<std::uint32_t> filtered(const std::function<std::uint32_t(int, int)>& valueAt, int w, int h,
                                        const std::function<GrxStatus(ImageHandle, ImageHandle)>& filter,
                                        const Described& d = {"SINGLE", 8, 1, PA_GREY}) {
        // Both images come from make, so TearDown frees them and only the pixels need to be
        // returned.
        ImageHandle src = make(d, w, h, 0, 0), dst = make(d, w, h, 0, 0);
        fillImage(imageOf(src), valueAt);
        EXPECT_EQ(filter(src, dst), GRX_OK);
        return imagePixels(imageOf(dst));
    }
};

TEST_F(Filters, SmoothingFromIdentityToTheFiveByFiveMean) {
    auto pattern = [](int x, int y) { return static_cast<std::uint32_t>((x * 37 + y * 91) % 256); };
    const auto same = filtered(pattern, 12, 10, [](ImageHandle s, ImageHandle d) { return GrxSmooth(s, d, 0, 0, 0); });
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 12; ++x) EXPECT_EQ(same[static_cast<std::size_t>(y * 12 + x)], pattern(x, y));
    const auto box = filtered(pattern, 12, 10, [](ImageHandle s, ImageHandle d) { return GrxSmooth(s, d, 100, 0, 0); });
    // Stays two pixels away from the edges, so that the 5 x 5 window never needs mirrored pixels.
    // The 12 added below is half of 25 and rounds: a sum of 1237 gives 49 and 1238 gives 50.
    for (int y = 2; y < 8; ++y) {
        for (int x = 2; x < 10; ++x) {
            std::uint32_t sum = 0;
            for (int j = -2; j <= 2; ++j)
                for (int i = -2; i <= 2; ++i) sum += pattern(x + i, y + j);
            EXPECT_EQ(box[static_cast<std::size_t>(y * 12 + x)], (sum + 12) / 25) << x << "," << y;
        }
    }
}

// Sharpening keeps flat areas (the centre weight makes the weights sum to the divisor), also
// where the weights need more than 16 bits, and raises the contrast at an edge.
TEST_F(Filters, SharpeningKeepsFlatAreasAndSteepensEdges) {
    for (int strength : {30, 76, 77, 100, 300}) {
        SCOPED_TRACE(strength);
        const auto flat = filtered([](int, int) { return 200u; }, 8, 8, [&](ImageHandle s, ImageHandle d) {
            return GrxSharpen(s, d, static_cast<int16_t>(strength), 0, 0);
        });
        EXPECT_EQ(std::count(flat.begin(), flat.end(), 200u), 64);
        const auto edge = filtered([](int x, int) { return x < 6 ? 100u : 150u; }, 12, 5, [&](ImageHandle s, ImageHandle d) {
            return GrxSharpen(s, d, static_cast<int16_t>(strength), 0, 0);
        });
        // Row 2, at the step between columns 5 and 6: the dark side has to drop below 100 and the
        // bright side rise above 150. Columns 0 and 11 are far enough from the step to stay flat.
        EXPECT_LT(edge[2 * 12 + 5], 100u);
        EXPECT_GT(edge[2 * 12 + 6], 150u);
        EXPECT_EQ(edge[2 * 12 + 0], 100u);
        EXPECT_EQ(edge[2 * 12 + 11], 150u);
    }
}

TEST_F(Filters, StrengthsWhoseWeightsDoNotFitAreRefused) {
    const Described grey{"SINGLE", 8, 1, PA_GREY};
    ImageHandle src = make(grey, 8, 8, 0, 0), dst = make(grey, 8, 8, 0, 0);
    EXPECT_EQ(GrxSmooth(src, dst, 103, 0, 0), GRX_OK);  // past the old 16-bit divisor
    // 32767 is the largest strength the 16-bit parameter can carry.
    EXPECT_EQ(GrxSmooth(src, dst, 32767, 0, 0), GRX_ERR_RANGE);
    EXPECT_EQ(GrxSharpen(src, dst, 32767, 0, 0), GRX_ERR_RANGE);
}

TEST_F(Filters, EnhancingEdgesKeepsFlatAreas) {
    const auto flat = filtered([](int, int) { return 200u; }, 6, 6, [](ImageHandle s, ImageHandle d) {
        return GrxEnhanceEdges(s, d, 50, 0, 0);
    });
    EXPECT_EQ(std::count(flat.begin(), flat.end(), 200u), 36);
    // A dot: centre + 50% of (centre - mean of its window): 190 + (190 - 110) / 2.
    const auto dot = filtered([](int x, int y) { return x == 3 && y == 3 ? 190u : 100u; }, 7, 7,
                              [](ImageHandle s, ImageHandle d) { return GrxEnhanceEdges(s, d, 50, 0, 0); });
    // The mean of 110 comes from a 3 x 3 window: (8 * 100 + 190) / 9. Pixel 0 is three columns and
    // rows away from the dot, so its window is flat.
    EXPECT_EQ(dot[3 * 7 + 3], 230u);
    EXPECT_EQ(dot[0], 100u);
}

TEST_F(Filters, DespeckleReplacesLonePixels) {
    const auto grey = filtered([](int x, int y) { return x == 2 && y == 2 ? 255u : 0u; }, 5, 5,
                               [](ImageHandle s, ImageHandle d) { return GrxDespeckle(s, d, 50, 0, 0); });
    // All 25 pixels being 0 also shows that the neighbours took no share of the removed dot.
    EXPECT_EQ(std::count(grey.begin(), grey.end(), 0u), 25);
    const auto none = filtered([](int x, int y) { return x == 2 && y == 2 ? 255u : 0u; }, 5, 5,
                               [](ImageHandle s, ImageHandle d) { return GrxDespeckle(s, d, 0, 0, 0); });
    // Index 12 is row 2, column 2 of the 5 x 5 image: strength 0 leaves the dot in place.
    EXPECT_EQ(none[12], 255u);
    const Described bitonal{"SINGLE", 1, 1, PA_BITONAL};
    const auto bits = filtered([](int x, int y) { return x == 4 && y == 1 ? 1u : 0u; }, 9, 3,
                               [](ImageHandle s, ImageHandle d) { return GrxDespeckle(s, d, 50, 0, 0); }, bitonal);
    EXPECT_EQ(std::count(bits.begin(), bits.end(), 0u), 27);
}

// ---- against ImageMagick -------------------------------------------------------------------

std::string pgm(int w, int h, const std::vector<std::uint32_t>& v) {
    std::string out = "P5\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    for (std::uint32_t p : v) out.push_back(static_cast<char>(p));
    return out;
}

// ImageMagick convolves with the kernel flipped, as the grey arrays do, and does not normalise;
// its mirror virtual pixels repeat the edge pixel first, as the border bands do.
TEST_F(Convolution, AgreesWithImageMagickWithinOne) {
    REQUIRE_TOOL("convert-im6.q16");
    const int w = 61, h = 47;
    std::mt19937 rng(11);
    std::vector<std::uint32_t> values(static_cast<std::size_t>(w * h));
    for (auto& v : values) v = rng() & 0xFF;
    const Described grey{"SINGLE", 8, 1, PA_GREY};
    // The weights stand in both members and have to agree, since the text is used as it is when
    // the divisor is 1.
    struct Case {
        KernelSpec spec;
        std::string magick;
    } cases[] = {
        {{3, 3, {1, 2, 0, 0, 1, 3, 1, 0, 1}, 9, 0}, "3x3:1,2,0,0,1,3,1,0,1"},
        {{3, 3, {0, -1, 0, -1, 5, -1, 0, -1, 0}, 1, 0}, "3x3:0,-1,0,-1,5,-1,0,-1,0"},
        {{5, 5, std::vector<std::int16_t>(25, 1), 25, 0}, "5x5:" + [] {
             std::string s;
             for (int i = 0; i < 25; ++i) s += (i ? "," : "") + std::string("1");
             return s;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.magick);
        // ImageMagick takes the weights themselves: the divisor scales the kernel down.
        std::string weights = c.magick;
        // Keeps only the size up to the colon and rebuilds the list from spec.k. std::to_string
        // writes six decimals, so 1 / 9 becomes 0.111111; such small errors can tip a rounding,
        // one reason to accept a difference of one level.
        if (c.spec.divisor != 1) {
            weights = c.magick.substr(0, c.magick.find(':') + 1);
            for (std::size_t i = 0; i < c.spec.k.size(); ++i)
                weights += (i ? "," : "") + std::to_string(static_cast<double>(c.spec.k[i]) / c.spec.divisor);
        }
        ImageHandle src = make(grey, w, h, 16, 16), dst = make(grey, w, h, 0, 0);
        fillImage(imageOf(src), [&](int x, int y) { return values[static_cast<std::size_t>(y * w + x)]; });
        KernelHandle k = kernelOf(c.spec);
        ASSERT_EQ(GrxConvolve(src, dst, k, 0, 0), GRX_OK);
        GrxDestroyKernel(k);
        testsupport::TempDir dir;
        ASSERT_TRUE(testsupport::writeFile(dir.file("in.pgm"), pgm(w, h, values)));
        const auto r = testsupport::run({"convert-im6.q16", dir.file("in.pgm"), "-virtual-pixel", "mirror",
                                         "-morphology", "Convolve", weights, "-depth", "8", dir.file("out.pgm")});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::string out = testsupport::readFile(dir.file("out.pgm"));
        ASSERT_GE(out.size(), static_cast<std::size_t>(w * h));
        // Taking the last w * h bytes avoids parsing the header, whose length may vary. It relies
        // on one byte per pixel, which -depth 8 asks for.
        const std::string pixels = out.substr(out.size() - static_cast<std::size_t>(w * h));
        const auto got = imagePixels(imageOf(dst));
        int off = 0;
        for (std::size_t i = 0; i < got.size(); ++i) {
            // Where char is signed, a byte of 200 would otherwise read as -56.
            const int theirs = static_cast<unsigned char>(pixels[i]);
            if (std::abs(theirs - static_cast<int>(got[i])) > 1 && ++off < 5)
                ADD_FAILURE() << "pixel " << i % w << "," << i / w << ": ours " << got[i] << ", theirs " << theirs;
        }
        EXPECT_EQ(off, 0);
    }
}

}  // namespace
