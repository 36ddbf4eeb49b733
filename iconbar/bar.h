// Icon bars: creation, docking and floating, showing and hiding, the entry list, a bar's part of
// a set file, list bars; and their layout and scrolling (layout.cpp).
#pragma once

#include <cstdint>

#include "iconbar/manager.h"

namespace mrvicn {

class IconFile;
class BufferedIconFile;

// Position codes.
inline constexpr int kPosLeft = 1, kPosTop = 2, kPosRight = 3, kPosBottom = 4, kPosFloating = 5;
// The close-box strip's thickness.
inline constexpr int kStripThickness = 10;

// ---- bars (bar.cpp) ----

// The smallest number from 1 that no bar of the manager carries.
std::uint16_t firstFreeBarNumber(const IconManagerBase* manager);
// A new bar at the end of the manager's list; its number, or 0 when memory or the window ran out.
std::uint16_t createBar(plat::HWND parent, IconManagerBase* manager);
IconBar* findBarByNumber(const IconManagerBase* manager, std::uint16_t number);
IconBar* barOfWindow(plat::HWND window);
int dockBar(IconBar* bar, int code);
int floatBar(IconBar* bar);
int barPositionCode(const IconBar* bar);
void showBar(IconBar* bar);
void hideBar(IconBar* bar);
// Saves the bar's set, removes its entries, unlinks it from its manager and frees it.
void destroyBar(IconBar* bar);
// As destroyBar, without saving (the manager is going and has no set list to save into).
void destroyBarUnsaved(IconBar* bar);
int applySetToBar(IconSetFile* set, IconBar* bar);
void saveBarSet(IconBar* bar);
void makeListBar(IconBar* bar);
// Sets the sizing-frame bit (flags 2 0x0002) and a floating window's frame with it.
void setOwnRect(IconBar* bar, bool on);

BarEntry* appendIconEntry(QuickglyphIcon* icon, IconBar* bar);
BarEntry* insertIconAt(QuickglyphIcon* icon, int index, IconBar* bar);
void appendEntry(BarEntry* entry, IconBar* bar);
void insertEntryBefore(BarEntry* target, BarEntry* entry, IconBar* bar);
void unlinkEntry(BarEntry* entry, IconBar* bar);
void markListEntries(IconBar* bar);
BarEntry* nextBarEntry(const BarEntry* entry, const IconBar* bar);
BarEntry* lastEntry(const IconBar* bar);
BarEntry* previousEntry(const BarEntry* entry, const IconBar* bar);
BarEntry* entryAt(int index, const IconBar* bar);

// The bar's records of a set file. writeBarIcons: 1, or 0 at the first failed write.
// readBarIcons: 1 at the end of the file, 0 when a record is cut short.
int writeBarIcons(IconFile& file, IconBar* bar);
int readBarIcons(BufferedIconFile& file, IconBar* bar);
int saveFloatRect(IconBar* bar);

// ---- layout and scrolling (layout.cpp) ----

void entryRect(const BarEntry* entry, QgRect* rect);
int pointInEntry(int x, int y, const BarEntry* entry);
BarEntry* hitTestBar(int x, int y, const IconBar* bar);
void layoutBar(IconBar* bar);
void relayoutBar(int flag, IconBar* bar);
void layoutColumns(QgRect* area, IconBar* bar);
void layoutRows(QgRect* area, IconBar* bar);
void addFrame(QgRect* rect, const IconBar* bar);
int resizeFloatingBar(int width, int height, IconBar* bar);
void updateScrollRange(IconBar* bar);
void shiftEntries(int dx, int dy, IconBar* bar);
int scrollBarTo(int y, IconBar* bar);
// WM_VSCROLL on a bar window: code in wParam, thumb position in the low word of lParam.
void vscrollBar(IconBar* bar, unsigned code, int thumb);

}  // namespace mrvicn

namespace mrvicn {
// Frees the bar window (window long 0 cleared first, so that its last messages find no bar).
void destroyBarWindow(IconBar* bar);
// The window layer's vertical scroll bar of the bar window.
void showBarScrollBar(IconBar* bar, bool show);
void setBarScrollPos(IconBar* bar, int pos);
void setBarWindowStyle(IconBar* bar, std::uint32_t style);
}  // namespace mrvicn
