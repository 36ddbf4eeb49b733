// The accessor of the format "TIFF": one subimage is one image file directory. Reads bitonal,
// 4- and 8-bit grey, palette and 8-bit chunky RGB images, uncompressed or with CCITT Modified
// Huffman, T.4, T.6, LZW or PackBits coding, and writes the same kinds strip by strip. It only
// talks to its stream_, so it works on paths, open local files and KRV objects alike.
#pragma once

#include <cstdint>

#include "source/grx/formats/formattedfile_accessor.h"
#include "source/grx/formats/registry.h"
#include "source/grx/formats/tiff/tiff_file.h"

namespace grx {

// The toolkit's own tags (TT_*), compression codes (TC_*) and their records are public: grx.h.

struct TiffSubImage {
    std::int16_t resolutionUnit = 2;
    std::int16_t planar = 1;
    std::int32_t compression = 1;
    std::int16_t photometric = 0;
    std::int16_t stripCount = 0;
    std::int16_t rowsPerStrip = 0;
    std::uint32_t* stripOffsets = nullptr;
    std::uint32_t* stripByteCounts = nullptr;
    std::int16_t nextChunk = -1;  // while writing: the strip being written
    std::int32_t rowsWritten = 0;
    std::int32_t writePos = -1;  // where the next rectangle's bytes go
    std::int16_t predictor = 0;   // write LZW with horizontal differencing
    std::int16_t maskShift = 0;   // write LZW with the input mask 0xFF << shift
    std::int16_t fillReversed = 0;
    // Reading: the next stored row the decoder of a single strip delivers, and one decoded strip
    // of a subimage with several strips, kept for reads that do not cover whole strips.
    std::int32_t nextRow = kFresh;
    static constexpr std::int32_t kFresh = -1;    // the decoder has not read yet
    static constexpr std::int32_t kRestart = -2;  // it must start again at the strip
    std::uint8_t* stripCache = nullptr;
    std::int32_t stripCacheIndex = -1;
    // Tags of a loaded subimage were changed: its directory is written again at sync.
    bool tagsChanged = false;
};

class TiffAccessor : public FormattedFileAccessor {
public:
    TiffAccessor(const void* name, const char* mode, Status* status);
    ~TiffAccessor() override;
    // Accessors live in GlobalAlloc blocks (GrxAccessClose deletes them); null when memory runs out.
    static void* operator new(std::size_t bytes) noexcept;
    static void operator delete(void* block) noexcept;

    Status syncAccessor() override;
    Status setPixelLayout(std::int16_t pixelStride, std::int16_t sampleStride) override;
    Status getResolution(std::int16_t unit, std::uint16_t* horizontal, std::uint16_t* vertical) override;
    Status setHResolution(std::uint16_t value, std::int16_t unit) override;
    Status setVResolution(std::uint16_t value, std::int16_t unit) override;
    Status getIdealBlockSize(std::int16_t* width, std::int16_t* height) override;
    Status getRect(GrxRect rect, void* buffer, std::int32_t bytesPerBufferRow, std::int16_t firstBufferColumn,
                   std::int16_t firstBufferRow) override;
    Status putRect(GrxRect rect, const void* buffer, std::int32_t bytesPerBufferRow, std::int16_t firstBufferColumn,
                   std::int16_t firstBufferRow) override;
    Status removeSubImage(std::int16_t index) override;
    Status getTagList(std::int16_t** list, std::int16_t* count_) override;
    Status getTag(std::int16_t tag, void* value) override;
    Status setTag(std::int16_t tag, void* value) override;
    Status getRawData(void* buffer, std::int32_t offset, std::int32_t* count_) override;
    Status putRawData(const void* buffer, std::int32_t count_) override;

    Status loadSubImage(std::int16_t index) override;
    Status newSubImage() override;
    Status freeSubImage(std::int16_t index) override;
    Status rewriteSubImage(std::int16_t index) override;
    Status readRows(GrxRect rect, void* buffer, std::int32_t bytesPerRow, std::int16_t index) override;

    tiff::TiffFile& file() { return file_; }

private:
    TiffSubImage* sub(std::int16_t index) const;
    Status growTiffArrays(std::int16_t count_);
    Status selectTiffCodec(std::int16_t index);
    Status buildEncoder(std::int16_t index, std::int32_t compression);
    Status readColorMapTag(std::int16_t index);
    Status writeStripTags(std::int16_t index);
    Status decodeRows(std::int16_t index, std::int32_t y, std::int32_t rows, std::uint8_t* dst, std::int32_t stride);
    Status decodeStrips(std::int16_t index, std::int32_t y, std::int32_t rows, std::uint8_t* dst, std::int32_t stride);
    Status decodeSingleStrip(std::int16_t index, std::int32_t y, std::int32_t rows, std::uint8_t* dst,
                             std::int32_t stride);
    void resolutionValue(std::int16_t index, bool vertical, std::uint32_t* num, std::uint32_t* den);
    Status setResolution(std::uint16_t tag, std::uint16_t value, std::int16_t unit);
    Status moveSubImages(std::int16_t from, std::int16_t to, std::int16_t n);
    Status setPrivateTag(const TiffPrivateTag& t);
    Status getPrivateTag(TiffPrivateTag* t);
    Status layerStatus(std::int16_t result);
    Status setText(std::uint16_t tag, const char* text);
    Status getText(std::uint16_t tag, char** text);
    void tagsEdited();
    void movedStream(std::int16_t index);

    tiff::TiffFile file_;
    TiffSubImage** tiffSubImages_ = nullptr;
    std::int16_t tiffSlots_ = 0;
    std::int16_t streamUser_ = -1;  // the page whose decoder read the stream last
};

// The registry's open function of "TIFF".
Accessor* openTiff(FormatEntry* entry, const DllFormatTable* table, const char* name, const char* mode, Status* status);

}  // namespace grx
