// The window system's state, one per process, shared by its files.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/user/user.h"

namespace plat::user {

struct Window {
    HWND parent = 0;
    WNDPROC proc = nullptr;
    std::string className;
    std::uint32_t style = 0;
};

struct Class {
    WNDCLASS wc;
    std::string name;  // upper case, the key
};

struct Timer {
    HWND hwnd = 0;
    UINT id = 0;
    UINT elapse = 0;
    TIMERPROC proc = nullptr;
    DWORD due = 0;      // the tick at which its next WM_TIMER is ready
    std::uint64_t order = 0;  // creation order, which breaks ties
};

struct State {
    std::map<std::string, Class> classes;
    std::map<HWND, Window> windows;
    std::uint32_t nextWindow = 0x0100;  // 16-bit handles, never reused; 0 is no window
    std::deque<MSG> posted;
    std::vector<Timer> timers;
    std::uint32_t nextTimerId = 1;  // ids of timers without a window, never reused
    std::uint64_t timerOrder = 0;
    std::map<FARPROC, std::size_t> instances;
    std::map<unsigned, MessageLoopHook> hooks;
    unsigned nextHook = 1;
    long setTimerCalls = 0;
    long failSetTimerAt = 0;
    bool failSetTimerRepeat = false;
    std::function<void()> stallHandler;
};
State& state();

// Drops the window's timers and the messages posted to it.
void forgetWindow(HWND hwnd);

}  // namespace plat::user
