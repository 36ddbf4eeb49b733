/*
 * Checks how Windows-style paths and settings map to Linux, driven by environment variables. A
 * test that needs a variable sets it first and unsets it afterwards, because the environment is
 * shared by the whole process and would leak into later tests.
 */
#include "platform/kernel/settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>

namespace {

TEST(Settings, PathsFromTheSystemBecomeLinuxPaths) {
    ::setenv("OMBREL_DRIVE_ROOT", "/srv/drive", 1);
    struct Row {
        const char* in;
        const char* out;
    } rows[] = {
        {"dir\\sub\\file.ini", "dir/sub/file.ini"},
        {"\\krvclint.ini", "/srv/drive/krvclint.ini"},
        {"c:\\ombrel\\OMBR.INI", "/srv/drive/ombrel/OMBR.INI"},
        {"/tmp/x.tif", "/tmp/x.tif"},
        {"plain.tif", "plain.tif"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.in);
        EXPECT_EQ(plat::toLinuxPath(r.in), r.out);
    }
    ::unsetenv("OMBREL_DRIVE_ROOT");
}

TEST(Settings, JoinAcceptsEitherSeparator) {
    EXPECT_EQ(plat::joinPath("/a", "b"), "/a/b");
    EXPECT_EQ(plat::joinPath("/a/", "b"), "/a/b");
    EXPECT_EQ(plat::joinPath("c:\\tmp\\", "b"), "c:\\tmp/b");
    EXPECT_EQ(plat::joinPath("", "b"), "b");
}

TEST(Settings, WindowsDirectoryIsASetting) {
    ::setenv("OMBREL_WINDIR", "/srv/win", 1);
    EXPECT_EQ(plat::windowsDirectory(), "/srv/win");
    ::unsetenv("OMBREL_WINDIR");
    // Without the variable there must still be some directory; its name is left open.
    EXPECT_FALSE(plat::windowsDirectory().empty());
}

}  // namespace
