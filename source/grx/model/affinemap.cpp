#include "source/grx/model/affinemap.h"

#include "source/grx/model/blit.h"
#include "source/grx/model/image.h"
#include "source/grx/model/imagepixels.h"
#include "source/grx/model/pixelarray.h"
#include "source/grx/model/roi.h"

namespace grx {

static constexpr const char* kModule = "pixarray";

namespace {

// sum / divisor truncated toward zero, for sum = start + i x step, i = 0, 1, ..., carried as a
// floor quotient and remainder so that a step costs no division. divisor > 0.
class QuotientWalk {
public:
    QuotientWalk(std::int64_t start, std::int64_t step, std::int64_t divisor) : divisor_(divisor) {
        split(start, &q_, &r_);
        split(step, &dq_, &dr_);
    }
    std::int64_t value() const { return q_ < 0 && r_ != 0 ? q_ + 1 : q_; }
    void step() {
        q_ += dq_;
        r_ += dr_;
        if (r_ >= divisor_) {
            r_ -= divisor_;
            ++q_;
        }
    }

private:
    void split(std::int64_t n, std::int64_t* q, std::int64_t* r) const {
        *q = n / divisor_;
        *r = n % divisor_;
        if (*r < 0) {
            *r += divisor_;
            --*q;
        }
    }
    std::int64_t divisor_, q_ = 0, r_ = 0, dq_ = 0, dr_ = 0;
};

}  // namespace

Status affineMapPixels(PixelArray& destination, AffineSource& source, std::int16_t x0,
                       std::int16_t y0, std::int16_t width, std::int16_t height,
                       std::int16_t offsetX, std::int16_t offsetY, const AffineMatrix& m) {
    if (m.scale == 0) return GRX_FAIL(GRX_ERR_NOT_FOUND);
    Region roi;
    Status s = source.regionOfInterest(&roi);
    if (s != GRX_OK) return GRX_FAIL(s);

    const std::int64_t scale = m.scale;
    const std::int64_t half = (3 * scale) / 2;
    // n / scale == (-n) / (-scale): walk with a positive divisor.
    const std::int64_t sign = scale < 0 ? -1 : 1;
    const int policy = source.policyCode();
    const std::uint32_t mask = destination.valueMask();
    for (std::int32_t y = y0; y < y0 + height; ++y) {
        // Row terms, then one step of m00 / m10 per column.
        const std::int64_t uSum = static_cast<std::int64_t>(m.m00) * x0 +
                                  static_cast<std::int64_t>(m.m01) * y + m.tx + half;
        const std::int64_t vSum = static_cast<std::int64_t>(m.m10) * x0 +
                                  static_cast<std::int64_t>(m.m11) * y + m.ty + half;
        QuotientWalk uWalk(sign * uSum, sign * m.m00, sign * scale);
        QuotientWalk vWalk(sign * vSum, sign * m.m10, sign * scale);
        for (std::int32_t x = x0; x < x0 + width; ++x, uWalk.step(), vWalk.step()) {
            const std::int64_t u = uWalk.value() - 1;
            const std::int64_t v = vWalk.value() - 1;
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

namespace {

class ImageAffineSource : public AffineSource {
public:
    explicit ImageAffineSource(Image* image) : pixels(image) {}
    Status regionOfInterest(Region* roi) override {
        getRoi(pixels.image(), *roi);
        return GRX_OK;
    }
    Status readPixel(std::int32_t x, std::int32_t y, std::uint32_t* value) override {
        return pixels.read(x, y, value);
    }
    bool contains(std::int32_t x, std::int32_t y) const override { return pixels.contains(x, y); }
    int policyCode() const override { return roiPolicy(); }
    ImagePixels pixels;
};

}  // namespace

Status affineMapFromImage(PixelArray& destination, Image* source, std::int16_t x, std::int16_t y,
                          std::int16_t width, std::int16_t height, std::int16_t offsetX,
                          std::int16_t offsetY, const AffineMatrix& matrix) {
    if (!source) return GRX_FAIL(GRX_ERR_NO_IMAGE);
    ImageAffineSource from(source);
    Status s = affineMapPixels(destination, from, x, y, width, height, offsetX, offsetY, matrix);
    Status r = from.pixels.release();
    if (s != GRX_OK) return GRX_FAIL(s);
    if (r != GRX_OK) return GRX_FAIL(r);
    return GRX_OK;
}

}  // namespace grx
