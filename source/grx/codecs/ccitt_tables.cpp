/*
 * Holds the run-length codes as readable bit strings and derives the decoders' lookup tables from
 * them. Encoders index the code arrays directly, while decoders call runTable, which spreads the
 * same codes over a white and a black part so that one index finds a whole code. That table is
 * shared: it is built on the first request and freed when the count of live codecs falls to zero,
 * so its pointer may be used only while a codec is registered. The mode and bit-reversal tables
 * need no such care, being constants computed at compile time.
 */
#include "source/grx/codecs/ccitt_tables.h"

#include <utility>

#include "platform/kernel/memory.h"

namespace grx::ccitt {
namespace {

// A code written as its bit string, as the T.4 tables print it.
constexpr Code C(const char* s) {
    // Leading zeros survive only in the length: "0111" passes through 0, 1, 3 and 7 and ends as
    // bits 7, length 4.
    Code c{0, 0};
    for (; *s; ++s) {
        c.bits = static_cast<std::uint16_t>((c.bits << 1) | (*s == '1' ? 1 : 0));
        ++c.length;
    }
    return c;
}

}  // namespace

// Entry 0 is a real code. It closes a run that is an exact multiple of 64, and it opens a row
// whose first pixel is black.
const Code kWhiteTerminating[64] = {
    C("00110101"), C("000111"),   C("0111"),     C("1000"),     C("1011"),     C("1100"),
    C("1110"),     C("1111"),     C("10011"),    C("10100"),    C("00111"),    C("01000"),
    C("001000"),   C("000011"),   C("110100"),   C("110101"),   C("101010"),   C("101011"),
    C("0100111"),  C("0001100"),  C("0001000"),  C("0010111"),  C("0000011"),  C("0000100"),
    C("0101000"),  C("0101011"),  C("0010011"),  C("0100100"),  C("0011000"),  C("00000010"),
    C("00000011"), C("00011010"), C("00011011"), C("00010010"), C("00010011"), C("00010100"),
    C("00010101"), C("00010110"), C("00010111"), C("00101000"), C("00101001"), C("00101010"),
    C("00101011"), C("00101100"), C("00101101"), C("00000100"), C("00000101"), C("00001010"),
    C("00001011"), C("01010010"), C("01010011"), C("01010100"), C("01010101"), C("00100100"),
    C("00100101"), C("01011000"), C("01011001"), C("01011010"), C("01011011"), C("01001010"),
    C("01001011"), C("00110010"), C("00110011"), C("00110100"),
};

const Code kBlackTerminating[64] = {
    C("0000110111"),   C("010"),          C("11"),           C("10"),
    C("011"),          C("0011"),         C("0010"),         C("00011"),
    C("000101"),       C("000100"),       C("0000100"),      C("0000101"),
    C("0000111"),      C("00000100"),     C("00000111"),     C("000011000"),
    C("0000010111"),   C("0000011000"),   C("0000001000"),   C("00001100111"),
    C("00001101000"),  C("00001101100"),  C("00000110111"),  C("00000101000"),
    C("00000010111"),  C("00000011000"),  C("000011001010"), C("000011001011"),
    C("000011001100"), C("000011001101"), C("000001101000"), C("000001101001"),
    C("000001101010"), C("000001101011"), C("000011010010"), C("000011010011"),
    C("000011010100"), C("000011010101"), C("000011010110"), C("000011010111"),
    C("000001101100"), C("000001101101"), C("000011011010"), C("000011011011"),
    C("000001010100"), C("000001010101"), C("000001010110"), C("000001010111"),
    C("000001100100"), C("000001100101"), C("000001010010"), C("000001010011"),
    C("000000100100"), C("000000110111"), C("000000111000"), C("000000100111"),
    C("000000101000"), C("000001011000"), C("000001011001"), C("000000101011"),
    C("000000101100"), C("000001011010"), C("000001100110"), C("000001100111"),
};

const Code kWhiteMakeUp[27] = {
    C("11011"),     C("10010"),     C("010111"),    C("0110111"),   C("00110110"),
    C("00110111"),  C("01100100"),  C("01100101"),  C("01101000"),  C("01100111"),
    C("011001100"), C("011001101"), C("011010010"), C("011010011"), C("011010100"),
    C("011010101"), C("011010110"), C("011010111"), C("011011000"), C("011011001"),
    C("011011010"), C("011011011"), C("010011000"), C("010011001"), C("010011010"),
    C("011000"),    C("010011011"),
};

// The longest codes here have 13 bits, which is why the black part of the run table needs one
// index bit more than the white part.
const Code kBlackMakeUp[27] = {
    C("0000001111"),    C("000011001000"),  C("000011001001"),  C("000001011011"),
    C("000000110011"),  C("000000110100"),  C("000000110101"),  C("0000001101100"),
    C("0000001101101"), C("0000001001010"), C("0000001001011"), C("0000001001100"),
    C("0000001001101"), C("0000001110010"), C("0000001110011"), C("0000001110100"),
    C("0000001110101"), C("0000001110110"), C("0000001110111"), C("0000001010010"),
    C("0000001010011"), C("0000001010100"), C("0000001010101"), C("0000001011010"),
    C("0000001011011"), C("0000001100100"), C("0000001100101"),
};

// The last entry, for 2560, is the one putRun repeats for longer runs.
const Code kExtendedMakeUp[13] = {
    C("00000001000"),  C("00000001100"),  C("00000001101"),  C("000000010010"),
    C("000000010011"), C("000000010100"), C("000000010101"), C("000000010110"),
    C("000000010111"), C("000000011100"), C("000000011101"), C("000000011110"),
    C("000000011111"),
};

namespace {

long liveCodecs = 0;
RunEntry* table = nullptr;

// Fills every index that starts with the code, whatever bits follow it. White run 2 is "0111", so
// with 12 index bits spare is 8, first is 7 << 8 = 1792, and entries 1792 to 2047 all get length 4
// and value 2. The code must not be longer than indexBits, or the shifts would be negative.
void enter(RunEntry* part, int indexBits, Code code, std::uint16_t value) {
    int spare = indexBits - code.length;
    std::uint32_t first = static_cast<std::uint32_t>(code.bits) << spare;
    std::uint32_t count = 1u << spare;
    for (std::uint32_t i = 0; i < count; ++i) part[first + i] = {code.length, value};
}

// No code is the beginning of another within a colour, so the ranges written here do not overlap
// and the order of the loops does not matter.
void enterColour(RunEntry* part, int indexBits, const Code* terminating, const Code* makeUp) {
    for (int run = 0; run < 64; ++run)
        enter(part, indexBits, terminating[run], static_cast<std::uint16_t>(run));
    for (int i = 0; i < 27; ++i)
        enter(part, indexBits, makeUp[i], static_cast<std::uint16_t>(64 * (i + 1)));
    for (int i = 0; i < 13; ++i)
        enter(part, indexBits, kExtendedMakeUp[i], static_cast<std::uint16_t>(1792 + 64 * i));
    // Both special values lie above the largest run, 2560, so readRun can reject them with one
    // comparison. In the black part each covers two entries: 0 and 1 for the zeros, 2 and 3 for
    // the EOL.
    enter(part, indexBits, kEol, kRunEol);
    enter(part, indexBits, Code{0, 12}, kRunZeros);
}

}  // namespace

void codecCreated() { ++liveCodecs; }

void codecDestroyed() {
    if (--liveCodecs <= 0) {
        liveCodecs = 0;
        plat::GlobalFree(table);
        // Cleared so that a codec created later makes runTable build a new table instead of
        // returning freed memory.
        table = nullptr;
    }
}

const RunEntry* runTable() {
    if (table) return table;
    // Only entries that some code covers are written below. readRun takes length 0 as "no code",
    // so the remaining entries depend on the block arriving zeroed.
    auto* t = static_cast<RunEntry*>(plat::GlobalAlloc(sizeof(RunEntry) * kRunTableEntries));
    if (!t) return nullptr;
    enterColour(t, kWhiteIndexBits, kWhiteTerminating, kWhiteMakeUp);
    enterColour(t + kWhiteEntries, kBlackIndexBits, kBlackTerminating, kBlackMakeUp);
    // Set only when both parts are filled; after a failed allocation it stays null and the next
    // call tries again.
    table = t;
    return table;
}

namespace {

// The cast to eight bits keeps a negative kind inside the high byte: length 7 with kind -3 gives
// 0xFD07, and modeKind turns 0xFD back into -3.
constexpr std::uint16_t modeEntry(int length, int kind) {
    return static_cast<std::uint16_t>((static_cast<std::uint8_t>(kind) << 8) | length);
}

// Compares the leading bits with each mode code. For 0110000 (48) the pass, horizontal and
// negative offsets fail, as does offset 0; then 48 >> 4 = 3 matches the code for +1, giving
// 0x0103.
constexpr std::uint16_t modeFor(unsigned bits7) {
    if ((bits7 >> 3) == kPassCode.bits) return modeEntry(kPassCode.length, kModePass);
    if ((bits7 >> 4) == kHorizontalCode.bits) return modeEntry(kHorizontalCode.length, kModeHorizontal);
    for (int offset = -3; offset <= 3; ++offset) {
        const Code& c = kVerticalCodes[offset + 3];
        if ((bits7 >> (7 - c.length)) == c.bits) return modeEntry(c.length, offset);
    }
    // Reached only for the indexes 0 and 1, six zero bits followed by either bit.
    return modeEntry(0, kModeInvalid);
}

template <std::size_t... I>
constexpr auto modeTable(std::index_sequence<I...>) {
    return std::array<std::uint16_t, sizeof...(I)>{modeFor(I)...};
}

// Bit i moves to bit 7 - i, so 0x06 becomes 0x60.
constexpr std::uint8_t reversed(unsigned b) {
    unsigned r = 0;
    for (int i = 0; i < 8; ++i) r |= ((b >> i) & 1u) << (7 - i);
    return static_cast<std::uint8_t>(r);
}

template <std::size_t... I>
constexpr auto reversedTable(std::index_sequence<I...>) {
    return std::array<std::uint8_t, sizeof...(I)>{reversed(I)...};
}

}  // namespace

// Seven index bits are enough because the longest mode code has seven.
const std::array<std::uint16_t, 128> kModeTable = modeTable(std::make_index_sequence<128>{});
const std::array<std::uint8_t, 256> kReversedBits = reversedTable(std::make_index_sequence<256>{});

}  // namespace grx::ccitt
