#include "source/grx/model/affine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "grx.h"
#include "tests/grx/model/pixel_io.h"
#include "tests/grx/model/swap_dir.h"
#include "tests/support/process.h"

namespace {

using testsupport::fillImage;
using testsupport::imageOf;
using testsupport::imagePixels;

class Affine : public ::testing::Test {
protected:
    ImageHandle make(const char* keyword, int depth, int w, int h) {
        ImageHandle im = nullptr;
        EXPECT_EQ(GrxCreateTemplate(keyword, static_cast<int16_t>(depth), static_cast<int16_t>(w),
                                    static_cast<int16_t>(h), keyword[0] == 'R' ? 3 : 1, 1, 0, 0, &im),
                  GRX_OK);
        images.push_back(im);
        return im;
    }
    ImageHandle grey(int w, int h) { return make("SINGLE", 8, w, h); }
    void SetUp() override { GrxSetRoiPolicy(0); }
    void TearDown() override {
        for (ImageHandle im : images) GrxDestroyImage(im);
    }
    std::vector<ImageHandle> images;
    testsupport::PrivateSwapDirectory swapDir;
};

std::uint32_t pattern(int x, int y) { return static_cast<std::uint32_t>(1 + x + 10 * y); }

TEST_F(Affine, IdentityAndDoublingMatrices) {
    ImageHandle src = grey(6, 4), dst = grey(12, 8);
    fillImage(imageOf(src), pattern);
    fillImage(imageOf(dst), [](int, int) { return 0xEEu; });
    ASSERT_EQ(GrxAffineTransform(src, dst, AffineMatrix{10000, 0, 0, 0, 10000, 0, 10000}), GRX_OK);
    auto got = imagePixels(imageOf(dst));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 12; ++x)
            EXPECT_EQ(got[static_cast<std::size_t>(y * 12 + x)], x < 6 && y < 4 ? pattern(x, y) : 0xEEu) << x << "," << y;

    grx::WideMatrix big{40000, 0, 0, 0, 40000, 0, 20000};
    grx::normalizeMatrix(big);
    EXPECT_EQ(big.m0, 20000);
    EXPECT_EQ(big.m4, 20000);
    EXPECT_EQ(big.scale, 10000);
    for (const AffineMatrix& m : {AffineMatrix{2, 0, 0, 0, 2, 0, 1}, AffineMatrix{40000, 0, 0, 0, 40000, 0, 20000}}) {
        SCOPED_TRACE(m.m0);
        ASSERT_EQ(GrxAffineTransform(src, dst, m), GRX_OK);
        got = imagePixels(imageOf(dst));
        // Source pixel centres land on the even pixels. The odd ones lie half-way: with the exact
        // inverse (1/2) they take the pixel to the right and below, so the last column and row
        // fall outside the source and keep their value; the larger matrix's inverse is reduced
        // to 16382/32765, just under a half, and they take the pixel to the left and above.
        const bool exact = m.scale == 1;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 12; ++x)
                EXPECT_EQ(got[static_cast<std::size_t>(y * 12 + x)],
                          !exact                ? pattern(x / 2, y / 2)
                          : x < 11 && y < 7     ? pattern((x + 1) / 2, (y + 1) / 2)
                                                : 0xEEu)
                    << x << "," << y;
    }
    grx::WideMatrix inverse{200000000, 0, 0, 0, 200000000, 0, 400000000};
    grx::normalizeMatrix(inverse);
    EXPECT_EQ(inverse.m0, 16382);
    EXPECT_EQ(inverse.scale, 32765);
}

// ---- against a reference of the mapping's steps --------------------------------------------

// An image's pixels, its type and its region of interest.
struct Picture {
    int type;  // grx::PA_*
    int w, h;
    std::vector<std::uint32_t> px;
    GrxRect roi;
    std::uint32_t at(int x, int y) const { return px[static_cast<std::size_t>(y * w + x)]; }
};

using Terms = std::array<std::int64_t, 7>;  // m0, m1, m2, m3, m4, m5, scale

// Divides all seven terms by big / 32768 + 1 when big, the largest magnitude among them, reaches
// 32768; with offsetsOut the offsets m2 and m5 are not counted in big.
Terms normalised(Terms t, bool offsetsOut) {
    std::int64_t big = 0;
    for (int i = 0; i < 7; ++i)
        if (!offsetsOut || (i != 2 && i != 5)) big = std::max<std::int64_t>(big, std::llabs(t[static_cast<std::size_t>(i)]));
    if (big < 32768) return t;
    const std::int64_t k = big / 32768 + 1;
    for (auto& v : t) v /= k;
    return t;
}

Terms inverseOf(const Terms& m) {
    return {m[6] * m[4], -m[6] * m[1], m[1] * m[5] - m[2] * m[4], -m[6] * m[3], m[6] * m[0], m[2] * m[3] - m[0] * m[5],
            m[0] * m[4] - m[1] * m[3]};
}

std::uint32_t stored(int type, std::uint32_t v) {
    switch (type) {
        case grx::PA_BITONAL: return v != 0;
        case grx::PA_NYBBLE: return v & 0xF;
        case grx::PA_RGB: return v & 0xFFFFFF;
        default: return v & 0xFF;
    }
}

std::uint32_t rasterCode(int code, std::uint32_t s, std::uint32_t d) {
    return ((code & 1) ? s & d : 0) | ((code & 2) ? s & ~d : 0) | ((code & 4) ? ~s & d : 0) | ((code & 8) ? ~s & ~d : 0);
}

// The mapped area: the pixels whose centres lie in the bounding box of the region's mapped edges.
GrxRect mappedBounds(const GrxRect& r, const Terms& m) {
    double minX = 1e300, maxX = -1e300, minY = 1e300, maxY = -1e300;
    for (double x : {r.x - 0.5, r.x + r.width - 0.5})
        for (double y : {r.y - 0.5, r.y + r.height - 0.5}) {
            const double u = (double(m[0]) * x + double(m[1]) * y + double(m[2])) / double(m[6]);
            const double v = (double(m[3]) * x + double(m[4]) * y + double(m[5])) / double(m[6]);
            minX = std::min(minX, u), maxX = std::max(maxX, u), minY = std::min(minY, v), maxY = std::max(maxY, v);
        }
    const int x0 = int(std::ceil(minX)), y0 = int(std::ceil(minY)), x1 = int(std::floor(maxX)) + 1, y1 = int(std::floor(maxY)) + 1;
    return GrxRect{int16_t(x0), int16_t(y0), int16_t(std::max(x1 - x0, 0)), int16_t(std::max(y1 - y0, 0))};
}

bool within(const GrxRect& r, std::int64_t x, std::int64_t y) {
    return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
}

// The destination after mapping the source through the matrix: normalise it, invert it in
// integers and normalise the inverse; each destination pixel of the mapped area (clipped to the
// destination's region) takes the source pixel at u = (i0 x + i1 y + i2 + 3 det / 2) / det - 1 (and v
// likewise), or, where that lies outside the source's region, the policy over the source pixel at
// its own coordinates; the rest of the destination's region inside the source's bounds takes the
// policy too (policy 5 keeps everything). A bitonal destination reads a source value as a bit.
std::vector<std::uint32_t> reference(const Picture& src, const Picture& dst, Terms m, bool offsetsOut, int policy) {
    m = normalised(m, offsetsOut);
    const Terms i = normalised(inverseOf(m), offsetsOut);
    EXPECT_NE(i[6], 0);
    GrxRect M = mappedBounds(src.roi, m);
    const GrxRect& D = dst.roi;
    std::vector<std::uint32_t> out = dst.px;
    const GrxRect bounds{0, 0, int16_t(src.w), int16_t(src.h)};
    const std::int64_t det = i[6], half = 3 * det / 2;
    // The policy's value, limited to the destination's pixel (a bitonal one to its bit).
    const auto fill = [&](std::uint32_t s, std::uint32_t d) {
        const std::uint32_t v = rasterCode(policy, dst.type == grx::PA_BITONAL ? (s != 0) : s, d);
        return dst.type == grx::PA_BITONAL ? v & 1 : stored(dst.type, v);
    };
    for (int y = 0; y < dst.h; ++y) {
        for (int x = 0; x < dst.w; ++x) {
            if (!within(D, x, y)) continue;
            std::uint32_t& d = out[static_cast<std::size_t>(y * dst.w + x)];
            const bool own = within(bounds, x, y);
            if (within(M, x, y)) {
                const std::int64_t u = (i[0] * x + i[1] * y + i[2] + half) / det - 1;
                const std::int64_t v = (i[3] * x + i[4] * y + i[5] + half) / det - 1;
                if (within(src.roi, u, v)) d = stored(dst.type, src.at(int(u), int(v)));
                else if (own) d = fill(src.at(x, y), d);
            } else if (own && policy != 5) {
                d = fill(src.at(x, y), d);
            }
        }
    }
    return out;
}

Picture pictureOf(ImageHandle h) {
    grx::Image* im = imageOf(h);
    return Picture{im->geometry.arrayType, im->width, im->height, imagePixels(im), grx::regionRect(im->roi)};
}

Terms termsOf(const AffineMatrix& m) { return {m.m0, m.m1, m.m2, m.m3, m.m4, m.m5, m.scale}; }

// The rotation by (c, s) / 10000 placed as the turning operations place it: the turned region's
// bounding box on the destination region's top-left corner moved by (x, y).
Terms placedTurn(std::int64_t c, std::int64_t s, const Picture& src, const Picture& dst, int x, int y) {
    Terms m{c, s, 0, -s, c, 0, 10000};
    const GrxRect M = mappedBounds(src.roi, m);
    m[2] = (std::int64_t{dst.roi.x} + x - M.x) * 10000;
    m[5] = (std::int64_t{dst.roi.y} + y - M.y) * 10000;
    return m;
}

std::size_t differing(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) n += a[i] != b[i];
    return n + (a.size() > b.size() ? a.size() - b.size() : b.size() - a.size());
}

struct Kind {
    const char* keyword;
    int depth, components;
};
const Kind kGreyKind{"SINGLE", 8, 1}, kBitonalKind{"SINGLE", 1, 1}, kRgbKind{"RGB", 8, 3}, kNybbleKind{"SINGLE", 4, 1};

std::uint32_t valueFor(int depth, int components, int x, int y) {
    const std::uint32_t v = static_cast<std::uint32_t>((x * 37 + y * 101 + (x * y) % 7) * 2654435761u);
    if (components == 3) return v >> 8;
    if (depth == 1) return (v >> 13) & 1;
    return (v >> 11) & (depth == 4 ? 0xF : 0xFF);
}

class AffineReference : public Affine {
protected:
    ImageHandle blocked(const Kind& k, int w, int h, int blockHeight) {
        ImageHandle im = nullptr;
        EXPECT_EQ(SMOKECREATETEMPLATE(k.keyword, static_cast<int16_t>(k.depth), static_cast<int16_t>(w),
                                      static_cast<int16_t>(h), static_cast<int16_t>(k.components), 1, 0,
                                      static_cast<int16_t>(blockHeight), &im),
                  GRX_OK);
        images.push_back(im);
        fillImage(imageOf(im), [&](int x, int y) { return valueFor(k.depth, k.components, x, y); });
        return im;
    }
};

// Matrices whose offsets are below one pixel, so that neither they nor their inverse's offsets
// are the largest terms: every pixel is the one the integer inverse, reduced as a whole, names.
TEST_F(AffineReference, SmallOffsetMatricesTakeThePixelTheReducedInverseNames) {
    const AffineMatrix matrices[] = {
        {40000, 0, 0, 0, 40000, 0, 20000},      // twice the size: halves fall to the left and above
        {30000, 0, 0, 0, 30000, 0, 20000},      // three halves
        {8660, 5000, 3000, -5000, 8660, 2000, 10000},  // a twelfth of a turn clockwise
        {8660, -5000, 1000, 5000, 8660, -4000, 10000},
        {20000, 7000, 5000, -3000, 15000, 8000, 10000},  // shear
        {-10000, 0, 0, 0, -10000, 0, -20000},   // a negative scale
        {13, 0, 0, 0, 17, 0, 11},
    };
    const Kind kinds[] = {kGreyKind, kBitonalKind};
    const int heights[] = {0, 5, 16};
    for (const AffineMatrix& m : matrices) {
        const Terms t = termsOf(m);
        // Both reductions agree here: no offset is a largest term.
        ASSERT_EQ(normalised(t, true), normalised(t, false));
        ASSERT_EQ(normalised(inverseOf(normalised(t, true)), true), normalised(inverseOf(normalised(t, true)), false));
        for (const Kind& k : kinds) {
            for (int height : heights) {
                for (int policy : {0, 3}) {
                    SCOPED_TRACE(std::to_string(m.m0) + "/" + std::to_string(m.scale) + " depth " + std::to_string(k.depth) +
                                 " blocks of " + std::to_string(height) + " rows, policy " + std::to_string(policy));
                    GrxSetRoiPolicy(static_cast<int16_t>(policy));
                    ImageHandle src = blocked(k, 37, 29, height), dst = blocked(k, 70, 61, height == 0 ? 0 : height + 3);
                    grx::setRect(imageOf(src)->roi, GrxRect{2, 3, 31, 23});
                    grx::setRect(imageOf(dst)->roi, GrxRect{1, 0, 66, 60});
                    const Picture s = pictureOf(src), before = pictureOf(dst);
                    ASSERT_EQ(GrxAffineTransform(src, dst, m), GRX_OK);
                    EXPECT_EQ(differing(imagePixels(imageOf(dst)), reference(s, before, t, false, policy)), 0u);
                }
            }
        }
    }
}

// Turns carry page-sized offsets, which stay out of the reduction of the matrix; beyond that
// every pixel is the one the reduced inverse names, whatever the blocks and the pixel type.
TEST_F(AffineReference, TurnsAndDeskewTakeThePixelTheReducedInverseNames) {
    struct Case {
        const char* name;
        Kind kind;
        int w, h, dw, dh, sourceBlock, destinationBlock;
        int16_t a, b;                  // a turn of a / b; b = 0: deskew through the points
        int16_t x1, y1, x2, y2, x, y;
    } cases[] = {
        {"7/360 of a grey page", kGreyKind, 700, 500, 900, 900, 0, 0, 7, 360, 0, 0, 0, 0, 0, 0},
        {"7/360 in blocks of 37 rows", kGreyKind, 700, 500, 900, 900, 37, 64, 7, 360, 0, 0, 0, 0, 0, 0},
        {"an eighth of bitonal", kBitonalKind, 300, 200, 400, 400, 24, 0, 1, 8, 0, 0, 0, 0, 5, 3},
        {"-2/360 of bitonal", kBitonalKind, 640, 400, 660, 430, 0, 40, -2, 360, 0, 0, 0, 0, 0, 0},
        {"a quarter of bitonal", kBitonalKind, 203, 101, 101, 203, 16, 9, 1, 4, 0, 0, 0, 0, 0, 0},
        {"deskew of grey", kGreyKind, 500, 400, 560, 460, 50, 0, 0, 0, 0, 0, 100, 10, 2, 1},
        {"deskew of bitonal", kBitonalKind, 800, 300, 820, 340, 0, 32, 0, 0, 30, 250, 780, 231, 0, 0},
        {"deskew towards vertical", kBitonalKind, 300, 500, 340, 520, 64, 0, 0, 0, 0, 0, 10, 100, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageHandle src = blocked(c.kind, c.w, c.h, c.sourceBlock), dst = blocked(c.kind, c.dw, c.dh, c.destinationBlock);
        const Picture s = pictureOf(src), before = pictureOf(dst);
        std::int64_t cosine = 0, sine = 0;
        if (c.b != 0) {
            const double theta = c.a * 6.283185307179586 / c.b;
            cosine = static_cast<std::int64_t>(std::trunc(std::cos(theta) * 10000));
            sine = static_cast<std::int64_t>(std::trunc(std::sin(theta) * 10000));
            ASSERT_EQ(GrxRotate(src, dst, c.a, c.b, c.x, c.y), GRX_OK);
        } else {
            ASSERT_TRUE(grx::deskewTerms(c.x1, c.y1, c.x2, c.y2, &cosine, &sine));
            ASSERT_EQ(GrxDeskew(src, dst, c.x1, c.y1, c.x2, c.y2, c.x, c.y), GRX_OK);
        }
        const Terms m = placedTurn(cosine, sine, s, before, c.x, c.y);
        EXPECT_EQ(differing(imagePixels(imageOf(dst)), reference(s, before, m, true, 0)), 0u);
    }
}

// Source and destination of different pixel types: each pixel is stored as the destination's
// pixel holds it. The policy fill outside the mapped area would combine the arrays' bits as they
// lie, so it is refused before anything is written; where it has nothing to fill, or the policy
// keeps the destination, the mapping runs.
TEST_F(AffineReference, AcrossPixelTypes) {
    const struct {
        Kind from, to;
    } pairs[] = {{kGreyKind, kBitonalKind}, {kBitonalKind, kGreyKind}, {kRgbKind, kGreyKind},
                 {kGreyKind, kRgbKind}, {kGreyKind, kNybbleKind}, {kNybbleKind, kBitonalKind}};
    for (const auto& p : pairs) {
        SCOPED_TRACE(std::string(p.from.keyword) + std::to_string(p.from.depth) + " into " + p.to.keyword +
                     std::to_string(p.to.depth));
        // An eighth of a turn: the corners of the mapped area lie outside the turned source and
        // take the policy over the source pixel at their own coordinates.
        for (int policy : {0, 3, 8}) {
            GrxSetRoiPolicy(static_cast<int16_t>(policy));
            ImageHandle src = blocked(p.from, 20, 20, 6), dst = blocked(p.to, 40, 40, 0);
            const Picture s = pictureOf(src), before = pictureOf(dst);
            ASSERT_EQ(GrxRotate(src, dst, 1, 8, 0, 0), GRX_OK);
            EXPECT_EQ(differing(imagePixels(imageOf(dst)), reference(s, before, placedTurn(7071, 7071, s, before, 0, 0), true, policy)), 0u);
        }
        // A smaller mapped area leaves pixels of the source's bounds to fill.
        ImageHandle src = blocked(p.from, 20, 20, 0), dst = blocked(p.to, 30, 30, 0);
        const AffineMatrix half{1, 0, 0, 0, 1, 0, 2};
        GrxSetRoiPolicy(0);
        const auto before = imagePixels(imageOf(dst));
        EXPECT_EQ(GrxAffineTransform(src, dst, half), GRX_ERR_PIXEL_TYPE);
        EXPECT_EQ(imagePixels(imageOf(dst)), before) << "nothing written";
        GrxSetRoiPolicy(5);
        const Picture s = pictureOf(src), d = pictureOf(dst);
        ASSERT_EQ(GrxAffineTransform(src, dst, half), GRX_OK);
        EXPECT_EQ(differing(imagePixels(imageOf(dst)), reference(s, d, termsOf(half), false, 5)), 0u);
    }
    GrxSetRoiPolicy(0);
}


// Offsets far beyond 16 bits keep the coordinate terms whole.
TEST_F(Affine, LargeOffsetsDoNotBendTheMatrix) {
    grx::WideMatrix m{0, 10000, 35080000, -10000, 0, 24800000, 10000};
    grx::normalizeMatrix(m);
    EXPECT_EQ(m.m1, 10000);
    EXPECT_EQ(m.m2, 35080000);
    EXPECT_EQ(m.scale, 10000);
}

TEST_F(Affine, HalfAndQuarterTurns) {
    ImageHandle src = grey(3, 2), half = grey(3, 2);
    fillImage(imageOf(src), pattern);
    ASSERT_EQ(GrxRotate(src, half, 1, 2, 0, 0), GRX_OK);
    auto got = imagePixels(imageOf(half));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(got[static_cast<std::size_t>(y * 3 + x)], pattern(2 - x, 1 - y));

    ImageHandle wide = grey(4, 2), tall = grey(2, 4);
    fillImage(imageOf(wide), pattern);
    ASSERT_EQ(GrxRotate(wide, tall, 1, 4, 0, 0), GRX_OK);
    got = imagePixels(imageOf(tall));
    // Counter-clockwise: the top row holds the source's right column.
    const std::vector<std::uint32_t> want = {pattern(3, 0), pattern(3, 1), pattern(2, 0), pattern(2, 1),
                                             pattern(1, 0), pattern(1, 1), pattern(0, 0), pattern(0, 1)};
    EXPECT_EQ(got, want);
}

TEST(Deskew, TermsOfTheStraighteningTurn) {
    struct Case {
        const char* name;
        int16_t x1, y1, x2, y2;
        std::int64_t c, s;
    } cases[] = {
        {"5.7 degrees", 0, 0, 100, 10, 9950, 995},
        {"points swapped", 100, 10, 0, 0, 9950, 995},
        {"nearly vertical", 0, 0, 10, 100, 9950, -995},
        {"across the whole 16-bit range", -32768, 0, 32767, 0, 10000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::int64_t cosine = 0, sine = 0;
        ASSERT_TRUE(grx::deskewTerms(c.x1, c.y1, c.x2, c.y2, &cosine, &sine));
        EXPECT_EQ(cosine, c.c);
        EXPECT_EQ(sine, c.s);
    }
    std::int64_t cosine = 0, sine = 0;
    EXPECT_FALSE(grx::deskewTerms(7, 7, 7, 7, &cosine, &sine));
}

TEST_F(Affine, RefusedMatricesChangeNothing) {
    ImageHandle src = grey(4, 4), dst = grey(4, 4);
    fillImage(imageOf(src), pattern);
    fillImage(imageOf(dst), [](int, int) { return 9u; });
    struct Case {
        const char* name;
        GrxStatus status;
    } cases[] = {
        {"scale 0", GrxAffineTransform(src, dst, AffineMatrix{1, 0, 0, 0, 1, 0, 0})},
        {"singular", GrxAffineTransform(src, dst, AffineMatrix{1, 1, 0, 2, 2, 0, 1})},
        {"turn of a / 0", GrxRotate(src, dst, 1, 0, 0, 0)},
        {"one point", GrxDeskew(src, dst, 5, 5, 5, 5, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.status, GRX_ERR_NOT_FOUND);
    }
    const auto got = imagePixels(imageOf(dst));
    EXPECT_EQ(std::count(got.begin(), got.end(), 9u), 16);
}

// ---- pages ---------------------------------------------------------------------------------

constexpr int kA4Width = 2480, kA4Height = 3508;  // 300 dpi

// Blocks of "text" on a white page, and a frame, so that every turn shows.
std::uint32_t pageBit(int x, int y) {
    if (x < 3 || y < 3 || x >= kA4Width - 3 || y >= kA4Height - 3) return 1;
    const int line = y / 40, in = y % 40;
    if (in < 8 || in > 28 || x < 200 || x > 2200) return 0;
    const int word = (x + line * 37) / 90;
    return (word % 5 != 0) && ((x * 7 + y * 3 + word) % 11 < 5) ? 1 : 0;
}

std::string pbm(grx::Image* im) {
    std::string out = "P4\n" + std::to_string(im->width) + " " + std::to_string(im->height) + "\n";
    const auto px = imagePixels(im);
    const int rowBytes = (im->width + 7) / 8;
    for (int y = 0; y < im->height; ++y) {
        std::string row(static_cast<std::size_t>(rowBytes), '\0');
        for (int x = 0; x < im->width; ++x)
            if (px[static_cast<std::size_t>(y * im->width + x)]) row[static_cast<std::size_t>(x / 8)] |= static_cast<char>(0x80 >> (x % 8));
        out += row;
    }
    return out;
}

// The bits of a P4 file written by netpbm: "P4\n<w> <h>\n" then packed rows.
std::vector<std::uint32_t> readPbm(const std::string& file, int* w, int* h) {
    std::size_t at = 2;
    auto number = [&]() {
        while (at < file.size() && isspace(static_cast<unsigned char>(file[at]))) ++at;
        int v = 0;
        while (at < file.size() && isdigit(static_cast<unsigned char>(file[at]))) v = v * 10 + (file[at++] - '0');
        return v;
    };
    *w = number();
    *h = number();
    ++at;
    const int rowBytes = (*w + 7) / 8;
    std::vector<std::uint32_t> bits;
    if (file.compare(0, 2, "P4") != 0 || file.size() < at + static_cast<std::size_t>(rowBytes) * static_cast<std::size_t>(*h)) return bits;
    for (int y = 0; y < *h; ++y)
        for (int x = 0; x < *w; ++x)
            bits.push_back((static_cast<unsigned char>(file[at + static_cast<std::size_t>(y * rowBytes + x / 8)]) >> (7 - x % 8)) & 1u);
    return bits;
}

TEST_F(Affine, TurnsOfAnA4PageAgreeWithPamflip) {
    REQUIRE_TOOL("pamflip");
    ImageHandle page = make("SINGLE", 1, kA4Width, kA4Height);
    fillImage(imageOf(page), pageBit);
    testsupport::TempDir dir;
    ASSERT_TRUE(testsupport::writeFile(dir.file("page.pbm"), pbm(imageOf(page))));
    struct Case {
        const char* flip;
        int16_t a, b;
        bool quarter;
    } cases[] = {{"-r90", 1, 4, true}, {"-r180", 1, 2, false}, {"-r270", -1, 4, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flip);
        ImageHandle turned = make("SINGLE", 1, c.quarter ? kA4Height : kA4Width, c.quarter ? kA4Width : kA4Height);
        ASSERT_EQ(GrxRotate(page, turned, c.a, c.b, 0, 0), GRX_OK);
        const auto r = testsupport::run({"pamflip", c.flip, dir.file("page.pbm")});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        int w = 0, h = 0;
        const auto theirs = readPbm(r.out, &w, &h);
        ASSERT_EQ(w, imageOf(turned)->width);
        ASSERT_EQ(h, imageOf(turned)->height);
        const auto ours = imagePixels(imageOf(turned));
        ASSERT_EQ(ours.size(), theirs.size());
        std::size_t differ = 0, first = 0;
        for (std::size_t i = 0; i < ours.size(); ++i)
            if (ours[i] != theirs[i] && differ++ == 0) first = i;
        EXPECT_EQ(differ, 0u) << "first at " << first % static_cast<std::size_t>(w) << "," << first / static_cast<std::size_t>(w);
    }
}

// A line drawn at an angle through (x1, y1) and (x2, y2), straightened by deskewing through its
// two ends, lies in one or two rows (one or two columns for a nearly vertical line).
TEST_F(Affine, DeskewFromTwoPointsOfALineStraightensIt) {
    struct Case {
        const char* name;
        int x1, y1, x2, y2;
    } cases[] = {
        {"two degrees down", 100, 300, 1300, 342},
        {"six degrees up", 80, 500, 1280, 374},
        {"points swapped", 1300, 342, 100, 300},
        {"nearly vertical", 600, 60, 640, 1160},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageHandle src = make("SINGLE", 1, 1400, 1200), dst = make("SINGLE", 1, 1400, 1200);
        const double steps = std::max(std::abs(c.x2 - c.x1), std::abs(c.y2 - c.y1));
        fillImage(imageOf(src), [&](int x, int y) -> std::uint32_t {
            // Pixels within half a pixel of the segment.
            const double dx = c.x2 - c.x1, dy = c.y2 - c.y1;
            const double t = ((x - c.x1) * dx + (y - c.y1) * dy) / (dx * dx + dy * dy);
            if (t < 0 || t > 1) return 0;
            const double px = c.x1 + t * dx - x, py = c.y1 + t * dy - y;
            return px * px + py * py <= 0.25 ? 1 : 0;
        });
        (void)steps;
        ASSERT_EQ(GrxDeskew(src, dst, static_cast<int16_t>(c.x1), static_cast<int16_t>(c.y1), static_cast<int16_t>(c.x2),
                            static_cast<int16_t>(c.y2), 0, 0),
                  GRX_OK);
        const auto px = imagePixels(imageOf(dst));
        int minRow = 1 << 20, maxRow = -1, minColumn = 1 << 20, maxColumn = -1, count = 0;
        for (int y = 0; y < 1200; ++y)
            for (int x = 0; x < 1400; ++x)
                if (px[static_cast<std::size_t>(y * 1400 + x)]) {
                    minRow = std::min(minRow, y), maxRow = std::max(maxRow, y);
                    minColumn = std::min(minColumn, x), maxColumn = std::max(maxColumn, x);
                    ++count;
                }
        ASSERT_GT(count, 1000);
        const bool vertical = std::abs(c.y2 - c.y1) > std::abs(c.x2 - c.x1);
        EXPECT_LE(vertical ? maxColumn - minColumn : maxRow - minRow, 1);
    }
}

}  // namespace
