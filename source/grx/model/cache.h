// The block cache: every block of every image is a CacheEntry; blocks in memory that nobody holds
// sit in one least-recently-used list, trimmed to a byte limit by evicting its oldest entries.
// A changed block is written to its image's swap file before its memory goes; an unchanged one is
// simply dropped, since its accessor or its swap slot still holds it. Code that works on a block
// holds a Block, which keeps the entry locked (in memory, out of the list) for its lifetime.
//
// One cache serves the whole library; nothing is locked, all callers run one at a time.
#pragma once

#include <cstdint>

#include "source/grx/frame/status.h"
#include "source/grx/model/blockgeometry.h"

namespace grx {

class PixelArray;

inline constexpr std::uint32_t kDefaultCacheLimit = 3145728;  // 3 MB
inline constexpr std::uint32_t kMinimumCacheLimit = 204800;   // 200 KB

struct CacheEntry {
    CacheEntry* prev = nullptr;  // older neighbour in the list
    CacheEntry* next = nullptr;  // newer neighbour
    BlockGeometry* geometry = nullptr;
    PixelArray* pixels = nullptr;  // null while the block is not in memory
    std::int32_t swapOffset = -1;  // the block's slot in the swap file, -1 while it has none
    std::int16_t lockCount = 0;
    // The array holds changes that neither the accessor nor the swap file has. Set by whoever
    // writes into the array while holding the block.
    std::int16_t dirty = 0;
    bool listed = false;
};

// A new entry of an image's block, or null when memory runs out.
CacheEntry* newCacheEntry(BlockGeometry* geometry);
// Takes the entry out of the list, frees its array and the entry; null is ignored.
void deleteCacheEntry(CacheEntry* entry);

// Brings the block's array into memory (from the swap file, the accessor, or, for a block never
// written, as a new zeroed array) and counts one lock. rect is the block's rectangle in image
// coordinates, clipped to the image. A failed lock leaves the entry as it was before: unlocked,
// and without an array unless it already had one.
Status lock(CacheEntry* entry, GrxRect rect);
// Removes one lock; the last one lists the entry as the newest, after evicting the oldest
// entries until it fits under the limit. An entry that is not locked gives GRX_ERR_RANGE.
Status unlock(CacheEntry* entry);
// Writes a changed block to its swap file, takes it out of the list and frees its array. A
// failed write keeps the array and the changes, and answers GRX_ERR_IO. A locked entry is left
// alone (GRX_ERR_RANGE).
Status evict(CacheEntry* entry);

// Sets the limit on idle blocks in kilobytes (saturating, never below 200 KB) and evicts down to
// it.
Status setCacheSize(std::uint32_t kilobytes);
// Kilobytes of idle blocks in memory and the number of listed entries.
void getCacheInfo(std::uint32_t* kilobytes, std::int16_t* count);
std::uint32_t cacheLimit();

// A lock holder: locks the entry on construction and unlocks it on release or destruction.
class Block {
public:
    Block(CacheEntry* entry, std::int16_t x, std::int16_t y, std::int16_t width, std::int16_t height,
          Status* status);
    Block(CacheEntry* entry, GrxRect rect, Status* status)
        : Block(entry, rect.x, rect.y, rect.width, rect.height, status) {}
    ~Block();
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;

    // Unlocks the entry when still locked and answers unlock's status; otherwise 0.
    Status release();
    // The array while locked.
    PixelArray* pixels() const { return locked ? entry->pixels : nullptr; }
    // The holder changed the array.
    void markDirty() { entry->dirty = 1; }

    CacheEntry* entry;
    std::int16_t x, y, width, height;
    bool locked = false;
};

}  // namespace grx
