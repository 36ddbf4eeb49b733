/*
 * Exercises the TIFF directory layer from both sides: reading files and changing them. Input comes
 * from ImageMagick and libtiff tools, or byte by byte from Builder where a structure must be
 * damaged. Reading tests go through Opened, which opens a path and walks the directory chain.
 * Writing tests set outStream on a TiffFile, change the file inside an inner block so that the
 * stream is gone at its end, then open the path again or hand it to libtiff's tools. Tests of tag
 * counts, tag order and run moving work on objects in memory and need no outside tool.
 */
#include "source/grx/formats/tiff/tiff_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/kernel/memory.h"
#include "tests/grx/formats/tiff/tiff_samples.h"
#include "tests/support/process.h"

namespace {

using grx::FileStream;
using grx::tiff::TiffDirectory;
using grx::tiff::TiffEntry;
using grx::tiff::TiffFile;
using testsupport::TempDir;
using tiffsamples::Builder;
using tiffsamples::tool;

constexpr std::uint16_t kRead = grx::STREAM_RAW | grx::STREAM_READ;
constexpr std::uint16_t kUpdate = grx::STREAM_RAW | grx::STREAM_READWRITE;
constexpr std::uint16_t kNew = grx::STREAM_RAW | grx::STREAM_READWRITE | grx::STREAM_CREATE | grx::STREAM_TRUNCATE;

// A file opened through the layer.
struct Opened {
    // A stream that fails to open leaves count at -1, because openExisting is then skipped. Tests
    // that assert on count therefore catch open and parse failures alike.
    Opened(const std::string& path, std::uint16_t flags = kRead) : stream(path.c_str(), flags, &status), file(&stream) {
        if (status == 0) count = file.openExisting();
    }
    // Declaration order matters here. status must come before stream, whose constructor is given
    // its address: declared later, its own initialiser would overwrite the result. file holds on
    // to stream, so it is built after it and destroyed before it.
    std::int16_t status = 0;
    FileStream stream;
    TiffFile file;
    std::int16_t count = -1;

    // 0xDEADBEEF stands for "no such directory or tag", so a test can also compare against it to
    // show that an entry was dropped.
    std::uint32_t value(std::int16_t dir, std::uint16_t tag) {
        std::uint32_t v = 0xDEADBEEF;
        TiffDirectory* d = file.directory(dir);
        if (!d || d->getTagValue(tag, &v) < 0) return 0xDEADBEEF;
        return v;
    }
    // Selects the directory first, since getTiffTag works on the current one, and leaves it
    // selected. An empty result means that the directory or the tag was not available.
    std::vector<std::uint32_t> longs(std::int16_t dir, std::uint16_t tag) {
        std::vector<std::uint32_t> out;
        if (file.selectDirectory(dir) != 0) return out;
        std::uint32_t* copy = nullptr;
        if (file.getTiffTag(tag, &copy) != 0) return out;
        // getTiffTag hands out the copy without its length, so the count is taken from the same
        // entry through getTagArray. The copy belongs to the caller and is freed here.
        std::uint32_t n = 0;
        const std::uint8_t* v;
        file.directory(dir)->getTagArray(tag, &n, &v);
        out.assign(copy, copy + n);
        plat::GlobalFree(copy);
        return out;
    }
};

// Flattens a directory to "tag/type/count:value;" per entry. The walk uses a cursor kept in the
// directory, so rewind must come first, and any walk already under way on it is lost.
std::string entriesOf(TiffDirectory* d) {
    std::string s;
    d->rewind();
    for (const TiffEntry* e = d->nextEntry(); e; e = d->nextEntry()) {
        s += std::to_string(e->tag) + "/" + std::to_string(e->type) + "/" + std::to_string(e->count) + ":";
        // A private entry carries its value field in word, while the others expose byteSize bytes
        // through data().
        if (e->isPrivate())
            s += std::to_string(e->word);
        else
            s.append(reinterpret_cast<const char*>(e->data()), e->byteSize);
        s += ";";
    }
    return s;
}

class TiffFileTest : public ::testing::Test {
protected:
    // convert and tiffcp build the input pages; tiffinfo and tifftopnm judge the files that the
    // tests write.
    void SetUp() override {
        REQUIRE_TOOL("tiffcp");
        REQUIRE_TOOL("tiffinfo");
        REQUIRE_TOOL("tifftopnm");
        REQUIRE_TOOL("convert-im6.q16");
    }
    // A multi-page grey TIFF with pages 10, 20 and 30 pixels wide.
    std::string threePages(const char* byteOrder) {
        // byteOrder is "L" or "B" and becomes tiffcp's -L or -B. It is also part of the output
        // name, so both variants can sit in one directory. With "-r 5" the 12 rows fall into
        // strips of 5, 5 and 2.
        std::vector<std::string> args = {"convert-im6.q16"};
        for (int w : {10, 20, 30}) {
            std::string p = dir.file("p" + std::to_string(w) + ".pgm");
            testsupport::writeFile(p, tiffsamples::netpbm("P5", w, 12, tiffsamples::greyRows(w, 12)));
            args.push_back(p);
        }
        std::string im = dir.file("im.tif");
        args.push_back(im);
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_EQ(tool(args), "");
        std::string out = dir.file(std::string("pages-") + byteOrder + ".tif");
        EXPECT_EQ(tool({"tiffcp", std::string("-") + byteOrder, "-r", "5", im, out}), "");
        return out;
    }
    TempDir dir;
};

TEST_F(TiffFileTest, BothByteOrdersReadAlike) {
    Opened little(threePages("L")), big(threePages("B"));
    ASSERT_EQ(little.count, 3);
    ASSERT_EQ(big.count, 3);
    EXPECT_EQ(little.file.fileByteOrder, 0);
    EXPECT_EQ(big.file.fileByteOrder, 1);
    for (std::int16_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(little.value(i, 256), 10u * (i + 1));
        EXPECT_EQ(big.value(i, 256), 10u * (i + 1)) << "a SHORT in place sits in the first two bytes";
        EXPECT_EQ(big.value(i, 257), 12u);
        EXPECT_EQ(big.longs(i, 273).size(), 3u) << "12 rows in strips of 5";
        EXPECT_EQ(big.longs(i, 279), little.longs(i, 279));
        EXPECT_EQ(entriesOf(little.file.directory(i)).size(), entriesOf(big.file.directory(i)).size());
    }
}

TEST_F(TiffFileTest, ValueArraysLongerThan64KBAreRead) {
    // 30000 strips of one row: StripOffsets and StripByteCounts hold 120000 bytes each.
    std::string pgm = dir.file("tall.pgm"), im = dir.file("tall-im.tif"), tif = dir.file("tall.tif");
    // Three grey pixels make a row of 3 bytes, which fixes the strip length and the offset step
    // checked below.
    testsupport::writeFile(pgm, tiffsamples::netpbm("P5", 3, 30000, tiffsamples::greyRows(3, 30000)));
    REQUIRE_TOOL("pnmtotiff");
    testsupport::RunResult made = testsupport::run({"pnmtotiff", pgm});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    testsupport::writeFile(im, made.out);
    ASSERT_EQ(tool({"tiffcp", "-r", "1", im, tif}), "");
    Opened f(tif);
    ASSERT_EQ(f.count, 1);
    std::vector<std::uint32_t> off = f.longs(0, 273), len = f.longs(0, 279);
    ASSERT_EQ(off.size(), 30000u);
    ASSERT_EQ(len.size(), 30000u);
    // Adjacent strips are compared in pairs, hence the bound of i + 1. ASSERT stops at the first
    // mismatch instead of reporting thousands.
    for (std::size_t i = 0; i + 1 < off.size(); ++i) {
        ASSERT_EQ(len[i], 3u) << i;
        ASSERT_EQ(off[i + 1], off[i] + 3) << i;
    }
}

// Hand-built structures, each read in both byte orders.
class CraftedTest : public ::testing::TestWithParam<bool> {
protected:
    // The parameter is true for big-endian. Builder's header already points at offset 8, so the
    // first directory added is found without a call to setFirst.
    Builder b{GetParam()};
    TempDir dir;
    std::string save() {
        std::string p = dir.file("c.tif");
        testsupport::writeFile(p, b.bytes());
        return p;
    }
};

TEST_P(CraftedTest, EntriesOutsideTheTableAndDuplicatesAreDropped) {
    b.directory({{256, 1, 1, 77},      // ImageWidth as BYTE: not a pair the layer keeps
                 {257, 3, 1, 40},
                 {257, 3, 1, 99},      // a second ImageLength: the first one stays
                 {338, 3, 1, 2},       // ExtraSamples as TIFF types it
                 {326, 4, 1, 70000},   // BadFaxLines as LONG
                 {600, 3, 1, 0x1234}}, // a private tag
                0);
    Opened f(save());
    ASSERT_EQ(f.count, 1);
    // The sentinel shows that the BYTE entry is gone, not converted.
    EXPECT_EQ(f.value(0, 256), 0xDEADBEEF);
    EXPECT_EQ(f.value(0, 257), 40u);
    EXPECT_EQ(f.value(0, 338), 2u);
    EXPECT_EQ(f.value(0, 326), 70000u);
    const TiffEntry* p = f.file.directory(0)->findEntry(600);
    ASSERT_NE(p, nullptr);
    // Builder puts the SHORT in the first two bytes of the field. Big-endian gives 12 34 00 00,
    // read as 0x12340000; little-endian gives 34 12 00 00, read as 0x1234.
    EXPECT_EQ(p->word, GetParam() ? 0x12340000u : 0x1234u) << "a private value field is one 32-bit word";
    // Six entries less the BYTE width and the second length leave 257, 326, 338 and 600.
    EXPECT_EQ(f.file.directory(0)->entryCount, 4);
}

TEST_P(CraftedTest, ChainsThatComeBackEnd) {
    std::uint32_t d0 = b.directory({{256, 3, 1, 1}}, 0);
    std::uint32_t d1 = b.directory({{256, 3, 1, 2}}, d0);  // points back at the first
    b.setFirst(d0);
    // The link to the second directory can only be filled in once that one is placed. It follows
    // the 2-byte count and one 12-byte entry: with d0 at 8 the field is at 22 and d1 starts at 26.
    b.patch32(d0 + 2 + 12, d1);
    Opened f(save());
    EXPECT_EQ(f.count, 2);

    Builder self(GetParam());
    std::uint32_t s = self.directory({{256, 3, 1, 1}}, 0);
    self.patch32(s + 2 + 12, s);
    std::string p = dir.file("self.tif");
    testsupport::writeFile(p, self.bytes());
    EXPECT_EQ(Opened(p).count, 1);
}

TEST_P(CraftedTest, TruncatedDirectoriesUseOnlyWhatWasRead) {
    // Claims 65535 entries but holds two: the two are used, nothing beyond the file is parsed.
    b.directory({{256, 3, 1, 5}, {257, 3, 1, 6}}, 0, 65535);
    Opened f(save());
    ASSERT_EQ(f.count, 1);
    EXPECT_EQ(f.value(0, 256), 5u);
    EXPECT_EQ(f.value(0, 257), 6u);
    // By the claimed count the link would lie at 8 + 2 + 65535 * 12 = 786430, far past the end of
    // this 38-byte file, so the chain must end here.
    EXPECT_EQ(f.file.directory(0)->nextOffset, 0u);
}

TEST_P(CraftedTest, ValueSizesDoNotWrap) {
    // 0x80000001 SHORTs would be 2 bytes in 16-bit arithmetic; the file cannot hold them.
    b.directory({{256, 3, 1, 5}, {258, 3, 0x80000001u, 8}}, 0);
    // The product also wraps to 2 in 32 bits, which would pass for a value held in place. The
    // whole file is refused, unlike the unsuitable entries above, which are just dropped.
    EXPECT_EQ(Opened(save()).count, -1);
}

TEST_P(CraftedTest, ShortStripOffsetsAreWidened) {
    // Two SHORTs fit in the value field, low half first: 0x0010, then 0x0020. Reading them back as
    // 32-bit values shows the widening. 20 rows at 10 per strip agree with the count of 2.
    b.directory({{257, 3, 1, 20}, {273, 3, 2, 0x00200010}, {278, 3, 1, 10}}, 0);
    Opened f(save());
    ASSERT_EQ(f.count, 1);
    EXPECT_EQ(f.longs(0, 273), (std::vector<std::uint32_t>{0x10, 0x20}));
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, CraftedTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "MM" : "II"; });

// Writes one uncompressed grey page of w x h at the end of f as directory index.
void appendGreyPage(TiffFile& file, std::int16_t index, int w, int h, const std::vector<std::uint8_t>& pixels,
                    int padBefore = 0, bool privateTag = true) {
    // The caller must have set outStream. The pixels are written first and the directory after
    // them, so the strip offset is known when the tags are set.
    grx::RWStream* s = file.outStream;
    std::int32_t end = s->seek(0, 2);
    ASSERT_GE(end, 0);
    for (int i = 0; i < padBefore; ++i) s->putByte(0xAA);
    std::int32_t stripAt = end + padBefore;
    ASSERT_TRUE(grx::tiff::writeFully(s, pixels.data(), static_cast<std::uint32_t>(pixels.size())));
    ASSERT_EQ(file.newDirectory(index), 0);
    TiffDirectory* d = file.current();
    std::uint32_t one = 1, bits = 8, width = w, height = h, photometric = 1, rows = h;
    std::uint16_t bitsArray[1] = {8};
    // The number of BitsPerSample values follows from SamplesPerPixel, so tag 258 is refused until
    // 277 is there.
    ASSERT_EQ(file.setTiffTag(258, bitsArray), -1) << "no SamplesPerPixel yet";
    ASSERT_EQ(d->setTagValue(277, one), 0);
    ASSERT_EQ(file.setTiffTag(258, bitsArray), 0);
    (void)bits;
    ASSERT_EQ(file.setTiffTag(256, &width), 0);
    ASSERT_EQ(file.setTiffTag(257, &height), 0);
    ASSERT_EQ(file.setTiffTag(259, &one), 0);
    ASSERT_EQ(file.setTiffTag(262, &photometric), 0);
    // ImageLength and RowsPerStrip must precede the strip tags, whose count is derived from them.
    // Here rows equals h, giving one strip.
    ASSERT_EQ(file.setTiffTag(278, &rows), 0);
    std::uint32_t offsets[1] = {static_cast<std::uint32_t>(stripAt)}, counts[1] = {static_cast<std::uint32_t>(pixels.size())};
    ASSERT_EQ(file.setTiffTag(273, offsets), 0);
    ASSERT_EQ(file.setTiffTag(279, counts), 0);
    // A resolution is a pair, numerator then denominator: 300/1.
    std::uint32_t res[2] = {300, 1};
    ASSERT_EQ(file.setTiffTag(282, res), 0);
    ASSERT_EQ(file.setTiffTag(283, res), 0);
    std::uint32_t unit = 2;
    ASSERT_EQ(file.setTiffTag(296, &unit), 0);
    ASSERT_EQ(file.setTiffTag(305, "ombrel test"), 0);
    if (privateTag) {
        TiffEntry* priv = grx::tiff::newEntry(40000, 4);
        // The count must be set before addEntry, which refuses a private entry without values.
        priv->count = 1;
        priv->word = 0x01020304;
        ASSERT_EQ(d->addEntry(priv), 0);
    }
    // Also shows that setting tags wrote nothing: the file still ends right after the pixels when
    // the directory is written.
    ASSERT_EQ(s->seek(0, 2), stripAt + static_cast<std::int32_t>(pixels.size()));
    ASSERT_EQ(file.writeDirectory(index, 0), 0);
}

std::string complaints(const std::string& err) { return tiffsamples::libtiffComplaints(err, true); }

// Returns the netpbm output, header included, so callers can compare it with tiffsamples::netpbm
// byte for byte.
std::string decoded(const std::string& tif) {
    testsupport::RunResult r = testsupport::run({"tifftopnm", tif});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(complaints(r.err), "");
    return r.out;
}

TEST_F(TiffFileTest, WrittenFilesPassLibtiff) {
    for (int order : {0, 1}) {
        SCOPED_TRACE(order);
        std::string path = dir.file("new" + std::to_string(order) + ".tif");
        std::vector<std::uint8_t> px = tiffsamples::greyRows(7, 5);
        {
            grx::FileStream s(path.c_str(), kNew, nullptr);
            TiffFile f(&s);
            f.outStream = &s;
            // The byte order is chosen before writeHeader, so that the header and the directory
            // agree.
            f.fileByteOrder = static_cast<std::uint16_t>(order);
            ASSERT_EQ(f.writeHeader(), 0);
            // The private tag is left out because the check of tiffinfo's error output below is
            // unfiltered and expects it empty.
            appendGreyPage(f, 0, 7, 5, px, 0, false);  // 35 bytes at 8: the directory starts at 44
            EXPECT_EQ(f.directory(0)->offset % 2, 0);
        }
        testsupport::RunResult info = testsupport::run({"tiffinfo", "-D", path});
        EXPECT_EQ(info.exitCode, 0);
        EXPECT_EQ(info.err, "") << "libtiff warns about nothing";
        EXPECT_NE(info.out.find("ombrel test"), std::string::npos) << info.out;
        EXPECT_EQ(decoded(path), tiffsamples::netpbm("P5", 7, 5, px));
    }
}

TEST_F(TiffFileTest, PagesAppendedToABigEndianFileStayBigEndian) {
    std::string path = threePages("B");
    std::vector<std::uint8_t> px = tiffsamples::greyRows(9, 4);
    {
        Opened f(path, kUpdate);
        ASSERT_EQ(f.count, 3);
        f.file.outStream = &f.stream;
        appendGreyPage(f.file, 3, 9, 4, px, 3);  // after 3 bytes: one zero byte keeps it even
        EXPECT_EQ(f.file.directory(3)->offset % 2, 0);
    }
    testsupport::RunResult info = testsupport::run({"tiffinfo", path});
    EXPECT_EQ(complaints(info.err), "");
    Opened again(path);
    ASSERT_EQ(again.count, 4);
    EXPECT_EQ(again.value(3, 256), 9u);
    // 9 x 4 pixels of one byte each make 36.
    EXPECT_EQ(again.longs(3, 279), std::vector<std::uint32_t>{36});
    EXPECT_EQ(again.file.directory(3)->findEntry(40000)->word, 0x01020304u) << "private value field unchanged";
    std::uint32_t* res = nullptr;
    ASSERT_EQ(again.file.selectDirectory(3), 0);
    ASSERT_EQ(again.file.getTiffTag(282, &res), 0);
    EXPECT_EQ(res[0], 300u);
    EXPECT_EQ(res[1], 1u);
    plat::GlobalFree(res);
    std::string last = dir.file("last.tif");
    // tiffcp counts directories from 0, so ",3" takes out the appended page alone for decoding.
    ASSERT_EQ(tool({"tiffcp", path + ",3", last}), "");
    EXPECT_EQ(decoded(last), tiffsamples::netpbm("P5", 9, 4, px));
}

TEST_F(TiffFileTest, MovedDirectoriesChangeTheChain) {
    // to is an insertion point in the order before the move, so 3 means behind the last page.
    // Moving page 1 to 2 puts it in front of page 2, where it already is, and changes nothing.
    struct Case {
        const char* name;
        int from, to, n;
        std::vector<std::uint32_t> widths;
    } cases[] = {
        {"first to end", 0, 3, 1, {20, 30, 10}},
        {"last to front", 2, 0, 1, {30, 10, 20}},
        {"two to end", 0, 3, 2, {30, 10, 20}},
        {"onto itself", 1, 2, 1, {10, 20, 30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = threePages("B");
        {
            Opened f(path, kUpdate);
            ASSERT_EQ(f.count, 3);
            f.file.outStream = &f.stream;
            ASSERT_EQ(f.file.moveDirectories(c.from, c.to, c.n, 3), 0);
            for (std::int16_t i = 0; i < 3; ++i) EXPECT_EQ(f.value(i, 256), c.widths[i]) << "in memory " << i;
        }
        // Opened again from disk to show that the links in the file were changed and not just the
        // order in memory.
        Opened g(path);
        ASSERT_EQ(g.count, 3);
        for (std::int16_t i = 0; i < 3; ++i) EXPECT_EQ(g.value(i, 256), c.widths[i]) << "in the file " << i;
        EXPECT_EQ(testsupport::run({"tiffinfo", path}).err, "");
    }
}

TEST_F(TiffFileTest, RewrittenDirectoryReplacesTheOldOne) {
    std::string path = threePages("L");
    {
        Opened f(path, kUpdate);
        f.file.outStream = &f.stream;
        ASSERT_EQ(f.file.selectDirectory(1), 0);
        ASSERT_EQ(f.file.setTiffTag(285, "second"), 0);
        ASSERT_EQ(f.file.rewriteDirectoryAtEnd(1), 0);
    }
    Opened g(path);
    ASSERT_EQ(g.count, 3);
    ASSERT_EQ(g.file.selectDirectory(1), 0);
    char* name = nullptr;
    ASSERT_EQ(g.file.getTiffTag(285, &name), 0);
    EXPECT_STREQ(name, "second");
    plat::GlobalFree(name);
    // The page behind the rewritten one is still reached, so the new directory kept its link.
    EXPECT_EQ(g.value(2, 256), 30u);
}

TEST(TiffTags, CountsFollowFromTheDirectory) {
    TempDir dir;
    std::string p = dir.file("x.tif");
    FileStream s(p.c_str(), kNew, nullptr);
    TiffFile f(&s);
    ASSERT_EQ(f.newDirectory(0), 0);
    TiffDirectory* d = f.current();
    std::uint32_t length = 100, rows = 30, spp = 1;
    std::uint32_t off[4] = {1, 2, 3, 4};
    EXPECT_EQ(f.setTiffTag(273, off), -1) << "no ImageLength yet";
    f.setTiffTag(257, &length);
    f.setTiffTag(278, &rows);
    f.setTiffTag(277, &spp);
    // 100 rows at 30 per strip need four strips, the last with 10 rows, so four values are taken
    // from off.
    ASSERT_EQ(f.setTiffTag(273, off), 0);
    std::uint32_t n;
    const std::uint8_t* v;
    EXPECT_EQ(d->getTagArray(273, &n, &v), 4);
    EXPECT_EQ(n, 4u);
    rows = 0;
    f.setTiffTag(278, &rows);
    // No strip count can be derived from zero rows per strip, so the tag is refused instead of
    // dividing by zero.
    EXPECT_EQ(f.setTiffTag(279, off), -1) << "RowsPerStrip 0";
    EXPECT_EQ(f.setTiffTag(700, off), -1);
    std::uint32_t wide = 70000;
    ASSERT_EQ(f.setTiffTag(256, &wide), 0);
    std::uint32_t got = 0;
    EXPECT_EQ(d->getTagValue(256, &got), 4) << "too wide for SHORT: stored as LONG";
    EXPECT_EQ(got, 70000u);
    std::uint16_t pn[2] = {3, 9};
    ASSERT_EQ(f.setTiffTag(297, pn), 0);
    std::uint16_t* back = nullptr;
    ASSERT_EQ(f.getTiffTag(297, &back), 0);
    EXPECT_EQ(back[0], 3);
    EXPECT_EQ(back[1], 9);
    plat::GlobalFree(back);
    // Makes the next allocation fail, and the result must be -2, distinct from the -1 of a refused
    // tag. The reset to 0 afterwards keeps the failure out of later tests in the same process.
    plat::failAllocation(1);
    EXPECT_EQ(f.getTiffTag(297, &back), -2);
    plat::failAllocation(0);
}

TEST(TiffTags, PrivateTagsStayInTagOrder) {
    TiffDirectory* d = TiffDirectory::create();
    ASSERT_NE(d, nullptr);
    for (int i = 0; i < 40; ++i) {
        // Tags are added in falling order, 60000 down to 59727, so the rising order found below
        // must come from addEntry.
        TiffEntry* e = grx::tiff::newEntry(static_cast<std::uint16_t>(60000 - i * 7), 4);
        e->count = 1;
        e->word = static_cast<std::uint32_t>(i);
        ASSERT_EQ(d->addEntry(e), 0);
    }
    TiffEntry* zero = grx::tiff::newEntry(1000, 4);
    EXPECT_EQ(d->addEntry(zero), -1) << "a private tag without values";
    EXPECT_EQ(d->entryCount, 40);
    int last = 0, n = 0;
    d->rewind();
    for (const TiffEntry* e = d->nextEntry(); e; e = d->nextEntry(), ++n) {
        EXPECT_GT(e->tag, last);
        last = e->tag;
    }
    EXPECT_EQ(n, 40);
    // The entry made with i = 5 has tag 59965 and must still carry its own value after the
    // sorting.
    EXPECT_EQ(d->findEntry(60000 - 7 * 5)->word, 5u);
    EXPECT_EQ(d->findEntry(60001), nullptr);
    TiffDirectory::destroy(d);
}

TEST(TiffTags, MoveRunRotates) {
    struct Case {
        int from, to, n;
        const char* want;
    } cases[] = {{0, 5, 1, "bcdea"}, {4, 0, 1, "eabcd"}, {1, 4, 2, "adbce"}, {3, 1, 2, "adebc"}};
    for (const Case& c : cases) {
        std::string s = "abcde";
        grx::tiff::moveRun(s.data(), c.from, c.to, c.n);
        EXPECT_EQ(s, c.want) << c.from << "," << c.to << "," << c.n;
    }
}

}  // namespace
