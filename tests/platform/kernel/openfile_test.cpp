// Opening, creating and reopening files through OpenFile, streams over file handles, the Windows
// directory and the wall clock.
#include "platform/kernel/openfile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/kernel/wallclock.h"
#include "tests/support/process.h"

namespace {

TEST(OpenFileModes, CreateThenReopenReadWriteKeepsThePath) {
    testsupport::TempDir dir;
    std::string path = dir.file("log.txt");
    plat::OFSTRUCT of;
    // Without OF_CREATE a missing file is an error, and the record carries 2, file not found.
    EXPECT_EQ(plat::OpenFile(path.c_str(), &of, plat::OF_READWRITE), plat::HFILE_ERROR);
    EXPECT_EQ(of.nErrCode, 2);
    int f = plat::OpenFile(path.c_str(), &of, plat::OF_CREATE | plat::OF_READWRITE);
    ASSERT_GE(f, 0);
    EXPECT_EQ(std::string(of.szPathName), path);
    ASSERT_EQ(::write(f, "abc", 3), 3);
    EXPECT_EQ(plat::_lclose(f), 0);
    EXPECT_EQ(plat::_lclose(f), plat::HFILE_ERROR);

    // OF_REOPEN takes the path from the record filled by the earlier open, so the name argument
    // plays no part.
    f = plat::OpenFile("ignored", &of, plat::OF_REOPEN | plat::OF_READWRITE);
    ASSERT_GE(f, 0);
    // The stream needs a descriptor of its own: f is closed first below, and the line end still
    // buffered in the stream must reach the file at fclose.
    std::FILE* s = plat::streamOnFile(f, "r+t");
    ASSERT_NE(s, nullptr);
    char buf[8] = {};
    EXPECT_EQ(std::fread(buf, 1, 3, s), 3u);
    EXPECT_EQ(std::string(buf), "abc");
    // C requires a reposition between reading and writing on an update stream. It also makes the
    // new bytes follow abc.
    std::fseek(s, 0, SEEK_END);
    std::fputs("\r\n", s);
    // The stream and the file are each closed once, in either order.
    EXPECT_EQ(plat::_lclose(f), 0);
    EXPECT_EQ(std::fclose(s), 0);
    EXPECT_EQ(testsupport::readFile(path), "abc\r\n");

    // Creating again empties the file.
    f = plat::OpenFile(path.c_str(), &of, plat::OF_CREATE | plat::OF_READWRITE);
    ASSERT_GE(f, 0);
    plat::_lclose(f);
    EXPECT_EQ(testsupport::readFile(path), "");
}

TEST(OpenFileModes, APathThatDoesNotFitTheRecordIsRefusedNotCut) {
    testsupport::TempDir dir;
    // 130 characters on top of the directory are more than the path field of the record holds.
    std::string longPath = dir.path() + "/" + std::string(130, 'x');
    plat::OFSTRUCT of;
    EXPECT_EQ(plat::OpenFile(longPath.c_str(), &of, plat::OF_CREATE | plat::OF_READWRITE), plat::HFILE_ERROR);
    // The refusal has to come before the file is created, so nothing may exist under the full
    // name.
    EXPECT_EQ(::access(longPath.c_str(), F_OK), -1);
    // A file in a missing directory cannot be created.
    EXPECT_EQ(plat::OpenFile(dir.file("no/such").c_str(), &of, plat::OF_CREATE | plat::OF_READWRITE), plat::HFILE_ERROR);
    EXPECT_NE(of.nErrCode, 0);
}

TEST(OpenFileModes, WindowsDirectoryAnswersItsLengthOrTheSizeNeeded) {
    testsupport::TempDir dir;
    ::setenv("OMBREL_WINDIR", dir.path().c_str(), 1);
    char buf[512];
    EXPECT_EQ(plat::GetWindowsDirectory(buf, sizeof buf), dir.path().size());
    EXPECT_EQ(std::string(buf), dir.path());
    char small[4] = "abc";
    // When the buffer is too small the answer counts the terminator as well, and the buffer is
    // left as it was. A directory of 10 characters answers 10 if it fits and 11 if it does not.
    EXPECT_EQ(plat::GetWindowsDirectory(small, sizeof small), dir.path().size() + 1);
    EXPECT_EQ(std::string(small), "abc");
    ::unsetenv("OMBREL_WINDIR");
}

TEST(WallClock, ASetClockIsAnsweredUntilCleared) {
    plat::test::setWallClock(plat::LocalTime{2001, 3, 5, 14, 7, 9});
    plat::LocalTime t = plat::localTimeNow();
    EXPECT_EQ(t.year, 2001);
    EXPECT_EQ(t.month, 3);
    EXPECT_EQ(t.day, 5);
    EXPECT_EQ(t.second, 9);
    // The set clock is shared by the process, so it is cleared before the test ends. The check
    // after it relies on the machine's own date.
    plat::test::setWallClock(std::nullopt);
    EXPECT_GE(plat::localTimeNow().year, 2024);
}

}  // namespace
