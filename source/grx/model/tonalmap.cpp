/*
 * Builds and applies byte lookup tables that remap grey tones, and measures the tone spread of an
 * image region. A map may hold fewer than 256 entries or no table at all; translation goes through
 * fullTonalTable, which lets uncovered values pass unchanged. The map owns its table, so
 * setTonalMap replaces it and destroyTonalMap frees it along with the map. getTone uses no map: it
 * walks the cached blocks under the region of interest and merges their extremes.
 */
#include "source/grx/model/tonalmap.h"

#include <algorithm>
#include <cstring>

#include "platform/kernel/memory.h"
#include "source/grx/frame/globalnew.h"
#include "source/grx/model/cache.h"
#include "source/grx/model/image.h"
#include "source/grx/model/memprims.h"
#include "source/grx/model/pixelarray.h"

namespace grx {

static constexpr const char* kModule = "tonalmap";

// The result points either into the map or into scratch, so it is valid only while both live and
// the map's table is not replaced. With count 100, entries 0 to 99 are copied and 100 to 255 map
// to themselves.
const std::uint8_t* fullTonalTable(const Tonalmap& map, std::uint8_t (&scratch)[256]) {
    if (map.table && map.count >= 256) return map.table;
    const int covered = map.table && map.count > 0 ? map.count : 0;
    if (covered) std::memcpy(scratch, map.table, static_cast<std::size_t>(covered));
    for (int i = covered; i < 256; ++i) scratch[i] = static_cast<std::uint8_t>(i);
    return scratch;
}

// When the table cannot be allocated, *map still holds the object and the caller must destroy it.
// The entries are not filled here.
Status createTonalMap(std::int16_t n, Tonalmap** map) {
    *map = globalNew<Tonalmap>();
    if (!*map) return GRX_FAIL(GRX_ERR_MEMORY);
    if (n <= 0) return 0;
    (*map)->table = static_cast<std::uint8_t*>(plat::GlobalAlloc(static_cast<std::size_t>(n)));
    if (!(*map)->table) return GRX_FAIL(GRX_ERR_MEMORY);
    (*map)->count = n;
    return 0;
}

void destroyTonalMap(Tonalmap* map) {
    if (!map) return;
    plat::GlobalFree(map->table);
    globalDelete(map);
}

Status createLinearTonalMap(std::int16_t slope, std::int16_t offset, std::int16_t divisor, Tonalmap** map) {
    if (divisor == 0) return GRX_FAIL(GRX_ERR_RANGE);
    Tonalmap* made = nullptr;
    Status s = createTonalMap(256, &made);
    if (s != 0) {
        destroyTonalMap(made);
        return GRX_FAIL(s);
    }
    // The products fit 32 bits, and the division truncates toward zero before clamping. Slope 3,
    // offset 10, divisor 2 turns 1 into 13 / 2 = 6, and 200 into 305, held at 255.
    for (std::int32_t i = 0; i < 256; ++i)
        made->table[i] = static_cast<std::uint8_t>(std::clamp<std::int32_t>((offset + slope * i) / divisor, 0, 255));
    *map = made;
    return 0;
}

Status setTonalMap(Tonalmap& map, const std::uint8_t* bytes, std::int16_t n) {
    n = std::max<std::int16_t>(n, 0);
    if (n != map.count || (!map.table && n > 0)) {
        std::uint8_t* table = nullptr;
        if (n > 0) {
            table = static_cast<std::uint8_t*>(plat::GlobalAlloc(static_cast<std::size_t>(n)));
            if (!table) return GRX_FAIL(GRX_ERR_MEMORY);
        }
        // The old table goes only after the new one is allocated, so running out of memory leaves
        // the map unchanged.
        plat::GlobalFree(map.table);
        map.table = table;
        map.count = n;
    }
    if (n > 0) std::memcpy(map.table, bytes, static_cast<std::size_t>(n));
    return 0;
}

// Copies at most count bytes; the rest of the caller's buffer stays untouched.
void getTonalMap(const Tonalmap& map, std::uint8_t* bytes, std::int16_t n) {
    const std::int16_t count = std::min(map.count, n);
    if (map.table && count > 0) std::memcpy(bytes, map.table, static_cast<std::size_t>(count));
}

void translateThroughMap(const Tonalmap& map, const std::uint8_t* source, std::uint8_t* destination,
                         std::uint16_t n) {
    std::uint8_t scratch[256];
    translateBytes(destination, source, n, fullTonalTable(map, scratch));
}

Status getTone(Image* image, std::int16_t* mid, std::int16_t* range) {
    if (!image) return GRX_FAIL(GRX_ERR_NO_IMAGE);
    std::int16_t largest = -32768, smallest = 32767;
    bool seen = false;
    const GrxRect roi = regionRect(image->roi);
    const BlockRange blocks = blockRange(image, roi.x, roi.y, roi.width, roi.height);
    for (std::int16_t r = blocks.firstRow; r < blocks.firstRow + blocks.rows; ++r) {
        for (std::int16_t c = blocks.firstColumn; c < blocks.firstColumn + blocks.columns; ++c) {
            const GrxRect br = blockRect(image, r, c);
            Region part = image->roi;
            clipRect(part, br.x, br.y, br.width, br.height);
            if (isEmpty(part)) continue;
            const GrxRect p = regionRect(part);
            Status s = 0;
            Block block(blockEntry(image, r, c), br, &s);
            if (s != 0) return GRX_FAIL(s);
            // Inverted start values let the first real sample replace both.
            std::int16_t hi = -32768, lo = 32767;
            GRX_CHECK(block.pixels()->getMinMax(static_cast<std::int16_t>(p.x - br.x),
                                                static_cast<std::int16_t>(p.y - br.y), p.width, p.height, &hi, &lo));
            largest = std::max(largest, hi);
            smallest = std::min(smallest, lo);
            seen = true;
            GRX_CHECK(block.release());
        }
        // A stop request is not an error: the result then covers only the block rows read so far.
        if (progressAsksToStop(image, static_cast<std::int16_t>(r - blocks.firstRow), blocks.rows)) break;
    }
    // No sample seen: no middle and no spread (rather than the sum of the two start values).
    if (!seen) {
        if (image->geometry.arrayType != PA_GREY) return GRX_FAIL(GRX_ERR_PIXEL_TYPE);
        largest = smallest = 0;
    }
    *mid = static_cast<std::int16_t>((smallest + largest) / 2);
    *range = static_cast<std::int16_t>(largest - smallest);
    return 0;
}

}  // namespace grx
