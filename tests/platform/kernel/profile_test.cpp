// Private profile files read and written as the system's programs expect, and OpenFile's search
// for a file along the current, Windows, system and program directories and PATH.
#include "platform/kernel/profile.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/kernel/files.h"

#include "tests/support/process.h"

namespace {

using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

// The odd lines each serve a test: spaces around a name and its value, a quoted value, a name with
// nothing after the equals sign, and a number followed by a letter. The blank line marks the end
// of the server section, which the writing test relies on.
const char* kIni =
    "; a comment\r\n"
    "[Server]\r\n"
    "  CONNECT_NAME = krvhost  \r\n"
    "DLL_NAME=\"nettcp_w\"\r\n"
    "EMPTY=\r\n"
    "TIME_OUT= 30x\r\n"
    "\r\n"
    "[config]\r\n"
    "ACTIVE_KRV=first\r\n";

class Profile : public ::testing::Test {
protected:
    // gtest builds a new fixture for each test, so every test starts from this text in a directory
    // of its own, whatever another test wrote.
    void SetUp() override { ASSERT_TRUE(writeFile(path, kIni)); }
    // Reads one value and checks that the returned count is the string's length. The buffer is
    // filled with X first, so a missing terminator or a wrong count shows up. The size must not
    // exceed the 128 bytes of buf, and a key list cannot be read this way because strlen stops at
    // its first terminator.
    std::string get(const char* section, const char* key, const char* def = "dflt", std::uint32_t size = 65) {
        char buf[128];
        std::memset(buf, 'X', sizeof buf);
        std::uint32_t n = plat::GetPrivateProfileString(section, key, def, buf, size, path.c_str());
        EXPECT_EQ(n, std::strlen(buf));
        return buf;
    }
    // dir must stay declared before path, since members are initialised in that order and path is
    // built from dir.
    TempDir dir;
    std::string path = dir.file("krvclint.ini");
};

TEST_F(Profile, ValuesAreFoundWithoutRegardToCaseTrimmedAndUnquoted) {
    struct Case {
        const char *section, *key, *want;
    } cases[] = {
        {"server", "CONNECT_NAME", "krvhost"}, {"SERVER", "connect_name", "krvhost"},
        {"server", "DLL_NAME", "nettcp_w"},    {"server", "EMPTY", ""},
        {"server", "MISSING", "dflt"},         {"nosuch", "CONNECT_NAME", "dflt"},
        {"config", "ACTIVE_KRV", "first"},     {"config", "CONNECT_NAME", "dflt"},
    };
    // A key that is present without a value gives an empty string, while a missing key or section
    // gives the default. CONNECT_NAME asked for in config shows that a key is not taken from
    // another section.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        EXPECT_EQ(get(c.section, c.key), c.want);
    }
}

TEST_F(Profile, AValueIsCutToTheBufferAndAMissingFileGivesTheDefault) {
    // Four bytes hold three characters and the terminator, so krvhost becomes krv.
    EXPECT_EQ(get("server", "CONNECT_NAME", "", 4), "krv");
    char buf[8] = "keep";
    // The default is trimmed like a stored value: the spaces go and the count is 1. The old
    // content of buf shows that the default is really written.
    EXPECT_EQ(plat::GetPrivateProfileString("server", "K", " d ", buf, sizeof buf, dir.file("none.ini").c_str()), 1u);
    EXPECT_STREQ(buf, "d");
}

TEST_F(Profile, ANullKeyListsTheSectionsKeys) {
    char buf[64];
    std::uint32_t n = plat::GetPrivateProfileString("server", nullptr, "", buf, sizeof buf, path.c_str());
    // Each name ends with its own terminator, and the literal adds one more that closes the list.
    // The names take 13 + 9 + 6 + 9 = 37 bytes, which is the count returned; the comparison also
    // covers the closing byte, the 38th.
    const char want[] = "CONNECT_NAME\0DLL_NAME\0EMPTY\0TIME_OUT\0";
    ASSERT_EQ(n, sizeof want - 1);
    EXPECT_EQ(std::memcmp(buf, want, sizeof want), 0);
    // Cut: two terminators end the list within the buffer.
    n = plat::GetPrivateProfileString("server", nullptr, "", buf, 10, path.c_str());
    // The count leaves out both terminators: 10 bytes less 2 gives 8.
    EXPECT_EQ(n, 8u);
    EXPECT_EQ(buf[8], 0);
    EXPECT_EQ(buf[9], 0);
}

TEST_F(Profile, ALineWithANulOrAnEmptyNameDoesNotBreakTheListOrTheValue) {
    // The length has to be given, because a string built from the literal alone would end at the
    // embedded NUL. The lines take 5 + 11 + 12 + 5 = 33 bytes, so a change to the text must change
    // the number too.
    ASSERT_TRUE(writeFile(path, std::string("[s]\r\n=nameless\r\nk=v\0hidden\r\nj=w\r\n", 33)));
    char buf[16];
    // The nameless line is left out of the list, and k and j with their terminators make 4. The
    // NUL inside the line ends the value of k, so the hidden part does not appear.
    ASSERT_EQ(plat::GetPrivateProfileString("s", nullptr, "", buf, sizeof buf, path.c_str()), 4u);
    EXPECT_EQ(std::memcmp(buf, "k\0j\0\0", 5), 0);
    EXPECT_EQ(get("s", "k"), "v");
}

TEST_F(Profile, NumbersTakeTheLeadingDecimalDigits) {
    EXPECT_EQ(plat::GetPrivateProfileInt("server", "TIME_OUT", 7, path.c_str()), 30u);
    // A value without leading digits counts as 0. The default of 7 is only for a missing key or a
    // missing file, as the next two checks show.
    EXPECT_EQ(plat::GetPrivateProfileInt("server", "CONNECT_NAME", 7, path.c_str()), 0u);
    EXPECT_EQ(plat::GetPrivateProfileInt("server", "MISSING", 7, path.c_str()), 7u);
    EXPECT_EQ(plat::GetPrivateProfileInt("server", "TIME_OUT", 7, dir.file("none.ini").c_str()), 7u);
}

TEST_F(Profile, WritingSetsAddsAndRemovesAndKeepsTheRest) {
    // Names match without regard to case here as well, so this replaces the DLL_NAME line already
    // in the file.
    ASSERT_TRUE(plat::WritePrivateProfileString("SERVER", "dll_name", "netfil_w", path.c_str()));
    ASSERT_TRUE(plat::WritePrivateProfileString("server", "NEW_KEY", "v", path.c_str()));
    // A null value removes the key, and a null key, as for config below, removes the whole
    // section.
    ASSERT_TRUE(plat::WritePrivateProfileString("server", "EMPTY", nullptr, path.c_str()));
    ASSERT_TRUE(plat::WritePrivateProfileString("added", "A", "1", path.c_str()));
    ASSERT_TRUE(plat::WritePrivateProfileString("config", nullptr, nullptr, path.c_str()));
    EXPECT_EQ(get("server", "DLL_NAME"), "netfil_w");
    EXPECT_EQ(get("server", "NEW_KEY"), "v");
    EXPECT_EQ(get("server", "EMPTY"), "dflt");
    EXPECT_EQ(get("added", "A"), "1");
    EXPECT_EQ(get("config", "ACTIVE_KRV"), "dflt");
    EXPECT_EQ(get("server", "CONNECT_NAME"), "krvhost");
    std::string text = readFile(path);
    EXPECT_EQ(text.rfind("; a comment\r\n", 0), 0u) << text;
    // The first blank line is the one that ended the server section, so the new key must stand
    // before it. If the key were absent, find would give its largest value and the check would
    // fail.
    EXPECT_LT(text.find("NEW_KEY=v\r\n"), text.find("\r\n\r\n")) << "a new key joins the end of its section";
    EXPECT_EQ(plat::findFiles(dir.path() + "/*.$$$").size(), 0u) << "no temporary file is left";
}

TEST_F(Profile, AWriteIntoAMissingDirectoryFailsAndAMissingFileIsMade) {
    // Only the file itself is created on demand, not the directories above it.
    EXPECT_FALSE(plat::WritePrivateProfileString("s", "k", "v", dir.file("no/such/x.ini").c_str()));
    ASSERT_TRUE(plat::WritePrivateProfileString("s", "k", "v", dir.file("new.ini").c_str()));
    EXPECT_EQ(readFile(dir.file("new.ini")), "[s]\r\nk=v\r\n");
}

// Every directory of the search order is a setting the test controls.
class Search : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* d : {"cwd", "win", "sys", "prog", "path1", "path2"}) ::mkdir(dir.file(d).c_str(), 0700);
        ASSERT_EQ(getcwd(oldCwd, sizeof oldCwd), oldCwd);
        ASSERT_EQ(chdir(dir.file("cwd").c_str()), 0);
        // The value is copied into a string because the setenv call below may invalidate the
        // pointer that getenv returned.
        oldPath = getenv("PATH") ? getenv("PATH") : "";
        setenv("OMBREL_WINDIR", dir.file("win").c_str(), 1);
        setenv("OMBREL_SYSDIR", dir.file("sys").c_str(), 1);
        setenv("PATH", (dir.file("path1") + ":" + dir.file("path2")).c_str(), 1);
        plat::setProgramDirectory(dir.file("prog"));
    }
    void TearDown() override {
        // The current directory and the environment belong to the whole process, so they are put
        // back here. This runs before the fixture's members are destroyed, so the process has left
        // the temporary directory by then.
        ASSERT_EQ(chdir(oldCwd), 0);
        unsetenv("OMBREL_WINDIR");
        unsetenv("OMBREL_SYSDIR");
        setenv("PATH", oldPath.c_str(), 1);
        plat::setProgramDirectory("");
    }
    // Gives the path that OpenFile settled on, or an empty string when the file was not found, in
    // which case the error must be 2. OF_EXIST only tests for the file, so there is no handle to
    // close.
    std::string found(const char* name = "krvclint.ini") {
        plat::OFSTRUCT of;
        if (plat::OpenFile(name, &of, plat::OF_EXIST) == plat::HFILE_ERROR) {
            EXPECT_EQ(of.nErrCode, 2);
            return "";
        }
        return of.szPathName;
    }
    TempDir dir;
    char oldCwd[4096] = {};
    std::string oldPath;
};

TEST_F(Search, TheFirstDirectoryOfTheOrderThatHoldsTheFileWins) {
    const char* order[] = {"cwd", "win", "sys", "prog", "path1", "path2"};
    for (const char* d : order) ASSERT_TRUE(writeFile(dir.file(std::string(d) + "/krvclint.ini"), d));
    // All six directories hold the file at first. Each round checks the winner and deletes its
    // copy, so the next directory in the order must win the next round, and after the last one
    // nothing is found.
    for (const char* d : order) {
        SCOPED_TRACE(d);
        EXPECT_EQ(found(), dir.file(std::string(d) + "/krvclint.ini"));
        ::unlink(dir.file(std::string(d) + "/krvclint.ini").c_str());
    }
    EXPECT_EQ(found(), "");
}

TEST_F(Search, ANameWithADirectoryIsLookedForThereOnly) {
    ASSERT_TRUE(writeFile(dir.file("win/krvclint.ini"), "x"));
    // The file does exist in the Windows directory, but a name with a directory must not fall back
    // to the search.
    EXPECT_EQ(found((dir.path() + "/sys/krvclint.ini").c_str()), "");
    EXPECT_EQ(found((dir.path() + "/win/krvclint.ini").c_str()), dir.file("win/krvclint.ini"));
    ::mkdir(dir.file("win/sub.ini").c_str(), 0700);
    EXPECT_EQ(found("sub.ini"), "") << "a directory is not a file";
    EXPECT_EQ(found(""), "");
}

}  // namespace
