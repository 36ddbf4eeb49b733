// The manager's notifications and client procedures, and a bar window forwarding its messages.
#include <gtest/gtest.h>

#include <vector>

#include "iconbar/manager.h"
#include "platform/user/testapi.h"

using namespace mrvicn;

namespace {

// Records what a manager sends to its client, both when notify is called directly and when a bar
// window's procedure passes messages on. recordNotify stands in for the client: it appends each
// call to g_calls, keeps a copy of a forwarded message in g_forwarded and returns g_answer. All
// three are shared by the tests, so a test sets the answer and clears the calls before the step it
// checks.
struct Call {
    std::uint16_t client, manager;
    QgBarId bar;
    std::uint16_t code;
    std::intptr_t p1, p2;
};
std::vector<Call> g_calls;
std::intptr_t g_answer = 0;
QgBarMessage g_forwarded{};

std::intptr_t recordNotify(std::uint16_t client, std::uint16_t manager, QgBarId bar, std::uint16_t code, std::intptr_t p1,
                           std::intptr_t p2) {
    g_calls.push_back({client, manager, bar, code, p1, p2});
    // Only for QGN_BARMESSAGE is p1 read as a pointer; other codes put plain numbers there, such
    // as -1. The message is copied during the call, so a test can read it later without relying on
    // the sender's copy.
    if (code == QGN_BARMESSAGE) g_forwarded = *reinterpret_cast<const QgBarMessage*>(p1);
    return g_answer;
}

// Sets the base's managerWindow_ directly, so a test can choose the window half of the bar ids
// without creating a manager window.
class Manager : public IconManagerBase {
public:
    explicit Manager(plat::HWND window) { managerWindow_ = window; }
};

TEST(Notifications, PackTheBarIdAndPassPointerSizedParameters) {
    g_calls.clear();
    Manager m(0x2345);
    m.clientWindow = 0x1111;
    m.procs.notify = &recordNotify;
    IconBar bar;
    bar.number = 3;
    // Needs 33 bits: cut to 32 it would come back as 0x23456789, so the checks below catch an
    // answer narrowed on its way.
    g_answer = 0x123456789;
    int target = 0;
    EXPECT_EQ(m.notify(&bar, QGN_RIGHTPRESS, -1, reinterpret_cast<std::intptr_t>(&target)), 0x123456789);
    EXPECT_EQ(m.notify(nullptr, QGN_MANAGERDESTROYED, 0, 0), 0x123456789);
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(g_calls[0].client, 0x1111);
    EXPECT_EQ(g_calls[0].manager, 0x2345);
    // The manager window goes in the high word and the bar number in the low word: 0x2345 and 3
    // give 0x23450003.
    EXPECT_EQ(g_calls[0].bar, 0x23450003u);
    EXPECT_EQ(g_calls[0].code, QGN_RIGHTPRESS);
    EXPECT_EQ(g_calls[0].p1, -1);
    EXPECT_EQ(g_calls[0].p2, reinterpret_cast<std::intptr_t>(&target));
    // Without a bar the whole id is 0; the manager window is not packed into it.
    EXPECT_EQ(g_calls[1].bar, 0u);
}

TEST(Notifications, NullClientProceduresAreNeverCalled) {
    // No procedure is assigned to procs here, so each call below has to supply its own result.
    Manager m(5);
    IconBar bar;
    EXPECT_EQ(m.notify(&bar, QGN_GETICONSIZE, 0, 0), 0);
    EXPECT_EQ(m.notify(&bar, QGN_NCHITTEST, 12, 0), 12);  // the default code stands
    EXPECT_EQ(m.clientAlloc(100), 0);
    EXPECT_EQ(m.clientLock(7), nullptr);
    // There is no result to check; the two calls only have to return.
    m.clientUnlock(7);
    m.clientFree(7);
}

TEST(BarWindow, ForwardsMessagesWithTheUnhandledFlag) {
    plat::test::resetUser();
    plat::WNDCLASS wc;
    wc.lpfnWndProc = reinterpret_cast<plat::WNDPROC>(&ICONBARPROC);
    wc.cbWndExtra = 4;
    wc.lpszClassName = "BarUnderTest";
    ASSERT_NE(plat::RegisterClass(&wc), 0);
    const plat::HWND window = plat::CreateWindow("BarUnderTest", "", plat::WS_POPUP, 0, 0, 50, 30, 0, 0, 0, nullptr);
    ASSERT_NE(window, 0);
    Manager m(9);
    m.procs.notify = &recordNotify;
    IconBar bar;
    bar.number = 1;
    bar.manager = &m;
    bar.window = window;
    // The window procedure gets its bar from the window's extra bytes at offset 0. The pointer is
    // stored once the bar has its manager and window, so no message meets a half-filled bar.
    plat::SetWindowLong(window, 0, reinterpret_cast<plat::LPARAM>(&bar));

    g_calls.clear();
    g_answer = 77;
    // Not forwarding: nothing is sent.
    plat::SendMessage(window, plat::WM_MOUSEMOVE, 0, 0);
    EXPECT_TRUE(g_calls.empty());
    bar.flags |= kBarForwardMessages;
    // A message the bar does not handle: a nonzero answer replaces default processing.
    EXPECT_EQ(plat::SendMessage(window, 0x0400, 5, 0x7FFF0001), 77);
    EXPECT_EQ(g_forwarded.unhandled, 1);
    EXPECT_EQ(g_forwarded.message, 0x0400);
    EXPECT_EQ(g_forwarded.wParam, 5);
    // A value wider than 16 bits shows that lParam is forwarded whole.
    EXPECT_EQ(g_forwarded.lParam, 0x7FFF0001);
    EXPECT_EQ(g_forwarded.barWindow, window);
    // These the bar handles itself, yet the client still hears of them, now with unhandled 0. The
    // flag is still 1 from the message above, so the first pass also shows that it is rewritten.
    for (plat::UINT handled : {plat::WM_SIZE, plat::WM_PAINT, plat::UINT{0x0115}, plat::WM_MOUSEMOVE, plat::WM_LBUTTONDOWN,
                               plat::WM_LBUTTONUP, plat::WM_RBUTTONDOWN, plat::WM_RBUTTONUP}) {
        plat::SendMessage(window, handled, 0, 0);
        EXPECT_EQ(g_forwarded.unhandled, 0) << handled;
    }
    // The hit test goes to the client with the default code and the point.
    bar.flags = 0;
    g_calls.clear();
    g_answer = 2;
    EXPECT_EQ(plat::SendMessage(window, plat::WM_NCHITTEST, 0, 0x00050006), 2);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].code, QGN_NCHITTEST);
    // Detaches the bar first, so messages sent while the window is destroyed find no bar.
    plat::SetWindowLong(window, 0, 0);
    plat::DestroyWindow(window);
}

}  // namespace
