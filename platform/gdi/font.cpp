// The layer's fonts: the 6x13 bitmap font of xfonts-base, and its 5x8 font for small sizes, each
// read once through FreeType into a 13-row cell per code page 1252 byte, on one baseline.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstring>

#include "platform/gdi/state.h"
#include "platform/kernel/settings.h"

namespace plat {
namespace gdi {
namespace {

// Code page 1252's bytes 0x80-0x9F in Unicode; 0 where the code page has no character.
constexpr std::uint16_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                     0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                     0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                     0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Outside 0x80-0x9F the code page agrees with Unicode, so the byte is its own code point: 0xE9
// stays 0xE9, while 0x80 becomes 0x20AC.
unsigned unicodeOf(unsigned char c) { return c >= 0x80 && c < 0xA0 ? kHigh[c - 0x80] : c; }

struct Glyphs {
    bool loaded = false;
    int width = kFontWidth;
    // One byte per row, using the low width bits with the leftmost pixel highest: at width 6,
    // column 0 is 0x20 and column 5 is 0x01. A cell can therefore be at most 8 pixels wide.
    std::array<std::array<std::uint8_t, kFontHeight>, 256> cells{};
};

Glyphs load(const std::string& path, int width) {
    Glyphs g;
    g.width = width;
    FT_Library lib = nullptr;
    // When the library or the face cannot be opened, the result has loaded false and blank cells,
    // so text still advances but shows no glyphs.
    if (FT_Init_FreeType(&lib)) return g;
    FT_Face face = nullptr;
    if (FT_New_Face(lib, path.c_str(), 0, &face) == 0) {
        // A bitmap font offers only fixed sizes, and one must be selected before glyphs are
        // loaded.
        if (face->num_fixed_sizes > 0) FT_Select_Size(face, 0);
        g.loaded = true;
        for (int c = 0; c < 256; ++c) {
            const unsigned u = unicodeOf(static_cast<unsigned char>(c));
            // The first test also drops the code page's unassigned bytes, which unicodeOf turns
            // into 0. The second keeps FreeType from supplying its missing-glyph picture.
            if (u < 0x20 || !FT_Get_Char_Index(face, u)) continue;  // no glyph: an empty cell
            if (FT_Load_Char(face, u, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME)) continue;
            const FT_GlyphSlot slot = face->glyph;
            const FT_Bitmap& bm = slot->bitmap;
            for (unsigned row = 0; row < bm.rows; ++row) {
                // bitmap_top counts rows from the baseline up to the glyph's top row, so a glyph 9
                // rows above the baseline starts at cell row 11 - 9 = 2. This puts both fonts on
                // the same baseline.
                const int y = kFontAscent - slot->bitmap_top + static_cast<int>(row);
                if (y < 0 || y >= kFontHeight) continue;
                // The row is made signed before multiplying because FreeType's pitch may be
                // negative.
                const unsigned char* bits = bm.buffer + static_cast<std::ptrdiff_t>(row) * bm.pitch;
                for (unsigned col = 0; col < bm.width; ++col) {
                    const int x = slot->bitmap_left + static_cast<int>(col);
                    if (x < 0 || x >= width) continue;
                    // Monochrome bitmaps pack eight pixels to a byte, highest bit first; otherwise
                    // a byte is one pixel and counts as set above 127.
                    if (bm.pixel_mode == FT_PIXEL_MODE_MONO ? (bits[col / 8] >> (7 - col % 8)) & 1 : bits[col] > 127)
                        g.cells[c][y] |= static_cast<std::uint8_t>(1u << (width - 1 - x));
                }
            }
        }
        FT_Done_Face(face);
    }
    FT_Done_FreeType(lib);
    return g;
}

const Glyphs& glyphs() {
    // Loaded at first use and kept for the life of the process, so a later change to the font path
    // has no effect.
    static const Glyphs g = load(fontPath(), kFontWidth);
    return g;
}

// The small face; the main one where it cannot be read.
const Glyphs& smallGlyphs() {
    static const Glyphs g = load(smallFontPath(), kSmallFontWidth);
    return g.loaded ? g : glyphs();
}

const Glyphs& glyphsOf(const Dc& d) {
    // A DC with no font, or one whose handle is not in the table, gets the main font.
    if (d.font) {
        const auto f = state().fonts.find(d.font);
        if (f != state().fonts.end() && isSmallFont(f->second.lf)) return smallGlyphs();
    }
    return glyphs();
}

}  // namespace

const std::array<std::uint8_t, kFontHeight>& glyph(unsigned char c) { return glyphs().cells[c]; }

int cellWidth(const Dc& d) { return glyphsOf(d).width; }

void drawText(Dc& d, int x, int y, const char* text, int count, int underline) {
    // Logged before any clipping, so text that ends up invisible is recorded too. count must not
    // be negative here, as it becomes an unsigned length.
    if (state().logging) state().textLog.push_back({std::string(text, static_cast<std::size_t>(count)), x, y, d.text, d.bk, d.bkMode});
    const Glyphs& g = glyphsOf(d);
    const int w = g.width;
    for (int i = 0; i < count; ++i) {
        const int cx = x + i * w;
        // The background goes down before this cell's glyph. It stays within the cell, so it
        // cannot erase the character already drawn to the left.
        if (d.bkMode == OPAQUE) fillRect(d, {cx, y, cx + w, y + kFontHeight}, d.bk);
        const auto& cell = g.cells[static_cast<unsigned char>(text[i])];
        for (int row = 0; row < kFontHeight; ++row)
            for (int col = 0; col < w; ++col)
                if ((cell[row] >> (w - 1 - col)) & 1) plot(d, cx + col, y + row, d.text);
        // underline is a character index, and a negative one matches nothing. The line takes row
        // 11 + 1 = 12, the last of the cell.
        if (i == underline)
            for (int col = 0; col < w; ++col) plot(d, cx + col, y + kFontAscent + 1, d.text);
    }
}

}  // namespace gdi

std::string fontPath() {
    // A variable that is set but empty counts as unset.
    if (auto env = getEnv("OMBREL_FONT"); env && !env->empty()) return *env;
    return "/usr/share/fonts/X11/misc/6x13.pcf.gz";
}

std::string smallFontPath() {
    if (auto env = getEnv("OMBREL_SMALL_FONT"); env && !env->empty()) return *env;
    return "/usr/share/fonts/X11/misc/5x8.pcf.gz";
}

// Height 0 asks for the default size, so it is not small; the sign is ignored, making -8 and 8
// alike.
bool isSmallFont(const LOGFONT& lf) { return lf.lfHeight != 0 && lf.lfHeight >= -8 && lf.lfHeight <= 8; }

HFONT CreateFontIndirect(const LOGFONT* lf) {
    if (!lf) return 0;
    const HFONT h = gdi::newHandle(gdi::Kind::Font);
    if (!h) return 0;
    gdi::state().fonts[h] = gdi::Font{*lf};
    if (gdi::state().logging) gdi::state().fontLog.push_back(*lf);
    return h;
}

HFONT CreateFont(int height, int width, int escapement, int orientation, int weight, int italic, int underline,
                 int strikeOut, int charSet, int outPrecision, int clipPrecision, int quality, int pitchAndFamily,
                 const char* face) {
    LOGFONT lf;
    lf.lfHeight = static_cast<std::int16_t>(height);
    lf.lfWidth = static_cast<std::int16_t>(width);
    lf.lfEscapement = static_cast<std::int16_t>(escapement);
    lf.lfOrientation = static_cast<std::int16_t>(orientation);
    lf.lfWeight = static_cast<std::int16_t>(weight);
    lf.lfItalic = static_cast<std::uint8_t>(italic);
    lf.lfUnderline = static_cast<std::uint8_t>(underline);
    lf.lfStrikeOut = static_cast<std::uint8_t>(strikeOut);
    lf.lfCharSet = static_cast<std::uint8_t>(charSet);
    lf.lfOutPrecision = static_cast<std::uint8_t>(outPrecision);
    lf.lfClipPrecision = static_cast<std::uint8_t>(clipPrecision);
    lf.lfQuality = static_cast<std::uint8_t>(quality);
    lf.lfPitchAndFamily = static_cast<std::uint8_t>(pitchAndFamily);
    // The structure starts zeroed and at most 31 bytes are copied, so a longer name is cut and
    // still ends in a NUL.
    if (face) std::strncpy(lf.lfFaceName, face, sizeof lf.lfFaceName - 1);
    return CreateFontIndirect(&lf);
}

namespace test {
// Asking this loads the main font if nothing has used it yet.
bool fontLoaded() { return gdi::glyphs().loaded; }
const std::vector<DrawnText>& textLog() { return gdi::state().textLog; }
}  // namespace test

}  // namespace plat
