// Rows of pixels in the caller's memory, laid out as a pixel array lays out its block: row y at
// data + y x rowBytes, pixels of bitsPerPixel bits from the first byte (bitonal: most significant
// bit first). It serves a converter as its source or destination when the pixels are not held by
// an image.
#pragma once

#include <cstdint>

#include "source/grx/convert/converter.h"

namespace grx {

class PlainRows : public BandSource, public BandSink {
public:
    PlainRows(std::uint8_t* data, std::int32_t rowBytes, std::int16_t bitsPerPixel)
        : data_(data), rowBytes_(rowBytes), bits_(bitsPerPixel) {}

    Status copyToBuffer(std::uint8_t* buffer, std::int16_t bufferX, std::int16_t bufferY, std::int16_t x,
                        std::int16_t y, std::int16_t width, std::int16_t height,
                        std::int32_t bufferRowBytes) override;
    Status copyFromBuffer(const std::uint8_t* buffer, std::int16_t bufferX, std::int16_t bufferY, std::int16_t x,
                          std::int16_t y, std::int16_t width, std::int16_t height, std::int32_t bufferRowBytes,
                          std::int16_t rasterOperation) override;

private:
    std::uint8_t* data_;
    std::int32_t rowBytes_;
    std::int16_t bits_;
};

}  // namespace grx
