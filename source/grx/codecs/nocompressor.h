// No compression: rows pass through the stream unchanged.
#pragma once

#include "source/grx/codecs/compressor.h"

namespace grx {

class NoCompressor : public Compressor {
public:
    // The parameter is not used; the codec family shares one constructor shape.
    explicit NoCompressor(RWStream* stream, const void* parameter = nullptr)
        : Compressor(stream) { (void)parameter; }

    // A short read or write sets failed(); every later call then answers 0.
    std::int32_t decode(std::uint8_t* buffer, std::int32_t count) override;
    std::int32_t encode(const std::uint8_t* buffer, std::int32_t count) override;
};

}  // namespace grx
