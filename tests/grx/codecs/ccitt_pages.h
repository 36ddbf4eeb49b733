// Test pages for the CCITT codecs: generated, never stored. Text-like pages, random bits, rows
// alternating at every pixel, widths that are not multiples of 8; and bits written as text.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace ccittsupport {

using Bytes = std::vector<std::uint8_t>;

struct Page {
    std::string name;
    int width = 0;
    int rows = 0;
    Bytes bits;  // rows of (width + 7) / 8 bytes, 1 = black, padding bits 0
    int rowBytes() const { return (width + 7) / 8; }
    bool pixel(int x, int y) const { return bits[y * rowBytes() + x / 8] & (0x80 >> (x % 8)); }
    void set(int x, int y) { bits[y * rowBytes() + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8)); }
};

inline Page blankPage(const std::string& name, int width, int rows) {
    Page p{name, width, rows, {}};
    p.bits.assign(static_cast<std::size_t>(p.rowBytes()) * rows, 0);
    return p;
}

// Lines of glyph-like blobs with word gaps and margins, as a scanned text page has.
inline Page textPage(int width, int rows, unsigned seed = 1) {
    Page p = blankPage("text" + std::to_string(width), width, rows);
    std::mt19937 rng(seed);
    const int lineHeight = 50, glyph = 24, margin = width / 12;
    for (int top = margin; top + lineHeight < rows - margin; top += lineHeight) {
        int x = margin;
        while (x + glyph < width - margin) {
            if (rng() % 7 == 0) {  // a word gap
                x += glyph;
                continue;
            }
            int w = 8 + static_cast<int>(rng() % 16), h = 18 + static_cast<int>(rng() % 12);
            unsigned shape = rng();
            for (int y = 0; y < h; ++y)
                for (int dx = 0; dx < w; ++dx) {
                    bool stroke = dx < 3 || y < 3 || (shape & 1 && y > h - 4) ||
                                  (shape & 2 && dx > w - 4) || (shape & 4 && dx == y / 2);
                    if (stroke) p.set(x + dx, top + (30 - h) + y);
                }
            x += w + 3;
        }
    }
    return p;
}

inline Page randomPage(int width, int rows, unsigned seed = 2) {
    Page p = blankPage("random" + std::to_string(width), width, rows);
    std::mt19937 rng(seed);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < width; ++x)
            if (rng() & 1) p.set(x, y);
    return p;
}

// Every pixel differs from its neighbours; rows start black, then white, and so on.
inline Page alternatingPage(int width, int rows) {
    Page p = blankPage("alternating" + std::to_string(width), width, rows);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < width; ++x)
            if ((x + y) % 2 == 0) p.set(x, y);
    return p;
}

inline std::vector<Page> samplePages() {
    return {textPage(1728, 300), textPage(1003, 210, 7), randomPage(77, 40), randomPage(256, 33, 5),
            alternatingPage(1, 6), alternatingPage(61, 9), alternatingPage(64, 8),
            blankPage("white100", 100, 5)};
}

// ---- bits as text ----

// The bits of a byte string as '0'/'1' text, most significant first.
inline std::string bitText(const Bytes& b) {
    std::string s;
    for (std::size_t i = 0; i < b.size() * 8; ++i) s += (b[i / 8] & (0x80 >> (i % 8))) ? '1' : '0';
    return s;
}

// The bits up to the last 1, without the zero padding after it.
inline std::string codeText(const Bytes& b) {
    std::string s = bitText(b);
    return s.substr(0, s.find_last_of('1') + 1);
}

// Packs '0'/'1' text (other characters ignored) into bytes, zero-padded.
inline Bytes packBits(const std::string& text) {
    Bytes out;
    int n = 0;
    for (char c : text) {
        if (c != '0' && c != '1') continue;
        if (n % 8 == 0) out.push_back(0);
        if (c == '1') out.back() |= static_cast<std::uint8_t>(0x80 >> (n % 8));
        ++n;
    }
    return out;
}

}  // namespace ccittsupport
