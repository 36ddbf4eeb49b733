// Classes, windows, their geometry and visibility, and SendMessage.
#include <algorithm>
#include <cctype>

#include "platform/kernel/handles.h"
#include "platform/user/state.h"
#include "platform/user/xproc.h"

namespace plat {
namespace user {

// Runs once, from state() on first use. The dialog class gets the predefined mark, which makes
// UnregisterClass refuse it, and addControlClasses() follows with the controls.
void addPredefinedClasses() {
    WNDCLASS dlg;
    dlg.lpfnWndProc = DefDlgProc;
    dlg.style = CS_DBLCLKS | CS_SAVEBITS | CS_BYTEALIGNWINDOW;
    dlg.cbWndExtra = DLGWINDOWEXTRA;
    Class c{dlg, "#32770", true};
    state().classes.emplace(c.name, c);
    addControlClasses();
}

// The single store behind this layer, built on the first call. The ready flag is set before the
// setup runs because addPredefinedClasses() calls state() again; set afterwards, that inner call
// would start the setup over and recurse without end.
State& state() {
    static State s;
    static bool ready = false;
    if (!ready) {
        ready = true;
        resetMetrics();
        addPredefinedClasses();
    }
    return s;
}

// Class names are compared in this form, so "Edit" and "EDIT" meet under one key. Null gives an
// empty string. The cast to unsigned char is needed because toupper is undefined for negative
// values other than EOF.
std::string upper(const char* s) {
    std::string out = s ? s : "";
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// The pointer leads into the window table and dies when DestroyWindow erases the entry. A window
// procedure may destroy any window, so a pointer held across SendMessage has to be looked up
// again, as ShowWindow does.
Window* find(HWND hwnd) {
    auto& w = state().windows;
    auto it = w.find(hwnd);
    return it == w.end() ? nullptr : &it->second;
}

// A child's rect is kept relative to its parent's client area, so this climbs to the top by
// calling clientScreen(), which calls back here. With a parent at left 100, a left frame of 4 and
// a child at left 10, the child lands at 114. An unknown handle gives an empty box.
gdi::Box screenRect(HWND hwnd) {
    const Window* w = find(hwnd);
    if (!w) return {};
    if (!w->parent) return w->rect;
    const gdi::Box pc = clientScreen(w->parent);
    return w->rect.moved(pc.left, pc.top);
}

gdi::Box clientScreen(HWND hwnd) {
    const Window* w = find(hwnd);
    if (!w) return {};
    const gdi::Box r = screenRect(hwnd);
    const RECT f = FrameWidths(w->style);
    gdi::Box c{r.left + f.left, r.top + f.top, r.right - f.right, r.bottom - f.bottom};
    // A window smaller than its frame would turn inside out: 6 wide with frames of 4 on both sides
    // gives left 4 and right 2. Right is pulled up to 4, so the client area is empty, not
    // negative.
    if (c.right < c.left) c.right = c.left;
    if (c.bottom < c.top) c.bottom = c.top;
    return c;
}

// True when the window and all its ancestors are visible and none is minimized, that is, when it
// can have pixels on the screen. IsWindowVisible differs in ignoring minimized windows.
bool shown(HWND hwnd) {
    for (const Window* w = find(hwnd); w; w = w->parent ? find(w->parent) : nullptr)
        if (!(w->style & WS_VISIBLE) || (w->style & WS_MINIMIZE)) return false;
    return find(hwnd) != nullptr;
}

namespace {

// The list that holds this window's place in the stacking order, front element topmost. A child's
// parent must still be in the table, since the lookup is not checked for null.
std::vector<HWND>& siblings(const Window& w) {
    if (w.parent) return find(w.parent)->children;
    return state().topLevel;
}

// Walks up the owner chain, so depth does not matter: if A owns B and B owns C, C counts as owned
// by A. A window does not count as owned by itself.
bool ownedBy(HWND h, HWND owner) {
    for (const Window* w = find(h); w && w->owner; w = find(w->owner))
        if (w->owner == owner) return true;
    return false;
}

// Owned windows stay above their owner: raising a top-level window brings the windows it owns (at
// any depth) back in front of it, in their order.
void toTop(HWND hwnd) {
    // The handle must be live, as it is used without a check.
    Window* w = find(hwnd);
    auto& list = siblings(*w);
    std::erase(list, hwnd);
    list.insert(list.begin(), hwnd);
    if (w->parent) return;
    // Collected in list order and put back as one block. Raising A in [D, B, C, A], where A owns B
    // and C, gives [A, D, B, C] first and [B, C, A, D] at the end.
    std::vector<HWND> owned;
    for (HWND h : list)
        if (ownedBy(h, hwnd)) owned.push_back(h);
    for (HWND h : owned) std::erase(list, h);
    list.insert(list.begin(), owned.begin(), owned.end());
}

}  // namespace

// Moves the activation to a top-level window, or to none when hwnd is 0; children and unknown
// handles are refused. The value in how becomes the wParam of the new window's WM_ACTIVATE.
// Handlers run in the middle of this, so the state is checked again between messages.
void activate(HWND hwnd, WPARAM how) {
    Window* w = find(hwnd);
    if (hwnd && (!w || w->parent)) return;
    auto& s = state();
    // An active handle whose window is gone counts as none, so no message goes to it.
    const HWND old = s.active && find(s.active) ? s.active : 0;
    if (old == hwnd) return;
    s.active = hwnd;
    // The owner remembers its popup, and every owner above it does.
    for (HWND o = w ? w->owner : 0; o && find(o); o = find(o)->owner) {
        find(o)->lastActivePopup = hwnd;
        xproc::publish(o);
    }
    // Each side hears of the change once GetActiveWindow answers the new window.
    if (old) {
        SendMessage(old, WM_NCACTIVATE, 0, 0);
        if (IsWindow(old))
            SendMessage(old, WM_ACTIVATE, WA_INACTIVE, static_cast<LPARAM>(MAKELONG(hwnd, IsIconic(old) ? 1 : 0)));
    }
    // The old window's handlers may have destroyed the new one or activated a third. Then the new
    // window hears nothing, since it is no longer the active one.
    if (hwnd && IsWindow(hwnd) && s.active == hwnd) {
        SendMessage(hwnd, WM_NCACTIVATE, 1, 0);
        if (IsWindow(hwnd) && s.active == hwnd)
            SendMessage(hwnd, WM_ACTIVATE, how, static_cast<LPARAM>(MAKELONG(old, IsIconic(hwnd) ? 1 : 0)));
    }
}

// Children are raised among their siblings but not activated. Repainting is left out for a window
// that is not shown, because raising it changes nothing on the screen.
void raiseAndActivate(HWND hwnd, WPARAM how) {
    Window* w = find(hwnd);
    if (!w) return;
    const bool wasShown = shown(hwnd);
    toTop(hwnd);
    if (wasShown) {
        refreshFrames(hwnd);
        invalidateScreen(hwnd, {screenRect(hwnd)}, true);
    }
    if (!w->parent) activate(hwnd, how);
}

// Called when a window is hidden, minimized or destroyed. It does nothing unless that window holds
// the activation, so hiding a background window does not disturb the active one.
void activateAnother(HWND leaving) {
    auto& s = state();
    if (s.active != leaving) return;
    // The owner when it can take it, else the topmost shown, enabled top-level window.
    const Window* w = find(leaving);
    HWND next = 0;
    auto usable = [&](HWND h) { return h && h != leaving && find(h) && shown(h) && !(find(h)->style & WS_DISABLED); };
    if (w && usable(w->owner)) next = w->owner;
    // topLevel runs from front to back, so the first usable entry is the topmost. If none is
    // usable, next stays 0 and activate() leaves no window active.
    for (std::size_t i = 0; !next && i < s.topLevel.size(); ++i)
        if (usable(s.topLevel[i])) next = s.topLevel[i];
    activate(next, WA_ACTIVE);
}

// Cycles through the shown, enabled top-level windows. With [A, B, C] and A active, next sends A
// to the back and activates B, giving [B, C, A]; the other direction brings C forward, giving [C,
// A, B]. Fewer than two candidates leave everything as it was.
void switchWindow(bool next) {
    auto& s = state();
    std::vector<HWND> usable;
    for (HWND h : s.topLevel)
        if (shown(h) && !(find(h)->style & WS_DISABLED)) usable.push_back(h);
    if (usable.size() < 2) return;
    if (next) {
        // The active window may be disabled or not shown; the frontmost candidate then stands in
        // for it.
        const HWND current = s.active && std::count(usable.begin(), usable.end(), s.active) ? s.active : usable.front();
        // SWP_NOACTIVATE keeps this a pure reorder; the activation moves in the loop below, which
        // reads the list in its new order.
        SetWindowPos(current, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        for (HWND h : s.topLevel)
            if (h != current && std::count(usable.begin(), usable.end(), h)) return raiseAndActivate(h, WA_ACTIVE);
        return;
    }
    raiseAndActivate(usable.back(), WA_ACTIVE);
}

namespace {

// The client size, as WM_SIZE reports it.
std::uint32_t clientSize(HWND hwnd) {
    // Width goes in the low word and height in the high word: 200 by 100 gives 0x006400C8.
    const gdi::Box c = clientScreen(hwnd);
    return MAKELONG(static_cast<std::uint16_t>(c.right - c.left), static_cast<std::uint16_t>(c.bottom - c.top));
}

// Sets the visible bit and repaints to match, without sending WM_SHOWWINDOW. It compares shown()
// before and after, not the bit, so a child under a hidden parent causes no painting.
void showNow(HWND hwnd, bool visible) {
    Window* w = find(hwnd);
    const bool was = shown(hwnd);
    // Taken while the window is still shown; afterwards it no longer has a visible region to hand
    // to uncover().
    const gdi::Boxes before = was ? visibleRegion(hwnd, false) : gdi::Boxes{};
    if (visible) w->style |= WS_VISIBLE;
    else w->style &= ~WS_VISIBLE;
    if (shown(hwnd) && !was) {
        refreshFrames(hwnd);
        invalidateScreen(hwnd, {screenRect(hwnd)}, true);
    } else if (!shown(hwnd) && was) {
        uncover(before, hwnd);
        activateAnother(hwnd);
    }
}

}  // namespace
}  // namespace user

using user::state;

// Returns a nonzero atom, or 0 for a missing name or procedure, or a name already taken in any
// letter case, predefined classes included.
UINT RegisterClass(const WNDCLASS* wc) {
    auto& s = state();
    ++s.registerCalls;
    // A one-shot forced failure: set to 3, it makes the call that brings the counter to 3 fail and
    // then clears itself. Zero turns it off.
    if (s.failRegisterAt && s.registerCalls == s.failRegisterAt) {
        s.failRegisterAt = 0;
        return 0;
    }
    if (!wc || !wc->lpszClassName || !*wc->lpszClassName || !wc->lpfnWndProc) return 0;
    std::string key = user::upper(wc->lpszClassName);
    if (s.classes.count(key)) return 0;
    user::Class c{*wc, key, false};
    // The key is upper case, so the caller's spelling is kept apart for GetClassName to return.
    c.given = wc->lpszClassName;
    c.wc.lpszClassName = nullptr;  // the caller's texts need not outlive the call
    c.wc.lpszMenuName = nullptr;
    s.classes.emplace(key, c);
    // Atoms of registered classes lie above the predefined ones.
    return static_cast<UINT>(0xC000 + s.classes.size());
}

// Windows store the upper-case key as their class name, so the in-use test can compare directly.
// Unknown and predefined classes give 0.
BOOL UnregisterClass(const char* className, HINSTANCE) {
    auto& s = state();
    std::string key = user::upper(className);
    auto c = s.classes.find(key);
    if (c == s.classes.end() || c->second.predefined) return 0;
    for (const auto& [h, w] : s.windows)
        if (w.className == key) return 0;  // a class still in use stays
    s.classes.erase(c);
    return 1;
}

BOOL GetClassInfo(HINSTANCE, const char* className, WNDCLASS* out) {
    if (!className || !out) return 0;
    auto c = state().classes.find(user::upper(className));
    if (c == state().classes.end()) return 0;
    *out = c->second.wc;
    // The stored class has no name pointer, so the caller's own string is handed back and lives as
    // long as the caller keeps it.
    out->lpszClassName = className;
    out->lpszMenuName = nullptr;
    return 1;
}

// Enters the window in the table hidden, then sends WM_NCCREATE, WM_CREATE, WM_SIZE and WM_MOVE,
// publishes it and shows it last. Handlers may destroy the window at any of these steps, so
// IsWindow is asked again after them and 0 is returned once it is gone.
HWND CreateWindow(const char* className, const char* windowName, std::uint32_t style, int x, int y, int width,
                  int height, HWND parent, HWND menu, HINSTANCE instance, void* param) {
    auto& s = state();
    ++s.createCalls;
    if (s.failCreateAt && s.createCalls == s.failCreateAt) {
        s.failCreateAt = 0;
        return 0;
    }
    auto c = s.classes.find(user::upper(className));
    if (c == s.classes.end()) return 0;
    if (parent && !IsWindow(parent)) return 0;
    if ((style & WS_CHILD) && !parent) return 0;
    // The default in x decides for both coordinates and y is then ignored; width does the same for
    // height in the next line.
    if (x == CW_USEDEFAULT) x = 0, y = 0;
    if (width == CW_USEDEFAULT) width = GetSystemMetrics(SM_CXSCREEN) / 2, height = GetSystemMetrics(SM_CYSCREEN) / 2;
    const HWND hwnd = allocHandle(HandleKind::Window);  // never given again in this run
    if (!hwnd) return 0;
    user::Window w;
    if (style & WS_CHILD) {
        w.parent = parent;
    } else if (parent) {
        // The owner of a top-level window is itself top-level.
        HWND o = parent;
        while (user::find(o)->parent) o = user::find(o)->parent;
        w.owner = o;
    }
    w.proc = c->second.wc.lpfnWndProc;
    // The byte count is rounded up to whole 4-byte slots: 10 extra bytes give (10 + 3) / 4 = 3
    // slots. A negative count gives none.
    w.extra.assign(static_cast<std::size_t>(std::max(c->second.wc.cbWndExtra, 0) + 3) / 4, 0);
    w.className = c->first;
    w.title = windowName ? windowName : "";
    w.instance = instance;
    // For a child the menu argument carries its control id; for other windows it is not stored
    // here.
    if (style & WS_CHILD) w.id = menu;
    w.style = style & ~WS_VISIBLE;  // shown below, once created
    w.rect = {x, y, x + std::max(width, 0), y + std::max(height, 0)};
    // The entry must exist before the first message, because SendMessage finds the procedure
    // through the table.
    s.windows[hwnd] = w;
    auto& list = w.parent ? user::find(w.parent)->children : s.topLevel;
    // A new window starts in front of its siblings.
    list.insert(list.begin(), hwnd);

    CREATESTRUCT cs;
    cs.lpCreateParams = param;
    cs.hInstance = instance;
    cs.hwndParent = parent;
    cs.x = static_cast<std::int16_t>(x), cs.y = static_cast<std::int16_t>(y);
    cs.cx = static_cast<std::int16_t>(width), cs.cy = static_cast<std::int16_t>(height);
    // The handler sees the style as asked for, WS_VISIBLE included, although the window itself
    // does not have that bit yet.
    cs.style = style;
    cs.lpszName = windowName;
    cs.lpszClass = className;
    const auto lp = reinterpret_cast<LPARAM>(&cs);
    // The window can refuse its creation by answering 0 to WM_NCCREATE or -1 to WM_CREATE. After
    // the first refusal WM_CREATE is not sent.
    if (SendMessage(hwnd, WM_NCCREATE, 0, lp) == 0 || SendMessage(hwnd, WM_CREATE, 0, lp) == -1) {
        DestroyWindow(hwnd);
        return 0;
    }
    if (!IsWindow(hwnd)) return 0;
    SendMessage(hwnd, WM_SIZE, 0, static_cast<LPARAM>(user::clientSize(hwnd)));
    if (!IsWindow(hwnd)) return 0;
    // Looked up anew, so WM_MOVE reports the place where the handlers left the window, not the one
    // asked for.
    const user::Window* made = user::find(hwnd);
    SendMessage(hwnd, WM_MOVE, 0, static_cast<LPARAM>(MAKELONG(static_cast<std::uint16_t>(made->rect.left),
                                                               static_cast<std::uint16_t>(made->rect.top))));
    if (!IsWindow(hwnd)) return 0;
    xproc::publish(hwnd);
    if (style & WS_VISIBLE) ShowWindow(hwnd, SW_SHOW);
    return IsWindow(hwnd) ? hwnd : 0;
}

// Takes down owned windows and children first, hides the window and passes the activation on,
// sends the two farewell messages, and then removes every trace of the handle. If a handler
// destroys the window meanwhile, the inner call does the rest and this one returns 1.
BOOL DestroyWindow(HWND hwnd) {
    auto& s = state();
    if (!IsWindow(hwnd)) return 0;
    // Owned windows, then children, then the window itself.
    std::vector<HWND> first;
    // Copied to a list first, because the recursive calls change the table and the children list
    // being walked. A handle that is already gone by its turn is turned away by the IsWindow test.
    for (const auto& [h, w] : s.windows)
        if (w.owner == hwnd) first.push_back(h);
    for (HWND h : user::find(hwnd)->children) first.push_back(h);
    for (HWND h : first) DestroyWindow(h);
    if (!IsWindow(hwnd)) return 1;
    if (user::shown(hwnd)) user::showNow(hwnd, false);
    if (!IsWindow(hwnd)) return 1;
    // A hidden active window hands the activation on too.
    if (state().active == hwnd) user::activateAnother(hwnd);
    if (!IsWindow(hwnd)) return 1;
    // Both messages go out while the entry is still in the table, so the procedure can still read
    // its extra data and rect.
    SendMessage(hwnd, WM_DESTROY, 0, 0);
    SendMessage(hwnd, WM_NCDESTROY, 0, 0);
    user::Window* w = user::find(hwnd);
    if (!w) return 1;
    // Must come before the erase below, as siblings() reads the window's parent to choose the
    // list.
    std::erase(user::siblings(*w), hwnd);
    if (gdi::Dc* own = gdi::dc(w->ownDc)) {
        own->owned = false;
        DeleteDC(w->ownDc);
    }
    xproc::withdraw(hwnd);
    user::forgetWindow(hwnd);
    user::forgetInput(hwnd);
    // Owners that remember this window as their last popup would otherwise keep a dead handle.
    for (auto& [h, other] : s.windows)
        if (other.lastActivePopup == hwnd) other.lastActivePopup = 0;
    s.windows.erase(hwnd);
    freeHandle(hwnd);
    return 1;
}

BOOL IsWindow(HWND hwnd) { return hwnd != 0 && user::find(hwnd) != nullptr; }

// Answers the owner for a top-level window, so a dialog gets its owner here although it is not
// that window's child. 0 means neither.
HWND GetParent(HWND hwnd) {
    const user::Window* w = user::find(hwnd);
    return w ? (w->parent ? w->parent : w->owner) : 0;
}

// Searches this program's top-level windows from the front; a null argument matches anything. The
// class is compared without regard to case, the title exactly.
HWND FindWindow(const char* className, const char* windowName) {
    auto& s = state();
    const std::string key = className ? user::upper(className) : "";
    for (HWND h : s.topLevel) {
        const user::Window& w = s.windows.at(h);
        if (className && w.className != key) continue;
        if (windowName && w.title != windowName) continue;
        return h;
    }
    // Records of other programs' windows carry no title, so a search by title ends here.
    return windowName ? 0 : xproc::findForeign(className);
}

// The width taken from each side of the window by its border, caption and scroll bars. The first
// matching border kind wins: sizing frame, then dialog frame, then thin border. A menu is not
// counted.
RECT FrameWidths(std::uint32_t style) {
    int x = 0, y = 0;
    if (style & WS_THICKFRAME) {
        x = GetSystemMetrics(SM_CXFRAME), y = GetSystemMetrics(SM_CYFRAME);
    } else if ((style & WS_CAPTION) == WS_DLGFRAME || ((style & DS_MODALFRAME) && !(style & WS_CHILD))) {
        x = GetSystemMetrics(SM_CXDLGFRAME), y = GetSystemMetrics(SM_CYDLGFRAME);
    } else if (style & WS_BORDER) {
        x = GetSystemMetrics(SM_CXBORDER), y = GetSystemMetrics(SM_CYBORDER);
    }
    RECT f;
    f.left = f.right = static_cast<std::int16_t>(x);
    f.top = f.bottom = static_cast<std::int16_t>(y);
    // The caption overlaps one border line, hence the subtraction: a frame of 4, a caption of 20
    // and a border of 1 give a top of 23. The scroll bars below are reckoned the same way.
    if ((style & WS_CAPTION) == WS_CAPTION)
        f.top = static_cast<std::int16_t>(f.top + GetSystemMetrics(SM_CYCAPTION) - GetSystemMetrics(SM_CYBORDER));
    if (style & WS_VSCROLL)
        f.right = static_cast<std::int16_t>(f.right + GetSystemMetrics(SM_CXVSCROLL) - GetSystemMetrics(SM_CXBORDER));
    if (style & WS_HSCROLL)
        f.bottom = static_cast<std::int16_t>(f.bottom + GetSystemMetrics(SM_CYHSCROLL) - GetSystemMetrics(SM_CYBORDER));
    return f;
}

// The reverse of clientScreen(): grows a client rect to the window around it. With sides of 4 and
// a top of 23, (0, 0, 100, 50) becomes (-4, -23, 104, 54). The menu's height is added here because
// FrameWidths leaves it out.
BOOL AdjustWindowRect(RECT* r, std::uint32_t style, BOOL menu) {
    if (!r) return 0;
    const RECT f = FrameWidths(style);
    gdi::Box b = gdi::boxOf(*r);
    b = {b.left - f.left, b.top - f.top - (menu ? GetSystemMetrics(SM_CYMENU) : 0), b.right + f.right,
         b.bottom + f.bottom};
    *r = gdi::rectOf(b);
    return 1;
}

// Changes place, size, order and visibility in one step, then repaints, and sends WM_MOVE and
// WM_SIZE at the end. The flags switch off single parts, whose arguments are then ignored.
BOOL SetWindowPos(HWND hwnd, HWND after, int x, int y, int width, int height, UINT flags) {
    user::Window* w = user::find(hwnd);
    if (!w) return 0;
    // The old rect, client size and visible region must be read before anything changes, as the
    // repainting and the closing messages depend on the difference.
    const gdi::Box old = w->rect;
    const std::uint32_t oldClient = user::clientSize(hwnd);
    const bool wasShown = user::shown(hwnd);
    const gdi::Boxes before = wasShown ? user::visibleRegion(hwnd, false) : gdi::Boxes{};
    gdi::Box r = old;
    if (!(flags & SWP_NOMOVE)) r = r.moved(x - r.left, y - r.top);
    // Reckoned from r after the move, so the size holds at the new position. Negative sizes become
    // 0.
    if (!(flags & SWP_NOSIZE)) r.right = r.left + std::max(width, 0), r.bottom = r.top + std::max(height, 0);
    w->rect = r;
    if (!(flags & SWP_NOZORDER)) {
        auto& list = user::siblings(*w);
        std::erase(list, hwnd);
        if (after == HWND_BOTTOM) list.push_back(hwnd);
        else if (after == HWND_TOP) list.insert(list.begin(), hwnd);
        else {
            auto at = std::find(list.begin(), list.end(), after);
            // Goes directly behind the given window: moving C after A in [A, B, C] gives [A, C,
            // B]. A handle that is not a sibling puts the window in front.
            list.insert(at == list.end() ? list.begin() : at + 1, hwnd);
        }
    }
    if (flags & SWP_SHOWWINDOW) w->style |= WS_VISIBLE;
    if (flags & SWP_HIDEWINDOW) w->style &= ~WS_VISIBLE;
    // A request without SWP_NOZORDER counts as a change even if the order comes out the same.
    const bool changed = r.left != old.left || r.top != old.top || r.right != old.right || r.bottom != old.bottom ||
                         !(flags & SWP_NOZORDER) || (flags & (SWP_SHOWWINDOW | SWP_HIDEWINDOW));
    if (changed) {
        if (wasShown) user::uncover(before, hwnd);
        if (user::shown(hwnd) && !(flags & SWP_NOREDRAW)) {
            user::refreshFrames(hwnd);
            user::invalidateScreen(hwnd, {user::screenRect(hwnd)}, true);
        }
    }
    // SWP_FRAMECHANGED with nothing else changed repaints frame and client; otherwise the branch
    // above has dealt with the repainting.
    if ((flags & SWP_FRAMECHANGED) && user::shown(hwnd) && !changed) {
        SendMessage(hwnd, WM_NCPAINT, 1, 0);
        if (!IsWindow(hwnd)) return 1;
        user::invalidateScreen(hwnd, {user::clientScreen(hwnd)}, true);
    }
    if (wasShown && !user::shown(hwnd)) user::activateAnother(hwnd);
    if (!(flags & SWP_NOACTIVATE) && !w->parent && (flags & SWP_SHOWWINDOW)) user::raiseAndActivate(hwnd, WA_ACTIVE);
    if (!IsWindow(hwnd)) return 1;
    if (r.left != old.left || r.top != old.top)
        SendMessage(hwnd, WM_MOVE, 0,
                    static_cast<LPARAM>(MAKELONG(static_cast<std::uint16_t>(r.left), static_cast<std::uint16_t>(r.top))));
    // Compares the client size, not the rect, so a plain move sends no WM_SIZE.
    if (IsWindow(hwnd) && user::clientSize(hwnd) != oldClient)
        SendMessage(hwnd, WM_SIZE, 0, static_cast<LPARAM>(user::clientSize(hwnd)));
    return 1;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
    return SetWindowPos(hwnd, 0, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

// Returns whether the window had WS_VISIBLE before, not whether the call worked. Another program's
// window gets the command through the station.
BOOL ShowWindow(HWND hwnd, int command) {
    if (xproc::isProxy(hwnd)) return xproc::op(hwnd, xproc::kOpShow, static_cast<WPARAM>(command));
    user::Window* w = user::find(hwnd);
    if (!w) return 0;
    const bool wasVisible = (w->style & WS_VISIBLE) != 0;
    const bool show = command != SW_HIDE;
    const bool minimize = command == SW_SHOWMINIMIZED || command == SW_MINIMIZE || command == SW_SHOWMINNOACTIVE;
    const bool restore = command == SW_SHOWNORMAL || command == SW_RESTORE;
    // Sent before the style changes, and not at all when the visibility stays the same. The
    // handler may destroy the window, hence the new lookup.
    if (show != wasVisible) SendMessage(hwnd, WM_SHOWWINDOW, show ? 1 : 0, 0);
    if (!(w = user::find(hwnd))) return wasVisible;
    // Read after the message, since its handler may itself have changed what is shown.
    const bool before = user::shown(hwnd);
    const gdi::Boxes area = before ? user::visibleRegion(hwnd, false) : gdi::Boxes{};
    if (show) {
        w->style |= WS_VISIBLE;
        // Other show commands, such as SW_SHOW, leave a minimized window minimized.
        if (minimize) w->style |= WS_MINIMIZE;
        else if (restore) w->style &= ~WS_MINIMIZE;
    } else {
        w->style &= ~WS_VISIBLE;
    }
    const bool after = user::shown(hwnd);
    // Minimizing ends up here as well, because shown() is false for a minimized window even with
    // WS_VISIBLE set.
    if (before && !after) {
        user::uncover(area, hwnd);
        user::activateAnother(hwnd);
        if (!(w = user::find(hwnd))) return wasVisible;
    } else if (!before && after) {
        user::refreshFrames(hwnd);
        user::invalidateScreen(hwnd, {user::screenRect(hwnd)}, true);
    }
    const bool activates = show && command != SW_SHOWNOACTIVATE && command != SW_SHOWNA && command != SW_SHOWMINNOACTIVE;
    if (activates && !w->parent) {
        user::toTop(hwnd);
        user::activate(hwnd, WA_ACTIVE);
        if (!user::find(hwnd)) return wasVisible;
    }
    // Brings the window's record up to date, as its minimized flag may have changed.
    xproc::publish(hwnd);
    return wasVisible;
}

BOOL IsWindowVisible(HWND hwnd) {
    // A minimized window still counts as visible here; an unknown handle gives 0.
    for (const user::Window* w = user::find(hwnd); w; w = w->parent ? user::find(w->parent) : nullptr)
        if (!(w->style & WS_VISIBLE)) return 0;
    return IsWindow(hwnd);
}
BOOL IsIconic(HWND hwnd) {
    if (xproc::isProxy(hwnd)) return xproc::foreignIconic(hwnd) ? 1 : 0;
    const user::Window* w = user::find(hwnd);
    return w && (w->style & WS_MINIMIZE) ? 1 : 0;
}

// Returns nonzero if the window was disabled before the call.
BOOL EnableWindow(HWND hwnd, BOOL enable) {
    user::Window* w = user::find(hwnd);
    if (!w) return 0;
    const bool wasDisabled = (w->style & WS_DISABLED) != 0;
    if (enable) w->style &= ~WS_DISABLED;
    else w->style |= WS_DISABLED;
    // Equal values mean that the state flipped: a disabled window being enabled gives true and
    // true, an enabled one being disabled gives false and false. Other cases send nothing.
    if (wasDisabled == static_cast<bool>(enable)) SendMessage(hwnd, WM_ENABLE, enable ? 1 : 0, 0);
    return wasDisabled;
}

BOOL IsWindowEnabled(HWND hwnd) {
    const user::Window* w = user::find(hwnd);
    return w && !(w->style & WS_DISABLED);
}

BOOL BringWindowToTop(HWND hwnd) {
    if (xproc::isProxy(hwnd)) return xproc::op(hwnd, xproc::kOpBringToTop, 0);
    if (!IsWindow(hwnd)) return 0;
    user::raiseAndActivate(hwnd, WA_ACTIVE);
    return 1;
}

// Answers the window itself when no popup is remembered or the popup is gone, so a live window
// never gets 0.
HWND GetLastActivePopup(HWND hwnd) {
    if (xproc::isProxy(hwnd)) return xproc::foreignLastPopup(hwnd);
    const user::Window* w = user::find(hwnd);
    if (!w) return 0;
    return w->lastActivePopup && IsWindow(w->lastActivePopup) ? w->lastActivePopup : hwnd;
}

HWND GetActiveWindow() { return state().active; }

// Returns the window that was active before, read ahead of the switch. Children and unknown
// handles are refused with 0.
HWND SetActiveWindow(HWND hwnd) {
    const HWND before = state().active;
    const user::Window* w = user::find(hwnd);
    if (!w || w->parent) return 0;
    user::raiseAndActivate(hwnd, WA_ACTIVE);
    return before;
}

int GetClassName(HWND hwnd, char* buffer, int size) {
    const user::Window* w = user::find(hwnd);
    if (!w || !buffer || size <= 0) return 0;
    const auto c = state().classes.find(w->className);
    // Predefined classes have no caller's spelling, so their upper-case key is the starting point
    // for the loop below.
    std::string name = c != state().classes.end() && !c->second.given.empty() ? c->second.given : w->className;
    // The predefined classes as Windows spells them.
    for (const char* known : {"Button", "Edit", "Static", "ListBox", "ComboBox", "ScrollBar"})
        if (user::upper(known) == name) name = known;
    // One byte is kept for the terminator: "Button" into a buffer of 4 gives "But" and the result
    // 3.
    const std::size_t n = std::min<std::size_t>(name.size(), static_cast<std::size_t>(size - 1));
    name.copy(buffer, n);
    buffer[n] = 0;
    return static_cast<int>(n);
}

// Passing 0 takes the focus away from all windows. Setting the focus where it already is sends no
// messages.
HWND SetFocus(HWND hwnd) {
    auto& s = state();
    const HWND before = s.focus;
    if (hwnd && !IsWindow(hwnd)) return 0;
    if (before == hwnd) return before;
    // Sent before the switch, so GetFocus still answers the old window during WM_KILLFOCUS and the
    // new one during WM_SETFOCUS. Each message names the other window in wParam.
    if (before && IsWindow(before)) SendMessage(before, WM_KILLFOCUS, hwnd, 0);
    s.focus = hwnd;
    if (hwnd) SendMessage(hwnd, WM_SETFOCUS, before, 0);
    return before;
}

HWND GetFocus() { return state().focus; }

BOOL GetWindowRect(HWND hwnd, RECT* r) {
    if (!r || !IsWindow(hwnd)) return 0;
    *r = gdi::rectOf(user::screenRect(hwnd));
    return 1;
}

BOOL GetClientRect(HWND hwnd, RECT* r) {
    if (!r || !IsWindow(hwnd)) return 0;
    // Only the size is kept; a client rect always starts at 0, 0.
    const gdi::Box c = user::clientScreen(hwnd);
    *r = gdi::rectOf({0, 0, c.right - c.left, c.bottom - c.top});
    return 1;
}

BOOL ClientToScreen(HWND hwnd, POINT* p) {
    if (!p || !IsWindow(hwnd)) return 0;
    const gdi::Box c = user::clientScreen(hwnd);
    // Points hold 16-bit coordinates, so the sum is cut back to that width. With the client area
    // at left 104, x = 10 becomes 114; ScreenToClient subtracts the same origin.
    p->x = static_cast<std::int16_t>(p->x + c.left);
    p->y = static_cast<std::int16_t>(p->y + c.top);
    return 1;
}

BOOL ScreenToClient(HWND hwnd, POINT* p) {
    if (!p || !IsWindow(hwnd)) return 0;
    const gdi::Box c = user::clientScreen(hwnd);
    p->x = static_cast<std::int16_t>(p->x - c.left);
    p->y = static_cast<std::int16_t>(p->y - c.top);
    return 1;
}

// Calls the window's procedure directly and returns its answer. A handle that is not in this
// program's window table, a proxy among them, gives 0.
LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    const user::Window* w = user::find(hwnd);
    if (!w) return 0;
    auto& s = state();
    // Logged before the call, so messages sent from inside the procedure come after the one that
    // caused them.
    if (s.logging) s.log.push_back({hwnd, message, wParam, lParam});
    // Taken before the call: the procedure may create or destroy windows.
    WNDPROC proc = w->proc;
    return proc(hwnd, message, wParam, lParam);
}

}  // namespace plat

namespace plat {

// The index is a byte offset into the extra data and must be a multiple of 4: 8 reads slot 2.
// Offsets outside the data, and negative indexes other than GWL_STYLE, give 0.
LPARAM GetWindowLong(HWND hwnd, int index) {
    const user::Window* w = user::find(hwnd);
    if (w && index == GWL_STYLE) return static_cast<LPARAM>(w->style);
    if (!w || index < 0 || index % 4 || static_cast<std::size_t>(index / 4) >= w->extra.size()) return 0;
    return w->extra[static_cast<std::size_t>(index / 4)];
}

// Returns the value that was replaced. 0 can thus mean an old value of 0 as well as a refused
// index.
LPARAM SetWindowLong(HWND hwnd, int index, LPARAM value) {
    if (index == GWL_STYLE) return user::setWindowStyle(hwnd, value);
    user::Window* w = user::find(hwnd);
    if (!w || index < 0 || index % 4 || static_cast<std::size_t>(index / 4) >= w->extra.size()) return 0;
    const LPARAM old = w->extra[static_cast<std::size_t>(index / 4)];
    w->extra[static_cast<std::size_t>(index / 4)] = value;
    return old;
}

}  // namespace plat
