/*
 * Hands out 16-bit handles from one table indexed by the handle value, where None marks a value
 * that is not live. New values come from a rising counter; freed values of the recyclable kinds
 * wait in a queue that is served first. Table, counter and queue form one static object, built on
 * first use.
 */
#include "platform/kernel/handles.h"

#include <array>
#include <deque>

namespace plat {
namespace {

struct Space {
    std::array<HandleKind, kSharedMemoryHandles> kinds{};
    std::uint16_t next = kFirstHandle;  // the lowest value never handed out
    std::deque<std::uint16_t> recycled;  // freed handles of recycled kinds, oldest first
};

Space& space() {
    static Space s;
    return s;
}

bool neverReused(HandleKind kind) {
    return kind == HandleKind::Module || kind == HandleKind::Window || kind == HandleKind::Timer;
}

}  // namespace

std::uint16_t allocHandle(HandleKind kind) {
    if (kind == HandleKind::None) return 0;
    Space& s = space();
    if (!neverReused(kind) && !s.recycled.empty()) {
        std::uint16_t h = s.recycled.front();
        s.recycled.pop_front();
        s.kinds[h] = kind;
        return h;
    }
    // The counter stops at the limit, so it neither indexes past kinds nor wraps to 0.
    if (s.next >= kSharedMemoryHandles) return 0;
    std::uint16_t h = s.next++;
    s.kinds[h] = kind;
    return h;
}

bool freeHandle(std::uint16_t handle) {
    HandleKind kind = handleKind(handle);
    if (kind == HandleKind::None) return false;
    Space& s = space();
    // Clearing the kind makes a second free of the same value fail above, so it is queued only
    // once.
    s.kinds[handle] = HandleKind::None;
    if (!neverReused(kind)) s.recycled.push_back(handle);
    return true;
}

HandleKind handleKind(std::uint16_t handle) {
    if (handle < kFirstHandle || handle >= kSharedMemoryHandles) return HandleKind::None;
    return space().kinds[handle];
}

namespace test {
unsigned liveHandles(HandleKind kind) {
    unsigned n = 0;
    for (HandleKind k : space().kinds)
        if (k == kind && kind != HandleKind::None) ++n;
    return n;
}
}  // namespace test

}  // namespace plat
