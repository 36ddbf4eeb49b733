// Owned windows stay above their owner: activating the owner by a click raises it, and the windows
// it owns come back in front of it.
#include <gtest/gtest.h>

#include <vector>

#include "platform/gdi/testapi.h"
#include "platform/user/testapi.h"
#include "platform/user/user.h"

using namespace plat;

namespace {

std::vector<HWND> g_pressed;

LRESULT recordPress(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_LBUTTONDOWN) g_pressed.push_back(hwnd);
    return DefWindowProc(hwnd, message, wParam, lParam);
}

TEST(OwnedWindows, StayAboveTheirOwnerWhenItIsRaised) {
    test::resetUser();
    test::resetGdi();
    WNDCLASS wc;
    wc.lpfnWndProc = &recordPress;
    wc.lpszClassName = "OwnedTest";
    ASSERT_NE(RegisterClass(&wc), 0);
    const HWND owner = CreateWindow("OwnedTest", "", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, 0, 0, 0, nullptr);
    const HWND owned = CreateWindow("OwnedTest", "", WS_POPUP | WS_VISIBLE, 100, 50, 80, 60, owner, 0, 0, nullptr);
    const HWND deeper = CreateWindow("OwnedTest", "", WS_POPUP | WS_VISIBLE, 150, 90, 80, 60, owned, 0, 0, nullptr);
    const HWND other = CreateWindow("OwnedTest", "", WS_POPUP | WS_VISIBLE, 250, 150, 80, 60, 0, 0, 0, nullptr);
    struct Press {
        POINT at;
        HWND to;
    } presses[] = {
        {{260, 160}, other},   // the newest window is in front
        {{10, 10}, owner},     // raises the owner above it...
        {{260, 160}, owner},
        {{110, 60}, owned},    // ...its window still in front of it
        {{160, 100}, deeper},  // and the one that window owns
        {{10, 10}, owner},
        {{160, 100}, deeper},
    };
    for (const Press& p : presses) {
        g_pressed.clear();
        test::mouse(p.at, WM_LBUTTONDOWN);
        test::mouse(p.at, WM_LBUTTONUP);
        test::pumpMessages();
        ASSERT_EQ(g_pressed.size(), 1u) << p.at.x << "," << p.at.y;
        EXPECT_EQ(g_pressed[0], p.to) << p.at.x << "," << p.at.y;
    }
}

}  // namespace
