// The frame around the client area: hit testing, drawing, the vertical scroll bar and the drags
// the default procedure follows from a press on the frame (scroll bar, caption, sizing frame).
#include <algorithm>
#include <utility>

#include "platform/gdi/state.h"
#include "platform/user/state.h"

namespace plat {
namespace user {
namespace {

using gdi::Box;
using gdi::Boxes;

enum ScrollPart { kNoPart, kLineUp, kLineDown, kPageUp, kPageDown, kThumb };

Box inset(const Box& b, int dx, int dy) { return {b.left + dx, b.top + dy, b.right - dx, b.bottom - dy}; }

// The parts of a scroll bar box: arrow boxes at both ends, and the track the thumb moves on
// (its lines shared with the arrow boxes).
struct BarGeometry {
    Box bar, up, down;
    int trackTop = 0, trackBottom = 0, thumbHeight = 0;
    bool hasThumb = false;
    int thumbTop = 0;
};

BarGeometry geometry(const Window& w, const Box& bar) {
    BarGeometry g;
    g.bar = bar;
    const int h = bar.bottom - bar.top;
    const int arrow = std::min(GetSystemMetrics(SM_CYVSCROLL), h / 2);
    g.up = {bar.left, bar.top, bar.right, bar.top + arrow};
    g.down = {bar.left, bar.bottom - arrow, bar.right, bar.bottom};
    g.trackTop = g.up.bottom - 1;
    g.trackBottom = g.down.top + 1;
    g.thumbHeight = GetSystemMetrics(SM_CYVTHUMB);
    const long range = static_cast<long>(w.vscroll.max) - w.vscroll.min;
    const int room = g.trackBottom - g.trackTop - g.thumbHeight;
    g.hasThumb = range > 0 && room >= 0;
    if (g.hasThumb)
        g.thumbTop = g.trackTop + static_cast<int>((static_cast<long>(w.vscroll.pos) - w.vscroll.min) * room / range);
    return g;
}

// The position a thumb whose top lies at y points at.
int positionAt(const Window& w, const BarGeometry& g, int top) {
    const int room = g.trackBottom - g.trackTop - g.thumbHeight;
    const long range = static_cast<long>(w.vscroll.max) - w.vscroll.min;
    if (room <= 0 || range <= 0) return w.vscroll.pos;
    const long off = std::clamp(top - g.trackTop, 0, room);
    return static_cast<int>(w.vscroll.min + (off * range + room / 2) / room);
}

ScrollPart partAt(const Window& w, const BarGeometry& g, int y) {
    if (y < g.up.bottom) return kLineUp;
    if (y >= g.down.top) return kLineDown;
    if (!g.hasThumb) return kNoPart;
    if (y < g.thumbTop) return kPageUp;
    if (y >= g.thumbTop + g.thumbHeight) return kPageDown;
    (void)w;
    return kThumb;
}

// A raised box: a frame line, the face, a highlight at the top and left, a shadow at the bottom
// and right.
void drawButton(gdi::Surface& t, const Boxes& clip, const Box& b, int dx, int dy) {
    auto fill = [&](const Box& x, int color) { gdi::fill(t, gdi::intersect(clip, x.moved(dx, dy)), GetSysColor(color)); };
    fill(b, COLOR_WINDOWFRAME);
    const Box in = inset(b, 1, 1);
    if (in.empty()) return;
    fill(in, COLOR_BTNFACE);
    fill({in.left, in.top, in.right - 1, in.top + 1}, COLOR_BTNHIGHLIGHT);
    fill({in.left, in.top, in.left + 1, in.bottom - 1}, COLOR_BTNHIGHLIGHT);
    fill({in.left, in.bottom - 1, in.right, in.bottom}, COLOR_BTNSHADOW);
    fill({in.right - 1, in.top, in.right, in.bottom}, COLOR_BTNSHADOW);
}

// A solid triangle pointing up or down, centred in the box: rows of 1, 3, 5 and 7 pixels.
void drawArrow(gdi::Surface& t, const Boxes& clip, const Box& b, bool up, int dx, int dy) {
    const int cx = (b.left + b.right - 1) / 2, cy = (b.top + b.bottom) / 2;
    for (int i = 0; i < 4; ++i) {
        const int y = up ? cy - 2 + i : cy + 1 - i;
        gdi::fill(t, gdi::intersect(clip, Box{cx - i, y, cx + i + 1, y + 1}.moved(dx, dy)), GetSysColor(COLOR_BTNTEXT));
    }
}

void drawScrollBar(HWND hwnd, gdi::Surface& t, const Boxes& clip, int dx, int dy) {
    const Window* w = find(hwnd);
    const BarGeometry g = geometry(*w, scrollBarBox(hwnd));
    if (g.bar.empty()) return;
    gdi::fill(t, gdi::intersect(clip, g.bar.moved(dx, dy)), GetSysColor(COLOR_WINDOWFRAME));
    gdi::fill(t, gdi::intersect(clip, inset(g.bar, 1, 1).moved(dx, dy)), GetSysColor(COLOR_SCROLLBAR));
    drawButton(t, clip, g.up, dx, dy);
    drawButton(t, clip, g.down, dx, dy);
    drawArrow(t, clip, inset(g.up, 1, 1), true, dx, dy);
    drawArrow(t, clip, inset(g.down, 1, 1), false, dx, dy);
    if (g.hasThumb) drawButton(t, clip, {g.bar.left, g.thumbTop, g.bar.right, g.thumbTop + g.thumbHeight}, dx, dy);
}

// Inverts a frame of the given thickness around the box on the screen: drawn twice it is gone.
void invertOutline(const Box& b) {
    gdi::Surface& s = gdi::screen();
    const int t = std::max(GetSystemMetrics(SM_CXFRAME), 1);
    const Box screenBox{0, 0, s.width, s.height};
    Boxes ring = gdi::subtract({b}, inset(b, t, t));
    for (const Box& x : gdi::intersect(ring, screenBox)) {
        for (int y = x.top; y < x.bottom; ++y)
            for (int px = x.left; px < x.right; ++px) s.at(px, y) ^= 0xFFFFFF;
        gdi::damage(x);
    }
}

bool isSizing(LRESULT code) { return code >= HTLEFT && code <= HTBOTTOMRIGHT; }

// The rectangle a move or size drag has reached with the mouse at p.
Box dragged(const FrameTrack& t, POINT p, std::uint32_t style) {
    const int dx = p.x - t.start.x, dy = p.y - t.start.y;
    Box r = t.from;
    if (t.code == HTCAPTION) return r.moved(dx, dy);
    const RECT f = FrameWidths(style);
    int minW = f.left + f.right, minH = f.top + f.bottom;
    if ((style & WS_CAPTION) == WS_CAPTION)
        minW = std::max(minW, GetSystemMetrics(SM_CXMINTRACK)), minH = std::max(minH, GetSystemMetrics(SM_CYMINTRACK));
    const bool left = t.code == HTLEFT || t.code == HTTOPLEFT || t.code == HTBOTTOMLEFT;
    const bool right = t.code == HTRIGHT || t.code == HTTOPRIGHT || t.code == HTBOTTOMRIGHT;
    const bool top = t.code == HTTOP || t.code == HTTOPLEFT || t.code == HTTOPRIGHT;
    const bool bottom = t.code == HTBOTTOM || t.code == HTBOTTOMLEFT || t.code == HTBOTTOMRIGHT;
    if (left) r.left = std::min(r.left + dx, r.right - minW);
    if (right) r.right = std::max(r.right + dx, r.left + minW);
    if (top) r.top = std::min(r.top + dy, r.bottom - minH);
    if (bottom) r.bottom = std::max(r.bottom + dy, r.top + minH);
    return r;
}

// Mouse input posted after the press, before the press reached the default procedure, belongs
// to the press: taken from the queue, in order, until the press ends.
void takeQueuedInput() {
    auto& s = state();
    for (auto it = s.posted.begin(); it != s.posted.end() && s.track.code;) {
        const UINT m = it->message;
        const bool nc = m >= WM_NCMOUSEMOVE && m <= WM_NCMBUTTONUP;
        if (!nc && !(m >= WM_MOUSEMOVE && m <= WM_MBUTTONDBLCLK)) {
            ++it;
            continue;
        }
        const auto v = static_cast<std::uint32_t>(it->lParam);
        POINT p{static_cast<std::int16_t>(LOWORD(v)), static_cast<std::int16_t>(HIWORD(v))};
        if (!nc) ClientToScreen(it->hwnd, &p);
        const UINT message = nc ? m - WM_NCMOUSEMOVE + WM_MOUSEMOVE : m;
        it = s.posted.erase(it);
        feedTrack(message, p);
    }
}

void sendScroll(HWND hwnd, WPARAM code, int pos) {
    SendMessage(hwnd, WM_VSCROLL, code, static_cast<LPARAM>(MAKELONG(static_cast<std::uint16_t>(pos), 0)));
}

// The caption band and its boxes, screen coordinates: the band runs between the frame's sides,
// SM_CYCAPTION less its two lines high, above the line over the client area; the system-menu box
// lies at its left end, the maximize box at its right end and the minimize box beside it (or at
// the end when alone), each SM_CXSIZE wide; the title gets what is left.
struct Caption {
    Box band, sys, min, max, title;
};

Caption captionOf(HWND hwnd) {
    Caption k;
    const Window* w = find(hwnd);
    if (!w || (w->style & WS_CAPTION) != WS_CAPTION) return k;
    const RECT f = FrameWidths(w->style);
    const Box r = screenRect(hwnd), c = clientScreen(hwnd);
    const int by = GetSystemMetrics(SM_CYBORDER), size = GetSystemMetrics(SM_CXSIZE);
    k.band = {r.left + f.left, c.top - GetSystemMetrics(SM_CYCAPTION) + by, r.right - f.left, c.top - by};
    int left = k.band.left, right = k.band.right;
    if (w->style & WS_SYSMENU) k.sys = {left, k.band.top, left + size, k.band.bottom}, left += size;
    if (w->style & WS_MAXIMIZEBOX) k.max = {right - size, k.band.top, right, k.band.bottom}, right -= size;
    if (w->style & WS_MINIMIZEBOX) k.min = {right - size, k.band.top, right, k.band.bottom}, right -= size;
    k.title = {left, k.band.top, std::max(left, right), k.band.bottom};
    return k;
}

// Whether the window's caption and frame show it active (as the last WM_NCACTIVATE said).
bool looksActive(HWND hwnd) {
    const Window* w = find(hwnd);
    return w && w->ncActive;
}

void drawCaption(HWND hwnd, gdi::Surface& t, const Boxes& clip, int dx, int dy) {
    const Window* w = find(hwnd);
    const Caption k = captionOf(hwnd);
    const bool active = looksActive(hwnd);
    auto fill = [&](const Box& x, int color) { gdi::fill(t, gdi::intersect(clip, x.moved(dx, dy)), GetSysColor(color)); };
    fill(k.band, active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION);
    if (!k.sys.empty()) {
        // A bar on grey, the line at its right parting it from the title.
        fill(k.sys, COLOR_BTNFACE);
        fill({k.sys.right - 1, k.sys.top, k.sys.right, k.sys.bottom}, COLOR_WINDOWFRAME);
        const int cy = (k.sys.top + k.sys.bottom) / 2;
        const Box bar{k.sys.left + 3, cy - 2, k.sys.right - 4, cy + 1};
        fill(bar, COLOR_WINDOWFRAME);
        fill(inset(bar, 1, 1), COLOR_BTNHIGHLIGHT);
        fill({bar.left + 1, bar.bottom, bar.right + 1, bar.bottom + 1}, COLOR_BTNSHADOW);
        fill({bar.right, bar.top + 1, bar.right + 1, bar.bottom}, COLOR_BTNSHADOW);
    }
    for (const Box* b : {&k.min, &k.max}) {
        if (b->empty()) continue;
        // A raised button, the line at its left parting it from the title.
        fill({b->left, b->top, b->left + 1, b->bottom}, COLOR_WINDOWFRAME);
        const Box face{b->left + 1, b->top, b->right, b->bottom};
        fill(face, COLOR_BTNFACE);
        fill({face.left, face.top, face.right - 1, face.top + 1}, COLOR_BTNHIGHLIGHT);
        fill({face.left, face.top, face.left + 1, face.bottom - 1}, COLOR_BTNHIGHLIGHT);
        fill({face.left, face.bottom - 1, face.right, face.bottom}, COLOR_BTNSHADOW);
        fill({face.right - 1, face.top, face.right, face.bottom}, COLOR_BTNSHADOW);
        drawArrow(t, clip, face, b == &k.max, dx, dy);
    }
    if (w->title.empty() || k.title.empty()) return;
    const Box tb = k.title.moved(dx, dy);
    const HDC dc = gdi::makeScreenDc(hwnd, tb.left, tb.top, gdi::intersect(clip, tb), &t);
    if (!dc) return;
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
    RECT rc = gdi::rectOf({0, 0, tb.right - tb.left, tb.bottom - tb.top});
    DrawText(dc, w->title.c_str(), -1, &rc, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    ReleaseDC(0, dc);
}

}  // namespace

Box scrollBarBox(HWND hwnd) {
    const Window* w = find(hwnd);
    if (!w || !(w->style & WS_VSCROLL)) return {};
    const Box r = screenRect(hwnd), c = clientScreen(hwnd);
    const int by = FrameWidths(w->style).left > 0 ? GetSystemMetrics(SM_CYBORDER) : 0;
    return gdi::intersect(Box{c.right, c.top - by, c.right + GetSystemMetrics(SM_CXVSCROLL), c.bottom + by}, r);
}

LRESULT hitTest(HWND hwnd, POINT p) {
    const Window* w = find(hwnd);
    if (!w) return HTNOWHERE;
    const Box r = screenRect(hwnd), c = clientScreen(hwnd);
    if (!gdi::contains({r}, p.x, p.y)) return HTNOWHERE;
    if (gdi::contains({c}, p.x, p.y)) return HTCLIENT;
    if (w->style & WS_THICKFRAME) {
        const int fx = GetSystemMetrics(SM_CXFRAME), fy = GetSystemMetrics(SM_CYFRAME);
        if (!gdi::contains({inset(r, fx, fy)}, p.x, p.y)) {
            // The corners reach SM_CXSIZE along each edge.
            const int corner = GetSystemMetrics(SM_CXSIZE);
            const bool left = p.x < r.left + corner, right = p.x >= r.right - corner;
            const bool top = p.y < r.top + corner, bottom = p.y >= r.bottom - corner;
            if (p.y < r.top + fy) return left ? HTTOPLEFT : right ? HTTOPRIGHT : HTTOP;
            if (p.y >= r.bottom - fy) return left ? HTBOTTOMLEFT : right ? HTBOTTOMRIGHT : HTBOTTOM;
            if (p.x < r.left + fx) return top ? HTTOPLEFT : bottom ? HTBOTTOMLEFT : HTLEFT;
            return top ? HTTOPRIGHT : bottom ? HTBOTTOMRIGHT : HTRIGHT;
        }
    }
    if (gdi::contains({scrollBarBox(hwnd)}, p.x, p.y)) return HTVSCROLL;
    const Caption k = captionOf(hwnd);
    if (gdi::contains({k.band}, p.x, p.y)) {
        if (gdi::contains({k.sys}, p.x, p.y)) return HTSYSMENU;
        if (gdi::contains({k.min}, p.x, p.y)) return HTMINBUTTON;
        if (gdi::contains({k.max}, p.x, p.y)) return HTMAXBUTTON;
        return HTCAPTION;
    }
    return HTBORDER;
}

void drawFrame(HWND hwnd, gdi::Surface& target, const Boxes& region, int dx, int dy) {
    const Window* w = find(hwnd);
    const Box r = screenRect(hwnd);
    // The frame line outside; a sizing frame or a dialog frame between it and an inner line; the
    // caption; the scroll bar.
    gdi::fill(target, region, GetSysColor(COLOR_WINDOWFRAME));
    const int bx = GetSystemMetrics(SM_CXBORDER), by = GetSystemMetrics(SM_CYBORDER);
    const Box inner = inset(r, bx, by);
    const bool active = looksActive(hwnd);
    const bool thick = (w->style & WS_THICKFRAME) != 0;
    const RECT f = FrameWidths(w->style);
    if (thick || f.left > bx) {
        const Box edge = inset(r, f.left - bx, (thick ? GetSystemMetrics(SM_CYFRAME) : GetSystemMetrics(SM_CYDLGFRAME)) - by);
        const int color = thick ? (active ? COLOR_ACTIVEBORDER : COLOR_INACTIVEBORDER)
                                : (active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION);
        gdi::fill(target, gdi::intersect(gdi::subtract({inner.moved(dx, dy)}, edge.moved(dx, dy)), region),
                  GetSysColor(color));
    }
    if ((w->style & WS_CAPTION) == WS_CAPTION) drawCaption(hwnd, target, region, dx, dy);
    if (w->style & WS_VSCROLL) drawScrollBar(hwnd, target, region, dx, dy);
}

void startTrack(HWND hwnd, LRESULT code, POINT p) {
    Window* w = find(hwnd);
    auto& s = state();
    if (!w || s.track.code) return;
    FrameTrack t;
    t.hwnd = hwnd, t.code = code, t.start = p;
    if (code == HTVSCROLL) {
        const BarGeometry g = geometry(*w, scrollBarBox(hwnd));
        t.part = partAt(*w, g, p.y);
        if (t.part == kNoPart) return;
        t.grab = p.y - g.thumbTop;
        t.thumbPos = w->vscroll.pos;
        s.track = t;
        const WPARAM codes[] = {0, SB_LINEUP, SB_LINEDOWN, SB_PAGEUP, SB_PAGEDOWN};
        if (t.part != kThumb) sendScroll(hwnd, codes[t.part], w->vscroll.pos);
        if (s.track.code) takeQueuedInput();
        return;
    }
    if (code != HTCAPTION && !isSizing(code)) return;
    if (isSizing(code) && !(w->style & WS_THICKFRAME)) return;
    t.from = screenRect(hwnd);
    t.outline = t.from;
    invertOutline(t.outline);
    t.drawn = true;
    s.track = t;
    takeQueuedInput();
}

bool feedTrack(UINT message, POINT p) {
    auto& s = state();
    FrameTrack& t = s.track;
    if (!t.code) return false;
    Window* w = find(t.hwnd);
    if (!w) {
        t = FrameTrack{};
        return false;
    }
    const bool release = message == WM_LBUTTONUP;
    if (message != WM_MOUSEMOVE && !release) return true;  // other buttons wait for the left one
    const HWND hwnd = t.hwnd;
    if (t.code == HTVSCROLL) {
        if (t.part == kThumb) {
            const BarGeometry g = geometry(*w, scrollBarBox(hwnd));
            const int pos = positionAt(*w, g, p.y - t.grab);
            if (pos != t.thumbPos || release) {
                t.thumbPos = pos;
                sendScroll(hwnd, release ? SB_THUMBPOSITION : SB_THUMBTRACK, pos);
            }
        }
        if (release) {
            const int pos = find(hwnd) ? find(hwnd)->vscroll.pos : 0;
            s.track = FrameTrack{};
            sendScroll(hwnd, SB_ENDSCROLL, pos);
        }
        return true;
    }
    const Box next = dragged(t, p, w->style);
    if (t.drawn) invertOutline(t.outline);
    t.drawn = false;
    if (!release) {
        t.outline = next;
        invertOutline(t.outline);
        t.drawn = true;
        return true;
    }
    const bool move = t.code == HTCAPTION;
    s.track = FrameTrack{};
    // In the parent's client coordinates for a child.
    int x = next.left, y = next.top;
    if (w->parent) {
        const Box pc = clientScreen(w->parent);
        x -= pc.left, y -= pc.top;
    }
    SetWindowPos(hwnd, 0, x, y, next.right - next.left, next.bottom - next.top,
                 SWP_NOZORDER | SWP_NOACTIVATE | (move ? SWP_NOSIZE : 0));
    return true;
}

// The frame changed: drawn again at once and the client area invalidated; WM_SIZE when asked
// and the client size changed.
void frameChanged(HWND hwnd, std::uint32_t oldStyle, bool sendSize) {
    user::Window* w = user::find(hwnd);
    const std::uint32_t newStyle = w->style;
    w->style = oldStyle;
    const gdi::Box before = user::clientScreen(hwnd);
    w->style = newStyle;
    const gdi::Box after = user::clientScreen(hwnd);
    if (user::shown(hwnd)) {
        SendMessage(hwnd, WM_NCPAINT, 1, 0);
        if (!IsWindow(hwnd)) return;
        user::invalidateScreen(hwnd, {after}, true);
    }
    const int width = after.right - after.left, height = after.bottom - after.top;
    if (sendSize && (width != before.right - before.left || height != before.bottom - before.top))
        SendMessage(hwnd, WM_SIZE, 0,
                    static_cast<LPARAM>(MAKELONG(static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height))));
}

void redrawBar(HWND hwnd) {
    const Window* w = find(hwnd);
    if (w && (w->style & WS_VSCROLL) && (shown(hwnd) || redirected(hwnd))) SendMessage(hwnd, WM_NCPAINT, 1, 0);
}

LPARAM setWindowStyle(HWND hwnd, LPARAM value) {
    // Nothing is painted here: a frame procedure may set a style bit for the length of its own
    // WM_NCPAINT, and SWP_FRAMECHANGED paints a new frame.
    Window* w = find(hwnd);
    if (!w) return 0;
    return static_cast<LPARAM>(std::exchange(w->style, static_cast<std::uint32_t>(value)));
}

}  // namespace user

BOOL ShowScrollBar(HWND hwnd, int bar, BOOL show) {
    user::Window* w = user::find(hwnd);
    if (!w || bar != SB_VERT) return 0;
    const std::uint32_t old = w->style;
    if (show) w->style |= WS_VSCROLL;
    else w->style &= ~WS_VSCROLL;
    if (w->style != old) user::frameChanged(hwnd, old, true);
    return 1;
}

BOOL SetScrollRange(HWND hwnd, int bar, int minPos, int maxPos, BOOL redraw) {
    user::Window* w = user::find(hwnd);
    if (!w || bar != SB_VERT) return 0;
    w->vscroll.min = minPos, w->vscroll.max = maxPos;
    if (maxPos >= minPos) w->vscroll.pos = std::clamp(w->vscroll.pos, minPos, maxPos);
    if (redraw) user::redrawBar(hwnd);
    return 1;
}

BOOL GetScrollRange(HWND hwnd, int bar, int* minPos, int* maxPos) {
    const user::Window* w = user::find(hwnd);
    if (!w || bar != SB_VERT) return 0;
    if (minPos) *minPos = w->vscroll.min;
    if (maxPos) *maxPos = w->vscroll.max;
    return 1;
}

int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw) {
    user::Window* w = user::find(hwnd);
    if (!w || bar != SB_VERT) return 0;
    const int old = w->vscroll.pos;
    w->vscroll.pos = w->vscroll.max >= w->vscroll.min ? std::clamp(pos, w->vscroll.min, w->vscroll.max) : pos;
    if (redraw) user::redrawBar(hwnd);
    return old;
}

int GetScrollPos(HWND hwnd, int bar) {
    const user::Window* w = user::find(hwnd);
    return w && bar == SB_VERT ? w->vscroll.pos : 0;
}

}  // namespace plat
