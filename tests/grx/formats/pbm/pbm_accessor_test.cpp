/*
 * Checks the netpbm reader and writer for the six formats P1 to P6, using the netpbm programs as
 * an outside judge and small hand-written files where exact bytes matter. Reading happens in three
 * stages, open, select and read, and a bad file has to fail at the expected one. Written files are
 * closed first, then examined as text, decoded by netpbm and read back through the accessor. Tests
 * that cannot do without a netpbm program name it with REQUIRE_TOOL, and each test works in its
 * own temporary directory.
 */
#include "source/grx/formats/pbm/pbm_accessor.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/grx/formats/file_images.h"
#include "tests/support/process.h"

namespace {

using fileimages::Handle;
using fileimages::Image;
using grx::Status;
using testsupport::TempDir;

// Binds the shared helper to the PBM opener. The accessor lives as long as the returned handle, so
// tests end the handle's scope before they look at a file it wrote.
Handle open(const std::string& path, const char* mode, Status* status) {
    return fileimages::openWith(grx::openPbm, path, mode, status);
}

Image readFile(const std::string& path, Status* status) { return fileimages::readFileWith(grx::openPbm, path, status); }

TEST(PbmAccessor, ReadsWhatNetpbmWritesAsNetpbmReadsIt) {
    REQUIRE_TOOL("pbmmake");
    REQUIRE_TOOL("pnmtopnm");
    TempDir dir;
    struct Case {
        const char* name;
        // The command line of the program that makes the file. Its standard output is the file
        // itself, in the raw or, with -plain, the text form.
        std::vector<std::string> make;
    } cases[] = {
        {"pbmmake raw", {"pbmmake", "-gray", "13", "5"}},
        {"pbmmake plain", {"pbmmake", "-plain", "-gray", "13", "5"}},
        {"pgmramp raw", {"pgmramp", "-diagonal", "17", "6"}},
        {"pgmramp plain", {"pgmramp", "-plain", "-ellipse", "17", "6"}},
        {"ppmmake raw", {"ppmmake", "rgb:12/80/f0", "9", "4"}},
        {"ppmmake plain", {"ppmmake", "-plain", "rgb:ff/01/7a", "9", "4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto made = testsupport::run(c.make);
        ASSERT_EQ(made.exitCode, 0) << made.err;
        // Each case overwrites the same file, which is fine because nothing is kept open between
        // rounds.
        std::string path = dir.file("made.pnm");
        ASSERT_TRUE(testsupport::writeFile(path, made.out));
        Status st = -1;
        Image ours = readFile(path, &st);
        ASSERT_EQ(st, 0);
        Image theirs = fileimages::netpbmRaster({"pnmtopnm", path});
        // Makes sure there is a real raster to compare with, so that two empty images cannot pass
        // as equal.
        ASSERT_GT(theirs.width, 0);
        EXPECT_TRUE(ours == theirs) << fileimages::describe(ours) << " vs " << fileimages::describe(theirs);
    }
}

// Covers header and sample layouts that the tools do not normally write, with the expected bytes
// given by hand.
TEST(PbmAccessor, ReadsHandMadeFilesWithComments) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string text;
        int width, height;
        const char* type;
        // For SINGLE at one bit a pixel, rows are packed from the high bit and padded to whole
        // bytes. In the P1 case ten digits take two bytes: 1010101010 gives AA 80, and 0111111100,
        // spread over two lines, gives 7F 00. The digits keep their value and are not inverted.
        std::vector<std::uint8_t> rows;
    } cases[] = {
        {"P1 with comments before the size, digits without spaces", "P1\n# made by hand\n# twice\n10 2\n1010101010\n0 1 1\n1111100\n",
         10, 2, "SINGLE", {0xAA, 0x80, 0x7F, 0x00}},
        {"P2 of maximum 15 stays unscaled", "P2 # c\n3 2\n# max next\n15\n0 7 15\n1 2 3\n", 3, 2, "SINGLE", {0, 7, 15, 1, 2, 3}},
        {"P3 with a comment between samples", "P3\n2 1 255\n1 2 3 # rgb\n250 251 252\n", 2, 1, "RGB", {1, 2, 3, 250, 251, 252}},
        {"P5 with a comment after the width", std::string("P5\n3#w\n1\n255\n") + "\x01\x02\xFF", 3, 1, "SINGLE", {1, 2, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.file("hand.pnm");
        ASSERT_TRUE(testsupport::writeFile(path, c.text));
        Status st = -1;
        Image m = readFile(path, &st);
        ASSERT_EQ(st, 0);
        EXPECT_EQ(m.width, c.width);
        EXPECT_EQ(m.height, c.height);
        EXPECT_STREQ(m.type, c.type);
        EXPECT_EQ(m.rows, c.rows);
    }
}

TEST(PbmAccessor, DamagedAndUnsupportedFilesGiveTheirStatus) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string text;
        // The status expected from each stage in turn. Once one is not 0 the later stages are not
        // run, and their entries are just 0. Opening judges only the magic number, so a bad size
        // or maximum shows at select, and short or invalid samples show at read. For instance, P5
        // 4 4 needs 16 bytes and has 10, so only the read fails.
        Status open, select, read;
    } cases[] = {
        {"P7", "P7\n3 3\n", 9, 0, 0},
        {"not netpbm", "GIF89a", 9, 0, 0},
        {"width 0", "P5 0 10 255\n", 0, 9, 0},
        {"height 0", "P5 10 0 255\n", 0, 9, 0},
        {"width over 32767", "P5 40000 1 255\n", 0, 9, 0},
        {"RGB row over 65535 bytes", "P6 30000 1 255\n", 0, 9, 0},
        {"maximum 0", "P5 2 2 0\n", 0, 20, 0},
        {"maximum 65535: two bytes a sample", "P5 2 2 65535\n\0\0\0\0\0\0\0\0", 0, 20, 0},
        {"size missing", "P2\n# nothing\n", 0, 9, 0},
        {"truncated P5 data", "P5 4 4 255\n0123456789", 0, 0, 2},
        {"truncated P4 data", "P4 16 3\n\x01\x02", 0, 0, 2},
        {"P2 sample above the maximum", "P2 2 1 15\n3 16\n", 0, 0, 2},
        {"P1 with a letter", "P1 2 1\n1x\n", 0, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.file("bad.pnm");
        ASSERT_TRUE(testsupport::writeFile(path, c.text));
        Status st = -1;
        Handle a = open(path, "r", &st);
        EXPECT_EQ(st, c.open);
        if (st != 0) continue;
        EXPECT_EQ(a->selectSubImage(0, nullptr), c.select);
        if (c.select != 0) continue;
        Image m = fileimages::readAll(a.get(), &st);
        EXPECT_EQ(st, c.read);
    }
}

// The same refusal as for the hand-made file of maximum 65535, but with one that netpbm wrote:
// opening succeeds, and select reports that samples of two bytes are not supported.
TEST(PbmAccessor, ASixteenBitFileOfNetpbmIsRefused) {
    REQUIRE_TOOL("pamdepth");
    TempDir dir;
    auto ramp = testsupport::run({"pgmramp", "-lr", "8", "2"});
    ASSERT_TRUE(testsupport::writeFile(dir.file("8.pgm"), ramp.out));
    auto deep = testsupport::run({"pamdepth", "65535", dir.file("8.pgm")});
    ASSERT_EQ(deep.exitCode, 0);
    ASSERT_TRUE(testsupport::writeFile(dir.file("16.pgm"), deep.out));
    Status st = -1;
    Handle a = open(dir.file("16.pgm"), "r", &st);
    ASSERT_EQ(st, 0);
    EXPECT_EQ(a->selectSubImage(0, nullptr), GRX_ERR_TYPE);
}

// The lines of a plain raster: every line after the header's four (three for P1).
std::vector<std::string> rasterLines(const std::string& text, int headerLines) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    // i counts every line from the start of the file, so the first headerLines lines are skipped
    // and a text shorter than that gives an empty list.
    for (int i = 0; std::getline(in, line); ++i)
        if (i >= headerLines) lines.push_back(line);
    return lines;
}

// Writes one image in each variant and checks it three ways: the magic number and path comment in
// the text, netpbm's decoding, and our own reading. All must agree with the image that went in.
TEST(PbmAccessor, EveryVariantWrittenPassesNetpbmAndReadsBackUnchanged) {
    REQUIRE_TOOL("pamfile");
    REQUIRE_TOOL("pnmtopnm");
    TempDir dir;
    struct Case {
        const char* name;
        Image image;
        // The option text handed to the writer. "RAWBITS" selects the binary variants; null and an
        // empty string both give the plain ones. Together with the image's type and depth it
        // determines the magic number.
        const char* text;
        char magic;
    } cases[] = {
        {"P1", fileimages::pattern(75, 9, "SINGLE", 1), nullptr, '1'},
        {"P2", fileimages::pattern(40, 7, "SINGLE", 8), nullptr, '2'},
        {"P3", fileimages::pattern(23, 5, "RGB", 8), "", '3'},
        {"P4", fileimages::pattern(75, 9, "SINGLE", 1), "RAWBITS", '4'},
        {"P5", fileimages::pattern(40, 7, "SINGLE", 8), "RAWBITS", '5'},
        {"P6", fileimages::pattern(23, 5, "RGB", 8), "RAWBITS", '6'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.file(std::string("out-") + c.name + ".pnm");
        Status st = -1;
        {
            // The handle's scope ends before the file is read, so the checks below see a finished
            // file.
            Handle a = open(path, "w", &st);
            ASSERT_EQ(st, 0);
            ASSERT_EQ(fileimages::writeAll(a.get(), c.image, c.text), 0);
            ASSERT_EQ(a->syncAccessor(), 0);
        }
        std::string text = testsupport::readFile(path);
        ASSERT_GT(text.size(), 3u);
        EXPECT_EQ(text.substr(0, 2), std::string("P") + c.magic);
        EXPECT_NE(text.find("# " + path + "\n"), std::string::npos) << "the path comment";
        auto info = testsupport::run({"pamfile", path});
        EXPECT_EQ(info.exitCode, 0) << info.err;
        Image theirs = fileimages::netpbmRaster({"pnmtopnm", path});
        EXPECT_TRUE(theirs == c.image) << fileimages::describe(theirs);
        EXPECT_TRUE(readFile(path, &st) == c.image);
        // The characters '1' to '3' are the plain variants, whose lines netpbm limits to 70
        // characters. The P1 image is 75 pixels wide, so its rows cannot fit on one line and the
        // writer has to break them.
        if (c.magic <= '3') {
            for (const std::string& line : rasterLines(text, c.magic == '1' ? 3 : 4)) EXPECT_LE(line.size(), 70u) << line;
        }
    }
}

// Samples are kept as stored and not scaled to 255, so the maximum must survive a rewrite. Were
// 255 written instead, the unchanged samples 0, 10 and 15 would turn almost black.
TEST(PbmAccessor, AGreymapOfMaximum15KeepsItsMaximumWhenRewritten) {
    TempDir dir;
    std::string path = dir.file("fifteen.pgm");
    ASSERT_TRUE(testsupport::writeFile(path, "P2\n4 1\n15\n0 5 10 15\n"));
    Status st = -1;
    {
        Handle a = open(path, "rw", &st);
        ASSERT_EQ(st, 0);
        ASSERT_EQ(a->selectSubImage(0, nullptr), 0);
        std::uint8_t seven = 7;
        // Replaces only the second sample, 5, with 7. The other three have to be carried over from
        // the old file.
        ASSERT_EQ(a->putRect(GrxRect{1, 0, 1, 1}, &seven, 1, 0, 0), 0);
        ASSERT_EQ(a->syncAccessor(), 0);
    }
    std::string text = testsupport::readFile(path);
    // The size line directly followed by the maximum. Matching both together keeps the 15 among
    // the samples from satisfying the check.
    EXPECT_NE(text.find("\n4 1\n15\n"), std::string::npos) << text;
    Image m = readFile(path, &st);
    EXPECT_EQ(m.rows, (std::vector<std::uint8_t>{0, 7, 10, 15}));
    if (!testsupport::findProgram("pnmtopnm").empty()) {
        auto r = testsupport::run({"pamfile", path});
        EXPECT_NE(r.out.find("maxval 15"), std::string::npos) << r.out;
    }
}

// The writer puts the path into a header comment, and a comment ends at the line end. Copied
// unchanged, the rest of the name would stand on a line of its own and be read as the image size.
// The line end therefore appears as a question mark in the comment, while the file's real name
// keeps it.
TEST(PbmAccessor, APathWithALineEndStillGivesAReadableFile) {
    TempDir dir;
    std::string path = dir.file("two\nlines.pgm");
    Status st = -1;
    {
        Handle a = open(path, "w", &st);
        ASSERT_EQ(st, 0);
        // There is no explicit sync here, so the file has to be complete by the time the handle's
        // scope ends.
        ASSERT_EQ(fileimages::writeAll(a.get(), fileimages::pattern(5, 2, "SINGLE", 8)), 0);
    }
    Image m = readFile(path, &st);
    ASSERT_EQ(st, 0);
    EXPECT_TRUE(m == fileimages::pattern(5, 2, "SINGLE", 8));
    EXPECT_NE(testsupport::readFile(path).find("two?lines"), std::string::npos);
}

}  // namespace
