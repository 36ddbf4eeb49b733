/*
 * Checks the TIFF accessor from three sides: files made by ImageMagick and tiffcp, files the
 * accessor writes itself, and byte strings put together by hand. Generated sample pixels are the
 * reference. In the reading tests they pass through the tools and come back through open and
 * readPage; in the writing tests they go out through putRect and come back through tiffinfo,
 * tifftopnm or a second accessor. Files live in the fixture's temporary directory. A writing
 * handle has to be closed before its file is looked at, because closing it is what syncs the file;
 * this is why many tests keep the handle in an inner block.
 */
#include "source/grx/formats/tiff/tiff_accessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/kernel/memory.h"
#include "source/grx/formats/tiff/tiff_codecs.h"
#include "source/grx/frame/globalnew.h"
#include "tests/grx/codecs/lzw_support.h"
#include "tests/grx/formats/tiff/tiff_samples.h"
#include "tests/support/process.h"

namespace {

using grx::Accessor;
using grx::Status;
using testsupport::TempDir;
using tiffsamples::Builder;
using tiffsamples::netpbm;
using tiffsamples::tool;
using Bytes = std::vector<std::uint8_t>;

// Syncs before deleting, so leaving a scope is enough to finish a file that was being written. The
// status of that sync is dropped here; writePages, which needs it, takes the pointer out of the
// handle and syncs by itself.
struct Closer {
    void operator()(Accessor* a) const {
        if (a) {
            a->syncAccessor();
            delete a;
        }
    }
};
using Handle = std::unique_ptr<Accessor, Closer>;

// Failure is reported through status, so a test looks there and not at the handle.
Handle open(const std::string& path, const char* mode, Status* status) {
    return Handle(grx::openTiff(nullptr, nullptr, path.c_str(), mode, status));
}

// Whether this build has the codec of a TIFF compression.
bool codecBuilt(int compression) {
    // Starts true, so a compression without a probe below, such as 1 or 32773, counts as built.
    // For the others the factory is asked to make a codec and reports through the flag whether it
    // could.
    bool built = true;
    grx::Compressor* c = nullptr;
    if (compression >= 2 && compression <= 4) c = grx::makeCcittCodec(nullptr, grx::TiffCcittSetup{8, 8, 1, 0, 0, 0}, &built);
    if (compression == 5) c = grx::makeLzwCodec(nullptr, grx::TiffLzwSetup{}, &built);
    grx::globalDelete(c);
    return built;
}

// The image as the accessor delivers it: rows of getBytesPerRow bytes, read block by block.
struct Page {
    // These are the values the accessor reports, which can differ from the file's: a 101-pixel row
    // of 4-bit grey arrives as 102 pixels of 8 bits.
    std::int16_t width = 0, height = 0, depth = 0;
    // Borrowed from the accessor and not freed here, so tests compare it while the handle is still
    // open.
    const char* type = nullptr;
    Bytes rows;
    // Stays empty when the page reports no colour map.
    std::vector<ColorEntry> map;
};

// Stops at the first call that answers non-zero and returns that status. The depth has to be set
// after the page is selected and before the size is asked for, because a reduction changes the
// size: a 64-pixel bitonal row read at depth 4 is 16 pixels wide. Depth 0 leaves the page's own
// depth.
Status readPage(Accessor* a, std::int16_t index, Page* p, std::int16_t depth = 0) {
    Status s = a->selectSubImage(index, nullptr);
    if (s) return s;
    if (depth && (s = a->setDepth(depth))) return s;
    if ((s = a->getSize(&p->width, &p->height)) || (s = a->getDepth(&p->depth)) || (s = a->getPixelType(&p->type)))
        return s;
    std::int32_t bpr;
    std::int16_t bw, bh;
    if ((s = a->getBytesPerRow(p->width, &bpr)) || (s = a->getIdealBlockSize(&bw, &bh))) return s;
    // The buffer is sized from the accessor's own row length and height, so the block reads below
    // fill it exactly.
    p->rows.assign(static_cast<std::size_t>(bpr) * p->height, 0);
    // Needs a block height above 0 to move on.
    for (std::int16_t y = 0; y < p->height; y = static_cast<std::int16_t>(y + bh)) {
        // The last block is cut to the rows that are left: with 50 rows and blocks of 16, the
        // fourth call asks for 2 rows.
        std::int16_t h = static_cast<std::int16_t>(std::min<int>(bh, p->height - y));
        if ((s = a->getRect(GrxRect{0, y, p->width, h}, p->rows.data() + std::size_t(y) * bpr, bpr, 0, 0))) return s;
    }
    // A page without a colour map is no error here: a non-zero status just leaves the map empty
    // and readPage still answers 0.
    std::int16_t n = 0;
    if (a->getColorMapSize(&n) == 0) {
        p->map.resize(n);
        a->getColorMap(p->map.data(), n);
    }
    return 0;
}

// Pixels of a netpbm file as the accessor delivers them.
struct Source {
    // "P4" is bitonal, "P5" grey and "P6" RGB. writePages also derives the pixel type and depth of
    // a new page from it.
    std::string magic;
    int w, h;
    Bytes data;
    // Serves both as input for the tools and as the exact bytes expected back from tifftopnm,
    // header included.
    std::string file() const { return netpbm(magic.c_str(), w, h, data); }
};

// Rows are packed eight pixels to a byte, highest bit first, and a 1 bit is black, as the P4
// format has it.
Source bitonal(int w, int h) { return {"P4", w, h, tiffsamples::bitonalRows(w, h)}; }
Source grey(int w, int h) { return {"P5", w, h, tiffsamples::greyRows(w, h)}; }
// Three samples to a pixel, so a row of w pixels takes 3 * w bytes.
Source rgb(int w, int h) { return {"P6", w, h, tiffsamples::greyRows(w, h, 3)}; }

class TiffAccessorTest : public ::testing::Test {
protected:
    // A derived fixture that has its own SetUp must call this one first and then ask IsSkipped, as
    // ChangeTest does.
    void SetUp() override {
        REQUIRE_TOOL("tiffcp");
        REQUIRE_TOOL("tiffinfo");
        REQUIRE_TOOL("tifftopnm");
        REQUIRE_TOOL("convert-im6.q16");
    }
    std::string save(const std::string& name, const std::string& bytes) {
        std::string p = dir.file(name);
        testsupport::writeFile(p, bytes);
        return p;
    }
    // A TIFF made by ImageMagick from the source, then rewritten by tiffcp with the options.
    std::string made(const Source& src, const std::vector<std::string>& imOptions, const std::vector<std::string>& cpOptions) {
        // The counter goes up once per call and the im- and cp- names below reuse the same number,
        // so two calls in one test do not write over each other's files.
        std::string pnm = save("src-" + std::to_string(++n_) + ".pnm", src.file());
        std::string im = dir.file("im-" + std::to_string(n_) + ".tif");
        std::vector<std::string> args = {"convert-im6.q16", pnm};
        args.insert(args.end(), imOptions.begin(), imOptions.end());
        args.push_back(im);
        // ASSERT_EQ cannot be used in a function that returns a value. A failed tool is recorded
        // and the path is returned all the same, so the test goes on and may fail again when it
        // opens the file.
        EXPECT_EQ(tool(args), "");
        // Without tiffcp options the file stays exactly as ImageMagick wrote it.
        if (cpOptions.empty()) return im;
        std::string out = dir.file("cp-" + std::to_string(n_) + ".tif");
        args = {"tiffcp"};
        args.insert(args.end(), cpOptions.begin(), cpOptions.end());
        args.push_back(im);
        args.push_back(out);
        EXPECT_EQ(tool(args), "");
        return out;
    }
    // GoogleTest builds a new fixture object for each test, so tests do not see each other's
    // files.
    TempDir dir;
    // Shared by made and the writing test, which both number their files with it.
    int n_ = 0;
};

struct ReadCase {
    const char* name;
    char kind;  // 'b' bitonal, 'g' grey, 'c' RGB
    // An empty im stands for "-compress none"; an empty cp leaves out the tiffcp step.
    std::vector<std::string> im, cp;
    // Used to ask codecBuilt and for the printed note; it is not compared with the tag in the
    // file.
    int compression;
};

// The same pixels are stored with different byte orders, strip heights, fill orders, compressions
// and photometric values, and must come back identical. That includes the min-is-black file, whose
// stored bits have the opposite sense to the source.
TEST_F(TiffAccessorTest, ReadsWhatLibtiffAndImageMagickWrite) {
    const ReadCase cases[] = {
        {"bitonal none", 'b', {"-compress", "none"}, {}, 1},
        {"bitonal min-is-black", 'b', {"-compress", "none", "-define", "tiff:photometric=min-is-black"}, {}, 1},
        {"bitonal packbits strips MM", 'b', {}, {"-B", "-c", "packbits", "-r", "16"}, 32773},
        {"bitonal g3 1-D", 'b', {}, {"-c", "g3:1d", "-r", "20"}, 3},
        {"bitonal g3 2-D fill order 2", 'b', {}, {"-c", "g3:2d", "-f", "lsb2msb"}, 3},
        {"bitonal g4", 'b', {}, {"-c", "g4"}, 4},
        {"bitonal g4 strips MM", 'b', {}, {"-B", "-c", "g4", "-r", "16"}, 4},
        {"grey none strips", 'g', {}, {"-c", "none", "-r", "7"}, 1},
        {"grey packbits MM", 'g', {}, {"-B", "-c", "packbits", "-r", "64"}, 32773},
        {"grey lzw", 'g', {}, {"-c", "lzw"}, 5},
        {"grey lzw predictor MM", 'g', {}, {"-B", "-c", "lzw:2", "-r", "9"}, 5},
        {"rgb none", 'c', {"-compress", "none"}, {}, 1},
        {"rgb packbits MM", 'c', {}, {"-B", "-c", "packbits", "-r", "11"}, 32773},
        {"rgb lzw predictor", 'c', {}, {"-c", "lzw:2"}, 5},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A missing codec skips this one case with a printed note. GTEST_SKIP would return from
        // the whole test and lose the cases after it.
        if (!codecBuilt(c.compression)) {
            std::printf("  [not built] %s: compression %d\n", c.name, c.compression);
            continue;
        }
        // The sizes are odd on purpose of coverage: 75 bitonal pixels end inside a byte, and 50,
        // 45 or 29 rows do not divide evenly by the strip heights used above.
        Source src = c.kind == 'b' ? bitonal(75, 50) : c.kind == 'g' ? grey(61, 45) : rgb(37, 29);
        std::string path = made(src, c.im.empty() ? std::vector<std::string>{"-compress", "none"} : c.im, c.cp);
        Status st;
        Handle a = open(path, "r", &st);
        ASSERT_EQ(st, 0);
        Page p;
        ASSERT_EQ(readPage(a.get(), 0, &p), 0);
        EXPECT_EQ(p.width, src.w);
        EXPECT_EQ(p.height, src.h);
        EXPECT_STREQ(p.type, c.kind == 'c' ? "RGB" : "SINGLE");
        if (c.kind == 'b') {
            // The fill bits after the last pixel of a row carry nothing.
            int bpr = (src.w + 7) / 8;
            // For 75 pixels a row has 10 bytes, so the shift is 80 - 75 = 5 and the mask is 0xE0,
            // which keeps the last three pixels. When the width is a multiple of 8 the shift is 0
            // and the mask keeps the whole byte.
            std::uint8_t mask = static_cast<std::uint8_t>(0xFF << (8 * bpr - src.w));
            for (int y = 0; y < src.h; ++y) p.rows[y * bpr + bpr - 1] &= mask;
        }
        // The source is not masked, so this also relies on its fill bits being 0. Comparing inside
        // EXPECT_TRUE keeps the pixel values out of the failure text.
        EXPECT_TRUE(p.rows == src.data) << "pixels differ";
    }
}

TEST_F(TiffAccessorTest, ReadsFourBitGreyAndPalettes) {
    // 4-bit grey, 101 pixels wide: delivered at 8 bits, 102 wide, values spread over the byte.
    Source four{"P5", 101, 9, Bytes(101 * 9)};
    // The values are multiples of 17, from 0 to 255, so storing them at 4 bits loses nothing: i =
    // 1 gives 7 * 17 = 119, or 0x77. As 7 and 16 share no factor, any 16 pixels in a row hold all
    // 16 levels.
    for (std::size_t i = 0; i < four.data.size(); ++i) four.data[i] = static_cast<std::uint8_t>((i * 7 % 16) * 17);
    std::string path = made(four, {"-depth", "4", "-compress", "none"}, {});
    Status st;
    Handle a = open(path, "r", &st);
    ASSERT_EQ(st, 0);
    Page p;
    ASSERT_EQ(readPage(a.get(), 0, &p), 0);
    // Two 4-bit pixels share a byte, so 101 pixels take 51 bytes, and opening those up gives 102
    // pixels. The extra column is not compared below.
    ASSERT_EQ(p.width, 102);
    ASSERT_EQ(p.depth, 8);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 101; ++x) {
            // Back to the 4-bit level. The accessor does not deliver level * 17: level 7 comes out
            // as 7 * 16 + 15 = 127 and level 15 as 255, while level 0 stays 0.
            int v = four.data[y * 101 + x] / 17;
            ASSERT_EQ(p.rows[y * 102 + x], v == 0 ? 0 : v * 16 + 15) << x << "," << y;
        }

    // An 8-bit palette: indices whose colours are the source's.
    Source src = rgb(23, 17);
    for (auto& b : src.data) b = static_cast<std::uint8_t>(b & 0xC0);  // at most 64 colours
    std::string pal = made(src, {"-type", "Palette", "-compress", "none"}, {"-c", "packbits"});
    Handle b = open(pal, "r", &st);
    ASSERT_EQ(st, 0);
    Page q;
    ASSERT_EQ(readPage(b.get(), 0, &q), 0);
    EXPECT_STREQ(q.type, "PALETTECOLOR");
    ASSERT_FALSE(q.map.empty());
    ASSERT_EQ(q.width, 24) << "ImageMagick writes so few colours at 4 bits: one more pixel";
    for (int i = 0; i < 23 * 17; ++i) {
        // Delivered rows are 24 wide and source rows 23, so the index is rebuilt from row and
        // column: i = 23 is row 1, column 0, at position 24. Using at() turns an index beyond the
        // map into a test failure instead of a stray read.
        const ColorEntry& e = q.map.at(q.rows[i / 23 * 24 + i % 23]);
        // Map entries hold 16 bits a colour; the upper byte is the 8-bit sample.
        ASSERT_EQ(e.red >> 8, src.data[3 * i]) << i;
        ASSERT_EQ(e.green >> 8, src.data[3 * i + 1]) << i;
        ASSERT_EQ(e.blue >> 8, src.data[3 * i + 2]) << i;
    }
}

TEST_F(TiffAccessorTest, PagesOfAMultiPageFile) {
    std::vector<std::string> args = {"convert-im6.q16"};
    // The widths differ, so a read of the wrong page shows in the amount of data as well as in its
    // content.
    std::vector<Source> pages = {grey(10, 12), grey(20, 12), grey(30, 12)};
    for (const Source& s : pages) args.push_back(save("pg" + std::to_string(s.w) + ".pgm", s.file()));
    std::string path = dir.file("pages.tif");
    args.push_back(path);
    ASSERT_EQ(tool(args), "");
    Status st;
    Handle a = open(path, "r", &st);
    ASSERT_EQ(st, 0);
    std::int16_t n = 0;
    a->getCount(&n);
    ASSERT_EQ(n, 3);
    // Going from the last page to the first checks that an earlier page can be selected after a
    // later one.
    for (std::int16_t i = 2; i >= 0; --i) {
        Page p;
        ASSERT_EQ(readPage(a.get(), i, &p), 0);
        EXPECT_TRUE(p.rows == pages[i].data) << i;
    }
}

TEST_F(TiffAccessorTest, RowsOffStripBoundariesAndStripsBeyond64KB) {
    Source src = grey(1000, 300);
    // Strips of 7 rows: a read from row 3 must start inside the first strip.
    std::string small = made(src, {"-compress", "none"}, {"-r", "7"});
    Status st;
    Handle a = open(small, "r", &st);
    ASSERT_EQ(a->selectSubImage(0, nullptr), 0);
    // The reads jump about on purpose: the end of strip 0, then back to its start, rows 5 to 24
    // across strips 0 to 3, the last row of the page, and back again to exactly strip 2. An answer
    // that depended on where the previous read stopped would show here.
    struct Rows {
        std::int16_t y, h;
    } reads[] = {{3, 4}, {0, 7}, {5, 20}, {299, 1}, {14, 7}};
    for (const Rows& r : reads) {
        Bytes got(std::size_t(1000) * r.h);
        ASSERT_EQ(a->getRect(GrxRect{0, r.y, 1000, r.h}, got.data(), 1000, 0, 0), 0) << r.y;
        // Source rows are 1000 bytes, so row y starts at y * 1000.
        EXPECT_TRUE(std::equal(got.begin(), got.end(), src.data.begin() + std::size_t(r.y) * 1000)) << r.y;
    }
    // Strips of 100 rows hold 100000 bytes each.
    std::string big = made(src, {"-compress", "none"}, {"-r", "100", "-c", "packbits"});
    // 100000 is more than 65535, so a strip length or position held in 16 bits would give wrong
    // pixels here.
    Handle b = open(big, "r", &st);
    Page p;
    ASSERT_EQ(readPage(b.get(), 0, &p), 0);
    EXPECT_TRUE(p.rows == src.data);
}

// At depth 4 or 8 the accessor turns each square of depth * depth bitonal pixels into one grey
// pixel of that many bits. The test counts the black pixels of each square itself and works out
// the expected grey from the count.
TEST_F(TiffAccessorTest, BitonalPagesReducedToGrey) {
    Source src = bitonal(64, 48);
    std::string path = made(src, {"-compress", "none"}, {});
    Status st;
    Handle a = open(path, "r", &st);
    ASSERT_EQ(a->selectSubImage(0, nullptr), 0);
    // Starts at a value neither 0 nor 1. Which of the two the file has is up to ImageMagick, and
    // the expected greys below depend on it.
    std::uint32_t photometric = 9;
    ASSERT_EQ(a->getTag(262, &photometric), 0);
    // Both depths run on one handle: readPage selects the page again before it sets the second
    // depth.
    for (std::int16_t depth : {4, 8}) {
        SCOPED_TRACE(depth);
        Page p;
        ASSERT_EQ(readPage(a.get(), 0, &p, depth), 0);
        // 64 pixels give 16 cells across at depth 4 and 8 cells at depth 8.
        ASSERT_EQ(p.width, 64 / depth);
        ASSERT_EQ(p.height, 48 / depth);
        // Every cell: white minus its black pixels, as the reduction counts them.
        for (int cy = 0; cy < p.height; ++cy)
            for (int cx = 0; cx < p.width; ++cx) {
                // A source row is 8 bytes, and pixel x sits in byte x / 8 at bit 7 - x % 8.
                int black = 0;
                for (int y = cy * depth; y < (cy + 1) * depth; ++y)
                    for (int x = cx * depth; x < (cx + 1) * depth; ++x) black += (src.data[y * 8 + x / 8] >> (7 - x % 8)) & 1;
                // At 8 bits a cell is a byte. At 4 bits two cells share one, the even cell in the
                // upper half: cell 3 is the lower half of byte 1.
                int got = depth == 8 ? p.rows[cy * p.width + cx] : (p.rows[cy * ((p.width + 1) / 2) + cx / 2] >> (cx % 2 ? 0 : 4)) & 15;
                // The reduction counts the stored 1 bits; BlackIsZero data are inverted after.
                int ones = photometric == 1 ? depth * depth - black : black;
                // At depth 8, 10 ones give 255 - 40 = 215 and 63 give 3; 64 would give -1, hence
                // the separate 0. At depth 4 the 17 possible counts must fit 16 levels, so 8 and 9
                // ones both give 7, and 16 ones give 0.
                int want = depth == 8 ? (ones == 64 ? 0 : 255 - 4 * ones) : (ones <= 8 ? 15 - ones : 16 - ones);
                // An all-black square of a BlackIsZero file has no 1 bits, so the formula says 255
                // and the inversion brings it to 0, the same black as in the other kind of file.
                if (photometric == 1) want = (depth == 8 ? 255 : 15) - want;
                ASSERT_EQ(got, want) << cx << "," << cy;
            }
    }
}

// ---- writing ----

struct WriteCase {
    const char* name;
    char kind;
    // For T.4 the option picks 1-D (1) or 2-D (2) coding; the other cases pass 0.
    std::uint16_t code, option;
    int compression;
    const char* text = nullptr;  // the option text of insertSubImage
};

// Writes the sources as pages of a new file, each in blocks of the ideal height.
Status writePages(const std::string& path, const std::vector<Source>& pages, TiffCompressionTag comp,
                  const char* mode = "w", const char* text = nullptr) {
    Status st;
    Handle a = open(path, mode, &st);
    if (st) return st;
    // Numbering starts at the pages already in the file, so new ones go behind them; in a new file
    // that is 0.
    std::int16_t n = 0;
    a->getCount(&n);
    for (const Source& s : pages) {
        const char* kw = s.magic == "P6" ? "RGB" : "SINGLE";
        std::int16_t depth = s.magic == "P4" ? 1 : 8;
        if ((st = a->insertSubImage(n++, static_cast<std::int16_t>(s.w), static_cast<std::int16_t>(s.h), kw, depth, text)))
            return st;
        // Has to come after the page is inserted and before its first rectangle, since the
        // compression of stored data can no longer change.
        if ((st = a->setTag(TT_COMPRESSION, &comp))) return st;
        // Resolutions are in hundredths, so 30000 is 300 dots per inch.
        if ((st = a->setHResolution(30000, GRX_UNIT_INCH)) || (st = a->setVResolution(30000, GRX_UNIT_INCH))) return st;
        std::int32_t bpr;
        std::int16_t bw, bh;
        // The source data must have exactly this row length, because the pointer for a block is
        // worked out as y * bpr.
        a->getBytesPerRow(static_cast<std::int16_t>(s.w), &bpr);
        a->getIdealBlockSize(&bw, &bh);
        // At most 16 rows go out at once, so a page of 70 rows takes several putRect calls even
        // where the ideal block is taller. They run from the top down, as the accessor requires.
        bh = static_cast<std::int16_t>(std::min<int>(bh, 16));
        for (int y = 0; y < s.h; y += bh) {
            std::int16_t h = static_cast<std::int16_t>(std::min(bh, static_cast<std::int16_t>(s.h - y)));
            if ((st = a->putRect(GrxRect{0, static_cast<std::int16_t>(y), static_cast<std::int16_t>(s.w), h},
                                 s.data.data() + std::size_t(y) * bpr, bpr, 0, 0)))
                return st;
        }
    }
    // Closer would lose the status of the final sync, so the pointer is released, synced and
    // deleted by hand. After release nothing else frees it. The early returns above still leave
    // the closing to the handle.
    Accessor* raw = a.release();
    st = raw->syncAccessor();
    delete raw;
    return st;
}

using tiffsamples::libtiffComplaints;

// Output is judged first by libtiff's tools and then by the accessor, so a mistake made the same
// way in writing and reading does not cancel out.
TEST_F(TiffAccessorTest, WrittenPagesPassLibtiffAndDecodeToTheSource) {
    const WriteCase cases[] = {
        {"bitonal none", 'b', TC_NONE, 0, 1},   {"bitonal packbits", 'b', TC_PACKBITS, 0, 32773},
        {"bitonal mh", 'b', TC_MH, 0, 2},       {"bitonal t4 1-D", 'b', TC_T4, 1, 3},
        {"bitonal t4 2-D", 'b', TC_T4, 2, 3},   {"bitonal t6", 'b', TC_T6, 0, 4},
        {"grey none", 'g', TC_NONE, 0, 1},      {"grey packbits", 'g', TC_PACKBITS, 0, 32773},
        {"grey lzw", 'g', TC_LZW, 0, 5},        {"rgb none", 'c', TC_NONE, 0, 1},
        {"rgb packbits", 'c', TC_PACKBITS, 0, 32773}, {"rgb lzw", 'c', TC_LZW, 0, 5},
        {"grey lzw predictor", 'g', TC_LZW, 0, 5, "10"}, {"rgb lzw predictor", 'c', TC_LZW, 0, 5, "10"},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (!codecBuilt(c.compression)) {
            std::printf("  [not built] %s: compression %d\n", c.name, c.compression);
            continue;
        }
        std::vector<Source> pages;
        // The two pages differ by one in width or height, so a mix-up between them shows. Bitonal
        // widths 83 and 84 both need 11 bytes a row but leave 5 and 4 fill bits.
        for (int i = 0; i < 2; ++i) pages.push_back(c.kind == 'b' ? bitonal(83 + i, 70) : c.kind == 'g' ? grey(57 + i, 40) : rgb(33, 21 + i));
        std::string path = dir.file(std::string("w-") + std::to_string(++n_) + ".tif");
        ASSERT_EQ(writePages(path, pages, TiffCompressionTag{c.code, c.option}, "w", c.text), 0);
        // With -D tiffinfo also reads and decodes the image data, so faults in the strips are
        // reported along with faults in the directory.
        testsupport::RunResult info = testsupport::run({"tiffinfo", "-D", path});
        EXPECT_EQ(info.exitCode, 0);
        EXPECT_EQ(libtiffComplaints(info.err), "");
        for (int i = 0; i < 2; ++i) {
            std::string one = dir.file("one.tif");
            // "file,1" is tiffcp's way to name a single page, counted from 0. Taking out one page
            // gives tifftopnm output that can be compared with one source.
            ASSERT_EQ(tool({"tiffcp", path + "," + std::to_string(i), one}), "");
            testsupport::RunResult pnm = testsupport::run({"tifftopnm", one});
            EXPECT_EQ(libtiffComplaints(pnm.err), "");
            EXPECT_TRUE(pnm.out == pages[i].file()) << "page " << i;
        }
        Status st;
        Handle back = open(path, "r", &st);
        ASSERT_EQ(st, 0);
        Page p;
        ASSERT_EQ(readPage(back.get(), 1, &p), 0);
        EXPECT_TRUE(p.rows == pages[1].data);
        TiffCompressionTag got{0, 77};
        ASSERT_EQ(back->getTag(TT_COMPRESSION, &got), 0);
        EXPECT_EQ(got.code, c.code);
        std::uint16_t h, v;
        ASSERT_EQ(back->getResolution(GRX_UNIT_INCH, &h, &v), 0);
        EXPECT_EQ(h, 30000);
    }
}

// Below 8 bits the predictor differences the packed bytes of each row (libtiff refuses such
// files, so the strips are checked with the codec itself).
TEST_F(TiffAccessorTest, LzwPredictorOnBitonalRowsDifferencesPackedBytesPerRow) {
    if (!codecBuilt(5)) GTEST_SKIP() << "LZW not built";
    Source src = bitonal(83, 70);
    std::string path = dir.file("bw-predictor.tif");
    // The text "10" asks for the predictor, which shows below as value 2 of the predictor tag.
    ASSERT_EQ(writePages(path, {src}, TiffCompressionTag{TC_LZW, 0}, "w", "10"), 0);
    std::string text = testsupport::readFile(path);
    lzwtest::Bytes file(text.begin(), text.end());
    lzwtest::TiffInfo t = lzwtest::parseTiff(file);
    ASSERT_TRUE(t.ok);
    EXPECT_EQ(t.compression, 5);
    EXPECT_EQ(t.predictor, 2);
    lzwtest::Image shape{"bw", 83, 70, 1, 1, false, src.data};
    lzwtest::Bytes rows;
    // The strips are decoded by the test's own LZW support code, not by the accessor, so the
    // packed-byte differences are confirmed independently before the accessor reads its own file
    // back.
    ASSERT_TRUE(lzwtest::decodeTiffStrips(file, t.offsets, shape, true, t.rowsPerStrip, rows));
    EXPECT_TRUE(rows == src.data);
    Status st;
    Handle back = open(path, "r", &st);
    ASSERT_EQ(st, 0);
    Page p;
    ASSERT_EQ(readPage(back.get(), 0, &p), 0);
    EXPECT_TRUE(p.rows == src.data);
}

TEST_F(TiffAccessorTest, PalettesAreWrittenWithTwoToTheBitsEntries) {
    Source src{"P5", 16, 4, Bytes(64)};
    // The pixels use indices 0 to 4, matching the five colours set below.
    for (int i = 0; i < 64; ++i) src.data[i] = static_cast<std::uint8_t>(i % 5);
    std::string path = dir.file("pal.tif");
    {
        Status st;
        Handle a = open(path, "w", &st);
        ASSERT_EQ(a->insertSubImage(0, 16, 4, "PALETTECOLOR", 8, nullptr), 0);
        std::vector<ColorEntry> map = {{0, 0, 0}, {0xFFFF, 0, 0}, {0, 0xFFFF, 0}, {0, 0, 0xFFFF}, {0x8000, 0x8000, 0x8000}};
        // Five colours are given for an 8-bit page, whose TIFF colour map needs 256 entries of
        // three values. The accessor has to supply the rest, or libtiff would complain about the
        // count.
        ASSERT_EQ(a->setColorMap(map.data(), 5), 0);
        ASSERT_EQ(a->putRect(GrxRect{0, 0, 16, 4}, src.data.data(), 16, 0, 0), 0);
    }
    testsupport::RunResult info = testsupport::run({"tiffinfo", "-D", path});
    EXPECT_EQ(libtiffComplaints(info.err), "");
    testsupport::RunResult pnm = testsupport::run({"tifftopnm", path});
    ASSERT_EQ(pnm.exitCode, 0) << pnm.err;
    // A palette page is expected back as RGB, so 64 one-byte indices become 192 bytes after the
    // header.
    std::string want = "P6\n16 4\n255\n";
    // The 16-bit map values in 8 bits: 0xFFFF is 255 and 0x8000 is 128.
    const std::uint8_t rgbOf[5][3] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {128, 128, 128}};
    for (int i = 0; i < 64; ++i) want.append(reinterpret_cast<const char*>(rgbOf[i % 5]), 3);
    EXPECT_TRUE(pnm.out == want);
}

// ---- changing files ----

// The text and number of a named tag record (TiffPageNameTag, TiffDocumentTag) as read back.
template <class Tag, class Number>
std::pair<std::string, int> readNamed(Accessor* a, std::int16_t tag, Number Tag::*number) {
    // Zeroed first, so the name is null unless getTag sets it.
    Tag t{};
    // A pair that matches none of the expected values, so a failed read shows up in the caller's
    // comparison.
    if (a->getTag(tag, &t) != 0) return {"(failed)", -1};
    std::string name = t.name ? t.name : "(null)";
    plat::GlobalFree(t.name);
    return {name, t.*number};
}

// Gives each test its own three-page file with widths 10, 20 and 30. The width tells the pages
// apart, so a list of widths is enough to show which pages are left and in what order.
class ChangeTest : public TiffAccessorTest {
protected:
    void SetUp() override {
        TiffAccessorTest::SetUp();
        // A skip in the base SetUp leaves only that function, so without this check the set-up
        // would carry on.
        if (IsSkipped()) return;
        pages = {grey(10, 12), grey(20, 12), grey(30, 12)};
        path = dir.file("three.tif");
        ASSERT_EQ(writePages(path, pages, TiffCompressionTag{TC_PACKBITS, 0}), 0);
    }
    // Opens the file afresh, so it reports what was stored and not what some handle holds in
    // memory; a writing handle must be closed first. A file that does not open gives an empty
    // list, and a page that cannot be selected gives -1.
    std::vector<std::int16_t> widths() {
        Status st;
        Handle a = open(path, "r", &st);
        std::vector<std::int16_t> w;
        std::int16_t n = 0;
        if (st == 0) a->getCount(&n);
        for (std::int16_t i = 0; i < n; ++i) {
            std::int16_t x = -1, y;
            if (a->selectSubImage(i, nullptr) == 0) a->getSize(&x, &y);
            w.push_back(x);
        }
        return w;
    }
    std::vector<Source> pages;
    std::string path;
};

TEST_F(ChangeTest, RemovedPagesStayRemoved) {
    {
        Status st;
        Handle a = open(path, "rw", &st);
        ASSERT_EQ(a->removeSubImage(0), 0);
    }
    EXPECT_EQ(widths(), (std::vector<std::int16_t>{20, 30}));
    EXPECT_EQ(libtiffComplaints(testsupport::run({"tiffinfo", path}).err), "");
    {
        Status st;
        Handle a = open(path, "rw", &st);
        // Counted in the file as it is now: after the first removal index 1 is the page of width
        // 30, so 20 remains.
        ASSERT_EQ(a->removeSubImage(1), 0);
    }
    EXPECT_EQ(widths(), (std::vector<std::int16_t>{20}));
}

TEST_F(ChangeTest, MovesReorderThePages) {
    {
        Status st;
        Handle a = open(path, "rw", &st);
        // Takes 1 page from index 0 and puts it before index 3, the end: 10, 20, 30 becomes 20,
        // 30, 10. The old page 0 is then at index 2, and the read below finds it there before the
        // file is even closed.
        TiffMoveTag m{0, 3, 1};
        ASSERT_EQ(a->setTag(TT_MOVE_SUBIMAGES, &m), 0);
        Page p;
        ASSERT_EQ(readPage(a.get(), 2, &p), 0);
        EXPECT_TRUE(p.rows == pages[0].data) << "the moved page reads as before";
    }
    EXPECT_EQ(widths(), (std::vector<std::int16_t>{20, 30, 10}));
}

TEST_F(ChangeTest, TagEditsOfStoredPagesAreSaved) {
    {
        Status st;
        Handle a = open(path, "rw", &st);
        ASSERT_EQ(a->selectSubImage(1, nullptr), 0);
        // The tag structure takes a char pointer that is not const, so the text has to be an array
        // and not a literal.
        char name[] = "second page";
        TiffPageNameTag t{name, 2};
        ASSERT_EQ(a->setTag(TT_PAGE_NAME, &t), 0);
        // The compression of stored data cannot change: answered 0, nothing changes.
        TiffCompressionTag c{TC_T4, 2};
        ASSERT_EQ(a->setTag(TT_COMPRESSION, &c), 0);
        ASSERT_EQ(a->selectSubImage(0, nullptr), 0);  // the edit of page 1 is kept all the same
    }
    Status st;
    Handle a = open(path, "r", &st);
    ASSERT_EQ(a->selectSubImage(1, nullptr), 0);
    EXPECT_EQ(readNamed(a.get(), TT_PAGE_NAME, &TiffPageNameTag::pageNumber), std::make_pair(std::string("second page"), 2));
    TiffCompressionTag c{0, 0};
    ASSERT_EQ(a->getTag(TT_COMPRESSION, &c), 0);
    EXPECT_EQ(c.code, TC_PACKBITS);
    std::uint32_t t4 = 0;
    // 292 is the T4Options tag. Had the ignored change to T.4 been applied halfway, it would be
    // stored here.
    EXPECT_EQ(a->getTag(292, &t4), GRX_ERR_UNSUPPORTED) << "no T4Options";
    Page p;
    // The strips must still decode after the directory was edited.
    ASSERT_EQ(readPage(a.get(), 1, &p), 0);
    EXPECT_TRUE(p.rows == pages[1].data);
}

TEST_F(ChangeTest, ModeREditsTagsInMemoryAndWritesNothing) {
    // The whole file is kept, so a single changed or added byte is caught at the end.
    std::string before = testsupport::readFile(path);
    {
        Status st;
        Handle a = open(path, "r", &st);
        ASSERT_EQ(a->selectSubImage(0, nullptr), 0);
        // The toolkit's text and position tags and raw tags change the directory in memory.
        char name[] = "x", doc[] = "doc", host[] = "host", desc[] = "desc";
        TiffPageNameTag t{name, 1};
        EXPECT_EQ(a->setTag(TT_PAGE_NAME, &t), 0);
        TiffDocumentTag d{doc, 7};
        EXPECT_EQ(a->setTag(TT_DOCUMENT, &d), 0);
        TiffDescriptionTag ds{desc, nullptr, nullptr, nullptr};
        EXPECT_EQ(a->setTag(TT_DESCRIPTION, &ds), 0);
        TiffSourceTag so{host, nullptr, nullptr};
        EXPECT_EQ(a->setTag(TT_SOURCE, &so), 0);
        TiffPositionTag pos{3, 4};
        EXPECT_EQ(a->setTag(TT_POSITION, &pos), 0);
        // Read back through the same handle: the edits are visible there although the file does
        // not get them.
        EXPECT_EQ(readNamed(a.get(), TT_PAGE_NAME, &TiffPageNameTag::pageNumber), std::make_pair(std::string("x"), 1));
        EXPECT_EQ(readNamed(a.get(), TT_DOCUMENT, &TiffDocumentTag::pageCount), std::make_pair(std::string("doc"), 7));
        TiffPositionTag pback{0, 0};
        ASSERT_EQ(a->getTag(TT_POSITION, &pback), 0);
        EXPECT_EQ(pback.x, 3);
        EXPECT_EQ(pback.y, 4);
        // Private tags and moves would write the file: refused after their own checks.
        std::uint32_t v = 1;
        // The order of the checks matters. Tag 500 is turned down for its number even in mode r,
        // and only a proper private tag such as 40000 gets as far as being refused for the mode.
        TiffPrivateTag known{500, 4, 1, &v};
        EXPECT_EQ(a->setTag(TT_PRIVATE, &known), GRX_ERR_UNSUPPORTED) << "tag 500 is no private tag";
        TiffPrivateTag pt{40000, 4, 1, &v};
        EXPECT_EQ(a->setTag(TT_PRIVATE, &pt), GRX_ERR_OPEN);
        TiffMoveTag bad{5, 0, 1};
        EXPECT_EQ(a->setTag(TT_MOVE_SUBIMAGES, &bad), GRX_ERR_TAG) << "from beyond the pages";
        // Moving no pages changes nothing, so it is accepted even in mode r.
        TiffMoveTag none{0, 0, 0};
        EXPECT_EQ(a->setTag(TT_MOVE_SUBIMAGES, &none), 0);
        TiffMoveTag m{0, 3, 1};
        EXPECT_EQ(a->setTag(TT_MOVE_SUBIMAGES, &m), GRX_ERR_OPEN);
        EXPECT_EQ(a->removeSubImage(2), GRX_ERR_OPEN);
        ASSERT_EQ(a->selectSubImage(0, nullptr), 0);
        TiffCompressionTag c{TC_T4, 2};
        // Answers 0 as for other stored pages, although this page is grey. On a page not yet
        // written the same kind of request is an error, as a later test shows.
        EXPECT_EQ(a->setTag(TT_COMPRESSION, &c), 0);
        EXPECT_EQ(a->syncAccessor(), 0);
    }
    EXPECT_TRUE(testsupport::readFile(path) == before) << "sync and close in mode r write nothing";
}

TEST_F(ChangeTest, AnInsertedPageSurvivesSelectingAnother) {
    {
        Status st;
        Handle a = open(path, "rw", &st);
        Source extra = grey(40, 12);
        // Index 3 equals the number of pages, so the new page goes to the end.
        ASSERT_EQ(a->insertSubImage(3, 40, 12, "SINGLE", 8, nullptr), 0);
        ASSERT_EQ(a->putRect(GrxRect{0, 0, 40, 12}, extra.data.data(), 40, 0, 0), 0);
        // The page is complete but not yet synced; moving to another page must not drop it.
        ASSERT_EQ(a->selectSubImage(0, nullptr), 0);
    }
    EXPECT_EQ(widths(), (std::vector<std::int16_t>{10, 20, 30, 40}));
    EXPECT_EQ(libtiffComplaints(testsupport::run({"tiffinfo", "-D", path}).err), "");
}

TEST_F(ChangeTest, PrivateTagsKeepOtherBytes) {
    // Four different bytes, so a wrong byte order would show.
    std::uint32_t v = 0xA1B2C3D4;
    {
        Status st;
        Handle a = open(path, "rw", &st);
        ASSERT_EQ(a->selectSubImage(1, nullptr), 0);
        // TIFF keeps numbers from 32768 up for private use. Type 4 is a 32-bit number, so a count
        // of 1 means 4 bytes.
        TiffPrivateTag t{500, 4, 1, &v};
        EXPECT_EQ(a->setTag(TT_PRIVATE, &t), GRX_ERR_UNSUPPORTED) << "not a private tag";
        t.tag = 40000;
        ASSERT_EQ(a->setTag(TT_PRIVATE, &t), 0);
    }
    Status st;
    Handle a = open(path, "r", &st);
    ASSERT_EQ(a->selectSubImage(1, nullptr), 0);
    // The caller fills in the tag number; type, count and values are set by getTag. The values
    // then belong to the caller, who frees them below.
    TiffPrivateTag t{40000, 0, 0, nullptr};
    ASSERT_EQ(a->getTag(TT_PRIVATE, &t), 0);
    EXPECT_EQ(t.type, 4);
    EXPECT_EQ(t.count, 1u);
    ASSERT_NE(t.values, nullptr);
    std::uint32_t got;
    std::memcpy(&got, t.values, 4);
    EXPECT_EQ(got, v);
    plat::GlobalFree(t.values);
    Page p;
    ASSERT_EQ(readPage(a.get(), 1, &p), 0);
    EXPECT_TRUE(p.rows == pages[1].data);
}

// ---- hand-built files ----

// A one-strip 8 x 2 grey image with the extra entries, data at offset 8.
std::string tinyGrey(bool be, std::vector<tiffsamples::RawEntry> extra, std::uint16_t photometric = 1,
                     std::uint16_t samples = 1) {
    // The flag picks the byte order of the header and the numbers; the callers here use both.
    Builder b(be);
    std::string data(16 * samples, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 9);
    b.raw(data);
    // The directory follows the pixels, so its offset has to be taken now: 8 + 16 = 24 for one
    // sample.
    std::uint32_t at = b.size();
    // An entry is tag, type, count and value; type 3 is a 16-bit and type 4 a 32-bit number. Strip
    // offset (273) and byte count (279) describe the data just added.
    std::vector<tiffsamples::RawEntry> e = {{256, 3, 1, 8}, {257, 3, 1, 2}, {258, 3, 1, 8}, {262, 3, 1, photometric},
                                           {273, 4, 1, 8}, {277, 3, 1, samples}, {279, 4, 1, 16u * samples}};
    e.insert(e.end(), extra.begin(), extra.end());
    // TIFF wants entries in rising tag order, and an extra one such as 259 belongs between 258 and
    // 262.
    std::sort(e.begin(), e.end(), [](const auto& x, const auto& y) { return x.tag < y.tag; });
    b.directory(e, 0);
    b.setFirst(at);
    return b.bytes();
}

TEST_F(TiffAccessorTest, TagRulesOnHandBuiltFiles) {
    struct Case {
        const char* name;
        std::string bytes;
        Status select;
        const char* type;
    } cases[] = {
        {"photometric 7 is grey", tinyGrey(false, {}, 7), 0, "SINGLE"},
        {"3 samples photometric 9 is RGB", tinyGrey(true, {}, 9, 3), 0, "RGB"},
        {"4 samples photometric 9 is refused", tinyGrey(false, {}, 9, 4), GRX_ERR_RANGE, nullptr},
        {"T4Options with uncompressed mode", tinyGrey(false, {{259, 3, 1, 3}, {292, 4, 1, 2}}), GRX_ERR_RANGE, nullptr},
        {"planar data", tinyGrey(false, {{284, 3, 1, 2}}, 2, 3), GRX_ERR_RANGE, nullptr},
        {"unknown compression", tinyGrey(false, {{259, 3, 1, 7}}), GRX_ERR_RANGE, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The handle ends with each pass of the loop, so the same file name can be used for the
        // next case.
        std::string p = save("hand.tif", c.bytes);
        Status st;
        Handle a = open(p, "r", &st);
        // Opening succeeds even for the pages to be refused; the verdict on a page comes when it
        // is selected.
        ASSERT_EQ(st, 0);
        EXPECT_EQ(a->selectSubImage(0, nullptr), c.select);
        if (c.select == 0) {
            const char* kw = nullptr;
            a->getPixelType(&kw);
            EXPECT_STREQ(kw, c.type);
        }
    }
    // Several samples only at 8 bits: 1-bit rows of 3 samples would not fit the rows computed.
    {
        Builder m(false);
        // 8 pixels of three 1-bit samples take 3 bytes, so 12 bytes cover the 4 rows. The strip is
        // complete, which leaves the combination of depth and samples as the thing to refuse.
        m.raw(std::string(12, '\0'));
        std::uint32_t at = m.directory({{256, 3, 1, 8}, {257, 3, 1, 4}, {258, 3, 1, 1}, {262, 3, 1, 0}, {273, 4, 1, 8},
                                        {277, 3, 1, 3}, {279, 4, 1, 12}},
                                       0);
        m.setFirst(at);
        std::string p = save("bits3.tif", m.bytes());
        Status st;
        Handle a = open(p, "r", &st);
        EXPECT_EQ(a->selectSubImage(0, nullptr), GRX_ERR_RANGE) << "1-bit samples, 3 of them";
    }
    // Several strips must be as many as the height needs.
    Builder b(false);
    b.raw(std::string(40, '\x11'));
    // 5 rows at 1 row a strip need 5 strips, but entries 273 and 279 list 2. The 40 bytes of
    // pixels are enough for the page, so the data is not short.
    std::uint32_t at = b.directory({{256, 3, 1, 8}, {257, 3, 1, 5}, {258, 3, 1, 8}, {262, 3, 1, 1}, {273, 4, 2, 0},
                                    {278, 3, 1, 1}, {279, 4, 2, 0}},
                                   0);
    b.setFirst(at);
    std::string p = save("strips.tif", b.bytes());
    Status st;
    Handle a = open(p, "r", &st);
    EXPECT_EQ(a->selectSubImage(0, nullptr), GRX_ERR_RANGE) << "2 strips for 5 rows of 1";
}

TEST_F(TiffAccessorTest, ResolutionsAndPositions) {
    struct Case {
        const char* name;
        std::vector<tiffsamples::RawEntry> extra;
        // Expected values in hundredths of a dot per inch: 7500 is 75.
        std::uint16_t h, v;
    } cases[] = {
        {"no unit: guessed from the size", {{296, 3, 1, 1}}, 7500, 7500},
        {"inch without values: guessed", {{296, 3, 1, 2}}, 7500, 7500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string p = save("res.tif", tinyGrey(false, c.extra));
        Status st;
        Handle a = open(p, "r", &st);
        ASSERT_EQ(a->selectSubImage(0, nullptr), 0);
        std::uint16_t h, v;
        ASSERT_EQ(a->getResolution(GRX_UNIT_INCH, &h, &v), 0);
        EXPECT_EQ(h, c.h);
        EXPECT_EQ(v, c.v);
    }
    // A 2550 x 3300 page at 2/1 dots per inch across and no vertical value: 75 across (below 4
    // dpi is no value), 300 down from the height. A position with a zero denominator.
    Builder b(false);
    // Two fractions of 8 bytes each: 5/0 here and 2/1 eight bytes on. So the resolution entry
    // (282) points to rationals + 8 and the position entry (286) to rationals.
    std::uint32_t rationals = b.size();
    b.put32(5);
    b.put32(0);
    b.put32(2);
    b.put32(1);
    std::uint32_t at = b.directory({{256, 3, 1, 2550}, {257, 3, 1, 3300}, {273, 4, 1, 0}, {282, 5, 1, rationals + 8},
                                    {286, 5, 1, rationals}, {296, 3, 1, 2}}, 0);
    b.setFirst(at);
    std::string p = save("page.tif", b.bytes());
    Status st;
    Handle a = open(p, "r", &st);
    ASSERT_EQ(a->selectSubImage(0, nullptr), 0);
    std::uint16_t h, v;
    ASSERT_EQ(a->getResolution(GRX_UNIT_INCH, &h, &v), 0);
    EXPECT_EQ(h, 7500);
    // 3300 rows at 300 per inch make a page 11 inches high.
    EXPECT_EQ(v, 30000);
    // Preset to -1, so the 0 below must have been stored by getTag: the fraction 5/0 reads as 0
    // and is not divided.
    TiffPositionTag pos{-1, -1};
    ASSERT_EQ(a->getTag(TT_POSITION, &pos), 0);
    EXPECT_EQ(pos.x, 0);
    std::uint32_t width = 0;
    ASSERT_EQ(a->getTag(256, &width), 0);
    EXPECT_EQ(width, 2550u);
    EXPECT_EQ(a->getTag(700, &width), GRX_ERR_UNSUPPORTED);
    std::int16_t* list = nullptr;
    std::int16_t n = 0;
    // The list is allocated for the caller, who frees it.
    ASSERT_EQ(a->getTagList(&list, &n), 0);
    EXPECT_EQ(n, 8);
    EXPECT_EQ(list[2], TT_PAGE_NAME);
    plat::GlobalFree(list);
}

TEST_F(TiffAccessorTest, RectanglesOutOfOrderEndTheWriting) {
    std::string path = dir.file("order.tif");
    Status st;
    Handle a = open(path, "w", &st);
    ASSERT_EQ(a->insertSubImage(0, 64, 128, "SINGLE", 1, nullptr), 0);
    // 64 pixels at 1 bit are 8 bytes a row, so this buffer covers 64 rows, half of the page.
    Bytes rows(8 * 64);
    // The page has to be written from row 0 down. Starting at row 64 is refused, and the page is
    // spent: even the correct first rectangle is turned down afterwards.
    EXPECT_EQ(a->putRect(GrxRect{0, 64, 64, 64}, rows.data(), 8, 0, 0), GRX_ERR_RECT);
    EXPECT_EQ(a->putRect(GrxRect{0, 0, 64, 64}, rows.data(), 8, 0, 0), GRX_ERR_RANGE) << "no longer new";
    EXPECT_EQ(a->insertSubImage(1, 64, 4, "SINGLE", 1, nullptr), 0) << "the next page can still be written";
    EXPECT_EQ(a->putRect(GrxRect{0, 0, 64, 4}, rows.data(), 8, 0, 0), 0);
    // Closes and syncs the file before tiffinfo opens it.
    a.reset();
    EXPECT_EQ(libtiffComplaints(testsupport::run({"tiffinfo", path}).err), "");
}

TEST_F(TiffAccessorTest, NotTiff) {
    // Neither "II" nor "MM" stands at the start, so the file is there but is no TIFF.
    std::string p = save("no.tif", "GIF89a....");
    Status st;
    Handle a = open(p, "r", &st);
    EXPECT_EQ(st, GRX_ERR_FORMAT);
    // A missing file gives a different status, so a caller can tell it from a file of another
    // format.
    Handle b = open(dir.file("missing.tif"), "r", &st);
    EXPECT_EQ(st, GRX_ERR_OPEN);
}

}  // namespace

namespace {

TEST_F(TiffAccessorTest, ACompressionChosenAgainLeavesNoOptionsBehind) {
    std::string path = dir.file("recoded.tif");
    Source src = bitonal(40, 10);
    {
        Status st;
        Handle a = open(path, "w", &st);
        ASSERT_EQ(a->insertSubImage(0, 40, 10, "SINGLE", 1, nullptr), 0);
        // Three choices in a row on a page that has no pixels yet; the last one has to win and
        // remove what the earlier ones stored.
        TiffCompressionTag t4{TC_T4, 2}, t6{TC_T6, 0}, pb{TC_PACKBITS, 0};
        a->setTag(TT_COMPRESSION, &t4);  // refused where the codec is not built; either way replaced
        a->setTag(TT_COMPRESSION, &t6);
        ASSERT_EQ(a->setTag(TT_COMPRESSION, &pb), 0);
        ASSERT_EQ(a->putRect(GrxRect{0, 0, 40, 10}, src.data.data(), 5, 0, 0), 0);
        ASSERT_EQ(a->insertSubImage(1, 8, 8, "SINGLE", 8, nullptr), 0);
        EXPECT_EQ(a->setTag(TT_COMPRESSION, &t6), GRX_ERR_TAG) << "CCITT coding of a grey page";
    }
    // Page 1 received no pixels, and without -D tiffinfo looks at the directories alone.
    testsupport::RunResult info = testsupport::run({"tiffinfo", path});
    EXPECT_EQ(libtiffComplaints(info.err), "");
    // tiffinfo prints a "Group 3 Options" or "Group 4 Options" line when such a tag is stored.
    EXPECT_EQ(info.out.find("Options"), std::string::npos) << info.out;
}

}  // namespace

namespace {

// LZW codes of the TIFF dialect, 9 bits each, most significant bit first.
std::string lzwCodes(const std::vector<unsigned>& codes) {
    std::string out;
    // The low bits of acc, as many as bits says, are still to be written; anything above them has
    // already gone out and is masked off.
    unsigned acc = 0, bits = 0;
    for (unsigned c : codes) {
        acc = (acc << 9) | c;
        bits += 9;
        // Up to 7 bits are left over from before, so one code can complete two bytes. Codes 256
        // and 10 give 0x80 and 0x02, with two bits left for the next round.
        while (bits >= 8) {
            out += static_cast<char>((acc >> (bits - 8)) & 0xFF);
            bits -= 8;
        }
    }
    // The last bits move to the top of the byte and the rest is filled with zeros.
    if (bits) out += static_cast<char>((acc << (8 - bits)) & 0xFF);
    return out;
}

TEST_F(TiffAccessorTest, ATruncatedLzwStripFailsEveryTime) {
    // 8 x 4 grey, one LZW strip that ends after 5 bytes of pixels: each read answers 7, also the
    // ones after the decoder ran out of data.
    Builder b(false);
    // 256 is the clear code that begins a strip, and no end code follows the five literals. Six
    // codes of 9 bits are 54 bits, or 7 bytes, and entry 279 gives that length: the directory is
    // consistent, and only the decoded data falls short, with 5 of 32 pixels.
    std::string data = lzwCodes({256, 10, 20, 30, 40, 50});
    b.raw(data);
    std::uint32_t at = b.directory({{256, 3, 1, 8}, {257, 3, 1, 4}, {258, 3, 1, 8}, {259, 3, 1, 5}, {262, 3, 1, 1},
                                    {273, 4, 1, 8}, {279, 4, 1, static_cast<std::uint32_t>(data.size())}},
                                   0);
    b.setFirst(at);
    std::string p = save("short-lzw.tif", b.bytes());
    Status st;
    Handle a = open(p, "r", &st);
    ASSERT_EQ(a->selectSubImage(0, nullptr), 0);
    Bytes rows(32);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(a->getRect(GrxRect{0, 0, 8, 4}, rows.data(), 8, 0, 0), GRX_ERR_RANGE) << i;
    // A read that starts at row 2 has to pass over rows the strip does not hold, and must fail the
    // same way.
    EXPECT_EQ(a->getRect(GrxRect{0, 2, 8, 2}, rows.data(), 8, 0, 0), GRX_ERR_RANGE);
}

}  // namespace

namespace {

TEST_F(TiffAccessorTest, PagesReadInTurnShareTheStream) {
    // Two single-strip pages read a block at a time, in turn: each page's rows stay its own.
    std::vector<Source> pages = {grey(300, 200), grey(300, 200)};
    // The pages are equal in size but run in opposite directions, so rows taken from the wrong
    // page are noticed.
    pages[1].data.assign(pages[1].data.rbegin(), pages[1].data.rend());
    std::string path = dir.file("two.tif");
    std::vector<std::string> args = {"convert-im6.q16"};
    for (int i = 0; i < 2; ++i) args.push_back(save("two" + std::to_string(i) + ".pgm", pages[i].file()));
    std::string im = dir.file("two-im.tif");
    args.push_back(im);
    ASSERT_EQ(tool(args), "");
    // 200 rows a strip puts each page into a single uncompressed strip, so the reads below land in
    // the middle of it.
    ASSERT_EQ(tool({"tiffcp", "-c", "none", "-r", "200", im, path}), "");
    Status st;
    Handle a = open(path, "r", &st);
    Bytes block(300 * 20);
    // The page changes after each block: rows 0 to 19 of page 0, then of page 1, then rows 20 to
    // 39 of page 0, and so on. A file position or a row count remembered from the previous read
    // would belong to the other page.
    for (int y = 0; y < 200; y += 20)
        for (std::int16_t i = 0; i < 2; ++i) {
            ASSERT_EQ(a->selectSubImage(i, nullptr), 0);
            ASSERT_EQ(a->getRect(GrxRect{0, static_cast<std::int16_t>(y), 300, 20}, block.data(), 300, 0, 0), 0);
            ASSERT_TRUE(std::equal(block.begin(), block.end(), pages[i].data.begin() + y * 300)) << i << " at " << y;
        }
}

}  // namespace

namespace {

TEST_F(TiffAccessorTest, LocalFilesPrivateTagsInPlaceAndRewrittenPages) {
    // A page opened through an open-local-file descriptor.
    Source src = bitonal(90, 33);
    std::string path = made(src, {"-compress", "none"}, {"-c", "packbits", "-r", "8"});
    LocalFileRecord rec{};
    rec.hFile = -1;
    std::snprintf(rec.path, sizeof rec.path, "%s", path.c_str());
    // openTiff takes this in place of a path: the name argument is then a pointer to the
    // descriptor and not text, which is why the helper open cannot be used.
    ImageNameDescriptor d{IMAGE_NAME_LOCAL_FILE, &rec};
    Status st;
    Accessor* raw = grx::openTiff(nullptr, nullptr, reinterpret_cast<const char*>(&d), "rw", &st);
    Handle a(raw);
    ASSERT_EQ(st, 0);
    Page before;
    ASSERT_EQ(readPage(a.get(), 0, &before), 0);
    // A page copied into new strips reads as before, whatever its photometric value.
    ASSERT_EQ(static_cast<grx::TiffAccessor*>(a.get())->rewriteSubImage(0), 0);
    // The rewritten page must reach the file before tiffinfo and the second handle read it.
    a.reset();
    EXPECT_EQ(libtiffComplaints(testsupport::run({"tiffinfo", path}).err), "");
    Handle b = open(path, "r", &st);
    Page after;
    ASSERT_EQ(readPage(b.get(), 0, &after), 0);
    // Compared with what the accessor delivered earlier and not with the source, so the fill bits
    // need no masking.
    EXPECT_TRUE(after.rows == before.rows);

    // A private tag another writer stored in its entry (4 bytes, "offset" 8: the pixel data)
    // gets its new value appended; the pixels at 8 stay.
    Builder w(false);
    std::string pixels(16, '\x5A');
    w.raw(pixels);
    std::uint32_t at = w.directory({{256, 3, 1, 8}, {257, 3, 1, 2}, {258, 3, 1, 8}, {262, 3, 1, 1}, {273, 4, 1, 8},
                                    {279, 4, 1, 16}, {40000, 4, 1, 8}},
                                   0);
    w.setFirst(at);
    std::string p = save("inplace.tif", w.bytes());
    {
        Handle c = open(p, "rw", &st);
        ASSERT_EQ(c->selectSubImage(0, nullptr), 0);
        // Differs from the 0x5A pixels, so a value written at offset 8 by mistake would show in
        // the bytes checked below.
        std::uint32_t v = 0xFFFFFFFF;
        TiffPrivateTag t{40000, 4, 1, &v};
        ASSERT_EQ(c->setTag(TT_PRIVATE, &t), 0);
    }
    EXPECT_EQ(testsupport::readFile(p).substr(8, 16), pixels);
    Handle c = open(p, "r", &st);
    Page q;
    ASSERT_EQ(readPage(c.get(), 0, &q), 0);
    EXPECT_TRUE(q.rows == Bytes(16, 0x5A));
}

}  // namespace

namespace {

TEST_F(TiffAccessorTest, RgbLayoutsAreChunkyOnly) {
    std::string path = made(rgb(12, 5), {"-compress", "none"}, {});
    Status st;
    Handle a = open(path, "rw", &st);
    ASSERT_EQ(a->selectSubImage(0, nullptr), 0);
    // Asks for separate planes: pixels 1 byte apart and samples 12 * 5 = 60 bytes apart. The
    // chunky layout accepted next has pixels 3 bytes apart and samples 1 byte apart.
    EXPECT_EQ(a->setPixelLayout(1, 12 * 5), GRX_ERR_PIXEL_TYPE) << "planes are neither read nor written";
    EXPECT_EQ(a->setPixelLayout(3, 1), 0);
    std::uint32_t planar = 0;
    ASSERT_EQ(a->getTag(284, &planar), 0);
    // 284 is the planar configuration, where 1 means chunky; the refused request has not changed
    // it.
    EXPECT_EQ(planar, 1u);
}

}  // namespace

namespace {

TEST_F(TiffAccessorTest, ToolkitTagsOfANewPageReadBack) {
    std::string path = dir.file("tags.tif");
    Source src = bitonal(16, 4);
    {
        Status st;
        Handle a = open(path, "w", &st);
        ASSERT_EQ(a->insertSubImage(0, 16, 4, "SINGLE", 1, nullptr), 0);
        // A negative position must come back with its sign.
        TiffPositionTag pos{-5, 7};
        ASSERT_EQ(a->setTag(TT_POSITION, &pos), 0);
        char name[] = "doc";
        TiffDocumentTag doc{name, 4};
        ASSERT_EQ(a->setTag(TT_DOCUMENT, &doc), 0);
        TiffDocumentTag countOnly{nullptr, 5};
        ASSERT_EQ(a->setTag(TT_DOCUMENT, &countOnly), 0) << "a null name changes the page count only";
        char d[] = "a letter", sw[] = "test";
        TiffDescriptionTag desc{d, sw, nullptr, nullptr};
        ASSERT_EQ(a->setTag(TT_DESCRIPTION, &desc), 0);
        std::int16_t sixteen = 16, other = 8;
        // This tag accepts the value 16 and answers an error for 8.
        EXPECT_EQ(a->setTag(TT_FIXED_16, &sixteen), 0);
        EXPECT_EQ(a->setTag(TT_FIXED_16, &other), GRX_ERR_TAG);
        ASSERT_EQ(a->putRect(GrxRect{0, 0, 16, 4}, src.data.data(), 2, 0, 0), 0);
    }
    EXPECT_EQ(libtiffComplaints(testsupport::run({"tiffinfo", path}).err), "");
    Status st;
    Handle a = open(path, "r", &st);
    ASSERT_EQ(a->selectSubImage(0, nullptr), 0);
    TiffPositionTag pos{0, 0};
    ASSERT_EQ(a->getTag(TT_POSITION, &pos), 0);
    EXPECT_EQ(pos.x, -5);
    EXPECT_EQ(pos.y, 7);
    TiffDocumentTag doc{nullptr, 0};
    ASSERT_EQ(a->getTag(TT_DOCUMENT, &doc), 0);
    EXPECT_STREQ(doc.name, "doc");
    // The name comes from the first setTag and the count from the second, which passed no name.
    EXPECT_EQ(doc.pageCount, 5);
    plat::GlobalFree(doc.name);
    TiffDescriptionTag desc{};
    ASSERT_EQ(a->getTag(TT_DESCRIPTION, &desc), 0);
    EXPECT_STREQ(desc.description, "a letter");
    EXPECT_STREQ(desc.software, "test");
    // A text that was not set comes back null, so only the two that were set are freed.
    EXPECT_EQ(desc.artist, nullptr);
    plat::GlobalFree(desc.description);
    plat::GlobalFree(desc.software);
    // Preset to 9, so both values below must have been filled in by getTag, although the test did
    // not set this tag.
    TiffFixedPairTag pair{9, 9};
    ASSERT_EQ(a->getTag(TT_FIXED_PAIR, &pair), 0);
    EXPECT_EQ(pair.first, 0);
    EXPECT_EQ(pair.second, 1);
    TiffCompressionTag c{0, 77};
    ASSERT_EQ(a->getTag(TT_COMPRESSION, &c), 0);
    // No compression was chosen for the page, so it was written without one.
    EXPECT_EQ(c.code, TC_NONE);
    EXPECT_EQ(c.option, 77) << "the option word is written for T.4 only";
    // Moving pages is an instruction to the accessor, so this tag can be set but not read.
    EXPECT_EQ(a->getTag(TT_MOVE_SUBIMAGES, &c), GRX_ERR_UNSUPPORTED);
}

}  // namespace
