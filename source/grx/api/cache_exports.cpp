// Block-cache exports.
#include "grx.h"
#include "source/grx/model/cache.h"

extern "C" {

// The size is an unsigned count of kilobytes; the cache saturates what does not fit.
GrxStatus GrxSetCacheSize(int32_t kilobytes) { return grx::setCacheSize(static_cast<std::uint32_t>(kilobytes)); }

GrxStatus GrxGetCacheInfo(int32_t* kilobytes, int16_t* blockCount) {
    std::uint32_t kb = 0;
    grx::getCacheInfo(&kb, blockCount);
    if (kilobytes) *kilobytes = static_cast<int32_t>(kb);  // at most 4194303
    return GRX_OK;
}

}  // extern "C"
