// An outside format library that serves one 7 x 5 RGB image through all 30 entries, each of which
// counts its calls. Pixel (x, y) is (30x, 40y, x + y).
#include <cstdlib>
#include <cstring>

#include "tests/grx/helpers/dyncounts.h"

namespace {
constexpr int16_t kWidth = 7, kHeight = 5;
constexpr GrxDllHandle kHandle = 0xF011;
// The library's own keyword text: gone once the library is unloaded.
char keywordText[] = "RGB";
// These belong to the library, not to a handle: what setHResolution, setVResolution or setTag
// stores is what later getters answer, until the library is loaded afresh.
uint16_t hres = 7200, vres = 7200;
int16_t quality = 0;
}  // namespace

// Default visibility keeps each name open to lookup by name even in a build that hides symbols.
// The macro ignores i, so the body's COUNT must repeat the same number.
#define ENTRY(i, name, ...)                                                                  \
    extern "C" __attribute__((visibility("default"))) GrxStatus name(__VA_ARGS__);           \
    extern "C" GrxStatus name(__VA_ARGS__)

// Indexes must stay within 0 to 29, the bounds of dynCalls.
#define COUNT(i) ++dynCalls[i]

ENTRY(0, initialize, const char* name, const char*, GrxDllHandle* handle) {
    COUNT(0);
    ++dynInitializes;
    // Copies at most 511 bytes, so the last byte of the zeroed array stays as the terminator. A
    // null name is recorded as an empty one.
    std::strncpy(dynLastName, name ? name : "", sizeof dynLastName - 1);
    *handle = kHandle;
    return 0;
}
ENTRY(1, cleanup, GrxDllHandle h) {
    COUNT(1);
    ++dynCleanups;
    dynLastCleanupHandle = h;
    return 0;
}
ENTRY(2, syncAccessor, GrxDllHandle) { COUNT(2); return 0; }
ENTRY(3, getCount, GrxDllHandle, int16_t* c) { COUNT(3); *c = 1; return 0; }
// Index 0 is the one subimage, in line with the count of 1 that getCount answers.
ENTRY(4, selectSubImage, GrxDllHandle, int16_t index, const char*) { COUNT(4); return index == 0 ? 0 : GRX_ERR_RANGE; }
ENTRY(5, setPixelType, GrxDllHandle, const char*) { COUNT(5); return 0; }
ENTRY(6, getPixelType, GrxDllHandle, const char** k) { COUNT(6); *k = keywordText; return 0; }
// Nothing is stored: a depth of 8 is accepted because getDepth answers 8 regardless.
ENTRY(7, setDepth, GrxDllHandle, int16_t d) { COUNT(7); return d == 8 ? 0 : GRX_ERR_PIXEL_TYPE; }
ENTRY(8, getDepth, GrxDllHandle, int16_t* d) { COUNT(8); *d = 8; return 0; }
ENTRY(9, getSize, GrxDllHandle, int16_t* w, int16_t* h) { COUNT(9); *w = kWidth; *h = kHeight; return 0; }
ENTRY(10, setComponentMask, GrxDllHandle, uint32_t) { COUNT(10); return 0; }
ENTRY(11, getComponentMask, GrxDllHandle, uint32_t* m) { COUNT(11); *m = 7; return 0; }
ENTRY(12, setPixelLayout, GrxDllHandle, int16_t, int16_t) { COUNT(12); return 0; }
// Three bytes from pixel to pixel and one from sample to sample, the layout getRect writes.
ENTRY(13, getPixelLayout, GrxDllHandle, int16_t* p, int16_t* s) { COUNT(13); *p = 3; *s = 1; return 0; }
ENTRY(14, getResolution, GrxDllHandle, int16_t, uint16_t* h, uint16_t* v) { COUNT(14); *h = hres; *v = vres; return 0; }
ENTRY(15, setHResolution, GrxDllHandle, uint16_t value, int16_t) { COUNT(15); hres = value; return 0; }
ENTRY(16, setVResolution, GrxDllHandle, uint16_t value, int16_t) { COUNT(16); vres = value; return 0; }
// Two full rows to a block split the five rows unevenly, 2 + 2 + 1, so a caller reading by blocks
// must shorten the last one.
ENTRY(17, getIdealBlockSize, GrxDllHandle, int16_t* w, int16_t* h) { COUNT(17); *w = kWidth; *h = 2; return 0; }
ENTRY(18, getBytesPerRow, GrxDllHandle, int16_t w, int16_t* b) { COUNT(18); *b = static_cast<int16_t>(3 * w); return 0; }
ENTRY(19, getRect, GrxDllHandle, GrxRect r, void* buffer, int16_t bpr, int16_t, int16_t) {
    COUNT(19);
    // A rectangle that sticks out is refused whole, before the buffer is touched: x = 5 with width
    // 3 ends at 8, past 7. The sums are made in int, so they can't wrap at 16 bits.
    if (r.x < 0 || r.y < 0 || r.x + r.width > kWidth || r.y + r.height > kHeight) return GRX_ERR_RECT;
    auto* out = static_cast<uint8_t*>(buffer);
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x) {
            // Rows start bpr bytes apart, so padding after the last pixel of a row keeps the
            // caller's bytes.
            uint8_t* p = out + y * bpr + x * 3;
            // Values follow image coordinates, not the rectangle's: a read at (2, 1) starts with
            // 60, 40, 3. The largest, 30 * 6 = 180, fits a byte.
            p[0] = static_cast<uint8_t>(30 * (r.x + x));
            p[1] = static_cast<uint8_t>(40 * (r.y + y));
            p[2] = static_cast<uint8_t>(r.x + x + r.y + y);
        }
    return 0;
}
ENTRY(20, putRect, GrxDllHandle, GrxRect, const void*, int16_t, int16_t, int16_t) { COUNT(20); return GRX_ERR_OPEN; }
ENTRY(21, getColorMapSize, GrxDllHandle, int16_t*) { COUNT(21); return GRX_ERR_NO_COLORMAP; }
ENTRY(22, getColorMap, GrxDllHandle, ColorEntry*, int16_t) { COUNT(22); return GRX_ERR_NO_COLORMAP; }
ENTRY(23, setColorMap, GrxDllHandle, const ColorEntry*, int16_t) { COUNT(23); return 0; }
ENTRY(24, insertSubImage, GrxDllHandle, int16_t, int16_t, int16_t, const char*, int16_t, const char*) {
    COUNT(24);
    return GRX_ERR_OPEN;
}
ENTRY(25, removeSubImage, GrxDllHandle, int16_t) { COUNT(25); return GRX_ERR_OPEN; }
ENTRY(26, getTagList, GrxDllHandle, int16_t** list, int16_t* count) {
    COUNT(26);
    *list = nullptr;
    *count = 0;
    return 0;
}
ENTRY(27, getTag, GrxDllHandle, int16_t tag, void* value) {
    COUNT(27);
    if (tag != 33) return GRX_ERR_UNSUPPORTED;
    // Copied as bytes because value is untyped and may be unaligned; the caller must provide room
    // for an int16_t.
    std::memcpy(value, &quality, sizeof quality);
    return 0;
}
ENTRY(28, setTag, GrxDllHandle, int16_t tag, void* value) {
    COUNT(28);
    if (tag != 33) return GRX_ERR_UNSUPPORTED;
    std::memcpy(&quality, value, sizeof quality);
    return 0;
}
ENTRY(29, setProgressCheck, GrxDllHandle, ProgressCheck) { COUNT(29); return 0; }

// Runs when the library is really unloaded, or at process exit if it is still loaded then.
__attribute__((destructor)) static void unloaded() { ++dynUnloads; }
