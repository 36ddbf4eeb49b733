// The accessor of "WINDISPLAY": images written to it are drawn into a window or a device context
// of the window layer, rectangle by rectangle. Nothing can be read back. The name argument of
// the open carries the target handle in its low 16 bits; a window handle gets a DC of its client
// area for each rectangle, any other value is taken as a DC.
//
// Pixel types: "SINGLE" at 1 bit (1 = black, drawn with SRCINVERT, so the same image drawn twice
// cancels out), "SINGLE" at 4 or 8 bits (a grey ramp), "PALETTECOLOR" at 4 or 8 bits (the colour
// map, which must be set first; indices past it are black) and "RGB" (8 bits a sample, red
// first). Rectangles land at their place plus the origin (tag TT_POSITION).
#pragma once

#include <cstdint>

#include "source/grx/formats/display/disp_acc.h"
#include "source/grx/formats/registry.h"

namespace grx {

class WindowDisplayAccessor : public DisplayAccessor {
public:
    // mode: "r" (1), "w" and "w!" (2), "rw" (4), anything else 0. The status is always 0.
    WindowDisplayAccessor(const char* name, const char* mode, Status* status);
    ~WindowDisplayAccessor() override;

    Status syncAccessor() override;
    Status getCount(std::int16_t* count) override;
    Status selectSubImage(std::int16_t index, const char* text) override;
    Status setPixelType(const char* keyword) override;
    Status getPixelType(const char** keyword) override;
    Status setDepth(std::int16_t bitsPerSample) override;
    Status getDepth(std::int16_t* bitsPerSample) override;
    Status getSize(std::int16_t* width, std::int16_t* height) override;
    Status setComponentMask(std::uint32_t mask) override;
    Status getComponentMask(std::uint32_t* mask) override;
    Status setPixelLayout(std::int16_t pixelStride, std::int16_t sampleStride) override;
    Status getPixelLayout(std::int16_t* pixelStride, std::int16_t* sampleStride) override;
    Status getResolution(std::int16_t unit, std::uint16_t* horizontal, std::uint16_t* vertical) override;
    Status setHResolution(std::uint16_t value, std::int16_t unit) override;
    Status setVResolution(std::uint16_t value, std::int16_t unit) override;
    Status getIdealBlockSize(std::int16_t* width, std::int16_t* height) override;
    Status getBytesPerRow(std::int16_t width, std::int32_t* bytes) override;
    Status getRect(GrxRect rect, void* buffer, std::int32_t bytesPerBufferRow, std::int16_t firstBufferColumn,
                   std::int16_t firstBufferRow) override;
    // Draws w x h pixels of the buffer, starting at pixel column c of its row r, at
    // (x + originX, y + originY) of the target.
    Status putRect(GrxRect rect, const void* buffer, std::int32_t bytesPerBufferRow, std::int16_t firstBufferColumn,
                   std::int16_t firstBufferRow) override;
    Status getColorMapSize(std::int16_t* count) override;
    Status getColorMap(ColorEntry* entries, std::int16_t n) override;
    Status setColorMap(const ColorEntry* entries, std::int16_t n) override;
    Status insertSubImage(std::int16_t index, std::int16_t width, std::int16_t height, const char* keyword,
                          std::int16_t depth, const char* text) override;
    Status removeSubImage(std::int16_t index) override;
    Status setProgressCheck(ProgressCheck check) override;
    Status getTagList(std::int16_t** list, std::int16_t* count) override;
    Status getTag(std::int16_t tag, void* value) override;
    Status setTag(std::int16_t tag, void* value) override;

    std::uint16_t target() const { return target_; }
    std::int16_t modeCode() const { return modeCode_; }

private:
    struct ColorMap {
        std::int16_t count;
        ColorEntry* entries;
    };
    void freeColorMap();
    void freeWorkBlock();
    // The rectangle as a mono device bitmap blitted with SRCINVERT.
    void drawBitonal(std::uint16_t hdc, GrxRect rect, const std::uint8_t* buffer, std::int32_t stride,
                     std::int16_t c, std::int16_t r);
    // The rectangle as a DIB built in the work block, drawn with SRCCOPY; false without memory.
    bool drawDib(std::uint16_t hdc, GrxRect rect, const std::uint8_t* buffer, std::int32_t stride, std::int16_t c,
                 std::int16_t r, int bits);

    std::uint16_t target_ = 0;
    std::int16_t modeCode_ = 0;
    std::int16_t count_ = 0;
    std::int16_t current_ = -1;
    const char* pixelTypeKeyword_ = nullptr;
    std::int16_t depth_ = 0, width_ = 0, height_ = 0;
    std::int16_t originX_ = 0, originY_ = 0;
    ColorMap* colorMap_ = nullptr;
    void* bitmapInfo_ = nullptr;
};

Accessor* openWinDisplay(FormatEntry* entry, const DllFormatTable* table, const char* name, const char* mode,
                         Status* status);

}  // namespace grx
