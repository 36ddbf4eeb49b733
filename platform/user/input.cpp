// Metrics and colours, capture, cursors and icons, and input as a person gives it.
#include <algorithm>
#include <utility>

#include "platform/gdi/state.h"
#include "platform/resources/dib.h"
#include "platform/user/dialog.h"
#include "platform/user/state.h"

namespace plat {
namespace user {
namespace {

// System cursors and icons have fixed handles, by their ids.
constexpr std::uintptr_t kSystemIds[] = {32512, 32513, 32514, 32515, 32516};
// The system ids run on from 32512, which is 0x7F00, so a cursor's handle equals its id: 32514 is
// entry 2 and gives 0x7F02.
constexpr HCURSOR kCursorBase = 0x7F00;
// Starts past the five cursor handles so the two kinds never share a number; icon 32513 gives
// 0x7F11.
constexpr HICON kIconBase = 0x7F10;

HWND deepest(HWND hwnd, POINT p);

// The deepest window under the point, among those shown and enabled: a disabled top-level window
// takes the point and gives nothing.
HWND windowAt(POINT p) {
    // The list is taken as front to back: the first shown window that holds the point decides, and
    // those behind it are not asked.
    for (HWND top : state().topLevel) {
        if (!shown(top) || !gdi::contains({screenRect(top)}, p.x, p.y)) continue;
        if (find(top)->style & WS_DISABLED) return 0;
        return deepest(top, p);
    }
    return 0;
}

// Where a point passes on to from a window that answered HTTRANSPARENT: the deepest window under
// it among the siblings below, else the parent (a top-level window: the top-level windows below).
HWND windowBelow(HWND hwnd, POINT p) {
    const Window* w = find(hwnd);
    const std::vector<HWND>& list = w->parent ? find(w->parent)->children : state().topLevel;
    auto it = std::find(list.begin(), list.end(), hwnd);
    for (++it; it != list.end(); ++it) {
        const Window* s = find(*it);
        if (!shown(*it) || !gdi::contains({screenRect(*it)}, p.x, p.y)) continue;
        // A disabled top-level window ends the search with nothing, as in windowAt; a disabled
        // child is passed over, so a sibling beneath it can still take the point.
        if (s->style & WS_DISABLED) {
            if (!s->parent) return 0;
            continue;
        }
        return deepest(*it, p);
    }
    // For a top-level window this is 0, which ends the hit-test loop in mouse().
    return w->parent;
}

HWND deepest(HWND hwnd, POINT p) {
    // The topmost shown, enabled child under the point, recursively.
    const Window* w = find(hwnd);
    // Disabled children are skipped here, so a point on one goes to a sibling beneath it or,
    // failing that, to hwnd itself.
    for (HWND c : w->children) {
        const Window* cw = find(c);
        if (!shown(c) || (cw->style & WS_DISABLED)) continue;
        if (gdi::contains({screenRect(c)}, p.x, p.y)) return deepest(c, p);
    }
    return hwnd;
}

void post(HWND hwnd, UINT message, WPARAM wParam, std::uint32_t lParam) {
    PostMessage(hwnd, message, wParam, static_cast<LPARAM>(lParam));
}

// x goes in the low word and y in the high word, each as signed 16 bits, so points left of or
// above a capturing window survive: (-1, 5) packs to 0x0005FFFF.
std::uint32_t packPoint(int x, int y) {
    return MAKELONG(static_cast<std::uint16_t>(static_cast<std::int16_t>(x)),
                    static_cast<std::uint16_t>(static_cast<std::int16_t>(y)));
}

}  // namespace

void resetMetrics() {
    auto& s = state();
    // Metrics missing from the table below read as 0. The screen sizes are left out because
    // GetSystemMetrics takes them from the device capabilities.
    s.metrics.fill(0);
    const std::pair<int, int> m[] = {
        {SM_CXVSCROLL, 17}, {SM_CYHSCROLL, 17}, {SM_CYCAPTION, 20}, {SM_CXBORDER, 1},  {SM_CYBORDER, 1},
        {SM_CXDLGFRAME, 4}, {SM_CYDLGFRAME, 4}, {SM_CYVTHUMB, 17},  {SM_CXHTHUMB, 17}, {SM_CXICON, 32},
        {SM_CYICON, 32},    {SM_CXCURSOR, 32},  {SM_CYCURSOR, 32},  {SM_CYMENU, 18},   {SM_CYVSCROLL, 17},
        {SM_CXHSCROLL, 17}, {SM_CXMIN, 100},    {SM_CYMIN, 28},     {SM_CXSIZE, 18},   {SM_CYSIZE, 18},
        {SM_CXFRAME, 4},    {SM_CYFRAME, 4},    {SM_CXMINTRACK, 100}, {SM_CYMINTRACK, 28}};
    for (auto [i, v] : m) s.metrics[static_cast<std::size_t>(i)] = v;
    // An entry's position is its COLOR_ index, so the order matters; entries left off the end
    // would be zero, which is black.
    const COLORREF c[COLOR_COUNT] = {
        RGB(192, 192, 192), RGB(192, 192, 192), RGB(0, 0, 128),     RGB(255, 255, 255), RGB(255, 255, 255),
        RGB(255, 255, 255), RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(255, 255, 255),
        RGB(192, 192, 192), RGB(192, 192, 192), RGB(255, 255, 255), RGB(0, 0, 128),     RGB(255, 255, 255),
        RGB(192, 192, 192), RGB(128, 128, 128), RGB(128, 128, 128), RGB(0, 0, 0),       RGB(0, 0, 0),
        RGB(255, 255, 255)};
    std::copy(std::begin(c), std::end(c), s.colors.begin());
}

// Clears only the roles that hwnd itself holds, so later input is not aimed at it. No window is
// told of the loss.
void forgetInput(HWND hwnd) {
    auto& s = state();
    if (s.capture == hwnd) s.capture = 0;
    if (s.focus == hwnd) s.focus = 0;
    if (s.active == hwnd) s.active = 0;
    if (s.track.hwnd == hwnd) s.track = FrameTrack{};
}

}  // namespace user

using user::state;

int GetSystemMetrics(int index) {
    if (index == SM_CXSCREEN || index == SM_CXFULLSCREEN) return gdi::cap(HORZRES);
    if (index == SM_CYSCREEN) return gdi::cap(VERTRES);
    // The caption height is looked up on each call, so a changed SM_CYCAPTION shows here too: a
    // height of 600 with a caption of 20 gives 580.
    if (index == SM_CYFULLSCREEN) return gdi::cap(VERTRES) - GetSystemMetrics(SM_CYCAPTION);
    if (index < 0 || index >= SM_CMETRICS) return 0;
    return state().metrics[static_cast<std::size_t>(index)];
}

COLORREF GetSysColor(int index) {
    if (index < 0 || index >= COLOR_COUNT) return 0;
    return state().colors[static_cast<std::size_t>(index)];
}

// Answers the previous holder, 0 if there was none. A handle that is not a window leaves the
// present capture in place.
HWND SetCapture(HWND hwnd) {
    if (!IsWindow(hwnd)) return 0;
    return std::exchange(state().capture, hwnd);
}

void ReleaseCapture() { state().capture = 0; }
HWND GetCapture() { return state().capture; }

HCURSOR LoadCursor(HINSTANCE instance, const char* name) {
    if (instance || !IS_INTRESOURCE(name)) return 0;
    const auto id = reinterpret_cast<std::uintptr_t>(name);
    for (std::size_t i = 0; i < std::size(user::kSystemIds); ++i)
        if (user::kSystemIds[i] == id) return static_cast<HCURSOR>(user::kCursorBase + i);
    return 0;  // a program's own cursors are not drawn here
}

HCURSOR SetCursor(HCURSOR cursor) {
    auto& s = state();
    // Each call is logged, even one that sets the cursor already in use.
    s.cursorLog.push_back(cursor);
    return std::exchange(s.cursor, cursor);
}

HICON LoadIcon(HINSTANCE instance, const char* name) {
    if (!instance) {
        if (!IS_INTRESOURCE(name)) return 0;
        const auto id = reinterpret_cast<std::uintptr_t>(name);
        for (std::size_t i = 0; i < std::size(user::kSystemIds); ++i)
            if (user::kSystemIds[i] == id) return static_cast<HICON>(user::kIconBase + i);
        return 0;
    }
    // A program's icon groups, checked by the resource decoder; one handle per icon for the run.
    if (!res::loadIconGroup(instance, name, false)) return 0;
    // Ordinal 5 becomes the key "#5", so it shares a handle with an icon asked for by the name
    // "#5".
    const std::string key = IS_INTRESOURCE(name) ? "#" + std::to_string(reinterpret_cast<std::uintptr_t>(name))
                                                 : user::upper(name);
    auto& icons = state().icons;
    // The instance is part of the key: the same id in two modules gives two handles, while a
    // repeated load gives the first handle again.
    auto it = icons.find({instance, key});
    if (it != icons.end()) return it->second;
    const HICON h = state().nextIcon++;
    icons[{instance, key}] = h;
    return h;
}

HBITMAP LoadBitmap(HINSTANCE instance, const char* name) {
    auto& s = state();
    // Counted before anything can fail, because failLoadBitmap fixes its target as a position in
    // this count.
    ++s.loadBitmapCalls;
    if (s.failLoadBitmapAt && s.loadBitmapCalls == s.failLoadBitmapAt) {
        // The planned failure happens once; 0 means that none is planned.
        s.failLoadBitmapAt = 0;
        return 0;
    }
    const auto dib = res::loadBitmap(instance, name);
    if (!dib || dib->width < 1 || dib->height < 1) return 0;
    // Every depth other than 1 is stored as 24-bit colour, so the bitmap needs no palette of its
    // own.
    const int bits = dib->bitsPerPixel == 1 ? 1 : 24;
    const HBITMAP bm = CreateBitmap(dib->width, dib->height, 1, static_cast<UINT>(bits), nullptr);
    if (!bm) return 0;
    // Drawn into the bitmap pixel by pixel through a memory DC.
    const HDC dc = CreateCompatibleDC(0);
    const HGDIOBJ old = SelectObject(dc, bm);
    for (int y = 0; y < dib->height; ++y)
        for (int x = 0; x < dib->width; ++x) {
            // The decoded pixel has red in its high byte and a COLORREF has it in the low one:
            // 0xFF8000 becomes RGB(255, 128, 0), which is 0x0080FF.
            const std::uint32_t rgb = dib->pixel(x, y);
            SetPixel(dc, x, y, RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF));
        }
    // The bitmap must be out of the DC before the DC is deleted, so that the caller gets one it
    // can select elsewhere and delete.
    SelectObject(dc, old);
    DeleteDC(dc);
    return bm;
}

namespace test {

const std::vector<HCURSOR>& cursorLog() { return state().cursorLog; }
HCURSOR currentCursor() { return state().cursor; }

// n counts from now: after 3 loads, n = 2 makes the fifth call fail. Zero or less cancels a
// planned failure.
void failLoadBitmap(long n) {
    auto& s = state();
    s.failLoadBitmapAt = n > 0 ? s.loadBitmapCalls + n : 0;
}

void setSystemMetric(int index, int value) {
    // The screen sizes are written where GetSystemMetrics reads them, not into the table.
    if (index == SM_CXSCREEN) setDeviceCap(HORZRES, value);
    else if (index == SM_CYSCREEN) setDeviceCap(VERTRES, value);
    else if (index >= 0 && index < SM_CMETRICS) state().metrics[static_cast<std::size_t>(index)] = value;
}

void setSysColor(int index, COLORREF color) {
    // The top byte is dropped, so only the plain RGB value is kept.
    if (index >= 0 && index < COLOR_COUNT) state().colors[static_cast<std::size_t>(index)] = color & 0xFFFFFF;
}

// Tries frame tracking first, then the capture, then a hit test with possible activation. Ordinary
// mouse messages are only posted, so the window acts on them at the next pump. The answer is the
// window that took the point, even when nothing was posted to it.
HWND mouse(POINT p, UINT message, WPARAM keys) {
    auto& s = state();
    // The buttons held, as the message leaves them, and Shift and Ctrl as the keys stand.
    switch (message) {
        case WM_LBUTTONDOWN: case WM_LBUTTONDBLCLK: s.buttons |= MK_LBUTTON; break;
        case WM_RBUTTONDOWN: case WM_RBUTTONDBLCLK: s.buttons |= MK_RBUTTON; break;
        case WM_MBUTTONDOWN: case WM_MBUTTONDBLCLK: s.buttons |= MK_MBUTTON; break;
        case WM_LBUTTONUP: s.buttons &= ~MK_LBUTTON; break;
        case WM_RBUTTONUP: s.buttons &= ~MK_RBUTTON; break;
        case WM_MBUTTONUP: s.buttons &= ~MK_MBUTTON; break;
        default: break;
    }
    keys |= s.buttons;
    if (GetKeyState(VK_SHIFT) < 0) keys |= MK_SHIFT;
    if (GetKeyState(VK_CONTROL) < 0) keys |= MK_CONTROL;
    // A press on the frame that the default procedure follows takes everything until it ends.
    if (s.track.code) {
        // Read before the call, in case the tracking ends inside it and s.track is cleared. When
        // feedTrack answers false, the message goes the ordinary way.
        const HWND tracked = s.track.hwnd;
        if (user::feedTrack(message, p)) return tracked;
    }
    // The capturing window gets the message in its own client coordinates wherever the point lies,
    // with no hit test, activation or WM_SETCURSOR.
    if (s.capture && IsWindow(s.capture)) {
        POINT c = p;
        ScreenToClient(s.capture, &c);
        user::post(s.capture, message, keys, user::packPoint(c.x, c.y));
        return s.capture;
    }
    HWND target = user::windowAt(p);
    LRESULT hit = HTNOWHERE;
    while (target) {
        // Sent, not posted, because the answer decides where the message goes. The point is in
        // screen coordinates here.
        hit = SendMessage(target, WM_NCHITTEST, 0, static_cast<LPARAM>(user::packPoint(p.x, p.y)));
        if (hit != HTTRANSPARENT) break;
        target = user::windowBelow(target, p);
    }
    if (!target || hit == HTNOWHERE || hit == HTERROR) return target;
    // A press on an inactive window's top-level window activates it unless the window says no.
    const bool press = message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN || message == WM_MBUTTONDOWN ||
                       message == WM_LBUTTONDBLCLK || message == WM_RBUTTONDBLCLK || message == WM_MBUTTONDBLCLK;
    HWND top = target;
    while (user::find(top) && user::find(top)->parent) top = user::find(top)->parent;
    // The top-level window is the one activated, but the window under the point is asked.
    if (press && top != s.active && IsWindowEnabled(top)) {
        const LRESULT how = SendMessage(target, WM_MOUSEACTIVATE, top,
                                        static_cast<LPARAM>(MAKELONG(static_cast<std::uint16_t>(hit),
                                                                     static_cast<std::uint16_t>(message))));
        if ((how == MA_ACTIVATE || how == MA_ACTIVATEANDEAT) && IsWindow(top))
            user::raiseAndActivate(top, WA_CLICKACTIVE);
        // The two EAT answers swallow the press, while MA_NOACTIVATE lets it through without
        // activation. The window is checked again because its handlers may have destroyed it.
        if (how == MA_ACTIVATEANDEAT || how == MA_NOACTIVATEANDEAT || !IsWindow(target)) return target;
    }
    // Outside the client area the message number is shifted to the non-client range:
    // WM_LBUTTONDOWN, 0x0201, becomes 0x0201 - 0x0200 + 0x00A0 = 0x00A1.
    if (hit == HTCLIENT) {
        POINT c = p;
        ScreenToClient(target, &c);
        SendMessage(target, WM_SETCURSOR, target, static_cast<LPARAM>(MAKELONG(1, static_cast<std::uint16_t>(message))));
        user::post(target, message, keys, user::packPoint(c.x, c.y));
    } else if (message >= WM_MOUSEMOVE && message <= WM_MBUTTONDBLCLK) {
        // The non-client form of the message carries the hit code and screen coordinates.
        user::post(target, static_cast<UINT>(message - WM_MOUSEMOVE + WM_NCMOUSEMOVE), static_cast<WPARAM>(hit),
                   user::packPoint(p.x, p.y));
    }
    return target;
}

HWND drag(POINT from, POINT to, int steps, WPARAM keys) {
    const bool right = (keys & MK_RBUTTON) != 0;
    // mouse() adds the held buttons itself; a button bit left in keys would still be set in the
    // release message.
    keys &= ~(MK_LBUTTON | MK_RBUTTON | MK_MBUTTON);
    const HWND pressed = mouse(from, right ? WM_RBUTTONDOWN : WM_LBUTTONDOWN, keys);
    // The press is handled before the first move, so a capture or frame tracking it starts is
    // already in force.
    pumpMessages();
    steps = std::max(steps, 1);
    for (int i = 1; i <= steps; ++i) {
        // Multiplying before dividing makes the last step land exactly on the end point: x from 10
        // to 20 in 4 steps gives 12, 15, 17, 20.
        const POINT at{static_cast<std::int16_t>(from.x + (to.x - from.x) * i / steps),
                       static_cast<std::int16_t>(from.y + (to.y - from.y) * i / steps)};
        mouse(at, WM_MOUSEMOVE, keys);
        pumpMessages();
    }
    mouse(to, right ? WM_RBUTTONUP : WM_LBUTTONUP, keys);
    pumpMessages();
    return pressed;
}

HWND key(UINT virtualKey, char character) {
    auto& s = state();
    // Without a live focus window the keys go to the active window; when that is gone too, nothing
    // is posted and the answer is 0.
    HWND target = s.focus && IsWindow(s.focus) ? s.focus : s.active;
    if (!IsWindow(target)) return 0;
    user::post(target, WM_KEYDOWN, virtualKey, 1);
    // Posted here because pumpMessages does not translate key presses into characters. The
    // unsigned cast keeps a byte such as 0xE9 at 233 instead of a negative value.
    if (character) user::post(target, WM_CHAR, static_cast<unsigned char>(character), 1);
    // Bits 30 and 31 mark a key that was down and is now released; the low word is a repeat count
    // of 1.
    user::post(target, WM_KEYUP, virtualKey, 0xC0000001u);
    return target;
}

// Posts the character alone, with no key down or up around it; bit 29 of lParam says that Alt is
// held.
HWND keyChar(char character, bool alt) {
    auto& s = state();
    HWND target = s.focus && IsWindow(s.focus) ? s.focus : s.active;
    if (!IsWindow(target)) return 0;
    user::post(target, alt ? WM_SYSCHAR : WM_CHAR, static_cast<unsigned char>(character), alt ? 0x20000001u : 1u);
    return target;
}

int pumpMessages() {
    int n = 0;
    MSG m;
    // Messages posted by the handlers are drained in the same call, so a window that keeps posting
    // to itself keeps this loop running.
    while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
        if (m.message == WM_QUIT) {
            // Kept for the program's own loop.
            PostQuitMessage(static_cast<int>(m.wParam));
            // Without this the quit just posted again would be fetched at once, and the loop would
            // never end. It is not counted in the answer.
            break;
        }
        DispatchMessage(&m);
        ++n;
    }
    return n;
}

}  // namespace test
}  // namespace plat
