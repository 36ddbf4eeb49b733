// The live view's damage record; the view itself is in view_x11.cpp.
#include <algorithm>
#include <utility>

#include "platform/gdi/state.h"

namespace plat::gdi {

namespace {
Box& damaged() {
    static Box b;
    return b;
}
}  // namespace

void damage(const Box& b) {
    Box& d = damaged();
    if (b.empty()) return;
    if (d.empty()) {
        d = b;
        return;
    }
    d = {std::min(d.left, b.left), std::min(d.top, b.top), std::max(d.right, b.right), std::max(d.bottom, b.bottom)};
}

Box takeDamage() { return std::exchange(damaged(), Box{}); }

}  // namespace plat::gdi
