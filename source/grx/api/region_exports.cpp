// Region exports. Regions are not part of the library yet; each export answers
// GRX_ERR_UNSUPPORTED, and destroying the null region answers 0.
#include "grx.h"
#include "source/grx/api/api.h"

namespace {
static constexpr const char* kModule = "api";
}  // namespace

extern "C" {

GrxStatus GrxGetRegionOfInterest(ImageHandle, RegionHandle* region) {
    *region = nullptr;
    return GRX_NOT_BUILT();
}
GrxStatus GrxSetRegionOfInterest(ImageHandle, RegionHandle) { return GRX_NOT_BUILT(); }
GrxStatus GrxCreateSimpleRegion(GrxRect, RegionHandle* region) {
    *region = nullptr;
    return GRX_NOT_BUILT();
}
GrxStatus GrxSetRegionRect(RegionHandle, GrxRect) { return GRX_NOT_BUILT(); }
GrxStatus GrxDestroyRegion(RegionHandle region) { return region ? GRX_NOT_BUILT() : GRX_OK; }
GrxStatus SMOKEREGIONRESET(RegionHandle) { return GRX_NOT_BUILT(); }
GrxStatus SMOKEREGIONGETNEXTRECT(RegionHandle, GrxRect*) { return GRX_NOT_BUILT(); }

}  // extern "C"
