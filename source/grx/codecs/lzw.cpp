#include "source/grx/codecs/lzw.h"

#include <algorithm>
#include <cstring>

#include "platform/kernel/memory.h"

namespace grx {

namespace {

constexpr std::uint32_t kMaxCodes = 4096;    // codes of at most 12 bits
constexpr std::uint32_t kMaxWidth = 12;
// The encoder's string table: open addressing with linear probing, at most an eighth full. A
// slot holds the key (byte << 12) + prefix code in its low 20 bits and the table's generation in
// its top 12, and beside it the string's code. Emptying the table starts a new generation, which
// leaves every slot of an older one empty; only when the generations run out are the slots wiped.
// Keys and codes lie apart so that the code of a hit loads while the key is compared.
constexpr std::uint32_t kHashBits = 15;
constexpr std::uint32_t kHashSize = 1u << kHashBits;
constexpr std::uint32_t kKeyBits = 20;
constexpr std::uint32_t kKeyMask = (1u << kKeyBits) - 1;
constexpr std::uint32_t kIoSize = 16384;
// The longest string a 4096-code table can hold is shorter than this, so the few code bytes the
// GIF encoder may have to hold back always fit.
constexpr std::uint32_t kSpillSize = kMaxCodes;
constexpr std::uint32_t kRowCopySize = 16384;
// The encoder stops assigning codes here and writes a clear code instead: in the TIFF dialect
// one code early, so that a reader whose width grows early never needs a 13-bit code.
constexpr std::uint32_t kTiffCodeLimit = 4094;
constexpr std::uint32_t kGifCodeLimit = 4095;

// The decoder's history: each byte value once at the start (the literals' strings, with room
// for 16-byte reads past the last), then the decoded bytes from kHistoryBase.
constexpr std::uint32_t kHistoryBase = 512;
// Decoded bytes are handed over in runs of at most this many, so that the history stays small
// when the table is cleared often.
constexpr std::uint32_t kRunSize = 65536;
// Room kept past the end of a run: the common path looks at the end every fourth code, and a
// string that begins before the end may reach this far.
constexpr std::uint32_t kRunSlack = 4 * (kMaxCodes + 16) + 64;
// A piece at least this large, asked for from a fresh table, is decoded straight into the
// caller's buffer.
constexpr std::uint32_t kDirectSize = 65536;
// The length that marks the clear and end codes: longer than any string.
constexpr std::uint32_t kControlLength = 0xFFFF;
constexpr std::uint32_t kEntries = kMaxCodes + 1;  // with a spare for what a full table drops

// Strings of one repeated byte at least kFillLength long are not copied but filled, and those
// that follow one another with the same byte are filled at once. An entry is marked with its
// repeated byte where that is known, else kCopy: the common path copies the kCopy strings and
// leaves every other code to the decoding loop. The decoding loop knows the byte of the strings
// it fills, so it marks the entries they lead to; it looks at a string's bytes only for the
// code of the entry about to be added, from kFillLength bytes on, where the previous string's
// mark is not known.
constexpr std::uint32_t kFillLength = 32;
constexpr std::uint32_t kCopy = 0x100;
// The clear and end codes' entries: the length that marks them, above every kCopy shape and
// below every marked one.
constexpr std::uint32_t kControlShape = kControlLength;

// A decoder's table entry: where the code's string lies (in the history, in a caller's buffer
// while a call decodes into it, or in the copy kept from one), so that its first byte is the
// byte there, its length, and its repeated byte or kCopy. Length and mark share one word, so
// that an entry read right after it was written is read as it was written (two narrower
// stores read back as one wider load would wait on both).
struct CodeEntry {
    const std::uint8_t* src;
    std::uint32_t shape;  // the length in the low 16 bits; above them 0 for kCopy, else the byte + 1
    std::uint32_t length() const { return shape & 0xFFFF; }
    std::uint32_t mark() const { return shape < 0x10000 ? kCopy : (shape >> 16) - 1; }
    static CodeEntry of(const std::uint8_t* src, std::uint32_t length, std::uint32_t mark) {
        return CodeEntry{src, mark == kCopy ? length : length | (mark + 1) << 16};
    }
};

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
    plat::GlobalFree(codeEntries_);
    plat::GlobalFree(history_);
    plat::GlobalFree(kept_);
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
    if (codeEntries_) return true;
    if (!paramsValid()) return false;
    if (samples_ && pixelsPerRow_) {
        // Differencing is defined on 8-bit samples; rows of 1- to 7-bit samples are differenced
        // byte by byte. Wider samples would need word arithmetic that no reader here asks for.
        if (bitsPerSample_ > 8) return false;
        std::uint16_t stride = bitsPerSample_ == 8 ? samples_ : 1;
        if (!predictor_.setUp(stride, std::uint32_t{samples_} * pixelsPerRow_)) return false;
    }
    codeEntries_ = plat::GlobalAlloc(kEntries * sizeof(CodeEntry));
    if (!ioBuffer_) ioBuffer_ = static_cast<std::uint8_t*>(plat::GlobalAlloc(kIoSize));
    if (!codeEntries_ || !ioBuffer_ || !reserveHistory(kHistoryBase + kRunSize + kRunSlack)) {
        plat::GlobalFree(codeEntries_);
        codeEntries_ = nullptr;
        return false;
    }
    auto* entries = static_cast<CodeEntry*>(codeEntries_);
    for (std::uint32_t i = 0; i < 256; ++i) history_[i] = static_cast<std::uint8_t>(i);
    for (std::uint32_t i = 0; i < clearCode_; ++i) entries[i] = CodeEntry::of(history_ + i, 1, kCopy);
    // The clear and end codes carry a length no string has, which sends them off the common path.
    entries[clearCode_] = entries[clearCode_ + 1] = CodeEntry{nullptr, kControlShape};
    resetHistory();
    return true;
}

namespace {

// Points the entries whose strings lie in [from, from + size) at the same bytes copied to `to`.
void moveStrings(void* table, const std::uint8_t* from, std::size_t size, const std::uint8_t* to) {
    auto* entries = static_cast<CodeEntry*>(table);
    const auto lo = reinterpret_cast<std::uintptr_t>(from);
    for (std::uint32_t c = 0; c < kEntries; ++c) {
        const auto at = reinterpret_cast<std::uintptr_t>(entries[c].src);
        if (at - lo < size) entries[c].src = to + (at - lo);
    }
}

}  // namespace

bool LzwCompressor::reserveHistory(std::uint32_t size) {
    if (size <= historySize_) return true;
    const std::uint32_t grown = std::max(size, historySize_ + historySize_ / 2);
    void* bigger = history_ ? plat::GlobalReAlloc(history_, historySize_, grown) : plat::GlobalAlloc(grown);
    if (!bigger) return false;
    // The entries' strings moved with the history.
    if (codeEntries_ && history_ && bigger != history_) moveStrings(codeEntries_, history_, historySize_, static_cast<std::uint8_t*>(bigger));
    history_ = static_cast<std::uint8_t*>(bigger);
    historySize_ = grown;
    return true;
}

void LzwCompressor::resetHistory() {
    historyNext_ = historyEnd_ = segmentStart_ = frozenEnd_ = kHistoryBase;
    plat::GlobalFree(kept_);
    kept_ = nullptr;
}

// Before a run, with every decoded byte handed over: drops what no code can refer to any more.
void LzwCompressor::compactHistory() {
    if (prefixCode_ < 0) {
        resetHistory();  // a clear code (or the start): no string lies in the history
    } else if (nextCode_ >= kMaxCodes) {
        // A full table changes no more; its strings end at frozenEnd_.
        historyNext_ = historyEnd_ = frozenEnd_;
    } else {
        // The strings since the last clear code move down once the bytes before them outweigh
        // them, so that moving costs no more than the bytes decoded.
        const std::uint32_t live = historyEnd_ - segmentStart_, dead = segmentStart_ - kHistoryBase;
        if (dead < kRunSize || dead < live) return;
        std::memmove(history_ + kHistoryBase, history_ + segmentStart_, live);
        moveStrings(codeEntries_, history_ + segmentStart_, live, history_ + kHistoryBase);
        segmentStart_ = kHistoryBase;
        historyNext_ = historyEnd_ = kHistoryBase + live;
    }
}

// After decoding straight into a caller's buffer, and unless the data have ended: the strings of
// the table that lie there, [from, to), are copied to kept_, which lasts until the table is
// cleared.
bool LzwCompressor::keepStrings(const std::uint8_t* from, const std::uint8_t* to) {
    auto* entries = static_cast<CodeEntry*>(codeEntries_);
    const auto lo = reinterpret_cast<std::uintptr_t>(from);
    const std::size_t size = static_cast<std::size_t>(to - from);
    bool any = false;
    for (std::uint32_t c = firstCode_; c < kEntries && !any; ++c)
        any = reinterpret_cast<std::uintptr_t>(entries[c].src) - lo < size;
    if (!any) return true;  // a clear code came since
    kept_ = static_cast<std::uint8_t*>(plat::GlobalAlloc(size + 16));  // strings are read 16 bytes at a time
    if (!kept_) return false;
    std::memcpy(kept_, from, size);
    moveStrings(codeEntries_, from, size, kept_);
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
    resetHistory();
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

inline void copy16(std::uint8_t* dst, const std::uint8_t* src) {
    std::uint64_t a, b;
    std::memcpy(&a, src, 8);
    std::memcpy(&b, src + 8, 8);
    std::memcpy(dst, &a, 8);
    std::memcpy(dst + 8, &b, 8);
}

// What the decoding loop carries from code to code.
struct DecodeState {
    std::uint64_t acc;  // code bits: TIFF from the top, GIF from the bottom
    std::uint32_t bits, width, mask, next, maxCode;
    std::uint32_t pLength;          // the previous code's string's length
    std::uint32_t pMark;            // its repeated byte where known (see fastCodes), else kCopy
    std::uint8_t* frozenEnd;        // where the strings of a full table end
    std::uint8_t* out;              // where the next string goes
    const std::uint8_t* ip;
    const std::uint8_t* limit;
};

// The mark of a string of length bytes from src, which must all be written: its repeated byte
// if it is one byte repeated, else kCopy. Only the first `look` bytes are looked at (the rest
// are known to repeat the first).
inline std::uint32_t markOf(const std::uint8_t* src, std::uint32_t look) {
    const std::uint8_t first = src[0];
    for (std::uint32_t i = 1; i < look; ++i)
        if (src[i] != first) return kCopy;
    return first;
}

// A fill pending: the last `fill` bytes before out are not written yet. They are strings of one
// repeated byte, the last of which is the previous string, whose byte they take. Writes them.
inline void flushFill(DecodeState& s, std::uint32_t& fill) {
    if (fill != 0) std::memset(s.out - fill, static_cast<int>(s.pMark), fill);
    fill = 0;
}

// The decoder's table and history.
struct CodeTable {
    std::uint8_t* history;
    CodeEntry* entries;
    std::uint32_t early;       // 1 where the width grows one code early
    std::uint32_t afterClear;  // next after a clear code (see decodeCodes)
};

// Adds whole bytes to the accumulator while they fit; at least 8 bytes must be at hand. The
// part of the next byte that lands beyond the counted bits is that byte's true bits, so adding
// the byte again later changes nothing.
template <bool MsbFirst>
inline void takeWord(DecodeState& s) {
    std::uint64_t in;
    std::memcpy(&in, s.ip, 8);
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

// next has reached maxCode: the width grows, or the table is full (its strings end with the one
// being written, length bytes from s.out), or was full already and next steps back to it.
inline void tableGrew(DecodeState& s, const CodeTable& t, std::uint32_t length) {
    if (s.next > kMaxCodes) {
        s.next = kMaxCodes;
        return;
    }
    if (s.width < kMaxWidth) {
        ++s.width;
        s.mask = (1u << s.width) - 1;
        s.maxCode = (1u << s.width) - t.early;
    }
    if (s.next == kMaxCodes) s.frozenEnd = s.out + length;
}

// Decodes code when it is a string in the table or the one about to be added, and answers
// true; answers false, changing nothing, for any other code (clear, end, undefined). A string
// is copied 16 bytes at a time from where it was written before: up to 15 bytes past its end
// are written over. A string of one repeated byte at least kFillLength long is not copied but
// left to a fill, which the strings of that byte that follow it join and any other string
// writes first; so a run of one value, however many codes make it, is written at once.
// Without Fills only strings marked kCopy, and the entry about to be added when shorter than
// kFillLength, are decoded; others too answer false. No fill may be pending then, and pMark is
// not kept. With Fills, fill holds the pending fill's length (see flushFill).
template <bool MsbFirst, bool Fills>
__attribute__((always_inline)) inline bool stringCode(DecodeState& s, const CodeTable& t, std::uint32_t code,
                                                      [[maybe_unused]] std::uint32_t* fill = nullptr) {
    // The new entry is the previous string, which ends here, plus the first byte of this one:
    // the previous string's byte if it is known to repeat one and this string begins with it.
    // Past 4096 codes without a clear code the table stays as it is, as GIF readers do: the
    // entry goes to the spare. (maxCode never exceeds kMaxCodes, so a full table comes to
    // tableGrew every time.)
    auto addEntry = [&](std::uint32_t length, [[maybe_unused]] std::uint32_t first) {
        dropCode<MsbFirst>(s);
        std::uint32_t mark = kCopy;
        if constexpr (Fills)
            if (s.pMark == first) mark = first;
        t.entries[s.next] = CodeEntry::of(s.out - s.pLength, s.pLength + 1, mark);
        if (++s.next >= s.maxCode) tableGrew(s, t, length);
    };
    std::uint8_t* const out = s.out;
    const std::uint8_t* src;
    std::uint32_t length, mark;
    if (code < s.next) {
        const CodeEntry e = t.entries[code];
        src = e.src;
        if (e.shape < kControlShape) [[likely]] {
            // Whatever is copied may lie in the pending fill.
            if constexpr (Fills) flushFill(s, *fill);
            length = e.shape & 0xFFFF;
            addEntry(length, src[0]);
            // The string lies wholly before out, so each 16-byte piece is read before it is
            // written over, however near.
            copy16(out, src);
#pragma GCC unroll 4
            for (std::uint32_t i = 16; i < length; i += 16) copy16(out + i, src + i);
            s.out += length;
            s.pLength = length;
            if constexpr (Fills) s.pMark = kCopy;
            return true;
        }
        if constexpr (!Fills) return false;
        if (e.shape == kControlShape) return false;
        length = e.shape & 0xFFFF;
        mark = e.mark();
    } else {
        if (code != s.next || s.next >= kMaxCodes || s.next == t.afterClear) return false;
        // The entry about to be added: the previous string and its first byte, which ends
        // where it begins, so that copying it from the front repeats that byte at its end. It
        // is one repeated byte when the previous string is.
        length = s.pLength + 1;
        src = out - s.pLength;
        if (length < kFillLength) [[likely]] {
            if constexpr (Fills) flushFill(s, *fill);
            addEntry(length, src[0]);
            // Pieces of 16 bytes may be copied when they lie that far back.
            if (s.pLength >= 16) {
#pragma GCC unroll 4
                for (std::uint32_t i = 0; i < length; i += 16) copy16(out + i, src + i);
            } else {
                for (std::uint32_t i = 0; i < length; ++i) out[i] = src[i];
            }
            s.out += length;
            s.pLength = length;
            if constexpr (Fills) s.pMark = kCopy;
            return true;
        }
        if constexpr (!Fills) return false;
        mark = s.pMark;
        if (mark == kCopy) {
            // Not known: the previous string is looked at (all written once the fill is).
            flushFill(s, *fill);
            mark = markOf(src, s.pLength);
        }
    }
    if constexpr (Fills) {
        if (mark == kCopy) {
            // The pending fill is written: copied as any string.
            flushFill(s, *fill);
            addEntry(length, src[0]);
            for (std::uint32_t i = 0; i < length; ++i) out[i] = src[i];
        } else {
            // A fill of another byte goes first.
            if (s.pMark != mark) flushFill(s, *fill);
            addEntry(length, mark);
            *fill += length;
        }
        s.out += length;
        s.pLength = length;
        s.pMark = mark;
    }
    return true;
}

// The common path, with nothing called so that the state stays in registers: input for a whole
// code at hand and a string code to copy. Stops before any other code (one to fill too),
// leaving it unread.
template <bool MsbFirst>
__attribute__((noinline)) void fastCodes(DecodeState& state, const CodeTable& table, std::uint8_t* const target) {
    DecodeState s = state;
    const CodeTable t = table;
    while (s.limit - s.ip >= 8 && s.out < target) {
        // At least 56 bits are at hand now: four codes of up to 12 bits.
        takeWord<MsbFirst>(s);
        if (!stringCode<MsbFirst, false>(s, t, peekCode<MsbFirst>(s)) || !stringCode<MsbFirst, false>(s, t, peekCode<MsbFirst>(s)) ||
            !stringCode<MsbFirst, false>(s, t, peekCode<MsbFirst>(s)) || !stringCode<MsbFirst, false>(s, t, peekCode<MsbFirst>(s)))
            break;
    }
    state = s;
}

// While a fill is pending: string codes, one for each refill of the bit accumulator, until the
// first string copied (which writes the fill first) or any other code, left unread.
template <bool MsbFirst>
__attribute__((noinline)) void fillCodes(DecodeState& state, const CodeTable& table, std::uint8_t* const target, std::uint32_t& pending) {
    DecodeState s = state;
    const CodeTable t = table;
    std::uint32_t fill = pending;
    while (fill != 0 && s.limit - s.ip >= 8 && s.out < target) {
        takeWord<MsbFirst>(s);
        if (!stringCode<MsbFirst, true>(s, t, peekCode<MsbFirst>(s), &fill)) break;
    }
    state = s;
    pending = fill;
}

}  // namespace

// The decoding loop: codes to bytes in the region until it reaches target, the end code, the
// end of a GIF sub-block, a string that would not fit before the region's room, or damaged
// data. Answers 0, 1 at the end of a sub-block, 2 before a string that does not fit (left
// unread), -1 for damaged data or the end of the stream. String codes go through fastCodes;
// this loop takes each code that stops it.
//
// The first code after a clear code adds no entry. Here it adds one that changes nothing: next
// stands one below the first free code, on the end code, and the previous string is made up so
// that the entry added has the end code's own length again. The width is checked after it as
// after any code, as readers do: with a code size of 1 the first free code already needs the
// next width, which then grows right after that first code.
template <bool MsbFirst>
std::int32_t LzwCompressor::decodeCodes(DecodeRegion& r) {
    const CodeTable t{r.base, static_cast<CodeEntry*>(codeEntries_), dialect_ == LZW_DIALECT_TIFF ? 1u : 0u, firstCode_ - 1};
    DecodeState s{bitAccumulator_, bitCount_, codeWidth_, (1u << codeWidth_) - 1, nextCode_, maxCode_, 0, kCopy,
                  r.base + r.frozen, r.base + r.pos, nullptr, nullptr};
    std::uint32_t fill = 0;
    std::uint8_t* const target = r.base + r.target;
    std::uint8_t* const fast = r.base + r.fast;
    const std::uint8_t* const room = r.room ? r.base + r.room : nullptr;
    auto clearTable = [&] {
        s.width = initialCodeSize_ + 1u;
        s.mask = (1u << s.width) - 1;
        s.maxCode = (1u << s.width) - t.early;
        s.next = t.afterClear;
        s.pLength = kControlLength - 1;
        s.pMark = kCopy;
    };
    if (prefixCode_ >= 0) {
        s.pLength = previousLength_;
        s.pMark = previousMark_;
    } else {
        const std::uint32_t width = s.width;  // as it stands (data lacking a leading clear code)
        clearTable();
        s.width = width;
        s.mask = (1u << width) - 1;
    }

    s.ip = ioBuffer_ + bufferIndex_;
    const std::uint8_t* windowStart = s.ip;
    s.limit = s.ip + windowSize();
    std::int32_t result = 0;

    while (s.out < target) {
        // The common path takes over once no fill is pending.
        if (s.out < fast && fill != 0) fillCodes<MsbFirst>(s, t, fast, fill);
        if (s.out < fast && fill == 0) {
            s.pMark = kCopy;  // the common path keeps no marks
            fastCodes<MsbFirst>(s, t, fast);
        }
        if (s.out >= target) break;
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
                        result = in == Input::BlockEnd ? 1 : -1;
                        break;
                    }
                }
                if constexpr (MsbFirst)
                    s.acc |= static_cast<std::uint64_t>(*s.ip++) << (56 - s.bits);
                else
                    s.acc |= static_cast<std::uint64_t>(*s.ip++) << s.bits;
                s.bits += 8;
            }
            if (result != 0) break;
        }
        const std::uint32_t code = peekCode<MsbFirst>(s);
        if (room) {
            // In a caller's buffer: a string and the bytes written past it must fit.
            const std::uint32_t length = code < s.next ? t.entries[code].length() : s.pLength + 1;
            if (code <= s.next && length != kControlLength && length + 16 > static_cast<std::size_t>(room - s.out)) {
                result = 2;
                break;
            }
        }
        if (stringCode<MsbFirst, true>(s, t, code, &fill)) continue;
        flushFill(s, fill);
        dropCode<MsbFirst>(s);
        if (code == clearCode_) {
            clearTable();
            r.segment = static_cast<std::uint32_t>(s.out - r.base);
            continue;
        }
        if (code == clearCode_ + 1) {
            failed_ = 1;  // the end code
            break;
        }
        // A code not yet defined; after a clear code anything but a literal.
        result = -1;
        break;
    }
    flushFill(s, fill);
    if (result == 0 && !failed_) {
        // An end code right after the bytes asked for ends the data now, so that nothing need be
        // kept for a further call.
        if (s.limit - s.ip >= 8) takeWord<MsbFirst>(s);
        if (s.bits >= s.width && peekCode<MsbFirst>(s) == clearCode_ + 1) {
            dropCode<MsbFirst>(s);
            failed_ = 1;
        }
    }
    bufferIndex_ = static_cast<std::uint32_t>(s.ip - ioBuffer_);
    if (subBlocks_) blockRemaining_ -= static_cast<std::int32_t>(s.ip - windowStart);
    // Between calls the state after a clear code is kept as the toolkit's other code keeps it.
    const bool fresh = s.next == t.afterClear;
    if (fresh) {
        s.next = firstCode_;
        s.maxCode = (1u << s.width) - t.early;
    }
    previousLength_ = s.pLength;
    previousMark_ = s.pMark;
    bitAccumulator_ = s.acc;
    bitCount_ = s.bits;
    codeWidth_ = s.width;
    nextCode_ = s.next;
    maxCode_ = s.maxCode;
    prefixCode_ = fresh ? -1 : 0;
    r.frozen = static_cast<std::uint32_t>(s.frozenEnd - r.base);
    r.pos = static_cast<std::uint32_t>(s.out - r.base);
    return result;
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
    if (!codeEntries_ || dialect_ == -1) return -1;
    auto run = [&](DecodeRegion& r) { return dialect_ == LZW_DIALECT_TIFF ? decodeCodes<true>(r) : decodeCodes<false>(r); };
    std::int32_t produced = 0;
    const std::uint8_t* keepFrom = nullptr;  // strings decoded straight into buffer
    const std::uint8_t* keepTo = nullptr;
    // Hands over from the history what is decoded there and fits.
    auto handOver = [&] {
        const std::uint32_t n = std::min<std::uint32_t>(historyEnd_ - historyNext_, static_cast<std::uint32_t>(count - produced));
        std::memcpy(buffer + produced, history_ + historyNext_, n);
        historyNext_ += n;
        produced += static_cast<std::int32_t>(n);
    };
    for (;;) {
        // Hand over what is decoded, then decode a further run.
        handOver();
        if (produced == count || failed_) break;
        const std::uint32_t left = static_cast<std::uint32_t>(count - produced);
        if (!keepFrom && left >= kDirectSize && prefixCode_ < 0) {
            // A large piece from a fresh table: decoded straight into the buffer, but for its
            // last bytes, which the history takes so that no string runs past the buffer.
            resetHistory();
            DecodeRegion r{buffer + produced, 0, left, left - kRunSlack, left, 0, 0};
            const std::int32_t status = run(r);
            if (status < 0) return -1;
            const bool full = nextCode_ >= kMaxCodes;
            keepFrom = r.base + r.segment;
            keepTo = r.base + (full ? r.frozen : r.pos);
            produced += static_cast<std::int32_t>(r.pos);
            // Strings go on in the history from a copy of the last one, whose end the next
            // entry reaches.
            if (prefixCode_ >= 0 && !full) {
                if (!reserveHistory(kHistoryBase + previousLength_ + kRunSize + kRunSlack)) return -1;
                std::memcpy(history_ + kHistoryBase, r.base + r.pos - previousLength_, previousLength_);
                historyNext_ = historyEnd_ = kHistoryBase + previousLength_;
            }
            if (status == 1) break;  // the end of a GIF sub-block
            continue;
        }
        compactHistory();
        const std::uint32_t piece = std::min<std::uint32_t>(left, kRunSize);
        if (!reserveHistory(historyEnd_ + piece + kRunSlack)) return -1;
        DecodeRegion r{history_, historyEnd_, historyEnd_ + piece, historyEnd_ + piece, 0, segmentStart_, frozenEnd_};
        const std::int32_t status = run(r);
        historyEnd_ = r.pos;
        segmentStart_ = r.segment;
        frozenEnd_ = r.frozen;
        if (status < 0) return -1;
        if (status > 0) {
            handOver();  // the end of a GIF sub-block: what it held, and no more
            break;
        }
    }
    if (keepFrom && !failed_ && !keepStrings(keepFrom, keepTo)) return -1;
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
    hashGeneration_ = 0;  // the slots are zero-filled: generation 0 is never used
    return true;
}

// Empties the string table: a clear code, or a new strip.
void LzwCompressor::clearHash() {
    hashGeneration_ += 1u << kKeyBits;
    if (hashGeneration_ == 0) {
        std::memset(hashSlots_, 0, kHashSize * sizeof(std::uint32_t));
        hashGeneration_ = 1u << kKeyBits;
    }
}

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
        spillCount_ = 0;
        // The data's first byte is the code size a reader starts from.
        putRaw(static_cast<std::uint8_t>(initialCodeSize_));
        putRaw(static_cast<std::uint8_t>(value));
        blockRemaining_ = value;
        putCode(clearCode_);
        // A reader takes the code after a clear code at the initial width, even when its first
        // free code already needs a wider one (code size 1).
        resetCodes();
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

// Where the string prev + c is looked for first: prev alone picks distinct slots for one byte;
// the byte, spread over all the bits, keeps the few byte values of differenced rows from crowding
// one part of the table.
inline std::uint32_t firstSlot(std::uint32_t prev, std::uint32_t c) {
    return (prev ^ (c * 0x2E5Bu)) & (kHashSize - 1);
}

// Probes from slot i on for the slot holding `want` (the generation and the key): 0 when it is
// found, with i at its slot, else not 0, with i at the empty slot where the string would go.
inline std::uint32_t probe(const std::uint32_t* slots, std::uint32_t want, std::uint32_t& i) {
    std::uint32_t x = slots[i] ^ want;
    while (x - 1u < kKeyMask) {  // the same generation, another key
        i = (i + 1) & (kHashSize - 1);
        x = slots[i] ^ want;
    }
    return x;
}

// After this many strings found in a row the TIFF loop takes the strings to be long.
constexpr std::uint32_t kLongRun = 6;

}  // namespace

// The coding loop, the code state in locals. TIFF: every byte writes its slot (a found string's
// slot with what it held), adds the code's bits (none when the string was found) and stores the
// oldest 32 pending bits, the output moving on only when 32 are ready, so that the loop does not
// branch on when a code word is complete, which with photographic data the processor cannot
// guess. Once strings come long they are followed by a tight loop of their own. GIF: the code
// bytes go one by one into the current sub-block, and the loop stops once it is full.
template <bool Tiff>
std::int32_t LzwCompressor::encodeBytes(const std::uint8_t* data, std::int32_t count) {
    const std::uint8_t* p = data;
    const std::uint8_t* const end = data + count;
    std::uint32_t* const slots = hashSlots_;
    std::uint16_t* const codes = hashCodes_;
    std::uint32_t generation = hashGeneration_;
    const std::uint32_t limit = Tiff ? kTiffCodeLimit : kGifCodeLimit;
    std::uint32_t next = nextCode_, width = codeWidth_, maxCode = maxCode_;
    std::uint64_t acc = bitAccumulator_;
    std::uint32_t bits = bitCount_;
    const bool checkLiteral = clearCode_ < 256;
    std::uint32_t prev;
    if (prefixCode_ >= 0) {
        prev = static_cast<std::uint32_t>(prefixCode_);
    } else {
        if (checkLiteral && *p >= clearCode_) return -1;
        prev = *p++;
    }
    std::int32_t result = 0;

    std::uint8_t* out = ioBuffer_ + bufferCount_;  // TIFF
    // TIFF: room for the word stored for every byte and for one more after a clear code.
    std::uint8_t* const outLimit = ioBuffer_ + kIoSize - 8;
    // TIFF: the next code count that needs attention, a wider code or the table full.
    std::uint32_t watch = width < kMaxWidth ? maxCode : limit + 1;
    std::uint32_t run = 0;  // TIFF: strings found in a row
    while (p < end) {
        if (Tiff && run >= kLongRun) {
            // Long strings (a page mostly of one value): the string is followed while it is
            // found, a branch the processor now guesses right, and the byte that ends it is
            // coded below.
            for (; p < end; ++p) {
                const std::uint32_t c = *p;
                if (checkLiteral && c >= clearCode_) break;
                std::uint32_t i = firstSlot(prev, c);
                if (probe(slots, generation | (c << 12) | prev, i) != 0) break;
                prev = codes[i];
            }
            run = 0;
            if (p == end) break;
        }
        const std::uint32_t c = *p++;
        if (checkLiteral && c >= clearCode_) {
            result = -1;
            break;
        }
        const std::uint32_t want = generation | (c << 12) | prev;
        std::uint32_t i = firstSlot(prev, c);
        const std::uint32_t miss = probe(slots, want, i) != 0 ? 1u : 0u;
        if constexpr (Tiff) {
            const std::uint32_t code = codes[i];
            const std::uint32_t shift = miss ? width : 0u;
            acc = (acc << shift) | (miss ? prev : 0u);
            bits += shift;
            slots[i] = want;
            codes[i] = static_cast<std::uint16_t>(miss ? next : code);
            next += miss;
            prev = miss ? c : code;
            run = miss ? 0u : run + 1;
            const std::uint32_t ready = bits >= 32 ? 32u : 0u;
            bits -= ready;
            const std::uint32_t word = __builtin_bswap32(static_cast<std::uint32_t>(acc >> bits));
            std::memcpy(out, &word, 4);
            out += ready >> 3;
            if (next >= watch) [[unlikely]] {
                if (next > limit) {
                    // The string just stored had no code to take: empty the table instead and
                    // write the clear code after the code written for it.
                    clearHash();
                    generation = hashGeneration_;
                    acc = (acc << width) | clearCode_;
                    bits += width;
                    if (bits >= 32) {
                        bits -= 32;
                        const std::uint32_t w = __builtin_bswap32(static_cast<std::uint32_t>(acc >> bits));
                        std::memcpy(out, &w, 4);
                        out += 4;
                    }
                    width = initialCodeSize_ + 1u;
                    maxCode = 1u << width;
                    next = firstCode_;
                } else {
                    ++width;  // the early change
                    maxCode <<= 1;
                }
                watch = width < kMaxWidth ? maxCode : limit + 1;
            }
            if (out > outLimit) [[unlikely]] {
                bufferCount_ = static_cast<std::uint32_t>(out - ioBuffer_);
                flushOutput();
                out = ioBuffer_ + bufferCount_;
            }
        } else {
            if (!miss) {
                prev = codes[i];
                continue;
            }
            acc |= std::uint64_t{prev} << bits;
            bits += width;
            for (; bits >= 8; bits -= 8, acc >>= 8) emitByte(static_cast<std::uint8_t>(acc));
            // A GIF reader adds an entry after every code but the first after a clear code,
            // and widens when its next free code reaches 1 << width.
            if (next >= maxCode && width < kMaxWidth) {
                ++width;
                maxCode <<= 1;
            }
            prev = c;
            if (next < limit) {
                slots[i] = want;
                codes[i] = static_cast<std::uint16_t>(next++);
            } else {
                clearHash();
                generation = hashGeneration_;
                acc |= std::uint64_t{clearCode_} << bits;
                bits += width;
                for (; bits >= 8; bits -= 8, acc >>= 8) emitByte(static_cast<std::uint8_t>(acc));
                width = initialCodeSize_ + 1u;
                maxCode = 1u << width;
                next = firstCode_;
            }
            if (spillCount_ > 0) break;  // the sub-block is full
        }
    }
    if constexpr (Tiff) bufferCount_ = static_cast<std::uint32_t>(out - ioBuffer_);
    prefixCode_ = static_cast<std::int32_t>(prev);
    nextCode_ = next;
    codeWidth_ = width;
    maxCode_ = maxCode;
    bitAccumulator_ = acc;
    bitCount_ = bits;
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
