// An accessor over pixels held in memory, for tests of the image model: one subimage of a chosen
// pixel type and size whose rows are packed as the block arrays pack them, a chosen ideal block,
// counted rectangle reads and an injectable read failure.
#pragma once

#include <cstring>
#include <vector>

#include "source/grx/model/accessor.h"
#include "source/grx/model/blockgeometry.h"

namespace testsupport {

// Tests write pixels through row() or the vector, and the code under test reads them through
// getRect(); both use the same memory, so a change shows in the next read. Writing through the
// interface is refused, while the resolution setters and the progress check are accepted and
// ignored.
class MemoryAccessor : public grx::Accessor {
public:
    MemoryAccessor(const char* keyword, std::int16_t depth, std::int16_t width, std::int16_t height,
                   std::int16_t components = 1)
        : keyword_(keyword), depth_(depth), width_(width), height_(height), components_(components) {
        // When no positive row size comes back for this keyword and depth, one byte per pixel is
        // assumed, so the buffer still gets a usable size.
        rowBytes_ = grx::typeRowBytes(grx::arrayTypeOf(keyword, depth), width, components);
        if (rowBytes_ <= 0) rowBytes_ = width;
        pixels.resize(static_cast<std::size_t>(rowBytes_) * static_cast<std::size_t>(height));
    }

    std::int32_t rowBytes() const { return rowBytes_; }
    // Does not check y, and the pointer holds only until pixels is resized.
    std::uint8_t* row(int y) { return pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(rowBytes_); }

    std::vector<std::uint8_t> pixels;
    std::int16_t idealWidth = 0;   // 0: the image width
    std::int16_t idealHeight = 8;
    // Only reported by getPixelLayout; it does not change how the rows are stored or copied.
    std::int16_t sampleStride = 1;
    int getRectCalls = 0;
    int failGetRectAt = 0;  // the n-th getRect from now fails with GRX_ERR_IO
    std::vector<ColorEntry> colorMap;

    grx::Status syncAccessor() override { return 0; }
    grx::Status getCount(std::int16_t* count) override {
        *count = 1;
        return 0;
    }
    // There is one subimage, so 0 is the only valid index; the name is ignored.
    grx::Status selectSubImage(std::int16_t index, const char*) override { return index == 0 ? 0 : GRX_ERR_RANGE; }
    grx::Status setPixelType(const char*) override { return GRX_ERR_UNSUPPORTED; }
    grx::Status getPixelType(const char** keyword) override {
        *keyword = keyword_;
        return 0;
    }
    grx::Status setDepth(std::int16_t) override { return GRX_ERR_UNSUPPORTED; }
    grx::Status getDepth(std::int16_t* depth) override {
        *depth = depth_;
        return 0;
    }
    grx::Status getSize(std::int16_t* width, std::int16_t* height) override {
        *width = width_;
        *height = height_;
        return 0;
    }
    grx::Status setComponentMask(std::uint32_t) override { return GRX_ERR_UNSUPPORTED; }
    grx::Status getComponentMask(std::uint32_t* mask) override {
        *mask = 7;
        return 0;
    }
    grx::Status setPixelLayout(std::int16_t, std::int16_t) override { return GRX_ERR_UNSUPPORTED; }
    grx::Status getPixelLayout(std::int16_t* pixelStride, std::int16_t* sample) override {
        *pixelStride = components_;
        *sample = sampleStride;
        return 0;
    }
    grx::Status getResolution(std::int16_t, std::uint16_t* h, std::uint16_t* v) override {
        *h = *v = 30000;
        return 0;
    }
    grx::Status setHResolution(std::uint16_t, std::int16_t) override { return 0; }
    grx::Status setVResolution(std::uint16_t, std::int16_t) override { return 0; }
    // A width of 0 selects blocks as wide as the image, which with the default height gives strips
    // of 8 rows.
    grx::Status getIdealBlockSize(std::int16_t* width, std::int16_t* height) override {
        *width = idealWidth ? idealWidth : width_;
        *height = idealHeight;
        return 0;
    }
    // Works for any width, not just the image's, so getRect can use it for both the start and the
    // length of a copy.
    grx::Status getBytesPerRow(std::int16_t width, std::int32_t* bytes) override {
        *bytes = grx::typeRowBytes(grx::arrayTypeOf(keyword_, depth_), width, components_);
        return 0;
    }
    grx::Status getRect(GrxRect r, void* buffer, std::int32_t bytesPerBufferRow, std::int16_t firstColumn,
                        std::int16_t firstRow) override {
        ++getRectCalls;
        // Counts down on each call: 3 lets two reads pass, fails the third and ends at 0, so later
        // reads work again. This comes before the rectangle is checked, so refused rectangles
        // count too.
        if (failGetRectAt > 0 && --failGetRectAt == 0) return GRX_ERR_IO;
        // Rectangles have to lie wholly inside the image; nothing is clipped. A first column other
        // than 0 is refused because each copy starts at the beginning of a buffer row.
        if (r.x < 0 || r.y < 0 || r.width <= 0 || r.height <= 0 || r.x + r.width > width_ || r.y + r.height > height_ ||
            firstColumn != 0)
            return GRX_ERR_RECT;
        std::int32_t offset = 0, bytes = 0;
        getBytesPerRow(r.x, &offset);
        getBytesPerRow(r.width, &bytes);
        // Rows are copied as whole bytes without shifting bits. At depth 1, x = 16 passes and x =
        // 12 is refused; at depth 4, x = 2 passes and x = 3 is refused.
        if (depth_ < 8 && (r.x * depth_) % 8 != 0) return GRX_ERR_RECT;  // blocks start on a byte
        // Image row r.y + y lands in buffer row firstRow + y, so a caller can stack several reads
        // in one buffer.
        for (int y = 0; y < r.height; ++y)
            std::memcpy(static_cast<std::uint8_t*>(buffer) + (firstRow + y) * bytesPerBufferRow, row(r.y + y) + offset,
                        static_cast<std::size_t>(bytes));
        return 0;
    }
    grx::Status putRect(GrxRect, const void*, std::int32_t, std::int16_t, std::int16_t) override {
        return GRX_ERR_UNSUPPORTED;
    }
    grx::Status getColorMapSize(std::int16_t* count) override {
        *count = static_cast<std::int16_t>(colorMap.size());
        return 0;
    }
    grx::Status getColorMap(ColorEntry* entries, std::int16_t n) override {
        // Copies the smaller of the map's size and n: with 16 colours and n = 4, four are written.
        // Entries past the map's end stay as the caller left them.
        for (std::size_t i = 0; i < colorMap.size() && static_cast<std::int16_t>(i) < n; ++i) entries[i] = colorMap[i];
        return 0;
    }
    grx::Status setColorMap(const ColorEntry*, std::int16_t) override { return GRX_ERR_UNSUPPORTED; }
    grx::Status insertSubImage(std::int16_t, std::int16_t, std::int16_t, const char*, std::int16_t,
                               const char*) override {
        return GRX_ERR_UNSUPPORTED;
    }
    grx::Status removeSubImage(std::int16_t) override { return GRX_ERR_UNSUPPORTED; }
    grx::Status setProgressCheck(ProgressCheck) override { return 0; }
    // Reports an empty list as a null pointer with count 0, so callers have to go by the count.
    grx::Status getTagList(std::int16_t** list, std::int16_t* count) override {
        *list = nullptr;
        *count = 0;
        return 0;
    }
    grx::Status getTag(std::int16_t, void*) override { return GRX_ERR_UNSUPPORTED; }
    grx::Status setTag(std::int16_t, void*) override { return GRX_ERR_UNSUPPORTED; }
    grx::Status getRawData(void*, std::int32_t, std::int32_t*) override { return GRX_ERR_OPEN; }
    grx::Status putRawData(const void*, std::int32_t) override { return GRX_ERR_OPEN; }

private:
    // Only the pointer is kept, so the string must outlive the accessor, as a literal does.
    const char* keyword_;
    std::int16_t depth_, width_, height_, components_;
    std::int32_t rowBytes_ = 0;
};

}  // namespace testsupport
