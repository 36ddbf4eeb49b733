// Drawing: the ternary ROP blit against a bit-by-bit oracle, colour and monochrome conversions,
// nearest-neighbour stretching and mirroring, bitmaps and their handles, the font's metrics,
// TextOut and DrawText on the 6x13 cells, and snapshots judged by public PNG tools.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/gdi/testapi.h"
#include "platform/user/testapi.h"
#include "tests/support/process.h"

namespace {

using namespace plat;

// Draws into small memory bitmaps or the screen, then reads the pixels back with GetPixel or as a
// test::Image and compares them with values worked out separately. SetUp resets the user and
// drawing layers first, which the exact handle counts and font log sizes below rely on. Memory DCs
// come from memory() with their bitmap already selected; a selected bitmap cannot be deleted, so
// the tests delete the DC before its bitmap. Checks on glyph pixels need the font, and are left
// out or skipped when it is not loaded.
class Drawing : public ::testing::Test {
protected:
    void SetUp() override {
        test::resetUser();
        test::resetGdi();
    }
    void TearDown() override { test::resetGdi(); }
    // A memory DC holding a new colour bitmap of the size.
    HDC memory(int w, int h, HBITMAP* out = nullptr, int bits = 24) {
        HDC dc = CreateCompatibleDC(0);
        // Any depth other than 24 gives a one-bit bitmap. No pixels are passed in, so a test
        // paints before it reads.
        HBITMAP bm = bits == 24 ? CreateBitmap(w, h, 1, 24, nullptr) : CreateBitmap(w, h, 1, 1, nullptr);
        SelectObject(dc, bm);
        // Without out the caller has no handle by which to delete the bitmap.
        if (out) *out = bm;
        return dc;
    }
};

// The result of one ROP on one bit, straight from its truth table.
COLORREF oracle(std::uint32_t rop, COLORREF p, COLORREF s, COLORREF d) {
    // The truth table is the byte in bits 16 to 23; the rest of the code does not change the
    // result.
    const unsigned t = (rop >> 16) & 0xFF;
    COLORREF r = 0;
    for (int bit = 0; bit < 24; ++bit) {
        // Pattern, source and destination bits form an index from 0 to 7 into the table. SRCCOPY
        // has table 0xCC, binary 11001100: bits 2, 3, 6 and 7 are set, just the indices where the
        // source bit is 1.
        const unsigned i = (((p >> bit) & 1) << 2) | (((s >> bit) & 1) << 1) | ((d >> bit) & 1);
        r |= static_cast<COLORREF>((t >> i) & 1) << bit;
    }
    return r;
}

TEST_F(Drawing, EveryTernaryRopFollowsItsTruthTable) {
    // The red bytes 0x12 and 0xC3 alone contain all four pairs of source and destination bits, so
    // one pixel exercises every index possible with a given pattern bit.
    const COLORREF src = RGB(0x12, 0xF0, 0x5A), dst = RGB(0xC3, 0x0F, 0x99);
    HDC s = memory(1, 1), d = memory(1, 1);
    SetPixel(s, 0, 0, src);
    for (unsigned t = 0; t < 256; ++t) {
        const std::uint32_t rop = t << 16;  // the low word only helps drivers
        // The last blit overwrote the pixel, and many operations read the destination, so it is
        // put back before every round.
        SetPixel(d, 0, 0, dst);
        ASSERT_TRUE(BitBlt(d, 0, 0, 1, 1, s, 0, 0, rop));
        // The pattern is white because d still has the white brush of a new DC. Its bits are all
        // 1, so the indices used here are 4 to 7.
        ASSERT_EQ(GetPixel(d, 0, 0), oracle(rop, RGB(255, 255, 255), src, dst)) << "table " << t;
    }
    // The named ones.
    for (std::uint32_t rop : {SRCCOPY, SRCPAINT, SRCAND, SRCINVERT, NOTSRCCOPY, DSTINVERT, BLACKNESS, WHITENESS}) {
        SetPixel(d, 0, 0, dst);
        BitBlt(d, 0, 0, 1, 1, s, 0, 0, rop);
        EXPECT_EQ(GetPixel(d, 0, 0), oracle(rop, RGB(255, 255, 255), src, dst));
    }
    DeleteDC(s);
    DeleteDC(d);
}

TEST_F(Drawing, MonochromeAndColourConvertThroughTheDcColours) {
    // One pixel of each bit value, so a single blit shows both halves of the conversion.
    HDC mono = memory(2, 1, nullptr, 1), colour = memory(2, 1);
    SetPixel(mono, 0, 0, RGB(0, 0, 0));
    SetPixel(mono, 1, 0, RGB(255, 255, 255));
    // The colours are set on the colour DC. They matter there both when it is the destination and,
    // further down, when it is the source.
    SetTextColor(colour, RGB(10, 20, 30));
    SetBkColor(colour, RGB(200, 100, 50));
    BitBlt(colour, 0, 0, 2, 1, mono, 0, 0, SRCCOPY);
    EXPECT_EQ(GetPixel(colour, 0, 0), RGB(10, 20, 30)) << "0 takes the text colour";
    EXPECT_EQ(GetPixel(colour, 1, 0), RGB(200, 100, 50)) << "1 takes the background colour";
    // Pixel 0 now equals the background colour and pixel 1 does not, so the blit back must give 1,
    // 0. The monochrome bitmap started as 0, 1, so pixels left unchanged would fail.
    SetBkColor(colour, RGB(10, 20, 30));
    BitBlt(mono, 0, 0, 2, 1, colour, 0, 0, SRCCOPY);
    EXPECT_EQ(GetPixel(mono, 0, 0), RGB(255, 255, 255)) << "the source's background colour gives 1";
    EXPECT_EQ(GetPixel(mono, 1, 0), RGB(0, 0, 0));
    DeleteDC(mono);
    DeleteDC(colour);
}

TEST_F(Drawing, StretchingIsNearestNeighbourAndNegativeExtentsMirror) {
    HDC s = memory(3, 1), d = memory(6, 2);
    // Three distinct colours, so a blended or misplaced pixel cannot pass for a right one.
    const COLORREF c[3] = {RGB(1, 0, 0), RGB(2, 0, 0), RGB(3, 0, 0)};
    for (int i = 0; i < 3; ++i) SetPixel(s, i, 0, c[i]);
    SetStretchBltMode(d, COLORONCOLOR);
    EXPECT_EQ(GetStretchBltMode(d), COLORONCOLOR);
    // Doubling 3 columns to 6 sends columns 0 and 1 to c[0], 2 and 3 to c[1], 4 and 5 to c[2].
    // Both rows come from the single source row.
    ASSERT_TRUE(StretchBlt(d, 0, 0, 6, 2, s, 0, 0, 3, 1, SRCCOPY));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 6; ++x) EXPECT_EQ(GetPixel(d, x, y), c[x / 2]) << x << "," << y;
    // The source from x = 3 back to x = 0.
    ASSERT_TRUE(StretchBlt(d, 0, 0, 3, 1, s, 3, 0, -3, 1, SRCCOPY));
    // The start x = 3 is one past the last source pixel, so an extent of -3 covers pixels 2, 1, 0
    // in that order.
    EXPECT_EQ(GetPixel(d, 0, 0), c[2]);
    EXPECT_EQ(GetPixel(d, 2, 0), c[0]);
    // Shrinking takes every other pixel.
    ASSERT_TRUE(StretchBlt(s, 0, 0, 1, 1, d, 0, 1, 6, 1, SRCCOPY));
    // The source row was row 1 of d, which the mirrored blit of height 1 left alone, so it still
    // begins with c[0]. Row 0 now begins with c[2].
    EXPECT_EQ(GetPixel(s, 0, 0), c[0]);
    DeleteDC(s);
    DeleteDC(d);
}

TEST_F(Drawing, BitmapsAndHandles) {
    // The highest bit of a byte is the leftmost pixel: 0x80 sets pixel 0 of the first row, 0x01
    // sets pixel 7 of the second.
    const unsigned char bits[] = {0x80, 0x00, 0x01, 0x00};  // 2 rows of 9 pixels, padded to 16 bits
    HBITMAP mono = CreateBitmap(9, 2, 1, 1, bits);
    ASSERT_NE(mono, 0);
    BITMAP bm;
    // GetObject answers the number of bytes it filled in, and 0 for a handle it does not describe,
    // as with the DC below.
    ASSERT_EQ(GetObject(mono, sizeof bm, &bm), static_cast<int>(sizeof bm));
    EXPECT_EQ(bm.bmWidth, 9);
    EXPECT_EQ(bm.bmHeight, 2);
    // Nine bits need two bytes, which is already a whole 16-bit unit.
    EXPECT_EQ(bm.bmWidthBytes, 2);
    EXPECT_EQ(bm.bmBitsPixel, 1);
    const test::Image img = test::bitmapImage(mono);
    EXPECT_EQ(img.at(0, 0), RGB(255, 255, 255));
    EXPECT_EQ(img.at(1, 0), RGB(0, 0, 0));
    EXPECT_EQ(img.at(7, 1), RGB(255, 255, 255));
    const unsigned char bgr[] = {1, 2, 3, 0};  // one pixel B, G, R, padded
    HBITMAP colour = CreateBitmap(1, 1, 1, 24, bgr);
    // The bytes are stored blue first, so 1, 2, 3 reads back as red 3, green 2, blue 1.
    EXPECT_EQ(test::bitmapImage(colour).at(0, 0), RGB(3, 2, 1));
    // An empty size and a depth other than 1 or 24 are both refused with a null handle.
    EXPECT_EQ(CreateBitmap(0, 5, 1, 24, nullptr), 0);
    EXPECT_EQ(CreateBitmap(5, 5, 1, 8, nullptr), 0);

    HDC dc = CreateCompatibleDC(0);
    // Compatible means like the bitmap now in the DC, so this must come before the colour bitmap
    // is selected.
    HBITMAP compatible = CreateCompatibleBitmap(dc, 4, 4);
    ASSERT_EQ(GetObject(compatible, sizeof bm, &bm), static_cast<int>(sizeof bm));
    EXPECT_EQ(bm.bmBitsPixel, 1) << "a new memory DC holds a monochrome bitmap";
    // The DC's first bitmap is kept, as selecting it again is how colour is later released for
    // deletion.
    HGDIOBJ old = SelectObject(dc, colour);
    EXPECT_NE(old, 0);
    EXPECT_FALSE(DeleteObject(colour)) << "selected";
    HDC other = CreateCompatibleDC(0);
    EXPECT_EQ(SelectObject(other, colour), 0) << "a bitmap is in one DC at a time";
    EXPECT_EQ(SelectObject(dc, dc), 0) << "a DC is no object to select";
    EXPECT_EQ(GetObject(dc, sizeof bm, &bm), 0);
    // With colour out of the DC the same DeleteObject call succeeds, and a second one fails since
    // the handle is dead.
    SelectObject(dc, old);
    EXPECT_TRUE(DeleteObject(colour));
    EXPECT_FALSE(DeleteObject(colour)) << "gone";
    // mono and compatible are left. The monochrome bitmap that came with a new DC is not counted.
    EXPECT_EQ(test::gdiCounts().bitmaps, 2u);
    DeleteDC(other);
    DeleteDC(dc);
    DeleteObject(mono);
    DeleteObject(compatible);
    EXPECT_EQ(test::gdiCounts().bitmaps, 0u);
    EXPECT_EQ(test::gdiCounts().dcs, 0u);

    // Handles come back oldest-freed first once every new one was given: a long run never runs out.
    std::vector<HBITMAP> seen;
    // At most one of these bitmaps is alive at a time, so a null handle would mean that freed ones
    // are not reused. ASSERT stops at the first failure.
    for (int i = 0; i < 70000; ++i) {
        HBITMAP b = CreateBitmap(1, 1, 1, 1, nullptr);
        ASSERT_NE(b, 0) << i;
        DeleteObject(b);
    }
}

TEST_F(Drawing, FontMetricsAndTextCells) {
    if (!test::fontLoaded()) {
        // On CI a missing font is a failure, so the text checks cannot drop out unnoticed;
        // elsewhere the test is skipped.
        if (testsupport::inCi()) FAIL() << "font missing: " << fontPath();
        GTEST_SKIP() << "font missing: " << fontPath();
    }
    HBITMAP bm;
    HDC dc = memory(40, 13, &bm);
    TEXTMETRIC tm;
    ASSERT_TRUE(GetTextMetrics(dc, &tm));
    EXPECT_EQ(tm.tmHeight, 13);
    EXPECT_EQ(tm.tmAscent, 11);
    EXPECT_EQ(tm.tmDescent, 2);
    EXPECT_EQ(tm.tmAveCharWidth, 6);
    // Width is in the low word, height in the high word: 5 characters of 6 make 30. A count of -1
    // measures to the terminating null, a count of 2 only "he".
    EXPECT_EQ(GetTextExtent(dc, "hello", -1), MAKELONG(30, 13));
    EXPECT_EQ(GetTextExtent(dc, "hello", 2), MAKELONG(12, 13));
    EXPECT_EQ(GetTextAlign(dc), TA_LEFT | TA_TOP);
    // SetTextAlign answers the previous setting, which is why GDI_ERROR is needed to tell a
    // refusal apart.
    EXPECT_EQ(SetTextAlign(dc, TA_LEFT | TA_TOP), TA_LEFT | TA_TOP);
    EXPECT_EQ(SetTextAlign(dc, 6), GDI_ERROR) << "text is drawn from the top left only";
    EXPECT_EQ(SetTextAlign(0, 0), GDI_ERROR);

    LOGFONT lf;
    lf.lfHeight = 13;
    lf.lfWeight = 500;
    std::snprintf(lf.lfFaceName, sizeof lf.lfFaceName, "Helvetica");
    HFONT f = CreateFontIndirect(&lf);
    ASSERT_NE(f, 0);
    // The log was emptied by SetUp, so its only entry is this request, with the face name as it
    // was asked for.
    ASSERT_EQ(test::fontLog().size(), 1u);
    EXPECT_STREQ(test::fontLog()[0].lfFaceName, "Helvetica");
    HGDIOBJ old = SelectObject(dc, f);
    EXPECT_FALSE(DeleteObject(f)) << "selected";

    // Opaque: every cell filled with the background colour, the glyph in the text colour.
    SetBkColor(dc, RGB(0, 0, 255));
    SetTextColor(dc, RGB(255, 0, 0));
    // BLACKNESS uses no source, so a null source DC is accepted.
    BitBlt(dc, 0, 0, 40, 13, 0, 0, 0, BLACKNESS);
    TextOut(dc, 0, 0, "I ", 2);
    test::Image img = test::bitmapImage(bm);
    int red = 0, blue = 0, black = 0;
    // The nested conditional picks the counter to increase. Whatever is neither red nor blue lands
    // in black.
    for (COLORREF c : img.px) (c == RGB(255, 0, 0) ? red : c == RGB(0, 0, 255) ? blue : black) += 1;
    // Guards against a blank glyph, with which the sum below would still come to 156.
    EXPECT_GT(red, 5);
    EXPECT_EQ(red + blue, 12 * 13) << "two cells";
    for (int x = 6; x < 12; ++x)
        for (int y = 0; y < 13; ++y) EXPECT_EQ(img.at(x, y), RGB(0, 0, 255)) << "a blank is all background";
    // Transparent: only the glyph's pixels change.
    SetBkMode(dc, TRANSPARENT);
    // Back to black, so that a nonzero pixel afterwards can only have come from TextOut.
    BitBlt(dc, 0, 0, 40, 13, 0, 0, 0, BLACKNESS);
    TextOut(dc, 0, 0, "I", 1);
    img = test::bitmapImage(bm);
    int changed = 0;
    for (COLORREF c : img.px) changed += c != 0;
    // The same glyph at the same place must cover as many pixels as in the opaque case.
    EXPECT_EQ(changed, red);
    // The font has to leave the DC before DeleteObject will take it.
    SelectObject(dc, old);
    EXPECT_TRUE(DeleteObject(f));
    DeleteDC(dc);
    DeleteObject(bm);
}

// The text's pixels: for each line of 6-wide cells, which columns hold ink.
struct Ink {
    // An empty box: the first ink pixel replaces all four values. right and bottom are exclusive,
    // and stay -1 when there is no ink.
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
};
// Counts every pixel that is not white, so the bitmap must be painted white before the text is
// drawn.
Ink inkOf(const test::Image& img) {
    Ink k;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            if (img.at(x, y) != RGB(255, 255, 255)) {
                k.left = std::min(k.left, x), k.top = std::min(k.top, y);
                // One is added for the exclusive edge: ink in column 5 alone gives left 5 and
                // right 6.
                k.right = std::max(k.right, x + 1), k.bottom = std::max(k.bottom, y + 1);
            }
    return k;
}

TEST_F(Drawing, DrawTextWrapsAlignsPrefixesClipsAndMeasures) {
    // Sizes follow from cells of 6 by 13. In "line ends" the pair \r\n is one break, as are \n and
    // \r alone, giving 4 lines and 4 * 13 = 52. In "long word cut" a width of 24 holds 4
    // characters, so ten take 3 lines, 39 high.
    struct Row {
        const char* what;
        const char* text;
        UINT format;
        RECT rect;
        int height;       // what DrawText answers
        RECT calc;        // what DT_CALCRECT makes of rect
    } rows[] = {
        {"one line", "abc", 0, {0, 0, 100, 50}, 13, {0, 0, 18, 13}},
        {"line ends", "ab\r\ncd\nef\rg", 0, {0, 0, 100, 60}, 52, {0, 0, 12, 52}},
        {"wrap at blanks", "aaa bbb ccc", DT_WORDBREAK, {0, 0, 42, 60}, 26, {0, 0, 42, 26}},
        {"wrap exact fit", "aaa bbb", DT_WORDBREAK, {0, 0, 42, 60}, 13, {0, 0, 42, 13}},
        {"long word cut", "abcdefghij", DT_WORDBREAK, {0, 0, 24, 60}, 39, {0, 0, 24, 39}},
        {"no wrap without the flag", "aaa bbb ccc", 0, {0, 0, 42, 60}, 13, {0, 0, 66, 13}},
        {"prefix", "&File", 0, {0, 0, 100, 20}, 13, {0, 0, 24, 13}},
        {"double ampersand", "a&&b", 0, {0, 0, 100, 20}, 13, {0, 0, 18, 13}},
        {"no prefix", "a&&b", DT_NOPREFIX, {0, 0, 100, 20}, 13, {0, 0, 24, 13}},
        {"single line keeps line ends", "ab\ncd", DT_SINGLELINE, {0, 0, 100, 20}, 13, {0, 0, 30, 13}},
    };
    HBITMAP bm;
    HDC dc = memory(120, 70, &bm);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // DT_CALCRECT writes its result into the rectangle, so a copy is passed and the table row
        // stays as it is.
        RECT calc = r.rect;
        EXPECT_EQ(DrawText(dc, r.text, -1, &calc, r.format | DT_CALCRECT), r.height);
        EXPECT_EQ(calc.right, r.calc.right);
        EXPECT_EQ(calc.bottom, r.calc.bottom);
        // inkOf needs a white ground, and the previous row's text must go.
        BitBlt(dc, 0, 0, 120, 70, 0, 0, 0, WHITENESS);
        SetBkMode(dc, TRANSPARENT);
        RECT rc = r.rect;
        EXPECT_EQ(DrawText(dc, r.text, -1, &rc, r.format), r.height);
        // The measuring checks above run even without the font; only the ink needs it.
        if (!test::fontLoaded()) continue;
        const Ink k = inkOf(test::bitmapImage(bm));
        EXPECT_GE(k.left, 0);
        // What is drawn must stay inside what was measured.
        EXPECT_LE(k.right, calc.right);
        EXPECT_LE(k.bottom, calc.bottom);
    }
    // Alignment: a 3-character line in a 60-wide rectangle.
    for (auto [format, left] : std::vector<std::pair<UINT, int>>{{DT_LEFT, 0}, {DT_CENTER, 21}, {DT_RIGHT, 42}}) {
        if (!test::fontLoaded()) break;
        BitBlt(dc, 0, 0, 120, 70, 0, 0, 0, WHITENESS);
        RECT rc{0, 0, 60, 13};
        DrawText(dc, "___", -1, &rc, format);
        const Ink k = inkOf(test::bitmapImage(bm));
        // Three characters are 18 wide, so centring starts at (60 - 18) / 2 = 21 and right
        // alignment at 60 - 18 = 42. The underscore has ink in its cell's first column, which
        // makes the start exact.
        EXPECT_EQ(k.left, left) << format;
        // Ink beyond left + 12 proves that the third character was drawn too.
        EXPECT_GT(k.right, left + 12) << format;
        EXPECT_LE(k.right, left + 18) << format;
    }
    // The prefix's underline lies under its character only, on the cell's last row; clipping keeps everything inside the rectangle unless DT_NOCLIP.
    if (test::fontLoaded()) {
        BitBlt(dc, 0, 0, 120, 70, 0, 0, 0, WHITENESS);
        RECT rc{0, 0, 100, 13};
        DrawText(dc, "&xa", -1, &rc, 0);
        const test::Image img = test::bitmapImage(bm);
        // Row 12 is the last of the 13. The ampersand takes no cell, so x fills columns 0 to 5 and
        // a fills 6 to 11.
        for (int x = 0; x < 12; ++x) EXPECT_EQ(img.at(x, 12) != RGB(255, 255, 255), x < 6) << x;
        BitBlt(dc, 0, 0, 120, 70, 0, 0, 0, WHITENESS);
        // The edge at 8 cuts through the second cell and the height of 6 through every glyph, so
        // clipping must work within a character.
        RECT small{0, 0, 8, 6};
        DrawText(dc, "WWWW", -1, &small, 0);
        Ink k = inkOf(test::bitmapImage(bm));
        EXPECT_LE(k.right, 8);
        EXPECT_LE(k.bottom, 6);
        BitBlt(dc, 0, 0, 120, 70, 0, 0, 0, WHITENESS);
        DrawText(dc, "WWWW", -1, &small, DT_NOCLIP);
        k = inkOf(test::bitmapImage(bm));
        EXPECT_GT(k.right, 8);
    }
    DeleteDC(dc);
    DeleteObject(bm);
}

TEST_F(Drawing, SnapshotsArePngsThatPublicToolsAccept) {
    REQUIRE_TOOL("pngcheck");
    REQUIRE_TOOL("pngfix");
    REQUIRE_TOOL("compare-im6.q16");
    testsupport::TempDir dir;
    HDC screen = GetDC(0);
    // The factor 4 keeps the channels in a byte: at i = 63 red is 252 and green 3. The pixels all
    // differ, so swapped ones would show.
    for (int i = 0; i < 64; ++i) SetPixel(screen, i, i / 2, RGB(i * 4, 255 - i * 4, i));
    ReleaseDC(0, screen);
    const std::string png = dir.path() + "/screen.png", ppm = dir.path() + "/screen.ppm";
    ASSERT_TRUE(test::saveScreen(png));
    ASSERT_TRUE(test::saveScreen(ppm));
    EXPECT_EQ(testsupport::run({"pngcheck", png}).exitCode, 0);
    EXPECT_EQ(testsupport::run({"pngfix", png}).exitCode, 0);
    // AE counts the pixels that differ, and compare prints the count on its error stream, hence
    // the check of err. The null: output discards the difference image.
    const auto cmp = testsupport::run({"compare-im6.q16", "-metric", "AE", png, ppm, "null:"});
    EXPECT_EQ(cmp.exitCode, 0) << cmp.err;
    EXPECT_EQ(cmp.err, "0");
    const test::Image back = test::load(png);
    // Nothing draws between saving and this check, so the screen can still serve as the reference
    // for both files.
    EXPECT_TRUE(test::sameImage(back, test::screenImage(), "screen-roundtrip"));
    EXPECT_TRUE(test::sameImage(test::load(ppm), test::screenImage(), "screen-ppm-roundtrip"));
}

}  // namespace
