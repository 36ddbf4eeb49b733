#include "source/grx/formats/tiff/tiff_codecs.h"

namespace grx {

Compressor* makeCcittCodec(RWStream*, const TiffCcittSetup&, bool* built) {
    *built = false;
    return nullptr;
}

Compressor* makeLzwCodec(RWStream*, const TiffLzwSetup&, bool* built) {
    *built = false;
    return nullptr;
}

}  // namespace grx
