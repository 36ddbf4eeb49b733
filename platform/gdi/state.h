// The drawing system's state, one per process, shared by its files.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/gdi/rects.h"
#include "platform/gdi/testapi.h"

namespace plat::gdi {

// Pixels as COLORREF values, rows top first; a 1-bit surface holds only black and white.
struct Surface {
    int width = 0, height = 0;
    int bits = 24;
    std::vector<COLORREF> px;
    bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
    COLORREF at(int x, int y) const { return px[static_cast<std::size_t>(y) * width + x]; }
    COLORREF& at(int x, int y) { return px[static_cast<std::size_t>(y) * width + x]; }
};

enum class Kind : std::uint8_t { Dc, Bitmap, Font, Pen, Brush };

struct Bitmap {
    Surface surface;
    HDC selectedIn = 0;
};

struct Font {
    LOGFONT lf;
};

struct Pen {
    int style = PS_SOLID;  // PS_SOLID, PS_DOT or PS_NULL
    COLORREF color = 0;
};

struct Brush {
    bool null = false;  // BS_NULL: draws nothing
    COLORREF color = 0;
};

struct Dc {
    enum Type { Screen, Window, Memory, Info } type = Screen;
    HWND hwnd = 0;
    int originX = 0, originY = 0;  // where the DC's (0, 0) lies on its surface
    Boxes clip;                    // surface coordinates
    HBITMAP bitmap = 0;            // memory DCs
    HFONT font = 0;
    HPEN pen = 0;                  // 0: the stock black pen
    HBRUSH brush = 0;              // 0: the stock white brush
    int rop2 = R2_COPYPEN;
    POINT pos;                     // the current position of MoveTo and LineTo
    COLORREF text = RGB(0, 0, 0);
    COLORREF bk = RGB(255, 255, 255);
    int bkMode = OPAQUE;
    int mapMode = MM_TEXT;
    int stretchMode = BLACKONWHITE;
    UINT textAlign = 0;            // TA_* of SetTextAlign
    Surface* target = nullptr;     // a window DC drawing into a scratch surface instead of the screen
    bool owned = false;            // a window's own DC (CS_OWNDC): ReleaseDC keeps it
};

struct State {
    std::map<HGDIOBJ, Kind> kinds;
    std::map<HDC, Dc> dcs;
    std::map<HBITMAP, Bitmap> bitmaps;
    std::map<HFONT, Font> fonts;
    std::map<HPEN, Pen> pens;
    std::map<HBRUSH, Brush> brushes;
    std::map<int, HGDIOBJ> stock;    // stock objects by their index, made at first use
    std::vector<std::string> faults; // misuse seen (a selected object deleted, ...)
    HFONT stockFont = 0;
    HBITMAP stockBitmap = 0;         // the 1 x 1 monochrome bitmap of a new memory DC
    Surface screen;
    std::map<int, int> caps;
    // The fonts made and the text drawn, kept only once a test has reset the layer (a program
    // never does), so a program's drawing does not grow them without end.
    bool logging = false;
    std::vector<LOGFONT> fontLog;
    std::vector<test::DrawnText> textLog;
};
State& state();

// A new handle of the kind, or 0 when all are held.
HGDIOBJ newHandle(Kind kind);
void freeHandle(HGDIOBJ h);
// An entry of the device table.
int cap(int index);
Dc* dc(HDC h);
Bitmap* bitmap(HBITMAP h);
// The surface the DC draws on: the screen, or its bitmap's.
Surface* surfaceOf(Dc& d);
// The screen framebuffer, sized to the display (filled with the desktop colour when it is made).
Surface& screen();
// A DC on the screen (or on target) with (0, 0) at (originX, originY) and drawing clipped to clip.
HDC makeScreenDc(HWND hwnd, int originX, int originY, Boxes clip, Surface* target = nullptr);
// Fills the boxes of the surface (surface coordinates) with a colour.
void fill(Surface& s, const Boxes& boxes, COLORREF color);
// Fills a DC's rectangle (its coordinates), clipped.
void fillRect(Dc& d, const Box& r, COLORREF color);
// The pixel set through the DC's clip (its coordinates); false when clipped away.
bool plot(Dc& d, int x, int y, COLORREF color);
// The blit behind BitBlt and StretchBlt (blit.cpp).
BOOL blit(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh, std::uint32_t rop);

// ---- pens and brushes (draw.cpp) ----
// Whether the handle is a stock object (never freed, not counted).
bool isStock(HGDIOBJ h);
// The DC's pen and brush (the stock ones when none is selected); null when the handle is stale.
const Pen* penOf(const Dc& d);
const Brush* brushOf(const Dc& d);
// The stock pen or brush of the index, made at first use; 0 for another index.
HGDIOBJ stockObject(int index);
// The pattern colour of the DC's brush in blits (a null brush gives black).
COLORREF patternOf(const Dc& d);
// Applies a binary raster operation (R2_*) to a destination pixel.
COLORREF rop2(int code, COLORREF pen, COLORREF dst);

// ---- font (font.cpp) ----
// The glyph of a code page 1252 byte: 13 rows of 6 bits, bit 5 the leftmost pixel.
const std::array<std::uint8_t, kFontHeight>& glyph(unsigned char c);
// The width of a cell in the DC's font.
int cellWidth(const Dc& d);
// Draws the text's cells with the top left at (x, y), underlining the cell at underline (-1: none).
void drawText(Dc& d, int x, int y, const char* text, int count, int underline);

// ---- live view (view.cpp) ----
// The screen area (screen coordinates) has changed.
void damage(const Box& b);
// What changed since the last call, and nothing from now.
Box takeDamage();
// Opens the view at its first call (when a display is there); runs its events and repaints what
// changed. Called whenever the message loop looks for messages.
bool pumpView();
// The X connection's descriptor, -1 without a view.
int viewConnection();

}  // namespace plat::gdi
