// The RPC trace and the mapping of transport failures.
#include "storage/client/net_state.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "krvapi.h"
#include "tests/storage/client/fake_transport.h"
#include "tests/storage/client/in_temp_dir.h"

namespace {

namespace ft = faketransport;

// Gives each test a fresh directory and the fake transport, whose record ft::st() shows the lines
// logged and the terminate calls.
class NetState : public InTempDir {
protected:
    void SetUp() override {
        InTempDir::SetUp();
        ft::install();
    }
    void TearDown() override {
        // The trace stops while the directory still exists, and the shared net state goes back to
        // its defaults so that the fake does not stay loaded for a later test.
        krv::traceStop();
        krv::net() = krv::NetState{};
        InTempDir::TearDown();
    }
    std::string traceFile() const { return read("krvrpc.log"); }
};

TEST_F(NetState, HandleNetErrorMapsTracesAndTerminates) {
    struct Row {
        std::uint16_t net, krv;
        const char* line;
    } rows[] = {
        {NETERR_BUSY, SER_BUSY, "handleNetError: SER_BUSY\n"},
        {NETERR_WENT_AWAY, SERVER_WENT_AWAY, "handleNetError: SERVER_WENT_AWAY\n"},
        {NETERR_NOT_ACCESS, SERVER_NOT_ACCESS, "handleNetError: SERVER_NOT_ACCESS\n"},
        {1, NETWORK_FAILURE, "handleNetError: NETWORK_FAILURE\n"},
        {NETWORK_FAILURE, NETWORK_FAILURE, "handleNetError: NETWORK_FAILURE\n"},
        {0xFFFF, NETWORK_FAILURE, "handleNetError: NETWORK_FAILURE\n"},
    };
    krv::traceStart();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.line);
        // The record is shared by all rows: without this the second row would see the first one's
        // lines too, and a terminate count of 2.
        ft::st().logged.clear();
        ft::st().terminated = 0;
        EXPECT_EQ(krv::handleNetError(row.net), row.krv);
        EXPECT_EQ(ft::st().logged, std::string("@handleNetError()\n") + row.line);
        EXPECT_EQ(ft::st().terminated, 1);
    }
    // Read while the trace is still open, so lines must reach the file as they are traced; rfind
    // from 0 matches at the very start only.
    EXPECT_EQ(traceFile().rfind("KRV RPC Trace Log File.\n@handleNetError()\nhandleNetError: SER_BUSY\n", 0), 0u);
}

TEST_F(NetState, NoTransportLoadedMeansNoTerminateAndNoTrace) {
    krv::traceStart();
    // Cleared after the trace has started, so the header is in the file. From here
    // handleNetError's lines reach neither place, while fileTrace needs no transport.
    krv::net().loaded = false;
    EXPECT_EQ(krv::handleNetError(NETERR_BUSY), SER_BUSY);
    EXPECT_EQ(ft::st().terminated, 0);
    EXPECT_EQ(traceFile(), "KRV RPC Trace Log File.\n");
    krv::fileTrace("to the file only\n");
    EXPECT_EQ(traceFile(), "KRV RPC Trace Log File.\nto the file only\n");
    EXPECT_EQ(ft::st().logged, "");
}

TEST_F(NetState, TracingOffWritesNothingAnywhere) {
    krv::trace("a\n");
    krv::fileTrace("b\n");
    krv::tracef("%u\n", 5u);
    EXPECT_EQ(ft::st().logged, "");
    EXPECT_FALSE(krv::tracing());
}

TEST_F(NetState, FormattedLinesAreCutAt128Bytes) {
    krv::traceStart();
    std::string longText(300, 'x');
    krv::tracef("%s", longText.c_str());
    // The limit of 128 counts the terminating zero, so 127 of the 300 characters are left.
    EXPECT_EQ(ft::st().logged, std::string(127, 'x'));
}

TEST_F(NetState, TracingGoesOnWhenTheFileCannotBeOpened) {
    // TearDown goes back by the saved path, so leaving the temporary directory here does no harm.
    ASSERT_EQ(chdir("/proc"), 0);  // no file can be created here
    krv::traceStart();
    krv::trace("still traced\n");
    EXPECT_EQ(ft::st().logged, "still traced\n");
}

// Needs neither directory nor fake transport, hence the plain TEST.
TEST(NetBinding, AllThirteenNamesInTableOrder) {
    const char* want[] = {"NETCHECKDATAAVAIL", "NETCLOSE",      "NETCONNECT",     "NETINITIALIZE", "NETRECEIVE",
                          "NETRECEIVEMESSAGE", "NETRECEIVERPC", "NETSEND",        "NETSENDMESSAGE", "NETSENDRPC",
                          "NETTERMINATE",      "NETSETTIMEOUT", "LOGTRACE"};
    for (int i = 0; i < NET_FUNCTION_COUNT; ++i) EXPECT_STREQ(krv::kNetFunctionNames[i], want[i]);
    NetFunctionTable t{};
    EXPECT_FALSE(krv::bindNetFunctions(0, t));  // no such module
    // LogTrace is the last name in the table, and a failed bind leaves it null.
    EXPECT_EQ(t.LogTrace, nullptr);
}

}  // namespace
