/*
 * Moves pixels between an image's blocks and the outside: single values, raw rectangles in a
 * caller's buffer, and the region of interest written to an accessor. Each path locks one block at
 * a time, works in that block's coordinates and releases it before going on. walkRaw serves both
 * buffer directions and ignores the region of interest, while walkRoi serves both ways of writing
 * to an accessor, directly or through a converter. Changed blocks are marked dirty while still
 * held. A progress callback that stops a walk ends it with GRX_OK, leaving the later block rows
 * undone.
 */
#include "source/grx/model/pixelaccess.h"

#include <algorithm>
#include <cstring>

#include "source/grx/convert/converter.h"
#include "source/grx/model/accessor.h"
#include "source/grx/model/cache.h"
#include "source/grx/model/colormap.h"
#include "source/grx/model/image.h"
#include "source/grx/model/pixelarray.h"

namespace grx {
namespace {
static constexpr const char* kModule = "image";

// Bits one pixel takes in a raw row, from which walkRaw derives buffer offsets. RGB counts all its
// components, so three make 24; array types not listed take one byte.
std::int32_t pixelBits(const Image* image) {
    const BlockGeometry& g = image->geometry;
    switch (g.arrayType) {
        case PA_BITONAL: return 1;
        case PA_NYBBLE: return 4;
        case PA_RGB: return 8 * g.components;
        default: return 8;
    }
}

// Holds the block with pixel (x, y) of an image whose bounds were checked.
struct PixelBlock {
    // Division picks the block: with blocks 256 rows high, y = 300 lies in row 1, and the caller
    // finds it at 300 - 256 = 44 inside. A negative coordinate would not select a proper block, so
    // callers ask outside first.
    PixelBlock(Image* image, std::int16_t x, std::int16_t y, Status* status)
        : row(static_cast<std::int16_t>(y / image->geometry.blockHeight)),
          column(static_cast<std::int16_t>(x / image->geometry.blockWidth)),
          rect(blockRect(image, row, column)),
          block(blockEntry(image, row, column), rect, status) {}
    // Members are initialised in this order, and each uses the ones before it: rect needs row and
    // column, block needs all three. Reordering them would pass unset values on.
    std::int16_t row, column;
    GrxRect rect;
    Block block;
};

bool outside(const Image* image, std::int16_t x, std::int16_t y) {
    return x < 0 || y < 0 || x >= image->width || y >= image->height;
}

// The part of a raw-data rectangle inside one block, and where its first pixel sits in the
// caller's buffer: whole bytes into the row plus a pixel offset within the first byte (below 8
// bits). Later block columns of bitonal and nybble images start many bytes into the row.
struct RawPart {
    GrxRect inBlock;        // block coordinates
    std::int16_t bufferX;   // pixels into the first byte
    std::int16_t bufferY;   // buffer rows
    std::ptrdiff_t byteOffset;
};

template <class Fn>
Status walkRaw(Image* image, GrxRect rect, std::int32_t bytesPerBufferRow, Fn fn) {
    // A buffer row must hold the whole width of the rectangle, or one row would run into the next.
    // An empty rectangle moves nothing and is let through.
    if (rect.width > 0 && rect.height > 0 &&
        bytesPerBufferRow < typeRowBytes(image->geometry.arrayType, rect.width, image->geometry.components))
        return GRX_FAIL(GRX_ERR_RANGE);
    const std::int32_t bits = pixelBits(image);
    const std::int32_t right = std::int32_t{rect.x} + rect.width, bottom = std::int32_t{rect.y} + rect.height;
    const BlockRange range = blockRange(image, rect.x, rect.y, rect.width, rect.height);
    for (std::int16_t r = range.firstRow; r < range.firstRow + range.rows; ++r) {
        for (std::int16_t c = range.firstColumn; c < range.firstColumn + range.columns; ++c) {
            const GrxRect b = blockRect(image, r, c);
            Status s = GRX_OK;
            Block held(blockEntry(image, r, c), b, &s);
            if (s != GRX_OK) return GRX_FAIL(s);
            // The overlap of block and rectangle in image coordinates. Negative sizes become 0,
            // and such a block is skipped below.
            const std::int32_t ix = std::max(b.x, rect.x), iy = std::max(b.y, rect.y);
            const std::int32_t iw = std::max<std::int32_t>(0, std::min<std::int32_t>(b.x + b.width, right) - ix);
            const std::int32_t ih = std::max<std::int32_t>(0, std::min<std::int32_t>(b.y + b.height, bottom) - iy);
            if (iw > 0 && ih > 0) {
                // Distance in bits from the start of the buffer row. If a bitonal part begins 251
                // pixels into the rectangle, that is byte 31 and pixel 3. For a nybble image it is
                // bit 1004, so byte 125 and pixel 1. Byte-sized pixels always give pixel 0.
                const std::int32_t bit = (ix - rect.x) * bits;
                RawPart part{GrxRect{static_cast<std::int16_t>(ix - b.x), static_cast<std::int16_t>(iy - b.y),
                                     static_cast<std::int16_t>(iw), static_cast<std::int16_t>(ih)},
                             static_cast<std::int16_t>((bit & 7) / bits), static_cast<std::int16_t>(iy - rect.y),
                             bit >> 3};
                GRX_CHECK(fn(held, part));
            }
            GRX_CHECK(held.release());
        }
        // Asked once per block row, with no block of the walk held, so a stop leaves whole block
        // rows done.
        if (progressAsksToStop(image, static_cast<std::int16_t>(r - range.firstRow), range.rows)) break;
    }
    return GRX_OK;
}

// Hands every block's part of the region of interest, in image coordinates, to fn.
template <class Fn>
Status walkRoi(Image* image, Fn fn) {
    const GrxRect roi = regionRect(image->roi);
    const BlockRange range = blockRange(image, roi.x, roi.y, roi.width, roi.height);
    for (std::int16_t r = range.firstRow; r < range.firstRow + range.rows; ++r) {
        for (std::int16_t c = range.firstColumn; c < range.firstColumn + range.columns; ++c) {
            const GrxRect b = blockRect(image, r, c);
            Region part;
            // Clipping changes the region, so each block works on a fresh copy and the image's own
            // region stays as it is.
            copyRegion(part, image->roi);
            clipRect(part, b.x, b.y, b.width, b.height);
            // Tested before the lock, so blocks outside the region are not fetched.
            if (isEmpty(part)) continue;
            Status s = GRX_OK;
            Block held(blockEntry(image, r, c), b, &s);
            if (s != GRX_OK) return GRX_FAIL(s);
            GRX_CHECK(fn(*held.pixels(), b, regionRect(part)));
            GRX_CHECK(held.release());
        }
        if (progressAsksToStop(image, static_cast<std::int16_t>(r - range.firstRow), range.rows)) break;
    }
    return GRX_OK;
}

// The colour map is prepared before the first pixel is converted and stored after the last one.
// The store also follows a walk that the progress callback cut short.
Status writeThrough(Converter& converter, Image* image, std::int16_t x, std::int16_t y) {
    GRX_CHECK(converter.prepareColorMap());
    GRX_CHECK(walkRoi(image, [&](PixelArray& pixels, const GrxRect& b, const GrxRect& part) {
        // The part is given in accessor coordinates, followed by where the block's top-left pixel
        // would fall there. With x = -300, a block at 256 and a part starting at 300, the part
        // lands on 0 and the block's corner on -44.
        GrxRect moved{static_cast<std::int16_t>(part.x + x), static_cast<std::int16_t>(part.y + y), part.width,
                      part.height};
        return converter.convertArrayToAccessor(pixels, moved, static_cast<std::int16_t>(x + b.x),
                                                static_cast<std::int16_t>(y + b.y));
    }));
    GRX_CHECK(converter.storeColorMap());
    return GRX_OK;
}
}  // namespace

ConvertSide convertSideOf(Image* image) {
    ConvertSide side;
    side.arrayType = image->geometry.arrayType;
    side.width = image->width;
    side.pixelStep = image->geometry.components;
    side.componentStep = 1;  // components lie together in every image
    // An image without a colour map leaves these fields at the defaults of ConvertSide.
    if (image->colorMap) {
        side.colorMap = image->colorMap->entries;
        side.colorMapCount = image->colorMap->count;
        side.storeMap = image->colorMap;
    }
    return side;
}

// *value stays untouched when the pixel is outside or the lock fails, but has been written if only
// the release fails.
Status getPixel(Image* image, std::int16_t x, std::int16_t y, std::uint32_t* value) {
    if (outside(image, x, y)) return GRX_FAIL(GRX_ERR_NOT_FOUND);
    Status s = GRX_OK;
    PixelBlock at(image, x, y, &s);
    if (s != GRX_OK) return GRX_FAIL(s);
    *value = at.block.pixels()->getPixel(static_cast<std::int16_t>(x - at.rect.x),
                                         static_cast<std::int16_t>(y - at.rect.y));
    GRX_CHECK(at.block.release());
    return GRX_OK;
}

Status putPixel(Image* image, std::int16_t x, std::int16_t y, std::uint32_t value) {
    if (outside(image, x, y)) return GRX_FAIL(GRX_ERR_NOT_FOUND);
    Status s = GRX_OK;
    PixelBlock at(image, x, y, &s);
    if (s != GRX_OK) return GRX_FAIL(s);
    GRX_CHECK(at.block.pixels()->putPixel(static_cast<std::int16_t>(x - at.rect.x),
                                          static_cast<std::int16_t>(y - at.rect.y), value));
    // Marked only after the pixel was stored, and before the release ends the hold on the block.
    at.block.markDirty();
    GRX_CHECK(at.block.release());
    return GRX_OK;
}

Status copyRawData(Image* image, GrxRect rect, void* buffer, std::int32_t bytesPerBufferRow) {
    auto* out = static_cast<std::uint8_t*>(buffer);
    // The byte offset is added here, while the buffer row is passed on with the row length for the
    // array to apply.
    return walkRaw(image, rect, bytesPerBufferRow, [&](Block& held, const RawPart& p) {
        return held.pixels()->copyToBuffer(out + p.byteOffset, p.bufferX, p.bufferY, p.inBlock.x, p.inBlock.y,
                                           p.inBlock.width, p.inBlock.height, bytesPerBufferRow);
    });
}

Status pasteRawData(const void* buffer, Image* image, GrxRect rect, std::int32_t bytesPerBufferRow,
                    std::int16_t rasterOperation) {
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    return walkRaw(image, rect, bytesPerBufferRow, [&](Block& held, const RawPart& p) {
        GRX_CHECK(held.pixels()->copyFromBuffer(in + p.byteOffset, p.bufferX, p.bufferY, p.inBlock.x, p.inBlock.y,
                                                p.inBlock.width, p.inBlock.height, bytesPerBufferRow,
                                                rasterOperation));
        // Reached only when the paste into this block succeeded; blocks pasted before a failure
        // keep their new pixels.
        held.markDirty();
        return Status{GRX_OK};
    });
}

Status writeSubImage(Image* image, Accessor* accessor, std::int16_t x, std::int16_t y) {
    const char* keyword = nullptr;
    std::int16_t depth = 0;
    GRX_CHECK(accessor->getPixelType(&keyword));
    GRX_CHECK(accessor->getDepth(&depth));
    // An accessor of type ANY takes the pixels in the image's own form, so no converter is sought
    // for it.
    const bool any = keyword && std::strcmp(keyword, "ANY") == 0;
    if (!any && arrayTypeOf(keyword, depth) != image->geometry.arrayType) {
        ConvertSide target;
        GRX_CHECK(describeAccessor(accessor, &target));
        Converter* converter = nullptr;
        GRX_CHECK(makeConverter(convertSideOf(image), target, accessor, &converter));
        // makeConverter can succeed without giving a converter; the pixels are then written
        // directly, as for equal types.
        if (converter) {
            Status s = writeThrough(*converter, image, x, y);
            // Deleted before the status is looked at, so a failed write frees it too.
            delete converter;
            if (s != GRX_OK) return GRX_FAIL(s);
            return GRX_OK;
        }
    }
    // The direct path gives the part in block coordinates and the block's corner in accessor
    // coordinates, so (x, y) is where the image's own origin falls in the accessor.
    GRX_CHECK(walkRoi(image, [&](PixelArray& pixels, const GrxRect& b, const GrxRect& part) {
        return pixels.writeToAccessor(accessor, static_cast<std::int16_t>(part.x - b.x),
                                      static_cast<std::int16_t>(part.y - b.y), part.width, part.height,
                                      static_cast<std::int16_t>(x + b.x), static_cast<std::int16_t>(y + b.y));
    }));
    // The direct path hands over the colour map itself, after the pixels; the converter path has
    // returned by now, having used storeColorMap.
    if (image->colorMap && image->colorMap->count > 0) {
        Status s = accessor->setColorMap(image->colorMap->entries, image->colorMap->count);
        if (s != GRX_OK) return GRX_FAIL(s);
    }
    return GRX_OK;
}

}  // namespace grx
