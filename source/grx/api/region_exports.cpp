// Region exports. Region handles from these exports point at the toolkit's Region objects; the
// two constant handles (whole image, empty) are not objects and are never written through.
// The region-of-interest pair needs images, which are not part of the library yet: they answer
// GRX_ERR_UNSUPPORTED.
#include "grx.h"
#include "source/grx/api/api.h"
#include "source/grx/model/region.h"

namespace {
static constexpr const char* kModule = "api";
}  // namespace

extern "C" {

GrxStatus GrxGetRegionOfInterest(ImageHandle, RegionHandle* region) {
    *region = nullptr;
    return GRX_NOT_BUILT();
}
GrxStatus GrxSetRegionOfInterest(ImageHandle, RegionHandle) { return GRX_NOT_BUILT(); }

GrxStatus GrxCreateSimpleRegion(GrxRect rect, RegionHandle* region) {
    grx::Region* created = nullptr;
    grx::Status s = grx::createRegion(rect, &created);
    *region = grx::handleOf(created);
    if (s != GRX_OK) return GRX_FAIL(s);
    return GRX_OK;
}

GrxStatus GrxSetRegionRect(RegionHandle region, GrxRect rect) {
    grx::Region* r = grx::regionObject(region);
    if (!r) return GRX_FAIL(GRX_ERR_RECT);
    grx::setRect(*r, rect);
    return GRX_OK;
}

GrxStatus GrxDestroyRegion(RegionHandle region) {
    grx::destroyRegion(grx::regionObject(region));
    return GRX_OK;
}

GrxStatus SMOKEREGIONRESET(RegionHandle region) {
    grx::Region* r = grx::regionObject(region);
    if (!r) return GRX_FAIL(GRX_ERR_RECT);
    grx::resetEnumeration(*r);
    return GRX_OK;
}

GrxStatus SMOKEREGIONGETNEXTRECT(RegionHandle region, GrxRect* rect) {
    grx::Region* r = grx::regionObject(region);
    if (!r || !rect) return GRX_FAIL(GRX_ERR_RECT);
    grx::Status s = grx::nextRect(*r, rect);
    if (s != GRX_OK) return GRX_FAIL(s);
    return GRX_OK;
}

}  // extern "C"
