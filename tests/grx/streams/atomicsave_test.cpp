/*
 * Drives a save that writes into a temporary beside the target and puts the result in place only
 * on commit, both directly through AtomicSave and through AtomicFileStream. The order is begin, or
 * the stream's constructor, then the writes, then commit; a save that is given up ends with
 * abandon or destruction. Tests look at the directory listing as well as the target's content,
 * because a stray temporary counts as a failure too. failStep is static and its setting outlives
 * the save, so a test that arms a step sets it back to kNone.
 */
#include "source/grx/streams/atomicsave.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "tests/support/process.h"

namespace {

using grx::AtomicFileStream;
using grx::AtomicSave;
using testsupport::TempDir;

// Every name in dir, hidden ones too: a left-over temporary would show here.
std::vector<std::string> others(const TempDir& dir) {
    // directory_iterator leaves out "." and ".." and gives no fixed order, so a caller that
    // expects more than one name sorts the result first.
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
    return names;
}

TEST(AtomicSave, ReplacesTheFileOnlyWhenComplete) {
    TempDir dir;
    std::string target = dir.file("image.tif");
    ASSERT_TRUE(testsupport::writeFile(target, "old content"));
    ::chmod(target.c_str(), 0640);
    // -2 is neither of the results the tests expect, 0 or -1, so a constructor that left status
    // alone would fail the check.
    std::int16_t status = -2;
    {
        // The block ends the stream before the last read of the target: bytes written after the
        // commit may sit in the stream until it is destroyed.
        AtomicFileStream s(target.c_str(), &status);
        ASSERT_EQ(status, 0);
        EXPECT_EQ(s.writeBytes("new", 3), 3);
        // Pushes the three bytes out of the stream's buffer. Without this, the next check would
        // pass merely because nothing had been written yet.
        ASSERT_EQ(s.flushIfDirty(), 0);
        EXPECT_EQ(testsupport::readFile(target), "old content") << "nothing reaches the target before the commit";
        EXPECT_TRUE(s.commit());
        EXPECT_EQ(testsupport::readFile(target), "new");
        EXPECT_EQ(s.writeBytes("er", 2), 2) << "after the commit writes go to the file in place";
    }
    EXPECT_EQ(testsupport::readFile(target), "newer");
    struct stat st{};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // A rename brings the temporary's own mode along, so the old mode has to be carried over. 0640
    // differs from the 0600 that mkstemp gives and from the 0644 that a umask of 022 leaves, so
    // neither passes by accident.
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "the old file's permissions are kept";
    EXPECT_EQ(others(dir), std::vector<std::string>{"image.tif"});
}

TEST(AtomicSave, EachFailingStepLeavesTheOldFileIntact) {
    struct Case {
        const char* name;
        AtomicSave::Step step;
        // Whether the constructor still reports success. Only a failed creation shows at once; the
        // other steps run later and show in commit.
        bool opens;
    } cases[] = {
        {"the temporary cannot be created", AtomicSave::kCreate, false},
        {"a write fails", AtomicSave::kWrite, true},
        {"the flush to the disk fails", AtomicSave::kSync, true},
        {"the rename fails", AtomicSave::kRename, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string target = dir.file("image.tif");
        ASSERT_TRUE(testsupport::writeFile(target, "old content"));
        // Armed before the stream exists, because kCreate acts inside the constructor.
        AtomicSave::failStep(c.step);
        std::int16_t status = -2;
        {
            AtomicFileStream s(target.c_str(), &status);
            EXPECT_EQ(status, c.opens ? 0 : -1);
            std::string big(10000, 'x');
            // The count is not checked, since it may fall short when the creation or the write
            // fails. The commit below is what has to report the failure, even for a stream that
            // never opened.
            s.writeBytes(big.data(), 10000);
            EXPECT_FALSE(s.commit());
        }
        // Reset only after the block, so the stream's destructor also cleans up with the fault
        // still armed.
        AtomicSave::failStep(AtomicSave::kNone);
        EXPECT_EQ(testsupport::readFile(target), "old content");
        EXPECT_EQ(others(dir), std::vector<std::string>{"image.tif"}) << "no temporary is left";
    }
}

TEST(AtomicSave, WithoutCommitNothingChanges) {
    TempDir dir;
    std::string target = dir.file("a");
    ASSERT_TRUE(testsupport::writeFile(target, "keep"));
    {
        std::int16_t status = -2;
        AtomicFileStream s(target.c_str(), &status);
        ASSERT_EQ(status, 0);
        // No commit follows, so the destructor has to drop these bytes together with the
        // temporary.
        s.writeBytes("gone", 4);
    }
    EXPECT_EQ(testsupport::readFile(target), "keep");
    EXPECT_EQ(others(dir), std::vector<std::string>{"a"});
}

// Renaming onto the link's own path would replace the link with a plain file, so the save has to
// work on the file the link leads to.
TEST(AtomicSave, ALinkStaysALink) {
    TempDir dir;
    std::string real = dir.file("real"), link = dir.file("link");
    ASSERT_TRUE(testsupport::writeFile(real, "old"));
    ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
    AtomicSave save;
    int fd = save.begin(link);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "new", 3), 3);
    ASSERT_TRUE(save.commit());
    struct stat st{};
    // lstat looks at the link itself; stat would follow it and describe the real file.
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(testsupport::readFile(real), "new");
}

TEST(AtomicSave, APrefixNamesTheTemporary) {
    TempDir dir;
    std::string target = dir.file("page.bmp");
    ASSERT_TRUE(testsupport::writeFile(target, "old"));
    AtomicSave save;
    ASSERT_GE(save.begin(target, "IMG_"), 0);
    // rfind with position 0 tests only the start of the string, so whatever follows ".sav" is left
    // open. The temporary lies in the target's directory, which lets the rename stay within one
    // file system.
    EXPECT_EQ(save.tempPath().rfind(dir.path() + "/IMG_page.bmp.sav", 0), 0u) << save.tempPath();
    ASSERT_EQ(::write(save.fd(), "new", 3), 3);
    ASSERT_TRUE(save.commit());
    EXPECT_EQ(testsupport::readFile(target), "new");
    EXPECT_EQ(others(dir), std::vector<std::string>{"page.bmp"});
}

// A child begins a save and is killed in the middle of it: its temporary stays behind, unlocked.
std::string killedSave(const std::string& target, const char* prefix) {
    // The pipe carries the temporary's name to the parent and also tells it that the partial data
    // has been written.
    int ready[2];
    if (::pipe(ready) != 0) return "";
    pid_t child = ::fork();
    if (child == 0) {
        AtomicSave save;
        save.begin(target, prefix);
        std::string name = save.tempPath();
        ssize_t ignored = ::write(save.fd(), "partial", 7);
        // The terminator goes along, so the parent can use what it reads as a C string.
        ignored = ::write(ready[1], name.c_str(), name.size() + 1);
        (void)ignored;
        // The child must not fall out into the test runner's code. pause returns after a handled
        // signal, hence the loop; SIGKILL then ends the child without running any destructor.
        for (;;) ::pause();
    }
    ::close(ready[1]);
    char name[4096] = "";
    // The parent has closed its own write end, so a child that dies early gives 0 here instead of
    // a wait without end.
    ssize_t n = ::read(ready[0], name, sizeof name - 1);
    ::close(ready[0]);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // waitpid has returned by now, so the child's descriptors are closed and its locks released
    // before the caller begins the next save.
    return n > 0 ? std::string(name) : "";
}

TEST(AtomicSave, ASaveRemovesTheTemporariesOfKilledSavesButNotHeldOnes) {
    for (const char* prefix : {"", "IMG_"}) {
        SCOPED_TRACE(std::string("prefix '") + prefix + "'");
        TempDir dir;
        std::string target = dir.file("image.tif");
        ASSERT_TRUE(testsupport::writeFile(target, "old"));
        std::string killed = killedSave(target, prefix);
        // This target does not exist, but its temporary lies in the same directory under the same
        // prefix, so a sweep that matched too loosely would take it.
        std::string otherTarget = killedSave(dir.file("other.tif"), prefix);
        ASSERT_FALSE(killed.empty());
        ASSERT_TRUE(std::filesystem::exists(killed)) << "a killed save leaves its temporary";

        AtomicSave held;
        ASSERT_GE(held.begin(target, prefix), 0);
        EXPECT_FALSE(std::filesystem::exists(killed)) << "the next save of the target removes it";
        EXPECT_TRUE(std::filesystem::exists(otherTarget)) << "another target's temporary is not this save's";

        // Both saves live in one process, so the check for held temporaries has to tell them apart
        // there. Classic fcntl record locks belong to the process and would not.
        AtomicSave second;
        ASSERT_GE(second.begin(target, prefix), 0);
        EXPECT_TRUE(std::filesystem::exists(held.tempPath())) << "a save still running keeps its temporary";
        ASSERT_EQ(::write(second.fd(), "second", 6), 6);
        ASSERT_TRUE(second.commit());
        EXPECT_TRUE(std::filesystem::exists(held.tempPath()));
        // Giving up the older save must not undo the newer commit, which the next line checks.
        held.abandon();
        EXPECT_EQ(testsupport::readFile(target), "second");
    }
}

// A rename would give only one name the new file and leave the other on the old content, so the
// commit has to copy into the existing file.
TEST(AtomicSave, ATargetWithSeveralLinksIsRewrittenUnderEveryName) {
    TempDir dir;
    std::string a = dir.file("a.bmp"), b = dir.file("b.bmp");
    // The old content is longer than the new. A copy that did not cut the file would leave 200000
    // - 150000 = 50000 bytes of 'o' at the end.
    ASSERT_TRUE(testsupport::writeFile(a, std::string(200000, 'o')));
    ASSERT_EQ(::link(a.c_str(), b.c_str()), 0);
    ::chmod(a.c_str(), 0604);
    AtomicSave save;
    ASSERT_GE(save.begin(a, "IMG_"), 0);
    std::string fresh(150000, 'n');
    ASSERT_EQ(::write(save.fd(), fresh.data(), fresh.size()), static_cast<ssize_t>(fresh.size()));
    ASSERT_TRUE(save.commit());
    // The descriptor stands behind the copied data, so this byte lands at offset 150000 instead of
    // overwriting the start.
    EXPECT_EQ(::write(save.fd(), "!", 1), 1) << "the descriptor now writes the target";
    save.abandon();
    EXPECT_EQ(testsupport::readFile(a), fresh + "!");
    EXPECT_EQ(testsupport::readFile(b), fresh + "!");
    struct stat st{};
    ASSERT_EQ(::stat(a.c_str(), &st), 0);
    EXPECT_EQ(st.st_nlink, 2u);
    EXPECT_EQ(st.st_mode & 0777, 0604u);
    auto names = others(dir);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.bmp", "b.bmp"}));
}

TEST(AtomicSave, ACopyThatFailsPartWayKeepsTheCompleteTemporary) {
    TempDir dir;
    std::string a = dir.file("a.bmp"), b = dir.file("b.bmp");
    ASSERT_TRUE(testsupport::writeFile(a, "old"));
    ASSERT_EQ(::link(a.c_str(), b.c_str()), 0);
    std::string fresh(300000, 'n');
    AtomicSave save;
    ASSERT_GE(save.begin(a, "IMG_"), 0);
    ASSERT_EQ(::write(save.fd(), fresh.data(), fresh.size()), static_cast<ssize_t>(fresh.size()));
    // The copy overwrites the target in place and cannot be undone, so after a failure the
    // temporary may be the only complete version. That is why the test does not check the target's
    // content, only that it exists.
    AtomicSave::failStep(AtomicSave::kCopy);
    EXPECT_FALSE(save.commit());
    AtomicSave::failStep(AtomicSave::kNone);
    ASSERT_FALSE(save.keptPath().empty());
    EXPECT_EQ(save.keptPath().rfind(dir.path() + "/IMG_a.bmp.", 0), 0u) << save.keptPath();
    EXPECT_EQ(testsupport::readFile(save.keptPath()), fresh) << "the complete new content stays beside the target";
    EXPECT_TRUE(std::filesystem::exists(a)) << "no step deletes the target";
    // A new save sweeps the leftovers of dead ones, so the kept file needs a name that the sweep
    // does not match.
    AtomicSave later;
    ASSERT_GE(later.begin(a, "IMG_"), 0);
    later.abandon();
    EXPECT_TRUE(std::filesystem::exists(save.keptPath())) << "a later save does not take it for a leftover";
}

TEST(AtomicSave, RefusesWhatIsNoFile) {
    TempDir dir;
    AtomicSave save;
    EXPECT_EQ(save.begin(dir.path()), -1) << "a directory";
    // begin creates no missing parent directories.
    EXPECT_EQ(save.begin(dir.file("no/such/dir/file")), -1);
}

}  // namespace
