// The accessor of the format "PCX": files of one image. Reads bitonal, 16-colour (4-bit pixels or
// four 1-bit planes, delivered 8 bits deep), 8-bit palette or grey and 24-bit colour (three 8-bit
// planes, delivered as red-green-blue triples), run-length coded or not; writes bitonal, grey,
// palette and RGB images run-length coded. It only talks to its stream_, so it works on paths,
// open local files and KRV objects alike.
//
// The header stays in memory; resolution fields that hold a screen or page size instead of dots
// per inch are repaired on reading. Palettes come from the 256-colour block after the data (8-bit
// images of version 5), the 16 entries of the header (the rest black) or the default palette of
// version-3 files. Reading keeps the row the decoder stands at: a later row decodes forward, an
// earlier one starts the data again after the header. Written rows go out in order; grey images
// get a grey-ramp palette after the data, which readers of palette files expect.
#pragma once

#include <cstdint>

#include "source/grx/formats/formattedfile_accessor.h"
#include "source/grx/formats/registry.h"

namespace grx {

inline constexpr std::int32_t PCX_HEADER_SIZE = 128;

class PcxAccessor : public FormattedFileAccessor {
public:
    PcxAccessor(const void* name, const char* mode, Status* status);
    ~PcxAccessor() override;
    // Accessors live in GlobalAlloc blocks (GrxAccessClose deletes them); null when memory runs out.
    static void* operator new(std::size_t bytes) noexcept;
    static void operator delete(void* block) noexcept;

    Status syncAccessor() override;
    Status getResolution(std::int16_t unit, std::uint16_t* horizontal, std::uint16_t* vertical) override;
    Status setHResolution(std::uint16_t value, std::int16_t unit) override;
    Status setVResolution(std::uint16_t value, std::int16_t unit) override;
    Status getRect(GrxRect rect, void* buffer, std::int32_t bytesPerBufferRow, std::int16_t firstBufferColumn,
                   std::int16_t firstBufferRow) override;
    Status putRect(GrxRect rect, const void* buffer, std::int32_t bytesPerBufferRow, std::int16_t firstBufferColumn,
                   std::int16_t firstBufferRow) override;
    Status setColorMap(const ColorEntry* entries, std::int16_t n) override;

    Status loadSubImage(std::int16_t index) override;
    Status newSubImage() override;
    Status freeSubImage(std::int16_t index) override;
    Status rewriteSubImage(std::int16_t index) override;
    Status readRows(GrxRect rect, void* buffer, std::int32_t bytesPerRow, std::int16_t index) override;

    const std::uint8_t* header() const { return header_; }

private:
    Status readHeader();
    void repairResolution();
    Status loadColorMap(SubImageInfo* s);
    Status makeDecoder(SubImageInfo* s);
    std::int32_t lineBytes() const;  // planes x bytes per line
    Status appendPalette(const ColorMapBlock* map);
    Status setResolution(int offset, std::uint16_t value, std::int16_t unit);

    std::uint8_t header_[PCX_HEADER_SIZE] = {};
    std::uint8_t* lineBuffer_ = nullptr;  // one coded scan line, allocated on the first read
    std::int32_t nextRow_ = -1;           // the row the decoder delivers next; -1: start again
    std::int32_t rowsWritten_ = 0;
    bool headerWritten_ = false;
};

Accessor* openPcx(FormatEntry*, const DllFormatTable*, const char* name, const char* mode, Status* status);

}  // namespace grx
