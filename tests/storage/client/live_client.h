// A fixture for the client's tests against a real krvserver (over NETTCP_W on loopback, or the
// transport $OMBREL_TEST_KRV_TRANSPORT names, see tests/support/krvsetup.h): the
// server starts with the test's fault rules, and logOn() logs on through KrvClientInit. Whatever
// a test leaves logged on is logged off at the end.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "krvapi.h"
#include "storage/client/client_state.h"
#include "storage/client/net_state.h"
#include "tests/support/krvsetup.h"

class LiveClient : public ::testing::Test {
protected:
    // Fault rules and wait setting (seconds) of the server started in SetUp.
    virtual std::vector<std::string> faults() const { return {}; }
    virtual std::string waitSeconds() const { return "5"; }

    void SetUp() override { ASSERT_TRUE(setup.start(faults(), waitSeconds())) << "krvserver did not start"; }
    void TearDown() override {
        if (krv::client().loggedOn) KrvClientExit(handle);
        setup.finish();
    }
    void logOn() {
        ASSERT_EQ(KrvClientInit(&handle), KRV_SUCCESS);
        ASSERT_NE(handle, nullptr);
    }
    // The state a log-on that ended, well or not, leaves: nothing held.
    static void expectNothingHeld() {
        EXPECT_FALSE(krv::client().loggedOn);
        EXPECT_FALSE(krv::client().bridgeUp);
        EXPECT_EQ(krv::client().qrbModule, 0);
        EXPECT_FALSE(krv::net().loaded);
        EXPECT_EQ(krv::net().module, 0);
        EXPECT_EQ(krv::client().ioBuffer, nullptr);
        EXPECT_FALSE(krv::tracing());
    }

    testsupport::KrvSetup setup;
    ClientHandle* handle = nullptr;
};
