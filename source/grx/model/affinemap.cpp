#include "source/grx/model/affinemap.h"

#include "source/grx/model/blit.h"
#include "source/grx/model/pixelarray.h"

namespace grx {

static constexpr const char* kModule = "pixarray";

Status affineMapPixels(PixelArray& destination, AffineSource& source, std::int16_t x0,
                       std::int16_t y0, std::int16_t width, std::int16_t height,
                       std::int16_t offsetX, std::int16_t offsetY, const AffineMatrix& m) {
    if (m.scale == 0) return GRX_FAIL(GRX_ERR_NOT_FOUND);
    Region roi;
    Status s = source.regionOfInterest(&roi);
    if (s != GRX_OK) return GRX_FAIL(s);

    const std::int64_t scale = m.scale;
    const std::int64_t half = (3 * scale) / 2;
    const int policy = source.policyCode();
    const std::uint32_t mask = destination.valueMask();
    for (std::int32_t y = y0; y < y0 + height; ++y) {
        // Row terms, then one step of m00 / m10 per column.
        std::int64_t uSum = static_cast<std::int64_t>(m.m00) * x0 +
                            static_cast<std::int64_t>(m.m01) * y + m.tx + half;
        std::int64_t vSum = static_cast<std::int64_t>(m.m10) * x0 +
                            static_cast<std::int64_t>(m.m11) * y + m.ty + half;
        for (std::int32_t x = x0; x < x0 + width; ++x, uSum += m.m00, vSum += m.m10) {
            const std::int64_t u = uSum / scale - 1;
            const std::int64_t v = vSum / scale - 1;
            const auto dx = static_cast<std::int16_t>(x);
            const auto dy = static_cast<std::int16_t>(y);
            std::uint32_t value = 0;
            if (u >= roi.x0 && u < roi.x1 && v >= roi.y0 && v < roi.y1) {
                s = source.readPixel(static_cast<std::int32_t>(u), static_cast<std::int32_t>(v),
                                     &value);
                if (s != GRX_OK) return GRX_FAIL(s);
                destination.putPixel(dx, dy, value);
                continue;
            }
            const std::int32_t sx = x + offsetX;
            const std::int32_t sy = y + offsetY;
            if (!source.contains(sx, sy)) continue;
            s = source.readPixel(sx, sy, &value);
            if (s != GRX_OK) return GRX_FAIL(s);
            destination.putPixel(dx, dy, rasterOp(policy, value, destination.getPixel(dx, dy)) & mask);
        }
    }
    return GRX_OK;
}

}  // namespace grx
