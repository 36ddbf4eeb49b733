// Writing and reading an image's pixels in tests, block by block through the cache.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "source/grx/model/cache.h"
#include "source/grx/model/image.h"
#include "source/grx/model/imagepixels.h"
#include "source/grx/model/pixelarray.h"

namespace testsupport {

// Sets every pixel (x, y) of the image to valueAt(x, y).
template <class ValueAt>
void fillImage(grx::Image* image, ValueAt valueAt) {
    for (std::int16_t r = 0; r < image->blockRows; ++r) {
        for (std::int16_t c = 0; c < image->blockColumns; ++c) {
            const GrxRect rect = grx::blockRect(image, r, c);
            grx::Status s = -1;
            grx::Block block(grx::blockEntry(image, r, c), rect, &s);
            ASSERT_EQ(s, 0);
            for (int y = 0; y < rect.height; ++y)
                for (int x = 0; x < rect.width; ++x)
                    block.pixels()->putPixel(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                                             valueAt(rect.x + x, rect.y + y));
            block.markDirty();
        }
    }
}

// Every pixel, row by row.
inline std::vector<std::uint32_t> imagePixels(grx::Image* image) {
    std::vector<std::uint32_t> out;
    grx::ImagePixels pixels(image);
    for (int y = 0; y < image->height; ++y) {
        for (int x = 0; x < image->width; ++x) {
            std::uint32_t v = 0;
            EXPECT_EQ(pixels.read(x, y, &v), 0);
            out.push_back(v);
        }
    }
    return out;
}

inline grx::Image* imageOf(ImageHandle h) { return reinterpret_cast<grx::Image*>(h); }

}  // namespace testsupport
