// What the demonstration and its script say when they cannot go on: the usage on request, an
// unknown argument named as such, and a configuration the client refuses explained with the file
// and the key, or with where the file was looked for.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "tests/support/process.h"

namespace {

// One private directory tree for each test. dir is declared first because the constructor makes
// the subdirectories inside it, and its destructor removes whatever the program wrote there.
struct Demo {
    testsupport::TempDir dir;
    std::string bin = testsupport::buildProgram("ombrel_demo");
    Demo() {
        for (const char* d : {"win", "sys", "tabrix", "out"}) ::mkdir(dir.file(d).c_str(), 0700);
    }
    // Run in the temporary directory, with the search for krvclint.ini kept inside it.
    testsupport::RunResult run(const std::vector<std::string>& args) {
        testsupport::RunOptions o;
        o.workingDirectory = dir.path();
        o.timeoutSeconds = 60;
        // Each directory setting is pointed into the tree, so files elsewhere on the machine
        // cannot change the result. PATH is replaced for the child only, by an empty directory;
        // the lookup of bin itself still uses this process's PATH.
        o.setEnv = {{"OMBREL_WINDIR", dir.file("win")},
                    {"OMBREL_SYSDIR", dir.file("sys")},
                    {"OMBREL_PROGRAM_DIR", dir.file("win")},
                    {"OMBREL_TABRIX_DIR", dir.file("tabrix")},
                    {"PATH", dir.file("sys")}};
        std::vector<std::string> argv{bin};
        argv.insert(argv.end(), args.begin(), args.end());
        return testsupport::run(argv, o);
    }
};

TEST(DemoMessages, UsageAndArguments) {
    Demo d;
    testsupport::RunResult help = d.run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("usage: ombrel_demo --out DIR"), std::string::npos) << help.out;
    struct Row {
        std::vector<std::string> args;
        std::string said;
    } rows[] = {
        {{"--outt", "x"}, "unknown argument: --outt"},
        {{"out"}, "unknown argument: out"},
        {{"--out"}, "missing value after --out"},
        {{"--out", d.dir.file("out"), "--pages", "0"}, "--pages needs a number from 1 to 20, not 0"},
        {{"--out", d.dir.file("nowhere")}, d.dir.file("nowhere") + ": No such file or directory"},
    };
    // The rows share one Demo. "nowhere" is not among the directories it made, so the last row
    // shows that the program reports a missing output directory and does not create it.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.said);
        testsupport::RunResult r = d.run(row.args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find(row.said), std::string::npos) << r.err;
    }
}

TEST(DemoMessages, AFileThatCannotBeWrittenIsNamedWithTheCause) {
    Demo d;
    // A directory in the file's place makes the open fail even for root, whom permission bits
    // would not stop.
    ASSERT_EQ(::mkdir(d.dir.file("out/letter.tif").c_str(), 0700), 0);
    testsupport::RunResult r = d.run({"--out", d.dir.file("out")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("opening " + d.dir.file("out/letter.tif") + " for writing (GrxAccessFormat) failed: GRX status 5 "
                         "(the file cannot be opened or made): it is a directory"),
              std::string::npos)
        << r.err;
}

TEST(DemoMessages, AConfigurationTheClientRefusesIsExplained) {
    Demo d;
    // No krvclint.ini has been written yet, so the search runs through its places and must name
    // them in the message.
    testsupport::RunResult r = d.run({"--out", d.dir.file("out")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("KrvClientInit: 0xF054"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("krvclint.ini not found; looked in the current directory (" + d.dir.path() + ")"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("the Windows directory (" + d.dir.file("win") + ")"), std::string::npos) << r.err;
    // What has been said on stdout comes before the error, whatever stdout is tied to.
    EXPECT_NE(r.out.find("wrote " + d.dir.file("out/letter.tif")), std::string::npos) << r.out;

    struct Row {
        const char* ini;
        const char* said;
    } rows[] = {
        // A comment after a value is part of the value.
        {"[server]\r\nCONNECT_NAME=localhost\r\nDLL_NAME=nettcp_w\r\n"
         "SERVER_TYPE=1          ; non-zero: traces krvrpc.log and TCPIP.log in the current directory\r\n",
         ": [server] SERVER_TYPE \"1          ; non-zero"},
        {"[server]\r\nDLL_NAME=nettcp_w\r\n", ": [server] CONNECT_NAME is missing or empty"},
        {"[server]\r\nCONNECT_NAME=localhost\r\nDLL_NAME=\r\n", ": [server] DLL_NAME is missing or empty"},
        {"[server]\r\nCONNECT_NAME=localhost\r\nDLL_NAME=nettcp_w\r\nTIME_OUT=30 ; seconds\r\n",
         ": [server] TIME_OUT \"30 ; seconds\" is longer than 9 characters"},
    };
    // The time-out row counts the comment as text: "30 ; seconds" is 12 characters, over the limit
    // of 9. In the SERVER_TYPE row the message likewise quotes the value with its comment.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.said);
        // writeFile truncates, so each row replaces the previous configuration and nothing carries
        // over.
        ASSERT_TRUE(testsupport::writeFile(d.dir.file("krvclint.ini"), row.ini));
        testsupport::RunResult c = d.run({"--out", d.dir.file("out")});
        EXPECT_EQ(c.exitCode, 1);
        EXPECT_NE(c.err.find("KrvClientInit: 0xF054"), std::string::npos) << c.err;
        // The full path must stand directly before the row's text, which is why the expected texts
        // begin with a colon.
        EXPECT_NE(c.err.find(d.dir.file("krvclint.ini") + std::string(row.said)), std::string::npos) << c.err;
    }
}

// The script is run through bash, so it needs no execute permission. It refuses arguments with
// exit code 2, where the program above uses 1.
TEST(DemoScript, UsageAndUnknownArguments) {
    const std::string script = std::string(OMBREL_SOURCE_DIR) + "/tools/demo.sh";
    testsupport::RunOptions o;
    o.timeoutSeconds = 30;
    testsupport::RunResult help = testsupport::run({"bash", script, "--help"}, o);
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("usage: bash tools/demo.sh [--transport nettcp_w|netfil_w|netpip_w|netspx_w] [OUTPUT_DIR]"), std::string::npos)
        << help.out;
    const struct {
        std::vector<std::string> args;
        std::string said;
    } refused[] = {
        {{"--fast"}, "demo: unknown argument: --fast"},
        {{"one", "two"}, "demo: unknown argument: two"},
        {{"--transport", "netxyz_w"}, "demo: unknown transport: netxyz_w"},
        {{"--transport"}, "demo: missing value after --transport"},
    };
    // In the second row "one" is taken as the output directory, so the complaint must name "two",
    // the first argument too many.
    for (const auto& c : refused) {
        std::vector<std::string> argv{"bash", script};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        testsupport::RunResult r = testsupport::run(argv, o);
        EXPECT_EQ(r.exitCode, 2);
        // A substring is enough, so the script may print more, such as its usage, around the
        // message.
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    }
}

}  // namespace
