// The icon module's memory: small objects from the layer's fail-injectable allocator, larger
// requests (and what the allocator refuses) from global memory, each block tagged so that
// moduleFree knows where it came from.
#pragma once

#include <cstdint>
#include <new>
#include <utility>

namespace mrvicn {

// A zero-filled block of size bytes (1 at least), or null when both sources refuse.
void* moduleAlloc(std::uint32_t size);
// Frees a block of moduleAlloc; null is ignored.
void moduleFree(void* block);

template <class T, class... Args>
T* moduleNew(Args&&... args) {
    void* p = moduleAlloc(sizeof(T));
    return p ? ::new (p) T(std::forward<Args>(args)...) : nullptr;
}

template <class T>
void moduleDelete(T* object) {
    if (!object) return;
    object->~T();
    moduleFree(object);
}

namespace test {
// Blocks of moduleAlloc not yet freed.
long liveModuleBlocks();
}  // namespace test

}  // namespace mrvicn
