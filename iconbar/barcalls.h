// Bar operations the mouse handling and the painting use: entry rectangles and hit tests, the
// relayout after an icon moved, hiding a bar, recording a floating bar's place, and the entry list.
#pragma once

#include "iconbar/manager.h"
#include "platform/gdi/gdi.h"

namespace mrvicn {

// The entry's rectangle in its bar's client coordinates.
void entryRect(const BarEntry* entry, plat::RECT* rect);
// Whether the point lies in the entry's rectangle, edges included; a list entry reaches the
// client area's right edge.
int pointInEntry(int x, int y, const BarEntry* entry);
// The first entry holding the point; null outside the client rectangle (edges count as inside).
BarEntry* hitTestBar(int x, int y, IconBar* bar);
void relayoutBar(int flag, IconBar* bar);
void hideBar(IconBar* bar);
void saveFloatRect(IconBar* bar);
void unlinkEntry(BarEntry* entry, IconBar* bar);
void appendEntry(BarEntry* entry, IconBar* bar);
void insertEntryBefore(BarEntry* target, BarEntry* entry, IconBar* bar);

}  // namespace mrvicn
