// The pixel, raw-data and region-of-interest exports on images read through a registered format
// whose ideal block is narrow, so that images have several block columns; raw copies are judged
// against netpbm's pamcut on the same pixels.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "grx.h"
#include "source/grx/convert/dither.h"
#include "source/grx/formats/registry.h"
#include "source/grx/model/image.h"
#include "tests/grx/model/memory_accessor.h"
#include "tests/grx/model/swap_dir.h"
#include "tests/support/process.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The picture the next opening of the test format presents.
struct Picture {
    const char* keyword = "SINGLE";
    std::int16_t depth = 1, width = 0, height = 0, components = 1, idealWidth = 0;
    Bytes pixels;  // packed as the image blocks pack them
} picture;

grx::Accessor* openNarrow(grx::FormatEntry*, const DllFormatTable*, const char*, const char*, grx::Status* status) {
    auto* a = new testsupport::MemoryAccessor(picture.keyword, picture.depth, picture.width, picture.height,
                                              picture.components);
    a->pixels = picture.pixels;
    a->idealWidth = picture.idealWidth;
    a->idealHeight = 3;
    *status = GRX_OK;
    return a;
}

class PixelExports : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(GrxInit(), GRX_OK);
        static const char name[] = "NARROW";
        ASSERT_EQ(grx::registerFormat(FormatInfo{name, 0, {}}, openNarrow, nullptr, nullptr), GRX_OK);
    }
    void TearDown() override {
        GrxDestroyImage(image);
        if (accessor) GrxAccessClose(accessor);
        GrxSetRoiPolicy(0);
    }
    // Opens the picture through the registry and reads it as an image.
    void open() {
        ASSERT_EQ(GrxAccessFormat("NARROW", "memory", "r", &accessor), GRX_OK);
        ASSERT_EQ(GrxReadSubImage(accessor, &image), GRX_OK);
    }

    testsupport::PrivateSwapDirectory swapDir;
    AccessorHandle accessor = nullptr;
    ImageHandle image = nullptr;
};

// A netpbm file of the picture: P4 for bitonal, P5 for grey (nybbles one a byte, maximum 15),
// P6 for RGB.
std::string netpbm(const Picture& p) {
    std::string head, body;
    const int w = p.width, h = p.height;
    if (p.depth == 1) {
        head = "P4\n" + std::to_string(w) + " " + std::to_string(h) + "\n";
        body.assign(p.pixels.begin(), p.pixels.end());  // both pack 1 = black, most significant first
    } else if (p.depth == 4) {
        head = "P5\n" + std::to_string(w) + " " + std::to_string(h) + "\n15\n";
        const int rowBytes = (w + 1) / 2;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                std::uint8_t b = p.pixels[y * rowBytes + x / 2];
                body.push_back(static_cast<char>(x & 1 ? b & 0x0F : b >> 4));
            }
    } else {
        head = std::string(p.components == 3 ? "P6" : "P5") + "\n" + std::to_string(w) + " " + std::to_string(h) +
               "\n255\n";
        body.assign(p.pixels.begin(), p.pixels.end());
    }
    return head + body;
}

// The raster of a netpbm file: what follows the header's width, height and (but for P4) maximum.
std::string raster(const std::string& file) {
    std::size_t at = 2;
    int fields = file[1] == '4' ? 2 : 3;
    for (int f = 0; f < fields; ++f) {
        while (at < file.size() && std::isspace(static_cast<unsigned char>(file[at]))) ++at;
        while (at < file.size() && std::isdigit(static_cast<unsigned char>(file[at]))) ++at;
    }
    return file.substr(at + 1);
}

struct CutCase {
    const char* name;
    const char* keyword;
    std::int16_t depth, components, idealWidth;
};

TEST_F(PixelExports, RawCopiesAgreeWithPamcutAcrossBlockColumns) {
    REQUIRE_TOOL("pamcut");
    const CutCase cases[] = {
        {"bitonal, blocks 16 wide", "SINGLE", 1, 1, 16},
        {"bitonal, blocks 8 wide", "SINGLE", 1, 1, 8},
        {"nybble, blocks 6 wide", "SINGLE", 4, 1, 6},
        {"grey, blocks 5 wide", "SINGLE", 8, 1, 5},
        {"RGB, blocks 7 wide", "RGB", 8, 3, 7},
    };
    const GrxRect rects[] = {{3, 1, 45, 7}, {17, 5, 30, 10}, {0, 0, 61, 17}, {31, 2, 1, 1}, {9, 0, 13, 17}, {55, 16, 6, 1}};
    std::mt19937 random(5);
    testsupport::TempDir dir;
    for (const CutCase& c : cases) {
        SCOPED_TRACE(c.name);
        picture = Picture{c.keyword, c.depth, 61, 17, c.components, c.idealWidth, {}};
        const int rowBytes = static_cast<int>(grx::typeRowBytes(grx::arrayTypeOf(c.keyword, c.depth), 61, c.components));
        picture.pixels.resize(static_cast<std::size_t>(rowBytes) * 17);
        for (auto& b : picture.pixels) b = static_cast<std::uint8_t>(random());
        if (c.depth == 1)  // the padding bits past the last pixel of each row are 0, as pamcut writes them
            for (int y = 0; y < 17; ++y) picture.pixels[y * rowBytes + rowBytes - 1] &= 0xF8;
        open();
        std::int16_t bw = 0, bh = 0;
        ASSERT_EQ(SMOKEGETBLOCKING(image, &bw, &bh), GRX_OK);
        ASSERT_EQ(bw, c.idealWidth);
        const std::string file = dir.file("picture.pnm");
        ASSERT_TRUE(testsupport::writeFile(file, netpbm(picture)));
        for (const GrxRect& r : rects) {
            SCOPED_TRACE(testing::Message() << r.x << "," << r.y << " " << r.width << "x" << r.height);
            const auto bufferRow = static_cast<std::int16_t>(grx::typeRowBytes(grx::arrayTypeOf(c.keyword, c.depth),
                                                                               r.width, c.components));
            Bytes ours(static_cast<std::size_t>(bufferRow) * r.height, 0);
            ASSERT_EQ(GrxCopyRawData(image, r, ours.data(), bufferRow), GRX_OK);
            testsupport::RunResult cut =
                testsupport::run({"pamcut", "-left", std::to_string(r.x), "-top", std::to_string(r.y), "-width",
                                  std::to_string(r.width), "-height", std::to_string(r.height), file});
            ASSERT_EQ(cut.exitCode, 0) << cut.err;
            Picture piece{c.keyword, c.depth, r.width, r.height, c.components, 0, ours};
            EXPECT_EQ(raster(netpbm(piece)), raster(cut.out));
        }
        GrxDestroyImage(image);
        image = nullptr;
        GrxAccessClose(accessor);
        accessor = nullptr;
    }
}

TEST_F(PixelExports, PasteAtOddBitOffsetsAcrossBlockColumnsReadsBack) {
    picture = Picture{"SINGLE", 1, 40, 6, 1, 8, Bytes(5 * 6, 0)};
    open();
    ASSERT_EQ(GrxDetach(image), GRX_OK);
    const Bytes ones(4 * 3, 0xFF);
    ASSERT_EQ(GrxPasteRawData(ones.data(), image, GrxRect{5, 1, 27, 3}, 4, 3), GRX_OK);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 40; ++x) {
            std::uint32_t v = 9;
            ASSERT_EQ(GrxGetPixel(image, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), &v), GRX_OK);
            EXPECT_EQ(v, (x >= 5 && x < 32 && y >= 1 && y < 4) ? 1u : 0u) << x << "," << y;
        }
    EXPECT_EQ(GrxPutPixel(image, 40, 0, 1), GRX_ERR_NOT_FOUND);
    EXPECT_EQ(GrxCopyRawData(image, GrxRect{0, 0, 9, 1}, nullptr, 1), GRX_ERR_RANGE);
}

TEST_F(PixelExports, RegionOfInterestHandlesAndPolicy) {
    ASSERT_EQ(SMOKECREATETEMPLATE("SINGLE", 8, 640, 480, 1, 1, 0, 0, &image), GRX_OK);
    RegionHandle roi = nullptr;
    GrxRect r{};
    auto current = [&](grx::Status expected = GRX_OK) {
        EXPECT_EQ(GrxGetRegionOfInterest(image, &roi), GRX_OK);
        EXPECT_EQ(SMOKEREGIONGETNEXTRECT(roi, &r), expected);
        GrxDestroyRegion(roi);
        return r;
    };
    ASSERT_EQ(GrxSetRegionOfInterest(image, GRX_REGION_EMPTY), GRX_OK);
    current(GRX_ERR_RECT);  // an empty region has no rectangle to hand out
    ASSERT_EQ(GrxSetRegionOfInterest(image, GRX_REGION_WHOLE), GRX_OK);
    GrxRect whole = current();
    EXPECT_EQ(whole.x, 0);
    EXPECT_EQ(whole.y, 0);
    EXPECT_EQ(whole.width, 640);
    EXPECT_EQ(whole.height, 480);
    // A caller's region is read by value and clipped; the caller's region keeps its rectangle.
    RegionHandle mine = nullptr;
    ASSERT_EQ(GrxCreateSimpleRegion(GrxRect{600, -10, 100, 50}, &mine), GRX_OK);
    ASSERT_EQ(GrxSetRegionOfInterest(image, mine), GRX_OK);
    GrxRect clipped = current();
    EXPECT_EQ(clipped.x, 600);
    EXPECT_EQ(clipped.y, 0);
    EXPECT_EQ(clipped.width, 40);
    EXPECT_EQ(clipped.height, 40);
    GrxRect theirs{};
    ASSERT_EQ(SMOKEREGIONGETNEXTRECT(mine, &theirs), GRX_OK);
    EXPECT_EQ(theirs.width, 0);  // a negative corner enumerates as zeros: the region itself is unchanged
    GrxDestroyRegion(mine);

    std::int16_t code = -1;
    ASSERT_EQ(SMOKEGETROIPOLICY(&code), GRX_OK);
    EXPECT_EQ(code, 0);
    ASSERT_EQ(GrxSetRoiPolicy(99), GRX_OK);  // not checked
    ASSERT_EQ(SMOKEGETROIPOLICY(&code), GRX_OK);
    EXPECT_EQ(code, 99);
}

TEST_F(PixelExports, DitherOriginFromSetDitherXYShiftsTheMatrix) {
    // The dither position of a destination pixel is its coordinate plus the image's origin, as the
    // image operations hand it to the dither converter.
    ASSERT_EQ(SMOKECREATETEMPLATE("PALETTECOLOR", 8, 8, 8, 1, 1, 0, 0, &image), GRX_OK);
    ASSERT_EQ(GrxSetDitherXY(image, 3, 250), GRX_OK);
    const grx::Image* im = reinterpret_cast<const grx::Image*>(image);
    grx::buildDitherTables();
    const grx::DitherTables& t = grx::ditherTables();
    Bytes row(3 * 8, 100), out(8);
    for (int y = 0; y < 8; ++y) {
        grx::ditherRow(row.data(), out.data(), 8, im->ditherX, (im->ditherY + y) & 0xFF, t.matrix, t.levels);
        for (int x = 0; x < 8; ++x) {
            int threshold = t.matrix[((x + 3) % 8) * 8 + (y + 250) % 8];
            EXPECT_EQ(out[x], threshold < 49 ? 86 : 43) << x << "," << y;
        }
    }
}

}  // namespace
