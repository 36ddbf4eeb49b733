// How a caller names an image by something other than a path: a KRV server object or a local file
// it has opened itself. It passes an ImageNameDescriptor in place of the file name.
//
// The records are the caller's and are read and updated in place by the streams; they keep their
// field order, with native pointers. A name whose first 16-bit word is 1 or 2 is a descriptor;
// anything else is a zero-terminated path.
#pragma once

#include <cstdint>

#include "krvapi.h"  // ClientHandle, AccessHandleCell

namespace grx {

inline constexpr std::uint16_t IMAGE_NAME_KRV_OBJECT = 1;
inline constexpr std::uint16_t IMAGE_NAME_LOCAL_FILE = 2;

struct ImageNameDescriptor {
    std::uint16_t kind;  // IMAGE_NAME_KRV_OBJECT or IMAGE_NAME_LOCAL_FILE
    void* record;        // KrvObjectRecord* or LocalFileRecord*
};

struct KrvObjectRecord {
    char objectId[64];             // id to open; a create writes the new object's id here
    ClientHandle* clientHandle;    // from the log-on
    std::uint16_t createParam;     // first argument of the create
    char password[14];             // zero-terminated
    AccessHandleCell* hObject;     // the open object's cell; null = not open yet
    std::uint16_t createOpenFlag;  // open the object after creating it
    std::uint8_t accessMode;       // for the open: 1 read, 2 read and write
    std::uint8_t priority;         // for the open: 1..3
    std::uint16_t lastStatus;      // KRV status of the stream's last call (0 = success)
};

struct LocalFileRecord {
    std::int16_t hFile;            // an open file's number (0 and up), or negative: open path
    char path[256];                // zero-terminated
    std::uint8_t ofs[136];         // the caller's open-file structure, kept as it is
};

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
