/*
 * Turns RECTs into int boxes and does region arithmetic on lists of them; the RECT calls at the
 * end use the same helpers. Right and bottom edges lie outside a box throughout. The list
 * functions leave their input alone and return a new list, and unite relies on subtract to avoid
 * overlaps.
 */
#include "platform/gdi/rects.h"

#include <algorithm>

namespace plat {
namespace gdi {

Box boxOf(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

RECT rectOf(const Box& b) {
    // Out-of-range edges stick at the limit: 40000 becomes 32767, where a bare cast would wrap it
    // to -25536.
    auto clamp16 = [](int v) { return static_cast<std::int16_t>(std::clamp(v, -32768, 32767)); };
    return RECT{clamp16(b.left), clamp16(b.top), clamp16(b.right), clamp16(b.bottom)};
}

Box intersect(const Box& a, const Box& b) {
    Box r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    // Boxes that lie apart or only touch give the zero box, not an inverted one.
    return r.empty() ? Box{} : r;
}

Boxes intersect(const Boxes& list, const Box& b) {
    Boxes out;
    for (const Box& x : list) {
        Box r = intersect(x, b);
        if (!r.empty()) out.push_back(r);
    }
    return out;
}

Boxes intersect(const Boxes& a, const Boxes& b) {
    Boxes out;
    for (const Box& x : b) {
        Boxes part = intersect(a, x);
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// A box that b hits is replaced by what is left around the hole: {0,0,10,10} less {2,3,6,7} gives
// {0,0,10,3}, {0,7,10,10}, {0,3,2,7} and {6,3,10,7}. A box wholly inside b passes none of the four
// tests and vanishes.
Boxes subtract(const Boxes& list, const Box& b) {
    if (b.empty()) return list;
    Boxes out;
    for (const Box& x : list) {
        const Box i = intersect(x, b);
        if (i.empty()) {
            out.push_back(x);
            continue;
        }
        // Up to four pieces: the bands above and below, then left and right of the hole.
        if (x.top < i.top) out.push_back({x.left, x.top, x.right, i.top});
        if (i.bottom < x.bottom) out.push_back({x.left, i.bottom, x.right, x.bottom});
        if (x.left < i.left) out.push_back({x.left, i.top, i.left, i.bottom});
        if (i.right < x.right) out.push_back({i.right, i.top, x.right, i.bottom});
    }
    return out;
}

Boxes unite(const Boxes& list, const Box& b) {
    if (b.empty()) return list;
    // Cutting b out first lets it go in whole without covering a box already there.
    Boxes out = subtract(list, b);
    out.push_back(b);
    return out;
}

Box bounds(const Boxes& list) {
    if (list.empty()) return {};
    Box r = list.front();
    for (const Box& x : list) {
        r.left = std::min(r.left, x.left);
        r.top = std::min(r.top, x.top);
        r.right = std::max(r.right, x.right);
        r.bottom = std::max(r.bottom, x.bottom);
    }
    return r;
}

Boxes moved(const Boxes& list, int dx, int dy) {
    Boxes out;
    for (const Box& x : list) out.push_back(x.moved(dx, dy));
    return out;
}

bool contains(const Boxes& list, int x, int y) {
    for (const Box& b : list)
        if (x >= b.left && x < b.right && y >= b.top && y < b.bottom) return true;
    return false;
}

}  // namespace gdi

BOOL SetRect(RECT* r, int left, int top, int right, int bottom) {
    if (!r) return 0;
    *r = gdi::rectOf({left, top, right, bottom});
    return 1;
}

BOOL IsRectEmpty(const RECT* r) { return !r || r->right <= r->left || r->bottom <= r->top; }

// Both inputs are copied into boxes before out is written, so out may be a or b itself.
BOOL IntersectRect(RECT* out, const RECT* a, const RECT* b) {
    if (!out || !a || !b) return 0;
    *out = gdi::rectOf(gdi::intersect(gdi::boxOf(*a), gdi::boxOf(*b)));
    return !IsRectEmpty(out);
}

BOOL OffsetRect(RECT* r, int dx, int dy) {
    if (!r) return 0;
    *r = gdi::rectOf(gdi::boxOf(*r).moved(dx, dy));
    return 1;
}

BOOL PtInRect(const RECT* r, POINT p) {
    return r && p.x >= r->left && p.x < r->right && p.y >= r->top && p.y < r->bottom;
}

}  // namespace plat
