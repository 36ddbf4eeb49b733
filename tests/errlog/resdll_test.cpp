// RESDLL and WINCALLS: loading the resource library by name, its strings, and display metrics.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/gdi/devicecaps.h"
#include "platform/kernel/module.h"
#include "tests/support/process.h"
#include "zbrutil.h"

namespace {

TEST(ResDll, StringsBeforeAnyLoadAMissingFileANonLibraryAndAGoodOne) {
    char buf[64] = "keep";
    EXPECT_EQ(RESDLL::Inst(), 0);
    EXPECT_EQ(RESDLL::LoadDllString(98, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "keep");

    // A missing file leaves the kept handle unchanged.
    EXPECT_EQ(RESDLL::LoadDllLib(const_cast<char*>("C:\\OMBREL\\NOSUCH.DLL")), 0);
    EXPECT_EQ(RESDLL::Inst(), 0);

    // A file that is no library: the kept value is the load's code, below 32, and no string is read.
    testsupport::TempDir dir;
    testsupport::writeFile(dir.file("libbroken.so"), "not a library");
    plat::setLibraryDirectory(dir.path());
    EXPECT_EQ(RESDLL::LoadDllLib(const_cast<char*>("broken.dll")), 0);
    plat::setLibraryDirectory("");
    EXPECT_GT(RESDLL::Inst(), 0);
    EXPECT_LT(RESDLL::Inst(), 32);
    EXPECT_EQ(RESDLL::LoadDllString(98, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "keep");
    RESDLL::UnloadDllLib();

    // A good one: OMBRICNV's strings through the kept handle.
    ASSERT_EQ(RESDLL::LoadDllLib(const_cast<char*>("OMBRICNV.DLL")), 1);
    EXPECT_GE(RESDLL::Inst(), 32);
    EXPECT_EQ(RESDLL::LoadDllString(98, buf, sizeof buf), 30);
    EXPECT_STREQ(buf, "Save changes to image document");
    EXPECT_EQ(RESDLL::LoadDllString(98, buf, 5), 4);
    EXPECT_STREQ(buf, "Save");

    // Unloading twice frees once: a reference held elsewhere survives.
    plat::HINSTANCE other = plat::LoadLibrary("ombricnv");
    ASSERT_EQ(other, RESDLL::Inst());
    RESDLL::UnloadDllLib();
    EXPECT_EQ(RESDLL::Inst(), 0);
    RESDLL::UnloadDllLib();
    char path[512];
    EXPECT_GT(plat::GetModuleFileName(other, path, sizeof path), 0);
    EXPECT_TRUE(plat::FreeLibrary(other));
    EXPECT_EQ(plat::GetModuleFileName(other, path, sizeof path), 0);
}

TEST(WinCalls, ResolutionsNormaliseTo75Or100) {
    const int values[][2] = {{96, 75}, {120, 100}, {100, 100}, {150, 150}, {72, 75}, {70, 70},
                             {71, 75}, {99, 75},   {101, 100}, {149, 100}, {200, 200}};
    for (const auto& v : values) {
        SCOPED_TRACE(v[0]);
        plat::test::setDeviceCap(plat::LOGPIXELSX, v[0]);
        plat::test::setDeviceCap(plat::LOGPIXELSY, 96);
        int x = 0, y = 0;
        WINCALLS::GetNormalizedSizes(x, y);
        EXPECT_EQ(x, v[1]);
        EXPECT_EQ(y, 75);
        float fx = 0, fy = 0;
        WINCALLS::GetNormalizedSizes(fx, fy);
        EXPECT_EQ(fx, static_cast<float>(v[1]));
        EXPECT_EQ(fy, 75.0f);
    }
    plat::test::resetDeviceCaps();
    EXPECT_EQ(WINCALLS::GetDevCap(plat::HORZRES), 640);
    EXPECT_EQ(WINCALLS::GetDevCap(plat::VERTRES), 480);
    EXPECT_EQ(WINCALLS::GetDevCap(plat::BITSPIXEL), 24);
    EXPECT_EQ(WINCALLS::GetDevCap(plat::NUMCOLORS), -1);
    EXPECT_EQ(WINCALLS::GetDevCap(plat::LOGPIXELSY), 96);
    EXPECT_EQ(plat::test::liveDisplayDCs(), 0u);
}

}  // namespace
