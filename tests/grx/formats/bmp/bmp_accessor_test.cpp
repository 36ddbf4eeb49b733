/*
 * Puts bitmap files through the accessor that grx::openBmp makes and compares the pixels with
 * known rows or with what Netpbm and ImageMagick decode from the same file. Input comes from those
 * tools or is assembled byte by byte with bmpFile, then goes through open, selectSubImage and a
 * read. Results of different pixel types are brought to RGB with asRgb before they are compared.
 * Tests that write or change a file keep the handle in an inner block, so that it is gone before
 * the file is read back. Tests share no files: those that use the disk have their own temporary
 * directory.
 */
#include "source/grx/formats/bmp/bmp_accessor.h"
#include "source/grx/formats/pbm/pbm_accessor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "grx.h"
#include "tests/grx/formats/file_images.h"
#include "tests/support/process.h"

namespace {

using fileimages::Bytes;
using fileimages::Handle;
using fileimages::Image;
using grx::Status;
using testsupport::TempDir;

// Ties the shared file helper to the bitmap opener. The outcome goes to status, so a test can
// expect a refusal as well as a success; the handle may be used only when status is 0.
Handle open(const std::string& path, const char* mode, Status* status) {
    return fileimages::openWith(grx::openBmp, path, mode, status);
}

Image readFile(const std::string& path, Status* status) { return fileimages::readFileWith(grx::openBmp, path, status); }

// What a tool's output says in RGB, and ours: every kind spelled out as RGB triples.
Image asRgb(const Image& m) {
    // Palette pixels go through the image's own map, so two files that number the same colours
    // differently still compare equal.
    if (std::strcmp(m.type, "PALETTECOLOR") == 0) return fileimages::expandPalette(m);
    if (std::strcmp(m.type, "RGB") == 0) return m;
    Image out;
    out.width = m.width, out.height = m.height, out.type = "RGB", out.depth = 8;
    for (int y = 0; y < m.height; ++y)
        for (int x = 0; x < m.width; ++x) {
            // Bitonal pixels are packed with the leftmost in the top bit, and a set bit is black.
            // Pixel 10 of a row is bit 5 of byte 1: 10 / 8 is 1 and 7 - 10 % 8 is 5. Bitonal rows
            // advance by rowBytes(), grey ones by the width, since a grey pixel takes one byte.
            std::uint8_t v = m.depth == 1 ? ((m.rows[static_cast<std::size_t>(y * m.rowBytes() + x / 8)] >> (7 - x % 8)) & 1 ? 0 : 255)
                                          : m.rows[static_cast<std::size_t>(y * m.width + x)];
            out.rows.insert(out.rows.end(), {v, v, v});
        }
    return out;
}

testsupport::RunOptions withInput(const std::string& input) {
    testsupport::RunOptions o;
    o.input = input;
    return o;
}

// A file's pixels as RGB, decoded by a tool whose output goes through ppmtoppm.
Image toolRgb(const std::vector<std::string>& decode) {
    // Either tool failing gives a default Image. Several callers assert a positive width first, so
    // that a failed tool shows as such and not as a pixel difference.
    auto r = testsupport::run(decode);
    if (r.exitCode != 0) return {};
    // The decoder may answer with a bitmap or a grey map; ppmtoppm turns both into RGB triples, so
    // the result compares directly with asRgb.
    auto p = testsupport::run({"ppmtoppm"}, withInput(r.out));
    return p.exitCode == 0 ? fileimages::parseRaw(p.out) : Image{};
}

// Low byte first, as bitmap headers store their numbers; bits above the sixteenth are dropped.
void put16(Bytes& b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<std::uint8_t>(v), b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
// Low half first: 11811, which is 0x2E23, is stored as 23 2E 00 00.
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    put16(b, at, v & 0xFFFF);
    put16(b, at + 2, v >> 16);
}

// A hand-made bitmap: headers, palette (blue-green-red-0) and the pixel bytes as given.
Bytes bmpFile(std::int32_t width, std::int32_t height, int bits, int compression, const Bytes& palette,
              const Bytes& pixels, std::uint32_t clrUsed = 0, std::uint32_t infoSize = 40) {
    // 54 is the 14-byte file header plus the 40-byte info header. The layout stays so for any
    // infoSize: that argument changes the size field alone, which is how a test makes a header of
    // another kind. The caller supplies rows already padded to a multiple of 4 bytes and in stored
    // order, normally the bottom row first.
    Bytes b(54, 0);
    b[0] = 'B', b[1] = 'M';
    put32(b, 2, static_cast<std::uint32_t>(54 + palette.size() + pixels.size()));
    // The offset of the pixel data: it follows the palette directly, so a palette shorter than the
    // colour count calls for leaves the two overlapping or the file too short.
    put32(b, 10, static_cast<std::uint32_t>(54 + palette.size()));
    put32(b, 14, infoSize);
    put32(b, 18, static_cast<std::uint32_t>(width));
    put32(b, 22, static_cast<std::uint32_t>(height));
    put16(b, 26, 1);
    put16(b, 28, static_cast<std::uint32_t>(bits));
    put32(b, 30, static_cast<std::uint32_t>(compression));
    // Pixels per metre, across and then down. The two differ, so exchanged axes would show in the
    // resolution check.
    put32(b, 38, 11811);
    put32(b, 42, 3937);
    // A count of 0 stands for the full palette of the bit count, such as 16 entries at 4 bits.
    put32(b, 46, clrUsed);
    b.insert(b.end(), palette.begin(), palette.end());
    b.insert(b.end(), pixels.begin(), pixels.end());
    return b;
}

// The string is built from a range, not from a C string, so zero bytes in the file survive.
bool writeBytes(const std::string& path, const Bytes& b) { return testsupport::writeFile(path, std::string(b.begin(), b.end())); }

Bytes greyPalette(int n) {
    Bytes p;
    for (int i = 0; i < n; ++i) {
        // Blue rises, green falls and red rises at half the pace, so swapped components give a
        // different colour. Entry 15 of 16 has v = 255 and becomes blue 255, green 0, red 127. n
        // must be at least 2, because the step divides by n - 1.
        auto v = static_cast<std::uint8_t>(i * 255 / (n - 1));
        p.insert(p.end(), {v, static_cast<std::uint8_t>(255 - v), static_cast<std::uint8_t>(v / 2), 0});
    }
    return p;
}

TEST(DibAccessor, ReadsWhatNetpbmWritesAsBmptopnmReadsIt) {
    REQUIRE_TOOL("ppmtobmp");
    REQUIRE_TOOL("bmptopnm");
    TempDir dir;
    // Sources with few enough colours for each bit count; widths not a multiple of 4.
    Image bits = fileimages::pattern(37, 11, "SINGLE", 1);
    Image colours = fileimages::pattern(29, 13, "PALETTECOLOR", 8);
    Image sixteen = colours;
    // Keeping the low four bits leaves at most 16 different indices, hence at most 16 colours
    // after expansion, which is what a 4-bit bitmap can hold.
    for (auto& v : sixteen.rows) v &= 0x0F;
    struct Case {
        const char* name;
        Image source;
        const char* bpp;
    } cases[] = {
        {"1 bit", bits, "1"},
        {"4 bits", fileimages::expandPalette(sixteen), "4"},
        {"8 bits", fileimages::expandPalette(colours), "8"},
        {"24 bits", fileimages::pattern(31, 9, "RGB", 8), "24"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Image& src = c.source;
        // The packed bitonal rows already have the layout of a raw PBM, so they are appended as
        // they are. A PBM header has no maximum value, while the PPM one needs its 255.
        std::string pnm = src.depth == 1 ? "P4\n" : "P6\n";
        pnm += std::to_string(src.width) + " " + std::to_string(src.height) + (src.depth == 1 ? "\n" : "\n255\n");
        pnm.append(src.rows.begin(), src.rows.end());
        auto made = testsupport::run({"ppmtobmp", "-bpp", c.bpp}, withInput(pnm));
        ASSERT_EQ(made.exitCode, 0) << made.err;
        std::string path = dir.file("netpbm.bmp");
        ASSERT_TRUE(testsupport::writeFile(path, made.out));
        Status st = -1;
        Image ours = readFile(path, &st);
        ASSERT_EQ(st, 0);
        Image theirs = toolRgb({"bmptopnm", path});
        ASSERT_GT(theirs.width, 0);
        EXPECT_TRUE(asRgb(ours) == theirs) << fileimages::describe(ours);
        // Agreement with the other decoder alone would miss a fault common to both; the source
        // pixels settle it. This works because no case has more colours than its bit count can
        // hold.
        EXPECT_TRUE(asRgb(ours) == asRgb(src));
    }
}

TEST(DibAccessor, ReadsWhatImageMagickWrites) {
    REQUIRE_TOOL("convert-im6.q16");
    TempDir dir;
    Image rgb = fileimages::pattern(23, 9, "RGB", 8);
    std::string ppm = "P6\n23 9\n255\n" + std::string(rgb.rows.begin(), rgb.rows.end());
    ASSERT_TRUE(testsupport::writeFile(dir.file("in.ppm"), ppm));
    struct Case {
        const char* name;
        std::vector<std::string> options;
    } cases[] = {
        {"24 bits", {}},
        {"palette", {"-colors", "200", "-type", "Palette"}},
        {"grey palette", {"-colorspace", "Gray", "-type", "Palette"}},
        {"bilevel", {"-type", "Bilevel"}},
        {"RLE8, rows padded past the width", {"-colors", "60", "-type", "Palette", "-compress", "RLE"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> argv{"convert-im6.q16", dir.file("in.ppm")};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        // The BMP3 prefix asks for the Windows 3 header with its 40-byte info block. The
        // comparison below is with ImageMagick's decoding and not with the source, because options
        // such as the colour limit or the grey conversion change the pixels on the way.
        argv.push_back("BMP3:" + dir.file("im.bmp"));
        auto made = testsupport::run(argv);
        ASSERT_EQ(made.exitCode, 0) << made.err;
        Status st = -1;
        Image ours = readFile(dir.file("im.bmp"), &st);
        ASSERT_EQ(st, 0);
        // ImageMagick's own decoding: bmptopnm refuses its padded RLE8 rows.
        Image theirs = toolRgb({"convert-im6.q16", dir.file("im.bmp"), "ppm:-"});
        ASSERT_GT(theirs.width, 0);
        EXPECT_TRUE(asRgb(ours) == theirs) << fileimages::describe(ours);
    }
}

TEST(DibAccessor, ReadsHandMadeBitmaps) {
    TempDir dir;
    const Bytes whiteFirst = {255, 255, 255, 0, 0, 0, 0, 0};
    // With entry 0 black a set bit means white, the reverse of SINGLE, so the bits have to be
    // inverted. The stored row 0x0F 0x40 becomes 0xF0 0x80: the last six bits of byte 1 lie past
    // pixel 9 and come out as 0.
    const Bytes blackFirst = {0, 0, 0, 0, 255, 255, 255, 0};
    // In the coded cases a pair is a count and a value: 3, 7 gives 7 7 7. A 0 followed by 3 or
    // more starts a literal of that many pixels, filled up to an even number of bytes; 0, 0 ends a
    // row and 0, 1 the bitmap. In RLE4 the value holds two indices used in turn, so 3, 0x12 gives
    // 1 2 1. The first coded row is the bottom one and is therefore expected last.
    struct Case {
        const char* name;
        Bytes file;
        const char* type;
        int width, height;
        Bytes rows;  // as delivered, top row first
    } cases[] = {
        // 10 pixels: 2 bytes a row and 2 of padding.
        {"1 bit, entry 0 white: bits as they are", bmpFile(10, 2, 1, 0, whiteFirst, {0xF0, 0xC0, 9, 9, 0x0F, 0x40, 9, 9}),
         "SINGLE", 10, 2, {0x0F, 0x40, 0xF0, 0xC0}},
        {"1 bit, entry 0 black: inverted", bmpFile(10, 2, 1, 0, blackFirst, {0xF0, 0xC0, 9, 9, 0x0F, 0x40, 9, 9}),
         "SINGLE", 10, 2, {0xF0, 0x80, 0x0F, 0x00}},
        {"4 bits, no colour count: 16 entries, one index a byte", bmpFile(3, 1, 4, 0, greyPalette(16), {0x1F, 0xA0, 0, 0}),
         "PALETTECOLOR", 3, 1, {1, 15, 10}},
        {"RLE8 runs and literals", bmpFile(6, 2, 8, 1, greyPalette(256), {3, 7, 0, 3, 1, 2, 3, 0, 0, 0, 6, 9, 0, 1}),
         "PALETTECOLOR", 6, 2, {9, 9, 9, 9, 9, 9, 7, 7, 7, 1, 2, 3}},
        {"RLE4 runs and literals", bmpFile(7, 1, 4, 2, greyPalette(16), {3, 0x12, 0, 4, 0xAB, 0xCD, 0, 1}),
         "PALETTECOLOR", 7, 1, {1, 2, 1, 10, 11, 12, 13}},
        {"RLE8 run past the width into the padding is dropped", bmpFile(3, 1, 8, 1, greyPalette(256), {4, 5, 0, 1}),
         "PALETTECOLOR", 3, 1, {5, 5, 5}},
        {"top-down bitmap", [] {
             // A negative height marks rows stored top first, so 1 and 2 are delivered in the
             // order they have in the file.
             Bytes b = bmpFile(1, 2, 8, 0, greyPalette(256), {1, 0, 0, 0, 2, 0, 0, 0});
             put32(b, 22, static_cast<std::uint32_t>(-2));
             return b;
         }(), "PALETTECOLOR", 1, 2, {1, 2}},
        {"RLE8 end of bitmap early: the other rows index 0", bmpFile(2, 3, 8, 1, greyPalette(256), {2, 4, 0, 1}),
         "PALETTECOLOR", 2, 3, {0, 0, 0, 0, 4, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.file("hand.bmp");
        ASSERT_TRUE(writeBytes(path, c.file));
        Status st = -1;
        Image m = readFile(path, &st);
        ASSERT_EQ(st, 0);
        EXPECT_STREQ(m.type, c.type);
        EXPECT_EQ(m.width, c.width);
        EXPECT_EQ(m.height, c.height);
        EXPECT_EQ(m.rows, c.rows);
        // netpbm agrees, except on rows run past the width and on an early end (which it refuses).
        if (!testsupport::findProgram("bmptopnm").empty() && std::string(c.name).find("RLE8 run past") != 0 &&
            std::string(c.name).find("RLE8 end") != 0) {
            Image theirs = toolRgb({"bmptopnm", path});
            EXPECT_TRUE(theirs == asRgb(m)) << "bmptopnm: " << fileimages::describe(theirs);
        }
    }
    // The palette and the resolution come through.
    ASSERT_TRUE(writeBytes(dir.file("p.bmp"), bmpFile(3, 1, 4, 0, greyPalette(16), {0x1F, 0xA0, 0, 0})));
    Status st = -1;
    Image m = readFile(dir.file("p.bmp"), &st);
    ASSERT_EQ(m.map.size(), 16u);
    // The map holds 16-bit components, and 257 spreads a byte over that range: 255 * 257 is 65535.
    // Red is 255 / 2 = 127 in whole numbers before it is scaled, as greyPalette computed it.
    EXPECT_EQ(m.map[15].red, 255 / 2 * 257);
    EXPECT_EQ(m.map[15].blue, 255 * 257);
    Handle a = open(dir.file("p.bmp"), "r", &st);
    std::uint16_t h = 0, v = 0;
    ASSERT_EQ(a->getResolution(1, &h, &v), 0);
    EXPECT_EQ(h / 100, 299);  // 11811 per metre: 300 dpi, less the rounding down
    EXPECT_EQ(v / 100, 99);
}

TEST(DibAccessor, DamagedAndUnsupportedBitmapsGiveTheirStatus) {
    TempDir dir;
    struct Case {
        const char* name;
        Bytes file;
        // The status expected at each stage. A refusal ends the case, so the columns after a
        // status other than 0 are not looked at. The limits are approached from just outside: a
        // 3-pixel RLE8 row is padded to 4, so a run of 5 is refused here while the run of 4 among
        // the hand-made bitmaps is accepted. Coded data that stops between two codes gives 7, but
        // a literal that stops midway gives 2.
        Status open, select, read;
    } cases[] = {
        {"OS/2 bitmap", bmpFile(2, 2, 8, 0, {}, {}, 0, 12), 9, 0, 0},
        {"short header", Bytes{'B', 'M', 0, 0}, 2, 0, 0},
        {"width 0", bmpFile(0, 4, 8, 0, greyPalette(256), {}), 0, 9, 0},
        {"height 0", bmpFile(4, 0, 8, 0, greyPalette(256), {}), 0, 9, 0},
        {"width over 32767", bmpFile(40000, 1, 1, 0, greyPalette(2), {}), 0, 9, 0},
        {"RGB row over 65535 bytes", bmpFile(30000, 1, 24, 0, {}, {}), 0, 9, 0},
        {"16 bits a pixel", bmpFile(2, 2, 16, 0, {}, Bytes(8, 0)), 0, 9, 0},
        {"300 colours in an 8-bit bitmap", bmpFile(2, 2, 8, 0, Bytes(1200, 0), Bytes(8, 0), 300), 0, 9, 0},
        {"17 colours in a 4-bit bitmap", bmpFile(2, 2, 4, 0, Bytes(68, 0), Bytes(8, 0), 17), 0, 9, 0},
        {"palette cut short", bmpFile(2, 2, 8, 0, Bytes(100, 0), {}), 0, 9, 0},
        {"pixel data cut short", bmpFile(4, 4, 8, 0, greyPalette(256), Bytes(6, 0)), 0, 0, 2},
        {"RLE8 row without its end of line", bmpFile(4, 2, 8, 1, greyPalette(256), {4, 1, 4, 1, 0, 1}), 0, 0, 7},
        {"RLE8 run past the padded row", bmpFile(3, 1, 8, 1, greyPalette(256), {5, 1, 0, 1}), 0, 0, 7},
        {"RLE8 literal past the padded row", bmpFile(3, 1, 8, 1, greyPalette(256), {0, 6, 1, 2, 3, 4, 5, 6, 0, 1}), 0, 0, 7},
        {"RLE8 end of line inside a row", bmpFile(4, 1, 8, 1, greyPalette(256), {2, 1, 0, 0}), 0, 0, 7},
        {"RLE8 delta", bmpFile(4, 1, 8, 1, greyPalette(256), {0, 2, 1, 1}), 0, 0, 7},
        {"RLE8 data ends", bmpFile(4, 1, 8, 1, greyPalette(256), {2, 1}), 0, 0, 7},
        {"RLE8 literal cut short", bmpFile(4, 1, 8, 1, greyPalette(256), {0, 4, 1}), 0, 0, 2},
        {"RLE4 run past the padded row", bmpFile(3, 1, 4, 2, greyPalette(16), {9, 0x11, 0, 1}), 0, 0, 7},
        {"RLE on a 24-bit bitmap", bmpFile(2, 1, 24, 1, {}, Bytes(8, 0)), 0, 0, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.file("bad.bmp");
        ASSERT_TRUE(writeBytes(path, c.file));
        Status st = -1;
        Handle a = open(path, "r", &st);
        EXPECT_EQ(st, c.open);
        // After a refused open there is no accessor to go on with.
        if (st != 0) continue;
        EXPECT_EQ(a->selectSubImage(0, nullptr), c.select);
        if (c.select != 0) continue;
        // The pixels are dropped; what counts is the status of the first read that fails.
        fileimages::readAll(a.get(), &st);
        EXPECT_EQ(st, c.read);
    }
}

TEST(DibAccessor, EachWrittenTypeReadsBackUnchangedThroughThePublicTools) {
    REQUIRE_TOOL("bmptopnm");
    REQUIRE_TOOL("convert-im6.q16");
    TempDir dir;
    const Image cases[] = {
        fileimages::pattern(37, 11, "SINGLE", 1),
        fileimages::pattern(29, 13, "SINGLE", 8),
        fileimages::pattern(29, 13, "PALETTECOLOR", 8),
        fileimages::pattern(31, 9, "RGB", 8),
    };
    for (const Image& m : cases) {
        SCOPED_TRACE(fileimages::describe(m));
        std::string path = dir.file("out.bmp");
        // The cases share one path and open it with plain "w", so the file of the case before is
        // removed first. The test that writes over an existing file opens it with "w!".
        std::remove(path.c_str());
        Status st = -1;
        {
            Handle a = open(path, "w", &st);
            ASSERT_EQ(st, 0);
            ASSERT_EQ(fileimages::writeAll(a.get(), m), 0);
            ASSERT_EQ(a->setHResolution(30000, 1), 0);
            // Syncing here makes a write failure visible as a status, which would be lost if the
            // file were completed while the handle is destroyed.
            ASSERT_EQ(a->syncAccessor(), 0);
        }
        Image back = readFile(path, &st);
        ASSERT_EQ(st, 0);
        // A grey image comes back as a palette image with its ramp.
        EXPECT_TRUE(asRgb(back) == asRgb(m));
        EXPECT_TRUE(toolRgb({"bmptopnm", path}) == asRgb(m));
        EXPECT_TRUE(toolRgb({"convert-im6.q16", path, "ppm:-"}) == asRgb(m));
    }
    auto info = testsupport::run({"identify-im6.q16", "-verbose", dir.file("out.bmp")});
    (void)info;
    {
        std::remove(dir.file("grey.bmp").c_str());
        Status st = -1;
        Handle a = open(dir.file("grey.bmp"), "w", &st);
        ASSERT_EQ(fileimages::writeAll(a.get(), fileimages::pattern(16, 4, "SINGLE", 8)), 0);
    }
    auto grey = testsupport::run({"identify-im6.q16", "-verbose", dir.file("grey.bmp")});
    EXPECT_NE(grey.out.find("Depth: 8-bit"), std::string::npos) << grey.out;
    EXPECT_NE(grey.out.find("Colors: "), std::string::npos);
    EXPECT_NE(grey.out.find("Colormap entries: 256"), std::string::npos) << grey.out;
    Bytes file;
    std::string text = testsupport::readFile(dir.file("grey.bmp"));
    // 54 header bytes plus 256 entries of 4 bytes. The loop below indexes the text directly and
    // relies on this length.
    ASSERT_GE(text.size(), 54u + 1024u);
    for (int i = 0; i < 256; ++i) {
        const char* entry = text.data() + 54 + 4 * i;
        // Entry i must be the grey i: byte 0 is blue and byte 2 red.
        EXPECT_EQ(static_cast<std::uint8_t>(entry[0]), i);
        EXPECT_EQ(static_cast<std::uint8_t>(entry[2]), i);
    }
}

TEST(DibAccessor, ALargeRgbImageHas32BitSizes) {
    TempDir dir;
    std::string path = dir.file("big.bmp");
    Status st = -1;
    {
        Handle a = open(path, "w", &st);
        ASSERT_EQ(st, 0);
        ASSERT_EQ(a->insertSubImage(0, 3000, 3000, "RGB", 8, nullptr), 0);
        Bytes row(9000, 0x40);
        // One row in the middle is enough: the file must have its full size although the other
        // rows were not supplied. A row is 3 * 3000 = 9000 bytes, already a multiple of 4, so the
        // size is 54 + 3000 * 9000 = 27000054.
        ASSERT_EQ(a->putRect(GrxRect{0, 1500, 3000, 1}, row.data(), 9000, 0, 0), 0);
        ASSERT_EQ(a->syncAccessor(), 0);
    }
    std::string text = testsupport::readFile(path);
    ASSERT_EQ(text.size(), 27000054u);
    // char may be signed, so the byte goes through uint8_t first; a sign-extended value would set
    // the upper bits of the sum.
    auto at = [&](int i) { return static_cast<std::uint32_t>(static_cast<std::uint8_t>(text[static_cast<std::size_t>(i)])); };
    EXPECT_EQ(at(2) | at(3) << 8 | at(4) << 16 | at(5) << 24, 27000054u);
}

TEST(DibAccessor, A24BitBitmapOpenedForChangeKeepsTheChange) {
    TempDir dir;
    Image m = fileimages::pattern(5, 3, "RGB", 8);
    Bytes pixels;
    // Rows go in bottom first and each pixel as blue, green, red. Five pixels take 15 bytes, so
    // one byte of padding completes the row.
    for (int y = 2; y >= 0; --y) {
        for (int x = 0; x < 5; ++x) {
            const std::uint8_t* p = m.rows.data() + (y * 5 + x) * 3;
            pixels.insert(pixels.end(), {p[2], p[1], p[0]});
        }
        pixels.insert(pixels.end(), {0});
    }
    std::string path = dir.file("rgb.bmp");
    ASSERT_TRUE(writeBytes(path, bmpFile(5, 3, 24, 0, {}, pixels)));
    Status st = -1;
    {
        Handle a = open(path, "rw", &st);
        ASSERT_EQ(st, 0);
        ASSERT_EQ(a->selectSubImage(0, nullptr), 0);
        std::uint8_t red[3] = {250, 1, 2};
        ASSERT_EQ(a->putRect(GrxRect{4, 0, 1, 1}, red, 3, 0, 0), 0);
        ASSERT_EQ(a->syncAccessor(), 0);
    }
    // Pixel 4 of the top row starts at byte 4 * 3 = 12. Comparing the whole image also shows that
    // the other pixels kept their values.
    m.rows[12] = 250, m.rows[13] = 1, m.rows[14] = 2;
    EXPECT_TRUE(readFile(path, &st) == m);
}

TEST(DibAccessor, CodedAndPackedBitmapsOpenedForChangeAreRewrittenWhole) {
    TempDir dir;
    struct Case {
        const char* name;
        Bytes file;
    } cases[] = {
        {"RLE8", bmpFile(6, 3, 8, 1, greyPalette(256), {3, 7, 0, 3, 1, 2, 3, 0, 0, 0, 6, 9, 0, 0, 2, 4, 4, 5, 0, 1})},
        {"RLE4", bmpFile(7, 2, 4, 2, greyPalette(16), {3, 0x12, 0, 4, 0xAB, 0xCD, 0, 0, 7, 0x34, 0, 1})},
        {"4 bits", bmpFile(3, 2, 4, 0, greyPalette(16), {0x1F, 0xA0, 0, 0, 0x23, 0x40, 0, 0})},
        {"top-down 1 bit", [] {
             Bytes b = bmpFile(10, 2, 1, 0, {0, 0, 0, 0, 255, 255, 255, 0}, {0xF0, 0xC0, 0, 0, 0x0F, 0x40, 0, 0});
             // Stored top first, so this case puts row 0 where the others put the bottom row.
             put32(b, 22, static_cast<std::uint32_t>(-2));
             return b;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.file("coded.bmp");
        ASSERT_TRUE(writeBytes(path, c.file));
        Status st = -1;
        Image before = readFile(path, &st);
        ASSERT_EQ(st, 0);
        {
            Handle a = open(path, "rw", &st);
            ASSERT_EQ(st, 0);
            ASSERT_EQ(a->selectSubImage(0, nullptr), 0);
            // Only the first stored row is read before the sync: the others come from the file
            // during it, after the new header has been made.
            const int first = std::string(c.name).find("top-down") == 0 ? 0 : before.height - 1;
            std::vector<std::uint8_t> row(static_cast<std::size_t>(before.rowBytes()), 0);
            ASSERT_EQ(a->putRect(GrxRect{0, static_cast<std::int16_t>(first), static_cast<std::int16_t>(before.width), 1},
                                 row.data(), before.rowBytes(), 0, 0), 0);
            ASSERT_EQ(a->syncAccessor(), 0);
            // The expected image gets the same row of zeros. Equality then means that the change
            // arrived and that the rows loaded during the sync were still decoded by the old
            // file's coding and row order.
            std::fill(before.rows.begin() + first * before.rowBytes(), before.rows.begin() + (first + 1) * before.rowBytes(), 0);
        }
        Image after = readFile(path, &st);
        ASSERT_EQ(st, 0);
        EXPECT_TRUE(after == before) << fileimages::describe(after);
        EXPECT_TRUE(asRgb(after) == asRgb(before));
    }
}

TEST(DibAccessor, APaletteImageWithoutAValidColourMapIsNotWritten) {
    TempDir dir;
    for (int entries : {0, 300}) {
        SCOPED_TRACE(entries);
        std::string path = dir.file("palette.bmp");
        ASSERT_TRUE(testsupport::writeFile(path, "old bytes"));
        Status st = -1;
        Handle a = open(path, "w!", &st);
        ASSERT_EQ(st, 0);
        ASSERT_EQ(a->insertSubImage(0, 4, 4, "PALETTECOLOR", 8, nullptr), 0);
        // With 0 the map is not set at all. A map of 300 is accepted when set, though an 8-bit
        // index reaches only 256 entries, and is refused at the sync.
        if (entries) {
            std::vector<ColorEntry> map(static_cast<std::size_t>(entries));
            ASSERT_EQ(a->setColorMap(map.data(), static_cast<std::int16_t>(entries)), 0);
        }
        EXPECT_EQ(a->syncAccessor(), entries ? GRX_ERR_PIXEL_TYPE : GRX_ERR_NO_COLORMAP);
        // Both refusals must come before the existing file is touched, even though "w!" allows it
        // to be replaced.
        EXPECT_EQ(testsupport::readFile(path), "old bytes");
        // Takes the image that cannot be written out of the accessor before the handle is
        // destroyed.
        a->removeSubImage(0);
    }
}

TEST(DibAccessor, ABitmapFoundByItsBytesCopiesIntoAPgmThroughTheExports) {
    TempDir dir;
    ASSERT_EQ(GrxInit(), GRX_OK);
    Bytes pixels;
    // Three indices and one byte of padding. The row starting with 20 is stored last, which makes
    // it the top row of the result.
    for (int y = 0; y < 3; ++y) pixels.insert(pixels.end(), {static_cast<std::uint8_t>(10 * y), 1, 2, 0});
    std::string bmp = dir.file("in.bmp"), pgm = dir.file("out.pgm");
    Bytes ramp;
    // A true grey ramp, unlike greyPalette: entry i is grey i, so the grey values expected in the
    // PGM equal the indices.
    for (int i = 0; i < 256; ++i) ramp.insert(ramp.end(), {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i), 0});
    ASSERT_TRUE(writeBytes(bmp, bmpFile(3, 3, 8, 0, ramp, pixels)));
    FormatInfo found{};
    AccessorHandle in = nullptr, out = nullptr;
    ASSERT_EQ(GrxAccessImage(bmp.c_str(), "r", &found, &in), GRX_OK);
    EXPECT_STREQ(found.name, "BMP");
    // The name belongs to the caller and is released with GrxDelete, after its last use.
    GrxDelete(const_cast<char*>(found.name));
    ASSERT_EQ(GrxAccessSelectSubImage(in, 0, nullptr), GRX_OK);
    ImageHandle image = nullptr;
    ASSERT_EQ(GrxReadSubImage(in, &image), GRX_OK);
    ASSERT_EQ(GrxAccessFormat("PBM", pgm.c_str(), "w", &out), GRX_OK);
    ASSERT_EQ(GrxAccessInsertSubImage(out, 0, 3, 3, "SINGLE", 8, "RAWBITS"), GRX_OK);
    EXPECT_EQ(GrxWriteSubImage(image, out, 0, 0), GRX_OK);
    // The output is closed before it is read back, and its status is checked because closing can
    // be where writing fails.
    EXPECT_EQ(GrxAccessClose(out), GRX_OK);
    GrxDestroyImage(image);
    GrxAccessClose(in);
    Status st = -1;
    Image back = fileimages::readFileWith(grx::openPbm, pgm, &st);
    ASSERT_EQ(st, 0);
    EXPECT_EQ(back.rows, (Bytes{20, 1, 2, 10, 1, 2, 0, 1, 2})) << "the palette's grey values, top row first";
}

// Counts the stored rows read and remembers their order.
class CountingDib : public grx::DibAccessor {
public:
    using DibAccessor::DibAccessor;
    Status readRow(std::int32_t rowLength, std::uint8_t* buffer) override {
        // Noted before the base call, so the entry is the cursor as it stood when the row was
        // asked for.
        order.push_back(subImage(0)->loadCursor);
        return DibAccessor::readRow(rowLength, buffer);
    }
    std::vector<int> order;
};

TEST(DibAccessor, TheLastRowOfATallBitmapReadsEveryStoredRowOnceInOrder) {
    TempDir dir;
    std::string path = dir.file("tall.bmp");
    Bytes pixels;
    for (int y = 0; y < 1000; ++y) pixels.insert(pixels.end(), {static_cast<std::uint8_t>(y), 0, 0, 0});
    ASSERT_TRUE(writeBytes(path, bmpFile(1, 1000, 8, 0, greyPalette(256), pixels)));
    Status st = -1;
    // Built directly and not through openBmp, which would make a plain accessor without the
    // counting.
    CountingDib a(path.c_str(), "r", &st);
    ASSERT_EQ(st, 0);
    ASSERT_EQ(a.selectSubImage(0, nullptr), 0);
    std::uint8_t v = 0;
    ASSERT_EQ(a.getRect(GrxRect{0, 999, 1, 1}, &v, 1, 0, 0), 0);
    EXPECT_EQ(v, 0) << "the last row is the first stored";
    ASSERT_EQ(a.order.size(), 1u) << "bottom-up: the last row is stored first";
    ASSERT_EQ(a.getRect(GrxRect{0, 0, 1, 1}, &v, 1, 0, 0), 0);
    // Stored row y holds y modulo 256, and the top row is stored row 999, so the value is 231.
    EXPECT_EQ(v, 999 % 256);
    // 1000 and not 1001: going on to the top row reads the 999 rows that were left and does not
    // start over with stored row 0.
    ASSERT_EQ(a.order.size(), 1000u);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(a.order[static_cast<std::size_t>(i)], i);
    std::vector<std::uint8_t> all(1000);
    ASSERT_EQ(a.getRect(GrxRect{0, 0, 1, 1000}, all.data(), 1, 0, 0), 0);
    EXPECT_EQ(a.order.size(), 1000u) << "read again, nothing more comes from the file";
    // Delivered row y is stored row 999 - y, so the values run from 231 at the top to 0 at the
    // bottom.
    for (int y = 0; y < 1000; ++y) ASSERT_EQ(all[static_cast<std::size_t>(y)], (999 - y) % 256);
}

}  // namespace
