#include "tools/demo/document.h"

#include <cmath>
#include <cstddef>

namespace demo {
namespace {

// A small deterministic generator, so every run draws the same letter.
struct Random {
    std::uint32_t state;
    std::uint32_t next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint32_t>(n)); }
};

// A "word": letter strokes of x-height with the odd ascender and descender, as a scanner sees
// printed text from afar.
void word(BitonalPage& p, Random& r, int x, int baseline, int width) {
    const int xHeight = 14;
    for (int cx = x; cx < x + width;) {
        int letter = 7 + r.below(5);
        int top = baseline - xHeight - (r.below(4) == 0 ? 8 : 0);
        int bottom = baseline + (r.below(7) == 0 ? 6 : 0);
        p.fill(cx, top, 2, bottom - top);                   // stem
        p.fill(cx, baseline - xHeight, letter - 3, 2);      // bowl top
        p.fill(cx, baseline - 2, letter - 3, 2);            // bowl bottom
        if (r.below(2)) p.fill(cx + letter - 4, baseline - xHeight, 2, xHeight);
        cx += letter + 1;
    }
}

void textBlock(BitonalPage& p, Random& r, int x0, int y0, int x1, int lines) {
    for (int line = 0; line < lines; ++line) {
        int baseline = y0 + line * 34;
        int end = line == lines - 1 ? x0 + (x1 - x0) * (40 + r.below(40)) / 100 : x1;
        for (int x = x0; x < end;) {
            int w = 30 + r.below(110);
            if (x + w > end) break;
            word(p, r, x, baseline, w);
            x += w + 14;
        }
    }
}

void frame(BitonalPage& p, int x0, int y0, int x1, int y1, int t) {
    p.fill(x0, y0, x1 - x0, t);
    p.fill(x0, y1 - t, x1 - x0, t);
    p.fill(x0, y0, t, y1 - y0);
    p.fill(x1 - t, y0, t, y1 - y0);
}

}  // namespace

BitonalPage letterPage(int number, int pageCount) {
    BitonalPage p;
    p.width = 1700;  // US letter at 200 dpi
    p.height = 2200;
    p.rows.assign(std::size_t(p.rowBytes()) * p.height, 0);
    Random r{static_cast<std::uint32_t>(number * 7919)};
    const int left = 170, right = 1530;

    if (number == 1) {
        // Letterhead: a logo block, the firm's name, a rule; address block and date.
        frame(p, left, 150, left + 120, 270, 10);
        p.fill(left + 35, 185, 50, 50);
        word(p, r, left + 150, 215, 420);
        p.fill(left, 300, right - left, 4);
        textBlock(p, r, left, 420, left + 520, 4);
        textBlock(p, r, right - 300, 420, right, 1);
        textBlock(p, r, left, 640, left + 400, 1);  // salutation
        textBlock(p, r, left, 720, right, 12);
        textBlock(p, r, left, 1180, right, 9);
        textBlock(p, r, left, 1520, right, 10);
    } else if (number < pageCount) {
        // A table: ruled grid with short entries.
        textBlock(p, r, left, 200, right, 5);
        const int top = 420, rows = 16, cols = 4, h = 60, colW = (right - left) / cols;
        for (int i = 0; i <= rows; ++i) p.fill(left, top + i * h, right - left, i == 1 ? 4 : 2);
        for (int j = 0; j <= cols; ++j) p.fill(left + j * colW, top, 2, rows * h);
        for (int i = 0; i < rows; ++i)
            for (int j = 0; j < cols; ++j) word(p, r, left + j * colW + 16, top + i * h + 40, 40 + r.below(colW - 80));
        textBlock(p, r, left, top + rows * h + 90, right, 8);
    } else {
        // The closing page: text, a signature stroke and the typed name.
        textBlock(p, r, left, 200, right, 14);
        textBlock(p, r, left, 720, left + 300, 1);
        for (int x = 0; x < 420; ++x) {
            double y = 860 + 28 * std::sin(x / 23.0) + 12 * std::sin(x / 7.0) - x / 12.0;
            for (int t = 0; t < 4; ++t) p.set(left + 20 + x, static_cast<int>(y) + t);
        }
        textBlock(p, r, left, 960, left + 360, 2);
    }
    // Page number at the foot: a short "word" centred, one stroke per page.
    for (int i = 0; i < number; ++i) p.fill(p.width / 2 - 20 + i * 8, 2080, 3, 22);
    // Scanner dust and a faint edge shadow.
    for (int i = 0; i < 900; ++i) p.set(r.below(p.width), r.below(p.height));
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < 14; ++x)
            if (r.below(14) > x) p.set(p.width - 1 - x, y);
    return p;
}

}  // namespace demo
