/*
 * Exercises file search by DOS patterns, exclusive creation and deletion, and the marks that show
 * a file is in use by a running process. Apart from the pure pattern matching, the tests work on
 * real files in temporary directories. A mark is taken with acquire, can be seen from other
 * processes, and ends with release, with its object or with its process. Marks leave records
 * beside the files, so the later tests check the directory's contents as well as the answers. Two
 * tests fork, because a mark's purpose shows only between processes.
 */
#include "platform/kernel/files.h"

#include <gtest/gtest.h>
#include <vector>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "tests/support/process.h"

namespace {

using testsupport::TempDir;

// Case is ignored and the whole name must match, so XGRX_1.$$$ fails. A question mark stands for
// exactly one character, and a dot is an ordinary one: *.* does not match noext, unlike in DOS.
TEST(Wildcard, DosPatterns) {
    struct Row {
        const char* pattern;
        const char* name;
        bool match;
    } rows[] = {
        {"GRX_*.$$$", "GRX_0.$$$", true},     {"GRX_*.$$$", "grx_17.$$$", true},
        {"GRX_*.$$$", "GRX_A.TXT", false},    {"GRX_*.$$$", "XGRX_1.$$$", false},
        {"*.ini", "krvclint.INI", true},      {"?.ini", "ab.ini", false},
        {"a?c", "abc", true},                 {"*", "anything", true},
        {"*.*", "noext", false},              {"ombr*.log", "ombrerr.log", true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.pattern) + " ~ " + r.name);
        EXPECT_EQ(plat::wildcardMatch(r.pattern, r.name), r.match);
    }
}

TEST(FindFiles, NormalFilesOnly) {
    TempDir dir;
    for (const char* n : {"GRX_0.$$$", "grx_3.$$$", ".GRX_9.$$$", "GRX_A.TXT"})
        testsupport::writeFile(dir.file(n), "x");
    ::mkdir(dir.file("GRX_DIR.$$$").c_str(), 0700);
    ::symlink(dir.file("GRX_0.$$$").c_str(), dir.file("GRX_L.$$$").c_str());

    // The directory and the symbolic link fit the pattern too, so their absence from the result
    // shows that the file type is checked. A backslash before the pattern works as a separator,
    // and the names come back without their directory.
    auto found = plat::findFiles(dir.path() + "\\GRX_*.$$$");
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"GRX_0.$$$", "grx_3.$$$"}));
    EXPECT_TRUE(plat::findFiles(dir.path() + "/nosuch/*").empty());
}

TEST(CreateExclusive, RefusesAnExistingFileAndIsPrivate) {
    TempDir dir;
    std::string path = dir.file("f");
    // The caller owns the returned descriptor and closes it; the file stays behind, which is what
    // makes the second creation fail.
    int fd = plat::createExclusive(path);
    ASSERT_GE(fd, 0);
    ::close(fd);
    struct stat st{};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(plat::createExclusive(path), -1);
    EXPECT_TRUE(plat::deleteFile(path));
    EXPECT_FALSE(plat::deleteFile(path));
}

TEST(LiveMark, SeenByOtherProcessesAndReleased) {
    TempDir dir;
    std::string path = dir.file("GRX_5.$$$");
    testsupport::writeFile(path, "x");
    EXPECT_FALSE(plat::isMarkedLive(path));
    {
        plat::LiveMark mark;
        ASSERT_TRUE(mark.acquire(path));
        EXPECT_TRUE(plat::isMarkedLive(path));
        pid_t pid = fork();
        // The child leaves through _exit so that no destructors run in it: its copies of the mark
        // and the temporary directory could otherwise undo what the parent still uses.
        if (pid == 0) _exit(plat::isMarkedLive(path) ? 0 : 1);
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "another process must see the mark";
    }
    // Leaving the block destroyed the mark, and that alone released it. The file itself still
    // exists.
    EXPECT_FALSE(plat::isMarkedLive(path));
    EXPECT_FALSE(plat::isMarkedLive(dir.file("missing")));
}

// The files a directory holds besides the marked ones, sorted.
std::vector<std::string> entries(const TempDir& dir) {
    std::vector<std::string> names;
    // Takes in dot files and the marked files as well, so an empty result means an empty
    // directory.
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Odd numbers go to a and even ones to b, 150 marks in each, yet two descriptors are open in all.
// The count must start at zero, so marks from earlier tests have to be released by then.
TEST(LiveMark, OneDescriptorPerDirectoryWhateverTheFilesMarked) {
    TempDir a, b;
    std::vector<plat::LiveMark> marks(300);
    ASSERT_EQ(plat::liveMarkDescriptors(), 0);
    for (std::size_t i = 0; i < marks.size(); ++i)
        ASSERT_TRUE(marks[i].acquire((i % 2 ? a : b).file("GRX_" + std::to_string(i) + ".$$$")));
    EXPECT_EQ(plat::liveMarkDescriptors(), 2);
    EXPECT_TRUE(plat::isMarkedLive(a.file("GRX_1.$$$"))) << "marked before the file exists";
    // GRX_0 is marked in b, so the same name in a stays unmarked: a mark belongs to the path, not
    // to the bare name.
    EXPECT_FALSE(plat::isMarkedLive(a.file("GRX_0.$$$")));
    plat::LiveMark again;
    EXPECT_FALSE(again.acquire(a.file("GRX_1.$$$"))) << "one mark a file";
    again.release();
    EXPECT_TRUE(plat::isMarkedLive(a.file("GRX_1.$$$"))) << "releasing a failed mark leaves the other";
    for (auto& m : marks) m.release();
    EXPECT_EQ(plat::liveMarkDescriptors(), 0);
    EXPECT_TRUE(entries(a).empty() && entries(b).empty()) << "records and owner files go with the last mark";
}

// Two pipes set the order: the child reports that it holds both marks, then blocks until the
// parent has checked them and writes a byte. Without that wait the child could be gone before the
// checks on a live owner.
TEST(LiveMark, MarksOfADeadProcessAreDeadAndSweptAndThoseOfALiveOneStand) {
    TempDir dir;
    testsupport::writeFile(dir.file("GRX_1.$$$"), "x");
    int toChild[2], fromChild[2];
    ASSERT_EQ(::pipe(toChild), 0);
    ASSERT_EQ(::pipe(fromChild), 0);
    pid_t pid = fork();
    if (pid == 0) {
        plat::LiveMark one, two;
        bool ok = one.acquire(dir.file("GRX_1.$$$")) && two.acquire(dir.file("GRX_2.$$$"));
        char c = ok ? 'y' : 'n';
        if (::write(fromChild[1], &c, 1) != 1 || ::read(toChild[0], &c, 1) != 1) _exit(2);
        _exit(0);  // killed in effect: the marks are never released
    }
    char c = 0;
    ASSERT_EQ(::read(fromChild[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    EXPECT_TRUE(plat::isMarkedLive(dir.file("GRX_1.$$$")));
    plat::LiveMark mine;
    EXPECT_FALSE(mine.acquire(dir.file("GRX_2.$$$"))) << "a live process's mark stands";
    plat::removeDeadMarks(dir.path());
    // The four are GRX_1.$$$ itself, a record for each mark and one further file; GRX_2.$$$ was
    // never created.
    EXPECT_EQ(entries(dir).size(), 4u) << "nothing of a live process is swept";
    ASSERT_EQ(::write(toChild[1], "x", 1), 1);
    int status = 0;
    // Returns once the child has ended, so the checks below surely meet a dead owner.
    waitpid(pid, &status, 0);
    for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]}) ::close(fd);

    EXPECT_FALSE(plat::isMarkedLive(dir.file("GRX_1.$$$")));
    // With no file of that name, the sweep below can drop this record, while the one for GRX_1
    // stays.
    EXPECT_FALSE(plat::isMarkedLive(dir.file("GRX_2.$$$")));
    plat::removeDeadMarks(dir.path());
    // GRX_1's record stays while its file does: whether the file goes is its cleaner's call.
    EXPECT_EQ(entries(dir), (std::vector<std::string>{".GRX_1.$$$.owner", "GRX_1.$$$"}));
    // The object whose acquire failed earlier can be used again for another file.
    ASSERT_TRUE(mine.acquire(dir.file("GRX_1.$$$"))) << "a dead process's record is taken over";
    EXPECT_TRUE(plat::isMarkedLive(dir.file("GRX_1.$$$")));
    mine.release();
    // Release removes the record taken over from the dead process and leaves the marked file in
    // place.
    EXPECT_EQ(entries(dir), (std::vector<std::string>{"GRX_1.$$$"}));
}

}  // namespace
