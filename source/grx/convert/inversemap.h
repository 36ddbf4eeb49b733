// The inverse colour map: for every cell of a coarse RGB grid, the palette entry nearest to the
// cell's centre, so that converting a colour to a palette index is one table lookup.
#pragma once

#include <cstdint>

#include "source/grx/frame/status.h"

namespace grx {

// Sets cells^3 distances to the largest unsigned 32-bit value.
void clearDistances(std::uint32_t* distances, std::int32_t cellsPerComponent);

// Fills map (2^bits cubed bytes, cell (r, g, b) at (r x 2^bits + g) x 2^bits + b) with, for every
// cell, the index of the colour nearest to the cell's centre (r x s + s/2, ... with
// s = 2^(8 - bits)) in squared distance; on equal distances the lower index wins. The colours are
// n triples given as three arrays of high bytes; distances is the caller's work area of 2^bits
// cubed values. bits is 1 to 8; n is 1 to 256 (0 leaves every cell 0). 13 when the work
// area of the line bounds cannot be allocated, 7 for bits or n out of range.
Status buildInverseColormap(std::int32_t n, const std::uint8_t* red, const std::uint8_t* green,
                            const std::uint8_t* blue, int bits, std::uint32_t* distances, std::uint8_t* map);

}  // namespace grx
