#include "source/grx/codecs/lzw.h"

#include <algorithm>
#include <cstring>

#include "platform/kernel/memory.h"

namespace grx {

namespace {

constexpr std::uint32_t kMaxCodes = 4096;    // codes of at most 12 bits
constexpr std::uint32_t kMaxWidth = 12;
// The encoder's string table: open addressing with linear probing, at most half full. A slot
// holds the key (byte << 12) + prefix code plus 1, 0 being empty, and beside it the string's
// code. Keys and codes lie apart so that the code of a hit loads while the key is compared.
constexpr std::uint32_t kHashBits = 13;
constexpr std::uint32_t kHashSize = 1u << kHashBits;
constexpr std::uint32_t kIoSize = 16384;
// The longest string a 4096-code table can hold is shorter than this, so a decoded string always
// fits, and so do the few code bytes the GIF encoder may have to hold back.
constexpr std::uint32_t kSpillSize = kMaxCodes;
constexpr std::uint32_t kRowCopySize = 16384;
// The encoder stops assigning codes here and writes a clear code instead: in the TIFF dialect
// one code early, so that a reader whose width grows early never needs a 13-bit code.
constexpr std::uint32_t kTiffCodeLimit = 4094;
constexpr std::uint32_t kGifCodeLimit = 4095;
constexpr std::uint64_t kNowhere = ~std::uint64_t{0};

// Strings up to this length are copied byte by byte, longer ones with memcpy.
constexpr std::uint32_t kByteCopyLimit = 16;
// Strings up to this length are walked back through the table, which stays in the cache, rather
// than copied from where they were last written, which may lie megabytes back.
constexpr std::uint32_t kWalkLimit = 4;

}  // namespace

LzwCompressor::LzwCompressor(RWStream* stream, const LzwParams* params) : Compressor(stream) {
    LzwParams p = params ? *params : LzwParams{8, 8, 0, 0, 0, 0};
    initialCodeSize_ = p.initialCodeSize;
    bitsPerSample_ = p.bitsPerSample;
    samples_ = p.samples;
    pixelsPerRow_ = p.pixelsPerRow;
    maskByte_ = p.mask;
    if (paramsValid()) {
        clearCode_ = 1u << initialCodeSize_;
        endCode_ = clearCode_ + 1;
        firstCode_ = clearCode_ + 2;
    }
    resetCodes();
}

LzwCompressor::~LzwCompressor() {
    plat::GlobalFree(codeTable_);
    plat::GlobalFree(hashSlots_);
    plat::GlobalFree(spillBuffer_);
    plat::GlobalFree(ioBuffer_);
    plat::GlobalFree(discard_);
    plat::GlobalFree(rowCopy_);
}

void LzwCompressor::resetCodes() {
    // Unusable parameters keep the TIFF defaults here; every start operation refuses them.
    codeWidth_ = paramsValid() ? initialCodeSize_ + 1u : 9u;
    maxCode_ = 1u << codeWidth_;
    nextCode_ = firstCode_;
}

// ---------------------------------------------------------------------------------------------
// Decoding

bool LzwCompressor::allocateDecoder() {
    if (codeTable_) return true;
    if (!paramsValid()) return false;
    if (samples_ && pixelsPerRow_) {
        // Differencing is defined on 8-bit samples; rows of 1- to 7-bit samples are differenced
        // byte by byte. Wider samples would need word arithmetic that no reader here asks for.
        if (bitsPerSample_ > 8) return false;
        std::uint16_t stride = bitsPerSample_ == 8 ? samples_ : 1;
        if (!predictor_.setUp(stride, std::uint32_t{samples_} * pixelsPerRow_)) return false;
    }
    codeTable_ = static_cast<CodeEntry*>(plat::GlobalAlloc(kMaxCodes * sizeof(CodeEntry)));
    if (!spillBuffer_) spillBuffer_ = static_cast<std::uint8_t*>(plat::GlobalAlloc(kSpillSize));
    if (!ioBuffer_) ioBuffer_ = static_cast<std::uint8_t*>(plat::GlobalAlloc(kIoSize));
    if (!codeTable_ || !spillBuffer_ || !ioBuffer_) {
        plat::GlobalFree(codeTable_);
        codeTable_ = nullptr;
        return false;
    }
    for (std::uint32_t i = 0; i < kMaxCodes; ++i) codeTable_[i].position = kNowhere;
    for (std::uint32_t i = 0; i < clearCode_; ++i) {
        codeTable_[i].last = codeTable_[i].first = static_cast<std::uint8_t>(i);
        codeTable_[i].length = 1;
    }
    return true;
}

// Reads the next piece of the stream into ioBuffer_; the bytes read, 0 at the end.
std::int32_t LzwCompressor::refill() {
    std::uint16_t got = stream_->readBytes(ioBuffer_, static_cast<std::uint16_t>(kIoSize));
    bufferCount_ = got;
    bufferIndex_ = 0;
    if (streamPosition_ >= 0) streamPosition_ += got;
    return got;
}

Status LzwCompressor::startDecode() {
    if (dialect_ != -1) return 0;
    if (!allocateDecoder()) return -1;
    if (bufferIndex_ >= bufferCount_) {
        if (refill() == 0) return -1;
        std::int32_t pos = stream_->seek(0, 1);
        streamPosition_ = pos >= 0 ? pos : -1;
    }
    if (bufferCount_ - bufferIndex_ < 2) {
        // One byte left in the buffer: keep it in front of the next piece.
        std::uint8_t first = ioBuffer_[bufferIndex_];
        std::uint16_t got = stream_->readBytes(ioBuffer_ + 1, static_cast<std::uint16_t>(kIoSize - 1));
        if (got == 0) return -1;
        ioBuffer_[0] = first;
        bufferIndex_ = 0;
        bufferCount_ = got + 1u;
        if (streamPosition_ >= 0) streamPosition_ += got;
    }
    std::uint32_t b0 = ioBuffer_[bufferIndex_], b1 = ioBuffer_[bufferIndex_ + 1];
    resetCodes();
    if ((((b0 << 8) | b1) >> (16 - codeWidth_)) == clearCode_) {
        dialect_ = LZW_DIALECT_TIFF;
        maxCode_ -= 1;
    } else if ((((b1 << 8) | b0) & ((1u << codeWidth_) - 1)) == clearCode_) {
        // GIF-dialect codes in TIFF data: one run of bytes, no sub-blocks.
        dialect_ = LZW_DIALECT_GIF;
        subBlocks_ = false;
    } else {
        return -1;
    }
    prefixCode_ = -1;
    return 0;
}

Status LzwCompressor::startDecodeEx(std::int16_t) {
    bool first = dialect_ == -1;
    if (first && !allocateDecoder()) return -1;
    if (bufferIndex_ >= bufferCount_) {
        if (refill() == 0) return -1;
        if (first) {
            std::int32_t pos = stream_->seek(0, 1);
            streamPosition_ = pos >= 0 ? pos : -1;
        }
    }
    blockRemaining_ = ioBuffer_[bufferIndex_++];
    if (first) {
        dialect_ = LZW_DIALECT_GIF;
        subBlocks_ = true;
        resetCodes();
        prefixCode_ = -1;
        bitAccumulator_ = bitCount_ = 0;
        failed_ = 0;
    }
    // A zero length is the block terminator: the image data end here, and whatever follows is
    // not code.
    return blockRemaining_ == 0 ? -1 : 0;
}

Status LzwCompressor::restartDecode(std::int32_t offset) {
    // Whole bytes in the bit accumulator were read ahead and are still in the buffer, unless a
    // refill came between.
    std::uint32_t ahead = std::min(bitCount_ / 8, bufferIndex_);
    std::uint32_t unread = bufferCount_ - bufferIndex_ + ahead;
    if (ioBuffer_ && streamPosition_ >= 0 && unread > 0 &&
        streamPosition_ - static_cast<std::int32_t>(unread) == offset) {
        // The strip begins at the next buffered byte: keep the buffer, and leave the stream where
        // this codec's reading has brought it.
        bufferIndex_ -= ahead;
        if (stream_->seek(streamPosition_, 0) == -1) return -1;
    } else {
        if (!ioBuffer_) ioBuffer_ = static_cast<std::uint8_t*>(plat::GlobalAlloc(kIoSize));
        if (!ioBuffer_) return -1;
        std::int32_t pos = stream_->seek(offset, 0);
        if (pos == -1) return -1;
        streamPosition_ = pos;
        if (refill() == 0) return -1;
    }
    resetCodes();
    if (dialect_ == LZW_DIALECT_TIFF) maxCode_ -= 1;
    prefixCode_ = -1;
    spillStart_ = spillCount_ = 0;
    bitCount_ = bitAccumulator_ = 0;
    failed_ = 0;
    predictor_.restartRow();
    return startDecode();
}

// Bytes that the decoding loop may take from ioBuffer_ before it must stop: the buffered bytes,
// within the current GIF sub-block.
std::uint32_t LzwCompressor::windowSize() const {
    std::uint32_t avail = bufferCount_ - bufferIndex_;
    if (subBlocks_ && static_cast<std::uint32_t>(std::max(blockRemaining_, 0)) < avail)
        avail = static_cast<std::uint32_t>(std::max(blockRemaining_, 0));
    return avail;
}

// Called when the input window is used up: commits what was read and opens more input.
LzwCompressor::Input LzwCompressor::moreInput() {
    if (subBlocks_ && blockRemaining_ <= 0) return Input::BlockEnd;
    if (bufferIndex_ >= bufferCount_ && refill() == 0) return Input::End;
    return Input::Ready;
}

// The decoding loop: codes to bytes until out reaches end, the end code, the end of a GIF
// sub-block or damaged data. Answers the bytes produced or -1.
template <bool MsbFirst>
std::int32_t LzwCompressor::decodeCodes(std::uint8_t* out, std::uint8_t* const end) {
    std::uint8_t* const start = out;
    CodeEntry* const table = codeTable_;
    const std::uint32_t clear = clearCode_;
    // In the TIFF dialect the width grows when one code fewer has been assigned.
    const std::uint32_t early = dialect_ == LZW_DIALECT_TIFF ? 1 : 0;
    // A string that this call has written already is copied from where it was written.
    // position counts the bytes produced by all calls; a place before callStart lies in an
    // earlier caller's buffer and cannot be used.
    const std::uint64_t callStart = bytesOut_;

    std::uint64_t acc = bitAccumulator_;
    std::uint32_t bits = bitCount_;
    std::uint32_t width = codeWidth_, mask = (1u << width) - 1, next = nextCode_, maxCode = maxCode_;
    std::int32_t prev = prefixCode_;
    std::uint64_t prevPos = kNowhere;  // where prev's string lies

    const std::uint8_t* ip = ioBuffer_ + bufferIndex_;
    const std::uint8_t* windowStart = ip;
    const std::uint8_t* limit = ip + windowSize();
    std::int32_t result = -2;  // -2: run until the buffer is full or the end code

    while (out < end) {
        if (bits < width) {
            if (limit - ip >= 8) {
                // Take whole bytes while they fit the 64-bit accumulator.
                std::uint32_t take = (63 - bits) >> 3;
                std::uint64_t word;
                std::memcpy(&word, ip, 8);
                if constexpr (MsbFirst) {
                    word = __builtin_bswap64(word);
                    acc = (acc << (8 * take)) | (word >> (64 - 8 * take));
                } else {
                    acc |= (word & ((std::uint64_t{1} << (8 * take)) - 1)) << bits;
                }
                ip += take;
                bits += 8 * take;
            } else {
                while (bits < width) {
                    if (ip == limit) {
                        bufferIndex_ = static_cast<std::uint32_t>(ip - ioBuffer_);
                        if (subBlocks_) blockRemaining_ -= static_cast<std::int32_t>(ip - windowStart);
                        Input in = moreInput();
                        ip = windowStart = ioBuffer_ + bufferIndex_;
                        limit = ip + windowSize();
                        if (in != Input::Ready) {
                            // A partial code stays in the accumulator for the next sub-block.
                            result = in == Input::BlockEnd ? static_cast<std::int32_t>(out - start) : -1;
                            break;
                        }
                    }
                    if constexpr (MsbFirst)
                        acc = (acc << 8) | *ip++;
                    else
                        acc |= static_cast<std::uint64_t>(*ip++) << bits;
                    bits += 8;
                }
                if (result != -2) break;
            }
        }
        std::uint32_t code;
        bits -= width;
        if constexpr (MsbFirst) {
            code = static_cast<std::uint32_t>(acc >> bits) & mask;
        } else {
            code = static_cast<std::uint32_t>(acc) & mask;
            acc >>= width;
        }

        if (code < clear && prev >= 0 && next + 1 < maxCode) {
            // The common case: a literal that adds an entry without changing the width (and
            // so below 4096).
            const CodeEntry& p = table[prev];
            // Stored whole: field by field the compiler may merge the two bytes through memory,
            // and the load of the merged pair then waits on the byte store.
            table[next++] = CodeEntry{prevPos, static_cast<std::uint16_t>(prev), static_cast<std::uint16_t>(p.length + 1),
                                      static_cast<std::uint8_t>(code), p.first};
            prevPos = callStart + static_cast<std::uint64_t>(out - start);
            *out++ = static_cast<std::uint8_t>(code);
            prev = static_cast<std::int32_t>(code);
            continue;
        }
        if (code - clear < 2) {
            if (code == clear) {
                width = initialCodeSize_ + 1u;
                mask = (1u << width) - 1;
                maxCode = (1u << width) - early;
                next = firstCode_;
                prev = -1;
                continue;
            }
            failed_ = 1;  // the end code
            break;
        }
        if (prev < 0) {
            // The first code after a clear code (or at the start of data that lack one) must be
            // a literal: there is no string yet to extend.
            if (code > clear) {
                result = -1;
                break;
            }
            prevPos = callStart + static_cast<std::uint64_t>(out - start);
            *out++ = static_cast<std::uint8_t>(code);
            prev = static_cast<std::int32_t>(code);
            continue;
        }
        if (code > next || (code == next && next >= kMaxCodes)) {
            result = -1;
            break;
        }
        const bool repeat = code == next;  // the entry about to be added: prev + its first byte
        if (next < kMaxCodes) {
            // The new entry is the previous string plus the first byte of this one.
            const CodeEntry& p = table[prev];
            const std::uint8_t first = table[code].first;
            table[next++] = CodeEntry{prevPos, static_cast<std::uint16_t>(prev), static_cast<std::uint16_t>(p.length + 1),
                                      repeat ? p.first : first, p.first};
            if (next >= maxCode && width < kMaxWidth) {
                ++width;
                mask = (1u << width) - 1;
                maxCode = (1u << width) - early;
            }
        }
        // Past 4096 codes without a clear code the table stays as it is, as GIF readers do.
        prev = static_cast<std::int32_t>(code);
        const CodeEntry& k = table[code];
        const std::uint32_t len = k.length;
        const std::uint32_t room = static_cast<std::uint32_t>(end - out);
        const std::uint64_t written = static_cast<std::uint64_t>(out - start);
        const std::uint64_t rel = k.position - callStart;  // huge when not in this call's buffer
        if (len <= room && rel < written && len > kWalkLimit) {
            // The string is copied from where this call wrote it. A repeated string ends where
            // the new one begins, so its last byte is its first. Short strings go byte by byte:
            // wider reads of bytes just stored one at a time would stall.
            const std::uint8_t* src = start + rel;
            const std::uint32_t n = repeat ? len - 1 : len;
            if (len > kByteCopyLimit) {
                std::memcpy(out, src, n);
            } else {
                for (std::uint32_t i = 0; i < n; ++i) out[i] = src[i];
            }
            if (repeat) out[len - 1] = *src;
            prevPos = callStart + written;
            out += len;
        } else {
            // Walk the string back from its last byte, into the buffer when it fits, else into
            // spillBuffer_, from which what fits is copied and the rest waits for the next call.
            std::uint8_t* dst = len <= room ? out : spillBuffer_;
            std::uint32_t c = code;
            for (std::uint8_t* q = dst + len - 1; q > dst; --q) {
                *q = table[c].last;
                c = table[c].prefix;
            }
            *dst = static_cast<std::uint8_t>(c);
            if (len <= room) {
                prevPos = callStart + written;
                out += len;
            } else {
                std::memcpy(out, spillBuffer_, room);
                out += room;
                spillStart_ = room;
                spillCount_ = len - room;
                prevPos = kNowhere;
            }
        }
    }
    bufferIndex_ = static_cast<std::uint32_t>(ip - ioBuffer_);
    if (subBlocks_) blockRemaining_ -= static_cast<std::int32_t>(ip - windowStart);
    bitAccumulator_ = acc;
    bitCount_ = bits;
    codeWidth_ = width;
    nextCode_ = next;
    maxCode_ = maxCode;
    prefixCode_ = prev;
    bytesOut_ = callStart + static_cast<std::uint64_t>(out - start);
    return result == -2 ? static_cast<std::int32_t>(out - start) : result;
}

std::int32_t LzwCompressor::decodeDiscarding(std::int32_t count) {
    if (!discard_) discard_ = static_cast<std::uint8_t*>(plat::GlobalAlloc(kIoSize));
    if (!discard_) return -1;
    std::int32_t total = 0;
    while (total < count) {
        std::int32_t want = std::min<std::int32_t>(count - total, static_cast<std::int32_t>(kIoSize));
        std::int32_t got = decode(discard_, want);
        if (got < 0) return -1;
        total += got;
        if (got < want) break;
    }
    return total;
}

std::int32_t LzwCompressor::decode(std::uint8_t* buffer, std::int32_t count) {
    if (count <= 0) return 0;
    if (!buffer) return decodeDiscarding(count);
    if (!codeTable_ || dialect_ == -1) return -1;
    std::int32_t produced = 0;
    if (spillCount_ > 0) {
        std::uint32_t n = std::min<std::uint32_t>(spillCount_, static_cast<std::uint32_t>(count));
        std::memcpy(buffer, spillBuffer_ + spillStart_, n);
        spillStart_ += n;
        spillCount_ -= n;
        produced = static_cast<std::int32_t>(n);
    }
    if (produced < count && !failed_) {
        std::int32_t got = dialect_ == LZW_DIALECT_TIFF ? decodeCodes<true>(buffer + produced, buffer + count)
                                                        : decodeCodes<false>(buffer + produced, buffer + count);
        if (got < 0) return -1;
        produced += got;
    }
    predictor_.undo(buffer, static_cast<std::size_t>(produced));
    decodedBytes_ += produced;
    return produced;
}

// ---------------------------------------------------------------------------------------------
// Encoding

bool LzwCompressor::allocateEncoder() {
    if (hashSlots_) return true;
    if (!paramsValid()) return false;
    if (!ioBuffer_) ioBuffer_ = static_cast<std::uint8_t*>(plat::GlobalAlloc(kIoSize));
    if (!spillBuffer_) spillBuffer_ = static_cast<std::uint8_t*>(plat::GlobalAlloc(kSpillSize));
    hashSlots_ = static_cast<std::uint32_t*>(plat::GlobalAlloc(kHashSize * (sizeof(std::uint32_t) + sizeof(std::uint16_t))));
    if (!ioBuffer_ || !spillBuffer_ || !hashSlots_) return false;
    hashCodes_ = reinterpret_cast<std::uint16_t*>(hashSlots_ + kHashSize);
    return true;
}

// Empties the string table: a clear code, or a new strip.
void LzwCompressor::clearHash() { std::memset(hashSlots_, 0, kHashSize * sizeof(std::uint32_t)); }

bool LzwCompressor::flushOutput() {
    if (bufferCount_ == 0) return !writeFailed_;
    std::uint16_t n = static_cast<std::uint16_t>(bufferCount_);
    std::uint16_t done = stream_->writeBytes(ioBuffer_, n);
    codedBytes_ += done;
    bufferCount_ = 0;
    if (done != n) writeFailed_ = true;
    return !writeFailed_;
}

inline void LzwCompressor::putRaw(std::uint8_t byte) {
    ioBuffer_[bufferCount_++] = byte;
    if (bufferCount_ == kIoSize) flushOutput();
}

inline void LzwCompressor::emitByte(std::uint8_t byte) {
    if (dialect_ == LZW_DIALECT_GIF) {
        if (blockRemaining_ <= 0) {
            if (spillCount_ < kSpillSize) spillBuffer_[spillCount_++] = byte;
            return;
        }
        --blockRemaining_;
    }
    putRaw(byte);
}

inline void LzwCompressor::putCode(std::uint32_t code) {
    if (dialect_ == LZW_DIALECT_TIFF) {
        bitAccumulator_ = (bitAccumulator_ << codeWidth_) | code;
        bitCount_ += codeWidth_;
        while (bitCount_ >= 8) {
            bitCount_ -= 8;
            emitByte(static_cast<std::uint8_t>(bitAccumulator_ >> bitCount_));
        }
    } else {
        bitAccumulator_ |= code << bitCount_;
        bitCount_ += codeWidth_;
        while (bitCount_ >= 8) {
            emitByte(static_cast<std::uint8_t>(bitAccumulator_));
            bitAccumulator_ >>= 8;
            bitCount_ -= 8;
        }
        // A GIF reader adds an entry after every code but the first after a clear code, and
        // widens when its next free code reaches 1 << width.
        if (nextCode_ >= maxCode_ && codeWidth_ < kMaxWidth) {
            ++codeWidth_;
            maxCode_ <<= 1;
        }
    }
}

void LzwCompressor::putEndCode() {
    if (prefixCode_ >= 0) {
        putCode(static_cast<std::uint32_t>(prefixCode_));
        // A TIFF reader adds an entry for this last code too and may widen before it reads the
        // end code, so the end code must be written at that width.
        if (dialect_ == LZW_DIALECT_TIFF && nextCode_ + 1 >= maxCode_ && codeWidth_ < kMaxWidth) {
            ++codeWidth_;
            maxCode_ <<= 1;
        }
        prefixCode_ = -1;
    }
    putCode(endCode_);
    if (bitCount_ > 0) {
        std::uint64_t byte = dialect_ == LZW_DIALECT_TIFF ? bitAccumulator_ << (8 - bitCount_) : bitAccumulator_;
        emitByte(static_cast<std::uint8_t>(byte));
    }
    bitCount_ = bitAccumulator_ = 0;
}

Status LzwCompressor::startEncode() {
    Compressor::startEncode();
    if (!encoderStarted_) {
        if (!allocateEncoder()) return -1;
        if (samples_ && pixelsPerRow_) {
            if (bitsPerSample_ > 8) return -1;
            std::uint16_t stride = bitsPerSample_ == 8 ? samples_ : 1;
            rowCopy_ = static_cast<std::uint8_t*>(plat::GlobalAlloc(kRowCopySize));
            if (!rowCopy_ || !predictor_.setUp(stride, std::uint32_t{samples_} * pixelsPerRow_, maskByte_)) return -1;
        }
        dialect_ = LZW_DIALECT_TIFF;
        encoderStarted_ = true;
    }
    if (dialect_ != LZW_DIALECT_TIFF) return -1;
    writeFailed_ = false;
    blockRemaining_ = 32767;
    bufferCount_ = 0;
    bitAccumulator_ = bitCount_ = 0;
    resetCodes();
    prefixCode_ = -1;
    predictor_.restartRow();
    clearHash();
    putCode(clearCode_);
    return writeFailed_ ? -1 : 0;
}

Status LzwCompressor::startEncodeEx(std::int16_t value) {
    // The value becomes a sub-block length byte.
    if (value < 1 || value > 255) return -1;
    if (!encoderStarted_) {
        Compressor::startEncodeEx(value);
        if (!allocateEncoder()) return -1;
        dialect_ = LZW_DIALECT_GIF;
        encoderStarted_ = true;
        writeFailed_ = false;
        clearHash();
        resetCodes();
        prefixCode_ = -1;
        bufferCount_ = 0;
        bitAccumulator_ = bitCount_ = 0;
        spillStart_ = spillCount_ = 0;
        // The data's first byte is the code size a reader starts from.
        putRaw(static_cast<std::uint8_t>(initialCodeSize_));
        putRaw(static_cast<std::uint8_t>(value));
        blockRemaining_ = value;
        putCode(clearCode_);
        return writeFailed_ ? -1 : 0;
    }
    if (dialect_ != LZW_DIALECT_GIF) return -1;
    putRaw(static_cast<std::uint8_t>(value));
    blockRemaining_ = value;
    // Code bytes held back from the full sub-block come first in the new one.
    std::uint32_t move = std::min<std::uint32_t>(spillCount_, static_cast<std::uint32_t>(value));
    std::uint32_t held = spillCount_;
    spillCount_ = 0;
    for (std::uint32_t i = 0; i < move; ++i) emitByte(spillBuffer_[i]);
    if (move < held) {
        std::memmove(spillBuffer_, spillBuffer_ + move, held - move);
        spillCount_ = held - move;
    }
    return writeFailed_ ? -1 : 0;
}

namespace {

// Finds the string prev + c in the encoder's table: its code, or -1 with slot at the empty slot
// where it would go.
inline std::int32_t findString(const std::uint32_t* slots, const std::uint16_t* codes, std::uint32_t c,
                               std::uint32_t prev, std::uint32_t& slot) {
    const std::uint32_t key = (c << 12) | prev;
    // prev alone picks distinct slots for one byte; the byte, spread over all 13 bits, keeps the
    // few byte values of differenced rows from crowding one half of the table.
    std::uint32_t i = (prev ^ (c * 0x9E5u)) & (kHashSize - 1);
    std::uint32_t k;
    while ((k = slots[i]) != key + 1 && k != 0) i = (i + 1) & (kHashSize - 1);
    slot = i;
    return k != 0 ? codes[i] : -1;
}

}  // namespace

// The coding loop. The code state lives in locals here. TIFF codes leave 32 bits at a time;
// GIF codes go byte by byte into the current sub-block, and the loop stops once it is full.
template <bool Tiff>
std::int32_t LzwCompressor::encodeBytes(const std::uint8_t* data, std::int32_t count) {
    const std::uint8_t* p = data;
    const std::uint8_t* const end = data + count;
    std::uint32_t* const slots = hashSlots_;
    std::uint16_t* const codes = hashCodes_;
    const std::uint32_t limit = Tiff ? kTiffCodeLimit : kGifCodeLimit;
    std::uint32_t next = nextCode_, width = codeWidth_, maxCode = maxCode_;
    std::uint64_t acc = bitAccumulator_;
    std::uint32_t bits = bitCount_;
    std::uint8_t* out = ioBuffer_ + bufferCount_;
    std::uint8_t* const outLimit = ioBuffer_ + kIoSize - 4;
    auto put = [&](std::uint32_t code) {
        if constexpr (Tiff) {
            acc = (acc << width) | code;
            bits += width;
            if (bits >= 32) {
                bits -= 32;
                std::uint32_t word = __builtin_bswap32(static_cast<std::uint32_t>(acc >> bits));
                std::memcpy(out, &word, 4);
                out += 4;
                if (out > outLimit) {
                    bufferCount_ = static_cast<std::uint32_t>(out - ioBuffer_);
                    flushOutput();
                    out = ioBuffer_ + bufferCount_;
                }
            }
        } else {
            acc |= static_cast<std::uint64_t>(code) << bits;
            bits += width;
            for (; bits >= 8; bits -= 8, acc >>= 8) emitByte(static_cast<std::uint8_t>(acc));
            // A GIF reader adds an entry after every code but the first after a clear code,
            // and widens when its next free code reaches 1 << width.
            if (next >= maxCode && width < kMaxWidth) {
                ++width;
                maxCode <<= 1;
            }
        }
    };

    const bool checkLiteral = clearCode_ < 256;
    std::int32_t prev = prefixCode_;
    std::int32_t result = 0;
    if (prev < 0) {
        if (checkLiteral && *p >= clearCode_) return -1;
        prev = *p++;
    }
    while (p < end) {
        const std::uint32_t c = *p++;
        if (checkLiteral && c >= clearCode_) {
            result = -1;
            break;
        }
        std::uint32_t slot;
        std::int32_t found = findString(slots, codes, c, static_cast<std::uint32_t>(prev), slot);
        if (found >= 0) {
            prev = found;
            continue;
        }
        const std::uint32_t key = (c << 12) | static_cast<std::uint32_t>(prev);
        put(static_cast<std::uint32_t>(prev));
        prev = static_cast<std::int32_t>(c);
        if (next < limit) {
            slots[slot] = key + 1;
            codes[slot] = static_cast<std::uint16_t>(next++);
            if (Tiff && next >= maxCode && width < kMaxWidth) {  // the early change
                ++width;
                maxCode <<= 1;
            }
        } else {
            clearHash();
            put(clearCode_);
            width = initialCodeSize_ + 1u;
            maxCode = 1u << width;
            next = firstCode_;
        }
        if (!Tiff && spillCount_ > 0) break;  // the sub-block is full
    }
    prefixCode_ = prev;
    nextCode_ = next;
    codeWidth_ = width;
    maxCode_ = maxCode;
    bitAccumulator_ = acc;
    bitCount_ = bits;
    if constexpr (Tiff) bufferCount_ = static_cast<std::uint32_t>(out - ioBuffer_);
    return result < 0 ? -1 : static_cast<std::int32_t>(p - data);
}

std::int32_t LzwCompressor::encode(const std::uint8_t* buffer, std::int32_t count) {
    if (!encoderStarted_ || !buffer) return -1;
    if (count <= 0) return 0;
    if (writeFailed_) return -1;
    std::int32_t done;
    if (dialect_ == LZW_DIALECT_GIF) {
        if (spillCount_ > 0 || blockRemaining_ <= 0) return 0;
        done = encodeBytes<false>(buffer, count);
    } else if (rowCopy_) {
        done = 0;
        while (done < count) {
            std::int32_t n = std::min<std::int32_t>(count - done, static_cast<std::int32_t>(kRowCopySize));
            predictor_.apply(buffer + done, rowCopy_, static_cast<std::size_t>(n));
            if (encodeBytes<true>(rowCopy_, n) < 0) return -1;
            done += n;
        }
    } else {
        done = encodeBytes<true>(buffer, count);
    }
    if (done < 0 || writeFailed_) return -1;
    rawBytes_ += done;
    return done;
}

Status LzwCompressor::endEncode() {
    if (!encoderStarted_) return -1;
    putEndCode();
    if (dialect_ == LZW_DIALECT_GIF && spillCount_ > 0) {
        // The last code bytes did not fit the full sub-block: one more, whose length byte the
        // caller corrects.
        std::uint32_t held = spillCount_;
        spillCount_ = 0;
        putRaw(254);
        blockRemaining_ = 254;
        for (std::uint32_t i = 0; i < held; ++i) emitByte(spillBuffer_[i]);
    }
    if (!flushOutput()) return -1;
    return stream_->flushIfDirty() < 0 ? -1 : 0;
}

}  // namespace grx
