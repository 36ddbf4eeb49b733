// The common colour map exports.
#include "grx.h"
#include "source/grx/api/api.h"
#include "source/grx/model/colormap.h"

extern "C" {

// Serves one colour map common to the library, without a handle and always with GRX_OK; a negative
// n counts as 0.
GrxStatus GrxGetCommonColorMapSize(int16_t* count) {
    *count = grx::kCommonColormapSize;
    return GRX_OK;
}

GrxStatus GrxGetCommonColorMap(ColorEntry* entries, int16_t n) {
    grx::copyCommonColormap(entries, grx::countOrZero(n));
    return GRX_OK;
}

}  // extern "C"
