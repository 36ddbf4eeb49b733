// Pens, brushes, the binary raster operations and what draws with them: lines, rectangles,
// filled and framed areas, pattern blits.
#include <cstdlib>
#include <utility>

#include "platform/gdi/state.h"
#include "platform/user/user.h"

namespace plat {
namespace gdi {
namespace {

// The stock object of the index, made with its content at first use.
template <class T>
HGDIOBJ stockEntry(int index, Kind kind, std::map<HGDIOBJ, T>& table, T content) {
    auto& s = state();
    auto it = s.stock.find(index);
    if (it != s.stock.end()) return it->second;
    const HGDIOBJ h = newHandle(kind);
    // The index is recorded only once a handle exists, so a failed allocation answers 0 and the
    // next request tries again.
    if (!h) return 0;
    table[h] = content;
    s.stock[index] = h;
    return h;
}

HGDIOBJ stockPen(int index, int style, COLORREF color) {
    return stockEntry(index, Kind::Pen, state().pens, Pen{style, color});
}

HGDIOBJ stockBrush(int index, bool null, COLORREF color) {
    return stockEntry(index, Kind::Brush, state().brushes, Brush{null, color});
}

// The destination pixel through the ROP2 code; false when it lies outside the DC's clip.
bool plotRop(Dc& d, int x, int y, COLORREF pen, int code) {
    Surface* s = surfaceOf(d);
    // The clip and the surface are tested in surface coordinates, so the DC's origin is added
    // first. The test must precede s->at, which reads the pixel the raster operation combines
    // with; plot gets the unshifted pair.
    const int sx = x + d.originX, sy = y + d.originY;
    if (!s || !s->inside(sx, sy) || !contains(d.clip, sx, sy)) return false;
    // On a 1-bit surface a pen is either pure white or black, settled before the raster operation:
    // RGB(254, 255, 255) becomes 0.
    if (s->bits == 1) pen = pen == RGB(255, 255, 255) ? pen : 0;
    return plot(d, x, y, rop2(code, pen, s->at(sx, sy)));
}

// The colour a brush argument stands for: a brush object, or a system colour index + 1. False for
// a null brush or a handle that is neither.
bool brushArgColor(HBRUSH brush, COLORREF* out) {
    auto& s = state();
    auto it = s.brushes.find(brush);
    if (it != s.brushes.end()) {
        if (it->second.null) return false;
        *out = it->second.color;
        return true;
    }
    // Not a known brush, so small values are read as a system colour index plus one: 1 asks for
    // GetSysColor(0), and 0 stays free to mean no brush.
    if (brush >= 1 && brush <= COLOR_BTNHIGHLIGHT + 1) {
        *out = GetSysColor(brush - 1);
        return true;
    }
    return false;
}

// A line from (x0, y0) to (x1, y1), the end point left out, continuing the dot phase in *step.
void drawLine(Dc& d, int x0, int y0, int x1, int y1, const Pen& pen, int* step) {
    // Integer error stepping with dy kept negative. From (0, 0) to (3, 1), dx is 3, dy is -1 and
    // err starts at 2; the pixels visited are (0, 0), (1, 0) and (2, 1), and the loop stops on
    // reaching (3, 1).
    const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    int x = x0, y = y0;
    while (x != x1 || y != y1) {
        const bool on = pen.style != PS_DOT || (*step % 2) == 0;
        if (on) plotRop(d, x, y, pen.color, d.rop2);
        else if (d.bkMode == OPAQUE) plotRop(d, x, y, d.bk, d.rop2);
        // The phase advances for gaps and clipped pixels too, so the dots depend on the distance
        // along the line and not on what is visible.
        ++*step;
        // Both tests use this one value, taken before err changes; a diagonal step passes both and
        // moves x and y together.
        const int e2 = 2 * err;
        if (e2 >= dy) err += dy, x += sx;
        if (e2 <= dx) err += dx, y += sy;
    }
}

}  // namespace

bool isStock(HGDIOBJ h) {
    // Zero is turned away first, so it cannot match a stock field that holds 0.
    if (!h) return false;
    const auto& s = state();
    if (h == s.stockFont || h == s.stockBitmap) return true;
    for (const auto& [index, object] : s.stock)
        if (object == h) return true;
    return false;
}

const Pen* penOf(const Dc& d) {
    // A DC whose pen is 0 draws with the stock black pen, which this call may create. The pointer
    // returned leads into the pens map and holds until that entry is erased; it is null when the
    // handle is not in the map.
    const HPEN h = d.pen ? d.pen : static_cast<HPEN>(GetStockObject(BLACK_PEN));
    auto it = state().pens.find(h);
    return it == state().pens.end() ? nullptr : &it->second;
}

const Brush* brushOf(const Dc& d) {
    const HBRUSH h = d.brush ? d.brush : static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    auto it = state().brushes.find(h);
    return it == state().brushes.end() ? nullptr : &it->second;
}

COLORREF rop2(int code, COLORREF pen, COLORREF dst) {
    // Each set bit of code - 1 adds one combination of pen and destination bits to the result.
    // R2_XORPEN is 7, so the table is 0110: bit 1 adds ~pen & dst, bit 2 adds pen & ~dst, and
    // together they are the exclusive or. Pen 0xFF over 0x0F gives 0xF0.
    const unsigned table = static_cast<unsigned>(code - 1) & 0xF;
    COLORREF r = 0;
    for (unsigned i = 0; i < 4; ++i) {
        if (!(table & (1u << i))) continue;
        r |= ((i & 2) ? pen : ~pen) & ((i & 1) ? dst : ~dst);
    }
    // The complements set the top byte as well; a COLORREF keeps it clear.
    return r & 0xFFFFFF;
}

HGDIOBJ stockObject(int index) {
    // Brushes and pens can share the one stock map because their index values do not overlap.
    switch (index) {
        case WHITE_BRUSH: return stockBrush(index, false, RGB(255, 255, 255));
        case LTGRAY_BRUSH: return stockBrush(index, false, RGB(0xC0, 0xC0, 0xC0));
        case GRAY_BRUSH: return stockBrush(index, false, RGB(0x80, 0x80, 0x80));
        case BLACK_BRUSH: return stockBrush(index, false, RGB(0, 0, 0));
        case NULL_BRUSH: return stockBrush(index, true, 0);
        case WHITE_PEN: return stockPen(index, PS_SOLID, RGB(255, 255, 255));
        case BLACK_PEN: return stockPen(index, PS_SOLID, RGB(0, 0, 0));
        case NULL_PEN: return stockPen(index, PS_NULL, 0);
        default: return 0;
    }
}

COLORREF patternOf(const Dc& d) {
    const Brush* b = brushOf(d);
    return b && !b->null ? b->color : RGB(0, 0, 0);
}

}  // namespace gdi

using gdi::state;

HPEN CreatePen(int style, int width, COLORREF color) {
    if ((style != PS_SOLID && style != PS_DOT && style != PS_NULL) || width < 0 || width > 1) return 0;
    const HPEN h = gdi::newHandle(gdi::Kind::Pen);
    // The top byte is dropped so that later comparisons with RGB values hold: 0x02FFFFFF is stored
    // as 0xFFFFFF and counts as white in plotRop.
    if (h) state().pens[h] = gdi::Pen{style, color & 0xFFFFFF};
    return h;
}

HBRUSH CreateSolidBrush(COLORREF color) {
    const HBRUSH h = gdi::newHandle(gdi::Kind::Brush);
    if (h) state().brushes[h] = gdi::Brush{false, color & 0xFFFFFF};
    return h;
}

HBRUSH CreateBrushIndirect(const LOGBRUSH* lb) {
    if (!lb || (lb->lbStyle != BS_SOLID && lb->lbStyle != BS_NULL)) return 0;
    const HBRUSH h = gdi::newHandle(gdi::Kind::Brush);
    if (h) state().brushes[h] = gdi::Brush{lb->lbStyle == BS_NULL, lb->lbColor & 0xFFFFFF};
    return h;
}

int SetROP2(HDC hdc, int code) {
    gdi::Dc* d = gdi::dc(hdc);
    if (!d || code < R2_BLACK || code > R2_WHITE) return 0;
    return std::exchange(d->rop2, code);
}

int GetROP2(HDC hdc) {
    gdi::Dc* d = gdi::dc(hdc);
    return d ? d->rop2 : 0;
}

BOOL MoveToEx(HDC hdc, int x, int y, POINT* old) {
    gdi::Dc* d = gdi::dc(hdc);
    if (!d) return 0;
    if (old) *old = d->pos;
    d->pos = POINT{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)};
    return 1;
}

std::uint32_t MoveTo(HDC hdc, int x, int y) {
    POINT old;
    if (!MoveToEx(hdc, x, y, &old)) return 0;
    // Going through 16 unsigned bits keeps a negative x from spreading its sign into the high
    // word: (-1, 2) packs to 0x0002FFFF.
    return static_cast<std::uint16_t>(old.x) | (static_cast<std::uint32_t>(static_cast<std::uint16_t>(old.y)) << 16);
}

BOOL LineTo(HDC hdc, int x, int y) {
    gdi::Dc* d = gdi::dc(hdc);
    if (!d) return 0;
    const gdi::Pen* pen = gdi::penOf(*d);
    if (!pen) return 0;
    if (pen->style != PS_NULL) {
        // The dot phase restarts with each call, so every LineTo begins with a drawn pixel. A null
        // pen skips the drawing but still moves the position below.
        int step = 0;
        gdi::drawLine(*d, d->pos.x, d->pos.y, x, y, *pen, &step);
    }
    d->pos = POINT{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)};
    return 1;
}

BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom) {
    gdi::Dc* d = gdi::dc(hdc);
    if (!d) return 0;
    const gdi::Pen* pen = gdi::penOf(*d);
    const gdi::Brush* brush = gdi::brushOf(*d);
    if (!pen || !brush) return 0;
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    const bool outline = pen->style != PS_NULL;
    // Without an outline the fill covers one pixel less each way, as the outline would have.
    const int inset = outline ? 1 : 0;
    // With an outline and x from 0 to 5, the fill covers columns 1 to 3 and the outline columns 0
    // and 4; with a null pen it covers 0 to 3.
    if (!brush->null)
        for (int y = top + inset; y < bottom - 1; ++y)
            for (int x = left + inset; x < right - 1; ++x) gdi::plotRop(*d, x, y, brush->color, d->rop2);
    if (outline && right - left >= 1 && bottom - top >= 1) {
        const int r = right - 1, b = bottom - 1;
        int step = 0;
        // The four-sided path would draw nothing for a single pixel and go over a thin line twice,
        // so these shapes get one run, lengthened by one because drawLine leaves out its end.
        if (r == left || b == top) {
            // One pixel wide or high: a single run, each pixel once.
            gdi::drawLine(*d, left, top, r + (b == top ? 1 : 0), b + (b == top ? 0 : 1), *pen, &step);
        } else {
            // Each side leaves out its end point, where the next side starts, so each corner is
            // drawn once; under R2_XORPEN a second pass would undo it. A 4 x 3 rectangle takes 3 +
            // 2 + 3 + 2 = 10 pixels. The shared step carries the dots round the corners.
            gdi::drawLine(*d, left, top, r, top, *pen, &step);
            gdi::drawLine(*d, r, top, r, b, *pen, &step);
            gdi::drawLine(*d, r, b, left, b, *pen, &step);
            gdi::drawLine(*d, left, b, left, top, *pen, &step);
        }
    }
    return 1;
}

int FillRect(HDC hdc, const RECT* rect, HBRUSH brush) {
    gdi::Dc* d = gdi::dc(hdc);
    COLORREF color;
    if (!d || !rect) return 0;
    // A null or unknown brush draws nothing yet still counts as success; 0 is kept for a bad DC or
    // a null rectangle.
    if (!gdi::brushArgColor(brush, &color)) return 1;
    gdi::fillRect(*d, gdi::boxOf(*rect), color);
    return 1;
}

int FrameRect(HDC hdc, const RECT* rect, HBRUSH brush) {
    gdi::Dc* d = gdi::dc(hdc);
    COLORREF color;
    if (!d || !rect) return 0;
    if (!gdi::brushArgColor(brush, &color)) return 1;
    const gdi::Box b = gdi::boxOf(*rect);
    // Needed before the edges are built: with zero width, the left strip from left to left + 1
    // would still be one pixel wide and get painted.
    if (b.empty()) return 1;
    gdi::fillRect(*d, {b.left, b.top, b.right, b.top + 1}, color);
    gdi::fillRect(*d, {b.left, b.bottom - 1, b.right, b.bottom}, color);
    gdi::fillRect(*d, {b.left, b.top, b.left + 1, b.bottom}, color);
    gdi::fillRect(*d, {b.right - 1, b.top, b.right, b.bottom}, color);
    return 1;
}

BOOL PatBlt(HDC hdc, int x, int y, int width, int height, std::uint32_t rop) {
    // There is no source DC, and the source extent equals the destination's, so no scaling is
    // asked for.
    return gdi::blit(hdc, x, y, width, height, 0, 0, 0, width, height, rop);
}

BOOL RectVisible(HDC hdc, const RECT* rect) {
    gdi::Dc* d = gdi::dc(hdc);
    if (!d || !rect) return 0;
    // The clip is in surface coordinates, so the rectangle is moved by the DC's origin before the
    // two are intersected.
    return gdi::intersect(d->clip, gdi::boxOf(*rect).moved(d->originX, d->originY)).empty() ? 0 : 1;
}

}  // namespace plat
