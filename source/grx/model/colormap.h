// Colour maps: the palettes of palette-colour images, and the library's two fixed maps.
//
// The common colour map (256 entries): a 6 x 6 x 6 colour cube at r + 6g + 36b (components
// k x 13107), twenty greys at 216-235 (round(i x 255 / 19) x 257), white at 236-255.
// The 3-3-2 map: index bits 7-5 red, 4-2 green, 1-0 blue; a 3-bit level k is 0 or
// (32k + 31) x 257, a 2-bit level 0 or (64k + 63) x 257.
#pragma once

#include <cstdint>

#include "grx.h"
#include "source/grx/frame/status.h"

namespace grx {

class Accessor;

// Classification of a map, as the converters to palette use it.
enum ColormapKind : std::int16_t {
    CMAP_332 = 1,    // exactly the 3-3-2 map
    CMAP_GREY = 2,   // every entry a grey
    CMAP_OTHER = 3,  // anything else, and the kind of a map whose owner gave none
};

struct Colormap {
    ColorEntry* entries = nullptr;  // owned; null when empty
    std::int16_t count = 0;
    std::int16_t kind = CMAP_OTHER;
};

inline constexpr std::int16_t kCommonColormapSize = 256;
const ColorEntry* commonColormap();
const ColorEntry* map332();

// A new map of n entries (zero), kind 3. GRX_ERR_MEMORY when memory runs out, GRX_ERR_RANGE for
// n < 0. The map object and its entries come from the library's allocator.
Status createColormap(std::int16_t n, Colormap** map);
void destroyColormap(Colormap* map);
// Frees the entries; the map is left empty with kind 3.
void clearColormap(Colormap& map);
// Copies the source's entries and kind. An empty source gives an empty copy with kind 3 and 0;
// when memory runs out the destination is left empty with kind 3 and GRX_ERR_MEMORY answers.
Status copyColormap(Colormap& destination, const Colormap& source);
// Resizes to n entries when the count differs (GRX_ERR_MEMORY, the map unchanged, when memory
// runs out), copies them and stores the kind; n <= 0 empties the map.
Status setColormap(Colormap& map, const ColorEntry* entries, std::int16_t n, std::int16_t kind);
// Copies min(count, n) entries; n below 0 copies none. Returns 0.
Status getColormapEntries(const Colormap& map, ColorEntry* buffer, std::int16_t n);
// Fills the map from the accessor's colour map; the accessor's failures are returned.
Status readColormap(Colormap& map, Accessor& accessor);
// CMAP_332, CMAP_GREY or CMAP_OTHER; an empty map gives CMAP_OTHER and GRX_ERR_NO_COLORMAP.
Status classifyColormap(const Colormap& map, std::int16_t* kind);
// Copies min(n, 256) entries of the common colour map; n below 0 copies none.
void copyCommonColormap(ColorEntry* buffer, std::int16_t n);

}  // namespace grx
