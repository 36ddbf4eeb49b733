// Pens, brushes and what draws with them: LineTo's end point, Rectangle's inside edges, dotted
// pens opaque and transparent, every ROP2 code on two backgrounds, XOR outlines that cancel,
// brushes as the blit pattern, RectVisible, bitmaps with a given stride, object accounting.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/gdi/testapi.h"
#include "platform/user/testapi.h"
#include "platform/user/user.h"

namespace {

using namespace plat;

// Draws with pens and brushes on bitmaps of a few pixels and compares the result with pictures or
// colours worked out by hand. Most tests take a filled DC from surface(), draw, turn the pixels
// into text with rows() or read them singly, and give DC and bitmap back through release(). The
// fixture remembers only the latest bitmap, so a test with two surfaces must keep the first handle
// itself. Pens and brushes a test created are replaced in the DC by stock objects before they are
// deleted, because a selected object is refused.
constexpr COLORREF W = RGB(255, 255, 255), K = RGB(0, 0, 0);

class Primitives : public ::testing::Test {
protected:
    void SetUp() override {
        test::resetUser();
        test::resetGdi();
    }
    void TearDown() override { test::resetGdi(); }
    // A memory DC on a colour bitmap filled with fill.
    HDC surface(int w, int h, COLORREF fill = W) {
        HDC dc = CreateCompatibleDC(0);
        // Overwrites the handle of an earlier surface, which release() can then no longer delete.
        bitmap_ = CreateBitmap(w, h, 1, 24, nullptr);
        SelectObject(dc, bitmap_);
        // Filled pixel by pixel, so the starting picture does not depend on the brushes and blits
        // under test.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) SetPixel(dc, x, y, fill);
        return dc;
    }
    // The DC's pixels as rows of characters: '#' for the pen colour, '.' for the fill, '?' else.
    static std::vector<std::string> rows(HDC dc, int w, int h, COLORREF pen, COLORREF fill = W,
                                         COLORREF third = 0xFFFFFFFF) {
        std::vector<std::string> out;
        for (int y = 0; y < h; ++y) {
            std::string r;
            for (int x = 0; x < w; ++x) {
                const COLORREF c = GetPixel(dc, x, y);
                // The pen colour is tested first, then the fill, then third. The default third has
                // its top byte set, which RGB() cannot give, so 'o' appears only when a test names
                // a colour for it.
                r += c == pen ? '#' : c == fill ? '.' : c == third ? 'o' : '?';
            }
            out.push_back(r);
        }
        return out;
    }
    void release(HDC dc) {
        // The DC goes first, since the bitmap cannot be deleted while it is selected there.
        DeleteDC(dc);
        DeleteObject(bitmap_);
    }
    // The bitmap of the latest surface() call, owned by the test until release().
    HBITMAP bitmap_ = 0;
};

TEST_F(Primitives, LineToLeavesOutItsEndPoint) {
    HDC dc = surface(6, 5);
    MoveTo(dc, 0, 0);
    // Covers columns 0 to 4; column 5 is the end point and stays white.
    LineTo(dc, 5, 0);  // horizontal
    MoveTo(dc, 0, 1);
    LineTo(dc, 0, 4);  // vertical
    MoveTo(dc, 1, 1);
    // Sets (1,1), (2,2) and (3,3). The bottom row stays empty because (4,4) is the end point.
    LineTo(dc, 4, 4);  // diagonal
    EXPECT_EQ(rows(dc, 6, 5, K), (std::vector<std::string>{
                                     "#####.",
                                     "##....",
                                     "#.#...",
                                     "#..#..",
                                     "......",
                                 }));
    POINT old;
    // MoveToEx hands back the position it replaces, which makes the one left by LineTo visible.
    MoveToEx(dc, 2, 3, &old);
    EXPECT_EQ(old.x, 4);
    EXPECT_EQ(old.y, 4) << "LineTo leaves the current position at its end";
    release(dc);
}

TEST_F(Primitives, RectangleOutlinesInsideAndFillsWithTheBrush) {
    HDC dc = surface(7, 6);
    HBRUSH gray = static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
    SelectObject(dc, gray);
    // Right and bottom are exclusive: the outline runs over columns 1 to 5 and rows 1 to 4,
    // leaving columns 2 to 4 of rows 2 and 3 for the brush.
    Rectangle(dc, 1, 1, 6, 5);
    EXPECT_EQ(rows(dc, 7, 6, K, W, RGB(0x80, 0x80, 0x80)), (std::vector<std::string>{
                                                             ".......",
                                                             ".#####.",
                                                             ".#ooo#.",
                                                             ".#ooo#.",
                                                             ".#####.",
                                                             ".......",
                                                         }));
    // A null pen: the fill alone, one pixel less each way.
    HDC dc2 = CreateCompatibleDC(0);
    // Not painted beforehand: the expected picture has a new bitmap start out black.
    HBITMAP bm2 = CreateBitmap(7, 6, 1, 24, nullptr);
    SelectObject(dc2, bm2);
    SelectObject(dc2, GetStockObject(WHITE_BRUSH));
    SelectObject(dc2, GetStockObject(NULL_PEN));
    // Without a pen the fill covers columns 1 to 4 and rows 1 to 3, so it stops one short of where
    // the outline's right and bottom edges would be.
    Rectangle(dc2, 1, 1, 6, 5);
    // White is passed as the pen colour here, so '#' marks the brush's fill and '.' the black
    // ground.
    EXPECT_EQ(rows(dc2, 7, 6, W, K), (std::vector<std::string>{
                                         ".......",
                                         ".####..",
                                         ".####..",
                                         ".####..",
                                         ".......",
                                         ".......",
                                     }));
    // A null brush: the outline alone.
    SelectObject(dc, GetStockObject(NULL_BRUSH));
    SelectObject(dc, GetStockObject(WHITE_PEN));
    Rectangle(dc, 0, 0, 7, 6);
    // The white outline falls on the border, which was white already. The older rectangle inside
    // survives, which shows that the null brush filled nothing.
    EXPECT_EQ(rows(dc, 7, 6, K, W, RGB(0x80, 0x80, 0x80))[2], ".#ooo#.");
    SelectObject(dc, GetStockObject(BLACK_PEN));
    Rectangle(dc, 0, 0, 7, 6);
    // The same call with a black pen does show, so the unchanged picture before was due to the
    // pen's colour.
    EXPECT_EQ(rows(dc, 7, 6, K, W, RGB(0x80, 0x80, 0x80))[0], "#######");
    DeleteDC(dc2);
    DeleteObject(bm2);
    release(dc);
    // Stock objects are not reported as leaks, though several were selected here.
    EXPECT_TRUE(test::gdiLeaks().empty());
}

TEST_F(Primitives, DottedPensFillTheirGapsOnlyWhenOpaque) {
    const COLORREF red = RGB(255, 0, 0), bk = RGB(0, 0, 255);
    HDC dc = surface(9, 2);
    HPEN dot = CreatePen(PS_DOT, 0, red);
    ASSERT_NE(dot, 0);
    SelectObject(dc, dot);
    SetBkColor(dc, bk);
    // The background mode decides the gaps: opaque paints them in the background colour,
    // transparent leaves the white beneath.
    SetBkMode(dc, OPAQUE);
    MoveTo(dc, 0, 0);
    // Ends at 9, one past the bitmap, so that all of columns 0 to 8 belong to the line.
    LineTo(dc, 9, 0);
    SetBkMode(dc, TRANSPARENT);
    MoveTo(dc, 0, 1);
    LineTo(dc, 9, 1);
    // The dots alternate pixel by pixel and begin with a drawn one, in both modes.
    EXPECT_EQ(rows(dc, 9, 2, red, W, bk), (std::vector<std::string>{"#o#o#o#o#", "#.#.#.#.#"}));
    SelectObject(dc, GetStockObject(BLACK_PEN));
    DeleteObject(dot);
    release(dc);
    EXPECT_TRUE(test::gdiLeaks().empty());
}

TEST_F(Primitives, EveryRop2CodeOnTwoBackgrounds) {
    const COLORREF pen = RGB(0x0F, 0xF0, 0x55);
    for (COLORREF bg : {RGB(0xFF, 0x00, 0xAA), RGB(0x33, 0xCC, 0x0F)}) {
        const COLORREF P = pen, D = bg, M = 0xFFFFFF;
        // Indexed by code - 1, as the codes run from 1 to 16. Masking with M clears the top byte
        // that ~ sets. On the first background R2_XORPEN gives 0F^FF, F0^00, 55^AA, that is
        // RGB(0xF0, 0xF0, 0xFF).
        const COLORREF expected[16] = {
            0,                // R2_BLACK
            ~(P | D) & M,     // R2_NOTMERGEPEN
            ~P & D & M,       // R2_MASKNOTPEN
            ~P & M,           // R2_NOTCOPYPEN
            P & ~D & M,       // R2_MASKPENNOT
            ~D & M,           // R2_NOT
            (P ^ D) & M,      // R2_XORPEN
            ~(P & D) & M,     // R2_NOTMASKPEN
            P & D,            // R2_MASKPEN
            ~(P ^ D) & M,     // R2_NOTXORPEN
            D,                // R2_NOP
            (~P | D) & M,     // R2_MERGENOTPEN
            P,                // R2_COPYPEN
            (P | ~D) & M,     // R2_MERGEPENNOT
            P | D,            // R2_MERGEPEN
            M,                // R2_WHITE
        };
        HDC dc = surface(2, 1, bg);
        HPEN h = CreatePen(PS_SOLID, 1, pen);
        SelectObject(dc, h);
        for (int code = R2_BLACK; code <= R2_WHITE; ++code) {
            // Runs while the previous round's code is still set, so SetPixel has to store the
            // colour as given, whatever the ROP2 code.
            SetPixel(dc, 0, 0, bg);
            SetROP2(dc, code);
            MoveTo(dc, 0, 0);
            // One pixel long: column 0 is drawn and column 1 is the end point.
            LineTo(dc, 1, 0);
            EXPECT_EQ(GetPixel(dc, 0, 0), expected[code - 1]) << "code " << code << " on " << std::hex << bg;
            EXPECT_EQ(GetPixel(dc, 1, 0), bg) << "end point left out";
        }
        // 0 is no valid code, so it cannot be mistaken for a previous setting.
        EXPECT_EQ(SetROP2(dc, 0), 0) << "code outside 1..16";
        SelectObject(dc, GetStockObject(BLACK_PEN));
        DeleteObject(h);
        // Released inside the loop, because the next background calls surface() again and replaces
        // bitmap_.
        release(dc);
    }
}

TEST_F(Primitives, AnXorOutlineDrawnTwiceLeavesNoTrace) {
    HDC dc = surface(8, 8);
    // A different colour at every position, so a pixel restored from the wrong place would be
    // noticed.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) SetPixel(dc, x, y, RGB(x * 30, y * 30, 77));
    // Stored row by row: pixel (x, y) is at y * 8 + x.
    std::vector<COLORREF> px;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) px.push_back(GetPixel(dc, x, y));
    // Inverting twice gives the old value back, whatever the pen colour.
    SetROP2(dc, R2_NOT);
    SelectObject(dc, GetStockObject(NULL_BRUSH));
    HPEN dot = CreatePen(PS_DOT, 1, K);
    SelectObject(dc, dot);
    // The gaps must stay untouched for the outline to cancel.
    SetBkMode(dc, TRANSPARENT);
    Rectangle(dc, 1, 1, 7, 7);
    // px[9] is pixel (1,1). A corner drawn by two sides in one call would invert twice and look
    // unchanged, so this also requires the corner to be drawn once.
    EXPECT_NE(GetPixel(dc, 1, 1), px[9]) << "the outline shows";
    // Cancels only if the dots fall on the same pixels as in the first call.
    Rectangle(dc, 1, 1, 7, 7);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) ASSERT_EQ(GetPixel(dc, x, y), px[y * 8 + x]) << x << "," << y;
    // The same with a coloured pen through R2_XORPEN.
    HPEN xorPen = CreatePen(PS_SOLID, 0, RGB(0x5A, 0xA5, 0x0F));
    // This also takes the dotted pen out of the DC, which its deletion at the end requires.
    SelectObject(dc, xorPen);
    SetROP2(dc, R2_XORPEN);
    Rectangle(dc, 0, 2, 8, 5);
    // px[16] is pixel (0,2), the rectangle's top left corner. Applying the same XOR again returns
    // the original, as a ^ b ^ b = a.
    EXPECT_EQ(GetPixel(dc, 0, 2), px[16] ^ RGB(0x5A, 0xA5, 0x0F));
    Rectangle(dc, 0, 2, 8, 5);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) ASSERT_EQ(GetPixel(dc, x, y), px[y * 8 + x]) << x << "," << y;
    SelectObject(dc, GetStockObject(BLACK_PEN));
    DeleteObject(dot);
    DeleteObject(xorPen);
    release(dc);
}

// Ternary raster operations worked out by hand with a brush as the pattern.
TEST_F(Primitives, BrushesAreThePatternOfBlitsAndPatBlt) {
    // The red bytes 0xF0, 0xCC and 0xAA hold at bit i the pattern, source and destination values
    // of table index i. The red result is therefore the operation's own table byte, such as 0xB8
    // for 0x00B8074A.
    const COLORREF p = RGB(0xF0, 0xF0, 0x00), s = RGB(0xCC, 0x00, 0xCC), d = RGB(0xAA, 0xAA, 0xAA);
    struct Case {
        std::uint32_t rop;
        COLORREF expected;
    } cases[] = {
        {PATCOPY, p},
        {PATINVERT, RGB(0x5A, 0x5A, 0xAA)},  // P ^ D
        {MERGECOPY, RGB(0xC0, 0x00, 0x00)},  // P & S
        {PATPAINT, RGB(0xFB, 0xFF, 0xBB)},   // P | ~S | D
        {0x00B8074A, RGB(0xB8, 0xF0, 0x88)}, // (S & D) | (P & ~S): the destination where the source is 1
    };
    HDC src = surface(1, 1, s);
    // Saved now, as the next surface() call replaces bitmap_ and release(dst) deletes only the
    // newer one.
    HBITMAP srcBitmap = bitmap_;
    HDC dst = surface(1, 1, d);
    HBRUSH brush = CreateSolidBrush(p);
    // The pattern is taken from the destination DC, so the brush is selected there.
    SelectObject(dst, brush);
    for (const Case& c : cases) {
        // Several of the operations read the destination, so it must start equal for every case.
        SetPixel(dst, 0, 0, d);
        BitBlt(dst, 0, 0, 1, 1, src, 0, 0, c.rop);
        EXPECT_EQ(GetPixel(dst, 0, 0), c.expected) << std::hex << c.rop;
    }
    SetPixel(dst, 0, 0, d);
    EXPECT_TRUE(PatBlt(dst, 0, 0, 1, 1, PATINVERT));
    EXPECT_EQ(GetPixel(dst, 0, 0), RGB(0x5A, 0x5A, 0xAA));
    // SRCCOPY depends on a source, so it is refused rather than drawn.
    EXPECT_FALSE(PatBlt(dst, 0, 0, 1, 1, SRCCOPY)) << "PatBlt has no source";
    SelectObject(dst, GetStockObject(WHITE_BRUSH));
    DeleteObject(brush);
    release(dst);
    DeleteDC(src);
    DeleteObject(srcBitmap);
}

TEST_F(Primitives, PatternsOnMonochromeBitmapsAreBlackOrWhite) {
    HDC dc = CreateCompatibleDC(0);
    HBITMAP mono = CreateBitmap(3, 1, 1, 1, nullptr);
    SelectObject(dc, mono);
    SelectObject(dc, GetStockObject(WHITE_BRUSH));
    // Sets pixels 0 and 1 and leaves pixel 2 at the 0 it started with.
    PatBlt(dc, 0, 0, 2, 1, PATCOPY);
    SelectObject(dc, GetStockObject(GRAY_BRUSH));
    // Goes over a pixel that is already 1, so the gray brush must really write a 0.
    PatBlt(dc, 1, 0, 1, 1, PATCOPY);
    EXPECT_EQ(GetPixel(dc, 0, 0), W);
    EXPECT_EQ(GetPixel(dc, 1, 0), K) << "only white is white on one bit";
    EXPECT_EQ(GetPixel(dc, 2, 0), K);
    SelectObject(dc, GetStockObject(WHITE_BRUSH));
    // A white pattern inverts each pixel: 1, 0, 0 becomes 0, 1, 1.
    PatBlt(dc, 0, 0, 3, 1, PATINVERT);
    EXPECT_EQ(GetPixel(dc, 0, 0), K);
    EXPECT_EQ(GetPixel(dc, 2, 0), W);
    DeleteDC(dc);
    DeleteObject(mono);
}

TEST_F(Primitives, FillRectFrameRectAndRectVisible) {
    HDC dc = surface(5, 4);
    HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    RECT r{0, 0, 5, 4};
    // The frame is one pixel wide, drawn with the brush and inside the rectangle.
    FrameRect(dc, &r, black);
    EXPECT_EQ(rows(dc, 5, 4, K), (std::vector<std::string>{"#####", "#...#", "#...#", "#####"}));
    // Just the inside of the frame: columns 1 to 3, rows 1 and 2.
    RECT in{1, 1, 4, 3};
    FillRect(dc, &in, static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH)));
    EXPECT_EQ(GetPixel(dc, 2, 1), RGB(0xC0, 0xC0, 0xC0));
    FillRect(dc, &in, static_cast<HBRUSH>(GetStockObject(NULL_BRUSH)));
    // Light gray is still there from the fill before, so a null brush painting white or black
    // would be caught.
    EXPECT_EQ(GetPixel(dc, 2, 1), RGB(0xC0, 0xC0, 0xC0)) << "a null brush fills nothing";
    release(dc);

    WNDCLASS wc;
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = "plain";
    // The class has to be registered before CreateWindow can use its name.
    ASSERT_NE(RegisterClass(&wc), 0);
    HWND hwnd = CreateWindow("plain", "", WS_VISIBLE, 10, 10, 50, 40, 0, 0, 0, nullptr);
    HDC wdc = GetDC(hwnd);
    // Relative to the window's DC and not the screen: the second rectangle lies wholly above and
    // to the left of the window's origin.
    RECT inside{0, 0, 5, 5}, outside{-20, -20, -10, -10};
    EXPECT_TRUE(RectVisible(wdc, &inside));
    EXPECT_FALSE(RectVisible(wdc, &outside));
    ReleaseDC(hwnd, wdc);
}

TEST_F(Primitives, CreateBitmapIndirectTakesTheGivenStride) {
    // 3 x 2 at 24 bits with rows 12 bytes apart (B, G, R), and 10 x 2 at 1 bit with rows 4 apart.
    std::uint8_t colour[24] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 10, 11, 12, 13, 14, 15, 16, 17, 18};
    BITMAP bm;
    // Each row holds 9 bytes of pixels and 3 of padding, so the second starts at byte 12.
    bm.bmWidth = 3, bm.bmHeight = 2, bm.bmWidthBytes = 12, bm.bmBitsPixel = 24, bm.bmBits = colour;
    HBITMAP c = CreateBitmapIndirect(&bm);
    ASSERT_NE(c, 0);
    test::Image img = test::bitmapImage(c);
    EXPECT_EQ(img.at(0, 0), RGB(3, 2, 1));
    EXPECT_EQ(img.at(2, 0), RGB(9, 8, 7));
    // Bytes 12 to 14 are 10, 11, 12 in the order blue, green, red.
    EXPECT_EQ(img.at(0, 1), RGB(12, 11, 10));
    EXPECT_EQ(img.at(2, 1), RGB(18, 17, 16));
    // The 0xFF bytes are padding: a reader that packed the rows would take them for the second row
    // and find pixel (0,1) white. In the real second row, 0x00 0x80 sets only pixel 8.
    std::uint8_t mono[8] = {0xA0, 0x40, 0xFF, 0xFF, 0x00, 0x80, 0, 0};
    // The height of 2 is kept from the colour bitmap.
    bm.bmWidth = 10, bm.bmWidthBytes = 4, bm.bmBitsPixel = 1, bm.bmBits = mono;
    HBITMAP m = CreateBitmapIndirect(&bm);
    ASSERT_NE(m, 0);
    img = test::bitmapImage(m);
    EXPECT_EQ(img.at(0, 0), W);
    EXPECT_EQ(img.at(1, 0), K);
    EXPECT_EQ(img.at(9, 0), W);
    EXPECT_EQ(img.at(8, 1), W) << "the second row starts 4 bytes on";
    EXPECT_EQ(img.at(0, 1), K);
    // Ten pixels need 2 bytes.
    bm.bmWidthBytes = 1;
    EXPECT_EQ(CreateBitmapIndirect(&bm), 0) << "a stride shorter than the row";
    // The stride is made valid again, so the depth alone is the reason for the refusal.
    bm.bmWidthBytes = 4, bm.bmBitsPixel = 8;
    EXPECT_EQ(CreateBitmapIndirect(&bm), 0) << "8 bits per pixel is no device bitmap";
    DeleteObject(c);
    DeleteObject(m);
}

TEST_F(Primitives, ObjectAccountingNamesLeaksAndFlagsSelectedDeletes) {
    HDC dc = CreateCompatibleDC(0);
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(1, 2, 3));
    HBRUSH brush = CreateSolidBrush(RGB(4, 5, 6));
    EXPECT_EQ(CreatePen(PS_SOLID, 2, 0), 0) << "wide pens are not drawn";
    SelectObject(dc, pen);
    // Selecting answers the previous object of the same kind, so the brush that comes back is not
    // the pen selected just before.
    const HGDIOBJ old = SelectObject(dc, brush);
    EXPECT_EQ(old, GetStockObject(WHITE_BRUSH)) << "a new DC holds the stock white brush";
    // Only the test's own objects are counted: the stock ones and the refused wide pen are not.
    EXPECT_EQ(test::gdiCounts().pens, 1u);
    EXPECT_EQ(test::gdiCounts().brushes, 1u);
    // Deleting a selected object fails and also records a fault naming its kind, while the brush
    // stays alive for the proper deletion below.
    EXPECT_FALSE(DeleteObject(brush));
    ASSERT_EQ(test::gdiFaults().size(), 1u);
    EXPECT_NE(test::gdiFaults()[0].find("deleted brush"), std::string::npos) << test::gdiFaults()[0];
    // The call reports success but leaves the object in place, as the next check shows.
    EXPECT_TRUE(DeleteObject(GetStockObject(BLACK_PEN))) << "stock objects stay";
    EXPECT_NE(GetStockObject(BLACK_PEN), 0);
    EXPECT_EQ(GetStockObject(DEVICE_DEFAULT_FONT), GetStockObject(SYSTEM_FONT));
    EXPECT_EQ(test::gdiLeaks().size(), 3u) << "the DC, the pen and the brush";
    // Stock objects take the places of the pen and brush, after which deleting them succeeds and
    // records no leak.
    SelectObject(dc, GetStockObject(BLACK_PEN));
    SelectObject(dc, GetStockObject(WHITE_BRUSH));
    EXPECT_TRUE(DeleteObject(pen));
    EXPECT_TRUE(DeleteObject(brush));
    DeleteDC(dc);
    EXPECT_TRUE(test::gdiLeaks().empty());
}

}  // namespace
