#include "source/grx/codecs/g4.h"

#include <algorithm>
#include <cstring>

#include "platform/kernel/memory.h"

namespace grx {

G4Compressor::G4Compressor(RWStream* stream, const CcittParams* params)
    : G3Compressor(stream, params), K_(params ? params->K : 0) {
    // A decoded row's list holds at most three entries a position (recordDecoded) plus the end
    // marks; the white row three marks.
    const std::size_t perList = 3 * static_cast<std::size_t>(width_) + 4;
    changeLists_ = static_cast<std::int32_t*>(
        plat::GlobalAlloc(sizeof(std::int32_t) * (2 * perList + 3)));
    if (changeLists_) {
        lists_[0].pos = changeLists_;
        lists_[1].pos = changeLists_ + perList;
        whiteRow_.pos = changeLists_ + 2 * perList;
        whiteRow_.pos[0] = whiteRow_.pos[1] = whiteRow_.pos[2] = width_;
        whiteRow_.count = 1;
    }
    lastRow_ = &whiteRow_;
}

G4Compressor::~G4Compressor() {
    // An image that ended before all its rows were encoded still gets its codes written, so the
    // rows that were encoded are not lost.
    if (encoding_ && changeLists_) {
        if (options_ & CCITT_T6_EOFB) {
            putEol(false, -1);
            putEol(false, -1);
        }
        finishOutput();
    }
    plat::GlobalFree(changeLists_);
}

// After a vertical mode the colour changes, so b1 moves to the other parity: one entry back when
// that one still lies right of a0, else one forward. Entries further back lie left of the old a0.
static inline std::int32_t nextB1Index(const std::int32_t* ref, std::int32_t j, std::int32_t a0) {
    return j > 0 && ref[j - 1] > a0 ? j - 1 : j + 1;
}

void G4Compressor::resetRows() { lastRow_ = &whiteRow_; }

void G4Compressor::nextRow(Changes*& reference, Changes*& current) {
    reference = lastRow_;
    current = lastRow_ == &lists_[0] ? &lists_[1] : &lists_[0];
}

int G4Compressor::readTag(Bits& b) {
    if (b.count < 1) {
        b = topUp(b);
        if (b.count < 1) return -1;
    }
    lineState_ = (b.acc >> 63) ? kNextRow1D : kNextRow2D;
    drop(b, 1);
    return 0;
}

Status G4Compressor::beginInput() {
    if (options_ & CCITT_EOL) {
        // A strip must begin with a one-dimensional row.
        if (skipToEol(in_) < 0 || readTag(in_) < 0 || lineState_ != kNextRow1D) return -1;
    } else {
        lineState_ = kNextRow2D;
    }
    resetRows();
    return 0;
}

Status G4Compressor::startDecode() {
    if (!changeLists_) return -1;
    if (!inputReady_) {
        Status s = setUpInput();
        if (s != 0) {
            inputReady_ = false;
            return s;
        }
        // Read from startDecode, T.6 data need not end with the end-of-facsimile block.
        options_ = static_cast<std::uint16_t>(options_ & ~CCITT_T6_EOFB);
    }
    return stream_->seek(streamPosition_, 0) == -1 ? Status(-1) : Status(0);
}

Status G4Compressor::restartDecode(std::int32_t offset) {
    if (!changeLists_) return -1;
    return G3Compressor::restartDecode(offset);
}

std::int32_t G4Compressor::decodeRow2D(std::uint8_t* row, const Changes& reference,
                                       Changes* changes) {
    Bits b = in_;
    const std::int32_t width = width_;
    const std::int32_t* ref = reference.pos;
    // Not aliased by the codec's own fields, which may then stay in registers across the pushes.
    std::int32_t* __restrict out = changes->pos;
    std::int32_t n = 0;
    // Zero-length runs stay in the list (see recordDecoded); it is painted once it is whole.
    auto push = [&](std::int32_t x) { recordDecoded(out, n, x); };
    std::int32_t a0 = -1;  // the imaginary white pixel before the row
    std::int32_t j = 0;    // index of b1 in the reference list; its parity is the colour
    while (a0 < width) {
        // The reference list ends with width at both parities, so this stops inside it.
        while (ref[j] <= a0) j += 2;
        if (b.count < 7) b = topUp(b);
        const std::uint16_t m = ccitt::kModeTable[b.acc >> 57];
        const int length = ccitt::modeLength(m), kind = ccitt::modeKind(m);
        if (length == 0 || length > b.count) return kRowBadMode;
        drop(b, length);
        if (kind <= 3) {  // vertical
            std::int32_t a1 = ref[j] + kind;
            // A change left of the last one; one at a0 itself ends a run of length 0.
            if (a1 < std::max(a0, 0)) return kRowBadMode;
            if (a1 > width) a1 = width;
            if (a1 < width) push(a1);
            a0 = a1;
            j = nextB1Index(ref, j, a0);
        } else if (kind == ccitt::kModeHorizontal) {
            const int colour = j & 1;
            const std::int32_t r1 = readRun(b, colour);
            if (r1 < 0) return kRowBadMode;
            const std::int32_t r2 = readRun(b, colour ^ 1);
            if (r2 < 0) return kRowBadMode;
            const std::int32_t a1 = std::min(std::max(a0, 0) + r1, width);
            const std::int32_t a2 = std::min(a1 + r2, width);
            if (a1 < width) push(a1);
            if (a2 < width) push(a2);
            a0 = a2;
        } else {  // pass
            a0 = ref[j + 1];
        }
    }
    changes->count = n;
    closeChanges(changes);
    paintChanges(row, changes->pos, changes->count);
    in_ = b;
    return 0;
}

std::int32_t G4Compressor::decode(std::uint8_t* buffer, std::int32_t count) {
    if (count <= 0) return 0;
    if (!buffer || !inputReady_ || !changeLists_) return -1;
    const std::int64_t rb = rowBytes();
    if (rb == 0) return zeroRest(buffer, 0, count);
    const bool t4 = options_ & CCITT_EOL;
    std::int64_t produced = 0, zeroed = 0;
    while (produced + rb <= count && !inputEnded_) {
        Changes *reference, *current;
        nextRow(reference, current);
        std::uint8_t* row = buffer + produced;
        zeroed = zeroRow(row, produced, rb);
        std::int32_t r = t4 && lineState_ == kNextRow1D ? decodeRow1D(row, current)
                                                        : decodeRow2D(row, *reference, current);
        if (r != 0) break;
        lastRow_ = current;
        produced += rb;
        // A strip may end without an EOL after its last row.
        if (t4 && (skipToEol(in_) < 0 || readTag(in_) < 0)) inputEnded_ = true;
    }
    if (!t4 && (options_ & CCITT_T6_EOFB) && produced == count) {
        // Step over the end-of-facsimile block. A strip whose rows are all there is accepted
        // without it, as some writers leave it out.
        Bits b = in_;
        if (skipToEol(b) == 0 && skipToEol(b) == 0) {
            alignToByte(b);
            in_ = b;
        }
    }
    zeroRest(buffer, zeroed, count);
    return static_cast<std::int32_t>(produced);
}

bool G4Compressor::encodeRow2D(const std::uint8_t* row, const Changes& reference,
                               Changes* changes) {
    const std::int32_t width = width_;
    const std::int32_t* ref = reference.pos;
    std::int32_t a0 = -1;
    int colour = 0;
    std::int32_t j = 0;
    changes->count = 0;
    while (a0 < width) {
        const std::int32_t a1 = findChange(row, std::max(a0, 0), width, colour);
        while (ref[j] <= a0) j += 2;
        const std::int32_t b1 = ref[j], b2 = ref[j + 1];
        if (b2 < a1) {
            if (!putCode(ccitt::kPassCode)) return false;
            a0 = b2;
        } else if (a1 - b1 >= -3 && a1 - b1 <= 3) {
            if (!putCode(ccitt::kVerticalCodes[a1 - b1 + 3])) return false;
            if (a1 < width) record(changes, a1);
            a0 = a1;
            colour ^= 1;
            j = nextB1Index(ref, j, a0);
        } else {
            const std::int32_t a2 = findChange(row, a1, width, colour ^ 1);
            if (!putCode(ccitt::kHorizontalCode) || !putRun(a1 - std::max(a0, 0), colour) ||
                !putRun(a2 - a1, colour ^ 1))
                return false;
            if (a1 < width) record(changes, a1);
            if (a2 < width) record(changes, a2);
            a0 = a2;
        }
    }
    closeChanges(changes);
    return true;
}

Status G4Compressor::startEncode() {
    if (!changeLists_) return -1;
    // T.6: one code stream for the whole image. T.4: every strip decodes on its own.
    if ((options_ & CCITT_EOL) || !outputStarted_) {
        G3Compressor::startEncode();
        resetRows();
        lineState_ = 0;
        outputStarted_ = true;
    }
    return 0;
}

std::int32_t G4Compressor::encode(const std::uint8_t* buffer, std::int32_t count) {
    if (!buffer || count < rowBytes() || !changeLists_ || !outputStarted_) return -1;
    const std::int64_t before = pixelBits_;
    Changes *reference, *current;
    nextRow(reference, current);
    bool ok;
    if (options_ & CCITT_EOL) {
        const bool oneD = oneDimensional(lineState_);
        ++lineState_;
        ok = putEol(options_ & CCITT_ALIGN_EOL, oneD ? 1 : 0) &&
             (oneD ? encodeRow1D(buffer, current) : encodeRow2D(buffer, *reference, current));
    } else {
        ok = encodeRow2D(buffer, *reference, current);
    }
    if (!ok) return -1;
    lastRow_ = current;
    encoding_ = true;
    pixelBits_ += width_;
    ++rowsEncoded_;
    return static_cast<std::int32_t>((pixelBits_ - before + 7) / 8);
}

Status G4Compressor::endEncode() {
    if (options_ & CCITT_EOL) {
        const bool aligned = options_ & CCITT_ALIGN_EOL;
        encoding_ = false;
        if (!putEol(aligned, 1)) return -1;
        if ((options_ & CCITT_END_OF_PAGE) && rowsEncoded_ == rows_)
            for (int i = 0; i < 5; ++i)
                if (!putEol(aligned, 1)) return -1;
        return finishOutput() ? Status(0) : Status(-1);
    }
    if (options_ & CCITT_T6_EOFB) {
        if (rowsEncoded_ < rows_) return 1;  // more rows follow in this code stream
        encoding_ = false;
        if (!putEol(false, -1) || !putEol(false, -1)) return -1;
        return finishOutput() ? Status(0) : Status(-1);
    }
    return 0;
}

}  // namespace grx
