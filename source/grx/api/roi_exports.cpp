// The region-of-interest policy exports; the code is stored and read without checks.
#include "grx.h"
#include "source/grx/model/roi.h"

extern "C" {

GrxStatus GrxSetRoiPolicy(int16_t rasterOperation) {
    grx::setRoiPolicy(rasterOperation);
    return GRX_OK;
}

GrxStatus SMOKEGETROIPOLICY(int16_t* rasterOperation) {
    *rasterOperation = grx::roiPolicy();
    return GRX_OK;
}

}  // extern "C"
