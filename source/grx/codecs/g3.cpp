/*
 * Decodes and encodes one-dimensional Group 3 rows. When decoding, refill loads ioBuffer_ from the
 * stream, a 64-bit window takes bits from it, and decodeRow1D turns run codes into painted spans.
 * When encoding, the path is reversed: findChange measures runs, putRun chooses codes, and putBits
 * packs them through outAcc_ into the same buffer. Because both directions share that buffer and
 * its index, one object serves only one of them. A successful startDecode or restartDecode must
 * precede decode, and endEncode must follow the last row, or the final bits stay in memory.
 */
#include "source/grx/codecs/g3.h"

#include <algorithm>
#include <cstring>

namespace grx {

// Null parameters give width 0, for which a decode that has been started clears the caller's
// buffer and answers 0.
G3Compressor::G3Compressor(RWStream* stream, const CcittParams* params)
    : Compressor(stream),
      width_(params ? params->width : 0),
      rows_(params ? params->rows : 0),
      options_(params ? params->options : 0),
      fillOrderReversed_(params ? params->fillOrderReversed : 0) {
    // Registering keeps the shared run table alive for as long as table_ may point into it.
    ccitt::codecCreated();
}

G3Compressor::~G3Compressor() { ccitt::codecDestroyed(); }

// ---- decoding ----

bool G3Compressor::refill() {
    // Once the stream has given no bytes it is not asked again until setUpInput or resetInput
    // clears the flag.
    if (endOfData_) return false;
    std::uint16_t n = stream_->readBytes(ioBuffer_, static_cast<std::uint16_t>(kBufferSize));
    if (n == 0) {
        endOfData_ = true;
        return false;
    }
    // Reversing here, once per buffer, lets all later code assume that the most significant bit
    // comes first.
    if (fillOrderReversed_)
        for (std::uint16_t i = 0; i < n; ++i) ioBuffer_[i] = ccitt::kReversedBits[ioBuffer_[i]];
    bufferIndex_ = 0;
    bufferCount_ = n;
    streamPosition_ += n;
    return true;
}

// Used near the end of the buffer, where eight bytes cannot be loaded at once. Each byte lands
// just below the valid bits, and the loop stops at 49 to 56 bits. At the end of the data the
// window comes back with whatever is left, possibly nothing.
G3Compressor::Bits G3Compressor::topUpSlow(Bits b) {
    while (b.count <= 48) {
        if (bufferIndex_ == bufferCount_) {
            if (!refill()) return b;
            if (bufferCount_ >= 8) return topUp(b);
        }
        b.acc |= static_cast<std::uint64_t>(ioBuffer_[bufferIndex_++]) << (56 - b.count);
        b.count += 8;
    }
    return b;
}

Status G3Compressor::setUpInput() {
    table_ = ccitt::runTable();
    if (!table_) return -1;
    in_ = {0, 0};
    bufferIndex_ = bufferCount_ = 0;
    endOfData_ = false;
    inputEnded_ = false;
    if (!refill()) return -1;
    // Asks for the position after the first read, so decoding can begin wherever the creator left
    // the stream; this replaces the sum refill has made.
    std::int32_t position = stream_->seek(0, 1);
    if (position < 0) return -1;
    streamPosition_ = position;
    inputReady_ = true;
    return beginInput();
}

Status G3Compressor::beginInput() {
    // With EOL codes the first row starts behind the first EOL; without options it starts at the
    // first bit.
    if (options_ != 0 && skipToEol(in_) < 0) return -1;
    return 0;
}

// May be called before every unit, as skipRows does. Only the first successful call sets up the
// input; later ones just return the stream to the end of the buffered bytes, so that the next
// refill reads the right place.
Status G3Compressor::startDecode() {
    if (!inputReady_) {
        Status s = setUpInput();
        if (s != 0) {
            inputReady_ = false;
            return s;
        }
    }
    return stream_->seek(streamPosition_, 0) == -1 ? Status(-1) : Status(0);
}

Status G3Compressor::resetInput(std::int32_t offset) {
    table_ = ccitt::runTable();
    if (!table_) return -1;
    // Bytes not yet consumed: those left in the buffer and the whole bytes waiting in the window.
    std::int32_t nextUnread = streamPosition_ - (bufferCount_ - bufferIndex_) - in_.count / 8;
    // Stays false until the restart has succeeded, so that decode refuses to run after a failure.
    inputReady_ = false;
    inputEnded_ = false;
    if (bufferCount_ > 0 && offset == nextUnread) {
        // The wanted byte is already held, so only the rest of a partly used byte is dropped. With
        // streamPosition_ and bufferCount_ 16384, bufferIndex_ 100 and 20 bits in the window,
        // nextUnread is 98; dropping 4 bits leaves bytes 98 and 99 in the window.
        alignToByte(in_);
        if (stream_->seek(streamPosition_, 0) == -1) return -1;
    } else {
        if (stream_->seek(offset, 0) == -1) return -1;
        in_ = {0, 0};
        bufferIndex_ = bufferCount_ = 0;
        // Set before refill, which adds the number of bytes it reads.
        streamPosition_ = offset;
        endOfData_ = false;
        if (!refill()) return -1;
    }
    inputReady_ = true;
    return 0;
}

Status G3Compressor::restartDecode(std::int32_t offset) {
    Status s = resetInput(offset);
    if (s != 0) return s;
    s = beginInput();
    if (s != 0) inputReady_ = false;
    return s;
}

// An EOL is a 1 bit after at least eleven zeros, so fill bits only lengthen the zero run. The
// count carries over from one window to the next, and any earlier 1 bit starts it again.
int G3Compressor::skipToEol(Bits& b) {
    std::int32_t zeros = 0;
    for (;;) {
        if (b.count < 32) {
            b = topUp(b);
            if (b.count == 0) return -1;
        }
        std::int32_t lz = b.acc ? __builtin_clzll(b.acc) : 64;
        // The window may hold loaded bits beyond count; a 1 found there is not consumed yet.
        if (lz < b.count) {
            zeros += lz;
            drop(b, lz + 1);
            if (zeros > 10) return 0;
            zeros = 0;
        } else {
            // The cap keeps a long stretch of fill from overflowing the count, and 64 is still
            // well above the limit of 10.
            zeros = std::min(zeros + b.count, 64);
            drop(b, b.count);
        }
    }
}

void G3Compressor::closeChanges(Changes* changes) const {
    std::int32_t n = changes->count;
    // Three entries are written but only one is counted, so the array needs room for two positions
    // past the final count.
    changes->pos[n] = changes->pos[n + 1] = changes->pos[n + 2] = width_;
    changes->count = n + 1;
}

std::int32_t G3Compressor::decodeRow1D(std::uint8_t* row, Changes* changes) {
    Bits b = in_;
    const std::int32_t width = width_;
    std::int32_t pos = 0;
    int colour = 0;
    if (changes) changes->count = 0;
    for (;;) {
        std::int32_t run = readRun(b, colour);
        if (run < 0) return run == kRunNoData ? kRowNoData : kRowBadCode;
        std::int32_t end = pos + run;
        // The width ends a row, not a code. With width 8, a white run of 3 and a black run of 5
        // reach 8, so pixels 3 to 7 are painted and no further code is read.
        if (end >= width) {
            // A last run that reaches past the row paints only up to its end.
            if (colour) fillBlack(row, pos, width);
            break;
        }
        if (colour) fillBlack(row, pos, end);
        pos = end;
        colour ^= 1;
        if (changes) recordDecoded(changes->pos, changes->count, pos);
    }
    if (changes) closeChanges(changes);
    in_ = b;
    return 0;
}

std::int32_t G3Compressor::decode(std::uint8_t* buffer, std::int32_t count) {
    if (count <= 0) return 0;
    if (!buffer || !inputReady_) return -1;
    // Kept in 64 bits so that adding a row to the bytes produced cannot overflow near the largest
    // count.
    const std::int64_t rb = rowBytes();
    if (rb == 0) return zeroRest(buffer, 0, count);
    std::int64_t produced = 0, zeroed = 0;
    // Only whole rows: a row that would not fit is left for the next call.
    while (produced + rb <= count && !inputEnded_) {
        zeroed = zeroRow(buffer + produced, produced, rb);
        // The failed row is not counted in the answer, though whatever was painted before the
        // failure stays in the buffer.
        if (decodeRow1D(buffer + produced, nullptr) != 0) break;
        produced += rb;
        // Leaves the input at the start of the next row: at a byte boundary without options,
        // otherwise just behind the next EOL.
        if (options_ == 0)
            alignToByte(in_);
        else if (skipToEol(in_) < 0)
            inputEnded_ = true;  // a strip may end without an EOL after its last row
    }
    zeroRest(buffer, zeroed, count);
    return static_cast<std::int32_t>(produced);
}

// ---- encoding ----

bool G3Compressor::writeBuffer() {
    if (bufferIndex_ > 0 && !writeFailed_) {
        std::uint16_t n = static_cast<std::uint16_t>(bufferIndex_);
        std::uint16_t written = stream_->writeBytes(ioBuffer_, n);
        codedBytes_ += written;
        if (written != n) writeFailed_ = true;
    }
    // Reset even after a failure, so that the index cannot run past the buffer.
    bufferIndex_ = 0;
    return !writeFailed_;
}

// At most 7 bits are pending on entry, as the loop drains whole bytes. With 5 pending and 6 new
// bits, one byte goes out and 3 bits remain. The length must be at least 1, because with nothing
// pending a length of 0 would shift by 64.
bool G3Compressor::putBits(std::uint32_t bits, std::int32_t length) {
    outAcc_ |= static_cast<std::uint64_t>(bits) << (64 - outBits_ - length);
    outBits_ += length;
    while (outBits_ >= 8) {
        ioBuffer_[bufferIndex_++] = static_cast<std::uint8_t>(outAcc_ >> 56);
        outAcc_ <<= 8;
        outBits_ -= 8;
        if (bufferIndex_ == kBufferSize && !writeBuffer()) return false;
    }
    return !writeFailed_;
}

bool G3Compressor::putEol(bool aligned, int tag) {
    if (aligned) {
        // Zero fill bits so that the 12-bit EOL ends on a byte boundary; fill is not code.
        std::int32_t pending = outBits_ & 7;
        // The pending bits plus fill must leave 4 bits in the last byte, which the 12-bit EOL then
        // completes. With 6 pending, fill is 6, and 6 + 6 + 12 makes 24 bits.
        std::int32_t fill = pending > 4 ? 8 - pending + 4 : 4 - pending;
        if (fill && !putBits(0, fill)) return false;
    }
    if (!putCode(ccitt::kEol)) return false;
    return tag < 0 || putCode(ccitt::Code{static_cast<std::uint16_t>(tag), 1});
}

// A run of 4500 is written as 2560, then 1920 (index 1940 / 64 - 28 = 2), then terminating code
// 20. The terminating code is written even for 0, because readRun ends a run only at a value below
// 64.
bool G3Compressor::putRun(std::int32_t run, int colour) {
    const ccitt::Code* terminating = colour ? ccitt::kBlackTerminating : ccitt::kWhiteTerminating;
    const ccitt::Code* makeUp = colour ? ccitt::kBlackMakeUp : ccitt::kWhiteMakeUp;
    auto put = [this](const ccitt::Code& c) { return putCode(c); };
    while (run >= 2560) {
        if (!put(ccitt::kExtendedMakeUp[12])) return false;
        run -= 2560;
    }
    if (run >= 1792) {
        if (!put(ccitt::kExtendedMakeUp[run / 64 - 28])) return false;
        run %= 64;
    }
    if (run >= 64) {
        if (!put(makeUp[run / 64 - 1])) return false;
        run %= 64;
    }
    return put(terminating[run]);
}

std::int32_t G3Compressor::findChange(const std::uint8_t* row, std::int32_t from,
                                      std::int32_t width, int colour) {
    if (from >= width) return width;
    // Flipping a black search turns white pixels into 1 bits, so both colours become a search for
    // the first 1 bit.
    const std::uint8_t flip = colour ? 0xFF : 0x00;
    std::int32_t index = from >> 3;
    unsigned first = static_cast<unsigned>((row[index] ^ flip) & (0xFF >> (from & 7)));
    // The minimum with width hides padding bits behind the last pixel. For a first byte of 0x1F, a
    // white search from 0 gives 27 - 24 = pixel 3.
    if (first) return std::min(index * 8 + __builtin_clz(first) - 24, width);
    const std::int32_t bytes = (width + 7) >> 3;
    const std::uint64_t flip64 = colour ? ~std::uint64_t(0) : 0;
    for (++index; index + 8 <= bytes; index += 8) {
        std::uint64_t v;
        std::memcpy(&v, row + index, 8);
        // The byte swap puts the leftmost pixel in the top bit, so counting leading zeros gives a
        // pixel offset.
        v = __builtin_bswap64(v) ^ flip64;
        if (v) return std::min(index * 8 + __builtin_clzll(v), width);
    }
    for (; index < bytes; ++index) {
        unsigned v = static_cast<unsigned>(row[index] ^ flip);
        if (v) return std::min(index * 8 + __builtin_clz(v) - 24, width);
    }
    return width;
}

bool G3Compressor::encodeRow1D(const std::uint8_t* row, Changes* changes) {
    const std::int32_t width = width_;
    std::int32_t pos = 0;
    int colour = 0;
    if (changes) changes->count = 0;
    while (pos < width) {
        std::int32_t end = findChange(row, pos, width, colour);
        // A row that starts black gives a white run of 0 here, which keeps the colours alternating
        // from white as the decoder expects.
        if (!putRun(end - pos, colour)) return false;
        pos = end;
        colour ^= 1;
        if (changes && pos < width) record(changes, pos);
    }
    if (changes) closeChanges(changes);
    return true;
}

Status G3Compressor::startEncode() {
    // The pixel, code and row counters are left alone, so they continue across repeated starts.
    outAcc_ = 0;
    outBits_ = 0;
    bufferCount_ = kBufferSize;
    bufferIndex_ = 0;
    writeFailed_ = false;
    return 0;
}

std::int32_t G3Compressor::encode(const std::uint8_t* buffer, std::int32_t count) {
    // The row is read in full, so the caller's buffer must hold one.
    if (!buffer || count < rowBytes()) return -1;
    const std::int64_t before = pixelBits_;
    // Each EOL goes before its row; endEncode supplies the one after the last row.
    if (options_ != 0 && !putEol(options_ & CCITT_ALIGN_EOL, -1)) return -1;
    if (!encodeRow1D(buffer, nullptr)) return -1;
    pixelBits_ += width_;
    if (options_ == 0 && (outBits_ & 7) && !putBits(0, 8 - (outBits_ & 7))) return -1;
    ++rowsEncoded_;
    // Answers the size of one row, however large count is: a width of 20 gives 27 / 8 = 3 bytes.
    return static_cast<std::int32_t>((pixelBits_ - before + 7) / 8);
}

bool G3Compressor::finishOutput() {
    if ((outBits_ & 7) && !putBits(0, 8 - (outBits_ & 7))) return false;
    return writeBuffer();
}

Status G3Compressor::endEncode() {
    if (options_ != 0) {
        const bool aligned = options_ & CCITT_ALIGN_EOL;
        if (!putEol(aligned, -1)) return -1;
        // Five more make six EOLs in a row, the T.4 end-of-page signal, written only when the
        // number of encoded rows equals rows_.
        if ((options_ & CCITT_END_OF_PAGE) && rowsEncoded_ == rows_)
            for (int i = 0; i < 5; ++i)
                if (!putEol(aligned, -1)) return -1;
    }
    return finishOutput() ? Status(0) : Status(-1);
}

std::uint16_t G3Compressor::getByteCounts(std::int32_t* coded, std::int32_t* raw) {
    // Pixels are summed without row padding: two rows of 20 pixels make 40 bits, or 5 bytes, not
    // 6.
    std::int64_t rawBytes = (pixelBits_ + 7) / 8;
    if (coded) *coded = static_cast<std::int32_t>((codeBits_ + 7) / 8);
    if (raw) *raw = static_cast<std::int32_t>(rawBytes);
    return static_cast<std::uint16_t>(rawBytes & 0xFFFF);
}

}  // namespace grx
