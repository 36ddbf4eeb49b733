// The task's message queue and its loop, timers, procedure instances and the loop's hooks.
#include <poll.h>
#include <time.h>

#include <algorithm>
#include <cstdio>

#include "platform/kernel/handles.h"
#include "platform/gdi/state.h"
#include "platform/user/state.h"
#include "platform/user/testapi.h"
#include "platform/user/xproc.h"

namespace plat {
namespace user {
namespace {

// Whether tick a has come, given now (ticks wrap: the signed difference decides).
bool reached(DWORD now, DWORD a) { return static_cast<std::int32_t>(now - a) >= 0; }

bool matches(const MSG& m, HWND hwnd, UINT first, UINT last) {
    if (hwnd && m.hwnd != hwnd) return false;
    if ((first || last) && (m.message < first || m.message > last)) return false;
    return true;
}

bool timerMatches(const Timer& t, HWND hwnd, UINT first, UINT last) {
    if (hwnd && t.hwnd != hwnd) return false;
    if ((first || last) && (WM_TIMER < first || WM_TIMER > last)) return false;
    return true;
}

// Runs every hook once; true when one of them still waits for something from outside.
bool runHooks() {
    gdi::pumpView();
    // A copy: a hook may add or remove hooks.
    auto hooks = state().hooks;
    bool waiting = false;
    for (auto& [id, hook] : hooks)
        if (hook()) waiting = true;
    return waiting;
}

// The timer whose message is due first among those the filter takes, or null.
Timer* dueTimer(HWND hwnd, UINT first, UINT last, bool onlyReady) {
    const DWORD now = GetTickCount();
    Timer* best = nullptr;
    for (Timer& t : state().timers) {
        if (!timerMatches(t, hwnd, first, last)) continue;
        if (onlyReady && !reached(now, t.due)) continue;
        if (!best) {
            best = &t;
            continue;
        }
        const auto d = static_cast<std::int32_t>(t.due - best->due);
        if (d < 0 || (d == 0 && t.order < best->order)) best = &t;
    }
    return best;
}

// One look: posted messages first, then a timer whose period has run.
bool take(MSG* msg, HWND hwnd, UINT first, UINT last, bool remove) {
    auto& q = state().posted;
    for (auto it = q.begin(); it != q.end(); ++it) {
        if (!matches(*it, hwnd, first, last)) continue;
        *msg = *it;
        if (remove) q.erase(it);
        return true;
    }
    // Then a window waiting for WM_PAINT: the message stays until its update region is empty.
    if (!(first || last) || (WM_PAINT >= first && WM_PAINT <= last)) {
        if (HWND p = paintPending(hwnd)) {
            MSG m;
            m.hwnd = p;
            m.message = WM_PAINT;
            m.time = GetTickCount();
            *msg = m;
            return true;
        }
    }
    if (Timer* t = dueTimer(hwnd, first, last, true)) {
        MSG m;
        m.hwnd = t->hwnd;
        m.message = WM_TIMER;
        m.wParam = t->id;
        m.lParam = reinterpret_cast<LPARAM>(t->proc);
        m.time = GetTickCount();
        *msg = m;
        // The period starts again when the message is taken, so at most one waits at a time.
        if (remove) t->due = m.time + t->elapse;
        return true;
    }
    return false;
}

void realPause(DWORD ms) {
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    ::nanosleep(&ts, nullptr);
}

// Waits at most ms for the X connection or the station's socket to have something, whichever
// comes first.
void waitForInput(DWORD ms) {
    pollfd fds[2];
    nfds_t n = 0;
    for (int fd : {gdi::viewConnection(), xproc::socketFd()})
        if (fd >= 0) fds[n++] = pollfd{fd, POLLIN, 0};
    if (n == 0) {
        realPause(ms);
        return;
    }
    ::poll(fds, n, static_cast<int>(ms));
}

}  // namespace

void forgetWindow(HWND hwnd) {
    auto& s = state();
    std::erase_if(s.timers, [hwnd](const Timer& t) { return t.hwnd == hwnd; });
    std::erase_if(s.posted, [hwnd](const MSG& m) { return m.hwnd == hwnd; });
}

}  // namespace user

using user::state;

BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (xproc::isProxy(hwnd)) return xproc::post(hwnd, message, wParam, lParam);
    if (hwnd && !IsWindow(hwnd)) return 0;
    MSG m;
    m.hwnd = hwnd;
    m.message = message;
    m.wParam = wParam;
    m.lParam = lParam;
    m.time = GetTickCount();
    state().posted.push_back(m);
    return 1;
}

void PostQuitMessage(int exitCode) { PostMessage(0, WM_QUIT, static_cast<WPARAM>(exitCode), 0); }

BOOL PeekMessage(MSG* msg, HWND hwnd, UINT first, UINT last, UINT removeFlags) {
    if (!msg) return 0;
    user::runHooks();
    return user::take(msg, hwnd, first, last, (removeFlags & PM_REMOVE) != 0) ? 1 : 0;
}

BOOL GetMessage(MSG* msg, HWND hwnd, UINT first, UINT last) {
    if (!msg) return -1;
    for (;;) {
        const bool waiting = user::runHooks();
        if (user::take(msg, hwnd, first, last, true)) return msg->message == WM_QUIT ? 0 : 1;
        const user::Timer* next = user::dueTimer(hwnd, first, last, false);
        const DWORD now = GetTickCount();
        if (test::virtualClock()) {
            // Something outside is still to come: real time must pass for it.
            if (waiting) {
                user::realPause(1);
            } else if (next) {
                test::advanceClock(next->due - now);
            } else {
                if (state().stallHandler) state().stallHandler();
                else std::fputs("GetMessage: nothing left to wait for on the virtual clock\n", stderr);
                return -1;
            }
            continue;
        }
        // On the real clock: until the next timer, looking again every few milliseconds.
        DWORD pause = waiting ? 1 : 10;
        if (next) {
            const auto left = static_cast<std::int32_t>(next->due - now);
            if (left < static_cast<std::int32_t>(pause)) pause = left > 0 ? static_cast<DWORD>(left) : 0;
        }
        if (pause) user::waitForInput(pause);
    }
}

LRESULT DispatchMessage(const MSG* msg) {
    if (!msg) return 0;
    if (msg->message == WM_TIMER && msg->lParam != 0) {
        // Only a timer that is still set, with this very procedure: a stale or made-up WM_TIMER
        // never calls an address.
        for (const user::Timer& t : state().timers) {
            if (t.hwnd == msg->hwnd && t.id == msg->wParam && reinterpret_cast<LPARAM>(t.proc) == msg->lParam) {
                TIMERPROC proc = t.proc;
                proc(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
                return 0;
            }
        }
        return 0;
    }
    if (!msg->hwnd) return 0;
    return SendMessage(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

UINT SetTimer(HWND hwnd, UINT id, UINT elapse, TIMERPROC proc) {
    auto& s = state();
    ++s.setTimerCalls;
    if (s.failSetTimerAt && s.setTimerCalls >= s.failSetTimerAt) {
        if (!s.failSetTimerRepeat) s.failSetTimerAt = 0;
        return 0;
    }
    if (hwnd && (!IsWindow(hwnd) || id == 0)) return 0;
    if (!hwnd && !proc) return 0;
    const DWORD due = GetTickCount() + elapse;
    if (hwnd) {
        for (user::Timer& t : s.timers) {
            if (t.hwnd == hwnd && t.id == id) {
                t.elapse = elapse;
                t.proc = proc;
                t.due = due;
                return id;
            }
        }
    } else {
        if (s.nextTimerId > 0xFFFF) return 0;  // every id has been given once
        id = static_cast<UINT>(s.nextTimerId++);
    }
    s.timers.push_back(user::Timer{hwnd, id, elapse, proc, due, s.timerOrder++});
    return id;
}

BOOL KillTimer(HWND hwnd, UINT id) {
    auto& t = state().timers;
    auto it = std::find_if(t.begin(), t.end(), [&](const user::Timer& x) { return x.hwnd == hwnd && x.id == id; });
    if (it == t.end()) return 0;
    t.erase(it);
    return 1;
}

FARPROC MakeProcInstance(FARPROC proc, HINSTANCE) {
    if (proc) ++state().instances[proc];
    return proc;
}

void FreeProcInstance(FARPROC proc) {
    auto& in = state().instances;
    auto it = in.find(proc);
    if (it == in.end()) return;
    if (--it->second == 0) in.erase(it);
}

unsigned AddMessageLoopHook(MessageLoopHook hook) {
    auto& s = state();
    const unsigned id = s.nextHook++;
    s.hooks.emplace(id, std::move(hook));
    return id;
}

void RemoveMessageLoopHook(unsigned id) { state().hooks.erase(id); }

namespace test {

void resetUser() {
    auto& s = state();
    for (const auto& [h, w] : s.windows) freeHandle(h);
    s.windows.clear();
    s.topLevel.clear();
    s.classes.clear();
    user::addPredefinedClasses();
    user::resetDialogState();
    s.capture = s.active = s.focus = 0;
    s.track = user::FrameTrack{};
    s.buttons = 0;
    s.cursor = 0;
    s.cursorLog.clear();
    s.logging = false;
    s.log.clear();
    s.failRegisterAt = s.failCreateAt = s.failLoadBitmapAt = 0;
    user::resetMetrics();
    resetForeign();
    s.posted.clear();
    s.timers.clear();
    s.instances.clear();
    s.hooks.clear();
    s.failSetTimerAt = 0;
    s.failSetTimerRepeat = false;
    s.stallHandler = nullptr;
}

void failRegisterClass(long n) {
    auto& s = state();
    s.failRegisterAt = n > 0 ? s.registerCalls + n : 0;
}

void failCreateWindow(long n) {
    auto& s = state();
    s.failCreateAt = n > 0 ? s.createCalls + n : 0;
}

void logMessages(bool on) { state().logging = on; }
const std::vector<LoggedMessage>& messageLog() { return state().log; }
void clearMessageLog() { state().log.clear(); }

void failSetTimer(long n, bool repeat) {
    auto& s = state();
    s.failSetTimerAt = n > 0 ? s.setTimerCalls + n : 0;
    s.failSetTimerRepeat = repeat;
}

std::size_t timerCount() { return state().timers.size(); }
std::size_t procInstanceCount() {
    std::size_t n = 0;
    for (const auto& [p, count] : state().instances) n += count;
    return n;
}
std::size_t postedCount() { return state().posted.size(); }
void setStallHandler(std::function<void()> handler) { state().stallHandler = std::move(handler); }

}  // namespace test
}  // namespace plat
