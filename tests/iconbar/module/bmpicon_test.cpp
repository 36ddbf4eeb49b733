// Icon bitmaps read from .bmp files that ImageMagick and netpbm write (every header form and
// depth the reader takes), damaged headers refused, and packed bitmaps written as .bmp files that
// the same tools read back, saved safely.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "iconbar/bmpicon.h"
#include "iconbar/memory.h"
#include "iconbar/surface.h"
#include "platform/gdi/testapi.h"
#include "platform/kernel/atomicsave.h"
#include "platform/kernel/files.h"
#include "platform/user/testapi.h"
#include "tests/iconbar/module/catalogue_fixture.h"
#include "tests/support/process.h"

using namespace mrvicn;
using testsupport::TempDir;

namespace {

// Tests icon bitmaps in both directions. For reading, a generated striped picture goes through an
// outside tool, or a small file is built byte by byte; the fixture's read() loads it, and the
// result is compared with the picture placed in the icon frame, or must be empty when the file is
// refused. For writing, packed() builds a bitmap in memory, writeBmpFile() saves it, and the bytes
// are checked directly and through the tools. The fixture counts module blocks and GDI objects, so
// a refused file must also give back what it took.
struct Rgb {
    unsigned char r, g, b;
};

// A picture as a P6 file and as the colours it holds.
struct Picture {
    // Rows run from the top down with no padding, unlike the rows of a .bmp file.
    int w = 0, h = 0;
    std::vector<Rgb> px;
    // No range check: x and y must lie inside the picture.
    Rgb at(int x, int y) const { return px[static_cast<std::size_t>(y) * w + x]; }
    // A P6 file is a text header followed by raw bytes, three for each pixel. The bytes may be
    // zero, so the result must be handled by its length and not as a C string.
    std::string ppm() const {
        std::string s = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
        for (const Rgb& c : px) s += {static_cast<char>(c.r), static_cast<char>(c.g), static_cast<char>(c.b)};
        return s;
    }
};

// A w x h picture of n colours in diagonal stripes (n = 2: black and white).
Picture stripes(int w, int h, int n) {
    Picture p{w, h, {}};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // One step right shifts the stripe by 3, one step down by 1, so neighbouring rows and
            // columns differ and a shifted or flipped picture can't pass. The odd factor 37 gives
            // each index below 256 its own red, so the picture really holds n colours once it is
            // at least n rows high.
            const int i = (x * 3 + y) % n;
            p.px.push_back(n == 2 ? (i ? Rgb{255, 255, 255} : Rgb{0, 0, 0})
                                  : Rgb{static_cast<unsigned char>(i * 37 % 256), static_cast<unsigned char>(i * 91 % 256),
                                        static_cast<unsigned char>(i * 53 % 256 + 1)});
        }
    return p;
}

// Reads four bytes, lowest first, whatever the byte order of the machine: 28 00 00 00 gives 40.
// The cast stops bytes from 128 up being extended as negative numbers. At least four bytes must
// follow the offset.
std::uint32_t le32(const std::string& s, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(s[at + i]);
    return v;
}
// Overwrites four bytes in place and never lengthens the string.
void put32(std::string& s, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}

// The icon expected from a picture drawn 1:1 into a w x h icon: the picture from (1, 1), the frame.
plat::test::Image framed(const Picture& p, int w, int h) {
    // The picture area is 3 less than the icon each way: one line of frame at the top and left,
    // two at the bottom and right. In a 24 x 24 icon a 21 x 21 picture fills 1 to 21. The picture
    // must be at least that large, as at() is called for each of these pixels.
    plat::test::Image img{w, h, std::vector<plat::COLORREF>(static_cast<std::size_t>(w) * h)};
    for (int y = 0; y < h - 3; ++y)
        for (int x = 0; x < w - 3; ++x) {
            const Rgb c = p.at(x, y);
            img.px[static_cast<std::size_t>(y + 1) * w + x + 1] = plat::RGB(c.r, c.g, c.b);
        }
    auto set = [&](int x, int y, plat::COLORREF c) { img.px[static_cast<std::size_t>(y) * w + x] = c; };
    // The inner gray column and row begin one pixel in; where they meet the white edge, white
    // wins.
    for (int y = 0; y < h; ++y) set(w - 1, y, kGray), set(w - 2, y, y == 0 ? kWhite : kGray);
    for (int x = 0; x < w; ++x) set(x, h - 1, kGray), set(x, h - 2, x == 0 ? kWhite : kGray);
    // Stops before the last column, and the next loop before the last row, so the top-right and
    // bottom-left corners stay gray.
    for (int x = 0; x < w - 1; ++x) set(x, 0, kWhite);
    for (int y = 0; y < h - 1; ++y) set(0, y, kWhite);
    return img;
}

class BmpIcons : public test::WithCatalogue {
protected:
    // The blocks are counted after the catalogue is made, so that its own blocks belong to the
    // baseline and don't look like leaks.
    void SetUp() override {
        plat::test::resetGdi();
        WithCatalogue::SetUp();
        blocks = test::liveModuleBlocks();
    }
    // The catalogue goes first, since objects it still held would be reported as leaks. The reset
    // afterwards keeps a failure here from spilling into the next test.
    void TearDown() override {
        WithCatalogue::TearDown();
        EXPECT_EQ(plat::test::gdiLeaks(), std::vector<std::string>{});
        plat::test::resetGdi();
    }
    // The icon read from the file, or an empty picture when none was made.
    plat::test::Image read(const std::string& path) {
        // Naming the file succeeds even if it doesn't exist or is damaged; only the reading can
        // fail. Callers recognise a refusal by a picture of width 0.
        BitmapFileIcon icon(catalogue);
        EXPECT_TRUE(icon.setFile(path.c_str()));
        const plat::HBITMAP bm = readBmpIcon(&icon);
        plat::test::Image img;
        if (bm) {
            EXPECT_EQ(readBmpIcon(&icon), bm) << "a loaded icon keeps its bitmap";
            EXPECT_EQ(icon.bitmap.width, icon.width());
            EXPECT_EQ(icon.bitmap.height, icon.height());
            img = plat::test::bitmapImage(bm);
        }
        // Released before the count, while the icon itself still lives. The count must match after
        // a refusal too, so it also checks the reader's early exits.
        icon.releaseBitmap();
        EXPECT_EQ(test::liveModuleBlocks(), blocks);
        return img;
    }

    long blocks = 0;
    TempDir dir;
};

// The header size and depth are asserted on the tool's output before the reader sees it, so that
// each row is known to test the form it stands for.
struct MadeFile {
    std::vector<std::string> command;  // {"convert-im6.q16", ...} or {"ppmtobmp", ...}; IN and OUT replaced
    int colours;                       // of the picture
    std::uint32_t headerSize, bits;    // what the tool is known to write
};

TEST_F(BmpIcons, FilesOfImageMagickAndNetpbmGiveThePictureInItsFrame) {
    REQUIRE_TOOL("convert-im6.q16");
    REQUIRE_TOOL("ppmtobmp");
    // Header sizes 12, 40 and 124 are the OS/2, Windows 3 and version 5 forms. The reader refuses
    // RLE8, so the 8-bit rows that could be run-length coded ask for no compression.
    const MadeFile files[] = {
        {{"convert-im6.q16", "IN", "-type", "TrueColor", "BMP3:OUT"}, 5, 40, 24},
        {{"convert-im6.q16", "IN", "-type", "TrueColor", "BMP2:OUT"}, 5, 12, 24},
        {{"convert-im6.q16", "IN", "-type", "TrueColor", "BMP:OUT"}, 5, 124, 24},
        {{"convert-im6.q16", "IN", "-type", "Palette", "BMP3:OUT"}, 5, 40, 4},
        {{"convert-im6.q16", "IN", "-type", "Palette", "BMP2:OUT"}, 5, 12, 4},
        {{"convert-im6.q16", "IN", "-type", "Palette", "BMP:OUT"}, 5, 124, 4},
        {{"convert-im6.q16", "IN", "-type", "Palette", "-compress", "None", "BMP3:OUT"}, 20, 40, 8},
        {{"convert-im6.q16", "IN", "-type", "Palette", "-compress", "None", "BMP:OUT"}, 20, 124, 8},
        {{"convert-im6.q16", "IN", "-type", "Palette", "BMP2:OUT"}, 20, 12, 8},
        {{"convert-im6.q16", "IN", "-type", "Bilevel", "BMP3:OUT"}, 2, 40, 1},
        {{"convert-im6.q16", "IN", "-type", "Bilevel", "BMP2:OUT"}, 2, 12, 1},
        {{"ppmtobmp", "-bpp", "8", "IN"}, 5, 40, 8},
        {{"ppmtobmp", "-bpp", "4", "IN"}, 5, 40, 4},
        {{"ppmtobmp", "-bpp", "24", "IN"}, 20, 40, 24},
        {{"ppmtobmp", "-os2", "IN"}, 20, 12, 8},
        {{"ppmtobmp", "-os2", "IN"}, 2, 12, 1},
    };
    int n = 0;
    for (const MadeFile& f : files) {
        // 21 is the picture area of a 24 x 24 icon, so the picture is drawn without stretching and
        // can be compared exactly.
        const Picture pic = stripes(21, 21, f.colours);
        const std::string in = dir.file("pic.ppm"), out = dir.file("icon" + std::to_string(n++) + ".bmp");
        ASSERT_TRUE(testsupport::writeFile(in, pic.ppm()));
        std::vector<std::string> argv;
        // The format prefix stays in front of the path: BMP3:OUT becomes BMP3: followed by the
        // output file.
        for (const std::string& a : f.command)
            argv.push_back(a == "IN" ? in : a == "BMP3:OUT" || a == "BMP2:OUT" || a == "BMP:OUT" ? a.substr(0, a.find(':') + 1) + out : a);
        const auto r = testsupport::run(argv);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // ppmtobmp writes to its standard output, while the other tool writes the file itself.
        // Writing the bytes out further down brings both to the same place.
        std::string bytes = f.command[0] == "ppmtobmp" ? r.out : testsupport::readFile(out);
        ASSERT_EQ(le32(bytes, 14), f.headerSize) << out;
        // The bit count lies 10 bytes into the 12-byte header and 14 into the longer ones, because
        // the short form has 16-bit sizes. Its low byte is enough for depths up to 24.
        ASSERT_EQ(bytes[14 + (f.headerSize == 12 ? 10 : 14)], static_cast<char>(f.bits)) << out;
        ASSERT_TRUE(testsupport::writeFile(out, bytes));
        EXPECT_TRUE(plat::test::sameImage(read(out), framed(pic, 24, 24), "bmpicon" + std::to_string(n))) << out;
    }
}

TEST_F(BmpIcons, AColourTableShorterThanTheBitCountIsReadByItsOwnCount) {
    REQUIRE_TOOL("convert-im6.q16");
    REQUIRE_TOOL("identify-im6.q16");
    const Picture pic = stripes(21, 21, 20);
    const std::string in = dir.file("pic.ppm"), full = dir.file("full.bmp"), shortTable = dir.file("short.bmp");
    ASSERT_TRUE(testsupport::writeFile(in, pic.ppm()));
    ASSERT_EQ(testsupport::run({"convert-im6.q16", in, "-type", "Palette", "-compress", "None", "BMP3:" + full}).exitCode, 0);
    std::string b = testsupport::readFile(full);
    // Makes sure that the tool wrote a full table, as the cut below removes entries by position.
    ASSERT_EQ(le32(b, 46), 256u);
    // The same file with only the 20 colours used: count 20, the rest of the table cut out.
    std::string cut = b.substr(0, 54 + 4 * 20) + b.substr(54 + 4 * 256);
    // The three fields must agree with the cut. The bits now start at 54 + 80 = 134 instead of
    // 1078; a reader that assumed 256 entries from the depth would take the wrong bytes as pixels.
    put32(cut, 46, 20);
    put32(cut, 10, 54 + 4 * 20);
    put32(cut, 2, static_cast<std::uint32_t>(cut.size()));
    ASSERT_TRUE(testsupport::writeFile(shortTable, cut));
    // An independent reader confirms that the shortened file is valid, so a failure afterwards
    // lies with the reader under test.
    const auto id = testsupport::run({"identify-im6.q16", "-format", "%w %h %k", shortTable});
    ASSERT_EQ(id.out, "21 21 20") << "a valid file: " << id.err;
    EXPECT_TRUE(plat::test::sameImage(read(shortTable), framed(pic, 24, 24), "bmpicon-short"));
}

// A 3 x 2 24-bit file with a 40-byte header, made by hand.
std::string smallBmp() {
    // A row of 3 pixels takes 9 bytes, padded to 12, so the file has 54 + 24 = 78 bytes. The
    // damage cases below rely on that length.
    std::string s(54 + 2 * 12, '\0');
    s[0] = 'B', s[1] = 'M';
    put32(s, 2, static_cast<std::uint32_t>(s.size()));
    put32(s, 10, 54);
    put32(s, 14, 40);
    put32(s, 18, 3);
    put32(s, 22, 2);
    // Planes and depth are 16-bit fields; the high bytes are already zero.
    s[26] = 1, s[28] = 24;
    // Gives the pixels different values, so the corner checks can tell them apart.
    for (std::size_t i = 54; i < s.size(); ++i) s[i] = static_cast<char>(i * 7);
    return s;
}

TEST_F(BmpIcons, SizesAndDamagedHeadersGiveNoBitmap) {
    const std::string path = dir.file("bad.bmp");
    ASSERT_TRUE(testsupport::writeFile(path, smallBmp()));
    const plat::test::Image good = read(path);
    ASSERT_EQ(good.width, 24);
    for (int code : {1, 3}) {  // 24 x 18 and 40 x 40: stretched inside the same frame
        catalogue->setIconSize(code);
        const plat::test::Image img = read(path);
        ASSERT_EQ(img.width, catalogue->iconWidth);
        ASSERT_EQ(img.height, catalogue->iconHeight);
        // Stretching must not move the corners: the first and last picture pixels keep their
        // colours at either size.
        EXPECT_EQ(img.at(1, 1), good.at(1, 1)) << "the top-left pixel";
        EXPECT_EQ(img.at(img.width - 3, img.height - 3), good.at(21, 21)) << "the bottom-right pixel";
        EXPECT_EQ(img.at(0, 0), kWhite);
        EXPECT_EQ(img.at(img.width - 2, img.height - 2), kGray);
    }
    // The cases below expect a width of 24 from a file that loads.
    catalogue->setIconSize(2);

    // Either one field of a good file is overwritten or the file is cut, never both, so each case
    // has a single reason to be refused.
    struct Damage {
        const char* what;
        std::size_t at;
        std::uint32_t value;                   // a 32-bit field written at at
        std::size_t keep = std::string::npos;  // or the file cut to this length
        bool loads = false;
    };
    // At 26 one value covers planes and depth: 0x100001 is 1 plane and 16 bits. Bits at 70 would
    // need 24 bytes but the file ends at 78; at 0xFFFFFFF0 a 32-bit sum with 24 wraps round to 8
    // and would seem to fit. Cutting to 54 + 23 leaves the bits one byte short.
    const Damage cases[] = {
        {"not BM", 0, 0x4D41}, {"header 20 bytes", 14, 20}, {"header 11 bytes", 14, 11},
        {"width 0", 18, 0}, {"width 40000", 18, 40000}, {"height -2", 22, 0xFFFFFFFE}, {"height 32768", 22, 32768},
        {"16 bits", 26, 0x100001}, {"32 bits", 26, 0x200001}, {"RLE8", 30, 1}, {"bit fields", 30, 3},
        {"a colour count at 24 bits is no table", 46, 300, std::string::npos, true},
        {"bits inside the headers", 10, 20}, {"bits past the end", 10, 70}, {"bits far past the end", 10, 0xFFFFFFF0},
        {"short bits", 0, 0, 54 + 23}, {"short header", 0, 0, 30}, {"no info header", 0, 0, 16}, {"empty", 0, 0, 0},
    };
    for (const Damage& d : cases) {
        std::string s = smallBmp();
        if (d.keep != std::string::npos) s.resize(d.keep);
        else put32(s, d.at, d.value);
        ASSERT_TRUE(testsupport::writeFile(path, s));
        EXPECT_EQ(read(path).width, d.loads ? 24 : 0) << d.what;
    }
    // 8 bits: more colours than 256, and a table running past the end.
    for (std::uint32_t count : {257u, 256u}) {
        // 257 is above what 8 bits can index. 256 is a legal count, but the table would end at 54
        // + 1024 = 1078 in a file of 78 bytes.
        std::string s = smallBmp();
        s[28] = 8;
        put32(s, 46, count);
        ASSERT_TRUE(testsupport::writeFile(path, s));
        EXPECT_EQ(read(path).width, 0) << count;
    }
    EXPECT_EQ(read(dir.file("missing.bmp")).width, 0);
}

// A packed 8-bit (or 4-bit) bitmap: header, the given table, bits.
std::vector<unsigned char> packed(int w, int h, int bits, std::uint32_t tableCount, std::uint32_t clrUsed) {
    // The table length and the count in the header are given apart, so that a full table can be
    // announced by 0, as the format allows.
    plat::BITMAPINFOHEADER bi;
    bi.biWidth = w;
    bi.biHeight = h;
    bi.biBitCount = static_cast<std::uint16_t>(bits);
    bi.biClrUsed = clrUsed;
    std::vector<unsigned char> out(40 + 4 * tableCount + dibRowBytes(w, bits) * h);
    std::memcpy(out.data(), &bi, 40);
    for (std::uint32_t i = 0; i < tableCount; ++i) {
        out[40 + 4 * i] = static_cast<unsigned char>(i);          // blue
        out[40 + 4 * i + 1] = static_cast<unsigned char>(255 - i);  // green
        out[40 + 4 * i + 2] = static_cast<unsigned char>(i * 3);    // red
    }
    // Keeps the remainder below from dividing by zero when there is no table.
    const std::uint32_t colours = tableCount ? tableCount : 1;
    // Each index stays inside the table. At 4 bits a byte holds two pixels, the left one in the
    // high half: with 3 colours the bits start at 52, and 52 % 3 = 1 gives 0x12.
    for (std::size_t i = 40 + 4 * tableCount; i < out.size(); ++i)
        out[i] = static_cast<unsigned char>(bits == 8 ? i % colours : (i % colours) << 4 | ((i + 1) % colours));
    return out;
}

TEST_F(BmpIcons, AnEightBitIconIsWrittenAsTheToolsReadIt) {
    REQUIRE_TOOL("identify-im6.q16");
    REQUIRE_TOOL("bmptopnm");
    BitmapFileIcon* icon = catalogue->addFileIcon(dir.file("edit.bmp").c_str(), "", "");
    ASSERT_EQ(icon, nullptr) << "no such file yet";
    const std::string path = dir.file("edit.bmp");
    ASSERT_TRUE(testsupport::writeFile(path, smallBmp()));
    icon = catalogue->addFileIcon(path.c_str(), "edit", "");
    ASSERT_NE(icon, nullptr);
    // Loaded first, so that there is a bitmap for the write to drop.
    ASSERT_NE(icon->load(), 0);
    const auto p = packed(24, 24, 8, 256, 0);
    ASSERT_EQ(writeBmpFile(p.data(), icon), 1);
    EXPECT_EQ(icon->bitmap.handle, 0) << "the icon reads its edited file again";
    const std::string b = testsupport::readFile(path);
    // 14 + 40 + 1024 + 576: file header, info header, 256 table entries and 24 rows of 24 bytes.
    EXPECT_EQ(b.size(), 1654u);
    EXPECT_EQ(le32(b, 46), 256u);
    EXPECT_EQ(le32(b, 10), 1078u);
    EXPECT_EQ(le32(b, 2), 1654u);
    EXPECT_EQ(le32(b, 34), 576u) << "image size";
    // After the file header the packed bitmap is stored unchanged except for two fields: the image
    // size at 20 becomes 576 and the colour count at 32 becomes 256. The explicit lengths are
    // needed because the literals contain zero bytes.
    EXPECT_EQ(b.substr(14), std::string(p.begin(), p.end()).replace(20, 4, "\x40\x02\0\0", 4).replace(32, 4, "\0\1\0\0", 4));
    const auto id = testsupport::run({"identify-im6.q16", "-format", "%m %w %h %k", path});
    EXPECT_EQ(id.out, "BMP3 24 24 256") << id.err;
    const auto pnm = testsupport::run({"bmptopnm", path});
    ASSERT_EQ(pnm.exitCode, 0) << pnm.err;
    // Counted from the end, which skips the text header whatever its length.
    const std::string rows = pnm.out.substr(pnm.out.size() - 24 * 24 * 3);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x) {
            // The packed rows run from the bottom up, so row y of the output is row 23 - y here.
            // At 24 pixels of 8 bits the rows have no padding.
            const unsigned idx = p[40 + 1024 + static_cast<std::size_t>(23 - y) * 24 + x];
            const std::size_t at = (static_cast<std::size_t>(y) * 24 + x) * 3;
            // The tool's output is red, green, blue, while the table holds blue first.
            ASSERT_EQ(static_cast<unsigned char>(rows[at]), idx * 3 % 256) << x << "," << y;
            ASSERT_EQ(static_cast<unsigned char>(rows[at + 1]), 255 - idx);
            ASSERT_EQ(static_cast<unsigned char>(rows[at + 2]), idx);
        }
    ASSERT_NE(icon->load(), 0);
}

TEST_F(BmpIcons, AShortTableIsPaddedAndBadHeadersOrFailedWritesKeepTheOldFile) {
    const std::string path = dir.file("pad.bmp");
    BitmapFileIcon icon(catalogue);
    ASSERT_TRUE(icon.setFile(path.c_str()));
    // Three colours at 4 bits: the header says 3, the file must have a table for all 16.
    const auto p = packed(24, 24, 4, 3, 3);
    ASSERT_EQ(writeBmpFile(p.data(), &icon), 1);
    const std::string b = testsupport::readFile(path);
    // The table takes 16 x 4 = 64 bytes, and a row of 24 pixels at 4 bits takes 12.
    ASSERT_EQ(b.size(), 14u + 40 + 64 + 12 * 24);
    EXPECT_EQ(le32(b, 46), 16u);
    EXPECT_EQ(b.substr(54, 12), std::string(p.begin() + 40, p.begin() + 52));
    EXPECT_EQ(b.substr(66, 52), std::string(52, '\0')) << "entries past the bitmap's own are zero";
    EXPECT_EQ(b.substr(118), std::string(p.begin() + 52, p.end())) << "the bits, not the table's neighbours";

    // Offsets count from the info header, since a packed bitmap has no file header; they are 14
    // less than in the damage cases for reading.
    struct Refused {
        const char* what;
        std::size_t at;
        std::uint32_t value;
    };
    const Refused refused[] = {{"header 12", 0, 12},  {"header 108", 0, 108},  {"RLE4", 16, 2},
                               {"16 bits", 14, 16},   {"width 0", 4, 0},       {"height 32768", 8, 32768},
                               {"height -24", 8, 0xFFFFFFE8}, {"17 colours", 32, 17}};
    for (const Refused& r : refused) {
        // A fresh copy each time, so the damage doesn't add up. The depth is a 16-bit field and is
        // written as two bytes; the others are 32-bit.
        auto q = p;
        if (r.at == 14) q[14] = static_cast<unsigned char>(r.value), q[15] = 0;
        else std::memcpy(q.data() + r.at, &r.value, 4);
        EXPECT_EQ(writeBmpFile(q.data(), &icon), 0) << r.what;
        EXPECT_EQ(testsupport::readFile(path), b) << r.what;
    }
    // The save fails once while writing and once while renaming. The bitmap offered is a
    // different, larger one, so any part of it reaching the old file would show in the comparison.
    for (auto step : {plat::AtomicSave::kWrite, plat::AtomicSave::kRename}) {
        plat::AtomicSave::failStep(step);
        EXPECT_EQ(writeBmpFile(packed(24, 24, 8, 256, 0).data(), &icon), 0);
        // Switched off in each round, before anything else is saved.
        plat::AtomicSave::failStep(plat::AtomicSave::kNone);
        EXPECT_EQ(testsupport::readFile(path), b);
    }
    plat::test::denyWriteAccess(path);
    EXPECT_EQ(writeBmpFile(packed(24, 24, 8, 256, 0).data(), &icon), 0);
    plat::test::denyWriteAccess(path, false);
    EXPECT_EQ(testsupport::readFile(path), b);
    // ls -A also lists names that begin with a dot. The directory belongs to this test alone, so
    // the one file must be all there is after the failures.
    const auto r = testsupport::run({"ls", "-A", dir.path()});
    EXPECT_EQ(r.out, "pad.bmp\n") << "no temporary left";
}

}  // namespace
