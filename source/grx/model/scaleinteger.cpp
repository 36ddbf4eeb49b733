// Integer scaling of a block by the rational factors xn / xd across and yn / yd down: nearest
// neighbour with exact rational stepping. Destination pixel (x + i, y + j) takes the source pixel
// at column floor(((x + i) * xd - cx) / xn) and row floor(((y + j) * yd - cy) / yn), both in the
// source block's coordinates; the walk steps by whole parts and carries remainders instead of
// dividing per pixel.
//
// Where the horizontal step has a whole part of at least one, a remainder below one hundredth of
// xn is dropped, so that a factor such as 300 / 301 copies columns one for one instead of
// skipping one every 300 pixels. Enlargements (a whole part of 0) always keep the exact
// remainder: dropping it there would repeat one source column across the whole row.
#include <cstring>

#include "source/grx/model/blit.h"
#include "source/grx/model/pixelarray.h"
#include "source/grx/model/pixelwalk.h"

namespace grx {

static constexpr const char* kModule = "scaleint";

namespace {

// One axis of the walk: the position and remainder of the first sample and the step.
struct Axis {
    std::int32_t start = 0;
    std::int32_t remainder = 0;
    std::int32_t whole = 0;
    std::int32_t part = 0;
    std::int32_t n = 1;

    void step(std::int32_t& position, std::int32_t& rem) const {
        position += whole;
        rem += part;
        if (rem >= n) {
            rem -= n;
            ++position;
        }
    }
};

Axis axisOf(std::int32_t first, std::int32_t origin, std::int16_t n, std::int16_t d, bool hundredthRule) {
    Axis a;
    a.n = n;
    a.whole = d / n;
    a.part = d % n;
    if (hundredthRule && a.whole >= 1 && a.part < n / 100) a.part = 0;
    const std::int64_t at = static_cast<std::int64_t>(first) * d - origin;
    const std::int64_t start = floorDiv(at, n);
    a.start = static_cast<std::int32_t>(start);
    a.remainder = static_cast<std::int32_t>(at - start * n);
    return a;
}

// Walks the destination rows; rowOp(destination row, source row, column axis) writes one row.
// A row that samples the same source row as the one before is a copy of that destination row.
template <class RowOp>
void scaleRows(PixelArray& destination, const PixelArray& source, std::int16_t x, std::int16_t y,
               std::int16_t width, std::int16_t height, std::int32_t cx, std::int32_t cy, std::int16_t xn,
               std::int16_t xd, std::int16_t yn, std::int16_t yd, bool hundredthRule, std::int32_t bitsPerPixel,
               RowOp rowOp) {
    if (width <= 0 || height <= 0) return;
    const Axis columns = axisOf(x, cx, xn, xd, hundredthRule);
    const Axis rows = axisOf(y, cy, yn, yd, false);
    std::int32_t sy = rows.start, ey = rows.remainder;
    std::int32_t previous = 0;
    for (std::int32_t j = 0; j < height; ++j) {
        std::uint8_t* out = destination.data + static_cast<std::ptrdiff_t>(y + j) * destination.rowBytes;
        if (j > 0 && sy == previous) {
            bitBlt(out, std::int32_t{x} * bitsPerPixel, out - destination.rowBytes, std::int32_t{x} * bitsPerPixel,
                   std::int32_t{width} * bitsPerPixel, ROP_COPY);
        } else {
            rowOp(out, source.data + static_cast<std::ptrdiff_t>(sy) * source.rowBytes, columns);
        }
        previous = sy;
        rows.step(sy, ey);
    }
}

}  // namespace

Status BitonalArray::scaleInteger(const PixelArray& source, std::int16_t x, std::int16_t y, std::int16_t width,
                                  std::int16_t height, std::int32_t cx, std::int32_t cy, std::int16_t xn,
                                  std::int16_t xd, std::int16_t yn, std::int16_t yd) {
    scaleRows(*this, source, x, y, width, height, cx, cy, xn, xd, yn, yd, true, 1,
              [&](std::uint8_t* out, const std::uint8_t* in, const Axis& a) {
                  std::int32_t sx = a.start, ex = a.remainder;
                  writeBitRun(out, x, width, [&] {
                      unsigned b = bitAt(in, sx);
                      a.step(sx, ex);
                      return b;
                  });
              });
    return GRX_OK;
}

Status NybbleArray::scaleInteger(const PixelArray& source, std::int16_t x, std::int16_t y, std::int16_t width,
                                 std::int16_t height, std::int32_t cx, std::int32_t cy, std::int16_t xn,
                                 std::int16_t xd, std::int16_t yn, std::int16_t yd) {
    scaleRows(*this, source, x, y, width, height, cx, cy, xn, xd, yn, yd, false, 4,
              [&](std::uint8_t* out, const std::uint8_t* in, const Axis& a) {
                  std::int32_t sx = a.start, ex = a.remainder;
                  for (std::int32_t i = 0; i < width; ++i) {
                      putNybble(out, x + i, nybbleAt(in, sx));
                      a.step(sx, ex);
                  }
              });
    return GRX_OK;
}

Status ByteArray::scaleInteger(const PixelArray& source, std::int16_t x, std::int16_t y, std::int16_t width,
                               std::int16_t height, std::int32_t cx, std::int32_t cy, std::int16_t xn,
                               std::int16_t xd, std::int16_t yn, std::int16_t yd) {
    scaleRows(*this, source, x, y, width, height, cx, cy, xn, xd, yn, yd, true, 8,
              [&](std::uint8_t* out, const std::uint8_t* in, const Axis& a) {
                  std::int32_t sx = a.start, ex = a.remainder;
                  out += x;
                  if (a.part == 0) {
                      for (std::int32_t i = 0; i < width; ++i, sx += a.whole) out[i] = in[sx];
                  } else {
                      for (std::int32_t i = 0; i < width; ++i) {
                          out[i] = in[sx];
                          a.step(sx, ex);
                      }
                  }
              });
    return GRX_OK;
}

Status RgbArray::scaleInteger(const PixelArray& source, std::int16_t x, std::int16_t y, std::int16_t width,
                              std::int16_t height, std::int32_t cx, std::int32_t cy, std::int16_t xn,
                              std::int16_t xd, std::int16_t yn, std::int16_t yd) {
    const auto* rgb = dynamic_cast<const RgbArray*>(&source);
    if (!rgb) return GRX_FAIL(GRX_ERR_PIXEL_TYPE);
    const bool sameLayout = rgb->componentStep == 1 && componentStep == 1 && rgb->pixelStep == pixelStep;
    // Across layouts every position is exact: the rule would make the two paths disagree.
    scaleRows(*this, source, x, y, width, height, cx, cy, xn, xd, yn, yd, sameLayout, 8 * pixelStep,
              [&](std::uint8_t* out, const std::uint8_t* in, const Axis& a) {
                  std::int32_t sx = a.start, ex = a.remainder;
                  out += static_cast<std::ptrdiff_t>(x) * pixelStep;
                  for (std::int32_t i = 0; i < width; ++i, out += pixelStep) {
                      const std::uint8_t* p = in + static_cast<std::ptrdiff_t>(sx) * rgb->pixelStep;
                      if (sameLayout) {
                          std::memcpy(out, p, static_cast<std::size_t>(pixelStep));
                      } else {
                          out[0] = p[0];
                          out[componentStep] = p[rgb->componentStep];
                          out[2 * componentStep] = p[2 * rgb->componentStep];
                      }
                      a.step(sx, ex);
                  }
              });
    return GRX_OK;
}

}  // namespace grx
