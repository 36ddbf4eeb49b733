/*
 * Computes the two fixed palettes at compile time and creates, fills, copies and classifies the
 * variable ones. A Colormap owns its entries array, and an empty map has a null array and a count
 * of 0. Code that replaces the array obtains the new one first and frees the old one afterwards,
 * so a failed allocation does not cost the map its contents. Emptying goes through clearColormap,
 * which the empty-input and failure paths share.
 */
#include "source/grx/model/colormap.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include "platform/kernel/memory.h"
#include "source/grx/model/accessor.h"

namespace grx {

static constexpr const char* kModule = "colormap";

namespace {

using Table = std::array<ColorEntry, 256>;

constexpr ColorEntry grey(std::uint16_t v) { return ColorEntry{v, v, v}; }

constexpr Table buildCommon() {
    // 13107 is 65535 / 5, so six steps run exactly from 0 to full scale. For example r = 5, g = 2,
    // b = 1 lands at 5 + 12 + 36 = 53 and holds (65535, 26214, 13107).
    Table t{};
    for (int b = 0; b < 6; ++b)
        for (int g = 0; g < 6; ++g)
            for (int r = 0; r < 6; ++r)
                t[r + 6 * g + 36 * b] =
                    ColorEntry{static_cast<std::uint16_t>(r * 13107),
                               static_cast<std::uint16_t>(g * 13107),
                               static_cast<std::uint16_t>(b * 13107)};
    for (int i = 0; i < 20; ++i)  // i x 255 / 19 rounded to the nearest integer
        t[216 + i] = grey(static_cast<std::uint16_t>(((i * 255 * 2 + 19) / 38) * 257));
    for (int i = 236; i < 256; ++i) t[i] = grey(65535);
    return t;
}

// Level 0 is a case of its own because the formula would give 31 x 257 there instead of black. The
// top level reaches full scale: k = 7 gives 224 + 31 = 255, and 255 x 257 = 65535.
constexpr std::uint16_t level3(int k) { return k ? static_cast<std::uint16_t>((32 * k + 31) * 257) : 0; }
constexpr std::uint16_t level2(int k) { return k ? static_cast<std::uint16_t>((64 * k + 63) * 257) : 0; }

constexpr Table build332() {
    Table t{};
    for (int i = 0; i < 256; ++i)
        t[i] = ColorEntry{level3((i >> 5) & 7), level3((i >> 2) & 7), level2(i & 3)};
    return t;
}

constexpr Table kCommon = buildCommon();
constexpr Table kMap332 = build332();

bool sameEntry(const ColorEntry& a, const ColorEntry& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

ColorEntry* allocateEntries(std::int16_t n) {
    return static_cast<ColorEntry*>(plat::GlobalAlloc(sizeof(ColorEntry) * static_cast<std::size_t>(n)));
}

}  // namespace

const ColorEntry* commonColormap() { return kCommon.data(); }
const ColorEntry* map332() { return kMap332.data(); }

Status createColormap(std::int16_t n, Colormap** map) {
    *map = nullptr;
    if (n < 0) return GRX_FAIL(GRX_ERR_RANGE);
    void* block = plat::GlobalAlloc(sizeof(Colormap));
    if (!block) return GRX_FAIL(GRX_ERR_MEMORY);
    auto* m = new (block) Colormap{};
    if (n > 0) {
        m->entries = allocateEntries(n);
        if (!m->entries) {
            // The count is set only after the allocation succeeds, so the map destroyed here is
            // still a consistent empty one.
            destroyColormap(m);
            return GRX_FAIL(GRX_ERR_MEMORY);
        }
        m->count = n;
    }
    *map = m;
    return GRX_OK;
}

void clearColormap(Colormap& map) {
    plat::GlobalFree(map.entries);
    map.entries = nullptr;
    map.count = 0;
    map.kind = CMAP_OTHER;
}

void destroyColormap(Colormap* map) {
    if (!map) return;
    clearColormap(*map);
    // createColormap builds the object by placement new in an allocated block, so the destructor
    // has to be run by hand before the block is freed. A Colormap embedded in another object must
    // be emptied with clearColormap instead.
    map->~Colormap();
    plat::GlobalFree(map);
}

Status setColormap(Colormap& map, const ColorEntry* entries, std::int16_t n, std::int16_t kind) {
    if (n <= 0 || !entries) {
        clearColormap(map);
        // Must follow the clear, which resets the kind to CMAP_OTHER.
        map.kind = kind;
        return GRX_OK;
    }
    // With an unchanged count the present array is reused, so nothing is allocated and this path
    // cannot fail.
    if (n != map.count || !map.entries) {
        ColorEntry* fresh = allocateEntries(n);
        if (!fresh) return GRX_FAIL(GRX_ERR_MEMORY);
        plat::GlobalFree(map.entries);
        map.entries = fresh;
        map.count = n;
    }
    std::memmove(map.entries, entries, sizeof(ColorEntry) * static_cast<std::size_t>(n));
    map.kind = kind;
    return GRX_OK;
}

Status copyColormap(Colormap& destination, const Colormap& source) {
    if (&destination == &source) return GRX_OK;
    if (!source.entries || source.count <= 0) {
        clearColormap(destination);
        return GRX_OK;
    }
    Status s = setColormap(destination, source.entries, source.count, source.kind);
    if (s != GRX_OK) {
        // setColormap keeps the old entries when it fails; without this clear the destination
        // would still show its former palette.
        clearColormap(destination);
        return GRX_FAIL(s);
    }
    return GRX_OK;
}

Status getColormapEntries(const Colormap& map, ColorEntry* buffer, std::int16_t n) {
    const std::int16_t copied = std::min(n, map.entries ? map.count : std::int16_t{0});
    // The test also stops a negative count, which would turn into a huge size when cast to size_t.
    if (copied > 0) std::memcpy(buffer, map.entries, sizeof(ColorEntry) * static_cast<std::size_t>(copied));
    return GRX_OK;
}

Status readColormap(Colormap& map, Accessor& accessor) {
    std::int16_t n = 0;
    Status s = accessor.getColorMapSize(&n);
    if (s != GRX_OK) return GRX_FAIL(s);
    if (n <= 0) {
        clearColormap(map);
        return GRX_OK;
    }
    ColorEntry* entries = allocateEntries(n);
    if (!entries) return GRX_FAIL(GRX_ERR_MEMORY);
    // The entries are read into a separate array, so an accessor that fails midway leaves the map
    // as it was.
    s = accessor.getColorMap(entries, n);
    if (s != GRX_OK) {
        plat::GlobalFree(entries);
        return GRX_FAIL(s);
    }
    plat::GlobalFree(map.entries);
    map.entries = entries;
    map.count = n;
    map.kind = CMAP_OTHER;
    return GRX_OK;
}

Status classifyColormap(const Colormap& map, std::int16_t* kind) {
    if (!map.entries || map.count <= 0) {
        *kind = CMAP_OTHER;
        return GRX_FAIL(GRX_ERR_NO_COLORMAP);
    }
    bool is332 = map.count == 256;
    bool isGrey = true;
    // Both candidates are tested in one pass that stops once both are ruled out. Any mix of greys
    // in any order counts as grey. The is332 test comes first in its condition, which keeps the
    // index inside the 256 entries of kMap332.
    for (std::int16_t i = 0; i < map.count && (is332 || isGrey); ++i) {
        const ColorEntry& e = map.entries[i];
        if (is332 && !sameEntry(e, kMap332[static_cast<std::size_t>(i)])) is332 = false;
        if (isGrey && !(e.red == e.green && e.green == e.blue)) isGrey = false;
    }
    *kind = is332 ? CMAP_332 : isGrey ? CMAP_GREY : CMAP_OTHER;
    return GRX_OK;
}

void copyCommonColormap(ColorEntry* buffer, std::int16_t n) {
    const std::int16_t copied = std::clamp<std::int16_t>(n, 0, kCommonColormapSize);
    if (copied > 0) std::memcpy(buffer, kCommon.data(), sizeof(ColorEntry) * static_cast<std::size_t>(copied));
}

}  // namespace grx
