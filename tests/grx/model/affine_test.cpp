#include "source/grx/model/affine.h"

#include <gtest/gtest.h>

#include <algorithm>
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
        // Source pixel centres land on the even pixels; the odd ones between take the nearer
        // pixel to the right and below (halves round up), so the last column and row fall
        // outside the source and keep their value.
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 12; ++x)
                EXPECT_EQ(got[static_cast<std::size_t>(y * 12 + x)],
                          x < 11 && y < 7 ? pattern((x + 1) / 2, (y + 1) / 2) : 0xEEu)
                    << x << "," << y;
    }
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
    ImageHandle src = grey(4, 4), dst = grey(4, 4), bits = make("SINGLE", 1, 4, 4);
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
    EXPECT_EQ(GrxRotate(src, bits, 1, 4, 0, 0), GRX_ERR_PIXEL_TYPE);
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
