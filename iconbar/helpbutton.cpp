// ZELDLGPROC: the module's dialog classes over the system's dialog procedure.
#include "iconbar/helpbutton.h"

#include <algorithm>

#include "iconbar/manager.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/ansi.h"
#include "platform/user/dialog.h"

using namespace plat;

namespace mrvicn {

namespace {

// Adds a help button to the caption of dialogs and turns a click on it into F1 key messages for
// the dialog. The window procedure at the end handles creation, frame painting and the mouse, and
// passes the rest to DefDlgProc. A press takes the mouse capture, moves then toggle the button,
// and the release posts the key if the button is still down. The pressed state, the two bitmaps
// and the dialog count are shared by all these dialogs, and the bitmaps are freed with the last
// one. These constants index the module's metrics array, so their order must match it.
enum Metric { kCxSize, kCySize, kCxFrame, kCyFrame, kCxDlgFrame, kCyDlgFrame, kCxBorder, kCyBorder, kCxScreen, kCyScreen };
int metric(Metric m) { return moduleState().metrics[m]; }

constexpr std::uint32_t kModalFrameEx = 0x00000001;  // WS_EX_DLGMODALFRAME
const char kUnplacedClass[] = "IconsDialog03NC";

struct HelpBitmaps {
    HGDIOBJ released = 0, pressed = 0;
};
// One pair serves all dialogs; helpBitmapsAcquire fills it and helpBitmapsFree empties it.
HelpBitmaps& bitmaps() {
    static HelpBitmaps b;
    return b;
}

// The dialog count and the button's pressed state: two of the module's three dialog words.
std::uint16_t& dialogCount() { return moduleState().dialogWords[1]; }

// Centres the new dialog on its top-level ancestor; a dialog without one stays.
void placeDialog(HWND dialog) {
    HWND ancestor = 0;
    // Climbs until there is no further parent, so the last window found is the topmost one and not
    // the direct parent.
    for (HWND p = GetParent(dialog); p; p = GetParent(p)) ancestor = p;
    if (!ancestor) return;
    RECT a, own;
    GetWindowRect(ancestor, &a);
    GetWindowRect(dialog, &own);
    const POINT at = dialogPlacement(a, own.right - own.left, own.bottom - own.top);
    SetWindowPos(dialog, 0, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOREDRAW | SWP_NOACTIVATE);
}

std::uint16_t& pressedState() { return moduleState().dialogWords[0]; }

constexpr UINT kVkF1 = 0x70;


// The window's button rectangle (window coordinates); a dialog's DS_MODALFRAME gives it the
// modal frame.
RECT buttonOf(HWND window) {
    // Only the width is used from this rectangle; the result counts from the window's own corner,
    // as the window DC in drawHelpButton does.
    RECT w;
    GetWindowRect(window, &w);
    const std::uint32_t style = static_cast<std::uint32_t>(GetWindowLong(window, GWL_STYLE));
    // helpButtonRect knows the modal frame only as an extended style, so the dialog style bit 0x80
    // is translated for it.
    return helpButtonRect(style, (style & 0x80) ? kModalFrameEx : 0, w.right - w.left);
}

// Whether the screen point lies on the window's help button.
bool onHelpButton(HWND window, POINT screen) {
    RECT w;
    GetWindowRect(window, &w);
    const RECT b = buttonOf(window);
    const int x = screen.x - w.left, y = screen.y - w.top;
    // The right and bottom edges are outside, so the tested area is exactly the pixels the bitmap
    // covers.
    return x >= b.left && x < b.right && y >= b.top && y < b.bottom;
}

// The button in the whole-window context: a black line at its left, then the bitmap, stretched
// when its size is not the caption button's.
void drawHelpButton(HWND window, bool pressed) {
    const HGDIOBJ bitmap = helpBitmap(pressed);
    if (!bitmap) return;
    const RECT b = buttonOf(window);
    const HDC dc = GetWindowDC(window);
    if (!dc) return;
    const HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
    // The line lies one pixel left of the button's rectangle, so it is drawn but does not react to
    // the mouse.
    MoveTo(dc, b.left - 1, b.top);
    LineTo(dc, b.left - 1, b.bottom);
    SelectObject(dc, oldPen);
    BITMAP info{};
    GetObject(bitmap, sizeof info, &info);
    const HDC memory = CreateCompatibleDC(dc);
    const HGDIOBJ old = SelectObject(memory, bitmap);
    const int w = b.right - b.left, h = b.bottom - b.top;
    if (info.bmWidth != w || info.bmHeight != h) {
        // This mode drops surplus rows and columns instead of merging their colours, which would
        // spoil a small colour bitmap.
        SetStretchBltMode(dc, COLORONCOLOR);
        StretchBlt(dc, b.left, b.top, w, h, memory, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
    } else {
        BitBlt(dc, b.left, b.top, w, h, memory, 0, 0, SRCCOPY);
    }
    SelectObject(memory, old);
    DeleteDC(memory);
    ReleaseDC(window, dc);
}

// The frame painted by the default with room for the button at the caption's right end, then
// the button, while the window is visible and active.
LRESULT paintFrame(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // An inactive or hidden dialog gets the plain default frame, without the button.
    if (!IsWindowVisible(window) || GetActiveWindow() != window) return DefDlgProc(window, message, wParam, lParam);
    const auto style = static_cast<std::uint32_t>(GetWindowLong(window, GWL_STYLE));
    // The minimise box is switched on only for this call, so that the default keeps the caption
    // text clear of that space. The saved style is put back at once, and the button is then
    // painted there.
    SetWindowLong(window, GWL_STYLE, static_cast<LPARAM>(style | WS_MINIMIZEBOX));
    const LRESULT result = DefDlgProc(window, message, wParam, lParam);
    SetWindowLong(window, GWL_STYLE, static_cast<LPARAM>(style));
    drawHelpButton(window, moduleState().dialogWords[0] != 0);
    // Makes the system work out the frame again now that the real style is back, without moving,
    // sizing or activating. It is limited to activation because a frame change asks for another
    // WM_NCPAINT, which leads back here.
    if (message == WM_NCACTIVATE)
        SetWindowPos(window, 0, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE);
    return result;
}

POINT screenPoint(LPARAM lParam) {
    POINT p;
    // Each half is widened with its sign: 0xFFF6 is -10, not 65526. Negative values are normal for
    // a pointer left of or above the client area under capture.
    p.x = static_cast<std::int16_t>(lParam & 0xFFFF);
    p.y = static_cast<std::int16_t>((static_cast<std::uint32_t>(lParam) >> 16) & 0xFFFF);
    return p;
}

// The pointer moved while the button holds the mouse: entering it presses, leaving releases.
void trackHelpButton(HWND window, POINT screen) {
    const bool on = onHelpButton(window, screen);
    // Redraws only when the pointer crosses the button's edge, not on each mouse move.
    if (on == (pressedState() != 0)) return;
    pressedState() = on ? 1 : 0;
    drawHelpButton(window, on);
}

// The release: F1 comes to the dialog as if the key had been pressed, when the button was down.
void releaseHelpButton(HWND window) {
    // The capture is given up in either case; a release away from the button finds the state at 0
    // and posts nothing, which lets the user back out.
    ReleaseCapture();
    if (!pressedState()) return;
    pressedState() = 0;
    drawHelpButton(window, false);
    // Posted rather than sent, so the keys pass through the message queue after this mouse message
    // is finished.
    PostMessage(window, WM_KEYDOWN, kVkF1, static_cast<LPARAM>(kF1DownLParam));
    PostMessage(window, WM_KEYUP, kVkF1, static_cast<LPARAM>(kF1UpLParam));
}

}  // namespace

// Starts at the right end and moves in past the edges. With a width of 300, a button of 18, a
// border of 1 and a dialog frame of 4, a bordered modal frame gives left 300 - 18 - 1 - 5 = 276,
// right 294 and top 5. A sizing frame replaces the thin border, while the modal frame is added to
// either.
RECT helpButtonRect(std::uint32_t style, std::uint32_t exStyle, int windowWidth) {
    int left = windowWidth - metric(kCxSize), top = 0;
    if (style & WS_THICKFRAME) {
        left -= metric(kCxFrame);
        top += metric(kCyFrame);
    } else if (style & WS_BORDER) {
        left -= metric(kCxBorder);
        top += metric(kCyBorder);
    }
    if (exStyle & kModalFrameEx) {
        left -= metric(kCxDlgFrame) + 1;
        top += metric(kCyDlgFrame);
    }
    RECT r;
    r.left = static_cast<std::int16_t>(left);
    r.top = static_cast<std::int16_t>(top);
    r.right = static_cast<std::int16_t>(left + metric(kCxSize));
    r.bottom = static_cast<std::int16_t>(top + metric(kCySize));
    return r;
}

POINT dialogPlacement(const RECT& ancestor, int width, int height) {
    const int screenW = metric(kCxScreen), screenH = metric(kCyScreen);
    // The ancestor is clipped to the screen first, so the dialog is centred on the part that can
    // be seen.
    const int left = std::max<int>(ancestor.left, 0), top = std::max<int>(ancestor.top, 0);
    const int right = std::min<int>(ancestor.right, screenW), bottom = std::min<int>(ancestor.bottom, screenH);
    const int w = right - left, h = bottom - top;
    int x = left + w / 2 - width / 2;
    if (x < 0) x = 0;
    if (x + width > screenW) x = screenW - width;
    // A dialog taller than 80% of the ancestor is centred; a lower one sits at a third. For an
    // ancestor from 0 to 600, a height of 500 gives 300 - 250 = 50, and a height of 150 gives 200
    // - 50 = 150.
    int y = 8 * h / 10 < height ? top + h / 2 - height / 2 : top + h / 3 - height / 3;
    if (y < 0) y = 0;
    if (y + height > screenH) y = screenH - height;
    POINT p;
    p.x = static_cast<std::int16_t>(x);
    p.y = static_cast<std::int16_t>(y);
    return p;
}

// Only an empty slot is loaded, so a failed load is tried again with the next dialog. The count
// rises even then, so that each acquire is matched by one release.
void helpBitmapsAcquire() {
    HelpBitmaps& b = bitmaps();
    if (!b.released) b.released = LoadBitmap(moduleState().instance, metric(kCxSize) == 18 ? "VU" : "U8");
    if (!b.pressed) b.pressed = LoadBitmap(moduleState().instance, metric(kCxSize) == 18 ? "VD" : "D8");
    ++dialogCount();
}

void helpBitmapsRelease() {
    // The test keeps the unsigned count from wrapping round from 0 to 65535, which would keep the
    // bitmaps from being freed.
    if (dialogCount() > 0) --dialogCount();
    if (dialogCount() == 0) helpBitmapsFree();
}

void helpBitmapsFree() {
    HelpBitmaps& b = bitmaps();
    if (b.released) DeleteObject(b.released);
    if (b.pressed) DeleteObject(b.pressed);
    // Cleared so that a second call deletes nothing and the next acquire loads the bitmaps again.
    b = HelpBitmaps{};
}

HGDIOBJ helpBitmap(bool pressed) { return pressed ? bitmaps().pressed : bitmaps().released; }
int liveModuleDialogs() { return dialogCount(); }

}  // namespace mrvicn

using namespace mrvicn;

extern "C" {

// A case that breaks also lets DefDlgProc see the message; one that returns has dealt with it or
// has already called the default itself.
std::intptr_t ZELDLGPROC(std::uint16_t window, std::uint16_t message, std::uint16_t wParam, std::intptr_t lParam) {
    switch (message) {
    case WM_CREATE: {
        moduleState().dialogWords[0] = 0;  // released
        helpBitmapsAcquire();
        const auto* create = reinterpret_cast<const CREATESTRUCT*>(lParam);
        // Dialogs of this one class, compared without regard to case, keep the position they were
        // created with.
        if (!create || !create->lpszClass || lstrcmpi(create->lpszClass, kUnplacedClass) != 0) placeDialog(window);
        break;
    }
    case WM_DESTROY: helpBitmapsRelease(); break;
    case WM_NCPAINT: return paintFrame(window, message, wParam, lParam);
    case WM_NCACTIVATE:
        if (wParam) return paintFrame(window, message, wParam, lParam);
        break;
    case WM_SYSCOMMAND: {
        // The system uses the low four bits of the command itself, so they are masked off before
        // comparing.
        const unsigned command = wParam & 0xFFF0;
        if (command != SC_NEXTWINDOW && command != SC_PREVWINDOW) break;
        const LRESULT result = DefDlgProc(window, message, wParam, lParam);
        // The default call may have destroyed the dialog, hence the check. The 1 asks for the
        // whole frame, which brings the button back through paintFrame.
        if (IsWindow(window)) SendMessage(window, WM_NCPAINT, 1, 0);
        return result;
    }
    case WM_NCLBUTTONDOWN:
        // Taken before the default starts a caption drag.
        if (!onHelpButton(window, screenPoint(lParam))) break;
        // Activated while the state is still 0, so a frame painted on the way shows the button up;
        // the pressed picture follows below.
        if (GetActiveWindow() != window) SetActiveWindow(window);
        pressedState() = 1;
        // With the capture, the moves and the release reach this window even when the pointer has
        // left it.
        SetCapture(window);
        drawHelpButton(window, true);
        return 1;
    case WM_NCMOUSEMOVE:
    case WM_MOUSEMOVE:
        if (GetCapture() != window) break;
        // Non-client moves carry screen coordinates already, while client moves must be converted
        // before the shared test.
        if (message == WM_NCMOUSEMOVE) {
            trackHelpButton(window, screenPoint(lParam));
        } else {
            POINT p = screenPoint(lParam);  // client coordinates under capture
            ClientToScreen(window, &p);
            trackHelpButton(window, p);
        }
        return 1;
    case WM_NCLBUTTONUP:
    case WM_LBUTTONUP:
        if (GetCapture() != window) break;
        releaseHelpButton(window);
        return 1;
    default: break;
    }
    return DefDlgProc(window, message, wParam, lParam);
}

}  // extern "C"
