/*
 * Reduces pairs of 16-bit numbers by their common divisor and expands packed 4-bit pixels by table
 * lookup; the tables are built on the first non-empty unpack and only read afterwards.
 */
#include "source/grx/model/utils.h"

#include <array>
#include <cstring>

namespace grx {

std::int16_t gcd(std::int16_t x, std::int16_t y) {
    if (x <= 0 || y <= 0) return 1;
    unsigned a = static_cast<unsigned>(x), b = static_cast<unsigned>(y);
    int shift = 0;
    while (((a | b) & 1u) == 0) {
        a >>= 1;
        b >>= 1;
        ++shift;
    }
    while ((a & 1u) == 0) a >>= 1;
    // a is odd from here on, and the factors of two common to both values are kept in shift. For
    // gcd(12, 18), shift is 1, a becomes 3, b goes 9, 6, 3, 0, and 3 << 1 gives 6.
    while (b != 0) {
        while ((b & 1u) == 0) b >>= 1;
        if (a > b) {
            unsigned t = a;
            a = b;
            b = t;
        }
        b -= a;
    }
    return static_cast<std::int16_t>(a << shift);
}

namespace {

struct PairTables {
    // [scaled][highFirst][byte] -> the two output bytes in order
    std::array<std::array<std::array<std::array<std::uint8_t, 2>, 256>, 2>, 2> t{};
    PairTables() {
        for (int s = 0; s < 2; ++s)
            for (int h = 0; h < 2; ++h)
                for (int b = 0; b < 256; ++b) {
                    // The largest result is 15 * 16 + 15 = 255, so the cast loses nothing.
                    auto map = [s](int v) { return static_cast<std::uint8_t>(s && v ? v * 16 + 15 : v); };
                    int hi = b >> 4, lo = b & 15;
                    t[s][h][b] = h ? std::array<std::uint8_t, 2>{map(hi), map(lo)}
                                   : std::array<std::uint8_t, 2>{map(lo), map(hi)};
                }
    }
};

const PairTables& tables() {
    static const PairTables tables;
    return tables;
}

}  // namespace

// Reads (pixelCount + 1) / 2 source bytes. It cannot expand in place: writing the first pair would
// overwrite src[1] before it is read.
void unpackPixels(std::uint8_t* dst, const std::uint8_t* src, std::int32_t pixelCount, bool scaled,
                  bool highFirst) {
    if (pixelCount <= 0) return;
    const auto& t = tables().t[scaled][highFirst];
    std::int32_t pairs = pixelCount / 2;
    std::int32_t i = 0;
    for (; i + 8 <= pairs; i += 8)
        for (int k = 0; k < 8; ++k) std::memcpy(dst + 2 * (i + k), t[src[i + k]].data(), 2);
    for (; i < pairs; ++i) std::memcpy(dst + 2 * i, t[src[i]].data(), 2);
    if (pixelCount & 1) {
        int v = src[pairs] >> 4;
        dst[2 * pairs] = static_cast<std::uint8_t>(scaled ? v * 16 + 15 : v);
    }
}

}  // namespace grx
