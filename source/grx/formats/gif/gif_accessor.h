// The accessor of the format "GIF": the first image of a file that carries a 256-entry global
// colour table, read as 8-bit palette rows, and files of exactly one such image written as
// GIF87a. Pixel data pass through the LZW codec in its GIF dialect, sub-block by sub-block. It
// only talks to its stream_, so it works on paths, open local files and KRV objects alike.
//
// Reading keeps the row the decoder stands at: a later row decodes forward, an earlier one starts
// the data again at the code-size byte. Interlaced images and images without a 256-entry global
// table are refused with GRX_ERR_FORMAT.
//
// Writing always declares and reserves a 256-entry global table at offset 13, padded with black;
// the map is written there at sync, also in mode "rw" on an existing file. Local maps are never
// written and their setting is refused. The image position (tag 1) and the screen record (tag 7)
// set after the descriptor went out are written into the file at sync.
#pragma once

#include <cstdint>

#include "source/grx/formats/formattedfile_accessor.h"
#include "source/grx/formats/registry.h"

namespace grx {

// The toolkit's tag records of a "GIF" accessor are public: grx.h (GifScreenTag, GifAspectTag).

// One per subimage; the interlace flag is 0 for every image this accessor reads or writes.
struct GifImageRecord {
    std::int16_t interlaced = 0;
    std::int16_t reserved[5] = {};
};

class GifAccessor : public FormattedFileAccessor {
public:
    GifAccessor(const void* name, const char* mode, Status* status);
    ~GifAccessor() override;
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
    Status getColorMapSize(std::int16_t* count) override;
    Status getColorMap(ColorEntry* entries, std::int16_t n) override;
    Status setColorMap(const ColorEntry* entries, std::int16_t n) override;
    Status getTagList(std::int16_t** list, std::int16_t* count) override;
    Status getTag(std::int16_t tag, void* value) override;
    Status setTag(std::int16_t tag, void* value) override;

    Status loadSubImage(std::int16_t index) override;
    Status newSubImage() override;
    Status freeSubImage(std::int16_t index) override;
    Status rewriteSubImage(std::int16_t index) override;
    Status readRows(GrxRect rect, void* buffer, std::int32_t bytesPerRow, std::int16_t index) override;

    // Where the global table lies in the file (13 once a header was read or written, else 0).
    std::int32_t colorTablePosition() const { return colorTablePosition_; }
    // Where the writer left the last data sub-block's length byte (0 when it kept 254).
    std::int32_t trailerPosition() const { return trailerPosition_; }

private:
    Status readHeader();
    Status readImageDescriptor(SubImageInfo* s);
    // Builds a new decoder at the code-size byte of the image data; the decoder's row becomes 0.
    Status startData(SubImageInfo* s);
    // Decodes one row of width bytes into row (null drops it).
    Status decodeRow(SubImageInfo* s, std::uint8_t* row);
    // The map the colour-map operations work on (see the option texts); null for "NoColormap".
    ColorMapBlock** chosenMap();
    Status writeMap(const ColorMapBlock* map);
    Status writeScreen();

    std::int16_t imageLoaded_ = 0;
    std::int32_t trailerPosition_ = 0;
    std::int32_t colorTablePosition_ = 0;
    std::int16_t codeSize_ = 0;
    std::int16_t screenWidth_ = 0, screenHeight_ = 0;
    std::int16_t background_ = 0;
    std::int16_t aspectByte_ = 49;
    std::int16_t colorResolution_ = 0;
    GifImageRecord* currentRecord_ = nullptr;
    GifImageRecord* imageRecords_ = nullptr;
    ColorMapBlock* globalMap_ = nullptr;

    std::uint8_t packed_ = 0;            // the screen descriptor's packed byte
    Status loadStatus_ = 0;              // the first load's outcome, answered by later loads
    std::int32_t descriptorPosition_ = 0; // the image descriptor's 0x2C, 0 until known
    std::int32_t dataPosition_ = 0;      // the image data's code-size byte
    std::int32_t nextRow_ = -1;          // the row the decoder delivers next; -1: start again
    std::int32_t rowsWritten_ = 0;
    bool positionChanged_ = false;       // tag 1 set: the descriptor is patched at sync
    bool screenChanged_ = false;         // tag 7 set: the screen descriptor is patched at sync
};

Accessor* openGif(FormatEntry*, const DllFormatTable*, const char* name, const char* mode, Status* status);

}  // namespace grx
