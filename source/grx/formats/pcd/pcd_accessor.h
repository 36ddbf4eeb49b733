// The accessor of the format "PCD": Photo CD images, read only, through the outside Photo CD
// library (PCDLIB.DLL), bound by ordinal. Each resolution level is one subimage (0 Base/16,
// 1 Base/4, 2 Base, 3 4Base); the library decodes, the accessor picks the level and the output
// format and copies rectangles into the caller's buffer.
#pragma once

#include <cstdint>

#include "source/grx/formats/formattedfile_accessor.h"
#include "source/grx/formats/registry.h"

namespace grx {

// The calls of the Photo CD library, by ordinal.
struct PcdCalls {
    std::int16_t (*transfer)(std::uint16_t, const std::int16_t*, std::uint8_t*, std::int32_t);  // 2
    std::int16_t (*open)(const char*, std::uint16_t*);                                          // 5
    std::int16_t (*close)(std::uint16_t);                                                       // 6
    std::int16_t (*getSize)(std::uint16_t, std::int16_t*);                                      // 16
    std::int16_t (*setRgbLayout)(std::uint16_t, std::int32_t, std::int16_t);                    // 17
    std::int16_t (*getRowBytes)(std::uint16_t, std::int16_t, std::int16_t*);                    // 19
    std::int16_t (*getLevels)(std::uint16_t, std::int16_t*);                                    // 27
    std::int16_t (*selectLevel)(std::uint16_t, std::int16_t);                                   // 28
    std::int16_t (*getFormat)(std::uint16_t, std::int16_t*);                                    // 29
    std::int16_t (*setFormat)(std::uint16_t, std::int16_t);                                     // 30
    std::int16_t (*getStatus)(std::uint16_t, std::uint16_t*);                                   // 79
};

// The library's output formats.
inline constexpr std::int16_t PCD_OUT_LUMINANCE = 0;
inline constexpr std::int16_t PCD_OUT_RGB = 2;
inline constexpr std::int16_t PCD_OUT_PALETTE = 3;

class PcdAccessor : public FormattedFileAccessor {
public:
    // name: a path; mode: "r" only.
    PcdAccessor(const void* name, const char* mode, Status* status);
    ~PcdAccessor() override;
    static void* operator new(std::size_t bytes) noexcept;
    static void operator delete(void* block) noexcept;

    Status syncAccessor() override;
    Status setPixelType(const char* keyword) override;
    Status setDepth(std::int16_t bitsPerSample) override;
    Status getDepth(std::int16_t* bitsPerSample) override;
    Status getSize(std::int16_t* width, std::int16_t* height) override;
    Status setPixelLayout(std::int16_t pixelStride, std::int16_t sampleStride) override;
    Status getResolution(std::int16_t unit, std::uint16_t* horizontal, std::uint16_t* vertical) override;
    Status setHResolution(std::uint16_t value, std::int16_t unit) override;
    Status setVResolution(std::uint16_t value, std::int16_t unit) override;
    Status getIdealBlockSize(std::int16_t* width, std::int16_t* height) override;
    Status getBytesPerRow(std::int16_t width, std::int32_t* bytes) override;
    Status getRect(GrxRect rect, void* buffer, std::int32_t bytesPerBufferRow, std::int16_t firstBufferColumn,
                   std::int16_t firstBufferRow) override;
    Status putRect(GrxRect rect, const void* buffer, std::int32_t bytesPerBufferRow, std::int16_t firstBufferColumn,
                   std::int16_t firstBufferRow) override;
    Status getTagList(std::int16_t** list, std::int16_t* count) override;
    Status getTag(std::int16_t tag, void* value) override;
    Status setTag(std::int16_t tag, void* value) override;

    Status loadSubImage(std::int16_t index) override;
    Status newSubImage() override;
    Status freeSubImage(std::int16_t index) override;
    Status rewriteSubImage(std::int16_t index) override;
    Status readRows(GrxRect rect, void* buffer, std::int32_t bytesPerRow, std::int16_t index) override;

    // The grey stretch table: library luminance 0..181 spread over 0..255.
    static const std::uint8_t* greyStretch();

private:
    bool bindLibrary();
    Status setOutput(SubImageInfo* s, std::int16_t pixelType, std::int16_t format);

    std::uint16_t pcdHandle_ = 0;  // 0: no image open in the library
    std::uint16_t module_ = 0;
    PcdCalls calls_{};
};

Accessor* openPcd(FormatEntry* entry, const DllFormatTable* table, const char* name, const char* mode,
                  Status* status);

}  // namespace grx
