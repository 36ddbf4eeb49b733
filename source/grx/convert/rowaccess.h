// Pixel reads and writes on the packed rows of a converter's buffer, shared by the row
// conversions.
#pragma once

#include <cstdint>
#include <cstring>

#include "source/grx/convert/converter.h"

namespace grx::rows {

// Visits the band's rows so that converting in place never overwrites a source byte still to be
// read: expanding conversions from the last row backwards (and, inside fn, from the last pixel),
// reducing ones from the first row forwards.
template <class RowFn>
void eachRow(std::uint8_t* buffer, GrxRect band, std::int32_t sourceRow, std::int32_t destinationRow, RowFn fn) {
    if (destinationRow > sourceRow) {
        for (int r = band.height - 1; r >= 0; --r) fn(buffer + r * sourceRow, buffer + r * destinationRow);
    } else {
        for (int r = 0; r < band.height; ++r) fn(buffer + r * sourceRow, buffer + r * destinationRow);
    }
}

inline int bitAt(const std::uint8_t* row, int x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }

inline int nybbleAt(const std::uint8_t* row, int x) { return x & 1 ? row[x >> 1] & 0x0F : row[x >> 1] >> 4; }

struct Rgb {
    std::uint8_t r, g, b;
};

inline Rgb rgbAt(const std::uint8_t* row, int x, const ConvertSide& side) {
    const std::uint8_t* p = row + x * side.pixelStep;
    return Rgb{p[0], p[side.componentStep], p[2 * side.componentStep]};
}

// Bytes of the pixel step that are not red, green or blue are set to 0.
inline void putRgb(std::uint8_t* row, int x, const ConvertSide& side, Rgb c) {
    std::uint8_t* p = row + x * side.pixelStep;
    std::memset(p, 0, static_cast<std::size_t>(side.pixelStep));
    p[0] = c.r;
    p[side.componentStep] = c.g;
    p[2 * side.componentStep] = c.b;
}

inline Rgb highBytes(const ColorEntry& e) {
    return Rgb{static_cast<std::uint8_t>(e.red >> 8), static_cast<std::uint8_t>(e.green >> 8),
               static_cast<std::uint8_t>(e.blue >> 8)};
}

// A new converter of class T, or null with *status 13.
template <class T>
Converter* make(const ConvertSide& s, const ConvertSide& d, Accessor* target, Status* status) {
    auto* c = new T(s, d, target, status);
    if (!c) *status = GRX_ERR_MEMORY;
    return c;
}

}  // namespace grx::rows
