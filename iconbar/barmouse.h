// Mouse actions on bar windows: pressing, toggling, selecting and framing entries, moving an icon
// within its bar (Ctrl and the left button, with the icon's image following the pointer), moving
// a floating bar by its outline, and the close box.
#pragma once

#include <cstdint>

#include "iconbar/manager.h"
#include "platform/gdi/gdi.h"

namespace mrvicn {

// BarMouseState modes.
inline constexpr std::uint8_t kMouseLeft = 0x01;
inline constexpr std::uint8_t kMouseRight = 0x02;
inline constexpr std::uint8_t kMouseCtrl = 0x04;
inline constexpr std::uint8_t kMouseMovePending = 0x08;
inline constexpr std::uint8_t kMouseDragging = 0x10;
inline constexpr std::uint8_t kMouseToggleOn = 0x20;
inline constexpr std::uint8_t kMouseToggleOff = 0x40;
inline constexpr std::uint8_t kMouseFinished = 0x80;

// Button and key bits of a mouse message's wParam.
inline constexpr plat::WPARAM kKeyControl = 0x0008;

// How far (in x or in y) the pointer must move from the press before a floating bar follows it.
inline constexpr int kBarMoveSlack = 4;

// The icon's bitmap following the pointer over the screen. It keeps what the screen showed under
// it and puts that back when it moves or goes; a move to an overlapping place is composed off
// screen and copied in one piece.
struct DragImage {
    IconBar* owner = nullptr;       // the points are in its window's client coordinates
    std::int16_t x = 0, y = 0;      // the current point
    plat::HBITMAP bitmap = 0;       // the icon's bitmap (it stays the icon's)
    std::int16_t hotX = 0, hotY = 0;
    std::int16_t width = 0, height = 0;
    plat::HDC screen = 0;           // the whole screen, for the life of the drag
    plat::HBITMAP saved = 0;        // what lies under the image; 0 when nothing is saved
    plat::HDC memory = 0;           // made on first use
};

// The image of an entry grabbed at (x, y); nothing is drawn yet. Null when out of memory.
DragImage* createDragImage(BarEntry* entry, IconBar* owner, int x, int y);
// Moves the image so that its hot spot lies at (x, y) and draws it.
void moveDragImage(DragImage* image, int x, int y);
// Puts the saved background back and frees everything.
void destroyDragImage(DragImage* image);

// The dotted outline that follows the pointer while a floating bar is dragged.
struct BarMoveTracker {
    std::int16_t left = 0, top = 0;  // the outline's corner, screen coordinates
    DrawingSurface* surface = nullptr;  // on the whole screen, drawing in XOR
    std::int16_t grabX = 0, grabY = 0;  // the press point from the window's outer corner
    std::int16_t width = 0, height = 0;
    IconBar* bar = nullptr;
};

BarMoveTracker* createBarMoveTracker(IconBar* bar, int x, int y);
void moveBarMoveTracker(BarMoveTracker* tracker, int x, int y);
// Removes the outline, moves the bar window to its corner and frees the tracker.
void endBarMoveTracker(BarMoveTracker* tracker);
// Removes the outline and frees the tracker, leaving the bar where it is.
void cancelBarMoveTracker(BarMoveTracker* tracker);

struct BarMouseState {
    std::uint8_t mode = 0;
    std::int16_t pressX = 0, pressY = 0;
    DragImage* dragImage = nullptr;
    BarMoveTracker* tracker = nullptr;
    BarEntry* pressed = nullptr;
    IconManagerBase* manager = nullptr;
    IconBar* bar = nullptr;
};

// The bar window's mouse messages (WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MOUSEMOVE, WM_LBUTTONUP,
// WM_RBUTTONUP); false for any other message.
bool barMouseMessage(IconBar* bar, plat::UINT message, plat::WPARAM wParam, plat::LPARAM lParam);

int pressBar(int x, int y, BarMouseState* state);
int moveOnBar(int x, int y, BarMouseState* state);
int releaseBar(int x, int y, BarMouseState* state);
void selectEntry(BarEntry* entry, IconBar* bar);
int closeBoxHit(int x, int y, const IconBar* bar);

// Frees a bar's mouse state (and its drag image and tracker) when the bar goes mid-action.
void dropBarMouseState(IconBar* bar);

}  // namespace mrvicn
