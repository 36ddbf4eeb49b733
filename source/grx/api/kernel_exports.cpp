// Convolution-kernel exports; kernels are not part of the library yet.
#include "grx.h"
#include "source/grx/api/api.h"

namespace {
static constexpr const char* kModule = "api";
}  // namespace

extern "C" {

GrxStatus GrxCreateKernel(int16_t, int16_t, int16_t, int16_t, const int16_t*, int16_t, KernelHandle* kernel) {
    *kernel = nullptr;
    return GRX_NOT_BUILT();
}
GrxStatus GrxDestroyKernel(KernelHandle kernel) { return kernel ? GRX_NOT_BUILT() : GRX_OK; }

}  // extern "C"
