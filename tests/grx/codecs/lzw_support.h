// Test support for the LZW codec: an in-memory stream, generated images, the codec driven the
// way the TIFF and GIF readers and writers drive it, and just enough of the TIFF and GIF
// containers to hand our data to outside tools and to take theirs.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "source/grx/codecs/lzw.h"
#include "source/grx/streams/rwstream.h"

namespace lzwtest {

using Bytes = std::vector<std::uint8_t>;

// A stream over a byte vector: reads from it, writes into it, seeks in it. failWritesAfter cuts
// writes short once that many bytes have been written.
class VectorStream : public grx::RWStream {
public:
    VectorStream() = default;
    // Takes the bytes by value, so the stream works on its own copy and the caller's vector stays
    // as it is.
    explicit VectorStream(Bytes bytes) : data(std::move(bytes)) {}

    // Loads the next piece of data at devicePos_ and remembers in bufferPos_ where it began, which
    // seek() needs to work out the read position. Returns -1 when nothing is left.
    std::int16_t fill(std::uint8_t* buffer) override {
        readPos_ = 0;
        bufferPos_ = devicePos_;
        // seek() may have put devicePos_ beyond the end, so this is tested before the subtraction,
        // which would otherwise wrap around to a huge size.
        std::size_t n = devicePos_ < data.size() ? std::min<std::size_t>(fillSize_, data.size() - devicePos_) : 0;
        if (n) std::memcpy(buffer, data.data() + devicePos_, n);
        readEnd_ = static_cast<std::uint16_t>(n);
        devicePos_ += n;
        return n ? 0 : -1;
    }
    // Writes the pending bytes at bufferPos_, over existing data or past its end. writeCount_ is
    // cleared before the limit is tested, so a refused buffer is dropped and not tried again.
    std::int16_t flush(const std::uint8_t* buffer) override {
        std::size_t n = writeCount_;
        writeCount_ = 0;
        // A buffer is written whole or not at all. With a limit of 100 and buffers of 64 bytes,
        // the first succeeds and the second fails with nothing stored, since 128 exceeds 100.
        if (written + n > failWritesAfter) return -1;
        written += n;
        // Only grows the vector, so rewriting bytes in the middle keeps what follows. After a seek
        // past the end, the gap is filled with zeros.
        if (data.size() < bufferPos_ + n) data.resize(bufferPos_ + n);
        std::memcpy(data.data() + bufferPos_, buffer, n);
        bufferPos_ += n;
        devicePos_ = bufferPos_;
        return 0;
    }
    std::int32_t seek(std::int32_t offset, std::int16_t whence) override {
        // Pending bytes belong at the old bufferPos_ and must go out before it changes, or they
        // would land at the seek target.
        if (flushIfDirty() < 0) return -1;
        // While unread bytes remain, the logical position lies inside the buffer. After a fill of
        // 50 bytes at 100 with 20 of them read, this gives 120, though devicePos_ is already 150.
        std::int64_t here = readPos_ != readEnd_ ? std::int64_t(bufferPos_) + readPos_ : std::int64_t(devicePos_);
        std::int64_t base = whence == 0 ? 0 : whence == 1 ? here : std::int64_t(data.size());
        std::int64_t target = base + offset;
        if (target < 0) return -1;
        // Empties the read buffer, so that the next read fills it from the new position and does
        // not return old bytes.
        readPos_ = readEnd_ = 0;
        bufferPos_ = devicePos_ = static_cast<std::size_t>(target);
        return static_cast<std::int32_t>(target);
    }
    // Bytes written so far including those still buffered.
    const Bytes& contents() {
        // Without this, the bytes still in the buffer would be missing from the end. The reference
        // returned is to the live vector, so later writes show through it.
        flushIfDirty();
        return data;
    }

    Bytes data;
    // The default sets no limit in practice.
    std::size_t failWritesAfter = SIZE_MAX;
    // Counts bytes flushed, rewritten ones included, so it can exceed data.size() after a seek
    // back.
    std::size_t written = 0;

private:
    // Offset in data of the first byte of the buffer, for reading and writing alike.
    std::size_t bufferPos_ = 0;
    // Offset at which the next fill() starts; after a fill it is at the end of the buffered bytes.
    std::size_t devicePos_ = 0;
};

// ---- images -----------------------------------------------------------------------------------

struct Image {
    std::string name;
    int width = 0, height = 0;
    int samples = 1;        // per pixel
    int bits = 8;           // per sample
    bool palette = false;   // samples 1, bits 8: indices into a 256-entry grey-ramp-free table
    Bytes pixels;           // rows of rowBytes()
    // Rounds up to whole bytes, since each row starts on a byte boundary: 301 samples of 4 bits
    // are 1204 bits, and (1204 + 7) / 8 gives 151.
    int rowBytes() const { return (width * samples * bits + 7) / 8; }
};

// Smooth shapes plus some noise: compresses, and exercises every code width.
inline Image makeImage(const std::string& name, int width, int height, int samples, int bits = 8,
                       bool palette = false, unsigned seed = 1) {
    Image im{name, width, height, samples, bits, palette, {}};
    std::mt19937 rng(seed);
    im.pixels.resize(static_cast<std::size_t>(im.rowBytes()) * height);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = im.pixels.data() + static_cast<std::size_t>(y) * im.rowBytes();
        // Packed samples are made a byte at a time, with random bytes in one of three diagonal
        // bands 16 pixels wide. At 4 bits in row 0, bytes 0 to 7 cover pixels 0 to 15 and are
        // random, while bytes 8 to 23 are smooth. Padding bits get values too.
        if (bits < 8) {
            for (int b = 0; b < im.rowBytes(); ++b)
                row[b] = static_cast<std::uint8_t>(((b * 8 / bits + y) / 16) % 3 == 0 ? rng() : (y * 37 + b) / 9);
            continue;
        }
        for (int x = 0; x < width; ++x)
            for (int s = 0; s < samples; ++s) {
                // Palette images are flat blocks of 8 by 8 pixels with about one pixel in 16
                // disturbed. The largest index is 199 + 55 = 254, so it fits a byte without
                // wrapping. The other images are slopes that differ by sample, and wrap modulo 256
                // in the cast.
                int v = palette ? ((x / 8) * 7 + (y / 8) * 13) % 200 + (rng() % 16 == 0 ? rng() % 56 : 0)
                                : (x * (s + 1) + y * (3 - s % 3) + (x * y) / 64) + static_cast<int>(rng() % 5);
                row[x * samples + s] = static_cast<std::uint8_t>(v);
            }
    }
    return im;
}

// A page that is white but for a few dark marks: the strings grow to thousands of bytes.
inline Image makeMostlyWhite(int width = 1000, int height = 1000) {
    Image im{"mostly_white", width, height, 1, 8, false, {}};
    im.pixels.assign(static_cast<std::size_t>(width) * height, 255);
    std::mt19937 rng(7);
    for (int i = 0; i < 300; ++i) {
        // A mark is 12 pixels long and x is at most width - 21, so it ends within its row. The
        // width must be more than 20, or the modulus would not be positive.
        int x = static_cast<int>(rng() % (width - 20)), y = static_cast<int>(rng() % height);
        for (int k = 0; k < 12; ++k) im.pixels[static_cast<std::size_t>(y) * width + x + k] = static_cast<std::uint8_t>(rng() % 64);
    }
    return im;
}

// Gives values from 0 to range - 1. The C++ standard fixes the output of mt19937, so a seed yields
// the same bytes on any platform and a failure can be repeated.
inline Bytes randomBytes(std::size_t n, unsigned seed, int range = 256) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& v : b) v = static_cast<std::uint8_t>(rng() % range);
    return b;
}

// ---- the codec, driven as the readers and writers drive it -------------------------------------

inline grx::LzwParams tiffParams(const Image& im, bool predictor) {
    grx::LzwParams p{8, static_cast<std::uint16_t>(im.bits), 0, 0, 0, 0};
    if (predictor) {
        p.samples = static_cast<std::uint16_t>(im.samples);
        // For samples under 8 bits, the packed bytes of a row are counted in place of pixels: 301
        // samples of 4 bits give 151.
        p.pixelsPerRow = static_cast<std::uint16_t>(im.bits == 8 ? im.width : (im.width * im.bits + 7) / 8);
    }
    return p;
}

struct Strips {
    Bytes data;                          // all strips, back to back
    // Relative to data, not to a file: buildTiff() adds the place where it puts the data.
    std::vector<std::uint32_t> offsets;  // into data
    std::vector<std::uint32_t> counts;
    int rowsPerStrip = 0;
};

// TIFF writing: startEncode, one encode per row, endEncode, per strip. Empty data on failure.
inline Strips encodeTiff(const Image& im, int rowsPerStrip, bool predictor) {
    VectorStream out;
    grx::LzwParams p = tiffParams(im, predictor);
    // Declared after out and p, so it is destroyed before the two objects it was given pointers
    // to.
    grx::LzwCompressor codec(&out, &p);
    Strips s;
    s.rowsPerStrip = rowsPerStrip;
    std::size_t rb = static_cast<std::size_t>(im.rowBytes());
    for (int y = 0; y < im.height; y += rowsPerStrip) {
        // Seeking by 0 from the current position flushes the stream and returns the exact offset,
        // so buffered bytes of the strip before are counted.
        std::uint32_t start = static_cast<std::uint32_t>(out.seek(0, 1));
        // Started afresh for each strip, because a reader may decode any strip without those
        // before it.
        if (codec.startEncode() != 0) return {};
        for (int r = y; r < std::min(im.height, y + rowsPerStrip); ++r)
            if (codec.encode(im.pixels.data() + r * rb, static_cast<std::int32_t>(rb)) != static_cast<std::int32_t>(rb)) return {};
        if (codec.endEncode() != 0) return {};
        s.offsets.push_back(start);
        // The second seek flushes again, so the difference covers all bytes of this strip, the end
        // code included.
        s.counts.push_back(static_cast<std::uint32_t>(out.seek(0, 1)) - start);
    }
    s.data = out.contents();
    return s;
}

// TIFF reading, several strips: restartDecode at each strip, one decode of the whole strip.
inline bool decodeTiffStrips(const Bytes& file, const std::vector<std::uint32_t>& offsets, const Image& shape,
                             bool predictor, int rowsPerStrip, Bytes& pixels) {
    VectorStream in(file);
    grx::LzwParams p = tiffParams(shape, predictor);
    grx::LzwCompressor codec(&in, &p);
    std::size_t rb = static_cast<std::size_t>(shape.rowBytes());
    pixels.resize(rb * shape.height);  // every byte is decoded over when the call succeeds
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        // The last strip holds what is left: with 203 rows and 16 per strip, strip 12 has 203 -
        // 192 = 11. offsets must not list more strips than the image has, or this would fall to
        // zero or below.
        int rows = std::min(rowsPerStrip, shape.height - static_cast<int>(i) * rowsPerStrip);
        if (codec.restartDecode(static_cast<std::int32_t>(offsets[i])) != 0) return false;
        std::int32_t want = static_cast<std::int32_t>(rb * rows);
        // A strip that yields fewer bytes than its rows need counts as a failure.
        if (codec.decode(pixels.data() + i * rowsPerStrip * rb, want) != want) return false;
    }
    return true;
}

// TIFF reading, one strip in chunks of rows: seek to the strip, then startDecode and decode per chunk.
inline bool decodeTiffChunks(const Bytes& file, std::uint32_t offset, const Image& shape, bool predictor,
                             int chunkRows, Bytes& pixels) {
    VectorStream in(file);
    grx::LzwParams p = tiffParams(shape, predictor);
    grx::LzwCompressor codec(&in, &p);
    std::size_t rb = static_cast<std::size_t>(shape.rowBytes());
    // Clears what an earlier decode left in the caller's buffer. The test passes a vector that
    // already holds the right image, which would hide rows that were never written.
    pixels.assign(rb * shape.height, 0);
    // startDecode() takes no offset, so the stream has to stand at the strip before the first
    // call.
    if (in.seek(static_cast<std::int32_t>(offset), 0) != static_cast<std::int32_t>(offset)) return false;
    for (int y = 0; y < shape.height; y += chunkRows) {
        std::int32_t want = static_cast<std::int32_t>(rb * std::min(chunkRows, shape.height - y));
        // Called again for each chunk with no seek in between, so decoding has to carry on at the
        // point in the strip where the chunk before ended.
        if (codec.startDecode() != 0) return false;
        if (codec.decode(pixels.data() + y * rb, want) != want) return false;
    }
    return true;
}

// GIF writing: the code size byte and sub-blocks of 254 opened by startEncodeEx, rows encoded
// until consumed, endEncode, then the last sub-block's length set from the coded count.
inline Bytes encodeGif(const Image& im, int codeSize = 8) {
    VectorStream out;
    grx::LzwParams p{static_cast<std::uint16_t>(codeSize), 8, 0, 0, 0, 0};
    grx::LzwCompressor codec(&out, &p);
    if (codec.startEncodeEx(254) != 0) return {};
    std::size_t rb = static_cast<std::size_t>(im.rowBytes());
    for (int y = 0; y < im.height; ++y) {
        const std::uint8_t* row = im.pixels.data() + y * rb;
        std::int32_t left = static_cast<std::int32_t>(rb);
        // encode() may take only part of the row when the current sub-block is full. The rest is
        // offered again once startEncodeEx() has opened the next one.
        while (left > 0) {
            std::int32_t n = codec.encode(row, left);
            if (n < 0) return {};
            row += n;
            left -= n;
            if (left > 0 && codec.startEncodeEx(254) != 0) return {};
        }
    }
    if (codec.endEncode() != 0) return {};
    std::int32_t coded = 0, raw = 0;
    codec.getByteCounts(&coded, &raw);
    Bytes data = out.contents();
    // The patch below finds the last length byte from the coded count, so that count must include
    // the code size byte and all length bytes and match the stream exactly.
    if (data.size() != static_cast<std::size_t>(coded)) return {};
    // After the code size byte, each full sub-block takes 255 bytes: a length byte and 254 of
    // data. For 1000 coded bytes, 999 % 255 = 234, so the last block starts at 1000 - 234 = 766
    // and its length is 233. A remainder of 0 means the last block is full and needs no change.
    std::size_t r = static_cast<std::size_t>(coded - 1) % 255;
    if (r != 0) data[data.size() - r] = static_cast<std::uint8_t>(r - 1);
    data.push_back(0);  // block terminator
    return data;
}

// GIF reading: data start at the first sub-block's length byte; rows decoded, the next
// sub-block opened whenever a decode comes back short.
inline bool decodeGif(const Bytes& file, std::size_t dataOffset, int codeSize, const Image& shape, Bytes& pixels) {
    VectorStream in(file);
    if (in.seek(static_cast<std::int32_t>(dataOffset), 0) < 0) return false;
    grx::LzwParams p{static_cast<std::uint16_t>(codeSize), 8, 0, 0, 0, 0};
    grx::LzwCompressor codec(&in, &p);
    if (codec.startDecodeEx(0) != 0) return false;
    // One byte per index whatever the code size, so only the width and height of shape matter.
    std::size_t rb = static_cast<std::size_t>(shape.width);
    pixels.assign(rb * shape.height, 0);
    for (int y = 0; y < shape.height; ++y) {
        std::uint8_t* row = pixels.data() + y * rb;
        std::int32_t left = static_cast<std::int32_t>(rb);
        // A short count, even 0, means that the sub-block is used up in the middle of the row. The
        // loop ends with the last pixel; what follows in the data is not checked here.
        while (left > 0) {
            std::int32_t n = codec.decode(row, left);
            if (n < 0) return false;
            row += n;
            left -= n;
            if (left > 0 && codec.startDecodeEx(0) != 0) return false;
        }
    }
    return true;
}

// ---- TIFF container ---------------------------------------------------------------------------

struct TiffInfo {
    // The values for bits, samples, compression and predictor are the TIFF defaults and stand when
    // a file leaves the tag out.
    int width = 0, height = 0, bits = 1, samples = 1, compression = 1, predictor = 1, photometric = 0;
    int rowsPerStrip = 0;
    std::vector<std::uint32_t> offsets, counts;
    bool ok = false;
};

// Reads the first directory of a TIFF file (either byte order).
inline TiffInfo parseTiff(const Bytes& f) {
    TiffInfo t;
    if (f.size() < 8) return t;
    bool be = f[0] == 'M';
    auto u16 = [&](std::size_t o) -> std::uint32_t {
        // Reading outside the file gives 0, here and in u32, so a truncated file ends with few or
        // no fields set and ok false.
        if (o + 2 > f.size()) return 0;
        return be ? (f[o] << 8 | f[o + 1]) : (f[o] | f[o + 1] << 8);
    };
    auto u32 = [&](std::size_t o) -> std::uint32_t {
        if (o + 4 > f.size()) return 0;
        return be ? (std::uint32_t(f[o]) << 24 | f[o + 1] << 16 | f[o + 2] << 8 | f[o + 3])
                  : (f[o] | f[o + 1] << 8 | f[o + 2] << 16 | std::uint32_t(f[o + 3]) << 24);
    };
    std::size_t ifd = u32(4);
    std::uint32_t n = u16(ifd);
    for (std::uint32_t i = 0; i < n; ++i) {
        // The directory is a 2-byte entry count followed by entries of 12 bytes: tag, type, count,
        // and a value or offset.
        std::size_t e = ifd + 2 + 12 * i;
        std::uint32_t tag = u16(e), type = u16(e + 2), count = u32(e + 4);
        // Type 3 is a 16-bit number. Other types are read as 32 bits, which suits the tags used
        // below.
        std::size_t size = type == 3 ? 2 : 4;
        // Values that fit in four bytes are stored in the entry itself, larger ones at the offset
        // given there. Two 16-bit values are inline; the three bit depths of an RGB image take 6
        // bytes and are not.
        std::size_t at = count * size <= 4 ? e + 8 : u32(e + 8);
        auto value = [&](std::uint32_t k) { return type == 3 ? u16(at + k * 2) : u32(at + k * 4); };
        switch (tag) {
            case 256: t.width = static_cast<int>(value(0)); break;
            case 257: t.height = static_cast<int>(value(0)); break;
            case 258: t.bits = static_cast<int>(value(0)); break;
            case 259: t.compression = static_cast<int>(value(0)); break;
            case 262: t.photometric = static_cast<int>(value(0)); break;
            case 277: t.samples = static_cast<int>(value(0)); break;
            case 278: t.rowsPerStrip = static_cast<int>(value(0)); break;
            case 317: t.predictor = static_cast<int>(value(0)); break;
            case 273: for (std::uint32_t k = 0; k < count; ++k) t.offsets.push_back(value(k)); break;
            case 279: for (std::uint32_t k = 0; k < count; ++k) t.counts.push_back(value(k)); break;
            default: break;
        }
    }
    // Without the tag, the whole image is one strip. This waits until after the loop, when the
    // height has been read.
    if (t.rowsPerStrip == 0) t.rowsPerStrip = t.height;
    t.ok = t.width > 0 && t.height > 0 && !t.offsets.empty() && t.offsets.size() == t.counts.size();
    return t;
}

// A little-endian TIFF of one image whose strips are given (compression 1 or 5).
inline Bytes buildTiff(const Image& im, const Strips& strips, int compression, bool predictor) {
    // The last four bytes are the directory's offset, filled in at the end when it is known.
    Bytes f = {'I', 'I', 42, 0, 0, 0, 0, 0};
    auto put16 = [&](Bytes& b, std::uint32_t v) { b.push_back(v & 0xFF); b.push_back((v >> 8) & 0xFF); };
    auto put32 = [&](Bytes& b, std::uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back((v >> (8 * i)) & 0xFF); };
    std::uint32_t dataStart = static_cast<std::uint32_t>(f.size());
    f.resize(dataStart + strips.data.size());
    std::copy(strips.data.begin(), strips.data.end(), f.begin() + dataStart);
    // TIFF wants offsets to arrays and directories to be even, and compressed data can have an odd
    // length.
    if (f.size() & 1) f.push_back(0);
    // Out-of-line arrays.
    auto array32 = [&](const std::vector<std::uint32_t>& v, std::uint32_t add) {
        std::uint32_t at = static_cast<std::uint32_t>(f.size());
        for (auto x : v) put32(f, x + add);
        return at;
    };
    // Offsets move by dataStart, which is 8, to become file positions; counts stay as they are.
    std::uint32_t offsetsAt = array32(strips.offsets, dataStart);
    std::uint32_t countsAt = array32(strips.counts, 0);
    std::uint32_t bitsAt = static_cast<std::uint32_t>(f.size());
    for (int s = 0; s < im.samples; ++s) put16(f, static_cast<std::uint32_t>(im.bits));
    std::uint32_t mapAt = static_cast<std::uint32_t>(f.size());
    // The colour map lists all reds, then all greens, then all blues, as 16-bit values.
    // Multiplying by 257 stretches a byte to the full range: 255 becomes 65535.
    if (im.palette)
        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < 256; ++i) put16(f, static_cast<std::uint32_t>(((i * (c + 3)) & 0xFF) * 257));
    struct Entry { std::uint16_t tag, type; std::uint32_t count, value; };
    std::vector<Entry> e;
    int photometric = im.palette ? 3 : im.samples >= 3 ? 2 : 1;
    std::uint32_t n = static_cast<std::uint32_t>(strips.offsets.size());
    // Entries have to be added in rising order of their tags, as TIFF requires; a new one belongs
    // at its sorted place.
    e.push_back({256, 4, 1, static_cast<std::uint32_t>(im.width)});
    e.push_back({257, 4, 1, static_cast<std::uint32_t>(im.height)});
    // Up to two depths fit in the entry. Two samples of 8 bits are packed as 8 | 8 << 16, which
    // little-endian order writes as two 16-bit values of 8.
    e.push_back({258, 3, static_cast<std::uint32_t>(im.samples), im.samples <= 2 ? static_cast<std::uint32_t>(im.bits | (im.samples == 2 ? im.bits << 16 : 0)) : bitsAt});
    e.push_back({259, 3, 1, static_cast<std::uint32_t>(compression)});
    e.push_back({262, 3, 1, static_cast<std::uint32_t>(photometric)});
    // A single offset is stored in the entry itself, as is a single count below; only longer lists
    // use the arrays.
    e.push_back({273, 4, n, n == 1 ? strips.offsets[0] + dataStart : offsetsAt});
    e.push_back({277, 3, 1, static_cast<std::uint32_t>(im.samples)});
    e.push_back({278, 4, 1, static_cast<std::uint32_t>(strips.rowsPerStrip)});
    e.push_back({279, 4, n, n == 1 ? strips.counts[0] : countsAt});
    e.push_back({284, 3, 1, 1});
    if (predictor) e.push_back({317, 3, 1, 2});
    if (im.palette) e.push_back({320, 3, 768, mapAt});
    // Two or four samples are one more than grey or RGB needs, and a reader has to be told about
    // the additional one.
    int extra = im.samples == 2 || im.samples == 4 ? 1 : 0;
    if (extra) e.push_back({338, 3, 1, 0});
    if (f.size() & 1) f.push_back(0);
    std::uint32_t ifd = static_cast<std::uint32_t>(f.size());
    put16(f, static_cast<std::uint32_t>(e.size()));
    for (auto& x : e) {
        put16(f, x.tag);
        put16(f, x.type);
        put32(f, x.count);
        // A 16-bit value written as 32 bits lands in the first two bytes, where readers of a
        // little-endian file look for it.
        put32(f, x.value);
    }
    put32(f, 0);
    f[4] = ifd & 0xFF; f[5] = (ifd >> 8) & 0xFF; f[6] = (ifd >> 16) & 0xFF; f[7] = (ifd >> 24) & 0xFF;
    return f;
}

// The uncompressed strips of an image, rowsPerStrip rows each.
inline Strips rawStrips(const Image& im, int rowsPerStrip) {
    Strips s;
    s.rowsPerStrip = rowsPerStrip;
    s.data = im.pixels;
    std::size_t rb = static_cast<std::size_t>(im.rowBytes());
    for (int y = 0; y < im.height; y += rowsPerStrip) {
        s.offsets.push_back(static_cast<std::uint32_t>(y * rb));
        // The last strip may have fewer rows, so its count is smaller.
        s.counts.push_back(static_cast<std::uint32_t>(std::min(rowsPerStrip, im.height - y) * rb));
    }
    return s;
}

// ---- GIF container ----------------------------------------------------------------------------

struct GifInfo {
    int width = 0, height = 0, codeSize = 0;
    std::size_t dataOffset = 0;      // the first sub-block's length byte
    std::vector<std::uint8_t> table; // the colour table in use, 3 bytes an entry
    bool ok = false;
};

// Walks the file from the header over the colour tables and extensions to the first image, and
// stops where its sub-blocks begin. A file that ends early or has another block there comes back
// with ok false.
inline GifInfo parseGif(const Bytes& f) {
    GifInfo g;
    // The signature takes 6 bytes and the screen descriptor 7, so a global table would start at
    // 13.
    std::size_t i = 13;
    if (f.size() < 13 || std::memcmp(f.data(), "GIF", 3) != 0) return g;
    if (f[10] & 0x80) {
        // The low three bits k stand for 2^(k+1) entries of 3 bytes: k = 7 gives 3 << 8 = 768
        // bytes.
        std::size_t n = 3u << ((f[10] & 7) + 1);
        if (i + n > f.size()) return g;
        g.table.assign(f.begin() + i, f.begin() + i + n);
        i += n;
    }
    while (i < f.size() && f[i] == 0x21) {  // extensions: label, then sub-blocks
        i += 2;
        while (i < f.size() && f[i] != 0) i += f[i] + 1u;
        // Steps over the zero byte that ends the extension's sub-blocks.
        ++i;
    }
    if (i + 10 > f.size() || f[i] != 0x2C) return g;
    g.width = f[i + 5] | f[i + 6] << 8;
    g.height = f[i + 7] | f[i + 8] << 8;
    std::uint8_t packed = f[i + 9];
    i += 10;
    // An image's own colour table replaces the global one, since its indices refer to that.
    if (packed & 0x80) {
        std::size_t n = 3u << ((packed & 7) + 1);
        if (i + n > f.size()) return g;
        g.table.assign(f.begin() + i, f.begin() + i + n);
        i += n;
    }
    if (i >= f.size()) return g;
    g.codeSize = f[i];
    g.dataOffset = i + 1;
    // Interlaced images are turned down, because decodeGif() stores rows in the order they arrive.
    g.ok = (packed & 0x40) == 0;
    return g;
}

// A GIF of one image with a 256-entry global table; data as encodeGif() writes them.
inline Bytes buildGif(const Image& im, const std::vector<std::uint8_t>& table, const Bytes& data) {
    Bytes f = {'G', 'I', 'F', '8', '7', 'a'};
    auto put16 = [&](int v) { f.push_back(v & 0xFF); f.push_back((v >> 8) & 0xFF); };
    put16(im.width);
    put16(im.height);
    // Bit 7 announces a global table and the low three bits, all set, give it 256 entries, so
    // table must hold exactly 768 bytes for the blocks after it to be found.
    f.push_back(0xF7);
    f.push_back(0);
    f.push_back(0);
    f.insert(f.end(), table.begin(), table.end());
    f.push_back(0x2C);
    put16(0);
    put16(0);
    put16(im.width);
    put16(im.height);
    // No local table and no interlacing, so the global table applies and rows go from top to
    // bottom.
    f.push_back(0);
    // data brings its own code size byte at the front and the terminator at the end, so only the
    // trailer is left to add.
    f.insert(f.end(), data.begin(), data.end());
    f.push_back(0x3B);
    return f;
}

}  // namespace lzwtest
