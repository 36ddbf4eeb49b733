// OMBR and the station between real processes on the real clock: a second start hands its command
// line to the running main program through a shared block, and nothing is left behind; records of
// programs that ended are dropped, posts to them fail; the station is refused when it is not the
// user's own or its socket path would be too long.
#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel/globalmem.h"
#include "platform/user/testapi.h"
#include "platform/user/xproc.h"
#include "tests/support/process.h"

// The tests run real programs and the test process against one station directory, which they share
// through OMBREL_STATION: children inherit it by environ, so it has to be set before a spawn or
// openStation. Results are read from outside, from files the children write, exit codes, and the
// names left in the station directory and /dev/shm, with waitFor bridging the gap between
// processes. The last test needs no second process and hands records straight to xproc.
extern char** environ;

namespace {

using namespace plat;

// Gives the child's pid, or -1 if it could not be started. posix_spawn does not search PATH, so
// args must hold at least a program path. The caller has to reap the child with waitpid.
pid_t spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    // argv needs writable, null-terminated strings; its pointers lead into this copy, which must
    // stay unchanged until posix_spawn returns.
    std::vector<std::string> own = args;
    for (auto& a : own) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, own[0].c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}

// Polls every 10 ms, so the default of 10000 gives 1000 tries and one last look after the final
// sleep. Time spent inside done is not counted.
bool waitFor(const std::function<bool()>& done, int ms = 10000) {
    for (int i = 0; i < ms / 10; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

// A directory that cannot be opened gives an empty list, just like one without a match, so a test
// can poll the station before a child has created it.
std::vector<std::string> entries(const std::string& dir, const std::string& prefix) {
    std::vector<std::string> out;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d))
            if (std::string(e->d_name).rfind(prefix, 0) == 0) out.push_back(e->d_name);
        ::closedir(d);
    }
    return out;
}

class Processes : public ::testing::Test {
protected:
    // Only names the station directory and does not create it; the refusal test relies on that to
    // make it with a mode of its own.
    void SetUp() override {
        stationDir = dir.path() + "/st";
        ::setenv("OMBREL_STATION", stationDir.c_str(), 1);
        ::setenv("OMBREL_HEADLESS", "1", 1);
        test::resetUser();
    }
    void TearDown() override {
        // Runs after every test, also those that never opened the station in this process or have
        // closed it already.
        closeStation();
        test::resetUser();
        ::unsetenv("OMBREL_STATION");
    }
    // The station path without its slashes, so /tmp/x/st becomes tmpxst. As a name prefix it
    // limits the look into /dev/shm to this test's own blocks.
    std::string token() {
        std::string t;
        for (char c : stationDir)
            if (c != '/') t += c;
        return t;
    }
    testsupport::TempDir dir;
    std::string stationDir;
};

class SecondStart : public Processes, public ::testing::WithParamInterface<bool> {};

TEST_P(SecondStart, HandsItsCommandLineToTheRunningMainProgram) {
    const bool iconic = GetParam();
    const std::string ready = dir.path() + "/ready", out = dir.path() + "/block.txt";
    std::vector<std::string> args{testsupport::buildProgram("ombr2_standin"), "--ready", ready, "--out", out,
                                  "--once", "--seconds", "20"};
    if (iconic) args.push_back("--iconic");
    const pid_t standin = spawn(args);
    ASSERT_GT(standin, 0);
    ASSERT_TRUE(waitFor([&] { return ::access(ready.c_str(), F_OK) == 0; })) << "the stand-in did not start";
    EXPECT_EQ(entries(stationDir, "win-").size(), 1u);

    const auto start = std::chrono::steady_clock::now();
    const auto r = testsupport::run({testsupport::buildProgram("ombr"), "a b", "c"}, {});
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_GE(took, std::chrono::milliseconds(900)) << "the hidden splash waits for its first tick";
    ASSERT_TRUE(waitFor([&] { return ::access(out.c_str(), F_OK) == 0; }));
    EXPECT_EQ(testsupport::readFile(out), "\"a b\" c");
    EXPECT_EQ(testsupport::readFile(out + ".state"), "iconic=0\n") << "a minimised OMBR2 is restored first";

    int status = 0;
    // WNOHANG makes waitpid return 0 while the child still runs, so a stuck child fails the test
    // instead of hanging it.
    ASSERT_TRUE(waitFor([&] { return ::waitpid(standin, &status, WNOHANG) == standin; }));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(entries("/dev/shm", token() + "-g").empty()) << "no shared block left";
    EXPECT_TRUE(entries(stationDir, "win-").empty()) << "no window record left";
    EXPECT_TRUE(entries(stationDir, "msg-").empty()) << "no socket left";
}

INSTANTIATE_TEST_SUITE_P(MainProgram, SecondStart, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Iconic" : "Shown"; });

// A real launch: OMBR in a directory of its own with a main program beside it that records its
// arguments; a second OMBR started while the first one's splash is up ends at once.
TEST_F(Processes, TheLaunchStartsTheMainProgramBesideItAndASecondStartEndsAtOnce) {
    const std::string bin = dir.path() + "/bin", ombr = bin + "/ombr", args = dir.path() + "/args.txt";
    ASSERT_EQ(::mkdir(bin.c_str(), 0700), 0);
    ASSERT_TRUE(testsupport::writeFile(ombr, testsupport::readFile(testsupport::buildProgram("ombr"))));
    // The script puts each argument in brackets, so "x y" shows as one argument, and moves the
    // finished list into place, so a file that exists is whole.
    ASSERT_TRUE(testsupport::writeFile(bin + "/ombr2", "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done > " +
                                                          args + ".tmp\nmv " + args + ".tmp " + args + "\n"));
    ::chmod(ombr.c_str(), 0700);
    ::chmod((bin + "/ombr2").c_str(), 0700);

    const auto start = std::chrono::steady_clock::now();
    const pid_t first = spawn({ombr, "x y", "z"});
    ASSERT_GT(first, 0);
    ASSERT_TRUE(waitFor([&] { return !entries(stationDir, "win-").empty(); })) << "no splash window";
    // The list must be there before the second start, so that the later comparison can show it
    // unchanged.
    ASSERT_TRUE(waitFor([&] { return ::access(args.c_str(), F_OK) == 0; }));
    EXPECT_EQ(testsupport::readFile(args), "[-nosplash]\n[x y]\n[z]\n");

    const auto second = testsupport::run({ombr, "other"}, {});
    EXPECT_EQ(second.exitCode, 0);
    int status = 0;
    ASSERT_TRUE(waitFor([&] { return ::waitpid(first, &status, WNOHANG) == first; }, 10000));
    // Measured from before the spawn until the first process is reaped, so it covers the whole
    // splash; the bound of 2900 ms leaves 100 ms of slack.
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_GE(took, std::chrono::milliseconds(2900)) << "without OMBR2's window the splash stays three seconds";
    EXPECT_EQ(testsupport::readFile(args), "[-nosplash]\n[x y]\n[z]\n") << "the second start launched nothing";
    EXPECT_TRUE(entries(stationDir, "win-").empty());
}

TEST_F(Processes, RecordsOfEndedProgramsAreDroppedAndPostsToThemFail) {
    ASSERT_TRUE(openStation());
    // A program that ended without tidying up.
    std::ofstream(stationDir + "/win-999999-300") << "_@in.cpp\n0\n0\n";
    // A live one, which then ends.
    const pid_t sleeper = spawn({"/bin/sleep", "30"});
    ASSERT_GT(sleeper, 0);
    // A record is named by process id and window number, and its lines hold the class, the iconic
    // flag and a further number. The flag 1 is what IsIconic reports below.
    std::ofstream(stationDir + "/win-" + std::to_string(sleeper) + "-301") << "Other\n1\n0\n";
    std::ofstream(stationDir + "/win-" + std::to_string(sleeper) + "-302") << "damaged";
    EXPECT_EQ(FindWindow("_@in.cpp", nullptr), 0);
    EXPECT_NE(::access((stationDir + "/win-999999-300").c_str(), F_OK), 0) << "the dead program's record went";
    // The record says "Other", so this also shows that class names match without regard to case.
    // The handle is kept to be used again after the process has ended.
    const HWND other = FindWindow("OTHER", nullptr);
    ASSERT_NE(other, 0);
    EXPECT_TRUE(IsIconic(other));
    EXPECT_FALSE(PostMessage(other, 0x400, 1, 2)) << "it has no socket";
    ::kill(sleeper, SIGKILL);
    ::waitpid(sleeper, nullptr, 0);
    // The waitpid above has reaped the process, so its id is gone and not merely held by a zombie.
    EXPECT_FALSE(PostMessage(other, 0x400, 1, 2)) << "it ended";
    EXPECT_EQ(SendMessage(other, 0x400, 1, 2), 0) << "no sending across programs";
    EXPECT_FALSE(PostMessage(other, 0x400, 1, static_cast<LPARAM>(0x100000000LL))) << "lParam beyond 32 bits";
}

TEST_F(Processes, AStationThatIsNotTheUsersOwnOrTooLongIsRefused) {
    // Group and others can enter this directory. The same directory is accepted below once its
    // mode is 0700, so the mode alone decides.
    ASSERT_EQ(::mkdir(stationDir.c_str(), 0755), 0);
    std::string why;
    EXPECT_FALSE(openStation(&why));
    EXPECT_NE(why.find(stationDir), std::string::npos) << why;
    ::chmod(stationDir.c_str(), 0700);
    EXPECT_TRUE(openStation(&why)) << why;
    closeStation();
    // The 100 letters plus the temporary path and the socket's own name exceed a Linux socket
    // address, whose 108 bytes leave 107 for the path and one for the terminator.
    std::string deep = dir.path() + "/" + std::string(100, 'd');
    ::setenv("OMBREL_STATION", deep.c_str(), 1);
    EXPECT_FALSE(openStation(&why));
    EXPECT_NE(why.find("107"), std::string::npos) << why;
}

// Datagrams run in the receiving program only for its live top-level windows and known ops.
TEST_F(Processes, ReceivedRecordsNamingNoTopLevelWindowOrAnUnknownOpAreDropped) {
    WNDCLASS wc;
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = "Receiver";
    RegisterClass(&wc);
    HWND top = CreateWindow("Receiver", "", WS_OVERLAPPED, 0, 0, 10, 10, 0, 0, 0, nullptr);
    HWND child = CreateWindow("Receiver", "", WS_CHILD, 0, 0, 1, 1, top, 0, 0, nullptr);
    // The fields are window, message, wParam, lParam and op. For kOpShow, wParam carries the show
    // command.
    EXPECT_TRUE(xproc::run({top, 0x401, 0, 7, xproc::kOpPost}));
    EXPECT_FALSE(xproc::run({child, 0x401, 0, 7, xproc::kOpPost}));
    EXPECT_FALSE(xproc::run({0x7777, 0x401, 0, 7, xproc::kOpPost}));
    EXPECT_FALSE(xproc::run({top, 0x401, 0, 7, 9}));
    EXPECT_TRUE(xproc::run({top, 0, SW_SHOWMINIMIZED, 0, xproc::kOpShow}));
    EXPECT_TRUE(IsIconic(top));
    // Only the first record was posted: the three refused ones left nothing in the queue, and the
    // show record acted on the window directly.
    EXPECT_EQ(test::postedCount(), 1u);
    // The wire form, field by field, little-endian.
    const auto bytes = xproc::encode(xproc::Datagram{0x1234, 0x114B, 0, 0x0000C001, 0});
    // Twelve bytes: two each for window, message and wParam, four for lParam, two for op. Thus
    // lParam 0xC001 becomes 01 C0 00 00.
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0x34, 0x12, 0x4B, 0x11, 0, 0, 0x01, 0xC0, 0, 0, 0, 0}));
    EXPECT_FALSE(xproc::decode(bytes.data(), 11));
    ASSERT_TRUE(xproc::decode(bytes.data(), 12));
    EXPECT_EQ(xproc::decode(bytes.data(), 12)->lParam, 0xC001u);
    // The flag must be 0 or 1, the last number at most 65535, and the class not empty; each of
    // these three records breaks one rule, and the fourth sits on the upper limit.
    EXPECT_FALSE(xproc::decodeRecord("cls\n2\n0\n"));
    EXPECT_FALSE(xproc::decodeRecord("cls\n0\n70000\n"));
    EXPECT_FALSE(xproc::decodeRecord("\n0\n0\n"));
    EXPECT_TRUE(xproc::decodeRecord("cls\n1\n65535\n"));
}

}  // namespace
