// What bar windows paint, pixel for pixel: background, closing lines, list descriptions with their
// dotted lines, the right-button frame, pressed and toggled looks, and both close boxes.
#include "barfixture.h"

using namespace plat;
using namespace bartest;

namespace {

using Image = plat::test::Image;

const COLORREF kGrey = RGB(128, 128, 128), kBlackPx = RGB(0, 0, 0), kWhitePx = RGB(255, 255, 255);
const COLORREF kLight = RGB(192, 192, 192), kStrip = RGB(0, 0, 128);

Image paint(IconBar* bar) {
    InvalidateRect(bar->window, nullptr, 1);
    plat::test::pumpMessages();
    return plat::test::clientImage(bar->window);
}

// A bar of its own: no entries unless given, its window sized to the client size asked for.
IconBar* lone(World& w, bool docked, int cw, int ch, const std::vector<QuickglyphIcon*>& icons = {}, int y0 = 0) {
    for (IconBar* b = w.manager.firstBar; b; b = b->nextBar) ShowWindow(b->window, SW_HIDE);
    IconBar* bar = makeBar(w.manager, docked, docked ? 5 : 200, docked ? 5 : 200, 10, 10, docked ? w.frame : 0, icons, 0, y0);
    RECT wr{0, 0, static_cast<std::int16_t>(cw), static_cast<std::int16_t>(ch)};
    AdjustWindowRect(&wr, docked ? WS_CHILD | WS_BORDER : WS_POPUP | WS_BORDER | WS_THICKFRAME, 0);
    // Sized as asked: the floating bar's layout does not answer this size.
    bar->flags |= kBarResizing;
    SetWindowPos(bar->window, 0, 0, 0, wr.right - wr.left, wr.bottom - wr.top, SWP_NOMOVE | SWP_NOZORDER);
    bar->flags = static_cast<std::uint16_t>(bar->flags & ~kBarResizing);
    RECT c;
    GetClientRect(bar->window, &c);
    EXPECT_EQ(c.right, cw);
    EXPECT_EQ(c.bottom, ch);
    return bar;
}

int countNot(const Image& img, int x0, int y0, int x1, int y1, COLORREF c) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) n += img.at(x, y) != c;
    return n;
}

TEST(BarPaint, AnEmptyBarIsAllBackgroundAFloatingOneWithItsCloseBox) {
    World w;
    IconBar* docked = lone(w, true, 120, 24);
    Image img = paint(docked);
    EXPECT_EQ(countNot(img, 0, 0, 120, 24, kGrey), 0);
    IconBar* floating = lone(w, false, 60, 40);
    img = paint(floating);
    EXPECT_EQ(countNot(img, 0, 10, 60, 40, kGrey), 0);
    EXPECT_EQ(countNot(img, 15, 0, 60, 10, kStrip), 0);
    EXPECT_EQ(img.at(1, 1), kBlackPx);
    EXPECT_EQ(img.at(4, 4), kWhitePx);
}

// The close boxes as they should look: B black, W white, L light gray, G gray, S the strip.
TEST(BarPaint, BothCloseBoxesPixelForPixel) {
    struct Box {
        const char* what;
        bool onTop, raised;
        std::vector<const char*> rows;
    };
    const std::vector<Box> boxes = {
        {"plain on top", true, false,
         {"SSSSSSSSSSSSSSSS", "SBBBBBBBBSSSSSSS", "SBWWWWWWBSSSSSSS", "SBWWWWWWBSSSSSSS", "SBWWWWWWBSSSSSSS",
          "SBWWWWWWBSSSSSSS", "SBWWWWWWBSSSSSSS", "SBWWWWWWBSSSSSSS", "SBBBBBBBBSSSSSSS", "SSSSSSSSSSSSSSSS"}},
        {"raised on top", true, true,
         {"LLLLLLLLLLLLLLBS", "LLLLLLLLLLLLLLBS", "LLLLLLLLLLLLLLBS", "LLLBBBBBBBLLLLBS", "LLLBWWWWWBGLLLBS",
          "LLLBBBBBBBGLLLBS", "LLLLGGGGGGGLLLBS", "LLLLLLLLLLLLLLBS", "LLLLLLLLLLLLLLBS", "BBBBBBBBBBBBBBBS"}},
        {"plain at the left", false, false,
         {"SSSSSSSSSS", "SBBBBBBBBS", "SBWWWWWWBS", "SBWWWWWWBS", "SBWWWWWWBS", "SBWWWWWWBS", "SBWWWWWWBS",
          "SBWWWWWWBS", "SBBBBBBBBS", "SSSSSSSSSS", "SSSSSSSSSS"}},
        {"raised at the left", false, true,
         {"LLLLLLLLLB", "LLLLLLLLLB", "LLLLLLLLLB", "LBBBBBBLLB", "LBWWWWBGLB", "LBBBBBBGLB", "LLGGGGGGLB", "LLLLLLLLLB",
          "LLLLLLLLLB", "BBBBBBBBBB", "SSSSSSSSSS"}},
    };
    for (const Box& b : boxes) {
        SCOPED_TRACE(b.what);
        World w;
        IconBar* bar = lone(w, false, 60, 40);
        bar->flags = static_cast<std::uint16_t>(b.onTop ? bar->flags | kBarStripOnTop : bar->flags & ~kBarStripOnTop);
        if (b.raised) bar->flags |= kBarCloseBox3D;
        const Image img = paint(bar);
        for (std::size_t y = 0; y < b.rows.size(); ++y)
            for (int x = 0; b.rows[y][x]; ++x) {
                const char k = b.rows[y][x];
                const COLORREF want = k == 'B' ? kBlackPx
                                      : k == 'W' ? kWhitePx
                                      : k == 'L' ? kLight
                                      : k == 'G' ? kGrey
                                                 : kStrip;
                EXPECT_EQ(img.at(x, static_cast<int>(y)), want) << x << "," << y;
            }
        // The strip runs the whole side.
        if (b.onTop)
            EXPECT_EQ(countNot(img, 16, 0, 60, 10, kStrip), 0);
        else
            EXPECT_EQ(countNot(img, 0, 11, 10, 40, kStrip), 0);
    }
}

TEST(BarPaint, TheClosingLineStandsAtTheLastEntrysRightUnlessASpacerEndsTheBar) {
    World w;
    IconBar* bar = lone(w, true, 120, 24, {&w.first, &w.toggle, &w.third});
    Image img = paint(bar);
    // The icons, then the line at x = 72 and the background after it.
    EXPECT_EQ(img.at(5, 5), RGB(255, 0, 0));
    EXPECT_EQ(img.at(0, 0), RGB(1, 2, 3));
    EXPECT_EQ(img.at(50, 5), RGB(0, 0, 255));
    EXPECT_EQ(countNot(img, 72, 0, 73, 24, kBlackPx), 0);
    EXPECT_EQ(countNot(img, 73, 0, 120, 24, kGrey), 0);

    SolidIcon spacer(nullptr, 24, 24, RGB(9, 9, 9), true);
    auto* e = moduleNew<BarEntry>();
    e->bar = bar;
    e->x = 72;
    addEntryToIcon(e, &spacer);
    appendEntry(e, bar);
    bar->flags2 = static_cast<std::uint16_t>(bar->flags2 & ~kBar2ShowSpacers);
    img = paint(bar);
    EXPECT_EQ(countNot(img, 81, 0, 120, 24, kGrey), 0);  // the spacer is 8 wide: no line after it
    destroyEntry(e);

    // A floating bar: down from the last entry's top right and along its top to the right edge.
    IconBar* fl = lone(w, false, 100, 34, {&w.first, &w.toggle}, 10);
    img = paint(fl);
    EXPECT_EQ(countNot(img, 48, 10, 49, 34, kBlackPx), 0);
    EXPECT_EQ(countNot(img, 48, 10, 100, 11, kBlackPx), 0);
    EXPECT_EQ(countNot(img, 49, 11, 100, 34, kGrey), 0);

    // A scrollable list draws none.
    bar->flags |= kBarScrollable;
    img = paint(bar);
    EXPECT_EQ(countNot(img, 72, 0, 120, 24, kGrey), 0);
}

TEST(BarPaint, AListEntryShowsItsDescriptionTwoPixelsInWithItsDottedLine) {
    World w;
    IconBar* bar = lone(w, true, 150, 48, {&w.first});
    bar->flags = static_cast<std::uint16_t>((bar->flags & ~kBarTop) | kBarLeft | kBarScrollable);
    bar->background = RGB(255, 255, 255);
    bar->firstEntry->flags |= kEntryList | kEntryToggleUnchecked;
    const std::size_t before = plat::test::textLog().size();
    const Image img = paint(bar);
    const auto& log = plat::test::textLog();
    ASSERT_GT(log.size(), before);
    EXPECT_EQ(log[before].text, "first");
    EXPECT_EQ(log[before].x, 26);
    // The dotted line along y = 23 from x = 26, every other pixel, up to 148 (150 - 2).
    for (int x = 24; x < 150; ++x) {
        const bool dot = x >= 26 && x < 148 && (x - 26) % 2 == 0;
        EXPECT_EQ(img.at(x, 23), dot ? kBlackPx : kWhitePx) << x;
    }
    // Below the entry: the list's background.
    EXPECT_EQ(countNot(img, 0, 25, 150, 48, kWhitePx), 0);
}

TEST(BarPaint, TheRightButtonFrameIsPureBlue) {
    World w;
    IconBar* bar = lone(w, true, 120, 24, {&w.first, &w.toggle});
    nth(bar, 0)->flags |= kEntryRightFrame;
    const Image img = paint(bar);
    const COLORREF blue = RGB(0, 0, 255);
    for (int i = 0; i < 24; ++i) {
        EXPECT_EQ(img.at(i, 0), blue);
        EXPECT_EQ(img.at(i, 23), blue);
        EXPECT_EQ(img.at(0, i), blue);
        EXPECT_EQ(img.at(23, i), blue);
    }
    EXPECT_EQ(countNot(img, 1, 1, 23, 23, RGB(255, 0, 0)), 0);
    EXPECT_EQ(img.at(24, 0), RGB(1, 2, 3));  // the next entry untouched
}

TEST(BarPaint, AnOnToggleIsUncheckedInAListAndCheckedElsewhere) {
    World w;
    w.toggle.attributes |= kAttrToggledOn;
    const Image plain = plat::test::bitmapImage(w.toggle.load());
    IconBar* bar = lone(w, true, 120, 24, {&w.toggle});
    Image img = paint(bar);
    const Image cell = plat::test::crop(img, 0, 0, 24, 24);
    EXPECT_FALSE(plat::test::sameImage(cell, plain, "toggle-checked"));
    EXPECT_EQ(img.at(0, 0), kGrey);  // sunken: the frame's dark edge

    bar->firstEntry->flags |= kEntryList | kEntryToggleUnchecked;
    img = paint(bar);
    EXPECT_TRUE(plat::test::sameImage(plat::test::crop(img, 0, 0, 24, 24), plain, "toggle-in-list"));
    EXPECT_TRUE(w.toggle.attributes & kAttrToggledOn);
    EXPECT_FALSE(w.toggle.attributes & kAttrDrawnPressed);

    // A pressed entry draws sunken like a checked one, and only while pressed.
    IconBar* other = lone(w, true, 120, 24, {&w.first});
    other->firstEntry->flags |= kEntryPressed;
    img = paint(other);
    EXPECT_EQ(img.at(0, 0), kGrey);
    other->firstEntry->flags = 0;
    img = paint(other);
    EXPECT_EQ(img.at(0, 0), RGB(1, 2, 3));
}

TEST(BarPaint, NothingIsPaintedWithoutAnIconLibrary) {
    World w;
    w.manager.catalogue->library->module = 0;
    IconBar* bar = lone(w, false, 60, 40, {&w.first}, 10);
    const Image img = paint(bar);
    EXPECT_EQ(countNot(img, 0, 0, 60, 40, kWhitePx), 0);  // what the class brush erased
}

}  // namespace
