/*
 * Checks bit-level copying with raster operations against a slow one-bit-at-a-time model. Random
 * source and destination bytes go through both, and the whole destination buffers are compared, so
 * a stray change outside the run fails too. Hand-worked bytes then pin down short runs, row
 * stepping in rectangles and the operation applied to whole integers.
 */
#include "source/grx/model/blit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace grx {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Bit 0 is the top bit of byte 0: i = 10 reads byte 1 with a shift of 7 - 2 = 5.
int bitAt(const std::uint8_t* p, std::int32_t i) { return (p[i >> 3] >> (7 - (i & 7))) & 1; }
void setBitAt(std::uint8_t* p, std::int32_t i, int v) {
    const auto m = static_cast<std::uint8_t>(0x80 >> (i & 7));
    p[i >> 3] = static_cast<std::uint8_t>(v ? (p[i >> 3] | m) : (p[i >> 3] & ~m));
}

// The definition, one bit at a time.
void referenceBlit(std::uint8_t* d, int dOff, const std::uint8_t* s, int sOff, int n, int code) {
    for (int i = 0; i < n; ++i) {
        const int sb = bitAt(s, sOff + i);
        const int db = bitAt(d, dOff + i);
        // Each bit of code switches on one source and destination pair: 1 for both set, 2 for
        // source only, 4 for destination only, 8 for neither. Code 3 therefore copies the source
        // and code 6 is exclusive or.
        int r = 0;
        if (code & 1) r |= sb & db;
        if (code & 2) r |= sb & (1 - db);
        if (code & 4) r |= (1 - sb) & db;
        if (code & 8) r |= (1 - sb) & (1 - db);
        setBitAt(d, dOff + i, r);
    }
}

// Heap blocks of exactly the run's bytes, so reading or writing one byte past shows under the
// address sanitizer.
std::unique_ptr<std::uint8_t[]> exactBlock(const Bytes& content) {
    auto p = std::make_unique<std::uint8_t[]>(content.size());
    std::copy(content.begin(), content.end(), p.get());
    return p;
}

TEST(BitBlt, AgreesWithTheBitByBitDefinitionForEveryCodeOffsetAndLength) {
    std::mt19937 random(1234);
    for (int code = 0; code < 16; ++code) {
        for (int sOff = 0; sOff < 8; ++sOff) {
            for (int dOff = 0; dOff < 8; ++dOff) {
                for (int n = 1; n <= 130; ++n) {
                    SCOPED_TRACE(::testing::Message() << "code " << code << " source offset "
                                                      << sOff << " destination offset " << dOff
                                                      << " bits " << n);
                    // The sizes round up to the last byte a run touches: offset 7 with 130 bits
                    // needs (7 + 130 + 7) / 8 = 18 bytes.
                    Bytes src((sOff + n + 7) / 8), dst((dOff + n + 7) / 8);
                    for (auto& b : src) b = static_cast<std::uint8_t>(random());
                    for (auto& b : dst) b = static_cast<std::uint8_t>(random());
                    // The model works on a copy of dst, so bits before dOff and after the run keep
                    // their random values in the expected bytes.
                    Bytes expected = dst;
                    referenceBlit(expected.data(), dOff, src.data(), sOff, n, code);

                    auto s = exactBlock(src);
                    auto d = exactBlock(dst);
                    bitBlt(d.get(), dOff, s.get(), sOff, n, code);
                    ASSERT_EQ(Bytes(d.get(), d.get() + dst.size()), expected);
                }
            }
        }
    }
}

TEST(BitBlt, SmallRunsTouchOnlyTheirBits) {
    struct Case {
        const char* name;
        int dOff, sOff, n, code;
        std::uint8_t src, dst, expected;
    } cases[] = {
        // Bits 3 and 4 take source bits 0 and 1 (both 1); the rest stay 0.
        {"two bits to offset 3", 3, 0, 2, ROP_COPY, 0xC0, 0x00, 0x18},
        {"five bits at offset 2 set", 2, 2, 5, ROP_SET, 0x00, 0x00, 0x3E},
        {"five bits at offset 2 clear", 2, 2, 5, ROP_CLEAR, 0x00, 0xFF, 0xC1},
        {"keep writes nothing", 0, 0, 8, ROP_KEEP, 0xFF, 0x5A, 0x5A},
        {"zero bits write nothing", 0, 0, 0, ROP_SET, 0xFF, 0x5A, 0x5A},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint8_t d = c.dst;
        bitBlt(&d, c.dOff, &c.src, c.sOff, c.n, c.code);
        EXPECT_EQ(d, c.expected);
    }
}

TEST(BitBlt, InvertedCopyOfWholeBytesAndXorTwiceRestores) {
    const std::uint8_t src[2] = {0x0F, 0xA5};
    std::uint8_t d[2] = {0x12, 0x34};
    bitBlt(d, 0, src, 0, 16, ROP_INVERT_COPY);
    EXPECT_EQ(d[0], 0xF0);
    EXPECT_EQ(d[1], 0x5A);

    std::uint8_t x[3] = {0x12, 0x34, 0x56};
    // Fifteen bits from offset 3 end at bit 17, so the run takes part of the first and last bytes
    // and must preserve their other bits.
    bitBlt(x, 3, src, 1, 15, ROP_XOR);
    bitBlt(x, 3, src, 1, 15, ROP_XOR);
    EXPECT_EQ(x[0], 0x12);
    EXPECT_EQ(x[1], 0x34);
    EXPECT_EQ(x[2], 0x56);
}

TEST(BitBltRect, RowStepsAndDegenerateCalls) {
    // Three source rows walked bottom-up with a negative step land top-down.
    const std::uint8_t src[3][2] = {{1, 2}, {3, 4}, {5, 6}};
    std::uint8_t dst[3][2] = {};
    // Starting at the last source row, a step of -2 bytes reads {5, 6}, {3, 4}, {1, 2} into rows
    // 0, 1 and 2.
    bitBltRect(&dst[0][0], 0, 2, &src[2][0], 0, -2, 16, 3, ROP_COPY);
    EXPECT_EQ(dst[0][0], 5);
    EXPECT_EQ(dst[1][1], 4);
    EXPECT_EQ(dst[2][0], 1);

    std::uint8_t untouched[2] = {0x77, 0x77};
    // No rows, no width and the keep code must each leave 0x77; ROP_SET would turn a touched byte
    // into 0xFF.
    bitBltRect(untouched, 0, 1, src[0], 0, 1, 8, 0, ROP_SET);
    bitBltRect(untouched, 0, 1, src[0], 0, 1, 0, 2, ROP_SET);
    bitBltRect(untouched, 0, 1, src[0], 0, 1, 8, 2, ROP_KEEP);
    EXPECT_EQ(untouched[0], 0x77);
    EXPECT_EQ(untouched[1], 0x77);
}

TEST(BitBltRect, OffsetsOfWholeBytesAddressLaterBytes) {
    const std::uint8_t src[3] = {0x00, 0x00, 0xF0};
    std::uint8_t d[2] = {0, 0};
    // Bit 12 is bit 4 of byte 1 and bit 16 opens byte 2, so the high half of 0xF0 lands in the low
    // half of d[1].
    bitBltRect(d, 12, 0, src, 16, 0, 4, 1, ROP_COPY);
    EXPECT_EQ(d[0], 0x00);
    EXPECT_EQ(d[1], 0x0F);
}

TEST(RasterOp, AppliesBitwiseToWholeValues) {
    EXPECT_EQ(rasterOp(ROP_COPY, 0x1234, 0xFFFF), 0x1234u);
    EXPECT_EQ(rasterOp(ROP_KEEP, 0x1234, 0xFFFF), 0xFFFFu);
    EXPECT_EQ(rasterOp(6, 0xF0F0, 0xFF00), 0x0FF0u);
    EXPECT_EQ(rasterOp(8, 0, 0), 0xFFFFFFFFu);
}

}  // namespace
}  // namespace grx
