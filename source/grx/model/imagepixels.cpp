/*
 * Finds the block under a pixel, locks it and reads from it, keeping the lock until a read falls
 * in another block. read goes through hold, which swaps blocks, while release empties the held
 * rectangle so that the next hold has to lock again.
 */
#include "source/grx/model/imagepixels.h"

#include "source/grx/model/image.h"
#include "source/grx/model/pixelarray.h"

namespace grx {

static constexpr const char* kModule = "image";

bool ImagePixels::contains(std::int32_t x, std::int32_t y) const {
    return x >= 0 && y >= 0 && x < image_->width && y < image_->height;
}

Status ImagePixels::read(std::int32_t x, std::int32_t y, std::uint32_t* value) {
    GRX_CHECK(hold(x, y));
    *value = block_->pixels()->getPixel(static_cast<std::int16_t>(x - x0_), static_cast<std::int16_t>(y - y0_));
    return 0;
}

Status ImagePixels::hold(std::int32_t x, std::int32_t y) {
    // Runs of reads mostly stay in the block held.
    if (holds(x, y)) return 0;
    if (!contains(x, y)) return GRX_FAIL(GRX_ERR_NOT_FOUND);
    const std::int32_t bw = image_->geometry.blockWidth, bh = image_->geometry.blockHeight;
    const std::int32_t row = y / bh, column = x / bw;
    // The old block goes first, and release also empties the rectangle. If the new lock then
    // fails, holds answers false for every pixel and the next read starts afresh.
    GRX_CHECK(release());
    Status s = 0;
    const auto r = static_cast<std::int16_t>(row), c = static_cast<std::int16_t>(column);
    const GrxRect rect = blockRect(image_, r, c);
    block_.emplace(blockEntry(image_, r, c), rect, &s);
    if (s != 0) {
        block_.reset();
        return GRX_FAIL(s);
    }
    x0_ = rect.x;
    y0_ = rect.y;
    x1_ = rect.x + rect.width;
    y1_ = rect.y + rect.height;
    return 0;
}

Status ImagePixels::release() {
    if (!block_) return 0;
    Status s = block_->release();
    block_.reset();
    x0_ = y0_ = x1_ = y1_ = 0;
    return s == 0 ? Status{0} : GRX_FAIL(s);
}

}  // namespace grx
