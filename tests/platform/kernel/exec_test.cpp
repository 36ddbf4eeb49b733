// WinExec: the C run-time's splitting of a command line and its inverse, a real start of a helper
// that prints its arguments, the error codes, and the recording fake; the handle form of global
// memory, ordinary and shared.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "platform/kernel/exec.h"
#include "platform/kernel/globalmem.h"
#include "platform/kernel/memory.h"
#include "tests/support/process.h"

namespace {

using namespace plat;

// Backslashes count only in front of a quote: pairs halve, and an odd one left over makes the
// quote literal. So a\\"b c" gives a\b c, with the quote opening a quoted stretch, while a\\\"b
// gives a\"b. A doubled quote inside quotes yields one quote, and "" is one empty argument where
// an empty line has none.
TEST(Exec, CommandLinesSplitAsTheCRunTimeSplitsThem) {
    struct Row {
        const char* line;
        std::vector<std::string> args;
    } rows[] = {
        {"a b  c", {"a", "b", "c"}},
        {"\"a b\" c", {"a b", "c"}},
        {"  \t lead", {"lead"}},
        {"a\\b c\\\\", {"a\\b", "c\\\\"}},
        {"\"a\\\"b\"", {"a\"b"}},
        {"a\\\\\"b c\"", {"a\\b c"}},
        {"a\\\\\\\"b", {"a\\\"b"}},
        {"\"a\"\"b\"", {"a\"b"}},
        {"\"\"", {""}},
        {"x\"y z\"w", {"xy zw"}},
        {"", {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.line);
        EXPECT_EQ(splitCommandLine(r.line), r.args);
    }
    // These arguments are the hard ones to join: an empty one, one ending in a backslash, which
    // must not swallow a closing quote, and one with a backslash right before a quote.
    const std::vector<std::vector<std::string>> back{
        {"a b", "c"}, {"q\"uote", "tail\\"}, {"", "x"}, {"dir\\", "a\\\"b"}, {"plain"}};
    for (const auto& args : back) EXPECT_EQ(splitCommandLine(joinCommandLine(args)), args);
    EXPECT_EQ(joinCommandLine({"a b", "c"}), "\"a b\" c");
}

// The helper's output file tells what reached it, since WinExec returns before the program has
// finished. The failure codes follow, then the recording fake.
TEST(Exec, StartsTheNativeProgramWithoutAShell) {
    testsupport::TempDir dir;
    const std::string helper = testsupport::buildProgram("printargs");
    const std::string out = dir.path() + "/out.txt";
    // The program named as a Windows program: upper case, with .EXE.
    std::string upper = helper.substr(0, helper.rfind('/') + 1) + "PRINTARGS.EXE";
    ::setenv("PRINTARGS_OUT", out.c_str(), 1);
    // The tail must arrive as three arguments: the two backslashes before the quote become one,
    // and $HOME;x stays as written, where a shell would expand it and split at the semicolon. The
    // 7 comes back as show=7.
    const UINT rc = WinExec((upper + " \"a b\" c\\\\\"d e\" $HOME;x").c_str(), 7);
    ::unsetenv("PRINTARGS_OUT");
    EXPECT_GT(rc, 32);
    std::string text;
    // Polls for up to five seconds. The helper's show= line comes last, so its presence means the
    // arguments are already there.
    for (int i = 0; i < 500 && text.find("show=") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        text = testsupport::readFile(out);
    }
    EXPECT_EQ(text, "[a b]\n[c\\d e]\n[$HOME;x]\nshow=7\n");
    EXPECT_EQ(WinExec((dir.path() + "/nosuch.exe").c_str(), 1), 2);
    EXPECT_EQ(WinExec((dir.path() + "/nodir/x.exe").c_str(), 1), 2);
    testsupport::writeFile(dir.path() + "/plain", "no program");
    // Here a regular file stands where a directory is needed, which gives 3, while the missing
    // directory above gives 2.
    EXPECT_EQ(WinExec((out + "/x").c_str(), 1), 3);
    ::chmod((dir.path() + "/plain").c_str(), 0700);
    // The execute bit is set, so the refusal comes from the content. A start through execvp would
    // have handed such a file to /bin/sh.
    EXPECT_EQ(WinExec((dir.path() + "/plain").c_str(), 1), 11);
    EXPECT_EQ(WinExec("", 1), 2);

    test::recordWinExec(true, 40);
    EXPECT_EQ(WinExec("C:\\X.EXE -a", 3), 40);
    ASSERT_EQ(test::execLog().size(), 1u);
    EXPECT_EQ(test::execLog()[0].commandLine, "C:\\X.EXE -a");
    EXPECT_EQ(test::execLog()[0].show, 3);
    test::recordWinExec(false);
}

// The value of a handle tells the kind of block: below 0xC000 it is ordinary, from 0xC000 up it is
// shared. The live count is compared with the one at the start, so blocks held elsewhere don't
// matter.
TEST(GlobalMemory, OrdinaryAndSharedBlocks) {
    const unsigned before = test::liveGlobalBlocks();
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 10);
    ASSERT_NE(h, 0);
    EXPECT_LT(h, 0xC000);
    auto* p = static_cast<char*>(GlobalLock(h));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[9], 0);
    EXPECT_EQ(GlobalSize(h), 10u);
    EXPECT_FALSE(GlobalUnlock(h));
    EXPECT_EQ(GlobalFree(h), 0);
    // GlobalFree answers 0 for success and the handle itself for failure.
    EXPECT_EQ(GlobalFree(h), h) << "gone";
    EXPECT_EQ(GlobalLock(h), nullptr);

    testsupport::TempDir station;
    ::setenv("OMBREL_STATION", station.path().c_str(), 1);
    HGLOBAL s = GlobalAlloc(GMEM_DDESHARE, 256);
    ASSERT_GE(s, 0xC000);
    const std::string name = sharedBlockName(s);
    // A POSIX shared memory name may have a slash at its front but no other.
    EXPECT_EQ(name.find('/', 1), std::string::npos) << name;
    struct stat st{};
    ASSERT_EQ(::stat(("/dev/shm" + name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 256);
    std::strcpy(static_cast<char*>(GlobalLock(s)), "shared");
    // Freed while still locked: the lock does not hold the block back.
    EXPECT_EQ(GlobalFree(s), 0);
    EXPECT_NE(::stat(("/dev/shm" + name).c_str(), &st), 0) << "the name goes with the block";

    // A block another program made is mapped by its handle.
    const HGLOBAL foreign = 0xFFF0;
    const std::string fname = sharedBlockName(foreign);
    int fd = ::shm_open(fname.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 256), 0);
    // Ten bytes are the nine letters and the terminating zero that the string comparison below
    // relies on.
    ASSERT_EQ(::pwrite(fd, "from afar", 10, 0), 10);
    ::close(fd);
    const char* q = static_cast<const char*>(GlobalLock(foreign));
    ASSERT_NE(q, nullptr);
    EXPECT_STREQ(q, "from afar");
    // Freeing removes the name even though the block was not made through GlobalAlloc.
    EXPECT_EQ(GlobalFree(foreign), 0);
    EXPECT_NE(::stat(("/dev/shm" + fname).c_str(), &st), 0);
    EXPECT_EQ(GlobalLock(0xFFF1), nullptr) << "no such block anywhere";

    failAllocation(1);
    EXPECT_EQ(GlobalAlloc(GMEM_DDESHARE, 256), 0);
    ::unsetenv("OMBREL_STATION");
    // Covers the mapped foreign block and the failed allocation too: neither may stay in the
    // count.
    EXPECT_EQ(test::liveGlobalBlocks(), before);
}

}  // namespace
