#include "source/grx/codecs/g3.h"

#include <gtest/gtest.h>

#include "platform/kernel/memory.h"
#include "tests/grx/codecs/ccitt_support.h"
#include "tests/support/process.h"

using namespace ccittsupport;
using grx::CcittParams;
using grx::G3Compressor;
using testsupport::MemoryStream;

namespace {

struct Options1D {
    const char* name;
    std::uint16_t options;
};
const Options1D kOptions1D[] = {
    {"modified Huffman", 0},
    {"EOL", grx::CCITT_EOL},
    {"aligned EOL", grx::CCITT_EOL | grx::CCITT_ALIGN_EOL},
    {"EOL, end of page", grx::CCITT_EOL | grx::CCITT_END_OF_PAGE},
};

TEST(G3Codec, RoundTripsEveryPageWithEveryOption) {
    for (const Page& page : samplePages())
        for (const Options1D& o : kOptions1D) {
            SCOPED_TRACE(page.name + " / " + o.name);
            expectRoundTrip(page, params(page, grx::CCITT_MODE_1D, o.options));
        }
}

TEST(G3Codec, CodesRunsAsTheTablesSay) {
    struct Case {
        const char* name;
        int width;
        std::vector<int> blackFrom;  // pairs of [from, to) black spans
        const char* bits;            // modified Huffman codes of the row
    };
    const Case cases[] = {
        // A row beginning black starts with a white run of 0.
        {"black first", 8, {0, 3}, "00110101 10 1100"},
        // 3000 white: extended make-up 2560, make-up 384, terminating 56.
        {"3000 white", 3000, {}, "000000011111 00110111 01011001"},
        {"1792 black", 1800, {0, 1792}, "00110101 00000001000 0000110111 10011"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page p = blankPage(c.name, c.width, 1);
        for (std::size_t i = 0; i + 1 < c.blackFrom.size(); i += 2)
            for (int x = c.blackFrom[i]; x < c.blackFrom[i + 1]; ++x) p.set(x, 0);
        Bytes coded = encodePage(p, params(p, grx::CCITT_MODE_1D, 0));
        Bytes want = packBits(c.bits);
        EXPECT_EQ(coded, want) << bitText(coded);
        EXPECT_EQ(decodePage(want, params(p, grx::CCITT_MODE_1D, 0)).bits, p.bits);
    }
}

TEST(G3Codec, AlignedEolsEndOnByteBoundaries) {
    Page page = textPage(203, 60, 3);
    CcittParams prm = params(page, grx::CCITT_MODE_1D, grx::CCITT_EOL | grx::CCITT_ALIGN_EOL);
    Bytes coded = encodePage(page, prm);
    // Every EOL (eleven zeros and a one) ends a byte: its 1 is the byte's last bit.
    std::string bits = bitText(coded);
    int eols = 0;
    for (std::size_t at = bits.find("000000000001"); at != std::string::npos;
         at = bits.find("000000000001", at + 1)) {
        EXPECT_EQ((at + 12) % 8, 0u) << "EOL at bit " << at;
        ++eols;
    }
    EXPECT_EQ(eols, page.rows + 1);
}

TEST(G3Codec, CountsRawBytesAndCodeWithoutFill) {
    // Three white rows of 8 with aligned EOLs: each row is EOL (12 bits) + white 8 (5 bits);
    // endEncode adds one EOL. Fill bits are not code.
    Page page = blankPage("w", 8, 3);
    CcittParams prm = params(page, grx::CCITT_MODE_1D, grx::CCITT_EOL | grx::CCITT_ALIGN_EOL);
    MemoryStream stream;
    G3Compressor codec(&stream, &prm);
    codec.startEncode();
    for (int y = 0; y < page.rows; ++y) ASSERT_EQ(codec.encode(page.bits.data() + y, 1), 1);
    ASSERT_EQ(codec.endEncode(), 0);
    std::int32_t coded = 0, raw = 0;
    EXPECT_EQ(codec.getByteCounts(&coded, &raw), 3);
    EXPECT_EQ(raw, 3);
    EXPECT_EQ(coded, (3 * 17 + 12 + 7) / 8);
}

TEST(G3Codec, DecodesEolsAfterFillBitsOfAnyLength) {
    // Two rows of width 8, "white 8" (10011) each, EOLs led by 0, 3 and 21 fill bits.
    Bytes data = packBits("000000000001 10011 000" "000000000001 10011 000000000000000000000" "000000000001");
    Page p = blankPage("w", 8, 2);
    std::int32_t n = 0;
    Page back = decodePage(data, params(p, grx::CCITT_MODE_1D, grx::CCITT_EOL), &n);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(back.bits, p.bits);
}

TEST(G3Codec, ModifiedHuffmanRowsStartOnByteBoundaries) {
    // Row 1 (white 0, black 3, white 4) ends at bit 14; bits 14 and 15 are skipped even though
    // they are ones. Row 2 (white 4, black 3) starts at bit 16.
    Bytes data = packBits("00110101 10 1011 11" "1011 10 00");
    Page want = blankPage("mh", 7, 2);
    for (int x = 0; x < 3; ++x) want.set(x, 0);
    for (int x = 4; x < 7; ++x) want.set(x, 1);
    std::int32_t n = 0;
    EXPECT_EQ(decodePage(data, params(want, grx::CCITT_MODE_1D, 0), &n).bits, want.bits);
    EXPECT_EQ(n, 2);
}

TEST(G3Codec, FillOrderTwoDecodesAsTheBitReversedBytes) {
    Page page = textPage(500, 80, 9);
    CcittParams prm = params(page, grx::CCITT_MODE_1D, grx::CCITT_EOL);
    Bytes coded = encodePage(page, prm);
    for (auto& b : coded) b = grx::ccitt::kReversedBits[b];
    prm.fillOrderReversed = 1;
    EXPECT_EQ(decodePage(coded, prm).bits, page.bits);
}

// ---- faults of the described behaviour, mended ----

TEST(G3Codec, EolInsideARowEndsTheDecodeAtTheRowBefore) {
    // Row 1 is whole; row 2 is white 4 then an EOL where its next run belongs.
    Bytes data = packBits("000000000001 10011" "000000000001 1011 000000000001 10011 000000000001");
    Page p = blankPage("w", 8, 3);
    std::int32_t n = 0;
    Page back = decodePage(data, params(p, grx::CCITT_MODE_1D, grx::CCITT_EOL), &n);
    EXPECT_EQ(n, 1);
}

TEST(G3Codec, AnOvershootingLastRunCountsOneRow) {
    // White 12 in rows of 8, then a normal row: each counts 1 byte, both come.
    Bytes data = packBits("001000 0000" "10011 000");
    Page p = blankPage("w", 8, 2);
    std::int32_t n = 0;
    Page back = decodePage(data, params(p, grx::CCITT_MODE_1D, 0), &n);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(back.bits, p.bits);
}

TEST(G3Codec, LongRunsDoNotWrap) {
    // 27 make-up codes of 2560 white (69120 pixels, past 16 bits) in a row of 100: one white row,
    // not a wrapped short run followed by black.
    std::string bits;
    for (int i = 0; i < 27; ++i) bits += "000000011111 ";
    bits += "00110101 00000";  // terminating 0
    Page p = blankPage("w", 100, 1);
    std::int32_t n = 0;
    Page back = decodePage(packBits(bits), params(p, grx::CCITT_MODE_1D, 0), &n);
    EXPECT_EQ(n, p.rowBytes());
    EXPECT_EQ(back.bits, p.bits);
}

TEST(G3Codec, LastRowWithoutTrailingEolIsKept) {
    // Strips written by libtiff end with the last row's codes, no EOL after them.
    Bytes data = packBits("000000000001 10011 000000000001 10011");
    Page p = blankPage("w", 8, 2);
    std::int32_t n = 0;
    decodePage(data, params(p, grx::CCITT_MODE_1D, grx::CCITT_EOL), &n);
    EXPECT_EQ(n, 2);
}

}  // namespace

// ---- interop with netpbm ----

namespace {

// Pages for the public tools: text, random bits, alternating pixels, widths off multiples of 8.
std::vector<Page> toolPages() {
    return {textPage(1728, 400), textPage(1211, 150, 8), randomPage(203, 50), alternatingPage(97, 12),
            alternatingPage(1728, 4)};
}

TEST(G3Interop, MatchesPbmtog3BitForBit) {
    REQUIRE_TOOL("pbmtog3");
    for (const Page& page : toolPages()) {
        SCOPED_TRACE(page.name);
        Bytes pbm = toPbm(page);
        testsupport::RunOptions in;
        in.input.assign(pbm.begin(), pbm.end());
        auto r = testsupport::run({"pbmtog3", "-nofixedwidth"}, in);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        Bytes theirs(r.out.begin(), r.out.end());
        // pbmtog3 writes an EOL before each row and ends the page with seven EOLs, one more than
        // the six of the end-of-page sequence; the codes match up to that last EOL.
        CcittParams prm = params(page, grx::CCITT_MODE_1D, grx::CCITT_EOL | grx::CCITT_END_OF_PAGE);
        Bytes ours = encodePage(page, prm);
        EXPECT_EQ(codeText(theirs), codeText(ours) + "000000000001");
        std::int32_t n = 0;
        EXPECT_EQ(decodePage(theirs, prm, &n).bits, page.bits);
        EXPECT_EQ(n, static_cast<std::int32_t>(page.bits.size()));
    }
}

TEST(G3Interop, G3topbmReadsWhatWeWrite) {
    REQUIRE_TOOL("g3topbm");
    struct Case {
        const char* name;
        std::uint16_t options;
    } const cases[] = {{"EOL", grx::CCITT_EOL},
                       {"aligned EOL, end of page", grx::CCITT_EOL | grx::CCITT_ALIGN_EOL | grx::CCITT_END_OF_PAGE}};
    for (const Page& page : toolPages())
        for (const Case& c : cases) {
            SCOPED_TRACE(page.name + " / " + c.name);
            Bytes ours = encodePage(page, params(page, grx::CCITT_MODE_1D, c.options));
            testsupport::RunOptions in;
            in.input.assign(ours.begin(), ours.end());
            auto r = testsupport::run({"g3topbm"}, in);
            ASSERT_EQ(r.exitCode, 0) << r.err;
            Page back;
            ASSERT_TRUE(fromPbm(r.out, &back));
            EXPECT_EQ(back.width, page.width);
            EXPECT_EQ(back.rows, page.rows);
            EXPECT_EQ(back.bits, page.bits);
        }
}

}  // namespace
