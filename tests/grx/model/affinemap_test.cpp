#include "source/grx/model/affinemap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "grx.h"
#include "source/grx/model/pixelarray.h"
#include "tests/grx/model/pixel_io.h"
#include "tests/grx/model/swap_dir.h"

namespace grx {
namespace {

// A source image of w x h pixels whose value is given by a function of the position.
class PatternSource : public AffineSource {
public:
    PatternSource(std::int32_t w, std::int32_t h, Region roi, int policy)
        : w_(w), h_(h), roi_(roi), policy_(policy) {}
    Status regionOfInterest(Region* roi) override {
        *roi = roi_;
        return failRoi_;
    }
    Status readPixel(std::int32_t x, std::int32_t y, std::uint32_t* value) override {
        reads.push_back({x, y});
        EXPECT_TRUE(contains(x, y)) << x << "," << y;
        *value = valueAt(x, y);
        return GRX_OK;
    }
    bool contains(std::int32_t x, std::int32_t y) const override {
        return x >= 0 && y >= 0 && x < w_ && y < h_;
    }
    int policyCode() const override { return policy_; }
    std::uint32_t valueAt(std::int32_t x, std::int32_t y) const {
        return fixed >= 0 ? static_cast<std::uint32_t>(fixed)
                          : static_cast<std::uint32_t>(x * 16 + y) & 0xFF;
    }

    struct Point {
        std::int32_t x, y;
    };
    std::vector<Point> reads;
    std::int32_t fixed = -1;  // every pixel this value when not negative
    Status failRoi_ = GRX_OK;

private:
    std::int32_t w_, h_;
    Region roi_;
    int policy_;
};

Region regionOf(std::int16_t x, std::int16_t y, std::int16_t w, std::int16_t h) {
    Region r;
    setRect(r, GrxRect{x, y, w, h});
    return r;
}

constexpr std::int32_t S = 1024;
constexpr AffineMatrix kIdentity{S, 0, 0, 0, S, 0, S};

TEST(AffineMap, IdentityCopiesInsideTheRegionOfInterest) {
    PatternSource source(8, 8, regionOf(2, 2, 4, 4), 5);
    Status s = -1;
    GreyArray dest(PixelWidth{8}, 8, &s);
    for (std::int16_t y = 0; y < 8; ++y)
        for (std::int16_t x = 0; x < 8; ++x) dest.putPixel(x, y, 0xEE);
    ASSERT_EQ(affineMapPixels(dest, source, 0, 0, 8, 8, 0, 0, kIdentity), GRX_OK);
    for (std::int16_t y = 0; y < 8; ++y)
        for (std::int16_t x = 0; x < 8; ++x) {
            const bool inside = x >= 2 && x < 6 && y >= 2 && y < 6;
            EXPECT_EQ(dest.getPixel(x, y), inside ? source.valueAt(x, y) : 0xEEu) << x << "," << y;
        }
}

// The same mappings with every term negated (a negative scale), and a mirror whose positions
// run through negative sums: the nearest pixel either way.
TEST(AffineMap, NegativeScalesAndMirrors) {
    struct Case {
        const char* name;
        AffineMatrix m;
        std::int32_t (*sourceX)(std::int32_t);
    } cases[] = {
        {"identity, negative scale", AffineMatrix{-S, 0, 0, 0, -S, 0, -S}, [](std::int32_t x) { return x; }},
        {"mirror", AffineMatrix{-S, 0, 7 * S, 0, S, 0, S}, [](std::int32_t x) { return 7 - x; }},
        {"mirror, negative scale", AffineMatrix{S, 0, -7 * S, 0, -S, 0, -S}, [](std::int32_t x) { return 7 - x; }},
        {"third steps", AffineMatrix{S, 0, 0, 0, 3 * S, 0, 3 * S}, [](std::int32_t x) { return (x + 1) / 3; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PatternSource source(8, 8, regionOf(0, 0, 8, 8), 5);
        Status s = -1;
        GreyArray dest(PixelWidth{8}, 8, &s);
        ASSERT_EQ(affineMapPixels(dest, source, 0, 0, 8, 8, 0, 0, c.m), GRX_OK);
        for (std::int16_t y = 0; y < 8; ++y)
            for (std::int16_t x = 0; x < 8; ++x)
                EXPECT_EQ(dest.getPixel(x, y), source.valueAt(c.sourceX(x), y)) << x << "," << y;
    }
}

TEST(AffineMap, PolicyFillsWhatTheMappingMisses) {
    // Everything maps far to the right, outside the region: the policy decides each pixel.
    const AffineMatrix shifted{S, 0, 100 * S, 0, S, 0, S};
    struct Case {
        int policy;
        std::uint32_t expected;  // for destination 0x0F and source value v
        bool fromSource;
    } cases[] = {{5, 0x0F, false}, {3, 0, true}, {0, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.policy);
        PatternSource source(4, 4, regionOf(0, 0, 4, 4), c.policy);
        Status s = -1;
        GreyArray dest(PixelWidth{4}, 4, &s);
        for (std::int16_t y = 0; y < 4; ++y)
            for (std::int16_t x = 0; x < 4; ++x) dest.putPixel(x, y, 0x0F);
        ASSERT_EQ(affineMapPixels(dest, source, 0, 0, 4, 4, 0, 0, shifted), GRX_OK);
        EXPECT_EQ(dest.getPixel(3, 2), c.fromSource ? source.valueAt(3, 2) : c.expected);
    }
}

TEST(AffineMap, FarPositionsDoNotWrapIntoTheRegion) {
    // u = x + 65536: cut to 16 bits it would land on x inside the region and copy that pixel.
    // The fallback position (x + 100, y) is outside the image, so nothing else reads.
    const AffineMatrix far{S, 0, 65536 * S, 0, S, 0, S};
    PatternSource source(8, 8, regionOf(0, 0, 8, 8), 3);
    Status s = -1;
    GreyArray dest(PixelWidth{8}, 1, &s);
    ASSERT_EQ(affineMapPixels(dest, source, 0, 0, 8, 1, 100, 0, far), GRX_OK);
    EXPECT_TRUE(source.reads.empty());
    EXPECT_EQ(dest.getPixel(3, 0), 0u);

    // u = x * 2^20 overflows 32-bit products and cuts to 0 in 16 bits; only x = 0 is inside.
    const AffineMatrix huge{0x40000000, 0, 0, 0, S, 0, S};
    ASSERT_EQ(affineMapPixels(dest, source, 0, 0, 8, 1, 100, 0, huge), GRX_OK);
    ASSERT_EQ(source.reads.size(), 1u);
}

TEST(AffineMap, InvertingPoliciesOnBitonalArraysKeepToOneBit) {
    // Code 12 (NOT source) and code 10 (NOT destination) on single bits.
    struct Case {
        int policy;
        std::uint32_t source, dest, expected;
    } cases[] = {{12, 1, 0, 0}, {12, 0, 0, 1}, {10, 0, 1, 0}, {10, 1, 0, 1}, {8, 0, 1, 0}};
    const AffineMatrix away{S, 0, 100 * S, 0, S, 0, S};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.policy << " s " << c.source << " d " << c.dest);
        PatternSource source(8, 1, regionOf(0, 0, 8, 1), c.policy);
        source.fixed = static_cast<std::int32_t>(c.source);
        Status s = -1;
        BitonalArray dest(PixelWidth{8}, 1, &s);
        dest.putPixel(0, 0, c.dest);
        ASSERT_EQ(affineMapPixels(dest, source, 0, 0, 1, 1, 0, 0, away), GRX_OK);
        EXPECT_EQ(dest.getPixel(0, 0), c.expected);
    }
}

TEST(AffineMap, RefusedScaleAndFailedRegion) {
    PatternSource source(4, 4, regionOf(0, 0, 4, 4), 3);
    Status s = -1;
    GreyArray dest(PixelWidth{4}, 4, &s);
    EXPECT_EQ(affineMapPixels(dest, source, 0, 0, 4, 4, 0, 0, AffineMatrix{1, 0, 0, 0, 1, 0, 0}),
              GRX_ERR_NOT_FOUND);
    source.failRoi_ = GRX_ERR_RECT;
    EXPECT_EQ(affineMapPixels(dest, source, 0, 0, 4, 4, 0, 0, kIdentity), GRX_ERR_RECT);
    // The array slot needs a source image.
    EXPECT_EQ(dest.affineMap(nullptr, 0, 0, 1, 1, 0, 0, S, 0, 0, 0, S, 0, S), GRX_ERR_NO_IMAGE);
}

// The inverse of a turn by `degrees` with terms of 10000, as the rotations build it, moved by
// (dx, dy) source pixels.
AffineMatrix inverseTurn(double degrees, double dx, double dy) {
    const double theta = degrees * 3.141592653589793 / 180.0;
    const auto c = static_cast<std::int32_t>(std::trunc(std::cos(theta) * 10000));
    const auto s = static_cast<std::int32_t>(std::trunc(std::sin(theta) * 10000));
    const std::int32_t det = c * c + s * s;
    return AffineMatrix{10000 * c, -10000 * s, static_cast<std::int64_t>(dx * det), 10000 * s, 10000 * c,
                        static_cast<std::int64_t>(dy * det), det};
}

TEST(AffineMap, BitonalPathMatchesThePixelWalk) {
    testsupport::PrivateSwapDirectory swapDir;
    struct Case {
        const char* name;
        std::int16_t width, height, blockWidth, blockHeight;
        GrxRect roi;  // width 0: the whole image
        std::int16_t policy;
        AffineMatrix m;  // destination pixels to source positions
    };
    // Quarter and half turns, a small angle, a shear with a scale, on odd sizes, several block
    // columns and rows, and regions of interest that leave pixels to the policy.
    const Case cases[] = {
        {"quarter turn", 37, 29, 16, 8, {0, 0, 0, 0}, 0, {0, -S, 37 * S, S, 0, 0, S}},
        {"half turn, blocks", 45, 23, 16, 8, {0, 0, 0, 0}, 3, {-S, 0, 45 * S, 0, -S, 23 * S, S}},
        {"small angle, roi", 61, 47, 24, 16, {5, 3, 41, 33}, 6, {1023, 36, -400, -36, 1023, 900, S}},
        {"shear and scale, roi", 53, 31, 8, 8, {9, 1, 30, 20}, 14, {700, 300, 1000, -200, 1400, -3000, S}},
        {"negative scale", 40, 40, 16, 16, {2, 2, 30, 30}, 7, {-1000, 50, -500, -60, -990, 800, -S}},
        // Small turns and near-identities copy runs of source bits: runs cut by odd steps of either
        // walk, by block and region edges, by the row's end and by the longest copy.
        {"turn 2 degrees, wide", 301, 61, 128, 32, {0, 0, 0, 0}, 5, inverseTurn(2, -1.5, 3.25)},
        {"turn -2 degrees, roi", 263, 57, 96, 16, {7, 4, 230, 40}, 3, inverseTurn(-2, 2.5, 11.75)},
        {"turn 0.5 degrees, one block", 199, 33, 0, 0, {0, 0, 0, 0}, 7, inverseTurn(0.5, -0.4, 0.6)},
        {"turn -7 degrees, odd width", 145, 49, 64, 8, {1, 0, 131, 45}, 6, inverseTurn(-7, -3.3, 17.1)},
        {"turn 12 degrees, byte walk", 121, 53, 32, 16, {0, 0, 0, 0}, 3, inverseTurn(12, 4.2, -20.5)},
        {"turn -30 degrees", 97, 71, 32, 32, {0, 0, 0, 0}, 5, inverseTurn(-30, -10.2, 40.7)},
        {"turn 2 degrees, negative scale", 211, 41, 64, 16, {3, 2, 200, 35}, 14,
         [] {
             AffineMatrix m = inverseTurn(2, 0.7, 1.2);
             return AffineMatrix{-m.m00, -m.m01, -m.tx, -m.m10, -m.m11, -m.ty, -m.scale};
         }()},
        {"shifted identity, roi", 157, 23, 40, 8, {11, 3, 120, 17}, 12, {S, 0, 5 * S + 300, 0, S, -2 * S, S}},
        {"source steps of 0.97 pixel", 181, 29, 0, 0, {0, 0, 0, 0}, 3, {995, 0, -700, 0, S, 0, S}},
        {"source steps of 1.03 pixel", 181, 29, 48, 12, {0, 0, 0, 0}, 0, {1055, 3, 2100, -2, S, 500, S}},
    };
    std::mt19937 random(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GrxSetRoiPolicy(c.policy);
        ImageHandle image = nullptr;
        ASSERT_EQ(SMOKECREATETEMPLATE("SINGLE", 1, c.width, c.height, 1, 1, c.blockWidth, c.blockHeight, &image), GRX_OK);
        Image* source = testsupport::imageOf(image);
        testsupport::fillImage(source, [&](int, int) { return random() & 1u; });
        if (c.roi.width) {
            RegionHandle roi = nullptr;
            ASSERT_EQ(GrxCreateSimpleRegion(c.roi, &roi), GRX_OK);
            ASSERT_EQ(GrxSetRegionOfInterest(image, roi), GRX_OK);
            GrxDestroyRegion(roi);
        }
        // Two destinations with the same noise; the mapped part starts inside the first byte
        // and ends inside a later one.
        const auto w = static_cast<std::int16_t>(c.width + 13), h = static_cast<std::int16_t>(c.height + 15);
        const std::int16_t x = 3, y = 2, mw = static_cast<std::int16_t>(w - 7), mh = static_cast<std::int16_t>(h - 5), ox = -5, oy = 1;
        Status s = -1;
        BitonalArray fast(PixelWidth{w}, h, &s), general(PixelWidth{w}, h, &s);
        ASSERT_EQ(s, GRX_OK);
        for (std::int32_t i = 0; i < fast.rowBytes * h; ++i) fast.data[i] = general.data[i] = static_cast<std::uint8_t>(random());
        ASSERT_EQ(fast.affineMap(source, x, y, mw, mh, ox, oy, c.m.m00, c.m.m01, c.m.tx, c.m.m10, c.m.m11, c.m.ty, c.m.scale),
                  GRX_OK);
        ImageAffineSource from(source);  // read one pixel at a time
        ASSERT_EQ(affineMapPixels(general, from, x, y, mw, mh, ox, oy, c.m), GRX_OK);
        ASSERT_EQ(from.pixels.release(), GRX_OK);
        for (std::int16_t yy = 0; yy < h; ++yy)
            for (std::int16_t xx = 0; xx < w; ++xx)
                ASSERT_EQ(fast.getPixel(xx, yy), general.getPixel(xx, yy)) << xx << "," << yy;
        GrxDestroyImage(image);
    }
    GrxSetRoiPolicy(0);
}

// Small turns carry each row's runs of source pixels on to the next row and walk again only where
// a run's ends part; the pixels are those of the one-pixel walk whatever the angle, offsets,
// blocking, region of interest, policy and mapped part.
TEST(AffineMap, RunsCarriedFromRowToRowMatchThePixelWalk) {
    testsupport::PrivateSwapDirectory swapDir;
    std::mt19937 random(35);
    const auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random); };
    const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    for (int round = 0; round < 80; ++round) {
        const auto width = static_cast<std::int16_t>(pick(24, 420)), height = static_cast<std::int16_t>(pick(12, 140));
        const std::int16_t blockWidth = pick(0, 2) ? 0 : static_cast<std::int16_t>(8 * pick(1, width / 8 + 1));
        const std::int16_t blockHeight = pick(0, 3) ? static_cast<std::int16_t>(pick(1, height)) : 0;
        const double degrees = pick(0, 4) ? uniform(-4, 4) : uniform(-9, 9);
        AffineMatrix m = inverseTurn(degrees, uniform(-30, 30), uniform(-30, 30));
        if (pick(0, 5) == 0) m = AffineMatrix{-m.m00, -m.m01, -m.tx, -m.m10, -m.m11, -m.ty, -m.scale};
        const auto policy = static_cast<std::int16_t>(pick(0, 15));
        SCOPED_TRACE(::testing::Message() << "round " << round << ": " << width << "x" << height << " blocks " << blockWidth
                                          << "x" << blockHeight << ", " << degrees << " degrees, policy " << policy);
        GrxSetRoiPolicy(policy);
        ImageHandle image = nullptr;
        ASSERT_EQ(SMOKECREATETEMPLATE("SINGLE", 1, width, height, 1, 1, blockWidth, blockHeight, &image), GRX_OK);
        Image* source = testsupport::imageOf(image);
        // Runs of black and white as on a page, so that copies and their seams both show.
        bool ink = false;
        testsupport::fillImage(source, [&](int, int) {
            if (pick(0, 6) == 0) ink = !ink;
            return ink ? 1u : 0u;
        });
        if (pick(0, 1)) {
            const auto rx = static_cast<std::int16_t>(pick(0, width - 1)), ry = static_cast<std::int16_t>(pick(0, height - 1));
            const GrxRect roi{rx, ry, static_cast<std::int16_t>(pick(1, width - rx)), static_cast<std::int16_t>(pick(1, height - ry))};
            RegionHandle region = nullptr;
            ASSERT_EQ(GrxCreateSimpleRegion(roi, &region), GRX_OK);
            ASSERT_EQ(GrxSetRegionOfInterest(image, region), GRX_OK);
            GrxDestroyRegion(region);
        }
        const auto w = static_cast<std::int16_t>(width + pick(0, 40)), h = static_cast<std::int16_t>(height + pick(0, 40));
        const auto x = static_cast<std::int16_t>(pick(0, 9)), y = static_cast<std::int16_t>(pick(0, 5));
        const auto mw = static_cast<std::int16_t>(pick(1, w - x)), mh = static_cast<std::int16_t>(pick(1, h - y));
        const auto ox = static_cast<std::int16_t>(pick(-12, 12)), oy = static_cast<std::int16_t>(pick(-12, 12));
        Status s = -1;
        BitonalArray fast(PixelWidth{w}, h, &s), general(PixelWidth{w}, h, &s);
        ASSERT_EQ(s, GRX_OK);
        for (std::int32_t i = 0; i < fast.rowBytes * h; ++i) fast.data[i] = general.data[i] = static_cast<std::uint8_t>(random());
        ASSERT_EQ(fast.affineMap(source, x, y, mw, mh, ox, oy, m.m00, m.m01, m.tx, m.m10, m.m11, m.ty, m.scale), GRX_OK);
        ImageAffineSource from(source);
        ASSERT_EQ(affineMapPixels(general, from, x, y, mw, mh, ox, oy, m), GRX_OK);
        ASSERT_EQ(from.pixels.release(), GRX_OK);
        int differing = 0;
        for (std::int16_t yy = 0; yy < h; ++yy)
            for (std::int16_t xx = 0; xx < w; ++xx) differing += fast.getPixel(xx, yy) != general.getPixel(xx, yy);
        EXPECT_EQ(differing, 0);
        GrxDestroyImage(image);
    }
    GrxSetRoiPolicy(0);
}

}  // namespace
}  // namespace grx
