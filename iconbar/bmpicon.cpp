// Reading .bmp files into icon bitmaps and writing packed bitmaps as .bmp files.
#include "iconbar/bmpicon.h"

#include <algorithm>
#include <cstring>

#include "iconbar/surface.h"
#include "platform/kernel/globalmem.h"

using namespace plat;

namespace mrvicn {

namespace {

constexpr std::uint32_t kFileHeader = 14;
constexpr std::uint32_t kInfoHeader = 40;
constexpr std::uint32_t kOs2Header = 12;
// This limit also keeps the image size within 32 bits: at 24 bits a row of 32767 pixels takes
// 98304 bytes, and 32767 such rows come to 3221127168.
constexpr std::int32_t kMaxSide = 32767;

std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t le32(const unsigned char* p) {
    // Each byte is widened before its shift; as a plain int, a high byte of 0x80 or more would be
    // shifted into the sign bit.
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
void put16(unsigned char* p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
void put32(unsigned char* p, std::uint32_t v) {
    put16(p, v);
    put16(p + 2, v >> 16);
}

bool supportedBits(std::uint32_t bits) { return bits == 1 || bits == 4 || bits == 8 || bits == 24; }

// The colour entries a table of the header's count holds; -1 when the header asks for more
// than the bit count can index.
std::int64_t tableEntries(std::uint32_t bits, std::uint32_t clrUsed) {
    // True-colour pixels index no table, so a count given in the header is ignored.
    if (bits == 24) return 0;
    const std::uint32_t full = 1u << bits;
    if (clrUsed > full) return -1;
    // At 8 bits a count of 16 gives 16 and a count of 0 gives the full 256, while 300 has already
    // been refused.
    return clrUsed ? clrUsed : full;
}

// Reads n bytes in pieces the file's 16-bit reads can take.
bool readAll(IconFile& f, unsigned char* out, std::uint32_t n) {
    while (n) {
        // 150000 bytes, for example, go as 65535, 65535 and 18930. A length of 0 reads nothing and
        // succeeds.
        const std::uint16_t piece = static_cast<std::uint16_t>(std::min<std::uint32_t>(n, 0xFFFF));
        if (!f.readBytes(out, piece)) return false;
        out += piece;
        n -= piece;
    }
    return true;
}

bool writeAll(IconFile& f, const unsigned char* data, std::uint32_t n) {
    while (n) {
        const std::uint16_t piece = static_cast<std::uint16_t>(std::min<std::uint32_t>(n, 0xFFFF));
        if (!f.writeBytes(data, piece)) return false;
        data += piece;
        n -= piece;
    }
    return true;
}

// What the headers of a .bmp file say, checked against the file's size.
struct BmpLayout {
    BITMAPINFOHEADER info;     // widened to 40 bytes
    std::uint32_t tableAt = 0; // file offset of the colour table
    std::uint32_t entries = 0;
    // Bytes per colour in the file: 3 with the OS/2 header, 4 with the Windows ones.
    std::uint32_t entrySize = 4;
    std::uint32_t bitsAt = 0;
    std::uint32_t bitsSize = 0;
};

// Reads and checks the headers; false for a file that is short, damaged or of a kind not taken.
bool readLayout(IconFile& f, std::int32_t fileSize, BmpLayout& out) {
    unsigned char head[kFileHeader + kInfoHeader] = {};
    // The first read stops after the header's own size field, because that decides how many more
    // bytes to read.
    if (!f.readBytes(head, kFileHeader + 4)) return false;
    if (head[0] != 'B' || head[1] != 'M') return false;
    const std::uint32_t headerSize = le32(head + kFileHeader);
    BITMAPINFOHEADER& bi = out.info;
    bi = BITMAPINFOHEADER{};
    if (headerSize == kOs2Header) {
        if (!f.readBytes(head + kFileHeader + 4, kOs2Header - 4)) return false;
        const unsigned char* h = head + kFileHeader;
        // The sizes are unsigned 16-bit here, so values above 32767 arrive as positive numbers and
        // fail the kMaxSide check below. Compression stays at the zeroed BI_RGB.
        bi.biWidth = le16(h + 4);
        bi.biHeight = le16(h + 6);
        bi.biPlanes = le16(h + 8);
        bi.biBitCount = le16(h + 10);
        out.entrySize = 3;
    } else if (headerSize >= kInfoHeader) {
        // Only the first 40 bytes of a longer header are read; tableAt is worked out from the full
        // header size and so skips the rest.
        if (!f.readBytes(head + kFileHeader + 4, kInfoHeader - 4)) return false;
        const unsigned char* h = head + kFileHeader;
        bi.biWidth = static_cast<std::int32_t>(le32(h + 4));
        bi.biHeight = static_cast<std::int32_t>(le32(h + 8));
        bi.biPlanes = le16(h + 12);
        bi.biBitCount = le16(h + 14);
        bi.biCompression = le32(h + 16);
        bi.biXPelsPerMeter = static_cast<std::int32_t>(le32(h + 24));
        bi.biYPelsPerMeter = static_cast<std::int32_t>(le32(h + 28));
        bi.biClrUsed = le32(h + 32);
        bi.biClrImportant = le32(h + 36);
    } else {
        return false;
    }
    bi.biSize = kInfoHeader;
    // A negative height, which marks a top-down bitmap, is refused here too.
    if (bi.biWidth < 1 || bi.biWidth > kMaxSide || bi.biHeight < 1 || bi.biHeight > kMaxSide) return false;
    if (!supportedBits(bi.biBitCount) || bi.biCompression != BI_RGB) return false;
    const std::int64_t entries = tableEntries(bi.biBitCount, bi.biClrUsed);
    if (entries < 0) return false;
    out.entries = static_cast<std::uint32_t>(entries);
    // The count is made explicit, never "0 for full", because readBmpIcon finds the bits at 40 + 4
    // * biClrUsed.
    bi.biClrUsed = out.entries;
    bi.biClrImportant = 0;
    out.tableAt = kFileHeader + headerSize;
    out.bitsAt = le32(head + 10);
    out.bitsSize = dibRowBytes(static_cast<std::uint32_t>(bi.biWidth), bi.biBitCount) * static_cast<std::uint32_t>(bi.biHeight);
    bi.biSizeImage = out.bitsSize;
    const std::uint64_t size = static_cast<std::uint64_t>(fileSize);
    if (out.bitsAt < out.tableAt) return false;  // inside the headers
    if (static_cast<std::uint64_t>(out.tableAt) + std::uint64_t{out.entrySize} * out.entries > size) return false;
    // The sum is made in 64 bits: an offset near 2^32 plus the image size would wrap in 32 bits
    // and pass as small.
    if (static_cast<std::uint64_t>(out.bitsAt) + out.bitsSize > size) return false;
    return true;
}

// Reads the picture into one block: the 40-byte header, 4-byte colour entries, the bits. 0 when
// the file cannot be read or is refused.
HGLOBAL readPicture(IconFile& f) {
    const std::int32_t fileSize = f.fileSize();
    // A negative size has to stop here, as readLayout turns the size into an unsigned number,
    // where it would look enormous. On success the caller gets the block unlocked and must free
    // it.
    if (fileSize < 0 || !f.openForReading()) return 0;
    BmpLayout l;
    HGLOBAL block = 0;
    unsigned char* p = nullptr;
    bool ok = readLayout(f, fileSize, l);
    if (ok) {
        // Colours take 4 bytes in the block whatever the file uses. A 16 x 16 picture at 4 bits
        // needs 40 + 64 + 128 = 232 bytes.
        block = GlobalAlloc(GMEM_MOVEABLE, kInfoHeader + 4 * l.entries + l.bitsSize);
        p = block ? static_cast<unsigned char*>(GlobalLock(block)) : nullptr;
        ok = p != nullptr;
    }
    if (ok) {
        std::memcpy(p, &l.info, kInfoHeader);
        unsigned char* table = p + kInfoHeader;
        ok = f.seek(static_cast<std::int32_t>(l.tableAt)) != 0;
        for (std::uint32_t i = 0; ok && i < l.entries; ++i) {
            // Entries are read one at a time so that 3-byte colours spread out to 4-byte places;
            // the fourth byte is cleared in both cases.
            ok = f.readBytes(table + 4 * i, static_cast<std::uint16_t>(l.entrySize)) != 0;
            table[4 * i + 3] = 0;
        }
        ok = ok && f.seek(static_cast<std::int32_t>(l.bitsAt)) && readAll(f, table + 4 * l.entries, l.bitsSize);
    }
    // Success and failure share this clean-up: the file is closed, and the block is unlocked
    // before it may be freed.
    f.close();
    if (p) GlobalUnlock(block);
    if (!ok && block) block = GlobalFree(block);
    return ok ? block : 0;
}

}  // namespace

void setIconBitmap(IconBitmap& b, HBITMAP handle) {
    // The icon bitmap owns its handle. Passing the handle it already holds only measures it again,
    // since deleting it would leave the icon with a dead bitmap.
    if (b.handle && b.handle != handle) DeleteObject(b.handle);
    b = IconBitmap{};
    BITMAP info;
    if (!handle || !GetObject(handle, sizeof info, &info)) return;
    b.handle = handle;
    b.width = static_cast<std::uint16_t>(info.bmWidth);
    b.height = static_cast<std::uint16_t>(info.bmHeight);
}

HBITMAP readBmpIcon(BitmapFileIcon* icon) {
    if (!icon) return 0;
    // The result is cached in the icon and stays the icon's, so callers must not delete it. A
    // changed file is read again only after the held bitmap has been dropped.
    if (icon->bitmap.handle) return icon->bitmap.handle;
    const HGLOBAL block = readPicture(icon->file);
    if (!block) return 0;
    const auto* picture = static_cast<const unsigned char*>(GlobalLock(block));
    const int w = icon->width(), h = icon->height();
    HBITMAP bitmap = 0;
    const HDC screen = GetDC(0);
    const HDC mem = screen ? CreateCompatibleDC(screen) : 0;
    // The bitmap is made to match the screen, not the memory DC: a new memory DC holds a
    // monochrome bitmap, and one made to match it would lose the colours.
    if (mem && picture) bitmap = CreateCompatibleBitmap(screen, w, h);
    const HGDIOBJ old = bitmap ? SelectObject(mem, bitmap) : 0;
    if (old) {
        const auto* info = reinterpret_cast<const BITMAPINFO*>(picture);
        const BITMAPINFOHEADER& bi = info->bmiHeader;
        SetStretchBltMode(mem, COLORONCOLOR);
        SetBkMode(mem, OPAQUE);
        // At 24 x 24 the picture is stretched to 21 x 21 from (1, 1), which leaves column and row
        // 0 and the last two of each for the frame.
        StretchDIBits(mem, 1, 1, w - 3, h - 3, 0, 0, bi.biWidth, bi.biHeight, picture + kInfoHeader + 4 * bi.biClrUsed,
                      info, DIB_RGB_COLORS, SRCCOPY);
        draw3DFrame(mem, w, h);
        // The bitmap has to be out of the DC before the DC is deleted and others select it.
        SelectObject(mem, old);
    } else if (bitmap) {
        DeleteObject(bitmap);
        bitmap = 0;
    }
    if (mem) DeleteDC(mem);
    if (screen) ReleaseDC(0, screen);
    if (picture) GlobalUnlock(block);
    GlobalFree(block);
    // After a failure the handle is 0, so the icon ends up with an empty 0 x 0 bitmap and 0 is
    // returned.
    setIconBitmap(icon->bitmap, bitmap);
    return icon->bitmap.handle;
}

int writeBmpFile(const void* packed, BitmapFileIcon* icon) {
    if (!packed || !icon) return 0;
    BITMAPINFOHEADER bi;
    // The header is copied out, so the packed block needs no alignment and is not changed by the
    // edits below. Only the header can be checked; the caller must supply the whole table and all
    // the bits.
    std::memcpy(&bi, packed, sizeof bi);
    if (bi.biSize != kInfoHeader || bi.biCompression != BI_RGB || !supportedBits(bi.biBitCount)) return 0;
    if (bi.biWidth < 1 || bi.biWidth > kMaxSide || bi.biHeight < 1 || bi.biHeight > kMaxSide) return 0;
    const std::int64_t own = tableEntries(bi.biBitCount, bi.biClrUsed);
    if (own < 0) return 0;
    // The file gets a full table even when the source has a short one. At 8 bits with biClrUsed
    // 16, the source bits start at 40 + 64 = 104, but in the file they start at 14 + 40 + 1024 =
    // 1078.
    const std::uint32_t colours = bi.biBitCount == 24 ? 0 : 1u << bi.biBitCount;
    bi.biSizeImage = dibRowBytes(static_cast<std::uint32_t>(bi.biWidth), bi.biBitCount) * static_cast<std::uint32_t>(bi.biHeight);
    bi.biClrUsed = colours;
    const auto* source = static_cast<const unsigned char*>(packed);
    const unsigned char* table = source + kInfoHeader;
    const unsigned char* bits = table + 4 * own;

    if (!fileWritable(icon->file.path())) return 0;
    if (!icon->file.openForWriting()) return 0;
    unsigned char head[kFileHeader] = {'B', 'M'};
    const std::uint32_t offset = kInfoHeader + 4 * colours + kFileHeader;
    put32(head + 2, bi.biSizeImage + offset);
    put32(head + 10, offset);
    unsigned char table256[4 * 256] = {};
    // tableEntries lets through at most 256 entries, so the copy fits; the entries after it stay
    // zero.
    std::memcpy(table256, table, static_cast<std::size_t>(4 * own));
    bool ok = writeAll(icon->file, head, kFileHeader) &&
              writeAll(icon->file, reinterpret_cast<const unsigned char*>(&bi), kInfoHeader) &&
              writeAll(icon->file, table256, 4 * colours) && writeAll(icon->file, bits, bi.biSizeImage);
    // commit() stands first so that it runs even after a failed write; with the operands swapped,
    // the short circuit would skip it.
    ok = icon->file.commit() && ok;
    if (!ok) return 0;
    if (icon->catalogue) icon->catalogue->reloadIconsOfFile(icon->file.path());
    else {
        // The old bitmap has to go before the repaint, or readBmpIcon would hand back the cached
        // picture instead of reading the new file.
        icon->releaseBitmap();
        repaintIconEntries(icon);
    }
    return 1;
}

}  // namespace mrvicn
