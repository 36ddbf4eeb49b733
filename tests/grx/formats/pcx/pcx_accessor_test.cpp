/*
 * Checks the PCX accessor in both directions: files made by ppmtopcx, by ImageMagick or byte by
 * byte are read and compared with pcxtoppm or known values, and files the accessor writes are read
 * back by it and by the tools. Reading goes from a path through open and readPage to a Page, which
 * toRgb turns into RGB triples so that pages of different types compare with a tool's output.
 * Writing goes through written, which inserts the image, sets map and resolution, puts the rows
 * from the top down and syncs. Opening and selecting subimage 0 are separate steps with separate
 * statuses, and several tests pin which of the two refuses a file.
 */
#include "source/grx/formats/pcx/pcx_accessor.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/grx/formats/streamformat_support.h"

namespace {

using grx::Status;
using streamtest::Bytes;
using streamtest::Handle;
using streamtest::Page;
using streamtest::Pnm;
using streamtest::tool;
using testsupport::TempDir;

// The Handle owns the accessor that openPcx returns and releases it at the end of its scope, which
// for a writer matters to when the file is finished.
Handle open(const std::string& path, const char* mode, Status* status) {
    return Handle(grx::openPcx(nullptr, nullptr, path.c_str(), mode, status));
}

// The pixels of a page as RGB triples, as pcxtoppm gives them.
Bytes toRgb(const Page& p) {
    Bytes rgb;
    // A page without a type becomes an empty string, matches neither name below and is treated as
    // palette indices.
    std::string type = p.type ? p.type : "";
    for (int y = 0; y < p.height; ++y) {
        const std::uint8_t* row = p.rows.data() + static_cast<std::size_t>(y) * p.rowBytes;
        for (int x = 0; x < p.width; ++x) {
            if (type == "RGB") {
                rgb.insert(rgb.end(), row + 3 * x, row + 3 * x + 3);
            } else if (type == "SINGLE" && p.depth == 1) {
                // Bits run from the high end of each byte and a set bit is black. Pixel 10 is in
                // byte 1, shifted down by 5.
                std::uint8_t v = (row[x / 8] >> (7 - x % 8)) & 1 ? 0 : 255;
                rgb.insert(rgb.end(), {v, v, v});
            } else if (type == "SINGLE") {
                rgb.insert(rgb.end(), {row[x], row[x], row[x]});
            } else {
                // Anything else counts as one-byte indices, each looked up in the page's own map,
                // so a wrong map shows up as wrong pixels.
                Bytes one = streamtest::throughMap(Bytes{row[x]}, p.map);
                rgb.insert(rgb.end(), one.begin(), one.end());
            }
        }
    }
    return rgb;
}

// An RGB image of the given colours, in stripes and noise.
Pnm colourImage(int w, int h, const std::vector<ColorEntry>& colours) {
    // Pixels are drawn as indices and then looked up, so no colour outside the list can appear.
    // That bounds the number of colours ppmtopcx finds, and with it the layout it chooses.
    Bytes idx = streamtest::indexRows(w, h, static_cast<int>(colours.size()), 11);
    return Pnm{"P6", w, h, 255, streamtest::throughMap(idx, colours)};
}

// Holds the temporary directory and a file counter for each test, and the two ways through the
// accessor: read for whole pages and written for whole images.
class PcxAccessorTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_TOOL("ppmtopcx");
        REQUIRE_TOOL("pcxtoppm");
        REQUIRE_TOOL("convert-im6.q16");
        REQUIRE_TOOL("identify-im6.q16");
    }
    std::string save(const std::string& name, const std::string& bytes) {
        // The running number keeps names unique, so a test can save "h.pcx" twice without
        // overwriting the first file.
        std::string p = dir.file(std::to_string(++n_) + "-" + name);
        testsupport::writeFile(p, bytes);
        return p;
    }
    std::string ppmtopcx(const Pnm& image, const std::vector<std::string>& options) {
        std::vector<std::string> args = {"ppmtopcx"};
        args.insert(args.end(), options.begin(), options.end());
        // The input file must follow the options on the command line, so it is added last.
        args.push_back(save("src.ppm", image.file()));
        std::string out;
        EXPECT_EQ(tool(args, &out), "");
        return save("made.pcx", out);
    }
    Page read(const std::string& path, Status* status = nullptr, int blockRows = 0) {
        Status st = 0;
        Handle a = open(path, "r", &st);
        Page p;
        if (st == 0) st = streamtest::readPage(a.get(), &p, nullptr, blockRows);
        // A caller that passes status expects a failure and judges it itself. Without status, any
        // failure to open or read fails the test here, and the page comes back as far as it was
        // filled.
        if (status)
            *status = st;
        else
            EXPECT_EQ(st, 0) << path;
        return p;
    }
    Bytes pcxtoppm(const std::string& path) { return streamtest::toolImage({"pcxtoppm", path}).data; }

    // Writes an image through the accessor: rows of bpr bytes (padding beyond the row's bytes),
    // in rects of rectRows rows.
    std::string written(const char* keyword, int depth, int w, int h, const Bytes& rows, std::int32_t bpr, int rectRows,
                        const std::vector<ColorEntry>* map = nullptr, std::uint16_t dpi = 0) {
        std::string p = dir.file(std::to_string(++n_) + "-w.pcx");
        Status st = 0;
        Handle a = open(p, "w", &st);
        EXPECT_EQ(st, 0);
        // The image has to be inserted first, since the map, the resolution and the rows that
        // follow all apply to it.
        EXPECT_EQ(a->insertSubImage(0, static_cast<std::int16_t>(w), static_cast<std::int16_t>(h), keyword,
                                    static_cast<std::int16_t>(depth), nullptr), 0);
        if (map) {
            EXPECT_EQ(a->setColorMap(map->data(), static_cast<std::int16_t>(map->size())), 0);
        }
        if (dpi) {
            // Resolutions are in hundredths, and the vertical one is made twice the horizontal so
            // that swapped axes show: 150 gives 15000 and 30000. The 16-bit value limits dpi to
            // 327.
            EXPECT_EQ(a->setHResolution(static_cast<std::uint16_t>(dpi * 100), GRX_UNIT_INCH), 0);
            EXPECT_EQ(a->setVResolution(static_cast<std::uint16_t>(dpi * 200), GRX_UNIT_INCH), 0);
        }
        for (int y = 0; y < h; y += rectRows) {
            // The last rect takes only the rows left: 67 rows in rects of 10 end with one of 7.
            int n = std::min(rectRows, h - y);
            GrxRect r{0, static_cast<std::int16_t>(y), static_cast<std::int16_t>(w), static_cast<std::int16_t>(n)};
            // Rects go in from the top down without gaps, an order the accessor insists on, as
            // WritingRules shows.
            EXPECT_EQ(a->putRect(r, rows.data() + static_cast<std::size_t>(y) * bpr, bpr, 0, 0), 0) << "rows from " << y;
        }
        // Syncing here makes a failure to finish the file visible as a status, which releasing the
        // handle could not report.
        EXPECT_EQ(a->syncAccessor(), 0);
        return p;
    }
    TempDir dir;
    int n_ = 0;
};

TEST_F(PcxAccessorTest, ReadsWhatPpmtopcxWritesAsPcxtoppmDoes) {
    std::vector<ColorEntry> twelve = streamtest::paletteOf(12), many = streamtest::paletteOf(200);
    // The standard palette, as ppmtopcx puts it into the header of a file of one black pixel.
    std::string one = ppmtopcx(Pnm{"P6", 1, 1, 255, Bytes(3, 0)}, {"-stdpalette"});
    std::string oneBytes = testsupport::readFile(one);
    std::vector<ColorEntry> standard(16);
    for (int i = 0; i < 16; ++i) {
        // The header palette starts at byte 16 with three bytes an entry. The cast to unsigned
        // char keeps bytes above 127 from turning negative, and 257 widens a byte to 16 bits: 255
        // becomes 65535.
        auto c = [&](int k) { return static_cast<std::uint16_t>(static_cast<unsigned char>(oneBytes[16 + 3 * i + k]) * 257); };
        standard[static_cast<std::size_t>(i)] = {c(0), c(1), c(2)};
    }
    // 100 one-bit pixels take 13 bytes a row, the last with 4 unused bits, for 31 rows.
    Bytes bits(static_cast<std::size_t>(13) * 31);
    for (std::size_t i = 0; i < bits.size(); ++i) bits[i] = static_cast<std::uint8_t>(i * 37);
    // The width column differs from the image's where pixels are stored in less than a byte and
    // the width is odd: 101 in four planes is delivered as 102, and 61 packed as 62. The 8-bit
    // file keeps its 101.
    struct Case {
        const char* name;
        Pnm image;
        std::vector<std::string> options;
        const char* type;
        int width;  // as delivered
    } cases[] = {
        {"-8bit", colourImage(101, 43, twelve), {"-8bit"}, "PALETTECOLOR", 101},
        {"-8bit of 200 colours", colourImage(64, 40, many), {}, "PALETTECOLOR", 64},
        {"-24bit", colourImage(77, 31, many), {"-24bit"}, "RGB", 77},
        {"-planes 4", colourImage(101, 29, twelve), {"-planes", "4"}, "PALETTECOLOR", 102},
        {"-packed of 12 colours", colourImage(61, 20, twelve), {"-packed"}, "PALETTECOLOR", 62},
        {"-stdpalette", colourImage(50, 22, standard), {"-stdpalette"}, "PALETTECOLOR", 50},
        {"bitonal", Pnm{"P4", 100, 31, 1, bits}, {}, "SINGLE", 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = ppmtopcx(c.image, c.options);
        Page p = read(path);
        EXPECT_EQ(std::string(p.type ? p.type : ""), c.type);
        EXPECT_EQ(p.width, c.width);
        Bytes want = pcxtoppm(path);
        Bytes got = toRgb(p);
        // pcxtoppm gives the stored width; the even width delivered adds a column.
        if (p.width != c.image.width) {
            // Drops the extra column row by row: of 102 * 3 = 306 bytes the first 303 are kept.
            // Without this each row after the first would be shifted against the tool's.
            Bytes cut;
            for (int y = 0; y < p.height; ++y)
                cut.insert(cut.end(), got.begin() + y * p.width * 3, got.begin() + (y * p.width + c.image.width) * 3);
            got = cut;
        }
        EXPECT_EQ(got, want);
    }
}

// The colour count steers ppmtopcx: 3 colours need two bits and 7 need three, as separate planes
// or, with -packed, side by side in a byte.
TEST_F(PcxAccessorTest, PlaneAndDepthMixesItCannotDeliverAreRefused) {
    struct Case {
        const char* name;
        int colours;
        std::vector<std::string> options;
    } cases[] = {
        {"two 1-bit planes", 3, {}},
        {"three 1-bit planes", 7, {}},
        {"packed 2-bit", 3, {"-packed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = ppmtopcx(colourImage(30, 10, streamtest::paletteOf(c.colours)), c.options);
        Status st = 0;
        Handle a = open(path, "r", &st);
        // Such files have a valid header, so opening succeeds and only the selection of the
        // subimage refuses them.
        ASSERT_EQ(st, 0);
        EXPECT_EQ(a->selectSubImage(0, nullptr), GRX_ERR_RANGE);
    }
}

TEST_F(PcxAccessorTest, ReadsImageMagickPaletteAndRgbFiles) {
    Pnm src = colourImage(90, 50, streamtest::paletteOf(200));
    std::string ppm = save("im.ppm", src.file());
    struct Case {
        const char* name;
        std::vector<std::string> options;
        const char* type;
    } cases[] = {{"palette", {"-type", "Palette"}, "PALETTECOLOR"}, {"RGB", {"-type", "TrueColor"}, "RGB"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string pcx = dir.file(std::to_string(++n_) + ".pcx");
        std::vector<std::string> args = {"convert-im6.q16", ppm};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(pcx);
        ASSERT_EQ(tool(args), "");
        Page p = read(pcx);
        EXPECT_EQ(std::string(p.type), c.type);
        EXPECT_EQ(toRgb(p), pcxtoppm(pcx));
        // Comparing with the source as well catches a mistake that the accessor and pcxtoppm might
        // share. It can be exact because both layouts store these colours without loss.
        EXPECT_EQ(toRgb(p), src.data);
    }
}

// A hand-built header of an 8-bit one-plane image, its rows and what follows them.
std::string handBuilt(int w, int h, int version, int bpl, const Bytes& pixels, const std::string& tail = "",
                      int hres = 72, int vres = 72, int bits = 8, int planes = 1) {
    // Starts from a header of zeros, so fields not set below, among them xmin and ymin, stay 0.
    std::string f(128, '\0');
    // Stores a 16-bit field with the low byte first, as PCX does.
    auto put = [&](int at, int v) {
        f[at] = static_cast<char>(v & 0xFF);
        f[at + 1] = static_cast<char>((v >> 8) & 0xFF);
    };
    f[0] = 10;
    f[1] = static_cast<char>(version);
    f[2] = 0;  // not encoded
    f[3] = static_cast<char>(bits);
    // The header holds the last column and row, not the size: width 8 is stored as 7. Width 0
    // stores 0xFFFF, which is -1 as a signed field and gives the case of xmax below xmin.
    put(8, w - 1);
    put(10, h - 1);
    put(12, hres);
    put(14, vres);
    // Entry 1 starts at i = 3, so its red is 3 * 5 + 1 = 16, the value the palette test looks for.
    // Entry 0 has red 1.
    for (int i = 0; i < 48; ++i) f[16 + i] = static_cast<char>(i * 5 + 1);
    f[65] = static_cast<char>(planes);
    // Bytes per line count one plane only, so a scan line takes planes times this number.
    put(66, bpl);
    put(68, 1);
    // Byte 2 declares the data as not encoded, so the pixels follow as they are and can be located
    // by plain offsets.
    f.append(pixels.begin(), pixels.end());
    return f + tail;
}

TEST_F(PcxAccessorTest, PalettesComeFromTheEndTheHeaderOrTheDefault) {
    Bytes px = streamtest::indexRows(8, 4, 256);
    // The trailing palette is a marker byte 12 and then 256 entries of three bytes, 769 bytes in
    // all. Entry 1 takes its red from i = 3, which is 255 - 3 = 252.
    std::string block(1, '\x0c');
    for (int i = 0; i < 768; ++i) block += static_cast<char>(255 - i % 256);
    Status st = 0;
    Page withMarker = read(save("m.pcx", handBuilt(8, 4, 5, 8, px, block)));
    ASSERT_EQ(withMarker.map.size(), 256u);
    EXPECT_EQ(withMarker.map[1].red, 252 * 257);
    EXPECT_EQ(withMarker.rows, px);
    for (int version : {5, 2}) {
        SCOPED_TRACE(version);
        // The tail is as long as a palette block but begins with 1 instead of 12, so version 5
        // must fall back to the header just as version 2 does.
        Page header = read(save("h.pcx", handBuilt(8, 4, version, 8, px, std::string(769, '\x01'))));
        ASSERT_EQ(header.map.size(), 256u);
        EXPECT_EQ(header.map[1].red, 16 * 257) << "entry 1 of the header palette";
        EXPECT_EQ(header.map[16].red, 0) << "beyond the header's 16 entries: black";
        EXPECT_EQ(header.map[255].green, 0);
    }
    // A status is passed because the read is meant to fail: 8-bit pixels need more colours than
    // the default palette has.
    read(save("v3.pcx", handBuilt(8, 4, 3, 8, px)), &st);
    EXPECT_EQ(st, GRX_ERR_PIXEL_TYPE) << "version 3 has a 16-colour default only";
    // 16 colours (4 bits) in version 3 take the default palette; in version 5 the header's, even
    // when a data byte 12 stands where the 256-colour palette's marker would be.
    Bytes packed(4 * 4 + 769, 0x21);
    // Eight 4-bit pixels take 4 bytes, so four rows end at byte 16. The 12 placed there lies 769
    // bytes before the end of the file, just where a palette marker would be.
    packed[4 * 4] = 12;
    Page v3 = read(save("v3-16.pcx", handBuilt(8, 4, 3, 4, packed, "", 72, 72, 4)));
    ASSERT_EQ(v3.map.size(), 16u);
    EXPECT_EQ(v3.map[1].blue, 127 * 257);
    // The byte 0x21 holds two pixels with the left one in the high half: 2, then 1.
    EXPECT_EQ(v3.rows[0], 2);
    EXPECT_EQ(v3.rows[1], 1);
    Page v5 = read(save("v5-16.pcx", handBuilt(8, 4, 5, 4, packed, "", 72, 72, 4)));
    ASSERT_EQ(v5.map.size(), 16u);
    EXPECT_EQ(v5.map[0].red, 1 * 257);
}

TEST_F(PcxAccessorTest, DamagedHeadersAreRefused) {
    Bytes px(64 * 4, 7);
    struct Case {
        const char* name;
        std::string bytes;
        // A refusal comes at one of two stages: a bad version, manufacturer or length stops the
        // open, bad geometry only the selection. Where opening fails, atSelect is not looked at.
        // The scan line case has 3 * 30000 = 90000 bytes.
        Status atOpen, atSelect;
    } cases[] = {
        {"bytes per line below the width", handBuilt(16, 4, 5, 15, px), 0, GRX_ERR_FORMAT},
        {"xmax below xmin", handBuilt(0, 4, 5, 8, px), 0, GRX_ERR_FORMAT},
        {"scan line over 65535 bytes", handBuilt(30000, 2, 5, 30000, px, "", 72, 72, 8, 3), 0, GRX_ERR_FORMAT},
        {"version 6", handBuilt(8, 4, 6, 8, px), GRX_ERR_FORMAT, 0},
        {"manufacturer 11", std::string(1, '\x0b') + handBuilt(8, 4, 5, 8, px).substr(1), GRX_ERR_FORMAT, 0},
        {"short header", handBuilt(8, 4, 5, 8, px).substr(0, 100), GRX_ERR_IO, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Status st = 0;
        Handle a = open(save("bad.pcx", c.bytes), "r", &st);
        EXPECT_EQ(st, c.atOpen);
        if (st == 0) {
            EXPECT_EQ(a->selectSubImage(0, nullptr), c.atSelect);
        }
    }
    // Rows cut short by the end of the file.
    Status st = 0;
    // 40 bytes are two full rows of 16 and half of a third.
    Handle a = open(save("cut.pcx", handBuilt(16, 4, 5, 16, Bytes(40, 1))), "r", &st);
    ASSERT_EQ(st, 0);
    ASSERT_EQ(a->selectSubImage(0, nullptr), 0);
    Bytes rows(64);
    EXPECT_EQ(a->getRect(GrxRect{0, 0, 16, 4}, rows.data(), 16, 0, 0), GRX_ERR_RANGE);
    // The two whole rows still read after the failed request, so a short file costs only the rects
    // that reach into the missing part.
    EXPECT_EQ(a->getRect(GrxRect{0, 0, 16, 2}, rows.data(), 16, 0, 0), 0);
}

TEST_F(PcxAccessorTest, ResolutionFieldsAreRepaired) {
    // Fields can be 0 or hold a pixel size instead of a density. With zeros the image size
    // decides: a page 8.5 inches wide has 850 pixels at 100 dpi and 1700 at 200. Fields of
    // 2550x3300 are that same page at 300 dpi, and screen sizes such as 640x480 give 75. The last
    // case shows the two fields judged apart: 301 is replaced by 75 while 299 stays.
    struct Case {
        int w, h, hres, vres;
        std::uint16_t wantH, wantV;
    } cases[] = {
        {850, 1100, 0, 0, 100, 100},   {640, 480, 640, 480, 75, 75}, {10, 10, 800, 600, 75, 75},
        {10, 10, 1024, 768, 100, 100}, {10, 10, 200, 200, 200, 200}, {1700, 2200, 0, 0, 200, 200},
        {10, 10, 2550, 3300, 300, 300}, {10, 10, 3450, 4400, 400, 400}, {10, 10, 1000, 700, 75, 75},
        {10, 10, 301, 299, 75, 299},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " at " + std::to_string(c.hres) + "x" +
                     std::to_string(c.vres));
        Status st = 0;
        // No pixel bytes follow the header: selecting the image and asking for its resolution must
        // not depend on the rows.
        Handle a = open(save("res.pcx", handBuilt(c.w, c.h, 5, c.w, Bytes(), "", c.hres, c.vres)), "r", &st);
        ASSERT_EQ(st, 0);
        std::uint16_t h = 0, v = 0;
        EXPECT_EQ(a->getResolution(GRX_UNIT_INCH, &h, &v), GRX_ERR_RANGE) << "no current subimage";
        ASSERT_EQ(a->selectSubImage(0, nullptr), 0);
        ASSERT_EQ(a->getResolution(GRX_UNIT_INCH, &h, &v), 0);
        EXPECT_EQ(h, c.wantH * 100);
        EXPECT_EQ(v, c.wantV * 100);
    }
}

TEST_F(PcxAccessorTest, WrittenFilesReadBackHereAndThroughTheTools) {
    // An odd width that is also no multiple of 8 exercises the row ends: a bitonal row takes 26
    // bytes, and its last byte has 5 unused bits.
    const int w = 203, h = 67;
    std::vector<ColorEntry> map = streamtest::paletteOf(180);
    Bytes idx = streamtest::indexRows(w, h, 180);
    Bytes grey = streamtest::indexRows(w, h, 256, 5);
    Bytes rgb = colourImage(w, h, streamtest::paletteOf(250)).data;
    Bytes bits((w + 7) / 8 * h);
    // i / 26 is the row number, added so that it also enters the pattern.
    for (std::size_t i = 0; i < bits.size(); ++i) bits[i] = static_cast<std::uint8_t>(i * 91 + i / 26);
    // Rows padded in the caller's buffer: the padding must not reach the file.
    auto padded = [&](const Bytes& rows, int rowBytes, int pad) {
        Bytes out;
        for (int y = 0; y < h; ++y) {
            out.insert(out.end(), rows.begin() + y * rowBytes, rows.begin() + (y + 1) * rowBytes);
            // The filler is a fixed nonzero byte, so any of it that slipped into the file would
            // change the pixels read back.
            out.insert(out.end(), static_cast<std::size_t>(pad), 0xA5);
        }
        return out;
    };
    // Each layout is written with a different rect height, from single rows to the whole image at
    // once, and with its own padding, so chunking and row step are both varied. Only the palette
    // case supplies a map.
    struct Case {
        const char* name;
        const char* keyword;
        int depth, rowBytes, pad, rectRows;
        const Bytes* rows;
        const std::vector<ColorEntry>* map;
        bool imageMagick;
    } cases[] = {
        {"bitonal", "SINGLE", 1, (w + 7) / 8, 3, 10, &bits, nullptr, false},
        {"grey", "SINGLE", 8, w, 5, 67, &grey, nullptr, true},
        {"palette", "PALETTECOLOR", 8, w, 0, 1, &idx, &map, true},
        {"RGB", "RGB", 8, 3 * w, 7, 20, &rgb, nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes rows = padded(*c.rows, c.rowBytes, c.pad);
        std::string path = written(c.keyword, c.depth, w, h, rows, c.rowBytes + c.pad, c.rectRows, c.map, 150);
        // Reads with 9 rows a block, a height none of the cases writes with, so the result cannot
        // depend on equal chunks on both sides.
        Page p = read(path, nullptr, 9);
        // The comparison is with the rows before padding. For the bitonal case it includes the
        // unused bits at each row's end.
        EXPECT_EQ(p.rows, *c.rows);
        Bytes asRgb = toRgb(p);
        EXPECT_EQ(pcxtoppm(path), asRgb);
        if (c.imageMagick) {
            std::string out;
            ASSERT_EQ(tool({"convert-im6.q16", path, "ppm:-"}, &out), "");
            EXPECT_EQ(streamtest::parsePnm(out).data, asRgb);
        }
        std::string res;
        ASSERT_EQ(tool({"identify-im6.q16", "-units", "PixelsPerInch", "-format", "%x %y", path}, &res), "");
        // The vertical value is twice the 150 passed in, as written sets it.
        EXPECT_EQ(res, "150 300");
    }
}

TEST_F(PcxAccessorTest, RectsOver64KBAndRowsOutOfOrder) {
    // 2000 RGB pixels a row: one rect of 40 rows is 240000 bytes.
    const int w = 2000, h = 90;
    Bytes rgb = colourImage(w, h, streamtest::paletteOf(240)).data;
    // 90 rows in rects of 40 make two of 240000 bytes and a last one of 10 rows, 60000 bytes.
    std::string path = written("RGB", 8, w, h, rgb, 3 * w, 40);
    Page whole = read(path);
    // Has to hold before going on, since the checks at the end use this page as the measure for
    // partial reads.
    ASSERT_EQ(whole.rows, rgb);
    std::string out;
    ASSERT_EQ(tool({"convert-im6.q16", path, "ppm:-"}, &out), "");
    EXPECT_EQ(streamtest::parsePnm(out).data, rgb);
    Status st = 0;
    Handle a = open(path, "r", &st);
    ASSERT_EQ(st, 0);
    streamtest::expectRectsInAnyOrder(a.get(), whole, 13);
    streamtest::expectThroughSmallCache(path, whole);
}

TEST_F(PcxAccessorTest, WritingRules) {
    std::string path = dir.file("rules.pcx");
    Status st = 0;
    Handle a = open(path, "w", &st);
    ASSERT_EQ(st, 0);
    // The two refused inserts, an empty image and a depth of 4, leave the accessor usable: the
    // third insert still goes in at index 0.
    EXPECT_EQ(a->insertSubImage(0, 10, 0, "SINGLE", 8, nullptr), GRX_ERR_RANGE);
    EXPECT_EQ(a->insertSubImage(0, 8, 8, "SINGLE", 4, nullptr), GRX_ERR_PIXEL_TYPE);
    ASSERT_EQ(a->insertSubImage(0, 8, 8, "PALETTECOLOR", 8, nullptr), 0);
    std::vector<ColorEntry> big = streamtest::paletteOf(257);
    // 257 is one entry more than a one-byte index can address.
    EXPECT_EQ(a->setColorMap(big.data(), 257), GRX_ERR_RANGE);
    Bytes px(64, 1);
    // Nothing has been written yet, so a rect starting at row 4 would leave a gap. The same rect
    // is accepted once rows 0 to 3 are in.
    EXPECT_EQ(a->putRect(GrxRect{0, 4, 8, 4}, px.data(), 8, 0, 0), GRX_ERR_RECT) << "the second chunk first";
    EXPECT_EQ(a->putRect(GrxRect{0, 0, 8, 4}, px.data(), 8, 0, 0), 0);
    EXPECT_EQ(a->putRect(GrxRect{0, 4, 8, 4}, px.data(), 8, 0, 0), 0);
    // The missing map is noticed only when the image is finished. The failed sync loses nothing:
    // after the map is set, a second one succeeds with the rows already given.
    EXPECT_EQ(a->syncAccessor(), GRX_ERR_NO_COLORMAP) << "a palette image needs its map";
    std::vector<ColorEntry> map = streamtest::paletteOf(2);
    ASSERT_EQ(a->setColorMap(map.data(), 2), 0);
    EXPECT_EQ(a->syncAccessor(), 0);
    // Releases the writer before the same path is opened again.
    a.reset();
    // A stored image's map cannot be written back: changing it is refused.
    a = open(path, "rw", &st);
    ASSERT_EQ(st, 0);
    ASSERT_EQ(a->selectSubImage(0, nullptr), 0);
    std::int16_t n = 0;
    ASSERT_EQ(a->getColorMapSize(&n), 0);
    // Two entries were set but 256 come back, because the palette at the end of an 8-bit file has
    // a fixed size.
    EXPECT_EQ(n, 256);
    EXPECT_EQ(a->setColorMap(map.data(), 2), GRX_ERR_RANGE);
}

TEST_F(PcxAccessorTest, WorksOnAnOpenLocalFile) {
    const int w = 40, h = 30;
    Bytes grey = streamtest::indexRows(w, h, 256);
    std::string path = dir.file("local.pcx");
    // Fills the caller's record and returns a descriptor that points to it, so the record must
    // live as long as the descriptor is used. The file is identified by its path; hFile is set to
    // -1.
    auto descriptor = [&](grx::LocalFileRecord* rec) {
        *rec = {};
        rec->hFile = -1;
        std::snprintf(rec->path, sizeof rec->path, "%s", path.c_str());
        return grx::ImageNameDescriptor{IMAGE_NAME_LOCAL_FILE, rec};
    };
    grx::LocalFileRecord rec;
    grx::ImageNameDescriptor d = descriptor(&rec);
    {
        Status st = 0;
        // The descriptor travels through the parameter that otherwise takes a path, hence the
        // cast.
        Handle a(grx::openPcx(nullptr, nullptr, reinterpret_cast<const char*>(&d), "w", &st));
        ASSERT_EQ(st, 0);
        ASSERT_EQ(a->insertSubImage(0, w, h, "SINGLE", 8, nullptr), 0);
        // No sync follows: the accessor is released at the end of this block, and the read below
        // relies on that release to complete the file.
        ASSERT_EQ(a->putRect(GrxRect{0, 0, w, h}, grey.data(), w, 0, 0), 0);
    }
    // Built again so that the second open starts from the path alone, whatever the first one left
    // in the record.
    d = descriptor(&rec);
    Status st = 0;
    Handle a(grx::openPcx(nullptr, nullptr, reinterpret_cast<const char*>(&d), "r", &st));
    ASSERT_EQ(st, 0);
    Page p;
    ASSERT_EQ(streamtest::readPage(a.get(), &p), 0);
    EXPECT_EQ(p.rows, grey);
    EXPECT_EQ(std::string(p.type), "SINGLE");
}

}  // namespace
