// The window core: message orders of creation, showing, moving and destruction; WM_SIZE only on a
// client-size change; the frame widths per style; visible regions and exposure; FindWindow,
// owners, last active popups, capture, cursors, metrics and colours.
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <vector>

#include "platform/gdi/testapi.h"
#include "platform/user/testapi.h"
#include "platform/user/user.h"

namespace {

using namespace plat;

// Handles in the order their WM_PAINT arrived. It is shared by the whole fixture and outlives a
// single test, so SetUp empties it, and the exposure test empties it again before each action it
// watches.
std::vector<HWND> painted;
// The BeginPaint and EndPaint pair is what empties the update region; without it GetUpdateRect
// would go on reporting the area after a pump. The fill is white, and the exposure test reads that
// white back from the screen.
LRESULT paintingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        painted.push_back(hwnd);
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT rc;
        GetClientRect(hwnd, &rc);
        // Each window paints its client area in a colour of its handle.
        BitBlt(dc, 0, 0, rc.right, rc.bottom, 0, 0, 0, WHITENESS);
        EndPaint(hwnd, &ps);
        return 0;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

// User and GDI state is global to the process, so the fixture resets both before and after each
// test, and puts back the real clock that SetUp replaced with a virtual one starting at 1000.
class Windows : public ::testing::Test {
protected:
    void SetUp() override {
        test::resetUser();
        test::resetGdi();
        test::useVirtualClock(1000);
        painted.clear();
        WNDCLASS wc;
        wc.lpfnWndProc = paintingProc;
        // Registered with a capital P while make asks for "painter", so every window made through
        // the fixture also relies on class names being matched without regard to case.
        wc.lpszClassName = "Painter";
        ASSERT_NE(RegisterClass(&wc), 0);
    }
    void TearDown() override {
        test::resetUser();
        test::resetGdi();
        test::useRealClock();
    }
    // The meaning of parent depends on the style: with WS_CHILD it is the containing window, with
    // WS_POPUP it is the owner. The caller destroys the window or leaves it to the reset in
    // TearDown.
    HWND make(std::uint32_t style, int x, int y, int w, int h, HWND parent = 0) {
        return CreateWindow("painter", "", style, x, y, w, h, parent, 0, 0, nullptr);
    }
    // Filters the shared log by window and keeps the order of arrival. The log has to be switched
    // on with logMessages(true) before the messages of interest are sent.
    std::vector<UINT> messagesOf(HWND hwnd) {
        std::vector<UINT> out;
        for (const auto& m : test::messageLog())
            if (m.hwnd == hwnd) out.push_back(m.message);
        return out;
    }
};

TEST_F(Windows, CreationShowingAndDestructionSendTheirMessagesInOrder) {
    // Logging starts before the window exists because WM_NCCREATE and the messages after it are
    // sent from inside CreateWindow.
    test::logMessages(true);
    HWND w = make(WS_POPUP | WS_BORDER | WS_VISIBLE, 10, 10, 50, 40);
    ASSERT_NE(w, 0);
    // Shown, it is activated and takes the focus.
    EXPECT_EQ(messagesOf(w), (std::vector<UINT>{WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE, WM_SHOWWINDOW, WM_NCPAINT,
                                                WM_NCACTIVATE, WM_ACTIVATE, WM_SETFOCUS}));
    // Index 2 is WM_SIZE, the third message in the sequence just checked. This indexes the
    // unfiltered log, so it holds as long as w is the one window that has received messages.
    const auto& first = test::messageLog()[2];
    // The border takes one pixel from each side: 50 - 2 = 48 wide in the low word, 40 - 2 = 38
    // high in the high word.
    EXPECT_EQ(first.lParam, static_cast<LPARAM>(MAKELONG(48, 38))) << "WM_SIZE reports the client size";

    // The same third argument makes w the owner here, and the parent for the WS_CHILD window on
    // the next line. Destroying w must take both kinds with it, and the grandchild through child.
    HWND owned = make(WS_POPUP, 0, 0, 5, 5, w);
    HWND child = make(WS_CHILD, 0, 0, 5, 5, w);
    HWND grandchild = make(WS_CHILD, 0, 0, 2, 2, child);
    test::clearMessageLog();
    ASSERT_TRUE(DestroyWindow(w));
    // Just the two destruction messages are collected, so whatever else is sent while the windows
    // go, such as a change of activation, doesn't affect the comparison.
    std::vector<std::pair<HWND, UINT>> order;
    for (const auto& m : test::messageLog())
        if (m.message == WM_DESTROY || m.message == WM_NCDESTROY) order.emplace_back(m.hwnd, m.message);
    // Each window gets WM_NCDESTROY directly after its own WM_DESTROY, and the walk is depth
    // first: grandchild is finished before child begins, and w comes last.
    const std::vector<std::pair<HWND, UINT>> expected{
        {owned, WM_DESTROY},       {owned, WM_NCDESTROY}, {grandchild, WM_DESTROY}, {grandchild, WM_NCDESTROY},
        {child, WM_DESTROY},       {child, WM_NCDESTROY}, {w, WM_DESTROY},          {w, WM_NCDESTROY}};
    EXPECT_EQ(order, expected) << "owned windows, then children, then the window";
    for (HWND h : {w, owned, child, grandchild}) EXPECT_FALSE(IsWindow(h));
}

TEST_F(Windows, SizeIsSentOnlyWhenTheClientSizeChanges) {
    HWND w = make(WS_POPUP | WS_BORDER, 0, 0, 100, 80);
    // The rows act on one window in turn, so each starts from the place and size the row before it
    // left. "sized only" repeats 5, 6 because "moved only" put the window there; reordering the
    // rows changes what they should expect.
    struct Row {
        const char* what;
        int x, y, cx, cy;
        UINT flags;
        bool move, size;
    } rows[] = {
        {"same place and size", 0, 0, 100, 80, SWP_NOZORDER, false, false},
        {"moved only", 5, 6, 100, 80, SWP_NOZORDER, true, false},
        {"sized only", 5, 6, 120, 80, SWP_NOZORDER, false, true},
        {"size ignored", 7, 7, 1, 1, SWP_NOZORDER | SWP_NOSIZE, true, false},
        {"move ignored", 0, 0, 120, 90, SWP_NOZORDER | SWP_NOMOVE, false, true},
    };
    test::logMessages(true);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Without this, the counts would include the messages of earlier rows.
        test::clearMessageLog();
        ASSERT_TRUE(SetWindowPos(w, 0, r.x, r.y, r.cx, r.cy, r.flags));
        const auto m = messagesOf(w);
        EXPECT_EQ(std::count(m.begin(), m.end(), WM_MOVE), r.move ? 1 : 0);
        EXPECT_EQ(std::count(m.begin(), m.end(), WM_SIZE), r.size ? 1 : 0);
    }
    // The final rectangle shows the ignored arguments had no effect: left 7 comes from the "size
    // ignored" row, right is 7 + 120 = 127 and bottom is 7 + 90 = 97.
    RECT rc;
    GetWindowRect(w, &rc);
    EXPECT_EQ(rc.left, 7);
    EXPECT_EQ(rc.right, 127);
    EXPECT_EQ(rc.bottom, 97);
    // MoveWindow goes the same way.
    test::clearMessageLog();
    // Asks for the place and size the window already has. This is stricter than the rows above: no
    // message of any kind may reach the window.
    MoveWindow(w, 7, 7, 120, 90, TRUE);
    EXPECT_TRUE(messagesOf(w).empty());
}

TEST_F(Windows, FrameWidthsPerStyleGiveBackTheClientSizeAskedFor) {
    // frame holds four widths in the order left, top, right, bottom, not a rectangle. A caption
    // adds 19 to the top (1 + 19 = 20, 4 + 19 = 23), and the scroll bars add 16 to the right and
    // bottom (1 + 16 = 17).
    struct Row {
        const char* what;
        std::uint32_t style;
        RECT frame;
    } rows[] = {
        {"none", WS_POPUP, {0, 0, 0, 0}},
        {"border", WS_POPUP | WS_BORDER, {1, 1, 1, 1}},
        {"dialog frame", WS_POPUP | WS_DLGFRAME, {4, 4, 4, 4}},
        {"modal frame with a caption", WS_POPUP | WS_CAPTION | DS_MODALFRAME, {4, 23, 4, 4}},
        {"caption", WS_OVERLAPPED | WS_CAPTION, {1, 20, 1, 1}},
        {"thick frame", WS_POPUP | WS_THICKFRAME | WS_BORDER, {4, 4, 4, 4}},
        {"overlapped window", WS_OVERLAPPEDWINDOW, {4, 23, 4, 4}},
        {"scroll bars", WS_CHILD | WS_BORDER | WS_VSCROLL | WS_HSCROLL, {1, 1, 17, 17}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const RECT f = FrameWidths(r.style);
        EXPECT_EQ(f.left, r.frame.left);
        EXPECT_EQ(f.top, r.frame.top);
        EXPECT_EQ(f.right, r.frame.right);
        EXPECT_EQ(f.bottom, r.frame.bottom);
        for (int cx : {1, 37, 200})
            for (int cy : {1, 19, 150}) {
                RECT want{0, 0, static_cast<std::int16_t>(cx), static_cast<std::int16_t>(cy)};
                // The rectangle grows outwards from a client area at 0, 0, so left and top turn
                // negative and the window size has to be taken as a difference. For the "caption"
                // row, 37 by 19 becomes -1, -20, 38, 20, which is a window of 39 by 40.
                AdjustWindowRect(&want, r.style, FALSE);
                // WS_CHILD is removed because no parent is given. The client size must still come
                // out as asked, so the frame may not depend on that bit.
                HWND w = make(r.style & ~WS_CHILD, 30, 40, want.right - want.left, want.bottom - want.top);
                RECT got;
                // A client rectangle starts at 0, 0, so right and bottom are the client width and
                // height.
                GetClientRect(w, &got);
                EXPECT_EQ(got.right, cx);
                EXPECT_EQ(got.bottom, cy);
                DestroyWindow(w);
            }
    }
}

TEST_F(Windows, VisibleRegionsClipToParentsAndHigherWindows) {
    // low covers 0 to 100 and high covers 50 to 150 on both axes, so high hides the lower right
    // quarter of low. child spans x from 80 to 120, and its part from 100 on is cut off by low.
    HWND low = make(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    HWND high = make(WS_POPUP | WS_VISIBLE, 50, 50, 100, 100);
    HWND child = make(WS_CHILD | WS_VISIBLE, 80, 5, 40, 40, low);  // half outside its parent
    test::pumpMessages();
    HDC dc = GetDC(low);
    // Covered by high, or outside low: no drawing there.
    for (auto [x, y, inside] : std::vector<std::tuple<int, int, bool>>{
             {10, 10, true}, {60, 60, false}, {49, 99, true}, {99, 49, true}, {100, 10, false}}) {
        SCOPED_TRACE(testing::Message() << x << "," << y);
        // SetPixel returns 0xFFFFFFFF when the point is clipped away, which makes it a probe for
        // the visible region. The points 49, 99 and 99, 49 lie one pixel outside the edge of high,
        // so an error of one in the clipping shows up.
        EXPECT_EQ(SetPixel(dc, x, y, RGB(1, 2, 3)) != 0xFFFFFFFF, inside);
    }
    ReleaseDC(low, dc);
    dc = GetDC(child);
    // In child's coordinates 5 is screen x 85, inside low; 25 is screen x 105, beyond low's right
    // edge at 100.
    EXPECT_NE(SetPixel(dc, 5, 5, RGB(1, 2, 3)), 0xFFFFFFFFu);
    EXPECT_EQ(SetPixel(dc, 25, 5, RGB(1, 2, 3)), 0xFFFFFFFFu) << "outside the parent's client area";
    ReleaseDC(child, dc);
    // Hidden windows draw nowhere.
    ShowWindow(high, SW_HIDE);
    // A hidden window still gives out a DC, but one whose visible region is empty, so even a point
    // inside its client area is refused.
    dc = GetDC(high);
    EXPECT_EQ(SetPixel(dc, 1, 1, RGB(1, 2, 3)), 0xFFFFFFFFu);
    ReleaseDC(high, dc);
    // Every GetDC above is paired with a ReleaseDC, and painting must have given back its own DCs
    // as well.
    EXPECT_EQ(test::gdiCounts().dcs, 0u);
}

TEST_F(Windows, MovingHidingAndDestroyingExposeWhatLayUnder) {
    // A green desktop can be told from the white that paintingProc fills windows with; the pixel
    // checks at the end depend on that.
    test::setSysColor(COLOR_BACKGROUND, RGB(0, 128, 0));
    test::resetGdi();
    HWND under = make(WS_POPUP | WS_VISIBLE, 0, 0, 200, 200);
    test::pumpMessages();
    // Three ways of uncovering the same 50 by 50 square. Lambdas that capture nothing convert to
    // plain function pointers, which lets them sit in the table.
    struct Row {
        const char* what;
        void (*act)(HWND);
    } rows[] = {
        {"move", [](HWND w) { MoveWindow(w, 150, 150, 100, 100, TRUE); }},
        {"hide", [](HWND w) { ShowWindow(w, SW_HIDE); }},
        {"destroy", [](HWND w) { DestroyWindow(w); }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        HWND over = make(WS_POPUP | WS_VISIBLE, 20, 20, 50, 50);
        // Lets the new window and anything pending be painted first, so that the update region
        // read below comes from the action alone.
        test::pumpMessages();
        painted.clear();
        r.act(over);
        RECT u;
        // Read before any pump: uncovering marks the area at once, and the painting follows when
        // messages are pumped. In the "move" row the window still overlaps under at its new place,
        // yet just the vacated square from 20 to 70 is marked.
        ASSERT_TRUE(GetUpdateRect(under, &u, FALSE));
        EXPECT_EQ(u.left, 20);
        EXPECT_EQ(u.top, 20);
        EXPECT_EQ(u.right, 70);
        EXPECT_EQ(u.bottom, 70);
        test::pumpMessages();
        EXPECT_NE(std::find(painted.begin(), painted.end(), under), painted.end());
        EXPECT_FALSE(GetUpdateRect(under, &u, FALSE));
        // After "move" and "hide" the window still exists and has to go before the next row.
        // Destroying the moved one uncovers more of under, and the pump below paints that so it
        // can't join a later update rectangle.
        if (IsWindow(over)) DestroyWindow(over);
        test::pumpMessages();
    }
    // Invalidating the desktop invalidates the top-level windows there.
    ASSERT_FALSE(GetUpdateRect(under, nullptr, FALSE));
    // Given in desktop coordinates. under ends at 200, so its share of 190 to 250 is 190 to 200;
    // it sits at 0, 0 without a border, so its client coordinates are the same numbers.
    RECT part{190, 190, 250, 250};
    InvalidateRect(0, &part, TRUE);
    RECT u;
    ASSERT_TRUE(GetUpdateRect(under, &u, FALSE));
    EXPECT_EQ(u.left, 190);
    EXPECT_EQ(u.right, 200);
    test::pumpMessages();
    // The desktop shows again where the last window left it.
    HWND small = make(WS_POPUP | WS_VISIBLE, 300, 300, 10, 10);
    test::pumpMessages();
    EXPECT_EQ(test::screenImage().at(305, 305), RGB(255, 255, 255));
    // No pump follows: the desktop has no window procedure of this test to wait for, and its
    // colour must be back by the time DestroyWindow returns.
    DestroyWindow(small);
    EXPECT_EQ(test::screenImage().at(305, 305), RGB(0, 128, 0));
}

TEST_F(Windows, FindWindowOwnersPopupsCaptureAndCursor) {
    // Created without WS_VISIBLE, so the lookups that follow run against a hidden window.
    HWND main = CreateWindow("painter", "Main", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, 0, 0, 0, nullptr);
    EXPECT_EQ(FindWindow("PAINTER", nullptr), main) << "case-blind, and hidden windows too";
    EXPECT_EQ(FindWindow(nullptr, "Main"), main);
    EXPECT_EQ(FindWindow("nosuch", nullptr), 0);
    // With no owned popup activated yet, the answer is the window itself; it is so again once the
    // popup is destroyed.
    EXPECT_EQ(GetLastActivePopup(main), main);
    HWND popup = make(WS_POPUP, 0, 0, 10, 10, main);
    EXPECT_EQ(GetParent(popup), main) << "a popup's parent is its owner";
    EXPECT_EQ(FindWindow("painter", nullptr), popup) << "the newest is on top";
    // Showing the popup also activates it, and that is what makes it main's last active popup.
    ShowWindow(popup, SW_SHOWNORMAL);
    EXPECT_EQ(GetLastActivePopup(main), popup);
    EXPECT_FALSE(IsIconic(main));
    ShowWindow(main, SW_SHOWMINIMIZED);
    EXPECT_TRUE(IsIconic(main));
    ShowWindow(main, SW_SHOWNORMAL);
    EXPECT_FALSE(IsIconic(main));
    // Raises main, but the popup it owns moves up with it. FindWindow searches from the top, so it
    // still meets the popup first, although main is now the active window.
    BringWindowToTop(main);
    EXPECT_EQ(FindWindow("painter", nullptr), popup) << "a window it owns stays above its owner";
    EXPECT_EQ(GetActiveWindow(), main);

    // SetCapture returns the previous holder, and 0 means there was none.
    EXPECT_EQ(SetCapture(popup), 0);
    EXPECT_EQ(GetCapture(), popup);
    DestroyWindow(popup);
    EXPECT_EQ(GetCapture(), 0) << "the capture goes with its window";
    EXPECT_EQ(GetLastActivePopup(main), main);

    const HCURSOR wait = LoadCursor(0, MAKEINTRESOURCE(IDC_WAIT));
    EXPECT_NE(wait, 0);
    EXPECT_NE(LoadCursor(0, MAKEINTRESOURCE(IDC_ARROW)), wait);
    // An identifier that names no predefined cursor yields 0 and no substitute.
    EXPECT_EQ(LoadCursor(0, MAKEINTRESOURCE(1)), 0);
    EXPECT_EQ(SetCursor(wait), 0);
    // Exactly one entry: loading cursors leaves no trace in the log, setting one does.
    EXPECT_EQ(test::cursorLog(), std::vector<HCURSOR>{wait});
    EXPECT_NE(LoadIcon(0, MAKEINTRESOURCE(IDI_APPLICATION)), 0);
}

TEST_F(Windows, ClassesAreCaseBlindAndTheDialogClassIsPredefined) {
    WNDCLASS wc;
    wc.lpfnWndProc = paintingProc;
    // Differs from the fixture's "Painter" in case alone, so it has to be refused as a duplicate.
    wc.lpszClassName = "PAINTER";
    EXPECT_EQ(RegisterClass(&wc), 0) << "the name is taken";
    wc.lpszClassName = "#32770";
    EXPECT_EQ(RegisterClass(&wc), 0);
    EXPECT_FALSE(UnregisterClass("#32770", 0));
    HWND dlg = CreateWindow("#32770", "", WS_POPUP, 0, 0, 10, 10, 0, 0, 0, nullptr);
    EXPECT_NE(dlg, 0);
    HWND w = make(WS_POPUP, 0, 0, 1, 1);
    // The refusal lasts while a window of the class exists; once w is destroyed the same call
    // succeeds, whatever the case of the name.
    EXPECT_FALSE(UnregisterClass("painter", 0)) << "in use";
    DestroyWindow(w);
    EXPECT_TRUE(UnregisterClass("Painter", 0));
    wc.lpszClassName = "again";
    // Makes one call fail. The second attempt with the same class succeeds, which shows that the
    // failed one didn't leave the name taken. The window creation below is checked in the same
    // way.
    test::failRegisterClass(1);
    EXPECT_EQ(RegisterClass(&wc), 0);
    EXPECT_NE(RegisterClass(&wc), 0);
    test::failCreateWindow(1);
    EXPECT_EQ(CreateWindow("again", "", 0, 0, 0, 1, 1, 0, 0, 0, nullptr), 0);
    EXPECT_NE(CreateWindow("again", "", 0, 0, 0, 1, 1, 0, 0, 0, nullptr), 0);
    // Clears the registered classes and windows, after which the dialog class must be there again
    // without anyone registering it.
    test::resetUser();
    EXPECT_NE(CreateWindow("#32770", "", WS_POPUP, 0, 0, 10, 10, 0, 0, 0, nullptr), 0) << "back after a reset";
}

}  // namespace

namespace {

using namespace plat;

// One recorded message. x and y are the two halves of lParam as signed 16-bit numbers; for key
// messages those halves are not a position, and the test doesn't look at them.
struct Input {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    std::int16_t x, y;
};
std::vector<Input> inputs;
// Records the mouse, non-client press and key messages and still passes each one on to
// DefWindowProc, so the default handling goes ahead as usual.
LRESULT inputProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if ((message >= WM_MOUSEMOVE && message <= WM_MBUTTONUP) || message == WM_NCLBUTTONDOWN ||
        (message >= WM_KEYDOWN && message <= WM_CHAR)) {
        const auto v = static_cast<std::uint32_t>(lParam);
        // The signed casts keep coordinates left of or above the client area negative: -61 arrives
        // as the word 0xFFC3, which would read as 65475 unsigned.
        inputs.push_back({hwnd, message, wParam, static_cast<std::int16_t>(LOWORD(v)), static_cast<std::int16_t>(HIWORD(v))});
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

TEST(Input, MouseGoesToTheCaptureElseTheDeepestEnabledWindowUnderThePoint) {
    test::resetUser();
    test::resetGdi();
    inputs.clear();
    WNDCLASS wc;
    wc.lpfnWndProc = inputProc;
    wc.lpszClassName = "Input";
    ASSERT_NE(RegisterClass(&wc), 0);
    // The one-pixel border puts the client origin of top at 101, 101, and child at 10, 10 in it
    // starts at 111, 111 on the screen. The expected coordinates below follow from this: 115 - 111
    // = 4 for child, 180 - 101 = 79 for top.
    HWND top = CreateWindow("input", "", WS_POPUP | WS_BORDER | WS_VISIBLE, 100, 100, 200, 100, 0, 0, 0, nullptr);
    HWND child = CreateWindow("input", "", WS_CHILD | WS_VISIBLE, 10, 10, 50, 50, top, 0, 0, nullptr);
    HWND off = CreateWindow("input", "", WS_CHILD | WS_VISIBLE | WS_DISABLED, 100, 10, 50, 50, top, 0, 0, nullptr);
    // at is the screen point sent in, and to is the window that should receive it. got, x and y
    // are what arrives: client coordinates for a client message, but unchanged screen coordinates
    // for WM_NCLBUTTONDOWN.
    struct Row {
        const char* what;
        POINT at;
        UINT message;
        HWND to;
        UINT got;
        std::int16_t x, y;
    } rows[] = {
        {"child", {115, 115}, WM_LBUTTONDOWN, child, WM_LBUTTONDOWN, 4, 4},
        {"parent's client", {180, 180}, WM_RBUTTONUP, top, WM_RBUTTONUP, 79, 79},
        {"disabled child: its parent", {210, 115}, WM_LBUTTONDOWN, top, WM_LBUTTONDOWN, 109, 14},
        {"border: non-client", {100, 150}, WM_LBUTTONDOWN, top, WM_NCLBUTTONDOWN, 100, 150},
        {"desktop", {500, 400}, WM_LBUTTONDOWN, 0, 0, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        inputs.clear();
        // The call names the target straight away, while the message reaches the window procedure
        // during the pump. A target of 0 means the desktop, and then nothing may be recorded.
        EXPECT_EQ(test::mouse(r.at, r.message), r.to);
        test::pumpMessages();
        if (!r.to) {
            EXPECT_TRUE(inputs.empty());
            continue;
        }
        ASSERT_EQ(inputs.size(), 1u);
        EXPECT_EQ(inputs[0].hwnd, r.to);
        EXPECT_EQ(inputs[0].message, r.got);
        EXPECT_EQ(inputs[0].x, r.x);
        EXPECT_EQ(inputs[0].y, r.y);
    }
    // The capture takes everything, in its client coordinates, negative ones too.
    SetCapture(child);
    inputs.clear();
    // The point lies outside top altogether, so the capture alone can send it to child. The last
    // argument has to come through as wParam.
    EXPECT_EQ(test::mouse(POINT{50, 60}, WM_MOUSEMOVE, 1), child);
    test::pumpMessages();
    ASSERT_EQ(inputs.size(), 1u);
    EXPECT_EQ(inputs[0].x, 50 - 111);
    EXPECT_EQ(inputs[0].y, 60 - 111);
    EXPECT_EQ(inputs[0].wParam, 1);
    ReleaseCapture();
    // Keys go to the focus.
    SetFocus(child);
    inputs.clear();
    // One key stroke yields three messages, with WM_CHAR, carrying the character, between the
    // press and the release.
    EXPECT_EQ(test::key('A', 'a'), child);
    test::pumpMessages();
    ASSERT_EQ(inputs.size(), 3u);
    EXPECT_EQ(inputs[0].message, WM_KEYDOWN);
    EXPECT_EQ(inputs[1].message, WM_CHAR);
    EXPECT_EQ(inputs[1].wParam, 'a');
    EXPECT_EQ(inputs[2].message, WM_KEYUP);
    (void)off;
    // This test doesn't use the fixture, so it clears its windows and class itself.
    test::resetUser();
}

}  // namespace

namespace {

using namespace plat;

LRESULT patternProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT rc;
        GetClientRect(hwnd, &rc);
        // The colour depends on the position and on the window handle, so a picture that is
        // shifted, clipped or taken from the wrong window differs from the expected one.
        for (int y = 0; y < rc.bottom; ++y)
            for (int x = 0; x < rc.right; ++x) SetPixel(dc, x, y, RGB(x * 7 + hwnd, y * 5, (x ^ y) & 0xFF));
        EndPaint(hwnd, &ps);
        return 0;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

TEST(Snapshots, HiddenAndCoveredWindowsArePaintedAfreshIntoAScratchSurface) {
    test::resetUser();
    test::resetGdi();
    WNDCLASS wc;
    wc.lpfnWndProc = patternProc;
    // A system colour used as a class background is passed as its index plus one, which keeps
    // index 0 distinct from no brush.
    wc.hbrBackground = COLOR_WINDOW + 1;
    wc.lpszClassName = "Pattern";
    ASSERT_NE(RegisterClass(&wc), 0);
    // The window loses the activation to the cover: its caption looks the same either way here.
    test::setSysColor(COLOR_INACTIVECAPTION, GetSysColor(COLOR_ACTIVECAPTION));
    test::setSysColor(COLOR_INACTIVECAPTIONTEXT, GetSysColor(COLOR_CAPTIONTEXT));
    HWND w = CreateWindow("pattern", "", WS_POPUP | WS_CAPTION | WS_VISIBLE, 20, 20, 120, 90, 0, 0, 0, nullptr);
    CreateWindow("pattern", "", WS_CHILD | WS_BORDER | WS_VISIBLE, 30, 20, 40, 30, w, 0, 0, nullptr);
    test::pumpMessages();
    // The reference picture, taken while the window is in front and fully painted. The covered and
    // hidden pictures are compared with it, child window and frame included.
    const test::Image shown = test::windowImage(w);
    ASSERT_EQ(shown.width, 120);
    ASSERT_EQ(shown.height, 90);
    HWND cover = CreateWindow("pattern", "", WS_POPUP | WS_VISIBLE, 60, 60, 200, 200, 0, 0, 0, nullptr);
    test::pumpMessages();
    // Makes sure the cover really hides part of the window; otherwise the next comparison would
    // pass even if the picture were simply copied from the screen.
    EXPECT_NE(test::crop(test::screenImage(), 20, 20, 120, 90).px, shown.px) << "the screen shows the cover";
    EXPECT_TRUE(test::sameImage(test::windowImage(w), shown, "covered"));
    ShowWindow(w, SW_HIDE);
    EXPECT_TRUE(test::sameImage(test::windowImage(w), shown, "hidden"));
    // The client picture must equal the reference with its frame cut off. The width is 120 less
    // one pixel at each side, 118, and the height is what the frame's top and bottom leave of 90.
    const RECT f = FrameWidths(WS_POPUP | WS_CAPTION);
    EXPECT_TRUE(test::sameImage(test::clientImage(w), test::crop(shown, f.left, f.top, 118, 90 - f.top - f.bottom),
                                "hidden-client"));
    RECT u;
    EXPECT_FALSE(GetUpdateRect(w, &u, FALSE)) << "the picture leaves the update region alone";
    DestroyWindow(cover);
    test::resetUser();
}

TEST_F(Windows, ExtraSlotsHoldPointerSizedValuesWithinTheClassesBytes) {
    WNDCLASS wc;
    wc.lpfnWndProc = DefWindowProc;
    // Slots start at byte offsets that are multiples of 4 below this count. With 6 bytes those are
    // 0 and 4; the slot at 4 counts although only two of its bytes lie within the 6.
    wc.cbWndExtra = 6;  // two slots
    wc.lpszClassName = "WithExtra";
    ASSERT_NE(RegisterClass(&wc), 0);
    const HWND w = CreateWindow("WithExtra", "", WS_POPUP, 0, 0, 10, 10, 0, 0, 0, nullptr);
    int value = 0;
    // A pointer may be wider than the four bytes between offsets. Storing one at 0 and another
    // value at 4, then reading both back, shows that neighbouring slots don't overwrite each
    // other.
    const LPARAM p = reinterpret_cast<LPARAM>(&value);
    EXPECT_EQ(GetWindowLong(w, 0), 0);
    EXPECT_EQ(SetWindowLong(w, 0, p), 0);
    EXPECT_EQ(SetWindowLong(w, 4, -5), 0);
    EXPECT_EQ(GetWindowLong(w, 0), p);
    EXPECT_EQ(GetWindowLong(w, 4), -5);
    // SetWindowLong returns the value it replaces: 0 for a fresh slot, and here the pointer stored
    // earlier.
    EXPECT_EQ(SetWindowLong(w, 0, 1), p);
    // One offset of each bad kind: negative, not a multiple of 4, and past the class's bytes. Both
    // calls answer 0, and the 9 is not stored.
    for (int bad : {-4, 2, 8}) {
        EXPECT_EQ(SetWindowLong(w, bad, 9), 0) << bad;
        EXPECT_EQ(GetWindowLong(w, bad), 0) << bad;
    }
    EXPECT_EQ(GetWindowLong(make(WS_POPUP, 0, 0, 5, 5), 0), 0);  // a class without extra bytes
    DestroyWindow(w);
    // The slot held 1 just before the window was destroyed, so 0 here means the stale handle no
    // longer reaches the old value.
    EXPECT_EQ(GetWindowLong(w, 0), 0);
}

}  // namespace
