// Affine transforms of images: a caller's integer matrix, a rotation by a fraction of a full
// turn, and the rotation that straightens a line through two points (deskew).
//
// The matrix maps source coordinates to destination coordinates, x' = (m0 x + m1 y + m2) / scale,
// y' = (m3 x + m4 y + m5) / scale; every destination pixel of the mapped area takes the source
// pixel nearest to its inverse image.
//
// Terms are carried in 64 bits. Only the terms that multiply a coordinate (and the scale) are
// kept below 32768, by dividing all seven by a common factor; the offsets stay as large as they
// are, so that a page-sized offset (rotation puts offset x 10000 into the matrix) costs no
// precision in the angle. The integer inverse is normalised the same way before the mapping
// walks with it, so positions exactly half-way between two pixels round as its reduced terms say.
#pragma once

#include <cstdint>

#include "source/grx/frame/status.h"
#include "source/grx/model/region.h"

namespace grx {

class Image;

struct WideMatrix {
    std::int64_t m0, m1, m2, m3, m4, m5, scale;
};

// When the largest of |m0|, |m1|, |m3|, |m4|, |scale| is limit or more, divides all seven terms
// by largest / limit + 1 (truncating toward zero).
void normalizeMatrix(WideMatrix& matrix, std::int64_t limit = 32768);
// The pixels whose centres lie inside the mapped bounding box of the region's pixel edges; an
// empty region stays empty. A scale of 0 leaves the region unchanged.
void affineBounds(Region& region, const WideMatrix& matrix);

// A zero scale or a matrix without inverse: GRX_ERR_NOT_FOUND. Images of different pixel types
// are mapped pixel by pixel, each value stored as the destination's pixel holds it; only where
// the region-of-interest policy would fill pixels outside the mapped area is that refused, with
// GRX_ERR_PIXEL_TYPE before anything is written.
Status affineImage(Image* destination, Image* source, WideMatrix matrix);
// Turns the source by a / b of a full turn (positive: counter-clockwise as seen); the turned
// region's bounding box lands on the destination region's top-left corner moved by (x, y).
// b = 0: GRX_ERR_NOT_FOUND.
Status rotateImage(Image* destination, Image* source, std::int16_t a, std::int16_t b, std::int16_t x,
                   std::int16_t y);
// The rotation terms (cosine and sine times 10000) that make the direction from (x2, y2) to
// (x1, y1) horizontal or vertical, whichever is nearer; false for two equal points.
bool deskewTerms(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2, std::int64_t* c,
                 std::int64_t* s);
// The smaller rotation that makes the line through (x1, y1) and (x2, y2) horizontal or vertical.
// Two equal points: GRX_ERR_NOT_FOUND.
Status deskewImage(Image* destination, Image* source, std::int16_t x1, std::int16_t y1, std::int16_t x2,
                   std::int16_t y2, std::int16_t x, std::int16_t y);

}  // namespace grx
