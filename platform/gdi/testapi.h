// The drawing system's test API: reset, the device table, object accounting, the fonts asked
// for, and pictures of the screen, of windows and of bitmaps (compared, saved as PNG or PPM).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"

namespace plat::test {

// Frees every DC, bitmap and font, sets the device table back (setDeviceCap in
// platform/gdi/devicecaps.h sets an entry) and clears the screen to the desktop colour.
void resetGdi();

// DCs, bitmaps, fonts, pens and brushes held now (stock objects not counted).
struct GdiCounts {
    std::size_t dcs = 0, bitmaps = 0, fonts = 0, pens = 0, brushes = 0;
};
GdiCounts gdiCounts();
// Every object held now but the stock ones, as "pen 0x0041" and the like: what a test that
// freed all it made must find empty at its end.
std::vector<std::string> gdiLeaks();
// Misuse seen since the reset, one line each: a DeleteObject of an object still selected into a
// DC ("deleted brush 0x0042 selected into DC 0x0040").
const std::vector<std::string>& gdiFaults();
// Every LOGFONT CreateFont(Indirect) was given since resetGdi, in order. This log and the text
// log are kept only from a test's first resetGdi on: a program's drawing keeps neither.
const std::vector<LOGFONT>& fontLog();
// Every run of text drawn (by TextOut, or a line of DrawText), in order, with its colours.
struct DrawnText {
    std::string text;
    int x, y;  // the DC's coordinates of its first cell
    COLORREF color, background;
    int bkMode;
};
const std::vector<DrawnText>& textLog();
// Whether the font file could be read (the text draws nothing when it could not).
bool fontLoaded();

// A picture: COLORREF values, rows top first.
struct Image {
    int width = 0, height = 0;
    std::vector<COLORREF> px;
    COLORREF at(int x, int y) const { return px[static_cast<std::size_t>(y) * width + x]; }
};
Image screenImage();
// The window's rectangle as the screen shows it (the parts of it that are covered show what covers them).
Image windowImage(HWND hwnd);
// The client area alone.
Image clientImage(HWND hwnd);
Image bitmapImage(HBITMAP bitmap);
Image crop(const Image& image, int x, int y, int width, int height);

// Writes the picture: PNG (through libpng) when the path ends in .png, else a binary PPM. False
// when the file could not be written.
bool save(const Image& image, const std::string& path);
bool saveScreen(const std::string& path);
bool saveWindow(HWND hwnd, const std::string& path);
bool saveBitmap(HBITMAP bitmap, const std::string& path);
// Reads a PNG or a PPM (P6, maxval 255, comments allowed) back; an empty image when it cannot.
Image load(const std::string& path);

// The live view's X window (opened now if it is to be), 0 when the layer is headless.
unsigned long viewWindow();

// Whether two pictures are equal. When not, and OMBREL_SNAPSHOT_DIR is set, writes
// <name>-actual.png, <name>-expected.png and <name>-diff.png (red where they differ) there.
bool sameImage(const Image& actual, const Image& expected, const std::string& name);

}  // namespace plat::test
