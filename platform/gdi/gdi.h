// Drawing, as the system's programs call it: one screen framebuffer that every window draws into
// (clipped to its visible region), device contexts of windows, of the screen and of memory,
// device bitmaps, blits under any ternary raster operation, and text in the layer's one font.
//
// - Surfaces are 24-bit RGB: a COLORREF is 0x00BBGGRR and every value is kept exactly (no
//   palette, no dithering). Device bitmaps are colour (24 bits per pixel) or 1 bit per pixel.
// - GDI handles (DCs, bitmaps, fonts) are 16-bit, tagged by kind (a handle of another kind fails)
//   and recycled oldest-freed first, so long runs never run out.
// - The font is the 6x13 bitmap font of Debian's xfonts-base (6 wide, ascent 11, descent 2),
//   read through FreeType from the path fontPath() answers. Every CreateFont answers it and
//   records the LOGFONT asked for. Text bytes are code page 1252.
// - GetDeviceCaps and the screen size are one settable table (platform/gdi/devicecaps.h).
// The test API (reset, knobs, snapshots) is in platform/gdi/testapi.h.
#pragma once

#include <cstdint>
#include <string>

#include "platform/gdi/devicecaps.h"

namespace plat {

using HWND = std::uint16_t;
using UINT = std::uint16_t;
using BOOL = int;
inline constexpr BOOL FALSE = 0;
inline constexpr BOOL TRUE = 1;
using COLORREF = std::uint32_t;
using HGDIOBJ = std::uint16_t;
using HDC = std::uint16_t;
using HBITMAP = HGDIOBJ;
using HFONT = HGDIOBJ;
using HBRUSH = HGDIOBJ;
using HPEN = HGDIOBJ;
using HICON = std::uint16_t;
using HCURSOR = std::uint16_t;

constexpr COLORREF RGB(int r, int g, int b) {
    return static_cast<COLORREF>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr int GetRValue(COLORREF c) { return static_cast<int>(c & 0xFF); }
constexpr int GetGValue(COLORREF c) { return static_cast<int>((c >> 8) & 0xFF); }
constexpr int GetBValue(COLORREF c) { return static_cast<int>((c >> 16) & 0xFF); }

struct POINT {
    std::int16_t x = 0;
    std::int16_t y = 0;
};

struct RECT {
    std::int16_t left = 0, top = 0, right = 0, bottom = 0;
};

// ---- rectangles ----
BOOL SetRect(RECT* r, int left, int top, int right, int bottom);
BOOL IsRectEmpty(const RECT* r);
BOOL IntersectRect(RECT* out, const RECT* a, const RECT* b);
BOOL OffsetRect(RECT* r, int dx, int dy);
BOOL PtInRect(const RECT* r, POINT p);

// ---- device contexts ----
// A DC of the window's client area, clipped to its visible region; GetDC(0) is the whole screen.
HDC GetDC(HWND hwnd);
// A DC of the whole window, frame included: (0, 0) at the window's top-left, clipped to what of
// the window shows (hwnd 0: the screen). Given back with ReleaseDC.
HDC GetWindowDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC hdc);
// A memory DC, holding a 1 x 1 monochrome bitmap until a bitmap is selected into it.
HDC CreateCompatibleDC(HDC hdc);

inline constexpr int MM_TEXT = 1;
int SetMapMode(HDC hdc, int mode);  // only MM_TEXT; answers the previous mode, 0 for another
int GetMapMode(HDC hdc);
inline constexpr int BLACKONWHITE = 1;
inline constexpr int WHITEONBLACK = 2;
inline constexpr int COLORONCOLOR = 3;
int SetStretchBltMode(HDC hdc, int mode);
int GetStretchBltMode(HDC hdc);

inline constexpr int TRANSPARENT = 1;
inline constexpr int OPAQUE = 2;
COLORREF SetTextColor(HDC hdc, COLORREF color);
COLORREF GetTextColor(HDC hdc);
COLORREF SetBkColor(HDC hdc, COLORREF color);
COLORREF GetBkColor(HDC hdc);
int SetBkMode(HDC hdc, int mode);
int GetBkMode(HDC hdc);

// Selects a bitmap (memory DCs only; a bitmap is in at most one DC), a font, a pen or a brush;
// answers the object it replaces, 0 on failure.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object);
// Frees a bitmap, font, pen or brush. A stock object answers TRUE and stays. An object selected
// into a DC is not freed: FALSE, and the misuse is recorded for the test (test::gdiFaults).
BOOL DeleteObject(HGDIOBJ object);

// Stock objects: never freed, DeleteObject of one answers TRUE and does nothing.
inline constexpr int WHITE_BRUSH = 0;
inline constexpr int LTGRAY_BRUSH = 1;  // 0xC0C0C0
inline constexpr int GRAY_BRUSH = 2;    // 0x808080
inline constexpr int BLACK_BRUSH = 4;
inline constexpr int NULL_BRUSH = 5;
inline constexpr int HOLLOW_BRUSH = NULL_BRUSH;
inline constexpr int WHITE_PEN = 6;
inline constexpr int BLACK_PEN = 7;
inline constexpr int NULL_PEN = 8;
inline constexpr int SYSTEM_FONT = 13;
inline constexpr int DEVICE_DEFAULT_FONT = 14;  // the layer's one font, as SYSTEM_FONT
HGDIOBJ GetStockObject(int index);

// ---- pens, brushes and binary raster operations ----
inline constexpr int PS_SOLID = 0;
inline constexpr int PS_DOT = 2;  // one pixel on, one off, along the line
inline constexpr int PS_NULL = 5;
// Widths 0 and 1 draw one pixel wide; other styles and widths give 0.
HPEN CreatePen(int style, int width, COLORREF color);
HBRUSH CreateSolidBrush(COLORREF color);
inline constexpr UINT BS_SOLID = 0;
inline constexpr UINT BS_NULL = 1;
struct LOGBRUSH {
    UINT lbStyle = BS_SOLID;
    COLORREF lbColor = 0;
    std::int16_t lbHatch = 0;
};
HBRUSH CreateBrushIndirect(const LOGBRUSH* lb);  // BS_SOLID and BS_NULL only

// The 16 binary raster operations on pen pixels: bits of the code - 1 are the truth table of
// (pen, destination), bit 2*pen + dst.
inline constexpr int R2_BLACK = 1;
inline constexpr int R2_NOTMERGEPEN = 2;
inline constexpr int R2_MASKNOTPEN = 3;
inline constexpr int R2_NOTCOPYPEN = 4;
inline constexpr int R2_MASKPENNOT = 5;
inline constexpr int R2_NOT = 6;
inline constexpr int R2_XORPEN = 7;
inline constexpr int R2_NOTMASKPEN = 8;
inline constexpr int R2_MASKPEN = 9;
inline constexpr int R2_NOTXORPEN = 10;
inline constexpr int R2_NOP = 11;
inline constexpr int R2_MERGENOTPEN = 12;
inline constexpr int R2_COPYPEN = 13;
inline constexpr int R2_MERGEPENNOT = 14;
inline constexpr int R2_MERGEPEN = 15;
inline constexpr int R2_WHITE = 16;
int SetROP2(HDC hdc, int code);  // answers the previous code, 0 for a code outside 1..16
int GetROP2(HDC hdc);

// ---- lines and areas ----
// The current position moves to (x, y); answers the old one as MAKELONG(x, y).
std::uint32_t MoveTo(HDC hdc, int x, int y);
BOOL MoveToEx(HDC hdc, int x, int y, POINT* old);
// A line from the current position to (x, y), the end point left out, in the pen through the
// ROP2 code. PS_DOT draws every other pixel from the start; the gaps get the background colour
// (through the ROP2 code) when the background mode is OPAQUE and are left alone when TRANSPARENT.
BOOL LineTo(HDC hdc, int x, int y);
// The outline in the pen on the rectangle's inside edge (right and bottom left out), the inside
// filled with the brush. The ROP2 code applies to both.
BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom);
// Fills the rectangle (right and bottom left out) with the brush, whatever the ROP2 code.
int FillRect(HDC hdc, const RECT* rect, HBRUSH brush);
// The rectangle's one-pixel inside edge in the brush.
int FrameRect(HDC hdc, const RECT* rect, HBRUSH brush);
// A blit with no source: rop's truth table over the DC's brush and the destination.
BOOL PatBlt(HDC hdc, int x, int y, int width, int height, std::uint32_t rop);
// Whether any part of the rectangle lies in the DC's clip.
BOOL RectVisible(HDC hdc, const RECT* rect);

// ---- bitmaps ----
struct BITMAP {
    std::int16_t bmType = 0;
    std::int16_t bmWidth = 0;
    std::int16_t bmHeight = 0;
    std::int16_t bmWidthBytes = 0;
    std::uint8_t bmPlanes = 1;
    std::uint8_t bmBitsPixel = 0;
    void* bmBits = nullptr;
};
// A bitmap of the DC's kind: colour for a DC of the screen or one holding a colour bitmap,
// 1 bit per pixel for a memory DC holding a monochrome one. 0 for a size outside 1..32767.
HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height);
// A device bitmap of bitsPerPixel 1 or 24 from rows of packed bits, top row first, each row
// padded to 16 bits as device bitmaps are. bits may be null (all zero); 24-bit pixels are B, G, R.
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits);
// The same from a BITMAP, with the row stride its bmWidthBytes gives (at least the row's bytes,
// else 0); 1 bit set is white.
HBITMAP CreateBitmapIndirect(const BITMAP* bm);
// For a bitmap: fills a BITMAP (bmBits null) and answers its size; 0 otherwise.
int GetObject(HGDIOBJ object, int size, void* out);

// ---- blits ----
inline constexpr std::uint32_t SRCCOPY = 0x00CC0020;
inline constexpr std::uint32_t SRCPAINT = 0x00EE0086;
inline constexpr std::uint32_t SRCAND = 0x008800C6;
inline constexpr std::uint32_t SRCINVERT = 0x00660046;
inline constexpr std::uint32_t SRCERASE = 0x00440328;
inline constexpr std::uint32_t NOTSRCCOPY = 0x00330008;
inline constexpr std::uint32_t NOTSRCERASE = 0x001100A6;
inline constexpr std::uint32_t MERGECOPY = 0x00C000CA;
inline constexpr std::uint32_t MERGEPAINT = 0x00BB0226;
inline constexpr std::uint32_t PATCOPY = 0x00F00021;
inline constexpr std::uint32_t PATPAINT = 0x00FB0A09;
inline constexpr std::uint32_t PATINVERT = 0x005A0049;
inline constexpr std::uint32_t DSTINVERT = 0x00550009;
inline constexpr std::uint32_t BLACKNESS = 0x00000042;
inline constexpr std::uint32_t WHITENESS = 0x00FF0062;
// Any ternary raster operation: bits 16-23 of rop are its truth table over pattern, source and
// destination. The pattern is the destination DC's brush (a null brush gives black). A monochrome source blitted onto
// colour gives the destination's text colour for 0 and its background colour for 1; a colour
// source onto monochrome gives 1 where it equals the source DC's background colour.
BOOL BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int xSrc, int ySrc, std::uint32_t rop);
// BitBlt through a scale: nearest neighbour (every stretch mode), negative extents mirror.
BOOL StretchBlt(HDC dst, int x, int y, int width, int height, HDC src, int xSrc, int ySrc, int srcWidth,
                int srcHeight, std::uint32_t rop);
// ---- device-independent bitmaps ----
#pragma pack(push, 2)
struct BITMAPINFOHEADER {
    std::uint32_t biSize = 40;
    std::int32_t biWidth = 0;
    std::int32_t biHeight = 0;  // rows bottom first; a negative height is rows top first
    std::uint16_t biPlanes = 1;
    std::uint16_t biBitCount = 0;
    std::uint32_t biCompression = 0;  // BI_RGB only
    std::uint32_t biSizeImage = 0;
    std::int32_t biXPelsPerMeter = 0;
    std::int32_t biYPelsPerMeter = 0;
    std::uint32_t biClrUsed = 0;  // 0: 2 to the power of the bit count
    std::uint32_t biClrImportant = 0;
};
#pragma pack(pop)
static_assert(sizeof(BITMAPINFOHEADER) == 40);
struct RGBQUAD {
    std::uint8_t rgbBlue = 0, rgbGreen = 0, rgbRed = 0, rgbReserved = 0;
};
// The header, then its colour table (biClrUsed entries, or 2^bits when 0; none at 24 bits).
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};
inline constexpr std::uint32_t BI_RGB = 0;
inline constexpr UINT DIB_RGB_COLORS = 0;
inline constexpr UINT DIB_PAL_COLORS = 1;  // refused: there is no palette
// Draws the DIB's (xSrc, ySrc, srcWidth, srcHeight) rectangle, its y counted from the bottom row
// up, into (x, y, width, height) through rop, stretched as StretchBlt does. The DIB is BI_RGB at
// 1, 4, 8 or 24 bits per pixel, rows padded to 32 bits; a 1-bit DIB draws its table's colours.
// Answers the number of scan lines, 0 when refused (another usage than DIB_RGB_COLORS, another
// compression or bit count, a width or height outside 1..32767, colours past 256).
int StretchDIBits(HDC hdc, int x, int y, int width, int height, int xSrc, int ySrc, int srcWidth, int srcHeight,
                  const void* bits, const BITMAPINFO* info, UINT usage, std::uint32_t rop);
// Copies the DIB's (xSrc, ySrc, width, height) rectangle, its y counted from the bottom row up, to
// (x, y) unscaled. bits holds lines scan lines from startScan on (counted from the bottom).
// Answers the number of scan lines given, 0 when refused as StretchDIBits is.
int SetDIBitsToDevice(HDC hdc, int x, int y, int width, int height, int xSrc, int ySrc, UINT startScan,
                      UINT lines, const void* bits, const BITMAPINFO* info, UINT usage);

COLORREF GetPixel(HDC hdc, int x, int y);  // 0xFFFFFFFF outside the DC's surface or clip
COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color);

// ---- font and text ----
struct LOGFONT {
    std::int16_t lfHeight = 0;
    std::int16_t lfWidth = 0;
    std::int16_t lfEscapement = 0;
    std::int16_t lfOrientation = 0;
    std::int16_t lfWeight = 0;
    std::uint8_t lfItalic = 0;
    std::uint8_t lfUnderline = 0;
    std::uint8_t lfStrikeOut = 0;
    std::uint8_t lfCharSet = 0;
    std::uint8_t lfOutPrecision = 0;
    std::uint8_t lfClipPrecision = 0;
    std::uint8_t lfQuality = 0;
    std::uint8_t lfPitchAndFamily = 0;
    char lfFaceName[32] = {};
};
struct TEXTMETRIC {
    std::int16_t tmHeight = 0, tmAscent = 0, tmDescent = 0, tmInternalLeading = 0, tmExternalLeading = 0;
    std::int16_t tmAveCharWidth = 0, tmMaxCharWidth = 0, tmWeight = 0;
    std::uint8_t tmItalic = 0, tmUnderlined = 0, tmStruckOut = 0, tmFirstChar = 0, tmLastChar = 0, tmDefaultChar = 0,
                 tmBreakChar = 0, tmPitchAndFamily = 0, tmCharSet = 0;
    std::int16_t tmOverhang = 0, tmDigitizedAspectX = 0, tmDigitizedAspectY = 0;
};
inline constexpr int kFontWidth = 6;
inline constexpr int kFontAscent = 11;
inline constexpr int kFontDescent = 2;
inline constexpr int kFontHeight = kFontAscent + kFontDescent;

HFONT CreateFontIndirect(const LOGFONT* lf);
HFONT CreateFont(int height, int width, int escapement, int orientation, int weight, int italic, int underline,
                 int strikeOut, int charSet, int outPrecision, int clipPrecision, int quality, int pitchAndFamily,
                 const char* face);
// Draws count bytes (count < 0: up to the NUL) with the top left of the first cell at (x, y); an
// opaque background fills the cells with the background colour.
BOOL TextOut(HDC hdc, int x, int y, const char* text, int count);
// MAKELONG(width, height) of the text in the font.
std::uint32_t GetTextExtent(HDC hdc, const char* text, int count);
BOOL GetTextMetrics(HDC hdc, TEXTMETRIC* tm);

// Text alignment: the layer draws text from the top left of its first cell, so TA_LEFT | TA_TOP
// (0) is the one alignment; another answers GDI_ERROR and changes nothing.
inline constexpr UINT TA_LEFT = 0x0000;
inline constexpr UINT TA_TOP = 0x0000;
inline constexpr UINT TA_NOUPDATECP = 0x0000;
inline constexpr UINT GDI_ERROR = 0xFFFF;
UINT SetTextAlign(HDC hdc, UINT align);  // answers the previous alignment
UINT GetTextAlign(HDC hdc);

inline constexpr UINT DT_TOP = 0x0000;
inline constexpr UINT DT_LEFT = 0x0000;
inline constexpr UINT DT_CENTER = 0x0001;
inline constexpr UINT DT_RIGHT = 0x0002;
inline constexpr UINT DT_VCENTER = 0x0004;
inline constexpr UINT DT_BOTTOM = 0x0008;
inline constexpr UINT DT_WORDBREAK = 0x0010;
inline constexpr UINT DT_SINGLELINE = 0x0020;
inline constexpr UINT DT_EXPANDTABS = 0x0040;
inline constexpr UINT DT_NOCLIP = 0x0100;
inline constexpr UINT DT_CALCRECT = 0x0400;
inline constexpr UINT DT_NOPREFIX = 0x0800;
// Lays the text out in rect: lines at CR, LF or CR LF; with DT_WORDBREAK a line breaks before a
// word that would pass the right edge (a word wider than the rectangle is broken where it passes
// it); "&x" underlines x and "&&" is one '&' unless DT_NOPREFIX; clipped to rect unless
// DT_NOCLIP. DT_VCENTER and DT_BOTTOM take DT_SINGLELINE. DT_CALCRECT draws nothing and sets the
// rectangle's right and bottom to what the text needs. Answers the height of the text.
int DrawText(HDC hdc, const char* text, int count, RECT* rect, UINT format);

// The font file: $OMBREL_FONT, else Debian's /usr/share/fonts/X11/misc/6x13.pcf.gz.
std::string fontPath();

}  // namespace plat
