// The drawing surface on a bar-like window: its font, the brush and pen caches with stock objects
// for the named colours, the origin, visibility while painting, blits, wrapped text and the 3-D
// frame, and that releasing it leaves no object behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "iconbar/manager.h"
#include "iconbar/memory.h"
#include "iconbar/surface.h"
#include "platform/gdi/testapi.h"
#include "platform/kernel/module.h"
#include "platform/user/testapi.h"
#include "tests/support/process.h"

using namespace mrvicn;
using plat::RECT;

namespace {

// Sets up a visible white window of 80 by 60 pixels and notes which GDI objects and module blocks
// exist before a surface is made. A test creates a surface on the window, draws, reads pixels or
// logs back, and ends with release(), which compares against those notes. CS_OWNDC gives the
// window one DC for its whole life, so the surface and BeginPaint work on the same one.
class Surface : public ::testing::Test {
protected:
    void SetUp() override {
        plat::test::resetUser();
        plat::test::resetGdi();
        module = plat::LoadLibrary("mrvicn03");
        ASSERT_NE(module, 0);
        // No manager runs here, so the instance the module code relies on is set by hand, and
        // TearDown clears it again.
        moduleState().instance = module;
        plat::WNDCLASS wc;
        wc.style = plat::CS_OWNDC;
        wc.lpfnWndProc = plat::DefWindowProc;
        wc.hbrBackground = static_cast<plat::HBRUSH>(plat::GetStockObject(plat::WHITE_BRUSH));
        wc.lpszClassName = "SurfaceBar";
        ASSERT_NE(plat::RegisterClass(&wc), 0);
        window = plat::CreateWindow("SurfaceBar", "", plat::WS_POPUP | plat::WS_VISIBLE, 0, 0, 80, 60, 0, 0, 0, nullptr);
        ASSERT_NE(window, 0);
        // Has the first paint done now, so the background is white and no update is pending when a
        // test starts to draw.
        plat::UpdateWindow(window);
        // Both baselines are taken after the window exists, or what belongs to the window would
        // count as left by the surface.
        blocks = test::liveModuleBlocks();
        held = plat::test::gdiLeaks();  // the window's own DC
    }
    void TearDown() override {
        plat::DestroyWindow(window);
        plat::FreeLibrary(module);
        moduleState().instance = 0;
        plat::test::resetGdi();
    }
    // Releases the surface and checks that nothing it made is left.
    void release(DrawingSurface* s) {
        // kFreeSurface also gives the structure itself back, so s must not be used after this
        // call.
        releaseSurface(s, kFreeSurface);
        EXPECT_EQ(plat::test::gdiLeaks(), held);
        EXPECT_EQ(plat::test::gdiFaults(), std::vector<std::string>{});
        EXPECT_EQ(test::liveModuleBlocks(), blocks);
    }
    // Values are COLORREFs with red in the lowest byte: 0x0000FF is red.
    plat::COLORREF pixel(int x, int y) { return plat::test::clientImage(window).at(x, y); }

    plat::HINSTANCE module = 0;
    plat::HWND window = 0;
    long blocks = 0;
    std::vector<std::string> held;
};

TEST_F(Surface, FontFromTheDeviceResolutionAndTheModulesFace) {
    // The height is the resolution divided by 16 in whole numbers: 96 gives -6, 120 gives -7 and
    // 72 gives -4. The minus sign asks for a character height rather than a cell height. The
    // resolution has to be set before createSurface, which makes the font.
    for (int dpi : {96, 120, 72}) {
        plat::test::setDeviceCap(plat::LOGPIXELSY, dpi);
        DrawingSurface* s = createSurface(window);
        ASSERT_NE(s, nullptr);
        const plat::LOGFONT& lf = plat::test::fontLog().back();
        EXPECT_EQ(lf.lfHeight, -(dpi / 16)) << dpi;
        EXPECT_EQ(lf.lfWidth, 0);
        EXPECT_EQ(lf.lfWeight, 400);
        EXPECT_EQ(lf.lfItalic | lf.lfUnderline | lf.lfStrikeOut | lf.lfCharSet | lf.lfQuality, 0);
        EXPECT_EQ(lf.lfPitchAndFamily, 0x22);
        EXPECT_STREQ(lf.lfFaceName, "Helv");
        EXPECT_EQ(plat::GetStretchBltMode(s->dc), plat::COLORONCOLOR);
        EXPECT_EQ(plat::GetTextAlign(s->dc), 0u);
        EXPECT_EQ(s->brushColour, kNoColour);
        EXPECT_EQ(s->penColour, kNoColour);
        EXPECT_EQ(plat::test::gdiCounts().fonts, 1u);
        release(s);
    }
    plat::test::resetDeviceCaps();
}

TEST_F(Surface, NamedColoursUseStockObjectsAndOwnOnesAreDeletedWhenReplaced) {
    DrawingSurface* s = createSurface(window);
    ASSERT_NE(s, nullptr);
    struct Step {
        bool brush;
        std::uint32_t colour;
        int style;
        std::size_t owned;  // own brushes or pens held after the step
    };
    // Asking for 0x123456 twice must not make a second brush, and 0x654321 replaces it, so the
    // count stays at 1. Gray needs an own pen though not an own brush, because GDI has no gray
    // stock pen. Stock pens are solid, so a dotted black or white one is made as well.
    const Step steps[] = {
        {true, kGray, 0, 0},       {true, kLightGray, 0, 0}, {true, 0x123456, 0, 1}, {true, 0x123456, 0, 1},
        {true, 0x654321, 0, 1},    {true, kBlack, 0, 0},     {true, kWhite, 0, 0},   {false, kBlack, 0, 0},
        {false, kGray, 0, 1},      {false, kWhite, 0, 0},    {false, kWhite, plat::PS_DOT, 1},
        {false, kBlack, plat::PS_DOT, 1}, {false, kBlack, 0, 0}, {true, 0x010203, 0, 1},
    };
    for (const Step& st : steps) {
        if (st.brush) setBrushColour(s, st.colour);
        else setPen(s, st.colour, st.style);
        const auto counts = plat::test::gdiCounts();
        EXPECT_EQ(st.brush ? counts.brushes : counts.pens, st.owned) << std::hex << st.colour;
        EXPECT_EQ(st.brush ? s->brushColour : s->penColour, st.colour);
    }
    selectNullBrush(s);
    EXPECT_EQ(plat::test::gdiCounts().brushes, 0u);
    EXPECT_EQ(s->brushColour, kNoColour);
    // GDI will not delete an object that is selected into a DC. Releasing with both in use checks
    // that the old objects are selected back before these are deleted.
    setBrushColour(s, 0x0000FF);
    setPen(s, 0x00FF00, 0);
    release(s);  // own brush and pen selected at release
}

TEST_F(Surface, DrawingIsShiftedByTheOriginAndBlitsCopyBitmaps) {
    DrawingSurface* s = createSurface(window);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(moveOrigin(s, 10, 5).x, 0);
    // Moves add up, and the return value is the origin before the move. From here on it is (12,
    // 6), so the 3 by 2 block covers x 12 to 14 and y 6 to 7.
    const plat::POINT old = moveOrigin(s, 2, 1);
    EXPECT_EQ(old.x, 10);
    EXPECT_EQ(old.y, 5);
    setBrushColour(s, 0x0000FF);
    surfacePatBlt(s, 0, 0, 3, 2);
    EXPECT_EQ(pixel(12, 6), 0x0000FFu);
    EXPECT_EQ(pixel(14, 7), 0x0000FFu);
    EXPECT_EQ(pixel(15, 7), 0xFFFFFFu);
    EXPECT_EQ(pixel(11, 6), 0xFFFFFFu);
    setPen(s, kBlack, 0);
    surfaceMoveTo(s, 0, 10);
    surfaceLineTo(s, 4, 10);
    EXPECT_EQ(pixel(12, 16), 0u);
    EXPECT_EQ(pixel(15, 16), 0u);
    EXPECT_EQ(pixel(16, 16), 0xFFFFFFu) << "the end point left out";
    // The red brush would fill the inside of the rectangle and hide whether it was left alone.
    selectNullBrush(s);
    surfaceRectangle(s, 20, 20, 24, 24);
    EXPECT_EQ(pixel(32, 26), 0u);
    EXPECT_EQ(pixel(33, 27), 0xFFFFFFu) << "a null brush leaves the inside";

    // Each row has 2 * 3 = 6 bytes, already an even number, so no padding is needed. The bytes 11
    // 22 33 are blue, green and red, which reads as the COLORREF 0x112233.
    const std::uint8_t bits[2 * 6] = {0, 0, 255, 0x11, 0x22, 0x33, 0, 0, 0, 0, 0, 0};  // B, G, R
    const plat::HBITMAP bm = plat::CreateBitmap(2, 2, 1, 24, bits);
    // Without this the next move would start from (12, 6) and end at (52, 46).
    clearOrigin(s);
    moveOrigin(s, 40, 40);
    EXPECT_EQ(surfaceBlit(s, 1, 1, bm, 2, 1, 0, 0), 1);
    EXPECT_EQ(pixel(41, 41), 0x0000FFu);
    EXPECT_EQ(pixel(42, 41), 0x112233u);
    EXPECT_EQ(surfaceBlit(s, 1, 1, 0x7777, 2, 1, 0, 0), 0) << "not a bitmap";
    // The test owns the bitmap, and release() would report it as a leak if it were still there.
    plat::DeleteObject(bm);
    release(s);
}

TEST_F(Surface, WhilePaintingOnlyWhatMeetsThePaintRectangleIsVisible) {
    DrawingSurface* s = createSurface(window);
    ASSERT_NE(s, nullptr);
    const RECT far{70, 50, 75, 55};
    EXPECT_EQ(surfaceVisible(s, far), 1) << "not painting";
    const RECT part{5, 5, 15, 15};
    // Clears what is still to be painted, so that the paint rectangle is exactly the part
    // invalidated next.
    plat::ValidateRect(window, nullptr);
    plat::InvalidateRect(window, &part, plat::FALSE);
    s->paint.hdc = plat::BeginPaint(window, &s->paint);
    s->painting = 1;
    EXPECT_EQ(s->paint.hdc, s->dc);
    EXPECT_EQ(surfaceVisible(s, far), 0);
    EXPECT_EQ(surfaceVisible(s, RECT{0, 0, 6, 6}), 1);
    // The rectangle is given relative to the origin: 0 to 6 becomes 30 to 36, outside 5 to 15,
    // while -20 to -16 becomes 10 to 14, inside it.
    moveOrigin(s, 30, 30);
    EXPECT_EQ(surfaceVisible(s, RECT{0, 0, 6, 6}), 0) << "shifted past the paint rectangle";
    EXPECT_EQ(surfaceVisible(s, RECT{-20, -20, -16, -16}), 1);
    plat::EndPaint(window, &s->paint);
    s->painting = 0;
    release(s);
}

// ys holds the expected top of each line before the origin is added. The lines all start at
// r.left.
struct WrapCase {
    const char* text;
    RECT r;
    std::vector<std::string> lines;
    std::vector<int> ys;
};

// Text that fits on one line is centred in height: "Open" gets 4 + (20 - 13) / 2 = 7, and "Tiny"
// gets (6 - 13) / 2 = -3, rounded towards zero. The whole text may be exactly as wide as the
// rectangle, but a part of it must be narrower. The blank at a break is dropped, and a second one
// stays with the next line.
TEST_F(Surface, WrappedTextBreaksAtBlanksAndStepsByHeightLessDescent) {
    // The font is 6 pixels a character, 13 high with a descent of 2: lines 10 apart.
    const WrapCase cases[] = {
        {"Open", {2, 4, 40, 24}, {"Open"}, {4 + (20 - 13) / 2}},
        {"Open file", {0, 0, 54, 13}, {"Open file"}, {0}},                     // exactly as wide: one line
        {"Open file", {0, 0, 53, 30}, {"Open", "file"}, {0, 10}},
        {"Save all files", {1, 2, 61, 40}, {"Save all", "files"}, {2, 12}},    // 54 < 60
        {"Save all files", {1, 2, 49, 40}, {"Save", "all", "files"}, {2, 12, 22}},  // 48 is not below 48
        {"Extraordinary tools", {0, 0, 30, 10}, {"Extraordinary", "tools"}, {0, 10}},  // a wide first word
        {"abc  d", {0, 0, 20, 40}, {"abc", " d"}, {0, 10}},                    // one character after the blank
        {"Tiny", {0, 0, 30, 6}, {"Tiny"}, {-3}},                                // lower than the text: centred
    };
    DrawingSurface* s = createSurface(window);
    ASSERT_NE(s, nullptr);
    moveOrigin(s, 3, 7);
    for (const WrapCase& c : cases) {
        // The log runs on over the cases, so each one looks only at the lines added since this
        // point.
        const std::size_t before = plat::test::textLog().size();
        // The text is drawn in TRANSPARENT mode, so starting from OPAQUE makes it visible if the
        // old mode is not restored.
        plat::SetBkMode(s->dc, plat::OPAQUE);
        drawWrappedText(s, c.text, c.r);
        EXPECT_EQ(plat::GetBkMode(s->dc), plat::OPAQUE) << "the old mode comes back";
        const auto& log = plat::test::textLog();
        ASSERT_EQ(log.size() - before, c.lines.size()) << c.text;
        for (std::size_t i = 0; i < c.lines.size(); ++i) {
            const auto& line = log[before + i];
            EXPECT_EQ(line.text, c.lines[i]) << c.text;
            EXPECT_EQ(line.x, c.r.left + 3) << c.text;
            EXPECT_EQ(line.y, c.ys[i] + 7) << c.text;
            EXPECT_EQ(line.bkMode, plat::TRANSPARENT);
        }
    }
    release(s);
}

TEST_F(Surface, ThreeDimensionalFrame) {
    const plat::HDC mem = plat::CreateCompatibleDC(0);
    const plat::HBITMAP bm = plat::CreateBitmap(6, 5, 1, 24, nullptr);
    const plat::HGDIOBJ old = plat::SelectObject(mem, bm);
    // Gives the bitmap a known content, so that pixels the frame leaves alone can be told from
    // drawn ones.
    plat::PatBlt(mem, 0, 0, 6, 5, plat::BLACKNESS);
    draw3DFrame(mem, 6, 5);
    // W is white, g gray and a dot an untouched black pixel. The white edge is one pixel wide at
    // the top and left, the gray one two pixels at the right and bottom. Gray takes the top right
    // and bottom left corners.
    const char* expected[5] = {"WWWWWg", "W...gg", "W...gg", "Wggggg", "gggggg"};
    const plat::test::Image img = plat::test::bitmapImage(bm);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) {
            const char e = expected[y][x];
            EXPECT_EQ(img.at(x, y), e == 'W' ? kWhite : e == 'g' ? kGray : kBlack) << x << "," << y;
        }
    // The bitmap has to be out of the DC before it can be deleted.
    plat::SelectObject(mem, old);
    plat::DeleteDC(mem);
    plat::DeleteObject(bm);
    EXPECT_EQ(plat::test::gdiLeaks(), held);
}

}  // namespace
