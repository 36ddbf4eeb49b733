#include "source/grx/model/blit.h"

#include <utility>

#include "source/grx/model/memprims.h"

namespace grx {

namespace {

using Byte = std::uint8_t;

// Bits from offset k to the end of a byte, and the first k + 1 bits of a byte.
constexpr Byte kLeftMask[8] = {0xFF, 0x7F, 0x3F, 0x1F, 0x0F, 0x07, 0x03, 0x01};
constexpr Byte kRightMask[8] = {0x80, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE, 0xFF};

template <int C>
inline Byte op(Byte s, Byte d) {
    return static_cast<Byte>(rasterOp(C, s, d));
}

// The shape of one row: destination bytes touched, source bytes of the run, and the shift that
// lines source bits up with destination bits.
struct Row {
    Byte* d;
    const Byte* s;
    std::int32_t dBytes;  // bytes of the destination run
    std::int32_t sBytes;  // bytes of the source run: nothing at or beyond s + sBytes is read
    int shift;            // |source offset - destination offset|
    Byte firstMask;
    Byte lastMask;
};

// Families: the source byte that lines up with destination byte j.
enum Family { kEqual = 0, kSourceAhead = 1, kSourceBehind = 2 };

// The source byte that lines up with the first or last destination byte j. A neighbour outside
// the run is never read: its bits are masked off anyway.
template <int F>
inline Byte fetchEdge(const Row& r, std::int32_t j) {
    if constexpr (F == kEqual) {
        return r.s[j];
    } else if constexpr (F == kSourceAhead) {
        Byte next = j + 1 < r.sBytes ? r.s[j + 1] : 0;
        return static_cast<Byte>((r.s[j] << r.shift) | (next >> (8 - r.shift)));
    } else {
        Byte here = j < r.sBytes ? r.s[j] : 0;
        Byte previous = j >= 1 ? r.s[j - 1] : 0;
        return static_cast<Byte>((here >> r.shift) | (previous << (8 - r.shift)));
    }
}

inline Byte merge(Byte old, Byte result, Byte mask) {
    return static_cast<Byte>((old & ~mask) | (result & mask));
}

template <int C, int F>
void blitRow(const Row& r) {
    if (r.dBytes == 1) {
        r.d[0] = merge(r.d[0], op<C>(fetchEdge<F>(r, 0), r.d[0]), r.firstMask & r.lastMask);
        return;
    }
    r.d[0] = merge(r.d[0], op<C>(fetchEdge<F>(r, 0), r.d[0]), r.firstMask);
    const std::int32_t last = r.dBytes - 1;
    if constexpr (F == kEqual && (C == ROP_COPY || C == ROP_INVERT_COPY)) {
        if (last > 1) {
            if constexpr (C == ROP_COPY)
                hugeCopy(r.d + 1, r.s + 1, static_cast<std::uint32_t>(last - 1));
            else
                hugeInvertCopy(r.d + 1, r.s + 1, static_cast<std::uint32_t>(last - 1));
        }
    } else {
        // Locals, so that stores through the byte pointer need not reload the row description.
        Byte* const d = r.d;
        const Byte* const s = r.s;
        const int shift = r.shift;
        for (std::int32_t j = 1; j < last; ++j) {
            Byte v;
            if constexpr (F == kEqual)
                v = s[j];
            else if constexpr (F == kSourceAhead)
                v = static_cast<Byte>((s[j] << shift) | (s[j + 1] >> (8 - shift)));
            else
                v = static_cast<Byte>((s[j] >> shift) | (s[j - 1] << (8 - shift)));
            d[j] = op<C>(v, d[j]);
        }
    }
    r.d[last] = merge(r.d[last], op<C>(fetchEdge<F>(r, last), r.d[last]), r.lastMask);
}

using RowFunction = void (*)(const Row&);

template <int F, int... C>
constexpr void fillFamily(RowFunction (&table)[16], std::integer_sequence<int, C...>) {
    ((table[C] = &blitRow<C, F>), ...);
}

struct RowTable {
    RowFunction f[3][16] = {};
    constexpr RowTable() {
        fillFamily<kEqual>(f[kEqual], std::make_integer_sequence<int, 16>{});
        fillFamily<kSourceAhead>(f[kSourceAhead], std::make_integer_sequence<int, 16>{});
        fillFamily<kSourceBehind>(f[kSourceBehind], std::make_integer_sequence<int, 16>{});
    }
};

constexpr RowTable kRows;

}  // namespace

void bitBltRect(std::uint8_t* destination, std::int32_t destinationOffset,
                std::int32_t destinationStep, const std::uint8_t* source,
                std::int32_t sourceOffset, std::int32_t sourceStep, std::int32_t n,
                std::int32_t rows, int code) {
    code &= 15;
    if (code == ROP_KEEP || n <= 0 || rows <= 0 || destinationOffset < 0 || sourceOffset < 0)
        return;
    destination += destinationOffset >> 3;
    source += sourceOffset >> 3;
    const int dOff = destinationOffset & 7;
    const int sOff = sourceOffset & 7;
    // Wide arithmetic: a run of up to 2^31 bits never wraps the byte counts.
    const std::int64_t dEnd = static_cast<std::int64_t>(dOff) + n;
    const std::int64_t sEnd = static_cast<std::int64_t>(sOff) + n;
    Row r{};
    r.dBytes = static_cast<std::int32_t>((dEnd + 7) >> 3);
    r.sBytes = static_cast<std::int32_t>((sEnd + 7) >> 3);
    r.firstMask = kLeftMask[dOff];
    r.lastMask = kRightMask[(dEnd - 1) & 7];
    int family = kEqual;
    if (sOff > dOff) {
        family = kSourceAhead;
        r.shift = sOff - dOff;
    } else if (sOff < dOff) {
        family = kSourceBehind;
        r.shift = dOff - sOff;
    }
    const RowFunction row = kRows.f[family][code];
    r.d = destination;
    r.s = source;
    for (std::int32_t i = 0; i < rows; ++i) {
        row(r);
        if (i + 1 < rows) {
            r.d += destinationStep;
            r.s += sourceStep;
        }
    }
}

void bitBlt(std::uint8_t* destination, std::int32_t destinationOffset, const std::uint8_t* source,
            std::int32_t sourceOffset, std::int32_t n, int code) {
    bitBltRect(destination, destinationOffset, 0, source, sourceOffset, 0, n, 1, code);
}

}  // namespace grx
