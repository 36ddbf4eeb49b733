// The dragged icon's image with its save-under, and the outline of a bar being moved.
#include <algorithm>

#include "iconbar/bar.h"
#include "iconbar/barmouse.h"
#include "iconbar/catalogue.h"
#include "iconbar/memory.h"
#include "iconbar/surface.h"
#include "platform/gdi/devicecaps.h"

using namespace plat;

namespace mrvicn {

namespace {

// Draws two kinds of drag feedback straight onto the screen. A dragged icon is created without
// being drawn, appears at its first move, and keeps the pixels beneath it so that each move and
// the final destroy can put them back. A moved bar is shown as an XOR outline, drawn once at
// creation, twice per change of place and once more at the end, so the calls must stay paired.
// Both take client points and convert them to screen positions on each call, and both are freed by
// their own closing functions.
struct Box {
    int left, top, width, height;
};

// The image's corner on the screen for an owner client point.
Box imageBox(const DragImage* image, int x, int y) {
    // The old place is worked out again from the stored point, so it matches what was drawn only
    // while the owner window stays where it was.
    POINT p;
    p.x = static_cast<std::int16_t>(x - image->hotX);
    p.y = static_cast<std::int16_t>(y - image->hotY);
    if (image->owner && image->owner->window) ClientToScreen(image->owner->window, &p);
    return {p.x, p.y, image->width, image->height};
}

// Boxes that touch count as overlapping, as those that intersect.
bool touchOrOverlap(const Box& a, const Box& b) {
    // With a at 0 and 32 wide, b at 32 still counts, because 32 <= 32; at 33 it does not.
    return a.left <= b.left + b.width && b.left <= a.left + a.width && a.top <= b.top + b.height &&
           b.top <= a.top + a.height;
}

// Copies a bitmap onto a DC through a DC of its own; false when no DC could be made.
bool drawBitmap(HDC dst, int x, int y, int width, int height, HBITMAP bitmap, bool fromDst = false) {
    // No bitmap means nothing to copy and counts as success, so an icon without an image does not
    // break off the composition in moveDragImage.
    if (!bitmap) return true;
    const HDC dc = CreateCompatibleDC(dst);
    if (!dc) return false;
    const HGDIOBJ old = SelectObject(dc, bitmap);
    if (!old) {
        DeleteDC(dc);
        return false;
    }
    // With fromDst the copy runs the other way and fills the bitmap from the DC; this is how the
    // save-under is taken.
    if (fromDst)
        BitBlt(dc, 0, 0, width, height, dst, x, y, SRCCOPY);
    else
        BitBlt(dst, x, y, width, height, dc, 0, 0, SRCCOPY);
    // The bitmap must leave this DC before the next use, since a bitmap can be selected into only
    // one DC at a time.
    SelectObject(dc, old);
    DeleteDC(dc);
    return true;
}

void discardSaved(DragImage* image) {
    if (image->saved) DeleteObject(image->saved);
    // Zero tells the next move that there is nothing to restore and that a new save-under has to
    // be made.
    image->saved = 0;
}

// Draws the outline once more: under XOR a second drawing takes it away.
void drawOutline(const BarMoveTracker* t) {
    // Without a surface nothing is drawn, but the tracker's position is still kept up to date.
    if (t->surface) surfaceRectangle(t->surface, t->left, t->top, t->left + t->width, t->top + t->height);
}

void releaseTracker(BarMoveTracker* t) {
    releaseSurface(t->surface, kFreeSurface);
    moduleDelete(t);
}

}  // namespace

DragImage* createDragImage(BarEntry* entry, IconBar* owner, int x, int y) {
    if (!entry || !entry->icon) return nullptr;
    auto* image = moduleNew<DragImage>();
    if (!image) return nullptr;
    // A spacer is measured as an icon.
    auto* resource = dynamic_cast<ResourceIcon*>(entry->icon);
    const bool spacer = resource && entry->icon->isSpacer();
    // The id is changed only while entryRect measures the entry and is put back to 0 before load()
    // is called.
    if (spacer) resource->iconId = 1;
    QgRect cell;
    entryRect(entry, &cell);
    if (spacer) resource->iconId = 0;
    const int width = cell.right - cell.left, height = cell.bottom - cell.top;
    int hotX = x - cell.left, hotY = y - cell.top;
    // A point outside the cell (a fast drag) centres the image on that axis; compared unsigned,
    // a negative offset counts as beyond the cell.
    if (static_cast<unsigned>(hotX) > static_cast<unsigned>(width)) hotX = width / 2;
    if (static_cast<unsigned>(hotY) > static_cast<unsigned>(height)) hotY = height / 2;
    image->owner = owner;
    image->hotX = static_cast<std::int16_t>(hotX);
    image->hotY = static_cast<std::int16_t>(hotY);
    image->width = static_cast<std::int16_t>(width);
    image->height = static_cast<std::int16_t>(height);
    // destroyDragImage does not delete this bitmap; it frees only the save-under, the DCs and the
    // image object.
    image->bitmap = entry->icon->load();
    image->screen = GetDC(0);
    image->x = static_cast<std::int16_t>(x);
    image->y = static_cast<std::int16_t>(y);
    return image;
}

void moveDragImage(DragImage* image, int x, int y) {
    if (!image || !image->screen) return;
    const Box n = imageBox(image, x, y);
    const Box o = imageBox(image, image->x, image->y);
    const HDC screen = image->screen;
    // Near moves are composed off screen so that the icon is not seen to vanish between erasing
    // and redrawing. Example: from left 100 to 110 at width 32, the union starts at 100 and is 42
    // wide, with the old box at offset 0 and the new one at 10.
    if (image->saved && touchOrOverlap(n, o)) {
        // One piece: the union is composed off screen and copied back at once.
        const int left = std::min(n.left, o.left), top = std::min(n.top, o.top);
        const int width = std::max(n.left + n.width, o.left + o.width) - left;
        const int height = std::max(n.top + n.height, o.top + o.height) - top;
        // Made from the screen DC, because a fresh memory DC holds a monochrome bitmap and would
        // yield a monochrome one.
        const HBITMAP work = CreateCompatibleBitmap(screen, width, height);
        if (!work) return;
        // The memory DC is kept for later moves; only the work bitmap is made anew, as the size of
        // the union changes.
        if (!image->memory) image->memory = CreateCompatibleDC(screen);
        const HGDIOBJ old = image->memory ? SelectObject(image->memory, work) : 0;
        if (!old) {
            if (image->memory) DeleteDC(image->memory);
            image->memory = 0;
            DeleteObject(work);
            discardSaved(image);
            return;
        }
        const HDC mem = image->memory;
        BitBlt(mem, 0, 0, width, height, screen, left, top, SRCCOPY);
        // The order matters: the old background goes back first, then the new background is saved,
        // then the icon is drawn. Saving earlier would store part of the old icon as background.
        // The same bitmap serves both purposes, since the box size is fixed.
        const bool ok = drawBitmap(mem, o.left - left, o.top - top, o.width, o.height, image->saved) &&
                        drawBitmap(mem, n.left - left, n.top - top, n.width, n.height, image->saved, true) &&
                        drawBitmap(mem, n.left - left, n.top - top, n.width, n.height, image->bitmap);
        if (ok) BitBlt(screen, left, top, width, height, mem, 0, 0, SRCCOPY);
        // The work bitmap has to be deselected before it can be deleted.
        SelectObject(mem, old);
        DeleteObject(work);
        if (!ok) {
            discardSaved(image);
            return;
        }
    } else {
        // Boxes apart, or the first drawing: the old place is restored directly, then the same
        // bitmap takes the pixels of the new place before the icon covers them.
        if (image->saved) drawBitmap(screen, o.left, o.top, o.width, o.height, image->saved);
        if (!image->saved) image->saved = CreateCompatibleBitmap(screen, n.width, n.height);
        if (image->saved && !drawBitmap(screen, n.left, n.top, n.width, n.height, image->saved, true)) discardSaved(image);
        drawBitmap(screen, n.left, n.top, n.width, n.height, image->bitmap);
    }
    image->x = static_cast<std::int16_t>(x);
    image->y = static_cast<std::int16_t>(y);
}

void destroyDragImage(DragImage* image) {
    if (!image) return;
    // The background goes back first, while the screen DC is still held; an image that was never
    // moved has none and leaves the screen alone.
    if (image->saved) {
        const Box at = imageBox(image, image->x, image->y);
        drawBitmap(image->screen, at.left, at.top, at.width, at.height, image->saved);
        discardSaved(image);
    }
    if (image->memory) DeleteDC(image->memory);
    if (image->screen) ReleaseDC(0, image->screen);
    moduleDelete(image);
}

BarMoveTracker* createBarMoveTracker(IconBar* bar, int x, int y) {
    if (!bar || !bar->window) return nullptr;
    auto* t = moduleNew<BarMoveTracker>();
    if (!t) return nullptr;
    const bool frame = (bar->flags2 & kBar2OwnRect) != 0;
    const int bx = GetSystemMetrics(frame ? SM_CXFRAME : SM_CXBORDER);
    const int by = GetSystemMetrics(frame ? SM_CYFRAME : SM_CYBORDER);
    RECT c;
    GetClientRect(bar->window, &c);
    t->bar = bar;
    // The outline is the client area plus an edge on both sides, with the edge taken from the
    // sizing frame or the thin border according to the flag.
    t->width = static_cast<std::int16_t>(c.right - c.left + 2 * bx);
    t->height = static_cast<std::int16_t>(c.bottom - c.top + 2 * by);
    // The pointer's distance from the outer corner. With an edge of 4 and x = 10 it is 14, so a
    // pointer at screen x 210 puts the outline's left at 196.
    t->grabX = static_cast<std::int16_t>(x + bx);
    t->grabY = static_cast<std::int16_t>(y + by);
    // A black dotted pen: under XOR its dots leave the screen alone and its opaque gaps invert it.
    t->surface = createSurface(0);
    if (t->surface) {
        selectNullBrush(t->surface);
        setPen(t->surface, kBlack, PS_DOT);
        SetBkMode(t->surface->dc, OPAQUE);
        SetROP2(t->surface->dc, R2_XORPEN);
    }
    POINT p;
    p.x = static_cast<std::int16_t>(x);
    p.y = static_cast<std::int16_t>(y);
    ClientToScreen(bar->window, &p);
    t->left = static_cast<std::int16_t>(p.x - t->grabX);
    t->top = static_cast<std::int16_t>(p.y - t->grabY);
    drawOutline(t);
    return t;
}

void moveBarMoveTracker(BarMoveTracker* t, int x, int y) {
    if (!t || !t->bar || !t->bar->window) return;
    POINT p;
    p.x = static_cast<std::int16_t>(x);
    p.y = static_cast<std::int16_t>(y);
    ClientToScreen(t->bar->window, &p);
    const int left = p.x - t->grabX, top = p.y - t->grabY;
    // An unchanged place is left alone, which spares two drawings that would only make the outline
    // flicker.
    if (left == t->left && top == t->top) return;
    // Erased with the old position still stored, then drawn with the new one; changing left or top
    // before this call would leave the old outline on the screen.
    drawOutline(t);
    t->left = static_cast<std::int16_t>(left);
    t->top = static_cast<std::int16_t>(top);
    drawOutline(t);
}

void endBarMoveTracker(BarMoveTracker* t) {
    if (!t) return;
    // The outline must go before the window moves, because XOR over pixels that have changed since
    // would not restore them.
    drawOutline(t);
    if (t->bar && t->bar->window)
        SetWindowPos(t->bar->window, 0, t->left, t->top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    releaseTracker(t);
}

void cancelBarMoveTracker(BarMoveTracker* t) {
    if (!t) return;
    // Only the outline is taken away; the window was never moved during the drag, so there is
    // nothing to put back.
    drawOutline(t);
    releaseTracker(t);
}

}  // namespace mrvicn
