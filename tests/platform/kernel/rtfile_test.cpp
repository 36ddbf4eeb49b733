// The run time's file calls: pipe paths reach the socket under the pipe directory whatever their
// separators and letter case, failures carry the run time's error numbers, a closed handle
// never reaches a file opened later, a write to a vanished peer raises no signal, a reset reads as
// the end, a busy pipe fails at once, and pipe waits are bounded on the layer's clock.
#include "platform/kernel/rtfile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "platform/kernel/clock.h"
#include "tests/support/process.h"

namespace {

// A listening Unix socket at the pipe \\<server>\PIPE\<name>.
class PipeListener {
public:
    // Creates the server's directory and then listens on the socket inside it. Only that one level
    // is made, so the pipe directory must already be set and present, which the fixture's SetUp
    // sees to. A failed step leaves ok false, and the tests check it before they go on.
    PipeListener(const std::string& server, const std::string& name, int backlog = 4) {
        const std::string path = plat::pipeSocketPath(server, name);
        ::mkdir(path.substr(0, path.rfind('/')).c_str(), 0700);
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
        ok = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd, backlog) == 0;
    }
    ~PipeListener() {
        for (int c : accepted) ::close(c);
        if (fd >= 0) ::close(fd);
    }
    // The next connection, within a second; -1 when none came.
    int accept() {
        // The wait is bounded so that a connection that never comes fails the test instead of
        // hanging it.
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 1000) <= 0) return -1;
        int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (c >= 0) accepted.push_back(c);
        return c;
    }
    int fd = -1;
    bool ok = false;
    // The connections that the destructor closes. A test that closes a peer itself must clear this
    // list, or the number would be closed a second time when it may already belong to another
    // descriptor.
    std::vector<int> accepted;
};

// Collects up to n bytes, since a stream may deliver them in several pieces. It stops early at the
// end of the stream, on an error or after two seconds without data, and returns the shorter string
// so that the caller's comparison fails.
std::string readSome(int fd, std::size_t n) {
    std::string s(n, '\0');
    std::size_t got = 0;
    while (got < n) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 2000) <= 0) break;
        ssize_t r = ::read(fd, s.data() + got, n - got);
        if (r <= 0) break;
        got += static_cast<std::size_t>(r);
    }
    s.resize(got);
    return s;
}

class RtFile : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("OMBREL_PIPE_DIR", dir.file("pipes").c_str(), 1);
        ::mkdir(dir.file("pipes").c_str(), 0700);
    }
    void TearDown() override {
        ::unsetenv("OMBREL_PIPE_DIR");
        // A test that fails while the virtual clock is on never reaches its own reset, so the
        // clock is put back here for the next test.
        plat::test::useRealClock();
    }
    testsupport::TempDir dir;
};

TEST_F(RtFile, PipePathInEitherSeparatorAndCaseReachesTheSocket) {
    PipeListener listener("host", "krvpipe");
    ASSERT_TRUE(listener.ok);
    // Server and pipe name are both lowered on the way to the socket path, so HOST and KrvPipe
    // lead to host/krvpipe.
    EXPECT_EQ(plat::pipeSocketPath("HOST", "KrvPipe"), dir.file("pipes") + "/host/krvpipe");
    for (const char* path : {"\\\\HOST\\PIPE\\KRVPIPE", "//host/pipe/krvpipe", "\\\\Host/Pipe\\KrvPipe"}) {
        SCOPED_TRACE(path);
        int h = plat::_open(path, plat::RT_O_RDWR | plat::RT_O_BINARY);
        ASSERT_GE(h, 0) << plat::rtErrno();
        int peer = listener.accept();
        ASSERT_GE(peer, 0);
        EXPECT_EQ(plat::_write(h, "hello", 5), 5);
        EXPECT_EQ(readSome(peer, 5), "hello");
        ASSERT_EQ(::write(peer, "back", 4), 4);
        char buf[16] = {};
        // The read asks for 16 bytes but returns with the 4 that are there; it does not wait for a
        // full buffer.
        EXPECT_EQ(plat::_read(h, buf, sizeof buf), 4);
        EXPECT_STREQ(buf, "back");
        EXPECT_EQ(plat::_close(h), 0);
    }
}

TEST_F(RtFile, MissingPipesAndFilesGiveTheRunTimeNumbers) {
    PipeListener listener("host", "krvpipe");
    ASSERT_TRUE(listener.ok);
    const std::string longName(120, 'n');
    struct Case {
        std::string path;
        int error;
    } cases[] = {
        {"\\\\host\\PIPE\\other", plat::RT_ENOENT},        // nobody listens there
        {"\\\\elsewhere\\pipe\\krvpipe", plat::RT_ENOENT},  // no such server
        {"\\\\host\\pipe\\..", plat::RT_ENOENT},            // no stepping out of the pipe directory
        {"\\\\..\\pipe\\krvpipe", plat::RT_ENOENT},
        {"\\\\host\\pipe\\a\\b", plat::RT_ENOENT},
        {"\\\\host\\pipe\\" + longName, plat::RT_ENOENT},  // a socket path over 107 bytes
        {dir.file("no-such-file"), plat::RT_ENOENT},
        {dir.file("pipes"), plat::RT_EACCES},  // a directory is no file
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(plat::_open(c.path.c_str(), plat::RT_O_RDWR), -1);
        EXPECT_EQ(plat::rtErrno(), c.error);
    }
    // 12345 is no open handle. The error must come from the handle check, before the null buffer
    // is used.
    EXPECT_EQ(plat::_read(12345, nullptr, 1), -1);
    EXPECT_EQ(plat::rtErrno(), plat::RT_EBADF);
}

TEST_F(RtFile, StaleHandleFailsWithBadHandleAndLeavesTheFileThatTookItsNumber) {
    const std::string first = dir.file("first"), second = dir.file("second"), third = dir.file("third");
    int h = plat::_open(first.c_str(), plat::RT_O_RDWR | plat::RT_O_CREAT | plat::RT_O_BINARY);
    ASSERT_GE(h, 0);
    ASSERT_EQ(plat::_write(h, "one", 3), 3);
    ASSERT_EQ(plat::_close(h), 0);
    // The system gives the freed descriptor number to the next file opened, in either way.
    int fd = ::open(second.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "keep", 4), 4);
    int h2 = plat::_open(third.c_str(), plat::RT_O_RDWR | plat::RT_O_CREAT);
    ASSERT_GE(h2, 0);
    EXPECT_NE(h2, h) << "handles are never reused";
    ASSERT_EQ(plat::_write(h2, "mine", 4), 4);

    char buf[8];
    // If a handle were the descriptor number itself, this write would land in the second file,
    // which now holds the freed number. The old handle must match nothing instead, and the three
    // files are compared at the end to prove it.
    EXPECT_EQ(plat::_write(h, "XXXX", 4), -1);
    EXPECT_EQ(plat::rtErrno(), plat::RT_EBADF);
    EXPECT_EQ(plat::_read(h, buf, sizeof buf), -1);
    EXPECT_EQ(plat::rtErrno(), plat::RT_EBADF);
    EXPECT_EQ(plat::_close(h), -1);
    EXPECT_EQ(plat::rtErrno(), plat::RT_EBADF);
    EXPECT_EQ(plat::readable(h), -1);

    // F_GETFD fails on a closed descriptor, so this shows that the second _close on the old handle
    // did not close the newcomer.
    EXPECT_NE(::fcntl(fd, F_GETFD), -1) << "the descriptor that took the number is still open";
    ::close(fd);
    EXPECT_EQ(plat::_close(h2), 0);
    EXPECT_EQ(testsupport::readFile(first), "one");
    EXPECT_EQ(testsupport::readFile(second), "keep");
    EXPECT_EQ(testsupport::readFile(third), "mine");
}

TEST_F(RtFile, WriteToAClosedPeerRaisesNoSignalAndResetReadsAsTheEnd) {
    PipeListener listener("host", "krvpipe");
    ASSERT_TRUE(listener.ok);
    // The default action is set explicitly because an ignored SIGPIPE is inherited from the parent
    // process and would hide a signal raised by the write.
    struct sigaction old{}, dfl{};
    dfl.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &dfl, &old);  // a SIGPIPE would end the test program

    int h = plat::_open("\\\\host\\pipe\\krvpipe", plat::RT_O_RDWR);
    ASSERT_GE(h, 0);
    int peer = listener.accept();
    ASSERT_GE(peer, 0);
    ::close(peer);
    listener.accepted.clear();
    std::vector<char> big(256 * 1024, 'x');
    EXPECT_EQ(plat::_write(h, big.data(), static_cast<unsigned>(big.size())), -1);
    EXPECT_EQ(plat::rtErrno(), plat::RT_EPIPE);
    EXPECT_EQ(plat::_close(h), 0);

    // The peer closes with bytes of ours unread: the connection is reset, and reads as ended.
    h = plat::_open("\\\\host\\pipe\\krvpipe", plat::RT_O_RDWR);
    ASSERT_GE(h, 0);
    peer = listener.accept();
    ASSERT_GE(peer, 0);
    ASSERT_EQ(plat::_write(h, "unread", 6), 6);
    ::close(peer);
    listener.accepted.clear();
    // The starting value of 99 makes sure that the 0 checked below was written by the call.
    std::uint32_t bytes = 99;
    // An ended pipe counts as readable because a read would return at once, with 0 for the end.
    EXPECT_EQ(plat::readable(h, &bytes), 1);
    EXPECT_EQ(bytes, 0u) << "an ended pipe has no bytes ready";
    char buf[8];
    EXPECT_EQ(plat::_read(h, buf, sizeof buf), 0);
    EXPECT_EQ(plat::_close(h), 0);
    ::sigaction(SIGPIPE, &old, nullptr);
}

TEST_F(RtFile, ReadinessDoesNotWaitAndWaitsAreBoundedOnTheClock) {
    PipeListener listener("host", "krvpipe");
    ASSERT_TRUE(listener.ok);
    int h = plat::_open("\\\\host\\pipe\\krvpipe", plat::RT_O_RDWR);
    ASSERT_GE(h, 0);
    int peer = listener.accept();
    ASSERT_GE(peer, 0);
    std::uint32_t bytes = 99;
    EXPECT_EQ(plat::readable(h, &bytes), 0);
    ASSERT_EQ(::write(peer, "abc", 3), 3);
    // The bytes may take a moment to show, so this polls up to 100 times at 10 ms, about a second
    // in all.
    for (int i = 0; i < 100 && plat::readable(h, &bytes) == 0; ++i) ::usleep(10000);
    EXPECT_EQ(plat::readable(h, &bytes), 1);
    EXPECT_EQ(bytes, 3u);
    char buf[8];
    // A bound of 0 still takes what is already there; only the next call, with nothing left to
    // read, times out.
    EXPECT_EQ(plat::readWithin(h, buf, sizeof buf, 0), 3);
    EXPECT_EQ(plat::readWithin(h, buf, sizeof buf, 0), -1) << "nothing ready and no wait allowed";
    EXPECT_EQ(plat::rtErrno(), plat::RT_ETIMEDOUT);

    // A minute's bound on the virtual clock passes in little real time.
    plat::test::useVirtualClock(1000);
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(plat::readWithin(h, buf, sizeof buf, 60 * 1000), -1);
    EXPECT_EQ(plat::rtErrno(), plat::RT_ETIMEDOUT);
    // The virtual clock started at 1000, so the difference is the time it has counted, at least
    // 60000 ms. The check below allows at most 30 real seconds, which a real wait of a minute
    // would exceed.
    EXPECT_GE(plat::GetTickCount() - 1000u, 60u * 1000u);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(30));
    // With real waits the bound is waited in real time, and counted on the virtual clock.
    plat::test::useVirtualClock(1000, plat::test::Waits::real);
    const auto realStart = std::chrono::steady_clock::now();
    EXPECT_EQ(plat::readWithin(h, buf, sizeof buf, 200), -1);
    EXPECT_EQ(plat::rtErrno(), plat::RT_ETIMEDOUT);
    // Both clocks must agree here: at least 200 ms pass in real time, and the virtual clock counts
    // at least 200 but less than 1000.
    EXPECT_GE(std::chrono::steady_clock::now() - realStart, std::chrono::milliseconds(200));
    EXPECT_GE(plat::GetTickCount() - 1000u, 200u);
    EXPECT_LT(plat::GetTickCount() - 1000u, 1000u) << "no more than the real wait";
    plat::test::useRealClock();

    // A write the peer never takes is bounded as well.
    std::vector<char> big(8 * 1024 * 1024, 'y');
    EXPECT_EQ(plat::writeWithin(h, big.data(), static_cast<unsigned>(big.size()), 200), -1);
    EXPECT_EQ(plat::rtErrno(), plat::RT_ETIMEDOUT);
    EXPECT_EQ(plat::_close(h), 0);
}

TEST_F(RtFile, BusyPipeFailsAtOnceWithItsOwnNumber) {
    // A backlog of 0 keeps the listener's queue as short as the system allows, so the refusal
    // comes well within the 64 attempts below.
    PipeListener listener("host", "busy", 0);
    ASSERT_TRUE(listener.ok);
    std::vector<int> handles;
    const auto before = std::chrono::steady_clock::now();
    int h = 0;
    // Nobody accepts: once the listener's queue is full, the next open is refused as busy.
    for (int i = 0; i < 64 && (h = plat::_open("\\\\host\\pipe\\busy", plat::RT_O_RDWR)) >= 0; ++i) handles.push_back(h);
    // The loop ends at the first failed open and leaves -1 in h. Had all 64 succeeded, h would
    // hold a valid handle and this would fail.
    EXPECT_EQ(h, -1);
    EXPECT_EQ(plat::rtErrno(), plat::RT_EBUSY);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5)) << "a busy pipe does not block";
    for (int x : handles) plat::_close(x);
}

TEST_F(RtFile, FilesOpenReadWriteAsTheRunTimeDoes) {
    const std::string path = dir.file("data.bin");
    int h = plat::_open(path.c_str(), plat::RT_O_WRONLY | plat::RT_O_CREAT | plat::RT_O_EXCL | plat::RT_O_BINARY);
    ASSERT_GE(h, 0);
    EXPECT_EQ(plat::_write(h, "0123456789", 10), 10);
    EXPECT_EQ(plat::_close(h), 0);
    // RT_O_EXCL together with RT_O_CREAT demands a new file, so the same open that worked above
    // now fails because the file exists.
    EXPECT_EQ(plat::_open(path.c_str(), plat::RT_O_WRONLY | plat::RT_O_CREAT | plat::RT_O_EXCL), -1);
    EXPECT_EQ(plat::rtErrno(), plat::RT_EEXIST);
    h = plat::_sopen(path.c_str(), plat::RT_O_RDONLY, plat::RT_SH_DENYNO);
    ASSERT_GE(h, 0);
    std::uint32_t bytes = 0;
    // A plain file is always ready, and the count is what remains before the end: all 10 bytes, as
    // nothing has been read yet.
    EXPECT_EQ(plat::readable(h, &bytes), 1);
    EXPECT_EQ(bytes, 10u);
    char buf[16] = {};
    EXPECT_EQ(plat::_read(h, buf, 4), 4);
    EXPECT_EQ(plat::_read(h, buf + 4, 16), 6);
    // At the end of the file the read gives 0 and leaves buf alone, so the digits gathered by the
    // two reads before it can still be compared.
    EXPECT_EQ(plat::_read(h, buf, 16), 0);
    EXPECT_STREQ(buf, "0123456789");
    EXPECT_EQ(plat::_close(h), 0);
}

TEST_F(RtFile, HandlesStartAgainPastTheOpenOnesOnceAllWereGivenOut) {
    const std::string path = dir.file("kept");
    int kept = plat::_open(path.c_str(), plat::RT_O_RDWR | plat::RT_O_CREAT);
    ASSERT_GE(kept, 0);
    int last = kept;
    bool wrapped = false;
    // Each open gets a higher number than the one before, so a lower one marks the restart.
    // Handles go no higher than 0xFFFF, which allows at most 65536 values, so 70000 rounds are
    // enough to reach it. Each handle is closed at once, and only kept stays open and must be
    // passed over.
    for (int i = 0; i < 70000 && !wrapped; ++i) {
        int h = plat::_open(path.c_str(), plat::RT_O_RDONLY);
        ASSERT_GE(h, 0) << "no handle left after " << i << " opens";
        ASSERT_NE(h, kept) << "an open handle was given out twice";
        ASSERT_LE(h, 0xFFFF);
        wrapped = h < last;
        last = h;
        ASSERT_EQ(plat::_close(h), 0);
    }
    EXPECT_TRUE(wrapped);
    EXPECT_EQ(plat::_write(kept, "k", 1), 1) << "the handle kept open still reaches its file";
    EXPECT_EQ(plat::_close(kept), 0);
}

}  // namespace
