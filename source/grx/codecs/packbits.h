// PackBits run-length coding (TIFF compression 32773).
//
// Decoding carries a run that reaches beyond one call's bytes into the next call (see
// runcarry.h). Encoding works on each call's buffer alone, so a run never crosses a row end: TIFF
// requires every row to be coded by itself.
#pragma once

#include "source/grx/codecs/runcarry.h"

namespace grx {

class PackBitsCompressor : public RunLengthCompressor {
public:
    // The parameter is not used; the codec family shares one constructor shape.
    explicit PackBitsCompressor(RWStream* stream, const void* parameter = nullptr)
        : RunLengthCompressor(stream) { (void)parameter; }

    // count bytes, or -1 when the stream ends inside the data.
    std::int32_t decode(std::uint8_t* buffer, std::int32_t count) override;
    // count, or -1 when a write to the stream fails.
    std::int32_t encode(const std::uint8_t* buffer, std::int32_t count) override;
};

}  // namespace grx
