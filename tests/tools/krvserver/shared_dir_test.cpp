// krvserver serving a shared directory, seen from its files: a request is taken only once its
// filling is whole, a reply is written whole and only into an emptied file, each client that logs
// on gets a pair of its own until it deletes it, and a directory it cannot serve is named.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "tests/support/krvserver.h"
#include "tests/support/process.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Bytes;
using testsupport::getU16;
using testsupport::getU32;
using Clock = std::chrono::steady_clock;

std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }
Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

class SharedDir : public ::testing::Test {
protected:
    void SetUp() override {
        ::mkdir(pipe().c_str(), 0700);
        ASSERT_TRUE(server.startDirectory(dir.file("store"), pipe(), {"--client-id", "1234"}));
    }
    std::string pipe() const { return dir.file("pipe"); }
    std::string at(const std::string& name) const { return pipe() + "/" + name; }
    // The file once it is not empty (within a few seconds), else "".
    std::string awaitFilled(const std::string& name) {
        for (auto until = Clock::now() + std::chrono::seconds(5); Clock::now() < until;) {
            std::string s = testsupport::readFile(at(name));
            if (!s.empty()) return s;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return "";
    }
    static Bytes request(std::uint16_t code, const Bytes& payload) {
        Bytes b;
        testsupport::putU16(b, code);
        testsupport::putU16(b, static_cast<std::uint16_t>(payload.size()));
        b.insert(b.end(), payload.begin(), payload.end());
        return b;
    }
    static Bytes logonRequest(const std::string& user) {
        Bytes p;
        testsupport::putText(p, user, 81);
        return request(14, p);
    }
    std::set<std::string> names() const {
        std::set<std::string> out;
        for (const auto& e : fs::directory_iterator(pipe())) out.insert(e.path().filename().string());
        return out;
    }

    testsupport::TempDir dir;
    testsupport::KrvServerProcess server;
};

TEST_F(SharedDir, ARequestIsTakenOnlyWholeAndEachClientGetsItsOwnPair) {
    EXPECT_EQ(names(), (std::set<std::string>{"log.in", "log.out"}));
    const Bytes logon = logonRequest("tester");
    // The first 50 bytes: not yet a request.
    ASSERT_TRUE(testsupport::writeFile(at("log.in"), text(Bytes(logon.begin(), logon.begin() + 50))));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(testsupport::readFile(at("log.in")).size(), 50u) << "a request is taken only once whole";
    EXPECT_EQ(testsupport::readFile(at("log.out")), "");
    ASSERT_TRUE(testsupport::writeFile(at("log.in"), text(logon)));
    Bytes reply = bytesOf(awaitFilled("log.out"));
    ASSERT_EQ(reply.size(), 89u) << "the reply arrives whole";
    EXPECT_EQ(testsupport::readFile(at("log.in")), "") << "the request file is emptied";
    EXPECT_EQ(getU16(reply, 0), 0);
    EXPECT_EQ(getU16(reply, 2), 85);
    EXPECT_EQ(getU32(reply, 4), 1234u);
    EXPECT_EQ(names(), (std::set<std::string>{"log.in", "log.out", "00000012.34I", "00000012.34O"}));

    // The next log-on's reply waits until the last one is taken.
    ASSERT_TRUE(testsupport::writeFile(at("log.in"), text(logonRequest("second"))));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(testsupport::readFile(at("log.out")), text(reply)) << "a filling is never written over";
    ASSERT_TRUE(testsupport::writeFile(at("log.out"), ""));
    reply = bytesOf(awaitFilled("log.out"));
    ASSERT_EQ(reply.size(), 89u);
    EXPECT_EQ(getU32(reply, 4), 1235u);

    // The first client's own pair carries its requests: a storage-group message and its reply.
    ASSERT_TRUE(testsupport::writeFile(at("00000012.34I"), std::string("\x01\x00\x00\x00", 4)));
    Bytes count = bytesOf(awaitFilled("00000012.34O"));
    ASSERT_EQ(count.size(), 6u);
    EXPECT_EQ(getU16(count, 4), 3) << "the three groups of a new store";
    ASSERT_TRUE(testsupport::writeFile(at("00000012.34O"), ""));
    EXPECT_EQ(awaitFilled("00000012.34O").size(), 3u * 36) << "the records, as a filling of their own";

    // A client that deletes its pair is gone; the others stay.
    ASSERT_TRUE(fs::remove(at("00000012.34I")) && fs::remove(at("00000012.34O")));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(names(), (std::set<std::string>{"log.in", "log.out", "00000012.35I", "00000012.35O"}));
}

TEST(SharedDirProgram, ADirectoryItCannotServeIsNamed) {
    testsupport::TempDir dir;
    testsupport::RunOptions o;
    o.timeoutSeconds = 10;
    testsupport::RunResult r =
        testsupport::run({testsupport::buildProgram("krvserver"), "--store", dir.file("store"), "--dir", dir.file("none")}, o);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(dir.file("none")), std::string::npos) << r.err;
}

}  // namespace
