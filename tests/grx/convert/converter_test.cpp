// Pixel-type converters on plain rows: each converter's rule on a table of pixels, the bitonal
// settings, error diffusion, banding and strips, and the choice of converter by type pair.
#include "source/grx/convert/converter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/kernel/memory.h"
#include "source/grx/convert/conversion.h"
#include "source/grx/convert/plainrows.h"
#include "tests/grx/helpers/recording_accessor.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using enum grx::PixelArrayType;


grx::ConvertSide side(int type, int width, int pixelStep = 3) {
    grx::ConvertSide s;
    s.arrayType = static_cast<std::int16_t>(type);
    s.width = static_cast<std::int16_t>(width);
    s.pixelStep = static_cast<std::int16_t>(pixelStep);
    return s;
}

// Rows are packed and rounded up to whole bytes: 19 bitonal pixels take (19 + 7) / 8 = 3 bytes,
// and 12000 RGB pixels with a step of 3 take 36000.
std::int32_t rowBytes(const grx::ConvertSide& s, int width) { return (width * grx::bitsPerPixel(s) + 7) / 8; }

// Fixture for running a converter over plain rows. Tests that need several blocks, an accessor or
// an error status call makeConverter themselves and must delete what they get.
class Converters : public ::testing::Test {
protected:
    // The settings and the allocation failure are global state, so both are put back here;
    // otherwise a threshold set in one test would change the pixels of the next.
    void TearDown() override {
        grx::conversionSettings() = grx::ConversionSettings{};
        plat::failAllocation(0);
    }

    // Converts the whole of source (rows of the source side's width, packed) into fresh rows.
    Bytes convert(const grx::ConvertSide& from, const grx::ConvertSide& to, Bytes source, int height,
                  std::int16_t rectWidth = 0) {
        // A non-zero rectWidth converts a block wider than the source the converter was made for,
        // which is how the strip test forces a row past the buffer.
        int width = rectWidth ? rectWidth : from.width;
        grx::Converter* c = nullptr;
        EXPECT_EQ(grx::makeConverter(from, to, nullptr, &c), GRX_OK);
        // makeConverter can succeed without making a converter, for instance for equal types, so
        // the status alone does not allow the calls below.
        if (!c) return {};
        Bytes out(static_cast<std::size_t>(rowBytes(to, width) * height), 0);
        grx::PlainRows src(source.data(), rowBytes(from, width), static_cast<std::int16_t>(grx::bitsPerPixel(from)));
        grx::PlainRows dst(out.data(), rowBytes(to, width), static_cast<std::int16_t>(grx::bitsPerPixel(to)));
        // The colour map is prepared before the first block for every type pair, so callers need
        // not know whether the source is a palette.
        EXPECT_EQ(c->prepareColorMap(), GRX_OK);
        EXPECT_EQ(c->convertBlock(src, dst, GrxRect{0, 0, static_cast<std::int16_t>(width),
                                                    static_cast<std::int16_t>(height)}, 0, 0, 0, 0),
                  GRX_OK);
        // These must be read before the converter is deleted.
        lastStripWidth = c->stripWidth();
        lastBufferSize = c->bufferSize();
        delete c;
        return out;
    }

    // Both fields describe the latest convert call only, so a test has to check them before it
    // converts again.
    std::int16_t lastStripWidth = 0;
    std::int32_t lastBufferSize = 0;
};

// Components have 16 bits and the converters use the high byte, so 0x1234 counts as 0x12. With
// three entries, index 200 lies past the end.
const ColorEntry kMap[] = {{0xFF00, 0x0000, 0x0000}, {0xFFFF, 0xFFFF, 0xFFFF}, {0x1234, 0x5678, 0x9ABC}};

TEST_F(Converters, EachConverterAppliesItsRule) {
    grx::ConvertSide palette = side(PA_PALETTE, 4);
    palette.colorMap = kMap;
    palette.colorMapCount = 3;
    // A bitonal pixel is black, 1, when its grey value is at most 127. The nine grey values thus
    // give 10101111 and then 1, or 0xAF, 0x80. The four palette entries have greys 76, 255, 73 and
    // 0, giving 1011, or 0xB0.
    struct Row {
        const char* name;
        grx::ConvertSide from, to;
        Bytes in, want;
    } const rows[] = {
        {"bitonal to grey: 1 is black", side(PA_BITONAL, 3), side(PA_GREY, 3), {0xA0}, {0, 255, 0}},
        {"bitonal to RGB", side(PA_BITONAL, 2), side(PA_RGB, 2), {0x80}, {0, 0, 0, 255, 255, 255}},
        {"nybble to grey: n x 16, 15 gives 240", side(PA_NYBBLE, 4), side(PA_GREY, 4), {0xF0, 0x81}, {240, 0, 128, 16}},
        {"grey to bitonal at the initial threshold 127", side(PA_GREY, 9), side(PA_BITONAL, 9),
         {127, 128, 0, 255, 127, 127, 127, 127, 127}, {0xAF, 0x80}},
        {"grey to RGB", side(PA_GREY, 2), side(PA_RGB, 2), {7, 200}, {7, 7, 7, 200, 200, 200}},
        {"RGB to grey by luminance", side(PA_RGB, 4), side(PA_GREY, 4),
         {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255}, {76, 150, 29, 255}},
        {"RGB to bitonal thresholds the luminance", side(PA_RGB, 4), side(PA_BITONAL, 4),
         {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255}, {0xA0}},
        {"palette to grey; an index past a short map is black", palette, side(PA_GREY, 4), {0, 1, 2, 200},
         {76, 255, 73, 0}},
        {"palette to bitonal", palette, side(PA_BITONAL, 4), {0, 1, 2, 200}, {0xB0}},
        {"palette to RGB takes the high bytes", palette, side(PA_RGB, 4), {2, 0, 1, 9},
         {0x12, 0x56, 0x9A, 0xFF, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(convert(row.from, row.to, row.in, 1), row.want);
    }
}

TEST_F(Converters, LuminanceTables) {
    // The table holds the red weight 0.299 scaled by 256 and rounded: 255 x 76.544 is 19518.72.
    EXPECT_EQ(grx::lumaRed[255], 19519);
    EXPECT_EQ(grx::lumaRed[1], 77);  // 76.544 rounds up
    // (19519 + 128) >> 8 is 76; the added 128 belongs to the rounding and is part of every sum.
    EXPECT_EQ(grx::luminance(255, 0, 0), 76);
    EXPECT_EQ(grx::luminance(0x12, 0x56, 0x9A), 73);  // (1378 + 12923 + 4494 + 128) >> 8
}

TEST_F(Converters, ThresholdParameterDecidesEveryPixel) {
    Bytes grey = {0, 1, 127, 128, 254, 255, 60, 200};
    struct Row {
        std::int16_t parameter;
        // A pixel turns black when its grey is at most the parameter. So -1 blackens none, 255
        // all, 0 only the first, and 127 the greys 0, 1, 127 and 60, which gives 11100010, or
        // 0xE2.
        std::uint8_t want;
    } const rows[] = {{-1, 0x00}, {255, 0xFF}, {127, 0xE2}, {0, 0x80}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.parameter);
        ASSERT_EQ(GrxSetBitonalConversionMethod(0, row.parameter), GRX_OK);
        EXPECT_EQ(convert(side(PA_GREY, 8), side(PA_BITONAL, 8), grey, 1), Bytes{row.want});
    }
}

TEST_F(Converters, BitonalThroughGreyAndBackIsUnchanged) {
    // Only the top three bits of the last byte are pixels. The other five are zero here and in the
    // freshly cleared output, so whole bytes can be compared.
    Bytes bits = {0xC3, 0x5A, 0xE0};  // 19 pixels
    Bytes grey = convert(side(PA_BITONAL, 19), side(PA_GREY, 19), bits, 1);
    EXPECT_EQ(convert(side(PA_GREY, 19), side(PA_BITONAL, 19), grey, 1), bits);
}

TEST_F(Converters, ErrorDiffusionOfFlatGrey) {
    GrxSetBitonalConversionMethod(1, 0);
    // Grey 128 lies just above the middle, so the first pixel is white and the error makes the
    // next one black, giving 0x55. The errors handed down turn the pattern round in the second
    // row, 0xAA.
    EXPECT_EQ(convert(side(PA_GREY, 8), side(PA_BITONAL, 8), Bytes(16, 128), 2), (Bytes{0x55, 0xAA}));
    EXPECT_EQ(convert(side(PA_GREY, 8), side(PA_BITONAL, 8), Bytes(8, 64), 1), (Bytes{0xFF}));
    // The fixed middle 127 decides, not the parameter; RGB sources always threshold.
    GrxSetBitonalConversionMethod(1, 255);
    EXPECT_EQ(convert(side(PA_GREY, 8), side(PA_BITONAL, 8), Bytes(8, 64), 1), (Bytes{0xFF}));
    // Grey 200 is black only because the threshold parameter is now 255; at 127 these pixels would
    // be white.
    EXPECT_EQ(convert(side(PA_RGB, 8), side(PA_BITONAL, 8), Bytes(24, 200), 1), (Bytes{0xFF}));
}

// The error rows carry over between the blocks of one conversion: two one-row blocks give what
// one two-row block gives.
TEST_F(Converters, ErrorRowsCarryOverBetweenBlocks) {
    GrxSetBitonalConversionMethod(1, 0);
    Bytes grey(16, 128), out(2, 0);
    grx::Converter* c = nullptr;
    ASSERT_EQ(grx::makeConverter(side(PA_GREY, 8), side(PA_BITONAL, 8), nullptr, &c), GRX_OK);
    grx::PlainRows src(grey.data(), 8, 8), dst(out.data(), 1, 1);
    // Both blocks must go through the same converter, which owns the error rows. If each block
    // started with cleared errors, the second row would come out as 0x55 again.
    EXPECT_EQ(c->convertBlock(src, dst, GrxRect{0, 0, 8, 1}, 0, 0, 0, 0), GRX_OK);
    EXPECT_EQ(c->convertBlock(src, dst, GrxRect{0, 1, 8, 1}, 0, 0, 0, 0), GRX_OK);
    delete c;
    EXPECT_EQ(out, (Bytes{0x55, 0xAA}));
}

TEST_F(Converters, SourceIsReadAtTheRectangleMovedByTheOffset) {
    Bytes grey = {10, 20, 30, 40};  // a 2 x 2 source
    Bytes out(16, 0);               // a 4 x 4 destination
    grx::Converter* c = nullptr;
    ASSERT_EQ(grx::makeConverter(side(PA_GREY, 2), side(PA_RGB, 4, 4), nullptr, &c), GRX_OK);
    grx::PlainRows src(grey.data(), 2, 8);
    Bytes rgb(64, 0);
    // Four pixels of four bytes make 16 bytes per row and 32 bits per pixel.
    grx::PlainRows dst(rgb.data(), 16, 32);
    // The source position is the destination position minus the offset, so destination pixel (2,
    // 1) is read from source pixel (0, 0).
    EXPECT_EQ(c->convertBlock(src, dst, GrxRect{2, 1, 2, 2}, 2, 1, 0, 0), GRX_OK);
    delete c;
    // Row 1 begins at byte 16 and pixel 2 lies 8 bytes into it. The fourth byte of each pixel is
    // still 0, as the buffer started.
    EXPECT_EQ(Bytes(rgb.begin() + 16 + 8, rgb.begin() + 16 + 16), (Bytes{10, 10, 10, 0, 20, 20, 20, 0}));
    EXPECT_EQ(Bytes(rgb.begin() + 32 + 8, rgb.begin() + 32 + 16), (Bytes{30, 30, 30, 0, 40, 40, 40, 0}));
    // Pixels outside the rectangle must keep their old contents.
    EXPECT_EQ(rgb[0], 0);
}

// An RGB image 12000 pixels wide has rows of 36000 bytes: more than a signed 16-bit size holds.
TEST_F(Converters, VeryWideRgbRowsConvert) {
    const int width = 12000;
    Bytes rgb;
    for (int x = 0; x < width * 2; ++x) {
        // Black and white alternate, so a row start or strip that is off by one pixel changes
        // every value after it.
        std::uint8_t v = x % 2 ? 255 : 0;
        rgb.insert(rgb.end(), {v, v, v});
    }
    Bytes grey = convert(side(PA_RGB, width), side(PA_GREY, width), rgb, 2);
    // The buffer holds a whole source row, so the size has to be kept in more than 16 bits.
    EXPECT_EQ(lastBufferSize, 36000);
    ASSERT_EQ(grey.size(), 2u * width);
    for (int x = 0; x < 2 * width; ++x) ASSERT_EQ(grey[x], x % 2 ? 255 : 0) << x;

    Bytes back = convert(side(PA_GREY, width), side(PA_RGB, width), grey, 2);
    ASSERT_EQ(back.size(), rgb.size());
    EXPECT_EQ(back, rgb);
    // Even pixels are black, giving 10101010 in every byte; 1500 bytes per row times two rows make
    // 3000.
    EXPECT_EQ(convert(side(PA_RGB, width), side(PA_BITONAL, width), rgb, 2), Bytes(3000, 0xAA));
}

// Pixels of four bytes (RGB and one more component): rows are sized by the pixel step.
TEST_F(Converters, RgbRowsAreSizedByThePixelStep) {
    const int width = 300;
    Bytes rgba;
    // Pure green gives grey 150. The extra 9 would enter the result if pixels were read three
    // bytes apart.
    for (int i = 0; i < width * 10; ++i) rgba.insert(rgba.end(), {0, 255, 0, 9});
    Bytes grey = convert(side(PA_RGB, width, 4), side(PA_GREY, width), rgba, 10);
    EXPECT_EQ(grey, Bytes(width * 10, 150));
    EXPECT_GE(lastBufferSize, width * 4);

    // A pixel step of 1 with a component step of one row width describes separate colour planes,
    // which makeConverter turns down without making an object.
    grx::ConvertSide planar = side(PA_RGB, width, 1);
    planar.componentStep = static_cast<std::int16_t>(width);
    grx::Converter* c = nullptr;
    EXPECT_EQ(grx::makeConverter(planar, side(PA_GREY, width), nullptr, &c), GRX_ERR_PIXEL_TYPE);
    EXPECT_EQ(c, nullptr);
}

TEST_F(Converters, BandsWiderThanTheBufferGoInStrips) {
    const int width = 3000;  // the converter is sized for a 100-pixel source: a 1024-byte buffer
    Bytes grey(width * 3);
    // The pattern repeats every 7 pixels and 750 is not a multiple of 7, so a strip read from the
    // wrong place would not match.
    for (int i = 0; i < width * 3; ++i) grey[i] = static_cast<std::uint8_t>(i % 7 < 3 ? 0 : 255);
    Bytes strips = convert(side(PA_GREY, 100), side(PA_BITONAL, 100), grey, 3, width);
    // A row of 3000 bytes exceeds the 1024-byte buffer; half of it, 1500, is still too much, and a
    // quarter fits. Since 750 is no multiple of 8, strips also begin inside a destination byte and
    // must leave their neighbours' bits alone.
    EXPECT_EQ(lastStripWidth, 750);
    // The second conversion uses a converter made for the full width and serves as the reference.
    // It also overwrites lastStripWidth, hence the check before it.
    EXPECT_EQ(strips, convert(side(PA_GREY, width), side(PA_BITONAL, width), grey, 3));
}

// The same conversion between the pixel arrays of two blocks, at a bit offset in the source.
TEST_F(Converters, ConvertsBetweenPixelArrays) {
    grx::Status status = GRX_OK;
    grx::BitonalArray bits(grx::PixelWidth{20}, 2, &status);
    ASSERT_EQ(status, GRX_OK);
    grx::RgbArray rgb(grx::PixelWidth{8}, 2, 4, 1, &status);
    ASSERT_EQ(status, GRX_OK);
    // Source pixel (3, 0) lands on destination (0, 0) and (5, 1) on (2, 1). Set bits mean black,
    // so those two read 0 and their neighbours white.
    bits.putPixel(3, 0, 1);
    bits.putPixel(5, 1, 1);
    grx::Converter* c = nullptr;
    ASSERT_EQ(grx::makeConverter(side(PA_BITONAL, 20), side(PA_RGB, 8, 4), nullptr, &c), GRX_OK);
    // Destination pixels (0..3, 0..1) come from source pixels (3..6, 0..1).
    EXPECT_EQ(c->convertArrayBlock(bits, rgb, GrxRect{0, 0, 4, 2}, -3, 0, 0, 0), GRX_OK);
    delete c;
    EXPECT_EQ(rgb.getPixel(0, 0), 0u);
    EXPECT_EQ(rgb.getPixel(1, 0), 0xFFFFFFu);
    EXPECT_EQ(rgb.getPixel(2, 1), 0u);
    EXPECT_EQ(rgb.getPixel(3, 1), 0xFFFFFFu);
}

TEST_F(Converters, ConvertingIntoAnAccessorWritesEachBand) {
    testsupport::RecordingAccessor target;
    grx::Converter* c = nullptr;
    // The accessor is tied to the converter when it is made; convertToAccessor takes only the
    // source.
    ASSERT_EQ(grx::makeConverter(side(PA_RGB, 2), side(PA_GREY, 2), &target, &c), GRX_OK);
    Bytes rgb = {255, 0, 0, 0, 0, 0, 255, 255, 255, 0, 255, 0};
    grx::PlainRows src(rgb.data(), 6, 24);
    EXPECT_EQ(c->convertToAccessor(src, GrxRect{0, 0, 2, 2}, 0, 0), GRX_OK);
    delete c;
    // Both rows fit into one band, so the accessor is written once with a height of 2. Red, black,
    // white and green give 76, 0, 255 and 150.
    ASSERT_EQ(target.rects.size(), 1u);
    EXPECT_EQ(target.rects[0].height, 2);
    EXPECT_EQ(target.written, (Bytes{76, 0, 255, 150}));

    ASSERT_EQ(grx::makeConverter(side(PA_RGB, 2), side(PA_GREY, 2), nullptr, &c), GRX_OK);
    // A converter made without an accessor has nowhere to write and reports that here, not when it
    // is made.
    EXPECT_EQ(c->convertToAccessor(src, GrxRect{0, 0, 2, 2}, 0, 0), GRX_ERR_OPEN);
    delete c;
}

TEST_F(Converters, DescribesAnAccessorsSide) {
    testsupport::RecordingAccessor a;
    a.keyword = grx::kRgb;
    a.pixelStride = 4;
    grx::ConvertSide s;
    ASSERT_EQ(grx::describeAccessor(&a, &s), GRX_OK);
    EXPECT_EQ(s.arrayType, PA_RGB);
    EXPECT_EQ(s.pixelStep, 4);
    EXPECT_EQ(s.width, 16);
}

TEST_F(Converters, PaletteSourceWithoutColourMap) {
    grx::Converter* c = nullptr;
    ASSERT_EQ(grx::makeConverter(side(PA_PALETTE, 4), side(PA_GREY, 4), nullptr, &c), GRX_OK);
    Bytes in(4, 0), out(4, 0);
    grx::PlainRows src(in.data(), 4, 8), dst(out.data(), 4, 8);
    // A missing colour map is not an error when the converter is made or prepared; it comes up at
    // the first block.
    EXPECT_EQ(c->prepareColorMap(), GRX_OK);
    EXPECT_EQ(c->convertBlock(src, dst, GrxRect{0, 0, 4, 1}, 0, 0, 0, 0), GRX_ERR_NO_COLORMAP);
    delete c;
}

TEST_F(Converters, ChoiceByTypePair) {
    testsupport::RecordingAccessor accessor;
    // made tells whether an object is expected, separately from the status: GRX_OK with no object
    // means that no converter is needed and the pixels can be copied or written directly. The
    // accessor matters too, as palette to palette is accepted with one but fails without one when
    // the source has no map.
    struct Row {
        const char* name;
        int from, to;
        bool toAccessor;
        grx::Status status;
        bool made;
    } const rows[] = {
        {"type 0", PA_NONE, PA_GREY, false, GRX_ERR_PIXEL_TYPE, false},
        {"equal types copy", PA_GREY, PA_GREY, false, GRX_OK, false},
        {"RGB to RGB copies", PA_RGB, PA_RGB, false, GRX_OK, false},
        {"no converter makes nybbles", PA_GREY, PA_NYBBLE, false, GRX_ERR_PIXEL_TYPE, false},
        {"nybble to RGB", PA_NYBBLE, PA_RGB, false, GRX_ERR_PIXEL_TYPE, false},
        {"nybble into an accessor", PA_NYBBLE, PA_GREY, true, GRX_ERR_PIXEL_TYPE, false},
        {"palette into a palette accessor writes directly", PA_PALETTE, PA_PALETTE, true, GRX_OK, false},
        {"grey into a bitonal accessor", PA_GREY, PA_BITONAL, true, GRX_OK, true},
        {"grey to palette", PA_GREY, PA_PALETTE, false, GRX_OK, true},
        {"nybble to palette", PA_NYBBLE, PA_PALETTE, false, GRX_ERR_PIXEL_TYPE, false},
        {"palette to palette without a source map", PA_PALETTE, PA_PALETTE, false, GRX_ERR_NO_COLORMAP, false},
        {"RGB into a palette accessor", PA_RGB, PA_PALETTE, true, GRX_OK, true},
        {"bitonal to grey", PA_BITONAL, PA_GREY, false, GRX_OK, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Starting from a non-null pointer shows that makeConverter stores null itself when it
        // makes nothing. The delete below depends on that.
        grx::Converter* c = reinterpret_cast<grx::Converter*>(1);
        EXPECT_EQ(grx::makeConverter(side(row.from, 8), side(row.to, 8), row.toAccessor ? &accessor : nullptr, &c),
                  row.status);
        EXPECT_EQ(c != nullptr, row.made);
        delete c;
    }
    grx::Converter* c = nullptr;
    GrxSetRgbPaletteConversionMethod(2);
    EXPECT_EQ(grx::makeConverter(side(PA_RGB, 8), side(PA_PALETTE, 8), nullptr, &c), GRX_ERR_MEMORY);
}

TEST_F(Converters, AllocationFailuresGiveMemoryStatus) {
    // Error diffusion has to be on, or the converter would not need the two error rows whose
    // allocations the last two steps make fail.
    GrxSetBitonalConversionMethod(1, 0);
    for (long n : {1L, 2L, 3L, 4L}) {  // the object, its buffer, the two error rows
        SCOPED_TRACE(n);
        grx::Converter* c = reinterpret_cast<grx::Converter*>(1);
        // Set again for each step, just before the call, so that counting starts at the
        // converter's own allocations.
        plat::failAllocation(n);
        EXPECT_EQ(grx::makeConverter(side(PA_GREY, 8), side(PA_BITONAL, 8), nullptr, &c), GRX_ERR_MEMORY);
        // Whichever allocation fails, the caller must be left with null and not with a half-built
        // converter.
        EXPECT_EQ(c, nullptr);
    }
    plat::failAllocation(0);
}

}  // namespace
