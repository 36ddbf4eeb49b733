// The window system's test API: reset between tests, knobs that make calls fail, the message log,
// settable metrics and colours, scripted input, and what a test asks about the state.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "platform/user/user.h"

namespace plat::test {

// Destroys every window (without messages), kills every timer, empties the queue, drops the
// classes (the predefined ones come back), the loop hooks, the knobs, the logs, the capture and
// the cursor, and sets the metrics and colours back. Handles and timer ids still never come back.
void resetUser();

// The n-th SetTimer from now fails (1 = the next one); 0 turns the knob off. With repeat set,
// every SetTimer from the n-th on fails.
void failSetTimer(long n, bool repeat = false);
// The n-th RegisterClass, or CreateWindow, from now fails (1 = the next one); 0: off.
void failRegisterClass(long n);
void failCreateWindow(long n);
void failLoadBitmap(long n);

// Timers set now, of any window or none.
std::size_t timerCount();
// Procedure instances made and not yet freed.
std::size_t procInstanceCount();
// Messages waiting in the queue (posted ones; timers not counted).
std::size_t postedCount();

// Called when a GetMessage on the virtual clock finds nothing it could ever wait for (no timer,
// nothing posted, no hook waiting), just before it answers -1. A test makes it fail the test.
// The default writes a line to stderr.
void setStallHandler(std::function<void()> handler);

// Every message a window procedure receives, in order, while logging is on.
struct LoggedMessage {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
void logMessages(bool on);
const std::vector<LoggedMessage>& messageLog();
void clearMessageLog();

// Every cursor SetCursor was given, in order.
const std::vector<HCURSOR>& cursorLog();
HCURSOR currentCursor();

// Metrics and colours: set one; resetUser restores the defaults. SM_CXSCREEN and SM_CYSCREEN set
// the display's HORZRES and VERTRES (the framebuffer follows on its next reset).
void setSystemMetric(int index, int value);
void setSysColor(int index, COLORREF color);

// Mouse input as a person gives it, at a screen point, the path the live view's mouse takes too:
// to the capture window in its client coordinates (which may be negative), else to the deepest
// visible, enabled window under the point, through WM_NCHITTEST (HTCLIENT: the client message in
// client coordinates; another code: the non-client message with the code, in screen coordinates;
// HTTRANSPARENT: the window below asked instead; a disabled top-level window takes nothing). The
// message is posted; wParam carries keys with the simulated buttons held (MK_LBUTTON ...) and
// MK_SHIFT and MK_CONTROL where those keys are down. While the default procedure follows a press
// on a frame (scroll bar, caption, sizing frame), the input goes to it instead and nothing is
// posted; what was posted after the press before the default procedure took it goes to it too.
// Answers the window it went to.
HWND mouse(POINT screen, UINT message, WPARAM keys = 0);
// A drag with the left button (the right one when keys has MK_RBUTTON): pressed at from, moved
// to `to` in steps equal steps, released there; what is posted is dispatched after each event.
// Answers the window the press went to.
HWND drag(POINT from, POINT to, int steps, WPARAM keys = 0);
// A key: WM_KEYDOWN (and WM_CHAR for a character), then WM_KEYUP, posted to the focus window (or
// the active one).
HWND key(UINT virtualKey, char character = 0);
// A character typed: WM_CHAR (WM_SYSCHAR with alt, lParam bit 29 set) posted to the focus window
// (or the active one), as the live view posts it after the key's press.
HWND keyChar(char character, bool alt);
// Dispatches what is ready without waiting (posted messages, WM_PAINT, due timers); answers how
// many messages it dispatched.
int pumpMessages();

}  // namespace plat::test
