/*
 * Checks the GIF accessor by setting its results against known pixels and against what outside GIF
 * tools make of the same files. Input comes either from a text description turned into a file by
 * gifbuild, from other converters, or from the accessor's own writer, and some files are then
 * damaged byte by byte. Reading tests compare the raw indices where they are known, and the
 * colours reached through the map where a tool chose the indices. The byte offsets used throughout
 * rest on one layout: 13 bytes of header and screen descriptor, 768 bytes of global table, a
 * 10-byte image descriptor, then the code size. The fixture's temporary directory and counter keep
 * the files of one test apart.
 */
#include "source/grx/formats/gif/gif_accessor.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/kernel/memory.h"
#include "tests/grx/formats/streamformat_support.h"

namespace {

using grx::Status;
using streamtest::Bytes;
using streamtest::Handle;
using streamtest::Page;
using streamtest::Pnm;
using streamtest::tool;
using testsupport::TempDir;

Handle open(const std::string& path, const char* mode, Status* status) {
    return Handle(grx::openGif(nullptr, nullptr, path.c_str(), mode, status));
}

// A gifbuild description of a file: a global table, optional extensions before the image, an
// optional local table, and optionally a second image.
struct Spec {
    // The defaults describe a plain file, so a case names only the leading fields it changes:
    // Spec{50, 30, 256, false, 16} is 50 by 30 with a local table of 16.
    int width = 61, height = 37;
    int globalColours = 256;  // 0: no global table
    bool extensions = false;
    int localColours = 0;
    bool interlaced = false;
    bool secondImage = false;
};

// Components are 16 bits wide and the file holds 8, so the high byte is taken: 0xFFFF becomes 255.
// The closing "end" finishes the map, so a caller appends this text straight after a map heading.
std::string colourLines(const std::vector<ColorEntry>& map) {
    std::string s;
    char line[40];
    for (const ColorEntry& c : map) {
        std::snprintf(line, sizeof line, "\trgb %03d %03d %03d\n", c.red >> 8, c.green >> 8, c.blue >> 8);
        s += line;
    }
    return s + "end\n";
}

// Each pixel becomes exactly two hex digits with no separator, index 10 being "0a", and px must
// hold at least w * h bytes, row after row without padding.
std::string raster(int w, int h, const Bytes& px) {
    std::string s = "image bits " + std::to_string(w) + " by " + std::to_string(h) + " hex\n";
    char hex[3];
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            std::snprintf(hex, sizeof hex, "%02x", px[static_cast<std::size_t>(y) * w + x]);
            s += hex;
        }
        s += "\n";
    }
    return s;
}

// The text follows the order of the blocks in the file: screen, global map, extensions, then the
// image with its own map and raster.
std::string description(const Spec& sp, const Bytes& px) {
    std::string s = "screen width " + std::to_string(sp.width) + "\nscreen height " + std::to_string(sp.height) + "\n";
    if (sp.globalColours) {
        s += "screen colors " + std::to_string(sp.globalColours) + "\nscreen background 0\npixel aspect byte 0\n";
        s += "screen map\n" + colourLines(streamtest::paletteOf(sp.globalColours));
    }
    if (sp.extensions)
        s += "comment\na comment before the image\nend\n"
             "graphics control\n\tdisposal mode 0\n\tuser input flag off\n\tdelay 5\n\ttransparent index -1\nend\n";
    s += "image\nimage left 0\nimage top 0\n";
    if (sp.interlaced) s += "image interlaced\n";
    if (sp.localColours) {
        std::vector<ColorEntry> local = streamtest::paletteOf(sp.localColours);
        // With red and blue exchanged, the local table differs from the global one wherever those
        // two differ, so a reader that takes the wrong table gives other colours than giftopnm.
        for (ColorEntry& c : local) std::swap(c.red, c.blue);
        s += "image map\n" + colourLines(local);
    }
    s += raster(sp.width, sp.height, px) + "\n";
    if (sp.secondImage) {
        // The second image holds the same pixels in reverse order, so it can be told from the
        // first while its size stays the same.
        Bytes other(px.rbegin(), px.rend());
        s += "image\n" + raster(sp.width, sp.height, other) + "\n";
    }
    return s;
}

class GifAccessorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // All six tools are asked for before each test, even if that test runs just one of them.
        REQUIRE_TOOL("gifbuild");
        REQUIRE_TOOL("giftopnm");
        REQUIRE_TOOL("giftext");
        REQUIRE_TOOL("gif2rgb");
        REQUIRE_TOOL("pamtogif");
        REQUIRE_TOOL("convert-im6.q16");
    }
    std::string save(const std::string& name, const std::string& bytes) {
        std::string p = dir.file(name);
        testsupport::writeFile(p, bytes);
        return p;
    }
    // A file gifbuild builds from the description.
    std::string built(const Spec& sp, const Bytes& px) {
        // The counter gives each call its own pair of files, b1.txt and b1.gif for the first, so a
        // test can build several without overwriting one.
        std::string name = "b" + std::to_string(++n_);
        std::string text = save(name + ".txt", description(sp, px));
        std::string gif;
        // The GIF is what the tool prints, caught in a string. EXPECT is used since ASSERT returns
        // without a value and cannot stand in a function that returns a string.
        EXPECT_EQ(tool({"gifbuild", text}, &gif), "");
        return save(name + ".gif", gif);
    }
    // Writes a palette image through the accessor; the map is set before the rows, in rects of
    // rectRows rows.
    std::string written(const std::string& name, int w, int h, const Bytes& px, const std::vector<ColorEntry>& map,
                        int rectRows = 16) {
        std::string p = dir.file(std::to_string(++n_) + "-" + name);
        Status st = 0;
        Handle a = open(p, "w", &st);
        EXPECT_EQ(st, 0);
        // The calls go in the order image, map, rows. Sizes are narrowed to 16 bits, so w and h
        // must stay at or below 32767.
        EXPECT_EQ(a->insertSubImage(0, static_cast<std::int16_t>(w), static_cast<std::int16_t>(h), "PALETTECOLOR", 8, nullptr), 0);
        EXPECT_EQ(a->setColorMap(map.data(), static_cast<std::int16_t>(map.size())), 0);
        for (int y = 0; y < h; y += rectRows) {
            // The last rect takes what is left: 31 rows in rects of 8 go out as 8, 8, 8 and 7.
            int rows = std::min(rectRows, h - y);
            GrxRect r{0, static_cast<std::int16_t>(y), static_cast<std::int16_t>(w), static_cast<std::int16_t>(rows)};
            EXPECT_EQ(a->putRect(r, px.data() + static_cast<std::size_t>(y) * w, w, 0, 0), 0);
        }
        // Syncing here gives a status that can be checked; the handle is destroyed on return,
        // where no error could be reported.
        EXPECT_EQ(a->syncAccessor(), 0);
        return p;
    }
    TempDir dir;
    // Raised before use, so names start at 1. The test framework builds a new fixture for each
    // test, which starts the count again.
    int n_ = 0;
};

// The pixels a file holds, as giftopnm gives them.
Bytes giftopnm(const std::string& path) { return streamtest::toolImage({"giftopnm", path}).data; }

// Each file is checked twice: the indices against the ones fed to gifbuild, and the colours
// against giftopnm, which catches a wrong map even when the indices are right.
TEST_F(GifAccessorTest, ReadsWhatGifbuildWritesAsGiftopnmDoes) {
    struct Case {
        const char* name;
        Spec spec;
        const char* options;  // the map the pixels are seen through
    } cases[] = {
        {"plain", Spec{}, nullptr},
        {"comment and graphic control first", Spec{77, 41, 256, true}, "GlobalColormap"},
        {"local table", Spec{50, 30, 256, false, 16}, "LocalColormap"},
        {"two images", Spec{40, 33, 256, true, 0, false, true}, nullptr},
        {"one row", Spec{300, 1}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The pixels must stay inside the table they are seen through: with a local table of 16
        // the indices are made for 16 colours, although the global table has 256.
        int colours = c.spec.localColours ? c.spec.localColours : 256;
        Bytes px = streamtest::indexRows(c.spec.width, c.spec.height, colours);
        std::string path = built(c.spec, px);
        Status st = 0;
        Handle a = open(path, "r", &st);
        ASSERT_EQ(st, 0);
        std::int16_t count = 0;
        a->getCount(&count);
        // One is the expected count also for the file with two images, whose first image is the
        // one compared below.
        EXPECT_EQ(count, 1);
        Page p;
        ASSERT_EQ(streamtest::readPage(a.get(), &p, c.options, 7), 0);
        EXPECT_EQ(std::string(p.type), "PALETTECOLOR");
        EXPECT_EQ(p.depth, 8);
        EXPECT_EQ(p.rows, px);
        ASSERT_EQ(p.map.size(), static_cast<std::size_t>(colours));
        EXPECT_EQ(streamtest::throughMap(p.rows, p.map), giftopnm(path));
        // The entry serves only as two 16-bit places for the results; what matters is the status.
        ColorEntry e;
        EXPECT_EQ(a->getResolution(GRX_UNIT_INCH, &e.red, &e.green), GRX_ERR_DISPLAY);
    }
}

TEST_F(GifAccessorTest, ReadsImageMagickFilesOf256Colours) {
    // More than 128 colours, so that the table has 256 entries.
    const int w = 97, h = 71;
    Bytes rgb(static_cast<std::size_t>(w) * h * 3);
    for (int i = 0; i < w * h; ++i) {
        // v runs from 0 to 199 and is stored as red, so there are 200 distinct colours, which need
        // a table of 256 because table sizes are powers of two. Blue wraps from v = 171 on: 199
        // gives 298, stored as 42.
        int v = (i * 7 + i / w * 13) % 200;
        rgb[3 * i] = static_cast<std::uint8_t>(v);
        rgb[3 * i + 1] = static_cast<std::uint8_t>(255 - v);
        rgb[3 * i + 2] = static_cast<std::uint8_t>(v * 3 / 2);
    }
    std::string pnm = save("photo.ppm", Pnm{"P6", w, h, 255, rgb}.file());
    std::string gif = dir.file("photo.gif");
    ASSERT_EQ(tool({"convert-im6.q16", pnm, "-colors", "256", gif}), "");
    Status st = 0;
    Handle a = open(gif, "r", &st);
    ASSERT_EQ(st, 0);
    Page p;
    ASSERT_EQ(streamtest::readPage(a.get(), &p), 0);
    ASSERT_EQ(p.map.size(), 256u);
    // ImageMagick chooses the order of its table, so no expected indices exist and only the
    // colours can be compared.
    EXPECT_EQ(streamtest::throughMap(p.rows, p.map), giftopnm(gif));
}

TEST_F(GifAccessorTest, FilesItCannotReadAreRefused) {
    Bytes px = streamtest::indexRows(20, 10, 16);
    // A bitonal pamtogif file has a table of two entries.
    Bytes bits(static_cast<std::size_t>(3) * 10, 0x5A);
    // A P4 row is padded to whole bytes, so 20 pixels take 3 bytes and the ten rows take 30.
    std::string pbm = save("bits.pbm", Pnm{"P4", 20, 10, 1, bits}.file());
    std::string twoEntries;
    ASSERT_EQ(tool({"pamtogif", pbm}, &twoEntries), "");
    std::string good = testsupport::readFile(built(Spec{20, 10}, px));
    std::string badSize[2] = {good, good};
    // This is 791, the offset of the code size byte. It holds because the file has 256 global
    // entries and no extension before the image; the next check confirms it by finding the image
    // separator 0x2C at 781.
    std::size_t codeSizeAt = 13 + 768 + 10;
    ASSERT_EQ(good[codeSizeAt - 10], 0x2C);
    badSize[0][codeSizeAt] = 0;
    badSize[1][codeSizeAt] = 12;
    std::string noWidth = good;
    // The width is the two bytes at 5 and 6 of the image descriptor, here 786 and 787, and both
    // must be cleared to make it 0.
    noWidth[codeSizeAt - 10 + 5] = noWidth[codeSizeAt - 10 + 6] = 0;
    // For the case without a global table, the top bit of byte 10 is cleared and the 768 table
    // bytes are cut out as well, so that the image descriptor follows the 13 leading bytes
    // directly and the rest stays well formed.
    struct Case {
        const char* name;
        std::string bytes;
        bool atOpen;  // refused when opened, else when the image is selected
    } cases[] = {
        {"two entries (pamtogif)", twoEntries, true},
        {"16 entries", testsupport::readFile(built(Spec{20, 10, 16}, px)), true},
        {"no global table", good.substr(0, 10) + char(good[10] & 0x7F) + good.substr(11, 2) + good.substr(13 + 768), true},
        {"interlaced", testsupport::readFile(built(Spec{20, 10, 256, false, 0, true}, px)), false},
        {"code size 0", badSize[0], false},
        {"code size 12", badSize[1], false},
        {"width 0", noWidth, false},
        {"not GIF", "GIX87a" + good.substr(6), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = save("refused.gif", c.bytes);
        Status st = 0;
        Handle a = open(path, "r", &st);
        if (c.atOpen) {
            EXPECT_EQ(st, GRX_ERR_FORMAT);
            continue;
        }
        // The remaining cases have a sound header and global table, so opening succeeds and the
        // fault shows when the image itself is looked at.
        ASSERT_EQ(st, 0);
        EXPECT_EQ(a->selectSubImage(0, nullptr), GRX_ERR_FORMAT);
        // A failed selection must not leave the image marked as selected, or the second call would
        // succeed.
        EXPECT_EQ(a->selectSubImage(0, nullptr), GRX_ERR_FORMAT) << "and again";
    }
}

TEST_F(GifAccessorTest, DamagedDataFailsWithoutBytesFromBeyondIt) {
    Bytes px = streamtest::indexRows(64, 40, 256);
    std::string good = testsupport::readFile(built(Spec{64, 40}, px));
    // The data cut after the first sub-block: its terminator ends the rows early.
    std::size_t data = 13 + 768 + 10;
    // Keeps everything up to and including the code size byte at 791, so the next byte to append
    // is the first sub-block's length.
    std::string cut = good.substr(0, data + 1);
    // Without the cast, a length above 127 would turn negative where char is signed and then
    // become a huge size.
    std::size_t first = static_cast<unsigned char>(good[data + 1]);
    // Copies the length byte together with its data, hence first + 1. The explicit length 2 is
    // needed because the string would otherwise end at the zero byte and lose both terminator and
    // trailer.
    cut += good.substr(data + 1, first + 1) + std::string("\0;", 2);
    // The second case ends in the middle of the data: of its 891 bytes, one is the code size, one
    // a sub-block length and 98 are data.
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {{"terminator after one sub-block", cut}, {"file cut short", good.substr(0, data + 100)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Status st = 0;
        Handle a = open(save("damaged.gif", c.bytes), "r", &st);
        ASSERT_EQ(st, 0);
        ASSERT_EQ(a->selectSubImage(0, nullptr), 0);
        Bytes rows(64 * 40);
        EXPECT_EQ(a->getRect(GrxRect{0, 0, 64, 40}, rows.data(), 64, 0, 0), GRX_ERR_IO);
        // A failed read must not spoil later ones. Row 0 needs at most a clear code and 64 codes
        // of 9 bits, 585 bits or 74 bytes, so it fits even in the 98 bytes of the shorter file.
        EXPECT_EQ(a->getRect(GrxRect{0, 0, 64, 1}, rows.data(), 64, 0, 0), 0) << "the first row is there";
    }
}

// LZW codes build on those before them, so an earlier row cannot be decoded from where a later one
// ended. Asking for rows out of order therefore tests that the reader gets back to the right
// place.
TEST_F(GifAccessorTest, RectsInAnyOrderGiveTheirOwnRows) {
    const int w = 800, h = 640;  // larger than the smallest block cache
    Bytes px = streamtest::indexRows(w, h, 256);
    std::string path = written("big.gif", w, h, px, streamtest::paletteOf(256), 100);
    Status st = 0;
    Handle a = open(path, "r", &st);
    ASSERT_EQ(st, 0);
    Page whole;
    ASSERT_EQ(streamtest::readPage(a.get(), &whole), 0);
    // The whole page must be right first, since it is the reference for the two helpers at the
    // end.
    ASSERT_EQ(whole.rows, px);
    // Rows 10-19, then 0-9: each its own.
    Bytes got(static_cast<std::size_t>(w) * 10);
    ASSERT_EQ(a->getRect(GrxRect{0, 10, w, 10}, got.data(), w, 0, 0), 0);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), px.begin() + 10 * w));
    ASSERT_EQ(a->getRect(GrxRect{0, 0, w, 10}, got.data(), w, 0, 0), 0);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), px.begin()));
    streamtest::expectRectsInAnyOrder(a.get(), whole, 37);
    a.reset();
    streamtest::expectThroughSmallCache(path, whole);
}

// Walks the data sub-blocks of a file written here: every one but the last holds 254 bytes, the
// last its true length, then the terminator, the trailer and the end of the file. Answers the
// last sub-block's length.
int lastSubBlock(const std::string& f) {
    // Offset 792, the length byte of the first sub-block. It fits only files with a 256-entry
    // global table and no extensions.
    std::size_t at = 13 + 768 + 10 + 1;
    // -1 stands for no sub-block seen yet, and is also the answer when the data is empty.
    int last = -1;
    while (at < f.size()) {
        int n = static_cast<unsigned char>(f[at]);
        if (n == 0) break;
        // A length is judged only once another sub-block follows it: with 254, 254, 31 the two
        // full ones are checked and 31 is not.
        if (last != -1 && last != 254) ADD_FAILURE() << "a sub-block of " << last << " bytes before the last";
        last = n;
        at += 1 + static_cast<std::size_t>(n);
    }
    // at stands on the terminator here. If the file ran out before one was found, at is already at
    // or past the end and this check fails too.
    EXPECT_EQ(at + 2, f.size()) << "the terminator and the trailer end the file";
    if (at + 1 < f.size()) {
        EXPECT_EQ(f[at + 1], ';');
    }
    return last;
}

// Every written file is read by the accessor, by giftopnm and by gif2rgb, so a mistake shared by
// the writer and reader here would still show up.
TEST_F(GifAccessorTest, WrittenFilesReadBackHereAndThroughGiflib) {
    struct Case {
        const char* name;
        int w, h, colours, rectRows;
    } cases[] = {
        {"16 colours", 45, 31, 16, 8},
        {"256 colours in one rect", 128, 90, 256, 90},
        {"one colour", 3, 2, 1, 1},
        {"one row a rect", 257, 9, 200, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes px = streamtest::indexRows(c.w, c.h, c.colours);
        std::vector<ColorEntry> map = streamtest::paletteOf(c.colours);
        std::string path = written("w.gif", c.w, c.h, px, map, c.rectRows);
        Status st = 0;
        Handle a = open(path, "r", &st);
        ASSERT_EQ(st, 0);
        Page p;
        ASSERT_EQ(streamtest::readPage(a.get(), &p), 0);
        EXPECT_EQ(p.rows, px);
        ASSERT_EQ(p.map.size(), 256u) << "the table always has 256 entries";
        std::vector<ColorEntry> padded = map;
        // Unused entries are expected to be black, so a map of 16 is followed by 240 zero entries.
        padded.resize(256, ColorEntry{0, 0, 0});
        for (int i = 0; i < 256; ++i)
            EXPECT_TRUE(p.map[i].red == padded[i].red && p.map[i].green == padded[i].green && p.map[i].blue == padded[i].blue)
                << "entry " << i;
        Bytes rgb = streamtest::throughMap(px, map);
        EXPECT_EQ(giftopnm(path), rgb);
        std::string raw = path + ".rgb";
        // With -1, gif2rgb writes a single file of interleaved RGB bytes, the same layout as the
        // expected colours.
        ASSERT_EQ(tool({"gif2rgb", "-1", "-o", raw, path}), "");
        std::string got = testsupport::readFile(raw);
        EXPECT_EQ(Bytes(got.begin(), got.end()), rgb);
        std::string text;
        ASSERT_EQ(tool({"giftext", path}, &text), "");
        EXPECT_NE(text.find("GIF file terminated normally"), std::string::npos) << text;
        std::string f = testsupport::readFile(path);
        EXPECT_EQ(f.substr(0, 6), "GIF87a");
        // 0xF7 has the global table bit set and 7 in its low three bits, which means 2 to the
        // power 8, or 256 entries.
        EXPECT_EQ(static_cast<unsigned char>(f[10]), 0xF7);
        lastSubBlock(f);
    }
}

// When the codes end exactly at a sub-block's edge, the terminator must follow at once. An empty
// extra sub-block would be taken for the terminator, and the end-of-file check in lastSubBlock
// would fail.
TEST_F(GifAccessorTest, TheLastSubBlockKeeps254WhenTheCodesFillItExactly) {
    bool full = false, partial = false;
    std::vector<ColorEntry> map = streamtest::paletteOf(256);
    // The compressed length cannot be predicted from the width, so widths are tried until both a
    // full and a partly filled last sub-block have turned up. The two checks after the loop fail
    // if the search found only one kind.
    for (int w = 40; w < 2000 && !(full && partial); ++w) {
        Bytes px = streamtest::indexRows(w, 3, 256, static_cast<unsigned>(w));
        std::string path = written("fill.gif", w, 3, px, map, 3);
        std::string f = testsupport::readFile(path);
        int last = lastSubBlock(f);
        Status st = 0;
        {
            Handle a = open(path, "r", &st);
            Page p;
            ASSERT_EQ(streamtest::readPage(a.get(), &p), 0);
            ASSERT_EQ(p.rows, px) << "width " << w;
        }
        if (last == 254) full = true;
        if (last != 254) partial = true;
    }
    EXPECT_TRUE(full) << "no width filled the last sub-block";
    EXPECT_TRUE(partial);
}

TEST_F(GifAccessorTest, MapsLandAtOffset13AlsoInModeRw) {
    const int w = 30, h = 20;
    Bytes px = streamtest::indexRows(w, h, 16);
    std::string path = written("map.gif", w, h, px, streamtest::paletteOf(16));
    std::vector<ColorEntry> other = streamtest::paletteOf(40);
    // Inverting green makes the new entries differ from the old ones, and green is the component
    // looked up in the file below.
    for (ColorEntry& e : other) e.green = static_cast<std::uint16_t>(0xFFFF - e.green);
    {
        Status st = 0;
        Handle a = open(path, "rw", &st);
        ASSERT_EQ(st, 0);
        ASSERT_EQ(a->selectSubImage(0, nullptr), 0);
        EXPECT_EQ(a->setColorMap(other.data(), 40), 0);
        Bytes rows(static_cast<std::size_t>(w) * h);
        // Reading comes after the map was replaced, so it also shows that writing the table does
        // not disturb the position or the contents of the image data.
        EXPECT_EQ(a->getRect(GrxRect{0, 0, w, h}, rows.data(), w, 0, 0), 0);
        EXPECT_EQ(rows, px);
    }
    std::string f = testsupport::readFile(path);
    EXPECT_EQ(f.substr(0, 6), "GIF87a") << "the signature stays";
    for (int i = 0; i < 256; ++i) {
        ColorEntry e = i < 40 ? other[i] : ColorEntry{0, 0, 0};
        // Entry i starts at 13 + 3 * i and green is its second byte: entry 39 has it at 131.
        // Entries from 40 on must be zero, with nothing left from earlier contents.
        EXPECT_EQ(static_cast<unsigned char>(f[13 + 3 * i + 1]), e.green >> 8) << "entry " << i;
    }
    EXPECT_EQ(giftopnm(path), streamtest::throughMap(px, other));
}

// One handle goes through refused and accepted calls in turn, so each refusal must leave the
// accessor fit for the next call. The file is then reopened to see that just the accepted values
// were stored.
TEST_F(GifAccessorTest, MapsAndTagsThatCannotBeWrittenAreRefused) {
    std::string path = dir.file("tags.gif");
    Status st = 0;
    Handle a = open(path, "w", &st);
    ASSERT_EQ(st, 0);
    EXPECT_EQ(a->insertSubImage(0, 0, 5, "PALETTECOLOR", 8, nullptr), GRX_ERR_RANGE);
    EXPECT_EQ(a->insertSubImage(0, 5, -1, "PALETTECOLOR", 8, nullptr), GRX_ERR_RANGE);
    EXPECT_EQ(a->insertSubImage(0, 8, 4, "RGB", 8, nullptr), GRX_ERR_PIXEL_TYPE);
    ASSERT_EQ(a->insertSubImage(0, 8, 4, "PALETTECOLOR", 8, nullptr), 0);
    GifAspectTag aspect{};
    ASSERT_EQ(a->getTag(GT_ASPECT, &aspect), 0);
    EXPECT_EQ(aspect.numerator, 64);
    EXPECT_EQ(aspect.denominator, 64);
    // The file keeps the ratio in one byte as numerator - 15 over 64, so 16 to 270 can be stored.
    // 1 and -64 fall below, 300 would need 285, and the first pair divides by zero.
    GifAspectTag bad[] = {{1, 0}, {1, 64}, {300, 64}, {-64, 64}};
    for (GifAspectTag& b : bad) EXPECT_EQ(a->setTag(GT_ASPECT, &b), GRX_ERR_RANGE) << b.numerator << "/" << b.denominator;
    std::vector<ColorEntry> big = streamtest::paletteOf(257);
    EXPECT_EQ(a->setColorMap(big.data(), 257), GRX_ERR_RANGE);
    std::vector<ColorEntry> map = streamtest::paletteOf(4);
    ASSERT_EQ(a->selectSubImage(0, "LocalColormap"), 0);
    EXPECT_EQ(a->setColorMap(map.data(), 4), GRX_ERR_RANGE) << "a local table is never written";
    ASSERT_EQ(a->selectSubImage(0, "NoColormap"), 0);
    // Setting a map is accepted under this option although the size query reports that there is
    // none.
    EXPECT_EQ(a->setColorMap(map.data(), 4), 0);
    std::int16_t n = 0;
    EXPECT_EQ(a->getColorMapSize(&n), GRX_ERR_NO_COLORMAP);
    // Selecting again without options brings back the default map, which must be in place before
    // the rows are written.
    ASSERT_EQ(a->selectSubImage(0, nullptr), 0);
    EXPECT_EQ(a->setColorMap(map.data(), 4), 0);
    TiffPositionTag pos{3, 7};
    EXPECT_EQ(a->setTag(TT_POSITION, &pos), 0);
    GifScreenTag screen{20, 30, 2};
    EXPECT_EQ(a->setTag(GT_SCREEN, &screen), 0);
    Bytes px = streamtest::indexRows(8, 4, 4);
    EXPECT_EQ(a->putRect(GrxRect{0, 1, 8, 2}, px.data(), 8, 0, 0), GRX_ERR_RECT) << "only the next row";
    // The refused rect above did not move the next expected row, which is still 0. After this call
    // it is 2, so repeating the rect is refused and the last one starts at px + 16, two rows of 8.
    EXPECT_EQ(a->putRect(GrxRect{0, 0, 8, 2}, px.data(), 8, 0, 0), 0);
    EXPECT_EQ(a->putRect(GrxRect{0, 0, 8, 2}, px.data(), 8, 0, 0), GRX_ERR_RECT);
    EXPECT_EQ(a->putRect(GrxRect{0, 2, 8, 2}, px.data() + 16, 8, 0, 0), 0);
    std::int16_t* list = nullptr;
    ASSERT_EQ(a->getTagList(&list, &n), 0);
    EXPECT_EQ(n, 4);
    // The list is allocated by getTagList and belongs to the caller.
    plat::GlobalFree(list);
    // The writer is closed before the same path is opened for reading.
    a.reset();

    a = open(path, "r", &st);
    ASSERT_EQ(st, 0);
    Page p;
    ASSERT_EQ(streamtest::readPage(a.get(), &p), 0);
    EXPECT_EQ(p.rows, px);
    ASSERT_EQ(a->getTag(GT_ASPECT, &aspect), 0);
    EXPECT_EQ(aspect.numerator, 64) << "the writer's aspect byte 0 reads as square pixels";
    TiffPositionTag readPos{};
    ASSERT_EQ(a->getTag(TT_POSITION, &readPos), 0);
    EXPECT_EQ(readPos.x, 3);
    EXPECT_EQ(readPos.y, 7);
    GifScreenTag readScreen{};
    ASSERT_EQ(a->getTag(GT_SCREEN, &readScreen), 0);
    EXPECT_EQ(readScreen.width, 20);
    EXPECT_EQ(readScreen.height, 30);
    EXPECT_EQ(readScreen.background, 2);
    std::int16_t fixed = 0;
    EXPECT_EQ(a->getTag(6, &fixed), 0);
    EXPECT_EQ(fixed, 32);
    EXPECT_EQ(a->getTag(2, &fixed), GRX_ERR_UNSUPPORTED);
    std::string text;
    ASSERT_EQ(tool({"giftext", path}, &text), "");
    EXPECT_NE(text.find("Left = 3, Top = 7"), std::string::npos) << text;
}

TEST_F(GifAccessorTest, AMostlyWhitePageRoundTrips) {
    const int w = 2550, h = 3300;
    Bytes px(static_cast<std::size_t>(w) * h, 0);
    // Marks every 40th row from 200 to 3080, with a start that shifts by row: row 200 has 200 % 7
    // = 4 and begins at x = 190. The rest stays 0, which gives very long runs of one index.
    for (int y = 200; y < h - 200; y += 40)
        for (int x = 150 + (y % 7) * 10; x < w - 300; x += 3) px[static_cast<std::size_t>(y) * w + x] = 1;
    std::vector<ColorEntry> map = {{0xFFFF, 0xFFFF, 0xFFFF}, {0, 0, 0}};
    std::string path = written("page.gif", w, h, px, map, 25);
    Status st = 0;
    Handle a = open(path, "r", &st);
    ASSERT_EQ(st, 0);
    Page p;
    ASSERT_EQ(streamtest::readPage(a.get(), &p), 0);
    EXPECT_TRUE(p.rows == px);
    // giftopnm gives a bitonal file as PBM: 1 = black = index 1.
    Pnm back = streamtest::toolImage({"giftopnm", path});
    ASSERT_EQ(back.magic, "P4");
    ASSERT_EQ(back.width, w);
    bool same = true;
    // PBM packs eight pixels to a byte, highest bit first: x = 10 is bit 5 of byte 1. The loops
    // stop at the first difference, so a bad page gives one failure.
    for (int y = 0; y < h && same; ++y)
        for (int x = 0; x < w && same; ++x)
            same = ((back.data[static_cast<std::size_t>(y) * back.rowBytes() + x / 8] >> (7 - x % 8)) & 1) ==
                   px[static_cast<std::size_t>(y) * w + x];
    EXPECT_TRUE(same);
}

TEST_F(GifAccessorTest, WorksOnAnOpenLocalFile) {
    Bytes px = streamtest::indexRows(33, 21, 256);
    std::string path = dir.file("local.gif");
    grx::LocalFileRecord rec{};
    rec.hFile = -1;
    std::snprintf(rec.path, sizeof rec.path, "%s", path.c_str());
    // The descriptor only points to the record, so both are declared outside the block and outlive
    // the accessor that uses them.
    grx::ImageNameDescriptor d{IMAGE_NAME_LOCAL_FILE, &rec};
    std::vector<ColorEntry> map = streamtest::paletteOf(256);
    {
        Status st = 0;
        // The name argument carries the descriptor's address instead of a path, which is why it is
        // cast.
        Handle a(grx::openGif(nullptr, nullptr, reinterpret_cast<const char*>(&d), "w", &st));
        ASSERT_EQ(st, 0);
        ASSERT_EQ(a->insertSubImage(0, 33, 21, "PALETTECOLOR", 8, nullptr), 0);
        ASSERT_EQ(a->setColorMap(map.data(), 256), 0);
        // No sync follows, unlike in the fixture's writer: closing the handle at the end of the
        // block must be enough to finish the file for giftopnm.
        ASSERT_EQ(a->putRect(GrxRect{0, 0, 33, 21}, px.data(), 33, 0, 0), 0);
    }
    EXPECT_EQ(giftopnm(path), streamtest::throughMap(px, map));
    // A fresh record is used for reading, so nothing the writer may have left in the first one can
    // help.
    grx::LocalFileRecord rec2{};
    rec2.hFile = -1;
    std::snprintf(rec2.path, sizeof rec2.path, "%s", path.c_str());
    grx::ImageNameDescriptor d2{IMAGE_NAME_LOCAL_FILE, &rec2};
    Status st = 0;
    Handle a(grx::openGif(nullptr, nullptr, reinterpret_cast<const char*>(&d2), "r", &st));
    ASSERT_EQ(st, 0);
    Page p;
    ASSERT_EQ(streamtest::readPage(a.get(), &p), 0);
    EXPECT_EQ(p.rows, px);
}

}  // namespace
