// Log-on and log-off against krvserver over TCP: the configuration, the transport and the bridge
// bound by name, the server's refusals and faults, and what every ending leaves behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "platform/kernel/memory.h"
#include "tests/storage/client/live_client.h"

namespace {

using Clock = std::chrono::steady_clock;

TEST_F(LiveClient, LogsOnAndOffOverTcpWithBothTraces) {
    logOn();
    EXPECT_NE(handle->clientId, 0u);
    EXPECT_EQ(krv::client().clientId, handle->clientId);
    EXPECT_EQ(krv::client().transportType, TRANSPORT_TCPIP);
    EXPECT_STREQ(krv::client().transportName, "NETTCP_W.DLL");
    EXPECT_TRUE(krv::client().bridgeUp);
    EXPECT_EQ(KrvClientExit(handle), KRV_SUCCESS);
    expectNothingHeld();
    std::string rpc = testsupport::readFile(setup.dir.file("krvrpc.log"));
    EXPECT_EQ(rpc.rfind("KRV RPC Trace Log File.\n", 0), 0u) << rpc;
    EXPECT_NE(rpc.find("NetTransport = TCP/IP\n"), std::string::npos) << rpc;
    std::string tcp = testsupport::readFile(setup.dir.file("TCPIP.log"));
    EXPECT_EQ(tcp.rfind("TCP/IP::OPEN LOG FILE -- vadro_wc.log, rc=0\n", 0), 0u) << tcp;
    EXPECT_NE(tcp.find("TCP/IP::connect() <OK>, rc=0\n"), std::string::npos) << tcp;
    EXPECT_NE(tcp.find("@KrvClientExit()\n"), std::string::npos) << "the client's lines reach LogTrace";

    EXPECT_EQ(KrvClientExit(nullptr), KRV_INVALID_CLIENT);
    logOn();  // a new log-on after a log-off
}

// The trace files are opened without following a link: a link planted under either name leaves
// its target alone (the client's lines still reach the transport's trace), and a file they make
// is the user's alone. An old trace is emptied.
TEST_F(LiveClient, TraceFilesDoNotFollowAPlantedLink) {
    for (const char* planted : {"krvrpc.log", "TCPIP.log"}) {
        SCOPED_TRACE(planted);
        const std::string target = setup.dir.file(std::string("precious-") + planted);
        ASSERT_TRUE(testsupport::writeFile(target, "keep me\n"));
        for (const char* name : {"krvrpc.log", "TCPIP.log"}) ::unlink(setup.dir.file(name).c_str());
        ASSERT_EQ(::symlink(target.c_str(), setup.dir.file(planted).c_str()), 0);
        const char* other = std::string(planted) == "krvrpc.log" ? "TCPIP.log" : "krvrpc.log";
        ASSERT_TRUE(testsupport::writeFile(setup.dir.file(other), std::string(5000, '~')));
        logOn();
        ASSERT_EQ(KrvClientExit(handle), KRV_SUCCESS);
        EXPECT_EQ(testsupport::readFile(target), "keep me\n");
        struct stat sb{};
        ASSERT_EQ(::lstat(setup.dir.file(planted).c_str(), &sb), 0);
        EXPECT_TRUE(S_ISLNK(sb.st_mode));
        const std::string kept = testsupport::readFile(setup.dir.file(other));
        EXPECT_EQ(kept.find('~'), std::string::npos) << "an old trace is emptied";
        EXPECT_NE(kept.find("@KrvClientExit()"), std::string::npos) << kept.substr(0, 200);
        for (const char* name : {"krvrpc.log", "TCPIP.log"}) ::unlink(setup.dir.file(name).c_str());
    }
    // Made afresh: readable and writable by the user alone.
    logOn();
    ASSERT_EQ(KrvClientExit(handle), KRV_SUCCESS);
    for (const char* name : {"krvrpc.log", "TCPIP.log"}) {
        struct stat sb{};
        ASSERT_EQ(::lstat(setup.dir.file(name).c_str(), &sb), 0) << name;
        EXPECT_TRUE(S_ISREG(sb.st_mode)) << name;
        EXPECT_EQ(sb.st_mode & 0777, 0600u) << name;
    }
}

TEST_F(LiveClient, ConfigurationFaultsRefuseTheLogOnAndHoldNothing) {
    struct Case {
        const char* name;
        const char* key;
        const char* value;  // null: the key is removed
        std::uint16_t status;
    } cases[] = {
        {"no connect name", "CONNECT_NAME", nullptr, KRV_CONFIG_ERROR},
        {"empty connect name", "CONNECT_NAME", "", KRV_CONFIG_ERROR},
        {"no transport", "DLL_NAME", nullptr, KRV_CONFIG_ERROR},
        // Longer than the client keeps: refused rather than cut into another library's name.
        {"transport name too long", "DLL_NAME", "nettcp_w_spare", KRV_CONFIG_ERROR},
        {"transport name too long with .dll", "DLL_NAME", "nettcp_w_spare.dll", KRV_CONFIG_ERROR},
        {"trace number too long", "SERVER_TYPE", "0000000000000001", KRV_CONFIG_ERROR},
        {"wait too long", "TIME_OUT", "0000000030", KRV_CONFIG_ERROR},
        {"transport not there", "DLL_NAME", "MYNET", KRV_INIT_FAILED},
        {"host unknown", "CONNECT_NAME", "no-such-host.invalid", NETWORK_FAILURE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(setup.resetIni());
        ASSERT_TRUE(setup.setIni(c.key, c.value));
        ClientHandle* h = reinterpret_cast<ClientHandle*>(1);
        EXPECT_EQ(KrvClientInit(&h), c.status);
        EXPECT_EQ(h, reinterpret_cast<ClientHandle*>(1)) << "no handle on failure";
        expectNothingHeld();
    }
    // The names the client accepts: with and without the ending, in any case.
    ASSERT_TRUE(setup.resetIni());
    for (const char* name : {"NETTCP_W.DLL", "nettcp_w.dll", "NetTcp_W"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(setup.setIni("DLL_NAME", name));
        logOn();
        EXPECT_EQ(KrvClientExit(handle), KRV_SUCCESS);
    }
}

TEST_F(LiveClient, AMissingConfigurationFileIsAConfigurationError) {
    ASSERT_EQ(unlink(setup.dir.file("krvclint.ini").c_str()), 0);
    std::string oldPath = getenv("PATH");
    setenv("PATH", setup.dir.file("sys").c_str(), 1);
    ClientHandle* h = nullptr;
    EXPECT_EQ(KrvClientInit(&h), KRV_CONFIG_ERROR);
    setenv("PATH", oldPath.c_str(), 1);
    // Found in the Windows directory next.
    ASSERT_TRUE(testsupport::writeFile(setup.dir.file("win/krvclint.ini"),
                                       "[server]\nCONNECT_NAME=localhost\nDLL_NAME=nettcp_w\n"));
    logOn();
}

TEST_F(LiveClient, TheBridgeMustKnowTheUser) {
    plat::tabrix::setUserName(std::nullopt);
    ClientHandle* h = nullptr;
    EXPECT_EQ(KrvClientInit(&h), KRV_INIT_FAILED);
    expectNothingHeld();
    plat::tabrix::injectFailure("TabrixInit", 1);
    plat::tabrix::setUserName("tester");
    EXPECT_EQ(KrvClientInit(&h), KRV_INIT_FAILED);
    expectNothingHeld();
    logOn();
}

// Log-on against a server that misbehaves in one way.
struct LogonFault {
    const char* rule;
    std::uint16_t status;
};
class LogonFaults : public LiveClient, public ::testing::WithParamInterface<LogonFault> {
protected:
    std::vector<std::string> faults() const override { return {GetParam().rule}; }
    std::string waitSeconds() const override { return "1"; }
};

TEST_P(LogonFaults, AnswerTheirStatusWithinTheWaitAndHoldNothing) {
    auto start = Clock::now();
    ClientHandle* h = nullptr;
    EXPECT_EQ(KrvClientInit(&h), GetParam().status);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(4)) << "no wait past the transport's limit";
    if (GetParam().status == KRV_SUCCESS) {
        EXPECT_EQ(KrvClientExit(h), KRV_SUCCESS);
    } else {
        EXPECT_EQ(h, nullptr);
        if (h) KrvClientExit(h);  // a log-on that should have failed does not outlive the test
    }
    expectNothingHeld();
}

INSTANTIATE_TEST_SUITE_P(
    Server, LogonFaults,
    ::testing::Values(LogonFault{"14:status=0xF05F", KRV_CLIENT_ID_FAILED},  // refused: passed on
                      LogonFault{"14:status=0xF003", SER_BUSY},               // busy: the client's own
                      LogonFault{"14:drop", SERVER_WENT_AWAY},                // closed in the header
                      LogonFault{"14:delay=5000", SERVER_WENT_AWAY},          // silent past the wait
                      LogonFault{"14:lie", SERVER_WENT_AWAY},                 // announces more than comes
                      LogonFault{"14:split", KRV_SUCCESS},                    // a byte at a time
                      // An accepting reply of any length but its 85 bytes is not this reply.
                      LogonFault{"14:long", NETWORK_FAILURE}, LogonFault{"14:short", NETWORK_FAILURE},
                      LogonFault{"14:size=84", NETWORK_FAILURE}, LogonFault{"14:size=86", NETWORK_FAILURE}),
    [](const auto& info) {
        std::string n = info.param.rule;
        for (char& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

// Log-off whose exchange fails: the log-on ends all the same and nothing reaches the old transport.
struct LogoffFault {
    const char* rule;
    std::uint16_t status;
};
class LogoffFaults : public LiveClient, public ::testing::WithParamInterface<LogoffFault> {
protected:
    std::vector<std::string> faults() const override { return {GetParam().rule}; }
    std::string waitSeconds() const override { return "1"; }
};

TEST_P(LogoffFaults, EndTheLogOnWhateverTheServerDoes) {
    logOn();
    EXPECT_EQ(KrvClientExit(handle), GetParam().status);
    expectNothingHeld();
    AccessHandleCell* cell = nullptr;
    EXPECT_EQ(KrvOpenObject("x", "", 1, 1, handle, &cell), KRV_NOT_LOGGED_ON);
    logOn();
}

INSTANTIATE_TEST_SUITE_P(Server, LogoffFaults,
                         ::testing::Values(LogoffFault{"15:status=0xF043", KRV_SERVER_ERROR},
                                           LogoffFault{"15:drop", SERVER_WENT_AWAY},
                                           LogoffFault{"15:delay=5000", SERVER_WENT_AWAY}));

TEST_F(LiveClient, MemoryRunningOutAtLogOnLeavesNothingBehind) {
    // How many allocations one log-on makes; each of the client's own late ones is failed in turn.
    long before = plat::allocationCount();
    logOn();
    long made = plat::allocationCount() - before;
    ASSERT_EQ(KrvClientExit(handle), KRV_SUCCESS);
    ASSERT_GE(made, 2);
    for (long nth : {made, made - 1}) {
        SCOPED_TRACE(nth);
        plat::failAllocation(nth);
        ClientHandle* h = nullptr;
        EXPECT_EQ(KrvClientInit(&h), KRV_NO_MEMORY);
        plat::failAllocation(0);
        EXPECT_EQ(h, nullptr);
        expectNothingHeld();
    }
    logOn();
}

TEST_F(LiveClient, ASecondLogOnDoesNotReplaceTheFirst) {
    logOn();
    ClientHandle* second = nullptr;
    EXPECT_EQ(KrvClientInit(&second), KRV_INIT_FAILED);
    EXPECT_EQ(second, nullptr);
    EXPECT_TRUE(krv::client().loggedOn);
    ClientHandle stranger{};
    EXPECT_EQ(KrvClientExit(&stranger), KRV_INVALID_CLIENT) << "only the block the log-on gave is freed";
}

}  // namespace
