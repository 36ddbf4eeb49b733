// One 16-bit handle space for every kind of handle the layer hands out, each entry tagged by its
// kind, so that a handle of the wrong kind is refused. Module, window and timer handles are never
// reused within a run; the other kinds are recycled, the handle freed longest ago first, so long
// runs never run out. Handles start at 32 (below that a value is a load error code) and end below
// 0xC000, which is kept for shared memory.
#pragma once

#include <cstdint>

namespace plat {

enum class HandleKind : std::uint8_t { None, Module, Window, Timer, Gdi, Dc, Memory, Resource };

inline constexpr std::uint16_t kFirstHandle = 32;
inline constexpr std::uint16_t kSharedMemoryHandles = 0xC000;

// A new handle of kind, or 0 when the space is used up.
std::uint16_t allocHandle(HandleKind kind);
// Ends a handle; a handle of a recycled kind may be handed out again later. False when it is no
// live handle.
bool freeHandle(std::uint16_t handle);
// The kind of a live handle, None for anything else.
HandleKind handleKind(std::uint16_t handle);
inline bool isHandle(std::uint16_t handle, HandleKind kind) { return kind != HandleKind::None && handleKind(handle) == kind; }

namespace test {
// Handles of kind alive now.
unsigned liveHandles(HandleKind kind);
}  // namespace test

}  // namespace plat
