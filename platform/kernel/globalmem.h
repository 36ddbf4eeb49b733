// The handle form of global memory, beside the pointer allocator of memory.h (whose callers keep
// it): GlobalAlloc(flags, bytes) answers a 16-bit handle that GlobalLock turns into an address.
//
// - Ordinary blocks are handles of the memory kind (handles.h), recycled.
// - GMEM_DDESHARE blocks are shared between programs: handles 0xC000-0xFFFF, each one a POSIX
//   shared-memory object "/<token>-g<handle>" (mode 0600, made exclusively; a name already taken
//   moves on to the next handle), token being the station directory with its '/' left out
//   (stationDirectory()). GlobalLock of a shared handle this program does not hold maps the
//   object another program made; GlobalFree unmaps it and removes the name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/resources/resources.h"

namespace plat {

inline constexpr std::uint16_t GMEM_FIXED = 0x0000;
inline constexpr std::uint16_t GMEM_MOVEABLE = 0x0002;
inline constexpr std::uint16_t GMEM_ZEROINIT = 0x0040;
inline constexpr std::uint16_t GMEM_DDESHARE = 0x2000;
inline constexpr std::uint16_t GMEM_SHARE = GMEM_DDESHARE;

// A zero-filled block of bytes (1 at least); 0 when memory, handles or shared names run out, or
// failAllocation (memory.h) says so.
HGLOBAL GlobalAlloc(std::uint16_t flags, std::uint32_t bytes);
// The block's address (each lock counts); null for a handle that is no block.
void* GlobalLock(HGLOBAL block);
// Drops one lock; answers whether the block is still locked.
bool GlobalUnlock(HGLOBAL block);
// Frees the block (a shared one's name goes too); answers 0, or the handle when it is no block.
HGLOBAL GlobalFree(HGLOBAL block);
std::uint32_t GlobalSize(HGLOBAL block);

// The name of a shared block's object.
std::string sharedBlockName(HGLOBAL block);

namespace test {
// Blocks this program holds, shared ones counted.
unsigned liveGlobalBlocks();
}  // namespace test

}  // namespace plat
