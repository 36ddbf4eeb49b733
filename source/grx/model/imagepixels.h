// Reads single pixels of an image, keeping the block of the last read locked so that a run of
// reads inside one block costs one lock. Used where an operation reads its source pixel by pixel
// across block edges (the convolution's border bands, the affine mapping).
#pragma once

#include <cstdint>
#include <optional>

#include "source/grx/frame/status.h"
#include "source/grx/model/cache.h"

namespace grx {

class Image;
class PixelArray;

class ImagePixels {
public:
    explicit ImagePixels(Image* image) : image_(image) {}
    // (x, y) must lie inside the image; outside it answers GRX_ERR_NOT_FOUND. A failed lock is
    // answered and the next read tries again.
    Status read(std::int32_t x, std::int32_t y, std::uint32_t* value);
    // Locks the block holding (x, y) unless it is held already; the same answers as read. Then
    // held() is that block's pixels, heldX() / heldY() its top-left pixel and heldEndX() /
    // heldEndY() the first pixel past it.
    Status hold(std::int32_t x, std::int32_t y);
    bool holds(std::int32_t x, std::int32_t y) const { return x >= x0_ && x < x1_ && y >= y0_ && y < y1_; }
    const PixelArray* held() const { return block_->pixels(); }
    std::int32_t heldX() const { return x0_; }
    std::int32_t heldY() const { return y0_; }
    std::int32_t heldEndX() const { return x1_; }
    std::int32_t heldEndY() const { return y1_; }
    bool contains(std::int32_t x, std::int32_t y) const;
    // Releases the block held; its status (0 normally).
    Status release();
    Image* image() const { return image_; }

private:
    Image* image_;
    std::optional<Block> block_;
    // The held block's rectangle, x0 <= x < x1, y0 <= y < y1 (empty while none is held).
    std::int32_t x0_ = 0, y0_ = 0, x1_ = 0, y1_ = 0;
};

}  // namespace grx
