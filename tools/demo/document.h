// A scanned-looking multi-page business letter, drawn here so that the demonstration needs no
// shipped image: bitonal pages (1 = black) at 200 dots per inch.
#pragma once

#include <cstdint>
#include <vector>

namespace demo {

struct BitonalPage {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rows;  // (width + 7) / 8 bytes a row
    int rowBytes() const { return (width + 7) / 8; }
    bool black(int x, int y) const { return (rows[std::size_t(y) * rowBytes() + x / 8] >> (7 - x % 8)) & 1; }
    void set(int x, int y) {
        if (x >= 0 && y >= 0 && x < width && y < height)
            rows[std::size_t(y) * rowBytes() + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    }
    void fill(int x0, int y0, int w, int h) {
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x) set(x, y);
    }
};

// Page number (1-based) of a letter of the given page count; the same number gives the same page.
BitonalPage letterPage(int number, int pageCount);

}  // namespace demo
