// CCITT Group 3 one-dimensional codec: Modified Huffman rows (byte-aligned, no EOL codes) and
// T.4 one-dimensional coding with EOL codes, optionally byte-aligned. Rows are 1 bit per pixel,
// most significant bit first, 0 white, 1 black; every row begins with a white run.
//
// The Group 4 codec derives from this one and shares its bit input and output, its buffers and
// its one-dimensional row coders.
#pragma once

#include <cstdint>
#include <cstring>

#include "source/grx/codecs/ccitt_tables.h"
#include "source/grx/codecs/compressor.h"

namespace grx {

struct CcittParams {
    std::uint16_t width;   // pixels per row
    std::uint16_t rows;    // rows of the image
    std::uint16_t mode;    // CCITT_MODE_*
    std::uint16_t K;       // T.4 two-dimensional: one row in K is coded one-dimensionally
    std::uint16_t options; // CCITT_* option bits
    std::uint16_t fillOrderReversed;  // non-zero: stored bytes run least significant bit first
};

enum CcittMode : std::uint16_t {
    CCITT_MODE_1D = 1,
    CCITT_MODE_T4_2D = 2,
    CCITT_MODE_T6 = 4,
};

enum CcittOptions : std::uint16_t {
    CCITT_EOL = 0x1,          // each row is preceded by an EOL code
    CCITT_ALIGN_EOL = 0x2,    // EOL codes end on a byte boundary
    CCITT_END_OF_PAGE = 0x4,  // endEncode writes the end-of-page sequence after the last row
    CCITT_T6_EOFB = 0x8,      // T.6 data ending with the end-of-facsimile block
};

class G3Compressor : public Compressor {
public:
    G3Compressor(RWStream* stream, const CcittParams* params);
    ~G3Compressor() override;

    Status startDecode() override;
    Status startDecodeEx(std::int16_t) override { return 0; }
    Status restartDecode(std::int32_t offset) override;
    std::int32_t decode(std::uint8_t* buffer, std::int32_t count) override;
    Status startEncode() override;
    Status startEncodeEx(std::int16_t) override { return 0; }
    std::int32_t encode(const std::uint8_t* buffer, std::int32_t count) override;
    Status endEncode() override;
    std::uint16_t getByteCounts(std::int32_t* coded, std::int32_t* raw) override;

    static constexpr std::int32_t kBufferSize = 16384;

protected:
    // Row results besides success.
    static constexpr std::int32_t kRowNoData = -1;     // the data ended inside the row
    static constexpr std::int32_t kRowBadCode = 16387;  // a bit pattern that begins no code

    // The next input bits, most significant first; `count` of them are valid.
    struct Bits {
        std::uint64_t acc;
        std::int32_t count;
    };

    // Paints the black spans of a list of changes into a zeroed row: [c0, c1), [c2, c3), ...
    static void paintChanges(std::uint8_t* row, const std::int32_t* pos, std::int32_t count) {
        for (std::int32_t i = 0; i + 1 < count; i += 2) fillBlack(row, pos[i], pos[i + 1]);
    }

    // A changing-element list: positions where the colour changes, ascending, ending with width
    // and two more width entries so that searches need no bounds checks. Lists of decoded rows
    // may hold a position two or three times (zero-length runs, see recordDecoded).
    struct Changes {
        std::int32_t* pos;
        std::int32_t count;
    };

    // Decoding set-up and input.
    Status setUpInput();                        // first start: table, first buffer
    Status resetInput(std::int32_t offset);     // restart at a stream offset
    virtual Status beginInput();                // after set-up or restart: the codec's framing
    bool refill();                              // next buffer; false at the end of data
    // At least 49 bits in b (never 64, so shifts by the count stay defined), or all that is left
    // of the data. The window travels by value so that it stays in registers while rows are
    // painted.
    [[gnu::always_inline]] Bits topUp(Bits b) {
        if (bufferCount_ - bufferIndex_ >= 8) {
            // Eight bytes at once; the bytes not counted yet are loaded again, unchanged, later.
            std::uint64_t v;
            std::memcpy(&v, ioBuffer_ + bufferIndex_, 8);
            b.acc |= __builtin_bswap64(v) >> b.count;
            bufferIndex_ += (63 - b.count) >> 3;
            b.count |= 56;
            return b;
        }
        return topUpSlow(b);
    }
    Bits topUpSlow(Bits b);
    static void drop(Bits& b, std::int32_t n) { b.acc <<= n; b.count -= n; }
    static void alignToByte(Bits& b) { drop(b, b.count & 7); }
    // Consumes bits up to and including the next EOL, past any fill bits. -1 at the end of data.
    int skipToEol(Bits& b);
    // Reads one run of a colour (make-up codes and the terminating code): the run, or
    // kRunNoData / kRunBadCode. An EOL or fill bits inside a row are a bad code.
    static constexpr std::int32_t kRunNoData = -1;
    static constexpr std::int32_t kRunBadCode = -2;
    // A run longer than any row, where sums of make-up codes are cut so they cannot wrap.
    static constexpr std::int32_t kRunLimit = 1 << 20;
    [[gnu::always_inline]] std::int32_t readRun(Bits& b, int colour) {
        const ccitt::RunEntry* part = colour ? table_ + ccitt::kWhiteEntries : table_;
        const int shift = colour ? 64 - ccitt::kBlackIndexBits : 64 - ccitt::kWhiteIndexBits;
        std::int32_t run = 0;
        for (;;) {
            if (b.count < ccitt::kBlackIndexBits) b = topUp(b);
            ccitt::RunEntry e = part[b.acc >> shift];
            if (e.length == 0) return b.count < 64 - shift ? kRunNoData : kRunBadCode;
            if (e.length > b.count) return kRunNoData;
            if (e.value >= ccitt::kRunEol) return kRunBadCode;
            drop(b, e.length);
            run += e.value;
            if (e.value < 64) return run;
            if (run > kRunLimit) run = kRunLimit;
        }
    }
    // The whole of a decode buffer reads as white: each row is cleared just before it is painted,
    // while it is in the cache, and what no row reached is cleared at the end.
    static std::int64_t zeroRow(std::uint8_t* row, std::int64_t at, std::int64_t rowBytes) {
        std::memset(row, 0, static_cast<std::size_t>(rowBytes));
        return at + rowBytes;
    }
    static std::int32_t zeroRest(std::uint8_t* buffer, std::int64_t from, std::int32_t count) {
        if (from < count) std::memset(buffer + from, 0, static_cast<std::size_t>(count - from));
        return 0;
    }
    // Sets the pixels from..to-1 of a zeroed row to black.
    [[gnu::always_inline]] static void fillBlack(std::uint8_t* row, std::int32_t from, std::int32_t to) {
        if (from >= to) return;
        std::int32_t first = from >> 3, last = (to - 1) >> 3;
        std::uint8_t firstMask = static_cast<std::uint8_t>(0xFF >> (from & 7));
        std::uint8_t lastMask = static_cast<std::uint8_t>(0xFF << (7 - ((to - 1) & 7)));
        if (first == last) {
            row[first] |= firstMask & lastMask;
            return;
        }
        row[first] |= firstMask;
        for (std::int32_t i = first + 1; i < last; ++i) row[i] = 0xFF;
        row[last] |= lastMask;
    }
    // Decodes one one-dimensional row into the zeroed row; records changes when asked. 0, or
    // kRowNoData / kRowBadCode.
    std::int32_t decodeRow1D(std::uint8_t* row, Changes* changes);

    // Encoding output.
    bool putBits(std::uint32_t bits, std::int32_t length);  // fill bits: not counted as code
    bool putCode(const ccitt::Code& code) {
        codeBits_ += code.length;
        return putBits(code.bits, code.length);
    }
    bool putEol(bool aligned, int tag);         // tag -1: plain EOL, else EOL followed by the tag bit
    bool putRun(std::int32_t run, int colour);
    bool finishOutput();                        // complete the partial byte, write the buffer
    bool writeBuffer();
    bool encodeRow1D(const std::uint8_t* row, Changes* changes);
    static std::int32_t findChange(const std::uint8_t* row, std::int32_t from, std::int32_t width,
                                   int colour);
    // Two changes at one position cancel: the list always describes the pixels painted, stays
    // strictly ascending and so never holds more than width + 1 entries.
    [[gnu::always_inline]] static void record(Changes* changes, std::int32_t position) {
        std::int32_t n = changes->count;
        if (n > 0 && changes->pos[n - 1] == position)
            changes->count = n - 1;
        else
            changes->pos[changes->count++] = position;
    }
    // Decoded rows keep zero-length runs: the pair of equal changes they leave still moves b1 and
    // b2 of the row below, as the writer of the row below counted them. Of a run of equal
    // positions at most three are kept (a fourth cancels two), which changes neither painting nor
    // any search of b1 and b2, and bounds a list at 3 x width entries.
    [[gnu::always_inline]] static void recordDecoded(std::int32_t* pos, std::int32_t& n, std::int32_t position) {
        if (n >= 3 && pos[n - 1] == position && pos[n - 2] == position && pos[n - 3] == position)
            --n;
        else
            pos[n++] = position;
    }
    void closeChanges(Changes* changes) const;

    std::int32_t rowBytes() const { return (static_cast<std::int32_t>(width_) + 7) / 8; }

    std::uint16_t width_;
    std::uint16_t rows_;
    std::uint16_t options_;
    std::uint16_t fillOrderReversed_;
    std::int64_t pixelBits_ = 0;
    std::int64_t codeBits_ = 0;
    std::uint16_t rowsEncoded_ = 0;

    bool inputReady_ = false;
    bool inputEnded_ = false;  // no row can follow: the data ran out after the last row
    Bits in_{0, 0};
    const ccitt::RunEntry* table_ = nullptr;

    std::uint64_t outAcc_ = 0;     // output bits not yet in the buffer, most significant first
    std::int32_t outBits_ = 0;
    bool writeFailed_ = false;

    std::int32_t bufferCount_ = 0;
    std::int32_t bufferIndex_ = 0;
    std::int32_t streamPosition_ = 0;  // stream offset just past the bytes held in ioBuffer_
    bool endOfData_ = false;  // the stream had no more bytes
    std::uint8_t ioBuffer_[kBufferSize + 8];
};

}  // namespace grx
