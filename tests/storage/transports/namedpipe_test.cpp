// NETPIP_W: first against a pipe the test listens on itself, byte by byte (held-back bytes, the
// stash of the message read ahead, readiness without waiting, headers in parts, an ended pipe,
// stale handles, the wait limit and its restore, busy pipes on the virtual clock), then the client
// against krvserver on its pipe: the object road with 1 MB each way, a server killed in the middle,
// and a busy pipe at log-on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "krvapi.h"
#include "krvnet.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/memory.h"
#include "platform/kernel/module.h"
#include "platform/kernel/rtfile.h"
#include "platform/user/user.h"
#include "storage/client/client_state.h"
#include "storage/client/net_state.h"
#include "storage/common/protocol.h"
#include "tests/support/krvsetup.h"
#include "tests/support/process.h"

namespace {

using testsupport::Bytes;
using Clock = std::chrono::steady_clock;

// Host and pipe name must match the arguments of pipeSocketPath("test", "krvpipe") below, or the
// client would look for another socket than the one PipeEnd binds.
constexpr const char* kPipe = "\\\\test\\PIPE\\krvpipe";

// Four bytes, low byte of each number first: header(9, 2) is 09 00 02 00. In a reply the numbers
// are status and payload length, in a request its number and payload length, in a message the
// message and 0.
Bytes header(std::uint16_t first, std::uint16_t second) {
    Bytes b;
    testsupport::putU16(b, first);
    testsupport::putU16(b, second);
    return b;
}

// The left side is taken by value, so a chain such as header + text + text grows a copy and leaves
// the operands as they were.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The terminating zero is left out, so the length of the literal is the number of bytes on the
// pipe.
Bytes text(const char* s) { return Bytes(s, s + std::strlen(s)); }

// A pipe the test serves by hand: \\test\PIPE\krvpipe under the test's pipe directory.
class PipeEnd {
public:
    // Nothing is accepted until accept() is called, so backlog decides how many connects can
    // queue; 0 makes the pipe busy after very few. A constructor cannot use ASSERT, so the outcome
    // is left in ok for the test to check.
    explicit PipeEnd(int backlog = 4) {
        const std::string path = plat::pipeSocketPath("test", "krvpipe");
        ::mkdir(path.substr(0, path.rfind('/')).c_str(), 0700);
        listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        // One byte less than the field is copied; as the struct starts zeroed, the path stays
        // terminated even when it is cut.
        std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
        ok = listener >= 0 && ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
             ::listen(listener, backlog) == 0;
    }
    // Closing leaves the socket's name in the directory, and bind fails on a name that exists. A
    // test that makes a second PipeEnd must unlink the path first.
    ~PipeEnd() {
        hangUp();
        if (listener >= 0) ::close(listener);
    }
    // The wait is bounded at 2 seconds, so a client that did not connect fails the test instead of
    // hanging it.
    bool accept() {
        pollfd p{listener, POLLIN, 0};
        if (::poll(&p, 1, 2000) <= 0) return false;
        peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        return peer >= 0;
    }
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it SIGPIPE
    // would end the whole test program. A partial send counts as failure.
    bool write(const Bytes& b) { return ::send(peer, b.data(), b.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(b.size()); }
    // A stream may deliver n bytes in several parts, so the loop gathers them. On an end, an error
    // or 2 seconds of silence the result is shorter than n, which the caller's comparison then
    // shows.
    Bytes read(std::size_t n) {
        Bytes out(n);
        std::size_t got = 0;
        while (got < n) {
            pollfd p{peer, POLLIN, 0};
            if (::poll(&p, 1, 2000) <= 0) break;
            ssize_t r = ::recv(peer, out.data() + got, n - got, 0);
            if (r <= 0) break;
            got += static_cast<std::size_t>(r);
        }
        out.resize(got);
        return out;
    }
    // Closes the connection but not the listener. Resetting peer to -1 lets the destructor call
    // this again without closing a number that may belong to another file by then.
    void hangUp() {
        if (peer >= 0) ::close(peer);
        peer = -1;
    }
    int listener = -1;
    int peer = -1;
    bool ok = false;
};

class NamedPipe : public ::testing::Test {
protected:
    // The pipe directory and the wait setting go into the environment before the library is loaded
    // and initialized. The limit of 30 seconds is the one the time-out test expects to get back.
    void SetUp() override {
        ::setenv("OMBREL_PIPE_DIR", dir.file("pipes").c_str(), 1);
        ::setenv("OMBREL_PIPE_WAIT", "30", 1);
        ::mkdir(dir.file("pipes").c_str(), 0700);
        lib = plat::LoadLibrary("NETPIP_W.DLL");
        // LoadLibrary reports errors as values below 32, so a non-zero result is not yet a loaded
        // library.
        ASSERT_GE(lib, 32);
        ASSERT_TRUE(krv::bindNetFunctions(lib, fn));
        ASSERT_EQ(fn.NetInitialize(kPipe, 1, 0), 0);
    }
    // Terminate comes before FreeLibrary because fn points into the library. The real clock is put
    // back here because tests may end, also by a failed ASSERT, with the virtual one in force.
    void TearDown() override {
        fn.NetTerminate();
        if (lib >= 32) plat::FreeLibrary(lib);
        plat::test::useRealClock();
        ::unsetenv("OMBREL_PIPE_DIR");
        ::unsetenv("OMBREL_PIPE_WAIT");
    }
    // Connects to end and accepts there.
    void connect(PipeEnd& end) {
        // A failed ASSERT leaves just this helper, not the test that called it.
        ASSERT_TRUE(end.ok);
        // Connecting before accepting works on one thread because the listen queue completes the
        // connect without the other side's help.
        ASSERT_EQ(fn.NetConnect(kPipe, &conn), 0);
        ASSERT_TRUE(end.accept());
    }
    // Waits (in real time) until the transport's handle has n bytes ready.
    void waitReady(std::uint32_t n) {
        // Looks up to 200 times, 5 ms apart, so about a second at most, and takes nothing from the
        // pipe. Bytes the transport already holds back are not in the pipe and must not be counted
        // in n.
        std::uint32_t bytes = 0;
        for (int i = 0; i < 200 && !(plat::readable(conn, &bytes) == 1 && bytes >= n); ++i) ::usleep(5000);
        ASSERT_GE(bytes, n);
    }

    testsupport::TempDir dir;
    plat::HINSTANCE lib = 0;
    NetFunctionTable fn{};
    NetConnection conn = 0;
};

TEST_F(NamedPipe, BytesPastAReplyAreHeldBackAndServedFirst) {
    PipeEnd end;
    connect(end);
    // The 4-byte header, a 10-byte payload and 6 more bytes, in one write.
    ASSERT_TRUE(end.write(header(0, 10) + text("0123456789") + text("abcdef")));
    // All 20 bytes (4 + 10 + 6) must be there before the receive, or its first read might miss the
    // six that are to be held back.
    waitReady(20);
    std::uint8_t buf[1024] = {};
    // status starts at 7 so that the 0 expected below proves it was set from the header.
    std::uint16_t len = 0, status = 7;
    ASSERT_EQ(fn.NetReceiveRpc(conn, buf, 1024, &len, &status), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(len, 10);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 10), "0123456789");
    // 4 of the 6 held bytes, without reading the pipe (nothing else was written).
    std::uint16_t got = 0;
    ASSERT_EQ(fn.NetReceive(conn, buf, 4, &got), 0);
    ASSERT_EQ(got, 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 4), "abcd");
    // The last 2 held bytes, and the 6 the peer has written since.
    ASSERT_TRUE(end.write(text("ghijkl")));
    waitReady(6);
    // One call is served from both sources: "ef" from the held bytes, then "ghijkl" from the pipe,
    // and the count of 8 covers the two together.
    ASSERT_EQ(fn.NetReceive(conn, buf, 8, &got), 0);
    ASSERT_EQ(got, 8);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 8), "efghijkl");
}

TEST_F(NamedPipe, AWhollyHeldReplyAndHeldBytesAreServedWithoutWaiting) {
    PipeEnd end;
    connect(end);
    // Two replies and a message in one write: the first read takes them all.
    ASSERT_TRUE(end.write(header(0, 3) + text("one") + header(5, 2) + text("tw") + header(9, 0)));
    // 17 bytes are 4 + 3 for the first reply, 4 + 2 for the second and 4 for the message. After
    // the first receive 10 stay held, after the second 4.
    waitReady(17);
    std::uint8_t buf[1024];
    std::uint16_t len = 0, status = 0, avail = 0, message = 0;
    ASSERT_EQ(fn.NetReceiveRpc(conn, buf, 1024, &len, &status), 0);
    EXPECT_EQ(len, 3);
    // The clock is the real one here, so a receive that waited on the empty pipe would take up to
    // the 30-second limit and break the 5-second bound below.
    const auto before = Clock::now();
    EXPECT_EQ(fn.NetCheckDataAvail(conn, &avail), 0);
    EXPECT_EQ(avail, 1) << "held bytes are data waiting";
    ASSERT_EQ(fn.NetReceiveRpc(conn, buf, 1024, &len, &status), 0);
    EXPECT_EQ(status, 5);
    EXPECT_EQ(len, 2);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 2), "tw");
    // The rest held is less than asked for: served at once, the pipe having nothing more.
    std::uint16_t got = 0;
    // NetReceive knows no headers: the four bytes of the held message come out as plain data.
    ASSERT_EQ(fn.NetReceive(conn, buf, 100, &got), 0);
    EXPECT_EQ(got, 4);
    EXPECT_LT(Clock::now() - before, std::chrono::seconds(5)) << "a held reply waited for the pipe";
    EXPECT_EQ(fn.NetCheckDataAvail(conn, &avail), 0);
    EXPECT_EQ(avail, 0);
    (void)message;
}

TEST_F(NamedPipe, BytesPutBackFromAHeldReplyKeepTheirOrder) {
    PipeEnd end;
    connect(end);
    // A reply without payload and 40 bytes more: all but the 4 header bytes are held back.
    Bytes rest = header(0, 2) + text("xy");
    // Six bytes of reply are followed by 34 different characters from 'A' on, so any change of
    // order shows in the comparison at the end.
    for (char c = 'A'; rest.size() < 40; ++c) rest.push_back(static_cast<std::uint8_t>(c));
    ASSERT_TRUE(end.write(header(0, 0) + rest));
    waitReady(44);
    std::uint8_t buf[64] = {};
    std::uint16_t len = 0, status = 0, got = 0;
    ASSERT_EQ(fn.NetReceiveRpc(conn, buf, 1024, &len, &status), 0);
    EXPECT_EQ(len, 0);
    // The next reply is read from the held bytes with max 12: 16 bytes taken, 10 of them past
    // the reply, and those come before the 20 still held.
    ASSERT_EQ(fn.NetReceiveRpc(conn, buf, 12, &len, &status), 0);
    EXPECT_EQ(len, 2);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 2), "xy");
    // 34 is the 40 held bytes less the 6 of the second reply. They are compared with rest from
    // offset 6, so putting the returned bytes behind the untouched ones would fail.
    ASSERT_EQ(fn.NetReceive(conn, buf, 34, &got), 0);
    ASSERT_EQ(got, 34);
    EXPECT_EQ(Bytes(buf, buf + 34), Bytes(rest.begin() + 6, rest.end()));
}

TEST_F(NamedPipe, AMessageReadAheadIsStashedAndTheNextOneIsRead) {
    PipeEnd end;
    connect(end);
    // avail starts at 9 to show that the check writes 0 itself when nothing has come.
    std::uint16_t avail = 9, message = 0;
    const auto before = Clock::now();
    EXPECT_EQ(fn.NetCheckDataAvail(conn, &avail), 0);
    EXPECT_EQ(avail, 0);
    EXPECT_LT(Clock::now() - before, std::chrono::seconds(1)) << "the check must not wait for the server";
    // Half a message is not yet a message.
    ASSERT_TRUE(end.write(Bytes{7, 0}));
    waitReady(2);
    EXPECT_EQ(fn.NetCheckDataAvail(conn, &avail), 0);
    EXPECT_EQ(avail, 0);
    // Completes the four-byte message begun above: 7 in the first half, 0 in the second.
    ASSERT_TRUE(end.write(Bytes{0, 0}));
    waitReady(4);
    EXPECT_EQ(fn.NetCheckDataAvail(conn, &avail), 0);
    EXPECT_EQ(avail, 1);
    // The first check has taken the message out of the pipe, so this one can answer 1 from the
    // stash alone.
    EXPECT_EQ(fn.NetCheckDataAvail(conn, &avail), 0);
    EXPECT_EQ(avail, 1) << "a stash is data waiting";
    ASSERT_EQ(fn.NetReceiveMessage(conn, &message, 0), 0);
    EXPECT_EQ(message, 7) << "the stashed message, without a read";
    ASSERT_TRUE(end.write(header(3, 0)));
    // No waitReady is needed here, as the receive itself waits for the message.
    ASSERT_EQ(fn.NetReceiveMessage(conn, &message, 0), 0);
    EXPECT_EQ(message, 3) << "the next message is read";
}

TEST_F(NamedPipe, HeadersAndMessagesInPartsAreGatheredWhole) {
    PipeEnd end;
    connect(end);
    // The cuts fall inside the fields: the status between its two bytes, the length 5 between its
    // two, the payload after "ab", and the message 2 after its first byte, which travels with
    // "cde". Each receive must therefore read on until its own part is whole and keep what belongs
    // to the next.
    std::thread writer([&] {
        end.write(Bytes{0x11});
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        end.write(Bytes{0x00, 5});
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        end.write(Bytes{0} + text("ab"));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        end.write(text("cde") + Bytes{2});
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        end.write(Bytes{0, 0, 0});
    });
    std::uint8_t buf[16] = {};
    std::uint16_t len = 0, status = 0, message = 0;
    // EXPECT, not ASSERT, up to the join: returning early would destroy a thread still joinable,
    // and that ends the program.
    EXPECT_EQ(fn.NetReceiveRpc(conn, buf, sizeof buf, &len, &status), 0);
    EXPECT_EQ(status, 0x11);
    EXPECT_EQ(len, 5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 5), "abcde");
    EXPECT_EQ(fn.NetReceiveMessage(conn, &message, 0), 0);
    EXPECT_EQ(message, 2);
    writer.join();
}

TEST_F(NamedPipe, APayloadBeyondTheMaximumIsCutAndTheRestDropped) {
    PipeEnd end;
    connect(end);
    Bytes payload(2000, 0x5A);
    // Of the 2000 bytes 16 are delivered and 1984 must be read and thrown away; otherwise the next
    // receive would take 0x5A5A for a status instead of the header (4, 1).
    ASSERT_TRUE(end.write(header(0, 2000) + payload + header(4, 1) + Bytes{0x77}));
    std::uint8_t buf[32];
    // The fill marks buf beyond the 16 bytes allowed, so buf[16] tells whether a receive wrote too
    // far.
    std::memset(buf, 0xA5, sizeof buf);
    std::uint16_t len = 0, status = 0;
    ASSERT_EQ(fn.NetReceiveRpc(conn, buf, 16, &len, &status), 0);
    EXPECT_EQ(len, 16);
    EXPECT_EQ(buf[16], 0xA5) << "nothing placed past the maximum";
    ASSERT_EQ(fn.NetReceiveRpc(conn, buf, 16, &len, &status), 0);
    EXPECT_EQ(status, 4) << "the next reply starts in step";
    EXPECT_EQ(len, 1);
    EXPECT_EQ(buf[0], 0x77);
    // A header that announces more than ever comes: the end of the pipe, not an overrun.
    ASSERT_TRUE(end.write(header(0, 500) + Bytes(10, 1)));
    end.hangUp();
    // Only 10 of the 500 announced bytes arrive before the end, and a reply cut short is reported
    // as an error, not as a shorter success.
    EXPECT_EQ(fn.NetReceiveRpc(conn, buf, 16, &len, &status), NETERR_WENT_AWAY);
    EXPECT_EQ(buf[16], 0xA5);
}

TEST_F(NamedPipe, AnEndedPipeReadsAsNothingThenAsGoneAway) {
    std::uint8_t buf[16];
    // got and message start non-zero, so the zeros expected below must have been written by the
    // calls, also by the failing one.
    std::uint16_t got = 9, len = 0, status = 0, message = 5;
    {
        PipeEnd end;
        connect(end);
        end.hangUp();
        EXPECT_EQ(fn.NetReceive(conn, buf, sizeof buf, &got), 0) << "a read of nothing is no error here";
        // The count of 0 is the one sign of the end that NetReceive gives; a caller looking just
        // at the status would miss it.
        EXPECT_EQ(got, 0);
        EXPECT_EQ(fn.NetReceiveMessage(conn, &message, 0), NETERR_WENT_AWAY);
        EXPECT_EQ(message, 0);
        EXPECT_EQ(fn.NetSend(conn, buf, 4, &got), NETERR_WENT_AWAY) << "the handle was closed";
    }
    {
        // The end is data waiting for the check, which neither reads nor closes: the read after
        // it meets the end (a caller that does not look at the check's status still hears of it).
        ::unlink(plat::pipeSocketPath("test", "krvpipe").c_str());
        PipeEnd end;
        connect(end);
        end.hangUp();
        std::uint16_t avail = 0;
        EXPECT_EQ(fn.NetCheckDataAvail(conn, &avail), 0);
        EXPECT_EQ(avail, 1);
        EXPECT_EQ(fn.NetCheckDataAvail(conn, &avail), 0);
        EXPECT_EQ(avail, 1) << "still open, still ended";
        EXPECT_EQ(fn.NetReceiveMessage(conn, &message, 0), NETERR_WENT_AWAY);
        EXPECT_EQ(fn.NetCheckDataAvail(conn, &avail), plat::RT_EBADF) << "the read closed the handle";
        EXPECT_EQ(avail, 0);
    }
    ::unlink(plat::pipeSocketPath("test", "krvpipe").c_str());
    PipeEnd end;
    connect(end);
    end.hangUp();
    EXPECT_EQ(fn.NetReceiveRpc(conn, buf, sizeof buf, &len, &status), NETERR_WENT_AWAY);
    // The RPC receive closed the handle at the end of the pipe, so the check fails, and it still
    // sets avail to 0 rather than leaving the 3.
    std::uint16_t avail = 3;
    EXPECT_NE(fn.NetCheckDataAvail(conn, &avail), 0);
    EXPECT_EQ(avail, 0);

    // A write to a pipe whose other end has closed fails with the run time's number, and closes.
    ::unlink(plat::pipeSocketPath("test", "krvpipe").c_str());
    PipeEnd last;
    connect(last);
    last.hangUp();
    // The first send meets the closed socket and passes on its error. The second finds the handle
    // no longer open in the transport and gets the transport's own answer.
    EXPECT_EQ(fn.NetSend(conn, buf, 4, &got), plat::RT_EPIPE);
    EXPECT_EQ(fn.NetSend(conn, buf, 4, &got), NETERR_WENT_AWAY);
}

TEST_F(NamedPipe, AStaleHandleReachesNoFileOpenedAfterIt) {
    PipeEnd end;
    connect(end);
    end.hangUp();
    std::uint8_t buf[8];
    std::uint16_t got = 0, message = 0;
    EXPECT_EQ(fn.NetReceiveMessage(conn, &message, 0), NETERR_WENT_AWAY);  // closes the handle
    const std::string path = dir.file("bystander");
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);  // may take the socket's number
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "keep", 4), 4);
    // A run-time handle opened outside the transport: valid for plat::_close, yet not one
    // NetConnect gave out.
    int h = plat::_open(dir.file("other").c_str(), plat::RT_O_RDWR | plat::RT_O_CREAT);
    ASSERT_GE(h, 0);
    // Three numbers that are not live connections: the closed one, a bare descriptor that may
    // equal the old socket's, and a run-time handle. Sending, receiving and closing must be
    // refused for each, or "XXXX" would land in a file.
    for (NetConnection c : {conn, static_cast<NetConnection>(fd), static_cast<NetConnection>(h)}) {
        SCOPED_TRACE(c);
        EXPECT_EQ(fn.NetSend(c, "XXXX", 4, &got), NETERR_WENT_AWAY);
        EXPECT_NE(fn.NetReceive(c, buf, sizeof buf, &got), 0);
        EXPECT_NE(fn.NetReceiveMessage(c, &message, 0), 0);
        EXPECT_NE(fn.NetClose(c), 0);
    }
    // The descriptor must still be open, so none of the three NetClose calls closed it by number.
    EXPECT_NE(::fcntl(fd, F_GETFD), -1);
    ::close(fd);
    EXPECT_EQ(plat::_close(h), 0) << "the transport closed a handle it did not give out";
    EXPECT_EQ(testsupport::readFile(path), "keep");
    EXPECT_EQ(testsupport::readFile(dir.file("other")), "");
}

TEST_F(NamedPipe, WaitsEndAtTheLimitNetSetTimeoutSetsAndRestores) {
    PipeEnd end;
    connect(end);
    // With the virtual clock started at 0, GetTickCount afterwards is the time waited, and the
    // test need not wait in real time.
    plat::test::useVirtualClock(0);
    // The argument is in seconds, as the bounds of 2000 to 3000 ms below show. 0xFFFF is what the
    // call answers on success.
    EXPECT_EQ(fn.NetSetTimeout(2), 0xFFFF);
    std::uint8_t buf[8];
    std::uint16_t got = 0;
    EXPECT_EQ(fn.NetReceive(conn, buf, sizeof buf, &got), NETERR_WENT_AWAY);
    const plat::DWORD waited = plat::GetTickCount();
    EXPECT_GE(waited, 2000u);
    EXPECT_LT(waited, 3000u);
    EXPECT_EQ(fn.NetSend(conn, buf, 4, &got), NETERR_WENT_AWAY) << "a wait that ran out closes the pipe";

    // Back to the limit before: the setting's 30 seconds.
    EXPECT_EQ(fn.NetSetTimeout(0), 0xFFFF);
    plat::test::useRealClock();
    ::unlink(plat::pipeSocketPath("test", "krvpipe").c_str());
    // The wait that ran out closed the first connection, so the restored limit needs a new one.
    PipeEnd fresh;
    connect(fresh);
    // Starting at 0 again keeps the first wait out of this measurement.
    plat::test::useVirtualClock(0);
    EXPECT_EQ(fn.NetReceive(conn, buf, sizeof buf, &got), NETERR_WENT_AWAY);
    EXPECT_GE(plat::GetTickCount(), 30000u);
    EXPECT_LT(plat::GetTickCount(), 31000u);
}

TEST_F(NamedPipe, ABusyPipeIsTriedForThreeSecondsThenAnswersBusy) {
    PipeEnd end(0);
    ASSERT_TRUE(end.ok);
    std::vector<int> fill;
    // Opens the pipe until its queue is full, which nobody empties. The limit of 64 stops the loop
    // if the pipe never gets busy; the check of the error number after it then tells a busy pipe
    // from another failure.
    for (int h; fill.size() < 64 && (h = plat::_open(kPipe, plat::RT_O_RDWR)) >= 0;) fill.push_back(h);
    ASSERT_EQ(plat::rtErrno(), plat::RT_EBUSY);
    // A start other than 0 shows that the three seconds run from the first try: counted from tick
    // 0 they would end after 2900.
    plat::test::useVirtualClock(100);
    EXPECT_EQ(fn.NetConnect(kPipe, &conn), NETERR_BUSY);
    EXPECT_GE(plat::GetTickCount() - 100u, 3000u);
    EXPECT_LT(plat::GetTickCount() - 100u, 4000u);
    for (int h : fill) plat::_close(h);
    // A name nobody serves and a path without a file are refused as not accessible, which keeps
    // them apart from a pipe that is merely busy.
    EXPECT_EQ(fn.NetConnect("\\\\test\\pipe\\nobody", &conn), NETERR_NOT_ACCESS);
    EXPECT_EQ(fn.NetConnect(dir.file("nothing").c_str(), &conn), NETERR_NOT_ACCESS);
}

TEST_F(NamedPipe, RequestsTooLongAreRefusedAndNothingIsSent) {
    PipeEnd end;
    connect(end);
    // With its 4-byte header this request is too long for the transport, which must refuse it
    // before writing any part of it.
    std::vector<std::uint8_t> big(16383, 1);
    std::uint16_t sent = 5;
    EXPECT_NE(fn.NetSendRpc(conn, big.data(), static_cast<std::uint16_t>(big.size()), &sent, 3), 0);
    EXPECT_EQ(sent, 0);
    ASSERT_EQ(fn.NetSendRpc(conn, "ab", 2, &sent, 9), 0);
    // The count covers the header as well: 4 + 2.
    EXPECT_EQ(sent, 6);
    // The pipe's first bytes are those of request 9, so the refused request left nothing in front
    // of them.
    EXPECT_EQ(end.read(6), header(9, 2) + text("ab"));
    ASSERT_EQ(fn.NetSendMessage(conn, 1, 0), 0);
    EXPECT_EQ(end.read(4), header(1, 0));
}

TEST_F(NamedPipe, NothingOfAConnectionOutlivesTerminateOrReconnect) {
    PipeEnd end;
    connect(end);
    ASSERT_TRUE(end.write(header(0, 1) + Bytes{1} + text("old") + header(6, 0)));
    // 12 bytes: a reply of 4 + 1, "old", and a message of 4.
    waitReady(12);
    std::uint8_t buf[16];
    std::uint16_t len = 0, status = 0, avail = 0, message = 0;
    ASSERT_EQ(fn.NetReceiveRpc(conn, buf, 1024, &len, &status), 0);  // "old" and a message held back
    EXPECT_EQ(fn.NetTerminate(), 0);
    EXPECT_NE(fn.NetReceive(conn, buf, sizeof buf, &len), 0);
    ASSERT_EQ(fn.NetInitialize(kPipe, 1, 0), 0);
    // The new connection may get the old one's number, so bytes kept under that number would be
    // served as its own unless terminate drops them.
    ASSERT_EQ(fn.NetConnect(kPipe, &conn), 0);
    ASSERT_TRUE(end.accept());
    EXPECT_EQ(fn.NetCheckDataAvail(conn, &avail), 0);
    EXPECT_EQ(avail, 0) << "the last connection's bytes are gone";
    ASSERT_TRUE(end.write(header(2, 0)));
    ASSERT_EQ(fn.NetReceiveMessage(conn, &message, 0), 0);
    EXPECT_EQ(message, 2);
}

TEST_F(NamedPipe, TheTraceLeadsWithItsPrefix) {
    // SetUp initialized with the trace off (third argument 0). The library is ended and
    // initialized again with 1, after the drive root is set, so that the log lands in the test's
    // directory.
    fn.NetTerminate();
    ::setenv("OMBREL_DRIVE_ROOT", dir.path().c_str(), 1);
    ASSERT_EQ(fn.NetInitialize(kPipe, 1, 1), 0);
    fn.LogTrace("client line\n");
    // The log is read before NetTerminate, so the lines must already be in the file. LogTrace adds
    // no "(NP)" of its own to the client's line.
    EXPECT_EQ(testsupport::readFile(dir.file("ombr/vadro_wc.log")),
              "(NP)vadro_wc trace log file\n(NP)NetInitialize\nclient line\n");
    fn.NetTerminate();
    ::unsetenv("OMBREL_DRIVE_ROOT");
}

// The client over NETPIP_W against krvserver on its pipe.
class NamedPipeClient : public ::testing::Test {
protected:
    void start(const std::vector<std::string>& faults = {}, const std::string& wait = "5") {
        ASSERT_TRUE(setup.start(faults, wait)) << "krvserver did not start";
        ASSERT_EQ(KrvClientInit(&handle), KRV_SUCCESS);
    }
    // The exit talks to the server and so comes before finish() takes it down. After a failed
    // log-on, or an exit the test made itself, it is skipped.
    void TearDown() override {
        if (krv::client().loggedOn) KrvClientExit(handle);
        setup.finish();
        plat::test::useRealClock();
    }
    // A new object holding data, open for reading and writing.
    void makeObject(const Bytes& data, AccessHandleCell*& cell) {
        char id[KRV_OBJECT_ID_SIZE] = {};
        ASSERT_EQ(KrvCreateObject(0, 1, "", handle, id, &cell), KRV_SUCCESS);
        std::uint16_t written = 0;
        for (std::size_t at = 0; at < data.size();) {
            // The length is a 16-bit number, so larger data goes in pieces of at most 60000 bytes:
            // a megabyte takes 17 full ones and a last one of 28576.
            const auto n = static_cast<std::uint16_t>(std::min<std::size_t>(data.size() - at, 60000));
            ASSERT_EQ(KrvWriteObject(cell, data.data() + at, n, &written), KRV_SUCCESS);
            ASSERT_EQ(written, n);
            at += n;
        }
        std::memcpy(objectId, id, sizeof objectId);
        std::int32_t at = -1;
        // Writing left the position at the end of the data; without the seek the next read would
        // find nothing.
        ASSERT_EQ(KrvSeekObject(cell, 0, 0, &at), KRV_SUCCESS);
        ASSERT_EQ(at, 0);
    }

    // The transport chosen here is what sends the KrvXxx calls of these tests through NETPIP_W.
    testsupport::KrvSetup setup{"tester", testsupport::KrvTransport::namedPipe};
    ClientHandle* handle = nullptr;
    char objectId[KRV_OBJECT_ID_SIZE] = {};
};

// i * 31 alone repeats every 256 bytes; i >> 9 adds one per 512, so byte 0 is 0 and byte 512 is 1.
// A lost or swapped piece therefore shows up in the comparison.
Bytes pattern(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 31 + (i >> 9));
    return b;
}

TEST_F(NamedPipeClient, TheObjectRoadCarriesAMegabyteEachWay) {
    start();
    EXPECT_EQ(krv::client().transportType, TRANSPORT_NAMED_PIPE);
    EXPECT_EQ(krv::proto::pieceSize(TRANSPORT_NAMED_PIPE), 4080) << "reads come in 4080-byte pieces";
    const Bytes data = pattern(1 << 20);
    AccessHandleCell* cell = nullptr;
    makeObject(data, cell);
    ASSERT_EQ(KrvCloseObject(cell, 0), KRV_SUCCESS);
    ASSERT_EQ(KrvOpenObject(objectId, "", KRV_MODE_READ, 1, handle, &cell), KRV_SUCCESS);
    Bytes back(data.size());
    std::uint16_t got = 0;
    // The position moves by what was read, not by what was asked for, so short reads are allowed;
    // the check for got > 0 keeps a read of nothing from looping forever.
    for (std::size_t at = 0; at < back.size(); at += got) {
        const auto n = static_cast<std::uint16_t>(std::min<std::size_t>(back.size() - at, 65000));
        ASSERT_EQ(KrvReadObject(cell, back.data() + at, n, &got), KRV_SUCCESS);
        ASSERT_GT(got, 0);
    }
    EXPECT_TRUE(back == data);
    EXPECT_EQ(KrvCloseObject(cell, 0), KRV_SUCCESS);
    EXPECT_EQ(KrvClientExit(handle), KRV_SUCCESS);
}

// The server killed while a read of size bytes is under way with its fault rule; the read's
// status must be among allowed, within a bound, and later calls fail without reaching a file
// opened after the failure.
struct Killed {
    // The number before the colon is the request the fault applies to, here 6, the read; the word
    // after it is how the server misbehaves.
    const char* rule;
    std::size_t size;
    std::vector<KrvStatus> allowed;
};

TEST_F(NamedPipeClient, AServerKilledInTheMiddleFailsTheReadAndLaterCallsCleanly) {
    const Killed cases[] = {
        {"6:split", 60000, {NETWORK_FAILURE, SERVER_WENT_AWAY}},  // one byte at a time: killed in the data
        {"6:stall", 1000, {SERVER_WENT_AWAY}},                    // killed with the request unread
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        // Each case gets a server of its own, since the one before was killed.
        start({c.rule});
        const Bytes data = pattern(c.size);
        AccessHandleCell* cell = nullptr;
        makeObject(data, cell);
        // The delay lets the main thread get into the read before the server dies.
        std::thread killer([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            setup.server.kill();
        });
        Bytes back(data.size());
        std::uint16_t got = 0;
        const auto before = Clock::now();
        const KrvStatus st = KrvReadObject(cell, back.data(), static_cast<std::uint16_t>(c.size), &got);
        // Joined before any ASSERT can return, as leaving with a joinable thread would end the
        // program.
        killer.join();
        EXPECT_NE(std::find(c.allowed.begin(), c.allowed.end(), st), c.allowed.end()) << std::hex << st;
        EXPECT_LT(Clock::now() - before, std::chrono::seconds(10));
        const std::string path = setup.dir.file("after");
        // The new file may get the number of the socket closed by the failure. If the client still
        // used that number, the 100-byte write below would end up in this file.
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "keep", 4), 4);
        EXPECT_NE(KrvReadObject(cell, back.data(), 100, &got), KRV_SUCCESS);
        EXPECT_NE(KrvWriteObject(cell, back.data(), 100, &got), KRV_SUCCESS);
        EXPECT_NE(KrvCloseObject(cell, 0), KRV_SUCCESS);
        plat::GlobalFree(cell);  // a close that failed leaves the cell with the caller
        ::close(fd);
        EXPECT_EQ(testsupport::readFile(path), "keep");
        // The status is not checked, as there is no server left to log off from.
        KrvClientExit(handle);
        setup.finish();
    }
}

TEST_F(NamedPipeClient, ABusyPipeAtLogOnIsServerBusyAfterTheRetries) {
    ASSERT_TRUE(setup.start({}, "5"));
    // A pipe of the test's own that takes nobody, in place of the server's.
    setup.server.stop();
    // It listens but never accepts, so the opens below fill its queue for good.
    PipeEnd end(0);
    (void)end;
    const std::string path = plat::pipeSocketPath("test", "krvpipe");
    std::vector<int> fill;
    for (int h; fill.size() < 64 && (h = plat::_open(kPipe, plat::RT_O_RDWR)) >= 0;) fill.push_back(h);
    ASSERT_EQ(plat::rtErrno(), plat::RT_EBUSY);
    // Points the client at the pipe just filled, so that its log-on meets the busy answer.
    ASSERT_TRUE(setup.setIni("CONNECT_NAME", kPipe));
    // The retries run on virtual time: the three seconds are counted but not waited for.
    plat::test::useVirtualClock(0);
    EXPECT_EQ(KrvClientInit(&handle), SER_BUSY);
    EXPECT_GE(plat::GetTickCount(), 3000u);
    for (int h : fill) plat::_close(h);
    (void)path;
}

// The wait-open answer polled from a one-tenth-second timer of the message loop, as the
// asynchronous open polls it: every tick answers at once, also while the server has not written.
struct Poll {
    NetFunctionTable* fn = nullptr;
    NetConnection conn = 0;
    // status starts at 0xFFFF, so the 0 expected later can come only from a reply that was read;
    // message and handle start at 0 and must change.
    std::uint16_t message = 0, status = 0xFFFF, handle = 0;
    int ticks = 0;
    Clock::duration longest{};
};
// A timer callback gets no argument of the caller's, so onTick finds its state here. It must be
// set before the timer starts and stay set until the timer is killed.
Poll* polling = nullptr;

void onTick(plat::HWND, plat::UINT, plat::UINT, plat::DWORD) {
    Poll& p = *polling;
    ++p.ticks;
    const auto before = Clock::now();
    std::uint16_t avail = 0;
    // The check is the one call made while no answer is there, so the tick's length rests on its
    // returning without waiting. The receives, which may wait, follow only once data is reported.
    p.fn->NetCheckDataAvail(p.conn, &avail);
    if (avail) {
        p.fn->NetReceiveMessage(p.conn, &p.message, 0);
        std::uint8_t reply[2] = {};
        std::uint16_t len = 0;
        p.fn->NetReceiveRpc(p.conn, reply, sizeof reply, &len, &p.status);
        // The handle arrives low byte first: bytes 34 12 (hex) make 0x1234.
        p.handle = static_cast<std::uint16_t>(reply[0] | (reply[1] << 8));
        // Ends the test's loop, as GetMessage returns 0 for the quit message.
        plat::PostQuitMessage(0);
    }
    p.longest = std::max(p.longest, Clock::now() - before);
}

// The open request is built and sent by hand, below the client's own open, so that the test and
// not the client collects the answer the fault rule holds back.
TEST_F(NamedPipeClient, AWaitOpenAnswerIsPolledFromTheMessageLoopWithoutHoldingATick) {
    start({"18:defer=1500"});
    AccessHandleCell* cell = nullptr;
    makeObject(pattern(10), cell);
    ASSERT_EQ(KrvCloseObject(cell, 0), KRV_SUCCESS);
    // The open request 18: object id, password, mode, priority, client id.
    Bytes rq(objectId, objectId + KRV_OBJECT_ID_SIZE);
    // The empty password still fills its whole field with zeros, because the fields after it are
    // found by their offsets.
    rq.resize(rq.size() + KRV_PASSWORD_SIZE, 0);
    rq.push_back(KRV_MODE_READ);
    rq.push_back(1);
    testsupport::putU32(rq, krv::client().clientId);
    Poll p;
    p.fn = &krv::net().fn;
    // This is the client's live connection, so no KrvXxx call may run until the answer is
    // collected, or it could take the answer as its own.
    p.conn = krv::client().connection;
    polling = &p;
    ASSERT_EQ(p.fn->NetSendRpc(p.conn, rq.data(), static_cast<std::uint16_t>(rq.size()), nullptr, 18), 0);
    const plat::UINT timer = plat::SetTimer(0, 0, 100, onTick);
    ASSERT_NE(timer, 0u);
    const auto before = Clock::now();
    plat::MSG msg;
    // The 20-second bound is looked at after a message has come; the running timer provides these,
    // so the loop ends even if no answer ever arrives.
    while (plat::GetMessage(&msg, 0, 0, 0) > 0 && Clock::now() - before < std::chrono::seconds(20))
        plat::DispatchMessage(&msg);
    // Killed before polling is cleared, since a tick after that would follow a null pointer.
    plat::KillTimer(0, timer);
    polling = nullptr;
    EXPECT_NE(p.message, 0) << "the answer's message";
    EXPECT_EQ(p.status, 0);
    EXPECT_NE(p.handle, 0);
    // At 100 ms a tick, an answer that was held back leaves room for well over five; fewer would
    // mean the loop stood still.
    EXPECT_GE(p.ticks, 5) << "the loop kept running while the server had not answered";
    EXPECT_LT(p.longest, std::chrono::milliseconds(500)) << "a tick was held";
}

}  // namespace
