// Tonal-map exports.
#include "grx.h"
#include "source/grx/frame/status.h"
#include "source/grx/model/tonalmap.h"

namespace {
static constexpr const char* kModule = "api";
grx::Tonalmap* toMap(TonalmapHandle h) { return reinterpret_cast<grx::Tonalmap*>(h); }
}  // namespace

extern "C" {

// On failure the handle is not written.
GrxStatus GrxCreateLinearTonalMap(int16_t slope, int16_t offset, int16_t divisor, TonalmapHandle* map) {
    // The result goes into a local first, so the caller's handle changes only once the status is
    // known to be GRX_OK.
    grx::Tonalmap* made = nullptr;
    grx::Status s = grx::createLinearTonalMap(slope, offset, divisor, &made);
    if (s == GRX_OK) *map = reinterpret_cast<TonalmapHandle>(made);
    return s;
}

// A null map answers GRX_ERR_RANGE, as GrxApplyTonalMap does.
GrxStatus GrxSetTonalMap(TonalmapHandle map, const uint8_t* bytes, int16_t n) {
    // The check must come before the call, since toMap(map) is dereferenced to form the argument.
    if (!map) return GRX_FAIL(GRX_ERR_RANGE);
    return grx::setTonalMap(*toMap(map), bytes, n);
}

GrxStatus GrxGetTonalMapSize(TonalmapHandle map, int16_t* count) {
    if (!map) return GRX_FAIL(GRX_ERR_RANGE);
    *count = toMap(map)->count;
    return GRX_OK;
}

GrxStatus GrxGetTonalMap(TonalmapHandle map, uint8_t* bytes, int16_t n) {
    if (!map) return GRX_FAIL(GRX_ERR_RANGE);
    // Nothing is taken back from getTonalMap, so the answer is GRX_OK whatever n is.
    grx::getTonalMap(*toMap(map), bytes, n);
    return GRX_OK;
}

GrxStatus GrxDestroyTonalMap(TonalmapHandle map) {
    // A null map does not answer GRX_ERR_RANGE here; it is passed on to destroyTonalMap.
    grx::destroyTonalMap(toMap(map));
    return GRX_OK;
}

}  // extern "C"
