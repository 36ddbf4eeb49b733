// The region-of-interest policy exports; the policy is not part of the library yet.
#include "grx.h"
#include "source/grx/api/api.h"

namespace {
static constexpr const char* kModule = "api";
}  // namespace

extern "C" {

GrxStatus GrxSetRoiPolicy(int16_t) { return GRX_NOT_BUILT(); }
GrxStatus SMOKEGETROIPOLICY(int16_t*) { return GRX_NOT_BUILT(); }

}  // extern "C"
