// Exports of the library as a whole: start-up, the format registry, the version, freeing blocks.
#include "grx.h"
#include "platform/kernel/memory.h"
#include "source/grx/convert/conversion.h"
#include "source/grx/formats/registry.h"
#include "source/grx/model/accessor.h"

namespace {
// Starts the library and opens images as accessors. An image is opened either by probing its path
// or through a format given by name; both ways hand back an accessor handle and return the status
// separately.
const char kVersion[] = "GRX Version 6.1 92/02/24";

AccessorHandle handleOf(grx::Accessor* accessor) { return reinterpret_cast<AccessorHandle>(accessor); }
}  // namespace

extern "C" {

GrxStatus GrxInit(void) {
    grx::buildConversionTables();
    // Only the registration can make start-up fail; the table build before it gives no status.
    return grx::registerBuiltinFormats();
}

GrxStatus GrxGetFormatList(FormatInfo** list, int16_t* count) { return grx::getFormatList(list, count); }

GrxStatus GrxRegisterNewFormat(FormatInfo info, const DllFormatTable* table, GrxProbeFunction probe) {
    // Formats registered here share one opener, and the table is passed along with it.
    return grx::registerFormat(info, grx::openRegisteredDllFormat, probe, table);
}

GrxStatus GrxAccessImage(const char* path, const char* mode, FormatInfo* found, AccessorHandle* handle) {
    if (!handle) return GRX_ERR_OPEN;  // nowhere to hand the accessor: open nothing
    grx::Status status = GRX_OK;
    *handle = handleOf(grx::openImageByProbe(path, mode, found, &status));
    return status;
}

GrxStatus GrxAccessFormat(const char* format, const char* name, const char* mode, AccessorHandle* handle) {
    if (!handle) return GRX_ERR_OPEN;
    grx::Status status = GRX_OK;
    *handle = handleOf(grx::openImageByFormat(format, name, mode, &status));
    return status;
}

const char* GrxVersion(void) { return kVersion; }

GrxStatus GrxDelete(void* block) {
    // The block must come from the matching global allocator; the result of GlobalFree is not
    // reported.
    plat::GlobalFree(block);
    return GRX_OK;
}

}  // extern "C"
