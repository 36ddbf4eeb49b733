// Block-cache exports; the cache is not part of the library yet.
#include "grx.h"
#include "source/grx/api/api.h"

namespace {
static constexpr const char* kModule = "api";
}  // namespace

extern "C" {

GrxStatus GrxSetCacheSize(int32_t) { return GRX_NOT_BUILT(); }
GrxStatus GrxGetCacheInfo(int32_t*, int16_t*) { return GRX_NOT_BUILT(); }

}  // extern "C"
