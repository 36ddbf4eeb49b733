/*
 * Opens a stream for a path or an image-name descriptor and keeps a list of subimage records, from
 * which it answers most questions about size, depth, layout and colour map. A successful
 * selectSubImage or insertSubImage sets current_, and the per-image calls fail until then.
 * Selecting leads to the format's loadSubImage, inserting to its newSubImage. Insertions, removals
 * and new colour maps are noted in dirtyFlags_, which syncAccessor clears once the stream is
 * flushed and an atomic save is committed.
 */
#include "source/grx/formats/formattedfile_accessor.h"

#include <cstring>
#include <new>

#include "platform/kernel/memory.h"
#include "source/grx/frame/globalnew.h"
#include "source/grx/streams/localfilestream.h"
#include "source/grx/streams/objectstream.h"

namespace grx {

static constexpr const char* kModule = "ffileacc";

namespace {

struct ModeEntry {
    const char* keyword;
    std::uint16_t flags;
};

// "w!" differs from "w" only by lacking STREAM_EXCLUSIVE. "rw" has no truncate flag, so what the
// file already holds stays there to be read.
constexpr ModeEntry kModes[] = {
    {"r", STREAM_RAW | STREAM_READ},
    {"w", STREAM_RAW | STREAM_EXCLUSIVE | STREAM_TRUNCATE | STREAM_CREATE | STREAM_WRITE},
    {"w!", STREAM_RAW | STREAM_TRUNCATE | STREAM_CREATE | STREAM_WRITE},
    {"rw", STREAM_RAW | STREAM_CREATE | STREAM_READWRITE},
};

bool singleSampleType(std::int16_t type) {
    return type == PT_BITONAL || type == PT_GREY || type == PT_PALETTE;
}

bool mapType(std::int16_t type) { return type == PT_PALETTE || type == PT_RGB; }

}  // namespace

char* copyGlobalText(const char* text) {
    std::size_t n = std::strlen(text) + 1;
    auto* p = static_cast<char*>(plat::GlobalAlloc(n));
    if (p) std::memcpy(p, text, n);
    return p;
}

ColorMapBlock* newColorMapBlock(const ColorEntry* entries, std::int16_t n) {
    auto* map = static_cast<ColorMapBlock*>(plat::GlobalAlloc(sizeof(ColorMapBlock)));
    // With n of 0 one entry is still allocated, so a null block means only that memory ran out.
    auto* copy = static_cast<ColorEntry*>(plat::GlobalAlloc(sizeof(ColorEntry) * static_cast<std::size_t>(n > 0 ? n : 1)));
    if (!map || !copy) {
        plat::GlobalFree(map);
        plat::GlobalFree(copy);
        return nullptr;
    }
    if (n > 0) std::memcpy(copy, entries, sizeof(ColorEntry) * static_cast<std::size_t>(n));
    map->count = n;
    map->entries = copy;
    return map;
}

void freeColorMapBlock(ColorMapBlock* map) {
    if (!map) return;
    plat::GlobalFree(map->entries);
    plat::GlobalFree(map);
}

FormattedFileAccessor::FormattedFileAccessor(const void* name, const char* mode, Status* status) {
    Status ignored = 0;
    if (!status) status = &ignored;
    *status = 0;
    const ModeEntry* entry = nullptr;
    for (const ModeEntry& m : kModes)
        if (mode && std::strcmp(mode, m.keyword) == 0) entry = &m;
    if (!entry) {
        *status = GRX_FAIL(GRX_ERR_OPEN);
        return;
    }
    openFlags_ = entry->flags;

    // Kind 0 means name is path text; otherwise it points to an ImageNameDescriptor.
    std::uint16_t kind = imageNameKind(name);
    ImageNameDescriptor descriptor{};
    if (kind) std::memcpy(&descriptor, name, sizeof descriptor);
    // Starts as a failure, so a stream that never reports a status is refused.
    std::int16_t streamStatus = -1;
    if (kind == IMAGE_NAME_KRV_OBJECT) {
        stream_ = globalNew<ObjectStream>(&descriptor, openFlags_, &streamStatus);
    } else if (kind == IMAGE_NAME_LOCAL_FILE) {
        stream_ = globalNew<LocalFileStream>(&descriptor, openFlags_, &streamStatus);
    } else if (std::strcmp(entry->keyword, "w!") == 0) {
        // Overwriting a path: the old file stays until the new one is complete.
        atomic_ = globalNew<AtomicFileStream>(static_cast<const char*>(name), &streamStatus);
        // Both pointers name one object: syncAccessor commits through atomic_, and the destructor
        // deletes it through stream_ alone.
        stream_ = atomic_;
    } else {
        stream_ = globalNew<FileStream>(static_cast<const char*>(name), openFlags_, &streamStatus);
    }
    if (!stream_ || streamStatus != 0) {
        *status = GRX_FAIL(GRX_ERR_OPEN);
        return;
    }

    std::size_t size = kind ? sizeof descriptor : std::strlen(static_cast<const char*>(name)) + 1;
    nameCopy_ = plat::GlobalAlloc(size);
    if (!nameCopy_) {
        *status = GRX_FAIL(GRX_ERR_MEMORY);
        return;
    }
    std::memcpy(nameCopy_, kind ? static_cast<const void*>(&descriptor) : name, size);
}

// Walks capacity_ and not count_, because a removed subimage leaves its record in a slot beyond
// count_.
FormattedFileAccessor::~FormattedFileAccessor() {
    // The codecs go first: they work on the stream.
    for (std::int16_t i = 0; subImages_ && i < capacity_; ++i) {
        freeRecord(subImages_[i]);
        subImages_[i] = nullptr;
    }
    plat::GlobalFree(subImages_);
    globalDelete(stream_);
    plat::GlobalFree(nameCopy_);
    plat::GlobalFree(rowBuffer_);
}

SubImageInfo* FormattedFileAccessor::newRecord() { return globalNew<SubImageInfo>(); }

void FormattedFileAccessor::freeRecord(SubImageInfo* r) {
    if (!r) return;
    plat::GlobalFree(r->options);
    freeColorMapBlock(r->colorMap);
    globalDelete(r->decoder);
    globalDelete(r->encoder);
    globalDelete(r);
}

// Both byte orders start at 0, so nothing is swapped until a subclass makes them differ; then
// 0x1234 becomes 0x3412.
void FormattedFileAccessor::swapShort(std::uint16_t* v) const {
    if (fileByteOrder_ != hostByteOrder_) *v = static_cast<std::uint16_t>((*v >> 8) | (*v << 8));
}

void FormattedFileAccessor::swapLong(std::uint32_t* v) const {
    if (fileByteOrder_ != hostByteOrder_)
        *v = (*v >> 24) | ((*v >> 8) & 0xFF00u) | ((*v << 8) & 0xFF0000u) | (*v << 24);
}

Status FormattedFileAccessor::ensureRowBuffer() {
    if (!rowBuffer_) rowBuffer_ = static_cast<std::uint8_t*>(plat::GlobalAlloc(FFA_ROW_BUFFER_SIZE));
    return rowBuffer_ ? 0 : GRX_FAIL(GRX_ERR_MEMORY);
}

// Null when current_ is -1 or its slot is empty. The line is the calling method's, so the log
// entry points there.
SubImageInfo* FormattedFileAccessor::requireCurrent(Status* status, int line) const {
    SubImageInfo* s = currentSubImage();
    if (!s) {
        logError(GRX_ERR_RANGE, kModule, line);
        *status = GRX_ERR_RANGE;
    }
    return s;
}

// Returns from the method that uses it and declares two variables there, so it belongs once, at
// that method's top level.
#define REQUIRE_CURRENT(s)                                  \
    Status requireStatus_ = 0;                              \
    SubImageInfo* s = requireCurrent(&requireStatus_, __LINE__); \
    if (!s) return requireStatus_

// The flush comes before the commit, which must find every byte of the new file written. The flags
// are cleared only when both succeed.
Status FormattedFileAccessor::syncAccessor() {
    if (stream_ && !readOnly() && stream_->flushIfDirty() < 0) return GRX_FAIL(GRX_ERR_IO);
    if (atomic_ && !atomic_->commit()) return GRX_FAIL(GRX_ERR_IO);
    dirtyFlags_ = 0;
    return 0;
}

Status FormattedFileAccessor::getCount(std::int16_t* count) {
    *count = count_;
    return 0;
}

// Clears the selection first, so after a failure no subimage is current instead of a stale one.
Status FormattedFileAccessor::selectSubImage(std::int16_t index, const char* text) {
    current_ = -1;
    if (!subImages_ || index < 0 || index >= count_) return GRX_FAIL(GRX_ERR_RANGE);
    // A reference to the slot, so a record made here on first selection stays in the list.
    SubImageInfo*& r = subImages_[index];
    if (!r && !(r = newRecord())) return GRX_FAIL(GRX_ERR_MEMORY);
    if (r->state == SUBIMAGE_REMOVED) return GRX_FAIL(GRX_ERR_RANGE);
    // A new subimage has nothing in the file to load. For the others the state is SUBIMAGE_LOADED
    // before loadSubImage runs and stays so when that fails, so the format has to remember the
    // failure itself.
    if (r->state != SUBIMAGE_NEW) {
        r->state = SUBIMAGE_LOADED;
        GRX_CHECK(loadSubImage(index));
    }
    // Option text lasts for one selection: selecting again with null or empty text drops it.
    plat::GlobalFree(r->options);
    r->options = nullptr;
    if (text && *text && !(r->options = copyGlobalText(text))) return GRX_FAIL(GRX_ERR_MEMORY);
    current_ = index;
    return 0;
}

Status FormattedFileAccessor::setPixelType(const char*) { return 0; }

Status FormattedFileAccessor::getPixelType(const char** keyword) {
    REQUIRE_CURRENT(s);
    switch (s->pixelType) {
    case PT_BITONAL:
    case PT_GREY: *keyword = kSingle; return 0;
    case PT_PALETTE: *keyword = kPaletteColor; return 0;
    case PT_RGB: *keyword = kRgb; return 0;
    default: *keyword = nullptr; return GRX_FAIL(GRX_ERR_PIXEL_TYPE);
    }
}

// Only stored 1-bit data can be delivered at another depth. Depth 4 or 8 makes it grey and depth 1
// restores the stored type; 8-bit data asked for at 4 is refused.
Status FormattedFileAccessor::setDepth(std::int16_t d) {
    REQUIRE_CURRENT(s);
    if (s->state != SUBIMAGE_LOADED) return GRX_FAIL(GRX_ERR_RANGE);
    if (d != 1 && d != 4 && d != 8) return GRX_FAIL(GRX_ERR_PIXEL_TYPE);
    if (d == s->fileDepth) {
        s->pixelType = s->filePixelType;
    } else if (s->fileDepth == 1) {
        GRX_CHECK(ensureRowBuffer());
        s->pixelType = PT_GREY;
    } else {
        return GRX_FAIL(GRX_ERR_PIXEL_TYPE);
    }
    s->depth = d;
    return 0;
}

Status FormattedFileAccessor::getDepth(std::int16_t* bitsPerSample) {
    REQUIRE_CURRENT(s);
    *bitsPerSample = s->depth;
    return 0;
}

Status FormattedFileAccessor::getSize(std::int16_t* width, std::int16_t* height) {
    REQUIRE_CURRENT(s);
    // 32 bits, because the rounding term can push a width past 32767. The width rounds up and the
    // height down: 1001 by 1003 at depth 4 gives 251 by 250.
    std::int32_t w = s->width, h = s->height;
    // A bitonal subimage read as grey is reduced by the depth in both directions.
    if (s->fileDepth == 1 && s->depth > 1) {
        w = (w + s->depth - 1) / s->depth;
        h = h / s->depth;
    }
    *width = static_cast<std::int16_t>(w);
    *height = static_cast<std::int16_t>(h);
    return 0;
}

Status FormattedFileAccessor::setComponentMask(std::uint32_t mask) {
    REQUIRE_CURRENT(s);
    if (s->filePixelType == 0) return GRX_FAIL(GRX_ERR_RANGE);
    // With three samples the masks 1 to 7 pass and 8 is refused. The test for 32 samples guards
    // the shift, which is undefined from there on.
    if (singleSampleType(s->filePixelType) ? mask != 1
                                           : (mask == 0 || s->samples >= 32 || mask >= (1u << s->samples)))
        return GRX_FAIL(GRX_ERR_PIXEL_TYPE);
    s->componentMask = mask;
    return 0;
}

Status FormattedFileAccessor::getComponentMask(std::uint32_t* mask) {
    REQUIRE_CURRENT(s);
    *mask = s->componentMask;
    return 0;
}

Status FormattedFileAccessor::setPixelLayout(std::int16_t p, std::int16_t sampleStride) {
    REQUIRE_CURRENT(s);
    if (s->filePixelType == 0) return GRX_FAIL(GRX_ERR_RANGE);
    if (singleSampleType(s->filePixelType)) {
        if (p <= 0) return GRX_FAIL(GRX_ERR_PIXEL_TYPE);
        sampleStride = 1;
    } else {
        // Two arrangements pass. Interleaved RGB has pixel stride 3 for sample stride 1; separate
        // planes need a sample stride of one whole plane, 200 for a 10 by 20 image at pixel stride
        // 1. Three 16-bit factors can overflow 32 bits, hence 64.
        std::int64_t chunky = std::int64_t{sampleStride} * s->samples;
        std::int64_t planar = std::int64_t{p} * s->width * s->height;
        if (p != chunky && sampleStride != planar) return GRX_FAIL(GRX_ERR_PIXEL_TYPE);
    }
    s->pixelStride = p;
    s->sampleStride = sampleStride;
    return 0;
}

Status FormattedFileAccessor::getPixelLayout(std::int16_t* pixelStride, std::int16_t* sampleStride) {
    REQUIRE_CURRENT(s);
    *pixelStride = s->pixelStride;
    *sampleStride = s->sampleStride;
    return 0;
}

Status FormattedFileAccessor::getIdealBlockSize(std::int16_t* width, std::int16_t* height) {
    REQUIRE_CURRENT(s);
    std::int16_t w = 0, h = 0;
    getSize(&w, &h);
    std::int32_t bpr = 0;
    GRX_CHECK(getBytesPerRow(w, &bpr));
    // A row of 640 bytes gives 102 rows. A row size of 0 falls back to the full height instead of
    // dividing by zero.
    std::int32_t rows = bpr > 0 ? FFA_ROW_BUFFER_SIZE / bpr : h;
    // Stored 1-bit data gets a multiple of 8 rows: 640 pixels at depth 1 take 80 bytes, so 819
    // rows fit and 816 remain, still capped by the height.
    if (s->fileDepth == 1) rows -= rows % 8;
    // A row wider than the buffer still moves one row at a time; no block is empty.
    if (rows < 1) rows = 1;
    *width = w;
    *height = static_cast<std::int16_t>(rows < h ? rows : h);
    return 0;
}

// Single-sample rows are packed and rounded up to whole bytes, whatever the pixel stride: 10
// pixels take 2 bytes at depth 1 and 5 at depth 4. Ten RGB pixels at pixel stride 3 take 30.
Status FormattedFileAccessor::getBytesPerRow(std::int16_t width, std::int32_t* bytes) {
    REQUIRE_CURRENT(s);
    if (s->samples == 1)
        *bytes = static_cast<std::int32_t>((std::int64_t{width} * s->depth + 7) / 8);
    else
        *bytes = static_cast<std::int32_t>(std::int64_t{width} * s->pixelStride);
    return 0;
}

Status FormattedFileAccessor::getColorMapSize(std::int16_t* count) {
    REQUIRE_CURRENT(s);
    if (!mapType(s->pixelType)) return GRX_FAIL(GRX_ERR_PIXEL_TYPE);
    if (!s->colorMap || !s->colorMap->entries || s->colorMap->count <= 0) return GRX_FAIL(GRX_ERR_NO_COLORMAP);
    *count = s->colorMap->count;
    return 0;
}

// Asking for more entries than the map holds is no error: n is cut to the count without notice.
Status FormattedFileAccessor::getColorMap(ColorEntry* entries, std::int16_t n) {
    std::int16_t count = 0;
    GRX_CHECK(getColorMapSize(&count));
    if (n > count) n = count;
    if (n > 0) std::memcpy(entries, currentSubImage()->colorMap->entries, sizeof(ColorEntry) * static_cast<std::size_t>(n));
    return 0;
}

Status FormattedFileAccessor::setColorMap(const ColorEntry* entries, std::int16_t n) {
    REQUIRE_CURRENT(s);
    if (readOnly()) return GRX_FAIL(GRX_ERR_OPEN);
    if (!mapType(s->pixelType) || n < 0 || (n > 0 && !entries)) return GRX_FAIL(GRX_ERR_PIXEL_TYPE);
    // The old map goes first, so when memory runs out the record holds null and getColorMapSize
    // reports no colour map.
    freeColorMapBlock(s->colorMap);
    s->colorMap = newColorMapBlock(entries, n);
    if (!s->colorMap) return GRX_FAIL(GRX_ERR_MEMORY);
    dirtyFlags_ |= FFA_COLORMAP_CHANGED | FFA_TAGS_CHANGED;
    return 0;
}

Status FormattedFileAccessor::insertSubImage(std::int16_t index, std::int16_t width, std::int16_t height,
                                             const char* keyword, std::int16_t depth, const char* text) {
    dirtyFlags_ &= static_cast<std::uint16_t>(~FFA_NEW_SUBIMAGE);
    current_ = -1;
    int code = pixelTypeCode(keyword, depth);
    if (!(code & supportedTypes_) || code == 0) return GRX_FAIL(GRX_ERR_PIXEL_TYPE);
    if (readOnly()) return GRX_FAIL(GRX_ERR_OPEN);
    if (multiSubImage_ == 0 && count_ > 0) return GRX_FAIL(GRX_ERR_RANGE);
    // Subimages can only be appended, and the limit keeps count_ and capacity_ from overflowing.
    if (index != count_ || count_ == INT16_MAX) return GRX_FAIL(GRX_ERR_RANGE);
    // A stream format cannot hold an image without rows or columns.
    if (width < 1 || height < 1) return GRX_FAIL(GRX_ERR_RANGE);

    // Grows by one slot. A spare slot left by a removal or an undone insertion is used again
    // instead.
    if (count_ == capacity_) {
        auto* grown = static_cast<SubImageInfo**>(
            plat::GlobalAlloc(sizeof(SubImageInfo*) * static_cast<std::size_t>(capacity_ + 1)));
        if (!grown) return GRX_FAIL(GRX_ERR_MEMORY);
        if (subImages_) std::memcpy(grown, subImages_, sizeof(SubImageInfo*) * static_cast<std::size_t>(capacity_));
        plat::GlobalFree(subImages_);
        subImages_ = grown;
        ++capacity_;
    } else {
        freeRecord(subImages_[index]);  // a removed subimage's record
        subImages_[index] = nullptr;
    }
    SubImageInfo* r = newRecord();
    if (!r) return GRX_FAIL(GRX_ERR_MEMORY);
    subImages_[index] = r;
    ++count_;
    r->filePixelType = r->pixelType = static_cast<std::int16_t>(code);
    r->fileDepth = r->depth = depth;
    r->width = width;
    r->height = height;
    r->state = SUBIMAGE_NEW;

    Status st = 0;
    if (code == PT_RGB && depth == 8) {
        r->samples = 3;
        r->componentMask = 7;
        r->pixelStride = 3;
    } else if (!((code == PT_BITONAL && depth == 1) || ((code == PT_GREY || code == PT_PALETTE) && depth == 8))) {
        // The record is already in the list, so a refused pairing of type and depth goes through
        // the undo steps below.
        st = GRX_ERR_PIXEL_TYPE;
    }
    // The state is already SUBIMAGE_NEW, so nothing is loaded; this stores the option text and
    // sets current_ for newSubImage.
    if (st == 0) st = selectSubImage(index, text);
    if (st == 0) {
        outStream_ = stream_;
        st = newSubImage();
        if (st == 0) {
            dirtyFlags_ |= FFA_NEW_SUBIMAGE;
            return 0;
        }
    }
    // The format releases its part while the record still exists, then the record goes. capacity_
    // stays, so the next insertion reuses the slot.
    freeSubImage(index);
    freeRecord(subImages_[index]);
    subImages_[index] = nullptr;
    --count_;
    outStream_ = nullptr;
    current_ = -1;
    return GRX_FAIL(st);
}

// Only the last subimage can go, and nothing is written here: a format has to act on FFA_REMOVED
// before the base syncAccessor clears it. The record stays past count_ until an insertion or the
// destructor frees it.
Status FormattedFileAccessor::removeSubImage(std::int16_t index) {
    current_ = -1;
    if (!(openFlags_ & STREAM_READWRITE) || !subImages_) return GRX_FAIL(GRX_ERR_OPEN);
    if (index != count_ - 1 || index < 0) return GRX_FAIL(GRX_ERR_RANGE);
    SubImageInfo*& r = subImages_[index];
    if (!r && !(r = newRecord())) return GRX_FAIL(GRX_ERR_MEMORY);
    freeSubImage(index);
    r->state = SUBIMAGE_REMOVED;
    dirtyFlags_ |= FFA_REMOVED;
    --count_;
    return 0;
}

Status FormattedFileAccessor::setProgressCheck(ProgressCheck check) {
    progressCheck_ = check;
    return 0;
}

// Having no tags is a success with an empty list.
Status FormattedFileAccessor::getTagList(std::int16_t** list, std::int16_t* count) {
    *list = nullptr;
    *count = 0;
    return 0;
}

Status FormattedFileAccessor::getTag(std::int16_t, void*) { return GRX_FAIL(GRX_ERR_UNSUPPORTED); }
Status FormattedFileAccessor::setTag(std::int16_t, void*) { return GRX_FAIL(GRX_ERR_UNSUPPORTED); }
// Formats without raw data answer 5 without recording it: callers try raw data first and fall
// back to pixel rows.
Status FormattedFileAccessor::getRawData(void*, std::int32_t, std::int32_t*) { return GRX_ERR_OPEN; }
Status FormattedFileAccessor::putRawData(const void*, std::int32_t) { return GRX_ERR_OPEN; }

}  // namespace grx
