// The error log OMBRERR.LOG as the error object writes it: header, records, the ring, damaged
// headers, overlong fields, several processes, and the cases where no log can be written.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <string>

#include "errlog/logformat.h"
#include "platform/kernel/wallclock.h"
#include "tests/errlog/strings.h"
#include "tests/support/process.h"
#include "zbrutil.h"

namespace {

// Runs the error object against a log in a temporary directory and compares the file's bytes. The
// layout is a 133-byte header with a four-digit counter at offset 60, then a ring of 200 slots of
// 220 bytes. InitInstance writes the header or reads the counter from it, and has to come before
// SetError, which adds a record and moves the counter on. The golden header is both the expected
// new file and the material from which damaged ones are cut by offset.
std::string fixture(const std::string& name) {
    return testsupport::readFile(std::string(OMBREL_SOURCE_DIR) + "/tests/errlog/fixtures/" + name);
}

class ErrorLog : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("OMBREL_WINDIR", dir.path().c_str(), 1);
        plat::test::setWallClock(plat::LocalTime{2001, 3, 5, 14, 7, 9});
    }
    void TearDown() override {
        ::unsetenv("OMBREL_WINDIR");
        plat::test::setWallClock(std::nullopt);
    }
    std::string log() const { return testsupport::readFile(dir.file("OMBRERR.LOG")); }
    // Slots count from 1: slot 1 starts at 133, slot 2 at 353, slot 200 at 43913. If the file ends
    // before the start, substr throws and the test fails.
    std::string slot(int n) const { return log().substr(133 + 220 * (n - 1), 220); }

    testsupport::TempDir dir;
    errtest::StringLibrary strings;
};

TEST_F(ErrorLog, ANewLogHasTheGoldenHeaderAndItsOffsets) {
    KweErr e;
    EXPECT_EQ(e.InitInstance(nullptr, const_cast<char*>("Ombrel")), 1);
    EXPECT_EQ(e.initFailed(), 0);
    EXPECT_EQ(log(), fixture("new_header.log"));
    EXPECT_EQ(e.counterOffset(), 60u);
    EXPECT_EQ(e.firstRecordOffset(), 133u);
    EXPECT_EQ(e.lastRecord(), 0);
}

TEST_F(ErrorLog, ARecordHoldsItsColumnsAndTheCounterFollows) {
    KweErr e;
    ASSERT_EQ(e.InitInstance(nullptr, nullptr), 1);
    e.SetError(4402, 7, nullptr, const_cast<char*>("open.cpp"), 321, 0);
    std::string r = slot(1);
    ASSERT_EQ(r.size(), 220u);
    char inst[8];
    std::snprintf(inst, sizeof inst, "%4x", plat::programInstance());
    // Columns: number at 0, instance in hex at 5, date at 10, time at 19, source file at 28 (12
    // wide), line at 41 (4), error id at 46 and sub code at 52 (5 each), message at 58 (160), CR
    // LF at 218.
    EXPECT_EQ(r.substr(0, 58), std::string("   1 ") + inst + " 03/05/01 14:07:09     open.cpp  321  4402     7 ");
    EXPECT_EQ(r.substr(58, 160).find(errtest::logStrings().at(4402)), 0u);
    EXPECT_EQ(r.substr(218), "\r\n");
    EXPECT_EQ(log().substr(60, 6), "0001\r\n");
    // A second object of the same task continues the ring from the counter.
    KweErr other;
    ASSERT_EQ(other.InitInstance(nullptr, nullptr), 1);
    EXPECT_EQ(other.lastRecord(), 1);
    other.SetError(1, 0, const_cast<char*>("second"), nullptr, 0, 0);
    EXPECT_EQ(slot(2).substr(0, 4), "   2");
    EXPECT_EQ(slot(2).substr(28, 12), std::string(12, ' '));
    EXPECT_EQ(log().substr(60, 4), "0002");
}

TEST_F(ErrorLog, TheRingWrapsAfter200AndTheFileStaysCrLfText) {
    KweErr e;
    ASSERT_EQ(e.InitInstance(nullptr, nullptr), 1);
    // The loop number is also the error id, which shows who wrote a slot last: call 201 takes
    // number 1 again and overwrites the first record, while the size stays at 133 + 44000 = 44133.
    for (int i = 1; i <= 201; ++i) e.SetError(static_cast<unsigned>(i), 0, const_cast<char*>("ring"), nullptr, i, 0);
    EXPECT_EQ(log().size(), 133u + 220u * 200u);
    EXPECT_EQ(slot(1).substr(0, 4), "   1");
    EXPECT_EQ(slot(1).substr(46, 5), "  201");
    EXPECT_EQ(slot(200).substr(0, 4), " 200");
    EXPECT_EQ(log().substr(60, 4), "0001");
    REQUIRE_TOOL("file");
    auto file = testsupport::run({"file", "-b", dir.file("OMBRERR.LOG")});
    EXPECT_EQ(file.out, "ASCII text, with CRLF line terminators\n");
}

TEST_F(ErrorLog, DamagedHeadersStartAgainAtOne) {
    const std::string good = fixture("new_header.log");
    // The cuts follow the good header: its title line ends at 36, and the counter with its CR LF
    // takes 60 to 66. The other title is also 36 bytes long, so only its wording differs; 0201 is
    // well formed but one past the ring.
    struct Case {
        const char* what;
        std::string header;
    } cases[] = {
        {"another title", "Ombrel Error Log File: Version 2.5\r\n" + good.substr(36)},
        {"two digits", good.substr(0, 60) + "05\r\n" + good.substr(66)},
        {"negative counter", good.substr(0, 60) + "-001\r\n" + good.substr(66)},
        {"counter past the ring", good.substr(0, 60) + "0201\r\n" + good.substr(66)},
        {"no column heads", good.substr(0, 68)},
        {"empty", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::writeFile(dir.file("OMBRERR.LOG"), c.header + std::string(220 * 3, 'x'));
        KweErr e;
        ASSERT_EQ(e.InitInstance(nullptr, nullptr), 1);
        EXPECT_EQ(e.lastRecord(), 0);
        EXPECT_EQ(e.firstRecordOffset(), 133u);
        e.SetError(9, 0, const_cast<char*>("again"), nullptr, 0, 0);
        // The whole header is written again, even where the damaged one was shorter, so slot 1
        // lies at 133 once more.
        EXPECT_EQ(log().substr(0, 133), good.substr(0, 60) + "0001" + good.substr(64));
        EXPECT_EQ(slot(1).substr(0, 4), "   1");
    }
    // A sound header with a counter is kept, and the ring goes on from it.
    testsupport::writeFile(dir.file("OMBRERR.LOG"), good.substr(0, 60) + "0007" + good.substr(64));
    KweErr e;
    ASSERT_EQ(e.InitInstance(nullptr, nullptr), 1);
    EXPECT_EQ(e.lastRecord(), 7);
}

TEST_F(ErrorLog, OverlongFieldsKeepTheRecordAt220Bytes) {
    KweErr e;
    ASSERT_EQ(e.InitInstance(nullptr, nullptr), 1);
    std::string message(300, 'm');
    message[5] = '\n';
    message[6] = '\r';
    e.SetError(65535, 65535, message.data(), const_cast<char*>("a/very/long/source/file_name.cpp"), 123456, 0);
    EXPECT_EQ(std::string(e.message()).size(), 255u);
    std::string r = slot(1);
    EXPECT_EQ(r.size(), 220u);
    EXPECT_EQ(r.substr(28, 12), "ile_name.cpp");
    EXPECT_EQ(r.substr(41, 4), "9999");
    EXPECT_EQ(r.substr(46, 11), "65535 65535");
    EXPECT_EQ(r.substr(58, 8), "mmmmm  m");
    EXPECT_EQ(r.substr(218), "\r\n");
    EXPECT_EQ(log().size(), 133u + 220u);
    // A message with control characters (10107 holds "\n\r") stays on its line.
    e.SetError(10107, 0, nullptr, nullptr, 0, 0);
    EXPECT_EQ(slot(2).substr(58, 31), "Cannot open document because:  ");
    EXPECT_EQ(slot(2).find('\n'), 219u);
}

TEST_F(ErrorLog, TwoProcessesLoggingAtOnceLoseNoRecord) {
    KweErr e;
    ASSERT_EQ(e.InitInstance(nullptr, nullptr), 1);
    // Together the two write 80 records, under the ring's 200; with more than 100 each, the ring
    // would wrap and overwrite some.
    constexpr int kEach = 40;
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // No gtest checks here, as a failure recorded in the child would not reach the parent.
        // _exit skips the inherited destructors, so only the parent tears the fixture down.
        KweErr c;
        c.InitInstance(nullptr, nullptr);
        for (int i = 0; i < kEach; ++i) c.SetError(2, static_cast<unsigned>(i), const_cast<char*>("child"), nullptr, 0, 0);
        ::_exit(0);
    }
    // This object read the counter before the child wrote anything. Each SetError must go by the
    // file's current counter, or it would overwrite the child's slots.
    for (int i = 0; i < kEach; ++i) e.SetError(1, static_cast<unsigned>(i), const_cast<char*>("parent"), nullptr, 0, 0);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    std::set<std::string> seen;
    for (int n = 1; n <= 2 * kEach; ++n) {
        std::string r = slot(n);
        EXPECT_EQ(std::stoi(r.substr(0, 4)), n);
        // The id tells the processes apart and the sub code the rounds, so 80 different keys mean
        // no record was lost or doubled.
        seen.insert(r.substr(46, 11));  // error id and sub code
    }
    EXPECT_EQ(seen.size(), 2u * kEach);
    EXPECT_EQ(log().substr(60, 4), "0080");
}

TEST_F(ErrorLog, NoPossibleLogRecords1603AndInitInstanceFails) {
    ::setenv("OMBREL_WINDIR", dir.file("missing/dir").c_str(), 1);
    KweErr e;
    EXPECT_EQ(e.InitInstance(nullptr, nullptr), 0);
    EXPECT_EQ(e.initFailed(), 1);
    EXPECT_EQ(e.errorId(), 1603u);
    EXPECT_EQ(e.LogError(nullptr, 0), -1);
    // A Windows directory too long for the open-file record names no log either: never a cut path.
    std::string deep = dir.path() + "/" + std::string(120, 'd');
    // The directory does exist, so only the path's length can stop the log.
    ASSERT_EQ(::mkdir(deep.c_str(), 0700), 0);
    ::setenv("OMBREL_WINDIR", deep.c_str(), 1);
    KweErr f;
    EXPECT_EQ(f.InitInstance(nullptr, nullptr), 0);
    EXPECT_EQ(f.errorId(), 1603u);
    EXPECT_EQ(::access((dir.path() + "/" + std::string(120, 'd') + "/OMBRERR.LOG").c_str(), F_OK), -1);
}

TEST_F(ErrorLog, WithoutTheResourceLibraryALogIsLeftAlone) {
    const std::string old = fixture("new_header.log").substr(0, 60) + "0003" + fixture("new_header.log").substr(64) + "records";
    testsupport::writeFile(dir.file("OMBRERR.LOG"), old);
    zbrutil::test::setResourceModule(0);
    KweErr e;
    // Unlike a missing directory, this still answers 1; just the error id 1607 tells that there is
    // no log.
    EXPECT_EQ(e.InitInstance(nullptr, nullptr), 1);
    EXPECT_EQ(e.errorId(), 1607u);
    e.SetError(5, 0, const_cast<char*>("x"), nullptr, 0, 0);
    EXPECT_EQ(log(), old);
}

TEST_F(ErrorLog, AStreamThatCannotBeOpenedLeavesTheHeaderIntact) {
    const std::string old = fixture("new_header.log");
    testsupport::writeFile(dir.file("OMBRERR.LOG"), old);
    // Room for the file's handle but none for the stream's own descriptor.
    int probe = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(probe, 0);
    ::close(probe);
    rlimit saved{};
    ::getrlimit(RLIMIT_NOFILE, &saved);
    rlimit tight = saved;
    // open takes the lowest free descriptor, and the limit is one above the highest allowed: with
    // probe 5, the limit 6 admits 5 and the next open fails.
    tight.rlim_cur = static_cast<rlim_t>(probe + 1);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    KweErr e;
    // The old limit returns before any check, since log() needs a descriptor too.
    std::int16_t result = e.InitLogFile(nullptr);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(e.errorId(), 1607u);
    EXPECT_EQ(e.LogError(nullptr, 0), -1);
    EXPECT_EQ(log(), old);
}

TEST(LogFormat, TheFallbackFormatTakesTheIdInItsOneField) {
    EXPECT_EQ(zbrutil::formatWithId("Error Code =%5u - x", 4403), "Error Code = 4403 - x");
    // Only the first field is filled in; the rest is copied as it stands, even %% and the %n
    // through which printf would write.
    EXPECT_EQ(zbrutil::formatWithId("%u%%%s%n", 7), "7%%%s%n");
    EXPECT_EQ(zbrutil::formatWithId("%-5d|", 12), "12   |");
    EXPECT_EQ(zbrutil::formatWithId("%05u", 12), "00012");
    int v = -1;
    EXPECT_TRUE(zbrutil::soundCounter("0200", v));
    EXPECT_EQ(v, 200);
    for (const char* bad : {"0201", "-001", "01", "00001", " 001", "00a1"}) EXPECT_FALSE(zbrutil::soundCounter(bad, v)) << bad;
}

}  // namespace
