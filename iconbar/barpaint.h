// Bar windows paint themselves on their drawing surface: the entries with their pressed, selected
// and right-button looks, list entries' descriptions, the gaps of the layout, the closing lines,
// the background and a floating bar's close-box strip.
#pragma once

#include "iconbar/manager.h"
#include "iconbar/surface.h"

namespace mrvicn {

// The bar's WM_PAINT. Nothing is drawn while the manager has no icon library loaded.
void paintBar(IconBar* bar);
void paintEntries(DrawingSurface* s, IconBar* bar);
void drawEntry(DrawingSurface* s, int edges, BarEntry* entry);
void paintCloseBox(DrawingSurface* s, IconBar* bar);
// Fills the rectangle with the bar's background colour when some of it is to be painted.
void fillWithBarColour(DrawingSurface* s, const plat::RECT& r, IconBar* bar);

// The right-button frame's colour (RGB, red in the low byte: pure blue).
inline constexpr std::uint32_t kRightFrameColour = 0xFF0000;

}  // namespace mrvicn
