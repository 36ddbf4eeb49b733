/*
 * Checks the PackBits codec through in-memory streams, first the coded bytes themselves and then
 * decoding and round trips. Encoding cases go through a helper that feeds a compressor one row per
 * call and returns the bytes the stream collected; decoding cases put hand-written codes, or that
 * helper's output, into an input stream. A control byte of 0 to 127 announces one more literal
 * than its value, -1 to -127 repeats the next byte one minus its value times, and -128 does
 * nothing. A decoder keeps the rest of a cut run between calls, so the calls on one object must
 * follow the order of the data.
 */
#include "source/grx/codecs/packbits.h"

#include <gtest/gtest.h>

#include <random>

#include "tests/grx/codecs/codec_streams.h"

namespace {

using codectest::Bytes;
using codectest::InputStream;
using codectest::OutputStream;

// Each encode call gets one row, and the last row may be shorter. A row size of 0 is only usable
// with empty data, since the loop advances by it.
Bytes encodeRows(const Bytes& data, std::size_t rowBytes) {
    OutputStream out;
    grx::PackBitsCompressor c(&out);
    c.startEncode();
    for (std::size_t i = 0; i < data.size(); i += rowBytes) {
        auto n = static_cast<std::int32_t>(std::min(rowBytes, data.size() - i));
        // The return value counts input bytes taken, not coded bytes produced. The check is EXPECT
        // because the ASSERT macros return from a void function, and this one returns bytes.
        EXPECT_EQ(c.encode(data.data() + i, n), n);
    }
    EXPECT_EQ(c.endEncode(), 0);
    return out.bytes();
}

// Each value keeps its low 8 bits, so characters and control codes can be mixed in one list; a
// repeat code is written as 0xFF for -1.
Bytes b(std::initializer_list<int> v) {
    Bytes r;
    for (int x : v) r.push_back(static_cast<std::uint8_t>(x));
    return r;
}

TEST(PackBitsEncode, RunsAndLiteralsAreSplitAt128) {
    struct Case {
        const char* name;
        Bytes in, want;
    } cases[] = {
        {"two equal bytes form a run inside literal data", b({'A', 'B', 'B', 'A'}), b({0, 'A', 0xFF, 'B', 0, 'A'})},
        {"single byte", b({7}), b({0, 7})},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encodeRows(c.in, c.in.size()), c.want);
    }
    // The longest run is 128, so 200 equal bytes need two pairs.
    Bytes equal(200, 9);
    EXPECT_EQ(encodeRows(equal, 200), b({0x81, 9, 0xB9, 9})) << "-127 for 128, -71 for 72";
    Bytes distinct(130);
    for (int i = 0; i < 130; ++i) distinct[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    Bytes coded = encodeRows(distinct, 130);
    // 130 bytes without a repeat exceed one literal packet: a control and 128 bytes, then a
    // control and the last 2 bytes, 132 in all. The second control therefore sits at index 129.
    ASSERT_EQ(coded.size(), 1 + 128 + 1 + 2u);
    EXPECT_EQ(coded[0], 127);
    EXPECT_EQ(coded[129], 1);
    EXPECT_EQ(coded[130], 128);
    EXPECT_EQ(coded[131], 129);
}

TEST(PackBitsEncode, NeverWritesTheNoOperationCode) {
    Bytes data = codectest::randomRows(5, 20000);
    Bytes coded = encodeRows(data, data.size());
    // Walk the controls: none may be -128.
    for (std::size_t i = 0; i < coded.size();) {
        auto c = static_cast<std::int8_t>(coded[i]);
        ASSERT_NE(c, -128) << "at " << i;
        // A literal packet takes its control plus c + 1 bytes, a repeat takes two bytes in total.
        // A wrong step would make the walk read data bytes as controls.
        i += c >= 0 ? 2 + static_cast<std::size_t>(c) : 2;
    }
}

TEST(PackBitsEncode, AFailingStreamGivesMinusOne) {
    OutputStream out;
    out.failAfter(10);
    grx::PackBitsCompressor c(&out);
    Bytes data = codectest::noise(1, 20000);
    // endEncode is not called here, so the stream's failure has to come out of encode itself.
    EXPECT_EQ(c.encode(data.data(), static_cast<std::int32_t>(data.size())), -1);
}

TEST(PackBitsDecode, NoOperationCodeIsSkipped) {
    // 0x80 is passed over without taking a value byte; 0x01 then announces two literals.
    InputStream in(b({0x80, 0x01, 'x', 'y'}));
    grx::PackBitsCompressor c(&in);
    Bytes out(2);
    EXPECT_EQ(c.decode(out.data(), 2), 2);
    EXPECT_EQ(out, b({'x', 'y'}));
}

// Non-conformant writers let runs cross row ends. The rest of a run cut at the end of one call
// belongs to the next call, not to the control byte stream.
TEST(PackBitsDecode, RunsCutByTheCallEndGoOnInTheNextCall) {
    // In the first case 0xFC is -4, five copies of 'r': the first call takes three, the second
    // takes the other two and then reads 0x00 and 'z'. In the second case two of the five literals
    // go to the first call, and the second call gets 'c', 'd', 'e' and the pair of 'q'.
    struct Case {
        const char* name;
        Bytes coded;
        int first, second;
        Bytes want;
    } cases[] = {
        {"replicate run of 5 over rows of 3", b({0xFC, 'r', 0x00, 'z'}), 3, 3, b({'r', 'r', 'r', 'r', 'r', 'z'})},
        {"literal of 5 over rows of 2 and 4", b({0x04, 'a', 'b', 'c', 'd', 'e', 0xFF, 'q'}), 2, 5,
         b({'a', 'b', 'c', 'd', 'e', 'q', 'q'})},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        InputStream in(c.coded);
        grx::PackBitsCompressor codec(&in);
        Bytes out(c.want.size());
        ASSERT_EQ(codec.decode(out.data(), c.first), c.first);
        ASSERT_EQ(codec.decode(out.data() + c.first, c.second), c.second);
        EXPECT_EQ(out, c.want);
        // The count runs on over both calls instead of starting again with each one.
        EXPECT_EQ(codec.decodedBytes(), c.first + c.second);
    }
}

TEST(PackBitsDecode, RestartDropsTheUnfinishedRun) {
    InputStream in(b({0xFC, 'r', 0x00, 'z'}));
    grx::PackBitsCompressor c(&in);
    Bytes out(3);
    ASSERT_EQ(c.decode(out.data(), 2), 2);
    // Three of the five copies of 'r' are still owed at this point. After the restart the next
    // byte comes from the control 0x00, so the input position is kept while the pending run is
    // forgotten.
    ASSERT_EQ(c.restartDecode(2), 0);
    ASSERT_EQ(c.decode(out.data(), 1), 1);
    EXPECT_EQ(out[0], 'z');
}

TEST(PackBitsDecode, TruncatedDataGivesMinusOne) {
    // 0x05 promises six literals but two follow, and 0xFE promises three copies of a value that is
    // not there. A partly filled buffer still counts as failure, not as a short count.
    struct Case {
        const char* name;
        Bytes coded;
    } cases[] = {{"empty", {}}, {"literal short", b({0x05, 1, 2})}, {"value missing", b({0xFE})}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        InputStream in(c.coded);
        grx::PackBitsCompressor codec(&in);
        Bytes out(6);
        EXPECT_EQ(codec.decode(out.data(), 6), -1);
    }
}

// Round trips on random rows: encoded row by row, decoded in chunks that cut runs anywhere, and
// in one call of more than 64 KB.
TEST(PackBitsRoundTrip, RandomRowsAnyChunking) {
    for (std::uint32_t seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        // Row sizes go from 98 to 583 bytes, so a row can need several packets.
        std::size_t rowBytes = 1 + seed * 97;
        Bytes data = codectest::randomRows(seed, 70000 + seed);
        for (bool wholeBuffer : {false, true}) {
            // Encoding the whole buffer at once makes runs cross the rows that decoding asks for.
            InputStream in(encodeRows(data, wholeBuffer ? data.size() : rowBytes));
            grx::PackBitsCompressor c(&in);
            Bytes out(data.size());
            std::mt19937 rng(seed);
            for (std::size_t done = 0; done < out.size();) {
                // Chunks of 1 to 400 bytes, clipped at the end, bear no relation to the encoded
                // rows. Seeding the generator with the loop's seed makes a failure repeatable.
                auto n = static_cast<std::int32_t>(std::min<std::size_t>(1 + rng() % 400, out.size() - done));
                ASSERT_EQ(c.decode(out.data() + done, n), n);
                done += static_cast<std::size_t>(n);
            }
            EXPECT_EQ(out, data);
        }
        InputStream in(encodeRows(data, rowBytes));
        grx::PackBitsCompressor c(&in);
        Bytes out(data.size());
        ASSERT_EQ(c.decode(out.data(), static_cast<std::int32_t>(out.size())), static_cast<std::int32_t>(out.size()));
        EXPECT_EQ(out, data);
    }
}

TEST(PackBitsDecode, SkipRowsCarriesRunsAndReportsFailure) {
    Bytes data = codectest::randomRows(9, 1000);
    // Coding all 1000 bytes in one call lets a run lie across byte 700, where the skipping stops
    // and decoding takes over.
    InputStream in(encodeRows(data, data.size()));
    grx::PackBitsCompressor c(&in);
    EXPECT_GE(c.skipRows(7, 100), 0);
    Bytes out(300);
    ASSERT_EQ(c.decode(out.data(), 300), 300);
    EXPECT_EQ(out, Bytes(data.begin() + 700, data.end()));
    // 700 skipped and 300 decoded bytes use up the data.
    EXPECT_EQ(c.skipRows(1, 100), -1) << "nothing is left to skip";
}

}  // namespace
