// The drawing surface, wrapped text and the 3-D frame of icon bitmaps.
#include "iconbar/surface.h"

#include <cstring>

#include "iconbar/manager.h"
#include "iconbar/memory.h"
#include "platform/resources/resources.h"

using namespace plat;

namespace mrvicn {

namespace {

// Drawing calls go through one record that pairs a device context with the brush and pen last
// selected into it. createSurface obtains the context and initSurface prepares it; both must run
// before any drawing, and releaseSurface ends the cycle. The colour setters compare with the
// cached values first and touch the context only on a change. Coordinates are shifted by the
// record's origin just before each drawing call, except in scrollSurface, and in draw3DFrame,
// which works on a bare context.
constexpr int kFaceBuffer = 31;
constexpr int kPitchAndFamily = 0x22;  // variable pitch, swiss family

// The stock brush of a named colour, or -1.
int stockBrushOf(std::uint32_t colour) {
    switch (colour) {
    case kBlack: return BLACK_BRUSH;
    case kGray: return GRAY_BRUSH;
    case kLightGray: return LTGRAY_BRUSH;
    case kWhite: return WHITE_BRUSH;
    default: return -1;
    }
}

// Selects object, own when the surface made it, in place of the surface's own object held; the
// one held is deleted once out of the context. False (a new own object deleted) when the
// selection fails.
bool selectReplacing(HDC dc, HGDIOBJ object, HGDIOBJ own, HGDIOBJ& held) {
    // The new object goes in first because GDI does not delete a brush or pen that is still
    // selected. With a stock object own is 0, so held becomes 0 and the stock object is never
    // deleted through it.
    if (!SelectObject(dc, object)) {
        if (own) DeleteObject(own);
        return false;
    }
    if (held) DeleteObject(held);
    held = own;
    return true;
}

}  // namespace

DrawingSurface* createSurface(HWND window) {
    auto* s = moduleNew<DrawingSurface>();
    if (!s) return nullptr;
    s->window = window;
    s->painting = 0;
    s->dc = GetDC(window);
    // Needs the context from GetDC already stored, since the font is measured for it and selected
    // into it.
    initSurface(s);
    s->originX = s->originY = 0;
    return s;
}

// Resets ownBrush and ownPen without deleting them, so it belongs on a surface that owns neither.
void initSurface(DrawingSurface* s) {
    char face[kFaceBuffer] = {};
    LoadString(moduleState().instance, kStringFontFace, face, kFaceBuffer);
    // A negative height asks for character height rather than cell height. The division drops the
    // fraction: 96 dots per inch give -6, 120 give -7.
    const int height = -GetDeviceCaps(s->dc, LOGPIXELSY) / 16;
    const HFONT font = CreateFont(height, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, kPitchAndFamily, face);
    // The record keeps no font handle; the context alone holds it until releaseSurface swaps it
    // out.
    if (font && !SelectObject(s->dc, font)) DeleteObject(font);
    SetTextAlign(s->dc, TA_LEFT | TA_TOP);
    s->brushColour = s->penColour = kNoColour;
    s->ownBrush = s->ownPen = 0;
    s->penStyle = 0;
    SetStretchBltMode(s->dc, COLORONCOLOR);
}

void releaseSurface(DrawingSurface* s, unsigned flags) {
    if (!s) return;
    if (s->dc && (s->window == 0 || IsWindow(s->window))) {
        // SelectObject answers the font it displaces, which is how the surface's font is found
        // again for deletion.
        const HGDIOBJ font = SelectObject(s->dc, GetStockObject(DEVICE_DEFAULT_FONT));
        if (font) DeleteObject(font);  // a stock font stays
        SelectObject(s->dc, GetStockObject(WHITE_PEN));
        SelectObject(s->dc, GetStockObject(WHITE_BRUSH));
        ReleaseDC(s->window, s->dc);
    }
    if (s->ownBrush) DeleteObject(s->ownBrush);
    if (s->ownPen) DeleteObject(s->ownPen);
    // With these fields and the context cleared, a second call on a record that was not freed
    // finds nothing left to release.
    s->ownBrush = s->ownPen = 0;
    s->brushColour = s->penColour = kNoColour;
    s->dc = 0;
    if (flags & kFreeSurface) moduleDelete(s);
}

// The sums are stored in 16 bits, so the origin must stay within -32768 to 32767.
POINT moveOrigin(DrawingSurface* s, int dx, int dy) {
    const POINT old{s->originX, s->originY};
    s->originX = static_cast<std::int16_t>(s->originX + dx);
    s->originY = static_cast<std::int16_t>(s->originY + dy);
    return old;
}

void clearOrigin(DrawingSurface* s) { s->originX = s->originY = 0; }

void setBrushColour(DrawingSurface* s, std::uint32_t colour) {
    if (s->brushColour == colour) return;
    const int stock = stockBrushOf(colour);
    HBRUSH own = 0;
    HBRUSH brush;
    // WHITE_BRUSH is index 0, so the test must accept zero.
    if (stock >= 0) {
        brush = GetStockObject(stock);
    } else {
        brush = own = CreateSolidBrush(colour);
        if (!brush) return;  // the old brush stays selected and cached
    }
    if (!selectReplacing(s->dc, brush, own, s->ownBrush)) return;
    s->brushColour = colour;
}

// Lets surfaceRectangle draw an outline without filling it. Resetting the cached colour makes the
// next setBrushColour select a real brush again.
void selectNullBrush(DrawingSurface* s) {
    SelectObject(s->dc, GetStockObject(NULL_BRUSH));
    if (s->ownBrush) DeleteObject(s->ownBrush);
    s->ownBrush = 0;
    s->brushColour = kNoColour;
}

void setPen(DrawingSurface* s, std::uint32_t colour, int style) {
    // Style counts as well as colour: a dashed black pen after a solid black one is a change, and
    // it is created rather than taken from stock.
    if (s->penColour == colour && s->penStyle == style) return;
    HPEN own = 0;
    HPEN pen;
    if (style == PS_SOLID && colour == kBlack) {
        pen = GetStockObject(BLACK_PEN);
    } else if (style == PS_SOLID && colour == kWhite) {
        pen = GetStockObject(WHITE_PEN);
    } else {
        // Width 0 gives a line one pixel wide.
        pen = own = CreatePen(style, 0, colour);
        if (!pen) return;
    }
    if (!selectReplacing(s->dc, pen, own, s->ownPen)) return;
    s->penColour = colour;
    s->penStyle = static_cast<std::uint16_t>(style);
}

void surfaceMoveTo(DrawingSurface* s, int x, int y) { MoveTo(s->dc, x + s->originX, y + s->originY); }

void surfaceLineTo(DrawingSurface* s, int x, int y) { LineTo(s->dc, x + s->originX, y + s->originY); }

void surfaceRectangle(DrawingSurface* s, int left, int top, int right, int bottom) {
    Rectangle(s->dc, left + s->originX, top + s->originY, right + s->originX, bottom + s->originY);
}

void surfacePatBlt(DrawingSurface* s, int x, int y, int width, int height) {
    PatBlt(s->dc, x + s->originX, y + s->originY, width, height, PATCOPY);
}

int surfaceVisible(const DrawingSurface* s, const RECT& r) {
    if (!s->painting) return 1;
    RECT shifted = r;
    // The paint rectangle is in window coordinates, so the cell's rectangle is shifted before
    // comparing. With origin x 40, a cell from 0 to 32 becomes 40 to 72 and misses a paint that
    // starts at 80.
    OffsetRect(&shifted, s->originX, s->originY);
    RECT common;
    if (!IntersectRect(&common, &shifted, &s->paint.rcPaint)) return 0;
    return RectVisible(s->dc, &shifted) ? 1 : 0;
}

int surfaceBlit(DrawingSurface* s, int x, int y, HBITMAP bitmap, int width, int height, int sx, int sy) {
    const HDC mem = CreateCompatibleDC(s->dc);
    if (!mem) return 0;
    const HGDIOBJ old = SelectObject(mem, bitmap);
    if (!old) {
        DeleteDC(mem);
        return 0;
    }
    BitBlt(s->dc, x + s->originX, y + s->originY, width, height, mem, sx, sy, SRCCOPY);
    // Puts the original bitmap back so that the caller's bitmap is no longer held by a context.
    SelectObject(mem, old);
    DeleteDC(mem);
    return 1;
}

void surfaceDrawText(DrawingSurface* s, const char* text, const RECT& r) { drawWrappedText(s, text, r); }

void scrollSurface(DrawingSurface* s, int dx, int dy) {
    ScrollWindow(s->window, dx, dy, nullptr, nullptr);
    UpdateWindow(s->window);
}

void drawWrappedText(DrawingSurface* s, const char* text, const RECT& rect) {
    if (!text) return;
    const HDC dc = s->dc;
    const int left = rect.left + s->originX;
    const int top = rect.top + s->originY;
    const int width = rect.right - rect.left;
    const int n = static_cast<int>(std::strlen(text));
    const int oldMode = SetBkMode(dc, TRANSPARENT);
    // The extent packs the width in the low 16 bits and the height in the high 16.
    auto extentOf = [&](int from, int count) { return static_cast<int>(GetTextExtent(dc, text + from, count) & 0xFFFF); };

    const std::uint32_t whole = GetTextExtent(dc, text, n);
    if (static_cast<int>(whole & 0xFFFF) <= width) {
        // Centred; a rectangle lower than the text leaves it overhanging both edges alike.
        const int h = static_cast<int>(whole >> 16);
        TextOut(dc, left, top + (rect.bottom - rect.top - h) / 2, text, n);
    } else {
        TEXTMETRIC tm;
        GetTextMetrics(dc, &tm);
        const int step = tm.tmHeight - tm.tmDescent - 1;
        int y = top;
        int start = 0;
        while (start < n) {
            int end = -1;  // the end of the words the line takes; the first one always goes
            // Tries one more word each round. At 10 units a character and width 100, "aaa bbb ccc"
            // measures 30, then 70, then 110, so end stays at 7, the line is "aaa bbb" and the
            // next starts at 8.
            for (int pos = start;;) {
                const char* blank = static_cast<const char*>(std::memchr(text + pos, ' ', static_cast<std::size_t>(n - pos)));
                const int wordEnd = blank ? static_cast<int>(blank - text) : n;
                if (end >= 0 && extentOf(start, wordEnd - start) >= width) break;
                end = wordEnd;
                if (wordEnd >= n) break;
                pos = wordEnd + 1;
            }
            TextOut(dc, left, y, text + start, end - start);
            if (end >= n) break;
            start = end + 1;  // one character after the blank that ended the line
            y += step;
        }
    }
    SetBkMode(dc, oldMode);
}

// LineTo leaves out its end point, so the gray edge line runs to -1 to colour column 0. At 32 by
// 32 the white top line stops at column 30, leaving the corner (31, 0) gray.
void draw3DFrame(HDC dc, int w, int h) {
    const HPEN gray = CreatePen(PS_SOLID, 1, kGray);
    const HGDIOBJ old = SelectObject(dc, gray);
    MoveTo(dc, w - 2, 1);
    LineTo(dc, w - 2, h - 2);
    LineTo(dc, 0, h - 2);
    MoveTo(dc, w - 1, 0);
    LineTo(dc, w - 1, h - 1);
    LineTo(dc, -1, h - 1);
    SelectObject(dc, GetStockObject(WHITE_PEN));
    MoveTo(dc, 0, h - 2);
    LineTo(dc, 0, 0);
    LineTo(dc, w - 1, 0);
    // The gray pen is already out of the context here, so it can be deleted; black stands in when
    // no earlier pen was answered.
    SelectObject(dc, old ? old : GetStockObject(BLACK_PEN));
    if (gray) DeleteObject(gray);
}

}  // namespace mrvicn
