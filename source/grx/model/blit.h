// Raster-operation blits: every transfer of packed pixel rows goes through here.
//
// A raster-operation code is four bits that combine a source bit s with a destination bit d:
// 1 selects s AND d, 2 s AND NOT d, 4 NOT s AND d, 8 NOT s AND NOT d; the result is the OR of
// the selected terms. So 0 clears, 3 copies, 5 keeps the destination, 12 copies inverted, 15 sets.
//
// Bits are numbered from the most significant bit of a byte. A run of n bits starts at a bit
// offset into its first byte; offsets of 8 or more are taken as whole bytes plus the remainder.
// Neither routine reads a byte outside the source run or writes a bit outside the destination run,
// so caller buffers of exactly the run's bytes are safe.
#pragma once

#include <cstdint>

namespace grx {

enum RasterOp : int {
    ROP_CLEAR = 0,
    ROP_AND = 1,
    ROP_COPY = 3,
    ROP_KEEP = 5,
    ROP_XOR = 6,
    ROP_OR = 7,
    ROP_INVERT_COPY = 12,
    ROP_SET = 15,
};

// The code applied bitwise to two values (only the low four bits of code count).
constexpr std::uint32_t rasterOp(int code, std::uint32_t s, std::uint32_t d) {
    std::uint32_t r = 0;
    if (code & 1) r |= s & d;
    if (code & 2) r |= s & ~d;
    if (code & 4) r |= ~s & d;
    if (code & 8) r |= ~s & ~d;
    return r;
}

// destination bit (dOffset + i) = code(source bit (sOffset + i), destination bit (dOffset + i))
// for i in 0..n-1. Code 5 and n <= 0 do nothing.
void bitBlt(std::uint8_t* destination, std::int32_t destinationOffset, const std::uint8_t* source,
            std::int32_t sourceOffset, std::int32_t n, int code);

// bitBlt over rows; each pointer advances by its own signed row step after each row (a negative
// step walks upward). Code 5, n <= 0 or rows <= 0 do nothing.
void bitBltRect(std::uint8_t* destination, std::int32_t destinationOffset,
                std::int32_t destinationStep, const std::uint8_t* source,
                std::int32_t sourceOffset, std::int32_t sourceStep, std::int32_t n,
                std::int32_t rows, int code);

}  // namespace grx
