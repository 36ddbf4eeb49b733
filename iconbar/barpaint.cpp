/*
 * Paints a bar window in answer to WM_PAINT: paintBar opens the paint on the bar's surface,
 * paintEntries walks the entry list and works out edge flags, drawEntry draws one entry with its
 * gaps or description, and paintCloseBox lays the strip over the result. They share one
 * DrawingSurface, so a function that moves its origin puts it back before returning, and pens and
 * brushes are set again before use. The background beyond the last entry is filled after the
 * closing lines, so its rectangle has to leave those lines out.
 */
#include "iconbar/barpaint.h"

#include "iconbar/bar.h"
#include "iconbar/catalogue.h"

using namespace plat;

namespace mrvicn {

namespace {

// A bar without a window gives an empty rectangle, which fillWithBarColour then ignores.
RECT clientOf(const IconBar* bar) {
    RECT c{};
    if (bar->window) GetClientRect(bar->window, &c);
    return c;
}

bool libraryLoaded(const IconBar* bar) {
    const IconCatalogue* cat = bar->manager ? bar->manager->catalogue : nullptr;
    return cat && cat->library && cat->library->module;
}

RECT cellOf(const BarEntry* e) {
    QgRect q;
    entryRect(e, &q);
    RECT r;
    SetRect(&r, q.left, q.top, q.right, q.bottom);
    return r;
}

bool isSpacerEntry(const BarEntry* e) { return e && e->icon && e->icon->isSpacer(); }

void fillBox(DrawingSurface* s, IconBar* bar, int left, int top, int right, int bottom) {
    RECT r;
    SetRect(&r, left, top, right, bottom);
    fillWithBarColour(s, r, bar);
}

}  // namespace

void fillWithBarColour(DrawingSurface* s, const RECT& r, IconBar* bar) {
    // An empty or inverted rectangle is normal here: when the last entry reaches the client's
    // edge, nothing is left for paintEntries to fill.
    if (r.right <= r.left || r.bottom <= r.top || !surfaceVisible(s, r)) return;
    setBrushColour(s, bar->background);
    surfacePatBlt(s, r.left, r.top, r.right - r.left, r.bottom - r.top);
}

void drawEntry(DrawingSurface* s, int edges, BarEntry* entry) {
    IconBar* bar = entry->bar;
    QuickglyphIcon* icon = entry->icon;
    const RECT r = cellOf(entry);
    if (icon && surfaceVisible(s, r)) {
        // With the origin on the entry, the icon and the frame both draw from (0, 0); the opposite
        // move below undoes it.
        moveOrigin(s, entry->x, entry->y);
        // A list shows toggles unchecked; a pressed or selected entry draws its icon sunken.
        const bool uncheck = (entry->flags & kEntryToggleUnchecked) && (icon->attributes & kAttrToggledOn);
        // The look is passed through the icon's own attributes, so they are changed only around
        // draw() and put back after it. Leaving out the restore would turn a toggled-on icon off
        // for good.
        if (uncheck) icon->attributes = static_cast<std::uint16_t>(icon->attributes & ~kAttrToggledOn);
        if (entry->flags & kEntryPressed) icon->attributes |= kAttrDrawnPressed;
        icon->draw(s, bar, edges);
        if (entry->flags & kEntryRightFrame) {
            selectNullBrush(s);
            setPen(s, kRightFrameColour, PS_SOLID);
            surfaceRectangle(s, 0, 0, r.right - r.left, r.bottom - r.top);
        }
        icon->attributes = static_cast<std::uint16_t>(icon->attributes & ~kAttrDrawnPressed);
        if (uncheck) icon->attributes |= kAttrToggledOn;
        moveOrigin(s, -entry->x, -entry->y);
    }
    const RECT c = clientOf(bar);
    if (entry->flags & kEntryList) {
        RECT area;
        // A list entry owns the row from its cell to the client's right edge, so this branch
        // returns without filling layout gaps.
        SetRect(&area, r.right, r.top, c.right, r.bottom);
        if (!surfaceVisible(s, area)) return;
        setPen(s, bar->background, PS_SOLID);
        setBrushColour(s, bar->background);
        surfaceRectangle(s, area.left, area.top, area.right, area.bottom);
        // The indent scales with the cell: a cell 24 pixels wide gives 2 on both sides of the
        // text.
        const int indent = (r.right - r.left) / 12;
        RECT text;
        SetRect(&text, r.right + indent, r.top, c.right - indent, r.bottom);
        drawIconDescription(s, bar, icon, text);
        setPen(s, kBlack, PS_SOLID);
        // Steps of two with one-pixel segments give the dotted line under the description.
        for (int x = r.right + indent; x < c.right - indent; x += 2) {
            surfaceMoveTo(s, x, r.bottom - 1);
            surfaceLineTo(s, x + 1, r.bottom - 1);
        }
        return;
    }
    if (entry->gapRight) fillBox(s, bar, r.right, r.top, r.right + entry->gapRight, r.bottom);
    // This fill also takes in the corner below the right gap. For a cell 0..24 each way with
    // gapRight 4 and gapBelow 6, the first box is x 24..28, y 0..24 and the second x 0..28, y
    // 24..30.
    if (entry->gapBelow) fillBox(s, bar, r.left, r.bottom, r.right + entry->gapRight, r.bottom + entry->gapBelow);
}

void paintEntries(DrawingSurface* s, IconBar* bar) {
    const BarEntry* previous = nullptr;
    BarEntry* last = nullptr;
    for (BarEntry* e = bar->firstEntry; e; e = e->next) {
        // A lone entry gets both kEdgeFirst and kEdgeLast; the spacer flags depend on the direct
        // neighbours only.
        int edges = 0;
        if (previous && isSpacerEntry(previous)) edges |= kEdgeAfterSpacer;
        if (e->next && isSpacerEntry(e->next)) edges |= kEdgeBeforeSpacer;
        if (!previous) edges |= kEdgeFirst;
        if (!e->next) edges |= kEdgeLast;
        drawEntry(s, edges, e);
        previous = last = e;
    }
    const RECT c = clientOf(bar);
    // With no entries the whole client area is background.
    RECT rest = c;
    if (last) {
        const RECT l = cellOf(last);
        setPen(s, kBlack, PS_SOLID);
        const bool scrollable = (bar->flags & kBarScrollable) != 0;
        if (!(bar->flags & kBarDocked)) {
            SetRect(&rest, l.right, l.top, c.right, c.bottom);
            if (!scrollable) {
                surfaceMoveTo(s, l.right, l.top);
                surfaceLineTo(s, l.right, c.bottom);
                surfaceMoveTo(s, l.right, l.top);
                surfaceLineTo(s, c.right, l.top);
                // Both lines start at the last cell's top right corner, so the fill begins one
                // pixel further in each direction; otherwise it would paint over them.
                ++rest.left, ++rest.top;
            }
        } else if (bar->flags & (kBarTop | kBarBottom)) {
            SetRect(&rest, l.right, l.top, c.right, c.bottom);
            if (!scrollable && !isSpacerEntry(last)) {
                surfaceMoveTo(s, l.right, l.top);
                surfaceLineTo(s, l.right, c.bottom);
                ++rest.left;
            }
        } else {
            // Bars docked at neither top nor bottom run downwards, so the remainder lies below the
            // last entry instead of to its right.
            SetRect(&rest, l.left, l.bottom, c.right, c.bottom);
            if (!scrollable && !isSpacerEntry(last)) {
                surfaceMoveTo(s, l.left, l.bottom);
                surfaceLineTo(s, c.right, l.bottom);
                ++rest.top;
            }
        }
    }
    fillWithBarColour(s, rest, bar);
}

void paintCloseBox(DrawingSurface* s, IconBar* bar) {
    if ((bar->flags & kBarDocked) || !(bar->flags2 & kBar2CloseBox)) return;
    const RECT c = clientOf(bar);
    const bool onTop = (bar->flags & kBarStripOnTop) != 0;
    RECT strip;
    if (onTop)
        SetRect(&strip, c.left, c.top, c.right, c.top + 10);
    else
        SetRect(&strip, c.left, c.top, c.left + 10, c.bottom);
    if (!surfaceVisible(s, strip)) return;
    setBrushColour(s, bar->stripColour);
    surfacePatBlt(s, strip.left, strip.top, strip.right - strip.left, strip.bottom - strip.top);
    // The previous origin is kept and written back at the end, so the box can be drawn from the
    // strip's corner in either layout.
    const POINT old = moveOrigin(s, strip.left, strip.top);
    if (bar->flags & kBarCloseBox3D) {
        const int boxRight = onTop ? 15 : 10, boxBottom = 10;
        setPen(s, kBlack, PS_SOLID);
        setBrushColour(s, kLightGray);
        // Starting at -1 puts the top and left borders outside the strip; only the right and
        // bottom lines show.
        surfaceRectangle(s, -1, -1, boxRight, boxBottom);
        // The bar inside: white over its grey shadow one pixel down and right.
        const int barLeft = onTop ? 3 : 1, barRight = onTop ? 10 : 7;
        setPen(s, kGray, PS_SOLID);
        setBrushColour(s, kGray);
        surfaceRectangle(s, barLeft + 1, 4, barRight + 1, 7);
        setPen(s, kBlack, PS_SOLID);
        setBrushColour(s, kWhite);
        surfaceRectangle(s, barLeft, 3, barRight, 6);
    } else {
        setBrushColour(s, kWhite);
        setPen(s, kBlack, PS_SOLID);
        // The flat box leaves one pixel of strip colour around it within the strip's 10.
        surfaceRectangle(s, 1, 1, 9, 9);
    }
    s->originX = old.x;
    s->originY = old.y;
}

void paintBar(IconBar* bar) {
    DrawingSurface* s = bar ? bar->surface : nullptr;
    if (!s || !bar->window) {
        if (bar && bar->window) {
            PAINTSTRUCT ps;
            // Even with no surface to draw on, the paint has to be opened and closed: this
            // validates the window, and without it Windows would keep sending WM_PAINT.
            BeginPaint(bar->window, &ps);
            EndPaint(bar->window, &ps);
        }
        return;
    }
    BeginPaint(bar->window, &s->paint);
    s->painting = 1;
    if (libraryLoaded(bar)) {
        paintEntries(s, bar);
        // The strip comes after the entries because their background fill can cover the whole
        // client area.
        paintCloseBox(s, bar);
    }
    EndPaint(bar->window, &s->paint);
    s->painting = 0;
}

}  // namespace mrvicn
