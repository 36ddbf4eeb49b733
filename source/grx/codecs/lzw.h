// Lempel-Ziv-Welch coding in the two dialects the toolkit meets:
//   TIFF ('T', compression 5): codes packed most significant bit first; the code width grows one
//        code early; optional horizontal differencing (Predictor 2) of the rows.
//   GIF  ('G'): codes packed least significant bit first into data sub-blocks of at most 255 bytes.
// Clear code C = 1 << initialCodeSize, end code C + 1, first free code C + 2, codes at most 12 bits.
//
// The decoder tells the dialect from the first code of the data (startDecode) or is told it is
// reading GIF sub-blocks (startDecodeEx). TIFF data written in the GIF dialect (old-style TIFF LZW)
// is found by startDecode and read as one run of bytes without sub-blocks.
//
// GIF sub-blocks are driven by the caller: decode() returns short when a sub-block is used up and
// startDecodeEx() opens the next; encode() consumes fewer bytes once a sub-block is full and
// startEncodeEx(254) opens the next. endEncode() writes every pending code byte, the last ones as a
// further sub-block with the length byte 254 that the caller sets to its true length (the size of
// the last sub-block and its length byte is (coded bytes - 1) mod 255, 0 meaning a full one).
#pragma once

#include <cstdint>

#include "source/grx/codecs/compressor.h"
#include "source/grx/codecs/predictor.h"

namespace grx {

inline constexpr std::int16_t LZW_DIALECT_TIFF = 'T';  // 84
inline constexpr std::int16_t LZW_DIALECT_GIF = 'G';   // 71

struct LzwParams {
    std::uint16_t initialCodeSize;  // bits of a literal (1..8): TIFF 8, GIF the data's code size
    std::uint16_t bitsPerSample;    // bits per sample of the image
    std::uint16_t reserved;         // not interpreted
    std::uint16_t samples;          // samples per pixel with horizontal differencing, else 0
    std::uint16_t pixelsPerRow;     // with differencing: bytes of one sample plane row, else 0
    std::uint8_t mask;              // writing with differencing: ANDed into every byte; 0 = none
};

class LzwCompressor : public Compressor {
public:
    // params is read once; null means {8, 8, 0, 0, 0, 0}.
    LzwCompressor(RWStream* stream, const LzwParams* params);
    ~LzwCompressor() override;

    // First call: allocates the tables and tells the dialect from the data; -1 when memory runs
    // out, the data is empty or begins with neither dialect's clear code. Later calls: 0.
    Status startDecode() override;
    // Opens the next GIF data sub-block (reads its length byte); the first call sets the GIF
    // dialect up. -1 at the end of the data, at the block terminator or when memory runs out.
    Status startDecodeEx(std::int16_t parameter) override;
    // Re-synchronises at a stream offset where the data begin afresh (a TIFF strip).
    Status restartDecode(std::int32_t offset) override;
    // Up to count bytes (a null buffer decodes and drops them): count, or fewer after the end
    // code or at the end of a GIF sub-block; -1 for damaged data or the end of the stream.
    std::int32_t decode(std::uint8_t* buffer, std::int32_t count) override;

    // TIFF dialect, once per strip: writes the clear code. -1 when memory runs out or a write fails.
    Status startEncode() override;
    // GIF dialect: the first call writes the code size byte, opens a sub-block of value bytes
    // (1..255) and writes the clear code; later calls open the next sub-block.
    Status startEncodeEx(std::int16_t value) override;
    // Codes count bytes; answers the bytes consumed (GIF: fewer once the sub-block is full), or
    // -1 for a byte not below the clear code or a failed write.
    std::int32_t encode(const std::uint8_t* buffer, std::int32_t count) override;
    // Writes the pending code and the end code and every buffered byte to the stream.
    Status endEncode() override;

    // -1 until known, else LZW_DIALECT_TIFF or LZW_DIALECT_GIF.
    std::int16_t dialect() const { return dialect_; }

private:
    enum class Input { Ready, BlockEnd, End };

    bool paramsValid() const { return initialCodeSize_ >= 1 && initialCodeSize_ <= 8; }
    bool allocateDecoder();
    bool allocateEncoder();
    void resetCodes();
    std::int32_t refill();
    Input moreInput();
    std::uint32_t windowSize() const;
    // A stretch of decoding, in offsets from base: from pos, the common path up to fast, on to
    // target; with room set (not 0), no string, nor the 15 bytes written past it, beyond room.
    // segment: where the strings since the last clear code begin; frozen: where a full table's
    // strings end.
    struct DecodeRegion {
        std::uint8_t* base;
        std::uint32_t pos, target, fast, room, segment, frozen;
    };
    bool reserveHistory(std::uint32_t size);
    bool keepStrings(const std::uint8_t* from, const std::uint8_t* to);
    void resetHistory();
    void compactHistory();
    template <bool MsbFirst>
    std::int32_t decodeCodes(DecodeRegion& r);
    std::int32_t decodeDiscarding(std::int32_t count);

    void clearHash();
    bool flushOutput();
    void putRaw(std::uint8_t byte);
    void emitByte(std::uint8_t byte);
    void putCode(std::uint32_t code);
    void putEndCode();
    template <bool Tiff>
    std::int32_t encodeBytes(const std::uint8_t* data, std::int32_t count);

    // From the parameters.
    std::uint16_t initialCodeSize_;
    std::uint16_t bitsPerSample_;
    std::uint16_t samples_;
    std::uint16_t pixelsPerRow_;
    std::uint8_t maskByte_;

    std::int16_t dialect_ = -1;
    bool subBlocks_ = false;          // decoding GIF data sub-blocks (opened by startDecodeEx)
    bool encoderStarted_ = false;
    bool writeFailed_ = false;
    std::int32_t blockRemaining_ = 0; // GIF: bytes left in the current data sub-block

    std::uint32_t clearCode_ = 256, endCode_ = 257, firstCode_ = 258;
    std::uint32_t nextCode_ = 258;
    std::uint32_t codeWidth_ = 9;
    std::uint32_t maxCode_ = 512;     // the code count at which the width grows
    std::int32_t prefixCode_ = -1;    // the current string's code, -1 = none
    std::uint64_t bitAccumulator_ = 0;  // pending code bits
    std::uint32_t bitCount_ = 0;

    // Decoder. Codes are decoded into history_, whose first bytes hold each byte value once (the
    // literals' strings), or a large piece straight into the caller's buffer; a string is then
    // copied from where it was written before, or, when it is one byte repeated, filled. Per
    // code: where its string lies, its length (the clear and end codes carry one no string has)
    // and, where known, the one byte it repeats, with a spare entry that takes what a full table
    // drops. Bytes from historyNext_ to historyEnd_ are decoded and not yet handed
    // over; the strings since the last clear code begin at segmentStart_; those of a full table
    // end at frozenEnd_.
    void* codeEntries_ = nullptr;  // the entries' layout is the decoder's own
    std::uint8_t* kept_ = nullptr;  // strings decoded into a caller's buffer, kept for the table
    std::uint8_t* history_ = nullptr;
    std::uint32_t historySize_ = 0;
    std::uint32_t historyNext_ = 0, historyEnd_ = 0, segmentStart_ = 0, frozenEnd_ = 0;
    std::uint32_t previousLength_ = 0;  // the last string decoded
    std::uint32_t previousMark_ = 0x100;  // its repeated byte if known, else a value above 255
    // Encoder string table: per slot the table's generation in the top 12 bits and the key
    // (byte << 12) + prefix code in the low 20 (a slot of another generation is empty), and the
    // string's code; the current generation, shifted up by 20.
    std::uint32_t* hashSlots_ = nullptr;
    std::uint16_t* hashCodes_ = nullptr;
    std::uint32_t hashGeneration_ = 0;

    // GIF encoder: code bytes that did not fit the current sub-block.
    std::uint8_t* spillBuffer_ = nullptr;
    std::uint32_t spillCount_ = 0;

    std::uint8_t* ioBuffer_ = nullptr;
    std::uint32_t bufferCount_ = 0;   // decoder: valid bytes; encoder: bytes waiting to be written
    std::uint32_t bufferIndex_ = 0;   // decoder: next byte
    std::int32_t streamPosition_ = -1; // stream offset just past the buffered bytes, -1 unknown

    std::uint8_t* discard_ = nullptr;  // scratch for decoding into a null buffer
    std::uint8_t* rowCopy_ = nullptr;  // encoder with differencing: the differenced rows
    HorizontalPredictor predictor_;
};

}  // namespace grx
