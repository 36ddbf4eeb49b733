// Palette pixels past the end of their colour map (a BMP whose biClrUsed is smaller than the
// indices its rows hold, a map set shorter than the pixels use) read as black in every
// conversion, and nothing reads past the map's entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "grx.h"
#include "tests/support/process.h"

namespace {

constexpr std::uint16_t kFull = 65535;
// Entry 0 is not black, so a pixel past the map that read entry 0 would show.
const ColorEntry kMap[2] = {{kFull, 32768, 0}, {kFull, kFull, kFull}};
// One row: past the map, white, orange, past the map again.
const std::uint8_t kRow[4] = {200, 1, 0, 255};

struct Target {
    const char* keyword;
    int16_t depth;
    int16_t components;
};

class ShortColormap : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(GrxInit(), GRX_OK); }
    void TearDown() override {
        for (ImageHandle h : images_) GrxDestroyImage(h);
    }
    ImageHandle make(const Target& t) {
        ImageHandle h = nullptr;
        EXPECT_EQ(GrxCreateTemplate(t.keyword, t.depth, 4, 1, t.components, 1, 0, 0, &h), GRX_OK);
        images_.push_back(h);
        return h;
    }
    // A palette image with the two-entry map holding kRow.
    ImageHandle shortMapImage() {
        ImageHandle h = make({"PALETTECOLOR", 8, 1});
        EXPECT_EQ(GrxSetColorMap(h, kMap, 2), GRX_OK);
        for (int16_t x = 0; x < 4; ++x) EXPECT_EQ(GrxPutPixel(h, x, 0, kRow[x]), GRX_OK);
        return h;
    }
    // The pixels of a converted image as colours (palette images through their own map).
    std::vector<ColorEntry> colours(ImageHandle h, const Target& t) {
        std::vector<ColorEntry> out;
        ColorEntry map[256] = {};
        if (std::string(t.keyword) == "PALETTECOLOR") {
            EXPECT_EQ(GrxGetColorMap(h, map, 256), GRX_OK);
        }
        for (int16_t x = 0; x < 4; ++x) {
            std::uint32_t v = 0;
            EXPECT_EQ(GrxGetPixel(h, x, 0, &v), GRX_OK);
            if (std::string(t.keyword) == "PALETTECOLOR") {
                out.push_back(map[v & 0xFF]);
            } else if (t.components == 3) {
                // Components in memory order, red first.
                auto c = [&](int shift) { return static_cast<std::uint16_t>(((v >> shift) & 0xFF) * 257); };
                out.push_back({c(0), c(8), c(16)});
            } else if (t.depth == 1) {
                std::uint16_t g = v ? 0 : kFull;  // 1 is black
                out.push_back({g, g, g});
            } else {
                auto g = static_cast<std::uint16_t>((v & 0xFF) * 257);
                out.push_back({g, g, g});
            }
        }
        return out;
    }

private:
    std::vector<ImageHandle> images_;
};

bool isBlack(const ColorEntry& e) { return e.red == 0 && e.green == 0 && e.blue == 0; }
bool isWhite(const ColorEntry& e) { return e.red == kFull && e.green == kFull && e.blue == kFull; }

const Target kTargets[] = {
    {"SINGLE", 1, 1},
    {"SINGLE", 8, 1},
    {"RGB", 8, 3},
    {"PALETTECOLOR", 8, 1},  // the common colour map a new palette image has
};

TEST_F(ShortColormap, PixelsPastTheMapConvertAsBlack) {
    for (const Target& t : kTargets) {
        SCOPED_TRACE(std::string(t.keyword) + " " + std::to_string(t.depth));
        ImageHandle source = shortMapImage();
        ImageHandle destination = make(t);
        ASSERT_EQ(GrxConvert(source, destination, 0, 0), GRX_OK);
        std::vector<ColorEntry> got = colours(destination, t);
        ASSERT_EQ(got.size(), 4u);
        EXPECT_TRUE(isBlack(got[0]));
        EXPECT_TRUE(isWhite(got[1]));
        EXPECT_FALSE(isBlack(got[2])) << "entry 0 is orange";
        EXPECT_TRUE(isBlack(got[3]));
    }
}

// Into a palette image whose own map is as short: every index written lies inside that map.
TEST_F(ShortColormap, IntoAnotherShortMapEveryIndexIsInside) {
    ImageHandle source = shortMapImage();
    ImageHandle destination = shortMapImage();
    ASSERT_EQ(GrxConvert(source, destination, 0, 0), GRX_OK);
    for (int16_t x = 0; x < 4; ++x) {
        std::uint32_t v = 0;
        ASSERT_EQ(GrxGetPixel(destination, x, 0, &v), GRX_OK);
        EXPECT_LT(v, 2u) << "x " << x;
    }
}

// Into an accessor through the same conversions: a PPM written from the short-map image.
TEST_F(ShortColormap, WritingAnotherTypeUsesTheSameRule) {
    testsupport::TempDir dir;
    const std::string path = dir.file("out.ppm");
    ImageHandle source = shortMapImage();
    AccessorHandle a = nullptr;
    ASSERT_EQ(GrxAccessFormat("PBM", path.c_str(), "w", &a), GRX_OK);
    ASSERT_EQ(GrxAccessInsertSubImage(a, 0, 4, 1, "RGB", 8, nullptr), GRX_OK);
    ASSERT_EQ(GrxWriteSubImage(source, a, 0, 0), GRX_OK);
    ASSERT_EQ(GrxAccessClose(a), GRX_OK);
    // The writer's plain PPM: "P3", width, height, maximum, then the samples; comments dropped.
    std::string file = testsupport::readFile(path), plain;
    for (std::size_t i = 0; i < file.size(); ++i) {
        if (file[i] == '#') i = std::min(file.find('\n', i), file.size());
        else plain += file[i];
    }
    std::istringstream text(plain);
    std::string magic;
    int width = 0, height = 0, maximum = 0;
    text >> magic >> width >> height >> maximum;
    ASSERT_EQ(magic, "P3");
    std::vector<int> samples;
    for (int v; text >> v;) samples.push_back(v);
    EXPECT_EQ(samples, (std::vector<int>{0, 0, 0, 255, 255, 255, 255, 128, 0, 0, 0, 0}));
}

// An 8-bit BMP whose colour table has two entries (biClrUsed 2) and whose pixels use 200 and 255.
std::string shortTableBmp() {
    std::string b(14 + 40 + 8 + 4, '\0');
    auto put = [&](std::size_t at, std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    b[0] = 'B';
    b[1] = 'M';
    put(2, static_cast<std::uint32_t>(b.size()), 4);
    put(10, 14 + 40 + 8, 4);
    put(14, 40, 4);  // biSize
    put(18, 4, 4);   // width
    put(22, 1, 4);   // height
    put(26, 1, 2);   // planes
    put(28, 8, 2);   // bits
    put(46, 2, 4);   // biClrUsed
    // Table entries are blue, green, red, 0.
    put(54, 0x0080FF, 4);  // orange
    put(58, 0xFFFFFF, 4);  // white
    for (int x = 0; x < 4; ++x) b[62 + x] = static_cast<char>(kRow[x]);
    return b;
}

TEST_F(ShortColormap, ABmpWithASmallColourTableReadsAndConverts) {
    testsupport::TempDir dir;
    const std::string path = dir.file("short.bmp");
    ASSERT_TRUE(testsupport::writeFile(path, shortTableBmp()));
    AccessorHandle a = nullptr;
    ASSERT_EQ(GrxAccessFormat("BMP", path.c_str(), "r", &a), GRX_OK);
    ASSERT_EQ(GrxAccessSelectSubImage(a, 0, nullptr), GRX_OK);
    int16_t count = 0;
    ASSERT_EQ(GrxAccessGetColorMapSize(a, &count), GRX_OK);
    EXPECT_EQ(count, 2);
    ImageHandle read = nullptr;
    ASSERT_EQ(GrxReadSubImage(a, &read), GRX_OK);
    for (const Target& t : kTargets) {
        SCOPED_TRACE(std::string(t.keyword) + " " + std::to_string(t.depth));
        ImageHandle destination = make(t);
        ASSERT_EQ(GrxConvert(read, destination, 0, 0), GRX_OK);
        std::vector<ColorEntry> got = colours(destination, t);
        EXPECT_TRUE(isBlack(got[0]));
        EXPECT_TRUE(isWhite(got[1]));
        EXPECT_TRUE(isBlack(got[3]));
    }
    GrxDestroyImage(read);
    EXPECT_EQ(GrxAccessClose(a), GRX_OK);
}

}  // namespace
