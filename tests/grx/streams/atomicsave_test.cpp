#include "source/grx/streams/atomicsave.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/process.h"

namespace {

using grx::AtomicFileStream;
using grx::AtomicSave;
using testsupport::TempDir;

// Every name in dir, hidden ones too: a left-over temporary would show here.
std::vector<std::string> others(const TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
    return names;
}

TEST(AtomicSave, ReplacesTheFileOnlyWhenComplete) {
    TempDir dir;
    std::string target = dir.file("image.tif");
    ASSERT_TRUE(testsupport::writeFile(target, "old content"));
    ::chmod(target.c_str(), 0640);
    std::int16_t status = -2;
    {
        AtomicFileStream s(target.c_str(), &status);
        ASSERT_EQ(status, 0);
        EXPECT_EQ(s.writeBytes("new", 3), 3);
        ASSERT_EQ(s.flushIfDirty(), 0);
        EXPECT_EQ(testsupport::readFile(target), "old content") << "nothing reaches the target before the commit";
        EXPECT_TRUE(s.commit());
        EXPECT_EQ(testsupport::readFile(target), "new");
        EXPECT_EQ(s.writeBytes("er", 2), 2) << "after the commit writes go to the file in place";
    }
    EXPECT_EQ(testsupport::readFile(target), "newer");
    struct stat st{};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "the old file's permissions are kept";
    EXPECT_EQ(others(dir), std::vector<std::string>{"image.tif"});
}

TEST(AtomicSave, EachFailingStepLeavesTheOldFileIntact) {
    struct Case {
        const char* name;
        AtomicSave::Step step;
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
        AtomicSave::failStep(c.step);
        std::int16_t status = -2;
        {
            AtomicFileStream s(target.c_str(), &status);
            EXPECT_EQ(status, c.opens ? 0 : -1);
            std::string big(10000, 'x');
            s.writeBytes(big.data(), 10000);
            EXPECT_FALSE(s.commit());
        }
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
        s.writeBytes("gone", 4);
    }
    EXPECT_EQ(testsupport::readFile(target), "keep");
    EXPECT_EQ(others(dir), std::vector<std::string>{"a"});
}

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
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(testsupport::readFile(real), "new");
}

TEST(AtomicSave, RefusesWhatIsNoFile) {
    TempDir dir;
    AtomicSave save;
    EXPECT_EQ(save.begin(dir.path()), -1) << "a directory";
    EXPECT_EQ(save.begin(dir.file("no/such/dir/file")), -1);
}

}  // namespace
