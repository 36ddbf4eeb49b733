// NETSPX_W: the sequence rule, packet lengths, reply gathering, waits, failing connection steps
// and cancelled requests against a server of the test's own on the NetWare stand-in; then the
// KRV client over SPX against krvserver.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "krvapi.h"
#include "krvnet.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/module.h"
#include "platform/netware/netware.h"
#include "platform/user/user.h"
#include "storage/client/client_state.h"
#include "storage/client/net_state.h"
#include "tests/support/krvsetup.h"
#include "tests/support/process.h"

namespace {

namespace nw = plat::nw;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

// Packets of one repeated value let a test tell by any byte which packet it was given.
Bytes filled(std::size_t n, std::uint8_t v) { return Bytes(n, v); }

// NETSPX_W connected to a server of the test's own, entered in the bindery as SEQSRV.
class Spx : public ::testing::Test {
protected:
    // The order matters: the directory variables come first because the bindery and the trace file
    // are kept under them, and the server listens and is entered before the library is
    // initialised. A fatal failure here keeps the test body from running, so the tests can take
    // lib and fn as ready.
    void SetUp() override {
        setenv("OMBREL_NETWARE_DIR", dir.path().c_str(), 1);
        setenv("OMBREL_DRIVE_ROOT", dir.path().c_str(), 1);
        nw::test::reset();
        nw::makeServerAddress(address);
        ASSERT_TRUE(listener.open(address));
        ASSERT_TRUE(nw::addBinderyObject("SEQSRV", nw::kKrvServerType, address));
        lib = plat::LoadLibrary("NETSPX_W.DLL");
        // LoadLibrary answers with a value under 32 when it fails.
        ASSERT_GE(lib, 32);
        ASSERT_TRUE(krv::bindNetFunctions(lib, fn));
        ASSERT_EQ(fn.NetInitialize("seqsrv", 1, 1), 0);
    }
    void TearDown() override {
        // If the load failed, fn holds no functions, so neither NetTerminate nor FreeLibrary may
        // be called.
        if (lib >= 32) {
            fn.NetTerminate();
            plat::FreeLibrary(lib);
        }
        nw::test::reset();
        // Several tests switch to a virtual clock, which would otherwise stay in force for the
        // next test in this process.
        plat::test::useRealClock();
        unsetenv("OMBREL_NETWARE_DIR");
        unsetenv("OMBREL_DRIVE_ROOT");
    }
    // NetConnect goes through before the server side is accepted; only then is peer there to send
    // and receive.
    void connect() {
        ASSERT_EQ(fn.NetConnect("seqsrv", &conn), 0);
        ASSERT_NE(conn, 0);
        peer = listener.accept(2000);
        ASSERT_TRUE(peer.valid());
    }
    // The test picks the sequence number itself, unlike peer.send. The IPX length counts the 42
    // header bytes as well, so 4 data bytes are stamped 46.
    void sendSeq(const Bytes& data, nw::WORD seq) {
        ASSERT_EQ(peer.sendStamped(data.data(), data.size(), seq, static_cast<nw::WORD>(42 + data.size()), 1000), 1);
    }
    std::string trace() const { return testsupport::readFile(dir.file("ombr/vadro_wc.log")); }

    // Members are destroyed in reverse order, so the directory goes last, after the peer and the
    // listener that work in it.
    testsupport::TempDir dir;
    nw::BYTE address[nw::kAddressSize] = {};
    nw::SpxListener listener;
    nw::SpxPeer peer;
    plat::HINSTANCE lib = 0;
    NetFunctionTable fn{};
    NetConnection conn = 0;
};

TEST_F(Spx, PacketsAreTakenInSequenceAndAReceiveWaitsForTheMissingOne) {
    connect();
    // Packets 1 and 2 arrive while the connection still expects 0, so neither may be handed out
    // yet.
    sendSeq(filled(4, 1), 1);
    sendSeq(filled(4, 2), 2);
    // 0 comes later: the receive made meanwhile waits for it.
    std::thread late([&] {
        // The pause lets the main thread get into NetReceive before packet 0 is sent.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        peer.sendStamped(filled(4, 0).data(), 4, 0, 46, 1000);
    });
    std::uint8_t buf[16];
    std::uint16_t got = 0;
    // A check that does not end the test is needed here: returning with the thread still joinable
    // would terminate the whole process.
    EXPECT_EQ(fn.NetReceive(conn, buf, sizeof buf, &got), 0);
    late.join();
    EXPECT_EQ(got, 4);
    EXPECT_EQ(buf[0], 0);
    // The two packets held back come out next, in order of sequence and with nothing further sent.
    for (std::uint8_t want : {1, 2}) {
        EXPECT_EQ(fn.NetReceive(conn, buf, sizeof buf, &got), 0);
        EXPECT_EQ(buf[0], want);
    }
    // The trace shows that requests holding a later packet were really passed over.
    EXPECT_NE(trace().find("skip ecb #"), std::string::npos);
}

TEST_F(Spx, SixPacketsHeldOutOfSequenceFailAtOnce) {
    connect();
    // With a limit of 30 seconds, an answer in under 5 can only come from the full set of held
    // packets, not from the wait running out.
    fn.NetSetTimeout(30);
    // Six is also the number of listen requests the library keeps posted. Once each holds a packet
    // from 1 to 6, none is left to take packet 0, so waiting longer could not help.
    for (nw::WORD s = 1; s <= 6; ++s) sendSeq(filled(4, 9), s);
    std::uint8_t buf[16];
    // A start value other than 0 proves that the failing receive clears the count.
    std::uint16_t got = 7;
    const auto start = Clock::now();
    EXPECT_EQ(fn.NetReceive(conn, buf, sizeof buf, &got), NETERR_WENT_AWAY);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(got, 0);
    // 65535 is the last number taken before any packet has come: one more, in 16 bits, gives the 0
    // that is expected first. The 16 is the size of buf.
    EXPECT_NE(trace().find("No 16 byte packets received (lastSeq=65535, thisSeq="), std::string::npos);
}

TEST_F(Spx, ZeroFollows0xFFFF) {
    connect();
    std::uint8_t buf[8];
    std::uint16_t got = 0;
    // 0x10002 packets use the numbers 0 to 0xFFFF once and then 0 and 1 again, so the step over
    // the wrap and the one after it are both tested.
    for (std::uint32_t i = 0; i < 0x10002; ++i) {
        // Each packet carries the low 16 bits of its index, so a lost or repeated packet shows at
        // once. Index 0x10001 is sent as 01 00 and read back as 1.
        const std::uint8_t b[2] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8)};
        ASSERT_EQ(peer.send(b, 2, 1000), 1);
        ASSERT_EQ(fn.NetReceive(conn, buf, sizeof buf, &got), 0) << i;
        ASSERT_EQ(buf[0] | buf[1] << 8, static_cast<int>(i & 0xFFFF));
    }
}

TEST_F(Spx, DataLengthsComeFromTheIpxLengthBoundedByWhatArrived) {
    connect();
    std::uint8_t buf[600];
    std::uint16_t got = 0;
    // Six full packets leave old bytes in every listen buffer.
    for (nw::WORD s = 0; s < 6; ++s) {
        // The old bytes are 0xAA, a value used nowhere else in this test, so they would be
        // recognised if a later short packet let them through.
        sendSeq(filled(534, 0xAA), s);
        ASSERT_EQ(fn.NetReceive(conn, buf, 600, &got), 0);
        EXPECT_EQ(got, 534) << "asked for 600, a packet holds 534";
    }
    // The expected count is the smallest of three: the bytes asked for, the IPX length less 42,
    // and the bytes that arrived. For a length of 542 with 20 bytes sent, that is min(534, 500,
    // 20) = 20. A length under 42 counts as no data, and must not wrap round to a huge number.
    struct Case {
        const char* what;
        std::size_t bytes;
        nw::WORD ipxLength;
        std::uint16_t ask;
        std::uint16_t want;
    } cases[] = {
        {"a 20-byte packet read for 4", 20, 62, 4, 4},
        {"a short packet, nothing stale", 10, 52, 534, 10},
        {"an IPX length under 42", 20, 10, 534, 0},
        {"an IPX length past the datagram", 20, 42 + 500, 534, 20},
        {"an IPX length of 0xFFFF", 534, 0xFFFF, 600, 534},
        {"the header alone", 0, 42, 534, 0},
    };
    // The six full packets used 0 to 5. The cases take 6 to 11, which leaves 12 for the packet
    // after them.
    nw::WORD seq = 6;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes data = filled(c.bytes, 0x11);
        ASSERT_EQ(peer.sendStamped(data.data(), data.size(), seq++, c.ipxLength, 1000), 1);
        // The caller's buffer is filled with a third value, so that a byte written past the count
        // is seen whether it is new data or an old 0xAA.
        std::memset(buf, 0x55, sizeof buf);
        // Even a packet that yields no data is a successful receive with a count of 0.
        ASSERT_EQ(fn.NetReceive(conn, buf, c.ask, &got), 0);
        EXPECT_EQ(got, c.want);
        for (std::size_t i = 0; i < c.want; ++i) ASSERT_EQ(buf[i], 0x11);
        for (std::size_t i = c.want; i < sizeof buf; ++i) ASSERT_EQ(buf[i], 0x55) << "stale byte at " << i;
    }
    // The rest of the 20-byte packet was dropped: the next packet is the next one sent.
    sendSeq(filled(3, 0x77), seq);
    ASSERT_EQ(fn.NetReceive(conn, buf, 4, &got), 0);
    EXPECT_EQ(got, 3);
    EXPECT_EQ(buf[0], 0x77);
}

TEST_F(Spx, ReplyPayloadsAreGatheredAndPlacedUpToTheMaximum) {
    connect();
    // Builds a reply as the server would: a header packet with status and payload length, low byte
    // first, then the payload in packets of at most 534 bytes. A payload of 1000 goes as 534 and
    // 466.
    auto sendReply = [&](std::uint16_t status, const Bytes& payload) {
        std::uint8_t h[4] = {static_cast<std::uint8_t>(status), static_cast<std::uint8_t>(status >> 8),
                             static_cast<std::uint8_t>(payload.size()), static_cast<std::uint8_t>(payload.size() >> 8)};
        ASSERT_EQ(peer.send(h, 4, 1000), 1);
        for (std::size_t at = 0; at < payload.size(); at += 534)
            ASSERT_EQ(peer.send(payload.data() + at, std::min<std::size_t>(534, payload.size() - at), 1000), 1);
    };
    Bytes big(1000);
    // The pattern repeats every 256 bytes, and 534 is not a multiple of that, so a second piece
    // put in the wrong place would not match.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7);
    std::uint8_t buf[1024];
    std::uint16_t length = 0, status = 0;
    sendReply(3, big);
    ASSERT_EQ(fn.NetReceiveRpc(conn, buf, 1024, &length, &status), 0);
    EXPECT_EQ(status, 3);
    ASSERT_EQ(length, 1000);
    EXPECT_EQ(Bytes(buf, buf + 1000), big);

    std::memset(buf, 0x55, sizeof buf);
    sendReply(0, big);
    // With a maximum of 10 the length reports what was placed, not the 1000 that were sent. The
    // other 990 bytes must still be taken off the connection, or the next receive would read them
    // as a header.
    ASSERT_EQ(fn.NetReceiveRpc(conn, buf, 10, &length, &status), 0);
    EXPECT_EQ(length, 10);
    EXPECT_EQ(buf[10], 0x55) << "nothing past the maximum";
    sendReply(0, filled(5, 1));
    // A maximum of 0 places nothing, yet the 5 payload bytes are still consumed.
    ASSERT_EQ(fn.NetReceiveRpc(conn, buf, 0, &length, &status), 0);
    EXPECT_EQ(length, 0);
    // Still in step: the next reply is read whole; a null length is allowed.
    sendReply(0x1234, filled(2, 9));
    ASSERT_EQ(fn.NetReceiveRpc(conn, buf, 1024, nullptr, &status), 0);
    EXPECT_EQ(status, 0x1234);
    EXPECT_EQ(buf[0], 9);
}

TEST_F(Spx, SendsGoInEndOfMessagePiecesAndNullCountsAreAllowed) {
    connect();
    Bytes data(1200);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i);
    // The 1200 bytes need three packets after the one for the header: 534 + 534 + 132.
    ASSERT_EQ(fn.NetSendRpc(conn, data.data(), 1200, nullptr, 14), 0);
    std::uint8_t got[600];
    nw::BYTE header[42];
    std::vector<long> sizes;
    Bytes all;
    for (int i = 0; i < 4; ++i) {
        long n = peer.receive(got, sizeof got, 1000, header);
        ASSERT_GT(n, 0);
        sizes.push_back(n);
        all.insert(all.end(), got, got + n);
        // Fields of two bytes in the packet header are read high byte first, the reverse of the
        // request header inside the data. Byte 5 is the packet type, 5 for SPX, and bit 0x10 of
        // byte 30 marks the end of a message, which every piece has to carry.
        EXPECT_EQ(header[5], 5);
        EXPECT_EQ(header[30] & 0x10, 0x10);
        EXPECT_EQ(header[31], 0);
        EXPECT_EQ(header[36] << 8 | header[37], i) << "sequence numbers count from 0";
        EXPECT_EQ(header[2] << 8 | header[3], 42 + n);
        EXPECT_EQ(Bytes(header + 6, header + 18), Bytes(address, address + 12)) << "the bindery's address";
    }
    EXPECT_EQ(sizes, (std::vector<long>{4, 534, 534, 132}));
    // The first packet is the request header, so it starts with the low byte of code 14. The
    // payload follows from offset 4 without gaps.
    EXPECT_EQ(all[0], 14);
    EXPECT_EQ(Bytes(all.begin() + 4, all.end()), data);
    std::uint16_t sent = 1;
    // Sending no bytes is a success, not a lost connection.
    EXPECT_EQ(fn.NetSend(conn, data.data(), 0, &sent), 0);
    EXPECT_EQ(fn.NetSend(conn, data.data(), 10, nullptr), 0);
}

TEST_F(Spx, FailedReceivesLeaveZeroAndNothingIsTouchedAfterTerminate) {
    connect();
    // The clock is switched only once connected, so that the one-second limit below runs out in
    // virtual time.
    plat::test::useVirtualClock(1000);
    fn.NetSetTimeout(1);
    std::uint16_t message = 77;
    EXPECT_EQ(fn.NetReceiveMessage(conn, &message, 0), NETERR_WENT_AWAY);
    EXPECT_EQ(message, 0);
    std::uint16_t available = 9;
    // With nothing arrived the answer is 0xFFFF and a count of 0. After NetTerminate the same call
    // gives NETERR_WENT_AWAY, so a caller can tell an idle connection from one that is gone.
    EXPECT_EQ(fn.NetCheckDataAvail(conn, &available), 0xFFFF);
    EXPECT_EQ(available, 0);
    sendSeq(filled(4, 1), 0);
    // What arrived completes its listen request in the message loop's hooks.
    plat::MSG msg;
    // Without this turn of the message loop the packet would not yet be counted by
    // NetCheckDataAvail.
    plat::PeekMessage(&msg, 0, 0, 0, plat::PM_REMOVE);
    EXPECT_EQ(fn.NetCheckDataAvail(conn, &available), 0);
    EXPECT_EQ(available, 1);
    // TearDown calls NetTerminate again, so a second call has to be harmless.
    fn.NetTerminate();
    available = 9;
    EXPECT_EQ(fn.NetCheckDataAvail(conn, &available), NETERR_WENT_AWAY);
    EXPECT_EQ(available, 0);
    message = 5;
    EXPECT_EQ(fn.NetReceiveMessage(conn, &message, 0), NETERR_WENT_AWAY);
    EXPECT_EQ(message, 0);
    EXPECT_EQ(fn.NetSend(conn, "x", 1, nullptr), NETERR_WENT_AWAY);
    // NetTerminate must have cancelled the listen requests as well, since a late completion would
    // write into memory of a connection that has ended.
    EXPECT_EQ(nw::test::pendingRequests(), 0u);
}

TEST_F(Spx, WaitLimitsAreTicksIn32Bits) {
    // The result is the limit in ticks, at 18 to the second: 36000 * 18 = 648000, of which the
    // 16-bit result shows the low part, 58176.
    EXPECT_EQ(fn.NetSetTimeout(36000), static_cast<NetStatus>(648000 & 0xFFFF));
    // Zero selects the default of 60 seconds: 60 * 18 = 1080.
    EXPECT_EQ(fn.NetSetTimeout(0), 1080);
    // A limit of 2 seconds is 36 ticks of the virtual clock, about 1978 ms (less the part of a
    // tick already gone at the start).
    connect();
    plat::test::useVirtualClock(0);
    fn.NetSetTimeout(2);
    std::uint8_t buf[4];
    std::uint16_t got = 0;
    const plat::DWORD start = plat::GetTickCount();
    EXPECT_EQ(fn.NetReceive(conn, buf, 4, &got), NETERR_WENT_AWAY);
    const plat::DWORD waited = plat::GetTickCount() - start;
    // A tick is about 55 ms. The lower bound allows for one tick partly gone (1978 - 55 = 1923),
    // the upper for about two ticks more.
    EXPECT_GE(waited, 1920u);
    EXPECT_LE(waited, 2100u);
    EXPECT_NE(trace().find("No outstanding ECBs - timed out\n"), std::string::npos);
}

// On a virtual clock with real waits the limit is real time for the server: a reply 300 ms late
// is taken within a one-second limit, and the clock has moved no further than real time did.
TEST_F(Spx, OnTheVirtualClockWithRealWaitsALateReplyComesWithinTheLimit) {
    connect();
    // The second argument makes waits take real time, which the other thread needs: its 300 ms are
    // real, and a purely virtual wait could use up the limit before it sends.
    plat::test::useVirtualClock(0, plat::test::Waits::real);
    fn.NetSetTimeout(1);
    std::thread late([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        peer.send("late", 4, 1000);
    });
    const auto start = Clock::now();
    std::uint8_t buf[8];
    std::uint16_t got = 0;
    // Nothing may end the test before the join, so this is an EXPECT.
    EXPECT_EQ(fn.NetReceive(conn, buf, sizeof buf, &got), 0);
    const auto real = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    late.join();
    EXPECT_EQ(got, 4);
    // The cast cuts off part of a millisecond, 300.9 becoming 300, and the 1 makes up for it.
    EXPECT_LE(plat::GetTickCount(), static_cast<plat::DWORD>(real) + 1);
}

// A packet that came before the server closed the connection is read; the close fails the
// receive after it.
TEST_F(Spx, APacketBeforeTheCloseIsReadFirst) {
    connect();
    sendSeq(filled(4, 3), 0);
    peer.shutdown();
    // The packet takes the first listen request, the close the next.
    plat::MSG msg;
    // Both completions are let in before the first receive, so that the close is already known
    // while the packet is still unread. The receive must nevertheless give the packet first.
    plat::PeekMessage(&msg, 0, 0, 0, plat::PM_REMOVE);
    std::uint8_t buf[8] = {};
    std::uint16_t got = 0;
    EXPECT_EQ(fn.NetReceive(conn, buf, sizeof buf, &got), 0);
    EXPECT_EQ(got, 4);
    EXPECT_EQ(buf[0], 3);
    // With the packet gone, the close is next in line and is answered as a lost connection, with
    // the count cleared.
    EXPECT_EQ(fn.NetReceive(conn, buf, sizeof buf, &got), NETERR_WENT_AWAY);
    EXPECT_EQ(got, 0);
}

TEST_F(Spx, AStuckSendOrConnectionIsCancelledBeforeItsBlockIsReused) {
    plat::test::useVirtualClock(0);
    fn.NetSetTimeout(1);
    // The failure is set for one request only, so the connect() further down succeeds without a
    // reset.
    nw::test::setFailure(nw::test::Failure::neverComplete, 1);
    EXPECT_EQ(fn.NetConnect("seqsrv", &conn), 0xFFFF);
    EXPECT_EQ(conn, 0);
    // The connection request that never completed must be gone. If it stayed pending, a later
    // completion would write into a block already used for something else.
    EXPECT_EQ(nw::test::pendingRequests(), 6u) << "only the six listen requests";
    EXPECT_NE(trace().find("SPXEstablishConnection() timed out\n"), std::string::npos);
    connect();
    nw::test::setFailure(nw::test::Failure::neverComplete, 1);
    std::uint16_t sent = 9;
    // The send gives up at the one-second limit and clears its count. Again only the six listen
    // requests may remain afterwards.
    EXPECT_EQ(fn.NetSend(conn, "abcd", 4, &sent), NETERR_WENT_AWAY);
    EXPECT_EQ(sent, 0);
    EXPECT_EQ(nw::test::pendingRequests(), 6u);
    EXPECT_NE(trace().find("timed out - attempt #0 "), std::string::npos);
    // The send request works again.
    EXPECT_EQ(fn.NetSend(conn, "abcd", 4, &sent), 0);
    std::uint8_t got[8];
    // Data gets through to the server on the same connection, so one stuck send has not broken it.
    EXPECT_EQ(peer.receive(got, sizeof got, 1000), 4);
}

TEST_F(Spx, EveryFailingConnectStepAnswers0xFFFFWithItsTrace) {
    using F = nw::test::Failure;
    // Each case names the step made to fail and the trace lines it must leave. A refused
    // connection passes through several levels and leaves three.
    struct Case {
        F failure;
        std::vector<std::string> lines;
    } cases[] = {
        {F::callsInit, {"(IPX)NWCallsInit() failed\n"}},
        {F::defaultConnection, {"(IPX)NWGetDefaultConnectionID() failed\n"}},
        {F::noSuchObject, {"(IPX)NWScanObject - returns NO_SUCH_OBJECT\n"}},
        {F::scanFails, {"(IPX)NWScanObject() failed \n"}},
        {F::readProperty, {"(IPX)NWReadPropertyValue() failed\n"}},
        {F::openSocket, {"(IPX)code = fe\n"}},
        {F::refuseConnection, {"(IPX)SPXEstablishConnection() failed\n", "(IPX)code = ed\n", "(IPX)NetConnect failed\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.failure));
        // Every round ends with NetTerminate, so the library is initialised anew before the next
        // failure is set.
        ASSERT_EQ(fn.NetInitialize("seqsrv", 1, 1), 0);
        nw::test::setFailure(c.failure, 1);
        // A value left from before must not survive a failed connect, or the caller might use it
        // as a connection.
        conn = 7;
        EXPECT_EQ(fn.NetConnect("seqsrv", &conn), 0xFFFF);
        EXPECT_EQ(conn, 0);
        const std::string t = trace();
        // The trace shows the name in upper case between two marks, so "seqsrv" becomes
        // (IPX)SEQSRV(IPX).
        EXPECT_NE(t.find("(IPX)NetConnect: pszServer = (IPX)SEQSRV(IPX)\n"), std::string::npos) << t;
        for (const auto& l : c.lines) EXPECT_NE(t.find(l), std::string::npos) << l << t;
        fn.NetTerminate();
        // Steps that fail late have already set requests going; none may outlive NetTerminate.
        EXPECT_EQ(nw::test::pendingRequests(), 0u);
    }
    // A name not in the bindery, and SPX missing or short of connections.
    ASSERT_EQ(fn.NetInitialize("x", 1, 1), 0);
    // No failure is set here: the name is truly absent, and gives the same trace as the simulated
    // case.
    EXPECT_EQ(fn.NetConnect("nobody", &conn), 0xFFFF);
    EXPECT_NE(trace().find("NWScanObject - returns NO_SUCH_OBJECT"), std::string::npos);
    fn.NetTerminate();
    // These two failures are met in NetInitialize itself, so they are set before it and no connect
    // follows.
    nw::test::setFailure(F::spxAbsent, 1);
    EXPECT_EQ(fn.NetInitialize("x", 1, 1), 0xFFFF);
    EXPECT_NE(trace().find("(IPX)code = 0\n"), std::string::npos);
    fn.NetTerminate();
    nw::test::setFailure(F::fewConnections, 1);
    EXPECT_EQ(fn.NetInitialize("x", 1, 1), 0xFFFF);
}

// The packets sent, dumped for text2pcap as IPX frames, decode as SPX data packets with the
// end-of-message bit, to the bindery's address, numbered from 0.
TEST_F(Spx, TheSentPacketsDecodeAsSpxDataPackets) {
    REQUIRE_TOOL("text2pcap");
    REQUIRE_TOOL("tshark");
    connect();
    // 700 bytes make two packets, 534 and 166. With the request header and the message, four
    // packets are expected.
    Bytes payload(700, 0x42);
    ASSERT_EQ(fn.NetSendRpc(conn, payload.data(), 700, nullptr, 14), 0);
    ASSERT_EQ(fn.NetSendMessage(conn, 1, 0), 0);
    std::string dump;
    int packets = 0;
    for (;;) {
        std::uint8_t raw[600];
        long n = peer.receiveRaw(raw, sizeof raw, 200);
        // A negative result means that nothing more came within 200 ms, which ends the collection.
        if (n < 0) break;
        ++packets;
        for (long i = 0; i < n; ++i) {
            char b[32];
            // Every line of 16 bytes starts with its offset in hex. The offset begins again at
            // 000000 for each packet, which is how text2pcap knows where a new one starts.
            if (i % 16 == 0) std::snprintf(b, sizeof b, "%s%06lx", i ? "\n" : "", i), dump += b;
            std::snprintf(b, sizeof b, " %02x", raw[i]);
            dump += b;
        }
        dump += "\n";
    }
    ASSERT_EQ(packets, 4) << "the header, two pieces of the payload, the message";
    ASSERT_TRUE(testsupport::writeFile(dir.file("packets.txt"), dump));
    // 0x8137 is the Ethernet type for IPX; text2pcap puts a dummy Ethernet header with it before
    // each packet, so that tshark picks the IPX decoder.
    auto made = testsupport::run({"text2pcap", "-q", "-e", "0x8137", dir.file("packets.txt"), dir.file("packets.pcap")});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    // HOME points into the temporary directory, so that personal tshark settings cannot change the
    // output.
    auto shown = testsupport::run({"tshark", "-r", dir.file("packets.pcap"), "-T", "fields", "-E", "separator=,", "-e",
                                   "ipx.packet_type", "-e", "spx.ctl.eom", "-e", "spx.type", "-e", "spx.seq", "-e",
                                   "ipx.dst.net", "-e", "ipx.dst.node", "-e", "ipx.dst.socket"},
                                  {{}, {{"HOME", dir.path()}}, {}, "", 60});
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    char net[16], node[32], socket[16];
    // The address is laid out as 4 bytes of network, 6 of node and 2 of socket, each written the
    // way tshark prints it.
    std::snprintf(net, sizeof net, "0x%02x%02x%02x%02x", address[0], address[1], address[2], address[3]);
    std::snprintf(node, sizeof node, "%02x:%02x:%02x:%02x:%02x:%02x", address[4], address[5], address[6], address[7],
                  address[8], address[9]);
    std::snprintf(socket, sizeof socket, "0x%02x%02x", address[10], address[11]);
    std::string want;
    for (int i = 0; i < packets; ++i)
        want += "0x05,1,0x00," + std::to_string(i) + "," + net + "," + node + "," + socket + "\n";
    std::string got = shown.out;
    // tshark writes the flag as True or 1, and the type in hex or decimal, depending on its version.
    for (std::string::size_type at; (at = got.find(",True,")) != std::string::npos;) got.replace(at, 6, ",1,");
    // The first line has no newline before it, so it needs its own replacement: "5,1," becomes
    // "0x05,1,".
    if (got.rfind("5,", 0) == 0) got.insert(0, "0x0");
    for (std::string::size_type at; (at = got.find("\n5,")) != std::string::npos;) got.replace(at, 3, "\n0x05,");
    EXPECT_EQ(got, want);
}

// krvserver --spx enters its name in upper case, type 0x1003 and its address, and leaves the
// bindery (and its socket) when it stops.
TEST(SpxServer, EntersItselfInTheBinderyAndLeavesItWhenItStops) {
    testsupport::TempDir dir;
    ::mkdir(dir.file("store").c_str(), 0700);
    // Set before the server is started, so that the server and this test look at the same bindery.
    setenv("OMBREL_NETWARE_DIR", dir.path().c_str(), 1);
    {
        testsupport::KrvServerProcess server;
        ASSERT_TRUE(server.startSpx(dir.file("store"), "MixedCase"));
        const std::string bindery = testsupport::readFile(dir.file("bindery"));
        ASSERT_EQ(bindery.rfind("MIXEDCASE 1003 ", 0), 0u) << bindery;
        nw::BYTE address[nw::kAddressSize];
        // The address starts after "MIXEDCASE 1003 ", which is 9 + 1 + 4 + 1 = 15 characters. Each
        // byte is two hex digits, so byte 1 is at 17 and 18.
        for (std::size_t i = 0; i < nw::kAddressSize; ++i)
            address[i] = static_cast<nw::BYTE>(std::stoi(bindery.substr(15 + 2 * i, 2), nullptr, 16));
        struct stat sb{};
        // The socket file is checked while the server runs, so that its absence after the stop
        // means it was removed and not that the path was wrong.
        EXPECT_EQ(::stat(nw::socketPathFor(address).c_str(), &sb), 0);
        EXPECT_TRUE(S_ISSOCK(sb.st_mode));
        server.stop();
        EXPECT_EQ(testsupport::readFile(dir.file("bindery")), "");
        EXPECT_NE(::stat(nw::socketPathFor(address).c_str(), &sb), 0);
    }
    unsetenv("OMBREL_NETWARE_DIR");
}

// krvserver over SPX, packet by packet: the reply header in a packet of its own, read data in
// units of 16386 bytes (30 packets of 534 and one of 366), storage-group records in packets of at
// most 534.
TEST(SpxServer, RepliesTravelInPacketsThatKeepToTheSendUnits) {
    testsupport::KrvSetup setup("tester", testsupport::KrvTransport::spx);
    ASSERT_TRUE(setup.start({}, "20"));
    std::string groups;
    for (int i = 0; i < 20; ++i) groups += "G" + std::to_string(i) + "\n";
    ASSERT_TRUE(testsupport::writeFile(setup.dir.file("store/groups"), groups));
    plat::HINSTANCE lib = plat::LoadLibrary("NETSPX_W.DLL");
    ASSERT_GE(lib, 32);
    NetFunctionTable fn{};
    ASSERT_TRUE(krv::bindNetFunctions(lib, fn));
    ASSERT_EQ(fn.NetInitialize("krvtest", 1, 0), 0);
    NetConnection conn = 0;
    ASSERT_EQ(fn.NetConnect("krvtest", &conn), 0);
    std::uint8_t reply[1024];
    std::uint16_t length = 0, status = 0;
    // One full exchange for requests whose whole answer fits in the reply. It leaves its results
    // in reply, length and status, which the next call overwrites, so values must be taken out in
    // between.
    auto request = [&](std::uint16_t code, const testsupport::Bytes& payload) {
        ASSERT_EQ(fn.NetSendRpc(conn, payload.data(), static_cast<std::uint16_t>(payload.size()), nullptr, code), 0);
        ASSERT_EQ(fn.NetReceiveRpc(conn, reply, sizeof reply, &length, &status), 0);
        ASSERT_EQ(status, 0);
    };
    testsupport::Bytes logon;
    testsupport::putText(logon, "tester", 81);
    request(14, logon);
    // The client number comes low byte first. The top byte is made unsigned before the shift,
    // because 0x80 or more would otherwise run into the sign bit of an int.
    const std::uint32_t client = reply[0] | reply[1] << 8 | reply[2] << 16 | static_cast<std::uint32_t>(reply[3]) << 24;
    testsupport::Bytes create;
    testsupport::putU16(create, 0);
    testsupport::putU16(create, 1);
    testsupport::putText(create, "", 13);
    testsupport::putU32(create, client);
    request(2, create);
    // The handle is two bytes at offset 64 of the reply, low byte first.
    const std::uint16_t handle = static_cast<std::uint16_t>(reply[64] | reply[65] << 8);
    // 20000 bytes written, then read back from the start.
    Bytes data(20000);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i % 251);
    // Reads and writes share this layout of 2 + 2 + 4 + 4 = 12 bytes: handle, count, client and
    // position. The sends below pass that 12 as their length.
    auto io = [&](std::int32_t position) {
        testsupport::Bytes r;
        testsupport::putU16(r, handle);
        testsupport::putU16(r, 20000);
        testsupport::putU32(r, client);
        testsupport::putU32(r, static_cast<std::uint32_t>(position));
        return r;
    };
    ASSERT_EQ(fn.NetSendRpc(conn, io(0).data(), 12, nullptr, 7), 0);
    // The data follows the request without headers of its own, in units of 16386 and 3614 bytes.
    // The server's reply is read only after the last of them.
    for (std::size_t at = 0; at < data.size(); at += 16386) {
        std::uint16_t sent = 0;
        auto n = static_cast<std::uint16_t>(std::min<std::size_t>(16386, data.size() - at));
        ASSERT_EQ(fn.NetSend(conn, data.data() + at, n, &sent), 0);
        ASSERT_EQ(sent, n);
    }
    ASSERT_EQ(fn.NetReceiveRpc(conn, reply, sizeof reply, &length, &status), 0);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(fn.NetSendRpc(conn, io(0).data(), 12, nullptr, 6), 0);
    // A maximum of 0 takes just the reply header. The data that follows is read with plain
    // receives, so that the size of each packet can be seen.
    ASSERT_EQ(fn.NetReceiveRpc(conn, reply, 0, &length, &status), 0);
    ASSERT_EQ(status, 0);
    std::vector<std::uint16_t> sizes;
    Bytes got;
    // A two-byte count comes before the 20000 bytes of data, hence 20002.
    while (got.size() < 20002) {
        std::uint8_t piece[600];
        std::uint16_t n = 0;
        ASSERT_EQ(fn.NetReceive(conn, piece, sizeof piece, &n), 0);
        sizes.push_back(n);
        got.insert(got.end(), piece, piece + n);
    }
    // The first unit is 30 * 534 + 366 = 16386. The second holds the remaining 3616, six full
    // packets and one of 412. Packets are not filled up across the border between units.
    std::vector<std::uint16_t> want(30, 534);
    want.push_back(366);
    want.insert(want.end(), 6, 534);
    want.push_back(3616 - 6 * 534);
    EXPECT_EQ(sizes, want);
    EXPECT_EQ(got[0] | got[1] << 8, 20000);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), got.begin() + 2));
    // The storage groups: the count in the reply, then 720 bytes of records in two packets.
    ASSERT_EQ(fn.NetSendMessage(conn, 1, 0), 0);
    ASSERT_EQ(fn.NetReceiveRpc(conn, reply, sizeof reply, &length, &status), 0);
    ASSERT_EQ(length, 2);
    EXPECT_EQ(reply[0], 20);
    std::uint8_t records[720];
    std::uint16_t n = 0;
    ASSERT_EQ(fn.NetReceive(conn, records, sizeof records, &n), 0);
    // 20 records of 36 bytes make 720, sent as 534 and 186. The split falls inside a record, so
    // the receives have to be joined before a record is read.
    EXPECT_EQ(n, 534);
    ASSERT_EQ(fn.NetReceive(conn, records + 534, sizeof records - 534, &n), 0);
    EXPECT_EQ(n, 186);
    // The last record starts at 19 * 36 = 684, inside the second packet, so it is right only if
    // both pieces were put together without a gap.
    EXPECT_STREQ(reinterpret_cast<const char*>(records + 19 * 36), "G19");
    fn.NetTerminate();
    plat::FreeLibrary(lib);
}

// The KRV client over SPX against krvserver.
TEST(SpxClient, LogsOnRunsTheObjectRoadAndLogsOnAgainOnTheSameLibrary) {
    testsupport::KrvSetup setup("tester", testsupport::KrvTransport::spx);
    ASSERT_TRUE(setup.start({}, "20"));
    std::string groups;
    for (int i = 0; i < 20; ++i) groups += "GROUP" + std::to_string(i) + "\n";
    ASSERT_TRUE(testsupport::writeFile(setup.dir.file("store/groups"), groups));
    // An extra reference keeps the library, and its state, loaded across the log-off.
    plat::HINSTANCE held = plat::LoadLibrary("NETSPX_W.DLL");
    ASSERT_GE(held, 32);
    // The second round runs on whatever state the first log-off left in the library, and must give
    // the same results.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ClientHandle* client = nullptr;
        ASSERT_EQ(KrvClientInit(&client), KRV_SUCCESS);
        char id[KRV_OBJECT_ID_SIZE] = {};
        AccessHandleCell* cell = nullptr;
        ASSERT_EQ(KrvCreateObject(0, 1, "pw", client, id, &cell), KRV_SUCCESS);
        // A 1 MB write in calls of at most 65535 bytes.
        Bytes data(1 << 20);
        // The term i / 997 shifts the pattern as it goes, so that data displaced by a multiple of
        // 256 bytes does not match by chance.
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 13 + i / 997);
        for (std::size_t at = 0; at < data.size();) {
            auto n = static_cast<std::uint16_t>(std::min<std::size_t>(65535, data.size() - at));
            std::uint16_t written = 0;
            ASSERT_EQ(KrvWriteObject(cell, data.data() + at, n, &written), KRV_SUCCESS);
            ASSERT_EQ(written, n);
            at += n;
        }
        std::int32_t pos = -1;
        // Starting at 1000 proves that the read follows the seek and not the end of the write.
        ASSERT_EQ(KrvSeekObject(cell, 1000, 0, &pos), KRV_SUCCESS);
        Bytes back(40000);
        std::uint16_t read = 0;
        ASSERT_EQ(KrvReadObject(cell, back.data(), 40000, &read), KRV_SUCCESS);
        ASSERT_EQ(read, 40000);
        EXPECT_TRUE(std::equal(back.begin(), back.end(), data.begin() + 1000));
        // The pieces that would cross the server's send units end at data offsets 16384 and 32770.
        const std::string t = testsupport::readFile(setup.dir.file("ombr/vadro_wc.log"));
        // The first unit of 16386 includes the two-byte count, so its data ends at 16384. After 30
        // packets 30 * 534 - 2 = 16018 bytes are in, and only 366 are left before the border. The
        // next unit is all data: 16384 + 16386 = 32770, and 32770 - 366 = 32404.
        EXPECT_NE(t.find("ioBufBoundary=16384, bytesReceived=16018, bytesToReadNow=534\nwNumReadBytes=534, should be 366"),
                  std::string::npos);
        EXPECT_NE(t.find("ioBufBoundary=32770, bytesReceived=32404, bytesToReadNow=534\nwNumReadBytes=534, should be 366"),
                  std::string::npos);
        EXPECT_EQ(KrvCloseObject(cell, 0), KRV_SUCCESS);
        ObjectInfo info{};
        EXPECT_EQ(KrvQueryObject(id, &info), KRV_SUCCESS);
        const std::uint32_t size = info.value32;  // a packed field: read by value
        EXPECT_EQ(size, 1u << 20);
        std::uint16_t count = 0;
        StgGroupName* block = nullptr;
        ASSERT_EQ(KrvQueryObjectStgGroupNames(&count, &block), KRV_SUCCESS);
        ASSERT_EQ(count, 20);
        EXPECT_STREQ(block[19].name, "GROUP19");
        // The block of names came from the client library, so it is given back through KrvFree.
        KrvFree(block);
        // The object is deleted with the password it was created with, so the next round starts
        // without it.
        EXPECT_EQ(KrvDeleteObject(id, "pw"), KRV_SUCCESS);
        EXPECT_EQ(KrvClientExit(client), KRV_SUCCESS);
    }
    // This gives up the extra reference, once both rounds have logged off.
    plat::FreeLibrary(held);
}

}  // namespace
