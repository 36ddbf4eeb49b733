// Classes, windows and SendMessage.
#include <algorithm>
#include <cctype>

#include "platform/user/state.h"
#include "platform/user/testapi.h"

namespace plat {
namespace user {

State& state() {
    static State s;
    return s;
}

namespace {

std::string upper(const char* s) {
    std::string out = s ? s : "";
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace
}  // namespace user

using user::state;

UINT RegisterClass(const WNDCLASS* wc) {
    if (!wc || !wc->lpszClassName || !*wc->lpszClassName || !wc->lpfnWndProc) return 0;
    auto& s = state();
    std::string key = user::upper(wc->lpszClassName);
    if (s.classes.count(key)) return 0;
    user::Class c{*wc, key};
    c.wc.lpszClassName = nullptr;  // the caller's text need not outlive the call
    s.classes.emplace(key, c);
    // Atoms of registered classes lie above the predefined ones.
    return static_cast<UINT>(0xC000 + s.classes.size());
}

BOOL UnregisterClass(const char* className, HINSTANCE) {
    auto& s = state();
    std::string key = user::upper(className);
    for (const auto& [h, w] : s.windows)
        if (w.className == key) return 0;  // a class still in use stays
    return s.classes.erase(key) != 0;
}

HWND CreateWindow(const char* className, const char* windowName, std::uint32_t style, int x, int y, int width,
                  int height, HWND parent, HWND, HINSTANCE instance, void* param) {
    auto& s = state();
    auto c = s.classes.find(user::upper(className));
    if (c == s.classes.end()) return 0;
    if (parent && !IsWindow(parent)) return 0;
    if (s.nextWindow > 0xFFFF) return 0;  // every handle has been given once
    const auto hwnd = static_cast<HWND>(s.nextWindow++);
    s.windows[hwnd] = user::Window{parent, c->second.wc.lpfnWndProc, c->first, style};

    CREATESTRUCT cs;
    cs.lpCreateParams = param;
    cs.hInstance = instance;
    cs.hwndParent = parent;
    cs.x = static_cast<std::int16_t>(x), cs.y = static_cast<std::int16_t>(y);
    cs.cx = static_cast<std::int16_t>(width), cs.cy = static_cast<std::int16_t>(height);
    cs.style = style;
    cs.lpszName = windowName;
    cs.lpszClass = className;
    const auto lp = reinterpret_cast<LPARAM>(&cs);
    if (SendMessage(hwnd, WM_NCCREATE, 0, lp) == 0 || SendMessage(hwnd, WM_CREATE, 0, lp) == -1) {
        DestroyWindow(hwnd);
        return 0;
    }
    return IsWindow(hwnd) ? hwnd : 0;
}

BOOL DestroyWindow(HWND hwnd) {
    auto& s = state();
    if (!IsWindow(hwnd)) return 0;
    std::vector<HWND> children;
    for (const auto& [h, w] : s.windows)
        if (w.parent == hwnd) children.push_back(h);
    for (HWND child : children) DestroyWindow(child);
    SendMessage(hwnd, WM_DESTROY, 0, 0);
    SendMessage(hwnd, WM_NCDESTROY, 0, 0);
    user::forgetWindow(hwnd);
    s.windows.erase(hwnd);
    return 1;
}

BOOL IsWindow(HWND hwnd) { return hwnd != 0 && state().windows.count(hwnd) != 0; }

HWND GetParent(HWND hwnd) {
    auto it = state().windows.find(hwnd);
    return it == state().windows.end() ? 0 : it->second.parent;
}

LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM, LPARAM) {
    switch (message) {
        case WM_NCCREATE: return 1;
        case WM_CLOSE: DestroyWindow(hwnd); return 0;
        default: return 0;
    }
}

LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto it = state().windows.find(hwnd);
    if (it == state().windows.end()) return 0;
    // Taken before the call: the procedure may create or destroy windows.
    WNDPROC proc = it->second.proc;
    return proc(hwnd, message, wParam, lParam);
}

}  // namespace plat
