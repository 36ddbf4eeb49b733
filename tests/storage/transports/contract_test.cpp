// What every transport library owes the client, checked on each one that is built: the 13 entry
// points bound by name, and after NetTerminate a non-zero answer from every call that needs the
// transport, without touching a socket, file or memory of the old state (the client terminates
// the transport after a failed request but stays logged on, so later requests do reach it).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "krvnet.h"
#include "platform/kernel/module.h"
#include "storage/client/net_state.h"
#include "tests/support/process.h"

namespace {

class TransportContract : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        // NETNUL_W, which only the tests build, lives apart from the deliverables.
        if (std::string(GetParam()) == "NETNUL_W.DLL") plat::setLibraryDirectory(OMBREL_TEST_TRANSPORT_DIR);
        if (plat::libraryPathFor(GetParam()).empty()) GTEST_SKIP() << GetParam() << " is not built yet";
        lib = plat::LoadLibrary(GetParam());
        ASSERT_GE(lib, 32);
        ASSERT_TRUE(krv::bindNetFunctions(lib, fn)) << "a transport must export all 13 entry points";
    }
    void TearDown() override {
        if (lib >= 32) plat::FreeLibrary(lib);
        plat::setLibraryDirectory("");
    }
    plat::HINSTANCE lib = 0;
    NetFunctionTable fn{};
    testsupport::TempDir dir;
};

TEST_P(TransportContract, EveryCallAfterTerminateAnswersNonZeroAndTouchesNothing) {
    // Initialised towards a target that is not there, then terminated, as after a failed request.
    fn.NetInitialize(dir.file("nothing-here").c_str(), 1, 0);
    NetConnection conn = 0;
    fn.NetConnect(dir.file("nothing-here").c_str(), &conn);
    fn.NetTerminate();
    EXPECT_EQ(fn.NetTerminate(), fn.NetTerminate()) << "terminating twice is harmless";

    // A descriptor opened now may reuse the number of whatever the transport had open; calls with
    // that number must leave it alone.
    int fd = open(dir.file("bystander").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const NetConnection handles[] = {conn, static_cast<NetConnection>(fd)};
    for (NetConnection c : handles) {
        SCOPED_TRACE(c);
        std::uint8_t buf[64] = {1, 2, 3, 4};
        std::uint16_t n = 0, status = 0, message = 0, avail = 0;
        EXPECT_NE(fn.NetSend(c, buf, 4, &n), 0);
        EXPECT_NE(fn.NetReceive(c, buf, sizeof buf, &n), 0);
        EXPECT_NE(fn.NetSendRpc(c, buf, 4, &n, 3), 0);
        EXPECT_NE(fn.NetReceiveRpc(c, buf, sizeof buf, &n, &status), 0);
        EXPECT_NE(fn.NetSendMessage(c, 1, 0), 0);
        EXPECT_NE(fn.NetReceiveMessage(c, &message, 0), 0);
        EXPECT_EQ(message, 0);
        EXPECT_NE(fn.NetCheckDataAvail(c, &avail), 0);
        EXPECT_EQ(avail, 0);
        EXPECT_NE(fn.NetClose(c), 0);
        EXPECT_NE(fn.NetConnect("localhost", &conn), 0);
        fn.NetSetTimeout(30);
        fn.LogTrace("after terminate\n");
    }
    EXPECT_NE(fcntl(fd, F_GETFD), -1) << "a call after NetTerminate closed a descriptor it did not own";
    EXPECT_EQ(write(fd, "x", 1), 1);
    close(fd);
}

INSTANTIATE_TEST_SUITE_P(AllTransports, TransportContract,
                         ::testing::Values("NETNUL_W.DLL", "NETTCP_W.DLL", "NETFIL_W.DLL", "NETSPX_W.DLL", "NETPIP_W.DLL"),
                         [](const auto& info) { return std::string(info.param).substr(0, 8); });

}  // namespace
