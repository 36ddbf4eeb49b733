// How a caller names an image by something other than a path: a KRV server object or a local file
// it has opened itself. It passes an ImageNameDescriptor in place of the file name.
//
// The records are declared in include/grx.h; they are the caller's and are read and updated in
// place by the streams. A name whose first 16-bit word is 1 or 2 is a descriptor; anything else
// is a zero-terminated path.
#pragma once

#include <cstdint>

#include "grx.h"     // the records, as callers declare them
#include "krvapi.h"  // ClientHandle, AccessHandleCell

namespace grx {

using ::IMAGE_NAME_KRV_OBJECT;
using ::IMAGE_NAME_LOCAL_FILE;
using ::ImageNameDescriptor;
using ::KrvObjectRecord;
using ::LocalFileRecord;

// The kind of descriptor that name is (IMAGE_NAME_*), or 0 for a path. Reads no byte past the
// terminator of a path.
inline std::uint16_t imageNameKind(const void* name) {
    if (!name) return 0;
    auto* b = static_cast<const unsigned char*>(name);
    // The kind word is little-endian: 01 00 or 02 00. b[1] exists whenever b[0] is not 0.
    if ((b[0] == IMAGE_NAME_KRV_OBJECT || b[0] == IMAGE_NAME_LOCAL_FILE) && b[1] == 0) return b[0];
    return 0;
}

}  // namespace grx
