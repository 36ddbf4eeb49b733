// Orientation remap of a block: destination pixel (x + i, y + j) takes source pixel (sx, sy),
// with A = x - offsetX and B = y - offsetY:
//   code 0 (A + i, B + j)      1 (-B - j, A + i)     2 (-A - i, -B - j)    3 (B + j, -A - i)
//   code 4 (-A - i, B + j)     5 (B + j, A + i)      6 (A + i, -B - j)     7 (-B - j, -A - i)
// The caller chooses the offsets so that every source position lies inside the source array.
// Codes 0 and 6 keep rows whole and go through the row blits; the others walk pixel by pixel.
#include <algorithm>
#include <array>
#include <cstring>

#include "platform/kernel/memory.h"

#include "source/grx/model/blit.h"
#include "source/grx/model/pixelarray.h"
#include "source/grx/model/pixelwalk.h"

namespace grx {

static constexpr const char* kModule = "remap";

namespace {

// Source position of destination pixel (i, j) of the rectangle:
// (sx0 + i * xi + j * xj, sy0 + i * yi + j * yj).
struct Mapping {
    std::int32_t sx0, sy0, xi, yi, xj, yj;
};

Mapping mappingOf(int code, std::int32_t a, std::int32_t b) {
    switch (code) {
        case 1: return {-b, a, 0, 1, -1, 0};
        case 2: return {-a, -b, -1, 0, 0, -1};
        case 3: return {b, -a, 0, -1, 1, 0};
        case 4: return {-a, b, -1, 0, 0, 1};
        case 5: return {b, a, 0, 1, 1, 0};
        case 6: return {a, -b, 1, 0, 0, -1};
        case 7: return {-b, -a, 0, -1, -1, 0};
        default: return {a, b, 1, 0, 0, 1};
    }
}

bool validCode(int code) { return code >= 0 && code <= 7; }

constexpr std::array<std::uint8_t, 256> kReversedBits = [] {
    std::array<std::uint8_t, 256> t{};
    for (int b = 0; b < 256; ++b)
        for (int k = 0; k < 8; ++k)
            if (b & (1 << k)) t[static_cast<std::size_t>(b)] |= static_cast<std::uint8_t>(0x80 >> k);
    return t;
}();

// Codes 0 and 6: whole rows, top to bottom or bottom to top, one blit of bitsPerPixel x width
// bits per row.
void blitRows(PixelArray& destination, const PixelArray& source, std::int16_t x, std::int16_t y,
              std::int16_t width, std::int16_t height, const Mapping& m, std::int32_t bitsPerPixel) {
    const std::uint8_t* in = source.data + static_cast<std::ptrdiff_t>(m.sy0) * source.rowBytes;
    const std::int32_t step = m.yj * source.rowBytes;
    bitBltRect(destination.data + static_cast<std::ptrdiff_t>(y) * destination.rowBytes,
               std::int32_t{x} * bitsPerPixel, destination.rowBytes, in, m.sx0 * bitsPerPixel, step,
               std::int32_t{width} * bitsPerPixel, height, ROP_COPY);
}

// Byte-addressed pixels of `bytes` bytes each (grey, palette, RGB of one layout): pointer walks.
void remapBytes(PixelArray& destination, const PixelArray& source, std::int16_t x, std::int16_t y,
                std::int16_t width, std::int16_t height, const Mapping& m, std::int32_t bytes) {
    const std::ptrdiff_t stepI = static_cast<std::ptrdiff_t>(m.xi) * bytes + static_cast<std::ptrdiff_t>(m.yi) * source.rowBytes;
    const std::ptrdiff_t stepJ = static_cast<std::ptrdiff_t>(m.xj) * bytes + static_cast<std::ptrdiff_t>(m.yj) * source.rowBytes;
    const std::uint8_t* rowStart = source.data + static_cast<std::ptrdiff_t>(m.sy0) * source.rowBytes +
                                   static_cast<std::ptrdiff_t>(m.sx0) * bytes;
    for (std::int32_t j = 0; j < height; ++j, rowStart += stepJ) {
        std::uint8_t* out = destination.data + static_cast<std::ptrdiff_t>(y + j) * destination.rowBytes +
                            static_cast<std::ptrdiff_t>(x) * bytes;
        const std::uint8_t* in = rowStart;
        if (bytes == 1) {
            for (std::int32_t i = 0; i < width; ++i, in += stepI) out[i] = *in;
        } else {
            for (std::int32_t i = 0; i < width; ++i, in += stepI, out += bytes) std::memcpy(out, in, bytes);
        }
    }
}


// Bits of a destination row read down (yi 1) or up (yi -1) a source column from (sx, sy).
void columnRun(std::uint8_t* out, std::int32_t x, std::int32_t n, const PixelArray& source, std::int32_t sx,
               std::int32_t sy, std::int32_t yi) {
    const std::uint8_t* in = source.data + static_cast<std::ptrdiff_t>(sy) * source.rowBytes + (sx >> 3);
    const auto mask = static_cast<std::uint8_t>(0x80u >> (sx & 7));
    const std::ptrdiff_t step = static_cast<std::ptrdiff_t>(yi) * source.rowBytes;
    writeBitRun(out, x, n, [&] {
        unsigned b = (*in & mask) != 0;
        in += step;
        return b;
    });
}

// The 8 x 8 bit matrix of a word (row r in byte 7 - r, column c in bit 7 - c of it), transposed.
std::uint64_t transpose8(std::uint64_t v) {
    std::uint64_t t = (v ^ (v >> 7)) & 0x00AA00AA00AA00AAull;
    v ^= t ^ (t << 7);
    t = (v ^ (v >> 14)) & 0x0000CCCC0000CCCCull;
    v ^= t ^ (t << 14);
    t = (v ^ (v >> 28)) & 0x00000000F0F0F0F0ull;
    v ^= t ^ (t << 28);
    return v;
}

// Codes 1, 3, 5 and 7 on bitonal arrays: each destination row reads a source column. Where eight
// destination rows read the eight columns of one source byte and the destination columns fill
// whole bytes, eight source bytes transposed give eight destination bytes; the rest goes bit by
// bit.
void turnBits(PixelArray& destination, const PixelArray& source, std::int32_t x, std::int32_t y, std::int32_t width,
              std::int32_t height, const Mapping& m) {
    const std::int32_t lead = std::min<std::int32_t>((8 - (x & 7)) & 7, width);
    const std::int32_t tiles = (width - lead) / 8;
    const std::int32_t tail = lead + tiles * 8;
    auto out = [&](std::int32_t j) { return destination.data + static_cast<std::ptrdiff_t>(y + j) * destination.rowBytes; };
    for (std::int32_t j = 0; j < height;) {
        const std::int32_t sx = m.sx0 + j * m.xj, sy = m.sy0 + j * m.yj;
        const bool aligned = tiles > 0 && j + 8 <= height && (sx & 7) == (m.xj > 0 ? 0 : 7);
        if (!aligned) {
            columnRun(out(j), x, width, source, sx, sy, m.yi);
            ++j;
            continue;
        }
        for (std::int32_t t = 0; t < 8; ++t) {
            const std::int32_t rowX = sx + t * m.xj, rowY = m.sy0 + (j + t) * m.yj;
            if (lead > 0) columnRun(out(j + t), x, lead, source, rowX, rowY, m.yi);
            if (tail < width) columnRun(out(j + t), x + tail, width - tail, source, rowX, rowY + tail * m.yi, m.yi);
        }
        const std::int32_t sourceByte = sx >> 3;
        const std::int32_t destinationByte = (x + lead) >> 3;
        for (std::int32_t k = 0; k < tiles; ++k) {
            std::uint64_t v = 0;
            const std::int32_t i0 = lead + 8 * k;
            for (std::int32_t c = 0; c < 8; ++c) {
                const std::int32_t r = sy + (i0 + c) * m.yi;
                v |= static_cast<std::uint64_t>(source.data[static_cast<std::ptrdiff_t>(r) * source.rowBytes + sourceByte])
                     << (56 - 8 * c);
            }
            v = transpose8(v);
            for (std::int32_t t = 0; t < 8; ++t) {
                const std::int32_t column = m.xj > 0 ? t : 7 - t;
                out(j + t)[destinationByte + k] = static_cast<std::uint8_t>(v >> (56 - 8 * column));
            }
        }
        j += 8;
    }
}

}  // namespace

Status PixelArray::remap(const PixelArray&, std::int16_t, std::int16_t, std::int16_t, std::int16_t,
                         std::int16_t, std::int16_t, int) {
    return GRX_FAIL(GRX_ERR_PIXEL_TYPE);
}

Status BitonalArray::remap(const PixelArray& source, std::int16_t x, std::int16_t y, std::int16_t width,
                           std::int16_t height, std::int16_t offsetX, std::int16_t offsetY, int code) {
    if (!validCode(code) || width <= 0 || height <= 0) return GRX_OK;
    const Mapping m = mappingOf(code, x - offsetX, y - offsetY);
    if (code == 0 || code == 6) {
        blitRows(*this, source, x, y, width, height, m, 1);
        return GRX_OK;
    }
    if (m.yi != 0) {
        turnBits(*this, source, x, y, width, height, m);
        return GRX_OK;
    }
    // Codes 2 and 4 read a source row backwards: the bytes under the run, in reverse order and
    // each bit-reversed, hold the run forwards, and one blit puts it in place.
    auto* reversed = static_cast<std::uint8_t*>(plat::GlobalAlloc(static_cast<std::size_t>(width) / 8 + 2));
    if (!reversed) return GRX_FAIL(GRX_ERR_MEMORY);
    for (std::int32_t j = 0; j < height; ++j) {
        const std::int32_t sx = m.sx0 + j * m.xj, sy = m.sy0 + j * m.yj;
        const std::uint8_t* in = source.data + static_cast<std::ptrdiff_t>(sy) * source.rowBytes;
        const std::int32_t low = (sx - width + 1) >> 3, high = sx >> 3;
        for (std::int32_t t = 0; t <= high - low; ++t) reversed[t] = kReversedBits[in[high - t]];
        bitBlt(row(y + j), x, reversed, high * 8 + 7 - sx, width, ROP_COPY);
    }
    plat::GlobalFree(reversed);
    return GRX_OK;
}

Status NybbleArray::remap(const PixelArray& source, std::int16_t x, std::int16_t y, std::int16_t width,
                          std::int16_t height, std::int16_t offsetX, std::int16_t offsetY, int code) {
    if (!validCode(code) || width <= 0 || height <= 0) return GRX_OK;
    const Mapping m = mappingOf(code, x - offsetX, y - offsetY);
    if (code == 0 || code == 6) {
        blitRows(*this, source, x, y, width, height, m, 4);
        return GRX_OK;
    }
    for (std::int32_t j = 0; j < height; ++j) {
        std::uint8_t* out = row(y + j);
        std::int32_t sx = m.sx0 + j * m.xj;
        std::int32_t sy = m.sy0 + j * m.yj;
        for (std::int32_t i = 0; i < width; ++i, sx += m.xi, sy += m.yi)
            putNybble(out, x + i, nybbleAt(source.data + static_cast<std::ptrdiff_t>(sy) * source.rowBytes, sx));
    }
    return GRX_OK;
}

Status ByteArray::remap(const PixelArray& source, std::int16_t x, std::int16_t y, std::int16_t width,
                        std::int16_t height, std::int16_t offsetX, std::int16_t offsetY, int code) {
    if (!validCode(code) || width <= 0 || height <= 0) return GRX_OK;
    const Mapping m = mappingOf(code, x - offsetX, y - offsetY);
    if (code == 0 || code == 6)
        blitRows(*this, source, x, y, width, height, m, 8);
    else
        remapBytes(*this, source, x, y, width, height, m, 1);
    return GRX_OK;
}

Status RgbArray::remap(const PixelArray& source, std::int16_t x, std::int16_t y, std::int16_t width,
                       std::int16_t height, std::int16_t offsetX, std::int16_t offsetY, int code) {
    if (!validCode(code) || width <= 0 || height <= 0) return GRX_OK;
    const auto* rgb = dynamic_cast<const RgbArray*>(&source);
    if (!rgb) return GRX_FAIL(GRX_ERR_PIXEL_TYPE);
    const Mapping m = mappingOf(code, x - offsetX, y - offsetY);
    if (rgb->componentStep == 1 && componentStep == 1 && rgb->pixelStep == pixelStep) {
        if (code == 0 || code == 6)
            blitRows(*this, source, x, y, width, height, m, 8 * pixelStep);
        else
            remapBytes(*this, source, x, y, width, height, m, pixelStep);
        return GRX_OK;
    }
    // Different layouts: three components a pixel, each array with its own steps.
    for (std::int32_t j = 0; j < height; ++j) {
        std::int32_t sx = m.sx0 + j * m.xj;
        std::int32_t sy = m.sy0 + j * m.yj;
        std::uint8_t* out = row(y + j) + static_cast<std::ptrdiff_t>(x) * pixelStep;
        for (std::int32_t i = 0; i < width; ++i, sx += m.xi, sy += m.yi, out += pixelStep) {
            const std::uint8_t* in = rgb->data + static_cast<std::ptrdiff_t>(sy) * rgb->rowBytes +
                                     static_cast<std::ptrdiff_t>(sx) * rgb->pixelStep;
            out[0] = in[0];
            out[componentStep] = in[rgb->componentStep];
            out[2 * componentStep] = in[2 * rgb->componentStep];
        }
    }
    return GRX_OK;
}

}  // namespace grx
