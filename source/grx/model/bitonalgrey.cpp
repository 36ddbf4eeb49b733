#include "source/grx/model/bitonalgrey.h"

#include <array>
#include <bit>
#include <cstring>

namespace grx {
namespace {

struct Tables {
    // Black pixels of the low half x 17 + those of the high half: four rows add up to
    // L x 17 + H with L, H <= 16, never carrying from one half into the other.
    std::array<std::uint16_t, 256> cell4;
    // Indexed by L x 17 + H: the grey of the left (high) cell in the high four bits.
    std::array<std::uint8_t, 289> grey4;
    std::array<std::uint8_t, 256> cell8;
    std::array<std::uint8_t, 65> grey8;
};

constexpr Tables makeTables() {
    Tables t{};
    // Grey of a 4 x 4 cell by its black pixels; 8 and 9 both give 7, so that 0 and 16 reach
    // the ends of the 16 levels.
    constexpr std::uint8_t g[17] = {15, 14, 13, 12, 11, 10, 9, 8, 7, 7, 6, 5, 4, 3, 2, 1, 0};
    for (int b = 0; b < 256; ++b) {
        int low = std::popcount(static_cast<unsigned>(b & 0x0F));
        int high = std::popcount(static_cast<unsigned>(b >> 4));
        t.cell4[b] = static_cast<std::uint16_t>(low * 17 + high);
        t.cell8[b] = static_cast<std::uint8_t>(low + high);
    }
    for (int l = 0; l <= 16; ++l)
        for (int h = 0; h <= 16; ++h) t.grey4[l * 17 + h] = static_cast<std::uint8_t>(g[h] * 16 + g[l]);
    for (int c = 0; c < 64; ++c) t.grey8[c] = static_cast<std::uint8_t>(255 - 4 * c);
    t.grey8[64] = 0;
    return t;
}

constexpr Tables kTables = makeTables();

}  // namespace

void bitonalToGrey4(std::uint8_t* dst, const std::uint8_t* src, std::int32_t rowBytes, std::int32_t pixels,
                    std::int32_t rows) {
    std::int32_t outBytes = (pixels + 1) / 2;
    for (std::int32_t group = 0; group + 4 <= rows; group += 4) {
        const std::uint8_t* s = src + static_cast<std::ptrdiff_t>(group) * rowBytes;
        for (std::int32_t k = 0; k < outBytes; ++k) {
            unsigned sum = kTables.cell4[s[k]] + kTables.cell4[s[k + rowBytes]] +
                           kTables.cell4[s[k + 2 * rowBytes]] + kTables.cell4[s[k + 3 * rowBytes]];
            *dst++ = kTables.grey4[sum];
        }
    }
}

void bitonalToGrey8(std::uint8_t* dst, const std::uint8_t* src, std::int32_t rowBytes, std::int32_t pixels,
                    std::int32_t rows) {
    for (std::int32_t group = 0; group + 8 <= rows; group += 8) {
        const std::uint8_t* s = src + static_cast<std::ptrdiff_t>(group) * rowBytes;
        std::int32_t k = 0;
        // Eight output bytes at a time: the black pixels of eight source bytes side by side,
        // counted within each byte of a 64-bit word and summed over the eight rows (at most 64, so
        // no byte carries into the next).
        for (; k + 8 <= pixels; k += 8) {
            std::uint64_t sum = 0;
            for (int r = 0; r < 8; ++r) {
                std::uint64_t v;
                std::memcpy(&v, s + k + static_cast<std::ptrdiff_t>(r) * rowBytes, sizeof v);
                v -= (v >> 1) & 0x5555555555555555ull;
                v = (v & 0x3333333333333333ull) + ((v >> 2) & 0x3333333333333333ull);
                sum += (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0Full;
            }
            std::uint8_t counts[8];
            std::memcpy(counts, &sum, sizeof counts);
            for (int b = 0; b < 8; ++b) *dst++ = kTables.grey8[counts[b]];
        }
        for (; k < pixels; ++k) {
            unsigned sum = 0;
            for (int r = 0; r < 8; ++r) sum += kTables.cell8[s[k + r * rowBytes]];
            *dst++ = kTables.grey8[sum];
        }
    }
}

}  // namespace grx
