// Device-independent bitmaps drawn onto DCs: StretchDIBits and SetDIBitsToDevice. The rows are
// turned into a scratch colour bitmap, which the one blit routine then draws.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/gdi/state.h"

namespace plat {
namespace gdi {
namespace {

struct Dib {
    int width = 0, height = 0;  // height counts rows, whatever their order
    bool topDown = false;
    int bits = 0;
    std::vector<COLORREF> colors;
    long stride = 0;
};

// The DIB's layout, or false when it is one this layer does not draw.
bool describe(const BITMAPINFO* info, UINT usage, Dib* out) {
    if (!info || usage != DIB_RGB_COLORS) return false;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    if (h.biSize < 40 || h.biPlanes != 1 || h.biCompression != BI_RGB) return false;
    if (h.biBitCount != 1 && h.biBitCount != 4 && h.biBitCount != 8 && h.biBitCount != 24) return false;
    const long height = std::labs(static_cast<long>(h.biHeight));
    if (h.biWidth < 1 || h.biWidth > 32767 || height < 1 || height > 32767) return false;
    out->width = h.biWidth;
    out->height = static_cast<int>(height);
    out->topDown = h.biHeight < 0;
    out->bits = h.biBitCount;
    out->stride = ((static_cast<long>(h.biWidth) * h.biBitCount + 31) / 32) * 4;
    if (h.biBitCount <= 8) {
        const unsigned full = 1u << h.biBitCount;
        const unsigned count = h.biClrUsed ? h.biClrUsed : full;
        if (count > full) return false;
        const auto* table =
            reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const std::uint8_t*>(info) + h.biSize);
        out->colors.assign(full, RGB(0, 0, 0));  // indices past the table are black
        for (unsigned i = 0; i < count; ++i) out->colors[i] = RGB(table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue);
    }
    return true;
}

COLORREF pixelOf(const Dib& d, const std::uint8_t* row, int x) {
    switch (d.bits) {
        case 1: return d.colors[(row[x / 8] >> (7 - x % 8)) & 1];
        case 4: return d.colors[(row[x / 2] >> (x % 2 ? 0 : 4)) & 0xF];
        case 8: return d.colors[row[x]];
        default: return RGB(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
    }
}

// A scratch colour bitmap of rows count of the DIB's lines from firstLine (counted from the
// bottom), top row first; 0 when there is no room.
HBITMAP scratch(const Dib& d, const void* bits, int firstLine, int count) {
    const HBITMAP h = CreateBitmap(d.width, count, 1, 24, nullptr);
    if (!h) return 0;
    Surface& s = bitmap(h)->surface;
    const auto* p = static_cast<const std::uint8_t*>(bits);
    for (int line = 0; line < count; ++line) {
        // Stored row i holds line i when bottom-up, line height - 1 - i when top-down; the
        // buffer starts at firstLine.
        const long stored = d.topDown ? (d.height - 1 - (firstLine + line)) : line;
        const std::uint8_t* row = p + stored * d.stride;
        const int y = count - 1 - line;  // surface rows top first
        for (int x = 0; x < d.width; ++x) s.at(x, y) = pixelOf(d, row, x);
    }
    return h;
}

// Draws the scratch bitmap's (sx, sy, sw, sh) through the blit.
BOOL drawScratch(HDC hdc, HBITMAP bm, int x, int y, int w, int h, int sx, int sy, int sw, int sh,
                 std::uint32_t rop) {
    const HDC mem = CreateCompatibleDC(hdc);
    if (!mem) return 0;
    SelectObject(mem, bm);
    const BOOL ok = blit(hdc, x, y, w, h, mem, sx, sy, sw, sh, rop);
    DeleteDC(mem);
    return ok;
}

}  // namespace
}  // namespace gdi

int StretchDIBits(HDC hdc, int x, int y, int width, int height, int xSrc, int ySrc, int srcWidth, int srcHeight,
                  const void* bits, const BITMAPINFO* info, UINT usage, std::uint32_t rop) {
    gdi::Dib d;
    if (!gdi::dc(hdc) || !bits || !gdi::describe(info, usage, &d)) return 0;
    const HBITMAP bm = gdi::scratch(d, bits, 0, d.height);
    if (!bm) return 0;
    // The source rectangle's y counts from the bottom row up; the scratch bitmap is top first.
    const int top = d.height - ySrc - srcHeight;
    const BOOL ok = gdi::drawScratch(hdc, bm, x, y, width, height, xSrc, top, srcWidth, srcHeight, rop);
    DeleteObject(bm);
    return ok ? d.height : 0;
}

int SetDIBitsToDevice(HDC hdc, int x, int y, int width, int height, int xSrc, int ySrc, UINT startScan,
                      UINT lines, const void* bits, const BITMAPINFO* info, UINT usage) {
    gdi::Dib d;
    if (!gdi::dc(hdc) || !bits || !gdi::describe(info, usage, &d)) return 0;
    if (lines == 0 || startScan >= static_cast<UINT>(d.height)) return 0;
    const int count = std::min(static_cast<int>(lines), d.height - static_cast<int>(startScan));
    const HBITMAP bm = gdi::scratch(d, bits, startScan, count);
    if (!bm) return 0;
    // Line L of the DIB is scratch row count - 1 - (L - startScan); the rectangle's lines run
    // from ySrc (its bottom) to ySrc + height - 1 (its top, at y). Lines not given stay as they are.
    for (int j = 0; j < height; ++j) {
        const int line = ySrc + height - 1 - j;
        const int row = count - 1 - (line - static_cast<int>(startScan));
        if (row < 0 || row >= count) continue;
        gdi::drawScratch(hdc, bm, x, y + j, width, 1, xSrc, row, width, 1, SRCCOPY);
    }
    DeleteObject(bm);
    return count;
}

}  // namespace plat
