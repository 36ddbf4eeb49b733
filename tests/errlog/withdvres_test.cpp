// The error object with the real resource library: the texts it shows and the log header it
// writes come from dvres.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/user/messagebox.h"
#include "tests/support/process.h"
#include "zbrutil.h"

namespace {

// Runs the error object against dvres itself instead of the in-memory strings. The library is
// loaded before InitInstance, because the new log file's header is written from its strings and
// compared with a fixture. The fallback, a cut text and the low-memory box follow.
TEST(ErrorObjectWithDvres, HeaderFallbackAndLowMemoryTextsComeFromTheLibrary) {
    testsupport::TempDir dir;
    ::setenv("OMBREL_WINDIR", dir.path().c_str(), 1);
    ASSERT_EQ(RESDLL::LoadDllLib(const_cast<char*>("dvres.dll")), 1);
    KweErr e;
    ASSERT_EQ(e.InitInstance(nullptr, const_cast<char*>("Ombrel Professional")), 1);
    EXPECT_EQ(e.initFailed(), 0);
    EXPECT_EQ(testsupport::readFile(dir.file("OMBRERR.LOG")),
              testsupport::readFile(std::string(OMBREL_SOURCE_DIR) + "/tests/errlog/fixtures/new_header.log"));
    char buf[256];
    e.GetErrorMsg(4403, buf, sizeof buf);
    EXPECT_STREQ(buf, "Internal Error: Error Code = 4403 - Solution: Contact Technical Support.");
    EXPECT_EQ(e.GetErrorMsg(1602, buf, 10), 58);
    EXPECT_STREQ(buf, "Low Memor");
    plat::test::resetMessageBoxes();
    e.SetError(1602, 0, nullptr, const_cast<char*>("main.cpp"), 10, 0);
    // Clear and system-modal are both set. The box style is what 1602 gets anyway; the flag shows
    // in the one beep.
    e.ReportError(nullptr, 1, 1);
    ASSERT_EQ(plat::test::messageBoxes().size(), 1u);
    EXPECT_EQ(plat::test::messageBoxes()[0].text, "Low Memory Condition  -  Free up memory & Retry Operation.");
    EXPECT_EQ(plat::test::messageBoxes()[0].style, plat::MB_SYSTEMMODAL | plat::MB_ICONHAND);
    EXPECT_EQ(plat::test::beeps().size(), 1u);
    RESDLL::UnloadDllLib();
    ::unsetenv("OMBREL_WINDIR");
}

}  // namespace
