// build/bin/krvconfig as the README gives it: drawn into PNGs headless, refused without a display
// or a picture path.
#include <gtest/gtest.h>

#include <string>

#include "platform/gdi/testapi.h"
#include "tests/support/process.h"

namespace {

using testsupport::readFile;
using testsupport::run;

TEST(Krvconfig, DrawsBothDialogsIntoPngsAndWritesNothing) {
    testsupport::TempDir dir;
    const std::string ini = "[config]\r\nACTIVE_KRV=Main\r\nSERVER_LIST=Main,Spare\r\nMain=localhost,1\r\nSpare=NW1,0\r\n";
    ASSERT_TRUE(testsupport::writeFile(dir.file("krvclint.ini"), ini));
    testsupport::RunOptions o;
    o.workingDirectory = dir.path();
    // OMBREL_WINDIR names the same directory as the working directory, so both places lead to the
    // test's own configuration.
    o.setEnv = {{"OMBREL_HEADLESS", "1"}, {"OMBREL_WINDIR", dir.path()}};
    const auto r = run({testsupport::buildProgram("krvconfig"), dir.file("select.png"), dir.file("config.png")}, o);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto select = plat::test::load(dir.file("select.png"));
    const auto config = plat::test::load(dir.file("config.png"));
    // The client areas are 202 x 122 and 153 x 144 dialog units; the pictures hold the frames too.
    EXPECT_GT(select.width, 303);
    // A horizontal dialog unit is a quarter of the base width, a vertical one an eighth of the
    // base height. With a base of 6 x 13, 202 * 6 / 4 = 303 and 122 * 13 / 8 = 198.
    EXPECT_GT(select.height, 198);
    EXPECT_GT(config.width, 229);
    EXPECT_GT(config.height, 234);
    // Compared byte for byte, line ends included, so even an unchanged rewrite in another format
    // would fail.
    EXPECT_EQ(readFile(dir.file("krvclint.ini")), ini);
    for (const char* png : {"select.png", "config.png"}) {
        // pngfix is an extra check: without it the loop ends quietly, under CI too.
        if (testsupport::findProgram("pngfix").empty()) break;
        const auto fix = run({"pngfix", dir.file(png)});
        EXPECT_EQ(fix.exitCode, 0) << png << ": " << fix.out << fix.err;
    }
}

TEST(Krvconfig, WithoutADisplayOrAPictureItSaysWhy) {
    testsupport::TempDir dir;
    testsupport::RunOptions o;
    o.workingDirectory = dir.path();
    o.setEnv = {{"OMBREL_HEADLESS", "1"}, {"OMBREL_WINDIR", dir.path()}};
    const auto r = run({testsupport::buildProgram("krvconfig")}, o);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("could not be shown"), std::string::npos) << r.err;
    // Three paths are a usage error with code 2, distinct from the failure to show a window.
    EXPECT_EQ(run({testsupport::buildProgram("krvconfig"), "a", "b", "c"}, o).exitCode, 2);
}

}  // namespace
