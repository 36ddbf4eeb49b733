// NETTCP_W against krvserver on loopback: requests and replies carried whole whatever pieces
// they come in, a reply longer than the caller's buffer, a peer that closes or stays silent, an
// oversized request, and a socket closed once only.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "krvnet.h"
#include "platform/kernel/module.h"
#include "storage/client/net_state.h"
#include "tests/support/krvsetup.h"

namespace {

using Clock = std::chrono::steady_clock;

// Each test gets its own server, loaded transport and open connection. SetUp reads faults() and
// waitSeconds() through virtual calls, so a derived fixture changes the server's behaviour by
// overriding them.
class Tcp : public ::testing::Test {
protected:
    virtual std::vector<std::string> faults() const { return {}; }
    virtual std::string waitSeconds() const { return "5"; }
    void SetUp() override {
        // This comes first because it puts the server's port and the wait into the environment, as
        // settings for the transport initialised below.
        ASSERT_TRUE(setup.start(faults(), waitSeconds()));
        lib = plat::LoadLibrary("NETTCP_W.DLL");
        // LoadLibrary reports failure as a value below 32, not as zero.
        ASSERT_GE(lib, 32);
        ASSERT_TRUE(krv::bindNetFunctions(lib, fn));
        ASSERT_EQ(fn.NetInitialize("localhost", 1, 1), 0);
        ASSERT_EQ(fn.NetConnect("localhost", &conn), 0);
    }
    // The transport is shut down while its library is still loaded, and the server goes last. A
    // test may already have called NetTerminate itself, so this can be a second call.
    void TearDown() override {
        fn.NetTerminate();
        plat::FreeLibrary(lib);
        setup.finish();
    }
    // The log-on request: an 81-byte user name.
    NetStatus sendLogon() {
        // The rest of the array is zero, so the name goes out padded to its full width.
        char name[81] = "tester";
        std::uint16_t sent = 0;
        NetStatus st = fn.NetSendRpc(conn, name, sizeof name, &sent, 14);
        if (st == 0) {
            // The count covers the four-byte header (code and length) as well as the 81 bytes of
            // the name.
            EXPECT_EQ(sent, 85);
        }
        return st;
    }

    testsupport::KrvSetup setup{"tester", testsupport::KrvTransport::tcp};
    plat::HINSTANCE lib = 0;
    NetFunctionTable fn{};
    NetConnection conn = 0;
};

TEST_F(Tcp, ARequestAndItsReplyAndTheTrace) {
    std::uint16_t avail = 7;
    EXPECT_EQ(fn.NetCheckDataAvail(conn, &avail), 0);
    EXPECT_EQ(avail, 7) << "nothing waiting leaves it alone";
    ASSERT_EQ(sendLogon(), 0);
    // Polls for about a second at most, 100 times 10 ms, since the reply arrives in its own time.
    for (int i = 0; i < 100 && avail != 1; ++i) {
        usleep(10000);
        fn.NetCheckDataAvail(conn, &avail);
    }
    EXPECT_EQ(avail, 1);
    std::uint8_t buf[1024];
    std::uint16_t len = 0, status = 7;
    ASSERT_EQ(fn.NetReceiveRpc(conn, buf, sizeof buf, &len, &status), 0);
    EXPECT_EQ(status, 0);
    // Here 85 is the reply's payload without its header: a four-byte client id, then the 81-byte
    // name, which is why the name is read at offset 4.
    EXPECT_EQ(len, 85);
    EXPECT_STREQ(reinterpret_cast<char*>(buf + 4), "tester");
    // Length 0 touches nothing.
    std::uint16_t got = 9;
    EXPECT_EQ(fn.NetReceive(conn, buf, 0, &got), 0);
    EXPECT_EQ(got, 9);
    EXPECT_EQ(fn.NetSend(conn, buf, 0, &got), 0);
    fn.LogTrace("client line\n");
    std::string log = testsupport::readFile(setup.dir.file("TCPIP.log"));
    // rfind with position 0 can match only at the start, so these must be the first two lines of
    // the log.
    EXPECT_EQ(log.rfind("TCP/IP::OPEN LOG FILE -- vadro_wc.log, rc=0\nTCP/IP::@NetInitialize(), rc=0\n", 0), 0u) << log;
    EXPECT_NE(log.find("TCP/IP::@NetReceiveRpc(), rc=0\n"), std::string::npos);
    EXPECT_NE(log.find("client line\n"), std::string::npos);
}

TEST_F(Tcp, ARequestTooLargeForTheBufferIsRefusedAndNothingIsSent) {
    // The size still fits the 16-bit length argument, so the cast below loses nothing and the
    // refusal is due to the size itself.
    std::vector<std::uint8_t> big(16383, 1);
    std::uint16_t sent = 5;
    EXPECT_NE(fn.NetSendRpc(conn, big.data(), static_cast<std::uint16_t>(big.size()), &sent, 3), 0);
    EXPECT_EQ(sent, 0);
    // Had part of the large request gone out, the server would take these bytes as the rest of its
    // payload and the log-on would not be answered properly.
    ASSERT_EQ(sendLogon(), 0);
    std::uint8_t buf[1024];
    std::uint16_t len = 0, status = 7;
    ASSERT_EQ(fn.NetReceiveRpc(conn, buf, sizeof buf, &len, &status), 0);
    EXPECT_EQ(status, 0) << "the connection is still in step";
}

TEST_F(Tcp, TheSocketIsClosedOnceAndNoOtherFileIsTouched) {
    EXPECT_EQ(fn.NetClose(conn), 0);
    // A file opened now may get the socket's old number.
    int fd = open(setup.dir.file("bystander").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    EXPECT_NE(fn.NetClose(conn), 0);
    // The number is a valid open descriptor, perhaps even equal to conn, but it must be refused
    // because the transport has no such connection open.
    EXPECT_NE(fn.NetClose(static_cast<NetConnection>(fd)), 0);
    std::uint8_t b[4];
    std::uint16_t n = 0;
    EXPECT_NE(fn.NetReceive(static_cast<NetConnection>(fd), b, 4, &n), 0);
    EXPECT_EQ(fn.NetTerminate(), 0);
    EXPECT_NE(fcntl(fd, F_GETFD), -1) << "the transport closed a descriptor it did not own";
    close(fd);
}

TEST_F(Tcp, ConnectFailuresAnswerOne) {
    // The fixture has already initialised the transport, so each new NetInitialize here is
    // preceded by a NetTerminate.
    fn.NetTerminate();
    ASSERT_EQ(fn.NetInitialize("", 1, 0), 0);
    NetConnection c = 0;
    // The .invalid domain is reserved and never resolves, so this fails at the name lookup, while
    // the later case fails at the connection.
    EXPECT_EQ(fn.NetConnect("no-such-host.invalid", &c), 1);
    fn.NetTerminate();
    setup.server.stop();
    ASSERT_EQ(fn.NetInitialize("", 1, 0), 0);
    EXPECT_EQ(fn.NetConnect("localhost", &c), 1) << "nobody listens";
}

// One fault of the server on the log-on request, read with a small buffer.
struct Fault {
    const char* rule;
    // What NetReceiveRpc itself returns, not the status the server puts in its reply.
    NetStatus status;
    double atMostSeconds;
};
class TcpFaults : public Tcp, public ::testing::WithParamInterface<Fault> {
protected:
    std::vector<std::string> faults() const override { return {GetParam().rule}; }
    std::string waitSeconds() const override { return "1"; }
};

TEST_P(TcpFaults, AreAnsweredWithinTheWaitWithoutOverrunningTheBuffer) {
    ASSERT_EQ(sendLogon(), 0);
    // The call is told of 16 bytes only; the 32 behind them hold a pattern that shows any write
    // past the end.
    std::uint8_t buf[16 + 32];
    std::memset(buf, 0xA5, sizeof buf);
    std::uint16_t len = 0, status = 0;
    auto start = Clock::now();
    EXPECT_EQ(fn.NetReceiveRpc(conn, buf, 16, &len, &status), GetParam().status);
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), GetParam().atMostSeconds);
    for (std::size_t i = 16; i < sizeof buf; ++i) ASSERT_EQ(buf[i], 0xA5) << "written past the maximum at " << i;
    if (GetParam().status == 0) {
        // The 85-byte reply is cut to 16: four bytes of id and twelve of name, enough for "tester"
        // and its terminating zero.
        EXPECT_EQ(len, 16);
        EXPECT_STREQ(reinterpret_cast<char*>(buf + 4), "tester");
        // The rest of the reply was dropped: the next reply is read in step.
        ASSERT_EQ(fn.NetSendRpc(conn, nullptr, 0, nullptr, 15), 0);
        EXPECT_EQ(fn.NetReceiveRpc(conn, buf, 16, &len, &status), 0);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(len, 0);
    }
}

// The wait is one second. A bound of 0.5 proves the close was noticed without waiting it out, and
// 2.5 proves the call gave up before the 4000 ms delay ended. Tests are named by index because the
// rules hold characters a test name may not.
INSTANTIATE_TEST_SUITE_P(Server, TcpFaults,
                         ::testing::Values(Fault{"14:split", 0, 3.0}, Fault{"14:long", 0, 1.0},
                                           Fault{"14:drop", NETERR_WENT_AWAY, 0.5},  // at once, not after the wait
                                           Fault{"14:lie", NETERR_WENT_AWAY, 2.5},
                                           Fault{"14:delay=4000", NETERR_WENT_AWAY, 2.5}),
                         [](const auto& info) { return std::to_string(info.index); });

}  // namespace
