#include "source/grx/model/cache.h"

#include <algorithm>

#include "source/grx/frame/globalnew.h"
#include "source/grx/model/accessor.h"
#include "source/grx/model/pixelarray.h"
#include "source/grx/model/swapfile.h"

namespace grx {
namespace {
constexpr const char* kModule = "cache";

// Attempts at building an array, each failed one evicting the oldest idle block first.
constexpr int kArrayAttempts = 4;

struct BlockCache {
    CacheEntry* head = nullptr;  // oldest
    CacheEntry* tail = nullptr;  // newest
    std::int32_t count = 0;
    std::uint32_t totalBytes = 0;
    std::uint32_t limit = kDefaultCacheLimit;
} cache;

std::uint32_t entryBytes(const CacheEntry* e) {
    return e->geometry->blockBytes > 0 ? static_cast<std::uint32_t>(e->geometry->blockBytes) : 0;
}

void unlist(CacheEntry* e) {
    if (!e->listed) return;
    if (e->prev)
        e->prev->next = e->next;
    else
        cache.head = e->next;
    if (e->next)
        e->next->prev = e->prev;
    else
        cache.tail = e->prev;
    e->prev = e->next = nullptr;
    e->listed = false;
    --cache.count;
    cache.totalBytes -= entryBytes(e);
}

void appendNewest(CacheEntry* e) {
    e->prev = cache.tail;
    e->next = nullptr;
    if (cache.tail)
        cache.tail->next = e;
    else
        cache.head = e;
    cache.tail = e;
    e->listed = true;
    ++cache.count;
    cache.totalBytes += entryBytes(e);
}

void insertOldest(CacheEntry* e) {
    e->prev = nullptr;
    e->next = cache.head;
    if (cache.head)
        cache.head->prev = e;
    else
        cache.tail = e;
    cache.head = e;
    e->listed = true;
    ++cache.count;
    cache.totalBytes += entryBytes(e);
}

// Evicts the oldest idle block. One whose changes could not be written stays the oldest, in
// memory and counted, so the next trim tries it again and nothing is lost.
Status evictOldest() {
    CacheEntry* victim = cache.head;
    if (!victim) return 0;
    unlist(victim);
    Status s = evict(victim);
    if (s != 0) {
        insertOldest(victim);
        return GRX_FAIL(s);
    }
    return 0;
}

// Bytes of one block in its swap slot.
Status slotBytes(const CacheEntry* e, std::uint16_t* n) {
    std::int32_t bytes = std::int32_t{e->pixels->rowBytes} * e->geometry->blockHeight;
    if (bytes <= 0 || bytes > 65535) return GRX_FAIL(GRX_ERR_RANGE);
    *n = static_cast<std::uint16_t>(bytes);
    return 0;
}

Status readBlock(CacheEntry* e) {
    std::uint16_t n = 0;
    GRX_CHECK(slotBytes(e, &n));
    if (!e->geometry->swapFile) return GRX_FAIL(GRX_ERR_IO);
    GRX_CHECK(e->geometry->swapFile->readSlot(e->swapOffset, e->pixels->data, n));
    return 0;
}

Status writeBlock(CacheEntry* e) {
    std::uint16_t n = 0;
    GRX_CHECK(slotBytes(e, &n));
    if (!e->geometry->swapFile) return GRX_FAIL(GRX_ERR_IO);
    GRX_CHECK(e->geometry->swapFile->writeSlot(&e->swapOffset, e->pixels->data, n));
    return 0;
}

// The row length of the block's array: what the accessor states for the block width, else the
// type's own.
Status accessorRowBytes(const BlockGeometry* g, std::int32_t* rowBytes) {
    std::int32_t bytes = 0;
    GRX_CHECK(g->sourceAccessor->getBytesPerRow(g->blockWidth, &bytes));
    if (bytes <= 0 || bytes > 65535) return GRX_FAIL(GRX_ERR_RANGE);
    *rowBytes = bytes;
    return 0;
}

Status buildArray(CacheEntry* e, PixelArray** out) {
    const BlockGeometry* g = e->geometry;
    Status s = 0;
    if (g->sourceAccessor) {
        std::int32_t rowBytes = 0;
        GRX_CHECK(accessorRowBytes(g, &rowBytes));
        *out = createPixelArray(*g, RowLength{rowBytes}, &s);
    } else {
        *out = createPixelArray(*g, &s);
    }
    if (!*out && s == 0) s = GRX_ERR_MEMORY;
    return s;
}

Status createArray(CacheEntry* e) {
    for (int attempt = 0; attempt < kArrayAttempts; ++attempt) {
        PixelArray* array = nullptr;
        Status s = buildArray(e, &array);
        if (s == 0) {
            e->pixels = array;
            return 0;
        }
        delete array;
        if (s != GRX_ERR_MEMORY) return GRX_FAIL(s);
        // Make room and try again; with nothing idle left there is nothing to gain.
        if (!cache.head) break;
        GRX_CHECK(evictOldest());
    }
    return GRX_FAIL(GRX_ERR_MEMORY);
}

// Fills a newly built array from where the block's data live.
Status fillArray(CacheEntry* e, GrxRect rect) {
    const BlockGeometry* g = e->geometry;
    if (e->swapOffset >= 0) return readBlock(e);
    if (!g->sourceAccessor) return 0;  // a block never written: the new array's zeros
    std::int32_t rowBytes = 0;
    GRX_CHECK(accessorRowBytes(g, &rowBytes));
    // An accessor that changes its mind about the row length would overrun the array.
    if (rowBytes != e->pixels->rowBytes) return GRX_FAIL(GRX_ERR_RANGE);
    GRX_CHECK(g->sourceAccessor->getRect(rect, e->pixels->data, e->pixels->rowBytes, 0, 0));
    return 0;
}
}  // namespace

CacheEntry* newCacheEntry(BlockGeometry* geometry) {
    CacheEntry* e = globalNew<CacheEntry>();
    if (e) e->geometry = geometry;
    return e;
}

void deleteCacheEntry(CacheEntry* entry) {
    if (!entry) return;
    unlist(entry);
    delete entry->pixels;
    globalDelete(entry);
}

Status lock(CacheEntry* entry, GrxRect rect) {
    if (entry->lockCount > 0) {
        if (entry->lockCount == INT16_MAX) return GRX_FAIL(GRX_ERR_RANGE);
        ++entry->lockCount;
        return 0;
    }
    unlist(entry);
    if (entry->pixels) {
        ++entry->lockCount;
        return 0;
    }
    GRX_CHECK(createArray(entry));
    Status s = fillArray(entry, rect);
    if (s != 0) {
        // Nothing half-read may be served to a later lock.
        delete entry->pixels;
        entry->pixels = nullptr;
        return GRX_FAIL(s);
    }
    ++entry->lockCount;
    return 0;
}

Status unlock(CacheEntry* entry) {
    if (entry->lockCount <= 0) return GRX_FAIL(GRX_ERR_RANGE);
    if (--entry->lockCount > 0) return 0;
    if (!entry->pixels) return 0;
    Status s = 0;
    // The cache keeps itself below the limit. Only the idle blocks are candidates, so one block
    // at or over the limit on its own ends the loop with the list empty.
    while (cache.head && std::uint64_t{cache.totalBytes} + entryBytes(entry) >= cache.limit) {
        s = evictOldest();
        if (s != 0) break;
    }
    // Listed even when the trim failed: it stays in memory, counted and evictable later.
    appendNewest(entry);
    return s == 0 ? Status{0} : GRX_FAIL(s);
}

Status evict(CacheEntry* entry) {
    if (!entry) return 0;
    if (entry->lockCount > 0) return GRX_FAIL(GRX_ERR_RANGE);  // its holders still use the array
    if (entry->dirty && entry->pixels) {
        // The changes count as saved only once the write went through.
        GRX_CHECK(writeBlock(entry));
        entry->dirty = 0;
    }
    unlist(entry);
    delete entry->pixels;
    entry->pixels = nullptr;
    return 0;
}

Status setCacheSize(std::uint32_t kilobytes) {
    std::uint64_t bytes = std::uint64_t{kilobytes} * 1024;
    cache.limit = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(bytes, kMinimumCacheLimit, UINT32_MAX));
    while (cache.head && cache.totalBytes > cache.limit) GRX_CHECK(evictOldest());
    return 0;
}

void getCacheInfo(std::uint32_t* kilobytes, std::int16_t* count) {
    if (kilobytes) *kilobytes = cache.totalBytes / 1024;
    if (count) *count = static_cast<std::int16_t>(std::min<std::int32_t>(cache.count, INT16_MAX));
}

std::uint32_t cacheLimit() { return cache.limit; }

Block::Block(CacheEntry* e, std::int16_t bx, std::int16_t by, std::int16_t w, std::int16_t h, Status* status)
    : entry(e), x(bx), y(by), width(w), height(h) {
    Status s = lock(entry, GrxRect{x, y, width, height});
    locked = s == 0;
    if (status) *status = s;
}

Block::~Block() {
    if (locked) unlock(entry);
}

Status Block::release() {
    if (!locked) return 0;
    locked = false;
    return unlock(entry);
}

}  // namespace grx
