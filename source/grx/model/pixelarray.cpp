/*
 * Holds the pixels of one image block and carries out the basic reads, writes, copies and raster
 * combinations on them. The base class owns the byte array and answers operations a type does not
 * support with a pixel-type error. The packed types share their transfers by turning pixel
 * positions into bit positions for bitBltRect, so there they differ only in bits per pixel; RGB
 * leaves that path when two arrays have different layouts. createPixelArray picks the class and
 * turns a constructor failure, which shows only in its status, into a null pointer.
 */
#include "source/grx/model/pixelarray.h"

#include <algorithm>
#include <cstddef>

#include "platform/kernel/memory.h"
#include "source/grx/model/accessor.h"
#include "source/grx/model/affinemap.h"
#include "source/grx/model/blit.h"
#include "source/grx/model/memprims.h"
#include "source/grx/model/tonalmap.h"

namespace grx {

static constexpr const char* kModule = "pixarray";

namespace {

// Callers may pass no status pointer, so each report goes through this test.
void setStatus(Status* status, Status value) {
    if (status) *status = value;
}

// Bit position of pixel x in a row of the given bits per pixel, kept wide.
constexpr std::int32_t bitOf(std::int32_t x, std::int32_t bitsPerPixel) { return x * bitsPerPixel; }

}  // namespace

// ---- PixelArray ----------------------------------------------------------------------------

PixelArray::PixelArray(std::int32_t bytesPerRow, std::int32_t rows, Status* status) {
    // Multiplied in 64 bits so that the range test sees the true size: 70000 x 70000 is 4.9
    // billion, which a 32-bit product could not hold.
    const std::int64_t bytes = static_cast<std::int64_t>(bytesPerRow) * rows;
    // Zero rows or a zero row length pass this test and yield an array of just the spare byte. On
    // failure data stays null and rowBytes stays 0.
    if (bytesPerRow < 0 || rows < 0 || bytes > kMaxArrayBytes) {
        setStatus(status, GRX_FAIL(GRX_ERR_RANGE));
        return;
    }
    // Always one spare byte, also for a block of exactly kMaxArrayBytes, and always cleared:
    // a block that is written before it is filled must not carry old heap contents into a file.
    data = static_cast<std::uint8_t*>(plat::GlobalAlloc(static_cast<std::size_t>(bytes) + 1));
    if (!data) {
        setStatus(status, GRX_FAIL(GRX_ERR_MEMORY));
        return;
    }
    // Set only once the memory exists, so a failed array never describes rows it does not have.
    rowBytes = static_cast<std::int16_t>(bytesPerRow);
    setStatus(status, GRX_OK);
}

// data is null here when construction failed, as when makeArray deletes an array that reported an
// error.
PixelArray::~PixelArray() { plat::GlobalFree(data); }

// Being noexcept, this may return null; the new expression then skips the constructor and yields
// null itself, which is what makeArray tests for.
void* PixelArray::operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
    return plat::GlobalAlloc(bytes);
}
void PixelArray::operator delete(void* block) noexcept { plat::GlobalFree(block); }
// The counterpart of the nothrow new: the language calls it if a constructor throws after the
// memory was obtained. A plain delete expression uses the overload above.
void PixelArray::operator delete(void* block, const std::nothrow_t&) noexcept {
    plat::GlobalFree(block);
}

// Only GreyArray overrides this. For the other types the two results are left as the caller had
// them, so the status must be looked at before they are used.
Status PixelArray::getMinMax(std::int16_t, std::int16_t, std::int16_t, std::int16_t,
                             std::int16_t*, std::int16_t*) {
    return GRX_FAIL(GRX_ERR_PIXEL_TYPE);
}

Status PixelArray::applyTonalMap(const PixelArray&, std::int16_t, std::int16_t, std::int16_t,
                                 std::int16_t, std::int16_t, std::int16_t, const Tonalmap&) {
    return GRX_FAIL(GRX_ERR_PIXEL_TYPE);
}

Status PixelArray::scaleLine(const PixelArray&, const ScaleLineGeometry&, float) {
    return GRX_ERR_PIXEL_TYPE;
}

// The bitonal, nybble, byte and RGB classes each bring their own version, so this answer is left
// for a new type that does not.
Status PixelArray::scaleInteger(const PixelArray&, std::int16_t, std::int16_t, std::int16_t,
                                std::int16_t, std::int32_t, std::int32_t, std::int16_t,
                                std::int16_t, std::int16_t, std::int16_t) {
    return GRX_ERR_PIXEL_TYPE;
}

// One body for every type: the per-pixel mapping reads the source image pixel by pixel.
Status PixelArray::affineMap(Image* source, std::int16_t x, std::int16_t y, std::int16_t width,
                             std::int16_t height, std::int16_t offsetX, std::int16_t offsetY,
                             std::int32_t m00, std::int32_t m01, std::int64_t tx, std::int32_t m10,
                             std::int32_t m11, std::int64_t ty, std::int32_t scale) {
    // The braces fill AffineMatrix by position, row by row: m00, m01, tx, then m10, m11, ty, then
    // the common scale. Reordering that struct's fields would silently change the mapping.
    GRX_CHECK(affineMapFromImage(*this, source, x, y, width, height, offsetX, offsetY,
                                 AffineMatrix{m00, m01, tx, m10, m11, ty, scale}));
    return GRX_OK;
}

// Among the five concrete types only NybbleArray ends up here and in convolveBorder; the others
// declare their own filters.
Status PixelArray::convolveInterior(const PixelArray&, std::int16_t, std::int16_t, std::int16_t,
                                    std::int16_t, std::int16_t, std::int16_t, const Kernel&) {
    return GRX_FAIL(GRX_ERR_PIXEL_TYPE);
}

Status PixelArray::convolveBorder(Image*, std::int16_t, std::int16_t, std::int16_t,
                                  std::int16_t, std::int16_t, std::int16_t, const Kernel&) {
    return GRX_FAIL(GRX_ERR_PIXEL_TYPE);
}

// GreyArray and PaletteArray override this; bitonal, nybble and RGB arrays as targets are refused.
Status PixelArray::scaleFloat(Scaler*, std::int16_t, std::int16_t, std::int16_t,
                              std::int16_t, float, float, std::int16_t, std::int16_t) {
    return GRX_ERR_PIXEL_TYPE;
}

Status PixelArray::reportState(std::int32_t state, std::int32_t, std::int32_t* out) {
    if (out) *out = state;
    return GRX_OK;
}

// ---- PackedArray ---------------------------------------------------------------------------

Status PackedArray::copyToBuffer(void* buffer, std::int16_t bufferX, std::int16_t bufferY,
                                 std::int16_t x, std::int16_t y, std::int16_t width,
                                 std::int16_t height, std::int32_t bufferRowBytes) {
    // Only the row is resolved to an address here; the column stays a bit offset, because a
    // bitonal or nybble run may start inside a byte. bufferY is widened before the multiplication
    // so that a large buffer offset is not limited to 32 bits where pointers are wider.
    auto* out = static_cast<std::uint8_t*>(buffer) +
                static_cast<std::ptrdiff_t>(bufferY) * bufferRowBytes;
    bitBltRect(out, bitOf(bufferX, bitsPerPixel), bufferRowBytes, row(y), bitOf(x, bitsPerPixel),
               rowBytes, bitOf(width, bitsPerPixel), height, ROP_COPY);
    return GRX_OK;
}

Status PackedArray::copyFromBuffer(const void* buffer, std::int16_t bufferX,
                                   std::int16_t bufferY, std::int16_t x, std::int16_t y,
                                   std::int16_t width, std::int16_t height,
                                   std::int32_t bufferRowBytes, int code) {
    const auto* in = static_cast<const std::uint8_t*>(buffer) +
                     static_cast<std::ptrdiff_t>(bufferY) * bufferRowBytes;
    // The same blit as copyToBuffer with the two sides exchanged, but with the caller's raster
    // code, so the array's present pixels can take part in the result.
    bitBltRect(row(y), bitOf(x, bitsPerPixel), rowBytes, in, bitOf(bufferX, bitsPerPixel),
               bufferRowBytes, bitOf(width, bitsPerPixel), height, code);
    return GRX_OK;
}

Status PackedArray::writeToAccessor(Accessor* accessor, std::int16_t x, std::int16_t y,
                                    std::int16_t width, std::int16_t height,
                                    std::int16_t offsetX, std::int16_t offsetY) {
    if (!accessor) return GRX_FAIL(GRX_ERR_OPEN);
    // The pixel's bit position splits into a whole byte, added to the pointer, and a rest inside
    // that byte. Bitonal x = 13 gives byte 1 and column 5; nybble x = 5 gives bit 20, so byte 2
    // and column 4 / 4 = 1. For the 8-bit and RGB types the rest is 0.
    const std::int32_t bit = bitOf(x, bitsPerPixel);
    // The first buffer column counts pixels: an odd nybble is pixel 1 of its byte (its bit
    // offset, 4, would address two bytes further on).
    const auto column = static_cast<std::int16_t>((bit & 7) / bitsPerPixel);
    // Block coordinates become the accessor's coordinates here, while the data pointer below still
    // uses the block's own x and y.
    const GrxRect rect{static_cast<std::int16_t>(x + offsetX), static_cast<std::int16_t>(y + offsetY),
                       width, height};
    Status s = accessor->putRect(rect, row(y) + (bit >> 3), rowBytes, column, 0);
    if (s != GRX_OK) return GRX_FAIL(s);
    return GRX_OK;
}

Status PackedArray::combine(const PixelArray& source, std::int16_t x, std::int16_t y,
                            std::int16_t width, std::int16_t height, std::int16_t offsetX,
                            std::int16_t offsetY, int code) {
    // The source is stepped by its own row length, so the two blocks may differ in width. With
    // offsetY = 32, row 40 of this array takes row 8 of the source.
    const std::uint8_t* in = source.data + (y - offsetY) * source.rowBytes;
    // This array's bitsPerPixel measures the source as well and nothing here compares the types: a
    // grey source given to a bitonal array would be read as single bits.
    bitBltRect(row(y), bitOf(x, bitsPerPixel), rowBytes, in, bitOf(x - offsetX, bitsPerPixel),
               source.rowBytes, bitOf(width, bitsPerPixel), height, code);
    return GRX_OK;
}

Status PackedArray::scaleLine(const PixelArray&, const ScaleLineGeometry&, float) {
    return GRX_OK;
}

// ---- BitonalArray --------------------------------------------------------------------------

BitonalArray::BitonalArray(RowLength bytes, std::int32_t rows, Status* status)
    : PackedArray(bytes.bytes, rows, 1, status) {}
BitonalArray::BitonalArray(PixelWidth width, std::int32_t rows, Status* status)
    : PackedArray(typeRowBytes(PA_BITONAL, width.pixels), rows, 1, status) {}
BitonalArray::~BitonalArray() = default;

std::uint32_t BitonalArray::getPixel(std::int16_t x, std::int16_t y) const {
    // Pixel 10 is in byte 1 and is shifted down by 7 - 2 = 5, matching the mask 0x20 that putPixel
    // uses for it.
    return (row(y)[x >> 3] >> (7 - (x & 7))) & 1u;
}

Status BitonalArray::putPixel(std::int16_t x, std::int16_t y, std::uint32_t value) {
    std::uint8_t& b = row(y)[x >> 3];
    const auto bit = static_cast<std::uint8_t>(0x80u >> (x & 7));
    // Read, change, write back: the seven neighbouring pixels in the byte must survive.
    b = static_cast<std::uint8_t>(value ? (b | bit) : (b & ~bit));
    return GRX_OK;
}

Status BitonalArray::reportState(std::int32_t state, std::int32_t argument, std::int32_t* out) {
    return PixelArray::reportState(state, argument, out);
}

// ---- NybbleArray ---------------------------------------------------------------------------

NybbleArray::NybbleArray(RowLength bytes, std::int32_t rows, Status* status)
    : PackedArray(bytes.bytes, rows, 4, status) {}
NybbleArray::NybbleArray(PixelWidth width, std::int32_t rows, Status* status)
    : PackedArray(typeRowBytes(PA_NYBBLE, width.pixels), rows, 4, status) {}
NybbleArray::~NybbleArray() = default;

std::uint32_t NybbleArray::getPixel(std::int16_t x, std::int16_t y) const {
    const std::uint8_t b = row(y)[x >> 1];
    return (x & 1) ? (b & 0x0Fu) : (b >> 4);
}

Status NybbleArray::putPixel(std::int16_t x, std::int16_t y, std::uint32_t value) {
    std::uint8_t& b = row(y)[x >> 1];
    const auto v = static_cast<std::uint8_t>(value & 0x0F);
    // The other half of the byte is kept. Writing 0x1A at x = 3 stores 0xA in the low half of byte
    // 1 and leaves pixel 2 alone.
    b = static_cast<std::uint8_t>((x & 1) ? ((b & 0xF0) | v) : ((b & 0x0F) | (v << 4)));
    return GRX_OK;
}

// ---- ByteArray, GreyArray, PaletteArray ----------------------------------------------------

std::uint32_t ByteArray::getPixel(std::int16_t x, std::int16_t y) const { return row(y)[x]; }

Status ByteArray::putPixel(std::int16_t x, std::int16_t y, std::uint32_t value) {
    row(y)[x] = static_cast<std::uint8_t>(value);
    return GRX_OK;
}

GreyArray::GreyArray(RowLength bytes, std::int32_t rows, Status* status)
    : ByteArray(bytes.bytes, rows, status) {}
GreyArray::GreyArray(PixelWidth width, std::int32_t rows, Status* status)
    : ByteArray(typeRowBytes(PA_GREY, width.pixels), rows, status) {}
GreyArray::~GreyArray() = default;

Status GreyArray::getMinMax(std::int16_t x, std::int16_t y, std::int16_t width,
                            std::int16_t height, std::int16_t* largest, std::int16_t* smallest) {
    // The start values lie outside the range of a byte sample, so the first pixel read replaces
    // both.
    std::int16_t lo = 32767;
    std::int16_t hi = -32768;
    for (std::int32_t j = 0; j < height; ++j) {
        const std::uint8_t* p = row(y + j) + x;
        for (std::int32_t i = 0; i < width; ++i) {
            lo = std::min<std::int16_t>(lo, p[i]);
            hi = std::max<std::int16_t>(hi, p[i]);
        }
    }
    if (largest) *largest = hi;
    if (smallest) *smallest = lo;
    return GRX_OK;
}

Status GreyArray::applyTonalMap(const PixelArray& source, std::int16_t x, std::int16_t y,
                                std::int16_t width, std::int16_t height, std::int16_t offsetX,
                                std::int16_t offsetY, const Tonalmap& map) {
    // The byte counts below are cast to 16 bits without sign; a width of -1 would turn into 65535
    // bytes.
    if (width <= 0 || height <= 0) return GRX_OK;
    // Working space for fullTonalTable. It has to stay alive as long as the table is used, since
    // the table may be built in it.
    std::uint8_t scratch[256];
    const std::uint8_t* table = fullTonalTable(map, scratch);
    const std::uint8_t* in = source.data + (y - offsetY) * source.rowBytes + (x - offsetX);
    std::uint8_t* out = row(y) + x;
    const std::int32_t whole = static_cast<std::int32_t>(width) * height;
    // When the rectangle spans full rows in both arrays, the rows follow each other without gaps
    // and one call can translate them all, for example 300 x 200 = 60000 bytes. The upper limit
    // keeps the total within the 16-bit count; otherwise each row gets its own call.
    if (source.rowBytes == rowBytes && width == rowBytes && whole <= kMaxArrayBytes) {
        translateBytes(out, in, static_cast<std::uint16_t>(whole), table);
        return GRX_OK;
    }
    for (std::int32_t j = 0; j < height; ++j)
        translateBytes(out + j * rowBytes, in + j * source.rowBytes,
                       static_cast<std::uint16_t>(width), table);
    return GRX_OK;
}

PaletteArray::PaletteArray(RowLength bytes, std::int32_t rows, Status* status)
    : ByteArray(bytes.bytes, rows, status) {}
PaletteArray::PaletteArray(PixelWidth width, std::int32_t rows, Status* status)
    : ByteArray(typeRowBytes(PA_PALETTE, width.pixels), rows, status) {}
PaletteArray::~PaletteArray() = default;

// ---- RgbArray ------------------------------------------------------------------------------

namespace {

// An RGB pixel needs its three components inside the pixel step, or pixel reads and writes
// would leave the array.
bool rgbLayoutValid(std::int16_t pixelStep, std::int16_t componentStep) {
    // Blue, the farthest component, lies at 2 x componentStep and must still be inside the pixel.
    // Steps 3 and 1 fit exactly, 4 and 1 leave a spare byte, and a component step of 2 needs a
    // pixel step of at least 5.
    return componentStep >= 1 && pixelStep >= 1 + 2 * componentStep;
}

std::int32_t rgbRowBytes(std::int32_t width, std::int16_t pixelStep, std::int16_t componentStep) {
    // An invalid layout allocates nothing; the constructor then reports it.
    return rgbLayoutValid(pixelStep, componentStep) ? width * pixelStep : 0;
}

}  // namespace

// A bad layout passes a row length of 0 to the base, so the size test cannot fail on a length that
// has no meaning. All bytes of the pixel step count as bits per pixel, so blits move any spare
// bytes along with the colours.
RgbArray::RgbArray(RowLength bytes, std::int32_t rows, std::int16_t pixelStep_,
                   std::int16_t componentStep_, Status* status)
    : PackedArray(rgbLayoutValid(pixelStep_, componentStep_) ? bytes.bytes : 0, rows, 8 * pixelStep_,
                  status),
      pixelStep(pixelStep_),
      componentStep(componentStep_) {
    // The base has already reported success for its spare byte, so that status must be replaced.
    // If data is null, the base failed first and its own error stands. Clearing data after the
    // free keeps the destructor from freeing it twice.
    if (data && !rgbLayoutValid(pixelStep, componentStep)) {
        plat::GlobalFree(data);
        data = nullptr;
        setStatus(status, GRX_FAIL(GRX_ERR_PIXEL_TYPE));
    }
}

RgbArray::RgbArray(PixelWidth width, std::int32_t rows, std::int16_t pixelStep_,
                   std::int16_t componentStep_, Status* status)
    : RgbArray(RowLength{rgbRowBytes(width.pixels, pixelStep_, componentStep_)}, rows, pixelStep_,
               componentStep_, status) {}

RgbArray::~RgbArray() = default;

std::uint32_t RgbArray::getPixel(std::int16_t x, std::int16_t y) const {
    const std::uint8_t* p = row(y) + x * pixelStep;
    // Bytes 0x10, 0x20, 0x30 with a component step of 1 read as 0x302010. The casts come before
    // the shifts so that the work is done in unsigned 32 bits.
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[componentStep]) << 8) |
           (static_cast<std::uint32_t>(p[2 * componentStep]) << 16);
}

Status RgbArray::putPixel(std::int16_t x, std::int16_t y, std::uint32_t value) {
    std::uint8_t* p = row(y) + x * pixelStep;
    // Only the three component bytes are written; spare bytes of a wider pixel step keep their
    // contents.
    p[0] = static_cast<std::uint8_t>(value);
    p[componentStep] = static_cast<std::uint8_t>(value >> 8);
    p[2 * componentStep] = static_cast<std::uint8_t>(value >> 16);
    return GRX_OK;
}

Status RgbArray::combine(const PixelArray& source, std::int16_t x, std::int16_t y,
                         std::int16_t width, std::int16_t height, std::int16_t offsetX,
                         std::int16_t offsetY, int code) {
    // The source's layout fields exist only in RgbArray, so its type is checked before they are
    // read.
    const auto* rgb = dynamic_cast<const RgbArray*>(&source);
    if (!rgb) return GRX_FAIL(GRX_ERR_PIXEL_TYPE);
    // The single blit needs adjacent components on both sides. Two arrays that share a larger
    // component step do not qualify and take the slower paths below, although their layouts agree.
    if (rgb->componentStep == 1 && componentStep == 1 && rgb->pixelStep == pixelStep) {
        return PackedArray::combine(source, x, y, width, height, offsetX, offsetY, code);
    }
    // Only the low four bits pick the operation in these two tests; the full code still goes to
    // rasterOp and to the blit.
    if ((code & 15) == ROP_COPY) {
        Status s = remap(source, x, y, width, height, offsetX, offsetY, 0);
        if (s != GRX_OK) return GRX_FAIL(s);
        return GRX_OK;
    }
    // Keeping the destination needs no pixel reads, so the loop is skipped.
    if ((code & 15) == ROP_KEEP) return GRX_OK;
    for (std::int32_t j = 0; j < height; ++j) {
        const auto dy = static_cast<std::int16_t>(y + j);
        const auto sy = static_cast<std::int16_t>(dy - offsetY);
        for (std::int32_t i = 0; i < width; ++i) {
            const auto dx = static_cast<std::int16_t>(x + i);
            const std::uint32_t s = rgb->getPixel(static_cast<std::int16_t>(dx - offsetX), sy);
            // Both operands are read as packed red, green and blue values, which makes the result
            // independent of either layout. The mask removes bits above 23, which an inverting
            // operation would set.
            putPixel(dx, dy, rasterOp(code, s, getPixel(dx, dy)) & valueMask());
        }
    }
    return GRX_OK;
}

// ---- construction by geometry --------------------------------------------------------------

namespace {

// Size is RowLength or PixelWidth, and its type alone selects the constructor of each class. One
// switch therefore serves both ways of giving the row size.
template <class Size>
PixelArray* makeArray(const BlockGeometry& g, Size size, Status* status) {
    PixelArray* array = nullptr;
    // The constructors report into this local rather than the caller's pointer, which may be null;
    // otherwise a failed allocation could go unnoticed and an array without data be returned.
    Status s = GRX_OK;
    switch (g.arrayType) {
        case PA_BITONAL: array = new (std::nothrow) BitonalArray(size, g.blockHeight, &s); break;
        case PA_NYBBLE: array = new (std::nothrow) NybbleArray(size, g.blockHeight, &s); break;
        case PA_GREY: array = new (std::nothrow) GreyArray(size, g.blockHeight, &s); break;
        case PA_PALETTE: array = new (std::nothrow) PaletteArray(size, g.blockHeight, &s); break;
        case PA_RGB:
            // The geometry's components become the pixel step and its layout the component step,
            // in that order.
            array = new (std::nothrow) RgbArray(size, g.blockHeight, g.components, g.layout, &s);
            break;
        default:
            setStatus(status, GRX_FAIL(GRX_ERR_PIXEL_TYPE));
            return nullptr;
    }
    if (!array) {
        setStatus(status, GRX_FAIL(GRX_ERR_MEMORY));
        return nullptr;
    }
    // Here the object exists but its construction failed. It is deleted so that the caller
    // receives either a usable array, which it then owns, or null.
    if (s != GRX_OK) {
        delete array;
        setStatus(status, GRX_FAIL(s));
        return nullptr;
    }
    setStatus(status, GRX_OK);
    return array;
}

}  // namespace

PixelArray* createPixelArray(const BlockGeometry& geometry, Status* status) {
    // Checked before the width becomes a row length, because rounding can hide a small negative
    // width: by the bitonal formula, -3 gives (-3 + 7) / 8 = 0, which the constructor would accept
    // as an empty array.
    if (geometry.blockWidth < 0) {
        setStatus(status, GRX_FAIL(GRX_ERR_RANGE));
        return nullptr;
    }
    return makeArray(geometry, PixelWidth{geometry.blockWidth}, status);
}

// The geometry's blockWidth is not consulted here; the given row length reaches the constructor,
// whose own size test covers it.
PixelArray* createPixelArray(const BlockGeometry& geometry, RowLength rowBytes, Status* status) {
    return makeArray(geometry, rowBytes, status);
}

}  // namespace grx
