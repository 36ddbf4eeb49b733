// Information contexts of the display and their device capabilities. Every DC of the display
// (information contexts, window and screen DCs, memory DCs, whose bitmaps are the display's)
// answers GetDeviceCaps from one settable table, by default a true-colour 640 x 480 display of 96
// dots per inch with NUMCOLORS -1. HORZRES and VERTRES size the screen (platform/gdi/gdi.h).
#pragma once

#include <cstdint>

namespace plat {

using HDC = std::uint16_t;

inline constexpr int HORZSIZE = 4;
inline constexpr int VERTSIZE = 6;
inline constexpr int HORZRES = 8;
inline constexpr int VERTRES = 10;
inline constexpr int BITSPIXEL = 12;
inline constexpr int PLANES = 14;
inline constexpr int NUMCOLORS = 24;
inline constexpr int RASTERCAPS = 38;
inline constexpr int LOGPIXELSX = 88;
inline constexpr int LOGPIXELSY = 90;

// An information context for driver "DISPLAY" (case ignored); 0 for any other driver. It
// answers questions and draws nothing.
HDC CreateIC(const char* driver, const char* device, const char* output, const void* init);
// Ends any DC made by CreateIC, CreateCompatibleDC or GetDC (ReleaseDC does the same for those of
// GetDC); false for anything that is no DC.
bool DeleteDC(HDC dc);
// The capability of a display DC; 0 for an unknown index or a bad DC.
int GetDeviceCaps(HDC dc, int index);

namespace test {
void setDeviceCap(int index, int value);
// The default table again.
void resetDeviceCaps();
// Information contexts not yet deleted.
unsigned liveDisplayDCs();
}  // namespace test

}  // namespace plat
