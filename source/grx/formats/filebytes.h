// Small helpers of the stream formats that keep little-endian headers and red-green-blue byte
// palettes (GIF, PCX).
#pragma once

#include <cstdint>

#include "platform/kernel/memory.h"
#include "source/grx/formats/formattedfile_accessor.h"
#include "source/grx/model/accessor.h"

namespace grx::filebytes {

inline std::int16_t get16(const std::uint8_t* p) { return static_cast<std::int16_t>(p[0] | (p[1] << 8)); }

inline void put16(std::uint8_t* p, std::int32_t v) {
    p[0] = static_cast<std::uint8_t>(v & 0xFF);
    p[1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
}

// n entries of three bytes to colour entries: a byte c becomes the component c x 257.
inline void entriesFromTriples(ColorEntry* out, const std::uint8_t* rgb, std::int32_t n) {
    for (std::int32_t i = 0; i < n; ++i) {
        out[i].red = static_cast<std::uint16_t>(rgb[3 * i] * 257);
        out[i].green = static_cast<std::uint16_t>(rgb[3 * i + 1] * 257);
        out[i].blue = static_cast<std::uint16_t>(rgb[3 * i + 2] * 257);
    }
}

// The high bytes of n colour entries as three bytes each.
inline void triplesFromEntries(std::uint8_t* rgb, const ColorEntry* in, std::int32_t n) {
    for (std::int32_t i = 0; i < n; ++i) {
        rgb[3 * i] = static_cast<std::uint8_t>(in[i].red >> 8);
        rgb[3 * i + 1] = static_cast<std::uint8_t>(in[i].green >> 8);
        rgb[3 * i + 2] = static_cast<std::uint8_t>(in[i].blue >> 8);
    }
}

// Whether rect covers whole rows of the subimage from firstRow on (firstRow -1: any row), held in
// a buffer of bpr bytes a row when rows of rowBytes bytes are moved.
inline bool wholeRows(const GrxRect& rect, const SubImageInfo* s, std::int32_t firstRow, std::int32_t bpr,
                      std::int32_t rowBytes) {
    if (rect.x != 0 || rect.width != s->width || rect.y < 0 || rect.height < 0 || rect.y + rect.height > s->height)
        return false;
    if (firstRow >= 0 && rect.y != firstRow) return false;
    return rect.height == 0 || bpr >= rowBytes;
}

// A colour map of n zeroed (black) entries, or null when memory runs out.
inline ColorMapBlock* newColorMap(std::int16_t n) {
    auto* map = static_cast<ColorMapBlock*>(plat::GlobalAlloc(sizeof(ColorMapBlock)));
    auto* entries = static_cast<ColorEntry*>(plat::GlobalAlloc(sizeof(ColorEntry) * static_cast<std::size_t>(n > 0 ? n : 1)));
    if (!map || !entries) {
        plat::GlobalFree(map);
        plat::GlobalFree(entries);
        return nullptr;
    }
    map->count = n;
    map->entries = entries;
    return map;
}

inline void freeColorMap(ColorMapBlock* map) {
    if (!map) return;
    plat::GlobalFree(map->entries);
    plat::GlobalFree(map);
}

}  // namespace grx::filebytes
