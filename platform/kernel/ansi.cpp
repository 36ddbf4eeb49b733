/*
 * Maps, classifies and compares single-byte text through two 256-entry tables, built once on first
 * use. The two character lookups read the tables and everything else goes through them, so a
 * changed letter pair reaches the mapping, the letter tests and the comparisons alike. lstrcmp()
 * builds on lstrcmpi() and looks at case only to break a tie.
 */
#include "platform/kernel/ansi.h"

#include <array>

namespace plat {

namespace {

struct Tables {
    std::array<unsigned char, 256> lower{}, upper{};
    Tables() {
        // Every byte starts out mapping to itself, so pair() need only touch the two entries that
        // differ.
        for (int c = 0; c < 256; ++c) lower[c] = upper[c] = static_cast<unsigned char>(c);
        auto pair = [this](int up, int low) {
            lower[up] = static_cast<unsigned char>(low);
            upper[low] = static_cast<unsigned char>(up);
        };
        for (int c = 'A'; c <= 'Z'; ++c) pair(c, c + 32);
        // Stops at 0xDE because 0xDF has no capital partner here, and 0xDF + 32 would be 0xFF,
        // which belongs to 0x9F below.
        for (int c = 0xC0; c <= 0xDE; ++c)
            if (c != 0xD7) pair(c, c + 32);
        pair(0x8A, 0x9A);  // S caron
        pair(0x8C, 0x9C);  // OE
        pair(0x8E, 0x9E);  // Z caron
        pair(0x9F, 0xFF);  // Y diaeresis
    }
};

const Tables& tables() {
    static const Tables t;
    return t;
}

}  // namespace

unsigned char AnsiLowerChar(unsigned char c) { return tables().lower[c]; }
unsigned char AnsiUpperChar(unsigned char c) { return tables().upper[c]; }

char* AnsiLower(char* text) {
    if (text)
        for (char* p = text; *p; ++p) *p = static_cast<char>(AnsiLowerChar(static_cast<unsigned char>(*p)));
    return text;
}

char* AnsiUpper(char* text) {
    if (text)
        for (char* p = text; *p; ++p) *p = static_cast<char>(AnsiUpperChar(static_cast<unsigned char>(*p)));
    return text;
}

// Null text is left alone, yet length is still the answer.
std::size_t AnsiLowerBuff(char* text, std::size_t length) {
    for (std::size_t i = 0; text && i < length; ++i)
        text[i] = static_cast<char>(AnsiLowerChar(static_cast<unsigned char>(text[i])));
    return length;
}

std::size_t AnsiUpperBuff(char* text, std::size_t length) {
    for (std::size_t i = 0; text && i < length; ++i)
        text[i] = static_cast<char>(AnsiUpperChar(static_cast<unsigned char>(text[i])));
    return length;
}

std::string ansiLower(std::string text) {
    AnsiLowerBuff(text.data(), text.size());
    return text;
}

// A letter is upper case when lowering changes it, so bytes without a pair are neither upper nor
// lower.
bool IsCharUpper(unsigned char c) { return AnsiLowerChar(c) != c; }
bool IsCharLower(unsigned char c) { return AnsiUpperChar(c) != c; }
bool IsCharAlpha(unsigned char c) { return IsCharUpper(c) || IsCharLower(c) || c == 0xDF || c == 0xAA || c == 0xBA; }
bool IsCharAlphaNumeric(unsigned char c) { return IsCharAlpha(c) || (c >= '0' && c <= '9'); }

int lstrcmpi(const char* a, const char* b) {
    const auto* p = reinterpret_cast<const unsigned char*>(a ? a : "");
    const auto* q = reinterpret_cast<const unsigned char*>(b ? b : "");
    for (;; ++p, ++q) {
        const int d = AnsiLowerChar(*p) - AnsiLowerChar(*q);
        // A zero byte maps only to itself, so d == 0 with *p at the end means both texts ended.
        // "ab" against "abc" gives 0 - 'c' = -99.
        if (d || !*p) return d;
    }
}

int lstrcmp(const char* a, const char* b) {
    if (const int d = lstrcmpi(a, b)) return d;
    const auto* p = reinterpret_cast<const unsigned char*>(a ? a : "");
    const auto* q = reinterpret_cast<const unsigned char*>(b ? b : "");
    // Reached only for texts equal but for case, hence equally long, so testing *p is enough.
    // Where they differ one byte is the small letter: "a" against "A" gives -1.
    for (; *p; ++p, ++q)
        if (*p != *q) return IsCharLower(*p) ? -1 : 1;
    return 0;
}

}  // namespace plat
