// Window DCs: a CS_OWNDC window's one DC keeps its selections through GetDC, BeginPaint and their
// releases and goes with the window; GetClassInfo; ScrollWindow moving pixels past a covering
// window, invalidating the band and what came from under the cover, and moving the update region.
#include <gtest/gtest.h>

#include <string>

#include "platform/gdi/gdi.h"
#include "platform/gdi/testapi.h"
#include "platform/user/testapi.h"
#include "platform/user/user.h"

namespace {

using namespace plat;

class WindowDcs : public ::testing::Test {
protected:
    void SetUp() override {
        test::resetUser();
        test::resetGdi();
    }
    void TearDown() override { test::resetGdi(); }
    static void registerClass(const char* name, UINT style, HBRUSH brush) {
        WNDCLASS wc;
        wc.style = style;
        wc.lpfnWndProc = DefWindowProc;
        wc.hbrBackground = brush;
        wc.lpszClassName = name;
        ASSERT_NE(RegisterClass(&wc), 0);
    }
};

TEST_F(WindowDcs, AnOwnDcKeepsItsSelectionsForTheWindowsLife) {
    registerClass("own", CS_OWNDC, 0);
    HWND hwnd = CreateWindow("own", "", WS_POPUP | WS_VISIBLE, 0, 0, 20, 10, 0, 0, 0, nullptr);
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(1, 2, 3));
    HDC first = GetDC(hwnd);
    ASSERT_NE(first, 0);
    SelectObject(first, pen);
    SetTextColor(first, RGB(9, 9, 9));
    EXPECT_EQ(ReleaseDC(hwnd, first), 1);
    EXPECT_FALSE(DeleteDC(first)) << "the window's DC is not the caller's to delete";
    HDC again = GetDC(hwnd);
    EXPECT_EQ(again, first);
    EXPECT_EQ(GetTextColor(again), RGB(9, 9, 9));
    ReleaseDC(hwnd, again);
    InvalidateRect(hwnd, nullptr, FALSE);
    PAINTSTRUCT ps;
    EXPECT_EQ(BeginPaint(hwnd, &ps), first) << "BeginPaint answers it too";
    MoveTo(ps.hdc, 0, 0);
    LineTo(ps.hdc, 3, 0);
    EndPaint(hwnd, &ps);
    EXPECT_EQ(test::clientImage(hwnd).at(1, 0), RGB(1, 2, 3)) << "drawn with the pen selected earlier";
    EXPECT_EQ(test::gdiCounts().dcs, 1u);
    EXPECT_FALSE(DeleteObject(pen)) << "still selected into the window's DC";
    DestroyWindow(hwnd);
    EXPECT_EQ(test::gdiCounts().dcs, 0u) << "the DC goes with the window";
    EXPECT_TRUE(DeleteObject(pen));
    EXPECT_TRUE(test::gdiLeaks().empty());

    // Without the style every GetDC is a new DC, freed by ReleaseDC.
    registerClass("common", 0, 0);
    HWND other = CreateWindow("common", "", WS_POPUP | WS_VISIBLE, 0, 0, 20, 10, 0, 0, 0, nullptr);
    HDC a = GetDC(other);
    SetTextColor(a, RGB(9, 9, 9));
    ReleaseDC(other, a);
    HDC b = GetDC(other);
    EXPECT_EQ(GetTextColor(b), RGB(0, 0, 0));
    ReleaseDC(other, b);
    EXPECT_EQ(test::gdiCounts().dcs, 0u);
}

TEST_F(WindowDcs, GetClassInfoAnswersRegisteredAndPredefinedClasses) {
    registerClass("Viewer", CS_OWNDC | CS_DBLCLKS, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
    WNDCLASS wc;
    ASSERT_TRUE(GetClassInfo(0, "VIEWER", &wc));
    EXPECT_EQ(wc.style, CS_OWNDC | CS_DBLCLKS);
    EXPECT_EQ(wc.lpfnWndProc, &DefWindowProc);
    EXPECT_EQ(wc.hbrBackground, GetStockObject(GRAY_BRUSH));
    EXPECT_STREQ(wc.lpszClassName, "VIEWER");
    EXPECT_TRUE(GetClassInfo(0, "#32770", &wc));
    EXPECT_FALSE(GetClassInfo(0, "nothing", &wc));
    EXPECT_TRUE(UnregisterClass("viewer", 0));
    EXPECT_FALSE(GetClassInfo(0, "Viewer", &wc));
}

TEST_F(WindowDcs, ScrollWindowPastACoveringWindow) {
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    registerClass("scrolled", 0, red);
    registerClass("cover", 0, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    HWND a = CreateWindow("scrolled", "", WS_POPUP | WS_VISIBLE, 0, 0, 40, 4, 0, 0, 0, nullptr);
    UpdateWindow(a);
    // Column x of a shows the value x + 1 in blue.
    HDC dc = GetDC(a);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 40; ++x) SetPixel(dc, x, y, RGB(0, 0, x + 1));
    ReleaseDC(a, dc);
    HWND b = CreateWindow("cover", "", WS_POPUP | WS_VISIBLE, 10, 0, 10, 4, 0, 0, 0, nullptr);
    UpdateWindow(b);
    ValidateRect(a, nullptr);
    RECT waiting{30, 0, 32, 4};
    InvalidateRect(a, &waiting, FALSE);

    ASSERT_TRUE(ScrollWindow(a, 5, 0, nullptr, nullptr));
    RECT bounds;
    ASSERT_TRUE(GetUpdateRect(a, &bounds, FALSE));
    UpdateWindow(a);  // erases what is to be painted with a's red brush
    // One character a column: 'r' red, 'k' the cover, else the value the column shows (column + 1)
    // as a letter from 'A'.
    std::string row;
    const test::Image screen = test::screenImage();
    for (int x = 0; x < 40; ++x) {
        const COLORREF c = screen.at(x, 1);
        row += c == RGB(255, 0, 0) ? 'r' : c == RGB(0, 0, 0) ? 'k' : static_cast<char>('A' + GetBValue(c) - 1);
    }
    // 0-4: the band; 5-9: columns 0-4; under the cover nothing moves; 20-24: came from under it;
    // 25-39: columns 20-34, except 35 and 36, where the waiting region (30, 31) went.
    EXPECT_EQ(row, std::string("rrrrr") + "ABCDE" + "kkkkkkkkkk" + "rrrrr" + "UVWXYZ[\\]^" + "rr" + "ab" + "c");
    DestroyWindow(b);
    DestroyWindow(a);
    UnregisterClass("scrolled", 0);
    DeleteObject(red);
}

}  // namespace
