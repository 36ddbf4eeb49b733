// CCITT two-dimensional codec: T.6 (no EOL codes, the data ending with the end-of-facsimile
// block) and T.4 two-dimensional coding (each row preceded by an EOL and a tag bit saying whether
// it is coded one- or two-dimensionally; one row in K coded one-dimensionally). Each row is coded
// against the row above it, the first against an imaginary white row.
//
// A T.6 image is one code stream across startEncode/endEncode rounds: endEncode answers 1 and
// keeps the codes buffered while rows remain.
#pragma once

#include "source/grx/codecs/g3.h"

namespace grx {

class G4Compressor : public G3Compressor {
public:
    G4Compressor(RWStream* stream, const CcittParams* params);
    ~G4Compressor() override;

    Status startDecode() override;
    Status restartDecode(std::int32_t offset) override;
    std::int32_t decode(std::uint8_t* buffer, std::int32_t count) override;
    Status startEncode() override;
    std::int32_t encode(const std::uint8_t* buffer, std::int32_t count) override;
    Status endEncode() override;

protected:
    static constexpr std::int32_t kRowBadMode = 16391;
    static constexpr std::uint16_t kNextRow1D = 16388;
    static constexpr std::uint16_t kNextRow2D = 16389;

    Status beginInput() override;
    // Reads the tag bit after an EOL into lineState_. -1 at the end of data.
    int readTag(Bits& b);
    std::int32_t decodeRow2D(std::uint8_t* row, const Changes& reference, Changes* changes);
    bool encodeRow2D(const std::uint8_t* row, const Changes& reference, Changes* changes);
    void resetRows();
    // The lists for the next row: the reference (the last row's) and the one to fill.
    void nextRow(Changes*& reference, Changes*& current);
    bool oneDimensional(std::uint16_t rowInStrip) const { return K_ <= 1 || rowInStrip % K_ == 0; }

    std::uint16_t K_;
    std::uint16_t lineState_ = 0;
    bool outputStarted_ = false;  // T.6: the code stream has begun
    bool encoding_ = false;       // codes are buffered that endEncode has not written yet
    std::int32_t* changeLists_ = nullptr;  // two lists and the imaginary white row
    Changes lists_[2]{};
    Changes whiteRow_{};
    Changes* lastRow_ = nullptr;
};

}  // namespace grx
