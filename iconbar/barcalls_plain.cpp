// Plain forms of the bar calls the mouse handling and painting need, for a module built without
// the full bar layer: they are weak, so the layout's own definitions take their place.
#include "iconbar/barcalls.h"
#include "iconbar/catalogue.h"

namespace mrvicn {

// Supplies minimal geometry, hit testing and list handling for bars, each function replaceable on
// its own at link time. Hit tests run from hitTestBar through pointInEntry to entryRect, so a
// replaced entryRect changes them all. List changes set links and the entry's bar but no
// positions, and relayoutBar merely repaints.
#define MRVICN_PLAIN __attribute__((weak))

// Begins as an empty rectangle at the entry's position and grows only if the entry takes up room.
// An entry without an icon, or a hidden spacer in a floating bar, keeps no size.
MRVICN_PLAIN void entryRect(const BarEntry* entry, plat::RECT* rect) {
    *rect = plat::RECT{};
    if (!entry) return;
    rect->left = rect->right = entry->x;
    rect->top = rect->bottom = entry->y;
    QuickglyphIcon* icon = entry->icon;
    const IconBar* bar = entry->bar;
    if (!icon) return;
    if (!icon->isSpacer() || (bar && (bar->flags2 & kBar2ShowSpacers))) {
        rect->right = static_cast<std::int16_t>(entry->x + icon->width());
        rect->bottom = static_cast<std::int16_t>(entry->y + icon->height());
        return;
    }
    // In a docked bar a hidden spacer is a gap along the row of icons: without a catalogue, 8 high
    // at the left or right side and 8 wide at the top or bottom.
    if (!bar || !(bar->flags & kBarDocked)) return;
    const IconCatalogue* cat = bar->manager ? bar->manager->catalogue : nullptr;
    if (bar->flags & (kBarLeft | kBarRight)) {
        rect->right = static_cast<std::int16_t>(entry->x + icon->width());
        rect->bottom = static_cast<std::int16_t>(entry->y + (cat ? cat->gapY : 8));
    } else {
        rect->right = static_cast<std::int16_t>(entry->x + (cat ? cat->gapX : 8));
        rect->bottom = static_cast<std::int16_t>(entry->y + icon->height());
    }
}

MRVICN_PLAIN int pointInEntry(int x, int y, const BarEntry* entry) {
    if (!entry) return 0;
    plat::RECT r;
    entryRect(entry, &r);
    if ((entry->flags & kEntryList) && entry->bar && entry->bar->window) {
        plat::RECT c;
        plat::GetClientRect(entry->bar->window, &c);
        r.right = c.right;
    }
    return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
}

MRVICN_PLAIN BarEntry* hitTestBar(int x, int y, IconBar* bar) {
    if (!bar || !bar->window) return nullptr;
    plat::RECT c;
    plat::GetClientRect(bar->window, &c);
    if (x < c.left || x > c.right || y < c.top || y > c.bottom) return nullptr;
    // Edges count as inside, so neighbours share a line. With entries at y 0 to 20 and 20 to 40, y
    // 20 goes to the first in the list.
    for (BarEntry* e = bar->firstEntry; e; e = e->next)
        if (pointInEntry(x, y, e)) return e;
    return nullptr;
}

MRVICN_PLAIN void relayoutBar(int, IconBar* bar) {
    if (bar && bar->window) plat::InvalidateRect(bar->window, nullptr, 0);
}

MRVICN_PLAIN void hideBar(IconBar* bar) {
    if (!bar) return;
    bar->flags &= static_cast<std::uint16_t>(~kBarShown);
    if (bar->window) plat::ShowWindow(bar->window, plat::SW_HIDE);
}

MRVICN_PLAIN void saveFloatRect(IconBar*) {}

MRVICN_PLAIN void unlinkEntry(BarEntry* entry, IconBar* bar) {
    if (!entry || !bar) return;
    for (BarEntry** p = &bar->firstEntry; *p; p = &(*p)->next)
        if (*p == entry) {
            *p = entry->next;
            entry->next = nullptr;
            return;
        }
}

MRVICN_PLAIN void appendEntry(BarEntry* entry, IconBar* bar) { insertEntryBefore(nullptr, entry, bar); }

// p is the link to change, so the head needs no special case. A null or unknown target stops at
// the tail, which is how appendEntry works.
MRVICN_PLAIN void insertEntryBefore(BarEntry* target, BarEntry* entry, IconBar* bar) {
    if (!entry || !bar) return;
    BarEntry** p = &bar->firstEntry;
    while (*p && *p != target) p = &(*p)->next;
    entry->next = *p;
    *p = entry;
    entry->bar = bar;
}

}  // namespace mrvicn
