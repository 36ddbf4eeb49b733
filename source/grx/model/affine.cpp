#include "source/grx/model/affine.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "source/grx/model/blockwalk.h"
#include "source/grx/model/cache.h"
#include "source/grx/model/image.h"
#include "source/grx/model/pixelarray.h"
#include "source/grx/model/roi.h"

namespace grx {

static constexpr const char* kModule = "affine";

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr std::int64_t kRotationScale = 10000;

std::int64_t magnitude(std::int64_t v) { return v < 0 ? -v : v; }

// A double coordinate as a 32-bit region edge; far values are held at a bound well inside 32 bits.
std::int32_t edge(double v) { return static_cast<std::int32_t>(std::clamp(v, -1.0e9, 1.0e9)); }

std::int16_t narrow(std::int64_t v) { return static_cast<std::int16_t>(v); }

// The rotation by (c, s) / 10000 placed so that the turned source region's bounding box starts
// at the destination region's top-left corner moved by (x, y).
Status placeRotation(Image* destination, Image* source, std::int64_t c, std::int64_t s, std::int16_t x,
                     std::int16_t y) {
    if (!destination || !source) return GRX_FAIL(GRX_ERR_NO_IMAGE);
    WideMatrix m{c, s, 0, -s, c, 0, kRotationScale};
    Region M = source->roi;
    affineBounds(M, m);
    const Region& D = destination->roi;
    m.m2 = (std::int64_t{D.x0} + x - M.x0) * kRotationScale;
    m.m5 = (std::int64_t{D.y0} + y - M.y0) * kRotationScale;
    GRX_CHECK(affineImage(destination, source, m));
    return 0;
}

}  // namespace

void normalizeMatrix(WideMatrix& m, std::int64_t limit) {
    const std::int64_t big = std::max({magnitude(m.m0), magnitude(m.m1), magnitude(m.m3), magnitude(m.m4),
                                       magnitude(m.scale)});
    if (big < limit) return;
    const std::int64_t k = big / limit + 1;
    for (std::int64_t* t : {&m.m0, &m.m1, &m.m2, &m.m3, &m.m4, &m.m5, &m.scale}) *t /= k;
}

void affineBounds(Region& region, const WideMatrix& m) {
    if (isEmpty(region) || m.scale == 0) return;
    const double xs[2] = {region.x0 - 0.5, region.x1 - 0.5};
    const double ys[2] = {region.y0 - 0.5, region.y1 - 0.5};
    double minX = HUGE_VAL, maxX = -HUGE_VAL, minY = HUGE_VAL, maxY = -HUGE_VAL;
    const double scale = static_cast<double>(m.scale);
    for (double x : xs) {
        for (double y : ys) {
            const double u = (static_cast<double>(m.m0) * x + static_cast<double>(m.m1) * y + static_cast<double>(m.m2)) / scale;
            const double v = (static_cast<double>(m.m3) * x + static_cast<double>(m.m4) * y + static_cast<double>(m.m5)) / scale;
            minX = std::min(minX, u);
            maxX = std::max(maxX, u);
            minY = std::min(minY, v);
            maxY = std::max(maxY, v);
        }
    }
    region.x0 = edge(std::ceil(minX));
    region.y0 = edge(std::ceil(minY));
    region.x1 = edge(std::floor(maxX) + 1);
    region.y1 = edge(std::floor(maxY) + 1);
    if (region.x0 >= region.x1 || region.y0 >= region.y1) setRect(region, GrxRect{0, 0, 0, 0});
    else region.done = 0;
}

Status affineImage(Image* destination, Image* source, WideMatrix m) {
    if (!destination || !source) return GRX_FAIL(GRX_ERR_NO_IMAGE);
    normalizeMatrix(m);
    if (m.scale == 0) return GRX_FAIL(GRX_ERR_NOT_FOUND);
    // The inverse, normalised like the matrix: its coordinate terms and determinant are brought
    // below 32768 by one common factor, its offsets (which grow with the matrix's) kept in 64 bits.
    WideMatrix inverse{m.scale * m.m4, -m.scale * m.m1, m.m1 * m.m5 - m.m2 * m.m4,
                       -m.scale * m.m3, m.scale * m.m0, m.m2 * m.m3 - m.m0 * m.m5, m.m0 * m.m4 - m.m1 * m.m3};
    if (inverse.scale == 0) return GRX_FAIL(GRX_ERR_NOT_FOUND);
    normalizeMatrix(inverse);
    // A determinant that the common factor takes to 0 leaves no inverse either.
    if (inverse.scale == 0) return GRX_FAIL(GRX_ERR_NOT_FOUND);
    const std::int64_t i0 = inverse.m0, i1 = inverse.m1, i2 = inverse.m2, i3 = inverse.m3, i4 = inverse.m4,
                       i5 = inverse.m5, det = inverse.scale;

    Region M = source->roi;
    affineBounds(M, m);
    intersect(M, destination->roi);
    // Across pixel types the mapping converts each pixel as it stores it, but the fill outside
    // the mapped area cannot: refused before anything is written.
    GRX_CHECK(checkRoiPolicy(destination, source, M));
    GRX_CHECK(walkBlocksOf(destination, M, [&](Block& block, GrxRect br, const Region& P) -> Status {
        const GrxRect p = regionRect(P);
        // The inverse moved to the block's origin: block-relative pixels to source positions.
        GRX_CHECK(block.pixels()->affineMap(
            source, narrow(p.x - br.x), narrow(p.y - br.y), p.width, p.height, br.x, br.y,
            static_cast<std::int32_t>(i0), static_cast<std::int32_t>(i1), i0 * br.x + i1 * br.y + i2,
            static_cast<std::int32_t>(i3), static_cast<std::int32_t>(i4), i3 * br.x + i4 * br.y + i5,
            static_cast<std::int32_t>(det)));
        block.markDirty();
        return 0;
    }));
    GRX_CHECK(applyRoiPolicy(destination, source, M));
    return 0;
}

Status rotateImage(Image* destination, Image* source, std::int16_t a, std::int16_t b, std::int16_t x,
                   std::int16_t y) {
    // A turn of a / 0 has no angle.
    if (b == 0) return GRX_FAIL(GRX_ERR_NOT_FOUND);
    const double theta = a * kTwoPi / b;
    const auto s = static_cast<std::int64_t>(std::trunc(std::sin(theta) * kRotationScale));
    const auto c = static_cast<std::int64_t>(std::trunc(std::cos(theta) * kRotationScale));
    GRX_CHECK(placeRotation(destination, source, c, s, x, y));
    return 0;
}

bool deskewTerms(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2, std::int64_t* c,
                 std::int64_t* s) {
    // In 32 bits: points at opposite ends of the 16-bit range are as good as any.
    std::int32_t dx = std::int32_t{x1} - x2, dy = std::int32_t{y1} - y2;
    if (dx == 0 && dy == 0) return false;  // no line through one point
    if (dx < dy) {
        dx = -dx;
        dy = -dy;
    }
    const long double length = std::sqrt(static_cast<long double>(dx) * dx + static_cast<long double>(dy) * dy);
    if (-dx >= dy) {
        *s = static_cast<std::int64_t>(std::trunc(dx * 10000.0L / length));
        *c = static_cast<std::int64_t>(std::trunc(-dy * 10000.0L / length));
    } else {
        *s = static_cast<std::int64_t>(std::trunc(dy * 10000.0L / length));
        *c = static_cast<std::int64_t>(std::trunc(dx * 10000.0L / length));
    }
    return true;
}

Status deskewImage(Image* destination, Image* source, std::int16_t x1, std::int16_t y1, std::int16_t x2,
                   std::int16_t y2, std::int16_t x, std::int16_t y) {
    std::int64_t c = 0, s = 0;
    if (!deskewTerms(x1, y1, x2, y2, &c, &s)) return GRX_FAIL(GRX_ERR_NOT_FOUND);
    GRX_CHECK(placeRotation(destination, source, c, s, x, y));
    return 0;
}

}  // namespace grx
