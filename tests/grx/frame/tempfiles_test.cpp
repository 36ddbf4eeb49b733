#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "platform/kernel/files.h"
#include "source/grx/frame/tempfiles.h"
#include "tests/support/process.h"

namespace {

using testsupport::TempDir;

bool exists(const std::string& p) { return std::filesystem::exists(p); }

// Loading the library runs its entry, which cleans the swap directory. A test binary has loaded
// it already, so the load happens in a child process started with the wanted environment.
testsupport::RunResult loadLibraryWith(const testsupport::RunOptions& options) {
    return testsupport::run({testsupport::buildProgram("grx_load_probe")}, options);
}

TEST(StaleSwapFiles, RemovedFromTempAtLoadUnlessLive) {
    TempDir dir;
    for (const char* n : {"GRX_0.$$$", "GRX_17.$$$", "GRX_A.TXT", "GRX_5.$$$"})
        ASSERT_TRUE(testsupport::writeFile(dir.file(n), "stale"));
    plat::LiveMark live;  // this process stands for another live user of GRX_5.$$$
    ASSERT_TRUE(live.acquire(dir.file("GRX_5.$$$")));
    // What a killed process leaves: its owner file, unlocked, and the record of GRX_0.$$$.
    ASSERT_TRUE(testsupport::writeFile(dir.file(".livemark-1-1"), ""));
    ASSERT_EQ(::symlink(".livemark-1-1", dir.file(".GRX_0.$$$.owner").c_str()), 0);
    // Look-alikes of other programs stay: no owner file's name, or no link.
    ASSERT_TRUE(testsupport::writeFile(dir.file(".livemark-x"), ""));
    ASSERT_TRUE(testsupport::writeFile(dir.file(".GRX_3.$$$.owner"), ""));
    ASSERT_EQ(::symlink("elsewhere", dir.file(".GRX_4.$$$.owner").c_str()), 0);

    testsupport::RunOptions opt;
    opt.unsetEnv = {"TMP"};
    opt.setEnv = {{"TEMP", dir.path()}};
    ASSERT_EQ(loadLibraryWith(opt).exitCode, 0);

    EXPECT_FALSE(exists(dir.file("GRX_0.$$$")));
    EXPECT_FALSE(exists(dir.file("GRX_17.$$$")));
    EXPECT_TRUE(exists(dir.file("GRX_A.TXT")));
    EXPECT_TRUE(exists(dir.file("GRX_5.$$$"))) << "a swap file in use elsewhere must stay";
    EXPECT_TRUE(plat::isMarkedLive(dir.file("GRX_5.$$$")));
    EXPECT_FALSE(std::filesystem::is_symlink(dir.file(".GRX_0.$$$.owner")));
    EXPECT_FALSE(exists(dir.file(".livemark-1-1"))) << "the dead owner's marks go too";
    EXPECT_TRUE(exists(dir.file(".livemark-x")));
    EXPECT_TRUE(exists(dir.file(".GRX_3.$$$.owner")));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file(".GRX_4.$$$.owner")));
}

TEST(StaleSwapFiles, TmpWinsOverTemp) {
    TempDir tmp, temp;
    testsupport::writeFile(tmp.file("GRX_1.$$$"), "x");
    testsupport::writeFile(temp.file("GRX_1.$$$"), "x");
    testsupport::RunOptions opt;
    opt.setEnv = {{"TMP", tmp.path()}, {"TEMP", temp.path()}};
    ASSERT_EQ(loadLibraryWith(opt).exitCode, 0);
    EXPECT_FALSE(exists(tmp.file("GRX_1.$$$")));
    EXPECT_TRUE(exists(temp.file("GRX_1.$$$")));
}

TEST(StaleSwapFiles, WithoutTmpOrTempTheCurrentDirectoryIsCleaned) {
    // Swap files are created in the current directory when neither variable is set, so that is
    // where leftovers are looked for too.
    TempDir cwd;
    testsupport::writeFile(cwd.file("GRX_2.$$$"), "x");
    testsupport::RunOptions opt;
    opt.unsetEnv = {"TMP", "TEMP"};
    opt.workingDirectory = cwd.path();
    ASSERT_EQ(loadLibraryWith(opt).exitCode, 0);
    EXPECT_FALSE(exists(cwd.file("GRX_2.$$$")));
}

TEST(StaleSwapFiles, SwapDirectoryFollowsTheSameOrder) {
    ::setenv("TMP", "/t1", 1);
    ::setenv("TEMP", "/t2", 1);
    EXPECT_EQ(grx::swapDirectory(), "/t1");
    ::unsetenv("TMP");
    EXPECT_EQ(grx::swapDirectory(), "/t2");
    ::unsetenv("TEMP");
    EXPECT_EQ(grx::swapDirectory(), ".");
}

}  // namespace
