/*
 * Checks a codec that passes bytes unchanged between the caller and a stream. A transfer counts
 * whole or not at all: if the stream gives or takes too few bytes the call answers 0, and the
 * codec stays failed for the calls after it. Skipping rows reads through them, so it fails with -1
 * on missing data, on a codec that has failed already, or when its buffer cannot be had.
 */
#include "source/grx/codecs/nocompressor.h"

#include <gtest/gtest.h>

#include "platform/kernel/memory.h"
#include "tests/grx/codecs/codec_streams.h"

namespace {

using codectest::Bytes;
using codectest::InputStream;
using codectest::OutputStream;

TEST(NoCompressor, MovesMoreThan64KBInOneCall) {
    Bytes data = codectest::randomRows(2, 100000);
    OutputStream out;
    grx::NoCompressor enc(&out);
    ASSERT_EQ(enc.encode(data.data(), 100000), 100000);
    std::int32_t coded = 0, raw = 0;
    // Cut to 16 bits, 100000 would come out as 34464.
    enc.getByteCounts(&coded, &raw);
    EXPECT_EQ(coded, 100000);
    EXPECT_EQ(raw, 100000) << "counts are not cut to 16 bits";
    InputStream in(out.bytes());
    grx::NoCompressor dec(&in);
    Bytes back(100000);
    ASSERT_EQ(dec.decode(back.data(), 100000), 100000);
    EXPECT_EQ(back, data);
}

TEST(NoCompressor, AfterAShortReadEveryCallAnswersZeroAndSkipsFail) {
    InputStream in(Bytes(10, 1));
    grx::NoCompressor c(&in);
    Bytes out(20);
    EXPECT_EQ(c.decode(out.data(), 20), 0);
    EXPECT_TRUE(c.failed());
    EXPECT_EQ(c.decode(out.data(), 1), 0);
    EXPECT_EQ(c.skipRows(1, 1), -1) << "a failed codec cannot skip; the rows after would be wrong";
}

TEST(NoCompressor, AShortWriteSetsFailed) {
    OutputStream out;
    out.failAfter(100);
    grx::NoCompressor c(&out);
    Bytes data(10000, 3);
    EXPECT_EQ(c.encode(data.data(), 10000), 0);
    EXPECT_TRUE(c.failed());
    EXPECT_EQ(c.encode(data.data(), 1), 0);
}

TEST(CompressorSkipRows, ReportsEachFailure) {
    Bytes data = codectest::randomRows(4, 300);
    {
        InputStream in(data);
        grx::NoCompressor c(&in);
        EXPECT_EQ(c.skipRows(2, 100), 200);
        Bytes out(100);
        ASSERT_EQ(c.decode(out.data(), 100), 100);
        EXPECT_EQ(out, Bytes(data.begin() + 200, data.end()));
    }
    {
        InputStream in(data);
        grx::NoCompressor c(&in);
        EXPECT_EQ(c.skipRows(4, 100), -1) << "the fourth row is not there";
    }
    {
        InputStream in(data);
        grx::NoCompressor c(&in);
        // The data do hold this row, so the -1 comes from the failed allocation alone.
        plat::failAllocation(1);
        EXPECT_EQ(c.skipRows(1, 100), -1) << "no scratch buffer";
        plat::failAllocation(0);
    }
    {
        // Success is never negative, whatever the low bits of the decoded count are.
        Bytes big(0xFFFF, 0);
        InputStream in(big);
        grx::NoCompressor c(&in);
        // The low 16 bits of 65535, taken as a signed number, are -1, which is the failure answer.
        EXPECT_GE(c.skipRows(1, 0xFFFF), 0);
    }
}

}  // namespace
