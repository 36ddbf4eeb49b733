#include "source/grx/model/memprims.h"

#include <cstring>

namespace grx {

namespace {

// Byte-loop semantics, four bytes per step: the destination may be the source.
void invertBytes(std::uint8_t* d, const std::uint8_t* s, std::uint32_t n) {
    std::uint32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        std::uint32_t w;
        std::memcpy(&w, s + i, 4);
        w = ~w;
        std::memcpy(d + i, &w, 4);
    }
    for (; i < n; ++i) d[i] = static_cast<std::uint8_t>(~s[i]);
}

}  // namespace

void copyMemory(void* destination, const void* source, std::uint16_t n) {
    hugeCopy(destination, source, n);
}

void fillMemory(void* destination, std::uint8_t value, std::uint16_t n) {
    if (n) std::memset(destination, value, n);
}

void translateBytes(void* destination, const void* source, std::uint16_t n,
                    const std::uint8_t* table) {
    auto* d = static_cast<std::uint8_t*>(destination);
    const auto* s = static_cast<const std::uint8_t*>(source);
    for (std::uint32_t i = 0; i < n; ++i) d[i] = table[s[i]];
}

void invertCopy(void* destination, const void* source, std::uint16_t n) {
    hugeInvertCopy(destination, source, n);
}

void swapRedBlue(void* buffer, std::uint16_t n) {
    auto* p = static_cast<std::uint8_t*>(buffer);
    for (std::uint32_t i = 0; i + 3 <= n; i += 3) {
        std::uint8_t t = p[i];
        p[i] = p[i + 2];
        p[i + 2] = t;
    }
}

void hugeCopy(void* destination, const void* source, std::uint32_t n) {
    // memmove: the same result as a forward byte loop for the permitted cases, and no undefined
    // behaviour when a caller passes the same buffer twice.
    if (n && destination != source) std::memmove(destination, source, n);
}

void hugeInvertCopy(void* destination, const void* source, std::uint32_t n) {
    invertBytes(static_cast<std::uint8_t*>(destination), static_cast<const std::uint8_t*>(source),
                n);
}

}  // namespace grx
