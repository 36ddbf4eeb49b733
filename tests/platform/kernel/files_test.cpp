#include "platform/kernel/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "tests/support/process.h"

namespace {

using testsupport::TempDir;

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

    auto found = plat::findFiles(dir.path() + "\\GRX_*.$$$");
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"GRX_0.$$$", "grx_3.$$$"}));
    EXPECT_TRUE(plat::findFiles(dir.path() + "/nosuch/*").empty());
}

TEST(CreateExclusive, RefusesAnExistingFileAndIsPrivate) {
    TempDir dir;
    std::string path = dir.file("f");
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
        if (pid == 0) _exit(plat::isMarkedLive(path) ? 0 : 1);
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "another process must see the mark";
    }
    EXPECT_FALSE(plat::isMarkedLive(path));
    EXPECT_FALSE(plat::isMarkedLive(dir.file("missing")));
}

}  // namespace
