// The accessor of the format "BMP": a Windows device-independent bitmap with a 14-byte file
// header and a 40-byte information header. It reads 1-, 4-, 8- and 24-bit bitmaps, uncompressed
// or run-length coded (RLE8, RLE4), bottom-up or top-down, and writes bitonal, 8-bit grey (with a
// grey ramp as its palette), 8-bit palette and 24-bit RGB bitmaps, uncompressed.
//
// 4-bit bitmaps are delivered as palette images of one index a byte. Resolutions are pixels per
// metre in the file, which are hundredths of dots per centimetre.
#pragma once

#include <cstdint>
#include <vector>

#include "source/grx/formats/file_accessor.h"
#include "source/grx/formats/registry.h"

namespace grx {

inline constexpr int kBmpHeaderBytes = 54;
inline constexpr int kBmpHeaderBuffer = kBmpHeaderBytes + 256 * 4;

class DibAccessor : public FileAccessor {
public:
    // name: a path; mode: "r", "w", "w!" or "rw".
    DibAccessor(const char* name, const char* mode, Status* status);
    ~DibAccessor() override;

    Status getResolution(std::int16_t unit, std::uint16_t* horizontal, std::uint16_t* vertical) override;
    Status setHResolution(std::uint16_t value, std::int16_t unit) override;
    Status setVResolution(std::uint16_t value, std::int16_t unit) override;

    Status readImgHeader(std::int16_t index) override;
    Status putImgHeader() override;
    Status newImgHeader() override;
    Status readFileHeader() override;
    Status readRow(std::int32_t rowLength, std::uint8_t* buffer) override;
    Status putRow(std::int32_t rowLength, const std::uint8_t* row) override;
    std::int32_t fileRowOf(std::int32_t r) const override;

    // The two headers and the palette as they stand (null before there is a header).
    const std::uint8_t* header() const { return header_; }

private:
    std::uint32_t field(int offset, int bytes) const;
    void setField(int offset, int bytes, std::uint32_t value);
    Status readUncompressed(std::int32_t width, std::uint8_t* buffer);
    Status readRunLengths(std::int32_t width, std::uint8_t* buffer);
    // The palette bytes from a colour map (each component's high byte, blue-green-red-0).
    void fillPalette(const ColorMapBlock* map, int entries);
    bool whiteFirst() const { return header_ && header_[kBmpHeaderBytes + 2] != 0; }

    std::uint8_t* header_ = nullptr;  // kBmpHeaderBuffer bytes
    std::int32_t fileRowBytes_ = 0;   // a stored row, a multiple of 4
    std::int32_t rowBytes_ = 0;       // a row as the cache holds it
    std::int16_t paletteEntries_ = 0;
    std::int16_t paletteBytes_ = 0;
    std::uint32_t imageSize_ = 0;
    std::int32_t height_ = 0;
    // How the rows of the file are stored; a sync rewrites the header while rows are still read.
    int readBits_ = 0;
    std::uint32_t readCompression_ = 0;
    std::int32_t readFileRowBytes_ = 0;
    bool topDown_ = false;            // a negative height: rows stored top row first
    bool ended_ = false;              // the end-of-bitmap code was read
    std::vector<std::uint8_t> rgbRow_;
};

Accessor* openBmp(FormatEntry* entry, const DllFormatTable* table, const char* name, const char* mode, Status* status);

}  // namespace grx
