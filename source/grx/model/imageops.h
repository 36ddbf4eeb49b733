// Image-to-image operations: copy under a raster-operation code, conversion to the destination's
// pixel type, orientation remap and scaling. Each writes the source's region of interest into the
// destination's: with x = y = 0 the source region's top-left pixel (after turning, for the remap)
// lands on the destination region's top-left pixel, and (x, y) moves it further.
//
// They walk the source blocks row by row and, for each, the destination blocks under it, handing
// each overlapping piece to the destination block's array (or a converter). After each row of
// source blocks the destination's progress callback may end the walk. Copy, remap and integer
// scaling then fill the rest of the destination's region with the region-of-interest policy.
#pragma once

#include <cstdint>

#include "source/grx/frame/status.h"

namespace grx {

class Image;
struct Tonalmap;

// A missing image: GRX_ERR_NOT_FOUND.
// Same array type required (GRX_ERR_PIXEL_TYPE).
Status copyImage(Image* destination, Image* source, std::int16_t x, std::int16_t y, int rasterOperation);
// Every sample through the map (grey images; other types GRX_ERR_PIXEL_TYPE), placed as the copy.
Status applyTonalMapImage(Image* destination, Image* source, std::int16_t x, std::int16_t y, const Tonalmap& map);
// Equal types other than palette copy; other pairs go through the converter of the pair.
Status convertImage(Image* destination, Image* source, std::int16_t x, std::int16_t y);
// Orientation code 0-7 (see region.h); same array type required. Other codes write nothing.
Status remapImage(Image* destination, Image* source, std::int16_t x, std::int16_t y, int code);
// By xn / xd across and yn / yd down; a term of 0 or less: GRX_ERR_NOT_FOUND. Between different
// types the float scaler serves bitonal to grey and RGB to palette, and x and y are not used.
Status scaleImage(Image* destination, Image* source, std::int16_t x, std::int16_t y, std::int16_t xn,
                  std::int16_t xd, std::int16_t yn, std::int16_t yd);

}  // namespace grx
