// Orientation remap of a block: destination pixel (x + i, y + j) takes source pixel (sx, sy),
// with A = x - offsetX and B = y - offsetY:
//   code 0 (A + i, B + j)      1 (-B - j, A + i)     2 (-A - i, -B - j)    3 (B + j, -A - i)
//   code 4 (-A - i, B + j)     5 (B + j, A + i)      6 (A + i, -B - j)     7 (-B - j, -A - i)
// The caller chooses the offsets so that every source position lies inside the source array.
// Codes 0 and 6 keep rows whole and go through the row blits; the others walk pixel by pixel.
#include <cstring>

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
    for (std::int32_t j = 0; j < height; ++j) {
        std::int32_t sx = m.sx0 + j * m.xj;
        std::int32_t sy = m.sy0 + j * m.yj;
        if (m.yi == 0) {
            // Along a source row (codes 2 and 4): one row pointer, the column moves.
            const std::uint8_t* in = source.data + static_cast<std::ptrdiff_t>(sy) * source.rowBytes;
            writeBitRun(row(y + j), x, width, [&] {
                unsigned b = bitAt(in, sx);
                sx += m.xi;
                return b;
            });
        } else {
            // Down or up a source column: the byte and mask stay, the row moves.
            const std::uint8_t* in = source.data + static_cast<std::ptrdiff_t>(sy) * source.rowBytes + (sx >> 3);
            const auto mask = static_cast<std::uint8_t>(0x80u >> (sx & 7));
            const std::ptrdiff_t step = static_cast<std::ptrdiff_t>(m.yi) * source.rowBytes;
            writeBitRun(row(y + j), x, width, [&] {
                unsigned b = (*in & mask) != 0;
                in += step;
                return b;
            });
        }
    }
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
