/*
 * Reduces RGB pixels to colour-cube indices by ordered dither, and pairs of bitonal rows to greys.
 * buildDitherTables fills one shared static set of tables, all zero until then, so it must run
 * before rows are dithered with what ditherTables returns. Both dither functions pick a threshold
 * by position and let cubeIndex combine the table lookups; bitonalCellsToGrey uses none of these
 * tables.
 */
#include "source/grx/convert/dither.h"

#include <bit>

namespace grx {
namespace {

// The 8 x 8 ordered-dither matrix, values 0-63, before rescaling.
constexpr std::uint8_t kBayer[64] = {
    0,  32, 8,  40, 2,  34, 10, 42,  //
    48, 16, 56, 24, 50, 18, 58, 26,  //
    12, 44, 4,  36, 14, 46, 6,  38,  //
    60, 28, 52, 20, 62, 30, 54, 22,  //
    3,  35, 11, 43, 1,  33, 9,  41,  //
    51, 19, 59, 27, 49, 17, 57, 25,  //
    15, 47, 7,  39, 13, 45, 5,  37,  //
    63, 31, 55, 23, 61, 29, 53, 21,
};

constexpr int kStep = 51;  // component values per cube level

DitherTables& tables() {
    static DitherTables t;
    return t;
}

// Cube index of one triple at threshold t.
inline std::uint8_t cubeIndex(const std::uint8_t* p, int t, const DitherLevels& l) {
    // A component of 100 is level 1 with 49 left over, so a threshold of 30 lifts it to level 2.
    // Level 5 occurs only at 255, where nothing is left over, so no component goes past 5 and the
    // index stays within 215.
    int index = l.level[p[0]] + l.level6[p[1]] + l.level36[p[2]];
    if (l.remainder[p[0]] > t) index += 1;
    if (l.remainder[p[1]] > t) index += 6;
    if (l.remainder[p[2]] > t) index += 36;
    return static_cast<std::uint8_t>(index);
}

const std::uint8_t kCellGrey[5] = {255, 192, 128, 64, 0};

}  // namespace

const DitherTables& ditherTables() { return tables(); }

void buildDitherTables() {
    DitherTables& t = tables();
    for (int i = 0; i < 256; ++i) {
        int level = static_cast<int>(i / static_cast<double>(kStep));
        t.levels.level[i] = static_cast<std::uint8_t>(level);
        t.levels.remainder[i] = static_cast<std::uint8_t>(i - static_cast<int>(level * static_cast<double>(kStep)));
        t.levels.level6[i] = static_cast<std::uint8_t>(level * 6);
        t.levels.level36[i] = static_cast<std::uint8_t>(level * 36);
    }
    // Scales 0-63 to 0-49, rounding to nearest: 32 becomes 25 and 63 becomes 49, so the largest
    // remainder, 50, is above every threshold.
    for (int i = 0; i < 64; ++i)
        t.matrix[i] = static_cast<std::uint8_t>(static_cast<int>(kBayer[i] * (kStep - 2) / 63.0 + 0.5));
}

void ditherRow(const std::uint8_t* source, std::uint8_t* destination, std::int32_t count, std::int32_t x,
               std::int32_t y, const std::uint8_t* matrix, const DitherLevels& levels) {
    // The matrix column follows y, the row advances with x: 8 entries a pixel, modulo 64.
    int at = ((x & 7) << 3) | (y & 7);
    for (std::int32_t k = 0; k < count; ++k) {
        destination[k] = cubeIndex(source + 3 * static_cast<std::ptrdiff_t>(k), matrix[at], levels);
        // Adding 8 moves one pixel along x and keeps y in the low three bits; the mask wraps x
        // from 7 back to 0.
        at = (at + 8) & 63;
    }
}

void ditherMappedRow(const std::uint8_t* source, std::uint8_t* destination, std::int32_t count, std::int32_t x,
                     std::int32_t y, const std::uint16_t* offsets, const std::uint8_t* matrix,
                     const DitherLevels& levels) {
    int at = ((x & 7) << 3) | (y & 7);
    for (std::int32_t k = 0; k < count; ++k) {
        destination[k] = cubeIndex(source + offsets[k], matrix[at], levels);
        at = (at + 8) & 63;
    }
}

void bitonalCellsToGrey(const std::uint8_t* row1, const std::uint8_t* row2, std::int32_t rowBytes,
                        std::uint8_t* destination, const BitonalCell* cells, std::int32_t count) {
    auto word = [rowBytes](const std::uint8_t* row, std::uint16_t offset) -> unsigned {
        if (offset >= rowBytes) return 0;
        unsigned high = offset + 1 < rowBytes ? row[offset + 1] : 0u;
        return row[offset] | (high << 8);
    };
    auto blacks = [](unsigned bits) { return bits == 0 ? 0 : std::has_single_bit(bits) ? 1 : 2; };
    for (std::int32_t k = 0; k < count; ++k) {
        unsigned mask = cells[k].mask;
        // Each row gives 0 to 2, so the sum indexes kCellGrey directly: two black bits in one row
        // and one in the other give 3, grey 64.
        int n = blacks(word(row1, cells[k].offset) & mask) + blacks(word(row2, cells[k].offset) & mask);
        destination[k] = kCellGrey[n];
    }
}

}  // namespace grx
