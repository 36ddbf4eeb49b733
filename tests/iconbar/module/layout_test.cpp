// Bar layout worked by hand: each side, lines and gaps, the empty bar, the client's area, both
// placements (laid out anew and again where it stands), floating bars with and without their own
// rectangle and the close-box strip; the window frame against addFrame; floating bars settled
// after one resize over a sweep of sizes; scrolling a list bar by WM_VSCROLL and by its scroll bar.
#include "tests/iconbar/module/bar_fixture.h"

using namespace bartest;

namespace {

plat::LRESULT clientProc(plat::HWND w, plat::UINT m, plat::WPARAM wp, plat::LPARAM lp) {
    return plat::DefWindowProc(w, m, wp, lp);
}

struct Box {
    int left, top, right, bottom;
    bool operator==(const Box&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Box& b) {
    return o << "(" << b.left << "," << b.top << "," << b.right << "," << b.bottom << ")";
}

class Layout : public ::testing::Test {
protected:
    void SetUp() override {
        plat::test::resetUser();
        loadModule();
        using plat::test::setSystemMetric;
        setSystemMetric(plat::SM_CXBORDER, 1);
        setSystemMetric(plat::SM_CYBORDER, 1);
        setSystemMetric(plat::SM_CXFRAME, 4);
        setSystemMetric(plat::SM_CYFRAME, 4);
        setSystemMetric(plat::SM_CXMIN, 100);  // the floating minimum: 92 x 32
        setSystemMetric(plat::SM_CYMIN, 40);
        plat::WNDCLASS wc;
        wc.lpfnWndProc = clientProc;
        wc.lpszClassName = "LayoutClient";
        ASSERT_NE(plat::RegisterClass(&wc), 0u);
        client = plat::CreateWindow("LayoutClient", "", plat::WS_POPUP | plat::WS_VISIBLE, 0, 0, 600, 440, 0, 0, 0, nullptr);
        m.clientWindow = client;
        for (std::uint16_t id = 1; id <= 4; ++id) m.addIcon(id, 24, 24);
        m.addIcon(5, 30, 24);
        m.addIcon(6, 24, 30);
        m.addIcon(7, 24, 40);
        m.addIcon(0, 24, 24);  // a spacer
    }
    void TearDown() override { plat::test::resetUser(); }

    IconBar* bar(int position, std::initializer_list<std::uint16_t> ids, bool ownRect = true) {
        m.newPosition = position;
        IconBar* b = findBarByNumber(&m, createBar(client, &m));
        if (!ownRect) setOwnRect(b, false);
        for (std::uint16_t id : ids) appendIconEntry(m.catalogue->findResourceIcon(0, id), b);
        return b;
    }
    std::vector<Box> entries(const IconBar* b) const {
        std::vector<Box> out;
        for (BarEntry* e = b->firstEntry; e; e = e->next) out.push_back({e->x, e->y, e->gapRight, e->gapBelow});
        return out;
    }
    // The window's rectangle in the parent's client coordinates (screen ones for a popup).
    Box window(const IconBar* b) const {
        plat::RECT r{};
        plat::GetWindowRect(b->window, &r);
        plat::POINT origin{0, 0};
        if (b->flags & kBarDocked) plat::ClientToScreen(client, &origin);
        return {r.left - origin.x, r.top - origin.y, r.right - origin.x, r.bottom - origin.y};
    }
    Box clientSize(const IconBar* b) const {
        plat::RECT r{};
        plat::GetClientRect(b->window, &r);
        return {0, 0, r.right, r.bottom};
    }

    plat::HWND client = 0;
    TestManager m;
};

// Each row: position code, icons, maximum lines, line gap, the client's area; then the entries
// (x, y, gap right, gap below) and the window rectangle (in the parent's client area).
TEST_F(Layout, DockedBarsByHand) {
    struct Case {
        const char* what;
        int position;
        std::vector<std::uint16_t> ids;
        int maxLines, lineGap;
        QgRect area;
        std::vector<Box> entries;
        Box window;
    } cases[] = {
        {"empty top bar: one icon high", 2, {}, 1, 0, {0, 0, 400, 300}, {}, {-1, -1, 401, 25}},
        {"empty left bar: one icon wide", 1, {}, 1, 0, {10, 20, 400, 300}, {}, {9, 19, 35, 301}},
        {"top row, one line: a taller entry gives the others a gap below; end gap at the end",
         2, {1, 6, 2}, 1, 0, {0, 0, 400, 300},
         {{0, 0, 0, 6}, {24, 0, 0, 0}, {48, 0, 0, 6}}, {-1, -1, 401, 31}},
        {"one line never wraps: entries starting past the edge count for nothing",
         2, {1, 2, 6, 7}, 1, 0, {0, 0, 50, 300},
         {{0, 0, 0, 6}, {24, 0, 0, 6}, {48, 0, 0, 0}, {72, 0, 0, 0xFFF6}}, {-1, -1, 51, 31}},
        {"two lines, gap 3: the first row 27 high, the second 24, the bar 51",
         2, {1, 2, 3, 4, 1, 2}, 2, 3, {0, 0, 100, 300},
         {{0, 0, 0, 3}, {24, 0, 0, 3}, {48, 0, 0, 3}, {72, 0, 0, 3}, {0, 27, 0, 0}, {24, 27, 48, 0}},
         {-1, -1, 101, 52}},
        {"bottom bar sits on the area's bottom", 4, {1, 2}, 1, 0, {0, 0, 400, 300},
         {{0, 0, 0, 0}, {24, 0, 0, 0}}, {-1, 275, 401, 301}},
        {"left columns: a wider entry gives the others a gap right", 1, {1, 5, 2, 3}, 2, 0, {0, 0, 400, 60},
         {{0, 0, 6, 0}, {0, 24, 0, 0}, {30, 0, 0, 0}, {30, 24, 0, 0}}, {-1, -1, 55, 61}},
        {"right bar sits on the area's right edge", 3, {1, 2}, 1, 0, {0, 0, 400, 300},
         {{0, 0, 0, 0}, {0, 24, 0, 0}}, {375, -1, 401, 301}},
        {"spacers: the catalogue's gap along the line", 2, {1, 0, 2}, 1, 0, {0, 0, 400, 300},
         {{0, 0, 0, 0}, {24, 0, 0, 0}, {32, 0, 0, 0}}, {-1, -1, 401, 25}},
        {"spacers in a column", 1, {1, 0, 2}, 1, 0, {0, 0, 400, 300},
         {{0, 0, 0, 0}, {0, 24, 0, 0}, {0, 32, 0, 0}}, {-1, -1, 25, 301}},
    };
    for (const Case& c : cases) {
        m.dockRect = c.area;
        IconBar* b = bar(c.position, {});
        b->maxLines = static_cast<std::uint8_t>(c.maxLines);
        b->lineGap = static_cast<std::uint8_t>(c.lineGap);
        for (std::uint16_t id : c.ids) appendIconEntry(m.catalogue->findResourceIcon(0, id), b);
        m.notices.clear();
        layoutBar(b);
        EXPECT_EQ(entries(b), c.entries) << c.what;
        EXPECT_EQ(window(b), c.window) << c.what;
        EXPECT_EQ(m.count(QGN_LAYOUTCHANGED), 1) << c.what;
        destroyBarUnsaved(b);
    }
}

TEST_F(Layout, CatalogueSizesAndBarsThatDoNotAskForTheirArea) {
    m.catalogue->setIconSize(QGICONSIZE_SMALL);  // 24 x 18
    IconBar* top = bar(2, {});
    EXPECT_EQ(window(top), (Box{-1, -1, 401, 19}));
    // Without its own area the bar is laid out in its window as it stands, never moved or sized.
    IconBar* b = bar(2, {1, 2, 3}, false);
    plat::SetWindowPos(b->window, 0, 5, 5, 52, 40, plat::SWP_NOZORDER);
    m.notices.clear();
    layoutBar(b);
    EXPECT_EQ(entries(b), (std::vector<Box>{{0, 0, 0, 0}, {24, 0, 0, 0}, {48, 0, 0, 0}}));
    EXPECT_EQ(window(b), (Box{5, 5, 57, 45}));
    relayoutBar(0, b);
    EXPECT_EQ(window(b), (Box{5, 5, 57, 45}));
    EXPECT_EQ(m.count(QGN_LAYOUTCHANGED), 0);
    EXPECT_EQ(m.count(QGN_GETDOCKRECT), 0);
}

TEST_F(Layout, RelayoutWhereTheBarStandsPlacesRightAndBottomBarsABorderFurtherIn) {
    struct Case {
        int position;
        Box before, after;
    } cases[] = {
        // Two lines now: 48 thick. Right and bottom bars stand one border further in.
        {1, {-1, -1, 25, 301}, {-1, -1, 49, 301}},
        {2, {-1, -1, 401, 25}, {-1, -1, 401, 49}},
        {3, {375, -1, 401, 301}, {350, -1, 400, 301}},
        {4, {-1, 275, 401, 301}, {-1, 250, 401, 300}},
    };
    for (const Case& c : cases) {
        m.dockRect = {0, 0, 400, 300};
        IconBar* b = bar(c.position, {1, 2});
        EXPECT_EQ(window(b), c.before) << c.position;
        b->maxLines = 2;
        for (int i = 0; i < 20; ++i) appendIconEntry(m.catalogue->findResourceIcon(0, 1), b);
        m.notices.clear();
        relayoutBar(0, b);
        EXPECT_EQ(window(b), c.after) << c.position;
        EXPECT_EQ(m.count(QGN_GETDOCKRECT), 1);
        EXPECT_EQ(m.count(QGN_LAYOUTCHANGED), 1);
        // The same thickness again: only invalidated.
        m.notices.clear();
        relayoutBar(1, b);
        EXPECT_EQ(window(b), c.after) << c.position;
        EXPECT_EQ(m.notices.size(), 0u);
        destroyBarUnsaved(b);
    }
}

// Floating bars: resizeFloatingBar(width, height); the client size and entries that result.
TEST_F(Layout, FloatingBarsByHand) {
    struct Case {
        const char* what;
        bool ownRect, strip;
        int width, height;
        std::vector<std::uint16_t> ids;
        std::vector<Box> entries;
        Box client;
        bool stripOnTop;
    } cases[] = {
        {"narrow: wraps at every edge, strip on top", false, true, 60, 200, {1, 2, 3, 4, 1},
         {{0, 10, 0, 0}, {24, 10, 0, 0}, {0, 34, 0, 0}, {24, 34, 0, 0}, {0, 58, 24, 0}}, {0, 0, 48, 82}, true},
        {"wide: the strip goes to the left", false, true, 300, 200, {1, 2, 3, 4, 1},
         {{10, 0, 0, 0}, {34, 0, 0, 0}, {58, 0, 0, 0}, {82, 0, 0, 0}, {106, 0, 0, 0}}, {0, 0, 130, 24}, false},
        {"96 x 40 lays out wide: strip at the left (where the row then wraps)", false, true, 100, 200, {1, 2, 3, 6},
         {{10, 0, 0, 0}, {34, 0, 0, 0}, {58, 0, 0, 0}, {10, 24, 48, 0}}, {0, 0, 82, 54}, false},
        {"rows past the bottom do not count, except the first", false, false, 48, 30, {1, 2, 3, 4},
         {{0, 0, 0, 0}, {24, 0, 0, 0}, {0, 24, 0, 0}, {24, 24, 0, 0}}, {0, 0, 48, 24}, true},
        {"no strip, no minimum: an empty bar has no size", false, false, 300, 200, {}, {}, {0, 0, 0, 0}, true},
        {"own rectangle: the minimum size, strip included", true, true, 300, 200, {}, {}, {0, 0, 92, 32}, false},
        {"own rectangle: wraps only once x reaches the minimum width", true, true, 60, 200, {1, 2, 3, 4, 1},
         {{10, 0, 0, 0}, {34, 0, 0, 0}, {58, 0, 0, 0}, {82, 0, 0, 0}, {10, 24, 72, 0}}, {0, 0, 106, 48}, false},
        {"a spacer in a floating bar takes no room (its gap below fills the row)", false, false, 300, 200, {1, 0, 2},
         {{0, 0, 0, 0}, {24, 0, 0, 24}, {24, 0, 0, 0}}, {0, 0, 48, 24}, true},
    };
    for (const Case& c : cases) {
        IconBar* b = bar(5, {}, c.ownRect);
        if (c.ownRect) setOwnRect(b, true);
        if (!c.strip) b->flags2 = static_cast<std::uint16_t>(b->flags2 & ~kBar2CloseBox);
        for (std::uint16_t id : c.ids) appendIconEntry(m.catalogue->findResourceIcon(0, id), b);
        resizeFloatingBar(c.width, c.height, b);
        EXPECT_EQ(entries(b), c.entries) << c.what;
        EXPECT_EQ(clientSize(b), c.client) << c.what;
        EXPECT_EQ((b->flags & kBarStripOnTop) != 0, c.stripOnTop) << c.what;
        destroyBarUnsaved(b);
    }
}

TEST_F(Layout, TheWindowFrameIsWhatAddFrameAdds) {
    IconBar* docked = bar(2, {1, 2});
    IconBar* plain = bar(5, {1, 2}, false);
    IconBar* sized = bar(5, {1, 2});
    for (IconBar* b : {docked, plain, sized}) {
        const Box w = window(b), c = clientSize(b);
        QgRect grown{0, 0, static_cast<std::int16_t>(c.right), static_cast<std::int16_t>(c.bottom)};
        addFrame(&grown, b);
        EXPECT_EQ(w.right - w.left, grown.right - grown.left) << b->number;
        EXPECT_EQ(w.bottom - w.top, grown.bottom - grown.top) << b->number;
    }
    EXPECT_EQ(window(sized).right - window(sized).left - clientSize(sized).right, 8);
    EXPECT_EQ(window(plain).right - window(plain).left - clientSize(plain).right, 2);
}

// The user sizes the window; its WM_SIZE lays the bar out and sizes the window to the result
// (its own WM_SIZE guarded). The window's frame is what addFrame allowed for, so the client area
// is the laid-out size: laid out there once more, the bar keeps it and sends nothing.
TEST_F(Layout, FloatingBarsSettleAfterOneResizeForEverySize) {
    IconBar* b = bar(5, {1, 5, 6, 2, 0, 7, 3, 4, 1, 2});
    int checked = 0;
    for (bool own : {true, false}) {
        if (!own) setOwnRect(b, false);  // the frame switch: thinner frame, larger client area
        for (int w = 8; w <= 320; w += 13)
            for (int h : {12, 40, 90, 300}) {
                plat::SetWindowPos(b->window, 0, 0, 0, w, h, plat::SWP_NOMOVE | plat::SWP_NOZORDER);
                relayoutBar(1, b);
                const Box settled = clientSize(b);
                const Box outer = window(b);
                QgRect grown{0, 0, static_cast<std::int16_t>(settled.right), static_cast<std::int16_t>(settled.bottom)};
                addFrame(&grown, b);
                EXPECT_EQ(outer.right - outer.left, grown.right - grown.left) << own << " " << w << "x" << h;
                m.notices.clear();
                relayoutBar(1, b);
                EXPECT_EQ(clientSize(b), settled) << own << " " << w << "x" << h;
                EXPECT_EQ(m.notices.size(), 0u) << own << " " << w << "x" << h;
                ++checked;
            }
    }
    EXPECT_EQ(checked, 2 * 25 * 4);
}

TEST_F(Layout, TheSameSizeOnlyInvalidatesYetRecordsTheRectangle) {
    IconBar* b = bar(5, {1, 2});
    IconSetFile set("unused.smi", nullptr);
    b->set = &set;
    const Box c = clientSize(b);
    plat::SetWindowPos(b->window, 0, 40, 50, 0, 0, plat::SWP_NOSIZE | plat::SWP_NOZORDER);
    m.notices.clear();
    EXPECT_EQ(resizeFloatingBar(c.right, c.bottom, b), 1);
    EXPECT_EQ(m.notices.size(), 0u);
    EXPECT_EQ(b->floatRect.left, 40);
    EXPECT_EQ(b->floatRect.top, 50);
    EXPECT_EQ(b->floatRect.right, 40 + c.right + 8);
    EXPECT_EQ(b->floatRect.bottom, 50 + c.bottom + 8);
    // Laid out again from its rectangle, it comes back at the same place.
    layoutBar(b);
    EXPECT_EQ(window(b), (Box{40, 50, 40 + c.right + 8, 50 + c.bottom + 8}));
    b->set = nullptr;
    // Without a set nothing is recorded.
    b->floatRect = QgRect{};
    EXPECT_EQ(resizeFloatingBar(c.right, c.bottom, b), 0);
    EXPECT_EQ(b->floatRect.right, 0);
}

TEST_F(Layout, ADifferentSizeNotifiesOnceAndTheSizeMessageIsGuarded) {
    IconBar* b = bar(5, {1, 2, 3, 4}, false);
    m.notices.clear();
    resizeFloatingBar(60, 200, b);
    ASSERT_EQ(m.notices.size(), 2u);
    EXPECT_EQ(m.notices[0].code, QGN_LAYOUTCHANGED);
    EXPECT_EQ(m.notices[1].code, QGN_ENDACTION);
    // The user's sizing through WM_SIZE lays the bar out for the new client size.
    m.notices.clear();
    plat::SendMessage(b->window, plat::WM_SIZE, 0, plat::MAKELONG(300, 100));
    EXPECT_EQ(clientSize(b), (Box{0, 0, 106, 24}));
    EXPECT_EQ(m.count(QGN_LAYOUTCHANGED), 1);
}

// A list bar of ten 24 x 20 entries in a client area 60 high.
class ListScroll : public Layout {
protected:
    void SetUp() override {
        Layout::SetUp();
        for (std::uint16_t id = 10; id < 20; ++id) m.addIcon(id, 24, 20);
        list = bar(1, {});
        makeListBar(list);
        plat::SetWindowPos(list->window, 0, 0, 0, 100, 62, plat::SWP_NOMOVE | plat::SWP_NOZORDER);
        for (std::uint16_t id = 10; id < 20; ++id) appendIconEntry(m.catalogue->findResourceIcon(0, id), list);
        showBar(list);
        plat::test::pumpMessages();
        ASSERT_EQ(clientSize(list).bottom, 60);
    }
    int pos() const { return plat::GetScrollPos(list->window, plat::SB_VERT); }
    int firstTop() const { return list->firstEntry->y; }
    Box update() const {
        plat::RECT r{};
        plat::GetUpdateRect(list->window, &r, 0);
        return {r.left, r.top, r.right, r.bottom};
    }
    IconBar* list = nullptr;
};

TEST_F(ListScroll, ScrollCodes) {
    const int w = clientSize(list).right;
    struct Step {
        unsigned code;
        int thumb;
        int pos;
        Box update;  // left to paint after the code ({} when all was painted)
    } steps[] = {
        {1, 0, 20, {0, 40, w, 60}},   // line down: the contents scroll, the bottom is left to paint
        {0, 0, 0, {0, 0, w, 20}},     // line up
        {3, 0, 60, {}},               // page down (y = ch: wholly invalidated, painted)
        {2, 0, 0, {}},                // page up
        {7, 0, 180, {}},              // bottom: the last entry at the top
        {1, 0, 180, {}},              // line down at the end: nothing
        {6, 0, 0, {}},                // top
        {4, 50, 40, {}},              // thumb position 50: the entry over it comes to the top
        {5, 100, 100, {}},            // thumb track
        {8, 0, 100, {}},              // end scroll: nothing
        {9, 0, 100, {}},
    };
    for (const Step& s : steps) {
        plat::test::pumpMessages();
        plat::SendMessage(list->window, plat::WM_VSCROLL, s.code, plat::MAKELONG(s.thumb, 0));
        EXPECT_EQ(pos(), s.pos) << s.code;
        EXPECT_EQ(firstTop(), -s.pos) << s.code;
        EXPECT_EQ(update(), s.update) << s.code;
        EXPECT_EQ(m.currentBar, list);
    }
}

TEST_F(ListScroll, ScrollBarToScrollsOnlyForNearTargets) {
    const auto w = static_cast<std::int16_t>(clientSize(list).right);
    list->flags |= kBarForwardMessages;
    struct Case {
        int from, y;
        plat::RECT painted;  // scrolled: the strip uncovered; else the whole client area
    } cases[] = {
        {0, 30, {0, 40, w, 60}},  // 0 < y < ch: scrolled by the target's top (20)
        {0, 60, {0, 0, w, 60}},   // y = ch
        {0, 0, {0, 0, w, 60}},    // y = 0
        {60, -30, {0, 0, w, 40}}, // -ch < y < 0: scrolled by 40
        {60, -60, {0, 0, w, 60}}, // y = -ch
    };
    for (const Case& c : cases) {
        vscrollBar(list, plat::SB_TOP, 0);
        if (c.from) scrollBarTo(c.from, list);
        plat::test::pumpMessages();
        ASSERT_EQ(pos(), c.from);
        m.paints.clear();
        EXPECT_EQ(scrollBarTo(c.y, list), 0);
        ASSERT_EQ(m.paints.size(), 1u) << c.from << " " << c.y;
        const plat::RECT& r = m.paints[0];
        EXPECT_EQ((Box{r.left, r.top, r.right, r.bottom}), (Box{c.painted.left, c.painted.top, c.painted.right, c.painted.bottom}))
            << c.from << " " << c.y;
    }
}

TEST_F(ListScroll, ArrowsAndThumbOfTheScrollBarScroll) {
    const Box w = window(list);
    const int arrow = plat::GetSystemMetrics(plat::SM_CYVSCROLL);
    const auto at = [](int x, int y) { return plat::POINT{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)}; };
    const plat::POINT down = at(w.right - 1 - 4, w.bottom - 1 - arrow / 2);
    const auto click = [](plat::POINT p) {
        plat::test::mouse(p, plat::WM_LBUTTONDOWN);
        plat::test::pumpMessages();
        plat::test::mouse(p, plat::WM_LBUTTONUP);
        plat::test::pumpMessages();
    };
    click(down);
    EXPECT_EQ(pos(), 20);
    EXPECT_EQ(firstTop(), -20);
    const plat::POINT up = at(down.x, w.top + 1 + arrow / 2);
    click(up);
    EXPECT_EQ(pos(), 0);
    // The thumb dragged down: the entries follow the position.
    plat::test::drag(at(down.x, w.top + 1 + arrow + 2), at(down.x, w.bottom - arrow - 4), 6);
    plat::test::pumpMessages();
    EXPECT_GT(pos(), 0);
    EXPECT_EQ(firstTop(), -pos());
}

TEST_F(ListScroll, TheLastClientColumnHitsAListEntry) {
    const int w = clientSize(list).right;
    EXPECT_EQ(hitTestBar(w - 1, 5, list), list->firstEntry);
    EXPECT_EQ(hitTestBar(w, 5, list), list->firstEntry);
    EXPECT_EQ(hitTestBar(w + 1, 5, list), nullptr);
    EXPECT_EQ(hitTestBar(3, 20, list), list->firstEntry);  // edges belong to the first entry
    EXPECT_EQ(hitTestBar(3, 21, list), list->firstEntry->next);
    EXPECT_EQ(hitTestBar(3, -1, list), nullptr);
}

}  // namespace
