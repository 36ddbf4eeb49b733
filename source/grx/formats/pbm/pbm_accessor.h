// The accessor of the format "PBM": portable bitmaps, greymaps and pixmaps, P1 to P6 (plain text
// and raw). One file holds one image. Samples are single bytes: maxima above 255 (two bytes a
// sample) are refused, smaller ones are kept and delivered unscaled, and a rewrite keeps the
// maximum read from the file.
//
// Written files are plain text (P1, P2, P3) unless the subimage's option text is "RAWBITS"
// (P4, P5, P6). Their header carries a comment with the path.
#pragma once

#include <cstdint>

#include "source/grx/formats/file_accessor.h"
#include "source/grx/formats/registry.h"

namespace grx {

class PbmAccessor : public FileAccessor {
public:
    // name: a path; mode: "r", "w", "w!" or "rw".
    PbmAccessor(const char* name, const char* mode, Status* status);
    ~PbmAccessor() override;

    Status getResolution(std::int16_t unit, std::uint16_t* horizontal, std::uint16_t* vertical) override;
    Status setHResolution(std::uint16_t value, std::int16_t unit) override;
    Status setVResolution(std::uint16_t value, std::int16_t unit) override;

    Status readImgHeader(std::int16_t index) override;
    Status putImgHeader() override;
    Status newImgHeader() override;
    Status readFileHeader() override;
    Status readRow(std::int32_t rowLength, std::uint8_t* buffer) override;
    Status putRow(std::int32_t rowLength, const std::uint8_t* row) override;

    std::int16_t type() const { return type_; }
    std::int16_t maximum() const { return maximum_; }

private:
    // The next character; a comment ('#' to the end of the line) reads as its line end. EOF at the end.
    int nextChar();
    // The next decimal number after white space and comments: false when none is there.
    bool nextNumber(std::int32_t* value);

    std::int16_t type_ = 0;      // 1 to 6: P1 ... P6
    std::int16_t maximum_ = 255; // the maximum sample value of P2, P3, P5 and P6
};

Accessor* openPbm(FormatEntry* entry, const DllFormatTable* table, const char* name, const char* mode, Status* status);

}  // namespace grx
