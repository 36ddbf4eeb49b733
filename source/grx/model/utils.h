// Helpers that several format readers share.
#pragma once

#include <cstdint>

namespace grx {

// Greatest common divisor (Stein's algorithm); 1 when either value is 0 or negative.
std::int16_t gcd(std::int16_t x, std::int16_t y);

// Expands rows of 4-bit pixels, two per byte, to one byte per pixel. With highFirst the high half
// of a byte comes first. With scaled, a value v becomes 0 for 0 and v * 16 + 15 otherwise, so
// 4-bit grey spans the 8-bit range. An odd count takes its last pixel from the high half of the
// next byte whatever highFirst says, and scaled then maps 0 to 15 as well: the readers of the
// 4-bit formats depend on exactly this.
void unpackPixels(std::uint8_t* dst, const std::uint8_t* src, std::int32_t pixelCount, bool scaled,
                  bool highFirst);

}  // namespace grx
