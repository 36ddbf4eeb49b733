// The frame: hit-test codes, the window's vertical scroll bar (its calls, picture and messages),
// moves and sizes by the frame followed in the input path, style changes, the simulated buttons,
// the desktop's invalidation, and lstrcmp's order.
#include <gtest/gtest.h>

#include <vector>

#include "platform/gdi/testapi.h"
#include "platform/kernel/ansi.h"
#include "platform/user/dialog.h"
#include "platform/user/testapi.h"
#include "platform/user/user.h"

namespace {

using namespace plat;

struct Got {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
std::vector<Got> got;
// The answer of the "Transparent" class to WM_NCHITTEST. SetUp does not reset it, so a test using
// that class sets it first.
LRESULT transparentAnswer = 0;

// Records a chosen set of messages, then hands everything to DefWindowProc, so the behaviour under
// test is the default one. Recording comes first, so a message sent while the default handles
// another is listed after it: WM_SYSCOMMAND before its WM_CLOSE.
LRESULT frameProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_VSCROLL || message == WM_SIZE || message == WM_MOVE || message == WM_MOUSEMOVE ||
        message == WM_LBUTTONDOWN || message == WM_NCLBUTTONDOWN || message == WM_SYSCOMMAND || message == WM_CLOSE)
        got.push_back({hwnd, message, wParam, lParam});
    return DefWindowProc(hwnd, message, wParam, lParam);
}
// Other messages go through frameProc, so this class records into the same list under its own
// window handle.
LRESULT transparentProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCHITTEST) return transparentAnswer;
    return frameProc(hwnd, message, wParam, lParam);
}

POINT pt(int x, int y) { return POINT{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)}; }
// Asks the window itself, with no search for the window under the point. The screen x goes in the
// low word and y in the high word, as the message expects.
LRESULT hit(HWND hwnd, int x, int y) {
    return SendMessage(hwnd, WM_NCHITTEST, 0, static_cast<LPARAM>(MAKELONG(static_cast<std::uint16_t>(x),
                                                                           static_cast<std::uint16_t>(y))));
}

class Frame : public ::testing::Test {
protected:
    void SetUp() override {
        test::resetUser();
        test::resetGdi();
        got.clear();
        WNDCLASS wc;
        wc.lpfnWndProc = frameProc;
        wc.lpszClassName = "FrameTest";
        // A system colour is given as its index plus one, so that index 0 is not mistaken for no
        // brush.
        wc.hbrBackground = static_cast<HBRUSH>(COLOR_WINDOW + 1);
        ASSERT_NE(RegisterClass(&wc), 0);
        // The same record is registered again with only the procedure and name changed, so both
        // classes share the background.
        wc.lpfnWndProc = transparentProc;
        wc.lpszClassName = "Transparent";
        ASSERT_NE(RegisterClass(&wc), 0);
    }
    void TearDown() override {
        test::resetUser();
        test::resetGdi();
    }
    // Creates a visible window, lets its first messages and paints run, then forgets what was
    // recorded. A second call therefore also wipes whatever earlier windows had recorded.
    HWND make(std::uint32_t style, int x, int y, int w, int h, HWND parent = 0, const char* cls = "FrameTest",
              const char* title = "") {
        HWND hwnd = CreateWindow(cls, title, style | WS_VISIBLE, x, y, w, h, parent, 0, 0, nullptr);
        test::pumpMessages();
        got.clear();
        return hwnd;
    }
    // Returns copies, so the result stays usable after got is cleared.
    std::vector<Got> of(UINT message) {
        std::vector<Got> out;
        for (const Got& g : got)
            if (g.message == message) out.push_back(g);
        return out;
    }
};

TEST_F(Frame, HitTestCodesCoverEveryPartOfTheFrame) {
    // 200 x 150 at (100, 100): a 4-pixel sizing frame, a caption 20 high, a scroll bar 17 wide.
    HWND w = make(WS_POPUP | WS_CAPTION | WS_THICKFRAME | WS_VSCROLL, 100, 100, 200, 150);
    RECT c;
    GetClientRect(w, &c);
    // The bar costs 16 pixels and not 17, and the caption 19 and not 20, because each shares one
    // line with its neighbour. The client area is 176 wide, x 104 to 279.
    EXPECT_EQ(c.right, 200 - 4 - 4 - 16);
    EXPECT_EQ(c.bottom, 150 - 4 - 4 - 19);
    // The window covers x 100 to 299. A corner reaches 18 pixels along each edge, so 117 is still
    // HTTOPLEFT and 118 is HTTOP, while on the right 281 is HTTOP and 282 is HTTOPRIGHT. The bar
    // answers from 280 to 295; the line it shares with the frame, 296, counts as the frame's
    // HTRIGHT.
    const struct {
        int x, y;
        LRESULT code;
    } rows[] = {
        {99, 150, HTNOWHERE},      {300, 150, HTNOWHERE},     {150, 150, HTCLIENT},     {100, 100, HTTOPLEFT},
        {117, 101, HTTOPLEFT},     {118, 101, HTTOP},         {281, 103, HTTOP},        {282, 102, HTTOPRIGHT},
        {299, 117, HTTOPRIGHT},    {299, 118, HTRIGHT},       {299, 249, HTBOTTOMRIGHT}, {200, 246, HTBOTTOM},
        {100, 240, HTBOTTOMLEFT},  {103, 200, HTLEFT},        {150, 110, HTCAPTION},     {290, 150, HTVSCROLL},
        {280, 150, HTVSCROLL},     {279, 150, HTCLIENT},      {295, 150, HTVSCROLL},    {296, 150, HTRIGHT},
    };
    for (const auto& r : rows) EXPECT_EQ(hit(w, r.x, r.y), r.code) << r.x << "," << r.y;
    // A bordered window has HTBORDER on its frame; a child's points are the screen's too.
    HWND b = make(WS_CHILD | WS_BORDER, 10, 10, 50, 40, w);
    RECT br;
    GetWindowRect(b, &br);
    // The child's rectangle is in screen coordinates and its right edge is exclusive, so br.right
    // is the first column outside the window.
    EXPECT_EQ(hit(b, br.left, br.top + 5), HTBORDER);
    EXPECT_EQ(hit(b, br.left + 1, br.top + 5), HTCLIENT);
    EXPECT_EQ(hit(b, br.right, br.top + 5), HTNOWHERE);
}

TEST_F(Frame, TheMouseTakesTheHitCodeTheButtonsAndPassesThroughATransparentWindow) {
    HWND top = make(WS_POPUP | WS_BORDER, 100, 100, 200, 100);
    HWND glass = make(WS_CHILD, 10, 10, 50, 50, top, "Transparent");
    transparentAnswer = HTTRANSPARENT;
    // The point lies inside the glass child, which covers x and y 111 to 160, but its
    // HTTRANSPARENT answer passes the press on to the parent.
    EXPECT_EQ(test::mouse(pt(120, 120), WM_LBUTTONDOWN), top);
    test::mouse(pt(121, 121), WM_MOUSEMOVE, MK_CONTROL);
    test::mouse(pt(100, 150), WM_LBUTTONDOWN);  // on the border
    test::pumpMessages();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].hwnd, top);
    EXPECT_EQ(got[0].message, static_cast<UINT>(WM_LBUTTONDOWN));
    EXPECT_EQ(got[0].wParam, MK_LBUTTON);
    // Client messages carry client coordinates: the parent's client area starts at 101 behind its
    // one-pixel border, so 120 becomes 19. The press on the border, checked below, keeps its
    // screen point.
    EXPECT_EQ(got[0].lParam, static_cast<LPARAM>(MAKELONG(19, 19)));
    // The move was given only MK_CONTROL; MK_LBUTTON comes from the press remembered before it.
    EXPECT_EQ(got[1].wParam, MK_LBUTTON | MK_CONTROL) << "the button is still held";
    EXPECT_EQ(got[2].message, static_cast<UINT>(WM_NCLBUTTONDOWN));
    EXPECT_EQ(got[2].wParam, static_cast<WPARAM>(HTBORDER));
    EXPECT_EQ(got[2].lParam, static_cast<LPARAM>(MAKELONG(100, 150)));
    // Without this release the move below would still carry MK_LBUTTON.
    test::mouse(pt(120, 120), WM_LBUTTONUP);
    got.clear();
    transparentAnswer = HTCLIENT;
    EXPECT_EQ(test::mouse(pt(120, 120), WM_MOUSEMOVE), glass);
    test::pumpMessages();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].wParam, 0) << "no button held after the release";
    // A disabled top-level window takes the point: nothing reaches the window below.
    HWND below = make(WS_POPUP, 0, 0, 400, 400);
    // The window was just created above the others. It is sent to the bottom so that the disabled
    // window really covers it at (150, 150), while (350, 350) is its own.
    SetWindowPos(below, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EnableWindow(top, 0);
    got.clear();
    EXPECT_EQ(test::mouse(pt(150, 150), WM_LBUTTONDOWN), HWND{0});
    EXPECT_EQ(test::mouse(pt(350, 350), WM_LBUTTONDOWN), below);
    test::pumpMessages();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].hwnd, below);
}

TEST_F(Frame, ScrollBarCallsKeepThePositionInTheRangeAndChangeTheFrame) {
    HWND w = make(WS_POPUP | WS_BORDER, 10, 10, 100, 80);
    RECT c;
    GetClientRect(w, &c);
    EXPECT_EQ(c.right, 98);
    EXPECT_TRUE(ShowScrollBar(w, SB_VERT, 1));
    GetClientRect(w, &c);
    // The bar is 17 wide but its right line is the border, so the client width drops from 98 to
    // 82.
    EXPECT_EQ(c.right, 98 - 16);
    ASSERT_EQ(of(WM_SIZE).size(), 1u);
    EXPECT_EQ(of(WM_SIZE)[0].lParam, static_cast<LPARAM>(MAKELONG(82, 78)));
    got.clear();
    ShowScrollBar(w, SB_VERT, 1);
    EXPECT_TRUE(got.empty()) << "no change, no WM_SIZE";
    int lo = -1, hi = -1;
    GetScrollRange(w, SB_VERT, &lo, &hi);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 100);
    // The call returns the previous position, 0. The 150 asked for is held to the default range's
    // upper end, 100.
    EXPECT_EQ(SetScrollPos(w, SB_VERT, 150, 1), 0);
    EXPECT_EQ(GetScrollPos(w, SB_VERT), 100);
    // Narrowing the range pulls the stored position along, from 100 to 40.
    SetScrollRange(w, SB_VERT, 0, 40, 0);
    EXPECT_EQ(GetScrollPos(w, SB_VERT), 40);
    EXPECT_FALSE(SetScrollRange(w, SB_HORZ, 0, 4, 0));
    EXPECT_FALSE(ShowScrollBar(w, SB_HORZ, 1));
    // A style set directly changes the frame's widths at once and sends no WM_SIZE; the new frame
    // is painted by SWP_FRAMECHANGED.
    got.clear();
    // The new style drops both the border and WS_VSCROLL for a sizing frame, so only two frames of
    // 4 pixels are left: 100 - 8 = 92.
    SetWindowLong(w, GWL_STYLE, static_cast<LPARAM>(WS_POPUP | WS_VISIBLE | WS_THICKFRAME));
    EXPECT_EQ(GetWindowLong(w, GWL_STYLE), static_cast<LPARAM>(WS_POPUP | WS_VISIBLE | WS_THICKFRAME));
    GetClientRect(w, &c);
    EXPECT_EQ(c.right, 92);
    EXPECT_TRUE(of(WM_SIZE).empty());
    SetWindowPos(w, 0, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_TRUE(of(WM_SIZE).empty());
    const test::Image s = test::screenImage();
    // Row 40 crosses the left frame well away from the corners: an outer line, two pixels of
    // border colour and an inner line, x 10 to 13.
    EXPECT_EQ(s.at(10, 40), GetSysColor(COLOR_WINDOWFRAME));
    EXPECT_EQ(s.at(11, 40), GetSysColor(COLOR_ACTIVEBORDER));
    EXPECT_EQ(s.at(12, 40), GetSysColor(COLOR_ACTIVEBORDER));
    EXPECT_EQ(s.at(13, 40), GetSysColor(COLOR_WINDOWFRAME)) << "the inner frame line";
}

TEST_F(Frame, TheScrollBarIsPaintedWithArrowsAndAThumbAtItsPosition) {
    // Bordered, 100 x 120 at (0, 0): the bar is x 83-99 (its right line the border), y 0-119.
    HWND w = make(WS_POPUP | WS_BORDER | WS_VSCROLL, 0, 0, 100, 120);
    SetScrollRange(w, SB_VERT, 0, 10, 0);
    SetScrollPos(w, SB_VERT, 5, 1);
    test::Image s = test::screenImage();
    // The colours are read from the system table, so the checks follow the colour scheme instead
    // of fixed values.
    const COLORREF frame = GetSysColor(COLOR_WINDOWFRAME), face = GetSysColor(COLOR_BTNFACE),
                   shaft = GetSysColor(COLOR_SCROLLBAR), arrow = GetSysColor(COLOR_BTNTEXT);
    EXPECT_EQ(s.at(82, 50), GetSysColor(COLOR_WINDOW)) << "the client area";
    EXPECT_EQ(s.at(83, 50), frame) << "the bar's left line";
    EXPECT_EQ(s.at(84, 0), frame);
    EXPECT_EQ(s.at(84, 16), frame) << "the up arrow box's bottom line";
    EXPECT_EQ(s.at(84, 1), GetSysColor(COLOR_BTNHIGHLIGHT));
    EXPECT_EQ(s.at(98, 15), GetSysColor(COLOR_BTNSHADOW));
    EXPECT_EQ(s.at(87, 4), face);
    // The arrow is centred on x 91, the middle of the bar's 83 to 99. It is one pixel wide at y 6
    // and reaches three to each side at y 9, so 88 is still arrow there and 87 is face.
    EXPECT_EQ(s.at(91, 6), arrow) << "the arrow's point";
    EXPECT_EQ(s.at(90, 6), face);
    EXPECT_EQ(s.at(88, 9), arrow) << "the arrow's base";
    EXPECT_EQ(s.at(87, 9), face);
    EXPECT_EQ(s.at(91, 112), arrow) << "the down arrow's point";
    // The track runs from y 16 to 104 (88 rows), the thumb 17 high: at position 5 its top is
    // 16 + 5 * 71 / 10 = 51.
    EXPECT_EQ(s.at(87, 40), shaft);
    EXPECT_EQ(s.at(87, 50), shaft);
    EXPECT_EQ(s.at(87, 51), frame);
    EXPECT_EQ(s.at(87, 55), face);
    // The 17 rows of the thumb run from 51 to 67, both end rows being frame lines.
    EXPECT_EQ(s.at(87, 67), frame);
    EXPECT_EQ(s.at(87, 68), shaft);
    EXPECT_EQ(s.at(99, 50), frame) << "the window's border";
    // An empty range: no thumb, the shaft whole.
    SetScrollRange(w, SB_VERT, 0, 0, 1);
    s = test::screenImage();
    // Rows 17 to 102 are the whole shaft between the two arrow boxes; a thumb left anywhere in it
    // would show its face or frame colour in this column.
    for (int y = 17; y < 103; ++y) ASSERT_EQ(s.at(87, y), shaft) << y;
}

TEST_F(Frame, PressesOnTheScrollBarSendTheirCodesAndEndScroll) {
    HWND w = make(WS_POPUP | WS_BORDER | WS_VSCROLL, 0, 0, 100, 120);
    // The thumb can travel 88 - 17 = 71 rows, so a range of 71 makes a pixel of movement equal one
    // position.
    SetScrollRange(w, SB_VERT, 0, 71, 0);
    // Nothing in frameProc moves the position, so it stays 10 through all the rows. That is why
    // each row can start from the same picture, and why SB_ENDSCROLL carries 10 even after the
    // thumb was tracked elsewhere.
    SetScrollPos(w, SB_VERT, 10, 0);
    // One press with the codes it should send; each code is paired with the position expected in
    // the low word of lParam.
    struct Row {
        const char* what;
        POINT from, to;
        std::vector<std::pair<WPARAM, int>> codes;
    } rows[] = {
        {"up arrow", pt(90, 5), pt(90, 5), {{SB_LINEUP, 10}, {SB_ENDSCROLL, 10}}},
        {"down arrow, released off it", pt(90, 110), pt(10, 10), {{SB_LINEDOWN, 10}, {SB_ENDSCROLL, 10}}},
        {"shaft above the thumb", pt(90, 20), pt(90, 20), {{SB_PAGEUP, 10}, {SB_ENDSCROLL, 10}}},
        {"shaft below the thumb", pt(90, 90), pt(90, 90), {{SB_PAGEDOWN, 10}, {SB_ENDSCROLL, 10}}},
        // The thumb's top at 26; one pixel of track is one position here.
        {"thumb", pt(90, 30), pt(90, 33), {{SB_THUMBTRACK, 11}, {SB_THUMBTRACK, 12}, {SB_THUMBTRACK, 13},
                                          {SB_THUMBPOSITION, 13}, {SB_ENDSCROLL, 10}}},
        {"thumb past the end", pt(90, 30), pt(90, 300), {{SB_THUMBTRACK, 71}, {SB_THUMBPOSITION, 71}, {SB_ENDSCROLL, 10}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        got.clear();
        // A drag along the track goes in three steps. From 30 to 33 that gives positions 11, 12
        // and 13. From 30 to 300 each step is already past the end and held to 71, and an
        // unchanged position is not reported again, so a single SB_THUMBTRACK is expected.
        test::drag(r.from, r.to, r.from.y == r.to.y ? 1 : 3);
        test::pumpMessages();
        const auto v = of(WM_VSCROLL);
        ASSERT_EQ(v.size(), r.codes.size());
        for (std::size_t i = 0; i < v.size(); ++i) {
            EXPECT_EQ(v[i].wParam, r.codes[i].first) << i;
            EXPECT_EQ(v[i].lParam, static_cast<LPARAM>(MAKELONG(static_cast<std::uint16_t>(r.codes[i].second), 0))) << i;
        }
        EXPECT_TRUE(of(WM_MOUSEMOVE).empty()) << "the bar takes the moves";
        // The capture must be let go after each press, or later mouse input would still go to the
        // bar.
        EXPECT_EQ(GetCapture(), HWND{0});
    }
    // Input posted before the press was dispatched still belongs to it: a quick click, and a
    // thumb drag given all at once, as the live view may post them.
    got.clear();
    // Nothing is pumped until all three events are posted, so the release and the move are already
    // waiting when the press is handled.
    test::mouse(pt(90, 5), WM_LBUTTONDOWN);
    test::mouse(pt(90, 5), WM_LBUTTONUP);
    test::mouse(pt(40, 60), WM_MOUSEMOVE);
    test::pumpMessages();
    auto v = of(WM_VSCROLL);
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0].wParam, SB_LINEUP);
    EXPECT_EQ(v[1].wParam, SB_ENDSCROLL);
    EXPECT_EQ(of(WM_MOUSEMOVE).size(), 1u) << "the move after the release is the window's";
    got.clear();
    test::mouse(pt(90, 30), WM_LBUTTONDOWN);
    test::mouse(pt(90, 35), WM_MOUSEMOVE);
    test::mouse(pt(90, 35), WM_LBUTTONUP);
    test::pumpMessages();
    v = of(WM_VSCROLL);
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[0].wParam, SB_THUMBTRACK);
    // The pointer moved 5 pixels from its press, so the position goes from 10 to 15.
    EXPECT_EQ(v[0].lParam, static_cast<LPARAM>(MAKELONG(15, 0)));
    EXPECT_EQ(v[1].wParam, SB_THUMBPOSITION);
    EXPECT_EQ(v[2].wParam, SB_ENDSCROLL);
}

TEST_F(Frame, AListBoxScrollsByItsScrollBar) {
    HWND top = make(WS_POPUP, 0, 0, 300, 200);
    // The height is left at 0 because a row's height can only be asked of an existing list; the
    // window is sized right after.
    HWND list = CreateWindow("ListBox", "", WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL, 10, 10, 100, 0, top, 0, 0,
                             nullptr);
    const int item = static_cast<int>(SendMessage(list, LB_GETITEMHEIGHT, 0, 0));
    // The extra 2 pixels are the top and bottom border lines.
    MoveWindow(list, 10, 10, 100, 4 * item + 2, 1);  // four rows
    for (const char* t : {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"})
        SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
    test::pumpMessages();
    int lo = -1, hi = -1;
    GetScrollRange(list, SB_VERT, &lo, &hi);
    EXPECT_EQ(hi, 6) << "ten items, four rows";
    RECT r;
    GetWindowRect(list, &r);
    // Eight pixels in from the exclusive right edge is the middle of the 17-pixel bar.
    const int barX = r.right - 8;
    // The rows build on each other: the first visible item goes 0, 1, 2, 1, 5, 1. A click on the
    // shaft moves by the four visible rows, so 1 becomes 5 and then 1 again. The shaft points lie
    // just beyond the 17-pixel arrow boxes.
    const struct {
        const char* what;
        int y;
        LRESULT top;
    } rows[] = {{"down arrow", r.bottom - 5, 1}, {"down arrow again", r.bottom - 5, 2}, {"up arrow", r.top + 5, 1},
                {"shaft below the thumb", r.bottom - 20, 5}, {"shaft above the thumb", r.top + 17, 1}};
    for (const auto& row : rows) {
        test::drag(pt(barX, row.y), pt(barX, row.y), 1);
        EXPECT_EQ(SendMessage(list, LB_GETTOPINDEX, 0, 0), row.top) << row.what;
    }
    EXPECT_EQ(GetScrollPos(list, SB_VERT), 1) << "the bar follows at the paint";
}

TEST_F(Frame, CaptionAndFrameDragsEndInOneMoveOrSizeAndLeaveTheScreenAsItWas) {
    HWND w = make(WS_POPUP | WS_CAPTION | WS_THICKFRAME, 100, 100, 200, 150);
    test::pumpMessages();
    const test::Image before = test::screenImage();
    // Midway the outline shows on the screen; no paint has run.
    test::mouse(pt(150, 110), WM_LBUTTONDOWN);
    test::pumpMessages();
    // The pointer has gone 20 right and 20 down from the press at (150, 110), so the outline's
    // corner should be at (120, 120) while the window itself has not moved.
    test::mouse(pt(170, 130), WM_MOUSEMOVE, MK_LBUTTON);
    const test::Image midway = test::screenImage();
    // The outline inverts the pixels under it, so drawing it a second time puts the old ones back.
    EXPECT_EQ(midway.at(120, 120), before.at(120, 120) ^ 0xFFFFFF) << "the outline's top-left";
    test::mouse(pt(170, 130), WM_MOUSEMOVE, MK_LBUTTON);
    test::mouse(pt(180, 140), WM_LBUTTONUP);
    // The release ends the drag inside the mouse call, with no pump needed. The whole distance, 30
    // each way from the press, arrives as one WM_MOVE and takes the left edge from 100 to 130.
    ASSERT_EQ(of(WM_MOVE).size(), 1u);
    EXPECT_TRUE(of(WM_SIZE).empty());
    RECT r;
    GetWindowRect(w, &r);
    EXPECT_EQ(r.left, 130);
    EXPECT_EQ(r.top, 130);
    EXPECT_EQ(r.right, 330);
    // Sizing by the bottom-right corner, in the drag helper's steps.
    got.clear();
    // The press is on the last pixel of the corner, as the window now covers (130, 130) to (329,
    // 279). Going 20 left and 20 down makes 200 x 150 into 180 x 170, and the four steps still end
    // in one WM_SIZE.
    test::drag(pt(329, 279), pt(309, 299), 4);
    EXPECT_TRUE(of(WM_MOVE).empty());
    ASSERT_EQ(of(WM_SIZE).size(), 1u);
    GetWindowRect(w, &r);
    EXPECT_EQ(r.right - r.left, 180);
    EXPECT_EQ(r.bottom - r.top, 170);
    // Never below the smallest tracking size.
    test::drag(pt(309 - 1, 299 - 1), pt(0, 0), 2);
    GetWindowRect(w, &r);
    EXPECT_EQ(r.right - r.left, GetSystemMetrics(SM_CXMINTRACK));
    EXPECT_EQ(r.bottom - r.top, GetSystemMetrics(SM_CYMINTRACK));
    // A drag that ends where it began leaves the screen as it was.
    test::pumpMessages();
    const test::Image still = test::screenImage();
    // A press and release on the caption with no distance between them: any outline drawn has to
    // be taken off again completely for the images to match.
    test::drag(pt(140, 140), pt(140, 140), 1);
    test::pumpMessages();
    EXPECT_TRUE(test::sameImage(test::screenImage(), still, "still"));
}

TEST_F(Frame, InvalidatingTheDesktopInvalidatesTheTopLevelWindowsThere) {
    HWND a = make(WS_POPUP | WS_BORDER, 10, 10, 50, 50);
    HWND b = make(WS_POPUP | WS_BORDER, 200, 200, 50, 50);
    // Pending paints are finished first, so an update region found below can only come from the
    // InvalidateRect call.
    test::pumpMessages();
    RECT area{0, 0, 100, 100};
    // Window 0 stands for the desktop and the rectangle is in screen coordinates. It covers the
    // first window, at 10 to 59, and misses the second, which starts at 200.
    InvalidateRect(0, &area, 1);
    RECT u;
    EXPECT_TRUE(GetUpdateRect(a, &u, 0));
    EXPECT_FALSE(GetUpdateRect(b, &u, 0));
    EXPECT_EQ(test::screenImage().at(10, 30), GetSysColor(COLOR_WINDOWFRAME)) << "its frame painted again";
}

// The columns of the screen's rows top to bottom - 1 that show the colour.
std::vector<int> columnsOf(const test::Image& s, COLORREF color, int left, int right, int top, int bottom) {
    std::vector<int> out;
    for (int x = left; x < right; ++x)
        for (int y = top; y < bottom; ++y)
            if (s.at(x, y) == color) {
                // One matching pixel is enough for a column. Leaving the inner loop lists each x
                // once, in rising order, so front() and back() are the leftmost and rightmost
                // columns.
                out.push_back(x);
                break;
            }
    return out;
}

TEST_F(Frame, CaptionsShowTheirTitleCentredBetweenTheirBoxes) {
    const std::uint32_t all = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
    test::setSysColor(COLOR_CAPTIONTEXT, RGB(250, 250, 0));  // a colour no other part uses
    // Bordered, 200 wide at (0, 0): the band is x 1-198, y 1-18; the line under it y 19.
    HWND w = make(all, 0, 0, 200, 100, 0, "FrameTest", "Hi");
    test::Image s = test::screenImage();
    const COLORREF frame = GetSysColor(COLOR_WINDOWFRAME), band = GetSysColor(COLOR_ACTIVECAPTION),
                   text = GetSysColor(COLOR_CAPTIONTEXT), face = GetSysColor(COLOR_BTNFACE);
    EXPECT_EQ(s.at(100, 0), frame);
    EXPECT_EQ(s.at(100, 1), band);
    EXPECT_EQ(s.at(100, 18), band);
    EXPECT_EQ(s.at(100, 19), frame);
    EXPECT_EQ(s.at(2, 2), face) << "the system-menu box";
    EXPECT_EQ(s.at(18, 10), frame) << "the line at its right";
    EXPECT_EQ(s.at(19, 10), band);
    EXPECT_EQ(s.at(162, 10), band);
    EXPECT_EQ(s.at(163, 10), frame) << "the minimize box's line";
    EXPECT_EQ(s.at(181, 10), frame) << "the maximize box's line";
    EXPECT_EQ(s.at(185, 10), face);
    // The title, 12 pixels of text, centred between x 19 and 163.
    const std::vector<int> cols = columnsOf(s, text, 19, 163, 1, 19);
    ASSERT_FALSE(cols.empty());
    // The free space is 163 - 19 = 144 wide, so 12 pixels of text start at 19 + (144 - 12) / 2 =
    // 85 and end at 96. The bounds are not exact matches because the glyphs need not fill their
    // cells.
    EXPECT_GE(cols.front(), 85);
    EXPECT_LE(cols.back(), 96);
    // These points sit on both sides of each boundary. The line at a box's left belongs to the
    // box: 162 is still caption and 163 already HTMINBUTTON, then 180 and 181 part the two boxes.
    const struct {
        int x, y;
        LRESULT code;
    } rows[] = {{10, 10, HTSYSMENU}, {19, 10, HTCAPTION}, {162, 10, HTCAPTION}, {163, 10, HTMINBUTTON},
                {180, 18, HTMINBUTTON}, {181, 1, HTMAXBUTTON}, {198, 10, HTMAXBUTTON}, {199, 10, HTBORDER},
                {100, 0, HTBORDER}, {100, 19, HTBORDER}, {100, 20, HTCLIENT}};
    for (const auto& r : rows) EXPECT_EQ(hit(w, r.x, r.y), r.code) << r.x << "," << r.y;
    // A lone minimize box lies at the right end; a long title stays out of the boxes.
    DestroyWindow(w);
    // Sixty wide letters cannot fit the 200-pixel window, so the title has to be cut off.
    const std::string longTitle(60, 'W');
    w = make(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 0, 0, 200, 100, 0, "FrameTest", longTitle.c_str());
    // With no maximize box the minimize box takes the place at the end, from 181 on, so x 180, a
    // button in the window before, is caption here.
    EXPECT_EQ(hit(w, 190, 10), HTMINBUTTON);
    EXPECT_EQ(hit(w, 180, 10), HTCAPTION);
    s = test::screenImage();
    EXPECT_FALSE(columnsOf(s, text, 19, 181, 1, 19).empty());
    // Some of the title must show between the boxes, but none of its colour may spill into the
    // minimize box or, below, the system-menu box.
    EXPECT_TRUE(columnsOf(s, text, 181, 199, 1, 19).empty());
    EXPECT_TRUE(columnsOf(s, text, 0, 18, 1, 19).empty());
    EXPECT_EQ(s.at(185, 10), face);
}

TEST_F(Frame, DialogFramesAndControlStyles) {
    // A modal frame: the outer line, two pixels of the caption colour, the inner line.
    make(WS_POPUP | WS_CAPTION | DS_MODALFRAME, 0, 0, 100, 80, 0, "FrameTest", "D");
    const test::Image s = test::screenImage();
    const COLORREF frame = GetSysColor(COLOR_WINDOWFRAME), band = GetSysColor(COLOR_ACTIVECAPTION);
    const COLORREF across[] = {frame, band, band, frame};
    // The frame is the same on all four sides, so one index walks inward from each of them: x i
    // and 99 - i, y i and 79 - i.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(s.at(i, 40), across[i]) << i;
        EXPECT_EQ(s.at(99 - i, 40), across[i]) << i;
        EXPECT_EQ(s.at(40, 79 - i), across[i]) << i;
        EXPECT_EQ(s.at(40, i), across[i]) << i;
    }
    EXPECT_EQ(s.at(40, 4), band) << "the caption band below the frame";
    // The frame takes rows 0 to 3 and the band rows 4 to 21, which leaves 22 for the line.
    EXPECT_EQ(s.at(40, 22), frame) << "the line under the caption";
    // The modal-frame bit of a control is its own style (an edit's ES_AUTOHSCROLL): one pixel.
    EXPECT_EQ(FrameWidths(WS_CHILD | WS_BORDER | DS_MODALFRAME).left, 1);
    // The same bits on a top-level window do mean a dialog frame, so WS_CHILD is what decides.
    EXPECT_EQ(FrameWidths(WS_POPUP | WS_BORDER | DS_MODALFRAME).left, GetSystemMetrics(SM_CXDLGFRAME));
}

TEST_F(Frame, AltF4ClosesTheTopLevelWindowThroughScClose) {
    HWND w = make(WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 0, 100, 80);
    HWND child = make(WS_CHILD | WS_BORDER, 5, 5, 20, 20, w);
    // The focus is in the child, yet the keys have to act on the top-level window around it.
    SetFocus(child);
    test::keyEvent(VK_MENU, true);
    test::keyEvent(VK_F4, true);
    test::pumpMessages();
    test::keyEvent(VK_F4, false);
    test::keyEvent(VK_MENU, false);
    test::pumpMessages();
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got[0].hwnd, w);
    EXPECT_EQ(got[0].message, static_cast<UINT>(WM_SYSCOMMAND));
    EXPECT_EQ(got[0].wParam, SC_CLOSE);
    EXPECT_EQ(got[1].message, static_cast<UINT>(WM_CLOSE));
    // The default handling carries the whole chain: the keys become SC_CLOSE, that becomes
    // WM_CLOSE, and WM_CLOSE destroys the window, since frameProc passes each of them on.
    EXPECT_FALSE(IsWindow(w));
}

// Paints its frame as if it had a minimize box, the bit set only while the default paints.
LRESULT jugglerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCPAINT) {
        // The style is kept whole and written back after the paint, so a window that already had
        // the bit would not lose it.
        const LPARAM style = GetWindowLong(hwnd, GWL_STYLE);
        SetWindowLong(hwnd, GWL_STYLE, style | static_cast<LPARAM>(WS_MINIMIZEBOX));
        const LRESULT r = DefWindowProc(hwnd, message, wParam, lParam);
        SetWindowLong(hwnd, GWL_STYLE, style);
        return r;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

TEST_F(Frame, AStyleBitSetWhileTheFrameIsPaintedShowsInThatPaintOnly) {
    WNDCLASS wc;
    wc.lpfnWndProc = jugglerProc;
    wc.lpszClassName = "Juggler";
    ASSERT_NE(RegisterClass(&wc), 0);
    HWND w = make(WS_POPUP | WS_CAPTION, 0, 0, 200, 100, 0, "Juggler");
    // The activation's own repaint draws the plain caption; the frame painted again has the box.
    SetWindowPos(w, 0, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // The lone minimize box is drawn at x 181 to 198, so 185 shows its face where a plain caption
    // would show the band colour.
    EXPECT_EQ(test::screenImage().at(185, 10), GetSysColor(COLOR_BTNFACE)) << "the box at the right end";
    // Hit tests read the style as it stands now, and the bit was taken back once the paint was
    // over.
    EXPECT_EQ(hit(w, 185, 10), HTCAPTION) << "outside the paint the window has no box";
}

// Ending the dialog while it is being initialised lets the modal call return without any input
// from the test. The result 7 is an arbitrary mark to recognise.
BOOL endAtOnce(HWND dlg, UINT message, WPARAM, LPARAM) {
    if (message == WM_INITDIALOG) EndDialog(dlg, 7);
    return message == WM_INITDIALOG;
}

TEST_F(Frame, AClassCopiedFromTheDialogClassMakesDialogs) {
    WNDCLASS wc;
    ASSERT_TRUE(GetClassInfo(0, "#32770", &wc));
    EXPECT_EQ(wc.style, 0x2808u);
    // The dialog procedure keeps its state in these extra window bytes, so a copied class has to
    // bring them along with the procedure.
    EXPECT_EQ(wc.cbWndExtra, DLGWINDOWEXTRA);
    EXPECT_EQ(wc.lpfnWndProc, &DefDlgProc);
    // Only the name changes; style, extra bytes and procedure are the dialog class's own.
    wc.lpszClassName = "CopiedDialog";
    ASSERT_NE(RegisterClass(&wc), 0);
    // A template naming the class: style, extended style, no items, the rectangle, no menu, the
    // class, the title.
    std::vector<std::uint8_t> t;
    // Appends a 16-bit value low byte first, so 100 goes in as the bytes 100 and 0.
    auto u16 = [&](unsigned v) { t.push_back(static_cast<std::uint8_t>(v)), t.push_back(static_cast<std::uint8_t>(v >> 8)); };
    // Widens each character to 16 bits and ends the string with a zero word, the form in which a
    // template holds its class and title.
    auto text = [&](const char* x) {
        for (; *x; ++x) u16(static_cast<unsigned char>(*x));
        u16(0);
    };
    const std::uint32_t style = WS_POPUP | WS_CAPTION | DS_MODALFRAME;
    // The 32-bit style goes in as two words, low one first. It has no DS_SETFONT, so no font
    // fields follow the title and the template ends there.
    u16(style & 0xFFFF), u16(style >> 16), u16(0), u16(0), u16(0);
    u16(10), u16(10), u16(100), u16(50), u16(0);
    text("CopiedDialog");
    text("Copy");
    // The 7 from endAtOnce can only come back if the template was read, a window of the copied
    // class was made and its WM_INITDIALOG reached the procedure.
    EXPECT_EQ(DialogBoxIndirectParam(0, t.data(), t.size(), 0, endAtOnce, 0), 7);
}

TEST(Strings, LstrcmpOrdersCaseBlindFirstThenLowerCaseFirst) {
    // "aBc" and "abC" are equal without case, so the first differing letter decides: lower-case b
    // sorts before B, and "aBc" comes out greater. "Zed" after "apple" would be the other way
    // round by byte value, and the accented pair needs case matching beyond ASCII.
    const struct {
        const char *a, *b;
        int sign;
    } rows[] = {
        {"abc", "abc", 0},  {"abc", "ABD", -1}, {"ABD", "abc", 1}, {"abc", "Abc", -1}, {"Abc", "abc", 1},
        {"aBc", "abC", 1},  {"ab", "abc", -1},  {"a_", "aa", -1},  {"", "", 0},       {"\xe9t\xe9", "\xc9T\xc9", -1},
        {"Zed", "apple", 1}, {"1", "A", -1},
    };
    for (const auto& r : rows) {
        const int d = lstrcmp(r.a, r.b);
        // Only the sign of the result is compared, since its size is not fixed: the expression
        // turns any positive value into 1 and any negative one into -1.
        EXPECT_EQ((d > 0) - (d < 0), r.sign) << r.a << " / " << r.b;
    }
}

}  // namespace
