/*
 * Loads real shared libraries under Windows-style names or file paths and checks how their
 * procedures are bound, by name or by ordinal. A load answers a handle of 32 or more, or an error
 * value below 32. Loads of the same library share one handle and each needs its own FreeLibrary;
 * the last one ends the handle for good. The library directory is a process-wide setting that the
 * fixture sets before each test.
 */
#include "platform/kernel/module.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/process.h"

namespace {

class ModuleTest : public ::testing::Test {
protected:
    // Some tests point the directory elsewhere. TearDown runs even when an ASSERT ends the body
    // early, so such a change does not reach the next test.
    void SetUp() override { plat::setLibraryDirectory(OMBREL_TESTLIB_DIR); }
    void TearDown() override { plat::setLibraryDirectory(""); }
};

TEST_F(ModuleTest, LoadsByWindowsNameAndBindsByNameAndOrdinal) {
    // The drive and directory are dropped and the case is ignored: this name comes down to
    // testmod, which is found as libtestmod.so in the library directory.
    plat::HINSTANCE h = plat::LoadLibrary("C:\\OMBREL\\TESTMOD.DLL");
    ASSERT_GE(h, 32);
    auto answer = reinterpret_cast<int (*)()>(plat::GetProcAddress(h, "TESTMODANSWER"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    // Ordinal 7 is a function that doubles its argument, so 21 gives 42. Ordinal 2 below has no
    // entry and answers null.
    auto twice = reinterpret_cast<int (*)(int)>(plat::GetProcAddressByOrdinal(h, 7));
    ASSERT_NE(twice, nullptr);
    EXPECT_EQ(twice(21), 42);
    EXPECT_EQ(plat::GetProcAddress(h, "NOSUCHENTRY"), nullptr);
    EXPECT_EQ(plat::GetProcAddressByOrdinal(h, 2), nullptr);
    EXPECT_TRUE(plat::FreeLibrary(h));
}

TEST_F(ModuleTest, SecondLoadSharesTheHandleAndHandlesAreNotReused) {
    plat::HINSTANCE a = plat::LoadLibrary("testmod");
    // Both spellings mean the same library, so this load only adds a reference. Two frees then
    // succeed, a third is refused, and the next load gets a higher handle.
    plat::HINSTANCE b = plat::LoadLibrary("TestMod.dll");
    ASSERT_GE(a, 32);
    EXPECT_EQ(a, b);
    EXPECT_TRUE(plat::FreeLibrary(a));
    EXPECT_TRUE(plat::FreeLibrary(b));
    EXPECT_FALSE(plat::FreeLibrary(b));
    plat::HINSTANCE c = plat::LoadLibrary("testmod.dll");
    EXPECT_GT(c, a);
    plat::FreeLibrary(c);
}

TEST_F(ModuleTest, MissingLibraryAnswersBelow32) {
    EXPECT_LT(plat::LoadLibrary("NOSUCH.DLL"), 32);
    EXPECT_LT(plat::LoadLibrary(""), 32);
    // The error value of a failed load may be passed on by a caller; 1 is no module handle, so the
    // lookup answers null.
    EXPECT_EQ(plat::GetProcAddress(1, "TESTMODANSWER"), nullptr);
}

// An installed versioned library without its development link is found under its major version;
// the development name wins when both are there, and a full version alone is not taken.
TEST_F(ModuleTest, FindsTheMajorVersionNameWhenTheDevelopmentNameIsMissing) {
    namespace fs = std::filesystem;
    testsupport::TempDir dir;
    const fs::path built = fs::path(OMBREL_TESTLIB_DIR) / "libtestmod.so";
    plat::setLibraryDirectory(dir.path());

    // Only a full version, 6.1, is present, so neither the path lookup nor the load finds the
    // library.
    fs::copy_file(built, dir.file("libtestmod.so.6.1"));
    EXPECT_EQ(plat::libraryPathFor("TESTMOD.DLL"), "");
    EXPECT_LT(plat::LoadLibrary("TESTMOD.DLL"), 32);

    fs::copy_file(built, dir.file("libtestmod.so.5"));
    fs::create_symlink("libtestmod.so.6.1", dir.file("libTestMod.so.6"));
    // Of the candidates 5, 6 and x, the lookup takes 6: the higher major version wins over 5, x is
    // no number, and the mixed case of libTestMod does not matter. The link leads to the 6.1 file,
    // which was not taken under its own name.
    fs::copy_file(built, dir.file("libtestmod.so.x"));
    EXPECT_EQ(plat::libraryPathFor("testmod"), dir.file("libTestMod.so.6"));
    plat::HINSTANCE h = plat::LoadLibrary("TESTMOD.DLL");
    ASSERT_GE(h, 32);
    auto answer = reinterpret_cast<int (*)()>(plat::GetProcAddress(h, "TESTMODANSWER"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    EXPECT_TRUE(plat::FreeLibrary(h));

    fs::copy_file(built, dir.file("libtestmod.so"));
    EXPECT_EQ(plat::libraryPathFor("testmod"), dir.file("libtestmod.so"));
}

}  // namespace

namespace {

const std::string kOutside = std::string(OMBREL_TESTLIB_DIR) + "/outside/libtestoutside.so";

// Outside libraries are named by their file and need no export table; their names are found in
// themselves only.
TEST_F(ModuleTest, OutsideLibraryByPathWithoutExportTable) {
    plat::HINSTANCE h = plat::LoadLibrary(kOutside.c_str());
    ASSERT_GE(h, 32);
    auto answer = reinterpret_cast<int (*)()>(plat::GetProcAddress(h, "outsideAnswer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 7);
    EXPECT_EQ(plat::GetProcAddress(h, "OUTSIDEANSWER"), nullptr) << "symbol names are exact";
    // dlsym on a library handle also searches the libraries it depends on, so a plain lookup would
    // find this name, and malloc from the C library too. The expected nulls hold only if a symbol
    // found outside the library itself is turned down.
    EXPECT_EQ(plat::GetProcAddress(h, "outsideDepAnswer"), nullptr) << "its dependency's name";
    EXPECT_EQ(plat::GetProcAddress(h, "testOutsideDepOnly"), nullptr);
    EXPECT_EQ(plat::GetProcAddress(h, "malloc"), nullptr);
    EXPECT_EQ(plat::GetProcAddressByOrdinal(h, 1), nullptr);
    plat::HINSTANCE again = plat::LoadLibrary(kOutside.c_str());
    EXPECT_EQ(again, h);
    EXPECT_TRUE(plat::FreeLibrary(again));
    EXPECT_TRUE(plat::FreeLibrary(h));
    plat::HINSTANCE later = plat::LoadLibrary(kOutside.c_str());
    EXPECT_GT(later, h) << "handles are never reused";
    plat::FreeLibrary(later);
}

TEST_F(ModuleTest, SystemLibrariesStillNeedTheirExportTable) {
    // By its system name, a library without the table is refused.
    plat::setLibraryDirectory(std::string(OMBREL_TESTLIB_DIR) + "/outside");
    // The file is found in the library directory, so the answer is bad format and not file not
    // found. The same library loads when it is given by its path, as in the test above.
    EXPECT_EQ(plat::LoadLibrary("TESTOUTSIDE.DLL"), plat::kLoadBadFormat);
    EXPECT_EQ(plat::LoadLibrary("/nonexistent/libnothing.so"), plat::kLoadFileNotFound);
    EXPECT_LT(plat::LoadLibrary("libnothing-at-all.so"), 32);
    // A system name written with '/' is still looked for in the library directory.
    plat::setLibraryDirectory(OMBREL_TESTLIB_DIR);
    plat::HINSTANCE byName = plat::LoadLibrary("c:/ombrel/testmod.dll");
    EXPECT_GE(byName, 32);
    plat::FreeLibrary(byName);
    // A file by path that holds the table still binds by ordinal.
    plat::HINSTANCE h = plat::LoadLibrary((std::string(OMBREL_TESTLIB_DIR) + "/libtestmod.so").c_str());
    ASSERT_GE(h, 32);
    EXPECT_NE(plat::GetProcAddressByOrdinal(h, 7), nullptr);
    // Names from an export table match without regard to case, so lower case works here, while the
    // symbol names of an outside library must match exactly.
    EXPECT_NE(plat::GetProcAddress(h, "testmodanswer"), nullptr);
    plat::FreeLibrary(h);
}

}  // namespace

namespace {

// The library takes a plain function pointer, which can carry no state, so the count lives at file
// scope.
int wepCalls = 0;
void countWep(std::int16_t) { ++wepCalls; }

TEST_F(ModuleTest, EntryRunsWithTheNewHandleAndWepOnceAtTheLastFree) {
    plat::HINSTANCE h = plat::LoadLibrary("testmod");
    ASSERT_GE(h, 32);
    // The library hands back the handle its entry procedure received. It equals h, so the handle
    // is already assigned when the entry runs, before LoadLibrary returns.
    EXPECT_EQ(reinterpret_cast<int (*)()>(plat::GetProcAddress(h, "TESTMODENTRYHANDLE"))(), h);
    // The entry procedure is no export.
    EXPECT_EQ(plat::GetProcAddressByOrdinal(h, 0), nullptr);
    EXPECT_EQ(plat::GetProcAddress(h, ""), nullptr);
    reinterpret_cast<void (*)(void (*)(std::int16_t))>(plat::GetProcAddress(h, "TESTMODSETWEPHOOK"))(&countWep);
    wepCalls = 0;
    // Now two references are held. The first free must leave the count at 0, the second runs the
    // hook once, and the refused third must not run it again.
    EXPECT_EQ(plat::LoadLibrary("TESTMOD.DLL"), h);
    EXPECT_TRUE(plat::FreeLibrary(h));
    EXPECT_EQ(wepCalls, 0);
    EXPECT_TRUE(plat::FreeLibrary(h));
    EXPECT_EQ(wepCalls, 1);
    EXPECT_FALSE(plat::FreeLibrary(h));
    EXPECT_EQ(wepCalls, 1);
}

TEST_F(ModuleTest, ModuleFileNameIsTheFullPathAndLoadsBack) {
    plat::HINSTANCE h = plat::LoadLibrary("testmod.dll");
    ASSERT_GE(h, 32);
    char path[512];
    int n = plat::GetModuleFileName(h, path, sizeof path);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(path), plat::libraryPathFor("testmod"));
    EXPECT_EQ(path[0], '/');
    // Loading by the full path finds the module already loaded and adds a reference, which is why
    // two frees follow.
    EXPECT_EQ(plat::LoadLibrary(path), h);
    char small[5] = "zzzz";
    // A size of 3 leaves room for two characters and the terminator, and the answer counts the
    // characters only. The z filling would show in the comparison below if the terminator were not
    // written.
    EXPECT_EQ(plat::GetModuleFileName(h, small, 3), 2);
    EXPECT_EQ(std::string(small), std::string(path, 2));
    EXPECT_EQ(plat::GetModuleFileName(h, small, 0), 0);
    EXPECT_TRUE(plat::FreeLibrary(h));
    EXPECT_TRUE(plat::FreeLibrary(h));
    // After the last free the handle names no module, so there is no path to give.
    EXPECT_EQ(plat::GetModuleFileName(h, path, sizeof path), 0);

    // The program is a module too: its handle is a module handle, its file the executable.
    plat::HINSTANCE self = plat::programInstance();
    EXPECT_GE(self, 32);
    EXPECT_EQ(self, plat::programInstance());
    ASSERT_GT(plat::GetModuleFileName(self, path, sizeof path), 0);
    // This ties the test to the name of its executable: renaming the test target means changing
    // this string too.
    EXPECT_EQ(std::filesystem::path(path).filename(), "platform_kernel_module_test");
}

}  // namespace
