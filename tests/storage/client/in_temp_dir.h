// A fixture whose tests run with a fresh temporary directory as the current one, where the
// client writes its trace and log files.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "tests/support/process.h"

class InTempDir : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(getcwd(oldCwd_, sizeof oldCwd_), oldCwd_);
        ASSERT_EQ(chdir(dir.path().c_str()), 0);
    }
    void TearDown() override { ASSERT_EQ(chdir(oldCwd_), 0); }
    std::string read(const std::string& name) const { return testsupport::readFile(dir.file(name)); }

    testsupport::TempDir dir;

private:
    char oldCwd_[4096] = {};
};
