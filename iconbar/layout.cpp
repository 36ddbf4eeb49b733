// Bar layout and scrolling: entry rectangles, the column and row layouts with their gaps, the
// placing and sizing of bar windows, and the vertical scrolling of list bars.
#include <algorithm>

#include "iconbar/bar.h"
#include "iconbar/catalogue.h"

using plat::RECT;

namespace mrvicn {

namespace {

using u16 = std::uint16_t;

// The window's vertical scroll bar holds the scroll state.
int scrollPos(plat::HWND window) { return plat::GetScrollPos(window, plat::SB_VERT); }
void setScrollPos(plat::HWND window, int pos) { plat::SetScrollPos(window, plat::SB_VERT, pos, 1); }
// Only the upper end is needed, since setScrollRange puts the lower one at 0.
int scrollMax(plat::HWND window) {
    int lo = 0, hi = 0;
    plat::GetScrollRange(window, plat::SB_VERT, &lo, &hi);
    return hi;
}
void setScrollRange(plat::HWND window, int max) { plat::SetScrollRange(window, plat::SB_VERT, 0, max, 0); }

bool sideways(const IconBar* bar) { return bar->flags & (kBarLeft | kBarRight); }
bool docked(const IconBar* bar) { return bar->flags & kBarDocked; }

// Without a window the rectangle is all zero.
QgRect clientRect(const IconBar* bar) {
    RECT r{};
    if (bar->window) plat::GetClientRect(bar->window, &r);
    return QgRect{r.left, r.top, r.right, r.bottom};
}

RECT toRect(const QgRect& r) { return RECT{r.left, r.top, r.right, r.bottom}; }

const IconCatalogue* catalogueOf(const IconBar* bar) { return bar && bar->manager ? bar->manager->catalogue : nullptr; }

int iconWidthOr24(const IconBar* bar) {
    const IconCatalogue* c = catalogueOf(bar);
    return c && c->iconWidth ? c->iconWidth : 24;
}
int iconHeightOr24(const IconBar* bar) {
    const IconCatalogue* c = catalogueOf(bar);
    return c && c->iconHeight ? c->iconHeight : 24;
}

// The client's area for a docked bar that asks for it.
QgRect dockRect(IconBar* bar) {
    QgRect r{};
    // The client fills r through the pointer in the last argument; if it does not, the rectangle
    // stays empty.
    bar->manager->notify(bar, QGN_GETDOCKRECT, 0, reinterpret_cast<std::intptr_t>(&r));
    return r;
}

// Takes the outer rectangle, so callers run addFrame first. One call moves and the other sizes,
// each with the flag that makes the zeros it passes for the other pair ignored.
void placeWindow(IconBar* bar, const QgRect& r) {
    constexpr plat::UINT quiet = plat::SWP_NOZORDER | plat::SWP_NOACTIVATE;
    plat::SetWindowPos(bar->window, 0, r.left, r.top, 0, 0, plat::SWP_NOSIZE | quiet);
    plat::SetWindowPos(bar->window, 0, 0, 0, r.right - r.left, r.bottom - r.top, plat::SWP_NOMOVE | quiet);
}

void layoutDocked(QgRect* area, IconBar* bar) {
    if (sideways(bar)) layoutColumns(area, bar);
    else layoutRows(area, bar);
}

// The floating minimum client size: only a bar with the sizing frame has one.
int minWidth(const IconBar* bar) {
    if (!(bar->flags2 & kBar2OwnRect)) return 0;
    // The system minimum is for the outer window, so the frame comes off both sides: 100 with a
    // frame of 4 leaves 92.
    return plat::GetSystemMetrics(plat::SM_CXMIN) - 2 * plat::GetSystemMetrics(plat::SM_CXFRAME);
}
int minHeight(const IconBar* bar) {
    if (!(bar->flags2 & kBar2OwnRect)) return 0;
    return plat::GetSystemMetrics(plat::SM_CYMIN) - 2 * plat::GetSystemMetrics(plat::SM_CYFRAME);
}

// The gaps of one line. Columns: the cross gap is to the right, the end gap below; rows the
// other way round. With no next line (the end of the layout) the last entry of every line of the
// bar gets the end gap up to endExtent.
void finishLine(bool columns, u16 narrowest, int thickness, BarEntry* first, BarEntry* nextFirst, int endExtent,
                IconBar* bar) {
    // An empty bar has no first entry and so no gaps to set.
    if (!first) return;
    // When the narrowest entry already fills the line, no entry needs a cross gap. Otherwise each
    // gets its own shortfall: in a column 32 wide, an icon 24 wide gets gapRight 8 and one 32 wide
    // gets 0.
    if (thickness != narrowest)
        for (BarEntry* e = first; e && e != nextFirst; e = e->next) {
            QgRect r;
            entryRect(e, &r);
            if (columns) e->gapRight = static_cast<u16>(thickness - (r.right - r.left));
            else e->gapBelow = static_cast<u16>(thickness - (r.bottom - r.top));
        }
    if (nextFirst) return;
    for (BarEntry* e = bar->firstEntry; e; e = e->next) {
        // Entries of one line share their x in a column or their y in a row, so a change in that
        // value marks the line's end. This needs every entry placed already.
        const bool lineEnds = !e->next || (columns ? e->next->x != e->x : e->next->y != e->y);
        if (!lineEnds) continue;
        QgRect r;
        entryRect(e, &r);
        // With endExtent at 100, a column that stops at 72 gets a gap of 28 below its last entry.
        if (columns) e->gapBelow = static_cast<u16>(endExtent - r.bottom);
        else e->gapRight = static_cast<u16>(endExtent - r.right);
    }
}

}  // namespace

// ---- entries ----

void entryRect(const BarEntry* entry, QgRect* rect) {
    *rect = QgRect{entry->x, entry->y, entry->x, entry->y};
    QuickglyphIcon* icon = entry->icon;
    const IconBar* bar = entry->bar;
    // An entry without an icon keeps the empty rectangle at its own position.
    if (!icon) return;
    int w = icon->width(), h = icon->height();
    // A spacer that is not shown takes no room in a floating bar. In a docked bar it shrinks to
    // the catalogue's gap along the line only and keeps the icon's size across it.
    if (icon->isSpacer() && bar && !(bar->flags2 & kBar2ShowSpacers)) {
        const IconCatalogue* c = catalogueOf(bar);
        if (!docked(bar)) w = h = 0;
        else if (sideways(bar)) h = c ? c->gapY : 0;
        else w = c ? c->gapX : 0;
    }
    rect->right = static_cast<std::int16_t>(entry->x + w);
    rect->bottom = static_cast<std::int16_t>(entry->y + h);
}

namespace {
// The entry's rectangle as hit and repainted: a list entry reaches the client area's right edge.
QgRect reachOf(const BarEntry* entry) {
    QgRect r;
    entryRect(entry, &r);
    // entryRect stays with the icon's own width, which the layout needs; only hits and repaints
    // use the longer reach.
    if ((entry->flags & kEntryList) && entry->bar) r.right = clientRect(entry->bar).right;
    return r;
}
}  // namespace

int pointInEntry(int x, int y, const BarEntry* entry) {
    if (!entry) return 0;
    const QgRect r = reachOf(entry);
    // Both edges count, so neighbours at 0 to 24 and 24 to 48 both claim x = 24; hitTestBar then
    // gives the one earlier in the list.
    return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom ? 1 : 0;
}

BarEntry* hitTestBar(int x, int y, const IconBar* bar) {
    if (!bar) return nullptr;
    const QgRect c = clientRect(bar);
    if (x < c.left || x > c.right || y < c.top || y > c.bottom) return nullptr;
    for (BarEntry* e = bar->firstEntry; e; e = e->next)
        if (pointInEntry(x, y, e)) return e;
    return nullptr;
}

void invalidateEntry(BarEntry* entry) {
    if (!entry || !entry->bar || !entry->bar->window) return;
    const RECT r = toRect(reachOf(entry));
    // The last argument of 0 leaves the background unerased before the repaint.
    plat::InvalidateRect(entry->bar->window, &r, 0);
}

// ---- the layouts ----

namespace {

// Columns and rows are one layout with the directions exchanged: "along" runs down a column or
// across a row, "across" from one line to the next. Columns are only for docked bars.
void layoutLines(QgRect* area, IconBar* bar, bool columns) {
    // Walks the entries once, placing each and closing a line when the next one does not fit.
    // Docked row, 100 wide, lineGap 2, maxLines 2, five icons of 24 by 24: four sit at x 0 to 72,
    // the fifth would end at 120 and goes to y = 26. The area becomes 96 wide and 26 + 24 = 50
    // high; the first line gets gapBelow 2 and the fifth icon gapRight 96 - 24 = 72.
    const bool isDocked = columns || docked(bar);
    const int minAlong = isDocked ? 0 : minWidth(bar), minAcross = isDocked ? 0 : minHeight(bar);
    const int startAlong = columns ? area->top : area->left, startAcross = columns ? area->left : area->top;
    const int endAlong = columns ? area->bottom : area->right, endAcross = columns ? area->right : area->bottom;
    // along and across are the coordinates of the next entry and farthest that of the longest
    // line's end; thickness belongs to the current line, and total sums the lines that count.
    int along = startAlong, across = startAcross, farthest = 0, total = 0, thickness = 0, lines = 1;
    // The largest value stands for no entry yet, so the first depth replaces it.
    u16 thinnest = 0xFFFF;
    BarEntry* lineStart = nullptr;
    for (BarEntry* e = bar->firstEntry; e; e = e->next) {
        QgRect r;
        entryRect(e, &r);
        // finishLine writes only the gaps that apply, so values from an earlier layout must go
        // first.
        e->gapRight = e->gapBelow = 0;
        const int w = r.right - r.left, h = r.bottom - r.top;
        const int length = columns ? h : w, depth = columns ? w : h;
        // An entry that ends exactly at the limit still fits: 76 + 24 against 100 does not wrap.
        // The comparison is of unsigned 16-bit values, so a negative limit counts as a very large
        // one.
        if (static_cast<u16>(endAlong) < static_cast<u16>(along + length)) {
            // A floating bar wraps once the line reaches its minimum width, whatever its lines.
            const bool close = isDocked ? lines < bar->maxLines
                                        : static_cast<u16>(along) >= static_cast<u16>(minAlong) || lines < bar->maxLines;
            // When the line may not be closed, the entry stays on it and runs past the end.
            if (close) {
                // The line gap becomes part of the thickness, so finishLine hands it out as cross
                // gap. A floating bar has none.
                if (isDocked) thickness += bar->lineGap;
                // e is the stop mark: it belongs to the next line, and its gaps stay cleared.
                finishLine(columns, thinnest, thickness, lineStart, e, 0, bar);
                lineStart = nullptr;
                // A line that starts beyond the area's far side does not lengthen the result.
                if (along > farthest && across < endAcross) farthest = along;
                if (isDocked || static_cast<u16>(across + thickness) <= static_cast<u16>(endAcross)) total += thickness;
                // across advances even when the line was not counted in total, so the lines after
                // it are measured from their real place.
                across += thickness;
                along = startAlong;
                thinnest = 0xFFFF;
                ++lines;
                thickness = 0;
            }
        }
        e->x = static_cast<std::int16_t>(columns ? across : along);
        e->y = static_cast<std::int16_t>(columns ? along : across);
        if (!lineStart) lineStart = e;
        // An entry starting past the line's end neither widens the line nor is its thinnest.
        if (along < endAlong) {
            thickness = std::max(thickness, depth);
            thinnest = std::min(thinnest, static_cast<u16>(depth));
        }
        along += length;
    }
    // Lines past a floating bar's bottom do not count, except the first.
    if (isDocked || static_cast<u16>(across + thickness) <= static_cast<u16>(endAcross)) total += thickness;
    // Keeps the first line's thickness for a floating bar whose area is too small even for that
    // line.
    if (total == 0) total = thickness;
    // A docked bar with nothing of any size in it still gets the thickness of one icon, 24 without
    // a catalogue, instead of collapsing to nothing.
    if (total == 0 && isDocked) thickness = thinnest = static_cast<u16>(total = columns ? iconWidthOr24(bar) : iconHeightOr24(bar));
    farthest = std::max(farthest, along);
    if (!isDocked) {
        if (total < minAcross) {
            thickness = minAcross - total;
            // Equal thickness and thinnest make finishLine skip the cross gaps, so the added space
            // enlarges the area without becoming part of the last line's entries.
            thinnest = static_cast<u16>(thickness);
            total = minAcross;
        }
        farthest = std::max(farthest, minAlong);
    }
    // Comes after farthest has its final value, because the end gaps reach up to it.
    finishLine(columns, thinnest, thickness, lineStart, nullptr, farthest, bar);
    if (columns) {
        // total is a distance and is added to the area's start; farthest is already a coordinate
        // and is stored as it is. The area's left and top do not change.
        area->right = static_cast<std::int16_t>(area->left + total);
        area->bottom = static_cast<std::int16_t>(farthest);
    } else {
        area->bottom = static_cast<std::int16_t>(area->top + total);
        area->right = static_cast<std::int16_t>(farthest);
    }
}

}  // namespace

void layoutColumns(QgRect* area, IconBar* bar) { layoutLines(area, bar, true); }
void layoutRows(QgRect* area, IconBar* bar) { layoutLines(area, bar, false); }

// ---- placing bar windows ----

void addFrame(QgRect* rect, const IconBar* bar) {
    // Only a floating bar with kBar2OwnRect has the thick sizing frame; the others get the thin
    // border. The rectangle grows on both sides: 0 to 100 with a frame of 4 becomes -4 to 104.
    const bool frame = !docked(bar) && (bar->flags2 & kBar2OwnRect);
    const int cx = plat::GetSystemMetrics(frame ? plat::SM_CXFRAME : plat::SM_CXBORDER);
    const int cy = plat::GetSystemMetrics(frame ? plat::SM_CYFRAME : plat::SM_CYBORDER);
    rect->left = static_cast<std::int16_t>(rect->left - cx);
    rect->right = static_cast<std::int16_t>(rect->right + cx);
    rect->top = static_cast<std::int16_t>(rect->top - cy);
    rect->bottom = static_cast<std::int16_t>(rect->bottom + cy);
}

void layoutBar(IconBar* bar) {
    if (!bar || !bar->manager) return;
    if (docked(bar)) {
        const bool own = bar->flags2 & kBar2OwnRect;
        const QgRect r = own ? dockRect(bar) : clientRect(bar);
        // Entries are placed in client coordinates, so the layout starts at 0,0 whatever the dock
        // rectangle's position.
        QgRect area{0, 0, static_cast<std::int16_t>(r.right - r.left), static_cast<std::int16_t>(r.bottom - r.top)};
        layoutDocked(&area, bar);
        // A docked bar without its own rectangle only has its entries placed; its window stays
        // where it is.
        if (!own || !bar->window) return;
        QgRect w = r;
        // The window keeps the dock rectangle's full length and takes only its thickness from the
        // layout. Docked right with r.right at 640 and a thickness of 26, it spans 614 to 640
        // before the frame is added.
        if (sideways(bar)) {
            const int width = area.right;
            if (bar->flags & kBarRight) w.left = static_cast<std::int16_t>(r.right - width);
            w.right = static_cast<std::int16_t>(w.left + width);
        } else {
            const int height = area.bottom;
            if (bar->flags & kBarBottom) w.top = static_cast<std::int16_t>(r.bottom - height);
            w.bottom = static_cast<std::int16_t>(w.top + height);
        }
        addFrame(&w, bar);
        placeWindow(bar, w);
        bar->manager->notify(bar, QGN_LAYOUTCHANGED, 0, 0);
        return;
    }
    if (!bar->window) return;
    constexpr plat::UINT moveOnly = plat::SWP_NOSIZE | plat::SWP_NOZORDER | plat::SWP_NOACTIVATE;
    const QgRect& f = bar->floatRect;
    // Left and right both 0 stand for no remembered floating rectangle.
    if (f.left || f.right) {
        plat::SetWindowPos(bar->window, 0, f.left, f.top, 0, 0, moveOnly);
        resizeFloatingBar(f.right - f.left, f.bottom - f.top, bar);
    } else {
        plat::SetWindowPos(bar->window, 0, 0, 0, 0, 0, moveOnly);
        // With the whole screen offered, the bar keeps only the room its lines need.
        resizeFloatingBar(plat::GetSystemMetrics(plat::SM_CXSCREEN), plat::GetSystemMetrics(plat::SM_CYSCREEN), bar);
    }
}

void relayoutBar(int flag, IconBar* bar) {
    if (!bar || !bar->manager) return;
    const QgRect c = clientRect(bar);
    if (!docked(bar)) {
        resizeFloatingBar(c.right, c.bottom, bar);
        return;
    }
    const bool own = bar->flags2 & kBar2OwnRect;
    // A flag of 0 asks the client for a fresh dock rectangle; any other value works from the
    // present client area.
    const QgRect r = own && flag == 0 ? dockRect(bar) : c;
    QgRect area = c;
    layoutDocked(&area, bar);
    if (!own || !bar->window) return;
    const bool side = sideways(bar);
    const int thickness = side ? area.right : area.bottom;
    // With the thickness unchanged a repaint is enough: the window is not moved and the client
    // gets no QGN_LAYOUTCHANGED.
    if (thickness == (side ? c.right : c.bottom)) {
        plat::InvalidateRect(bar->window, nullptr, 1);
        return;
    }
    // addFrame will push the far edge out by one border, so right and bottom docking step back by
    // it first. With r.right 640, thickness 26 and border 1, w is 613 to 639 and becomes 612 to
    // 640.
    const int border = plat::GetSystemMetrics(plat::SM_CXBORDER);
    QgRect w{};
    if (side) {
        w.top = r.top;
        w.left = static_cast<std::int16_t>(bar->flags & kBarRight ? r.right - thickness - border : r.left);
        w.right = static_cast<std::int16_t>(w.left + thickness);
        w.bottom = static_cast<std::int16_t>(w.top + c.bottom);
    } else {
        w.left = r.left;
        w.top = static_cast<std::int16_t>(bar->flags & kBarBottom ? r.bottom - thickness - border : r.top);
        w.bottom = static_cast<std::int16_t>(w.top + thickness);
        w.right = static_cast<std::int16_t>(w.left + c.right);
    }
    addFrame(&w, bar);
    placeWindow(bar, w);
    plat::InvalidateRect(bar->window, nullptr, 0);
    bar->manager->notify(bar, QGN_LAYOUTCHANGED, 0, 0);
}

int resizeFloatingBar(int width, int height, IconBar* bar) {
    // Sizing the window below can lead back into this function through its size messages;
    // kBarResizing turns that nested call away.
    if (!bar || docked(bar) || (bar->flags & kBarResizing)) return 0;
    const QgRect c = clientRect(bar);
    const bool strip = bar->flags2 & kBar2CloseBox;
    const auto w16 = static_cast<std::int16_t>(width), h16 = static_cast<std::int16_t>(height);
    // The first layout is tried with the strip on top, and the flag has to agree with that until
    // the shape is known.
    bar->flags |= kBarStripOnTop;
    QgRect area{0, static_cast<std::int16_t>(strip ? kStripThickness : 0), w16, h16};
    layoutRows(&area, bar);
    if (strip) {
        // Compares the bar's height plus the strip with its width. If the strip were 10 thick, a
        // result 200 wide and 24 high would count as wide, since 34 is less than 200.
        if ((area.bottom - area.top) + kStripThickness < area.right - area.left) {
            // Wide: the strip goes to the left.
            area = QgRect{kStripThickness, 0, w16, h16};
            bar->flags &= static_cast<u16>(~kBarStripOnTop);
            // The entries have to be placed again, as they now start right of the strip instead of
            // below it.
            layoutRows(&area, bar);
            // The layout began past the strip; moving this edge back makes the area the whole
            // client size, strip included.
            area.left = static_cast<std::int16_t>(area.left - kStripThickness);
        } else {
            area.top = static_cast<std::int16_t>(area.top - kStripThickness);
        }
    }
    if (bar->window) {
        // The client area starts at 0,0, so c.right and c.bottom are its width and height.
        if (area.right - area.left == c.right && area.bottom - area.top == c.bottom) {
            plat::InvalidateRect(bar->window, nullptr, 1);
        } else {
            addFrame(&area, bar);
            bar->flags |= kBarResizing;
            plat::SetWindowPos(bar->window, 0, 0, 0, area.right - area.left, area.bottom - area.top,
                               plat::SWP_NOMOVE | plat::SWP_NOZORDER | plat::SWP_NOACTIVATE);
            plat::InvalidateRect(bar->window, nullptr, 1);
            bar->manager->notify(bar, QGN_LAYOUTCHANGED, 0, 0);
            // Cleared between the two notifications: a resize asked for during the first is
            // refused, while one asked for during QGN_ENDACTION can go through.
            bar->flags &= static_cast<u16>(~kBarResizing);
            bar->manager->notify(bar, QGN_ENDACTION, 0, 0);
        }
    }
    // The rectangle is stored even when the size did not change, because the window may have
    // moved.
    return saveFloatRect(bar);
}

int saveFloatRect(IconBar* bar) {
    if (!bar || docked(bar) || !bar->window || !bar->set) return 0;
    RECT w{};
    plat::GetWindowRect(bar->window, &w);
    QgRect c = clientRect(bar);
    addFrame(&c, bar);
    // The position comes from the window itself, the size from the client area plus the frame that
    // addFrame gives.
    bar->floatRect = QgRect{w.left, w.top, static_cast<std::int16_t>(w.left + (c.right - c.left)),
                            static_cast<std::int16_t>(w.top + (c.bottom - c.top))};
    return 1;
}

// ---- scrolling ----

void updateScrollRange(IconBar* bar) {
    if (!bar || !bar->window) return;
    const BarEntry* first = bar->firstEntry;
    const BarEntry* last = lastEntry(bar);
    // The range is the distance between the first and last tops, so at the end of it the last
    // entry stands at the top of the view. Ten entries 20 high give 180. Scrolling shifts both
    // tops alike, so the difference does not depend on the present position.
    const int max = first ? last->y - first->y : 0;
    setScrollRange(bar->window, max);
    // The unsigned comparison also catches a negative position, which is set to max as well.
    if (static_cast<unsigned>(scrollPos(bar->window)) > static_cast<unsigned>(max)) setScrollPos(bar->window, max);
}

// Entry positions are client coordinates, so scrolling has to move the stored values along with
// the pixels.
void shiftEntries(int dx, int dy, IconBar* bar) {
    for (BarEntry* e = bar ? bar->firstEntry : nullptr; e; e = e->next) {
        e->x = static_cast<std::int16_t>(e->x + dx);
        e->y = static_cast<std::int16_t>(e->y + dy);
    }
}

// Brings the entry at client coordinate y to the top of the view. With entries 20 high,
// unscrolled, and y = 50, the first one ending below 50 is the third, at 40 to 60; the scroll
// position becomes 40 and every entry moves up by 40.
int scrollBarTo(int y, IconBar* bar) {
    if (!bar || !bar->firstEntry) return 0;
    BarEntry* target = nullptr;
    for (BarEntry* e = bar->firstEntry; e && !target; e = e->next) {
        QgRect r;
        entryRect(e, &r);
        if (r.bottom > y) target = e;
    }
    // A y beyond every entry stops at the last one.
    if (!target) target = lastEntry(bar);
    const int ch = clientRect(bar).bottom;
    // Read before shiftEntries changes it; the position, the entries and the pixels must all move
    // by the same amount.
    const int top = target->y;
    if (bar->window) setScrollPos(bar->window, scrollPos(bar->window) + top);
    shiftEntries(0, -top, bar);
    if (!bar->window) return 0;
    // Near targets move the pixels already on screen; others repaint everything. The bounds are
    // strict, so a page step of exactly ch or -ch takes the full repaint.
    if ((0 < y && y < ch) || (-ch < y && y < 0) || (ch < y && y < 2 * ch)) {
        plat::ScrollWindow(bar->window, 0, -top, nullptr, nullptr);
        plat::UpdateWindow(bar->window);
    } else {
        plat::InvalidateRect(bar->window, nullptr, 0);
    }
    plat::UpdateWindow(bar->window);
    return 0;
}

void vscrollBar(IconBar* bar, unsigned code, int thumb) {
    if (!bar) return;
    if (bar->manager) bar->manager->currentBar = bar;
    const int ch = clientRect(bar).bottom;
    auto lineStep = [&](bool up) {
        for (BarEntry* e = bar->firstEntry; e; e = e->next) {
            QgRect r;
            entryRect(e, &r);
            // Going up picks the entry cut by the top edge or ending exactly on it; going down
            // picks the one that covers the edge. With entries 20 high, up takes the one at -20 to
            // 0 and down the one at 0 to 20.
            const bool at = up ? (r.top < 0 && 0 <= r.bottom) : (r.top <= 0 && 0 < r.bottom);
            if (!at) continue;
            const int h = r.bottom - r.top;
            const int pos = scrollPos(bar->window) + (up ? -h : h);
            // Checked before anything moves, so at either limit the entries and the scroll box
            // both stay. At 180 of 180, a further step of 20 is refused.
            if (up ? pos < 0 : static_cast<unsigned>(pos) > static_cast<unsigned>(scrollMax(bar->window))) return;
            setScrollPos(bar->window, pos);
            const int dy = up ? -r.top : -r.bottom;
            shiftEntries(0, dy, bar);
            if (bar->window) plat::ScrollWindow(bar->window, 0, dy, nullptr, nullptr);
            return;
        }
    };
    // The codes follow the SB_ values of WM_VSCROLL: line, page, thumb, then top and bottom.
    // Others, such as the end of scrolling, do nothing.
    switch (code) {
    case 0: lineStep(true); break;
    case 1: lineStep(false); break;
    case 2: scrollBarTo(-ch, bar); break;
    case 3: scrollBarTo(ch, bar); break;
    case 4:
    case 5:
        // thumb counts from the first entry, while scrollBarTo wants a client coordinate. Scrolled
        // by 40, the first entry is at -40, so a thumb of 100 becomes 60.
        if (bar->firstEntry) scrollBarTo(thumb + bar->firstEntry->y, bar);
        break;
    case 6:
        if (bar->firstEntry) scrollBarTo(bar->firstEntry->y, bar);
        break;
    case 7:
        if (BarEntry* last = lastEntry(bar)) scrollBarTo(last->y, bar);
        break;
    default: break;
    }
}


}  // namespace mrvicn

namespace mrvicn {
void showBarScrollBar(IconBar* bar, bool show) {
    if (bar && bar->window) plat::ShowScrollBar(bar->window, plat::SB_VERT, show ? 1 : 0);
}
// Moves only the scroll box; the entries keep their coordinates.
void setBarScrollPos(IconBar* bar, int pos) {
    if (bar && bar->window) setScrollPos(bar->window, pos);
}
// The whole style word is replaced, so style must also carry the bits that are meant to stay.
void setBarWindowStyle(IconBar* bar, std::uint32_t style) {
    if (bar && bar->window) plat::SetWindowLong(bar->window, plat::GWL_STYLE, static_cast<plat::LPARAM>(style));
}
}  // namespace mrvicn
