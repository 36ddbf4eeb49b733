/*
 * Reads and writes GIF files of one image with a global table of 256 colours. For reading, the
 * constructor takes in the header and table, the first selection finds the image descriptor, and
 * readRows decodes forward, starting the data again for an earlier row. For writing, newSubImage
 * lays down header, table and descriptor, putRect encodes rows strictly in order, and syncAccessor
 * ends the data and patches a changed table, screen or position in place. The file positions noted
 * along the way tie these steps together, so a file that was written must be synced to be
 * complete.
 */
#include "source/grx/formats/gif/gif_accessor.h"

#include <algorithm>
#include <cstring>

#include "platform/kernel/memory.h"
#include "source/grx/codecs/lzw.h"
#include "source/grx/formats/filebytes.h"
#include "source/grx/frame/globalnew.h"

namespace grx {
namespace {

static constexpr const char* kModule = "gif_acc";

using filebytes::get16;
using filebytes::put16;

constexpr std::int32_t kHeaderBytes = 13;
constexpr std::int16_t kTableEntries = 256;  // the only global table size read, and the one written
// With its length byte a full sub-block takes 255 bytes, a size syncAccessor counts on.
constexpr std::int16_t kSubBlock = 254;      // data bytes of a written sub-block

enum class MapChoice { Global, Local, None };

// Any text other than the two exact words means the global map, and so does having no subimage, so
// the map can be set before an image is inserted.
MapChoice mapChoice(const SubImageInfo* s) {
    if (!s || !s->options) return MapChoice::Global;
    if (std::strcmp(s->options, "LocalColormap") == 0) return MapChoice::Local;
    if (std::strcmp(s->options, "NoColormap") == 0) return MapChoice::None;
    return MapChoice::Global;
}

// Reads n colour entries of three bytes from the stream into a new map; null on a short read or
// when memory runs out.
ColorMapBlock* readTable(RWStream* stream, std::int16_t n) {
    ColorMapBlock* map = filebytes::newColorMap(n);
    auto* rgb = static_cast<std::uint8_t*>(plat::GlobalAlloc(3u * static_cast<std::size_t>(n)));
    // Reads only when both blocks exist. The largest table, 256 entries, is 768 bytes and fits the
    // 16-bit count.
    bool ok = map && rgb && stream->readBytes(rgb, static_cast<std::uint16_t>(3 * n)) == 3 * n;
    if (ok) filebytes::entriesFromTriples(map->entries, rgb, n);
    plat::GlobalFree(rgb);
    if (!ok) {
        filebytes::freeColorMap(map);
        return nullptr;
    }
    return map;
}

}  // namespace

// An empty stream is a new file: it succeeds with no subimage and waits for insertSubImage.
// Otherwise one image is counted as soon as the header is good; whether it is really there shows
// only when it is selected.
GifAccessor::GifAccessor(const void* name, const char* mode, Status* status)
    : FormattedFileAccessor(name, mode, status) {
    if (*status != 0) return;
    multiSubImage_ = 0;
    supportedTypes_ = PT_PALETTE;
    std::int32_t size = stream_->seek(0, 2);
    if (size < 0) {
        *status = GRX_FAIL(GRX_ERR_IO);
        return;
    }
    if (size == 0) return;
    Status s = readHeader();
    if (s != 0) {
        *status = s;
        return;
    }
    subImages_ = static_cast<SubImageInfo**>(plat::GlobalAlloc(sizeof(SubImageInfo*)));
    imageRecords_ = static_cast<GifImageRecord*>(plat::GlobalAlloc(sizeof(GifImageRecord)));
    if (!subImages_ || !imageRecords_) {
        *status = GRX_FAIL(GRX_ERR_MEMORY);
        return;
    }
    capacity_ = 1;
    count_ = 1;
}

GifAccessor::~GifAccessor() {
    plat::GlobalFree(imageRecords_);
    filebytes::freeColorMap(globalMap_);
}

// Being noexcept, a null result makes the new expression yield null without running the
// constructor, which openGif tests for.
void* GifAccessor::operator new(std::size_t bytes) noexcept { return plat::GlobalAlloc(bytes); }
void GifAccessor::operator delete(void* block) noexcept { plat::GlobalFree(block); }

Status GifAccessor::readHeader() {
    std::uint8_t h[kHeaderBytes];
    if (stream_->seek(0, 0) != 0) return GRX_FAIL(GRX_ERR_IO);
    std::uint16_t got = stream_->readBytes(h, kHeaderBytes);
    // A wrong or missing signature is a format error; a right one with the rest cut short is an
    // I/O error. The version digits are not checked.
    if (got < 3 || std::memcmp(h, "GIF", 3) != 0) return GRX_FAIL(GRX_ERR_FORMAT);
    if (got < kHeaderBytes) return GRX_FAIL(GRX_ERR_IO);
    screenWidth_ = get16(h + 6);
    screenHeight_ = get16(h + 8);
    packed_ = h[10];
    background_ = h[11];
    aspectByte_ = h[12];
    // For a packed byte of 0xF7, bits 4 to 6 give a colour resolution of 8, the top bit says a
    // global table follows, and the low three bits give 1 << 8 = 256 entries.
    colorResolution_ = static_cast<std::int16_t>(((packed_ >> 4) & 7) + 1);
    if (!(packed_ & 0x80)) return GRX_FAIL(GRX_ERR_FORMAT);
    auto n = static_cast<std::int16_t>(1 << ((packed_ & 7) + 1));
    // A smaller table leaves pixel values without a colour: refused before reading it.
    if (n < kTableEntries) return GRX_FAIL(GRX_ERR_FORMAT);
    globalMap_ = readTable(stream_, n);
    if (!globalMap_) return GRX_FAIL(GRX_ERR_IO);
    // Also marks that a header exists: syncAccessor patches nothing while this is 0.
    colorTablePosition_ = kHeaderBytes;
    return 0;
}

Status GifAccessor::loadSubImage(std::int16_t index) {
    // selectSubImage calls this on every selection, but the descriptor is read once and its result
    // kept, failure included. A second pass would overwrite the record's local map without freeing
    // it.
    if (imageLoaded_) return loadStatus_;
    imageLoaded_ = 1;
    SubImageInfo* s = subImage(index);
    currentRecord_ = imageRecords_ + index;
    loadStatus_ = s ? readImageDescriptor(s) : GRX_FAIL(GRX_ERR_RANGE);
    return loadStatus_;
}

Status GifAccessor::readImageDescriptor(SubImageInfo* s) {
    // The blocks start right after the table, at 13 + 768 = 781.
    if (stream_->seek(colorTablePosition_ + 3 * kTableEntries, 0) < 0) return GRX_FAIL(GRX_ERR_IO);
    for (;;) {
        int b = stream_->getByte();
        if (b == 0x2C) break;
        if (b == 0x2B) return GRX_FAIL(GRX_ERR_RANGE);
        // Only an extension is accepted here, and its label byte is read and dropped. For 21 F9
        // 04, four data bytes and 00, the loop below reads 4, skips four bytes, reads 0 and goes
        // on to the next block.
        if (b != 0x21 || stream_->getByte() < 0) return GRX_FAIL(GRX_ERR_IO);
        // An extension: its sub-blocks up to the zero length.
        for (int n; (n = stream_->getByte()) != 0;) {
            if (n < 0 || stream_->seek(n, 1) < 0) return GRX_FAIL(GRX_ERR_IO);
        }
    }
    std::int32_t at = stream_->seek(0, 1);
    if (at < 1) return GRX_FAIL(GRX_ERR_IO);
    // The separator byte is already consumed: without extensions the stream stands at 782 and the
    // descriptor begins at 781.
    descriptorPosition_ = at - 1;
    std::uint8_t d[9];
    if (stream_->readBytes(d, 9) != 9) return GRX_FAIL(GRX_ERR_IO);
    s->filePixelType = s->pixelType = PT_PALETTE;
    s->fileDepth = s->depth = 8;
    s->samples = 1;
    s->componentMask = 1;
    s->sampleStride = s->pixelStride = 1;
    s->left = get16(d);
    s->top = get16(d + 2);
    s->width = get16(d + 4);
    s->height = get16(d + 6);
    // A size of 0 (or one above 32767) holds no rows the toolkit could ask for.
    if (s->width <= 0 || s->height <= 0) return GRX_FAIL(GRX_ERR_FORMAT);
    // Bit 0x40 marks interlaced rows, which are not stored from top to bottom as readRows counts
    // them.
    if (d[8] & 0x40) return GRX_FAIL(GRX_ERR_FORMAT);
    // A local table may be smaller than 256 entries. It has to be read in any case, because the
    // image data begins after it.
    if (d[8] & 0x80) {
        s->colorMap = readTable(stream_, static_cast<std::int16_t>(1 << ((d[8] & 7) + 1)));
        if (!s->colorMap) return GRX_FAIL(GRX_ERR_IO);
    }
    dataPosition_ = stream_->seek(0, 1);
    if (dataPosition_ < 0) return GRX_FAIL(GRX_ERR_IO);
    return startData(s);
}

// Also the way back to row 0, from the saved dataPosition_. nextRow_ stays -1 until the decoder is
// running, so after a failure the next readRows starts again from here.
Status GifAccessor::startData(SubImageInfo* s) {
    globalDelete(s->decoder);
    s->decoder = nullptr;
    nextRow_ = -1;
    if (stream_->seek(dataPosition_, 0) != dataPosition_) return GRX_FAIL(GRX_ERR_IO);
    int size = stream_->getByte();
    if (size < 0) return GRX_FAIL(GRX_ERR_IO);
    // The codec takes code sizes 1 to 8 only; anything else is not GIF image data.
    if (size < 1 || size > 8) return GRX_FAIL(GRX_ERR_FORMAT);
    codeSize_ = static_cast<std::int16_t>(size);
    LzwParams params{static_cast<std::uint16_t>(codeSize_), 8, static_cast<std::uint16_t>(subclassWord_), 0, 0, 0};
    auto* lzw = globalNew<LzwCompressor>(stream_, &params);
    if (!lzw) return GRX_FAIL(GRX_ERR_MEMORY);
    s->decoder = lzw;
    if (lzw->startDecodeEx(-1) != 0) return GRX_FAIL(GRX_ERR_IO);
    nextRow_ = 0;
    return 0;
}

// A row may span sub-blocks. If 400 of 640 pixels come out before one is used up, the next is
// opened and the other 240 go to row + 400. A null row decodes and discards. The error is returned
// unrecorded; readRows records it.
Status GifAccessor::decodeRow(SubImageInfo* s, std::uint8_t* row) {
    std::int32_t width = s->width, done = 0;
    while (done < width) {
        std::int32_t n = s->decoder->decode(row ? row + done : nullptr, width - done);
        if (n < 0) return GRX_ERR_IO;
        done += n;
        // The sub-block is used up: the next one, or the end of the data (a row cut short).
        if (done < width && s->decoder->startDecodeEx(-1) != 0) return GRX_ERR_IO;
    }
    return 0;
}

Status GifAccessor::getRect(GrxRect rect, void* buffer, std::int32_t bpr, std::int16_t, std::int16_t) {
    return readRows(rect, buffer, bpr, current_);
}

Status GifAccessor::readRows(GrxRect rect, void* buffer, std::int32_t bpr, std::int16_t index) {
    if ((openFlags_ & STREAM_WRITE) != 0) return GRX_FAIL(GRX_ERR_OPEN);
    SubImageInfo* s = subImage(index);
    // The state alone is not enough, since selectSubImage sets SUBIMAGE_LOADED before the load is
    // tried; loadStatus_ tells whether it worked.
    if (!s || s->state != SUBIMAGE_LOADED || !imageLoaded_ || loadStatus_ != 0) return GRX_FAIL(GRX_ERR_RANGE);
    if (!filebytes::wholeRows(rect, s, -1, bpr, s->width)) return GRX_FAIL(GRX_ERR_RECT);
    if (rect.height == 0) return 0;
    // The decoder only moves forward: an earlier row starts the data again.
    if (nextRow_ < 0 || rect.y < nextRow_ || !s->decoder) GRX_CHECK(startData(s));
    auto* dst = static_cast<std::uint8_t*>(buffer);
    // Rows above the rect must still be decoded to reach it. With nextRow_ 5 and a rect of 3 rows
    // at 10, rows 5 to 9 are discarded, 10 to 12 stored, and nextRow_ ends at 13.
    for (std::int32_t y = nextRow_; y < rect.y + rect.height; ++y) {
        std::uint8_t* row = y < rect.y ? nullptr : dst + std::int64_t{y - rect.y} * bpr;
        if (decodeRow(s, row) != 0) {
            nextRow_ = -1;
            return GRX_FAIL(GRX_ERR_IO);
        }
        nextRow_ = y + 1;
    }
    return 0;
}

// Runs inside insertSubImage, which has already set current_ and, when this fails, frees the
// record together with any encoder stored in it.
Status GifAccessor::newSubImage() {
    SubImageInfo* s = currentSubImage();
    if (!s || s->fileDepth != 8) return GRX_FAIL(GRX_ERR_OPEN);
    if (!imageRecords_) {
        imageRecords_ = static_cast<GifImageRecord*>(plat::GlobalAlloc(sizeof(GifImageRecord) * static_cast<std::size_t>(count_)));
        if (!imageRecords_) return GRX_FAIL(GRX_ERR_MEMORY);
    }
    currentRecord_ = imageRecords_ + current_;
    if (colorResolution_ == 0) colorResolution_ = 8;
    // A larger screen set earlier through GT_SCREEN is kept; a smaller one grows to the image's
    // size.
    screenWidth_ = std::max(screenWidth_, s->width);
    screenHeight_ = std::max(screenHeight_, s->height);
    s->left = s->top = 0;
    currentRecord_->interlaced = 0;

    codeSize_ = 8;
    LzwParams params{8, 8, static_cast<std::uint16_t>(subclassWord_), 0, 0, 0};
    auto* lzw = globalNew<LzwCompressor>(stream_, &params);
    if (!lzw) return GRX_FAIL(GRX_ERR_MEMORY);
    s->encoder = lzw;

    // The table is always declared with 256 entries, so that every pixel value has a colour.
    std::uint8_t h[kHeaderBytes];
    std::memcpy(h, "GIF87a", 6);
    put16(h + 6, screenWidth_);
    put16(h + 8, screenHeight_);
    packed_ = static_cast<std::uint8_t>(0x80 | ((colorResolution_ - 1) & 7) << 4 | 7);
    h[10] = packed_;
    h[11] = static_cast<std::uint8_t>(background_);
    h[12] = 0;
    if (stream_->seek(0, 0) != 0 || stream_->writeBytes(h, kHeaderBytes) != kHeaderBytes) return GRX_FAIL(GRX_ERR_IO);
    colorTablePosition_ = kHeaderBytes;
    // Written even when no map is set yet, as 768 zero bytes, to hold the table's place. A map set
    // later is put over it by syncAccessor.
    GRX_CHECK(writeMap(globalMap_));

    std::uint8_t d[10];
    d[0] = 0x2C;
    put16(d + 1, s->left);
    put16(d + 3, s->top);
    put16(d + 5, s->width);
    put16(d + 7, s->height);
    d[9] = 0;  // no local table, not interlaced
    // The layout is fixed: descriptor at 13 + 768 = 781, image data at 791.
    descriptorPosition_ = kHeaderBytes + 3 * kTableEntries;
    if (stream_->writeBytes(d, 10) != 10) return GRX_FAIL(GRX_ERR_IO);
    dataPosition_ = descriptorPosition_ + 10;
    rowsWritten_ = 0;
    if (lzw->startEncodeEx(kSubBlock) != 0) return GRX_FAIL(GRX_ERR_IO);
    return 0;
}

// Writes the 256 entries of the global table at the stream's position: the map's, then black.
Status GifAccessor::writeMap(const ColorMapBlock* map) {
    // All 768 bytes go out however short the map is, so rewriting the table never touches the
    // descriptor behind it.
    std::uint8_t rgb[3 * kTableEntries] = {};
    if (map && map->entries)
        filebytes::triplesFromEntries(rgb, map->entries, std::min<std::int16_t>(map->count, kTableEntries));
    if (stream_->writeBytes(rgb, sizeof rgb) != sizeof rgb) return GRX_FAIL(GRX_ERR_IO);
    return 0;
}

Status GifAccessor::putRect(GrxRect rect, const void* buffer, std::int32_t bpr, std::int16_t, std::int16_t) {
    if (readOnly()) return GRX_FAIL(GRX_ERR_OPEN);
    SubImageInfo* s = currentSubImage();
    if (!s || s->state != SUBIMAGE_NEW || !s->encoder) return GRX_FAIL(GRX_ERR_RANGE);
    // Rows go out in order: only the next row may start a rect.
    if (!filebytes::wholeRows(rect, s, rowsWritten_, bpr, s->width)) return GRX_FAIL(GRX_ERR_RECT);
    const auto* src = static_cast<const std::uint8_t*>(buffer);
    for (std::int32_t r = 0; r < rect.height; ++r) {
        const std::uint8_t* row = src + std::int64_t{r} * bpr;
        std::int32_t done = 0;
        bool opened = false;
        while (done < s->width) {
            std::int32_t n = s->encoder->encode(row + done, s->width - done);
            // Taking no pixels is normal once, when the previous row filled the sub-block exactly.
            // Right after opening a new one it would repeat for ever, so it counts as a failure.
            if (n < 0 || (n == 0 && opened)) return GRX_FAIL(GRX_ERR_IO);
            done += n;
            opened = false;
            if (done < s->width) {
                if (s->encoder->startEncodeEx(kSubBlock) != 0) return GRX_FAIL(GRX_ERR_IO);
                opened = true;
            }
        }
        ++rowsWritten_;
    }
    return 0;
}

// Rewrites bytes 6 to 11 of the header only. packed_ goes back unchanged because it also declares
// the table and its size.
Status GifAccessor::writeScreen() {
    std::uint8_t h[6];
    put16(h, screenWidth_);
    put16(h + 2, screenHeight_);
    h[4] = packed_;
    h[5] = static_cast<std::uint8_t>(background_);
    if (stream_->seek(6, 0) != 6 || stream_->writeBytes(h, 6) != 6) return GRX_FAIL(GRX_ERR_IO);
    return 0;
}

// Three stages in a fixed order: finish a new image, patch changed fields in place, then let the
// base flush and commit. Committing earlier would leave the patches out of the new file.
Status GifAccessor::syncAccessor() {
    SubImageInfo* s = subImage(0);
    if ((dirtyFlags_ & FFA_NEW_SUBIMAGE) && s && s->state == SUBIMAGE_NEW && s->encoder) {
        Compressor* e = s->encoder;
        std::int32_t coded = 0;
        if (e->endEncode() != 0) return GRX_FAIL(GRX_ERR_IO);
        e->getByteCounts(&coded, nullptr);
        std::int32_t p = stream_->seek(0, 1);
        if (p < 0 || stream_->putByte(0) != 0 || stream_->putByte(0x3B) != 0) return GRX_FAIL(GRX_ERR_IO);
        // The last sub-block with its length byte; 0 when it is full and keeps its 254.
        std::int32_t r = (coded - 1) % (kSubBlock + 1);
        if (r != 0) {
            trailerPosition_ = p - r;
            if (stream_->seek(trailerPosition_, 0) != trailerPosition_ ||
                stream_->putByte(static_cast<std::uint8_t>(r - 1)) != 0)
                return GRX_FAIL(GRX_ERR_IO);
        }
        if (stream_->flushIfDirty() < 0) return GRX_FAIL(GRX_ERR_IO);
        // No longer SUBIMAGE_NEW, so putRect takes no more rows and a later sync does not end the
        // data twice.
        s->state = SUBIMAGE_LOADED;
        globalDelete(s->encoder);
        s->encoder = nullptr;
        imageLoaded_ = 1;  // nothing of the new file is read back through this accessor
        loadStatus_ = GRX_ERR_RANGE;
    }
    bool writable = !readOnly() && colorTablePosition_ != 0;
    if (writable && (positionChanged_ || screenChanged_ || (dirtyFlags_ & FFA_COLORMAP_CHANGED))) {
        // The patches move the stream, so its position is noted here and restored after them.
        std::int32_t back = stream_->seek(0, 1);
        if (back < 0) return GRX_FAIL(GRX_ERR_IO);
        if (dirtyFlags_ & FFA_COLORMAP_CHANGED) {
            if (stream_->seek(colorTablePosition_, 0) != colorTablePosition_) return GRX_FAIL(GRX_ERR_IO);
            GRX_CHECK(writeMap(globalMap_));
        }
        if (screenChanged_) GRX_CHECK(writeScreen());
        // One byte past the separator lie left and top, two bytes each; the size behind them is
        // not rewritten.
        if (positionChanged_ && s && descriptorPosition_ > 0) {
            std::uint8_t d[4];
            put16(d, s->left);
            put16(d + 2, s->top);
            if (stream_->seek(descriptorPosition_ + 1, 0) != descriptorPosition_ + 1 || stream_->writeBytes(d, 4) != 4)
                return GRX_FAIL(GRX_ERR_IO);
        }
        if (stream_->seek(back, 0) != back) return GRX_FAIL(GRX_ERR_IO);
        // Reached only when every patch succeeded. The colour map flag is cleared later, by the
        // base call.
        positionChanged_ = screenChanged_ = false;
    }
    return FormattedFileAccessor::syncAccessor();
}

// A GIF file holds no resolution: answered without recording it.
Status GifAccessor::getResolution(std::int16_t, std::uint16_t*, std::uint16_t*) { return GRX_ERR_DISPLAY; }
Status GifAccessor::setHResolution(std::uint16_t, std::int16_t) { return GRX_ERR_DISPLAY; }
Status GifAccessor::setVResolution(std::uint16_t, std::int16_t) { return GRX_ERR_DISPLAY; }

// Answers the address of the map pointer, so setColorMap can replace the map itself; null means
// the option text asks for none. The local case implies a current subimage, since mapChoice needs
// its options.
ColorMapBlock** GifAccessor::chosenMap() {
    SubImageInfo* s = currentSubImage();
    switch (mapChoice(s)) {
    case MapChoice::Local: return &s->colorMap;
    case MapChoice::None: return nullptr;
    case MapChoice::Global: break;
    }
    return &globalMap_;
}

Status GifAccessor::getColorMapSize(std::int16_t* count) {
    ColorMapBlock** map = chosenMap();
    if (map == &globalMap_ && !globalMap_ && !currentSubImage()) return GRX_FAIL(GRX_ERR_RANGE);
    if (!map || !*map || !(*map)->entries || (*map)->count <= 0) return GRX_FAIL(GRX_ERR_NO_COLORMAP);
    *count = (*map)->count;
    return 0;
}

Status GifAccessor::getColorMap(ColorEntry* entries, std::int16_t n) {
    std::int16_t count = 0;
    GRX_CHECK(getColorMapSize(&count));
    n = std::min(n, count);
    if (n > 0) std::memcpy(entries, (*chosenMap())->entries, sizeof(ColorEntry) * static_cast<std::size_t>(n));
    return 0;
}

Status GifAccessor::setColorMap(const ColorEntry* entries, std::int16_t n) {
    if (readOnly()) return GRX_FAIL(GRX_ERR_OPEN);
    ColorMapBlock** map = chosenMap();
    // With "NoColormap" the map is accepted and ignored.
    if (!map) return 0;
    // Only the global table is ever written; a local one would be dropped. A larger map than
    // the table holds would lose colours.
    if (map != &globalMap_ || n < 0 || n > kTableEntries || (n > 0 && !entries)) return GRX_FAIL(GRX_ERR_RANGE);
    // The copy is complete before the old map is freed, so running out of memory keeps the old
    // one.
    ColorMapBlock* copy = filebytes::newColorMap(n);
    if (!copy) return GRX_FAIL(GRX_ERR_MEMORY);
    if (n > 0) std::memcpy(copy->entries, entries, sizeof(ColorEntry) * static_cast<std::size_t>(n));
    filebytes::freeColorMap(*map);
    *map = copy;
    dirtyFlags_ |= FFA_COLORMAP_CHANGED | FFA_TAGS_CHANGED;
    return 0;
}

// The list is a fresh GlobalAlloc block at each call, and the accessor keeps no pointer to it.
Status GifAccessor::getTagList(std::int16_t** list, std::int16_t* n) {
    static constexpr std::int16_t kTags[] = {6, TT_POSITION, GT_SCREEN, GT_ASPECT};
    *n = 0;
    *list = static_cast<std::int16_t*>(plat::GlobalAlloc(sizeof kTags));
    if (!*list) return GRX_FAIL(GRX_ERR_MEMORY);
    std::memcpy(*list, kTags, sizeof kTags);
    *n = 4;
    return 0;
}

// The tag decides which type value must point to. GT_SCREEN and tag 6 work without a subimage;
// position and aspect need one.
Status GifAccessor::getTag(std::int16_t tag, void* value) {
    if (tag != TT_POSITION && tag != 6 && tag != GT_SCREEN && tag != GT_ASPECT) return GRX_FAIL(GRX_ERR_UNSUPPORTED);
    if (!value) return GRX_FAIL(GRX_ERR_RANGE);
    SubImageInfo* s = currentSubImage();
    switch (tag) {
    case TT_POSITION: {
        if (!s) return GRX_FAIL(GRX_ERR_RANGE);
        auto* p = static_cast<TiffPositionTag*>(value);
        p->x = s->left;
        p->y = s->top;
        return 0;
    }
    case 6: *static_cast<std::int16_t*>(value) = 32; return 0;
    case GT_SCREEN: {
        auto* v = static_cast<GifScreenTag*>(value);
        v->width = screenWidth_;
        v->height = screenHeight_;
        v->background = background_;
        return 0;
    }
    // Only GT_ASPECT is left here. The ratio is (byte + 15) / 64, so 49 gives 64/64 and 113 gives
    // 128/64.
    default: {
        if (!s) return GRX_FAIL(GRX_ERR_RANGE);
        auto* a = static_cast<GifAspectTag*>(value);
        // The byte 0 says the file gives no aspect: square pixels.
        a->numerator = aspectByte_ == 0 ? 64 : aspectByte_ + 15;
        a->denominator = 64;
        return 0;
    }
    }
}

Status GifAccessor::setTag(std::int16_t tag, void* value) {
    if (tag != TT_POSITION && tag != 6 && tag != GT_SCREEN && tag != GT_ASPECT) return GRX_FAIL(GRX_ERR_UNSUPPORTED);
    if (!value) return GRX_FAIL(GRX_ERR_RANGE);
    switch (tag) {
    case TT_POSITION: {
        SubImageInfo* s = currentSubImage();
        if (!s) return GRX_FAIL(GRX_ERR_RANGE);
        const auto* p = static_cast<const TiffPositionTag*>(value);
        s->left = p->x;
        s->top = p->y;
        // The new position is held in memory until syncAccessor patches the descriptor, which it
        // does not do for a file opened with "r".
        positionChanged_ = true;
        return 0;
    }
    case 6: return 0;
    case GT_SCREEN: {
        const auto* v = static_cast<const GifScreenTag*>(value);
        if (v->background < 0 || v->background > 255) return GRX_FAIL(GRX_ERR_RANGE);
        screenWidth_ = v->width;
        screenHeight_ = v->height;
        background_ = v->background;
        screenChanged_ = true;
        return 0;
    }
    default: {
        const auto* a = static_cast<const GifAspectTag*>(value);
        if (a->denominator == 0) return GRX_FAIL(GRX_ERR_RANGE);
        // The inverse of getTag: 2/1 gives 128 - 15 = 113. The division drops fractions, so 4/3
        // gives 85 - 15 = 70 and reads back as 85/64. A result of 0 is refused because it would
        // mean no aspect.
        std::int64_t b = std::int64_t{a->numerator} * 64 / a->denominator - 15;
        if (b < 1 || b > 255) return GRX_FAIL(GRX_ERR_RANGE);
        aspectByte_ = static_cast<std::int16_t>(b);
        return 0;
    }
    }
}

// Nothing to release: the base owns the record and the destructor frees imageRecords_.
Status GifAccessor::freeSubImage(std::int16_t) { return 0; }
Status GifAccessor::rewriteSubImage(std::int16_t) { return 0; }

Accessor* openGif(FormatEntry*, const DllFormatTable*, const char* name, const char* mode, Status* status) {
    // The accessor is returned even when its constructor reported a failure, so the caller must
    // test *status as well as the pointer, and then still has an object to destroy.
    GifAccessor* a = new GifAccessor(name, mode, status);
    if (!a) *status = GRX_FAIL(GRX_ERR_MEMORY);
    return a;
}

}  // namespace grx
