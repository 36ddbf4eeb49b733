// The window system's first slice, as the system's libraries call it: headless windows with
// window procedures, the task's message queue and its loop, timers on the layer's clock, and
// procedure instances. The window work grows it (classes' styles, painting, input, dialogs); what
// it holds now keeps the Win16 rules the callers rely on:
// - Window handles are 16-bit and never reused within a run. UINT and WPARAM are 16-bit; LPARAM
//   and LRESULT are pointer-sized.
// - SendMessage calls the window procedure at once (re-entrant); PostMessage queues.
// - GetMessage takes posted messages first, then WM_TIMER. A timer has at most one WM_TIMER
//   waiting; its period starts again when its message is taken. A timer with a timer procedure
//   (and every timer without a window) reaches that procedure through DispatchMessage. Timer ids of
//   timers without a window are never reused within a run.
// - Whenever the loop looks for messages (GetMessage, PeekMessage) it first runs the loop hooks,
//   through which other pieces of the layer do their work on the task (a stand-in completing its
//   requests, say).
// - Idle, GetMessage waits on the real clock for the next timer (running the hooks every few
//   milliseconds); on the virtual clock (platform/kernel/clock.h) it moves the clock to the next
//   timer at once. With no timer, nothing posted and no hook waiting, a virtual-clock GetMessage
//   would wait for ever: it calls the test's stall handler and answers -1.
// The test API is in platform/user/testapi.h.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/gdi/gdi.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/module.h"
#include "platform/resources/resources.h"

namespace plat {

using HWND = std::uint16_t;
using UINT = std::uint16_t;
using WPARAM = std::uint16_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using BOOL = int;

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
// Called with (window or 0, WM_TIMER, timer id, GetTickCount()).
using TIMERPROC = void (*)(HWND, UINT, UINT, DWORD);

struct MSG {
    HWND hwnd = 0;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    DWORD time = 0;
    POINT pt{};
};

inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_CREATE = 0x0001;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_MOVE = 0x0003;
inline constexpr UINT WM_SIZE = 0x0005;
inline constexpr UINT WM_ACTIVATE = 0x0006;
inline constexpr UINT WM_SETFOCUS = 0x0007;
inline constexpr UINT WM_KILLFOCUS = 0x0008;
inline constexpr UINT WM_ENABLE = 0x000A;
inline constexpr UINT WM_PAINT = 0x000F;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_ERASEBKGND = 0x0014;
inline constexpr UINT WM_SHOWWINDOW = 0x0018;
inline constexpr UINT WM_SETCURSOR = 0x0020;
inline constexpr UINT WM_MOUSEACTIVATE = 0x0021;
inline constexpr UINT WM_NCACTIVATE = 0x0086;
inline constexpr UINT WM_NCCREATE = 0x0081;
inline constexpr UINT WM_NCDESTROY = 0x0082;
inline constexpr UINT WM_NCHITTEST = 0x0084;
inline constexpr UINT WM_NCPAINT = 0x0085;
inline constexpr UINT WM_NCMOUSEMOVE = 0x00A0;
inline constexpr UINT WM_NCLBUTTONDOWN = 0x00A1;
inline constexpr UINT WM_NCLBUTTONUP = 0x00A2;
inline constexpr UINT WM_NCLBUTTONDBLCLK = 0x00A3;
inline constexpr UINT WM_NCRBUTTONDOWN = 0x00A4;
inline constexpr UINT WM_NCRBUTTONUP = 0x00A5;
inline constexpr UINT WM_NCRBUTTONDBLCLK = 0x00A6;
inline constexpr UINT WM_NCMBUTTONDOWN = 0x00A7;
inline constexpr UINT WM_NCMBUTTONUP = 0x00A8;
inline constexpr UINT WM_HSCROLL = 0x0114;
inline constexpr UINT WM_VSCROLL = 0x0115;
inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_KEYUP = 0x0101;
inline constexpr UINT WM_CHAR = 0x0102;
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_MOUSEMOVE = 0x0200;
inline constexpr UINT WM_LBUTTONDOWN = 0x0201;
inline constexpr UINT WM_LBUTTONUP = 0x0202;
inline constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
inline constexpr UINT WM_RBUTTONDOWN = 0x0204;
inline constexpr UINT WM_RBUTTONUP = 0x0205;
inline constexpr UINT WM_RBUTTONDBLCLK = 0x0206;
inline constexpr UINT WM_MBUTTONDOWN = 0x0207;
inline constexpr UINT WM_MBUTTONUP = 0x0208;
inline constexpr UINT WM_MBUTTONDBLCLK = 0x0209;

// What mouse messages carry in wParam: the buttons down and Shift and Ctrl.
inline constexpr WPARAM MK_LBUTTON = 0x0001;
inline constexpr WPARAM MK_RBUTTON = 0x0002;
inline constexpr WPARAM MK_SHIFT = 0x0004;
inline constexpr WPARAM MK_CONTROL = 0x0008;
inline constexpr WPARAM MK_MBUTTON = 0x0010;

// Hit-test codes: what WM_NCHITTEST answers and the WM_NC* mouse messages carry in wParam.
inline constexpr LRESULT HTERROR = -2;
inline constexpr LRESULT HTTRANSPARENT = -1;
inline constexpr LRESULT HTNOWHERE = 0;
inline constexpr LRESULT HTCLIENT = 1;
inline constexpr LRESULT HTCAPTION = 2;
inline constexpr LRESULT HTSYSMENU = 3;
inline constexpr LRESULT HTSIZE = 4;
inline constexpr LRESULT HTMENU = 5;
inline constexpr LRESULT HTHSCROLL = 6;
inline constexpr LRESULT HTVSCROLL = 7;
inline constexpr LRESULT HTMINBUTTON = 8;
inline constexpr LRESULT HTMAXBUTTON = 9;
inline constexpr LRESULT HTLEFT = 10;
inline constexpr LRESULT HTRIGHT = 11;
inline constexpr LRESULT HTTOP = 12;
inline constexpr LRESULT HTTOPLEFT = 13;
inline constexpr LRESULT HTTOPRIGHT = 14;
inline constexpr LRESULT HTBOTTOM = 15;
inline constexpr LRESULT HTBOTTOMLEFT = 16;
inline constexpr LRESULT HTBOTTOMRIGHT = 17;
inline constexpr LRESULT HTBORDER = 18;
inline constexpr UINT WM_USER = 0x0400;

// The two halves of a 32-bit message value.
constexpr std::uint32_t MAKELONG(std::uint16_t low, std::uint16_t high) {
    return static_cast<std::uint32_t>(low) | (static_cast<std::uint32_t>(high) << 16);
}
constexpr std::uint16_t LOWORD(std::uint32_t v) { return static_cast<std::uint16_t>(v & 0xFFFF); }
constexpr std::uint16_t HIWORD(std::uint32_t v) { return static_cast<std::uint16_t>(v >> 16); }

// Window styles.
inline constexpr std::uint32_t WS_OVERLAPPED = 0x00000000;
inline constexpr std::uint32_t WS_POPUP = 0x80000000;
inline constexpr std::uint32_t WS_CHILD = 0x40000000;
inline constexpr std::uint32_t WS_MINIMIZE = 0x20000000;
inline constexpr std::uint32_t WS_VISIBLE = 0x10000000;
inline constexpr std::uint32_t WS_DISABLED = 0x08000000;
inline constexpr std::uint32_t WS_CLIPSIBLINGS = 0x04000000;
inline constexpr std::uint32_t WS_CLIPCHILDREN = 0x02000000;
inline constexpr std::uint32_t WS_MAXIMIZE = 0x01000000;
inline constexpr std::uint32_t WS_CAPTION = 0x00C00000;
inline constexpr std::uint32_t WS_BORDER = 0x00800000;
inline constexpr std::uint32_t WS_DLGFRAME = 0x00400000;
inline constexpr std::uint32_t WS_VSCROLL = 0x00200000;
inline constexpr std::uint32_t WS_HSCROLL = 0x00100000;
inline constexpr std::uint32_t WS_SYSMENU = 0x00080000;
inline constexpr std::uint32_t WS_THICKFRAME = 0x00040000;
inline constexpr std::uint32_t WS_MINIMIZEBOX = 0x00020000;
inline constexpr std::uint32_t WS_MAXIMIZEBOX = 0x00010000;
inline constexpr std::uint32_t WS_OVERLAPPEDWINDOW =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
inline constexpr std::uint32_t DS_MODALFRAME = 0x00000080;
inline constexpr int CW_USEDEFAULT = -32768;

inline constexpr UINT PM_NOREMOVE = 0x0000;
inline constexpr UINT PM_REMOVE = 0x0001;

// ---- classes and windows ----
struct WNDCLASS {
    UINT style = 0;
    WNDPROC lpfnWndProc = nullptr;
    int cbClsExtra = 0;
    int cbWndExtra = 0;
    HINSTANCE hInstance = 0;
    HICON hIcon = 0;
    HCURSOR hCursor = 0;
    // A brush, or a system colour index + 1; 0 leaves the screen as it is on erasing.
    HBRUSH hbrBackground = 0;
    const char* lpszMenuName = nullptr;
    const char* lpszClassName = nullptr;
};
// Class names compare case-blind; a second class of a name already registered is refused (0),
// as is a predefined one ("#32770"). Answers a non-zero atom. test::failRegisterClass makes it fail.
UINT RegisterClass(const WNDCLASS* wc);
// FALSE while a window of the class exists, and for a predefined class.
BOOL UnregisterClass(const char* className, HINSTANCE instance);
// Fills out with the class's fields (lpszClassName: the name given, lpszMenuName null); FALSE for
// a class not registered.
BOOL GetClassInfo(HINSTANCE instance, const char* className, WNDCLASS* out);
// Class styles. Under CS_OWNDC each window has one DC for its life: GetDC and BeginPaint answer
// it (with its selections and colours as the window left them, its clip set anew), ReleaseDC and
// EndPaint keep it, and it is freed with the window.
inline constexpr UINT CS_VREDRAW = 0x0001;
inline constexpr UINT CS_HREDRAW = 0x0002;
inline constexpr UINT CS_DBLCLKS = 0x0008;
inline constexpr UINT CS_OWNDC = 0x0020;
inline constexpr UINT CS_SAVEBITS = 0x0800;
inline constexpr UINT CS_BYTEALIGNWINDOW = 0x2000;
// The window-extra bytes of the dialog class "#32770", whose class style is CS_DBLCLKS |
// CS_SAVEBITS | CS_BYTEALIGNWINDOW (0x2808): a class registered from its GetClassInfo makes dialogs.
inline constexpr int DLGWINDOWEXTRA = 30;
// A class every module of the program may create windows of (the layer's classes all are).
inline constexpr UINT CS_GLOBALCLASS = 0x4000;
// The procedure of the predefined dialog class "#32770" (platform/user/dialog.h).
LRESULT DefDlgProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// What WM_NCCREATE and WM_CREATE carry in lParam: the address of this record.
struct CREATESTRUCT {
    void* lpCreateParams = nullptr;
    HINSTANCE hInstance = 0;
    HWND hwndParent = 0;
    std::int16_t cy = 0, cx = 0, y = 0, x = 0;
    std::uint32_t style = 0;
    const char* lpszName = nullptr;
    const char* lpszClass = nullptr;
};
// Sends WM_NCCREATE (0 fails the creation) and WM_CREATE (-1 fails it), then WM_SIZE and
// WM_MOVE, and shows a WS_VISIBLE window; 0 when the class is unknown, the parent is no window,
// the procedure refused, the handles ran out or test::failCreateWindow says so. A WS_CHILD window
// lies in its parent's client area, in its coordinates; any other window with a parent is a
// top-level window owned by it. A new window is at the top of its siblings.
HWND CreateWindow(const char* className, const char* windowName, std::uint32_t style, int x, int y, int width,
                  int height, HWND parent, HWND menu, HINSTANCE instance, void* param);
// Destroys the window's children and owned windows first, then hides it and sends it WM_DESTROY
// and WM_NCDESTROY; its timers, capture and posted messages go, and what it uncovered is painted.
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
// Window-extra slots: the class's cbWndExtra bytes in slots of 4, each holding a pointer-sized
// value (index 0, 4, 8 ...). Get answers 0 for a bad window or index; Set answers the old value
// (0 too for a bad window or index, where nothing is stored).
// GWL_STYLE reads and sets the window's style: the frame's widths and the client rectangle follow
// at once, with no WM_SIZE and nothing painted (SetWindowPos with SWP_FRAMECHANGED paints the new
// frame and invalidates the client area).
inline constexpr int GWL_STYLE = -16;
LPARAM GetWindowLong(HWND hwnd, int index);
LPARAM SetWindowLong(HWND hwnd, int index, LPARAM value);
// A child's parent; a top-level window's owner.
HWND GetParent(HWND hwnd);
// WM_NCHITTEST (lParam: the screen point): HTCLIENT inside the client area, HTVSCROLL on the
// vertical scroll bar, a sizing code on a WS_THICKFRAME frame (the corner codes within SM_CXSIZE
// of a corner), HTCAPTION on the caption, HTBORDER elsewhere on the frame, HTNOWHERE outside.
// WM_NCLBUTTONDOWN on the scroll bar scrolls (WM_VSCROLL, below); on the caption or a sizing
// code it follows the mouse until the button comes up, with an outline on the screen, and then
// moves or sizes the window with one SetWindowPos. The drag lives in the input path: no loop
// runs inside the call.
// WM_ERASEBKGND fills the update region with the class brush; WM_PAINT validates; WM_NCPAINT
// draws the frame; WM_CLOSE destroys the window.
LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// A top-level window of the class (case-blind) and title (null: any), hidden ones too, topmost
// first; windows of other programs are found through the station (platform/user/xproc.h).
HWND FindWindow(const char* className, const char* windowName);

// ---- position, size and visibility ----
inline constexpr UINT SWP_NOSIZE = 0x0001;
inline constexpr UINT SWP_NOMOVE = 0x0002;
inline constexpr UINT SWP_NOZORDER = 0x0004;
inline constexpr UINT SWP_NOREDRAW = 0x0008;
inline constexpr UINT SWP_NOACTIVATE = 0x0010;
inline constexpr UINT SWP_FRAMECHANGED = 0x0020;  // the frame is painted again
inline constexpr UINT SWP_SHOWWINDOW = 0x0040;
inline constexpr UINT SWP_HIDEWINDOW = 0x0080;
inline constexpr HWND HWND_TOP = 0;
inline constexpr HWND HWND_BOTTOM = 1;
// Moves and sizes the window (in its parent's client coordinates), sending WM_MOVE when it moved
// and WM_SIZE (SIZE_RESTORED, MAKELONG(client width, client height)) before returning when, and
// only when, its client size changed; the area it left is painted again.
BOOL SetWindowPos(HWND hwnd, HWND after, int x, int y, int width, int height, UINT flags);
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOWMINIMIZED = 2;
inline constexpr int SW_SHOWMAXIMIZED = 3;
inline constexpr int SW_SHOWNOACTIVATE = 4;
inline constexpr int SW_SHOW = 5;
inline constexpr int SW_MINIMIZE = 6;
inline constexpr int SW_SHOWMINNOACTIVE = 7;
inline constexpr int SW_SHOWNA = 8;
inline constexpr int SW_RESTORE = 9;
// Answers whether the window was visible before. A minimised window keeps its rectangle and
// paints nothing; SW_SHOWNORMAL and SW_RESTORE restore it.
BOOL ShowWindow(HWND hwnd, int command);
BOOL IsWindowVisible(HWND hwnd);
BOOL IsIconic(HWND hwnd);
BOOL EnableWindow(HWND hwnd, BOOL enable);  // answers whether it was disabled before
BOOL IsWindowEnabled(HWND hwnd);
// Raises the window to the top of its siblings; a top-level one becomes the active window.
BOOL BringWindowToTop(HWND hwnd);
// The popup the window owns that was active last, else the window itself.
HWND GetLastActivePopup(HWND hwnd);
// ---- activation ----
// One top-level window is active: showing a window activates it (unless SW_SHOWNOACTIVATE,
// SW_SHOWNA, SW_SHOWMINNOACTIVE or SWP_NOACTIVATE), as do BringWindowToTop, SetActiveWindow and a
// press on an inactive, enabled top-level window (WM_MOUSEACTIVATE first; a disabled one never
// is). Hiding or destroying the active window activates its owner (shown and enabled), else the
// topmost shown, enabled top-level window. Each change sends, once GetActiveWindow answers the
// new window, WM_NCACTIVATE (wParam FALSE) and WM_ACTIVATE (WA_INACTIVE, lParam MAKELONG(the new
// window, minimised)) to the window before, then WM_NCACTIVATE (TRUE) and WM_ACTIVATE (WA_ACTIVE
// or WA_CLICKACTIVE, lParam MAKELONG(the window before, minimised)) to the new one.
// DefWindowProc: WM_NCACTIVATE paints the caption and frame in the active or inactive colours and
// answers TRUE; WM_ACTIVATE gives the focus back to the control that had it at the deactivation
// (else keeps a focus inside the window, else focuses the window) and remembers it on WA_INACTIVE;
// WM_MOUSEACTIVATE asks a child's parent first, else answers MA_ACTIVATE; WM_SYSCOMMAND
// SC_NEXTWINDOW sends the active window to the bottom and activates the next one, SC_PREVWINDOW
// activates the bottom one; SC_CLOSE sends WM_CLOSE; Alt+F4 (WM_SYSKEYDOWN) gives SC_CLOSE.
inline constexpr WPARAM WA_INACTIVE = 0;
inline constexpr WPARAM WA_ACTIVE = 1;
inline constexpr WPARAM WA_CLICKACTIVE = 2;
inline constexpr LRESULT MA_ACTIVATE = 1;
inline constexpr LRESULT MA_ACTIVATEANDEAT = 2;
inline constexpr LRESULT MA_NOACTIVATE = 3;
inline constexpr LRESULT MA_NOACTIVATEANDEAT = 4;
inline constexpr WPARAM SC_SIZE = 0xF000;
inline constexpr WPARAM SC_MOVE = 0xF010;
inline constexpr WPARAM SC_MINIMIZE = 0xF020;
inline constexpr WPARAM SC_MAXIMIZE = 0xF030;
inline constexpr WPARAM SC_NEXTWINDOW = 0xF040;
inline constexpr WPARAM SC_PREVWINDOW = 0xF050;
HWND GetActiveWindow();
// Answers the window active before; 0 (and nothing changes) for a child or no window.
HWND SetActiveWindow(HWND hwnd);
// The window's class name as registered (the predefined ones as "Button", "#32770" ...), cut to
// size - 1 bytes; answers its length.
int GetClassName(HWND hwnd, char* buffer, int size);
HWND SetFocus(HWND hwnd);
HWND GetFocus();
// The window's rectangle in screen coordinates; its client rectangle (left and top 0).
BOOL GetWindowRect(HWND hwnd, RECT* r);
BOOL GetClientRect(HWND hwnd, RECT* r);
BOOL ClientToScreen(HWND hwnd, POINT* p);
BOOL ScreenToClient(HWND hwnd, POINT* p);

// The frame of a style: what lies between the window's rectangle and its client rectangle on each
// side. WS_THICKFRAME gives SM_CXFRAME (in place of a border), else a dialog frame (WS_DLGFRAME
// without WS_BORDER, or DS_MODALFRAME on a window that is no child: for a control the bit is its
// own style) SM_CXDLGFRAME, else WS_BORDER SM_CXBORDER; a caption adds
// SM_CYCAPTION - SM_CYBORDER at the top; a scroll bar adds SM_CXVSCROLL - SM_CXBORDER (right) or
// SM_CYHSCROLL - SM_CYBORDER (bottom). Client rectangles, AdjustWindowRect and hit testing all
// take it from here.
RECT FrameWidths(std::uint32_t style);
// Grows a client rectangle into the window rectangle of the style.
BOOL AdjustWindowRect(RECT* r, std::uint32_t style, BOOL menu);

// ---- painting ----
struct PAINTSTRUCT {
    HDC hdc = 0;
    BOOL fErase = 0;
    RECT rcPaint{};
};
// Adds to the update region (client coordinates; null: the whole client area). hwnd 0 is the
// desktop: it is painted again, and the top-level windows there are invalidated too.
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
BOOL ValidateRect(HWND hwnd, const RECT* rect);
// The bounds of the update region; FALSE when it is empty.
BOOL GetUpdateRect(HWND hwnd, RECT* r, BOOL erase);
// Sends WM_PAINT now when the update region is not empty.
BOOL UpdateWindow(HWND hwnd);
// A DC clipped to the update region (and the visible region); sends WM_ERASEBKGND when the region
// asks for erasing; the region is then empty.
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps);
// Moves the client area's pixels (or those of scroll, client coordinates; null: all of it) by
// (dx, dy), within clip when given. What is left uncovered by the move, and what came from a part
// of the window that was not showing (covered by another window or off the screen), is added to
// the update region for erasing; the update region already there inside the area moves with the
// pixels. Child windows are not moved.
BOOL ScrollWindow(HWND hwnd, int dx, int dy, const RECT* scroll, const RECT* clip);

// ---- the window's scroll bar ----
// A window's vertical scroll bar shows while the window has WS_VSCROLL; it is drawn in the frame,
// SM_CXVSCROLL wide: an arrow box at each end, SM_CYVSCROLL high, and a thumb SM_CYVTHUMB high on
// the shaft between them (none when the range is empty). A new window's range is 0 to 100 and its
// position 0. Pressing an arrow sends WM_VSCROLL SB_LINEUP or SB_LINEDOWN, the shaft above or
// below the thumb SB_PAGEUP or SB_PAGEDOWN, the thumb SB_THUMBTRACK at each move that changes the
// position it points at and SB_THUMBPOSITION at the release; every press ends with SB_ENDSCROLL
// at the release. lParam is MAKELONG(position, 0): the thumb's for the thumb codes, the scroll
// bar's for the others. Only SB_VERT is kept; the calls answer FALSE (or 0) for another bar.
inline constexpr int SB_HORZ = 0;
inline constexpr int SB_VERT = 1;
inline constexpr int SB_CTL = 2;
inline constexpr int SB_BOTH = 3;
inline constexpr WPARAM SB_LINEUP = 0;
inline constexpr WPARAM SB_LINEDOWN = 1;
inline constexpr WPARAM SB_PAGEUP = 2;
inline constexpr WPARAM SB_PAGEDOWN = 3;
inline constexpr WPARAM SB_THUMBPOSITION = 4;
inline constexpr WPARAM SB_THUMBTRACK = 5;
inline constexpr WPARAM SB_TOP = 6;
inline constexpr WPARAM SB_BOTTOM = 7;
inline constexpr WPARAM SB_ENDSCROLL = 8;
// Shows or hides the bar: the frame changes at once, and WM_SIZE follows when the client size
// changed.
BOOL ShowScrollBar(HWND hwnd, int bar, BOOL show);
// The range (min above max is taken as given, an empty range shows no thumb); the position is
// kept inside it. With redraw the bar is painted again at once.
BOOL SetScrollRange(HWND hwnd, int bar, int minPos, int maxPos, BOOL redraw);
BOOL GetScrollRange(HWND hwnd, int bar, int* minPos, int* maxPos);
// Answers the position before (0 for a bad window or bar); the new one is kept inside the range.
int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw);
int GetScrollPos(HWND hwnd, int bar);

// ---- capture, cursor and icons ----
HWND SetCapture(HWND hwnd);  // answers the window that had it
void ReleaseCapture();
HWND GetCapture();
inline constexpr std::uint16_t IDC_ARROW = 32512;
inline constexpr std::uint16_t IDC_IBEAM = 32513;
inline constexpr std::uint16_t IDC_WAIT = 32514;
inline constexpr std::uint16_t IDI_APPLICATION = 32512;
// A system cursor by its id (the name is MAKEINTRESOURCE(id)) with instance 0; a program's own
// cursors come with its resources. Answers a handle, 0 for an unknown one.
HCURSOR LoadCursor(HINSTANCE instance, const char* name);
// Answers the cursor before; the layer records every cursor set (platform/user/testapi.h).
HCURSOR SetCursor(HCURSOR cursor);
// An icon: a system one (instance 0) or an icon group of the instance's resources, by
// MAKEINTRESOURCE(id) or name; 0 when there is none.
HICON LoadIcon(HINSTANCE instance, const char* name);
// A bitmap resource of the module (by MAKEINTRESOURCE(id) or name) as a device bitmap: 1 bit per
// pixel when the resource has 1, else colour. 0 when there is none or it is damaged, or
// test::failLoadBitmap says so.
HBITMAP LoadBitmap(HINSTANCE instance, const char* name);

// ---- metrics and colours (settable through the test API; Windows 3.1 VGA defaults) ----
inline constexpr int SM_CXSCREEN = 0;
inline constexpr int SM_CYSCREEN = 1;
inline constexpr int SM_CXVSCROLL = 2;
inline constexpr int SM_CYHSCROLL = 3;
inline constexpr int SM_CYCAPTION = 4;
inline constexpr int SM_CXBORDER = 5;
inline constexpr int SM_CYBORDER = 6;
inline constexpr int SM_CXDLGFRAME = 7;
inline constexpr int SM_CYDLGFRAME = 8;
inline constexpr int SM_CYVTHUMB = 9;
inline constexpr int SM_CXHTHUMB = 10;
inline constexpr int SM_CXICON = 11;
inline constexpr int SM_CYICON = 12;
inline constexpr int SM_CXCURSOR = 13;
inline constexpr int SM_CYCURSOR = 14;
inline constexpr int SM_CYMENU = 15;
inline constexpr int SM_CXFULLSCREEN = 16;
inline constexpr int SM_CYFULLSCREEN = 17;
inline constexpr int SM_CYVSCROLL = 20;
inline constexpr int SM_CXHSCROLL = 21;
inline constexpr int SM_CXMIN = 28;
inline constexpr int SM_CYMIN = 29;
inline constexpr int SM_CXSIZE = 30;
inline constexpr int SM_CYSIZE = 31;
inline constexpr int SM_CXFRAME = 32;
inline constexpr int SM_CYFRAME = 33;
inline constexpr int SM_CXMINTRACK = 34;
inline constexpr int SM_CYMINTRACK = 35;
inline constexpr int SM_CMETRICS = 37;
// The screen's width and height are the display's (HORZRES, VERTRES): one setting.
int GetSystemMetrics(int index);

inline constexpr int COLOR_SCROLLBAR = 0;
inline constexpr int COLOR_BACKGROUND = 1;
inline constexpr int COLOR_ACTIVECAPTION = 2;
inline constexpr int COLOR_INACTIVECAPTION = 3;
inline constexpr int COLOR_MENU = 4;
inline constexpr int COLOR_WINDOW = 5;
inline constexpr int COLOR_WINDOWFRAME = 6;
inline constexpr int COLOR_MENUTEXT = 7;
inline constexpr int COLOR_WINDOWTEXT = 8;
inline constexpr int COLOR_CAPTIONTEXT = 9;
inline constexpr int COLOR_ACTIVEBORDER = 10;
inline constexpr int COLOR_INACTIVEBORDER = 11;
inline constexpr int COLOR_APPWORKSPACE = 12;
inline constexpr int COLOR_HIGHLIGHT = 13;
inline constexpr int COLOR_HIGHLIGHTTEXT = 14;
inline constexpr int COLOR_BTNFACE = 15;
inline constexpr int COLOR_BTNSHADOW = 16;
inline constexpr int COLOR_GRAYTEXT = 17;
inline constexpr int COLOR_BTNTEXT = 18;
inline constexpr int COLOR_INACTIVECAPTIONTEXT = 19;
inline constexpr int COLOR_BTNHIGHLIGHT = 20;
inline constexpr int COLOR_COUNT = 21;
COLORREF GetSysColor(int index);

// ---- messages ----
// Runs the window procedure now and answers its result; 0 for a handle that is no window.
LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Queues the message for GetMessage. hwnd 0 posts to the task itself; another handle that is no
// window is refused (FALSE).
BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
// Waits for the next message for hwnd (0: any) within [first, last] (both 0: any) and removes it;
// FALSE for WM_QUIT, -1 when the loop has nothing left to wait for (see above).
BOOL GetMessage(MSG* msg, HWND hwnd, UINT first, UINT last);
// As GetMessage without waiting: FALSE when no message is ready. PM_REMOVE takes it.
BOOL PeekMessage(MSG* msg, HWND hwnd, UINT first, UINT last, UINT removeFlags);
// Hands the message to its window's procedure, or a WM_TIMER to its timer procedure; answers what
// that returned. A WM_TIMER reaches a timer procedure only while its timer is set.
LRESULT DispatchMessage(const MSG* msg);

// ---- timers ----
// A timer of elapse milliseconds. With a window: id is the caller's (a timer of the same window
// and id is replaced) and is answered back. Without one: the system chooses a new id, never used
// before in this run, and proc must be given. 0 on failure.
UINT SetTimer(HWND hwnd, UINT id, UINT elapse, TIMERPROC proc);
BOOL KillTimer(HWND hwnd, UINT id);

// ---- procedure instances ----
// A procedure instance of proc for the module, given back with FreeProcInstance. There are no
// data segments to bind here, so the instance is proc itself; the layer counts what is held.
FARPROC MakeProcInstance(FARPROC proc, HINSTANCE instance);
void FreeProcInstance(FARPROC proc);

// ---- the loop's hooks ----
// Runs whenever the loop looks for messages. It answers true while it still waits for something
// from outside (a socket, a file), so that an idle loop keeps looking instead of giving up.
// Answers an id for RemoveMessageLoopHook (never 0).
using MessageLoopHook = std::function<bool()>;
unsigned AddMessageLoopHook(MessageLoopHook hook);
void RemoveMessageLoopHook(unsigned id);

}  // namespace plat
