/*
 * Reads and writes one-image PCX files, with the 128-byte header kept in memory as the shared
 * description of the image. On reading, the constructor checks that header, loadSubImage turns it
 * into sizes, pixel type, colours and a decoder, and readRows decodes scan lines and rearranges
 * them for the caller. On writing, newSubImage builds the header and the encoder, putRect takes
 * rows strictly from top to bottom, and syncAccessor rewrites the header, appends the palette and
 * closes the image. nextRow_ and rowsWritten_ carry the position from one call to the next.
 */
#include "source/grx/formats/pcx/pcx_accessor.h"

#include <algorithm>
#include <cstring>

#include "platform/kernel/memory.h"
#include "source/grx/codecs/nocompressor.h"
#include "source/grx/codecs/pcxrle.h"
#include "source/grx/formats/filebytes.h"
#include "source/grx/frame/globalnew.h"
#include "source/grx/model/memprims.h"
#include "source/grx/model/utils.h"

namespace grx {
namespace {

static constexpr const char* kModule = "pcx_acc";

using filebytes::get16;
using filebytes::put16;

// Header offsets.
constexpr int kVersion = 1, kEncoding = 2, kBitsPerPixel = 3, kXmin = 4, kYmin = 6, kXmax = 8, kYmax = 10;
// The header palette is 16 triples, 48 bytes from 16 to 63; byte 64 lies between it and the plane
// count.
constexpr int kHRes = 12, kVRes = 14, kPalette = 16, kPlanes = 65, kBytesPerLine = 66, kPaletteInfo = 68;

constexpr std::uint8_t kPaletteMarker = 12;
// Upper limit for one scan line with its planes together, tested both on reading and before
// writing.
constexpr std::int32_t kMaxLine = 65535;

// The 16 colours of version-3 files, which carry no palette of their own.
constexpr std::uint8_t kDefaultPalette[48] = {
    0, 0, 0,   0, 0, 127,   0, 127, 0,   0, 127, 127,   127, 0, 0,   127, 0, 127,   127, 127, 0,   127, 127, 127,
    0, 0, 0,   0, 0, 255,   0, 255, 0,   0, 255, 255,   255, 0, 0,   255, 0, 255,   255, 255, 0,   255, 255, 255,
};

// Header words above 32767 must not turn negative, as bytes per line serves as a plane offset and
// a size.
std::uint16_t u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(get16(p)); }

// Resolution fields often hold the screen or page size: the usual sizes become dots per inch.
std::uint16_t repairHorizontal(std::uint32_t h) {
    // Values up to 300 are taken as real dots per inch. Larger ones are matched to ranges around a
    // page 8.5 inches wide: 1700 falls in 1650 to 1749 and gives 200, since 1700 / 200 = 8.5.
    // Whatever fits no range becomes 75.
    if (h <= 300) return static_cast<std::uint16_t>(h);
    if (h >= 810 && h <= 909) return 100;
    if (h >= 1650 && h <= 1749) return 200;
    if (h >= 2500 && h <= 2599) return 300;
    if (h >= 3400 && h <= 3499) return 400;
    return 75;
}

// Same scheme for a page 11 inches high: 3300 falls in 3200 to 3599 and gives 300.
std::uint16_t repairVertical(std::uint32_t v) {
    if (v <= 300) return static_cast<std::uint16_t>(v);
    if (v >= 1000 && v <= 1199) return 100;
    if (v >= 2100 && v <= 2399) return 200;
    if (v >= 3200 && v <= 3599) return 300;
    if (v >= 4300 && v <= 4699) return 400;
    return 75;
}

}  // namespace

// An empty file passes without a header, which leaves the accessor ready for a new image; any
// other size must start with a valid header. The caller learns of failure through *status alone,
// so the object exists either way.
PcxAccessor::PcxAccessor(const void* name, const char* mode, Status* status)
    : FormattedFileAccessor(name, mode, status) {
    if (*status != 0) return;
    multiSubImage_ = 0;
    supportedTypes_ = PT_BITONAL | PT_GREY | PT_PALETTE | PT_RGB;
    std::int32_t size = stream_->seek(0, 2);
    if (size < 0) {
        *status = GRX_FAIL(GRX_ERR_IO);
        return;
    }
    if (size > 0) *status = readHeader();
}

PcxAccessor::~PcxAccessor() { plat::GlobalFree(lineBuffer_); }

void* PcxAccessor::operator new(std::size_t bytes) noexcept { return plat::GlobalAlloc(bytes); }
void PcxAccessor::operator delete(void* block) noexcept { plat::GlobalFree(block); }

Status PcxAccessor::readHeader() {
    if (stream_->seek(0, 0) != 0 || stream_->readBytes(header_, PCX_HEADER_SIZE) != PCX_HEADER_SIZE)
        return GRX_FAIL(GRX_ERR_IO);
    // As signed bytes, values from 128 up become negative and fail the range test below together
    // with those that are too large.
    auto version = static_cast<std::int8_t>(header_[kVersion]);
    auto encoding = static_cast<std::int8_t>(header_[kEncoding]);
    if (header_[0] != 10 || version < 0 || version > 5 || encoding < 0 || encoding > 1) return GRX_FAIL(GRX_ERR_FORMAT);
    repairResolution();
    subImages_ = static_cast<SubImageInfo**>(plat::GlobalAlloc(sizeof(SubImageInfo*)));
    if (!subImages_) return GRX_FAIL(GRX_ERR_MEMORY);
    // The format holds one image, so the array has a single slot.
    capacity_ = 1;
    count_ = 1;
    return 0;
}

// Works on the copy in memory, not on the file. A zero field first takes the image's own extent,
// which then goes through the same mapping: both fields zero with corners 0,0 and 639,479 give 640
// by 480, hence 75 by 75. The screen sizes are tested as pairs before either value is judged
// alone.
void PcxAccessor::repairResolution() {
    std::uint32_t h = u16(header_ + kHRes), v = u16(header_ + kVRes);
    if (h == 0) h = static_cast<std::uint16_t>(get16(header_ + kXmax) - get16(header_ + kXmin) + 1);
    if (v == 0) v = static_cast<std::uint16_t>(get16(header_ + kYmax) - get16(header_ + kYmin) + 1);
    std::uint16_t rh, rv;
    if ((h == 640 && v == 480) || (h == 800 && v == 600)) {
        rh = rv = 75;
    } else if (h == 1024 && v == 768) {
        rh = rv = 100;
    } else {
        rh = repairHorizontal(h);
        rv = repairVertical(v);
    }
    put16(header_ + kHRes, rh);
    put16(header_ + kVRes, rv);
}

std::int32_t PcxAccessor::lineBytes() const { return std::int32_t{header_[kPlanes]} * u16(header_ + kBytesPerLine); }

// A width of 0 marks an image whose header has not been parsed yet. The width is stored only after
// the layout checks, so a header they reject is parsed afresh on the next call.
Status PcxAccessor::loadSubImage(std::int16_t index) {
    SubImageInfo* s = subImage(index);
    if (!s) return GRX_FAIL(GRX_ERR_RANGE);
    if (s->width == 0) {
        // The corners are inclusive, hence the + 1. The sum is done in 32 bits because corners of
        // -32768 and 32767 give 65536, which must be seen and refused rather than wrap.
        std::int32_t w = std::int32_t{get16(header_ + kXmax)} - get16(header_ + kXmin) + 1;
        std::int32_t h = std::int32_t{get16(header_ + kYmax)} - get16(header_ + kYmin) + 1;
        if (w < 1 || h < 1 || w > 32767 || h > 32767) return GRX_FAIL(GRX_ERR_FORMAT);
        const int bits = header_[kBitsPerPixel], planes = header_[kPlanes];
        s->left = get16(header_ + kXmin);
        s->top = get16(header_ + kYmin);
        s->samples = 1;
        if (bits == 1 && planes == 1) {
            s->fileDepth = s->depth = 1;
        } else if ((bits == 1 && planes == 4) || (bits == 4 && planes == 1)) {
            s->fileDepth = 4;  // 16 colours, one byte a pixel when delivered
            s->depth = 8;
            // An odd width grows by one, 5 becoming 6. The extra pixel needs no more file bytes:
            // at 4 bits both 5 and 6 pixels take 3 bytes, and at 1 bit both take 1.
            w += w & 1;
        } else if (bits == 8 && (planes == 1 || planes == 3)) {
            s->fileDepth = s->depth = 8;
            s->samples = static_cast<std::int16_t>(planes);
        } else {
            return GRX_FAIL(GRX_ERR_RANGE);
        }
        // Each plane's bytes per line must hold the width, and a scan line fit one buffer.
        std::int32_t need = (w * bits + 7) / 8;
        // need counts the bytes of one plane, rounded up: 10 pixels of 4 bits are 40 bits, so 5
        // bytes. A larger value in the header is accepted as padding. This check keeps the plane
        // offsets in readRows inside the line buffer.
        if (u16(header_ + kBytesPerLine) < need || lineBytes() > kMaxLine) return GRX_FAIL(GRX_ERR_FORMAT);
        s->width = static_cast<std::int16_t>(w);
        s->height = static_cast<std::int16_t>(h);
        // The order matters: the grey mark in the header counts only for 8-bit images of one
        // plane, so 16-colour images are palette images whatever it says.
        if (s->fileDepth == 1)
            s->filePixelType = PT_BITONAL;
        else if (s->samples == 3)
            s->filePixelType = PT_RGB;
        else if (s->fileDepth == 8 && get16(header_ + kPaletteInfo) == 2)
            s->filePixelType = PT_GREY;
        else
            s->filePixelType = PT_PALETTE;
        s->pixelType = s->filePixelType;
        // The file stores three separate planes, but readRows delivers interleaved triples, hence
        // a stride of 3.
        if (s->samples == 3) {
            s->componentMask = 7;
            s->pixelStride = 3;
        }
        // Loading the colours may move the stream to the end of the file. That does no harm,
        // because makeDecoder resets nextRow_ and the first read goes back to the data.
        if (s->filePixelType == PT_PALETTE) GRX_CHECK(loadColorMap(s));
    } else if (s->decoder) {
        return 0;
    }
    return makeDecoder(s);
}

// Replaces any decoder the image has. Setting nextRow_ to -1 belongs to the replacement: the new
// decoder has no position, and readRows must restart it at the data before the first row.
Status PcxAccessor::makeDecoder(SubImageInfo* s) {
    globalDelete(s->decoder);
    if (header_[kEncoding] == 1)
        s->decoder = globalNew<PcxCompressor>(stream_, nullptr);
    else
        s->decoder = globalNew<NoCompressor>(stream_);
    if (!s->decoder) return GRX_FAIL(GRX_ERR_MEMORY);
    nextRow_ = -1;
    return 0;
}

Status PcxAccessor::loadColorMap(SubImageInfo* s) {
    // 16 entries for a depth of 4 and 256 for a depth of 8, so the 16 triples copied from the
    // header or the default palette fit in either case.
    const std::int16_t n = static_cast<std::int16_t>(1 << s->fileDepth);
    const int version = header_[kVersion];
    if (version == 3 && n != 16) return GRX_FAIL(GRX_ERR_PIXEL_TYPE);
    ColorMapBlock* map = filebytes::newColorMap(n);
    if (!map) return GRX_FAIL(GRX_ERR_MEMORY);
    // The old map goes only once the new one exists, so running out of memory leaves the image's
    // colours as they were.
    filebytes::freeColorMap(s->colorMap);
    s->colorMap = map;
    if (version == 3) {
        filebytes::entriesFromTriples(map->entries, kDefaultPalette, 16);
        return 0;
    }
    // Only 8-bit one-plane images carry the 256 colours after the data.
    if (version == 5 && n == 256) {
        std::uint8_t block[1 + 768];
        std::int32_t end = stream_->seek(0, 2);
        if (end < 0) return GRX_FAIL(GRX_ERR_IO);
        // The file must hold at least 128 + 769 = 897 bytes; in a shorter one the block would
        // overlap the header.
        if (end >= PCX_HEADER_SIZE + static_cast<std::int32_t>(sizeof block)) {
            if (stream_->seek(end - static_cast<std::int32_t>(sizeof block), 0) < 0) return GRX_FAIL(GRX_ERR_IO);
            if (stream_->readBytes(block, sizeof block) != sizeof block) return GRX_FAIL(GRX_ERR_IO);
            // Without the marker the last 769 bytes are image data, and the 16 header colours are
            // used instead.
            if (block[0] == kPaletteMarker) {
                filebytes::entriesFromTriples(map->entries, block + 1, 256);
                return 0;
            }
        }
    }
    // The header holds 16 entries; any further ones stay black.
    filebytes::entriesFromTriples(map->entries, header_ + kPalette, 16);
    return 0;
}

// The two buffer offsets are ignored; rows go to the start of the buffer.
Status PcxAccessor::getRect(GrxRect rect, void* buffer, std::int32_t bpr, std::int16_t, std::int16_t) {
    return readRows(rect, buffer, bpr, current_);
}

// Delivers whole rows of the current image only, since the decoder and nextRow_ describe a single
// position. The image must have been loaded first.
Status PcxAccessor::readRows(GrxRect rect, void* buffer, std::int32_t bpr, std::int16_t index) {
    if ((openFlags_ & STREAM_WRITE) != 0) return GRX_FAIL(GRX_ERR_OPEN);
    SubImageInfo* s = subImage(index);
    if (!s || s->state != SUBIMAGE_LOADED || !s->decoder || index != current_) return GRX_FAIL(GRX_ERR_RANGE);
    if (s->fileDepth == 1 && s->depth != 1) return GRX_FAIL(GRX_ERR_RANGE);
    std::int32_t rowBytes = 0;
    GRX_CHECK(getBytesPerRow(s->width, &rowBytes));
    // -1 stands where putRect passes its next row: reading has no required starting row.
    if (!filebytes::wholeRows(rect, s, -1, bpr, rowBytes)) return GRX_FAIL(GRX_ERR_RECT);
    if (rect.height == 0) return 0;
    const std::int32_t line = lineBytes();
    const std::int32_t bpl = u16(header_ + kBytesPerLine);
    // One allocation serves the accessor's whole life, because the header that sets the line
    // length does not change while reading.
    if (!lineBuffer_ && !(lineBuffer_ = static_cast<std::uint8_t*>(plat::GlobalAlloc(static_cast<std::size_t>(line)))))
        return GRX_FAIL(GRX_ERR_MEMORY);
    // The decoder only moves forward: an earlier row starts the data again after the header.
    if (nextRow_ < 0 || rect.y < nextRow_) {
        // A decoder that failed stays failed: a new one starts clean.
        if (s->decoder->failed()) GRX_CHECK(makeDecoder(s));
        // The coded data begins directly behind the header.
        if (s->decoder->restartDecode(PCX_HEADER_SIZE) != 0) return GRX_FAIL(GRX_ERR_IO);
        nextRow_ = 0;
    }
    auto* out = static_cast<std::uint8_t*>(buffer);
    const int bits = header_[kBitsPerPixel];
    // Starts at the decoder's row, not at rect.y, because skipped rows still have to be decoded.
    // With nextRow_ 3, rect.y 5 and height 2, rows 3 to 6 are decoded, 3 and 4 are dropped, 5
    // lands at the start of the buffer, and nextRow_ ends at 7.
    for (std::int32_t y = nextRow_; y < rect.y + rect.height; ++y) {
        if (s->decoder->decode(lineBuffer_, line) != line) {
            // The position is unknown after a short line, so the next read starts from the
            // beginning. Rows already copied stay in the caller's buffer.
            nextRow_ = -1;
            return GRX_FAIL(GRX_ERR_RANGE);
        }
        nextRow_ = y + 1;
        if (y < rect.y) continue;
        // 64-bit arithmetic, since row number times row size can exceed 32 bits.
        std::uint8_t* dst = out + std::int64_t{y - rect.y} * bpr;
        const std::uint8_t* src = lineBuffer_;
        if (s->samples == 3) {
            // Planes lie bpl bytes apart, which may be more than the width. With width 3 and bpl
            // 4, pixel 1 comes from bytes 1, 5 and 9 and goes to bytes 3, 4 and 5.
            for (std::int32_t i = 0; i < s->width; ++i) {
                dst[3 * i] = src[i];
                dst[3 * i + 1] = src[bpl + i];
                dst[3 * i + 2] = src[2 * bpl + i];
            }
        } else if (s->fileDepth == 1) {
            invertCopy(dst, src, static_cast<std::uint16_t>(rowBytes));  // a set PCX bit is white
        } else if (s->fileDepth == 8) {
            std::memcpy(dst, src, static_cast<std::size_t>(rowBytes));
        } else if (bits == 4) {
            unpackPixels(dst, src, s->width, false, true);
        } else {
            // Gathers one bit from each plane, leftmost pixel in the highest bit, plane 0 giving
            // the lowest bit of the value. Pixel 10 sits in byte 1 at bit 5; if it is set in
            // planes 0 and 2, the value is 1 + 4 = 5.
            for (std::int32_t i = 0; i < s->width; ++i) {
                int v = 0;
                for (int k = 0; k < 4; ++k) v |= ((src[k * bpl + i / 8] >> (7 - i % 8)) & 1) << k;
                dst[i] = static_cast<std::uint8_t>(v);
            }
        }
    }
    return 0;
}

// Prepares header and encoder from the image's settings but writes nothing to the stream; the
// first putRect or syncAccessor does that.
Status PcxAccessor::newSubImage() {
    SubImageInfo* s = currentSubImage();
    if (!s || (s->fileDepth != 1 && s->fileDepth != 8)) return GRX_FAIL(GRX_ERR_OPEN);
    if (s->fileDepth == 1) GRX_CHECK(ensureRowBuffer());
    // Bytes of one plane: a bitonal row of 10 pixels takes 2.
    std::int32_t bpl = s->fileDepth == 8 ? s->width : (s->width + 7) / 8;
    if (bpl * s->samples > kMaxLine) return GRX_FAIL(GRX_ERR_RANGE);
    std::memset(header_, 0, sizeof header_);
    header_[0] = 10;
    header_[kVersion] = 5;
    header_[kEncoding] = 1;
    header_[kBitsPerPixel] = static_cast<std::uint8_t>(s->fileDepth);
    put16(header_ + kXmin, s->left);
    put16(header_ + kYmin, s->top);
    // The last column and row are inclusive: left 0 and width 640 give 639, matching the + 1 in
    // loadSubImage.
    put16(header_ + kXmax, s->left + s->width - 1);
    put16(header_ + kYmax, s->top + s->height - 1);
    // Default that holds until setHResolution or setVResolution replaces it.
    put16(header_ + kHRes, 96);
    put16(header_ + kVRes, 96);
    if (s->filePixelType == PT_BITONAL) std::memset(header_ + kPalette + 3, 255, 3);  // 0 black, 1 white
    header_[kPlanes] = static_cast<std::uint8_t>(s->samples);
    put16(header_ + kBytesPerLine, bpl);
    // loadSubImage tells grey from palette images by this 2.
    put16(header_ + kPaletteInfo, s->filePixelType == PT_GREY ? 2 : 1);
    std::int16_t lineLength = static_cast<std::int16_t>(bpl);
    s->encoder = globalNew<PcxCompressor>(stream_, &lineLength);
    if (!s->encoder) return GRX_FAIL(GRX_ERR_MEMORY);
    rowsWritten_ = 0;
    headerWritten_ = false;
    return 0;
}

Status PcxAccessor::putRect(GrxRect rect, const void* buffer, std::int32_t bpr, std::int16_t, std::int16_t) {
    if (readOnly()) return GRX_FAIL(GRX_ERR_OPEN);
    SubImageInfo* s = currentSubImage();
    if (!s || s->state != SUBIMAGE_NEW || !s->encoder) return GRX_FAIL(GRX_ERR_RANGE);
    const std::int32_t bpl = u16(header_ + kBytesPerLine);
    const std::int32_t line = lineBytes();
    const std::int32_t rowBytes = s->samples == 3 ? 3 * s->width : bpl;
    // Rows go out in order: only the next row may start a rect.
    if (!filebytes::wholeRows(rect, s, rowsWritten_, bpr, rowBytes)) return GRX_FAIL(GRX_ERR_RECT);
    // Written just before the first row, so that the coded data follows directly behind it.
    if (!headerWritten_) {
        if (stream_->seek(0, 0) != 0 || stream_->writeBytes(header_, PCX_HEADER_SIZE) != PCX_HEADER_SIZE)
            return GRX_FAIL(GRX_ERR_IO);
        headerWritten_ = true;
    }
    // Only RGB and bitonal rows are converted first; palette and grey rows are coded straight from
    // the caller's buffer.
    if (s->samples == 3 || s->fileDepth == 1) GRX_CHECK(ensureRowBuffer());
    if (s->encoder->startEncode() != 0) return GRX_FAIL(GRX_ERR_IO);
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    for (std::int32_t r = 0; r < rect.height; ++r) {
        const std::uint8_t* src = in + std::int64_t{r} * bpr;
        const std::uint8_t* coded = src;
        // Exactly one scan line a row: the planes of bytes-per-line bytes each, never the
        // padding of the caller's rows.
        if (s->samples == 3) {
            // The reverse of readRows: triples are split into three planes bpl bytes apart.
            for (std::int32_t i = 0; i < s->width; ++i) {
                rowBuffer_[i] = src[3 * i];
                rowBuffer_[bpl + i] = src[3 * i + 1];
                rowBuffer_[2 * bpl + i] = src[3 * i + 2];
            }
            coded = rowBuffer_;
        } else if (s->fileDepth == 1) {
            invertCopy(rowBuffer_, src, static_cast<std::uint16_t>(bpl));
            coded = rowBuffer_;
        }
        if (s->encoder->encode(coded, line) != line) return GRX_FAIL(GRX_ERR_IO);
        // Counted only once the encoder has accepted the full line, as this number decides which
        // row the next rect must start with.
        ++rowsWritten_;
    }
    if (s->encoder->endEncode() != 0) return GRX_FAIL(GRX_ERR_IO);
    return 0;
}

Status PcxAccessor::appendPalette(const ColorMapBlock* map) {
    // The rest of the block starts as zeros, so a map of fewer than 256 colours, or none, leaves
    // the remaining entries black.
    std::uint8_t block[1 + 768] = {kPaletteMarker};
    if (map && map->entries)
        filebytes::triplesFromEntries(block + 1, map->entries, std::min<std::int16_t>(map->count, 256));
    // The block has to be the very last thing in the file, because loadColorMap looks for it 769
    // bytes before the end.
    if (stream_->seek(0, 2) < 0 || stream_->writeBytes(block, sizeof block) != sizeof block || stream_->flushIfDirty() < 0)
        return GRX_FAIL(GRX_ERR_IO);
    return 0;
}

// Finishes a new image once: header, then palette, then the encoder goes. Later calls find another
// state and skip to the base class, so the palette is not appended a second time.
Status PcxAccessor::syncAccessor() {
    SubImageInfo* s = subImage(0);
    if ((dirtyFlags_ & FFA_NEW_SUBIMAGE) && s && s->state == SUBIMAGE_NEW) {
        // The header again: the resolution may have been set after the first rows.
        if (stream_->seek(0, 0) != 0 || stream_->writeBytes(header_, PCX_HEADER_SIZE) != PCX_HEADER_SIZE)
            return GRX_FAIL(GRX_ERR_IO);
        headerWritten_ = true;
        if (s->filePixelType == PT_PALETTE) {
            // The image is still new after this failure, so the caller can set a colour map and
            // sync again.
            if (!s->colorMap || !s->colorMap->entries || s->colorMap->count <= 0) return GRX_FAIL(GRX_ERR_NO_COLORMAP);
            GRX_CHECK(appendPalette(s->colorMap));
        } else if (s->filePixelType == PT_GREY) {
            // Readers of 8-bit files look for a palette; a grey ramp says what the values are.
            ColorMapBlock* ramp = filebytes::newColorMap(256);
            if (!ramp) return GRX_FAIL(GRX_ERR_MEMORY);
            // Multiplying by 257 spreads 8 bits over 16: 0 stays 0, 128 becomes 32896 and 255
            // becomes 65535.
            for (int i = 0; i < 256; ++i)
                ramp->entries[i] = {static_cast<std::uint16_t>(i * 257), static_cast<std::uint16_t>(i * 257),
                                    static_cast<std::uint16_t>(i * 257)};
            // The status is held back so that the ramp is freed on failure too.
            Status st = appendPalette(ramp);
            filebytes::freeColorMap(ramp);
            if (st != 0) return st;
        }
        if (stream_->flushIfDirty() < 0) return GRX_FAIL(GRX_ERR_IO);
        globalDelete(s->encoder);
        s->encoder = nullptr;
        s->state = 0;  // written; nothing of it is read back through this accessor
    }
    return FormattedFileAccessor::syncAccessor();
}

Status PcxAccessor::setColorMap(const ColorEntry* entries, std::int16_t n) {
    // The palette after the data holds 256 entries: a larger map would lose colours. Only a new
    // image's map is written; a stored image's would be dropped.
    SubImageInfo* s = currentSubImage();
    if (n > 256 || (s && s->state != SUBIMAGE_NEW && !readOnly())) return GRX_FAIL(GRX_ERR_RANGE);
    return FormattedFileAccessor::setColorMap(entries, n);
}

Status PcxAccessor::getResolution(std::int16_t unit, std::uint16_t* horizontal, std::uint16_t* vertical) {
    if (!currentSubImage()) return GRX_FAIL(GRX_ERR_RANGE);
    // Conversion works in hundredths of a dot per inch: 300 becomes 30000. The cap keeps the
    // product within 16 bits.
    auto hundredths = [](std::uint16_t dpi) { return static_cast<std::uint16_t>(std::min<std::uint32_t>(dpi * 100u, 0xFFFF)); };
    *horizontal = convertResolution(hundredths(u16(header_ + kHRes)), GRX_UNIT_INCH, unit);
    *vertical = convertResolution(hundredths(u16(header_ + kVRes)), GRX_UNIT_INCH, unit);
    return 0;
}

// Changes the header in memory, and only while the image is new; syncAccessor brings it into the
// file. The division drops fractions, so 7250 hundredths are stored as 72.
Status PcxAccessor::setResolution(int offset, std::uint16_t value, std::int16_t unit) {
    SubImageInfo* s = currentSubImage();
    if (!s || s->state != SUBIMAGE_NEW) return GRX_FAIL(GRX_ERR_RANGE);
    put16(header_ + offset, convertResolution(value, unit, GRX_UNIT_INCH) / 100);
    return 0;
}

Status PcxAccessor::setHResolution(std::uint16_t value, std::int16_t unit) { return setResolution(kHRes, value, unit); }
Status PcxAccessor::setVResolution(std::uint16_t value, std::int16_t unit) { return setResolution(kVRes, value, unit); }

Status PcxAccessor::freeSubImage(std::int16_t) { return 0; }

// Nothing in this accessor rewrites a stored image.
Status PcxAccessor::rewriteSubImage(std::int16_t) { return GRX_FAIL(GRX_ERR_UNSUPPORTED); }

// The class's operator new is noexcept, so a lack of memory gives null here and the constructor
// does not run. If the constructor reports an error, the accessor is still returned and the caller
// has to delete it.
Accessor* openPcx(FormatEntry*, const DllFormatTable*, const char* name, const char* mode, Status* status) {
    PcxAccessor* a = new PcxAccessor(name, mode, status);
    if (!a) *status = GRX_FAIL(GRX_ERR_MEMORY);
    return a;
}

}  // namespace grx
