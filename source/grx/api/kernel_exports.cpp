// Convolution-kernel exports.
#include "grx.h"
#include "source/grx/model/kernel.h"

extern "C" {

// The handle is stored also on failure; the caller destroys it.
GrxStatus GrxCreateKernel(int16_t rows, int16_t columns, int16_t planes, int16_t divisor, const int16_t* coefficients,
                          int16_t threshold, KernelHandle* kernel) {
    grx::Kernel* k = nullptr;
    grx::Status s = grx::createKernel(rows, columns, planes, divisor, coefficients, threshold, &k);
    *kernel = reinterpret_cast<KernelHandle>(k);
    return s;
}

GrxStatus GrxDestroyKernel(KernelHandle kernel) {
    grx::destroyKernel(reinterpret_cast<grx::Kernel*>(kernel));
    return GRX_OK;
}

}  // extern "C"
