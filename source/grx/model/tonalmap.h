// A tonal map: a table that replaces every 8-bit sample by another. Entry i is the output for
// input sample i.
#pragma once

#include <cstdint>

namespace grx {

struct Tonalmap {
    std::uint8_t* table = nullptr;  // owned, count bytes
    std::int16_t count = 0;
};

// The 256-entry table through which samples are translated: the map's own table when it has 256
// entries or more; otherwise padded into scratch, samples beyond the map passing unchanged.
const std::uint8_t* fullTonalTable(const Tonalmap& map, std::uint8_t (&scratch)[256]);

}  // namespace grx
