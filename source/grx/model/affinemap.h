// The per-pixel work of the affine mapping, shared by every pixel-array type.
//
// For destination pixel (x, y) of the array, the source position is
//   u = (m00 x + m01 y + tx + H) / S - 1,  v = (m10 x + m11 y + ty + H) / S - 1,  H = 3S / 2,
// which rounds the exact position to the nearest pixel. A position inside the source's region of
// interest copies that source pixel. Any other pixel takes, when (x + offsetX, y + offsetY) lies
// inside the source image, code(source pixel there, its own value) under the region-of-interest
// policy code, limited to the bits of a pixel of this type (a bitonal pixel reads the source
// pixel as 1 when it is not 0); otherwise it keeps its value. Source and destination may be of
// different types: every value is stored as this type's pixel holds it.
//
// Positions are carried in 64 bits and compared unshortened, so a far-off position never wraps
// into the region.
#pragma once

#include <cstdint>

#include "source/grx/frame/status.h"
#include "source/grx/model/imagepixels.h"
#include "source/grx/model/region.h"

namespace grx {

class Image;
class PixelArray;

// What the mapping needs of its source image.
class AffineSource {
public:
    virtual ~AffineSource() = default;
    virtual Status regionOfInterest(Region* roi) = 0;
    virtual Status readPixel(std::int32_t x, std::int32_t y, std::uint32_t* value) = 0;
    // Whether (x, y) lies inside the source image.
    virtual bool contains(std::int32_t x, std::int32_t y) const = 0;
    // The raster-operation code that fills pixels the mapping does not reach.
    virtual int policyCode() const = 0;
};

// The offsets are 64-bit: a block's offsets are the matrix's moved to the block's origin, which
// passes 32 bits for large images even when the other terms fit 16.
struct AffineMatrix {
    std::int32_t m00, m01;
    std::int64_t tx;
    std::int32_t m10, m11;
    std::int64_t ty;
    std::int32_t scale;  // S; 0 is refused with GRX_ERR_NOT_FOUND
};

Status affineMapPixels(PixelArray& destination, AffineSource& source, std::int16_t x,
                       std::int16_t y, std::int16_t width, std::int16_t height,
                       std::int16_t offsetX, std::int16_t offsetY, const AffineMatrix& matrix);

// The source interface over an image: its region of interest, its pixels (read through one held
// block at a time) and the library's region-of-interest policy.
class ImageAffineSource : public AffineSource {
public:
    explicit ImageAffineSource(Image* image);
    Status regionOfInterest(Region* roi) override;
    Status readPixel(std::int32_t x, std::int32_t y, std::uint32_t* value) override;
    bool contains(std::int32_t x, std::int32_t y) const override;
    int policyCode() const override;
    ImagePixels pixels;
};

// affineMapPixels over an image; a bitonal destination and source go a byte or a run of source
// bits at a time, reading the source's blocks directly, with the same result.
Status affineMapFromImage(PixelArray& destination, Image* source, std::int16_t x, std::int16_t y,
                          std::int16_t width, std::int16_t height, std::int16_t offsetX,
                          std::int16_t offsetY, const AffineMatrix& matrix);

}  // namespace grx
