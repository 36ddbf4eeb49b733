// A small format on the formatted-file accessor base, for its tests: a run of subimages, each a
// 12-byte header ("RAWI", width, height, pixel type, depth, little-endian 16-bit) and its rows
// uncompressed. It reads and writes only through the base's stream, so it works on every kind of
// stream the base opens.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "source/grx/codecs/nocompressor.h"
#include "source/grx/formats/formattedfile_accessor.h"
#include "source/grx/frame/globalnew.h"

namespace rawtest {

// Everything hangs on offsets_, which gives the stream position of each subimage's header. The
// constructor fills it by walking a stored stream and newSubImage adds to it; loadSubImage and
// readRows seek from it. Writing is strictly sequential: newSubImage puts the header at the
// stream's end, putRect appends rows behind it through the encoder, and syncAccessor ends that
// encoder.
class RawAccessor : public grx::FormattedFileAccessor {
public:
    RawAccessor(const void* name, const char* mode, grx::Status* status, bool multi = true)
        : FormattedFileAccessor(name, mode, status) {
        if (*status != 0) return;
        multiSubImage_ = multi ? 1 : 0;
        supportedTypes_ = PT_BITONAL | PT_GREY | PT_PALETTE | PT_RGB;
        if (!(openFlags_ & (grx::STREAM_READ | grx::STREAM_READWRITE))) return;  // written from scratch
        // Count the stored subimages.
        std::int32_t pos = 0;
        // A header gives the distance to the next one: 8 x 2 grey at 8 bits takes 12 + 16 bytes,
        // so the next is looked for at 28. The walk ends at the first position that can't be
        // reached or holds no valid header, which is also how the end of the stream is found.
        for (;;) {
            Header h{};
            if (stream_->seek(pos, 0) != pos || !readHeader(&h)) break;
            offsets_.push_back(pos);
            pos += 12 + h.dataBytes();
        }
        grow(static_cast<std::int16_t>(offsets_.size()));
    }
    ~RawAccessor() override {
        for (std::int16_t i = 0; i < capacity_; ++i) freeSubImage(i);
    }

    grx::Status syncAccessor() override {
        // Only the current subimage's encoder is ended. If that fails, the base's sync is not
        // reached.
        if (grx::SubImageInfo* s = currentSubImage(); s && s->encoder && s->encoder->endEncode() < 0) return GRX_ERR_IO;
        return FormattedFileAccessor::syncAccessor();
    }
    grx::Status loadSubImage(std::int16_t index) override {
        Header h{};
        // The index must be one that offsets_ holds.
        if (stream_->seek(offsets_[static_cast<std::size_t>(index)], 0) < 0 || !readHeader(&h)) return GRX_ERR_IO;
        grx::SubImageInfo* s = subImages_[index];
        s->width = h.width;
        s->height = h.height;
        // File and delivered pixel type are the same, as are the depths, because rows are handed
        // out as stored.
        s->filePixelType = s->pixelType = h.type;
        s->fileDepth = s->depth = h.depth;
        if (h.type == PT_RGB) {
            s->samples = 3;
            s->componentMask = 7;
            s->pixelStride = 3;
        }
        return 0;
    }
    grx::Status newSubImage() override {
        grx::SubImageInfo* s = currentSubImage();
        // The end position becomes the subimage's offset, but it is recorded only once the header
        // is written and the encoder exists.
        std::int32_t end = outStream_->seek(0, 2);
        if (end < 0) return GRX_ERR_IO;
        Header h{s->width, s->height, s->filePixelType, s->fileDepth};
        std::uint8_t b[12] = {'R', 'A', 'W', 'I'};
        put16(b + 4, h.width);
        put16(b + 6, h.height);
        put16(b + 8, h.type);
        put16(b + 10, h.depth);
        if (outStream_->writeBytes(b, 12) != 12) return GRX_ERR_IO;
        s->encoder = grx::globalNew<grx::NoCompressor>(outStream_);
        if (!s->encoder) return GRX_ERR_MEMORY;
        // Leaves the new subimage as the last entry: at index 1 the vector has two elements.
        offsets_.resize(static_cast<std::size_t>(currentIndex()) + 1);
        offsets_[static_cast<std::size_t>(currentIndex())] = end;
        return 0;
    }
    grx::Status freeSubImage(std::int16_t) override { return 0; }
    grx::Status rewriteSubImage(std::int16_t) override { return GRX_ERR_UNSUPPORTED; }
    // Reads whole stored rows: rect.x and rect.width are not looked at, so bytesPerRow must be at
    // least the stored row size or rows overlap in the buffer.
    grx::Status readRows(GrxRect rect, void* buffer, std::int32_t bytesPerRow, std::int16_t index) override {
        grx::SubImageInfo* s = subImage(index);
        std::int32_t stored = storedRowBytes(s);
        auto* out = static_cast<std::uint8_t*>(buffer);
        for (std::int16_t y = 0; y < rect.height; ++y) {
            // For a grey image 10 wide at offset 0, row 2 starts at 0 + 12 + 2 * 10 = 32.
            std::int32_t at = offsets_[static_cast<std::size_t>(index)] + 12 + (rect.y + y) * stored;
            if (stream_->seek(at, 0) != at) return GRX_ERR_IO;
            grx::NoCompressor row(stream_);
            if (row.decode(out + y * bytesPerRow, stored) != stored) return GRX_ERR_RANGE;
        }
        return 0;
    }

    // The header has no field for a resolution, so there is nothing to answer or store.
    grx::Status getResolution(std::int16_t, std::uint16_t*, std::uint16_t*) override { return GRX_ERR_UNSUPPORTED; }
    grx::Status setHResolution(std::uint16_t, std::int16_t) override { return GRX_ERR_UNSUPPORTED; }
    grx::Status setVResolution(std::uint16_t, std::int16_t) override { return GRX_ERR_UNSUPPORTED; }
    // Whole rows only; the rows land at the start of the buffer.
    grx::Status getRect(GrxRect rect, void* buffer, std::int32_t bytesPerRow, std::int16_t, std::int16_t) override {
        if (!currentSubImage()) return GRX_ERR_RANGE;
        return readRows(rect, buffer, bytesPerRow, currentIndex());
    }
    // Rows go to wherever the encoder stands and rect's position is ignored, so callers must put
    // rows from top to bottom, each once.
    grx::Status putRect(GrxRect rect, const void* buffer, std::int32_t bytesPerRow, std::int16_t, std::int16_t) override {
        grx::SubImageInfo* s = currentSubImage();
        if (!s || !s->encoder) return GRX_ERR_RANGE;
        std::int32_t stored = storedRowBytes(s);
        for (std::int16_t y = 0; y < rect.height; ++y)
            if (s->encoder->encode(static_cast<const std::uint8_t*>(buffer) + y * bytesPerRow, stored) != stored)
                return GRX_ERR_IO;
        return 0;
    }

private:
    struct Header {
        std::int16_t width, height, type, depth;
        // Rows are padded to whole bytes: 10 bitonal pixels take (10 + 7) / 8 = 2. RGB takes three
        // bytes a pixel whatever the depth says.
        std::int32_t dataBytes() const {
            std::int32_t row = type == PT_RGB ? width * 3 : (width * depth + 7) / 8;
            return row * height;
        }
    };
    // Must agree with Header::dataBytes, or readRows would look for rows in the wrong place.
    static std::int32_t storedRowBytes(const grx::SubImageInfo* s) {
        return s->samples == 3 ? s->width * 3 : (s->width * s->fileDepth + 7) / 8;
    }
    static void put16(std::uint8_t* p, std::int16_t v) {
        p[0] = static_cast<std::uint8_t>(v & 0xFF);
        p[1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
    }
    // A stored value above 32767 comes back negative, which readHeader then refuses for a width or
    // height.
    static std::int16_t get16(const std::uint8_t* p) { return static_cast<std::int16_t>(p[0] | (p[1] << 8)); }
    // Reads from the current stream position, so callers seek first. Once the signature matches, h
    // is filled in even if the size is then refused.
    bool readHeader(Header* h) {
        std::uint8_t b[12];
        if (stream_->readBytes(b, 12) != 12 || std::memcmp(b, "RAWI", 4) != 0) return false;
        *h = Header{get16(b + 4), get16(b + 6), get16(b + 8), get16(b + 10)};
        return h->width > 0 && h->height > 0;
    }
    // Leaves the base's array and counts alone when there are no subimages or the allocation
    // fails.
    void grow(std::int16_t n) {
        if (n == 0) return;
        subImages_ = static_cast<grx::SubImageInfo**>(plat::GlobalAlloc(sizeof(grx::SubImageInfo*) * static_cast<std::size_t>(n)));
        if (!subImages_) return;
        capacity_ = count_ = n;
    }

    std::vector<std::int32_t> offsets_;
};

// The i / 97 term breaks the 256-byte period of i * 31: with seed 1, byte 0 is 7 but byte 256 is
// 9, so a row read from the wrong place shows up.
inline std::vector<std::uint8_t> rows(std::size_t n, int seed) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i * 31 + static_cast<std::size_t>(seed) * 7 + i / 97);
    return v;
}

// Writes one grey subimage of w x h and one RGB one through a fresh accessor on name.
inline void writeTwo(const void* name, const char* mode, std::int16_t w, std::int16_t h) {
    // Starts as a failure, so a constructor that never sets it is noticed.
    grx::Status st = -1;
    RawAccessor a(name, mode, &st);
    ASSERT_EQ(st, 0);
    ASSERT_EQ(a.insertSubImage(0, w, h, "SINGLE", 8, "first"), 0);
    auto grey = rows(static_cast<std::size_t>(w * h), 1);
    // The grey rows must be complete before the next insert, whose header goes at the stream's
    // end.
    ASSERT_EQ(a.putRect(GrxRect{0, 0, w, h}, grey.data(), w, 0, 0), 0);
    ASSERT_EQ(a.insertSubImage(1, w, h, "RGB", 8, nullptr), 0);
    auto rgb = rows(static_cast<std::size_t>(w * h * 3), 2);
    ASSERT_EQ(a.putRect(GrxRect{0, 0, w, h}, rgb.data(), w * 3, 0, 0), 0);
    ASSERT_EQ(a.syncAccessor(), 0);
}

inline void expectTwo(const void* name, std::int16_t w, std::int16_t h) {
    grx::Status st = -1;
    RawAccessor a(name, "r", &st);
    ASSERT_EQ(st, 0);
    std::int16_t count = 0;
    a.getCount(&count);
    ASSERT_EQ(count, 2);
    ASSERT_EQ(a.selectSubImage(0, nullptr), 0);
    // Sized for the larger RGB image. The grey rows fill only the first w * h bytes, hence the
    // resize before comparing.
    std::vector<std::uint8_t> back(static_cast<std::size_t>(w * h * 3));
    ASSERT_EQ(a.getRect(GrxRect{0, 0, w, h}, back.data(), w, 0, 0), 0);
    back.resize(static_cast<std::size_t>(w * h));
    EXPECT_EQ(back, rows(static_cast<std::size_t>(w * h), 1));
    ASSERT_EQ(a.selectSubImage(1, nullptr), 0);
    const char* kw = nullptr;
    ASSERT_EQ(a.getPixelType(&kw), 0);
    EXPECT_STREQ(kw, "RGB");
    back.resize(static_cast<std::size_t>(w * h * 3));
    ASSERT_EQ(a.getRect(GrxRect{0, 0, w, h}, back.data(), w * 3, 0, 0), 0);
    EXPECT_EQ(back, rows(static_cast<std::size_t>(w * h * 3), 2));
}

}  // namespace rawtest
