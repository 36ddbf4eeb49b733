// GDI handles, device contexts, bitmaps, the device table and the screen framebuffer.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <utility>

#include "platform/gdi/state.h"
#include "platform/kernel/handles.h"
#include "platform/user/user.h"

namespace plat {
namespace gdi {
namespace {

// Replaces the whole table, so a capability set earlier is lost; an index not listed here reads as
// 0 through cap().
void defaultCaps(std::map<int, int>& caps) {
    // 640 x 480 pixels at 96 dots per inch is 169 x 127 mm.
    caps = {{HORZSIZE, 169}, {VERTSIZE, 127}, {HORZRES, 640},    {VERTRES, 480},   {BITSPIXEL, 24},
            {PLANES, 1},     {NUMCOLORS, -1}, {LOGPIXELSX, 96}, {LOGPIXELSY, 96},
            // RC_BITBLT | RC_BITMAP64 | RC_DI_BITMAP | RC_STRETCHBLT
            {RASTERCAPS, 0x0001 | 0x0008 | 0x0080 | 0x0800}};
}

// Bytes of one row of a device bitmap: padded to 16 bits.
int widthBytes(int width, int bits) { return ((width * bits + 15) / 16) * 2; }

}  // namespace

// Built on first use with the default capabilities already in place, so no lookup can meet an
// empty table. The screen's pixels are not made here but by the first call to screen().
State& state() {
    static State s = [] {
        State init;
        defaultCaps(init.caps);
        return init;
    }();
    return s;
}

// The entry in kinds is what SelectObject and DeleteObject later use to tell what a handle is.
// Answers 0 when no handle could be allocated, and callers must check that before storing an
// object under it.
HGDIOBJ newHandle(Kind kind) {
    const HGDIOBJ h = allocHandle(kind == Kind::Dc ? HandleKind::Dc : HandleKind::Gdi);
    if (h) state().kinds[h] = kind;
    return h;
}

// Only a handle still listed in kinds reaches the kernel's handle table, so releasing one twice
// does nothing the second time.
void freeHandle(HGDIOBJ h) {
    if (state().kinds.erase(h)) plat::freeHandle(h);
}

int cap(int index) {
    auto& caps = state().caps;
    auto it = caps.find(index);
    return it == caps.end() ? 0 : it->second;
}

// The pointer leads into the DC table itself: changes through it are permanent, and it must not be
// used after DeleteDC has erased the entry.
Dc* dc(HDC h) {
    auto it = state().dcs.find(h);
    return it == state().dcs.end() ? nullptr : &it->second;
}

Bitmap* bitmap(HBITMAP h) {
    auto it = state().bitmaps.find(h);
    return it == state().bitmaps.end() ? nullptr : &it->second;
}

// Compares the framebuffer with the HORZRES and VERTRES capabilities on each call and rebuilds it
// when they differ. A changed capability therefore takes effect at the next call, which wipes all
// pixels to the background colour and damages the whole area. Sizes are held to 1 to 4096, so a
// capability of 0 still gives one pixel.
Surface& screen() {
    auto& s = state();
    const int w = std::clamp(cap(HORZRES), 1, 4096), h = std::clamp(cap(VERTRES), 1, 4096);
    if (s.screen.width != w || s.screen.height != h) {
        s.screen.width = w, s.screen.height = h, s.screen.bits = 24;
        s.screen.px.assign(static_cast<std::size_t>(w) * h, GetSysColor(COLOR_BACKGROUND));
        damage({0, 0, w, h});
    }
    return s.screen;
}

// An explicit target wins over the DC's type. A memory DC is resolved through its bitmap handle at
// each call, so selecting another bitmap redirects drawing at once. Null means nothing can be
// drawn on, as with information contexts, and callers must check for it.
Surface* surfaceOf(Dc& d) {
    if (d.type == Dc::Info) return nullptr;
    if (d.target) return d.target;
    if (d.type != Dc::Memory) return &screen();
    Bitmap* b = bitmap(d.bitmap);
    return b ? &b->surface : nullptr;
}

// The clip is in surface coordinates, not relative to the origin, and is cut to the surface here.
// A null target means the screen, and a window handle of 0 makes a screen DC instead of a window
// DC.
HDC makeScreenDc(HWND hwnd, int originX, int originY, Boxes clip, Surface* target) {
    const HDC h = newHandle(Kind::Dc);
    if (!h) return 0;
    Dc d;
    d.type = hwnd ? Dc::Window : Dc::Screen;
    d.hwnd = hwnd;
    d.originX = originX, d.originY = originY;
    d.target = target;
    const Surface& s = target ? *target : screen();
    d.clip = intersect(clip, Box{0, 0, s.width, s.height});
    d.font = state().stockFont;
    state().dcs[h] = d;
    return h;
}

// Boxes are in surface coordinates. A monochrome surface knows only black and white, so every
// colour but pure white is stored as black. Only filling the screen itself reports damage.
void fill(Surface& s, const Boxes& boxes, COLORREF color) {
    if (s.bits == 1) color = color == RGB(255, 255, 255) ? color : 0;
    for (const Box& raw : boxes) {
        const Box b = intersect(raw, Box{0, 0, s.width, s.height});
        for (int y = b.top; y < b.bottom; ++y)
            std::fill_n(&s.at(b.left, y), b.right - b.left, color);
        if (&s == &state().screen) damage(b);
    }
}

// The rectangle is moved by the DC's origin before it meets the clip, because the clip is kept in
// surface coordinates.
void fillRect(Dc& d, const Box& r, COLORREF color) {
    Surface* s = surfaceOf(d);
    if (!s) return;
    fill(*s, intersect(d.clip, r.moved(d.originX, d.originY)), color);
}

// Answers false when the point falls outside the surface or the clip, which SetPixel passes on as
// its failure value.
bool plot(Dc& d, int x, int y, COLORREF color) {
    Surface* s = surfaceOf(d);
    const int sx = x + d.originX, sy = y + d.originY;
    if (!s || !s->inside(sx, sy) || !contains(d.clip, sx, sy)) return false;
    s->at(sx, sy) = s->bits == 1 ? (color == RGB(255, 255, 255) ? color : 0) : (color & 0xFFFFFF);
    if (s == &state().screen) damage({sx, sy, sx + 1, sy + 1});
    return true;
}

namespace {

// Each side must be 1 to 32767, which also fits the 16-bit fields GetObject fills. An 8192 x 8192
// bitmap is exactly 1 << 26 pixels and passes; one more column is refused. Pixels start out black.
HBITMAP newBitmap(int width, int height, int bits) {
    if (width < 1 || height < 1 || width > 32767 || height > 32767) return 0;
    if (static_cast<long long>(width) * height > (1LL << 26)) return 0;  // 64 M pixels at most
    const HBITMAP h = newHandle(Kind::Bitmap);
    if (!h) return 0;
    Bitmap b;
    b.surface.width = width, b.surface.height = height, b.surface.bits = bits;
    b.surface.px.assign(static_cast<std::size_t>(width) * height, 0);
    state().bitmaps[h] = std::move(b);
    return h;
}

// One 1 x 1 monochrome bitmap, made on demand and shared by every new memory DC.
HBITMAP stockBitmap() {
    auto& s = state();
    if (!s.stockBitmap) s.stockBitmap = newBitmap(1, 1, 1);
    return s.stockBitmap;
}

}  // namespace
}  // namespace gdi

using gdi::state;

// The capabilities are common to all DCs; the handle only has to be a live one.
int GetDeviceCaps(HDC hdc, int index) { return gdi::dc(hdc) ? gdi::cap(index) : 0; }

// Accepts only the DISPLAY driver, in any letter case. The context has no surface, so it serves
// for queries and attributes while drawing and GetPixel fail on it.
HDC CreateIC(const char* driver, const char*, const char*, const void*) {
    if (!driver || strcasecmp(driver, "DISPLAY") != 0) return 0;
    const HDC h = gdi::newHandle(gdi::Kind::Dc);
    if (!h) return 0;
    gdi::Dc d;
    d.type = gdi::Dc::Info;
    d.font = state().stockFont;
    state().dcs[h] = d;
    return h;
}

HDC GetDC(HWND hwnd);  // platform/user/paint.cpp

// Clearing selectedIn frees the bitmap to be selected into another DC; it must happen while the DC
// entry still exists, since the bitmap's handle is read from it.
bool DeleteDC(HDC hdc) {
    gdi::Dc* d = gdi::dc(hdc);
    if (!d || d->owned) return false;
    if (gdi::Bitmap* b = gdi::bitmap(d->bitmap)) b->selectedIn = 0;
    state().dcs.erase(hdc);
    gdi::freeHandle(hdc);
    return true;
}

// Memory and information contexts are refused here and must go through DeleteDC.
int ReleaseDC(HWND, HDC hdc) {
    gdi::Dc* d = gdi::dc(hdc);
    if (!d || d->type == gdi::Dc::Memory || d->type == gdi::Dc::Info) return 0;
    if (d->owned) return 1;  // a window's own DC lives as long as the window
    return DeleteDC(hdc) ? 1 : 0;
}

// A handle of 0 is accepted, but a nonzero one must be a live DC. The new DC starts with the
// shared monochrome bitmap, so a bitmap made compatible with it before another is selected is
// monochrome too.
HDC CreateCompatibleDC(HDC hdc) {
    if (hdc && !gdi::dc(hdc)) return 0;
    const HBITMAP stock = gdi::stockBitmap();
    const HDC h = gdi::newHandle(gdi::Kind::Dc);
    if (!h) return 0;
    gdi::Dc d;
    d.type = gdi::Dc::Memory;
    d.bitmap = stock;
    // As large as the largest bitmap side allowed, so the clip need not change when a bitmap is
    // selected; the surface's own bounds still limit drawing.
    d.clip = {gdi::Box{0, 0, 32767, 32767}};
    d.font = state().stockFont;
    state().dcs[h] = d;
    return h;
}

// Only MM_TEXT is supported. As with the other mode setters, the previous value is the result and
// 0 means failure.
int SetMapMode(HDC hdc, int mode) {
    gdi::Dc* d = gdi::dc(hdc);
    if (!d || mode != MM_TEXT) return 0;
    return std::exchange(d->mapMode, mode);
}
int GetMapMode(HDC hdc) {
    gdi::Dc* d = gdi::dc(hdc);
    return d ? d->mapMode : 0;
}
int SetStretchBltMode(HDC hdc, int mode) {
    gdi::Dc* d = gdi::dc(hdc);
    if (!d || mode < BLACKONWHITE || mode > COLORONCOLOR) return 0;
    return std::exchange(d->stretchMode, mode);
}
int GetStretchBltMode(HDC hdc) {
    gdi::Dc* d = gdi::dc(hdc);
    return d ? d->stretchMode : 0;
}
// Dropping the top byte keeps 0xFFFFFFFF from ever being a stored colour, so it stays an
// unambiguous failure value.
COLORREF SetTextColor(HDC hdc, COLORREF color) {
    gdi::Dc* d = gdi::dc(hdc);
    return d ? std::exchange(d->text, color & 0xFFFFFF) : 0xFFFFFFFF;
}
COLORREF GetTextColor(HDC hdc) {
    gdi::Dc* d = gdi::dc(hdc);
    return d ? d->text : 0xFFFFFFFF;
}
// This colour also steers blits between surface kinds: going from colour to monochrome, source
// pixels equal to it become white and all others black; going the other way, white pixels take the
// destination's background colour.
COLORREF SetBkColor(HDC hdc, COLORREF color) {
    gdi::Dc* d = gdi::dc(hdc);
    return d ? std::exchange(d->bk, color & 0xFFFFFF) : 0xFFFFFFFF;
}
COLORREF GetBkColor(HDC hdc) {
    gdi::Dc* d = gdi::dc(hdc);
    return d ? d->bk : 0xFFFFFFFF;
}
int SetBkMode(HDC hdc, int mode) {
    gdi::Dc* d = gdi::dc(hdc);
    if (!d || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
    return std::exchange(d->bkMode, mode);
}
int GetBkMode(HDC hdc) {
    gdi::Dc* d = gdi::dc(hdc);
    return d ? d->bkMode : 0;
}

// Both font indexes share one handle, created at the first request; other indexes are left to
// stockObject.
HGDIOBJ GetStockObject(int index) {
    if (index != SYSTEM_FONT && index != DEVICE_DEFAULT_FONT) return gdi::stockObject(index);
    auto& s = state();
    if (!s.stockFont) {
        s.stockFont = gdi::newHandle(gdi::Kind::Font);
        s.fonts[s.stockFont] = gdi::Font{};
    }
    return s.stockFont;
}

// The handle's recorded kind decides which slot of the DC is replaced. The previous object is the
// result, so that callers can put it back; 0 means nothing changed.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object) {
    gdi::Dc* d = gdi::dc(hdc);
    auto& s = state();
    if (!d) return 0;
    auto k = s.kinds.find(object);
    if (k == s.kinds.end()) return 0;
    switch (k->second) {
        case gdi::Kind::Font: {
            // A slot still at 0 is reported as the matching stock object, which gives the caller a
            // real handle to restore later.
            const HFONT before = d->font ? d->font : static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
            d->font = object;
            return before;
        }
        case gdi::Kind::Pen: {
            const HPEN before = d->pen ? d->pen : static_cast<HPEN>(GetStockObject(BLACK_PEN));
            d->pen = object;
            return before;
        }
        case gdi::Kind::Brush: {
            const HBRUSH before = d->brush ? d->brush : static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
            d->brush = object;
            return before;
        }
        case gdi::Kind::Bitmap: {
            if (d->type != gdi::Dc::Memory) return 0;
            gdi::Bitmap* b = gdi::bitmap(object);
            // A bitmap may be in one DC at a time. The stock bitmap is exempt because many memory
            // DCs hold it at once.
            if (b->selectedIn && b->selectedIn != hdc && object != s.stockBitmap) return 0;
            const HBITMAP before = d->bitmap;
            // The old bitmap is released before the new one is marked: when the same bitmap is
            // selected again, the reverse order would leave it unmarked while still in the DC.
            if (gdi::Bitmap* old = gdi::bitmap(before)) old->selectedIn = 0;
            if (object != s.stockBitmap) b->selectedIn = hdc;
            d->bitmap = object;
            return before;
        }
        default: return 0;
    }
}

namespace gdi {
namespace {

// The DC holding the object, 0 when none does.
HDC holderOf(HGDIOBJ object, Kind kind) {
    for (const auto& [h, d] : state().dcs) {
        if (kind == Kind::Font && d.font == object) return h;
        if (kind == Kind::Pen && d.pen == object) return h;
        if (kind == Kind::Brush && d.brush == object) return h;
        if (kind == Kind::Bitmap && d.bitmap == object) return h;
    }
    return 0;
}

const char* kindName(Kind kind) {
    switch (kind) {
        case Kind::Bitmap: return "bitmap";
        case Kind::Font: return "font";
        case Kind::Pen: return "pen";
        case Kind::Brush: return "brush";
        default: return "DC";
    }
}

std::string describe(HGDIOBJ h, Kind kind) {
    char text[48];
    std::snprintf(text, sizeof text, "%s 0x%04X", kindName(kind), static_cast<unsigned>(h));
    return text;
}

}  // namespace
}  // namespace gdi

// DCs are refused, as they belong to DeleteDC, and deleting a stock object succeeds without doing
// anything.
BOOL DeleteObject(HGDIOBJ object) {
    auto& s = state();
    auto k = s.kinds.find(object);
    if (k == s.kinds.end() || k->second == gdi::Kind::Dc) return 0;
    if (gdi::isStock(object)) return 1;
    const gdi::Kind kind = k->second;
    // An object still held by a DC survives, and the attempt is recorded for gdiFaults(), for
    // example as "deleted pen 0x0012 selected into DC 0x0034".
    if (const HDC holder = gdi::holderOf(object, kind)) {
        char text[32];
        std::snprintf(text, sizeof text, " selected into DC 0x%04X", static_cast<unsigned>(holder));
        s.faults.push_back("deleted " + gdi::describe(object, kind) + text);
        return 0;
    }
    switch (kind) {
        case gdi::Kind::Bitmap: s.bitmaps.erase(object); break;
        case gdi::Kind::Font: s.fonts.erase(object); break;
        case gdi::Kind::Pen: s.pens.erase(object); break;
        case gdi::Kind::Brush: s.brushes.erase(object); break;
        default: return 0;
    }
    gdi::freeHandle(object);
    return 1;
}

// A memory DC passes on the depth of its selected bitmap; any other DC gives 24 bits.
HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height) {
    gdi::Dc* d = gdi::dc(hdc);
    if (!d) return 0;
    int bits = 24;
    if (d->type == gdi::Dc::Memory)
        if (gdi::Bitmap* b = gdi::bitmap(d->bitmap)) bits = b->surface.bits;
    return gdi::newBitmap(width, height, bits);
}

namespace gdi {
namespace {

// A device bitmap from rows of packed bits stride bytes apart, top row first.
HBITMAP bitmapFromRows(int width, int height, int bitsPerPixel, const void* bits, long stride) {
    const HBITMAP h = newBitmap(width, height, bitsPerPixel);
    if (!h || !bits) return h;
    Surface& s = bitmap(h)->surface;
    const auto* p = static_cast<const std::uint8_t*>(bits);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = p + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
        for (int x = 0; x < width; ++x) {
            // The highest bit of a byte is the leftmost pixel: x = 10 reads byte 1 shifted right
            // by 5. In 24-bit rows the bytes run blue, green, red.
            if (bitsPerPixel == 1) s.at(x, y) = (row[x / 8] >> (7 - x % 8)) & 1 ? RGB(255, 255, 255) : 0;
            else s.at(x, y) = RGB(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
        }
    }
    return h;
}

}  // namespace
}  // namespace gdi

// Rows are taken as padded to 16 bits: 17 monochrome pixels occupy 4 bytes, and 3 colour pixels
// occupy 10.
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits) {
    if (planes != 1 || (bitsPerPixel != 1 && bitsPerPixel != 24)) return 0;
    return gdi::bitmapFromRows(width, height, bitsPerPixel, bits, gdi::widthBytes(width, bitsPerPixel));
}

HBITMAP CreateBitmapIndirect(const BITMAP* bm) {
    if (!bm || bm->bmPlanes != 1 || (bm->bmBitsPixel != 1 && bm->bmBitsPixel != 24)) return 0;
    // The caller's stride is used as given, but it must cover the packed pixels: 10 monochrome
    // pixels need 2 bytes. Without bits the stride is never used, so it is not checked.
    const long rowBytes = (static_cast<long>(bm->bmWidth) * bm->bmBitsPixel + 7) / 8;
    if (bm->bmBits && bm->bmWidthBytes < rowBytes) return 0;
    return gdi::bitmapFromRows(bm->bmWidth, bm->bmHeight, bm->bmBitsPixel, bm->bmBits, bm->bmWidthBytes);
}

// Answers for bitmaps only; other objects, and buffers smaller than a BITMAP, give 0.
int GetObject(HGDIOBJ object, int size, void* out) {
    gdi::Bitmap* b = gdi::bitmap(object);
    if (!b || !out || size < static_cast<int>(sizeof(BITMAP))) return 0;
    BITMAP bm;
    bm.bmWidth = static_cast<std::int16_t>(b->surface.width);
    bm.bmHeight = static_cast<std::int16_t>(b->surface.height);
    bm.bmWidthBytes = static_cast<std::int16_t>(gdi::widthBytes(b->surface.width, b->surface.bits));
    bm.bmPlanes = 1;
    bm.bmBitsPixel = static_cast<std::uint8_t>(b->surface.bits);
    std::memcpy(out, &bm, sizeof bm);
    return sizeof bm;
}

COLORREF GetPixel(HDC hdc, int x, int y) {
    gdi::Dc* d = gdi::dc(hdc);
    gdi::Surface* s = d ? gdi::surfaceOf(*d) : nullptr;
    const int sx = x + (d ? d->originX : 0), sy = y + (d ? d->originY : 0);
    if (!s || !s->inside(sx, sy) || !gdi::contains(d->clip, sx, sy)) return 0xFFFFFFFF;
    return s->at(sx, sy);
}

COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color) {
    gdi::Dc* d = gdi::dc(hdc);
    if (!d || !gdi::plot(*d, x, y, color)) return 0xFFFFFFFF;
    // Reading back gives the colour actually stored, so red set on a monochrome surface answers 0.
    return GetPixel(hdc, x, y);
}

namespace test {

void resetGdi() {
    auto& s = state();
    s.dcs.clear();
    s.bitmaps.clear();
    s.fonts.clear();
    s.pens.clear();
    s.brushes.clear();
    s.stock.clear();
    s.faults.clear();
    s.fontLog.clear();
    s.textLog.clear();
    s.logging = true;
    // The kernel's freeHandle is called directly because gdi::freeHandle would erase from kinds
    // while this loop walks it.
    for (const auto& [h, kind] : s.kinds) plat::freeHandle(h);
    s.kinds.clear();
    // Zeroed so that the next request makes new stock objects instead of handing out released
    // handles.
    s.stockFont = 0;
    s.stockBitmap = 0;
    gdi::defaultCaps(s.caps);
    // Discarding the surface after the capabilities are restored lets screen() rebuild it at the
    // default size.
    s.screen = {};
    gdi::screen();
}

// A new screen size takes hold only when screen() next runs.
void setDeviceCap(int index, int value) { state().caps[index] = value; }
void resetDeviceCaps() { gdi::defaultCaps(state().caps); }
// Counts information contexts only, not DCs on windows, the screen or bitmaps.
unsigned liveDisplayDCs() {
    unsigned n = 0;
    for (const auto& [h, d] : state().dcs) n += d.type == gdi::Dc::Info;
    return n;
}

// Stock objects are left out, so the counts return to zero once a caller has deleted all it
// created.
GdiCounts gdiCounts() {
    auto& s = state();
    GdiCounts c;
    c.dcs = s.dcs.size();
    c.bitmaps = s.bitmaps.size() - (s.stockBitmap ? 1 : 0);
    c.fonts = s.fonts.size() - (s.stockFont ? 1 : 0);
    for (const auto& [h, p] : s.pens) c.pens += !gdi::isStock(h);
    for (const auto& [h, b] : s.brushes) c.brushes += !gdi::isStock(h);
    return c;
}

std::vector<std::string> gdiLeaks() {
    std::vector<std::string> out;
    for (const auto& [h, kind] : state().kinds)
        if (!gdi::isStock(h)) out.push_back(gdi::describe(h, kind));
    return out;
}

const std::vector<std::string>& gdiFaults() { return state().faults; }

const std::vector<LOGFONT>& fontLog() { return state().fontLog; }

}  // namespace test
}  // namespace plat
