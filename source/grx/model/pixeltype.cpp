/*
 * Maps pixel type keywords to shared constants, numeric codes and array types, converts
 * resolutions between units and sizes rows of pixels. Keywords are compared exactly, case
 * included, and a null or unknown one gives null, 0 or PA_NONE. The array type chosen from keyword
 * and depth is the value that the row size calculation switches on.
 */
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "source/grx/model/accessor.h"
#include "source/grx/model/blockgeometry.h"

namespace grx {

const char kSingle[] = "SINGLE";
const char kRgb[] = "RGB";
const char kPaletteColor[] = "PALETTECOLOR";

// The result points to one of the arrays above, not to the argument, so it stays valid after the
// caller's buffer is gone.
const char* canonicalKeyword(const char* keyword) {
    if (!keyword) return nullptr;
    for (const char* k : {kSingle, kRgb, kPaletteColor})
        if (std::strcmp(keyword, k) == 0) return k;
    return nullptr;
}

int pixelTypeCode(const char* keyword, int depth) {
    if (!keyword) return 0;
    if (std::strcmp(keyword, kPaletteColor) == 0) return PT_PALETTE;
    if (std::strcmp(keyword, kRgb) == 0) return PT_RGB;
    // Depth matters for this keyword alone; every depth but 1 counts as grey here, while
    // arrayTypeOf accepts just 1, 4 and 8.
    if (std::strcmp(keyword, kSingle) == 0) return depth == 1 ? PT_BITONAL : PT_GREY;
    return 0;
}

namespace {
// Truncates toward zero into 0..65535; NaN and anything out of range saturate.
std::uint16_t saturate16(double v) {
    // Written as a negated test because comparisons with NaN are false, so NaN also ends up as 0.
    if (!(v > 0)) return 0;
    if (v >= 65535.0) return 65535;
    return static_cast<std::uint16_t>(v);
}
}  // namespace

// Goes through a whole per-inch value and truncates at both steps: 10 in unit 2 becomes 72, then
// 28 in unit 0.
std::uint16_t convertResolution(std::uint16_t value, int fromUnit, int toUnit) {
    std::uint16_t perInch;
    switch (fromUnit) {
        case 0: perInch = saturate16(value * 2.54); break;
        case 2: perInch = saturate16(value * 7.2); break;
        default: perInch = value; break;
    }
    switch (toUnit) {
        case 0: return saturate16(perInch / 2.54);
        case 1: return perInch;
        case 2: return saturate16(perInch / 7.2);
        default: return 0;
    }
}

int arrayTypeOf(const char* keyword, int depth) {
    if (!keyword) return PA_NONE;
    if (std::strcmp(keyword, kSingle) == 0) {
        switch (depth) {
            case 1: return PA_BITONAL;
            case 4: return PA_NYBBLE;
            case 8: return PA_GREY;
            default: return PA_NONE;
        }
    }
    if (std::strcmp(keyword, kPaletteColor) == 0) return depth == 8 ? PA_PALETTE : PA_NONE;
    if (std::strcmp(keyword, kRgb) == 0 && depth == 8) return PA_RGB;
    return PA_NONE;
}

std::int32_t typeRowBytes(int arrayType, std::int32_t w, int components) {
    switch (arrayType) {
        // Rounds up so that a partly used last byte counts: 9 pixels need 2 bytes.
        case PA_BITONAL: return (w + 7) / 8;
        case PA_NYBBLE: return (w + 1) / 2;
        case PA_GREY:
        case PA_PALETTE: return w;
        case PA_RGB: return w * components;
        default: return 0;
    }
}

}  // namespace grx
