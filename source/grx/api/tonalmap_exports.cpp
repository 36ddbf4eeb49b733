// Tonal-map exports; tonal maps are not part of the library yet.
#include "grx.h"
#include "source/grx/api/api.h"

namespace {
static constexpr const char* kModule = "api";
}  // namespace

extern "C" {

GrxStatus GrxCreateLinearTonalMap(int16_t, int16_t, int16_t, TonalmapHandle* map) {
    *map = nullptr;
    return GRX_NOT_BUILT();
}
GrxStatus GrxSetTonalMap(TonalmapHandle, const uint8_t*, int16_t) { return GRX_NOT_BUILT(); }
GrxStatus GrxGetTonalMapSize(TonalmapHandle, int16_t*) { return GRX_NOT_BUILT(); }
GrxStatus GrxGetTonalMap(TonalmapHandle, uint8_t*, int16_t) { return GRX_NOT_BUILT(); }
GrxStatus GrxDestroyTonalMap(TonalmapHandle map) { return map ? GRX_NOT_BUILT() : GRX_OK; }

}  // extern "C"
