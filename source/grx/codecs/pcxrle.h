// The PCX run-length code: a byte with both top bits set carries a count (0..63) for the value
// byte after it; any other byte stands for itself.
//
// Decoding carries a run that reaches beyond one call's bytes into the next call (see
// runcarry.h). Encoding works on each call's buffer alone and never lets a run cross a multiple
// of the plane row length.
#pragma once

#include "source/grx/codecs/runcarry.h"

namespace grx {

class PcxCompressor : public RunLengthCompressor {
public:
    // lineLength: the bytes of one plane row (the header's bytes per line); null gives 0, which
    // only a decoder may have.
    PcxCompressor(RWStream* stream, const std::int16_t* lineLength)
        : RunLengthCompressor(stream), lineLength_(lineLength ? *lineLength : 0) {}

    // count bytes, or -1 when the stream ends inside the data.
    std::int32_t decode(std::uint8_t* buffer, std::int32_t count) override;
    // count, or -1 when a write fails or there is no positive line length.
    std::int32_t encode(const std::uint8_t* buffer, std::int32_t count) override;

    std::int16_t lineLength() const { return lineLength_; }

private:
    std::int16_t lineLength_;
};

}  // namespace grx
