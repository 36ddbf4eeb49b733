// The codecs of the TIFF accessor that live in their own modules (CCITT Group 3 and 4, LZW),
// built from the fields of a directory. A codec missing from this build answers built = false.
#pragma once

#include <cstdint>

#include "source/grx/codecs/compressor.h"

namespace grx {

struct TiffCcittSetup {
    std::int16_t width;
    std::int16_t rows;
    std::int16_t mode;     // 1 one-dimensional, 2 T.4 two-dimensional, 4 T.6
    std::int16_t k;        // T.4 2-D: one row in k coded one-dimensionally
    std::int16_t options;  // 1 EOL codes, 2 byte-aligned EOLs, 8 T.6 end-of-facsimile block
    std::int16_t fillReversed;
};

struct TiffLzwSetup {
    std::int16_t codeSize = 8;
    std::int16_t bitsPerSample = 8;
    std::int16_t samples = 0;    // with horizontal differencing: samples per pixel
    std::int16_t rowLength = 0;  // bytes (or pixels, with differencing) of one row
    std::int16_t reserved = 0;
    std::int16_t mask = 0;       // encoder input mask, 0 = none
};

// Codecs made with globalNew; null when memory runs out or the codec is not built (then
// *built is false).
Compressor* makeCcittCodec(RWStream* stream, const TiffCcittSetup& setup, bool* built);
Compressor* makeLzwCodec(RWStream* stream, const TiffLzwSetup& setup, bool* built);

}  // namespace grx
