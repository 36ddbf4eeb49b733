/*
 * Reads and writes BMP files through one buffer, header_, that holds both headers and the palette
 * in file layout. For an existing file the constructor loads and checks the headers, readImgHeader
 * derives the sizes, colour map and row layout from them, and readRow then decodes rows in file
 * order from the current file position. For output, newImgHeader or putImgHeader fills the same
 * buffer from the sub-image, and putRow appends padded, uncompressed rows. The layout used for
 * reading is kept apart from the layout used for writing, because the header can be rewritten
 * while rows are still being read.
 */
#include "source/grx/formats/bmp/bmp_accessor.h"

#include <cstdio>
#include <cstring>

#include "platform/kernel/memory.h"

namespace grx {

static constexpr const char* kModule = "dib_acc";

namespace {

// Offsets of the header fields.
constexpr int kBfType = 0, kBfSize = 2, kBfOffBits = 10, kBiSize = 14, kBiWidth = 18, kBiHeight = 22,
              kBiPlanes = 26, kBiBitCount = 28, kBiCompression = 30, kBiSizeImage = 34, kBiXPelsPerMeter = 38,
              kBiYPelsPerMeter = 42, kBiClrUsed = 46, kBiClrImportant = 50;

// Rounds up: 5 gives (5 + 3) / 4 * 4 = 8, while 8 stays 8.
std::int32_t multipleOf4(std::int64_t bytes) { return static_cast<std::int32_t>((bytes + 3) / 4 * 4); }

// The stored bytes of a row of width pixels at a bit count, before the padding.
std::int64_t storedBytes(std::int64_t width, int bits) {
    // Ten pixels take 2, 5, 10 or 30 bytes at 1, 4, 8 or 24 bits. Any other bit count is sized as
    // 24, so callers must have ruled it out first.
    switch (bits) {
    case 1: return (width + 7) / 8;
    case 4: return (width + 1) / 2;
    case 8: return width;
    default: return width * 3;
    }
}

}  // namespace

// When cutsFile() is true no header is read and header_ stays null, which is the state
// newImgHeader requires.
DibAccessor::DibAccessor(const char* name, const char* mode, Status* status) : FileAccessor(name, mode, status) {
    if (*status != 0) return;
    supportedTypes_ = PT_BITONAL | PT_GREY | PT_PALETTE | PT_RGB;
    if (!cutsFile()) *status = readFileHeader();
}

// The file is closed here rather than left to the base destructor: the object is still a
// DibAccessor at this point, so virtual calls reach this class and header_ is still allocated.
DibAccessor::~DibAccessor() {
    closeFileAccessor();
    plat::GlobalFree(header_);
}

// Assembles a little-endian value from its highest byte down, so the bytes 28 00 00 00 (hex) give
// 40. Working by bytes also avoids alignment trouble, as the file size field starts at offset 2.
// header_ must not be null.
std::uint32_t DibAccessor::field(int offset, int bytes) const {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | header_[offset + i];
    return v;
}

// The inverse of field(): low byte first. A negative height arrives in two's complement, so -2 is
// stored as FE FF FF FF.
void DibAccessor::setField(int offset, int bytes, std::uint32_t value) {
    for (int i = 0; i < bytes; ++i) header_[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

Status DibAccessor::readFileHeader() {
    // A second read would overwrite the pointer to the first buffer and leak it.
    if (header_) return GRX_FAIL(GRX_ERR_OPEN);
    // The buffer has room for 256 palette entries behind the headers, so readImgHeader can append
    // the palette without reallocating.
    header_ = static_cast<std::uint8_t*>(plat::GlobalAlloc(kBmpHeaderBuffer));
    if (!header_) return GRX_FAIL(GRX_ERR_MEMORY);
    if (!image() || std::fseek(image(), 0, SEEK_SET) != 0 ||
        std::fread(header_, 1, kBmpHeaderBytes, image()) != static_cast<std::size_t>(kBmpHeaderBytes)) {
        // header_ goes back to null on each failure, because the other methods take a non-null
        // pointer to mean that a valid header is present.
        plat::GlobalFree(header_);
        header_ = nullptr;
        return GRX_FAIL(GRX_ERR_IO);
    }
    // Only Windows bitmaps: an OS/2 bitmap has a 12-byte information header.
    if (header_[kBfType] != 'B' || header_[kBfType + 1] != 'M' || field(kBiSize, 4) != 40) {
        plat::GlobalFree(header_);
        header_ = nullptr;
        return GRX_FAIL(GRX_ERR_FORMAT);
    }
    // The record is added only after the header has passed its checks.
    addStoredRecord();
    return 0;
}

// Turns the header fields into the sub-image's description, reads the palette and leaves the file
// at the first stored row. The index only selects the sub-image to fill; the values come from the
// single header.
Status DibAccessor::readImgHeader(std::int16_t index) {
    FileSubImage* s = subImage(index);
    if (!s || !header_) return GRX_FAIL(GRX_ERR_NO_IMAGE);
    s->componentMask = 1, s->sampleStride = 1, s->pixelStride = 1, s->samples = 1;
    const auto width = static_cast<std::int32_t>(field(kBiWidth, 4));
    const auto storedHeight = static_cast<std::int32_t>(field(kBiHeight, 4));
    // Negated in 64 bits, since the positive counterpart of -2147483648 does not fit in 32.
    const std::int64_t height = storedHeight < 0 ? -std::int64_t{storedHeight} : storedHeight;
    const int bits = static_cast<int>(field(kBiBitCount, 2));
    const std::uint32_t used = field(kBiClrUsed, 4);
    std::int64_t rowBytes = 0;
    switch (bits) {
    // Two palette entries are taken here whatever the colour count field says.
    case 1:
        s->filePixelType = PT_BITONAL, s->fileDepth = s->depth = 1;
        rowBytes = (std::int64_t{width} + 7) / 8;
        paletteEntries_ = 2;
        break;
    case 4:
    case 8:
        // More colours than the indices can name would not fit the palette buffer.
        if (used > (1u << bits)) return GRX_FAIL(GRX_ERR_FORMAT);
        // Indices are delivered one a byte, so a 4-bit image also gets depth 8 and a row of width
        // bytes.
        s->filePixelType = PT_PALETTE, s->fileDepth = s->depth = 8;
        rowBytes = width;
        // A colour count of 0 means a full table: 16 entries at 4 bits, 256 at 8.
        paletteEntries_ = static_cast<std::int16_t>(used ? used : 1u << bits);
        break;
    case 24:
        s->filePixelType = PT_RGB, s->fileDepth = s->depth = 8;
        s->samples = 3, s->componentMask = 7, s->pixelStride = 3;
        rowBytes = std::int64_t{width} * 3;
        paletteEntries_ = 0;
        break;
    default: return GRX_FAIL(GRX_ERR_FORMAT);
    }
    // A height above kMaxSide is passed as kMaxSide + 1, so that narrowing to 32 bits cannot turn
    // 2147483648 into a negative number. The check has to precede the 16-bit casts of width and
    // height below.
    GRX_CHECK(checkStoredSize(width, static_cast<std::int32_t>(height > kMaxSide ? kMaxSide + 1 : height), rowBytes));
    s->pixelType = s->filePixelType;
    s->width = static_cast<std::int16_t>(width);
    s->height = static_cast<std::int16_t>(height);
    topDown_ = storedHeight < 0;
    height_ = s->height;
    rowBytes_ = static_cast<std::int32_t>(rowBytes);
    // Sized from the file's own bit count, unlike rowBytes_. A 4-bit row of 10 pixels is 10 bytes
    // delivered, 5 stored and 8 with padding.
    fileRowBytes_ = multipleOf4(storedBytes(width, bits));
    paletteBytes_ = static_cast<std::int16_t>(paletteEntries_ * 4);
    imageSize_ = static_cast<std::uint32_t>(fileRowBytes_) * static_cast<std::uint32_t>(height);
    // Row decoding uses these copies because putImgHeader sets the compression field to 0 and
    // turns a 4-bit count into 8 in the shared header.
    readBits_ = bits;
    readCompression_ = field(kBiCompression, 4);
    readFileRowBytes_ = fileRowBytes_;
    ended_ = false;
    if (paletteEntries_ > 0) {
        if (std::fseek(image(), kBmpHeaderBytes, SEEK_SET) != 0 ||
            std::fread(header_ + kBmpHeaderBytes, 1, static_cast<std::size_t>(paletteBytes_), image()) !=
                static_cast<std::size_t>(paletteBytes_))
            return GRX_FAIL(GRX_ERR_FORMAT);
        std::vector<ColorEntry> entries(static_cast<std::size_t>(paletteEntries_));
        for (int i = 0; i < paletteEntries_; ++i) {
            const std::uint8_t* p = header_ + kBmpHeaderBytes + 4 * i;
            // Palette entries are stored blue, green, red. Multiplying by 257 repeats the byte in
            // both halves (0x80 becomes 0x8080), so 255 maps to 65535 and fillPalette gets the
            // original byte back from the high half.
            entries[static_cast<std::size_t>(i)] = ColorEntry{static_cast<std::uint16_t>(p[2] * 257),
                                                              static_cast<std::uint16_t>(p[1] * 257),
                                                              static_cast<std::uint16_t>(p[0] * 257)};
        }
        // Reading the header again would otherwise leak the earlier map.
        freeColorMapBlock(s->colorMap);
        s->colorMap = newColorMapBlock(entries.data(), paletteEntries_);
        if (!s->colorMap) return GRX_FAIL(GRX_ERR_MEMORY);
    }
    // This seek comes last because the palette read moved the file position and readRow reads from
    // wherever the file stands.
    if (std::fseek(image(), static_cast<long>(field(kBfOffBits, 4)), SEEK_SET) != 0) return GRX_FAIL(GRX_ERR_IO);
    return 0;
}

// Rows are stored bottom-up unless the height was negative.
std::int32_t DibAccessor::fileRowOf(std::int32_t r) const { return topDown_ ? r : height_ - r - 1; }

// Expects the file at the start of a stored row and leaves it at the start of the next one.
Status DibAccessor::readUncompressed(std::int32_t width, std::uint8_t* buffer) {
    const int bits = readBits_;
    const auto stored = static_cast<std::size_t>(storedBytes(width, bits));
    std::FILE* f = image();
    // Remembered so that a short read can put the file back at the start of this row.
    long start = std::ftell(f);
    // At 4 bits the packed indices are read into the far half of the row and spread forward.
    std::uint8_t* into = bits == 4 ? buffer + width - stored : buffer;
    if (std::fread(into, 1, stored, f) != stored) {
        std::fseek(f, start, SEEK_SET);
        return GRX_FAIL(GRX_ERR_IO);
    }
    // Skips the padding: 10 pixels at 24 bits use 30 of 32 bytes, so 2 are passed over.
    std::fseek(f, static_cast<long>(readFileRowBytes_ - static_cast<std::int32_t>(stored)), SEEK_CUR);
    if (bits == 4) {
        // Spreading forward in place never overwrites an unread index. With width 10 the 5 packed
        // bytes lie at 5 to 9; pixel 8 reads byte 9 and writes byte 8, and pixel 9 reads byte 9
        // before replacing it.
        for (std::int32_t i = 0; i < width; ++i) {
            std::uint8_t packed = into[i / 2];
            buffer[i] = static_cast<std::uint8_t>(i % 2 ? packed & 0x0F : packed >> 4);
        }
    } else if (bits == 1) {
        // Delivered bitonal data have 1 = black: the file's bits say which palette entry.
        if (!whiteFirst())
            for (std::size_t i = 0; i < stored; ++i) buffer[i] = static_cast<std::uint8_t>(~buffer[i]);
        // Clears the unused low bits of the last byte, which the inversion may have set. For width
        // 10 the mask is 0xC0, keeping two pixels.
        if (width % 8) buffer[stored - 1] &= static_cast<std::uint8_t>(0xFF << (8 - width % 8));
    } else if (bits == 24) {
        // The file stores blue first; delivered pixels are red first.
        for (std::int32_t i = 0; i < width; ++i) std::swap(buffer[3 * i], buffer[3 * i + 2]);
    }
    return 0;
}

// Runs and literals fill the row; a row may run on past the width up to its padded stored
// length (some writers pad RLE8 rows so), those pixels dropped. Then the end-of-line or
// end-of-bitmap code must follow.
Status DibAccessor::readRunLengths(std::int32_t width, std::uint8_t* buffer) {
    if (ended_) return 0;  // rows after the end of the bitmap stay index 0
    std::FILE* f = image();
    const bool rle4 = readCompression_ == 2;
    // Counted in pixels: a padded 4-bit row of 8 bytes allows 16.
    const std::int32_t limit = rle4 ? readFileRowBytes_ * 2 : readFileRowBytes_;
    std::int32_t at = 0;
    auto put = [&](std::uint8_t index) {
        if (at < width) buffer[at] = index;
        ++at;
    };
    for (;;) {
        // Codes come in pairs. A non-zero first byte is a run length; zero makes the second byte
        // an escape code or a literal count.
        int n = std::getc(f), value = n == EOF ? EOF : std::getc(f);
        if (n == EOF || value == EOF) return GRX_FAIL(GRX_ERR_RANGE);
        if (n > 0) {
            // Bounds the position before anything is stored, while put() keeps pixels beyond the
            // width out of the buffer. At 4 bits a run alternates the two halves of its value:
            // count 5 with 0x12 gives 1, 2, 1, 2, 1.
            if (at + n > limit) return GRX_FAIL(GRX_ERR_RANGE);
            for (int i = 0; i < n; ++i)
                put(static_cast<std::uint8_t>(rle4 ? (i % 2 ? value & 0x0F : value >> 4) : value));
            continue;
        }
        if (value <= 2) {
            // End of line, end of bitmap and delta: only the first two, and only after a full row.
            if (value == 2 || at < width) return GRX_FAIL(GRX_ERR_RANGE);
            if (value == 1) ended_ = true;
            return 0;
        }
        if (at + value > limit) return GRX_FAIL(GRX_ERR_RANGE);
        // Literals are padded to an even byte count: 5 indices at 4 bits take 3 bytes, read as 4.
        // The largest count, 255 at 8 bits, reads 256 bytes and just fills the array.
        const int bytes = rle4 ? (value + 1) / 2 : value;
        std::uint8_t literal[256];
        const std::size_t padded = static_cast<std::size_t>(bytes + (bytes & 1));
        if (std::fread(literal, 1, padded, f) != padded) return GRX_FAIL(GRX_ERR_IO);
        for (int i = 0; i < value; ++i)
            put(static_cast<std::uint8_t>(rle4 ? (i % 2 ? literal[i / 2] & 0x0F : literal[i / 2] >> 4) : literal[i]));
    }
}

Status DibAccessor::readRow(std::int32_t rowLength, std::uint8_t* buffer) {
    FileSubImage* s = subImage(0);
    if (!s || !header_ || !image()) return GRX_FAIL(GRX_ERR_NO_IMAGE);
    (void)rowLength;
    // readImgHeader does not look at the compression, so an unsupported pairing of compression and
    // bit count is first refused here.
    const std::uint32_t compression = readCompression_;
    const int bits = readBits_;
    if (compression == 0) GRX_CHECK(readUncompressed(s->width, buffer));
    else if ((compression == 1 && bits == 8) || (compression == 2 && bits == 4)) GRX_CHECK(readRunLengths(s->width, buffer));
    else return GRX_FAIL(GRX_ERR_RANGE);
    return 0;
}

// Entries past the end of the map, or all of them without a map, are written as black. At most 256
// entries fit the buffer.
void DibAccessor::fillPalette(const ColorMapBlock* map, int entries) {
    std::uint8_t* p = header_ + kBmpHeaderBytes;
    for (int i = 0; i < entries; ++i, p += 4) {
        ColorEntry c{};
        if (map && i < map->count) c = map->entries[i];
        p[0] = static_cast<std::uint8_t>(c.blue >> 8);
        p[1] = static_cast<std::uint8_t>(c.green >> 8);
        p[2] = static_cast<std::uint8_t>(c.red >> 8);
        p[3] = 0;
    }
}

// Prepares the buffer and sizes for a new image in memory only; putImgHeader works them out again
// and writes them.
Status DibAccessor::newImgHeader() {
    if (header_) return GRX_FAIL(GRX_ERR_OPEN);
    FileSubImage* s = currentSubImage();
    if (!s) return GRX_FAIL(GRX_ERR_NO_IMAGE);
    int bits = 0;
    switch (s->filePixelType) {
    case PT_BITONAL: bits = 1, rowBytes_ = (s->width + 7) / 8, paletteEntries_ = 2; break;
    case PT_GREY:
    case PT_PALETTE: bits = 8, rowBytes_ = s->width, paletteEntries_ = 256; break;
    case PT_RGB: bits = 24, rowBytes_ = s->width * 3, paletteEntries_ = 0; break;
    default: return GRX_FAIL(GRX_ERR_FORMAT);
    }
    header_ = static_cast<std::uint8_t*>(plat::GlobalAlloc(kBmpHeaderBuffer));
    if (!header_) return GRX_FAIL(GRX_ERR_MEMORY);
    fileRowBytes_ = multipleOf4(storedBytes(s->width, bits));
    paletteBytes_ = static_cast<std::int16_t>(paletteEntries_ * 4);
    imageSize_ = static_cast<std::uint32_t>(fileRowBytes_) * static_cast<std::uint32_t>(s->height);
    // New images are stored bottom-up, which goes with the positive height set below.
    topDown_ = false;
    height_ = s->height;
    header_[0] = 'B', header_[1] = 'M';
    setField(kBfOffBits, 4, static_cast<std::uint32_t>(kBmpHeaderBytes + paletteBytes_));
    setField(kBfSize, 4, static_cast<std::uint32_t>(kBmpHeaderBytes + paletteBytes_) + imageSize_);
    setField(kBiSize, 4, 40);
    setField(kBiWidth, 4, static_cast<std::uint32_t>(s->width));
    setField(kBiHeight, 4, static_cast<std::uint32_t>(s->height));
    setField(kBiPlanes, 2, 1);
    setField(kBiBitCount, 2, static_cast<std::uint32_t>(bits));
    // Black as entry 0 makes whiteFirst() false, so putRow inverts the delivered bits and a black
    // 1 becomes index 0.
    if (s->filePixelType == PT_BITONAL && !s->colorMap) {
        static const ColorEntry blackWhite[2] = {{0, 0, 0}, {65535, 65535, 65535}};
        const ColorMapBlock map{2, const_cast<ColorEntry*>(blackWhite)};
        fillPalette(&map, 2);
    } else {
        fillPalette(s->colorMap, paletteEntries_);
    }
    return 0;
}

// Recomputes the layout from the sub-image and writes headers and palette. It sets no resolution
// fields, so values read from the file or set earlier are written as they stand in the buffer.
Status DibAccessor::putImgHeader() {
    FileSubImage* s = currentSubImage();
    if (!header_ || !s) return GRX_FAIL(GRX_ERR_NO_IMAGE);
    int bits = 0;
    std::uint32_t used = 0;
    const ColorMapBlock* map = s->colorMap;
    std::vector<ColorEntry> ramp;
    switch (s->filePixelType) {
    case PT_BITONAL: bits = 1, paletteEntries_ = 2; break;
    case PT_GREY:
        bits = 8, paletteEntries_ = 256;
        if (!map) {
            for (int i = 0; i < 256; ++i) {
                // The high byte of 257 * i is i again, so palette entry i becomes the grey level
                // i.
                auto v = static_cast<std::uint16_t>(257 * i);
                ramp.push_back(ColorEntry{v, v, v});
            }
        }
        break;
    case PT_PALETTE:
        // Without its palette a reader would take the first pixels for one.
        if (!map || map->count <= 0) return GRX_FAIL(GRX_ERR_NO_COLORMAP);
        if (map->count > 256) return GRX_FAIL(GRX_ERR_PIXEL_TYPE);
        bits = 8, paletteEntries_ = map->count;
        // A full table is recorded as 0, which readImgHeader turns back into 256.
        used = map->count == 256 ? 0 : static_cast<std::uint32_t>(map->count);
        break;
    case PT_RGB: bits = 24, paletteEntries_ = 0; break;
    default: return GRX_FAIL(GRX_ERR_FORMAT);
    }
    // rampMap points into ramp's storage, so ramp must be complete before this line and outlive
    // the fillPalette call.
    const ColorMapBlock rampMap{256, ramp.data()};
    if (!ramp.empty()) map = &rampMap;
    rowBytes_ = s->bytesPerRow();
    fileRowBytes_ = multipleOf4(storedBytes(s->width, bits));
    paletteBytes_ = static_cast<std::int16_t>(paletteEntries_ * 4);
    imageSize_ = static_cast<std::uint32_t>(fileRowBytes_) * static_cast<std::uint32_t>(s->height);
    header_[0] = 'B', header_[1] = 'M';
    setField(6, 4, 0);
    setField(kBfOffBits, 4, static_cast<std::uint32_t>(kBmpHeaderBytes + paletteBytes_));
    setField(kBfSize, 4, static_cast<std::uint32_t>(kBmpHeaderBytes + paletteBytes_) + imageSize_);
    setField(kBiSize, 4, 40);
    setField(kBiWidth, 4, static_cast<std::uint32_t>(s->width));
    // A top-down bitmap stays top-down: its rows are written in the order they were read.
    setField(kBiHeight, 4, static_cast<std::uint32_t>(topDown_ ? -std::int32_t{s->height} : s->height));
    setField(kBiPlanes, 2, 1);
    setField(kBiBitCount, 2, static_cast<std::uint32_t>(bits));
    // Rows are written uncompressed even when the source was run-length coded.
    setField(kBiCompression, 4, 0);
    setField(kBiSizeImage, 4, 0);
    setField(kBiClrUsed, 4, used);
    setField(kBiClrImportant, 4, 0);
    if (s->filePixelType == PT_BITONAL && !map) {
        // A new bitonal image without a map: black, then white.
        static const ColorEntry blackWhite[2] = {{0, 0, 0}, {65535, 65535, 65535}};
        const ColorMapBlock bw{2, const_cast<ColorEntry*>(blackWhite)};
        fillPalette(&bw, 2);
    } else if (paletteEntries_ > 0) {
        fillPalette(map, paletteEntries_);
    }
    if (!writeOutput(header_, static_cast<std::size_t>(kBmpHeaderBytes + paletteBytes_))) return GRX_FAIL(GRX_ERR_IO);
    return 0;
}

// The row number is ignored and rows are appended in call order, so the caller must pass them in
// the order of the file.
Status DibAccessor::putRow(std::int32_t, const std::uint8_t* row) {
    FileSubImage* s = currentSubImage();
    if (!s || !header_) return GRX_FAIL(GRX_ERR_NO_IMAGE);
    const std::uint8_t* out = row;
    // The caller's row is const, so rows that need inverted bits or swapped colours are changed in
    // a copy; others are written directly.
    if ((s->filePixelType == PT_BITONAL && !whiteFirst()) || s->filePixelType == PT_RGB) {
        rgbRow_.assign(row, row + rowBytes_);
        if (s->filePixelType == PT_RGB)
            for (std::int32_t i = 0; i + 2 < rowBytes_; i += 3) std::swap(rgbRow_[static_cast<std::size_t>(i)], rgbRow_[static_cast<std::size_t>(i + 2)]);
        else
            for (std::uint8_t& b : rgbRow_) b = static_cast<std::uint8_t>(~b);
        out = rgbRow_.data();
    }
    static const std::uint8_t zeros[4] = {0, 0, 0, 0};
    // The padding follows the pixels: 10 RGB pixels give 30 bytes and 2 zeros.
    if (!writeOutput(out, static_cast<std::size_t>(rowBytes_)) ||
        !writeOutput(zeros, static_cast<std::size_t>(fileRowBytes_ - rowBytes_)))
        return GRX_FAIL(GRX_ERR_IO);
    return 0;
}

// Stored values are 32 bits wide but the conversion takes 16, so 70000 is read as 65535. Unit 0 is
// the file's own unit.
Status DibAccessor::getResolution(std::int16_t unit, std::uint16_t* horizontal, std::uint16_t* vertical) {
    if (!header_) return GRX_FAIL(GRX_ERR_NO_IMAGE);
    auto perMetre = [&](int offset) {
        std::uint32_t v = field(offset, 4);
        return static_cast<std::uint16_t>(v > 65535 ? 65535 : v);
    };
    *vertical = convertResolution(perMetre(kBiYPelsPerMeter), 0, unit);
    *horizontal = convertResolution(perMetre(kBiXPelsPerMeter), 0, unit);
    return 0;
}

Status DibAccessor::setHResolution(std::uint16_t value, std::int16_t unit) {
    if (!header_) return GRX_FAIL(GRX_ERR_NO_IMAGE);
    setField(kBiXPelsPerMeter, 4, convertResolution(value, unit, 0));
    // On a read-only accessor the new value changes the header in memory, but the image is not
    // marked as modified.
    if (!readOnly()) modified_ = true;
    return 0;
}

Status DibAccessor::setVResolution(std::uint16_t value, std::int16_t unit) {
    if (!header_) return GRX_FAIL(GRX_ERR_NO_IMAGE);
    setField(kBiYPelsPerMeter, 4, convertResolution(value, unit, 0));
    if (!readOnly()) modified_ = true;
    return 0;
}

// A failed construction still returns the object, with the error in *status, so a caller has to
// check both and delete the object.
Accessor* openBmp(FormatEntry*, const DllFormatTable*, const char* name, const char* mode, Status* status) {
    DibAccessor* a = new DibAccessor(name, mode, status);
    if (!a) *status = GRX_FAIL(GRX_ERR_MEMORY);
    return a;
}

}  // namespace grx
