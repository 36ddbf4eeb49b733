// Helpers that the geometric operations (orientation remap, integer and float scaling) share:
// rounding divisions, reading single source pixels by type and assembling bitonal rows.
#pragma once

#include <cstdint>

namespace grx {

// Division rounding toward minus infinity, and toward plus infinity (b > 0).
inline std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}
inline std::int64_t ceilDiv(std::int64_t a, std::int64_t b) { return -floorDiv(-a, b); }

// Bit x of a row of bitonal pixels (most significant bit first), 0 or 1.
inline unsigned bitAt(const std::uint8_t* row, std::int32_t x) {
    return (row[x >> 3] >> (7 - (x & 7))) & 1u;
}

// Writes bits x .. x + width - 1 of a bitonal row, bit i taking nextBit() for i = 0, 1, ...:
// bits are collected into whole bytes and the first and last byte merged so that bits outside
// the run keep their values.
template <class NextBit>
void writeBitRun(std::uint8_t* row, std::int32_t x, std::int32_t width, NextBit nextBit) {
    if (width <= 0) return;
    std::uint8_t* out = row + (x >> 3);
    int bit = x & 7;
    std::uint8_t mask = 0;
    std::uint8_t value = 0;
    for (std::int32_t i = 0; i < width; ++i) {
        const auto place = static_cast<std::uint8_t>(0x80u >> bit);
        mask |= place;
        if (nextBit()) value |= place;
        if (++bit == 8) {
            *out = static_cast<std::uint8_t>((*out & ~mask) | value);
            ++out;
            bit = 0;
            mask = value = 0;
        }
    }
    if (mask) *out = static_cast<std::uint8_t>((*out & ~mask) | value);
}

// Nybble x of a row (high four bits first).
inline unsigned nybbleAt(const std::uint8_t* row, std::int32_t x) {
    const std::uint8_t b = row[x >> 1];
    return (x & 1) ? (b & 0x0Fu) : (b >> 4u);
}

inline void putNybble(std::uint8_t* row, std::int32_t x, unsigned v) {
    std::uint8_t& b = row[x >> 1];
    b = static_cast<std::uint8_t>((x & 1) ? ((b & 0xF0) | (v & 0x0F)) : ((b & 0x0F) | ((v & 0x0F) << 4)));
}

}  // namespace grx
