// Code tables of the CCITT bilevel codecs (ITU-T T.4 and T.6), shared by the Group 3 and Group 4
// codecs: the run-length codes for encoding, the run decoding table (one lookup per code), the
// two-dimensional mode table and the bit-reversal table for FillOrder 2 data.
#pragma once

#include <array>
#include <cstdint>

namespace grx::ccitt {

// One code: its bits right-aligned in `bits`, `length` of them.
struct Code {
    std::uint16_t bits;
    std::uint8_t length;
};

// Terminating codes for runs 0..63 per colour.
extern const Code kWhiteTerminating[64];
extern const Code kBlackTerminating[64];
// Make-up codes for runs 64..1728 per colour, index run / 64 - 1.
extern const Code kWhiteMakeUp[27];
extern const Code kBlackMakeUp[27];
// Extended make-up codes for runs 1792..2560, the same for both colours, index (run - 1792) / 64.
extern const Code kExtendedMakeUp[13];

inline constexpr Code kEol{1, 12};

// Two-dimensional mode codes.
inline constexpr Code kPassCode{1, 4};        // 0001
inline constexpr Code kHorizontalCode{1, 3};  // 001
// Vertical codes for a1 - b1 = -3..+3, index offset + 3.
inline constexpr Code kVerticalCodes[7] = {
    {2, 7}, {2, 6}, {2, 3}, {1, 1}, {3, 3}, {3, 6}, {3, 7},
};

// Run decoding table: 4096 white entries indexed by the next 12 bits, then 8192 black entries
// indexed by the next 13 bits. Length 0 marks bits that begin no code.
struct RunEntry {
    std::uint16_t length;
    std::uint16_t value;
};
inline constexpr int kWhiteIndexBits = 12;
inline constexpr int kBlackIndexBits = 13;
inline constexpr int kWhiteEntries = 1 << kWhiteIndexBits;
inline constexpr int kRunTableEntries = kWhiteEntries + (1 << kBlackIndexBits);
// Values of the two entries that are not runs: the EOL code and twelve zero bits.
inline constexpr std::uint16_t kRunEol = 16384;
inline constexpr std::uint16_t kRunZeros = 16385;

// The process-wide run table. Every CCITT codec registers itself for its lifetime; the table is
// built on first use and freed when the last codec goes.
void codecCreated();
void codecDestroyed();
// Builds the table when absent; null when memory runs out.
const RunEntry* runTable();

// Two-dimensional modes as decoded from the next 7 bits, one 16-bit entry each: the code length
// in the low byte (0: no mode begins with these bits), the mode in the high byte as a signed
// value: -3..3 vertical with that a1 - b1, or one of these.
inline constexpr std::int8_t kModePass = 4;
inline constexpr std::int8_t kModeHorizontal = 5;
inline constexpr std::int8_t kModeInvalid = 6;
inline constexpr int modeLength(std::uint16_t entry) { return entry & 0xFF; }
inline constexpr int modeKind(std::uint16_t entry) { return static_cast<std::int8_t>(entry >> 8); }
extern const std::array<std::uint16_t, 128> kModeTable;

// Each byte with its bit order reversed.
extern const std::array<std::uint8_t, 256> kReversedBits;

}  // namespace grx::ccitt
