/*
 * Hands out blocks that carry their own origin, so that freeing needs nothing but the address.
 * moduleAlloc writes a 16-byte header and returns the address behind it; moduleFree steps back by
 * the same 16 bytes and picks the matching release. Both keep one count of live blocks.
 */
#include "iconbar/memory.h"

#include <cstring>

#include "platform/kernel/globalmem.h"
#include "platform/kernel/memory.h"

namespace mrvicn {

namespace {

// In front of every block: the global handle (0 for a local block), then the tag byte right
// before the caller's address; 16 bytes keep the caller's address aligned.
constexpr std::uint32_t kHeader = 16;
constexpr unsigned char kTagLocal = 0;
constexpr unsigned char kTagGlobal = 1;
constexpr std::uint32_t kLocalLimit = 65535;
long g_live = 0;

}  // namespace

void* moduleAlloc(std::uint32_t size) {
    if (size == 0) size = 1;
    // Keeps size + 16 from wrapping: 0xFFFFFFEF is the largest size accepted, and 0xFFFFFFF0 would
    // add up to 0.
    if (size > 0xFFFFFFFFu - kHeader) return nullptr;
    unsigned char* base = nullptr;
    unsigned char tag = kTagLocal;
    std::uint16_t handle = 0;
    if (size < kLocalLimit) base = static_cast<unsigned char*>(plat::GlobalAlloc(static_cast<std::size_t>(size) + kHeader));
    if (!base) {
        handle = plat::GlobalAlloc(plat::GMEM_MOVEABLE | plat::GMEM_ZEROINIT, size + kHeader);
        if (!handle) return nullptr;
        base = static_cast<unsigned char*>(plat::GlobalLock(handle));
        if (!base) {
            plat::GlobalFree(handle);
            return nullptr;
        }
        tag = kTagGlobal;
    }
    std::memcpy(base, &handle, sizeof handle);
    base[kHeader - 1] = tag;
    ++g_live;
    return base + kHeader;
}

void moduleFree(void* block) {
    if (!block) return;
    unsigned char* base = static_cast<unsigned char*>(block) - kHeader;
    --g_live;
    if (base[kHeader - 1] == kTagGlobal) {
        std::uint16_t handle = 0;
        // The handle lies inside the block, so it is copied out before the unlock.
        std::memcpy(&handle, base, sizeof handle);
        plat::GlobalUnlock(handle);
        plat::GlobalFree(handle);
    } else {
        plat::GlobalFree(static_cast<void*>(base));
    }
}

namespace test {
long liveModuleBlocks() { return g_live; }
}  // namespace test

}  // namespace mrvicn
