// The abstract image source and sink. One accessor is one open image file (or outside image, or
// window); it works on the current subimage of a multi-image source. Every format implements the
// operations below; the order of declaration is the slot order of the interface.
#pragma once

#include <cstdint>

#include "source/grx/frame/status.h"

namespace grx {

class Accessor {
public:
    // The subclass passes its (name, mode keyword, status); the base keeps nothing.
    Accessor(const char* /*name*/, const char* /*mode*/, Status* /*status*/) {}
    Accessor() = default;
    Accessor(const Accessor&) = delete;
    Accessor& operator=(const Accessor&) = delete;

    virtual ~Accessor() = default;                                                          // 0
    virtual Status syncAccessor() = 0;                                                      // 1
    virtual Status getCount(std::int16_t* count) = 0;                                       // 2
    virtual Status selectSubImage(std::int16_t index, const char* text) = 0;                // 3
    virtual Status setPixelType(const char* keyword) = 0;                                   // 4
    virtual Status getPixelType(const char** keyword) = 0;                                  // 5
    virtual Status setDepth(std::int16_t bitsPerSample) = 0;                                // 6
    virtual Status getDepth(std::int16_t* bitsPerSample) = 0;                               // 7
    virtual Status getSize(std::int16_t* width, std::int16_t* height) = 0;                  // 8
    virtual Status setComponentMask(std::uint32_t mask) = 0;                                // 9
    virtual Status getComponentMask(std::uint32_t* mask) = 0;                               // 10
    virtual Status setPixelLayout(std::int16_t pixelStride, std::int16_t sampleStride) = 0; // 11
    virtual Status getPixelLayout(std::int16_t* pixelStride, std::int16_t* sampleStride) = 0; // 12
    // Resolutions are unsigned counts of hundredths of a dot per unit.
    virtual Status getResolution(std::int16_t unit, std::uint16_t* horizontal, std::uint16_t* vertical) = 0; // 13
    virtual Status setHResolution(std::uint16_t value, std::int16_t unit) = 0;              // 14
    virtual Status setVResolution(std::uint16_t value, std::int16_t unit) = 0;              // 15
    virtual Status getIdealBlockSize(std::int16_t* width, std::int16_t* height) = 0;        // 16
    // Row byte counts are carried in 32 bits so that they never wrap; the image model refuses
    // rows it cannot hold.
    virtual Status getBytesPerRow(std::int16_t width, std::int32_t* bytes) = 0;             // 17
    virtual Status getRect(GrxRect rect, void* buffer, std::int32_t bytesPerBufferRow,
                           std::int16_t firstBufferColumn, std::int16_t firstBufferRow) = 0; // 18
    virtual Status putRect(GrxRect rect, const void* buffer, std::int32_t bytesPerBufferRow,
                           std::int16_t firstBufferColumn, std::int16_t firstBufferRow) = 0; // 19
    virtual Status getColorMapSize(std::int16_t* count) = 0;                                // 20
    virtual Status getColorMap(ColorEntry* entries, std::int16_t n) = 0;                    // 21
    virtual Status setColorMap(const ColorEntry* entries, std::int16_t n) = 0;              // 22
    virtual Status insertSubImage(std::int16_t index, std::int16_t width, std::int16_t height,
                                  const char* keyword, std::int16_t depth, const char* text) = 0; // 23
    virtual Status removeSubImage(std::int16_t index) = 0;                                  // 24
    virtual Status setProgressCheck(ProgressCheck check) = 0;                               // 25
    // A heap list (freed with GrxDelete) of the tag numbers this accessor knows.
    virtual Status getTagList(std::int16_t** list, std::int16_t* count) = 0;                // 26
    virtual Status getTag(std::int16_t tag, void* value) = 0;                               // 27
    virtual Status setTag(std::int16_t tag, void* value) = 0;                               // 28
    virtual Status getRawData(void* buffer, std::int32_t offset, std::int32_t* count) = 0;  // 29
    virtual Status putRawData(const void* buffer, std::int32_t count) = 0;                  // 30
};

// Accessor pixel-type code of a keyword and depth: PT_PALETTE, PT_RGB, PT_BITONAL, PT_GREY or 0.
// The comparison is exact and case-sensitive.
int pixelTypeCode(const char* keyword, int depth);

// The toolkit's own constant keyword texts.
extern const char kSingle[];        // "SINGLE"
extern const char kRgb[];           // "RGB"
extern const char kPaletteColor[];  // "PALETTECOLOR"
// The library's constant text equal to keyword, or null for any other text.
const char* canonicalKeyword(const char* keyword);

// Converts a resolution (hundredths of a dot per unit) between units 0 (cm), 1 (inch) and
// 2 (1/7.2 inch). Results and the per-inch intermediate saturate to 0..65535 instead of wrapping;
// an unknown target unit gives 0; an unknown source unit is taken as per inch.
std::uint16_t convertResolution(std::uint16_t value, int fromUnit, int toUnit);

}  // namespace grx
