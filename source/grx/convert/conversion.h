// Settings and tables shared by every pixel-type conversion.
#pragma once

#include <array>
#include <cstdint>

namespace grx {

// Library-wide conversion settings, set by the exports and never reset after load.
struct ConversionSettings {
    std::int16_t bitonalMethod = 0;       // 0: threshold; any other value: error diffusion
    std::int16_t bitonalParameter = 127;  // threshold: at most this (signed) becomes black
    std::int16_t rgbPaletteMethod = 0;    // 0: ordered dither; 1: error diffusion
};
ConversionSettings& conversionSettings();

// Luminance weights scaled by 256: entry i of each table is 256 x weight x i, rounded half up.
namespace detail {
constexpr std::array<std::uint16_t, 256> lumaTable(std::uint32_t weightPerMille256) {
    std::array<std::uint16_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) t[i] = static_cast<std::uint16_t>((weightPerMille256 * i + 500) / 1000);
    return t;
}
}  // namespace detail

inline constexpr std::array<std::uint16_t, 256> lumaRed = detail::lumaTable(76544);    // 0.299 x 256
inline constexpr std::array<std::uint16_t, 256> lumaGreen = detail::lumaTable(150272); // 0.587 x 256
inline constexpr std::array<std::uint16_t, 256> lumaBlue = detail::lumaTable(29184);   // 0.114 x 256

// Luminance 0..255 of an RGB triple.
inline std::uint8_t luminance(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return static_cast<std::uint8_t>((lumaRed[r] + lumaGreen[g] + lumaBlue[b] + 128u) >> 8);
}

// Builds the conversion tables that GrxInit prepares before any conversion runs. The luminance
// tables above are constant; this is where computed tables are filled.
void buildConversionTables();

}  // namespace grx
