#include "source/grx/model/imagepixels.h"

#include "source/grx/model/image.h"
#include "source/grx/model/pixelarray.h"

namespace grx {

static constexpr const char* kModule = "image";

bool ImagePixels::contains(std::int32_t x, std::int32_t y) const {
    return x >= 0 && y >= 0 && x < image_->width && y < image_->height;
}

Status ImagePixels::read(std::int32_t x, std::int32_t y, std::uint32_t* value) {
    if (!contains(x, y)) return GRX_FAIL(GRX_ERR_NOT_FOUND);
    const std::int32_t bw = image_->geometry.blockWidth, bh = image_->geometry.blockHeight;
    const std::int32_t row = y / bh, column = x / bw;
    if (!block_ || row != row_ || column != column_) {
        GRX_CHECK(release());
        Status s = 0;
        const auto r = static_cast<std::int16_t>(row), c = static_cast<std::int16_t>(column);
        block_.emplace(blockEntry(image_, r, c), blockRect(image_, r, c), &s);
        if (s != 0) {
            block_.reset();
            return GRX_FAIL(s);
        }
        row_ = row;
        column_ = column;
    }
    *value = block_->pixels()->getPixel(static_cast<std::int16_t>(x - column * bw),
                                        static_cast<std::int16_t>(y - row * bh));
    return 0;
}

Status ImagePixels::release() {
    if (!block_) return 0;
    Status s = block_->release();
    block_.reset();
    row_ = column_ = -1;
    return s == 0 ? Status{0} : GRX_FAIL(s);
}

}  // namespace grx
