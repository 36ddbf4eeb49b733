// The window display accessor: rectangles of an image drawn into a window or DC.
#include "source/grx/formats/display/windisp.h"

#include <algorithm>
#include <cstring>

#include "platform/gdi/gdi.h"
#include "platform/kernel/memory.h"
#include "platform/user/user.h"

namespace grx {
namespace {

static constexpr const char* kModule = "windisp";

// The whole text has to match, case included: "rw" gives 4, while "wr" or a null mode gives 0. The
// constructor stores the code without refusing anything, so a 0 here does not make the open fail.
std::int16_t modeCodeOf(const char* mode) {
    if (!mode) return 0;
    if (std::strcmp(mode, "r") == 0) return 1;
    if (std::strcmp(mode, "w") == 0 || std::strcmp(mode, "w!") == 0) return 2;
    if (std::strcmp(mode, "rw") == 0) return 4;
    return 0;
}

// A null keyword matches nothing. pixelTypeKeyword_ stays null until insertSubImage sets it, so a
// putRect before that call ends in GRX_ERR_PIXEL_TYPE instead of handing strcmp a null pointer.
bool is(const char* keyword, const char* name) { return keyword && std::strcmp(keyword, name) == 0; }

// The work block of a DIB: its header, a 256-entry table, then its rows.
constexpr std::size_t kDibHeaderBytes = sizeof(plat::BITMAPINFOHEADER) + 256 * sizeof(plat::RGBQUAD);

}  // namespace

// The pointer value itself is the handle: a name whose value is 0x00010234 gives target 0x0234.
// The status is written after the base constructor has run, so it replaces whatever that stored.
WindowDisplayAccessor::WindowDisplayAccessor(const char* name, const char* mode, Status* status)
    : DisplayAccessor(name, mode, status),
      target_(static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(name) & 0xFFFF)),
      modeCode_(modeCodeOf(mode)) {
    *status = 0;
}

WindowDisplayAccessor::~WindowDisplayAccessor() {
    freeWorkBlock();
    freeColorMap();
}

// The entries are reachable only through the map, so they are released first. Setting colorMap_ to
// null is what lets putRect and the colour map getters see that no map is left.
void WindowDisplayAccessor::freeColorMap() {
    if (!colorMap_) return;
    plat::GlobalFree(colorMap_->entries);
    plat::GlobalFree(colorMap_);
    colorMap_ = nullptr;
}

// bitmapInfo_ holds either a BITMAP or a complete DIB, depending on the pixel type being drawn. It
// is assigned without freeing an earlier block, so it must be null between draws; putRect ensures
// this by calling here after each one.
void WindowDisplayAccessor::freeWorkBlock() {
    plat::GlobalFree(bitmapInfo_);
    bitmapInfo_ = nullptr;
}

Status WindowDisplayAccessor::syncAccessor() { return 0; }

Status WindowDisplayAccessor::getCount(std::int16_t* count) {
    *count = count_;
    return 0;
}

Status WindowDisplayAccessor::selectSubImage(std::int16_t, const char*) { return 0; }
Status WindowDisplayAccessor::setPixelType(const char*) { return GRX_FAIL(GRX_ERR_PIXEL_TYPE); }

Status WindowDisplayAccessor::getPixelType(const char** keyword) {
    *keyword = pixelTypeKeyword_;
    return 0;
}

Status WindowDisplayAccessor::setDepth(std::int16_t) { return GRX_FAIL(GRX_ERR_PIXEL_TYPE); }

Status WindowDisplayAccessor::getDepth(std::int16_t* bitsPerSample) {
    *bitsPerSample = depth_;
    return 0;
}

Status WindowDisplayAccessor::getSize(std::int16_t* width, std::int16_t* height) {
    *width = width_;
    *height = height_;
    return 0;
}

Status WindowDisplayAccessor::setComponentMask(std::uint32_t) { return GRX_FAIL(GRX_ERR_PIXEL_TYPE); }
Status WindowDisplayAccessor::getComponentMask(std::uint32_t*) { return GRX_FAIL(GRX_ERR_DISPLAY); }
Status WindowDisplayAccessor::setPixelLayout(std::int16_t, std::int16_t) { return GRX_FAIL(GRX_ERR_PIXEL_TYPE); }
Status WindowDisplayAccessor::getPixelLayout(std::int16_t*, std::int16_t*) { return GRX_FAIL(GRX_ERR_DISPLAY); }
Status WindowDisplayAccessor::getResolution(std::int16_t, std::uint16_t*, std::uint16_t*) {
    return GRX_FAIL(GRX_ERR_FORMAT);
}
Status WindowDisplayAccessor::setHResolution(std::uint16_t, std::int16_t) { return GRX_FAIL(GRX_ERR_FORMAT); }
Status WindowDisplayAccessor::setVResolution(std::uint16_t, std::int16_t) { return GRX_FAIL(GRX_ERR_FORMAT); }

Status WindowDisplayAccessor::getIdealBlockSize(std::int16_t* width, std::int16_t* height) {
    return getSize(width, height);
}

// RGB rows are packed, so 5 pixels need 15 bytes, while 8-bit rows are rounded up to a multiple of
// 4, so 5 pixels need 8. The keyword is tested before the depth because an RGB image of depth 8
// would otherwise be counted as one byte a pixel.
Status WindowDisplayAccessor::getBytesPerRow(std::int16_t width, std::int32_t* bytes) {
    const std::int32_t w = width;
    if (is(pixelTypeKeyword_, kRgb)) *bytes = 3 * w;
    else if (depth_ == 8) *bytes = (w + 3) / 4 * 4;
    else if (depth_ == 4) *bytes = (w + 7) / 2;
    else if (depth_ == 1) *bytes = (w + 31) / 8;
    else return GRX_ERR_PIXEL_TYPE;
    return 0;
}

Status WindowDisplayAccessor::getRect(GrxRect, void*, std::int32_t, std::int16_t, std::int16_t) {
    return GRX_ERR_TYPE;
}

// No bits are shifted here: the bitmap covers columns 0 to c + width - 1 of the caller's rows, and
// the blit takes its source from x = c. With c = 3 and a width of 10 the bitmap is 13 pixels wide.
// putRect must already have put a BITMAP-sized block in bitmapInfo_.
void WindowDisplayAccessor::drawBitonal(std::uint16_t hdc, GrxRect rect, const std::uint8_t* buffer,
                                        std::int32_t stride, std::int16_t c, std::int16_t r) {
    auto* bm = static_cast<plat::BITMAP*>(bitmapInfo_);
    bm->bmWidth = static_cast<std::int16_t>(c + rect.width);
    bm->bmHeight = rect.height;
    bm->bmWidthBytes = static_cast<std::int16_t>(stride);
    bm->bmPlanes = 1;
    bm->bmBitsPixel = 1;
    bm->bmBits = const_cast<std::uint8_t*>(buffer + static_cast<std::size_t>(r) * stride);
    const plat::HBITMAP bitmap = plat::CreateBitmapIndirect(bm);
    const plat::HDC mem = plat::CreateCompatibleDC(hdc);
    const plat::HGDIOBJ old = plat::SelectObject(mem, bitmap);
    plat::BitBlt(hdc, rect.x + originX_, rect.y + originY_, rect.width, rect.height, mem, c, 0, plat::SRCINVERT);
    // GDI does not delete a bitmap that is still selected into a DC, so the old object goes back
    // before the DC and the bitmap are deleted.
    plat::SelectObject(mem, old);
    plat::DeleteDC(mem);
    plat::DeleteObject(bitmap);
}

// Pixels of 4 bits are widened to 8, which leaves only two row layouts to build, 8 and 24 bits. On
// false, bitmapInfo_ is null and nothing has been drawn; on true the block is left for putRect to
// free.
bool WindowDisplayAccessor::drawDib(std::uint16_t hdc, GrxRect rect, const std::uint8_t* buffer, std::int32_t stride,
                                    std::int16_t c, std::int16_t r, int bits) {
    const int dibBits = bits == 24 ? 24 : 8;
    // DIB rows fill whole 32-bit words. Five pixels at 8 bits are 40 bits, hence 2 words or 8
    // bytes; three pixels at 24 bits are 72 bits, hence 3 words or 12 bytes.
    const std::size_t dibStride = (static_cast<std::size_t>(rect.width) * dibBits + 31) / 32 * 4;
    // The table's space is reserved for 24-bit images too, so the rows start at the same offset in
    // both layouts. That works because StretchDIBits receives the row pointer separately from the
    // header.
    bitmapInfo_ = plat::GlobalAlloc(kDibHeaderBytes + dibStride * static_cast<std::size_t>(rect.height));
    if (!bitmapInfo_) return false;
    auto* info = static_cast<plat::BITMAPINFO*>(bitmapInfo_);
    plat::BITMAPINFOHEADER header;
    header.biWidth = rect.width;
    header.biHeight = rect.height;
    header.biBitCount = static_cast<std::uint16_t>(dibBits);
    header.biClrUsed = dibBits == 8 ? 256 : 0;
    std::memcpy(&info->bmiHeader, &header, sizeof header);
    auto* table = reinterpret_cast<plat::RGBQUAD*>(static_cast<std::uint8_t*>(bitmapInfo_) + sizeof header);
    if (dibBits == 8) {
        // putRect has already refused a palette image without a usable map, so colorMap_ is not
        // tested again here.
        if (is(pixelTypeKeyword_, kPaletteColor)) {
            // The map's high bytes; the rest of the table stays black.
            const int n = std::min<int>(colorMap_->count, 256);
            for (int i = 0; i < n; ++i) {
                table[i].rgbRed = static_cast<std::uint8_t>(colorMap_->entries[i].red >> 8);
                table[i].rgbGreen = static_cast<std::uint8_t>(colorMap_->entries[i].green >> 8);
                table[i].rgbBlue = static_cast<std::uint8_t>(colorMap_->entries[i].blue >> 8);
            }
        } else {
            // The 16 grey levels are spread over the full byte range: level 8 becomes 136 and
            // level 15 becomes 255. Levels of 8-bit images stand for themselves.
            const int step = bits == 4 ? 17 : 1;
            for (int i = 0; i < (bits == 4 ? 16 : 256); ++i)
                table[i].rgbRed = table[i].rgbGreen = table[i].rgbBlue = static_cast<std::uint8_t>(i * step);
        }
    }
    std::uint8_t* rows = static_cast<std::uint8_t*>(bitmapInfo_) + kDibHeaderBytes;
    // A positive biHeight means that the DIB is stored bottom-up. For a height of 3, buffer row r
    // goes to DIB row 2 and buffer row r + 2 to DIB row 0.
    for (int j = 0; j < rect.height; ++j) {
        const std::uint8_t* in = buffer + static_cast<std::size_t>(r + j) * stride;
        std::uint8_t* out = rows + static_cast<std::size_t>(rect.height - 1 - j) * dibStride;  // bottom row first
        for (int i = 0; i < rect.width; ++i) {
            const int x = c + i;
            if (bits == 24) {
                // Red first in the image, blue first in the DIB.
                out[3 * i] = in[3 * x + 2];
                out[3 * i + 1] = in[3 * x + 1];
                out[3 * i + 2] = in[3 * x];
            } else if (bits == 8) {
                out[i] = in[x];
            } else {
                // The even pixel of a pair is in the high nibble: byte 0xA3 yields 10 for an even
                // x and 3 for an odd one. The parity is that of the buffer column, so an odd c
                // needs no special case.
                out[i] = static_cast<std::uint8_t>((in[x / 2] >> (x % 2 ? 0 : 4)) & 0xF);
            }
        }
    }
    plat::StretchDIBits(hdc, rect.x + originX_, rect.y + originY_, rect.width, rect.height, 0, 0, rect.width,
                        rect.height, rows, info, plat::DIB_RGB_COLORS, plat::SRCCOPY);
    return true;
}

// The checks run in a deliberate sequence of outcomes: a bad type or a missing colour map fails
// even for an empty rectangle, while an empty rectangle succeeds even with a null buffer.
Status WindowDisplayAccessor::putRect(GrxRect rect, const void* buffer, std::int32_t bytesPerBufferRow,
                                      std::int16_t firstBufferColumn, std::int16_t firstBufferRow) {
    int bits = depth_;
    if (is(pixelTypeKeyword_, kPaletteColor)) {
        if (!colorMap_ || !colorMap_->entries || colorMap_->count <= 0) return GRX_FAIL(GRX_ERR_NO_COLORMAP);
        if (depth_ != 4 && depth_ != 8) return GRX_FAIL(GRX_ERR_PIXEL_TYPE);
    } else if (is(pixelTypeKeyword_, kRgb)) {
        bits = 24;
    } else if (is(pixelTypeKeyword_, kSingle)) {
        if (depth_ != 1 && depth_ != 4 && depth_ != 8) return GRX_FAIL(GRX_ERR_PIXEL_TYPE);
    } else {
        return GRX_FAIL(GRX_ERR_PIXEL_TYPE);
    }
    if (rect.width <= 0 || rect.height <= 0) return 0;
    // The buffer must hold the rectangle: columns c .. c + w - 1 of rows r .. r + h - 1.
    const std::int32_t c = firstBufferColumn, r = firstBufferRow;
    // The last column decides the row size: c = 3 and a width of 10 at 1 bit need 13 bits, so 2
    // bytes. The limits of 32767 keep the 16-bit casts in drawBitonal exact. The buffer's row
    // count is not passed in, so the caller must provide r + height rows.
    const std::int64_t rowBits = static_cast<std::int64_t>(c + rect.width) * bits;
    if (!buffer || c < 0 || r < 0 || c + rect.width > 32767 || bytesPerBufferRow > 32767 ||
        (rowBits + 7) / 8 > bytesPerBufferRow)
        return GRX_FAIL(GRX_ERR_RECT);

    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    if (bits == 1) {
        // Allocated before a DC is obtained, so this failure can return at once with nothing to
        // release.
        bitmapInfo_ = plat::GlobalAlloc(sizeof(plat::BITMAP));
        if (!bitmapInfo_) return GRX_FAIL(GRX_ERR_MEMORY);
    }
    const bool window = plat::IsWindow(target_);
    const plat::HDC hdc = window ? plat::GetDC(target_) : target_;
    plat::SetStretchBltMode(hdc, plat::COLORONCOLOR);
    bool drawn = true;
    if (bits == 1) drawBitonal(hdc, rect, bytes, bytesPerBufferRow, static_cast<std::int16_t>(c), static_cast<std::int16_t>(r));
    else drawn = drawDib(hdc, rect, bytes, bytesPerBufferRow, static_cast<std::int16_t>(c), static_cast<std::int16_t>(r), bits);
    // Only a DC obtained above is released; one passed in as the target stays with its owner.
    if (window) plat::ReleaseDC(target_, hdc);
    freeWorkBlock();
    // Reported only now, so that the DC and the work block are dealt with on failure as well.
    if (!drawn) return GRX_FAIL(GRX_ERR_MEMORY);
    return 0;
}

Status WindowDisplayAccessor::getColorMapSize(std::int16_t* count) {
    if (!colorMap_ || !colorMap_->entries || colorMap_->count <= 0) return GRX_ERR_PIXEL_TYPE;
    *count = colorMap_->count;
    return 0;
}

// Copies at most the stored count: asking for 300 entries of a 16-entry map fills 16, and a
// negative n fills none. The number copied is not reported, so callers need getColorMapSize to
// know it.
Status WindowDisplayAccessor::getColorMap(ColorEntry* entries, std::int16_t n) {
    if (!colorMap_ || !colorMap_->entries) return GRX_ERR_PIXEL_TYPE;
    const int copy = std::clamp<int>(n, 0, colorMap_->count);
    if (copy > 0) std::memcpy(entries, colorMap_->entries, static_cast<std::size_t>(copy) * sizeof(ColorEntry));
    return 0;
}

// The new map is complete before the old one is freed, so running out of memory keeps the old
// colours. With n <= 0 or null entries the stored map has no entries, which putRect and the
// getters treat as no map; entries that are present therefore always come with a positive count.
Status WindowDisplayAccessor::setColorMap(const ColorEntry* entries, std::int16_t n) {
    auto* map = static_cast<ColorMap*>(plat::GlobalAlloc(sizeof(ColorMap)));
    if (!map) return GRX_FAIL(GRX_ERR_MEMORY);
    map->count = n;
    map->entries = nullptr;
    if (n > 0 && entries) {
        map->entries = static_cast<ColorEntry*>(plat::GlobalAlloc(static_cast<std::size_t>(n) * sizeof(ColorEntry)));
        if (!map->entries) {
            plat::GlobalFree(map);
            return GRX_FAIL(GRX_ERR_MEMORY);
        }
        std::memcpy(map->entries, entries, static_cast<std::size_t>(n) * sizeof(ColorEntry));
    }
    freeColorMap();
    colorMap_ = map;
    return 0;
}

// Only the keyword's pointer is kept, and putRect compares its text later, so the string must stay
// valid as long as the accessor uses it.
Status WindowDisplayAccessor::insertSubImage(std::int16_t index, std::int16_t width, std::int16_t height,
                                             const char* keyword, std::int16_t depth, const char* text) {
    width_ = width;
    height_ = height;
    pixelTypeKeyword_ = keyword;
    depth_ = depth;
    selectSubImage(index, text);
    return 0;
}

Status WindowDisplayAccessor::removeSubImage(std::int16_t) { return GRX_ERR_RANGE; }
Status WindowDisplayAccessor::setProgressCheck(ProgressCheck) { return 0; }

Status WindowDisplayAccessor::getTagList(std::int16_t** list, std::int16_t* count) {
    // The accessor keeps no pointer to this block, so freeing it falls to the caller.
    auto* tags = static_cast<std::int16_t*>(plat::GlobalAlloc(sizeof(std::int16_t)));
    if (!tags) return GRX_FAIL(GRX_ERR_MEMORY);
    tags[0] = TT_POSITION;
    *list = tags;
    *count = 1;
    return 0;
}

Status WindowDisplayAccessor::getTag(std::int16_t tag, void* value) {
    if (tag != TT_POSITION || !value) return GRX_ERR_UNSUPPORTED;
    auto* p = static_cast<TiffPositionTag*>(value);
    p->x = originX_;
    p->y = originY_;
    return 0;
}

// The origin is added when a rectangle is drawn, so a change affects later putRect calls and
// leaves what is already on the target where it is.
Status WindowDisplayAccessor::setTag(std::int16_t tag, void* value) {
    if (tag != TT_POSITION || !value) return GRX_ERR_UNSUPPORTED;
    const auto* p = static_cast<const TiffPositionTag*>(value);
    originX_ = p->x;
    originY_ = p->y;
    return 0;
}

Accessor* openWinDisplay(FormatEntry*, const DllFormatTable*, const char* name, const char* mode, Status* status) {
    auto* a = new WindowDisplayAccessor(name, mode, status);
    if (!a) *status = GRX_FAIL(GRX_ERR_MEMORY);
    return a;
}

}  // namespace grx
