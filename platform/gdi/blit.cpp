// BitBlt and StretchBlt: one routine for every ternary raster operation, with the conversions
// between colour and monochrome surfaces.
#include <algorithm>
#include <cstdlib>

#include "platform/gdi/state.h"

namespace plat {
namespace gdi {
namespace {

// The truth table applied bit by bit: bit (p*4 + s*2 + d) of table is the result for those inputs.
COLORREF ternary(std::uint8_t table, COLORREF p, COLORREF s, COLORREF d) {
    COLORREF r = 0;
    for (int i = 0; i < 8; ++i) {
        if (!(table & (1u << i))) continue;
        r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
    }
    return r & 0xFFFFFF;
}

bool usesSource(std::uint8_t t) { return (((t >> 2) ^ t) & 0x33) != 0; }

// The source pixel as the destination's kind of surface sees it.
COLORREF convert(COLORREF v, const Surface& from, const Dc& fromDc, const Surface& to, const Dc& toDc) {
    if (from.bits == 1 && to.bits != 1) return v ? toDc.bk : toDc.text;
    if (from.bits != 1 && to.bits == 1) return v == fromDc.bk ? RGB(255, 255, 255) : 0;
    return v;
}

// Source step of destination step i of n over a source extent of m, nearest neighbour.
int sample(int i, int n, int m) { return static_cast<int>(static_cast<long long>(i) * m / n); }

}  // namespace

BOOL blit(HDC dstH, int x, int y, int w, int h, HDC srcH, int sx, int sy, int sw, int sh, std::uint32_t rop) {
    Dc* dst = dc(dstH);
    if (!dst) return 0;
    Surface* ds = surfaceOf(*dst);
    if (!ds) return 0;
    const auto table = static_cast<std::uint8_t>(rop >> 16);
    const bool needSource = usesSource(table);
    Dc* src = needSource ? dc(srcH) : nullptr;
    Surface* ss = src ? surfaceOf(*src) : nullptr;
    if (needSource && !ss) return 0;
    if (w == 0 || h == 0) return 1;
    // A negative extent, of either side, mirrors: both are walked from their low ends.
    bool flipX = false, flipY = false;
    if (w < 0) x += w, w = -w, flipX = !flipX;
    if (h < 0) y += h, h = -h, flipY = !flipY;
    if (sw < 0) sx += sw, sw = -sw, flipX = !flipX;
    if (sh < 0) sy += sh, sh = -sh, flipY = !flipY;
    COLORREF pattern = patternOf(*dst);
    if (ds->bits == 1) pattern = pattern == RGB(255, 255, 255) ? pattern : 0;
    Box touched{};
    for (int j = 0; j < h; ++j) {
        const int dy = y + j + dst->originY;
        if (dy < 0 || dy >= ds->height) continue;
        const int srcY = needSource ? sy + sample(flipY ? h - 1 - j : j, h, sh) : 0;
        for (int i = 0; i < w; ++i) {
            const int dx = x + i + dst->originX;
            if (dx < 0 || dx >= ds->width || !contains(dst->clip, dx, dy)) continue;
            COLORREF s = 0;
            if (needSource) {
                const int px = sx + sample(flipX ? w - 1 - i : i, w, sw) + src->originX;
                const int py = srcY + src->originY;
                // Pixels outside the source's surface are not drawn.
                if (!ss->inside(px, py)) continue;
                s = convert(ss->at(px, py), *ss, *src, *ds, *dst);
            }
            COLORREF r = ternary(table, pattern, s, ds->at(dx, dy));
            if (ds->bits == 1) r = (r & 1) ? RGB(255, 255, 255) : 0;
            ds->at(dx, dy) = r;
            if (touched.empty()) touched = {dx, dy, dx + 1, dy + 1};
            touched.left = std::min(touched.left, dx), touched.top = std::min(touched.top, dy);
            touched.right = std::max(touched.right, dx + 1), touched.bottom = std::max(touched.bottom, dy + 1);
        }
    }
    if (ds == &state().screen && !touched.empty()) damage(touched);
    return 1;
}

}  // namespace gdi

BOOL BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int xSrc, int ySrc, std::uint32_t rop) {
    return gdi::blit(dst, x, y, width, height, src, xSrc, ySrc, width, height, rop);
}

BOOL StretchBlt(HDC dst, int x, int y, int width, int height, HDC src, int xSrc, int ySrc, int srcWidth,
                int srcHeight, std::uint32_t rop) {
    return gdi::blit(dst, x, y, width, height, src, xSrc, ySrc, srcWidth, srcHeight, rop);
}

}  // namespace plat
