// The region of interest of images, and the library-wide region-of-interest policy: the
// raster-operation code with which an image operation fills the part of the destination's region
// of interest that the transformed source did not reach.
#pragma once

#include <cstdint>

#include "source/grx/frame/status.h"
#include "source/grx/model/region.h"

namespace grx {

class Image;

// Copies the image's region of interest into region.
void getRoi(const Image* image, Region& region);
// The region, clipped to the image, becomes the image's region of interest.
void setRoi(Image* image, const Region& region);

// The policy code, initially 0 (clear), shared by every caller and never reset. Not checked.
std::int16_t roiPolicy();
void setRoiPolicy(std::int16_t code);

// Every pixel P of the destination's region of interest that lies inside the source's bounds but
// outside processed becomes policy(source pixel P, destination pixel P), at the same coordinates
// in both images. Policy 5 leaves everything as it is. The last step of the image operations that
// map a source into a destination of the same type; lock and array failures are returned with the
// blocks already filled left filled; images of different pixel types give 6 when there are
// pixels to fill (the fill combines the arrays' bits as they lie).
Status applyRoiPolicy(Image* destination, Image* source, const Region& processed);
// The status applyRoiPolicy would give for the pixel types, before any pixel is written: 6 when
// it would fill pixels across types, else 0.
Status checkRoiPolicy(const Image* destination, const Image* source, const Region& processed);

}  // namespace grx
