/*
 * Opens Photo CD image packs by path and converts rectangles of their stored YCC levels to
 * luminance, RGB or palette pixels. Each open image is an entry in one map keyed by handle, and
 * the calls after PcdOpen reach it through find. PcdSelectLevel reads a whole level into memory;
 * PcdTransfer works from that copy, passing each pixel through pixelAt and, for colour, toRgb. A
 * level must therefore be selected before PcdGetSize or PcdTransfer can succeed.
 */
#include "platform/pcd/pcdlib.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "platform/kernel/module.h"

namespace {

constexpr long kSector = 2048;

struct Level {
    int16_t width, height;
    long offset;  // bytes into the pack
};

// Where ImageMagick and the Photo CD image pack put the uncompressed levels.
constexpr Level kLevels[4] = {{192, 128, 4 * kSector}, {384, 256, 23 * kSector}, {768, 512, 96 * kSector}, {0, 0, 0}};

// One byte of luma per pixel, plus two chroma planes with a quarter as many samples each: 192 x
// 128 gives 24576 + 2 * 6144 = 36864 bytes.
long levelBytes(const Level& l) { return long{l.width} * l.height * 3 / 2; }

// The descriptor has no destructor behind it, so an Image can be moved into the map without
// closing the file, and PcdClose has to close it before erasing the entry. ycc holds data exactly
// when level is not 0.
struct Image {
    int fd = -1;
    long size = 0;
    int16_t levels = 0;   // highest level held
    int16_t level = 0;    // selected, 0 none
    int16_t format = PCD_FORMAT_RGB;
    int32_t componentStep = 1;
    int16_t pixelStep = 3;
    std::vector<uint8_t> ycc;  // the selected level as stored
};

std::map<uint16_t, Image>& images() {
    static std::map<uint16_t, Image> m;
    return m;
}
// Wraps to 0 after 65535; PcdOpen reads that 0 as "no handles left" and refuses from then on.
uint16_t nextHandle = 1;

Image* find(uint16_t handle) {
    auto it = images().find(handle);
    return it == images().end() ? nullptr : &it->second;
}

// Loops because pread may return fewer bytes than asked for. Reaching the end of the file before n
// bytes is a failure, and out may then be partly written.
bool readAt(int fd, long offset, uint8_t* out, long n) {
    while (n > 0) {
        ssize_t got = ::pread(fd, out, static_cast<size_t>(n), offset);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        out += got;
        offset += got;
        n -= got;
    }
    return true;
}

uint8_t clamp255(double v) { return static_cast<uint8_t>(v <= 0 ? 0 : v >= 255 ? 255 : std::lround(v)); }

// One pixel of the selected level: luma, and chroma interpolated between the samples of the 2 x 2
// cells around it (each sample belongs to the cell's top-left pixel). A level of width w is
// stored in pairs of rows: two luma rows of w bytes, then a C1 row and a C2 row of w / 2.
struct Ycc {
    uint8_t y;
    double c1, c2;
};

// Needs a selected level and x, y inside it. On level 1 a pair of rows takes 576 bytes: luma at 0
// and 192, C1 at 384, C2 at 480. Pixel (5, 2) lies halfway between chroma samples 2 and 3 of its
// row, so ax is 0.5 and ay is 0.
Ycc pixelAt(const Image& im, int x, int y) {
    const Level& l = kLevels[im.level - 1];
    const long pair = long{l.width} * 3;
    const uint8_t* data = im.ycc.data();
    const int cw = l.width / 2, ch = l.height / 2;
    const int cx0 = x / 2, cy0 = y / 2;
    // The last column and row have no further sample, so the edge sample is used twice instead of
    // reading into the next plane or past the data.
    const int cx1 = cx0 + 1 < cw ? cx0 + 1 : cx0, cy1 = cy0 + 1 < ch ? cy0 + 1 : cy0;
    const double ax = (x % 2) * 0.5, ay = (y % 2) * 0.5;
    auto chroma = [&](long plane) {
        auto at = [&](int cx, int cy) { return static_cast<double>(data[cy * pair + 2 * l.width + plane + cx]); };
        return (at(cx0, cy0) * (1 - ax) + at(cx1, cy0) * ax) * (1 - ay) + (at(cx0, cy1) * (1 - ax) + at(cx1, cy1) * ax) * ay;
    };
    return Ycc{data[cy0 * pair + (y % 2) * l.width + x], chroma(0), chroma(cw)};
}

// The colour of luma and chroma. Luma stands as stored: white is 255 in the packs that
// ImageMagick writes.
void toRgb(const Ycc& p, uint8_t rgb[3]) {
    // 156 and 137 are the neutral chroma values: with them all three components equal the luma.
    // Luma 100 with C1 156 and C2 147 gives red 113, green 93, blue 100.
    const double c1 = p.c1 - 156.0, c2 = p.c2 - 137.0;
    rgb[0] = clamp255(p.y + 1.3409 * c2);
    rgb[1] = clamp255(p.y - 0.3168 * c1 - 0.6825 * c2);
    rgb[2] = clamp255(p.y + 1.6327 * c1);
}

uint8_t paletteIndex(const uint8_t rgb[3]) {
    // The nearest cube level: red and green come in steps of 36 (0..252), blue in steps of 85.
    auto level8 = [](int v) { return v + 18 >= 252 ? 7 : (v + 18) / 36; };
    // Adding half a step before dividing rounds to the nearest level. (255, 128, 64) gives r = 7,
    // g = 146 / 36 = 4, b = 319 / 255 = 1, so the index is 224 + 16 + 1 = 241.
    int r = level8(rgb[0]), g = level8(rgb[1]), b = (rgb[2] * 3 + 127) / 255;
    return static_cast<uint8_t>(32 * r + 4 * g + b);
}

}  // namespace

extern "C" {

// Answers 1 for a null argument, 2 when the file cannot be opened, and 3 when it is no usable pack
// or the handles have run out. *handle is written only on success.
int16_t PcdOpen(const char* path, uint16_t* handle) {
    if (!path || !handle) return 1;
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 2;
    struct stat st{};
    uint8_t head[2048 + 8];
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && readAt(fd, 0, head, sizeof head);
    if (ok)
        for (int i = 0; i < 32; ++i) ok = ok && head[i] == 0xFF;
    if (!ok || std::memcmp(head + 2048, "PCD_IPI", 7) != 0) {
        ::close(fd);
        return 3;
    }
    Image im;
    im.fd = fd;
    im.size = static_cast<long>(st.st_size);
    // The levels lie in ascending order in the file, so the last one whose end fits within the
    // file size is the highest held. Level 1 needs 8192 + 36864 = 45056 bytes.
    for (int16_t l = 1; l <= 3; ++l)
        if (im.size >= kLevels[l - 1].offset + levelBytes(kLevels[l - 1])) im.levels = l;
    if (im.levels == 0 || nextHandle == 0) {  // no level, or every handle of this run used
        ::close(fd);
        return 3;
    }
    *handle = nextHandle++;
    // From here the map entry owns the descriptor; the failure paths above close it themselves.
    images()[*handle] = std::move(im);
    return 0;
}

int16_t PcdClose(uint16_t handle) {
    Image* im = find(handle);
    if (!im) return 1;
    ::close(im->fd);
    images().erase(handle);
    return 0;
}

int16_t PcdSelectLevel(uint16_t handle, int16_t level) {
    Image* im = find(handle);
    if (!im) return 1;
    // The old selection is dropped before anything is checked, so each failure below leaves no
    // level selected, and level is set again only once the read is complete.
    im->level = 0;
    im->ycc.clear();
    if (level < 1 || level > im->levels) return 2;
    const Level& l = kLevels[level - 1];
    im->ycc.resize(static_cast<size_t>(levelBytes(l)));
    if (!readAt(im->fd, l.offset, im->ycc.data(), levelBytes(l))) {
        im->ycc.clear();
        return 3;
    }
    im->level = level;
    return 0;
}

int16_t PcdSetFormat(uint16_t handle, int16_t format) {
    Image* im = find(handle);
    if (!im) return 1;
    if (format != PCD_FORMAT_LUMINANCE && format != PCD_FORMAT_RGB && format != PCD_FORMAT_PALETTE) return 2;
    // No stored data changes: the conversion happens in PcdTransfer, so the format may be switched
    // without selecting the level again.
    im->format = format;
    return 0;
}

int16_t PcdGetFormat(uint16_t handle, int16_t* record) {
    Image* im = find(handle);
    if (!im || !record) return 1;
    record[0] = im->format;
    return 0;
}

int16_t PcdGetSize(uint16_t handle, int16_t* record) {
    Image* im = find(handle);
    if (!im || !record || im->level == 0) return 1;
    record[0] = record[1] = 0;
    record[2] = kLevels[im->level - 1].width;
    record[3] = kLevels[im->level - 1].height;
    return 0;
}

int16_t PcdGetRowBytes(uint16_t handle, int16_t width, int16_t* result) {
    Image* im = find(handle);
    if (!im || !result || width < 0) return 1;
    // The result is 16 bits wide, so an RGB width of 10922 (32766 bytes) still fits and 10923
    // (32769) answers 2.
    long bytes = im->format == PCD_FORMAT_RGB ? long{width} * 3 : width;
    if (bytes > INT16_MAX) return 2;
    result[0] = static_cast<int16_t>(bytes);
    return 0;
}

int16_t PcdGetStatus(uint16_t handle, uint16_t* status) {
    Image* im = find(handle);
    if (!im || !status) return 1;
    *status = PCD_STATUS_OPEN;
    if (im->level) *status |= PCD_STATUS_LEVEL | PCD_STATUS_IN_MEMORY;
    return 0;
}

int16_t PcdGetLevels(uint16_t handle, int16_t* level) {
    Image* im = find(handle);
    if (!im || !level) return 1;
    *level = im->levels;
    return 0;
}

int16_t PcdSetRgbLayout(uint16_t handle, int32_t componentStep, int16_t pixelStep) {
    Image* im = find(handle);
    if (!im) return 1;
    im->componentStep = componentStep;
    im->pixelStep = pixelStep;
    return 0;
}

// Answers 1 for a bad handle, a null pointer or no selected level, and 2 for an empty, reversed or
// outlying rectangle. Nothing is written in either case.
int16_t PcdTransfer(uint16_t handle, const int16_t* rect, uint8_t* destination, int32_t rowStep) {
    Image* im = find(handle);
    if (!im || !rect || !destination || im->level == 0) return 1;
    const Level& l = kLevels[im->level - 1];
    const int x0 = rect[0], y0 = rect[1], x1 = rect[2], y1 = rect[3];
    if (x0 < 0 || y0 < 0 || x1 > l.width || y1 > l.height || x0 >= x1 || y0 >= y1) return 2;
    uint8_t* row = destination;
    // For a full level 1 with a rowStep of 576, row 127 goes to destination and row 0 to
    // destination + 73152.
    for (int y = y1 - 1; y >= y0; --y, row += rowStep) {
        for (int x = x0; x < x1; ++x) {
            Ycc p = pixelAt(*im, x, y);
            const long i = x - x0;
            if (im->format == PCD_FORMAT_LUMINANCE) {
                // Adding 127 rounds to nearest: luma 255 gives 46282 / 255 = 181 and luma 128
                // gives 23295 / 255 = 91.
                row[i] = static_cast<uint8_t>((p.y * 181 + 127) / 255);
                continue;
            }
            uint8_t rgb[3];
            toRgb(p, rgb);
            if (im->format == PCD_FORMAT_PALETTE) {
                row[i] = paletteIndex(rgb);
                continue;
            }
            // px is the address of the blue byte; with a negative componentStep green and red land
            // before it.
            uint8_t* px = row + i * im->pixelStep;
            px[0] = rgb[2];
            px[im->componentStep] = rgb[1];
            px[2 * im->componentStep] = rgb[0];
        }
    }
    return 0;
}

}  // extern "C"

// Callers bind by these ordinals, so each must stay equal to the number given for its function in
// the header.
OMBREL_EXPORT_TABLE(OMBREL_EXPORT("PCDTRANSFER", 2, PcdTransfer), OMBREL_EXPORT("PCDOPEN", 5, PcdOpen),
                    OMBREL_EXPORT("PCDCLOSE", 6, PcdClose), OMBREL_EXPORT("PCDGETSIZE", 16, PcdGetSize),
                    OMBREL_EXPORT("PCDSETRGBLAYOUT", 17, PcdSetRgbLayout),
                    OMBREL_EXPORT("PCDGETROWBYTES", 19, PcdGetRowBytes),
                    OMBREL_EXPORT("PCDGETLEVELS", 27, PcdGetLevels),
                    OMBREL_EXPORT("PCDSELECTLEVEL", 28, PcdSelectLevel),
                    OMBREL_EXPORT("PCDGETFORMAT", 29, PcdGetFormat), OMBREL_EXPORT("PCDSETFORMAT", 30, PcdSetFormat),
                    OMBREL_EXPORT("PCDGETSTATUS", 79, PcdGetStatus))
