// The NetWare stand-in: the bindery, packets as datagrams with their stamps, the interval marker,
// cancelled requests, sends held until the peer reads, socket paths too long for a socket, and
// the stand-in on the virtual clock: real waits give the peer real time, idle loops reach their
// timers.
#include "platform/netware/netware.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel/clock.h"
#include "platform/user/testapi.h"
#include "platform/user/user.h"
#include "tests/support/process.h"

namespace {

namespace nw = plat::nw;
using nw::BYTE;
using nw::WORD;

class NetWare : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("OMBREL_NETWARE_DIR", dir.path().c_str(), 1);
        nw::test::reset();
        nw::makeServerAddress(address);
        ASSERT_EQ(nw::SpxInitialize(&task, 6, 534, nullptr, nullptr, nullptr, nullptr), nw::kSpxPresent);
    }
    void TearDown() override {
        nw::IpxSpxRelease(task);
        nw::test::reset();
        plat::test::useRealClock();
        unsetenv("OMBREL_NETWARE_DIR");
    }
    // A client connection to a listener at address; the server's side in peer.
    void connect() {
        ASSERT_TRUE(listener.open(address));
        ASSERT_EQ(nw::IpxOpenSocket(task, &socket, 0), 0);
        std::memcpy(header + nw::kOffDestination, address, sizeof address);
        nw::ECB e{};
        e.socket = socket;
        e.fragmentCount = 1;
        e.fragments[0] = {header, 42};
        ASSERT_EQ(nw::SPXEstablishConnection(task, 0, 0, &connection, &e), 0);
        peer = listener.accept(2000);
        ASSERT_TRUE(peer.valid());
        for (int i = 0; i < 100 && e.inUse; ++i) nw::IpxRelinquishControl();
        ASSERT_EQ(e.inUse, 0);
        ASSERT_EQ(e.completionCode, 0);
    }
    // connect(), then one listen request posted (a member, so that it outlives the test's body).
    void connectAndListen() {
        connect();
        listenOn(listen, listenHeader, listenData, sizeof listenData);
    }
    void sendOn(nw::ECB& e, const void* data, WORD n) {
        e = nw::ECB{};
        e.socket = socket;
        e.fragmentCount = 2;
        e.fragments[0] = {header, 42};
        e.fragments[1] = {const_cast<void*>(data), n};
        nw::SpxSendSequencedPacket(task, connection, &e);
    }
    void listenOn(nw::ECB& e, BYTE* h, BYTE* data, WORD n) {
        e = nw::ECB{};
        e.socket = socket;
        e.fragmentCount = 2;
        e.fragments[0] = {h, 42};
        e.fragments[1] = {data, n};
        nw::SpxListenForSequencedPacket(task, &e);
    }

    testsupport::TempDir dir;
    nw::DWORD task = 0;
    BYTE address[nw::kAddressSize] = {};
    BYTE header[42] = {};
    WORD socket = 0;
    WORD connection = 0;
    nw::SpxListener listener;
    nw::SpxPeer peer;
    nw::ECB listen{};
    BYTE listenHeader[42] = {};
    BYTE listenData[16] = {};
};

TEST_F(NetWare, TheBinderyFindsUpperCaseNamesOfTheirTypeWithTheirAddress) {
    ASSERT_TRUE(nw::addBinderyObject("OTHER", nw::kKrvServerType, address));
    BYTE mine[nw::kAddressSize] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    ASSERT_TRUE(nw::addBinderyObject("KRVSRV", 0x0004, address));
    ASSERT_TRUE(nw::addBinderyObject("KRVSRV", nw::kKrvServerType, mine));
    EXPECT_FALSE(nw::addBinderyObject("TWO WORDS", nw::kKrvServerType, mine));
    nw::DWORD id = 0xFFFFFFFFu;
    char name[48];
    WORD type = 0;
    BYTE has = 0, flags = 0, security = 0;
    EXPECT_EQ(nw::NWScanObject(1, "krvsrv", nw::kKrvServerType, &id, name, &type, &has, &flags, &security),
              nw::kNoSuchObject);
    id = 0xFFFFFFFFu;
    ASSERT_EQ(nw::NWScanObject(1, "KRVSRV", nw::kKrvServerType, &id, name, &type, &has, &flags, &security), 0);
    EXPECT_STREQ(name, "KRVSRV");
    EXPECT_EQ(type, nw::kKrvServerType);
    BYTE value[128];
    BYTE more = 1, pflags = 1;
    ASSERT_EQ(nw::NWReadPropertyValue(1, name, type, "NET_ADDRESS", 1, value, &more, &pflags), 0);
    EXPECT_EQ(std::memcmp(value, mine, sizeof mine), 0);
    EXPECT_EQ(value[12], 0);
    EXPECT_NE(nw::NWReadPropertyValue(1, name, type, "NET_ADDRESS", 2, value, &more, &pflags), 0);
    // Entering a name again replaces its entry.
    ASSERT_TRUE(nw::addBinderyObject("KRVSRV", nw::kKrvServerType, address));
    ASSERT_EQ(nw::NWReadPropertyValue(1, name, type, "NET_ADDRESS", 1, value, &more, &pflags), 0);
    EXPECT_EQ(std::memcmp(value, address, sizeof address), 0);
    ASSERT_TRUE(nw::removeBinderyObject("KRVSRV", nw::kKrvServerType));
    id = 0xFFFFFFFFu;
    EXPECT_EQ(nw::NWScanObject(1, "KRVSRV", nw::kKrvServerType, &id, name, &type, &has, &flags, &security),
              nw::kNoSuchObject);
}

TEST_F(NetWare, EveryPacketIsOneDatagramStampedWithLengthAndSequence) {
    connect();
    const char* texts[] = {"a", "twenty bytes of text", ""};
    nw::ECB e{};
    for (const char* t : texts) {
        sendOn(e, t, static_cast<WORD>(std::strlen(t)));
        ASSERT_EQ(e.inUse, 0);
        ASSERT_EQ(e.completionCode, 0);
    }
    for (WORD i = 0; i < 3; ++i) {
        BYTE got[600];
        long n = peer.receiveRaw(got, sizeof got, 1000);
        ASSERT_EQ(n, static_cast<long>(42 + std::strlen(texts[i])));
        EXPECT_EQ(got[2] << 8 | got[3], n);
        EXPECT_EQ(got[36] << 8 | got[37], i);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(got) + 42, static_cast<std::size_t>(n - 42)), texts[i]);
    }
    // A packet past 534 data bytes is refused.
    std::vector<BYTE> big(535);
    sendOn(e, big.data(), 535);
    EXPECT_EQ(e.completionCode, nw::kBadPacket);
}

TEST_F(NetWare, ListensCompleteInOrderFromTheMessageLoopAndShortOnesDropTheRest) {
    connect();
    BYTE h1[42], h2[42], d1[4], d2[600];
    nw::ECB l1, l2;
    listenOn(l1, h1, d1, sizeof d1);
    listenOn(l2, h2, d2, sizeof d2);
    EXPECT_NE(l1.inUse, 0);
    ASSERT_EQ(peer.send("0123456789", 10, 1000), 1);
    ASSERT_EQ(peer.send("next", 4, 1000), 1);
    plat::MSG msg;
    plat::PeekMessage(&msg, 0, 0, 0, plat::PM_REMOVE);
    ASSERT_EQ(l1.inUse, 0);
    ASSERT_EQ(l2.inUse, 0);
    EXPECT_EQ(l1.received, 46) << "the first 4 data bytes; the rest of the datagram is dropped";
    EXPECT_EQ(std::memcmp(d1, "0123", 4), 0);
    EXPECT_EQ(h1[2] << 8 | h1[3], 52);
    EXPECT_EQ(l2.received, 46);
    EXPECT_EQ(std::memcmp(d2, "next", 4), 0);
    EXPECT_EQ(h2[36] << 8 | h2[37], 1);
    // The peer leaving completes a listen with a failure.
    listenOn(l1, h1, d1, sizeof d1);
    peer.shutdown();
    nw::IpxRelinquishControl();
    EXPECT_EQ(l1.inUse, 0);
    EXPECT_EQ(l1.completionCode, nw::kConnectionFailed);
}

TEST_F(NetWare, TheIntervalMarkerCounts18Point2TicksASecondAndWraps) {
    plat::test::useVirtualClock(0);
    nw::test::setIntervalMarker(0xFFFE);
    plat::test::advanceClock(55);  // one tick is 54.9 ms
    EXPECT_EQ(nw::IpxGetIntervalMarker(task), 0xFFFF);
    plat::test::advanceClock(55);
    EXPECT_EQ(nw::IpxGetIntervalMarker(task), 0);
    nw::test::setIntervalMarker(0);
    plat::test::advanceClock(10000);
    EXPECT_EQ(nw::IpxGetIntervalMarker(task), 182);
    for (int i = 0; i < 100; ++i) plat::test::advanceClock(10), nw::IpxGetIntervalMarker(task);
    EXPECT_EQ(nw::IpxGetIntervalMarker(task), 200) << "no fraction lost between calls";
}

TEST_F(NetWare, PendingRequestsCanBeCancelled) {
    connect();
    BYTE h[42], d[16];
    nw::ECB l;
    listenOn(l, h, d, sizeof d);
    ASSERT_NE(l.inUse, 0);
    EXPECT_EQ(nw::IpxCancelEvent(task, &l), 0);
    EXPECT_EQ(l.inUse, 0);
    EXPECT_EQ(l.completionCode, nw::kCancelled);
    EXPECT_EQ(nw::IpxCancelEvent(task, &l), nw::kCannotCancel);
    nw::test::setFailure(nw::test::Failure::neverComplete, 1);
    nw::ECB s;
    sendOn(s, "x", 1);
    for (int i = 0; i < 10; ++i) nw::IpxRelinquishControl();
    ASSERT_NE(s.inUse, 0);
    EXPECT_EQ(nw::IpxCancelEvent(task, &s), 0);
    EXPECT_EQ(s.completionCode, nw::kCancelled);
    EXPECT_EQ(nw::test::pendingRequests(), 0u);
}

TEST_F(NetWare, ASendHeldAtEagainCompletesOnceThePeerReads) {
    connect();
    std::vector<BYTE> data(534, 0x5A);
    std::vector<nw::ECB> sends(2000);
    std::size_t n = 0;
    for (; n < sends.size(); ++n) {
        sendOn(sends[n], data.data(), 534);
        if (sends[n].inUse) break;
    }
    ASSERT_LT(n, sends.size()) << "the socket never filled";
    for (int i = 0; i < 5; ++i) nw::IpxRelinquishControl();
    EXPECT_NE(sends[n].inUse, 0) << "held while nobody reads";
    BYTE got[600];
    for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(peer.receive(got, sizeof got, 1000), 534) << i;
    for (int i = 0; i < 100 && sends[n].inUse; ++i) nw::IpxRelinquishControl();
    EXPECT_EQ(sends[n].inUse, 0);
    EXPECT_EQ(sends[n].completionCode, 0);
    EXPECT_EQ(peer.receive(got, sizeof got, 1000), 534) << "the held packet went out";
}

// A peer may be another process: on a virtual clock with real waits, a pass that finds nothing
// spends its millisecond in real time before counting it, and a packet already there costs no
// time at all.
TEST_F(NetWare, OnTheVirtualClockWithRealWaitsRelinquishingGivesThePeerRealTime) {
    connectAndListen();
    plat::test::useVirtualClock(0, plat::test::Waits::real);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 50; ++i) nw::IpxRelinquishControl();
    EXPECT_EQ(plat::GetTickCount(), 50u);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
    ASSERT_EQ(peer.send("x", 1, 1000), 1);
    nw::IpxRelinquishControl();
    EXPECT_EQ(listen.inUse, 0);
    EXPECT_EQ(plat::GetTickCount(), 50u) << "the packet was there";
}

void onTick(plat::HWND, plat::UINT, plat::UINT, plat::DWORD) {}

// Posted listen requests wait for packets that may never come: an idle loop on the virtual clock
// moves on to its timer instead of waiting for them in real time.
TEST_F(NetWare, AnIdleLoopReachesItsTimerWhileListensArePosted) {
    connectAndListen();
    plat::test::useVirtualClock(1000);
    const plat::UINT timer = plat::SetTimer(0, 0, 1000, onTick);
    ASSERT_NE(timer, 0u);
    // Bounds the test should the loop keep waiting: some two seconds of real looks, then a message.
    int looks = 0;
    const unsigned guard = plat::AddMessageLoopHook([&] {
        if (++looks == 2000) plat::PostMessage(0, plat::WM_USER, 0, 0);
        return false;
    });
    plat::MSG m;
    EXPECT_EQ(plat::GetMessage(&m, 0, 0, 0), 1);
    EXPECT_EQ(m.message, plat::WM_TIMER);
    EXPECT_EQ(plat::GetTickCount(), 2000u);
    EXPECT_NE(listen.inUse, 0);
    plat::RemoveMessageLoopHook(guard);
    plat::KillTimer(0, timer);
    plat::PeekMessage(&m, 0, 0, 0, plat::PM_REMOVE);
}

// Resetting the user layer drops every loop hook; the next task entered hooks the stand-in in again.
TEST_F(NetWare, TheNextTaskHooksTheLoopAgainAfterAReset) {
    connectAndListen();
    plat::test::resetUser();
    nw::DWORD second = 0;
    ASSERT_EQ(nw::SpxInitialize(&second, 6, 534, nullptr, nullptr, nullptr, nullptr), nw::kSpxPresent);
    ASSERT_EQ(peer.send("x", 1, 1000), 1);
    plat::MSG m;
    plat::PeekMessage(&m, 0, 0, 0, plat::PM_REMOVE);
    EXPECT_EQ(listen.inUse, 0) << "the loop took the packet in";
    nw::IpxSpxRelease(second);
}

TEST_F(NetWare, SocketPathsOver107BytesAreRefused) {
    const std::string deep = dir.file(std::string(100, 'd'));
    setenv("OMBREL_NETWARE_DIR", deep.c_str(), 1);
    ASSERT_GT(nw::socketPathFor(address).size(), 107u);
    EXPECT_FALSE(listener.open(address));
    EXPECT_EQ(errno, ENAMETOOLONG);
    ASSERT_EQ(nw::IpxOpenSocket(task, &socket, 0), 0);
    std::memcpy(header + nw::kOffDestination, address, sizeof address);
    nw::ECB e{};
    e.socket = socket;
    e.fragmentCount = 1;
    e.fragments[0] = {header, 42};
    EXPECT_NE(nw::SPXEstablishConnection(task, 0, 0, &connection, &e), 0);
    // Nobody listening at a short path is refused as well.
    setenv("OMBREL_NETWARE_DIR", dir.path().c_str(), 1);
    EXPECT_NE(nw::SPXEstablishConnection(task, 0, 0, &connection, &e), 0);
}

}  // namespace
