// The Photo CD accessor over the stand-in library, on image packs that ImageMagick writes, judged
// against ImageMagick's own decoding of the same files.
#include "source/grx/formats/pcd/pcd_accessor.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "platform/kernel/module.h"
#include "source/grx/streams/imagename.h"
#include "tests/grx/formats/netpbm_image.h"
#include "tests/support/process.h"

namespace {

using netpbmimage::Image;

// Every test gets a fixture of its own and so its own temporary directory. The library directory
// is set outside the fixture and would outlast it, so TearDown sets it again after each test, also
// after one that a failed ASSERT cut short.
class Pcd : public ::testing::Test {
protected:
    void SetUp() override { GrxInit(); }
    void TearDown() override { plat::setLibraryDirectory(""); }

    // Returns the path even when the write failed: the expectation records the failure and the
    // test goes on.
    std::string put(const std::string& name, const std::string& bytes) {
        std::string path = dir.file(name);
        EXPECT_TRUE(testsupport::writeFile(path, bytes));
        return path;
    }

    // An image pack that ImageMagick writes from im.
    std::string pack(const std::string& name, const Image& im) {
        // ImageMagick takes its input from a file, so the image goes out as a PPM first. Both
        // files are named after name, so two packs in one test need different names, as "grey" and
        // "white" have.
        std::string ppm = put(name + ".ppm", netpbmimage::encode(im));
        std::string pcd = dir.file(name + ".pcd");
        testsupport::RunResult r = testsupport::run({"convert-im6.q16", ppm, pcd});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return pcd;
    }

    // ImageMagick's decoding of one level (1..3) of a pack, as 8-bit RGB, or its luma as grey (the
    // image as read is YCC: its first channel is the luma).
    std::string reference(const std::string& pcd, int level, bool grey = false) {
        // ImageMagick chooses the output format by the extension, so grey must end in .pgm to come
        // out with one channel. The level in the name keeps the references of a loop apart.
        std::string out = dir.file("ref" + std::to_string(level) + (grey ? ".pgm" : ".ppm"));
        // The bracketed number picks the resolution inside the pack and runs one ahead of the
        // accessor's index: subimage 2, 768 pixels wide, is compared with level 3.
        std::vector<std::string> argv{"convert-im6.q16", pcd + "[" + std::to_string(level) + "]"};
        // Setting the colourspace this way only relabels the pixels, so no conversion mixes the
        // channels before the first one is separated. The options work in order, so the
        // relabelling has to come first.
        if (grey) argv.insert(argv.end(), {"-set", "colorspace", "sRGB", "-channel", "R", "-separate"});
        argv.insert(argv.end(), {"-depth", "8", out});
        testsupport::RunResult r = testsupport::run(argv);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return out;
    }

    // The smallest PSNR over the components of two netpbm files.
    double psnr(const std::string& a, const std::string& b) {
        testsupport::RunResult r = testsupport::run({"pnmpsnr", "-machine", a, b});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        std::istringstream in(r.out);
        // Starting at infinity lets the first number replace it. With "41.2 39.8 inf" the result
        // is 39.8. Output without a word leaves infinity, which passes any threshold, so a failed
        // run shows only in the exit code check above.
        double worst = INFINITY, v = 0;
        std::string word;
        while (in >> word) {
            // A word that is no number becomes 0 here and so fails the thresholds of the tests
            // instead of passing unnoticed.
            v = word == "inf" ? INFINITY : std::strtod(word.c_str(), nullptr);
            worst = std::min(worst, v);
        }
        return worst;
    }

    testsupport::TempDir dir;
};

// Subimage index of an open accessor read whole, as the given pixel type.
Image readLevel(AccessorHandle a, std::int16_t index, const char* keyword = "RGB") {
    Image im;
    EXPECT_EQ(GrxAccessSelectSubImage(a, index, nullptr), 0);
    EXPECT_EQ(GrxAccessSetPixelType(a, keyword), 0);
    std::int16_t w = 0, h = 0, bpr = 0, bw = 0, bh = 0;
    EXPECT_EQ(GrxAccessGetSize(a, &w, &h), 0);
    EXPECT_EQ(GrxAccessGetBytesPerRow(a, w, &bpr), 0);
    EXPECT_EQ(GrxAccessGetIdealBlockSize(a, &bw, &bh), 0);
    EXPECT_GT(bw, 0);
    EXPECT_GT(bh, 0);
    // The channel count follows from the row length: 2304 / 768 is 3 for RGB, and one byte a pixel
    // gives 1. A width of 0 is divided as 1.
    im = Image{w, h, bpr / (w ? w : 1), std::vector<std::uint8_t>(static_cast<std::size_t>(bpr) * h)};
    // In the accessor's ideal blocks, as the image model reads it.
    for (std::int16_t y = 0; y < h; y = static_cast<std::int16_t>(y + bh))
        for (std::int16_t x = 0; x < w; x = static_cast<std::int16_t>(x + bw)) {
            // Blocks at the right and bottom edges are cut to what is left, because a rect that
            // reaches past the level is refused.
            std::int16_t cw = static_cast<std::int16_t>(std::min<int>(bw, w - x));
            std::int16_t ch = static_cast<std::int16_t>(std::min<int>(bh, h - y));
            // Points at the block's top left pixel inside the whole image. With bpr as the row
            // step, each block lands in its final place and needs no copy.
            std::uint8_t* at = im.pixels.data() + static_cast<std::size_t>(y) * bpr + static_cast<std::size_t>(x) * im.channels;
            EXPECT_EQ(GrxAccessGetRect(a, GrxRect{x, y, cw, ch}, at, bpr, 0, 0), 0);
        }
    return im;
}

TEST_F(Pcd, LevelsReadAsImageMagickDecodesThem) {
    REQUIRE_TOOL("convert-im6.q16");
    REQUIRE_TOOL("pnmpsnr");
    struct Row {
        const char* what;
        // 768x512 is the size of the largest level read here, so the pack holds the input at full
        // size and the smaller levels are reductions of it.
        Image input;
    } const rows[] = {{"gradient", netpbmimage::gradient(768, 512, 3)}, {"photograph", netpbmimage::photo(768, 512, 3)}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::string pcd = pack(row.what, row.input);
        FormatInfo found{};
        AccessorHandle a = nullptr;
        ASSERT_EQ(GrxAccessImage(pcd.c_str(), "r", &found, &a), 0);
        ASSERT_NE(found.name, nullptr);
        EXPECT_STREQ(found.name, "PCD");
        // The name found belongs to the caller and is released with the toolkit's own delete; the
        // cast is needed because the field is const.
        GrxDelete(const_cast<char*>(found.name));
        std::int16_t count = 0;
        EXPECT_EQ(GrxAccessGetCount(a, &count), 0);
        // The count is 5 although such a pack holds three readable levels:
        // StatusesOfLevelsRectsAndCalls gets an error for index 3 and for index 4.
        EXPECT_EQ(count, 5);
        const int widths[] = {192, 384, 768};
        for (std::int16_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            Image got = readLevel(a, i);
            EXPECT_EQ(got.width, widths[i]);
            // The heights come to 128, 256 and 512.
            EXPECT_EQ(got.height, widths[i] * 2 / 3);
            std::string ours = put("ours" + std::to_string(i) + ".ppm", netpbmimage::encode(got));
            double db = psnr(ours, reference(pcd, i + 1));
            // Two decoders need not agree byte for byte, so only closeness is asked. 30 dB on
            // 8-bit samples is a root mean square error of about 8 levels, and psnr applies it to
            // the worst component.
            EXPECT_GE(db, 30.0);
        }
        GrxAccessClose(a);
    }
}

// The image model reads a level in the accessor's ideal blocks (narrow and tall for the Base).
TEST_F(Pcd, ReadingALevelIntoAToolkitImage) {
    REQUIRE_TOOL("convert-im6.q16");
    std::string pcd = pack("img", netpbmimage::photo(768, 512, 3));
    AccessorHandle a = nullptr;
    ASSERT_EQ(GrxAccessFormat("PCD", pcd.c_str(), "r", &a), 0);
    Image want = readLevel(a, 2);
    // Selected anew, so that the image model starts from a fresh selection and not from the state
    // readLevel left.
    ASSERT_EQ(GrxAccessSelectSubImage(a, 2, nullptr), 0);
    ImageHandle image = nullptr;
    ASSERT_EQ(GrxReadSubImage(a, &image), 0);
    // Rows are packed at 768 * 3 = 2304 bytes, the step used in the copy below, which fetches 64
    // strips of 8 rows. The sizes match only while readLevel delivers RGB.
    std::vector<std::uint8_t> got(want.pixels.size());
    for (std::int16_t y = 0; y < 512; y = static_cast<std::int16_t>(y + 8))
        ASSERT_EQ(GrxCopyRawData(image, GrxRect{0, y, 768, 8}, got.data() + static_cast<std::size_t>(y) * 2304, 2304), 0);
    EXPECT_TRUE(got == want.pixels);
    GrxDestroyImage(image);
    GrxAccessClose(a);
}

TEST_F(Pcd, GreyGoesThroughTheStretch) {
    REQUIRE_TOOL("convert-im6.q16");
    REQUIRE_TOOL("pnmpsnr");
    std::string pcd = pack("grey", netpbmimage::photo(768, 512, 3));
    AccessorHandle a = nullptr;
    ASSERT_EQ(GrxAccessFormat("PCD", pcd.c_str(), "r", &a), 0);
    Image got = readLevel(a, 1, "SINGLE");
    ASSERT_EQ(got.channels, 1);
    const char* keyword = nullptr;
    GrxAccessGetPixelType(a, &keyword);
    EXPECT_STREQ(keyword, "SINGLE");
    std::string ours = put("grey.pgm", netpbmimage::encode(got));
    // Subimage 1 is level 2 for ImageMagick, and true asks for the luma channel alone.
    EXPECT_GE(psnr(ours, reference(pcd, 2, true)), 30.0);
    GrxAccessClose(a);

    // White reaches the library's top luminance, 181, and reads as 255.
    std::string white = pack("white", Image{768, 512, 3, std::vector<std::uint8_t>(768 * 512 * 3, 255)});
    ASSERT_EQ(GrxAccessFormat("PCD", white.c_str(), "r", &a), 0);
    Image w = readLevel(a, 0, "SINGLE");
    // ASSERT stops at the first wrong pixel; EXPECT would report up to 192 * 128 = 24576 of them.
    for (std::uint8_t v : w.pixels) ASSERT_EQ(v, 255);
    GrxAccessClose(a);
}

TEST_F(Pcd, StretchTable) {
    const std::uint8_t* t = grx::PcdAccessor::greyStretch();
    // These samples are not plain rounding of v * 255 / 181: for 180 that is 253.6 and would give
    // 254, where the table has 253.
    const int rows[][2] = {{0, 0}, {1, 1}, {2, 3}, {64, 90}, {128, 180}, {180, 253}, {181, 255}, {255, 255}};
    for (const auto& r : rows) EXPECT_EQ(t[r[0]], r[1]) << r[0];
    // Together with 255 at 181, a table that never falls must hold 255 from 181 to the end, so the
    // entries between the samples there need no rows of their own.
    for (int i = 1; i < 256; ++i) EXPECT_GE(t[i], t[i - 1]);
}

TEST_F(Pcd, PaletteIsTheColourCube) {
    REQUIRE_TOOL("convert-im6.q16");
    std::string pcd = pack("pal", netpbmimage::photo(768, 512, 3));
    AccessorHandle a = nullptr;
    ASSERT_EQ(GrxAccessFormat("PCD", pcd.c_str(), "r", &a), 0);
    Image indices = readLevel(a, 0, "PALETTECOLOR");
    Image rgb = readLevel(a, 0, "RGB");
    // The second readLevel left the accessor on RGB, so the palette type is set again before the
    // map is asked for.
    ASSERT_EQ(GrxAccessSetPixelType(a, "PALETTECOLOR"), 0);
    std::int16_t n = 0;
    ASSERT_EQ(GrxAccessGetColorMapSize(a, &n), 0);
    ASSERT_EQ(n, 256);
    std::vector<ColorEntry> map(256);
    ASSERT_EQ(GrxAccessGetColorMap(a, map.data(), 256), 0);
    // Map components have 16 bits and the high byte is the 8-bit value. The last entry has the top
    // cube steps: 7 * 36 = 252 for red and green, 3 * 85 = 255 for blue.
    EXPECT_EQ(map[255].red >> 8, 252);
    EXPECT_EQ(map[255].green >> 8, 252);
    EXPECT_EQ(map[255].blue >> 8, 255);
    // An index is 32 * red + 4 * green + blue step, here 96 + 20 + 2 = 118. Multiplying by 257
    // repeats the byte in both halves: 180 becomes 46260.
    EXPECT_EQ(map[32 * 3 + 4 * 5 + 2].green, 36 * 5 * 257);
    // Every index names the cube colour nearest the pixel's RGB.
    for (std::size_t i = 0; i < indices.pixels.size(); i += 97) {
        const ColorEntry& e = map[indices.pixels[i]];
        // Red and green steps lie 36 apart, so the nearest is at most 18 away. Blue steps lie 85
        // apart, which gives 42.5, rounded up to 43.
        EXPECT_LE(std::abs((e.red >> 8) - rgb.pixels[3 * i]), 18);
        EXPECT_LE(std::abs((e.green >> 8) - rgb.pixels[3 * i + 1]), 18);
        EXPECT_LE(std::abs((e.blue >> 8) - rgb.pixels[3 * i + 2]), 43);
    }
    GrxAccessClose(a);
}

TEST_F(Pcd, StatusesOfLevelsRectsAndCalls) {
    REQUIRE_TOOL("convert-im6.q16");
    std::string pcd = pack("s", netpbmimage::gradient(768, 512, 3));
    AccessorHandle a = nullptr;
    ASSERT_EQ(GrxAccessFormat("PCD", pcd.c_str(), "r", &a), 0);
    std::uint16_t h = 0, v = 0;
    // The resolution is in hundredths and can be read before a subimage is selected: 101.60 per
    // inch is 40.00 per centimetre, hence 4000 below.
    EXPECT_EQ(GrxAccessGetResolution(a, GRX_UNIT_INCH, &h, &v), 0);
    EXPECT_EQ(h, 10160);
    EXPECT_EQ(v, 10160);
    EXPECT_EQ(GrxAccessGetResolution(a, GRX_UNIT_CM, &h, &v), 0);
    EXPECT_EQ(h, 4000);

    std::uint8_t buffer[64 * 3 * 4] = {};
    // This call and the next must come before the first successful selection, or they would no
    // longer meet an accessor without a current subimage.
    EXPECT_EQ(GrxAccessSetPixelType(a, "SINGLE"), GRX_ERR_RANGE) << "no current subimage";
    EXPECT_EQ(GrxAccessGetRect(a, GrxRect{0, 0, 4, 4}, buffer, 12, 0, 0), GRX_ERR_RANGE);
    EXPECT_EQ(GrxAccessSelectSubImage(a, 3, nullptr), GRX_ERR_IO) << "the pack holds no 4Base";
    EXPECT_EQ(GrxAccessSelectSubImage(a, 4, nullptr), GRX_ERR_RANGE);
    EXPECT_EQ(GrxAccessSelectSubImage(a, -1, nullptr), GRX_ERR_RANGE);
    EXPECT_EQ(GrxAccessSelectSubImage(a, 0, nullptr), 0);
    // Level 0 is 192x128, so 190 + 4 and 126 + 4 pass the edges by two pixels. The other rects
    // start below zero or are empty.
    const GrxRect bad[] = {{-1, 0, 4, 4}, {0, -1, 4, 4}, {190, 0, 4, 4}, {0, 126, 4, 4}, {0, 0, 0, 4}, {0, 0, 4, 0}};
    for (const GrxRect& r : bad) EXPECT_EQ(GrxAccessGetRect(a, r, buffer, 12, 0, 0), GRX_ERR_RECT);
    EXPECT_EQ(GrxAccessGetRect(a, GrxRect{0, 0, 4, 4}, buffer, 11, 0, 0), GRX_ERR_RECT) << "row shorter than 4 pixels";
    // The last rect that still fits, 188 + 4 = 192 and 124 + 4 = 128, shows that the edge itself
    // is allowed.
    EXPECT_EQ(GrxAccessGetRect(a, GrxRect{188, 124, 4, 4}, buffer, 12, 0, 0), 0);
    EXPECT_EQ(GrxAccessPutRect(a, GrxRect{0, 0, 4, 4}, buffer, 12, 0, 0), GRX_ERR_DISPLAY);
    std::int16_t tag = 0;
    EXPECT_EQ(GrxAccessGetTag(a, 1, &tag), GRX_ERR_DISPLAY);
    EXPECT_EQ(GrxAccessSetTag(a, 1, &tag), GRX_ERR_DISPLAY);
    EXPECT_EQ(GrxAccessInsertSubImage(a, 5, 8, 8, "RGB", 8, nullptr), GRX_ERR_OPEN);
    std::int16_t d = 0;
    // Setting a depth reports success but changes nothing: the depth read back is still 8.
    EXPECT_EQ(GrxAccessSetDepth(a, 1), 0);
    EXPECT_EQ(GrxAccessGetDepth(a, &d), 0);
    EXPECT_EQ(d, 8);
    EXPECT_EQ(GrxAccessClose(a), 0);
}

TEST_F(Pcd, OnlyReadingAPath) {
    REQUIRE_TOOL("convert-im6.q16");
    std::string pcd = pack("m", netpbmimage::gradient(768, 512, 3));
    std::string before = testsupport::readFile(pcd);
    std::string missing = dir.file("missing.pcd");
    grx::LocalFileRecord record{};
    record.hFile = -1;
    std::snprintf(record.path, sizeof record.path, "%s", pcd.c_str());
    grx::ImageNameDescriptor descriptor{grx::IMAGE_NAME_LOCAL_FILE, &record};
    struct Row {
        const char* what;
        // An untyped pointer, since the rows hold path strings and one descriptor; all of them go
        // in through the same name parameter.
        const void* name;
        const char* mode;
    } const rows[] = {{"rw on a missing path", missing.c_str(), "rw"}, {"w on a missing path", missing.c_str(), "w"},
                      {"w! on the pack", pcd.c_str(), "w!"},         {"rw on the pack", pcd.c_str(), "rw"},
                      {"a descriptor", &descriptor, "r"},            {"mode R", pcd.c_str(), "R"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        AccessorHandle a = nullptr;
        EXPECT_EQ(GrxAccessFormat("PCD", static_cast<const char*>(row.name), row.mode, &a), GRX_ERR_OPEN);
        if (a) GrxAccessClose(a);
    }
    struct stat st{};
    EXPECT_NE(::stat(missing.c_str(), &st), 0) << "nothing was created";
    // Comparing the contents catches a write mode that truncates or touches the file before it is
    // refused.
    EXPECT_EQ(testsupport::readFile(pcd), before) << "the pack is unchanged";

    AccessorHandle a = nullptr;
    // The file exists and can be opened but is no image pack, so the status is the format error
    // and not the open error of the rows above.
    EXPECT_EQ(GrxAccessFormat("PCD", put("not.pcd", std::string(4096, '\xff')).c_str(), "r", &a), GRX_ERR_FORMAT);
    if (a) GrxAccessClose(a);
}

TEST_F(Pcd, MissingLibraryIsAFormatFailure) {
    REQUIRE_TOOL("convert-im6.q16");
    std::string pcd = pack("l", netpbmimage::gradient(768, 512, 3));
    // The pack is valid and already written by an outside tool, so the refusal below can only come
    // from the library.
    plat::setLibraryDirectory(dir.path());  // holds no pcdlib
    AccessorHandle a = nullptr;
    EXPECT_EQ(GrxAccessFormat("PCD", pcd.c_str(), "r", &a), GRX_ERR_FORMAT);
    if (a) GrxAccessClose(a);
}

}  // namespace
