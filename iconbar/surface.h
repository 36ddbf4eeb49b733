// The drawing surface of a bar window (or of the whole screen, for the outline that follows a
// dragged bar): the window's device context with the module's font selected, the brush and pen
// it selected last (so that drawing the same colour again selects nothing), a movable origin so
// that an icon draws in coordinates of its own cell, and whether a paint is under way, so that
// nothing outside the region to repaint is drawn.
//
// Colours are RGB values with red in the low byte. The named colours black, gray, light gray and
// white are drawn with stock brushes; black and white solid pens are stock pens. Every other
// brush or pen is the surface's own and is deleted when it is replaced or the surface released.
#pragma once

#include <cstdint>

#include "platform/gdi/gdi.h"
#include "platform/user/user.h"

namespace mrvicn {

inline constexpr std::uint32_t kNoColour = 0xFFFFFFFF;
inline constexpr std::uint32_t kBlack = 0x000000;
inline constexpr std::uint32_t kGray = 0x808080;
inline constexpr std::uint32_t kLightGray = 0xC0C0C0;
inline constexpr std::uint32_t kWhite = 0xFFFFFF;

// The string holding the face name of the surface's font.
inline constexpr unsigned kStringFontFace = 22;

struct DrawingSurface {
    std::uint32_t brushColour = kNoColour;  // of the brush setBrushColour selected; kNoColour: none
    std::uint32_t penColour = kNoColour;    // of the pen setPen selected; kNoColour: none
    std::uint16_t penStyle = 0;
    plat::HBRUSH ownBrush = 0;  // a brush the surface made (0 for a stock brush)
    plat::HPEN ownPen = 0;      // a pen the surface made (0 for a stock pen)
    plat::HDC dc = 0;           // 0 once released
    plat::HWND window = 0;      // 0: the whole screen
    plat::PAINTSTRUCT paint{};  // filled by BeginPaint of the bar's paint
    std::uint16_t painting = 0; // 1 between BeginPaint and EndPaint of that paint
    std::int16_t originX = 0, originY = 0;  // added to every coordinate a drawing call receives
};

// A surface on GetDC(window) with the font selected (initSurface) and origin (0, 0); null when
// the record cannot be allocated.
DrawingSurface* createSurface(plat::HWND window);
// Creates and selects the font (height -LOGPIXELSY / 16, weight 400, pitch and family 0x22, the
// face of string 22), text alignment top left, stretch mode COLORONCOLOR; clears the caches.
void initSurface(DrawingSurface* s);
inline constexpr unsigned kFreeSurface = 1;
// When the window is 0 or still exists: the default device font, the white stock pen and brush
// go back into the context, the surface's font is deleted and the context released. The own
// brush and pen are deleted; the context becomes 0. kFreeSurface in flags frees the record.
void releaseSurface(DrawingSurface* s, unsigned flags);

// Adds (dx, dy) to the origin; answers the old origin.
plat::POINT moveOrigin(DrawingSurface* s, int dx, int dy);
void clearOrigin(DrawingSurface* s);

void setBrushColour(DrawingSurface* s, std::uint32_t colour);
void selectNullBrush(DrawingSurface* s);
void setPen(DrawingSurface* s, std::uint32_t colour, int style);

// The drawing calls, their coordinates shifted by the origin.
void surfaceMoveTo(DrawingSurface* s, int x, int y);
void surfaceLineTo(DrawingSurface* s, int x, int y);
void surfaceRectangle(DrawingSurface* s, int left, int top, int right, int bottom);
// Fills with the current brush (PATCOPY).
void surfacePatBlt(DrawingSurface* s, int x, int y, int width, int height);
// 1 when not painting; while painting, 1 when the shifted rectangle meets the paint's rectangle
// and some of it is visible.
int surfaceVisible(const DrawingSurface* s, const plat::RECT& r);
// Copies (sx, sy, width, height) of the bitmap to (x, y) through a memory context (SRCCOPY); 0
// when the context cannot be made or the bitmap not selected into it.
int surfaceBlit(DrawingSurface* s, int x, int y, plat::HBITMAP bitmap, int width, int height, int sx, int sy);
void surfaceDrawText(DrawingSurface* s, const char* text, const plat::RECT& r);
// ScrollWindow of the surface's window, then UpdateWindow (the origin plays no part).
void scrollSurface(DrawingSurface* s, int dx, int dy);

// Draws the text into the rectangle (shifted by the origin) with a transparent background. Text
// that fits the width is one line at the left, centred vertically. Longer text is broken at
// blanks into lines from the top, each taking whole words while it stays narrower than the
// rectangle (a first word that is wider stands alone), one line below the other by the font's
// height less its descent less 1. Lines are not clipped at the bottom.
void drawWrappedText(DrawingSurface* s, const char* text, const plat::RECT& r);

// The raised frame around an icon bitmap of width w and height h: a gray line inside the right
// and bottom edges and another on them, a white line on the left and top edges.
void draw3DFrame(plat::HDC dc, int w, int h);

}  // namespace mrvicn
