// Icons drawn into their cells: bitmaps plain or sunken, spacers as grey patches in docked bars.
#include "iconbar/catalogue.h"
#include "iconbar/surface.h"

namespace mrvicn {

namespace {

// The whole bitmap at the cell origin.
void drawPlain(DrawingSurface* s, const IconBitmap& b) { surfaceBlit(s, 0, 0, b.handle, b.width, b.height, 0, 0); }

// The bitmap moved one pixel right and down inside a frame lit from the bottom right.
void drawSunken(DrawingSurface* s, const IconBitmap& b) {
    const int w = b.width, h = b.height;
    surfaceBlit(s, 2, 2, b.handle, w - 3, h - 3, 1, 1);
    setPen(s, kGray, 0);
    surfaceMoveTo(s, w - 1, 0);
    surfaceLineTo(s, 0, 0);
    surfaceLineTo(s, 0, h);
    setPen(s, kLightGray, 0);
    surfaceMoveTo(s, w - 1, 1);
    surfaceLineTo(s, 1, 1);
    surfaceLineTo(s, 1, h - 1);
    surfaceMoveTo(s, 1, h - 2);
    surfaceLineTo(s, w - 2, h - 2);
    surfaceLineTo(s, w - 2, 0);
    surfaceMoveTo(s, 1, h - 1);
    surfaceLineTo(s, w - 1, h - 1);
    surfaceLineTo(s, w - 1, 0);
}

void drawBitmap(DrawingSurface* s, QuickglyphIcon* icon) {
    if (!icon->load()) return;
    if (icon->attributes & (kAttrToggledOn | kAttrDrawnPressed)) drawSunken(s, icon->bitmap);
    else drawPlain(s, icon->bitmap);
}

// A spacer in a docked bar: a grey patch as wide as an icon and a gap high across a bar docked
// left or right, else a gap wide and an icon high, with black lines on its two long sides
// except where it meets another spacer or the bar's end.
void drawSpacer(DrawingSurface* s, const IconBar* bar, const IconCatalogue* c, int edges) {
    if (!bar || !(bar->flags & kBarDocked)) return;
    const bool across = bar->flags & (kBarLeft | kBarRight);
    const int iconW = c && c->iconWidth ? c->iconWidth : 24;
    const int iconH = c && c->iconHeight ? c->iconHeight : 24;
    const int w = across ? iconW : (c ? c->gapX : 8);
    const int h = across ? (c ? c->gapY : 8) : iconH;
    setBrushColour(s, kGray);
    surfacePatBlt(s, 0, 0, w, h);
    setPen(s, kBlack, 0);
    const bool first = !(edges & (kEdgeAfterSpacer | kEdgeFirst));
    const bool second = !(edges & (kEdgeBeforeSpacer | kEdgeLast));
    if (across) {
        if (first) surfaceMoveTo(s, 0, 0), surfaceLineTo(s, w, 0);
        if (second) surfaceMoveTo(s, 0, h - 1), surfaceLineTo(s, w, h - 1);
    } else {
        if (first) surfaceMoveTo(s, 0, 0), surfaceLineTo(s, 0, h);
        if (second) surfaceMoveTo(s, w - 1, 0), surfaceLineTo(s, w - 1, h);
    }
}

}  // namespace

void QuickglyphIcon::draw(DrawingSurface* surface, IconBar* bar, int edges) {
    (void)bar, (void)edges;
    if (surface) drawBitmap(surface, this);
}

void drawIconDescription(DrawingSurface* surface, const IconBar* bar, QuickglyphIcon* icon, const plat::RECT& cell) {
    if (!surface || !icon) return;
    if (icon->isSpacer() && !(bar && (bar->flags2 & kBar2ShowSpacers))) return;
    if (surfaceVisible(surface, cell)) surfaceDrawText(surface, icon->description, cell);
}

void ResourceIcon::draw(DrawingSurface* surface, IconBar* bar, int edges) {
    if (!surface) return;
    if (!isSpacer() || (bar && (bar->flags2 & kBar2ShowSpacers))) drawBitmap(surface, this);
    else drawSpacer(surface, bar, catalogue, edges);
}

}  // namespace mrvicn
