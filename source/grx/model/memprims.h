// Bulk byte work of the toolkit: copy, fill, byte translation, inverting copy and red-blue swap.
// The pixel arrays, converters, codecs and accessors all use these.
//
// Counts of the plain primitives are 16-bit (0-65535, the most one block holds); 0 does nothing.
// Source and destination must not overlap unless the primitive says the destination may be the
// source. The huge variants take 32-bit counts for buffers larger than one block.
#pragma once

#include <cstdint>

namespace grx {

void copyMemory(void* destination, const void* source, std::uint16_t n);
void fillMemory(void* destination, std::uint8_t value, std::uint16_t n);
// destination[i] = table[source[i]]; the table has 256 entries; destination may be the source.
void translateBytes(void* destination, const void* source, std::uint16_t n,
                    const std::uint8_t* table);
// destination[i] = NOT source[i]; destination may be the source.
void invertCopy(void* destination, const void* source, std::uint16_t n);
// Exchanges bytes 0 and 2 of each of the n / 3 three-byte pixels in place (RGB <-> BGR); the
// n mod 3 bytes left over are untouched.
void swapRedBlue(void* buffer, std::uint16_t n);

// copyMemory and invertCopy for buffers of any size (the address space is flat).
void hugeCopy(void* destination, const void* source, std::uint32_t n);
void hugeInvertCopy(void* destination, const void* source, std::uint32_t n);

}  // namespace grx
