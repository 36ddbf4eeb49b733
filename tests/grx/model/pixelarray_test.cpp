/*
 * Builds pixel arrays of each type, directly or through createPixelArray, and compares their raw
 * bytes and pixel values with worked results. Arrays exchange pixels with plain buffers, with each
 * other through combine and tonal maps, and with accessors. Constructors report through a status
 * pointer, so a test looks at the status before relying on the data. The error ring and the
 * allocation countdown are shared by all tests, which is why ring positions are compared relative
 * to an earlier reading and the countdown is reset after use.
 */
#include "source/grx/model/pixelarray.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/kernel/memory.h"
#include "source/grx/model/accessor.h"
#include "source/grx/model/blit.h"
#include "source/grx/model/tonalmap.h"
#include "tests/grx/model/stub_accessor.h"

namespace grx {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Three components are set whatever the type, yet they lengthen only RGB rows: a width of 20 gives
// 60 bytes there and still 20 for grey.
BlockGeometry geometryOf(std::int16_t type, std::int16_t width, std::int16_t height) {
    BlockGeometry g;
    g.arrayType = type;
    g.blockWidth = width;
    g.blockHeight = height;
    g.components = 3;
    return g;
}

// The index names the slot to be written next, so the latest entry is one before it. Adding the
// ring size first keeps the result from going negative: index 0 leads to the last slot.
Status lastRecordedCode() {
    return errorRing()[(errorRingIndex() + kErrorRingSize - 1) % kErrorRingSize].code;
}

TEST(PixelArray, RowLengthsAndPixelPositions) {
    Status s = -1;
    BitonalArray bits(PixelWidth{9}, 2, &s);
    ASSERT_EQ(s, GRX_OK);
    // Nine one-bit pixels round up to two bytes a row. Pixel (8, 1) is then the top bit of byte 1
    // * 2 + 1 = 3.
    EXPECT_EQ(bits.rowBytes, 2);
    bits.putPixel(8, 1, 2);  // any non-zero value stores 1
    EXPECT_EQ(bits.data[3], 0x80);
    EXPECT_EQ(bits.getPixel(8, 1), 1u);
    bits.putPixel(8, 1, 0);
    EXPECT_EQ(bits.data[3], 0x00);

    NybbleArray nybbles(PixelWidth{5}, 1, &s);
    EXPECT_EQ(nybbles.rowBytes, 3);
    nybbles.data[0] = 0xA0;
    // An odd column uses the low half of the byte: 0x1F is cut to 0xF, and the 0xA in the high
    // half stays.
    nybbles.putPixel(1, 0, 0x1F);
    EXPECT_EQ(nybbles.data[0], 0xAF);
    EXPECT_EQ(nybbles.getPixel(0, 0), 0xAu);

    RgbArray rgb(PixelWidth{2}, 1, 3, 1, &s);
    EXPECT_EQ(rgb.rowBytes, 6);
    rgb.data[3] = 10, rgb.data[4] = 20, rgb.data[5] = 30;
    // The first component in memory is the low byte of the pixel value. Writing 0xFF010203
    // therefore stores 3, 2, 1 and drops the top byte.
    EXPECT_EQ(rgb.getPixel(1, 0), 10u | (20u << 8) | (30u << 16));
    rgb.putPixel(0, 0, 0xFF010203);
    EXPECT_EQ(rgb.data[0], 3);
    EXPECT_EQ(rgb.data[2], 1);

    GreyArray grey(PixelWidth{4}, 1, &s);
    grey.putPixel(3, 0, 0x1FF);
    EXPECT_EQ(grey.getPixel(3, 0), 0xFFu);
}

TEST(PixelArray, BlocksAreClearedAndAlwaysHaveTheSpareByte) {
    // The sizes reach up to 65535 bytes of pixels, by one long row and by 255 x 257, so that the
    // spare byte brings the total to 65536.
    struct Case {
        std::int32_t rowBytes, rows;
    } cases[] = {{300, 200}, {65535, 1}, {255, 257}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.rowBytes << " x " << c.rows);
        Status s = -1;
        GreyArray a(RowLength{c.rowBytes}, c.rows, &s);
        ASSERT_EQ(s, GRX_OK);
        const std::int32_t n = c.rowBytes * c.rows;
        // The loop runs up to and including n, so the spare byte must be cleared too.
        for (std::int32_t i = 0; i <= n; ++i) ASSERT_EQ(a.data[i], 0) << i;
        a.data[n] = 1;  // the spare byte is inside the block (the sanitizer build checks)
    }
}

TEST(PixelArray, RefusedSizesAndExhaustedMemoryLeaveNoData) {
    Status s = -1;
    GreyArray tooBig(RowLength{65536}, 1, &s);
    EXPECT_EQ(s, GRX_ERR_RANGE);
    EXPECT_EQ(tooBig.data, nullptr);

    plat::failAllocation(1);
    BitonalArray noMemory(PixelWidth{64}, 64, &s);
    EXPECT_EQ(s, GRX_ERR_MEMORY);
    EXPECT_EQ(lastRecordedCode(), GRX_ERR_MEMORY);
    EXPECT_EQ(noMemory.data, nullptr);

    // A pixel step of 1 byte with components 64 bytes apart is refused as a layout, and as with
    // the other refusals data stays null.
    RgbArray badLayout(PixelWidth{8}, 8, 1, 64, &s);
    EXPECT_EQ(s, GRX_ERR_PIXEL_TYPE);
    EXPECT_EQ(badLayout.data, nullptr);
}

TEST(PixelArray, CreatedByGeometry) {
    struct Case {
        std::int16_t type;
        std::int16_t rowBytes;
        Status status;
    } cases[] = {{PA_BITONAL, 3, GRX_OK}, {PA_NYBBLE, 10, GRX_OK}, {PA_GREY, 20, GRX_OK},
                 {PA_PALETTE, 20, GRX_OK}, {PA_RGB, 60, GRX_OK}, {PA_NONE, 0, GRX_ERR_PIXEL_TYPE}};
    // Twenty pixels take 20 bits, rounded up to 3 bytes, as bitonal, and 10 bytes as nybbles.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const BlockGeometry g = geometryOf(c.type, 20, 4);
        Status s = -1;
        std::unique_ptr<PixelArray> a(createPixelArray(g, &s));
        EXPECT_EQ(s, c.status);
        if (c.status == GRX_OK) {
            ASSERT_NE(a, nullptr);
            EXPECT_EQ(a->rowBytes, c.rowBytes);
        } else {
            EXPECT_EQ(a, nullptr);
        }
    }
    const BlockGeometry g = geometryOf(PA_GREY, 8, 8);
    // Count 1 fails the first allocation; count 2 lets the object through and fails the pixels.
    // Either way the caller gets null, never an array without data.
    for (long failing : {1L, 2L}) {  // the object, then its pixels
        SCOPED_TRACE(failing);
        plat::failAllocation(failing);
        Status s = -1;
        EXPECT_EQ(createPixelArray(g, &s), nullptr);
        EXPECT_EQ(s, GRX_ERR_MEMORY);
    }
    plat::failAllocation(0);
}

// A buffer of exactly the bytes the transfer covers, so an over-read shows under the sanitizer.
TEST(PixelArray, BufferTransfersOfEveryTypeRoundTrip) {
    struct Case {
        std::int16_t type;
        int bitsPerPixel;
    } cases[] = {{PA_BITONAL, 1}, {PA_NYBBLE, 4}, {PA_GREY, 8}, {PA_PALETTE, 8}, {PA_RGB, 24}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const BlockGeometry g = geometryOf(c.type, 21, 5);
        Status s = -1;
        std::unique_ptr<PixelArray> a(createPixelArray(g, &s));
        ASSERT_EQ(s, GRX_OK);
        // The factor 0x010101 puts the same number into all three RGB components. The largest, 20
        // * 7 + 4 * 13 = 192, fits a byte, so nothing carries over into the next component.
        for (std::int16_t y = 0; y < 5; ++y)
            for (std::int16_t x = 0; x < 21; ++x)
                a->putPixel(x, y, static_cast<std::uint32_t>(x * 7 + y * 13) * 0x010101u);

        // 6 x 3 pixels at (5, 1), into buffer pixel 1 of each row.
        const std::int32_t rowBytes = (7 * c.bitsPerPixel + 7) / 8;
        // A buffer row spans seven pixels, one skipped and six copied: 1 byte for bitonal, 4 for
        // nybbles, 7 for grey and 21 for RGB.
        auto buffer = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(rowBytes) * 3);
        std::fill(buffer.get(), buffer.get() + rowBytes * 3, 0);
        EXPECT_EQ(a->copyToBuffer(buffer.get(), 1, 0, 5, 1, 6, 3, rowBytes), GRX_OK);

        std::unique_ptr<PixelArray> b(createPixelArray(g, &s));
        EXPECT_EQ(b->copyFromBuffer(buffer.get(), 1, 0, 2, 2, 6, 3, rowBytes, 3), GRX_OK);
        for (std::int16_t y = 0; y < 5; ++y)
            for (std::int16_t x = 0; x < 21; ++x) {
                const bool inside = x >= 2 && x < 8 && y >= 2 && y < 5;
                // The pixels left a at (5, 1) and entered b at (2, 2), so b's pixel (x, y) comes
                // from (x + 3, y - 1). Everything else must still be 0.
                EXPECT_EQ(b->getPixel(x, y), inside ? a->getPixel(x + 3, y - 1) : 0u)
                    << x << "," << y;
            }

        // combine with code 6 twice restores; with code 12 it inverts within the pixel's bits.
        std::unique_ptr<PixelArray> d(createPixelArray(g, &s));
        EXPECT_EQ(d->combine(*a, 0, 0, 21, 5, 0, 0, 12), GRX_OK);
        EXPECT_EQ(d->getPixel(4, 2), ~a->getPixel(4, 2) & a->valueMask());
        // Pixel (4, 2) lies inside this rectangle and is combined with a's pixel (3, 2). The same
        // exclusive-or applied twice cancels out.
        d->combine(*a, 3, 1, 10, 3, 1, 0, 6);
        d->combine(*a, 3, 1, 10, 3, 1, 0, 6);
        EXPECT_EQ(d->getPixel(4, 2), ~a->getPixel(4, 2) & a->valueMask());
    }
}

TEST(PixelArray, RgbCombineAcrossLayouts) {
    Status s = -1;
    RgbArray four(PixelWidth{4}, 2, 4, 1, &s);  // a spare byte per pixel
    RgbArray three(PixelWidth{4}, 2, 3, 1, &s);
    for (std::int16_t x = 0; x < 4; ++x) {
        four.putPixel(x, 0, 0x102030u + x);
        three.putPixel(x, 0, 0xFFFFFFu);
    }
    // The destination is all ones, so the AND leaves exactly the source's components, and a wrong
    // pixel step would show at pixel 2.
    EXPECT_EQ(three.combine(four, 0, 0, 4, 1, 0, 0, ROP_AND), GRX_OK);
    EXPECT_EQ(three.getPixel(2, 0), 0x102032u);
    EXPECT_EQ(three.combine(four, 0, 0, 4, 1, 0, 0, 12), GRX_OK);
    EXPECT_EQ(three.getPixel(2, 0), ~0x102032u & 0xFFFFFFu);
    // A plain copy across layouts goes through the orientation remap, component by component.
    RgbArray spread(PixelWidth{4}, 2, 5, 2, &s);  // components two bytes apart
    for (std::int16_t x = 0; x < 4; ++x) spread.putPixel(x, 1, 0x0A0B0Cu * (x + 1));
    // The rectangle is in destination coordinates and the offset leads from source to destination:
    // pixels 1 to 3 of row 0 come from pixels 0 to 2 of row 1. Pixel 0 is outside and keeps the
    // inverted value from the step before.
    EXPECT_EQ(three.combine(spread, 1, 0, 3, 1, 1, -1, ROP_COPY), GRX_OK);
    EXPECT_EQ(three.getPixel(0, 0), ~0x102030u & 0xFFFFFFu);
    for (std::int16_t x = 1; x < 4; ++x) EXPECT_EQ(three.getPixel(x, 0), 0x0A0B0Cu * x) << x;
    EXPECT_EQ(spread.combine(four, 0, 0, 4, 1, 0, 0, ROP_COPY), GRX_OK);
    EXPECT_EQ(spread.getPixel(3, 0), 0x102033u);

    GreyArray grey(PixelWidth{4}, 2, &s);
    EXPECT_EQ(three.combine(grey, 0, 0, 4, 1, 0, 0, ROP_AND), GRX_ERR_PIXEL_TYPE);
}

TEST(PixelArray, GreyMinMaxAndTonalMaps) {
    Status s = -1;
    GreyArray a(PixelWidth{4}, 2, &s);
    const std::uint8_t pixels[8] = {9, 200, 3, 50, 7, 7, 255, 1};
    std::copy(pixels, pixels + 8, a.data);
    std::int16_t hi = 0, lo = 0;
    // A width of 0 visits no pixel, so the starting extremes of the 16-bit search come back, with
    // the low above the high.
    a.getMinMax(0, 0, 0, 2, &hi, &lo);
    EXPECT_EQ(lo, 32767);
    EXPECT_EQ(hi, -32768);
    // Columns 1 and 2 hold 200, 3, 7 and 255; the 1 in the last column is outside and must not
    // become the minimum.
    a.getMinMax(1, 0, 2, 2, &hi, &lo);
    EXPECT_EQ(lo, 3);
    EXPECT_EQ(hi, 255);

    std::uint8_t invert[256];
    for (int i = 0; i < 256; ++i) invert[i] = static_cast<std::uint8_t>(255 - i);
    Tonalmap full{invert, 256};
    GreyArray b(PixelWidth{4}, 2, &s);
    EXPECT_EQ(b.applyTonalMap(a, 0, 0, 4, 2, 0, 0, full), GRX_OK);  // one call for the block
    EXPECT_EQ(b.data[1], 55);
    EXPECT_EQ(b.data[7], 254);

    // A short map covers the samples it has; samples beyond it pass unchanged.
    std::uint8_t shortTable[10] = {100, 101, 102, 103, 104, 105, 106, 107, 108, 109};
    Tonalmap shortMap{shortTable, 10};
    EXPECT_EQ(b.applyTonalMap(a, 1, 0, 3, 2, 0, 0, shortMap), GRX_OK);
    EXPECT_EQ(b.data[0], 246);  // outside the rectangle
    // The sample 200 has no entry in a map of ten, so the source value itself is written and
    // replaces the 55 of the previous call. Samples 3, 7 and 1 do have entries and become 103, 107
    // and 101.
    EXPECT_EQ(b.data[1], 200);
    EXPECT_EQ(b.data[2], 103);
    EXPECT_EQ(b.data[5], 107);
    EXPECT_EQ(b.data[7], 101);
}

TEST(PixelArray, SlotsATypeDoesNotOffer) {
    Status s = -1;
    BitonalArray a(PixelWidth{8}, 1, &s);
    std::int16_t hi, lo;
    // The ring index wraps, so the expected position is taken modulo the ring size. It moves for
    // getMinMax and stays put for scaleFloat, although both return the same error.
    const int before = errorRingIndex();
    EXPECT_EQ(a.getMinMax(0, 0, 1, 1, &hi, &lo), GRX_ERR_PIXEL_TYPE);
    EXPECT_EQ(errorRingIndex(), (before + 1) % kErrorRingSize);  // recorded
    EXPECT_EQ(a.scaleFloat(nullptr, 0, 0, 1, 1, 0, 1, 0, 0), GRX_ERR_PIXEL_TYPE);
    EXPECT_EQ(errorRingIndex(), (before + 1) % kErrorRingSize);  // silent
    ScaleLineGeometry row{};
    EXPECT_EQ(a.scaleLine(a, row, 1.0f), GRX_OK);
    std::int32_t out = 0;
    EXPECT_EQ(a.reportState(77, 5, &out), GRX_OK);
    EXPECT_EQ(out, 77);
}

// Records what the array hands to putRect.
class RecordingAccessor : public StubAccessor {
public:
    GrxRect rect{};
    const std::uint8_t* buffer = nullptr;
    std::int32_t rowBytes = 0;
    std::int16_t column = -1, row = -1;
    // What putRect returns, so that a test can check that the array passes an accessor's failure
    // on.
    Status answer = GRX_OK;

    Status putRect(GrxRect r, const void* b, std::int32_t rb, std::int16_t c,
                   std::int16_t fr) override {
        rect = r, buffer = static_cast<const std::uint8_t*>(b), rowBytes = rb, column = c, row = fr;
        return answer;
    }
};

TEST(PixelArray, WriteToAccessorPointsAtTheFirstPixel) {
    struct Case {
        std::int16_t type;
        std::int16_t x;
        std::int32_t byte;
        std::int16_t column;
    } cases[] = {{PA_BITONAL, 13, 1, 5}, {PA_NYBBLE, 5, 2, 1}, {PA_GREY, 5, 5, 0},
                 {PA_RGB, 5, 15, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const BlockGeometry g = geometryOf(c.type, 16, 4);
        Status s = -1;
        std::unique_ptr<PixelArray> a(createPixelArray(g, &s));
        RecordingAccessor acc;
        EXPECT_EQ(a->writeToAccessor(&acc, c.x, 2, 3, 2, 100, 200), GRX_OK);
        EXPECT_EQ(acc.rect.x, c.x + 100);
        EXPECT_EQ(acc.rect.y, 202);
        EXPECT_EQ(acc.rect.width, 3);
        EXPECT_EQ(acc.rect.height, 2);
        // The buffer pointer has already moved down two rows and across the whole bytes, so the
        // accessor gets first row 0 and only the leftover pixels as its first column.
        EXPECT_EQ(acc.buffer, a->data + 2 * a->rowBytes + c.byte);
        EXPECT_EQ(acc.rowBytes, a->rowBytes);
        EXPECT_EQ(acc.column, c.column);
        EXPECT_EQ(acc.row, 0);
        acc.answer = GRX_ERR_IO;
        EXPECT_EQ(a->writeToAccessor(&acc, c.x, 2, 3, 2, 0, 0), GRX_ERR_IO);
    }
}

}  // namespace
}  // namespace grx
