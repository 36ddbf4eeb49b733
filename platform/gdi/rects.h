// Rectangle lists: the visible and update regions of windows and the clip of DCs. A list holds
// rectangles that do not overlap; empty rectangles are never kept.
#pragma once

#include <vector>

#include "platform/gdi/gdi.h"

namespace plat::gdi {

// Rectangles in ints, so that sums of 16-bit coordinates never wrap.
struct Box {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool empty() const { return right <= left || bottom <= top; }
    Box moved(int dx, int dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
};
using Boxes = std::vector<Box>;

Box boxOf(const RECT& r);
RECT rectOf(const Box& b);
Box intersect(const Box& a, const Box& b);
// Each list reduced to what lies inside b.
Boxes intersect(const Boxes& list, const Box& b);
Boxes intersect(const Boxes& a, const Boxes& b);
// The list without what lies inside b.
Boxes subtract(const Boxes& list, const Box& b);
// The union, kept free of overlaps.
Boxes unite(const Boxes& list, const Box& b);
Box bounds(const Boxes& list);
Boxes moved(const Boxes& list, int dx, int dy);
bool contains(const Boxes& list, int x, int y);

}  // namespace plat::gdi
