/*
 * Reads and writes portable bitmap, greymap and pixmap files row by row through the base
 * accessor's stream and output calls. Opening for reading takes the type digit at once;
 * readImgHeader then takes size and maximum, and readRow goes on where the header ended, so these
 * steps must run in that order. For writing, newImgHeader picks the type, putImgHeader writes it
 * and putRow encodes rows to match. type_ and maximum_ carry the choice between the steps.
 */
#include "source/grx/formats/pbm/pbm_accessor.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace grx {

static constexpr const char* kModule = "pbm_acc";

namespace {

// One column counter for every plain file this library writes: it runs on from row to row and
// from file to file, and keeps each text line within 70 columns.
int g_column = 0;

// Clamping after each digit keeps the arithmetic in range: no intermediate value exceeds 1000000 *
// 10 + 9. An overlong number reads as 1000000 instead of wrapping round to a plausible small one.
constexpr std::int32_t kNumberCap = 1000000;  // beyond every size and sample the format may hold

bool isSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

PbmAccessor::PbmAccessor(const char* name, const char* mode, Status* status) : FileAccessor(name, mode, status) {
    if (*status != 0) return;
    if (cutsFile()) {
        supportedTypes_ = PT_BITONAL | PT_GREY | PT_RGB;
        return;
    }
    // The header's failure is the open's status; the open function does not record it again.
    *status = readFileHeader();
}

PbmAccessor::~PbmAccessor() { closeFileAccessor(); }

int PbmAccessor::nextChar() {
    int c = std::getc(image());
    if (c == '#') {
        do c = std::getc(image());
        while (c != '\n' && c != '\r' && c != EOF);
    }
    return c;
}

bool PbmAccessor::nextNumber(std::int32_t* value) {
    int c = nextChar();
    while (isSpace(c)) c = nextChar();
    if (c < '0' || c > '9') return false;
    std::int32_t v = 0;
    while (c >= '0' && c <= '9') {
        v = v * 10 + (c - '0');
        if (v > kNumberCap) v = kNumberCap;
        // getc and not nextChar, so that exactly one character past the number is taken. In raw
        // files this is the single white space before the first pixel byte; reading any further
        // would eat pixel data.
        c = std::getc(image());  // the character after the digits is consumed
    }
    // A comment right after the digits still runs to its line end.
    if (c == '#') {
        do c = std::getc(image());
        while (c != '\n' && c != '\r' && c != EOF);
    }
    *value = v;
    return true;
}

Status PbmAccessor::readFileHeader() {
    std::int32_t type = 0;
    if (!image() || nextChar() != 'P' || !nextNumber(&type) || type < 1 || type > 6)
        return image() && std::ferror(image()) ? GRX_ERR_IO : GRX_ERR_FORMAT;
    addStoredRecord();
    FileSubImage& s = *subImage(0);
    type_ = static_cast<std::int16_t>(type);
    // Raw types 4 to 6 pair with plain types 1 to 3: type 5 gives (5 - 1) % 3 = 1, grey, just as
    // type 2 does.
    switch ((type - 1) % 3) {
    case 0: s.filePixelType = PT_BITONAL, s.fileDepth = s.depth = 1; break;
    case 1: s.filePixelType = PT_GREY, s.fileDepth = s.depth = 8; break;
    default:
        s.filePixelType = PT_RGB, s.fileDepth = s.depth = 8;
        s.samples = 3, s.componentMask = 7, s.pixelStride = 3, s.sampleStride = 1;
        break;
    }
    s.pixelType = s.filePixelType;
    supportedTypes_ = s.filePixelType;
    return 0;
}

Status PbmAccessor::readImgHeader(std::int16_t index) {
    FileSubImage* s = subImage(index);
    if (!s) return GRX_FAIL(GRX_ERR_NO_IMAGE);
    std::int32_t width = 0, height = 0, maximum = 1;
    if (!image() || !nextNumber(&width) || !nextNumber(&height)) return GRX_FAIL(GRX_ERR_FORMAT);
    if (type_ != 1 && type_ != 4 && !nextNumber(&maximum)) return GRX_FAIL(GRX_ERR_FORMAT);
    // Bitmap rows are rounded up to whole bytes: a width of 10 takes (10 + 7) / 8 = 2 bytes, an
    // RGB row of 10 takes 30. The check runs on these wide values, before the size is narrowed to
    // 16 bits.
    std::int64_t rowBytes = s->depth == 1 ? (std::int64_t{width} + 7) / 8 : std::int64_t{width} * s->samples;
    GRX_CHECK(checkStoredSize(width, height, rowBytes));
    // Samples are single bytes: a maximum above 255 means two bytes a sample.
    if (maximum < 1 || maximum > 255) return GRX_FAIL(GRX_ERR_TYPE);
    s->width = static_cast<std::int16_t>(width);
    s->height = static_cast<std::int16_t>(height);
    // Bitmaps have no maximum in their header; the local 1 only passes the range check and never
    // reaches maximum_.
    if (type_ != 1 && type_ != 4) maximum_ = static_cast<std::int16_t>(maximum);
    return 0;
}

// rowLength counts pixels for types 1 and 4 and samples for the others, so an RGB row of 10 pixels
// asks for 30. Nothing seeks here: rows come in file order, each starting where the last one
// stopped.
Status PbmAccessor::readRow(std::int32_t rowLength, std::uint8_t* buffer) {
    std::FILE* f = image();
    switch (type_) {
    case 1:
        // Plain bitmaps need no white space between digits: one digit is one pixel.
        for (std::int32_t i = 0; i < rowLength; ++i) {
            int c = nextChar();
            while (isSpace(c)) c = nextChar();
            if (c != '0' && c != '1') return GRX_FAIL(GRX_ERR_IO);
            // Only ones are stored, so the row must arrive cleared. Pixel 10 goes to byte 10 >> 3
            // = 1 as 0x80 >> 2 = 0x20, the leftmost pixel of a byte in its highest bit.
            if (c == '1') buffer[i >> 3] |= static_cast<std::uint8_t>(0x80 >> (i & 7));
        }
        return 0;
    case 2:
    case 3:
        for (std::int32_t i = 0; i < rowLength; ++i) {
            std::int32_t v = 0;
            if (!nextNumber(&v) || v > maximum_) return GRX_FAIL(GRX_ERR_IO);
            buffer[i] = static_cast<std::uint8_t>(v);
        }
        return 0;
    case 4:
    case 5:
    case 6: {
        std::size_t n = static_cast<std::size_t>(type_ == 4 ? (rowLength + 7) / 8 : rowLength);
        if (std::fread(buffer, 1, n, f) != n) return GRX_FAIL(GRX_ERR_IO);
        return 0;
    }
    default: return GRX_FAIL(GRX_ERR_TYPE);
    }
}

Status PbmAccessor::newImgHeader() {
    FileSubImage* s = currentSubImage();
    if (!s) return GRX_FAIL(GRX_ERR_NO_IMAGE);
    if (s->filePixelType == PT_BITONAL && s->depth == 1)
        type_ = 1;
    else if (s->filePixelType == PT_GREY && s->depth == 8)
        type_ = 2;
    else if (s->filePixelType == PT_RGB)
        type_ = 3;
    else
        return GRX_FAIL(GRX_ERR_TYPE);
    if (s->options && std::strcmp(s->options, "RAWBITS") == 0) type_ = static_cast<std::int16_t>(type_ + 3);
    maximum_ = 255;
    return 0;
}

Status PbmAccessor::putImgHeader() {
    FileSubImage* s = currentSubImage();
    if (!s) return GRX_FAIL(GRX_ERR_NO_IMAGE);
    // A line end or other control character in the path would end the comment early.
    std::string shown = path();
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    char text[64];
    std::snprintf(text, sizeof text, "%c%d # pbm file\n", 'P', type_);
    bool ok = writeOutputText(text) && writeOutputText("# ") && writeOutputText(shown.c_str());
    std::snprintf(text, sizeof text, "\n%d %d\n", s->width, s->height);
    ok = ok && writeOutputText(text);
    if (type_ != 1 && type_ != 4) {
        std::snprintf(text, sizeof text, "%d\n", maximum_);
        ok = ok && writeOutputText(text);
    }
    return ok ? 0 : GRX_FAIL(GRX_ERR_IO);
}

Status PbmAccessor::putRow(std::int32_t rowLength, const std::uint8_t* row) {
    bool ok = true;
    switch (type_) {
    case 1:
        for (std::int32_t i = 0; ok && i < rowLength; ++i) {
            char item[2] = {static_cast<char>('0' + ((row[i >> 3] >> (7 - (i & 7))) & 1)), ' '};
            // A digit and its separator take two columns. From column 0, 34 pixels bring the
            // counter to 68; the 35th gets a line end in place of its space, which makes 69
            // characters of text.
            if (g_column + 2 < 70) {
                g_column += 2;
            } else {
                item[1] = '\n';
                g_column = 0;
            }
            ok = writeOutput(item, 2);
        }
        break;
    case 2:
    case 3:
        for (std::int32_t i = 0; ok && i < rowLength; ++i) {
            char item[8];
            int n = std::snprintf(item, sizeof item, "%d ", row[i]);
            // The break comes before the number that would not fit: after 17 items of "255 " the
            // column is 68, and 68 + 4 > 70 starts a new line.
            if (g_column + n > 70) {
                ok = writeOutput("\n", 1);
                g_column = 0;
            }
            g_column += n;
            ok = ok && writeOutput(item, static_cast<std::size_t>(n));
        }
        break;
    case 4: ok = writeOutput(row, static_cast<std::size_t>((rowLength + 7) / 8)); break;
    case 5:
    case 6: ok = writeOutput(row, static_cast<std::size_t>(rowLength)); break;
    default: return GRX_FAIL(GRX_ERR_TYPE);
    }
    return ok ? 0 : GRX_FAIL(GRX_ERR_IO);
}

Status PbmAccessor::getResolution(std::int16_t, std::uint16_t* horizontal, std::uint16_t* vertical) {
    *horizontal = 0;
    *vertical = 0;
    return 0;
}

// Accepted without effect: no density is kept, and getResolution answers 0 for both directions.
Status PbmAccessor::setHResolution(std::uint16_t, std::int16_t) { return 0; }
Status PbmAccessor::setVResolution(std::uint16_t, std::int16_t) { return 0; }

Accessor* openPbm(FormatEntry*, const DllFormatTable*, const char* name, const char* mode, Status* status) {
    PbmAccessor* a = new PbmAccessor(name, mode, status);
    if (!a) *status = GRX_FAIL(GRX_ERR_MEMORY);
    return a;
}

}  // namespace grx
