// The accessor of the format "JFIF": JPEG images in JFIF files, read and written whole through an
// image held in memory. Opening with "r" decompresses the file at once; in "w" and "w!" the
// caller inserts the one subimage, fills it with putRect, and the sync compresses it into the
// file. Works on paths only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "grx.h"
#include "source/grx/formats/registry.h"
#include "source/grx/model/accessor.h"

namespace grx {

// The accessor's one tag: the 16-bit JPEG quality (1..100) used when writing.
inline constexpr std::int16_t JPEG_QUALITY_TAG = 33;

// modeFlags
inline constexpr std::uint16_t JFIF_MODE_READ = 0x8001;
inline constexpr std::uint16_t JFIF_MODE_CREATE = 0x8702;
inline constexpr std::uint16_t JFIF_MODE_OVERWRITE = 0x8302;
inline constexpr std::uint16_t JFIF_MODE_WRITING = 0x0002;

// The size of the path buffer; a path must be shorter.
inline constexpr std::size_t kJfifPathBytes = 255;

class JfifAccessor : public Accessor {
public:
    JfifAccessor(const void* name, const char* mode, Status* status);
    ~JfifAccessor() override;
    // Accessors live in GlobalAlloc blocks (GrxAccessClose deletes them); null when memory runs out.
    static void* operator new(std::size_t bytes) noexcept;
    static void operator delete(void* block) noexcept;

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
    Status getRawData(void* buffer, std::int32_t offset, std::int32_t* count) override;
    Status putRawData(const void* buffer, std::int32_t count) override;

    ImageHandle image() const { return image_; }
    std::uint8_t densityUnit() const { return densityUnit_; }

private:
    bool writing() const { return (modeFlags_ & JFIF_MODE_WRITING) != 0; }
    // Density converted to a unit of the accessor interface (hundredths of a dot).
    std::uint16_t resolutionOf(std::uint16_t density, std::uint16_t other, std::int16_t unit) const;

    ImageHandle image_ = nullptr;  // owned; null until read or inserted
    std::uint16_t modeFlags_ = 0;
    char path_[kJfifPathBytes] = {};
    std::int16_t quality_ = 75;
    std::uint8_t densityUnit_ = 1;  // 0 aspect ratio only, 1 per inch, 2 per centimetre
    std::uint16_t xDensity_ = 72, yDensity_ = 72;
};

Accessor* openJfif(FormatEntry* entry, const DllFormatTable* table, const char* name, const char* mode,
                   Status* status);

}  // namespace grx
