// The layer's font and text logs are a test's: a program that never resets the layer keeps
// neither, so its drawing does not grow them for as long as it runs. Its own program, as no
// other test may have reset the layer first.
#include <gtest/gtest.h>

#include <cstdio>

#include "platform/gdi/gdi.h"
#include "platform/gdi/testapi.h"

namespace {

using namespace plat;

void drawSomeText() {
    HDC dc = CreateCompatibleDC(0);
    HBITMAP bm = CreateBitmap(40, 13, 1, 24, nullptr);
    HGDIOBJ oldBitmap = SelectObject(dc, bm);
    LOGFONT lf{};
    lf.lfHeight = 13;
    std::snprintf(lf.lfFaceName, sizeof lf.lfFaceName, "Helv");
    HFONT f = CreateFontIndirect(&lf);
    HGDIOBJ oldFont = SelectObject(dc, f);
    TextOut(dc, 0, 0, "abc", 3);
    SelectObject(dc, oldFont);
    SelectObject(dc, oldBitmap);
    DeleteObject(f);
    DeleteObject(bm);
    DeleteDC(dc);
}

TEST(DrawingLogs, AreKeptOnlyOnceATestHasResetTheLayer) {
    for (int i = 0; i < 100; ++i) drawSomeText();
    EXPECT_TRUE(test::fontLog().empty()) << "a program's fonts are not logged";
    EXPECT_TRUE(test::textLog().empty()) << "nor its text";

    test::resetGdi();
    drawSomeText();
    ASSERT_EQ(test::fontLog().size(), 1u);
    ASSERT_EQ(test::textLog().size(), 1u);
    EXPECT_EQ(test::textLog()[0].text, "abc");
}

}  // namespace
