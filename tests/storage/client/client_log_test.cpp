// The client log krvclint.log and its switch KRVLOG.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>

#include "storage/client/net_state.h"
#include "tests/storage/client/in_temp_dir.h"

namespace {

class ClientLog : public InTempDir {
protected:
    void SetUp() override {
        InTempDir::SetUp();
        krv::resetClientLogEnvironment();
        setenv("KRVLOG", "y", 1);
    }
    void TearDown() override {
        unsetenv("KRVLOG");
        krv::resetClientLogEnvironment();
        InTempDir::TearDown();
    }
    std::string log() const { return read("krvclint.log"); }
};

TEST_F(ClientLog, KrvlogDecidesOnce) {
    struct Row {
        const char* value;  // null: not set
        bool enabled;
    } rows[] = {{"yes", true}, {"Yes", true}, {"y", true}, {"no", false}, {"", false}, {nullptr, false}, {" yes", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value ? row.value : "(unset)");
        unlink("krvclint.log");
        krv::resetClientLogEnvironment();
        if (row.value) setenv("KRVLOG", row.value, 1);
        else unsetenv("KRVLOG");
        EXPECT_EQ(krv::WriteClientLog(0, "line"), 0);
        EXPECT_EQ(!log().empty(), row.enabled);
        // A change after the first line has no effect.
        setenv("KRVLOG", row.enabled ? "no" : "yes", 1);
        krv::WriteClientLog(0, "again");
        EXPECT_EQ(log().find("again") != std::string::npos, row.enabled);
    }
}

TEST_F(ClientLog, LineFormat) {
    ASSERT_EQ(krv::WriteClientLog(2, "DoStageObject - Could not translate handle"), 0);
    ASSERT_EQ(krv::WriteClientLog(65535, "x"), 0);
    std::regex line(R"((\d\d/\d\d/\d{4} \d\d:\d\d:\d\d:\d\d), (\d+), (.*)\n)");
    std::string text = log();
    std::smatch m;
    ASSERT_TRUE(std::regex_search(text, m, line));
    EXPECT_EQ(m.position(0), 0);
    EXPECT_EQ(m[2], "2");
    EXPECT_EQ(m[3], "DoStageObject - Could not translate handle");
    EXPECT_NE(text.find(", 65535, x\n"), std::string::npos);
}

TEST_F(ClientLog, StartsAfreshAtItsLimit) {
    struct Row {
        long size;
        bool kept;
    } rows[] = {{99999, true}, {100000, false}, {250000, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.size);
        ASSERT_TRUE(testsupport::writeFile(dir.file("krvclint.log"), std::string(static_cast<std::size_t>(row.size), 'o')));
        ASSERT_EQ(krv::WriteClientLog(0, "next"), 0);
        std::string text = log();
        EXPECT_EQ(text.size() > static_cast<std::size_t>(row.size), row.kept);
        EXPECT_NE(text.find(", 0, next\n"), std::string::npos);
    }
}

// A symbolic link planted under the log's name is not followed, whether the log would be appended
// to or started afresh: its target keeps its bytes, and the call answers that it could not write.
TEST_F(ClientLog, PlantedLinkIsNotFollowed) {
    struct Row {
        long targetSize;
    } rows[] = {{10}, {100000}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.targetSize);
        std::string kept(static_cast<std::size_t>(row.targetSize), 't');
        ASSERT_TRUE(testsupport::writeFile(dir.file("target"), kept));
        unlink("krvclint.log");
        ASSERT_EQ(symlink(dir.file("target").c_str(), "krvclint.log"), 0);
        EXPECT_EQ(krv::WriteClientLog(0, "x"), 1);
        EXPECT_TRUE(read("target") == kept) << "the link's target was written";
    }
    // A dangling link does not make its target either.
    unlink("krvclint.log");
    ASSERT_EQ(symlink(dir.file("made").c_str(), "krvclint.log"), 0);
    EXPECT_EQ(krv::WriteClientLog(0, "x"), 1);
    EXPECT_NE(access(dir.file("made").c_str(), F_OK), 0);
}

TEST_F(ClientLog, MadeOwnerOnly) {
    ASSERT_EQ(krv::WriteClientLog(0, "x"), 0);
    struct stat st{};
    ASSERT_EQ(stat("krvclint.log", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ClientLog, UnopenableFileAnswersOne) {
    ASSERT_EQ(mkdir("krvclint.log", 0700), 0);  // a directory where the file should be
    EXPECT_EQ(krv::WriteClientLog(0, "x"), 1);
    setenv("KRVLOG", "n", 1);
    krv::resetClientLogEnvironment();
    EXPECT_EQ(krv::WriteClientLog(0, "x"), 0);  // disabled: nothing is opened
}

}  // namespace
