// TextOut, the font's metrics and DrawText's layout.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gdi/state.h"

namespace plat {
namespace {

int lengthOf(const char* text, int count) {
    if (!text) return 0;
    return count < 0 ? static_cast<int>(std::strlen(text)) : count;
}

// One laid-out line: its characters and the one to underline (-1: none).
struct Line {
    std::string text;
    int underline = -1;
};

// Takes "&" prefixes out of a line: "&&" is one '&', "&x" underlines x (the last one counts), a
// lone '&' at the end stays.
Line unprefix(const std::string& raw) {
    Line l;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '&' && i + 1 < raw.size()) {
            ++i;
            if (raw[i] != '&') l.underline = static_cast<int>(l.text.size());
        }
        l.text += raw[i];
    }
    return l;
}

int widthOf(const std::string& s, int cell) { return static_cast<int>(s.size()) * cell; }

// Breaks one paragraph (no line ends in it) into lines no wider than width, before the word that
// would pass the right edge; blanks at a break are dropped; a word wider than the width is cut
// where it passes it.
std::vector<Line> wrap(const Line& para, int width, int cell) {
    std::vector<Line> out;
    std::vector<std::size_t> starts;  // where each line begins in the paragraph
    const int perLine = std::max(1, width / cell);
    const std::string& t = para.text;
    std::size_t start = 0;
    while (true) {
        if (t.size() - start <= static_cast<std::size_t>(perLine)) {
            out.push_back({t.substr(start), -1});
            starts.push_back(start);
            break;
        }
        // The last blank at or before the edge.
        std::size_t cut = std::string::npos;
        for (std::size_t i = start + perLine; i > start; --i)
            if (t[i] == ' ') {
                cut = i;
                break;
            }
        std::size_t next;
        std::size_t end;
        if (cut == std::string::npos) {
            end = start + perLine;  // a word wider than the line
            next = end;
        } else {
            end = cut;
            next = cut;
            while (next < t.size() && t[next] == ' ') ++next;
        }
        while (end > start && t[end - 1] == ' ') --end;
        out.push_back({t.substr(start, end - start), -1});
        starts.push_back(start);
        start = next;
        if (start >= t.size()) break;
    }
    // The underline goes with the character it marks.
    const auto at = static_cast<std::size_t>(para.underline);
    for (std::size_t i = 0; para.underline >= 0 && i < out.size(); ++i)
        if (at >= starts[i] && at < starts[i] + out[i].text.size()) out[i].underline = static_cast<int>(at - starts[i]);
    return out;
}

}  // namespace

BOOL TextOut(HDC hdc, int x, int y, const char* text, int count) {
    gdi::Dc* d = gdi::dc(hdc);
    if (!d || !text) return 0;
    gdi::drawText(*d, x, y, text, lengthOf(text, count), -1);
    return 1;
}

std::uint32_t GetTextExtent(HDC hdc, const char* text, int count) {
    const gdi::Dc* d = gdi::dc(hdc);
    if (!d) return 0;
    const int n = lengthOf(text, count);
    return (static_cast<std::uint32_t>(n * gdi::cellWidth(*d)) & 0xFFFF) |
           (static_cast<std::uint32_t>(kFontHeight) << 16);
}

BOOL GetTextMetrics(HDC hdc, TEXTMETRIC* tm) {
    const gdi::Dc* d = gdi::dc(hdc);
    if (!d || !tm) return 0;
    *tm = TEXTMETRIC{};
    tm->tmHeight = kFontHeight;
    tm->tmAscent = kFontAscent;
    tm->tmDescent = kFontDescent;
    tm->tmAveCharWidth = static_cast<std::int16_t>(gdi::cellWidth(*d));
    tm->tmMaxCharWidth = tm->tmAveCharWidth;
    tm->tmWeight = 400;
    tm->tmFirstChar = 0x20;
    tm->tmLastChar = 0xFF;
    tm->tmDefaultChar = '?';
    tm->tmBreakChar = ' ';
    tm->tmPitchAndFamily = 0x30;  // fixed pitch (the bit clear), modern family
    tm->tmCharSet = 0;
    tm->tmDigitizedAspectX = 96;
    tm->tmDigitizedAspectY = 96;
    return 1;
}

int DrawText(HDC hdc, const char* text, int count, RECT* rect, UINT format) {
    gdi::Dc* d = gdi::dc(hdc);
    if (!d || !text || !rect) return 0;
    const std::string all(text, static_cast<std::size_t>(lengthOf(text, count)));
    const int width = rect->right - rect->left, cell = gdi::cellWidth(*d);

    // Paragraphs at CR, LF or CR LF, unless the text is one line.
    std::vector<std::string> paras;
    if (format & DT_SINGLELINE) {
        paras.push_back(all);
    } else {
        std::string cur;
        for (std::size_t i = 0; i < all.size(); ++i) {
            if (all[i] == '\r' || all[i] == '\n') {
                paras.push_back(cur);
                cur.clear();
                if (all[i] == '\r' && i + 1 < all.size() && all[i + 1] == '\n') ++i;
            } else {
                cur += all[i];
            }
        }
        paras.push_back(cur);
    }
    std::vector<Line> lines;
    for (std::string& p : paras) {
        if (format & DT_EXPANDTABS) {
            std::string e;
            for (char c : p) {
                if (c == '\t') e.append(8 - e.size() % 8, ' ');
                else e += c;
            }
            p = e;
        }
        Line l = (format & DT_NOPREFIX) ? Line{p, -1} : unprefix(p);
        if ((format & DT_WORDBREAK) && !(format & DT_SINGLELINE)) {
            for (Line& w : wrap(l, width, cell)) lines.push_back(w);
        } else {
            lines.push_back(l);
        }
    }
    int widest = 0;
    for (const Line& l : lines) widest = std::max(widest, widthOf(l.text, cell));
    const int height = static_cast<int>(lines.size()) * kFontHeight;

    if (format & DT_CALCRECT) {
        rect->right = static_cast<std::int16_t>(rect->left + widest);
        rect->bottom = static_cast<std::int16_t>(rect->top + height);
        return height;
    }
    int y = rect->top;
    if (format & DT_SINGLELINE) {
        if (format & DT_VCENTER) y = rect->top + (rect->bottom - rect->top - kFontHeight) / 2;
        else if (format & DT_BOTTOM) y = rect->bottom - kFontHeight;
    }
    const gdi::Boxes saved = d->clip;
    if (!(format & DT_NOCLIP))
        d->clip = gdi::intersect(d->clip, gdi::boxOf(*rect).moved(d->originX, d->originY));
    for (const Line& l : lines) {
        int x = rect->left;
        if (format & DT_CENTER) x = rect->left + (width - widthOf(l.text, cell)) / 2;
        else if (format & DT_RIGHT) x = rect->right - widthOf(l.text, cell);
        gdi::drawText(*d, x, y, l.text.data(), static_cast<int>(l.text.size()), l.underline);
        y += kFontHeight;
    }
    d->clip = saved;
    return height;
}

}  // namespace plat
