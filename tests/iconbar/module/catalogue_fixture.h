// A manager with a fresh catalogue: the base of the icon module's catalogue tests.
#pragma once

#include <gtest/gtest.h>

#include "iconbar/catalogue.h"
#include "iconbar/memory.h"
#include "platform/user/testapi.h"

namespace mrvicn::test {

class WithCatalogue : public ::testing::Test {
protected:
    void SetUp() override {
        plat::test::resetUser();
        catalogue = moduleNew<IconCatalogue>(&manager);
        ASSERT_TRUE(catalogue && catalogue->ok());
        manager.catalogue = catalogue;
    }
    void TearDown() override {
        moduleDelete(catalogue);
        manager.catalogue = nullptr;
    }

    IconManagerBase manager;
    IconCatalogue* catalogue = nullptr;
};

}  // namespace mrvicn::test
