// The narrower face of small fonts: a font asked for at 8 or less draws 5-pixel cells on the
// 13-row line and baseline of the main font; others keep the 6-pixel cells.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/gdi/gdi.h"
#include "platform/gdi/testapi.h"
#include "platform/user/testapi.h"

namespace {

using namespace plat;

class SmallFont : public ::testing::Test {
protected:
    void SetUp() override {
        test::resetUser();
        test::resetGdi();
        dc_ = CreateCompatibleDC(0);
        bm_ = CreateBitmap(200, 40, 1, 24, nullptr);
        SelectObject(dc_, bm_);
    }
    void TearDown() override {
        DeleteDC(dc_);
        DeleteObject(bm_);
        test::resetGdi();
    }
    HFONT font(int height) {
        LOGFONT lf;
        lf.lfHeight = static_cast<std::int16_t>(height);
        return CreateFontIndirect(&lf);
    }
    // The columns and rows where a text drawn at (0, 0) in black on white left ink.
    void inked(const char* text, int* right, int* top, int* bottom) {
        RECT all{0, 0, 200, 40};
        const HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
        FillRect(dc_, &all, white);
        DeleteObject(white);
        SetBkMode(dc_, TRANSPARENT);
        SetTextColor(dc_, RGB(0, 0, 0));
        TextOut(dc_, 0, 0, text, -1);
        *right = -1, *top = 40, *bottom = -1;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 200; ++x)
                if (GetPixel(dc_, x, y) == RGB(0, 0, 0)) *right = std::max(*right, x), *top = std::min(*top, y), *bottom = std::max(*bottom, y);
    }
    HDC dc_ = 0;
    HBITMAP bm_ = 0;
};

TEST_F(SmallFont, EightOrLessDrawsFiveWideCellsOnTheSameLine) {
    const struct {
        int height;
        int cell;
    } cases[] = {{0, 6}, {-8, 5}, {8, 5}, {-1, 5}, {-9, 6}, {13, 6}, {-13, 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.height);
        const HFONT f = font(c.height);
        const HGDIOBJ old = SelectObject(dc_, f);
        EXPECT_EQ(GetTextExtent(dc_, "KRV File Pipes", -1), MAKELONG(static_cast<std::uint16_t>(14 * c.cell), 13));
        TEXTMETRIC tm;
        ASSERT_TRUE(GetTextMetrics(dc_, &tm));
        EXPECT_EQ(tm.tmAveCharWidth, c.cell);
        EXPECT_EQ(tm.tmHeight, 13);
        EXPECT_EQ(tm.tmAscent, 11);
        int right, top, bottom;
        inked("MMMM", &right, &top, &bottom);
        EXPECT_LT(right, 4 * c.cell);
        EXPECT_GE(right, 3 * c.cell);
        EXPECT_EQ(bottom, 10);  // capitals stand on the baseline, row 11 being the first below it
        // Centred text lays out by the cell width too.
        RECT r{0, 0, 100, 13};
        DrawText(dc_, "ab", -1, &r, DT_CALCRECT | DT_SINGLELINE);
        EXPECT_EQ(r.right, 2 * c.cell);
        SelectObject(dc_, old);
        DeleteObject(f);
    }
}

}  // namespace
