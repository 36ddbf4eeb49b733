// Reduction of bitonal rows (1 = black) to a smaller grey image by counting the black pixels of
// square cells: 4 x 4 cells into 4-bit grey, two pixels a byte with the left pixel in the high
// half, and 8 x 8 cells into 8-bit grey. In the results 0 is black and 15 or 255 white. Each
// source byte is read once; the counts come from static tables.
#pragma once

#include <cstdint>

namespace grx {

// One destination row of (pixels + 1) / 2 bytes for every complete group of 4 source rows; a
// remainder of fewer than 4 rows is ignored. Destination rows follow one another without gaps.
void bitonalToGrey4(std::uint8_t* destination, const std::uint8_t* source, std::int32_t sourceRowBytes,
                    std::int32_t pixels, std::int32_t sourceRows);
// One destination row of pixels bytes for every complete group of 8 source rows.
void bitonalToGrey8(std::uint8_t* destination, const std::uint8_t* source, std::int32_t sourceRowBytes,
                    std::int32_t pixels, std::int32_t sourceRows);

}  // namespace grx
