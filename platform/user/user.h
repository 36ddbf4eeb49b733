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

#include "platform/kernel/clock.h"
#include "platform/kernel/module.h"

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

struct POINT {
    std::int16_t x = 0;
    std::int16_t y = 0;
};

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
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_NCCREATE = 0x0081;
inline constexpr UINT WM_NCDESTROY = 0x0082;
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_USER = 0x0400;

inline constexpr UINT PM_NOREMOVE = 0x0000;
inline constexpr UINT PM_REMOVE = 0x0001;

// ---- classes and windows ----
struct WNDCLASS {
    UINT style = 0;
    WNDPROC lpfnWndProc = nullptr;
    HINSTANCE hInstance = 0;
    const char* lpszClassName = nullptr;
};
// Class names compare case-blind; a second class of a name already registered is refused (0).
// Answers a non-zero atom.
UINT RegisterClass(const WNDCLASS* wc);
BOOL UnregisterClass(const char* className, HINSTANCE instance);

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
// Sends WM_NCCREATE (0 fails the creation) and WM_CREATE (-1 fails it); 0 when the class is
// unknown, the parent is no window, the procedure refused, or the handles ran out.
HWND CreateWindow(const char* className, const char* windowName, std::uint32_t style, int x, int y, int width,
                  int height, HWND parent, HWND menu, HINSTANCE instance, void* param);
// Destroys the window's children first, then sends it WM_DESTROY and WM_NCDESTROY; its timers go.
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
HWND GetParent(HWND hwnd);
LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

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
