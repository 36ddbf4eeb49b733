// An outside format library with only three entries and no export table of ours. Mode "fail"
// makes initialize fail without writing the handle.
#include <cstring>

#include "tests/grx/helpers/dyncounts.h"

extern "C" __attribute__((visibility("default"))) GrxStatus initialize(const char* name, const char* mode,
                                                                       GrxDllHandle* handle) {
    ++dynInitializes;
    std::strncpy(dynLastName, name ? name : "", sizeof dynLastName - 1);
    if (mode && std::strcmp(mode, "fail") == 0) return GRX_ERR_OPEN;
    *handle = 0x5EED;
    return 0;
}

extern "C" __attribute__((visibility("default"))) GrxStatus cleanup(GrxDllHandle handle) {
    ++dynCleanups;
    dynLastCleanupHandle = handle;
    return 0;
}

extern "C" __attribute__((visibility("default"))) GrxStatus getCount(GrxDllHandle, int16_t* count) {
    *count = 1;
    return 0;
}

// Keeps the dependency's getSize in the link, as a library that uses it would.
extern "C" __attribute__((visibility("default"))) void* dynMinimalUsesDependency() {
    return reinterpret_cast<void*>(&getSize);
}

__attribute__((destructor)) static void unloaded() { ++dynUnloads; }
