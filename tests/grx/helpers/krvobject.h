// A fixture for the toolkit's tests on KRV objects: tools/krvserver on loopback with the test's
// fault rules, the real client library loaded by name (as the object stream loads it) and logged
// on over NETTCP_W, and a record naming one object for reading and writing, created when missing.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "krvapi.h"
#include "platform/kernel/module.h"
#include "grx.h"
#include "tests/support/krvsetup.h"

class KrvObjectFixture : public ::testing::Test {
protected:
    virtual std::vector<std::string> faults() const { return {}; }
    void SetUp() override {
        ASSERT_TRUE(setup.start(faults())) << "krvserver did not start";
        module = plat::LoadLibrary("KRVAPI_W.DLL");
        ASSERT_GE(module, 32);
        init = reinterpret_cast<decltype(init)>(plat::GetProcAddress(module, "KRVCLIENTINIT"));
        exit = reinterpret_cast<decltype(exit)>(plat::GetProcAddress(module, "KRVCLIENTEXIT"));
        close = reinterpret_cast<decltype(close)>(plat::GetProcAddress(module, "KRVCLOSEOBJECT"));
        ASSERT_TRUE(init && exit && close);
        ASSERT_EQ(init(&client), KRV_SUCCESS);
        std::snprintf(record.password, sizeof record.password, "secret");
        record.clientHandle = client;
        record.accessMode = KRV_MODE_READ_WRITE;
        record.priority = 1;
        record.createOpenFlag = 1;
    }
    void TearDown() override {
        if (client) exit(client);
        if (module >= 32) plat::FreeLibrary(module);
        setup.finish();
    }

    testsupport::KrvSetup setup;
    std::uint16_t module = 0;
    decltype(&::KrvClientInit) init = nullptr;
    decltype(&::KrvClientExit) exit = nullptr;
    decltype(&::KrvCloseObject) close = nullptr;
    ClientHandle* client = nullptr;
    KrvObjectRecord record{};
    ImageNameDescriptor descriptor{IMAGE_NAME_KRV_OBJECT, &record};
};
