// Region exports. Region handles from these exports point at the toolkit's Region objects; the
// two constant handles (whole image, empty) are not objects and are never written through.
#include "grx.h"
#include "source/grx/api/api.h"
#include "source/grx/model/image.h"
#include "source/grx/model/region.h"
#include "source/grx/model/roi.h"

namespace {
static constexpr const char* kModule = "api";
}  // namespace

extern "C" {

// A new region holding a copy of the image's region of interest; the caller destroys it.
GrxStatus GrxGetRegionOfInterest(ImageHandle image, RegionHandle* region) {
    *region = nullptr;
    GRX_REQUIRE_HANDLE(image);
    grx::Region* created = nullptr;
    grx::Status s = grx::createRegion(GrxRect{0, 0, 0, 0}, &created);
    *region = grx::handleOf(created);
    if (s != GRX_OK) return GRX_FAIL(s);
    grx::getRoi(reinterpret_cast<grx::Image*>(image), *created);
    return GRX_OK;
}

// The region is read by value (the caller's region is left alone) and clipped to the image.
GrxStatus GrxSetRegionOfInterest(ImageHandle image, RegionHandle region) {
    GRX_REQUIRE_HANDLE(image);
    grx::setRoi(reinterpret_cast<grx::Image*>(image), grx::regionOfHandle(region));
    return GRX_OK;
}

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
