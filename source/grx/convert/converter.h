// Pixel-type converters. A converter turns pixels of one pixel-array type into another while an
// image operation walks the blocks of a source image: it copies a band of source rows into its
// own buffer, converts the band in place and hands the result to the destination (a block's
// pixels or an accessor).
//
// The buffer holds whole rows of the band at the wider of the two pixel sizes, so the memory a
// conversion takes does not grow with the image; rows wider than the buffer are done in strips.
#pragma once

#include <cstdint>

#include "grx.h"
#include "source/grx/frame/status.h"
#include "source/grx/model/blockgeometry.h"
#include "source/grx/model/pixelarray.h"

namespace grx {

class Accessor;
struct Colormap;

// One side of a conversion.
struct ConvertSide {
    std::int16_t arrayType = PA_NONE;  // PA_*
    std::int16_t width = 0;            // the image's width in pixels
    std::int16_t pixelStep = 3;        // RGB: bytes from one pixel to the next (the image's components)
    std::int16_t componentStep = 1;    // RGB: bytes from one component to the next (the image's layout)
    const ColorEntry* colorMap = nullptr;  // the image's colour map (palette sources)
    std::int16_t colorMapCount = 0;
    // A palette destination image's colour map object: where a converter that supplies its own
    // map stores it. Null for accessors.
    Colormap* storeMap = nullptr;
};

// The pixels a converter reads: a source block, or plain rows. Arguments as a pixel array's
// copyToBuffer: width x height pixels at (x, y) go to the buffer, whose row r starts at
// buffer + (bufferY + r) x bufferRowBytes; bufferX is a pixel offset (for bitonal rows a bit
// offset 0-7, for 4-bit rows a nybble offset 0-1).
class BandSource {
public:
    virtual ~BandSource() = default;
    virtual Status copyToBuffer(std::uint8_t* buffer, std::int16_t bufferX, std::int16_t bufferY, std::int16_t x,
                                std::int16_t y, std::int16_t width, std::int16_t height,
                                std::int32_t bufferRowBytes) = 0;
};

// Where a converter writes: a destination block, or plain rows. destination = code(buffer pixel,
// destination pixel) with a raster-operation code (3 copies).
class BandSink {
public:
    virtual ~BandSink() = default;
    virtual Status copyFromBuffer(const std::uint8_t* buffer, std::int16_t bufferX, std::int16_t bufferY,
                                  std::int16_t x, std::int16_t y, std::int16_t width, std::int16_t height,
                                  std::int32_t bufferRowBytes, std::int16_t rasterOperation) = 0;
};

// A block's pixel array as a converter's source or destination.
class ArrayBand : public BandSource, public BandSink {
public:
    explicit ArrayBand(PixelArray& array) : array_(array) {}
    Status copyToBuffer(std::uint8_t* buffer, std::int16_t bufferX, std::int16_t bufferY, std::int16_t x,
                        std::int16_t y, std::int16_t width, std::int16_t height,
                        std::int32_t bufferRowBytes) override {
        return array_.copyToBuffer(buffer, bufferX, bufferY, x, y, width, height, bufferRowBytes);
    }
    Status copyFromBuffer(const std::uint8_t* buffer, std::int16_t bufferX, std::int16_t bufferY, std::int16_t x,
                          std::int16_t y, std::int16_t width, std::int16_t height, std::int32_t bufferRowBytes,
                          std::int16_t rasterOperation) override {
        return array_.copyFromBuffer(buffer, bufferX, bufferY, x, y, width, height, bufferRowBytes, rasterOperation);
    }

private:
    PixelArray& array_;
};

// Bits one pixel takes in rows of the side's type (RGB: the whole pixel step); 0 for none.
int bitsPerPixel(const ConvertSide& side);

// The side an accessor's current subimage presents: its pixel type, depth and pixel layout.
Status describeAccessor(Accessor* accessor, ConvertSide* side);

class Converter {
public:
    static void* operator new(std::size_t bytes) noexcept;
    static void operator delete(void* block) noexcept;

    // target is the accessor for a conversion into an accessor, else null. Failures (allocation:
    // 13; an RGB layout whose components do not lie inside the pixel step: 6) are recorded and
    // left in *status; the object then only needs deleting.
    Converter(const ConvertSide& source, const ConvertSide& destination, Accessor* target, Status* status);
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts the band held in the buffer in place; band is the band's rectangle in destination
    // coordinates. The base has no conversion (18).
    virtual Status convertRows(std::uint8_t** buffer, GrxRect band);  // 0
    virtual ~Converter();                                             // 1
    // Converts the rectangle (destination coordinates; the source pixels lie at the rectangle
    // moved by -offset) into the destination block.
    virtual Status convertBlock(BandSource& source, BandSink& destination, GrxRect rect, std::int16_t offsetX,
                                std::int16_t offsetY, std::int16_t ditherX, std::int16_t ditherY); // 2
    // The same into the target accessor with putRect; no target accessor: 5.
    virtual Status convertToAccessor(BandSource& source, GrxRect rect, std::int16_t offsetX,
                                     std::int16_t offsetY);           // 3
    // Loads the source's colour map (palette sources) into the converter's own 256 entries.
    virtual Status prepareColorMap();                                 // 4
    virtual Status storeColorMap() { return GRX_OK; }                 // 5
    virtual Status buildLookup() { return GRX_OK; }                   // 6

    // convertBlock and convertToAccessor on the pixel arrays of source and destination blocks.
    Status convertArrayBlock(PixelArray& source, PixelArray& destination, GrxRect rect, std::int16_t offsetX,
                             std::int16_t offsetY, std::int16_t ditherX, std::int16_t ditherY) {
        ArrayBand from(source), to(destination);
        return convertBlock(from, to, rect, offsetX, offsetY, ditherX, ditherY);
    }
    Status convertArrayToAccessor(PixelArray& source, GrxRect rect, std::int16_t offsetX, std::int16_t offsetY) {
        ArrayBand from(source);
        return convertToAccessor(from, rect, offsetX, offsetY);
    }

    std::int32_t bufferSize() const { return bufferSize_; }
    std::int16_t stripWidth() const { return stripWidth_; }
    std::int16_t rowsPerBand() const { return rowsPerBand_; }

protected:
    Status setupBands(BandSource* source, GrxRect rect);
    bool bandsLeft() const { return band_.height > 0; }
    // Copies the next band (or strip) of source pixels into the buffer and converts it; *done is
    // the rectangle converted.
    Status nextBand(std::int16_t offsetX, std::int16_t offsetY, GrxRect* done);

    std::int32_t sourceRowBytes(std::int32_t width) const { return (width * sourceBits_ + 7) / 8; }
    std::int32_t destinationRowBytes(std::int32_t width) const { return (width * destinationBits_ + 7) / 8; }

    Accessor* targetAccessor_ = nullptr;
    ConvertSide source_;
    ConvertSide destination_;
    BandSource* sourceArray_ = nullptr;
    GrxRect band_{};          // x, y, remaining width, rows of the current band
    GrxRect nextBandRect_{};  // x, y, width, rows still to come
    std::uint8_t* buffer_ = nullptr;
    std::int16_t stripWidth_ = 0;
    std::int16_t rowsPerBand_ = 0;
    // Computed in 32 bits: a row of an image 11000 RGB pixels wide is more than 32767 bytes.
    std::int32_t bufferSize_ = 1024;
    std::int32_t sourceBits_ = 0;
    std::int32_t destinationBits_ = 0;
    bool needsColorMap_ = false;
    bool ownColorMap_ = false;
    std::int16_t mapKind_ = 3;
    std::uint8_t* lookup_ = nullptr;
    std::int16_t mapCount_ = 0;
    ColorEntry* mapEntries_ = nullptr;  // 256 entries once prepared
};

// Chooses and builds the converter for a pair of sides (target: the accessor written to, or null
// for image to image). Answers 0 with *converter null when none is needed: equal types other than
// palette (a plain copy), and palette to palette into an accessor. Unsupported pairs give 6, RGB
// to palette with a method other than 0 and 1 gives 13, a converter that cannot be built 13.
Status makeConverter(const ConvertSide& source, const ConvertSide& destination, Accessor* target,
                     Converter** converter);

}  // namespace grx
