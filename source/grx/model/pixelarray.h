// Pixel arrays: the in-memory pixels of one block, a rectangle of rows of one pixel type with a
// fixed row length. The pixel array is the only object that touches pixel bytes; every image
// operation walks the blocks of its images and calls one virtual operation of the arrays involved.
//
// Byte layouts (x, y relative to the block's top-left pixel; rows follow each other without gaps):
//   BitonalArray  (w + 7) / 8 bytes a row; pixel x is bit 7 - x mod 8 of byte x / 8; 1 = black.
//   NybbleArray   (w + 1) / 2 bytes a row; even x the high four bits of byte x / 2, odd x the low.
//   GreyArray     w bytes a row; 0 = black, 255 = white.
//   PaletteArray  w bytes a row; an index into the image's colour map.
//   RgbArray      w x pixelStep bytes a row; pixel x at x x pixelStep, red at +0, green at
//                 +componentStep, blue at +2 x componentStep. As a 32-bit value red is bits 0-7,
//                 green 8-15, blue 16-23.
//
// No operation checks coordinates against the array's size: callers clip to the block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "source/grx/frame/status.h"
#include "source/grx/model/blockgeometry.h"

namespace grx {

class Accessor;
class BlockIterator;
class Scaler;
class Image;
struct Kernel;
struct Tonalmap;

// The largest block a pixel array holds, in bytes (without the spare byte).
inline constexpr std::int32_t kMaxArrayBytes = 65535;

// Row length and width, to tell the two constructors of each class apart.
struct RowLength {
    std::int32_t bytes;
};
struct PixelWidth {
    std::int32_t pixels;
};

// Geometry of one row for scaleLine, which nothing in the toolkit calls.
struct ScaleLineGeometry {
    std::int16_t x, y, width, sourceX, sourceY;
};

class PixelArray {
public:
    // Allocates rows x rowBytes bytes, zero-filled, plus one spare byte past the end. A failed
    // allocation leaves data null and *status GRX_ERR_MEMORY; a negative size or a block over
    // kMaxArrayBytes leaves data null and *status GRX_ERR_RANGE. Both are recorded.
    PixelArray(std::int32_t rowBytes, std::int32_t rows, Status* status);
    PixelArray(const PixelArray&) = delete;
    PixelArray& operator=(const PixelArray&) = delete;

    // Arrays live in the library's allocator, so running out of memory is a status, not an
    // exception: create them with new (std::nothrow) (or createPixelArray).
    static void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept;
    static void* operator new(std::size_t bytes) = delete;
    static void operator delete(void* block) noexcept;
    static void operator delete(void* block, const std::nothrow_t&) noexcept;

    // Slots in order. Pixel values are 32-bit: the bit, the nybble, the byte or packed RGB.
    virtual ~PixelArray();                                                               // 0
    virtual std::uint32_t getPixel(std::int16_t x, std::int16_t y) const = 0;            // 1
    // Bitonal stores 1 for any non-zero value, nybble the low four bits, grey and palette the
    // low byte, RGB bits 0-23.
    virtual Status putPixel(std::int16_t x, std::int16_t y, std::uint32_t value) = 0;    // 2
    // Copies width x height pixels at (x, y) into the buffer, whose row y' starts at buffer +
    // y' x bufferRowBytes. bufferX counts pixels for byte types, bits for bitonal arrays and
    // nybbles for nybble arrays, from the start of the buffer row.
    virtual Status copyToBuffer(void* buffer, std::int16_t bufferX, std::int16_t bufferY,
                                std::int16_t x, std::int16_t y, std::int16_t width,
                                std::int16_t height, std::int32_t bufferRowBytes) = 0;   // 3
    // this(x, y) = code(buffer pixel, this(x, y)) over the rectangle. Never reads the buffer
    // beyond the last byte of a row's run.
    virtual Status copyFromBuffer(const void* buffer, std::int16_t bufferX, std::int16_t bufferY,
                                  std::int16_t x, std::int16_t y, std::int16_t width,
                                  std::int16_t height, std::int32_t bufferRowBytes,
                                  int code) = 0;                                          // 4
    virtual Status getMinMax(std::int16_t x, std::int16_t y, std::int16_t width,
                             std::int16_t height, std::int16_t* largest,
                             std::int16_t* smallest);                                     // 5
    // this(x, y) = table[source(x - offsetX, y - offsetY)].
    virtual Status applyTonalMap(const PixelArray& source, std::int16_t x, std::int16_t y,
                                 std::int16_t width, std::int16_t height, std::int16_t offsetX,
                                 std::int16_t offsetY, const Tonalmap& map);              // 6
    // Hands the rectangle to the accessor's putRect at (x + offsetX, y + offsetY).
    virtual Status writeToAccessor(Accessor* accessor, std::int16_t x, std::int16_t y,
                                   std::int16_t width, std::int16_t height, std::int16_t offsetX,
                                   std::int16_t offsetY) = 0;                             // 7
    // this(x, y) = code(source(x - offsetX, y - offsetY), this(x, y)); source of the same type.
    virtual Status combine(const PixelArray& source, std::int16_t x, std::int16_t y,
                           std::int16_t width, std::int16_t height, std::int16_t offsetX,
                           std::int16_t offsetY, int code) = 0;                           // 8
    // Orientation remap of a same-type source; code 0-7, other codes change nothing (remap.cpp).
    virtual Status remap(const PixelArray& source, std::int16_t x, std::int16_t y,
                         std::int16_t width, std::int16_t height, std::int16_t offsetX,
                         std::int16_t offsetY, int code);                                 // 9
    virtual Status scaleLine(const PixelArray& source, const ScaleLineGeometry& row,
                             float factor);                                               // 10
    virtual Status scaleInteger(const PixelArray& source, std::int16_t x, std::int16_t y,
                                std::int16_t width, std::int16_t height, std::int32_t cx,
                                std::int32_t cy, std::int16_t xn, std::int16_t xd,
                                std::int16_t yn, std::int16_t yd);                        // 11
    virtual Status affineMap(Image* source, std::int16_t x, std::int16_t y, std::int16_t width,
                             std::int16_t height, std::int16_t offsetX, std::int16_t offsetY,
                             std::int32_t m00, std::int32_t m01, std::int64_t tx,
                             std::int32_t m10, std::int32_t m11, std::int64_t ty,
                             std::int32_t scale);                                         // 12
    virtual Status convolveInterior(const PixelArray& source, std::int16_t x, std::int16_t y,
                                    std::int16_t width, std::int16_t height,
                                    std::int16_t offsetX, std::int16_t offsetY,
                                    const Kernel& kernel);                                // 13
    virtual Status convolveBorder(Image* source, std::int16_t x, std::int16_t y,
                                  std::int16_t width, std::int16_t height, std::int16_t offsetX,
                                  std::int16_t offsetY, const Kernel& kernel);            // 14
    virtual Status scaleFloat(Scaler* source, std::int16_t x, std::int16_t y,
                              std::int16_t width, std::int16_t height, float y0, float yStep,
                              std::int16_t ditherX, std::int16_t ditherY);                // 15
    // Stores state in *out unchanged; returns 0.
    virtual Status reportState(std::int32_t state, std::int32_t argument,
                               std::int32_t* out);                                        // 16

    // Beyond the slots: the bits a pixel value of this type uses (1, 0xF, 0xFF, 0xFFFFFF).
    virtual std::uint32_t valueMask() const = 0;

    std::uint8_t* data = nullptr;  // owned; rows x rowBytes + 1 bytes
    std::int16_t rowBytes = 0;

protected:
    std::uint8_t* row(std::int32_t y) const { return data + y * rowBytes; }
};

// The arrays whose pixels are packed runs of a fixed number of bits: every buffer transfer,
// same-type combine and accessor hand-over is one bitBltRect over bitsPerPixel x width bits.
class PackedArray : public PixelArray {
public:
    PackedArray(std::int32_t rowBytes, std::int32_t rows, std::int32_t bitsPerPixel,
                Status* status)
        : PixelArray(rowBytes, rows, status), bitsPerPixel(bitsPerPixel) {}
    Status copyToBuffer(void* buffer, std::int16_t bufferX, std::int16_t bufferY, std::int16_t x,
                        std::int16_t y, std::int16_t width, std::int16_t height,
                        std::int32_t bufferRowBytes) override;
    Status copyFromBuffer(const void* buffer, std::int16_t bufferX, std::int16_t bufferY,
                          std::int16_t x, std::int16_t y, std::int16_t width, std::int16_t height,
                          std::int32_t bufferRowBytes, int code) override;
    // The accessor gets a pointer to the byte holding pixel x and, as its first buffer column,
    // the pixel's place within that byte (bitonal x mod 8, nybble x mod 2, others 0).
    Status writeToAccessor(Accessor* accessor, std::int16_t x, std::int16_t y, std::int16_t width,
                           std::int16_t height, std::int16_t offsetX,
                           std::int16_t offsetY) override;
    Status combine(const PixelArray& source, std::int16_t x, std::int16_t y, std::int16_t width,
                   std::int16_t height, std::int16_t offsetX, std::int16_t offsetY,
                   int code) override;
    // scaleLine has no caller; the packed types accept it and change nothing.
    Status scaleLine(const PixelArray& source, const ScaleLineGeometry& row,
                     float factor) override;

    const std::int32_t bitsPerPixel;
};

class BitonalArray : public PackedArray {
public:
    BitonalArray(RowLength bytes, std::int32_t rows, Status* status);
    BitonalArray(PixelWidth width, std::int32_t rows, Status* status);
    ~BitonalArray() override;
    std::uint32_t getPixel(std::int16_t x, std::int16_t y) const override;
    Status putPixel(std::int16_t x, std::int16_t y, std::uint32_t value) override;
    Status convolveInterior(const PixelArray& source, std::int16_t x, std::int16_t y,
                            std::int16_t width, std::int16_t height, std::int16_t offsetX,
                            std::int16_t offsetY, const Kernel& kernel) override;
    Status convolveBorder(Image* source, std::int16_t x, std::int16_t y, std::int16_t width,
                          std::int16_t height, std::int16_t offsetX, std::int16_t offsetY,
                          const Kernel& kernel) override;
    Status remap(const PixelArray& source, std::int16_t x, std::int16_t y, std::int16_t width,
                 std::int16_t height, std::int16_t offsetX, std::int16_t offsetY, int code) override;
    Status scaleInteger(const PixelArray& source, std::int16_t x, std::int16_t y, std::int16_t width,
                        std::int16_t height, std::int32_t cx, std::int32_t cy, std::int16_t xn,
                        std::int16_t xd, std::int16_t yn, std::int16_t yd) override;
    Status reportState(std::int32_t state, std::int32_t argument, std::int32_t* out) override;
    std::uint32_t valueMask() const override { return 1; }
};

class NybbleArray : public PackedArray {
public:
    NybbleArray(RowLength bytes, std::int32_t rows, Status* status);
    NybbleArray(PixelWidth width, std::int32_t rows, Status* status);
    ~NybbleArray() override;
    std::uint32_t getPixel(std::int16_t x, std::int16_t y) const override;
    Status putPixel(std::int16_t x, std::int16_t y, std::uint32_t value) override;
    Status remap(const PixelArray& source, std::int16_t x, std::int16_t y, std::int16_t width,
                 std::int16_t height, std::int16_t offsetX, std::int16_t offsetY, int code) override;
    Status scaleInteger(const PixelArray& source, std::int16_t x, std::int16_t y, std::int16_t width,
                        std::int16_t height, std::int32_t cx, std::int32_t cy, std::int16_t xn,
                        std::int16_t xd, std::int16_t yn, std::int16_t yd) override;
    std::uint32_t valueMask() const override { return 0xF; }
};

// Grey and palette arrays share their byte layout; this is their common part.
class ByteArray : public PackedArray {
public:
    ByteArray(std::int32_t rowBytes, std::int32_t rows, Status* status)
        : PackedArray(rowBytes, rows, 8, status) {}
    std::uint32_t getPixel(std::int16_t x, std::int16_t y) const override;
    Status putPixel(std::int16_t x, std::int16_t y, std::uint32_t value) override;
    // Grey and palette alike: a palette image is filtered on its index values.
    Status convolveInterior(const PixelArray& source, std::int16_t x, std::int16_t y,
                            std::int16_t width, std::int16_t height, std::int16_t offsetX,
                            std::int16_t offsetY, const Kernel& kernel) override;
    Status convolveBorder(Image* source, std::int16_t x, std::int16_t y, std::int16_t width,
                          std::int16_t height, std::int16_t offsetX, std::int16_t offsetY,
                          const Kernel& kernel) override;
    Status remap(const PixelArray& source, std::int16_t x, std::int16_t y, std::int16_t width,
                 std::int16_t height, std::int16_t offsetX, std::int16_t offsetY, int code) override;
    Status scaleInteger(const PixelArray& source, std::int16_t x, std::int16_t y, std::int16_t width,
                        std::int16_t height, std::int32_t cx, std::int32_t cy, std::int16_t xn,
                        std::int16_t xd, std::int16_t yn, std::int16_t yd) override;
    std::uint32_t valueMask() const override { return 0xFF; }
};

class GreyArray : public ByteArray {
public:
    GreyArray(RowLength bytes, std::int32_t rows, Status* status);
    GreyArray(PixelWidth width, std::int32_t rows, Status* status);
    ~GreyArray() override;
    // Smallest and largest sample; an empty rectangle answers 32767 and -32768.
    Status getMinMax(std::int16_t x, std::int16_t y, std::int16_t width, std::int16_t height,
                     std::int16_t* largest, std::int16_t* smallest) override;
    // A map of fewer than 256 entries leaves the samples it does not cover unchanged.
    Status applyTonalMap(const PixelArray& source, std::int16_t x, std::int16_t y,
                         std::int16_t width, std::int16_t height, std::int16_t offsetX,
                         std::int16_t offsetY, const Tonalmap& map) override;
    // Float scaling from a bitonal source (see scaler.h).
    Status scaleFloat(Scaler* source, std::int16_t x, std::int16_t y, std::int16_t width,
                      std::int16_t height, float y0, float yStep, std::int16_t ditherX,
                      std::int16_t ditherY) override;
};

class PaletteArray : public ByteArray {
public:
    PaletteArray(RowLength bytes, std::int32_t rows, Status* status);
    PaletteArray(PixelWidth width, std::int32_t rows, Status* status);
    ~PaletteArray() override;
    // Float scaling from an RGB source (see scaler.h).
    Status scaleFloat(Scaler* source, std::int16_t x, std::int16_t y, std::int16_t width,
                      std::int16_t height, float y0, float yStep, std::int16_t ditherX,
                      std::int16_t ditherY) override;
};

class RgbArray : public PackedArray {
public:
    RgbArray(RowLength bytes, std::int32_t rows, std::int16_t pixelStep,
             std::int16_t componentStep, Status* status);
    RgbArray(PixelWidth width, std::int32_t rows, std::int16_t pixelStep,
             std::int16_t componentStep, Status* status);
    ~RgbArray() override;
    std::uint32_t getPixel(std::int16_t x, std::int16_t y) const override;
    Status putPixel(std::int16_t x, std::int16_t y, std::uint32_t value) override;
    // Same layout: one blit. Across layouts: code 3 goes through remap with orientation 0,
    // other codes pixel by pixel. A source that is not an RgbArray answers GRX_ERR_PIXEL_TYPE.
    Status combine(const PixelArray& source, std::int16_t x, std::int16_t y, std::int16_t width,
                   std::int16_t height, std::int16_t offsetX, std::int16_t offsetY,
                   int code) override;
    Status convolveInterior(const PixelArray& source, std::int16_t x, std::int16_t y,
                            std::int16_t width, std::int16_t height, std::int16_t offsetX,
                            std::int16_t offsetY, const Kernel& kernel) override;
    Status convolveBorder(Image* source, std::int16_t x, std::int16_t y, std::int16_t width,
                          std::int16_t height, std::int16_t offsetX, std::int16_t offsetY,
                          const Kernel& kernel) override;
    Status remap(const PixelArray& source, std::int16_t x, std::int16_t y, std::int16_t width,
                 std::int16_t height, std::int16_t offsetX, std::int16_t offsetY, int code) override;
    Status scaleInteger(const PixelArray& source, std::int16_t x, std::int16_t y, std::int16_t width,
                        std::int16_t height, std::int32_t cx, std::int32_t cy, std::int16_t xn,
                        std::int16_t xd, std::int16_t yn, std::int16_t yd) override;
    std::uint32_t valueMask() const override { return 0xFFFFFF; }

    std::int16_t pixelStep = 3;
    std::int16_t componentStep = 1;
};

// A new array of the geometry's type with blocks of blockWidth x blockHeight pixels (or, when
// rowBytes is given, rows of that many bytes). Null with *status set when the type is not
// supported (GRX_ERR_PIXEL_TYPE), the size out of range (GRX_ERR_RANGE) or memory runs out
// (GRX_ERR_MEMORY).
PixelArray* createPixelArray(const BlockGeometry& geometry, Status* status);
PixelArray* createPixelArray(const BlockGeometry& geometry, RowLength rowBytes, Status* status);

}  // namespace grx
