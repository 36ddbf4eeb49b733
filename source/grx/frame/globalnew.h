// Objects of the toolkit live in blocks from plat::GlobalAlloc, so that an allocation failure can
// be injected anywhere and answered with GRX_ERR_MEMORY instead of an exception.
#pragma once

#include <new>
#include <type_traits>
#include <utility>

#include "platform/kernel/memory.h"

namespace grx {

// A new T in a GlobalAlloc block, or null when memory runs out.
template <class T, class... Args>
T* globalNew(Args&&... args) {
    void* p = plat::GlobalAlloc(sizeof(T));
    if (!p) return nullptr;
    return ::new (p) T(std::forward<Args>(args)...);
}

// Destroys an object made by globalNew, also through a base pointer with a virtual destructor;
// null is ignored.
template <class T>
void globalDelete(T* p) {
    if (!p) return;
    void* block;
    if constexpr (std::is_polymorphic_v<T>)
        block = dynamic_cast<void*>(p);
    else
        block = static_cast<void*>(p);
    p->~T();
    plat::GlobalFree(block);
}

}  // namespace grx
