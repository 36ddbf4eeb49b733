// A tonal map: a table that replaces every 8-bit sample by another. Entry i is the output for
// input sample i. Also the tone of an image: the middle and spread of its samples.
#pragma once

#include <cstdint>

#include "source/grx/frame/status.h"

namespace grx {

class Image;

struct Tonalmap {
    std::uint8_t* table = nullptr;  // owned, count bytes
    std::int16_t count = 0;
};

// The 256-entry table through which samples are translated: the map's own table when it has 256
// entries or more; otherwise padded into scratch, samples beyond the map passing unchanged.
const std::uint8_t* fullTonalTable(const Tonalmap& map, std::uint8_t (&scratch)[256]);

// A map of n entries (none for n <= 0), zero-filled. *map receives the object also on failure
// (null when not even the object could be made).
Status createTonalMap(std::int16_t n, Tonalmap** map);
// Null is ignored.
void destroyTonalMap(Tonalmap* map);
// 256 entries, entry i = (offset + slope x i) / divisor limited to 0-255. A divisor of 0 answers
// GRX_ERR_RANGE; *map is written only on success.
Status createLinearTonalMap(std::int16_t slope, std::int16_t offset, std::int16_t divisor, Tonalmap** map);
// Makes the map n entries long (a failed reallocation keeps the old table) and copies them in.
Status setTonalMap(Tonalmap& map, const std::uint8_t* bytes, std::int16_t n);
// Copies min(count, n) entries out.
void getTonalMap(const Tonalmap& map, std::uint8_t* bytes, std::int16_t n);
// destination[i] = map[source[i]] for n bytes.
void translateThroughMap(const Tonalmap& map, const std::uint8_t* source, std::uint8_t* destination,
                         std::uint16_t n);

// The middle and spread of the samples in the image's region of interest (grey images only,
// others GRX_ERR_PIXEL_TYPE). An empty region has no samples: mid and range 0.
Status getTone(Image* image, std::int16_t* mid, std::int16_t* range);

}  // namespace grx
