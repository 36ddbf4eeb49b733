/*
 * Turns the setup records of the TIFF accessor into parameter blocks and constructs the matching
 * compressor on the given stream. Both functions report their codec as built, so a null result
 * from them means that memory ran out.
 */
#include "source/grx/formats/tiff/tiff_codecs.h"

#include "source/grx/codecs/g3.h"
#include "source/grx/codecs/g4.h"
#include "source/grx/codecs/lzw.h"
#include "source/grx/frame/globalnew.h"

namespace grx {

Compressor* makeCcittCodec(RWStream* stream, const TiffCcittSetup& s, bool* built) {
    *built = true;
    CcittParams p{};
    p.width = static_cast<std::uint16_t>(s.width);
    p.rows = static_cast<std::uint16_t>(s.rows);
    p.mode = static_cast<std::uint16_t>(s.mode);
    p.K = static_cast<std::uint16_t>(s.k);
    p.options = static_cast<std::uint16_t>(s.options);
    p.fillOrderReversed = static_cast<std::uint16_t>(s.fillReversed);
    // Mode 1 alone takes the G3 class; T.4 two-dimensional and T.6 data share the other class,
    // which tells them apart by the mode in p.
    if (s.mode == CCITT_MODE_1D) return globalNew<G3Compressor>(stream, &p);
    return globalNew<G4Compressor>(stream, &p);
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
