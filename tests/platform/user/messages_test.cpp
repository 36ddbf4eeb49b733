// The window system's first slice: windows and SendMessage, the queue's order, timers on the
// virtual clock (period, KillTimer, ids never reused, failure knob), timer procedures reached
// through DispatchMessage only while set, procedure instances, and the loop's hooks.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "platform/user/testapi.h"
#include "platform/user/user.h"

namespace {

using namespace plat;

// One recorded call. Timer procedure calls use it too: their wParam holds the timer id, lParam is
// 0 and tick is the time passed in.
struct Seen {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD tick;
};
std::vector<Seen> seen;
// What recordingProc returns for WM_CREATE; -1 makes the creation fail.
LRESULT answer = 0;

// WM_NCCREATE has to get a nonzero answer or the window is refused. Messages other than the two
// creation ones answer ten times their number, so a result can be traced back to this procedure.
LRESULT recordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    seen.push_back({hwnd, message, wParam, lParam, GetTickCount()});
    if (message == WM_NCCREATE) return 1;
    if (message == WM_CREATE) return answer;
    return static_cast<LRESULT>(message) * 10;
}

std::vector<Seen> timerCalls;
void timerProc(HWND hwnd, UINT message, UINT id, DWORD time) { timerCalls.push_back({hwnd, message, id, 0, time}); }

class Messages : public ::testing::Test {
protected:
    // The records are globals shared between tests, so they are emptied here. The clock starts at
    // 100000, the base for the ticks the tests expect.
    void SetUp() override {
        test::resetUser();
        test::useVirtualClock(100000);
        test::setStallHandler([this] { ++stalls; });
        seen.clear();
        timerCalls.clear();
        answer = 0;
        WNDCLASS wc;
        wc.lpfnWndProc = recordingProc;
        wc.lpszClassName = "Recorder";
        ASSERT_NE(RegisterClass(&wc), 0);
    }
    // The real clock is put back so that later tests in the same process do not run on the virtual
    // one.
    void TearDown() override {
        test::resetUser();
        test::useRealClock();
    }
    // The class was registered as "Recorder"; the lower-case name here works because class names
    // are matched without regard to case.
    HWND window(HWND parent = 0) { return CreateWindow("recorder", "", 0, 0, 0, 10, 10, parent, 0, 0, nullptr); }
    // The next message from the loop, dispatched; its message number.
    UINT pump() {
        MSG m;
        BOOL r = GetMessage(&m, 0, 0, 0);
        // GetMessage gives 0 when it takes WM_QUIT and a negative value when it fails, as the idle
        // virtual loop does. 0xFFFF marks that failure, apart from the message numbers the tests
        // expect.
        if (r <= 0) return r == 0 ? WM_QUIT : 0xFFFF;
        DispatchMessage(&m);
        return m.message;
    }
    int stalls = 0;
};

TEST_F(Messages, SendMessageRunsTheProcedureAtOnceWithPointerSizedValues) {
    HWND w = window();
    ASSERT_NE(w, 0);
    ASSERT_GE(seen.size(), 2u);  // WM_SIZE and WM_MOVE follow
    EXPECT_EQ(seen[0].message, WM_NCCREATE);
    EXPECT_EQ(seen[1].message, WM_CREATE);
    auto* cs = reinterpret_cast<CREATESTRUCT*>(seen[1].lParam);
    ASSERT_NE(cs, nullptr);  // still alive: the record lives through the creation
    seen.clear();

    int target = 0;
    const auto lp = reinterpret_cast<LPARAM>(&target);
    // The procedure's own answer comes back as the result: WM_USER + 5 is 1029, so 10290 is
    // expected.
    EXPECT_EQ(SendMessage(w, WM_USER + 5, 0xBEEF, lp), (WM_USER + 5) * 10);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].hwnd, w);
    EXPECT_EQ(seen[0].wParam, 0xBEEF);
    EXPECT_EQ(reinterpret_cast<int*>(seen[0].lParam), &target) << "lParam carries a whole pointer";
    EXPECT_EQ(test::postedCount(), 0u) << "nothing was queued";
    EXPECT_EQ(SendMessage(0x7777, WM_USER, 0, 0), 0) << "no window, no call";
}

TEST_F(Messages, WindowHandlesAreNeverReusedAndACreateAnswerOfMinusOneFails) {
    std::set<HWND> handles;
    // Each window is destroyed before the next is created, so a handle that could be handed out
    // again would soon turn up twice in the set.
    for (int i = 0; i < 50; ++i) {
        HWND w = window();
        ASSERT_NE(w, 0);
        EXPECT_TRUE(handles.insert(w).second) << "handle " << w << " came back";
        EXPECT_TRUE(DestroyWindow(w));
        EXPECT_FALSE(IsWindow(w));
    }
    answer = -1;
    seen.clear();
    EXPECT_EQ(window(), 0);
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen.back().message, WM_NCDESTROY) << "the refused window is destroyed again";
}

TEST_F(Messages, DestroyingAWindowDestroysItsChildrenFirstAndDropsItsTimers) {
    HWND parent = window();
    HWND child = window(parent);
    ASSERT_NE(child, 0);
    EXPECT_EQ(GetParent(child), parent);
    ASSERT_NE(SetTimer(parent, 7, 100, nullptr), 0);
    seen.clear();
    EXPECT_TRUE(DestroyWindow(parent));
    // Four calls in all: the child's WM_DESTROY is the first, and the third already belongs to the
    // parent. The parent's timer is not killed by hand, so the zero count below comes from the
    // destruction alone.
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].hwnd, child);
    EXPECT_EQ(seen[0].message, WM_DESTROY);
    EXPECT_EQ(seen[2].hwnd, parent);
    EXPECT_FALSE(IsWindow(child));
    EXPECT_EQ(test::timerCount(), 0u);
}

TEST_F(Messages, TimersFireFromTheLoopAtTheirPeriodAndKillTimerStopsThem) {
    const UINT id = SetTimer(0, 0, 1000, timerProc);
    ASSERT_NE(id, 0);
    // With nothing else to do the loop moves the virtual clock to the next due tick, so three
    // pumps run at 101000, 102000 and 103000 without real waiting.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(pump(), WM_TIMER);
    ASSERT_EQ(timerCalls.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(timerCalls[i].hwnd, 0);
        EXPECT_EQ(timerCalls[i].wParam, id);
        EXPECT_EQ(timerCalls[i].tick, 100000u + 1000u * static_cast<DWORD>(i + 1)) << "tick " << i;
    }
    // A timer whose period ran several times over has one message waiting, not several.
    test::advanceClock(5500);
    // The clock stood at 103000, so it is now 108500. The one waiting message carries that tick,
    // and the next comes a full period after it, at 109500, not on the old grid at 109000.
    EXPECT_EQ(pump(), WM_TIMER);
    EXPECT_EQ(timerCalls.back().tick, 108500u);
    EXPECT_EQ(pump(), WM_TIMER);
    EXPECT_EQ(timerCalls.back().tick, 109500u);

    EXPECT_TRUE(KillTimer(0, id));
    EXPECT_FALSE(KillTimer(0, id));
    EXPECT_EQ(test::timerCount(), 0u);
    const auto calls = timerCalls.size();
    EXPECT_EQ(pump(), 0xFFFF) << "nothing left: the virtual loop gives up instead of hanging";
    EXPECT_EQ(stalls, 1);
    EXPECT_EQ(timerCalls.size(), calls);
}

TEST_F(Messages, TimersOfTwoPeriodsInterleaveByTheirDueTicks) {
    HWND w = window();
    // A timer with a window keeps the id it was given, and that id arrives as wParam of WM_TIMER.
    ASSERT_EQ(SetTimer(w, 1, 300, nullptr), 1);
    ASSERT_EQ(SetTimer(w, 2, 500, nullptr), 2);
    seen.clear();
    for (int i = 0; i < 5; ++i) EXPECT_EQ(pump(), WM_TIMER);
    std::vector<std::pair<WPARAM, DWORD>> got;
    for (const auto& s : seen) got.push_back({s.wParam, s.tick - 100000});
    const std::vector<std::pair<WPARAM, DWORD>> want = {{1, 300}, {2, 500}, {1, 600}, {1, 900}, {2, 1000}};
    EXPECT_EQ(got, want);
}

TEST_F(Messages, KilledTimerIdsNeverComeBack) {
    std::set<UINT> ids;
    for (int i = 0; i < 200; ++i) {
        // Without a window the id is chosen by SetTimer. Killing each timer at once frees its id,
        // so any reuse would show up in the set.
        UINT id = SetTimer(0, 0, 10, timerProc);
        ASSERT_NE(id, 0);
        EXPECT_TRUE(ids.insert(id).second) << "id " << id << " came back";
        EXPECT_TRUE(KillTimer(0, id));
    }
}

TEST_F(Messages, PostedMessagesComeBeforeTimersAndQuitEndsTheLoop) {
    HWND w = window();
    SetTimer(w, 3, 10, nullptr);
    // The timer fell due at 100010, well before the posts below, and still has to wait until the
    // posted messages are taken.
    test::advanceClock(50);
    PostMessage(w, WM_USER + 1, 1, 0);
    PostMessage(w, WM_USER + 2, 2, 0);
    EXPECT_EQ(pump(), WM_USER + 1);
    EXPECT_EQ(pump(), WM_USER + 2);
    EXPECT_EQ(pump(), WM_TIMER);
    PostQuitMessage(3);
    MSG m;
    // GetMessage is called directly because pump() would drop the message, and the exit code is in
    // its wParam.
    EXPECT_EQ(GetMessage(&m, 0, 0, 0), 0);
    EXPECT_EQ(m.wParam, 3);
    EXPECT_FALSE(PostMessage(0x7777, WM_USER, 0, 0)) << "no such window";
}

TEST_F(Messages, ATimerProcedureRunsOnlyWhileItsTimerIsSet) {
    const UINT id = SetTimer(0, 0, 100, timerProc);
    test::advanceClock(100);
    MSG m;
    // Taking the message without dispatching it leaves a gap in which the timer can be killed.
    ASSERT_TRUE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
    ASSERT_EQ(m.message, WM_TIMER);
    KillTimer(0, id);
    DispatchMessage(&m);
    EXPECT_TRUE(timerCalls.empty()) << "a message taken before the kill calls nothing after it";
    // A made-up WM_TIMER naming some address calls nothing either.
    MSG fake;
    fake.message = WM_TIMER;
    fake.wParam = 99;
    // The address is that of a real procedure, so only a check against the timers now set can keep
    // DispatchMessage from calling it.
    fake.lParam = reinterpret_cast<LPARAM>(&timerProc);
    DispatchMessage(&fake);
    EXPECT_TRUE(timerCalls.empty());
}

TEST_F(Messages, PeekMessageNeitherWaitsNorMovesTheClock) {
    SetTimer(0, 0, 1000, timerProc);
    MSG m;
    // The timer is 1000 ticks away. GetMessage would move the clock there; PeekMessage has to
    // report nothing and leave the clock alone.
    EXPECT_FALSE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
    EXPECT_EQ(GetTickCount(), 100000u);
    test::advanceClock(1000);
    EXPECT_TRUE(PeekMessage(&m, 0, 0, 0, PM_NOREMOVE));
    EXPECT_TRUE(PeekMessage(&m, 0, 0, 0, PM_REMOVE)) << "PM_NOREMOVE left it there";
    EXPECT_FALSE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
}

TEST_F(Messages, SetTimerFailsWhenToldOrWhenItCannotWork) {
    // The number counts calls from now: the second one fails, once. With true as well, calls keep
    // failing from that one on until a 0 switches it off.
    test::failSetTimer(2);
    EXPECT_NE(SetTimer(0, 0, 10, timerProc), 0);
    EXPECT_EQ(SetTimer(0, 0, 10, timerProc), 0);
    EXPECT_NE(SetTimer(0, 0, 10, timerProc), 0) << "once only";
    test::failSetTimer(1, true);
    EXPECT_EQ(SetTimer(0, 0, 10, timerProc), 0);
    EXPECT_EQ(SetTimer(0, 0, 10, timerProc), 0);
    test::failSetTimer(0);
    EXPECT_EQ(SetTimer(0, 0, 10, nullptr), 0) << "a timer without a window needs a procedure";
    EXPECT_EQ(SetTimer(0x7777, 1, 10, nullptr), 0) << "no such window";
    // Only the first and third calls of this test set a timer that is still there; the failed
    // calls left none behind.
    EXPECT_EQ(test::timerCount(), 2u);
}

TEST_F(Messages, ProcInstancesAreCountedUntilFreed) {
    auto proc = reinterpret_cast<FARPROC>(&timerProc);
    FARPROC a = MakeProcInstance(proc, 0);
    FARPROC b = MakeProcInstance(proc, 0);
    // Both instances are the procedure's own address, so they are told apart only by the count,
    // which must not go below zero.
    EXPECT_EQ(a, proc);
    EXPECT_EQ(test::procInstanceCount(), 2u);
    FreeProcInstance(a);
    FreeProcInstance(b);
    FreeProcInstance(b);  // one too many does no harm
    EXPECT_EQ(test::procInstanceCount(), 0u);
}

TEST_F(Messages, HooksRunWheneverTheLoopLooksAndCanKeepItWaiting) {
    HWND w = window();
    int calls = 0;
    // Waits for something outside for three looks, then posts what it was waiting for.
    unsigned id = AddMessageLoopHook([&] {
        // The peek is the first look. pump() makes the second, where the hook still asks to wait,
        // and the third, where it posts and returns false, so the message is delivered in that
        // same call.
        if (++calls == 3) PostMessage(w, WM_USER + 9, 0, 0);
        return calls < 3;
    });
    ASSERT_NE(id, 0u);
    MSG m;
    EXPECT_FALSE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(pump(), WM_USER + 9) << "a waiting hook keeps the idle loop from giving up";
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(stalls, 0);
    // The hook refers to locals of this test, so it must be gone before they are.
    RemoveMessageLoopHook(id);
    EXPECT_FALSE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
    EXPECT_EQ(calls, 3);
}

}  // namespace
