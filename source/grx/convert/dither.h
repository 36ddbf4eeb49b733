// Ordered dither into the 6 x 6 x 6 colour cube at the start of the common colour map, its tables,
// and the scaler's reduction of 2 x 2 bitonal cells to grey levels, which works on the same kind
// of per-pixel tables.
#pragma once

#include <cstdint>

namespace grx {

// Four consecutive 256-byte tables indexed by a component value c: the cube level of c (0-5),
// that level x 6, that level x 36, and what is left of c above the level (0-50).
struct DitherLevels {
    std::uint8_t level[256];
    std::uint8_t level6[256];
    std::uint8_t level36[256];
    std::uint8_t remainder[256];
};

struct DitherTables {
    DitherLevels levels;
    // Thresholds 0-49: entry x mod 8 x 8 + y mod 8 for the pixel at (x, y).
    std::uint8_t matrix[64];
};

// The tables as the last buildDitherTables left them.
const DitherTables& ditherTables();
// Fills the tables; the thresholds come from the fixed 8 x 8 ordered-dither matrix each time, so
// building them again gives the same bytes.
void buildDitherTables();

// Writes count cube indices (r + 6g + 36b) for count RGB triples. x and y are the dither position
// of the first pixel; x advances by one per pixel. Positions are taken modulo 8 (negative ones
// too). The destination may be the source itself: pixel k is read before index k is written.
// A count of 0 or less writes nothing.
void ditherRow(const std::uint8_t* source, std::uint8_t* destination, std::int32_t count, std::int32_t x,
               std::int32_t y, const std::uint8_t* matrix, const DitherLevels& levels);
// As ditherRow, but pixel k's triple starts at source + offsets[k].
void ditherMappedRow(const std::uint8_t* source, std::uint8_t* destination, std::int32_t count, std::int32_t x,
                     std::int32_t y, const std::uint16_t* offsets, const std::uint8_t* matrix,
                     const DitherLevels& levels);

// One output grey per cell: a 16-bit little-endian word at byte offset of each of two bitonal
// rows (1 = black), masked; a row counts 1 for one masked black bit and 2 for two or more.
struct BitonalCell {
    std::uint16_t offset;
    std::uint16_t mask;
};
// Writes count greys (255, 192, 128, 64, 0 for 0-4 black) from rows of rowBytes bytes. A cell
// whose word would reach past the row takes its high byte as white, so nothing beyond the row is
// read. A count of 0 or less writes nothing.
void bitonalCellsToGrey(const std::uint8_t* row1, const std::uint8_t* row2, std::int32_t rowBytes,
                        std::uint8_t* destination, const BitonalCell* cells, std::int32_t count);

}  // namespace grx
