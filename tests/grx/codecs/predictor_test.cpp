/*
 * Checks the horizontal predictor, which replaces each byte by its difference, modulo 256, from
 * the byte one pixel earlier in the same row. Encoding uses apply, decoding uses undo, and setUp
 * must come first with the stride and row size. An object remembers its place in the row between
 * calls, so each direction has its own object and is fed the bytes in order.
 */
#include "source/grx/codecs/predictor.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/grx/codecs/lzw_support.h"

namespace {

using lzwtest::Bytes;

// Each sample is differenced against the same sample of the pixel before: the stride is the
// number of samples per pixel.
TEST(HorizontalPredictor, DifferencesEachSampleAgainstThePixelBefore) {
    // In the grey row 11 - 12 wraps to 255 and 4 - 250 wraps to 10. The first pixel of a row has
    // nothing before it and is stored as it is, so the wide case keeps twenty 7s followed by
    // zeros.
    struct Case {
        const char* name;
        std::uint16_t stride;
        Bytes row, diffed;
    } cases[] = {
        {"grey", 1, {10, 12, 11, 250, 4}, {10, 2, 255, 239, 10}},
        {"grey and alpha", 2, {10, 200, 13, 190, 20, 180}, {10, 200, 3, 246, 7, 246}},
        {"rgb", 3, {1, 2, 3, 4, 6, 8}, {1, 2, 3, 3, 4, 5}},
        {"rgba", 4, {1, 2, 3, 4, 2, 4, 6, 8}, {1, 2, 3, 4, 1, 2, 3, 4}},
        {"wide pixels", 20, Bytes(40, 7), [] { Bytes b(40, 7); std::fill(b.begin() + 20, b.end(), 0); return b; }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        grx::HorizontalPredictor enc, dec;
        ASSERT_TRUE(enc.setUp(c.stride, static_cast<std::uint32_t>(c.row.size())));
        ASSERT_TRUE(dec.setUp(c.stride, static_cast<std::uint32_t>(c.row.size())));
        Bytes out(c.row.size());
        enc.apply(c.row.data(), out.data(), out.size());
        EXPECT_EQ(out, c.diffed);
        dec.undo(out.data(), out.size());
        EXPECT_EQ(out, c.row);
    }
}

TEST(HorizontalPredictor, RowsSplitOverCallsGiveTheSameBytes) {
    // 31 is not a multiple of 2, 3 or 4, so for those strides a row ends inside a pixel. Pieces of
    // 30 and 32 bytes fall just short of and just past a row end, and 100 spans several rows.
    const std::uint32_t rowBytes = 31;
    for (std::uint16_t stride : {1, 2, 3, 4}) {
        Bytes rows = lzwtest::randomBytes(rowBytes * 5, stride);
        grx::HorizontalPredictor whole;
        ASSERT_TRUE(whole.setUp(stride, rowBytes, 0xF0));
        Bytes expect(rows.size());
        whole.apply(rows.data(), expect.data(), rows.size());
        for (std::size_t piece : {1, 7, 30, 32, 100}) {
            SCOPED_TRACE(::testing::Message() << "stride " << stride << " piece " << piece);
            grx::HorizontalPredictor enc, dec;
            ASSERT_TRUE(enc.setUp(stride, rowBytes, 0xF0));
            ASSERT_TRUE(dec.setUp(stride, rowBytes));
            Bytes got = rows;  // in place, as the encoder's row copy is
            // Working in place overwrites samples that the next piece is differenced against, so
            // the predictor must remember the earlier values itself.
            for (std::size_t at = 0; at < got.size(); at += piece)
                enc.apply(got.data() + at, got.data() + at, std::min(piece, got.size() - at));
            ASSERT_EQ(got, expect);
            for (std::size_t at = 0; at < got.size(); at += piece) dec.undo(got.data() + at, std::min(piece, got.size() - at));
            // The mask is given to the encoder alone and clears low bits for good: 0x3C comes back
            // as 0x30.
            for (std::size_t i = 0; i < rows.size(); ++i) ASSERT_EQ(got[i], rows[i] & 0xF0) << i;
        }
    }
}

TEST(HorizontalPredictor, RefusesEmptyGeometry) {
    grx::HorizontalPredictor p;
    EXPECT_FALSE(p.setUp(0, 10));
    EXPECT_FALSE(p.setUp(1, 0));
    // A refused setUp leaves the predictor inactive.
    EXPECT_FALSE(p.active());
}

}  // namespace
