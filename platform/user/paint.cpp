// Visible regions, update regions, exposure, painting and the default window procedure.
#include <algorithm>
#include <utility>

#include "platform/gdi/state.h"
#include "platform/user/dialog.h"
#include "platform/user/state.h"

namespace plat {
namespace user {
namespace {

using gdi::Box;
using gdi::Boxes;

// Works out which parts of each window show, records what needs repainting, and hands out device
// contexts clipped to match. Areas from uncover or InvalidateRect pass through invalidateScreen
// into a window's update region; paintPending then names that window for WM_PAINT, and BeginPaint
// turns the region into a clip and empties it. Visibility is computed in screen coordinates, while
// update regions are stored in client coordinates, so most paths shift by the client origin. The
// shared redirect state sends the same painting into a scratch surface, and it must be set before
// the DCs are made. DefWindowProc supplies the default answers that tie these steps together.
Box screenBox() { return {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}; }

// The siblings above hwnd, topmost first.
std::vector<HWND> above(HWND hwnd) {
    const Window* w = find(hwnd);
    const auto& list = w->parent ? find(w->parent)->children : state().topLevel;
    std::vector<HWND> out;
    for (HWND h : list) {
        if (h == hwnd) break;
        out.push_back(h);
    }
    return out;
}

// The desktop's own part of the area: where no shown top-level window lies.
void paintDesktop(const Boxes& area) {
    Boxes rest = gdi::intersect(area, screenBox());
    for (HWND h : state().topLevel)
        if (shown(h)) rest = gdi::subtract(rest, screenRect(h));
    gdi::fill(gdi::screen(), rest, GetSysColor(COLOR_BACKGROUND));
}

}  // namespace

// Starts from the window's own box and only ever shrinks it, climbing from the window to its
// top-level ancestor. The result is in screen coordinates and is empty when the window or an
// ancestor is not shown.
Boxes visibleRegion(HWND hwnd, bool client) {
    if (!shown(hwnd)) return {};
    Boxes r{client ? clientScreen(hwnd) : screenRect(hwnd)};
    r = gdi::intersect(r, screenBox());
    // Each level is cut by the siblings above it before being clipped to its parent's client area.
    // An ancestor's higher siblings therefore hide the descendant too.
    for (HWND h = hwnd;;) {
        const Window* w = find(h);
        // Higher top-level windows always; higher siblings of a child under WS_CLIPSIBLINGS.
        if (!w->parent || (w->style & WS_CLIPSIBLINGS))
            for (HWND s : above(h))
                if (shown(s)) r = gdi::subtract(r, screenRect(s));
        if (!w->parent) break;
        r = gdi::intersect(r, clientScreen(w->parent));
        h = w->parent;
    }
    const Window* w = find(hwnd);
    // Children are cut out of the client area alone, and only under WS_CLIPCHILDREN; without that
    // style the parent may draw over them.
    if (client && (w->style & WS_CLIPCHILDREN))
        for (HWND c : w->children)
            if (shown(c)) r = gdi::subtract(r, screenRect(c));
    return r;
}

// Takes screen coordinates so that one area can be passed unchanged down the whole tree, each
// window converting its own share. Nothing is recorded for a window that is not shown.
void invalidateScreen(HWND hwnd, const Boxes& area, bool erase) {
    Window* w = find(hwnd);
    if (!w || !shown(hwnd)) return;
    const Box c = clientScreen(hwnd);
    const Boxes part = gdi::intersect(area, c);
    // Update regions are kept relative to the client corner, so they stay right when the window
    // moves. With the client area at (100, 50), the screen box {110, 60, 130, 80} is stored as
    // {10, 10, 30, 30}.
    for (const Box& b : part) w->update = gdi::unite(w->update, b.moved(-c.left, -c.top));
    if (!part.empty() && erase) w->erase = true;
    // A child's frame lies in its parent's client area, which paints over it.
    if (w->parent && !gdi::intersect(area, gdi::subtract({screenRect(hwnd)}, c)).empty()) {
        // Only a flag is set here; BeginPaint later sends the WM_NCPAINT. Top-level frames don't
        // use this path, since uncover sends them WM_NCPAINT directly.
        w->frameDirty = true;
    }
    const std::vector<HWND> children = w->children;
    for (HWND ch : children) invalidateScreen(ch, area, erase);
}

// Paints the desktop at once but leaves client areas to later WM_PAINT messages. A skip of 0
// excludes no window, which is how InvalidateRect uses it for the whole screen.
void uncover(const Boxes& area, HWND skip) {
    paintDesktop(area);
    // Every other shown top-level window there: its frame again, its client area invalidated.
    const std::vector<HWND> tops = state().topLevel;
    for (HWND h : tops) {
        if (h == skip || !shown(h)) continue;
        if (gdi::intersect(area, screenRect(h)).empty()) continue;
        SendMessage(h, WM_NCPAINT, 1, 0);
        // The window may have been destroyed while handling WM_NCPAINT.
        if (!find(h)) continue;
        invalidateScreen(h, area, true);
    }
    // A child's parent gets back what the child covered.
    if (const Window* w = find(skip); w && w->parent) {
        invalidateScreen(w->parent, area, true);
        for (HWND s : find(w->parent)->children)
            if (s != skip) invalidateScreen(s, area, true);
    }
}

// Climbs the parent chain, so the redirected root itself counts as well as its descendants. A
// handle with no window ends the climb and gives false.
bool redirected(HWND hwnd) {
    if (!redirect.root) return false;
    for (HWND h = hwnd; h; h = find(h) ? find(h)->parent : 0)
        if (h == redirect.root) return true;
    return false;
}

namespace {

// What of the window a redirected DC may draw on, in screen coordinates: its own area within its
// ancestors' client areas up to the redirected window, which is drawn whole.
Boxes redirectedRegion(HWND hwnd, bool client) {
    Boxes r{client ? clientScreen(hwnd) : screenRect(hwnd)};
    for (HWND h = hwnd; h != redirect.root;) {
        const Window* w = find(h);
        r = gdi::intersect(r, clientScreen(w->parent));
        h = w->parent;
    }
    const Window* w = find(hwnd);
    if (client && (w->style & WS_CLIPCHILDREN))
        for (HWND c : w->children)
            if (find(c)->style & WS_VISIBLE) r = gdi::subtract(r, screenRect(c));
    return r;
}

}  // namespace

// The frame is the window rectangle minus its client rectangle, cut to what may be drawn. It works
// for a window that is not shown only while that window is redirected.
void paintFrame(HWND hwnd) {
    const Window* w = find(hwnd);
    const bool scratch = redirected(hwnd);
    if (!w || (!scratch && !shown(hwnd))) return;
    const RECT f = FrameWidths(w->style);
    if (!f.left && !f.top && !f.right && !f.bottom) return;
    const Box r = screenRect(hwnd), c = clientScreen(hwnd);
    Boxes frame = gdi::subtract({r}, c);
    frame = gdi::intersect(frame, scratch ? redirectedRegion(hwnd, false) : visibleRegion(hwnd, false));
    gdi::Surface& target = scratch ? *redirect.surface : gdi::screen();
    // The region moves into the surface's coordinates here, and drawFrame gets the same shift as
    // dx and dy for the screen coordinates it works out itself. The two must agree or the frame
    // would be clipped in the wrong place.
    if (scratch) frame = gdi::moved(frame, -redirect.originX, -redirect.originY);
    const int dx = scratch ? -redirect.originX : 0, dy = scratch ? -redirect.originY : 0;
    drawFrame(hwnd, target, frame, dx, dy);
}

void refreshFrames(HWND hwnd) {
    if (!shown(hwnd)) return;
    SendMessage(hwnd, WM_NCPAINT, 1, 0);
    const Window* w = find(hwnd);
    if (!w) return;
    // Read after WM_NCPAINT, so it reflects what the handler did, and copied because the recursive
    // calls send messages that may alter the list.
    const std::vector<HWND> children = w->children;
    for (HWND c : children) refreshFrames(c);
}

// Subtracts the visible boxes from the window rectangle; anything left over is covered or off the
// screen.
bool wholeOnScreen(HWND hwnd) {
    if (!shown(hwnd)) return false;
    Boxes rest{screenRect(hwnd)};
    for (const Box& b : visibleRegion(hwnd, false)) rest = gdi::subtract(rest, b);
    return rest.empty();
}

// Gets the picture by sending the ordinary paint messages while redirect is set, so window
// procedures need no special case. The surface must stay alive for the whole call, since redirect
// holds a pointer to it.
void paintScratch(HWND hwnd, gdi::Surface& surface) {
    const Box r = screenRect(hwnd);
    surface.width = r.right - r.left, surface.height = r.bottom - r.top, surface.bits = 24;
    // The max calls keep a negative size from turning into a huge unsigned count.
    surface.px.assign(static_cast<std::size_t>(std::max(surface.width, 0)) * std::max(surface.height, 0),
                      GetSysColor(COLOR_BACKGROUND));
    // Saved and put back instead of cleared, so a call made during another scratch painting leaves
    // the outer one in force.
    const Redirect saved = redirect;
    redirect = Redirect{hwnd, &surface, r.left, r.top};
    // The window, then its children bottom first, each as if its whole area had been uncovered;
    // their own update regions are kept as they were.
    std::vector<HWND> order{hwnd};
    // Walks by index because the loop appends to the vector it is reading, which could invalidate
    // iterators.
    for (std::size_t i = 0; i < order.size(); ++i) {
        const Window* w = find(order[i]);
        for (auto it = w->children.rbegin(); it != w->children.rend(); ++it)
            if (find(*it)->style & WS_VISIBLE) order.push_back(*it);
    }
    for (HWND h : order) {
        Window* w = find(h);
        if (!w) continue;
        const Boxes update = w->update;
        const bool erase = w->erase, frameDirty = w->frameDirty;
        const Box c = clientScreen(h);
        // Marks the whole client area as waiting, so that BeginPaint's intersection with the
        // update region takes nothing away.
        w->update = {Box{0, 0, c.right - c.left, c.bottom - c.top}};
        w->erase = true;
        SendMessage(h, WM_NCPAINT, 1, 0);
        SendMessage(h, WM_PAINT, 0, 0);
        // Looked up again because the messages may have destroyed the window. Restoring the saved
        // values keeps painting still owed to the screen from being lost to the BeginPaint that
        // served the scratch surface.
        if ((w = find(h))) w->update = update, w->erase = erase, w->frameDirty = frameDirty;
    }
    redirect = saved;
}

// Only finds the window and changes nothing, so the same one is named again until BeginPaint or
// ValidateRect clears its state. A filter matches that exact window, not its children.
HWND paintPending(HWND filter) {
    // Top-level windows topmost first, each before its children.
    std::vector<HWND> order;
    // Pushed in reverse so the topmost is popped first. With top-level windows A above B, and A
    // holding c1 above c2, the order becomes A, c1, c2, B.
    std::vector<HWND> stack(state().topLevel.rbegin(), state().topLevel.rend());
    while (!stack.empty()) {
        HWND h = stack.back();
        stack.pop_back();
        order.push_back(h);
        const Window* w = find(h);
        for (auto it = w->children.rbegin(); it != w->children.rend(); ++it) stack.push_back(*it);
    }
    for (HWND h : order) {
        const Window* w = find(h);
        if (filter && h != filter) continue;
        // A dirty frame alone is enough, even with an empty update region, because the frame is
        // repainted through WM_PAINT as well.
        if ((!w->update.empty() || w->frameDirty) && shown(h)) return h;
    }
    return 0;
}

// The clip is in the target surface's coordinates, like the origin; a null target means the
// screen.
HDC windowDc(HWND hwnd, int originX, int originY, gdi::Boxes clip, gdi::Surface* target) {
    Window* w = find(hwnd);
    if (!w || !(state().classes.at(w->className).wc.style & CS_OWNDC))
        return gdi::makeScreenDc(hwnd, originX, originY, std::move(clip), target);
    gdi::Dc* d = gdi::dc(w->ownDc);
    if (!d) {
        // First use, or the stored handle no longer names a DC: one is made and remembered in the
        // window.
        w->ownDc = gdi::makeScreenDc(hwnd, originX, originY, std::move(clip), target);
        if ((d = gdi::dc(w->ownDc))) d->owned = true;
        return w->ownDc;
    }
    // The same DC, with what the window selected into it; where it draws is set anew.
    const gdi::Surface& s = target ? *target : gdi::screen();
    // Origin, target and clip are all replaced on each call, because the window may have moved,
    // been covered or been redirected since the last one.
    d->originX = originX, d->originY = originY;
    d->target = target;
    d->clip = gdi::intersect(clip, gdi::Box{0, 0, s.width, s.height});
    return w->ownDc;
}

}  // namespace user

using user::state;

namespace {

// A DC of the window's client area (client) or of all of it, on the screen or in the scratch
// surface it is redirected to. Only a client DC is a CS_OWNDC window's own.
HDC dcOf(HWND hwnd, bool client) {
    if (!hwnd) {
        const gdi::Surface& s = gdi::screen();
        return gdi::makeScreenDc(0, 0, 0, {gdi::Box{0, 0, s.width, s.height}});
    }
    if (!IsWindow(hwnd)) return 0;
    const gdi::Box b = client ? user::clientScreen(hwnd) : user::screenRect(hwnd);
    const auto& r = user::redirect;
    const bool scratch = user::redirected(hwnd);
    // Scratch coordinates are screen coordinates less the redirect origin. With the root at (300,
    // 200), a client area at (320, 240) gets its DC origin at (20, 40).
    const int dx = scratch ? r.originX : 0, dy = scratch ? r.originY : 0;
    gdi::Boxes clip = scratch ? user::redirectedRegion(hwnd, client) : user::visibleRegion(hwnd, client);
    clip = gdi::moved(clip, -dx, -dy);
    gdi::Surface* target = scratch ? r.surface : nullptr;
    if (client) return user::windowDc(hwnd, b.left - dx, b.top - dy, std::move(clip), target);
    return gdi::makeScreenDc(hwnd, b.left - dx, b.top - dy, std::move(clip), target);
}

}  // namespace

HDC GetDC(HWND hwnd) { return dcOf(hwnd, true); }
HDC GetWindowDC(HWND hwnd) { return dcOf(hwnd, false); }

// A null window means the screen: the desktop is painted at once and the windows there are
// invalidated. Otherwise the client rectangle, or the whole client area when rect is null, is
// turned into screen coordinates for invalidateScreen, which reaches the children too.
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
    if (!hwnd) {
        const gdi::Boxes area{rect ? gdi::boxOf(*rect) : user::screenBox()};
        user::uncover(area, 0);
        return 1;
    }
    user::Window* w = user::find(hwnd);
    if (!w) return 0;
    const gdi::Box c = user::clientScreen(hwnd);
    // The box may reach past the client area; invalidateScreen cuts it for each window's update
    // region.
    const gdi::Box area = rect ? gdi::boxOf(*rect).moved(c.left, c.top) : c;
    user::invalidateScreen(hwnd, {area}, erase != 0);
    return 1;
}

// Only a null rect also drops the waiting frame repaint. Validating by rectangle can empty the
// update region and still leave frameDirty to bring a WM_PAINT.
BOOL ValidateRect(HWND hwnd, const RECT* rect) {
    user::Window* w = user::find(hwnd);
    if (!w) return 0;
    if (!rect) w->update.clear(), w->frameDirty = false;
    else w->update = gdi::subtract(w->update, gdi::boxOf(*rect));
    // The erase request belongs to the update region, so it goes once nothing is left to paint.
    if (w->update.empty()) w->erase = false;
    return 1;
}

BOOL GetUpdateRect(HWND hwnd, RECT* r, BOOL) {
    user::Window* w = user::find(hwnd);
    if (!w) return 0;
    if (r) *r = gdi::rectOf(gdi::bounds(w->update));
    return !w->update.empty();
}

// Sends WM_PAINT straight to the window procedure without going through the queue, and only when
// something is waiting and the window is shown.
BOOL UpdateWindow(HWND hwnd) {
    user::Window* w = user::find(hwnd);
    if (!w) return 0;
    if ((!w->update.empty() || w->frameDirty) && user::shown(hwnd)) SendMessage(hwnd, WM_PAINT, 0, 0);
    return 1;
}

// Takes over the update region: it becomes the DC's clip and the window's copy is emptied, which
// is what stops further WM_PAINT messages.
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps) {
    user::Window* w = user::find(hwnd);
    if (!w || !ps) return 0;
    if (w->frameDirty) {
        // Cleared before sending, so that a frame dirtied again during WM_NCPAINT is not
        // forgotten.
        w->frameDirty = false;
        SendMessage(hwnd, WM_NCPAINT, 1, 0);
        if (!(w = user::find(hwnd))) return 0;
    }
    const gdi::Box c = user::clientScreen(hwnd);
    const gdi::Boxes update = gdi::moved(w->update, c.left, c.top);
    const bool erase = w->erase;
    // Emptied before WM_ERASEBKGND is sent, so anything invalidated from that handler onward is
    // kept for the next WM_PAINT.
    w->update.clear();
    w->erase = false;
    HDC hdc = 0;
    if (user::redirected(hwnd)) {
        const auto& r = user::redirect;
        hdc = user::windowDc(hwnd, c.left - r.originX, c.top - r.originY,
                             gdi::moved(gdi::intersect(user::redirectedRegion(hwnd, true), update), -r.originX,
                                        -r.originY),
                             r.surface);
    } else {
        hdc = user::windowDc(hwnd, c.left, c.top, gdi::intersect(user::visibleRegion(hwnd, true), update), nullptr);
    }
    ps->hdc = hdc;
    // The bounds of the whole update region in client coordinates, not cut by covering windows;
    // the DC's clip does that cutting.
    ps->rcPaint = gdi::rectOf(gdi::bounds(update).moved(-c.left, -c.top));
    ps->fErase = 1;
    if (erase && hdc) ps->fErase = SendMessage(hwnd, WM_ERASEBKGND, hdc, 0) ? 0 : 1;
    return hdc;
}

// Only releases the DC, as BeginPaint has already emptied the update region.
BOOL EndPaint(HWND, const PAINTSTRUCT* ps) {
    if (!ps) return 0;
    return ReleaseDC(0, ps->hdc);
}

LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_NCCREATE: return 1;
        case 0x000C: {  // WM_SETTEXT
            user::Window* w = user::find(hwnd);
            if (w) w->title = lParam ? reinterpret_cast<const char*>(lParam) : "";
            return 1;
        }
        case 0x000D: {  // WM_GETTEXT
            const user::Window* w = user::find(hwnd);
            char* out = reinterpret_cast<char*>(lParam);
            if (!w || !out || wParam == 0) return 0;
            // wParam counts the terminating zero. A title of 10 characters with wParam 5 copies 4,
            // writes the zero at out[4] and answers 4; the check for 0 above keeps the subtraction
            // from wrapping.
            const std::size_t n = std::min<std::size_t>(w->title.size(), wParam - 1u);
            w->title.copy(out, n);
            out[n] = 0;
            return static_cast<LRESULT>(n);
        }
        case 0x000E: {  // WM_GETTEXTLENGTH
            const user::Window* w = user::find(hwnd);
            return w ? static_cast<LRESULT>(w->title.size()) : 0;
        }
        case WM_CLOSE: DestroyWindow(hwnd); return 0;
        case WM_SYSKEYDOWN:
            // Alt+F4 closes the top-level window the key was typed in.
            if (wParam == VK_F4) {
                HWND top = hwnd;
                while (user::find(top) && user::find(top)->parent) top = user::find(top)->parent;
                // Sent as a system command instead of closing directly, so the top-level window's
                // own procedure can step in at WM_SYSCOMMAND and again at WM_CLOSE.
                SendMessage(top, WM_SYSCOMMAND, SC_CLOSE, 0);
            }
            return 0;
        case WM_SYSCOMMAND:
            // The low four bits of a system command are reserved for the system's use, so they are
            // masked off before comparing.
            if ((wParam & 0xFFF0) == SC_CLOSE) SendMessage(hwnd, WM_CLOSE, 0, 0);
            if ((wParam & 0xFFF0) == SC_NEXTWINDOW || (wParam & 0xFFF0) == SC_PREVWINDOW)
                user::switchWindow((wParam & 0xFFF0) == SC_NEXTWINDOW);
            return 0;
        case WM_NCACTIVATE:
            if (user::Window* w = user::find(hwnd)) {
                // Stored before painting, so that the frame is drawn in its new state.
                w->ncActive = wParam != 0;
                user::paintFrame(hwnd);
            }
            return 1;
        case WM_ACTIVATE: {
            user::Window* w = user::find(hwnd);
            if (!w) return 0;
            // True for hwnd itself and its descendants; false for 0, so having no focus counts as
            // focus outside the window.
            auto inside = [hwnd](HWND f) {
                for (HWND h = f; h; h = user::find(h) ? user::find(h)->parent : 0)
                    if (h == hwnd) return true;
                return false;
            };
            if (wParam == WA_INACTIVE) {
                // Remembered only when the focus lies within this window, so an unrelated window's
                // focus is never restored here.
                if (inside(GetFocus())) w->savedFocus = GetFocus();
                return 0;
            }
            if (HIWORD(static_cast<std::uint32_t>(lParam))) return 0;  // minimised: no focus
            const HWND saved = w->savedFocus;
            // Cleared before SetFocus runs other handlers, so one saved focus is used at most
            // once. If it has since been destroyed or moved elsewhere, the window takes the focus
            // itself unless a descendant already has it.
            w->savedFocus = 0;
            if (saved && IsWindow(saved) && inside(saved)) SetFocus(saved);
            else if (!inside(GetFocus())) SetFocus(hwnd);
            return 0;
        }
        case WM_MOUSEACTIVATE: {
            const user::Window* w = user::find(hwnd);
            if (w && w->parent)
                if (const LRESULT r = SendMessage(w->parent, WM_MOUSEACTIVATE, wParam, lParam)) return r;
            return MA_ACTIVATE;
        }
        case WM_NCPAINT: user::paintFrame(hwnd); return 0;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            BeginPaint(hwnd, &ps);
            EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_ERASEBKGND: {
            const user::Window* w = user::find(hwnd);
            if (!w) return 0;
            const HBRUSH brush = state().classes.at(w->className).wc.hbrBackground;
            // Answering 0 tells BeginPaint that the background was not erased.
            if (!brush) return 0;
            RECT rc;
            GetClientRect(hwnd, &rc);
            return FillRect(static_cast<HDC>(wParam), &rc, brush);
        }
        case WM_NCHITTEST:
        case WM_NCLBUTTONDOWN: {
            // The halves are sign-extended because screen points can lie left of or above the
            // origin: 0xFFFF must read as -1, not 65535.
            const POINT p{static_cast<std::int16_t>(LOWORD(static_cast<std::uint32_t>(lParam))),
                          static_cast<std::int16_t>(HIWORD(static_cast<std::uint32_t>(lParam)))};
            if (message == WM_NCHITTEST) return user::hitTest(hwnd, p);
            user::startTrack(hwnd, static_cast<std::int16_t>(wParam), p);
            return 0;
        }
        case WM_SETCURSOR: {
            const user::Window* w = user::find(hwnd);
            if (w && LOWORD(static_cast<std::uint32_t>(lParam)) == 1) {
                const HCURSOR c = state().classes.at(w->className).wc.hCursor;
                // A class without a cursor leaves the current one alone.
                if (c) SetCursor(c);
            }
            return 0;
        }
        default: (void)wParam; return 0;
    }
}

}  // namespace plat

namespace plat {

// Moves pixels on the screen surface directly, then rebuilds the update region so that WM_PAINT
// fills in only what could not be moved. When the window is not shown no pixel moves, and the
// whole area is left waiting.
BOOL ScrollWindow(HWND hwnd, int dx, int dy, const RECT* scroll, const RECT* clip) {
    using gdi::Box;
    using gdi::Boxes;
    user::Window* w = user::find(hwnd);
    if (!w) return 0;
    const Box c = user::clientScreen(hwnd);
    Box area{0, 0, c.right - c.left, c.bottom - c.top};  // client coordinates from here on
    if (scroll) area = gdi::intersect(area, gdi::boxOf(*scroll));
    if (clip) area = gdi::intersect(area, gdi::boxOf(*clip));
    if (area.empty() || (dx == 0 && dy == 0)) return 1;
    const Boxes visible =
        user::shown(hwnd) ? gdi::intersect(gdi::moved(user::visibleRegion(hwnd, true), -c.left, -c.top), area) : Boxes{};
    // A pixel moves when it showed and lands where the window shows.
    const Boxes moved = gdi::intersect(gdi::moved(visible, dx, dy), visible);
    gdi::Surface& s = gdi::screen();
    // A full copy, because source and destination overlap and reading the live surface would pick
    // up pixels already moved.
    const std::vector<COLORREF> before = s.px;
    for (const Box& b : moved) {
        for (int y = b.top; y < b.bottom; ++y)
            for (int x = b.left; x < b.right; ++x)
                s.at(x + c.left, y + c.top) =
                    before[static_cast<std::size_t>(y - dy + c.top) * s.width + (x - dx + c.left)];
        gdi::damage(b.moved(c.left, c.top));
    }
    // The waiting update region inside the area moves with its pixels; the rest of the area that
    // received no pixel is to be painted.
    Boxes update = w->update;
    // The old position of the waiting part is removed first and its shifted position added after,
    // clipped to the area. With dy = -10, a waiting {0, 50, 100, 60} becomes {0, 40, 100, 50}.
    for (const Box& b : gdi::intersect(w->update, area)) update = gdi::subtract(update, b);
    for (const Box& b : gdi::intersect(gdi::moved(gdi::intersect(w->update, area), dx, dy), area))
        update = gdi::unite(update, b);
    // For a fully visible area {0, 0, 100, 100} and dy = -10, moved is {0, 0, 100, 90}, so the
    // strip {0, 90, 100, 100} is invalid. Parts hidden by other windows also stay in it.
    Boxes invalid{area};
    for (const Box& b : moved) invalid = gdi::subtract(invalid, b);
    for (const Box& b : invalid) update = gdi::unite(update, b);
    w->update = update;
    if (!invalid.empty()) w->erase = true;
    return 1;
}

}  // namespace plat
