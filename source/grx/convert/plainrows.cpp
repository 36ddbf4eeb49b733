/*
 * Copies rectangles of pixels between a caller's memory and a converter's buffer, treating pixels
 * of any depth as runs of bits. Both directions turn pixel coordinates into a row start and a bit
 * position and share moveBits, which copies whole bytes when it can and otherwise combines source
 * and destination bit by bit. Coordinates are not checked against the block, so the caller has to
 * keep them inside it.
 */
#include "source/grx/convert/plainrows.h"

#include <cstring>

namespace grx {
namespace {

// Destination bit from source bit s and destination bit d under a 4-bit raster-operation code.
int combine(int code, int s, int d) {
    // Each bit of the code switches on one of the four cases of s and d. Code 3 gives s (a copy),
    // 6 gives exclusive or, 7 gives or, and 12 gives the inverted source.
    int term = (code & 1 ? s & d : 0) | (code & 2 ? s & (1 - d) : 0) | (code & 4 ? (1 - s) & d : 0) |
               (code & 8 ? (1 - s) & (1 - d) : 0);
    return term & 1;
}

// Bit 0 is the top bit of the first byte: bit 10 lies in byte 1 under mask 0x20.
int getBit(const std::uint8_t* row, std::int64_t bit) { return (row[bit >> 3] >> (7 - (bit & 7))) & 1; }

void setBit(std::uint8_t* row, std::int64_t bit, int v) {
    std::uint8_t mask = static_cast<std::uint8_t>(0x80 >> (bit & 7));
    row[bit >> 3] = static_cast<std::uint8_t>(v ? row[bit >> 3] | mask : row[bit >> 3] & ~mask);
}

// Moves height rows of width pixels bit by bit; from and to are bit positions of the first pixel.
void moveBits(const std::uint8_t* from, std::int64_t fromRowBytes, std::int64_t fromBit, std::uint8_t* to,
              std::int64_t toRowBytes, std::int64_t toBit, std::int64_t bits, int height, int code) {
    // Whole bytes can be copied only if nothing depends on the old destination and both ends fall
    // on byte boundaries. One-bit pixels from x = 8, 16 wide, are two bytes; from x = 3 they take
    // the slow path.
    if (code == 3 && fromBit % 8 == 0 && toBit % 8 == 0 && bits % 8 == 0) {
        for (int r = 0; r < height; ++r)
            std::memcpy(to + r * toRowBytes + toBit / 8, from + r * fromRowBytes + fromBit / 8,
                        static_cast<std::size_t>(bits / 8));
        return;
    }
    for (int r = 0; r < height; ++r) {
        const std::uint8_t* src = from + r * fromRowBytes;
        std::uint8_t* dst = to + r * toRowBytes;
        // Only the addressed bits change, so neighbouring pixels in a shared first or last byte
        // survive.
        for (std::int64_t i = 0; i < bits; ++i)
            setBit(dst, toBit + i, combine(code, getBit(src, fromBit + i), getBit(dst, toBit + i)));
    }
}

}  // namespace

Status PlainRows::copyToBuffer(std::uint8_t* buffer, std::int16_t bufferX, std::int16_t bufferY, std::int16_t x,
                               std::int16_t y, std::int16_t width, std::int16_t height,
                               std::int32_t bufferRowBytes) {
    // Widened to 64 bits before multiplying, as row 30000 of 100000 bytes each starts beyond the
    // 32-bit range.
    moveBits(data_ + static_cast<std::int64_t>(y) * rowBytes_, rowBytes_, static_cast<std::int64_t>(x) * bits_,
             buffer + static_cast<std::int64_t>(bufferY) * bufferRowBytes, bufferRowBytes,
             static_cast<std::int64_t>(bufferX) * bits_, static_cast<std::int64_t>(width) * bits_, height, 3);
    return GRX_OK;
}

Status PlainRows::copyFromBuffer(const std::uint8_t* buffer, std::int16_t bufferX, std::int16_t bufferY,
                                 std::int16_t x, std::int16_t y, std::int16_t width, std::int16_t height,
                                 std::int32_t bufferRowBytes, std::int16_t rasterOperation) {
    // The same move the other way round, with the caller's operation applied to each bit of a
    // pixel, not to its colour.
    moveBits(buffer + static_cast<std::int64_t>(bufferY) * bufferRowBytes, bufferRowBytes,
             static_cast<std::int64_t>(bufferX) * bits_, data_ + static_cast<std::int64_t>(y) * rowBytes_, rowBytes_,
             static_cast<std::int64_t>(x) * bits_, static_cast<std::int64_t>(width) * bits_, height, rasterOperation);
    return GRX_OK;
}

}  // namespace grx
