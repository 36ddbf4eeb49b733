// The window system's state, one per process, shared by its files.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/gdi/rects.h"
#include "platform/gdi/state.h"
#include "platform/user/testapi.h"
#include "platform/user/user.h"

namespace plat::user {

struct Window {
    HWND parent = 0;  // WS_CHILD windows only
    HWND owner = 0;   // top-level windows only
    WNDPROC proc = nullptr;
    std::string className;
    std::string title;
    HINSTANCE instance = 0;
    std::uint32_t style = 0;
    gdi::Box rect;                // in the parent's client coordinates (the screen's for top-level)
    std::vector<HWND> children;   // z-order, topmost first
    gdi::Boxes update;            // client coordinates
    bool erase = false;
    bool frameDirty = false;      // the frame was drawn over: painted again with the next WM_PAINT
    HWND lastActivePopup = 0;
    HDC ownDc = 0;                // under CS_OWNDC, made at the first GetDC or BeginPaint
    std::vector<LPARAM> extra;    // the class's window-extra slots, one per 4 bytes
    std::uint16_t id = 0;         // a child's id (CreateWindow's menu argument)
    struct {
        int min = 0, max = 100, pos = 0;
    } vscroll;                    // the window's vertical scroll bar, shown under WS_VSCROLL
    bool ncActive = false;        // the caption and frame show it active (WM_NCACTIVATE)
    HWND savedFocus = 0;          // the focus it had when it was last deactivated
};

// A press on the frame that the default procedure follows until its button comes up: a scroll
// bar part, or a caption move or a sizing drag (the code it started on).
struct FrameTrack {
    HWND hwnd = 0;
    LRESULT code = 0;           // 0: none
    int part = 0;               // the scroll bar part pressed (ScrollPart)
    int grab = 0;               // the thumb: where in it the press was
    int thumbPos = 0;           // the thumb: the position it points at now
    POINT start{};              // the press, screen coordinates
    gdi::Box from{}, outline{};  // a move or size: the window's screen rectangle, the outline drawn
    bool drawn = false;
};

struct Class {
    WNDCLASS wc;
    std::string name;  // upper case, the key
    bool predefined = false;
    std::string given = {};  // the name as registered
};

struct Timer {
    HWND hwnd = 0;
    UINT id = 0;
    UINT elapse = 0;
    TIMERPROC proc = nullptr;
    DWORD due = 0;      // the tick at which its next WM_TIMER is ready
    std::uint64_t order = 0;  // creation order, which breaks ties
};

struct State {
    std::map<std::string, Class> classes;
    std::map<HWND, Window> windows;
    std::vector<HWND> topLevel;  // z-order, topmost first
    std::deque<MSG> posted;
    std::vector<Timer> timers;
    std::uint32_t nextTimerId = 1;  // ids of timers without a window, never reused
    std::uint64_t timerOrder = 0;
    std::map<FARPROC, std::size_t> instances;
    std::map<unsigned, MessageLoopHook> hooks;
    unsigned nextHook = 1;
    long setTimerCalls = 0;
    long failSetTimerAt = 0;
    bool failSetTimerRepeat = false;
    long registerCalls = 0, failRegisterAt = 0;
    long createCalls = 0, failCreateAt = 0;
    long loadBitmapCalls = 0, failLoadBitmapAt = 0;
    std::map<std::pair<HINSTANCE, std::string>, HICON> icons;  // loaded once, kept for the run
    std::uint16_t nextIcon = 0x7F40;
    std::function<void()> stallHandler;
    HWND capture = 0, active = 0, focus = 0;
    HCURSOR cursor = 0;
    std::vector<HCURSOR> cursorLog;
    bool logging = false;
    std::vector<test::LoggedMessage> log;
    FrameTrack track;
    WPARAM buttons = 0;  // the simulated buttons down (MK_LBUTTON, MK_RBUTTON, MK_MBUTTON)
    std::array<int, SM_CMETRICS> metrics{};
    std::array<COLORREF, COLOR_COUNT> colors{};
};
State& state();

// Registers "#32770" and the other predefined classes.
void addPredefinedClasses();
// The control classes (controls.cpp) and the dialogs' own state dropped (dialog.cpp).
void addControlClasses();
void resetDialogState();
// The upper-case form of a name (class names compare case-blind).
std::string upper(const char* s);
// The window, or null.
Window* find(HWND hwnd);
// Drops the window's timers and the messages posted to it.
void forgetWindow(HWND hwnd);
// The metric and colour tables back at their defaults.
void resetMetrics();

// ---- geometry (windows.cpp) ----
gdi::Box screenRect(HWND hwnd);   // the window rectangle on the screen
gdi::Box clientScreen(HWND hwnd);  // the client rectangle on the screen
// Whether the window and all its ancestors are visible and none is minimised.
bool shown(HWND hwnd);
// Makes the top-level window (0: none) the active one: WM_NCACTIVATE and WM_ACTIVATE (WA_INACTIVE)
// to the window before, then WM_NCACTIVATE and WM_ACTIVATE (how) to the new one, all once
// GetActiveWindow answers the new window.
void activate(HWND hwnd, WPARAM how);
// Raises the window to the top of its siblings, painted again; a top-level one is activated.
void raiseAndActivate(HWND hwnd, WPARAM how);
// The active window is going (hidden or destroyed): its owner becomes active when shown and
// enabled, else the topmost such top-level window, else none.
void activateAnother(HWND leaving);
// SC_NEXTWINDOW (next): the active window goes to the bottom and the topmost other shown, enabled
// top-level window becomes active; SC_PREVWINDOW: the bottom one does.
void switchWindow(bool next);

// ---- painting (paint.cpp) ----
// What of the window lies on the screen, in screen coordinates: its client area (client true) or
// its whole rectangle, clipped by its ancestors and cut by the windows above it.
gdi::Boxes visibleRegion(HWND hwnd, bool client);
// The screen area (screen coordinates) has been uncovered by a window that moved, hid or went:
// the desktop there is painted and every window there invalidated, except skip and its children.
void uncover(const gdi::Boxes& area, HWND skip);
// Adds screen-coordinate boxes to the window's update region and its children's.
void invalidateScreen(HWND hwnd, const gdi::Boxes& area, bool erase);
// Draws the window's frame on the screen (or into the scratch surface it is redirected to).
void paintFrame(HWND hwnd);
// A window, and its descendants, painted into a scratch surface instead of the screen (for
// pictures of hidden or covered windows): screen point (x, y) lies at (x - originX, y - originY).
struct Redirect {
    HWND root = 0;
    gdi::Surface* surface = nullptr;
    int originX = 0, originY = 0;
};
inline Redirect redirect;
// Whether the window is the redirected one or lies inside it.
bool redirected(HWND hwnd);
// Whether all of the window's rectangle shows on the screen.
bool wholeOnScreen(HWND hwnd);
// The window's picture painted afresh into surface (sized to its rectangle) through redirected DCs.
void paintScratch(HWND hwnd, gdi::Surface& surface);
// The next window waiting for WM_PAINT among those the filter takes, or 0.
HWND paintPending(HWND filter);
// Sends WM_NCPAINT (wParam 1) to the window and its shown descendants: their frames painted now.
void refreshFrames(HWND hwnd);

// A DC of the window with (0, 0) at (originX, originY) of its surface and the clip given: its own
// DC refreshed under CS_OWNDC, else a new one.
HDC windowDc(HWND hwnd, int originX, int originY, gdi::Boxes clip, gdi::Surface* target);

// ---- input (input.cpp) ----
void forgetInput(HWND hwnd);

// ---- the frame (nonclient.cpp) ----
// What WM_NCHITTEST answers by default for a screen point.
LRESULT hitTest(HWND hwnd, POINT p);
// The vertical scroll bar's rectangle on the screen, its arrow boxes overlapping the frame lines.
gdi::Box scrollBarBox(HWND hwnd);
// Draws the frame's parts (border, sizing frame, caption band, scroll bar) into the target,
// clipped to region (target coordinates); (dx, dy) takes screen coordinates to the target's.
void drawFrame(HWND hwnd, gdi::Surface& target, const gdi::Boxes& region, int dx, int dy);
// DefWindowProc's WM_NCLBUTTONDOWN: starts following the press when the code asks for it.
void startTrack(HWND hwnd, LRESULT code, POINT p);
// A mouse event (screen point) while a press is followed: answers false when none is.
bool feedTrack(UINT message, POINT p);
// The frame changed from oldStyle's: drawn again at once, the client area invalidated, WM_SIZE
// (when sendSize) if the client size changed.
void frameChanged(HWND hwnd, std::uint32_t oldStyle, bool sendSize);
// Repaints the scroll bar (the frame) when it shows.
void redrawBar(HWND hwnd);
// SetWindowLong(GWL_STYLE): answers the old style.
LPARAM setWindowStyle(HWND hwnd, LPARAM value);

}  // namespace plat::user
