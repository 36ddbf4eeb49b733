#include "source/grx/codecs/g4.h"

#include <gtest/gtest.h>

#include "platform/kernel/memory.h"
#include "tests/grx/codecs/ccitt_support.h"
#include "tests/support/process.h"

using namespace ccittsupport;
using grx::CcittParams;
using grx::G4Compressor;
using testsupport::MemoryStream;

namespace {

constexpr std::uint16_t kT6 = grx::CCITT_T6_EOFB;
constexpr std::uint16_t kT4 = grx::CCITT_EOL;
constexpr std::uint16_t kT4Aligned = grx::CCITT_EOL | grx::CCITT_ALIGN_EOL;

struct Mode2D {
    const char* name;
    std::uint16_t mode, options, K;
};
const Mode2D kModes[] = {
    {"T.6", grx::CCITT_MODE_T6, kT6, 0},
    {"T.4 2-D K=2", grx::CCITT_MODE_T4_2D, kT4, 2},
    {"T.4 2-D K=4 aligned", grx::CCITT_MODE_T4_2D, kT4Aligned, 4},
    {"T.4 2-D K=4 end of page", grx::CCITT_MODE_T4_2D, kT4 | grx::CCITT_END_OF_PAGE, 4},
};

TEST(G4Codec, RoundTripsEveryPageInEveryMode) {
    for (const Page& page : samplePages())
        for (const Mode2D& m : kModes) {
            SCOPED_TRACE(page.name + " / " + m.name);
            expectRoundTrip(page, params(page, m.mode, m.options, m.K));
        }
}

TEST(G4Codec, WhiteRowsCodeAsSingleVerticalZeros) {
    // The first row is coded against an imaginary white row; a white row under a white row is
    // one V0; then the end-of-facsimile block.
    Page page = blankPage("white", 40, 2);
    EXPECT_EQ(bitText(encodePage(page, params(page, grx::CCITT_MODE_T6, kT6))),
              "1" "1" "000000000001" "000000000001" "000000");
    // A row equal to the one above codes as V0 codes only.
    Page two = blankPage("same", 40, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 5; x < 9; ++x) two.set(x, y);
    std::string bits = bitText(encodePage(two, params(two, grx::CCITT_MODE_T6, kT6)));
    std::string second = bits.substr(bits.find("000000000001") - 3, 3);
    EXPECT_EQ(second, "111");
}

TEST(G4Codec, T4StripsStartOneDimensionalAndRepeatEveryKRows) {
    Page page = textPage(160, 20, 5);
    CcittParams prm = params(page, grx::CCITT_MODE_T4_2D, kT4Aligned, 4);
    // Two strips of 10 rows: each begins afresh with a one-dimensional row.
    Bytes coded = encodePage(page, prm, 10);
    std::string bits = bitText(coded), tags;
    // Aligned EOLs end on byte boundaries, so every EOL found there is one; its tag bit follows.
    for (std::size_t at = 0; at + 13 <= bits.size(); at += 8)
        if (at >= 4 && bits.compare(at - 4, 12, "000000000001") == 0) tags += bits[at + 8];
    // Rows 0, 4, 8 of each strip are one-dimensional; each strip ends with EOL + 1.
    EXPECT_EQ(tags, "1000100010" "1" "1000100010" "1");
}

TEST(G4Codec, T6ImageIsOneCodeStreamAcrossRounds) {
    Page page = textPage(300, 30, 6);
    CcittParams prm = params(page, grx::CCITT_MODE_T6, kT6);
    MemoryStream stream;
    {
        G4Compressor codec(&stream, &prm);
        for (int y = 0; y < page.rows; y += 7) {
            ASSERT_EQ(codec.startEncode(), 0);
            for (int r = y; r < std::min(page.rows, y + 7); ++r)
                ASSERT_EQ(codec.encode(page.bits.data() + r * page.rowBytes(), page.rowBytes()), page.rowBytes());
            // 1 while rows remain: nothing written yet.
            EXPECT_EQ(codec.endEncode(), y + 7 < page.rows ? 1 : 0);
        }
    }
    Bytes rounds = stream.bytes();
    EXPECT_EQ(rounds, encodePage(page, prm));
    EXPECT_EQ(decodePage(rounds, prm).bits, page.bits);
}

TEST(G4Codec, ChunkedReadsResumeWhereTheyStopped) {
    // The accessor reads a strip in chunks, each after a startDecode; other readers may move the
    // stream in between. Chunks of 3 rows begin with two-dimensional rows too.
    Page page = textPage(230, 31, 11);
    for (const Mode2D& m : kModes) {
        SCOPED_TRACE(m.name);
        CcittParams prm = params(page, m.mode, m.options, m.K);
        MemoryStream stream(encodePage(page, prm));
        G4Compressor codec(&stream, &prm);
        Bytes got;
        for (int y = 0; y + 3 <= page.rows; y += 3) {
            ASSERT_EQ(codec.startDecode(), 0);
            Bytes chunk(3 * page.rowBytes());
            ASSERT_EQ(codec.decode(chunk.data(), static_cast<std::int32_t>(chunk.size())),
                      static_cast<std::int32_t>(chunk.size()));
            got.insert(got.end(), chunk.begin(), chunk.end());
            stream.seek(0, 0);
            std::uint8_t scratch[10];
            stream.readBytes(scratch, sizeof scratch);
        }
        EXPECT_TRUE(std::equal(got.begin(), got.end(), page.bits.begin()));
    }
}

TEST(G4Codec, RestartReadsStripsBackToBack) {
    // Two T.6 strips, each with its end-of-facsimile block, one after the other in the stream.
    Page top = textPage(500, 20, 12), bottom = randomPage(500, 20, 13);
    CcittParams prm = params(top, grx::CCITT_MODE_T6, kT6);
    Bytes a = encodePage(top, prm), b = encodePage(bottom, prm);
    Bytes file = a;
    file.insert(file.end(), b.begin(), b.end());
    MemoryStream stream(file);
    G4Compressor codec(&stream, &prm);
    Bytes rows(top.bits.size());
    const std::int32_t n = static_cast<std::int32_t>(rows.size());
    ASSERT_EQ(codec.restartDecode(0), 0);
    ASSERT_EQ(codec.decode(rows.data(), n), n);
    EXPECT_EQ(rows, top.bits);
    ASSERT_EQ(codec.restartDecode(static_cast<std::int32_t>(a.size())), 0);
    ASSERT_EQ(codec.decode(rows.data(), n), n);
    EXPECT_EQ(rows, bottom.bits);
    // And back to the first.
    ASSERT_EQ(codec.restartDecode(0), 0);
    ASSERT_EQ(codec.decode(rows.data(), n), n);
    EXPECT_EQ(rows, top.bits);
}

TEST(G4Codec, T4DataMustBeginOneDimensional) {
    // EOL + 0 (two-dimensional) before the first row.
    Bytes data = packBits("0000000000010 1 0000000000011");
    Page p = blankPage("w", 8, 1);
    std::int32_t n = 0;
    decodePage(data, params(p, grx::CCITT_MODE_T4_2D, kT4, 2), &n);
    EXPECT_EQ(n, -2);
}

// ---- faults of the described behaviour, mended ----

TEST(G4Codec, CorruptTwoDimensionalDataIsBounded) {
    struct Case {
        const char* name;
        int width;
        const char* bits;
        int rows;  // rows that decode
    } const cases[] = {
        // Row 1: horizontal white 2, black 2, V0. Row 2: V0 onto b1 = 2, then VL3 to 1, left of a0.
        {"position left of the last", 16, "001 0111 11 1" "1 0000010", 1},
        // Horizontal white 6 and black 6 in a row of 8: cut at the row's end; the next row is V0s.
        {"runs past the width", 8, "001 1110 0010" "1 1 1", 2},
        // Horizontal pairs of empty runs are valid but never move a0: the row ends with the data.
        {"empty runs", 8, "001 00110101 0000110111 001 00110101 0000110111 001 00110101 0000110111", 0},
        // VR3 from b1 = width.
        {"vertical past the width", 8, "0000011" "1", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page p = blankPage(c.name, c.width, 4);
        std::int32_t n = 0;
        decodePage(packBits(c.bits), params(p, grx::CCITT_MODE_T6, 0), &n);
        EXPECT_EQ(n, c.rows * p.rowBytes());
    }
}

TEST(G4Codec, RowsAlternatingAtEveryPixelFromBlackFitTheLists) {
    // width + 1 changes per row; the lists hold them (the address sanitizer checks the bounds).
    for (int width : {1, 2, 7, 8, 33}) {
        Page page = alternatingPage(width, 6);
        for (const Mode2D& m : kModes) {
            SCOPED_TRACE(page.name + " / " + m.name);
            CcittParams prm = params(page, m.mode, m.options, m.K);
            EXPECT_EQ(decodePage(encodePage(page, prm), prm).bits, page.bits);
        }
    }
}

TEST(G4Codec, T4LastRowWithoutTrailingEolIsKept) {
    // Row 1 one-dimensional (white 8), row 2 two-dimensional (V0), no EOL after it.
    Bytes data = packBits("0000000000011 10011" "0000000000010 1");
    Page p = blankPage("w", 8, 2);
    std::int32_t n = 0;
    decodePage(data, params(p, grx::CCITT_MODE_T4_2D, kT4, 2), &n);
    EXPECT_EQ(n, 2);
}

TEST(G4Codec, T6PageWithTooFewRowsStillWritesItsCodes) {
    Page page = textPage(200, 10, 14);
    CcittParams prm = params(page, grx::CCITT_MODE_T6, kT6);
    prm.rows = 25;  // the writer stops after 10
    MemoryStream stream;
    {
        G4Compressor codec(&stream, &prm);
        ASSERT_EQ(codec.startEncode(), 0);
        for (int y = 0; y < page.rows; ++y) codec.encode(page.bits.data() + y * page.rowBytes(), page.rowBytes());
        EXPECT_EQ(codec.endEncode(), 1);
    }
    CcittParams full = params(page, grx::CCITT_MODE_T6, kT6);
    EXPECT_EQ(stream.bytes(), encodePage(page, full));
}

TEST(G4Codec, KZeroCodesEveryRowOneDimensionally) {
    Page page = textPage(120, 12, 15);
    CcittParams prm = params(page, grx::CCITT_MODE_T4_2D, kT4Aligned, 0);
    Bytes coded = encodePage(page, prm);
    CcittParams oneD = params(page, grx::CCITT_MODE_T4_2D, kT4Aligned, 1);
    EXPECT_EQ(coded, encodePage(page, oneD));
    EXPECT_EQ(decodePage(coded, prm).bits, page.bits);
}

TEST(G4Codec, StripWithoutEndOfFacsimileBlockIsAccepted) {
    // Rows complete, block missing: read through restartDecode, the rows are delivered.
    Page page = textPage(256, 16, 16);
    CcittParams prm = params(page, grx::CCITT_MODE_T6, kT6);
    Bytes coded = encodePage(page, prm);
    std::string bits = bitText(coded);
    std::size_t block = bits.rfind("000000000001000000000001");
    ASSERT_NE(block, std::string::npos);
    Bytes cut = packBits(bits.substr(0, block));
    MemoryStream stream(cut);
    G4Compressor codec(&stream, &prm);
    Bytes rows(page.bits.size());
    ASSERT_EQ(codec.restartDecode(0), 0);
    EXPECT_EQ(codec.decode(rows.data(), static_cast<std::int32_t>(rows.size())),
              static_cast<std::int32_t>(rows.size()));
    EXPECT_EQ(rows, page.bits);
}

TEST(G4Codec, FailuresAreReported) {
    Page page = textPage(1728, 100, 17);
    CcittParams prm = params(page, grx::CCITT_MODE_T6, kT6);
    {
        // No memory for the changing-element lists: every start fails.
        MemoryStream stream;
        plat::failAllocation(1);
        G4Compressor codec(&stream, &prm);
        plat::failAllocation(0);
        EXPECT_EQ(codec.startEncode(), -1);
        EXPECT_EQ(codec.startDecode(), -1);
        EXPECT_EQ(codec.restartDecode(0), -1);
    }
    {
        // No memory for the run table.
        MemoryStream stream(encodePage(page, prm));
        G4Compressor codec(&stream, &prm);
        plat::failAllocation(1);
        EXPECT_EQ(codec.startDecode(), -1);
        plat::failAllocation(0);
        EXPECT_EQ(codec.startDecode(), 0);
    }
    {
        // The stream takes only 100 bytes of the first full buffer.
        Page noise = randomPage(1728, 100, 18);
        MemoryStream stream;
        stream.writeRoom = 100;
        G4Compressor codec(&stream, &prm);
        ASSERT_EQ(codec.startEncode(), 0);
        bool failed = false;
        for (int y = 0; y < noise.rows && !failed; ++y)
            failed = codec.encode(noise.bits.data() + y * noise.rowBytes(), noise.rowBytes()) == -1;
        EXPECT_TRUE(failed);
    }
    {
        // Empty data.
        MemoryStream stream;
        G4Compressor codec(&stream, &prm);
        EXPECT_EQ(codec.startDecode(), -1);
    }
}

}  // namespace

// ---- interop with libtiff's tools ----

namespace {

std::vector<Page> toolPages() {
    return {textPage(1728, 300), textPage(1211, 150, 8), randomPage(203, 50), alternatingPage(97, 12),
            alternatingPage(1728, 4)};
}

// The codec parameters for a TIFF strip, as the TIFF accessor passes them.
CcittParams paramsFor(const TiffStrip& t, int dpi) {
    CcittParams p{static_cast<std::uint16_t>(t.width), static_cast<std::uint16_t>(t.rows), grx::CCITT_MODE_1D,
                  0, 0, static_cast<std::uint16_t>(t.fillOrder == 2)};
    if (t.compression == 3) {
        p.options = grx::CCITT_EOL | ((t.t4Options & 4) ? grx::CCITT_ALIGN_EOL : 0);
        if (t.t4Options & 1) {
            p.mode = grx::CCITT_MODE_T4_2D;
            p.K = dpi > 200 ? 4 : 2;
        }
    } else if (t.compression == 4) {
        p.mode = grx::CCITT_MODE_T6;
        p.options = grx::CCITT_T6_EOFB;
    }
    return p;
}

Bytes reversedBytes(Bytes b) {
    for (auto& x : b) x = grx::ccitt::kReversedBits[x];
    return b;
}

testsupport::RunResult runTool(const std::vector<std::string>& argv) {
    auto r = testsupport::run(argv);
    EXPECT_EQ(r.exitCode, 0) << argv[0] << ": " << r.err;
    return r;
}

// Decodes a strip with libtiff: wrapped in a TIFF, copied uncompressed by tiffcp.
Page libtiffDecode(const testsupport::TempDir& dir, const Page& page, int compression, std::uint32_t t4,
                   const Bytes& strip) {
    Bytes tif = tiffFile(page.width, page.rows, compression, t4, strip);
    testsupport::writeFile(dir.file("ours.tif"), std::string(tif.begin(), tif.end()));
    runTool({"tiffcp", "-c", "none", dir.file("ours.tif"), dir.file("plain.tif")});
    std::string plain = testsupport::readFile(dir.file("plain.tif"));
    TiffStrip t;
    Page back = blankPage("libtiff", page.width, page.rows);
    if (!readTiff(Bytes(plain.begin(), plain.end()), &t)) return back;
    back.bits = t.data();
    return back;
}

// Our strip against libtiff's, bit for bit. libtiff ends a T.4 strip after the last row's codes;
// ours add the closing EOL (with its tag bit in two-dimensional coding).
void expectSameCodes(const Bytes& ours, const Bytes& theirsMsbFirst, const TiffStrip& t) {
    if (t.compression == 4) {
        EXPECT_EQ(ours, theirsMsbFirst);
        return;
    }
    std::string o = bitText(ours), th = bitText(theirsMsbFirst);
    std::size_t end = o.rfind(std::string("000000000001") + ((t.t4Options & 1) ? "1" : ""));
    ASSERT_NE(end, std::string::npos);
    std::string rows = o.substr(0, end);
    rows = rows.substr(0, rows.find_last_of('1') + 1);  // without the fill before that EOL
    EXPECT_EQ(th.substr(0, th.find_last_of('1') + 1), rows);
}

struct TiffcpCase {
    const char* scheme;     // tiffcp -c
    int compression;
    std::uint32_t t4;       // T4Options written
    bool lsbFirst;          // -f lsb2msb
};
const TiffcpCase kTiffcpCases[] = {
    {"g3", 3, 0, false},      {"g3:2d", 3, 1, false},      {"g3:fill", 3, 4, false},
    {"g3:2d:fill", 3, 5, false}, {"g4", 4, 0, false},      {"g3:2d:fill", 3, 5, true},
    {"g4", 4, 0, true},
};

// Zero-length runs (a horizontal pair of empty runs, a vertical code onto a0, an empty run of a
// one-dimensional row) leave two equal changes in the reference row; the row below is coded
// against them. Hand-coded rows, decoded as libtiff decodes them.
TEST(G4Interop, ZeroLengthRunsStayInTheReferenceRow) {
    struct Case {
        const char* name;
        std::uint16_t mode, options, K;
        const char* bits;
        Bytes rows;  // 16 pixels a row
    } const cases[] = {
        {"T.6", grx::CCITT_MODE_T6, kT6, 0,
         // Row 0: H(white 0, black 0), H(white 3, black 2), V0: changes 0, 0, 3, 5.
         "001 00110101 0000110111 001 1000 11 1"
         // Row 1: pass onto b1 = b2 = 0, H(white 6, black 4) from 0, V0.
         "0001 001 1110 011 1"
         // Row 2: H(white 2, black 2), VL2 onto a0 itself (an empty white run), V0, V0.
         "001 0111 11 000010 1 1",
         {0x18, 0x00, 0x03, 0xC0, 0x3F, 0xC0}},
        {"T.4 2-D", grx::CCITT_MODE_T4_2D, kT4, 2,
         // One-dimensional row: white 3, black 0, white 2, black 4, white 7: changes 3, 3, 5, 9.
         "000000000001 1 1000 0000110111 0111 011 1111"
         // Two-dimensional row: pass onto b1 = b2 = 3, V0 onto 5, VL1 onto 8, V0.
         "000000000001 0 0001 1 010 1",
         {0x07, 0x80, 0x07, 0x00}},
    };
    testsupport::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page p = blankPage(c.name, 16, static_cast<int>(c.rows.size() / 2));
        Bytes coded = packBits(c.bits);
        std::int32_t n = 0;
        EXPECT_EQ(decodePage(coded, params(p, c.mode, c.options, c.K), &n).bits, c.rows);
        EXPECT_EQ(n, static_cast<std::int32_t>(c.rows.size()));
        if (testsupport::findProgram("tiffcp").empty() && !testsupport::inCi()) continue;
        EXPECT_EQ(libtiffDecode(dir, p, c.mode == grx::CCITT_MODE_T6 ? 4 : 3, c.mode == grx::CCITT_MODE_T6 ? 0 : 1, coded).bits,
                  c.rows);
    }
}

TEST(G4Interop, MatchesTiffcpBothWays) {
    REQUIRE_TOOL("tiffcp");
    testsupport::TempDir dir;
    for (const Page& page : toolPages())
        for (const TiffcpCase& c : kTiffcpCases) {
            SCOPED_TRACE(page.name + " / " + c.scheme + (c.lsbFirst ? " lsb2msb" : ""));
            Bytes plain = tiffFile(page.width, page.rows, 1, 0, page.bits);
            testsupport::writeFile(dir.file("in.tif"), std::string(plain.begin(), plain.end()));
            std::vector<std::string> argv = {"tiffcp", "-c", c.scheme, "-r", std::to_string(page.rows)};
            if (c.lsbFirst) argv.insert(argv.end(), {"-f", "lsb2msb"});
            argv.insert(argv.end(), {dir.file("in.tif"), dir.file("out.tif")});
            runTool(argv);
            std::string file = testsupport::readFile(dir.file("out.tif"));
            TiffStrip t;
            ASSERT_TRUE(readTiff(Bytes(file.begin(), file.end()), &t));
            ASSERT_EQ(t.compression, c.compression);
            ASSERT_EQ(t.strips.size(), 1u);
            EXPECT_EQ(t.t4Options & 5, c.t4);
            EXPECT_EQ(t.fillOrder, c.lsbFirst ? 2 : 1);
            CcittParams prm = paramsFor(t, 300);

            // Theirs decoded by us.
            Bytes theirs = t.strips[0];
            std::int32_t n = 0;
            EXPECT_EQ(decodePage(theirs, prm, &n).bits, page.bits);
            EXPECT_EQ(n, static_cast<std::int32_t>(page.bits.size()));

            // Ours bit for bit against theirs. libtiff ends a T.4 strip after the last row's
            // codes; our strips add the closing EOL (with its tag bit in 2-D coding).
            CcittParams write = prm;
            write.fillOrderReversed = 0;
            Bytes ours = encodePage(page, write);
            Bytes theirsMsb = c.lsbFirst ? reversedBytes(theirs) : theirs;
            expectSameCodes(ours, theirsMsb, t);

            // Ours decoded by libtiff, where libtiff reads its own strip: its one-dimensional
            // decoder overflows on rows of 1728 pixels alternating from black, which both
            // encoders code alike.
            if (testsupport::run({"tiffcp", "-c", "none", dir.file("out.tif"), dir.file("self.tif")}).exitCode != 0)
                continue;
            EXPECT_EQ(libtiffDecode(dir, page, c.compression, c.t4, ours).bits, page.bits);
        }
}

}  // namespace

namespace {

TEST(G4Interop, Fax2tiffReadsOurRawDataAndCodesAsWeDo) {
    REQUIRE_TOOL("fax2tiff");
    struct Case {
        const char* name;
        std::uint16_t inMode, inOptions;  // our raw data handed to fax2tiff
        std::vector<std::string> flags;
    } const cases[] = {
        {"1-D in, 2-D aligned out", grx::CCITT_MODE_1D, kT4, {"-1", "-6", "-a"}},
        {"1-D in, 1-D out", grx::CCITT_MODE_1D, kT4Aligned, {"-1", "-A", "-5", "-p"}},
        {"1-D in, G4 out", grx::CCITT_MODE_1D, kT4, {"-1", "-8"}},
        {"2-D in, G4 out", grx::CCITT_MODE_T4_2D, kT4, {"-2", "-8"}},
        {"G4 in, 2-D out", grx::CCITT_MODE_T6, kT6, {"-4", "-6", "-a"}},
    };
    testsupport::TempDir dir;
    for (const Page& page : toolPages())
        for (const Case& c : cases) {
            SCOPED_TRACE(page.name + " / " + c.name);
            if (page.name == "alternating1728" && c.inMode == grx::CCITT_MODE_1D)
                continue;  // libtiff's one-dimensional decoder overflows on it (see above)
            Bytes raw = encodePage(page, params(page, c.inMode, c.inOptions, 4));
            // fax2tiff takes every EOL for a row; leave out the one that closes our data.
            if (c.inOptions & kT4) {
                std::string bits = bitText(raw);
                bits.resize(bits.rfind(c.inMode == grx::CCITT_MODE_1D ? "000000000001" : "0000000000011"));
                raw = packBits(bits);
            }
            testsupport::writeFile(dir.file("in.fax"), std::string(raw.begin(), raw.end()));
            std::vector<std::string> argv = {"fax2tiff", "-M", "-X", std::to_string(page.width)};
            argv.insert(argv.end(), c.flags.begin(), c.flags.end());
            argv.insert(argv.end(), {"-o", dir.file("out.tif"), dir.file("in.fax")});
            runTool(argv);
            std::string file = testsupport::readFile(dir.file("out.tif"));
            TiffStrip t;
            ASSERT_TRUE(readTiff(Bytes(file.begin(), file.end()), &t));
            ASSERT_EQ(t.strips.size(), 1u);
            // fax2tiff writes 196 lines per inch, for which libtiff codes one row in 4 in 1-D.
            CcittParams prm = paramsFor(t, 300);
            Page back = decodePage(t.strips[0], prm);
            if (c.inMode == grx::CCITT_MODE_T6) {
                // fax2tiff takes the end-of-facsimile block for one more, white, row.
                ASSERT_EQ(t.rows, page.rows + 1);
                Page want = page;
                want.bits.resize(back.bits.size(), 0);
                EXPECT_EQ(back.bits, want.bits);
                continue;
            }
            ASSERT_EQ(t.rows, page.rows);
            EXPECT_EQ(back.bits, page.bits);
            CcittParams write = prm;
            write.fillOrderReversed = 0;
            expectSameCodes(encodePage(page, write), t.fillOrder == 2 ? reversedBytes(t.strips[0]) : t.strips[0], t);
        }
}

}  // namespace
