// Pixel access, raw data between images and buffers, and writing an image's region of interest
// into an accessor, directly and through converters, on images of several block columns.
#include "source/grx/model/pixelaccess.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/kernel/memory.h"
#include "source/grx/model/blit.h"
#include "source/grx/model/cache.h"
#include "source/grx/model/colormap.h"
#include "source/grx/model/image.h"
#include "source/grx/model/roi.h"
#include "tests/grx/model/memory_accessor.h"
#include "tests/grx/model/swap_dir.h"

namespace {

using namespace grx;
using Bytes = std::vector<std::uint8_t>;

// Owns one image and destroys it on scope exit, which also covers a test body left early by a
// failed ASSERT. It must not be copied, since both copies would destroy the same image.
struct ImagePtr {
    Image* im = nullptr;
    ~ImagePtr() { destroy(im); }
};

// An accessor whose subimage is a canvas in memory: putRect draws into it (also at a pixel
// offset within the first buffer byte) and every call is logged in order.
class CanvasAccessor : public testsupport::MemoryAccessor {
public:
    using MemoryAccessor::MemoryAccessor;
    // The rectangle is in canvas coordinates, while firstColumn and firstRow count pixels and rows
    // into the buffer. Both sides are turned into bit offsets, so pixels smaller than a byte can
    // start anywhere within one.
    grx::Status putRect(GrxRect r, const void* buffer, std::int32_t rowBytes, std::int16_t firstColumn,
                        std::int16_t firstRow) override {
        log += "put ";
        // The call is logged before it can fail, so a failed putRect still leaves its "put " in
        // the log. The countdown stops at 0, which means one failure and then normal answers
        // again.
        if (failPutAt > 0 && --failPutAt == 0) return GRX_ERR_IO;
        const char* k = nullptr;
        std::int16_t d = 0;
        getPixelType(&k);
        getDepth(&d);
        // Eight pixels take as many bytes as one pixel takes bits: 1 for bitonal, 8 for grey and
        // 24 for RGB with a pixelStep of 3.
        const std::int32_t bits = typeRowBytes(arrayTypeOf(k, d), 8, pixelStep);  // bytes of 8 pixels
        const auto* in = static_cast<const std::uint8_t*>(buffer);
        for (int y = 0; y < r.height; ++y)
            bitBlt(row(r.y + y), r.x * bits, in + (firstRow + y) * rowBytes, firstColumn * bits, r.width * bits,
                   ROP_COPY);
        return 0;
    }
    grx::Status setColorMap(const ColorEntry* entries, std::int16_t n) override {
        log += "map ";
        stored.assign(entries, entries + n);
        return 0;
    }
    std::string log;
    std::vector<ColorEntry> stored;
    // Bytes from one pixel to the next for whole-byte types; a test with an RGB canvas must set it
    // to 3 before writing, or the bit offsets come out wrong.
    std::int16_t pixelStep = 1;
    int failPutAt = 0;  // the n-th putRect from now fails
};

class PixelAccess : public ::testing::Test {
protected:
    // The policy is set without naming an image, so it would outlast the test if it were not put
    // back here.
    void TearDown() override { setRoiPolicy(0); }
    testsupport::PrivateSwapDirectory swapDir;
};

// One pixel type with a value to write and the value expected back once the bits that do not fit
// the pixel are gone.
struct TypeCase {
    const char* name;
    const char* keyword;
    std::int16_t depth, components;
    std::uint32_t value, stored;
};

TEST_F(PixelAccess, PutAndGetEveryTypeAcrossBlocks) {
    // A bitonal pixel turns any non-zero value into 1, a nybble keeps the low four bits (0x1B
    // gives 0xB), grey keeps the low byte, and RGB drops the top byte.
    const TypeCase cases[] = {
        {"bitonal", "SINGLE", 1, 1, 7, 1},
        {"nybble", "SINGLE", 4, 1, 0x1B, 0xB},
        {"grey", "SINGLE", 8, 1, 0x1C3, 0xC3},
        {"palette", "PALETTECOLOR", 8, 1, 200, 200},
        {"RGB", "RGB", 8, 3, 0xFF123456, 0x123456},
    };
    for (const TypeCase& c : cases) {
        SCOPED_TRACE(c.name);
        ImagePtr im;
        ASSERT_EQ(createTemplate(c.keyword, c.depth, 40, 30, c.components, 1, 16, 8, &im.im), GRX_OK);
        // Blocks of 16 x 8 split the 40 x 30 image into 3 columns and 4 rows. The points fall in
        // block column 0 row 0, column 1 row 1, and column 2 row 3, the last being its far corner.
        for (auto [x, y] : {std::pair{0, 0}, {17, 9}, {39, 29}}) {
            std::uint32_t v = 0;
            ASSERT_EQ(putPixel(im.im, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), c.value), GRX_OK);
            ASSERT_EQ(getPixel(im.im, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), &v), GRX_OK);
            EXPECT_EQ(v, c.stored);
        }
        std::uint32_t v = 0;
        // Pixel 16 is the left neighbour of the written pixel 17 in the same block. For bitonal
        // and nybble images they share a byte, so this shows that putPixel leaves the other bits
        // alone.
        EXPECT_EQ(getPixel(im.im, 16, 9, &v), GRX_OK);
        EXPECT_EQ(v, 0u);
    }
}

TEST_F(PixelAccess, PositionsOutsideTheImageAreNotFound) {
    ImagePtr im;
    ASSERT_EQ(createTemplate("SINGLE", 8, 10, 5, 1, 1, 0, 0, &im.im), GRX_OK);
    for (auto [x, y] : {std::pair{10, 0}, {0, 5}, {-1, 0}, {0, -1}}) {
        // A recognisable starting value proves that a failed read does not touch the output. The
        // positions lie one step beyond each of the four edges.
        std::uint32_t v = 1234;
        EXPECT_EQ(getPixel(im.im, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), &v), GRX_ERR_NOT_FOUND);
        EXPECT_EQ(v, 1234u);
        EXPECT_EQ(putPixel(im.im, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), 1), GRX_ERR_NOT_FOUND);
    }
}

TEST_F(PixelAccess, CopyOfBitonalPixelsAtAnOddStart) {
    ImagePtr im;
    ASSERT_EQ(createTemplate("SINGLE", 1, 16, 1, 1, 1, 0, 0, &im.im), GRX_OK);
    for (std::int16_t x : {3, 5, 10, 11}) ASSERT_EQ(putPixel(im.im, x, 0, 1), GRX_OK);
    // The low six bits of the second byte start set, because ten pixels fill only its top two.
    // Clearing the tail instead of keeping it would give 0x80.
    std::uint8_t buffer[2] = {0x00, 0x3F};
    ASSERT_EQ(copyRawData(im.im, GrxRect{3, 0, 10, 1}, buffer, 2), GRX_OK);
    EXPECT_EQ(buffer[0], 0xA1);  // pixels 3-10: 1 0 1 0 0 0 0 1
    EXPECT_EQ(buffer[1], 0xBF);  // pixels 11-12 in the top bits (1 0), the rest kept
}

TEST_F(PixelAccess, RowLengthShorterThanTheRectangleIsRefused) {
    ImagePtr im;
    ASSERT_EQ(createTemplate("RGB", 8, 20, 4, 4, 1, 0, 0, &im.im), GRX_OK);
    Bytes buffer(200, 0x77);
    // With four components a pixel takes four bytes, so a row of ten needs 40: 39 is one short,
    // and a negative length is refused as well. Neither call may change the buffer or depend on
    // it.
    EXPECT_EQ(copyRawData(im.im, GrxRect{0, 0, 10, 2}, buffer.data(), 39), GRX_ERR_RANGE);
    EXPECT_EQ(pasteRawData(buffer.data(), im.im, GrxRect{0, 0, 10, 2}, -40, 3), GRX_ERR_RANGE);
    EXPECT_EQ(buffer, Bytes(200, 0x77));
    EXPECT_EQ(copyRawData(im.im, GrxRect{0, 0, 10, 2}, buffer.data(), 40), GRX_OK);
    // An empty rectangle needs no row.
    EXPECT_EQ(copyRawData(im.im, GrxRect{0, 0, 0, 2}, buffer.data(), 0), GRX_OK);
}

TEST_F(PixelAccess, PartsOutsideTheImageLeaveTheBufferAlone) {
    ImagePtr im;
    ASSERT_EQ(createTemplate("SINGLE", 8, 6, 4, 1, 1, 4, 2, &im.im), GRX_OK);
    for (std::int16_t y = 0; y < 4; ++y)
        for (std::int16_t x = 0; x < 6; ++x) ASSERT_EQ(putPixel(im.im, x, y, 10 * y + x), GRX_OK);
    Bytes buffer(4 * 5, 0xEE);
    // The rectangle covers columns -1 to 2 and rows 2 to 6 of a 6 x 4 image. Its position in the
    // buffer stays fixed when it is clipped: byte 0 of a row belongs to column -1 and is skipped,
    // so pixel (0, 2), value 20, lands in byte 1. Byte 4 is padding between rows.
    ASSERT_EQ(copyRawData(im.im, GrxRect{-1, 2, 4, 5}, buffer.data(), 5), GRX_OK);
    const Bytes expected = {0xEE, 20, 21, 22, 0xEE, 0xEE, 30, 31, 32, 0xEE,  //
                            0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(buffer, expected);
}

TEST_F(PixelAccess, PasteCombinesAndKeepingStillMarksTheBlocksChanged) {
    ImagePtr im;
    ASSERT_EQ(createTemplate("SINGLE", 1, 24, 2, 1, 1, 8, 1, &im.im), GRX_OK);
    const std::uint8_t ones[] = {0xFF, 0xFF, 0xFF};
    // Keep (5): nothing changes, every block reached is marked.
    ASSERT_EQ(pasteRawData(ones, im.im, GrxRect{4, 0, 9, 1}, 3, ROP_KEEP), GRX_OK);
    // Pixels 4 to 12 touch the block columns 0-7 and 8-15 but not 16-23, and only row 0, which is
    // a block row of its own here.
    EXPECT_EQ(blockEntry(im.im, 0, 0)->dirty, 1);
    EXPECT_EQ(blockEntry(im.im, 0, 1)->dirty, 1);
    EXPECT_EQ(blockEntry(im.im, 0, 2)->dirty, 0);
    EXPECT_EQ(blockEntry(im.im, 1, 0)->dirty, 0);
    std::uint8_t out[3] = {};
    ASSERT_EQ(copyRawData(im.im, GrxRect{0, 0, 24, 1}, out, 3), GRX_OK);
    EXPECT_EQ(out[0] | out[1] | out[2], 0);
    // Copy (3) across the second block column from a buffer offset of 4 bits.
    ASSERT_EQ(pasteRawData(ones, im.im, GrxRect{4, 0, 9, 1}, 3, ROP_COPY), GRX_OK);
    ASSERT_EQ(copyRawData(im.im, GrxRect{0, 0, 24, 1}, out, 3), GRX_OK);
    // Pixels 4-7 fill the low half of the first byte and pixels 8-12 the top five bits of the
    // second, hence 0x0F and 0xF8. Reading back the full 24 pixels replaces whatever the array
    // held before.
    EXPECT_EQ(out[0], 0x0F);
    EXPECT_EQ(out[1], 0xF8);
    EXPECT_EQ(out[2], 0x00);
}

// A non-zero answer ends the run. Nothing done yet gives 0, so the first block is still handled.
std::int16_t stopAfterFirst(std::int16_t done, std::int16_t) { return done >= 1; }

TEST_F(PixelAccess, ProgressThatStopsEndsTheCopyWithSuccess) {
    ImagePtr im;
    ASSERT_EQ(createTemplate("SINGLE", 8, 4, 4, 1, 1, 4, 2, &im.im), GRX_OK);
    for (std::int16_t y = 0; y < 4; ++y) ASSERT_EQ(putPixel(im.im, 0, y, 9), GRX_OK);
    setProgressCheck(im.im, stopAfterFirst);
    Bytes buffer(16, 0xEE);
    EXPECT_EQ(copyRawData(im.im, GrxRect{0, 0, 4, 4}, buffer.data(), 4), GRX_OK);
    // Byte 4 starts image row 1, the last row of the first 4 x 2 block; byte 8 starts row 2, which
    // belongs to the next block.
    EXPECT_EQ(buffer[4], 9);
    EXPECT_EQ(buffer[8], 0xEE);  // the second block row was not read
}

TEST_F(PixelAccess, WritesTheRoiAtTheOffsetAndTheColourMapLast) {
    ImagePtr im;
    // Pixel values start at 1 and end at 72, so a 0 on the canvas can only mean that nothing was
    // written there.
    ASSERT_EQ(createTemplate("PALETTECOLOR", 8, 12, 6, 1, 1, 5, 2, &im.im), GRX_OK);
    for (std::int16_t y = 0; y < 6; ++y)
        for (std::int16_t x = 0; x < 12; ++x) ASSERT_EQ(putPixel(im.im, x, y, 1 + x + 12 * y), GRX_OK);
    Region roi;
    setRect(roi, GrxRect{2, 1, 8, 4});
    setRoi(im.im, roi);
    CanvasAccessor out("PALETTECOLOR", 8, 20, 10);
    // The offset is added to image coordinates, not to the corner of the region: region corner (2,
    // 1), value 15, lands at (5, 5) and not at (3, 4).
    ASSERT_EQ(writeSubImage(im.im, &out, 3, 4), GRX_OK);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) {
            int ix = x - 3, iy = y - 4;
            bool in = ix >= 2 && ix < 10 && iy >= 1 && iy < 5;
            ASSERT_EQ(out.row(y)[x], in ? 1 + ix + 12 * iy : 0) << x << "," << y;
        }
    // Blocks of 5 x 2 over columns 2-9 and rows 1-4: 2 x 3 pieces, then the map once.
    EXPECT_EQ(out.log, "put put put put put put map ");
    EXPECT_EQ(out.stored.size(), 256u);
}

TEST_F(PixelAccess, StoppedWriteStillWritesTheColourMap) {
    ImagePtr im;
    ASSERT_EQ(createTemplate("PALETTECOLOR", 8, 4, 4, 1, 1, 0, 2, &im.im), GRX_OK);
    setProgressCheck(im.im, stopAfterFirst);
    CanvasAccessor out("PALETTECOLOR", 8, 4, 4);
    // Stopping counts as success, and the pixels already written still need their colours, so the
    // map follows the single put. After a real failure it does not.
    ASSERT_EQ(writeSubImage(im.im, &out, 0, 0), GRX_OK);
    EXPECT_EQ(out.log, "put map ");
}

TEST_F(PixelAccess, BitonalBlockColumnsLandAtTheirBitsInTheAccessor) {
    ImagePtr im;
    ASSERT_EQ(createTemplate("SINGLE", 1, 30, 3, 1, 1, 8, 3, &im.im), GRX_OK);
    for (std::int16_t x = 0; x < 30; x += 3) ASSERT_EQ(putPixel(im.im, x, 1, 1), GRX_OK);
    Region roi;
    setRect(roi, GrxRect{3, 1, 21, 1});
    setRoi(im.im, roi);
    CanvasAccessor out("SINGLE", 1, 40, 3);
    // The region cuts the 8-pixel blocks into pieces starting at columns 3, 8 and 16, which land
    // at canvas columns 8, 13 and 21. Two of the three therefore start inside a byte and need a
    // shift.
    ASSERT_EQ(writeSubImage(im.im, &out, 5, 1), GRX_OK);
    for (int x = 0; x < 40; ++x) {
        int ix = x - 5;
        int expected = ix >= 3 && ix < 24 && ix % 3 == 0;
        // The leftmost pixel sits in the top bit. Image column 3 lands at canvas column 8, which
        // is bit 7 of byte 1.
        EXPECT_EQ((out.row(2)[x >> 3] >> (7 - (x & 7))) & 1, expected) << x;
    }
}

TEST_F(PixelAccess, WritesThroughAConverterIntoAnotherPixelType) {
    ImagePtr im;
    ASSERT_EQ(createTemplate("SINGLE", 8, 6, 4, 1, 1, 4, 2, &im.im), GRX_OK);
    for (std::int16_t y = 0; y < 4; ++y)
        for (std::int16_t x = 0; x < 6; ++x) ASSERT_EQ(putPixel(im.im, x, y, 40 * y + x), GRX_OK);
    CanvasAccessor rgb("RGB", 8, 8, 6, 3);
    rgb.pixelStep = 3;
    // Each grey sample becomes three equal components. Pixel (0, 0) goes to canvas column 1 of row
    // 2, that is bytes 3 to 5 of that row.
    ASSERT_EQ(writeSubImage(im.im, &rgb, 1, 2), GRX_OK);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            for (int c = 0; c < 3; ++c) ASSERT_EQ(rgb.row(y + 2)[3 * (x + 1) + c], 40 * y + x) << x << "," << y;
    EXPECT_EQ(rgb.log.find("map"), std::string::npos);
    // No converter makes nybbles.
    CanvasAccessor nybble("SINGLE", 4, 6, 4);
    EXPECT_EQ(writeSubImage(im.im, &nybble, 0, 0), GRX_ERR_PIXEL_TYPE);
    // The missing conversion is found before any output, so the accessor sees no call at all.
    EXPECT_EQ(nybble.log, "");
    // "ANY" takes the image's own pixels.
    CanvasAccessor any("ANY", 8, 6, 4);
    EXPECT_EQ(writeSubImage(im.im, &any, 0, 0), GRX_OK);
    EXPECT_EQ(any.log, "put put put put ");
}

TEST_F(PixelAccess, GreyIntoAPaletteAccessorWithoutMapHandsOverTheGreyMap) {
    ImagePtr im;
    ASSERT_EQ(createTemplate("SINGLE", 8, 4, 1, 1, 1, 0, 0, &im.im), GRX_OK);
    for (std::int16_t x = 0; x < 4; ++x) ASSERT_EQ(putPixel(im.im, x, 0, 60 * x), GRX_OK);
    CanvasAccessor out("PALETTECOLOR", 8, 4, 1);
    ASSERT_EQ(writeSubImage(im.im, &out, 0, 0), GRX_OK);
    EXPECT_EQ(out.log, "put map ");
    EXPECT_EQ(Bytes(out.row(0), out.row(0) + 4), (Bytes{0, 60, 120, 180}));
    ASSERT_EQ(out.stored.size(), 256u);
    // The samples stay as they are and serve as indexes. Multiplying by 257 spreads a byte over 16
    // bits, so 60 becomes 15420 and 255 would become 65535.
    EXPECT_EQ(out.stored[60].green, 60 * 257);
}

}  // namespace

namespace {

TEST_F(PixelAccess, ConverterBetweenImagesStoresItsOwnMapInTheDestinationImage) {
    // A palette image emptied of its map gets the converter's grey map at the end.
    ImagePtr grey, palette;
    ASSERT_EQ(createTemplate("SINGLE", 8, 4, 1, 1, 1, 0, 0, &grey.im), GRX_OK);
    ASSERT_EQ(createTemplate("PALETTECOLOR", 8, 4, 1, 1, 1, 0, 0, &palette.im), GRX_OK);
    for (std::int16_t x = 0; x < 4; ++x) ASSERT_EQ(putPixel(grey.im, x, 0, 50 * x + 1), GRX_OK);
    // With the destination's map emptied, the entries found later can only be those that
    // storeColorMap put there.
    clearColormap(*palette.im->colorMap);
    Converter* c = nullptr;
    ASSERT_EQ(makeConverter(convertSideOf(grey.im), convertSideOf(palette.im), nullptr, &c), GRX_OK);
    ASSERT_NE(c, nullptr);
    // The order is fixed: prepare the map, convert the blocks, then store the map. The caller owns
    // the converter and deletes it at the end.
    ASSERT_EQ(c->prepareColorMap(), GRX_OK);
    {
        // The inner scope lets go of both blocks before the map is stored and before getPixel
        // reads the destination again.
        Status s = GRX_OK;
        Block from(blockEntry(grey.im, 0, 0), blockRect(grey.im, 0, 0), &s);
        Block to(blockEntry(palette.im, 0, 0), blockRect(palette.im, 0, 0), &s);
        ASSERT_EQ(s, GRX_OK);
        ASSERT_EQ(c->convertArrayBlock(*from.pixels(), *to.pixels(), GrxRect{0, 0, 4, 1}, 0, 0, 0, 0), GRX_OK);
        to.markDirty();
    }
    ASSERT_EQ(c->storeColorMap(), GRX_OK);
    delete c;
    ASSERT_EQ(palette.im->colorMap->count, 256);
    EXPECT_EQ(palette.im->colorMap->entries[101].red, 101 * 257);
    std::uint32_t v = 0;
    ASSERT_EQ(getPixel(palette.im, 2, 0, &v), GRX_OK);
    // Pixel 2 was written as 50 * 2 + 1 = 101, and the grey map gives that index an equal shade,
    // 101 * 257.
    EXPECT_EQ(v, 101u);
}

}  // namespace

namespace {

TEST_F(PixelAccess, FailuresOfTheAccessorAndOfMemoryAreReturned) {
    ImagePtr im;
    ASSERT_EQ(createTemplate("PALETTECOLOR", 8, 8, 4, 1, 1, 0, 2, &im.im), GRX_OK);
    // Directly: the second block row's putRect fails; no colour map follows.
    CanvasAccessor direct("PALETTECOLOR", 8, 8, 4);
    direct.failPutAt = 2;
    EXPECT_EQ(writeSubImage(im.im, &direct, 0, 0), GRX_ERR_IO);
    EXPECT_EQ(direct.log, "put put ");
    // Through a converter: the failure comes back after the converter is gone.
    CanvasAccessor grey("SINGLE", 8, 8, 4);
    grey.failPutAt = 1;
    EXPECT_EQ(writeSubImage(im.im, &grey, 0, 0), GRX_ERR_IO);
    // The converter cannot be had.
    CanvasAccessor rgb("RGB", 8, 8, 4, 3);
    rgb.pixelStep = 3;
    // A count of 1 makes the next allocation fail. Setting it back to 0 afterwards keeps a pending
    // failure from striking an unrelated allocation in a later test.
    plat::failAllocation(1);
    EXPECT_EQ(writeSubImage(im.im, &rgb, 0, 0), GRX_ERR_MEMORY);
    plat::failAllocation(0);
    EXPECT_EQ(rgb.log, "");
}

}  // namespace
