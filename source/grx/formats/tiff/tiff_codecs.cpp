#include "source/grx/formats/tiff/tiff_codecs.h"

#include "source/grx/codecs/lzw.h"
#include "source/grx/frame/globalnew.h"

namespace grx {

Compressor* makeCcittCodec(RWStream*, const TiffCcittSetup&, bool* built) {
    *built = false;
    return nullptr;
}

Compressor* makeLzwCodec(RWStream* stream, const TiffLzwSetup& s, bool* built) {
    *built = true;
    LzwParams p{};
    p.initialCodeSize = static_cast<std::uint16_t>(s.codeSize);
    p.bitsPerSample = static_cast<std::uint16_t>(s.bitsPerSample);
    p.samples = static_cast<std::uint16_t>(s.samples);
    // Differencing works on rows of samples x pixels; without it the codec needs no row length.
    p.pixelsPerRow = s.samples ? static_cast<std::uint16_t>(s.rowLength) : 0;
    p.mask = static_cast<std::uint8_t>(s.mask);
    return globalNew<LzwCompressor>(stream, &p);
}

}  // namespace grx
