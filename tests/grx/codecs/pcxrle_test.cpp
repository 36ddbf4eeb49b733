/*
 * Checks the PCX run-length codec against hand-written codes and in round trips over random rows.
 * A byte with its two top bits set carries a count of up to 63 in its low six bits and is followed
 * by the value; other bytes stand for themselves. The encoder needs a line length, handed over by
 * pointer, because runs end at plane rows, whereas the decoders here work with a null one. A
 * decoder holds the rest of a cut run, so successive calls on one object continue the same data.
 */
#include "source/grx/codecs/pcxrle.h"

#include <gtest/gtest.h>

#include <random>

#include "tests/grx/codecs/codec_streams.h"

namespace {

using codectest::Bytes;
using codectest::InputStream;
using codectest::OutputStream;

Bytes b(std::initializer_list<int> v) {
    Bytes r;
    for (int x : v) r.push_back(static_cast<std::uint8_t>(x));
    return r;
}

Bytes encode(const Bytes& data, std::int16_t lineLength, std::size_t callBytes) {
    OutputStream out;
    // The compressor gets the address of the parameter, which outlives it in this function.
    grx::PcxCompressor c(&out, &lineLength);
    for (std::size_t i = 0; i < data.size(); i += callBytes) {
        auto n = static_cast<std::int32_t>(std::min(callBytes, data.size() - i));
        EXPECT_EQ(c.encode(data.data() + i, n), n);
    }
    return out.bytes();
}

TEST(PcxEncode, RunsAndFlagValues) {
    // A lone 0xC5 would be read as a count of 5, so it has to be written with a count of 1 as
    // 0xC1, 0xC5. In the case of 126 bytes the 63-byte limit and the row end fall together, and no
    // empty pair may appear between the two full ones.
    struct Case {
        const char* name;
        Bytes in;
        std::int16_t lineLength;
        Bytes want;
    } cases[] = {
        {"a single flag value is written as a pair", b({0xC5}), 80, b({0xC1, 0xC5})},
        {"a single plain value stands alone", b({0x12}), 80, b({0x12})},
        {"70 equal bytes: 63 then 7", Bytes(70, 4), 80, b({0xFF, 4, 0xC7, 4})},
        {"runs stop at each plane row", Bytes(8, 4), 4, b({0xC4, 4, 0xC4, 4})},
        {"a full run of 63 at a plane row end", Bytes(126, 4), 63, b({0xFF, 4, 0xFF, 4})},
        {"changes of value", b({1, 1, 2, 3, 3, 3}), 80, b({0xC2, 1, 2, 0xC3, 3})},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encode(c.in, c.lineLength, c.in.size()), c.want);
    }
}

TEST(PcxEncode, NeedsALineLengthAndAWorkingStream) {
    OutputStream out;
    grx::PcxCompressor none(&out, nullptr);
    Bytes row(10, 1);
    // Without a line length the encoder cannot tell where rows end, and it reports failure even
    // though the stream works.
    EXPECT_EQ(none.encode(row.data(), 10), -1);
    std::int16_t len = 100;
    OutputStream failing;
    failing.failAfter(0);
    grx::PcxCompressor c(&failing, &len);
    Bytes data = codectest::noise(1, 20000);
    EXPECT_EQ(c.encode(data.data(), static_cast<std::int32_t>(data.size())), -1);
}

TEST(PcxDecode, ZeroCountWritesNothingAndConsumesBoth) {
    // 0xC0 has a count of 0, yet its value 0x55 must still be consumed; otherwise 0x55 would come
    // out as a plain byte in place of 7.
    InputStream in(b({0xC0, 0x55, 0x07}));
    grx::PcxCompressor c(&in, nullptr);
    Bytes out(1);
    EXPECT_EQ(c.decode(out.data(), 1), 1);
    EXPECT_EQ(out[0], 7);
}

TEST(PcxDecode, RunCutByTheCallEndGoesOnInTheNextCall) {
    // 0xC5 is five copies of 'r'. Two go to the first call, and the second call writes the
    // remaining three before it reads 'z'.
    InputStream in(b({0xC5, 'r', 'z'}));
    grx::PcxCompressor c(&in, nullptr);
    Bytes out(6);
    ASSERT_EQ(c.decode(out.data(), 2), 2);
    ASSERT_EQ(c.decode(out.data() + 2, 4), 4);
    EXPECT_EQ(out, b({'r', 'r', 'r', 'r', 'r', 'z'}));
}

TEST(PcxDecode, TruncatedDataGivesMinusOne) {
    // No data at all, a count without its value, and two of the four requested bytes: a partial
    // result is a failure too, not a short count.
    for (const Bytes& coded : {Bytes{}, b({0xC3}), b({1, 2})}) {
        InputStream in(coded);
        grx::PcxCompressor c(&in, nullptr);
        Bytes out(4);
        EXPECT_EQ(c.decode(out.data(), 4), -1);
    }
}

// Encoded per plane row or with runs running on over many rows (a long line length), decoded in
// chunks that cut runs anywhere.
TEST(PcxRoundTrip, RandomRowsAnyChunking) {
    for (std::uint32_t seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        // Rows are 64 to 369 bytes long, so the comparison with rowBytes below tells the two line
        // lengths apart for every seed.
        auto rowBytes = static_cast<std::int16_t>(3 + seed * 61);
        Bytes data = codectest::randomRows(seed, 30000);
        // A line length of 30000 equals the data size and still fits in 16 bits, so no row end
        // cuts a run inside the data.
        for (std::int16_t lineLength : {rowBytes, std::int16_t{30000}}) {
            InputStream in(encode(data, lineLength, lineLength == rowBytes ? static_cast<std::size_t>(rowBytes) : data.size()));
            grx::PcxCompressor c(&in, nullptr);
            Bytes out(data.size());
            std::mt19937 rng(seed);
            for (std::size_t done = 0; done < out.size();) {
                auto n = static_cast<std::int32_t>(std::min<std::size_t>(1 + rng() % 200, out.size() - done));
                ASSERT_EQ(c.decode(out.data() + done, n), n);
                done += static_cast<std::size_t>(n);
            }
            EXPECT_EQ(out, data);
            // The total covers all chunks, not just the last call.
            EXPECT_EQ(c.decodedBytes(), static_cast<std::int32_t>(data.size()));
        }
    }
}

}  // namespace
