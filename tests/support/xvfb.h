// Programs under our own X server: a process started with a given environment, waiting for a
// condition, and an Xvfb on a free display (640 x 480, 24 bits), stopped by its pid.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/process.h"

extern char** environ;

namespace testsupport {

// Starts the program with this process's environment less DISPLAY and OMBREL_HEADLESS, plus
// extraEnv (and OMBREL_HEADLESS=1 when headless); -1 when it cannot start.
inline pid_t spawnWith(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv, bool headless) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string v = *e;
        if (v.rfind("DISPLAY=", 0) == 0 || v.rfind("OMBREL_HEADLESS=", 0) == 0) continue;
        env.push_back(v);
    }
    for (const auto& e : extraEnv) env.push_back(e);
    if (headless) env.push_back("OMBREL_HEADLESS=1");
    std::vector<char*> envp, argv;
    std::vector<std::string> own = args;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    for (auto& a : own) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, own[0].c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
    return pid;
}

inline bool waitFor(const std::function<bool()>& done, int ms) {
    for (int i = 0; i < ms / 20; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

class Xvfb {
public:
    Xvfb() {
        const std::string xvfb = testsupport::findProgram("Xvfb");
        for (int n = 50 + ::getpid() % 200; n < 400; ++n) {
            const std::string sock = "/tmp/.X11-unix/X" + std::to_string(n);
            const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
            if (::access(sock.c_str(), F_OK) == 0 || ::access(lock.c_str(), F_OK) == 0) continue;
            display_ = ":" + std::to_string(n);
            pid_ = spawnWith({xvfb, display_, "-screen", "0", "640x480x24", "-nolisten", "tcp"}, {}, true);
            if (pid_ > 0 && waitFor([&] { return ::access(sock.c_str(), F_OK) == 0; }, 10000)) return;
            stop();
        }
    }
    ~Xvfb() { stop(); }
    bool running() const { return pid_ > 0; }
    const std::string& display() const { return display_; }

private:
    void stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }
    std::string display_;
    pid_t pid_ = -1;
};

}  // namespace testsupport
