// Regions: the toolkit's description of an area, a single axis-parallel rectangle or nothing,
// and the rectangle arithmetic of the image walks (clipping, subtraction into bands, the eight
// right-angle orientations, integer scaling).
//
// The rectangle is x0 <= x < x1, y0 <= y < y1. Any result with x0 >= x1 or y0 >= y1 becomes the
// normal empty form: all four coordinates 0 and done set, so x0 == x1 tests for empty.
#pragma once

#include <cstdint>

#include "grx.h"
#include "source/grx/frame/status.h"

namespace grx {

struct Region {
    std::int32_t x0 = 0;
    std::int32_t y0 = 0;
    std::int32_t x1 = 0;
    std::int32_t y1 = 0;
    // 1 for an empty region and once nextRect has handed out the rectangle.
    std::int16_t done = 1;
};

// The rectangle that the whole-image handle stands for (clipped to an image, the whole image).
inline constexpr GrxRect kWholeImageRect{0, 0, 32767, 32767};

bool isEmpty(const Region& region);
// A new region of the rectangle, from the library's allocator: GRX_ERR_MEMORY when none is left.
Status createRegion(GrxRect rect, Region** region);
void destroyRegion(Region* region);
void setRect(Region& region, GrxRect rect);
void copyRegion(Region& destination, const Region& source);
// The region a handle stands for, read by value: GRX_REGION_WHOLE the whole-image rectangle,
// GRX_REGION_EMPTY an empty region, any other handle the region it points to.
Region regionOfHandle(RegionHandle handle);

// The region object behind a handle; null for the null handle and the two constants.
inline Region* regionObject(RegionHandle handle) {
    if (handle == nullptr || handle == GRX_REGION_WHOLE || handle == GRX_REGION_EMPTY)
        return nullptr;
    return reinterpret_cast<Region*>(handle);
}
inline RegionHandle handleOf(Region* region) { return reinterpret_cast<RegionHandle>(region); }

// Hands out the rectangle once: GRX_ERR_RECT when done; otherwise sets done and writes
// (x0, y0, width, height), or all zeros when the width or height is not positive or x0 or y0 is
// negative.
Status nextRect(Region& region, GrxRect* rect);
// Lets a non-empty region hand out its rectangle again; an empty region stays done.
void resetEnumeration(Region& region);

// Coordinate sums are computed in 32 bits, so x + width never wraps.
void clipRect(Region& region, std::int32_t x, std::int32_t y, std::int32_t width,
              std::int32_t height);
void intersect(Region& region, const Region& other);
void inset(Region& region, std::int32_t left, std::int32_t top, std::int32_t right,
           std::int32_t bottom);
// The parts of the region outside r as four bands: above, left of, right of and below the
// intersection; a band with no area or a negative corner is all zeros. With no intersection
// band 0 is the whole region.
void subtract(const Region& region, const Region& r, GrxRect bands[4]);
// Maps the rectangle through orientation code 0-7 (see the table in region.cpp) and then moves
// it by (dx, dy); other codes act as 0; an empty region stays as it is.
void orient(Region& region, std::int32_t dx, std::int32_t dy, int code);
// x' = (ax + x * xn) / xd and y' = (ay + y * yn) / yd for both corners, truncating toward zero
// (wide intermediates, results limited to 32 bits); a zero divisor leaves the region unchanged.
void scaleRegion(Region& region, std::int32_t ax, std::int32_t ay, std::int32_t xn,
                 std::int32_t xd, std::int32_t yn, std::int32_t yd);
// (x0, y0, width, height) in 16-bit fields, each limited to the 16-bit range.
GrxRect regionRect(const Region& region);

}  // namespace grx
