// The common colour map exports; the library's fixed colour maps are not part of it yet.
#include "grx.h"
#include "source/grx/api/api.h"

namespace {
static constexpr const char* kModule = "api";
}  // namespace

extern "C" {

GrxStatus GrxGetCommonColorMapSize(int16_t*) { return GRX_NOT_BUILT(); }
GrxStatus GrxGetCommonColorMap(ColorEntry*, int16_t) { return GRX_NOT_BUILT(); }

}  // extern "C"
