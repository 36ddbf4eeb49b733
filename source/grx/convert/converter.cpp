/*
 * Runs pixel conversions through one reusable buffer: makeConverter picks a converter for a pair
 * of sides, and convertBlock or convertToAccessor then loops over the rectangle. setupBands works
 * out how many rows, or how wide a strip, the buffer can take and sets the cursor; nextBand moves
 * that cursor, fills the buffer and calls the virtual convertRows on it. So setupBands must come
 * before nextBand, and a converter with needsColorMap_ set must have map entries before its first
 * band.
 */
#include "source/grx/convert/converter.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "platform/kernel/memory.h"
#include "source/grx/convert/conversion.h"
#include "source/grx/convert/paletteconverters.h"
#include "source/grx/convert/rowconverters.h"
#include "source/grx/model/accessor.h"

namespace grx {
namespace {
static constexpr const char* kModule = "convert";
constexpr std::int16_t kCopy = 3;
constexpr int kMapEntries = 256;
}  // namespace

int bitsPerPixel(const ConvertSide& side) {
    switch (side.arrayType) {
        case PA_BITONAL: return 1;
        case PA_NYBBLE: return 4;
        case PA_GREY:
        case PA_PALETTE: return 8;
        case PA_RGB: return 8 * side.pixelStep;
        default: return 0;
    }
}

Status describeAccessor(Accessor* accessor, ConvertSide* side) {
    const char* keyword = nullptr;
    std::int16_t depth = 0, width = 0, height = 0, pixelStride = 1, sampleStride = 1;
    GRX_CHECK(accessor->getPixelType(&keyword));
    GRX_CHECK(accessor->getDepth(&depth));
    GRX_CHECK(accessor->getSize(&width, &height));
    side->arrayType = static_cast<std::int16_t>(arrayTypeOf(keyword, depth));
    side->width = width;
    if (side->arrayType == PA_RGB) {
        GRX_CHECK(accessor->getPixelLayout(&pixelStride, &sampleStride));
        side->pixelStep = pixelStride;
        side->componentStep = sampleStride;
    }
    return GRX_OK;
}

// Because this operator is noexcept, a null return makes the new expression yield null without
// running the constructor, so creators must test the pointer as well as the status.
void* Converter::operator new(std::size_t bytes) noexcept { return plat::GlobalAlloc(bytes); }
void Converter::operator delete(void* block) noexcept { plat::GlobalFree(block); }

Converter::Converter(const ConvertSide& source, const ConvertSide& destination, Accessor* target, Status* status)
    : targetAccessor_(target), source_(source), destination_(destination) {
    *status = GRX_OK;
    // An RGB pixel is pixelStep bytes in the buffer, its three components componentStep apart;
    // a layout whose components do not lie inside one pixel (a planar one) cannot be banded.
    for (const ConvertSide* side : {&source_, &destination_}) {
        // The third component starts 2 x componentStep bytes into the pixel, so that offset must
        // be below pixelStep: steps 3 and 1 give 2 < 3 and pass, while steps 4 and 2 give 4 and
        // are refused.
        if (side->arrayType == PA_RGB &&
            (side->pixelStep < 3 || side->componentStep < 1 || 2 * side->componentStep >= side->pixelStep)) {
            *status = GRX_FAIL(GRX_ERR_PIXEL_TYPE);
            return;
        }
    }
    sourceBits_ = bitsPerPixel(source_);
    destinationBits_ = bitsPerPixel(destination_);
    // At least one source row at the wider pixel size, so whole rows fit and strips are rare.
    std::int32_t widest = (static_cast<std::int32_t>(source_.width) * std::max(sourceBits_, destinationBits_) + 7) / 8;
    bufferSize_ = std::max<std::int32_t>(1024, widest);
    buffer_ = static_cast<std::uint8_t*>(plat::GlobalAlloc(static_cast<std::size_t>(bufferSize_)));
    if (!buffer_) *status = GRX_FAIL(GRX_ERR_MEMORY);
}

Converter::~Converter() {
    plat::GlobalFree(buffer_);
    plat::GlobalFree(mapEntries_);
    plat::GlobalFree(lookup_);
}

Status Converter::convertRows(std::uint8_t**, GrxRect) { return GRX_FAIL(GRX_ERR_DISPLAY); }

Status Converter::prepareColorMap() {
    if (source_.arrayType != PA_PALETTE) return GRX_OK;
    if (!mapEntries_) {
        mapEntries_ = static_cast<ColorEntry*>(plat::GlobalAlloc(kMapEntries * sizeof(ColorEntry)));
        if (!mapEntries_) return GRX_FAIL(GRX_ERR_MEMORY);
    }
    // Entries the source map does not have stay black (the block is zero-filled), so indices
    // beyond a short map convert to a defined colour.
    int n = source_.colorMap ? std::clamp<int>(source_.colorMapCount, 0, kMapEntries) : 0;
    // Clearing on each call matters because the block is reused: a shorter second map would
    // otherwise keep colours of the first.
    std::memset(mapEntries_, 0, kMapEntries * sizeof(ColorEntry));
    if (n) std::memcpy(mapEntries_, source_.colorMap, n * sizeof(ColorEntry));
    mapCount_ = static_cast<std::int16_t>(n);
    return GRX_OK;
}

Status Converter::setupBands(BandSource* source, GrxRect rect) {
    sourceArray_ = source;
    stripWidth_ = rect.width;
    // The band is converted in place, so the same row space has to hold both the source pixels and
    // the result.
    std::int32_t bits = std::max(sourceBits_, destinationBits_);
    std::int32_t rowBytes = (static_cast<std::int32_t>(rect.width) * bits + 7) / 8;
    // Each halving narrows the strip until a row fits: 1000 pixels at 24 bits with a 1024-byte
    // buffer go from 3000 bytes to 1500 to 750, leaving strips 250 pixels wide.
    while (bufferSize_ < rowBytes) {
        stripWidth_ = static_cast<std::int16_t>(stripWidth_ >> 1);
        rowBytes >>= 1;
    }
    // The halved estimate can fall a byte short of a strip's real row; size the band by the real one.
    rowBytes = (static_cast<std::int32_t>(stripWidth_) * bits + 7) / 8;
    // An empty or negative width is not an error here: rowsPerBand_ becomes 0, the band has no
    // rows and the caller's loop ends at once with success.
    if (rect.width > 0 && (stripWidth_ < 1 || rowBytes > bufferSize_)) return GRX_FAIL(GRX_ERR_RECT);
    rowsPerBand_ = static_cast<std::int16_t>(rowBytes > 0 ? std::min<std::int32_t>(bufferSize_ / rowBytes, 32767) : 0);
    std::int16_t rows = std::min(rowsPerBand_, std::max<std::int16_t>(rect.height, 0));
    band_ = GrxRect{rect.x, rect.y, rect.width, rows};
    // What lies below the first band. A 300-byte row in a 1024-byte buffer gives 3 rows a band, so
    // a height of 10 is done as 3, 3, 3 and 1.
    nextBandRect_ = GrxRect{rect.x, static_cast<std::int16_t>(rect.y + rows), rect.width,
                            static_cast<std::int16_t>(std::max<std::int16_t>(rect.height, 0) - rows)};
    return GRX_OK;
}

Status Converter::nextBand(std::int16_t offsetX, std::int16_t offsetY, GrxRect* done) {
    if (needsColorMap_ && mapCount_ == 0) return GRX_FAIL(GRX_ERR_NO_COLORMAP);
    if (band_.width <= 0 || band_.height <= 0) return GRX_FAIL(GRX_ERR_RECT);
    if (!buffer_) return GRX_FAIL(GRX_ERR_NO_TARGET);
    GrxRect rect = band_;
    // A strip advances only x and the remaining width. The last strip, no wider than stripWidth_,
    // takes the other branch, which steps down to the next band; with no rows left that band's
    // height is 0, which ends the callers' loops.
    if (stripWidth_ < band_.width) {
        rect.width = stripWidth_;
        band_.x = static_cast<std::int16_t>(band_.x + stripWidth_);
        band_.width = static_cast<std::int16_t>(band_.width - stripWidth_);
    } else {
        std::int16_t rows = std::min(nextBandRect_.height, rowsPerBand_);
        band_ = GrxRect{nextBandRect_.x, nextBandRect_.y, nextBandRect_.width, rows};
        nextBandRect_.y = static_cast<std::int16_t>(nextBandRect_.y + rows);
        nextBandRect_.height = static_cast<std::int16_t>(nextBandRect_.height - rows);
    }
    // The source position is the destination position minus the offset: x 50 with offset 20 reads
    // column 30. The cursor has already moved, so a call after a failure here would go on with the
    // following piece instead of repeating this one.
    GRX_CHECK(sourceArray_->copyToBuffer(buffer_, 0, 0, static_cast<std::int16_t>(rect.x - offsetX),
                                         static_cast<std::int16_t>(rect.y - offsetY), rect.width, rect.height,
                                         sourceRowBytes(rect.width)));
    GRX_CHECK(convertRows(&buffer_, rect));
    *done = rect;
    return GRX_OK;
}

Status Converter::convertBlock(BandSource& source, BandSink& destination, GrxRect rect, std::int16_t offsetX,
                               std::int16_t offsetY, std::int16_t, std::int16_t) {
    GRX_CHECK(setupBands(&source, rect));
    while (bandsLeft()) {
        GrxRect done{};
        GRX_CHECK(nextBand(offsetX, offsetY, &done));
        // Rows are read at the destination's row size, so convertRows must leave them packed at
        // that spacing, not at the source's.
        GRX_CHECK(destination.copyFromBuffer(buffer_, 0, 0, done.x, done.y, done.width, done.height,
                                             destinationRowBytes(done.width), kCopy));
    }
    return GRX_OK;
}

Status Converter::convertToAccessor(BandSource& source, GrxRect rect, std::int16_t offsetX, std::int16_t offsetY) {
    if (!targetAccessor_) return GRX_FAIL(GRX_ERR_OPEN);
    GRX_CHECK(setupBands(&source, rect));
    while (bandsLeft()) {
        GrxRect done{};
        GRX_CHECK(nextBand(offsetX, offsetY, &done));
        GRX_CHECK(targetAccessor_->putRect(done, buffer_, destinationRowBytes(done.width), 0, 0));
    }
    return GRX_OK;
}

Status makeConverter(const ConvertSide& source, const ConvertSide& destination, Accessor* target,
                     Converter** converter) {
    *converter = nullptr;
    int s = source.arrayType, d = destination.arrayType;
    if (s < PA_BITONAL || s > PA_RGB || d < PA_BITONAL || d > PA_RGB) return GRX_FAIL(GRX_ERR_PIXEL_TYPE);
    // Tested before the equal-type shortcut, so 4-bit pixels into an accessor are refused even
    // when both sides are 4-bit.
    if (target && s == PA_NYBBLE) return GRX_FAIL(GRX_ERR_PIXEL_TYPE);
    if (s == d && (s != PA_PALETTE || target)) return GRX_OK;
    Status status = GRX_OK;
    Converter* made = nullptr;
    if (d == PA_PALETTE) {
        if (s == PA_NYBBLE) return GRX_FAIL(GRX_ERR_PIXEL_TYPE);
        std::int16_t method = conversionSettings().rgbPaletteMethod;
        if (s == PA_RGB && method != 0 && method != 1) return GRX_FAIL(GRX_ERR_MEMORY);
        made = newPaletteConverter(source, destination, target, method, &status);
    } else {
        made = newRowConverter(source, destination, target, &status);
    }
    if (!made) return status == GRX_OK ? GRX_FAIL(GRX_ERR_PIXEL_TYPE) : GRX_FAIL(status);
    // A constructor cannot return a failure, so a converter that failed to set itself up arrives
    // non-null with a failing status and has to be deleted here.
    if (status != GRX_OK) {
        delete made;
        return GRX_FAIL(status);
    }
    *converter = made;
    return GRX_OK;
}

}  // namespace grx
