// The krvserver a test starts does not outlive the test: a test process that is killed (a
// sanitizer abort, a timeout) takes its server with it, and the server holds none of the test's
// output descriptors, which CTest waits on until every holder has closed them.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <string>
#include <sys/stat.h>

#include "tests/support/krvserver.h"
#include "tests/support/process.h"

namespace {

// True when pid has ended: no such process, or one that has exited and waits to be reaped by
// whoever adopted it.
bool ended(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return true;
    auto close = text.rfind(')');
    return close == std::string::npos || text.size() < close + 3 || text[close + 2] == 'Z' || text[close + 2] == 'X';
}

bool endsWithin(pid_t pid, std::chrono::seconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!ended(pid)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        usleep(20000);
    }
    return true;
}

// Reads fd until end of file; false when the write side is still held open after the limit.
bool reachesEnd(int fd, std::chrono::seconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char buf[512];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n == 0) return true;
        if (n < 0 && errno != EINTR) return false;
    }
}

TEST(ServerProcess, AKilledTestTakesItsServerAlong) {
    testsupport::TempDir dir;
    ASSERT_EQ(mkdir(dir.file("store").c_str(), 0700), 0);
    // output stands for CTest's pipe: the test's standard output and error.
    int output[2], report[2];
    ASSERT_EQ(pipe2(output, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
    pid_t test = fork();
    ASSERT_GE(test, 0);
    if (test == 0) {
        dup2(output[1], 1);
        dup2(output[1], 2);
        testsupport::KrvServerProcess server;
        pid_t pid = server.start(dir.file("store")) ? server.pid() : -1;
        if (write(report[1], &pid, sizeof pid) != sizeof pid) _exit(1);
        for (;;) pause();  // killed here
    }
    close(output[1]);
    close(report[1]);
    pid_t server = -1;
    pollfd p{report[0], POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 15000), 1);
    ASSERT_EQ(read(report[0], &server, sizeof server), static_cast<ssize_t>(sizeof server));
    close(report[0]);
    ASSERT_GT(server, 0) << "the server did not start";

    kill(test, SIGKILL);
    waitpid(test, nullptr, 0);
    bool serverEnded = endsWithin(server, std::chrono::seconds(10));
    EXPECT_TRUE(serverEnded) << "the server outlived the test that started it";
    EXPECT_TRUE(reachesEnd(output[0], std::chrono::seconds(5))) << "the test's output is still held open";
    close(output[0]);
    if (!serverEnded) kill(server, SIGKILL);
}

}  // namespace
