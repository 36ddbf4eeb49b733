// Activation and the frame messages: which window is active after showing, clicking, hiding and
// modal dialogs, the messages each change sends and what GetActiveWindow answers meanwhile, the
// caption's colours, the focus coming back, WM_NCPAINT's occasions, GetWindowDC, SC_NEXTWINDOW and
// SC_PREVWINDOW, GetClassName and the wait cursor.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/gdi/testapi.h"
#include "platform/user/dialog.h"
#include "platform/user/testapi.h"
#include "platform/user/user.h"

namespace {

using namespace plat;

// One message as it arrived. The active window is stored at that moment because asking after the
// change could not show whether the switch came before or after the message.
struct Seen {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    HWND active;  // GetActiveWindow() when it came
};
// All test windows share one procedure and this one list, so the order of messages between
// different windows is kept. SetUp empties it for each test.
std::vector<Seen> seen;
bool ownFrame = false;  // the procedure takes WM_NCPAINT and WM_NCACTIVATE, painting no frame

// Records the frame, activation and press messages, then lets the default processing run, so the
// tests watch the normal behaviour without changing it. With ownFrame set it answers the two frame
// messages itself: 0 for WM_NCPAINT, and 1 for WM_NCACTIVATE, which allows the change without
// painting a caption.
LRESULT activeProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCACTIVATE || message == WM_ACTIVATE || message == WM_MOUSEACTIVATE || message == WM_NCPAINT ||
        message == WM_LBUTTONDOWN)
        seen.push_back({hwnd, message, wParam, lParam, GetActiveWindow()});
    if (message == WM_NCPAINT && ownFrame) return 0;
    if (message == WM_NCACTIVATE && ownFrame) return 1;
    return DefWindowProc(hwnd, message, wParam, lParam);
}

// POINT holds 16-bit coordinates, so the casts are needed to avoid a narrowing error in the
// braces.
POINT pt(int x, int y) { return POINT{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)}; }

class Activation : public ::testing::Test {
protected:
    void SetUp() override {
        test::resetUser();
        test::resetGdi();
        test::resetDialogs();
        seen.clear();
        ownFrame = false;
        WNDCLASS wc;
        wc.lpfnWndProc = activeProc;
        wc.lpszClassName = "ActiveTest";
        // A system colour stands for a brush as its index plus one, so that index 0 is not taken
        // for no brush.
        wc.hbrBackground = static_cast<HBRUSH>(COLOR_WINDOW + 1);
        ASSERT_NE(RegisterClass(&wc), 0);
    }
    void TearDown() override {
        test::resetUser();
        test::resetGdi();
        test::resetDialogs();
        test::useRealClock();
    }
    HWND make(std::uint32_t style, int x, int y, int w, int h, HWND parent = 0, const char* title = "") {
        HWND hwnd = CreateWindow("ActiveTest", title, style, x, y, w, h, parent, 0, 0, nullptr);
        // Runs what the creation left in the queue, so that a caller starts from a settled screen.
        // Those messages land in seen too, which is why tests clear it after making their windows.
        test::pumpMessages();
        return hwnd;
    }
    // Picks the given messages out of seen in the order they came, so tests can compare sequences
    // while ignoring other traffic.
    std::vector<Seen> of(std::initializer_list<UINT> messages) {
        std::vector<Seen> out;
        for (const Seen& s : seen)
            for (UINT m : messages)
                if (s.message == m) out.push_back(s);
        return out;
    }
};

TEST_F(Activation, EachChangeTellsBothWindowsOnceTheNewOneIsActive) {
    const std::uint32_t style = WS_POPUP | WS_CAPTION | WS_VISIBLE;
    HWND a = make(style, 0, 0, 100, 60);
    EXPECT_EQ(GetActiveWindow(), a);
    seen.clear();
    HWND b = make(style, 200, 0, 100, 60);
    EXPECT_EQ(GetActiveWindow(), b);
    const auto got = of({WM_NCACTIVATE, WM_ACTIVATE});
    // Four in all: each window gets one WM_NCACTIVATE and one WM_ACTIVATE, the window that loses
    // the activation first.
    ASSERT_EQ(got.size(), 4u);
    const struct {
        HWND hwnd;
        UINT message;
        WPARAM wParam;
        HWND other;
    } expected[] = {{a, WM_NCACTIVATE, 0, 0}, {a, WM_ACTIVATE, WA_INACTIVE, b}, {b, WM_NCACTIVATE, 1, 0},
                    {b, WM_ACTIVATE, WA_ACTIVE, a}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(got[i].hwnd, expected[i].hwnd) << i;
        EXPECT_EQ(got[i].message, expected[i].message) << i;
        EXPECT_EQ(got[i].wParam, expected[i].wParam) << i;
        // Even the messages that tell a it is losing the activation find b active already. A
        // handler that calls GetActiveWindow there gets the new window.
        EXPECT_EQ(got[i].active, b) << i;
        // Only WM_ACTIVATE names the other window, in the low word of lParam. The high word is 0
        // because that window is not minimized.
        if (expected[i].message == WM_ACTIVATE) {
            EXPECT_EQ(got[i].lParam, static_cast<LPARAM>(MAKELONG(expected[i].other, 0))) << i;
        }
    }
    // Showing without activation leaves it where it is.
    HWND c = make(WS_POPUP | WS_CAPTION, 0, 100, 100, 60);
    ShowWindow(c, SW_SHOWNOACTIVATE);
    // Without SWP_NOZORDER the insert-after value 0 puts this window at the top, yet b stays
    // active: being topmost and being active are separate things.
    SetWindowPos(make(WS_POPUP, 0, 200, 10, 10), 0, 0, 0, 0, 0,
                 SWP_SHOWWINDOW | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_EQ(GetActiveWindow(), b);
    // SetActiveWindow answers the window before; a child is refused.
    EXPECT_EQ(SetActiveWindow(a), b);
    // Answers 0 for the refusal and leaves a active.
    EXPECT_EQ(SetActiveWindow(make(WS_CHILD | WS_VISIBLE, 0, 0, 5, 5, a)), HWND{0});
    EXPECT_EQ(GetActiveWindow(), a);
    // Hiding the active window hands the activation to the topmost shown, enabled window.
    ShowWindow(a, SW_HIDE);
    EXPECT_NE(GetActiveWindow(), a);
    // The successor is not named here; the test only needs it to be another window and a visible
    // one.
    EXPECT_TRUE(IsWindowVisible(GetActiveWindow()));
}

TEST_F(Activation, ThePressOnAnInactiveWindowActivatesItADisabledOneNever) {
    const std::uint32_t style = WS_POPUP | WS_BORDER | WS_VISIBLE;
    HWND a = make(style, 0, 0, 100, 60);
    HWND child = make(WS_CHILD | WS_VISIBLE, 10, 10, 20, 20, a);
    HWND b = make(style, 200, 0, 100, 60);
    seen.clear();
    // The child starts at (10, 10) in the client area of a, and so at (11, 11) on the screen after
    // the border. The point (15, 15) therefore hits the child and not a itself.
    test::mouse(pt(15, 15), WM_LBUTTONDOWN);
    test::pumpMessages();
    test::mouse(pt(15, 15), WM_LBUTTONUP);
    EXPECT_EQ(GetActiveWindow(), a);
    const auto got = of({WM_MOUSEACTIVATE, WM_ACTIVATE, WM_LBUTTONDOWN});
    // The expected run is WM_MOUSEACTIVATE to the child and then to a, WM_ACTIVATE to b and then
    // to a, and last the press itself.
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0].hwnd, child) << "the window under the point is asked";
    EXPECT_EQ(got[0].message, static_cast<UINT>(WM_MOUSEACTIVATE));
    // wParam is the top-level window that would become active, even though the child is the one
    // asked. lParam packs the hit-test code in the low word and the mouse message in the high
    // word.
    EXPECT_EQ(got[0].wParam, a);
    EXPECT_EQ(got[0].lParam, static_cast<LPARAM>(MAKELONG(HTCLIENT, WM_LBUTTONDOWN)));
    EXPECT_EQ(got[1].hwnd, a) << "a child's parent is asked in turn";
    EXPECT_EQ(got[2].hwnd, b);
    EXPECT_EQ(got[2].wParam, WA_INACTIVE);
    EXPECT_EQ(got[3].hwnd, a);
    EXPECT_EQ(got[3].wParam, WA_CLICKACTIVE);
    EXPECT_EQ(got[4].message, static_cast<UINT>(WM_LBUTTONDOWN)) << "the press is not eaten";
    // A press on the active window asks nothing.
    seen.clear();
    test::mouse(pt(50, 50), WM_LBUTTONDOWN);
    test::mouse(pt(50, 50), WM_LBUTTONUP);
    EXPECT_TRUE(of({WM_MOUSEACTIVATE}).empty());
    // A disabled window is never activated by the mouse.
    EnableWindow(b, 0);
    test::mouse(pt(250, 30), WM_LBUTTONDOWN);
    test::mouse(pt(250, 30), WM_LBUTTONUP);
    EXPECT_EQ(GetActiveWindow(), a);
}

TEST_F(Activation, TheCaptionShowsTheActivationAndTheFocusComesBack) {
    // Two colours found nowhere else in the picture, so one matching pixel proves which caption
    // text was drawn.
    test::setSysColor(COLOR_INACTIVECAPTIONTEXT, RGB(1, 2, 3));
    test::setSysColor(COLOR_CAPTIONTEXT, RGB(4, 5, 6));
    const std::uint32_t style = WS_POPUP | WS_CAPTION | WS_VISIBLE;
    HWND a = make(style, 0, 0, 100, 60, 0, "A");
    HWND edit = make(WS_CHILD | WS_VISIBLE, 10, 10, 20, 20, a);
    SetFocus(edit);
    auto caption = [](int x) { return test::screenImage().at(x, 5); };
    // Looks through the caption rows 1 to 18 over the 100 pixels of a window's width, beginning at
    // left, for a pixel of exactly this colour.
    auto hasText = [](int left, COLORREF c) {
        const test::Image s = test::screenImage();
        for (int y = 1; y < 19; ++y)
            for (int x = left; x < left + 100; ++x)
                if (s.at(x, y) == c) return true;
        return false;
    };
    EXPECT_EQ(caption(5), GetSysColor(COLOR_ACTIVECAPTION));
    EXPECT_TRUE(hasText(0, RGB(4, 5, 6)));
    HWND b = make(style, 200, 0, 100, 60, 0, "B");
    EXPECT_EQ(caption(5), GetSysColor(COLOR_INACTIVECAPTION));
    EXPECT_TRUE(hasText(0, RGB(1, 2, 3)));
    EXPECT_FALSE(hasText(0, RGB(4, 5, 6)));
    EXPECT_EQ(caption(205), GetSysColor(COLOR_ACTIVECAPTION));
    // b has no earlier focus to restore, so it gets the focus itself when it is activated.
    EXPECT_EQ(GetFocus(), b);
    EXPECT_EQ(SendMessage(a, WM_NCACTIVATE, 0, 0), 1) << "the default answers TRUE";
    // a was deactivated while its child held the focus. Activating it again has to bring back that
    // child and not put the focus on a.
    SetActiveWindow(a);
    EXPECT_EQ(GetFocus(), edit) << "the focus it had when it was deactivated";
    EXPECT_EQ(caption(5), GetSysColor(COLOR_ACTIVECAPTION));
    EXPECT_EQ(caption(205), GetSysColor(COLOR_INACTIVECAPTION));
}

TEST_F(Activation, AModalDialogIsActiveWhileItRunsItsOwnerAfter) {
    // TearDown puts the real clock back, so this change can't reach other tests.
    test::useVirtualClock(1000);
    HWND owner = make(WS_POPUP | WS_CAPTION | WS_VISIBLE, 0, 0, 300, 200);
    HWND field = make(WS_CHILD | WS_VISIBLE, 10, 10, 20, 20, owner);
    SetFocus(field);
    HWND activeMeanwhile = 0, dialog = 0;
    // The script has to be set before the dialog is opened, because DialogBoxIndirectParam returns
    // only once the dialog has ended. The dialog has no procedure, so the script's EndDialog is
    // what ends it and gives the result 3.
    test::onDialog("", [&](HWND dlg) {
        dialog = dlg;
        activeMeanwhile = GetActiveWindow();
        RECT r;
        GetWindowRect(dlg, &r);
        EXPECT_EQ(test::windowImage(dlg).at(30, 8), GetSysColor(COLOR_ACTIVECAPTION)) << "its caption active";
        EndDialog(dlg, 3);
    });
    std::vector<std::uint8_t> t;
    // Appends a 16-bit value with its low byte first, as the template stores it.
    auto u16 = [&](unsigned v) { t.push_back(static_cast<std::uint8_t>(v)), t.push_back(static_cast<std::uint8_t>(v >> 8)); };
    const std::uint32_t style = WS_POPUP | WS_CAPTION | DS_MODALFRAME;
    // The header: the style as two words, an empty extended style and no items.
    u16(style & 0xFFFF), u16(style >> 16), u16(0), u16(0), u16(0);
    // Place and size, then no menu, the default class and the title "D" with its terminator. The
    // style lacks DS_SETFONT, so no font fields may follow.
    u16(10), u16(10), u16(100), u16(50), u16(0), u16(0), u16('D'), u16(0);
    EXPECT_EQ(DialogBoxIndirectParam(0, t.data(), t.size(), owner, nullptr, 0), 3);
    EXPECT_NE(dialog, HWND{0});
    EXPECT_EQ(activeMeanwhile, dialog);
    EXPECT_EQ(GetActiveWindow(), owner);
    EXPECT_EQ(GetFocus(), field);
}

TEST_F(Activation, FramesArePaintedThroughNcPaintAndWindowDcsCoverTheFrame) {
    HWND w = make(WS_POPUP | WS_BORDER, 50, 50, 100, 60);
    seen.clear();
    ShowWindow(w, SW_SHOW);
    SetWindowPos(w, 0, 0, 0, 120, 70, SWP_NOMOVE | SWP_NOZORDER);
    // Covers (40, 40) to (70, 70) and so the top-left corner of w, which begins at (50, 50).
    // Destroying it uncovers that piece of frame.
    HWND cover = make(WS_POPUP | WS_VISIBLE, 40, 40, 30, 30);
    DestroyWindow(cover);
    SetWindowPos(w, 0, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    const auto paints = of({WM_NCPAINT});
    // A lower bound, since further repaints of the frame do no harm.
    EXPECT_GE(paints.size(), 4u) << "shown, sized, uncovered, frame changed";
    // A wParam of 1 means that the whole frame is to be painted and not a region of it.
    for (const Seen& s : paints) EXPECT_EQ(s.wParam, 1);
    // A procedure that takes WM_NCPAINT and WM_NCACTIVATE paints the frame itself: nothing else does.
    ownFrame = true;
    HWND own = make(WS_POPUP | WS_BORDER | WS_VISIBLE, 300, 50, 50, 50);
    test::pumpMessages();
    // x = 300 is the one-pixel left border of own. The desktop colour still shows there because
    // its procedure swallowed WM_NCPAINT.
    EXPECT_EQ(test::screenImage().at(300, 70), GetSysColor(COLOR_BACKGROUND));
    // The window DC: (0, 0) at the window's top-left, clipped to what shows of it.
    HWND over = make(WS_POPUP | WS_VISIBLE, 340, 90, 50, 50);
    const HDC dc = GetWindowDC(own);
    ASSERT_NE(dc, HDC{0});
    // Lands on the border at screen (300, 50), which a client DC could not reach.
    SetPixel(dc, 0, 0, RGB(9, 8, 7));
    // Falls at screen (345, 95), inside the window above, which starts at (340, 90). Clipping has
    // to drop it.
    SetPixel(dc, 45, 45, RGB(9, 8, 7));
    EXPECT_EQ(ReleaseDC(own, dc), 1);
    const test::Image s = test::screenImage();
    EXPECT_EQ(s.at(300, 50), RGB(9, 8, 7));
    EXPECT_NE(s.at(345, 95), RGB(9, 8, 7)) << "under the window above";
    (void)over;
}

TEST_F(Activation, NextAndPreviousWindowCycleTheTopLevelWindows) {
    const std::uint32_t style = WS_POPUP | WS_VISIBLE;
    // Created in this order, so from the top down the windows lie c, b, a, and c is active.
    HWND a = make(style, 0, 0, 10, 10), b = make(style, 20, 0, 10, 10), c = make(style, 40, 0, 10, 10);
    EXPECT_EQ(GetActiveWindow(), c);
    // Next sends the active window to the bottom and activates the one below it; previous brings
    // up the bottom window. From c, b, a the order becomes b, a, c, then a, c, b, then b, a, c
    // again and at last c, b, a.
    SendMessage(c, WM_SYSCOMMAND, SC_NEXTWINDOW, 0);
    EXPECT_EQ(GetActiveWindow(), b);
    SendMessage(b, WM_SYSCOMMAND, SC_NEXTWINDOW, 0);
    EXPECT_EQ(GetActiveWindow(), a);
    SendMessage(a, WM_SYSCOMMAND, SC_PREVWINDOW, 0);
    EXPECT_EQ(GetActiveWindow(), b) << "the bottom window: b went there first";
    SendMessage(b, WM_SYSCOMMAND, SC_PREVWINDOW, 0);
    EXPECT_EQ(GetActiveWindow(), c);
}

TEST_F(Activation, ClassNamesAsRegisteredAndTheWaitCursor) {
    HWND w = make(WS_POPUP, 0, 0, 10, 10);
    // The class is found without regard to case. GetClassName below answers the spelling it was
    // registered with, "Button".
    HWND button = CreateWindow("button", "", WS_CHILD, 0, 0, 5, 5, w, 0, 0, nullptr);
    char name[16];
    // The answer is the length without the terminator. With 4 bytes only 3 characters fit and the
    // count is 3, so it tells what was copied and not how long the name is.
    EXPECT_EQ(GetClassName(w, name, sizeof name), 10);
    EXPECT_STREQ(name, "ActiveTest");
    EXPECT_EQ(GetClassName(w, name, 4), 3);
    EXPECT_STREQ(name, "Act");
    GetClassName(button, name, sizeof name);
    EXPECT_STREQ(name, "Button");
    EXPECT_EQ(GetClassName(0, name, sizeof name), 0);
    const HCURSOR wait = LoadCursor(0, MAKEINTRESOURCE(IDC_WAIT));
    EXPECT_NE(wait, HCURSOR{0});
    // Different from the arrow, so the last check can't pass just because some standard cursor is
    // set.
    EXPECT_NE(wait, LoadCursor(0, MAKEINTRESOURCE(IDC_ARROW)));
    SetCursor(wait);
    EXPECT_EQ(test::currentCursor(), wait);
}

}  // namespace
