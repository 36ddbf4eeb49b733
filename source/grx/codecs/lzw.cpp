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
// The longest string a 4096-code table can hold is shorter than 4096 bytes, so a decoded string
// always fits, with room for the up to 15 bytes that the piece-wise copies write past its end;
// so do the few code bytes the GIF encoder may have to hold back.
constexpr std::uint32_t kSpillSize = kMaxCodes + 16;
constexpr std::uint32_t kRowCopySize = 16384;
// The encoder stops assigning codes here and writes a clear code instead: in the TIFF dialect
// one code early, so that a reader whose width grows early never needs a 13-bit code.
constexpr std::uint32_t kTiffCodeLimit = 4094;
constexpr std::uint32_t kGifCodeLimit = 4095;
constexpr std::uint64_t kNowhere = ~std::uint64_t{0};

// Strings at least this long are copied from where this call wrote them before rather than
// gathered piece by piece through the table.
constexpr std::uint32_t kCopyFromOutput = 32;

inline void store8(std::uint8_t* p, std::uint64_t v) { std::memcpy(p, &v, 8); }

// The decoder's per-code word: prefix code, length less one, first byte.
constexpr std::uint32_t kLengthShift = 12;
constexpr std::uint32_t kFirstShift = 24;
constexpr std::uint32_t kFieldMask = 0xFFF;
constexpr std::uint32_t kControlLength = 0xFFF;  // longer than any string: the clear and end codes

constexpr std::uint32_t kEntries = kMaxCodes + 1;  // with the spare

// The decoder's table block: tails, then positions, then words.
inline std::uint64_t* positionsOf(std::uint64_t* tails) { return tails + kEntries; }
inline const std::uint64_t* positionsOf(const std::uint64_t* tails) { return tails + kEntries; }
inline std::uint32_t* wordsOf(std::uint64_t* tails) { return reinterpret_cast<std::uint32_t*>(tails + 2 * kEntries); }
inline const std::uint32_t* wordsOf(const std::uint64_t* tails) {
    return reinterpret_cast<const std::uint32_t*>(tails + 2 * kEntries);
}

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
    plat::GlobalFree(codeTails_);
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
    if (codeTails_) return true;
    if (!paramsValid()) return false;
    if (samples_ && pixelsPerRow_) {
        // Differencing is defined on 8-bit samples; rows of 1- to 7-bit samples are differenced
        // byte by byte. Wider samples would need word arithmetic that no reader here asks for.
        if (bitsPerSample_ > 8) return false;
        std::uint16_t stride = bitsPerSample_ == 8 ? samples_ : 1;
        if (!predictor_.setUp(stride, std::uint32_t{samples_} * pixelsPerRow_)) return false;
    }
    codeTails_ = static_cast<std::uint64_t*>(plat::GlobalAlloc(kEntries * (2 * sizeof(std::uint64_t) + sizeof(std::uint32_t))));
    if (!spillBuffer_) spillBuffer_ = static_cast<std::uint8_t*>(plat::GlobalAlloc(kSpillSize));
    if (!ioBuffer_) ioBuffer_ = static_cast<std::uint8_t*>(plat::GlobalAlloc(kIoSize));
    if (!codeTails_ || !spillBuffer_ || !ioBuffer_) {
        plat::GlobalFree(codeTails_);
        codeTails_ = nullptr;
        return false;
    }
    std::uint64_t* positions = positionsOf(codeTails_);
    std::uint32_t* words = wordsOf(codeTails_);
    for (std::uint32_t i = 0; i < kEntries; ++i) positions[i] = kNowhere;
    for (std::uint32_t i = 0; i < clearCode_; ++i) {
        codeTails_[i] = i;
        words[i] = i << kFirstShift;
    }
    // The clear and end codes carry a length no string has, which sends them off the common path.
    words[clearCode_] = words[clearCode_ + 1] = kControlLength << kLengthShift;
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

namespace {

inline std::uint32_t lengthLess1Of(std::uint32_t word) { return (word >> kLengthShift) & kFieldMask; }

inline std::uint64_t load8(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// What the decoding loop carries from code to code.
struct DecodeState {
    std::uint64_t acc;  // code bits: TIFF from the top, GIF from the bottom
    std::uint32_t bits, width, mask, next, maxCode;
    std::int32_t prev;   // the previous code, -1 after a clear code
    std::uint64_t pTail; // the previous code's last piece and word
    std::uint32_t pWord;
    const std::uint8_t* ip;
    const std::uint8_t* limit;
    std::uint8_t* out;
};

// Adds whole bytes to the accumulator while they fit; at least 8 bytes must be at hand. The
// part of the next byte that lands beyond the counted bits is that byte's true bits, so adding
// the byte again later changes nothing.
template <bool MsbFirst>
inline void takeWord(DecodeState& s) {
    const std::uint64_t in = load8(s.ip);
    if constexpr (MsbFirst)
        s.acc |= __builtin_bswap64(in) >> s.bits;
    else
        s.acc |= in << s.bits;
    s.ip += (63 - s.bits) >> 3;
    s.bits |= 56;
}

template <bool MsbFirst>
inline std::uint32_t peekCode(const DecodeState& s) {
    if constexpr (MsbFirst)
        return static_cast<std::uint32_t>(s.acc >> (64 - s.width));
    else
        return static_cast<std::uint32_t>(s.acc) & s.mask;
}

template <bool MsbFirst>
inline void dropCode(DecodeState& s) {
    s.bits -= s.width;
    if constexpr (MsbFirst)
        s.acc <<= s.width;
    else
        s.acc >>= s.width;
}

// Adds the entry for the previous string plus the byte first, which is being written at s.out.
// Past 4096 codes without a clear code the table stays as it is, as GIF readers do: the entry
// goes to the spare.
inline void addEntry(DecodeState& s, std::uint64_t* tails, std::uint32_t first, std::uint64_t bias, std::uint32_t early) {
    const std::uint32_t lengthLess1 = lengthLess1Of(s.pWord) + 1;
    const std::uint32_t at = lengthLess1 & 7;  // its place in the last piece
    tails[s.next] = (at ? s.pTail : 0) | (std::uint64_t{first} << (8 * at));
    wordsOf(tails)[s.next] = (at ? s.pWord & kFieldMask : static_cast<std::uint32_t>(s.prev)) |
                             (lengthLess1 << kLengthShift) | (s.pWord & (0xFFu << kFirstShift));
    // The previous string ends where this one begins.
    positionsOf(tails)[s.next] = reinterpret_cast<std::uintptr_t>(s.out) - lengthLess1 + bias;
    if (s.next < kMaxCodes) {
        ++s.next;
        if (s.next >= s.maxCode && s.width < kMaxWidth) {
            ++s.width;
            s.mask = (1u << s.width) - 1;
            s.maxCode = (1u << s.width) - early;
        }
    }
}

// Writes the string whose last piece is tail and whose word is word at dst; up to 15 bytes past
// it are written over. A string of up to 16 bytes takes two stores (a single piece is written
// over a piece of junk). A longer one is copied from src, where it was written before, when
// src is given: 8 bytes at a time from the front, which also makes the string that ends where
// it begins (its last byte being its first) come out right. Otherwise it is gathered piece by
// piece from its end back through the table.
inline void writeString(std::uint8_t* dst, std::uint64_t tail, std::uint32_t word, const std::uint64_t* tails,
                        const std::uint8_t* src) {
    const std::uint32_t lengthLess1 = lengthLess1Of(word);
    if (lengthLess1 < 16) {
        store8(dst, tails[word & kFieldMask]);
        store8(dst + (lengthLess1 & 8), tail);
    } else if (src) {
        for (std::uint32_t i = 0; i <= lengthLess1; i += 8) store8(dst + i, load8(src + i));
    } else {
        const std::uint32_t* words = wordsOf(tails);
        std::uint8_t* q = dst + (lengthLess1 & ~7u);
        store8(q, tail);
        std::uint32_t c = word & kFieldMask;
        while (q > dst) {
            q -= 8;
            store8(q, tails[c]);
            c = words[c] & kFieldMask;
        }
    }
}

// Where a long string can be copied from: the place this call wrote it before, else null.
inline const std::uint8_t* copySource(const std::uint64_t* tails, std::uint32_t code, std::uint32_t word, const std::uint8_t* start,
                                      const std::uint8_t* out, std::uint64_t callStart) {
    if (lengthLess1Of(word) < kCopyFromOutput) return nullptr;
    const std::uint64_t rel = positionsOf(tails)[code] - callStart;  // huge when not in this buffer
    return rel < static_cast<std::uint64_t>(out - start) ? start + rel : nullptr;
}

// The common path, with nothing called so that the state stays in registers: input for a whole
// code at hand, room for the string and 15 bytes, a code in the table or the one being added.
// Stops before any other code, leaving it unread.
template <bool MsbFirst>
__attribute__((noinline)) void fastCodes(DecodeState& state, std::uint8_t* const end, std::uint64_t* const tails,
                                         const std::uint8_t* const start, const std::uint64_t callStart,
                                         const std::uint32_t early, const std::uint32_t afterClear) {
    DecodeState s = state;
    const std::uint32_t* const words = wordsOf(tails);
    const std::uint64_t bias = callStart - reinterpret_cast<std::uintptr_t>(start);
    while (s.limit - s.ip >= 8) {
        takeWord<MsbFirst>(s);
        const std::uint32_t code = peekCode<MsbFirst>(s);
        const std::uint64_t room = static_cast<std::uint64_t>(end - s.out);
        std::uint32_t word = words[code];  // codes have at most 12 bits: within the table
        std::uint64_t tail;
        if (code < s.next) {
            const std::uint32_t lengthLess1 = lengthLess1Of(word);
            if (lengthLess1 == kControlLength || lengthLess1 + 16 > room) break;  // the clear or end code
            dropCode<MsbFirst>(s);
            tail = tails[code];
            addEntry(s, tails, word >> kFirstShift, bias, early);
        } else {
            if (code != s.next || s.next >= kMaxCodes || s.next == afterClear || lengthLess1Of(s.pWord) + 17 > room) break;
            // The entry about to be added: the previous string and its first byte.
            dropCode<MsbFirst>(s);
            addEntry(s, tails, s.pWord >> kFirstShift, bias, early);
            tail = tails[code];
            word = words[code];
        }
        writeString(s.out, tail, word, tails, copySource(tails, code, word, start, s.out, callStart));
        s.prev = static_cast<std::int32_t>(code);
        s.pTail = tail;
        s.pWord = word;
        s.out += lengthLess1Of(word) + 1;
    }
    state = s;
}

}  // namespace

// The decoding loop: codes to bytes until out reaches end, the end code, the end of a GIF
// sub-block or damaged data. Answers the bytes produced or -1. The common codes go through
// fastCodes; this loop takes one code each time that stops.
template <bool MsbFirst>
std::int32_t LzwCompressor::decodeCodes(std::uint8_t* const start, std::uint8_t* const end) {
    std::uint64_t* const tails = codeTails_;
    std::uint32_t* const words = wordsOf(tails);
    // Positions count the bytes produced by all calls; a place before callStart lies in an
    // earlier caller's buffer and cannot be copied from.
    const std::uint64_t callStart = bytesOut_;
    const std::uint64_t bias = callStart - reinterpret_cast<std::uintptr_t>(start);
    const std::uint32_t early = dialect_ == LZW_DIALECT_TIFF ? 1 : 0;
    // The first code after a clear code adds no entry. Here it adds one that changes nothing: next
    // stands one below the first free code, on the end code, and the previous string is made up
    // so that the entry added is the end code's own word again. maxCode is raised to match
    // where a 1-bit code size would otherwise widen one code early.
    const std::uint32_t afterClear = firstCode_ - 1;

    DecodeState s{bitAccumulator_, bitCount_, codeWidth_, (1u << codeWidth_) - 1, nextCode_, maxCode_, prefixCode_, 0, 0,
                  nullptr, nullptr, start};
    auto clearTable = [&] {
        s.width = initialCodeSize_ + 1u;
        s.mask = (1u << s.width) - 1;
        s.maxCode = std::max((1u << s.width) - early, firstCode_ + 1);
        s.next = afterClear;
        s.pWord = (kControlLength - 1) << kLengthShift;
        s.prev = -1;
    };
    if (s.prev >= 0) {
        s.pTail = tails[s.prev];
        s.pWord = words[s.prev];
    } else {
        const std::uint32_t width = s.width;  // as it stands (data lacking a leading clear code)
        clearTable();
        s.width = width;
        s.mask = (1u << width) - 1;
    }

    s.ip = ioBuffer_ + bufferIndex_;
    const std::uint8_t* windowStart = s.ip;
    s.limit = s.ip + windowSize();
    std::int32_t result = -2;  // -2: run until the buffer is full or the end code

    while (s.out < end) {
        fastCodes<MsbFirst>(s, end, tails, start, callStart, early, afterClear);
        if (s.out >= end) break;
        if (s.limit - s.ip >= 8) {
            takeWord<MsbFirst>(s);
        } else {
            while (s.bits < s.width) {
                if (s.ip == s.limit) {
                    bufferIndex_ = static_cast<std::uint32_t>(s.ip - ioBuffer_);
                    if (subBlocks_) blockRemaining_ -= static_cast<std::int32_t>(s.ip - windowStart);
                    Input in = moreInput();
                    s.ip = windowStart = ioBuffer_ + bufferIndex_;
                    s.limit = s.ip + windowSize();
                    if (in != Input::Ready) {
                        // A partial code stays in the accumulator for the next sub-block.
                        result = in == Input::BlockEnd ? static_cast<std::int32_t>(s.out - start) : -1;
                        break;
                    }
                }
                if constexpr (MsbFirst)
                    s.acc |= static_cast<std::uint64_t>(*s.ip++) << (56 - s.bits);
                else
                    s.acc |= static_cast<std::uint64_t>(*s.ip++) << s.bits;
                s.bits += 8;
            }
            if (result != -2) break;
        }
        const std::uint32_t code = peekCode<MsbFirst>(s);
        dropCode<MsbFirst>(s);

        std::uint64_t tail;
        std::uint32_t word;
        if (code < s.next) {
            // A string in the table, or the clear or end code (told apart below by their length).
            tail = tails[code];
            word = words[code];
            addEntry(s, tails, word >> kFirstShift, bias, early);
        } else if (code == s.next && s.next < kMaxCodes && s.next != afterClear) {
            // The entry about to be added: the previous string and its first byte.
            addEntry(s, tails, s.pWord >> kFirstShift, bias, early);
            tail = tails[code];
            word = words[code];
        } else if (code == afterClear) {
            failed_ = 1;  // the end code, first after a clear code
            break;
        } else {
            // A code not yet defined; after a clear code anything but a literal.
            result = -1;
            break;
        }

        const std::uint32_t lengthLess1 = lengthLess1Of(word);
        const std::uint32_t room = static_cast<std::uint32_t>(end - s.out);
        if (lengthLess1 == kControlLength) {
            if (code != clearCode_) {
                failed_ = 1;  // the end code
                break;
            }
            // The entry added for the clear code goes with the rest.
            clearTable();
            continue;
        }
        s.prev = static_cast<std::int32_t>(code);
        s.pTail = tail;
        s.pWord = word;
        if (lengthLess1 + 16 <= room) {
            writeString(s.out, tail, word, tails, copySource(tails, code, word, start, s.out, callStart));
        } else {
            // Near the end of the buffer: the string goes to spillBuffer_, from which what fits
            // is copied and the rest waits for the next call.
            writeString(spillBuffer_, tail, word, tails, nullptr);
            const std::uint32_t len = lengthLess1 + 1;
            if (len > room) {
                std::memcpy(s.out, spillBuffer_, room);
                s.out += room;
                spillStart_ = room;
                spillCount_ = len - room;
                continue;
            }
            std::memcpy(s.out, spillBuffer_, len);
        }
        s.out += lengthLess1 + 1;
    }
    bufferIndex_ = static_cast<std::uint32_t>(s.ip - ioBuffer_);
    if (subBlocks_) blockRemaining_ -= static_cast<std::int32_t>(s.ip - windowStart);
    if (s.next == afterClear) {
        s.next = firstCode_;
        s.maxCode = (1u << s.width) - early;
        s.prev = -1;
    }
    bitAccumulator_ = s.acc;
    bitCount_ = s.bits;
    codeWidth_ = s.width;
    nextCode_ = s.next;
    maxCode_ = s.maxCode;
    prefixCode_ = s.prev;
    bytesOut_ = callStart + static_cast<std::uint64_t>(s.out - start);
    return result == -2 ? static_cast<std::int32_t>(s.out - start) : result;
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
    if (!codeTails_ || dialect_ == -1) return -1;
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
