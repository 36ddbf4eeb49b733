/*
 * Gives row access to image files through a cache that each sub-image keeps partly in memory and
 * partly in a temporary file. Stored rows are read from the image file in file order when first
 * needed, and pixel puts change only cached rows. A sync writes all sub-images to a temporary
 * through AtomicSave and commits it in place of the old file. Headers and rows are read and
 * written by format hooks such as readRow, putRow and fileRowOf. Pixel operations work on the
 * current sub-image, so selecting or inserting one comes first.
 */
#include "source/grx/formats/file_accessor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/kernel/files.h"
#include "platform/kernel/memory.h"
#include "platform/kernel/settings.h"
#include "source/grx/frame/tempfiles.h"
#include "source/grx/model/blit.h"
#include "source/grx/streams/imagename.h"

namespace grx {

static constexpr const char* kModule = "file_acc";

namespace {

constexpr std::size_t kOutputPiece = 65536;
unsigned g_cacheCounter = 0;

void freeColorMap(ColorMapBlock*& map) {
    freeColorMapBlock(map);
    map = nullptr;
}

// Loops because pread may deliver fewer bytes than asked for, and a signal may interrupt it.
// Reaching the end of the file is a success that leaves the rest of p as it was, which is how
// untouched rows of a new image are read.
bool readAt(int fd, std::uint8_t* p, std::size_t n, off_t at) {
    while (n > 0) {
        ssize_t done = ::pread(fd, p, n, at);
        if (done < 0 && errno == EINTR) continue;
        if (done < 0) return false;
        if (done == 0) return true;  // bytes never written stay zero
        p += done;
        at += done;
        n -= static_cast<std::size_t>(done);
    }
    return true;
}

// Continues after partial writes. A result of 0 counts as failure, since retrying it could loop
// forever.
bool writeAt(int fd, const std::uint8_t* p, std::size_t n, off_t at) {
    while (n > 0) {
        ssize_t done = ::pwrite(fd, p, n, at);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return false;
        p += done;
        at += done;
        n -= static_cast<std::size_t>(done);
    }
    return true;
}

// A cache file of its own in the swap directory: I_<pid>_<n>, created exclusively, 0600.
int createCacheFile(std::string* path) {
    std::string dir = swapDirectory();
    if (dir.empty()) dir = ".";
    // Only a name that is already taken leads to another try; any other error returns at once. The
    // counter is shared by the whole process, so accessors open at the same time get different
    // names.
    for (int attempt = 0; attempt < 100; ++attempt) {
        *path = dir + "/I_" + std::to_string(::getpid()) + "_" + std::to_string(g_cacheCounter++);
        int fd = plat::createExclusive(*path);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

}  // namespace

FileAccessor::FileAccessor(const char* name, const char* mode, Status* status) {
    // Gives the code below a place to write when the caller passes no status.
    Status ignored = 0;
    if (!status) status = &ignored;
    *status = 0;
    int flags = 0;
    const char* runtimeMode = nullptr;
    if (mode && std::strcmp(mode, "r") == 0) {
        mode_ = Mode::kRead, flags = O_RDONLY, runtimeMode = "rb";
    } else if (mode && std::strcmp(mode, "w") == 0) {
        mode_ = Mode::kWrite, flags = O_WRONLY | O_CREAT | O_EXCL, runtimeMode = "wb";
    } else if (mode && std::strcmp(mode, "w!") == 0) {
        // Not cut here: the old file stays until a sync has put the new one in its place.
        mode_ = Mode::kOverwrite, flags = O_WRONLY | O_CREAT, runtimeMode = "wb";
    } else if (mode && std::strcmp(mode, "rw") == 0) {
        mode_ = Mode::kReadWrite, flags = O_RDWR, runtimeMode = "r+b";
    } else {
        *status = GRX_FAIL(GRX_ERR_NOT_FOUND);
        return;
    }
    // These formats work on paths only; a descriptor's bytes are no file name.
    if (!name || imageNameKind(name) != 0 || !*name) {
        *status = GRX_FAIL(GRX_ERR_OPEN);
        return;
    }
    path_ = plat::toLinuxPath(name);
    // "w" refuses an existing file through O_EXCL, while "w!" opens it without truncating it.
    int fd = ::open(path_.c_str(), flags | O_CLOEXEC, 0666);
    if (fd < 0) {
        *status = GRX_FAIL(GRX_ERR_OPEN);
        return;
    }
    struct stat st{};
    // Only regular files are accepted. Until fdopen succeeds the descriptor must be closed by
    // hand; after that it belongs to image_ and fclose closes it.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !(image_ = ::fdopen(fd, runtimeMode))) {
        ::close(fd);
        *status = GRX_FAIL(GRX_ERR_OPEN);
        return;
    }
    // Nothing is ever read from or written to a file that a sync replaces whole.
    if (cutsFile()) closeImage();
}

// By now any overrides of a derived class are out of reach, so a format whose overrides write the
// file has to call closeFileAccessor from its own destructor. closed_ then makes this call do
// nothing.
FileAccessor::~FileAccessor() { closeFileAccessor(); }

void FileAccessor::closeImage() {
    if (image_) std::fclose(image_);
    image_ = nullptr;
}

// The sync comes first because it still reads rows, options and colour maps from the records. Its
// status is not passed on, so a caller that needs to know whether the save worked must call
// syncAccessor before closing.
void FileAccessor::closeFileAccessor() {
    if (closed_) return;
    closed_ = true;
    syncAccessor();
    for (FileSubImage& s : records_) freeRecord(s);
    records_.clear();
    closeImage();
}

void FileAccessor::freeRecord(FileSubImage& s) {
    plat::GlobalFree(s.options);
    s.options = nullptr;
    freeColorMap(s.colorMap);
    // Only rows flagged as in memory own a block; the others exist in the cache file or have not
    // been read yet.
    for (RowEntry& e : s.rows)
        if (e.flags & ROW_IN_MEMORY) plat::GlobalFree(e.data);
    s.rows.clear();
    if (s.cacheHandle >= 0) {
        ::close(s.cacheHandle);
        plat::deleteFile(s.cachePath);
    }
    s.cacheHandle = -1;
}

// Takes wide types so that sizes from a header can be checked before they are narrowed to the
// 16-bit fields of a record.
Status FileAccessor::checkStoredSize(std::int32_t width, std::int32_t height, std::int64_t rowBytes) {
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide || rowBytes > kMaxRowBytes)
        return GRX_FAIL(GRX_ERR_FORMAT);
    return 0;
}

// Replaces the whole list with one blank record without calling freeRecord, so it must run while
// no record owns memory or a cache file.
void FileAccessor::addStoredRecord() {
    records_.assign(1, FileSubImage{});
    count_ = 1;
    haveRecords_ = true;
}

// Declares s and may return from the enclosing method, so it belongs at the top of methods
// returning Status. Records without a valid selection give GRX_ERR_RANGE, no records at all
// GRX_ERR_NO_IMAGE.
#define REQUIRE_CURRENT(s)                                     \
    FileSubImage* s = currentSubImage();                       \
    if (!s) return GRX_FAIL(haveRecords_ ? GRX_ERR_RANGE : GRX_ERR_NO_IMAGE)

Status FileAccessor::getCount(std::int16_t* count) {
    *count = count_;
    return 0;
}

// Reads the header of a stored image on its first selection, and creates the cache file and row
// table when they are missing. Selecting the same image again keeps its cached rows. current_
// moves only after the header, cache file and options have succeeded, so those failures keep the
// previous selection.
Status FileAccessor::selectSubImage(std::int16_t index, const char* text) {
    if (index < 0 || index >= count_) return GRX_FAIL(GRX_ERR_RANGE);
    if (!haveRecords_) return GRX_FAIL(GRX_ERR_NO_IMAGE);
    FileSubImage& s = records_[static_cast<std::size_t>(index)];
    if (!(s.flags & (SUB_NEW | SUB_LOADED))) GRX_CHECK(readImgHeader(index));
    s.depth = s.filePixelType == PT_BITONAL ? 1 : 8;
    s.pixelType = s.filePixelType;
    if (s.cacheHandle < 0) {
        s.cacheHandle = createCacheFile(&s.cachePath);
        if (s.cacheHandle < 0) return GRX_FAIL(GRX_ERR_IO);
        s.rowsInMemory = 0;
        s.loadCursor = 0;
    }
    // writeSubImage passes the record's own options back in, and the pointer comparison leaves
    // them alone. Otherwise the copy is made before the old text is freed, so a lack of memory
    // keeps the old options; a null text clears them.
    if (text != s.options) {
        char* copy = nullptr;
        if (text && !(copy = copyGlobalText(text))) return GRX_FAIL(GRX_ERR_MEMORY);
        plat::GlobalFree(s.options);
        s.options = copy;
    }
    if (!(s.flags & SUB_NEW)) s.flags |= SUB_LOADED;
    std::int16_t old = current_;
    current_ = index;
    if (s.rows.empty()) {
        try {
            // Rows of a new image start as already in the cache file although nothing was written
            // there, so they read as the end of that file. Rows of a stored image start as
            // pending, which makes cacheLine fetch them from the image file.
            s.rows.assign(static_cast<std::size_t>(s.height),
                          RowEntry{static_cast<std::uint16_t>((s.flags & SUB_NEW) ? ROW_IN_CACHE : ROW_PENDING), nullptr});
        } catch (const std::bad_alloc&) {
            current_ = old;
            return GRX_FAIL(GRX_ERR_MEMORY);
        }
    }
    return 0;
}

// For RGB this also restores the packed layout with all three samples selected. Since setPixelType
// and setDepth both come through here, a caller's own component mask or pixel layout has to be set
// after them.
Status FileAccessor::setLayout(FileSubImage& s) {
    if (s.filePixelType == PT_BITONAL && s.depth == 1) {
        s.samples = 1;
    } else if ((s.filePixelType == PT_GREY || s.filePixelType == PT_PALETTE) && s.depth == 8) {
        s.samples = 1;
    } else if (s.filePixelType == PT_RGB && s.depth == 8) {
        s.samples = 3;
        s.componentMask = 7;
        s.sampleStride = 1;
        s.pixelStride = 3;
    } else {
        return GRX_FAIL(GRX_ERR_PIXEL_TYPE);
    }
    return 0;
}

Status FileAccessor::setPixelType(const char* keyword) {
    REQUIRE_CURRENT(s);
    int code = pixelTypeCode(keyword, s->depth);
    if (code == 0) return 0;
    // Nothing is converted: the only type accepted is the one the file has.
    if (code != s->filePixelType) return GRX_FAIL(GRX_ERR_PIXEL_TYPE);
    GRX_CHECK(setLayout(*s));
    return 0;
}

Status FileAccessor::getPixelType(const char** keyword) {
    REQUIRE_CURRENT(s);
    // Bitonal and grey share one keyword; getDepth tells them apart with 1 or 8.
    switch (s->filePixelType) {
    case PT_BITONAL:
    case PT_GREY: *keyword = kSingle; return 0;
    case PT_PALETTE: *keyword = kPaletteColor; return 0;
    case PT_RGB: *keyword = kRgb; return 0;
    default: *keyword = nullptr; return GRX_FAIL(GRX_ERR_PIXEL_TYPE);
    }
}

Status FileAccessor::setDepth(std::int16_t d) {
    REQUIRE_CURRENT(s);
    if (d != (s->filePixelType == PT_BITONAL ? 1 : 8)) return GRX_FAIL(GRX_ERR_PIXEL_TYPE);
    s->depth = d;
    GRX_CHECK(setLayout(*s));
    return 0;
}

Status FileAccessor::getDepth(std::int16_t* bitsPerSample) {
    REQUIRE_CURRENT(s);
    *bitsPerSample = s->fileDepth;
    return 0;
}

Status FileAccessor::getSize(std::int16_t* width, std::int16_t* height) {
    REQUIRE_CURRENT(s);
    *width = s->width;
    *height = s->height;
    return 0;
}

Status FileAccessor::setComponentMask(std::uint32_t mask) {
    REQUIRE_CURRENT(s);
    if (s->filePixelType == 0) return GRX_FAIL(GRX_ERR_NO_IMAGE);
    // Bit i of the mask selects sample i of an RGB pixel, so 5 moves samples 0 and 2 and leaves
    // sample 1 alone. Images with one sample accept only 1.
    if (s->filePixelType == PT_RGB ? (mask < 1 || mask > 7) : mask != 1) return GRX_FAIL(GRX_ERR_PIXEL_TYPE);
    s->componentMask = mask;
    return 0;
}

Status FileAccessor::getComponentMask(std::uint32_t* mask) {
    REQUIRE_CURRENT(s);
    *mask = s->componentMask;
    return 0;
}

Status FileAccessor::setPixelLayout(std::int16_t p, std::int16_t sampleStride) {
    REQUIRE_CURRENT(s);
    if (s->filePixelType != PT_RGB) sampleStride = 1;
    if (p <= 0 || sampleStride <= 0) return GRX_FAIL(GRX_ERR_PIXEL_TYPE);
    s->pixelStride = p;
    s->sampleStride = sampleStride;
    return 0;
}

Status FileAccessor::getPixelLayout(std::int16_t* pixelStride, std::int16_t* sampleStride) {
    REQUIRE_CURRENT(s);
    *pixelStride = s->pixelStride;
    *sampleStride = s->sampleStride;
    return 0;
}

Status FileAccessor::getIdealBlockSize(std::int16_t* width, std::int16_t* height) {
    REQUIRE_CURRENT(s);
    std::int32_t bpr = s->bytesPerRow();
    std::int32_t rows = bpr > 0 ? kMaxRowBytes / bpr : s->height;
    // Bitonal blocks are cut to a multiple of 8 rows: if 53 rows fit, 48 are suggested. If fewer
    // than 8 fit this gives 0, which the next line raises to 1.
    if (s->depth == 1) rows -= rows % 8;
    if (rows < 1) rows = 1;
    *width = s->width;
    *height = static_cast<std::int16_t>(rows < s->height ? rows : s->height);
    return 0;
}

// Measures a row of the given width, not of the image: 9 bitonal pixels need 2 bytes, and 10 RGB
// pixels need 30.
Status FileAccessor::getBytesPerRow(std::int16_t width, std::int32_t* bytes) {
    REQUIRE_CURRENT(s);
    if (s->depth == 1)
        *bytes = (std::int32_t{width} + 7) / 8;
    else if (s->depth == 8)
        *bytes = std::int32_t{width} * s->samples;
    else
        return GRX_FAIL(GRX_ERR_PIXEL_TYPE);
    return 0;
}

// Writes out the row it evicts unless the cache file already holds the same bytes.
Status FileAccessor::evictRow(FileSubImage& s) {
    std::int32_t h = s.height, bpr = s.bytesPerRow();
    for (std::int32_t n = 0; n < h; ++n) {
        std::int32_t r = (s.evictCursor + n) % h;
        RowEntry& e = s.rows[static_cast<std::size_t>(r)];
        if (!(e.flags & ROW_IN_MEMORY)) continue;
        s.evictCursor = static_cast<std::int16_t>((r + 1) % h);
        // The memory is freed only after the write has succeeded, so a failed write does not lose
        // the row.
        if (!(e.flags & ROW_IN_CACHE) || (e.flags & ROW_DIRTY)) {
            if (!writeAt(s.cacheHandle, e.data, static_cast<std::size_t>(bpr), off_t{r} * bpr)) return GRX_FAIL(GRX_ERR_IO);
        }
        plat::GlobalFree(e.data);
        e.data = nullptr;
        // ROW_CHANGED survives because it concerns the image file, while ROW_DIRTY is dropped
        // because the cache file now holds these bytes.
        e.flags = static_cast<std::uint16_t>((e.flags & ROW_CHANGED) | ROW_IN_CACHE);
        --s.rowsInMemory;
        return 0;
    }
    return 0;
}

// Returns a pointer into the cache, valid only until a later call evicts the row, so callers
// finish with one row before asking for the next. Pending rows are loaded from the image file,
// evicted ones come back from the cache file.
Status FileAccessor::cacheLine(FileSubImage& s, std::int32_t row, std::uint8_t** bytes) {
    std::int32_t bpr = s.bytesPerRow();
    // The row hooks count bitonal rows in pixels and all others in bytes.
    std::int32_t rowLength = s.depth == 1 ? s.width : bpr;
    RowEntry& wanted = s.rows[static_cast<std::size_t>(row)];
    // Since the file is read sequentially, reaching one row loads those stored before it. In a
    // file stored top row first, asking for row 5 with loadCursor at 2 loads rows 2 to 5; the
    // earlier ones stay cached for later calls.
    while (wanted.flags & ROW_PENDING) {
        // The stored rows come in file order, each once.
        if (!image_ || s.loadCursor >= s.height) return GRX_FAIL(GRX_ERR_IO);
        std::int32_t r = fileRowOf(s.loadCursor);
        if (r < 0 || r >= s.height) return GRX_FAIL(GRX_ERR_TYPE);
        RowEntry& e = s.rows[static_cast<std::size_t>(r)];
        if (s.rowsInMemory >= kCachedRows) GRX_CHECK(evictRow(s));
        auto* data = static_cast<std::uint8_t*>(plat::GlobalAlloc(static_cast<std::size_t>(bpr)));
        if (!data) return GRX_FAIL(GRX_ERR_MEMORY);
        Status st = readRow(rowLength, data);
        if (st != 0) {
            plat::GlobalFree(data);
            return GRX_FAIL(st);
        }
        e.data = data;
        // ROW_IN_CACHE is not set yet, so evictRow will write this row out even if nobody changes
        // it.
        e.flags = ROW_IN_MEMORY;
        ++s.rowsInMemory;
        ++s.loadCursor;
    }
    if ((wanted.flags & ROW_IN_CACHE) && !(wanted.flags & ROW_IN_MEMORY)) {
        if (s.rowsInMemory >= kCachedRows) GRX_CHECK(evictRow(s));
        auto* data = static_cast<std::uint8_t*>(plat::GlobalAlloc(static_cast<std::size_t>(bpr)));
        if (!data) return GRX_FAIL(GRX_ERR_MEMORY);
        if (!readAt(s.cacheHandle, data, static_cast<std::size_t>(bpr), off_t{row} * bpr)) {
            plat::GlobalFree(data);
            return GRX_FAIL(GRX_ERR_IO);
        }
        wanted.data = data;
        // Memory and cache file now agree, so evicting this row again costs no write unless a put
        // marks it dirty.
        wanted.flags = static_cast<std::uint16_t>((wanted.flags | ROW_IN_MEMORY) & ~ROW_DIRTY);
        ++s.rowsInMemory;
    }
    if (!(wanted.flags & ROW_IN_MEMORY)) return GRX_FAIL(GRX_ERR_TYPE);
    *bytes = wanted.data;
    return 0;
}

Status FileAccessor::transferRect(bool put, GrxRect rect, std::uint8_t* buffer, std::int32_t bytesPerBufferRow,
                                  std::int16_t firstBufferColumn, std::int16_t firstBufferRow) {
    REQUIRE_CURRENT(s);
    // Putting needs a mode that may write, and getting is refused in the modes whose file a sync
    // replaces whole.
    if (put ? readOnly() : cutsFile()) return GRX_FAIL(GRX_ERR_OPEN);
    if (!haveRecords_ || s->rows.empty() || s->cacheHandle < 0) return GRX_FAIL(GRX_ERR_NO_IMAGE);
    if (rect.x < 0 || rect.y < 0 || rect.width < 0 || rect.height < 0 || rect.x + rect.width > s->width ||
        rect.y + rect.height > s->height)
        return GRX_FAIL(GRX_ERR_RECT);
    // Set before the first row moves, so a put that stops halfway still has its finished rows
    // saved by the next sync.
    if (put) modified_ = true;
    const std::int32_t bits = s->depth * s->samples;
    // Packed RGB with all samples, and every other type, can be copied as one run of bits per row.
    // For RGB at x = 10 the run starts at bit 240. Other RGB layouts are copied sample by sample.
    const bool whole = s->filePixelType != PT_RGB ||
                       (s->pixelStride == s->samples && s->sampleStride == 1 && s->componentMask == 7);
    for (std::int32_t i = 0; i < rect.height; ++i) {
        // Asked before each row. A nonzero answer stops the transfer, and the rows already moved
        // are not undone.
        if (progressCheck_ && progressCheck_(static_cast<std::int16_t>(i), rect.height) != 0)
            return GRX_FAIL(GRX_ERR_ABORTED);
        std::uint8_t* row = nullptr;
        GRX_CHECK(cacheLine(*s, rect.y + i, &row));
        std::uint8_t* line = buffer + std::int64_t{firstBufferRow + i} * bytesPerBufferRow;
        if (whole) {
            std::int32_t n = rect.width * bits;
            if (put)
                bitBlt(row, rect.x * bits, line, firstBufferColumn * bits, n, ROP_COPY);
            else
                bitBlt(line, firstBufferColumn * bits, row, rect.x * bits, n, ROP_COPY);
        } else {
            for (std::int32_t j = 0; j < rect.width; ++j) {
                std::uint8_t* pixel = row + std::int64_t{rect.x + j} * 3;
                std::uint8_t* theirs = line + std::int64_t{firstBufferColumn + j} * s->pixelStride;
                for (int c = 0; c < 3; ++c) {
                    // Samples outside the mask keep their old value in the destination, in the row
                    // for a put and in the caller's buffer for a get.
                    if (!(s->componentMask & (1u << c))) continue;
                    if (put)
                        pixel[c] = theirs[c * s->sampleStride];
                    else
                        theirs[c * s->sampleStride] = pixel[c];
                }
            }
        }
        // ROW_DIRTY makes the next eviction rewrite the cache file; ROW_CHANGED stays until
        // writeSubImage has passed the row to putRow.
        if (put) s->rows[static_cast<std::size_t>(rect.y + i)].flags |= ROW_CHANGED | ROW_DIRTY;
    }
    return 0;
}

Status FileAccessor::getRect(GrxRect rect, void* buffer, std::int32_t bytesPerBufferRow,
                             std::int16_t firstBufferColumn, std::int16_t firstBufferRow) {
    GRX_CHECK(transferRect(false, rect, static_cast<std::uint8_t*>(buffer), bytesPerBufferRow, firstBufferColumn,
                           firstBufferRow));
    return 0;
}

Status FileAccessor::putRect(GrxRect rect, const void* buffer, std::int32_t bytesPerBufferRow,
                             std::int16_t firstBufferColumn, std::int16_t firstBufferRow) {
    // Only the cached rows are written; the caller's buffer is read.
    GRX_CHECK(transferRect(true, rect, static_cast<std::uint8_t*>(const_cast<void*>(buffer)), bytesPerBufferRow,
                           firstBufferColumn, firstBufferRow));
    return 0;
}

Status FileAccessor::getColorMapSize(std::int16_t* count) {
    REQUIRE_CURRENT(s);
    if (s->filePixelType != PT_PALETTE) return GRX_FAIL(GRX_ERR_PIXEL_TYPE);
    if (!s->colorMap || !s->colorMap->entries || s->colorMap->count <= 0) return GRX_FAIL(GRX_ERR_NO_COLORMAP);
    *count = s->colorMap->count;
    return 0;
}

// getColorMapSize does the checks on selection, type and presence, so the map can be used below
// without testing it again.
Status FileAccessor::getColorMap(ColorEntry* entries, std::int16_t n) {
    std::int16_t count = 0;
    GRX_CHECK(getColorMapSize(&count));
    if (n > count) n = count;
    if (n > 0) std::memcpy(entries, currentSubImage()->colorMap->entries, sizeof(ColorEntry) * static_cast<std::size_t>(n));
    return 0;
}

Status FileAccessor::setColorMap(const ColorEntry* entries, std::int16_t n) {
    REQUIRE_CURRENT(s);
    if (readOnly()) return GRX_FAIL(GRX_ERR_OPEN);
    if (s->filePixelType != PT_PALETTE || n < 0 || (n > 0 && !entries)) return GRX_FAIL(GRX_ERR_PIXEL_TYPE);
    // Built before the old map is freed, so a lack of memory leaves the old colours in place.
    ColorMapBlock* map = newColorMapBlock(entries, n);
    if (!map) return GRX_FAIL(GRX_ERR_MEMORY);
    freeColorMap(s->colorMap);
    s->colorMap = map;
    modified_ = true;
    return 0;
}

// Appends only: index must equal the current count, and a format limited to one image refuses a
// second. The record is added first because the select and set calls work on records; if any of
// them or newImgHeader fails, the record is removed again.
Status FileAccessor::insertSubImage(std::int16_t index, std::int16_t width, std::int16_t height,
                                    const char* keyword, std::int16_t depth, const char* text) {
    int code = pixelTypeCode(keyword, depth);
    // The type code is tested as a bit against the set of types that the format supports.
    if (code == 0 || !(code & supportedTypes_)) return GRX_FAIL(GRX_ERR_PIXEL_TYPE);
    if (readOnly()) return GRX_FAIL(GRX_ERR_OPEN);
    std::int16_t count = count_ < 0 ? 0 : count_;
    if (multiSubImage_ == 0 && count > 0) return GRX_FAIL(GRX_ERR_RANGE);
    if (index != count) return GRX_FAIL(GRX_ERR_RANGE);
    // Sizes of 0, negative sizes and rows the model cannot move are refused before anything is built.
    std::int64_t rowBytes = depth == 1 ? (std::int64_t{width} + 7) / 8 : std::int64_t{width} * (code == PT_RGB ? 3 : 1);
    if (width < 1 || height < 1 || rowBytes > kMaxRowBytes) return GRX_FAIL(GRX_ERR_RANGE);

    FileSubImage r;
    r.filePixelType = r.pixelType = static_cast<std::int16_t>(code);
    r.componentMask = 1;
    r.sampleStride = 0;
    r.pixelStride = 1;
    r.fileDepth = r.depth = depth;
    r.width = width;
    r.height = height;
    // Must be set before selectSubImage, which would otherwise try to read this image's header
    // from the file.
    r.flags = SUB_NEW;
    records_.push_back(r);
    count_ = static_cast<std::int16_t>(count + 1);
    bool hadRecords = haveRecords_;
    haveRecords_ = true;
    Status st = selectSubImage(index, text);
    if (st == 0) st = setPixelType(keyword);
    if (st == 0) st = setDepth(depth);
    if (st == 0) st = newImgHeader();
    if (st == 0) {
        records_[static_cast<std::size_t>(index)].flags |= SUB_LOADED;
        modified_ = true;
        return 0;
    }
    // Undoes the insertion, including the cache file and options that selectSubImage may have
    // created. The earlier selection is not restored, so the caller has to select an image again.
    freeRecord(records_.back());
    records_.pop_back();
    count_ = count;
    haveRecords_ = hadRecords;
    current_ = -1;
    return GRX_FAIL(st);
}

// Later images move down by one index, so the selection is cleared rather than left pointing at a
// different image.
Status FileAccessor::removeSubImage(std::int16_t index) {
    if (index < 0 || index >= count_) return GRX_FAIL(GRX_ERR_RANGE);
    if (readOnly() || !haveRecords_) return GRX_FAIL(GRX_ERR_OPEN);
    freeRecord(records_[static_cast<std::size_t>(index)]);
    records_.erase(records_.begin() + index);
    --count_;
    modified_ = true;
    current_ = -1;
    return 0;
}

Status FileAccessor::setProgressCheck(ProgressCheck check) {
    progressCheck_ = check;
    return 0;
}

Status FileAccessor::getTagList(std::int16_t** list, std::int16_t* count) {
    *list = nullptr;
    *count = 0;
    return 0;
}

Status FileAccessor::getTag(std::int16_t, void*) { return GRX_FAIL(GRX_ERR_UNSUPPORTED); }
Status FileAccessor::setTag(std::int16_t, void*) { return GRX_FAIL(GRX_ERR_UNSUPPORTED); }
// No raw data: callers try it first and fall back to pixel rows, so it is not recorded.
Status FileAccessor::getRawData(void*, std::int32_t, std::int32_t*) { return GRX_ERR_OPEN; }
Status FileAccessor::putRawData(const void*, std::int32_t) { return GRX_ERR_OPEN; }

// The buffer is emptied even after a failure, and outFailed_ then stays set until the next
// syncAll, so later output is refused and no file with a gap can be committed.
bool FileAccessor::flushOutput() {
    if (!output_) return false;
    if (!outBuffer_.empty()) {
        if (AtomicSave::stepFails(AtomicSave::kWrite)) outFailed_ = true;
        const std::uint8_t* p = outBuffer_.data();
        std::size_t n = outBuffer_.size();
        while (!outFailed_ && n > 0) {
            ssize_t done = ::write(output_->fd(), p, n);
            if (done < 0 && errno == EINTR) continue;
            if (done <= 0) outFailed_ = true;
            else p += done, n -= static_cast<std::size_t>(done);
        }
        outBuffer_.clear();
    }
    return !outFailed_;
}

// True may only mean that the bytes were buffered; a write error can show up later, at a flush.
// With 65000 bytes waiting, adding 1000 passes the 65536 limit and writes out all 66000.
bool FileAccessor::writeOutput(const void* bytes, std::size_t n) {
    if (!output_ || outFailed_) return false;
    auto* p = static_cast<const std::uint8_t*>(bytes);
    outBuffer_.insert(outBuffer_.end(), p, p + n);
    return outBuffer_.size() < kOutputPiece || flushOutput();
}

bool FileAccessor::writeOutputText(const char* text) { return writeOutput(text, std::strlen(text)); }

Status FileAccessor::writeFlush() { return flushOutput() ? 0 : GRX_FAIL(GRX_ERR_IO); }

// Rows go out in the order the format stores them, as given by fileRowOf. cacheLine may still read
// pending rows from the old file here, so that file has to stay open throughout.
Status FileAccessor::writeSubImage(std::int16_t index) {
    FileSubImage& s = records_[static_cast<std::size_t>(index)];
    GRX_CHECK(selectSubImage(index, s.options));
    if (s.pixelType == 0 || s.cacheHandle < 0) return GRX_FAIL(GRX_ERR_OPEN);
    GRX_CHECK(putImgHeader());
    std::int32_t rowLength = s.depth == 1 ? s.width : s.bytesPerRow();
    for (std::int32_t r = 0; r < s.height; ++r) {
        std::int32_t row = fileRowOf(r);
        std::uint8_t* bytes = nullptr;
        GRX_CHECK(cacheLine(s, row, &bytes));
        GRX_CHECK(putRow(rowLength, bytes));
        // Concerns the image file only; ROW_DIRTY stays, since the cache file may still lack these
        // bytes.
        s.rows[static_cast<std::size_t>(row)].flags &= static_cast<std::uint16_t>(~ROW_CHANGED);
    }
    GRX_CHECK(writeFlush());
    return 0;
}

// Each sub-image is rewritten, changed or not, because the new file replaces the old one as a
// whole. With no images nothing is written, not even a file header. If the commit fails, modified_
// stays set and the rows are still cached, so a later sync can try again.
Status FileAccessor::syncAll() {
    AtomicSave save;
    if (save.begin(path_, "IMG_") < 0) return GRX_FAIL(GRX_ERR_IO);
    output_ = &save;
    outFailed_ = false;
    outBuffer_.clear();
    outBuffer_.reserve(kOutputPiece);
    Status st = count_ > 0 ? putFileHeader() : 0;
    std::int16_t old = current_;
    for (std::int16_t i = 0; st == 0 && i < count_; ++i) st = writeSubImage(i);
    // writeSubImage selects each image in turn, so the caller's selection is put back.
    current_ = old;
    if (st == 0 && !flushOutput()) st = GRX_FAIL(GRX_ERR_IO);
    output_ = nullptr;
    outBuffer_.clear();
    outBuffer_.shrink_to_fit();
    if (st != 0) return GRX_FAIL(st);  // the save removes its temporary; the file stays as it was
    // Every row is in the cache now: the old file is no longer needed.
    closeImage();
    if (!save.commit()) return GRX_FAIL(GRX_ERR_IO);
    modified_ = false;
    return 0;
}

// Also after an earlier sync has closed the image file: the rows live on in the cache, and rows
// put since then are written as well.
Status FileAccessor::syncAccessor() {
    if (!haveRecords_ || readOnly()) return 0;
    // A writable file that is not in a replacing mode and has no images counts as changed, so the
    // save runs and leaves it empty.
    if (!cutsFile() && count_ <= 0) modified_ = true;
    if (!modified_) return 0;
    GRX_CHECK(syncAll());
    return 0;
}

}  // namespace grx
