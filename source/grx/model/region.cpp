/*
 * Implements a region as one half-open rectangle and the arithmetic on it. Operations that change
 * coordinates finish by normalising, so a result without area takes the single empty form that the
 * other functions test for. Coordinate sums that could overflow are made in 64 bits and limited
 * when stored, to 32 bits in a region and to 16 bits in a GrxRect. Handing out the rectangle is a
 * one-time step tracked by done, which setting, copying or resetting a non-empty region clears
 * again.
 */
#include "source/grx/model/region.h"

#include <algorithm>
#include <limits>
#include <new>

#include "platform/kernel/memory.h"

namespace grx {

static constexpr const char* kModule = "region";

namespace {

void normalise(Region& r) {
    // Region{} also sets done to 1. When area is left, done keeps its value, so clipping a region
    // already handed out does not make it available again.
    if (r.x0 >= r.x1 || r.y0 >= r.y1) r = Region{};
}

std::int32_t clamp32(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

std::int16_t clamp16(std::int64_t v) {
    return static_cast<std::int16_t>(std::clamp<std::int64_t>(v, -32768, 32767));
}

GrxRect rectOf(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height) {
    // Each field is limited on its own: a width of 40000 becomes 32767 while the corner stays put.
    return GrxRect{clamp16(x), clamp16(y), clamp16(width), clamp16(height)};
}

// A band of the subtraction: zeros when it has no area or a negative corner.
GrxRect band(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height) {
    if (width < 1 || height < 1 || x < 0 || y < 0) return GrxRect{0, 0, 0, 0};
    return rectOf(x, y, width, height);
}

}  // namespace

bool isEmpty(const Region& region) { return region.x0 == region.x1; }

void setRect(Region& region, GrxRect rect) {
    region.x0 = rect.x;
    region.y0 = rect.y;
    region.x1 = static_cast<std::int32_t>(rect.x) + rect.width;
    region.y1 = static_cast<std::int32_t>(rect.y) + rect.height;
    // Must come before normalise, which sets done back to 1 if the rectangle turns out empty.
    region.done = 0;
    normalise(region);
}

Status createRegion(GrxRect rect, Region** region) {
    void* block = plat::GlobalAlloc(sizeof(Region));
    if (!block) {
        *region = nullptr;
        return GRX_FAIL(GRX_ERR_MEMORY);
    }
    *region = new (block) Region{};
    setRect(**region, rect);
    return GRX_OK;
}

// Mirrors createRegion: the object was built by placement new in a GlobalAlloc block, so it needs
// an explicit destructor call and GlobalFree, not delete.
void destroyRegion(Region* region) {
    if (!region) return;
    region->~Region();
    plat::GlobalFree(region);
}

void copyRegion(Region& destination, const Region& source) {
    destination.x0 = source.x0;
    destination.y0 = source.y0;
    destination.x1 = source.x1;
    destination.y1 = source.y1;
    // The source's enumeration state is not copied; a non-empty copy can hand out its rectangle
    // even if the source already has.
    destination.done = 0;
    normalise(destination);
}

Region regionOfHandle(RegionHandle handle) {
    // Starts out empty, which is the answer for handles that regionObject maps to null.
    Region r;
    if (handle == GRX_REGION_WHOLE) {
        setRect(r, kWholeImageRect);
    } else if (const Region* object = regionObject(handle)) {
        copyRegion(r, *object);
    }
    return r;
}

Status nextRect(Region& region, GrxRect* rect) {
    if (region.done) return GRX_FAIL(GRX_ERR_RECT);
    // Set before the corner is checked, so a region with a negative corner uses up its turn and
    // returns zeros with GRX_OK.
    region.done = 1;
    const std::int64_t width = static_cast<std::int64_t>(region.x1) - region.x0;
    const std::int64_t height = static_cast<std::int64_t>(region.y1) - region.y0;
    if (width <= 0 || height <= 0 || region.x0 < 0 || region.y0 < 0)
        *rect = GrxRect{0, 0, 0, 0};
    else
        *rect = rectOf(region.x0, region.y0, width, height);
    return GRX_OK;
}

void resetEnumeration(Region& region) {
    if (region.x0 != region.x1) region.done = 0;
}

void clipRect(Region& region, std::int32_t x, std::int32_t y, std::int32_t width,
              std::int32_t height) {
    region.x0 = std::max(region.x0, x);
    region.y0 = std::max(region.y0, y);
    // A negative width puts this edge left of x0, and normalise then empties the region.
    region.x1 = clamp32(std::min<std::int64_t>(region.x1, static_cast<std::int64_t>(x) + width));
    region.y1 = clamp32(std::min<std::int64_t>(region.y1, static_cast<std::int64_t>(y) + height));
    normalise(region);
}

// Disjoint ranges cross over and so become empty: 0..10 with 20..30 gives 20..10.
void intersect(Region& region, const Region& other) {
    region.x0 = std::max(region.x0, other.x0);
    region.y0 = std::max(region.y0, other.y0);
    region.x1 = std::min(region.x1, other.x1);
    region.y1 = std::min(region.y1, other.y1);
    normalise(region);
}

void inset(Region& region, std::int32_t left, std::int32_t top, std::int32_t right,
           std::int32_t bottom) {
    region.x0 = clamp32(static_cast<std::int64_t>(region.x0) + left);
    region.y0 = clamp32(static_cast<std::int64_t>(region.y0) + top);
    region.x1 = clamp32(static_cast<std::int64_t>(region.x1) - right);
    region.y1 = clamp32(static_cast<std::int64_t>(region.y1) - bottom);
    normalise(region);
}

// For a region 0..10 both ways and r spanning x 3..6, y 2..5, the bands as (x, y, width, height)
// are (0, 0, 10, 2), (0, 2, 3, 3), (6, 2, 4, 3) and (0, 5, 10, 5). The outer two take the full
// width, so no pixel appears twice.
void subtract(const Region& region, const Region& r, GrxRect bands[4]) {
    Region i = region;
    intersect(i, r);
    const std::int64_t x0 = region.x0, y0 = region.y0, x1 = region.x1, y1 = region.y1;
    // An empty intersection has been reset to zeros and no longer says where r lay, so the band
    // formulas below cannot use it.
    if (isEmpty(i)) {
        bands[0] = band(x0, y0, x1 - x0, y1 - y0);
        bands[1] = bands[2] = bands[3] = GrxRect{0, 0, 0, 0};
        return;
    }
    bands[0] = band(x0, y0, x1 - x0, i.y0 - y0);
    bands[1] = band(x0, i.y0, i.x0 - x0, static_cast<std::int64_t>(i.y1) - i.y0);
    bands[2] = band(i.x1, i.y0, x1 - i.x1, static_cast<std::int64_t>(i.y1) - i.y0);
    bands[3] = band(x0, i.y1, x1 - x0, y1 - i.y1);
}

// Pixel (x, y) goes to:
//   0 (x, y)    1 (y, -x) quarter turn counter-clockwise    2 (-x, -y) half turn
//   3 (-y, x) quarter turn clockwise    4 (-x, y) mirror left-right    5 (y, x) main diagonal
//   6 (x, -y) mirror top-bottom    7 (-y, -x) other diagonal
// A half-open range [a, b) negated is [1 - b, 1 - a).
void orient(Region& region, std::int32_t dx, std::int32_t dy, int code) {
    if (isEmpty(region)) return;
    // Copies of the old edges are needed because the odd codes swap the axes.
    const std::int64_t x0 = region.x0, x1 = region.x1, y0 = region.y0, y1 = region.y1;
    std::int64_t nx0 = x0, nx1 = x1, ny0 = y0, ny1 = y1;
    switch (code) {
        // For example, x 2..5 holds pixels 2, 3 and 4, which land on y -2, -3 and -4, the range
        // -4..-1.
        case 1: nx0 = y0, nx1 = y1, ny0 = 1 - x1, ny1 = 1 - x0; break;
        case 2: nx0 = 1 - x1, nx1 = 1 - x0, ny0 = 1 - y1, ny1 = 1 - y0; break;
        case 3: nx0 = 1 - y1, nx1 = 1 - y0, ny0 = x0, ny1 = x1; break;
        case 4: nx0 = 1 - x1, nx1 = 1 - x0; break;
        case 5: nx0 = y0, nx1 = y1, ny0 = x0, ny1 = x1; break;
        case 6: ny0 = 1 - y1, ny1 = 1 - y0; break;
        case 7: nx0 = 1 - y1, nx1 = 1 - y0, ny0 = 1 - x1, ny1 = 1 - x0; break;
        default: break;
    }
    region.x0 = clamp32(nx0 + dx);
    region.x1 = clamp32(nx1 + dx);
    region.y0 = clamp32(ny0 + dy);
    region.y1 = clamp32(ny1 + dy);
    normalise(region);
}

void scaleRegion(Region& region, std::int32_t ax, std::int32_t ay, std::int32_t xn,
                 std::int32_t xd, std::int32_t yn, std::int32_t yd) {
    if (isEmpty(region) || xd == 0 || yd == 0) return;
    auto scale = [](std::int32_t v, std::int32_t a, std::int32_t n, std::int32_t d) {
        // The product of two 32-bit values plus a 32-bit offset fits in 64 bits, so only the
        // quotient needs limiting.
        return clamp32((static_cast<std::int64_t>(a) + static_cast<std::int64_t>(v) * n) / d);
    };
    region.x0 = scale(region.x0, ax, xn, xd);
    region.x1 = scale(region.x1, ax, xn, xd);
    region.y0 = scale(region.y0, ay, yn, yd);
    region.y1 = scale(region.y1, ay, yn, yd);
    // Narrow ranges can vanish: x 1..2 scaled by 1/4 with ax 0 gives 0..0. A negative ratio
    // reverses the edges, which also ends as empty.
    normalise(region);
}

// Unlike nextRect, this leaves done alone and keeps a negative corner.
GrxRect regionRect(const Region& region) {
    return rectOf(region.x0, region.y0, static_cast<std::int64_t>(region.x1) - region.x0,
                  static_cast<std::int64_t>(region.y1) - region.y0);
}

}  // namespace grx
