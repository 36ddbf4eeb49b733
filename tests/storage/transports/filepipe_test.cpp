// NETFIL_W: first with the shared directory's files set up by the test on the virtual clock (the
// waits, their limit and its restore, the sticky timed-out flag, the log-on reply that names the
// client's files and the ones that must not, the reply clamp, the trace and a request's bytes),
// then against krvserver serving a temporary directory on the real clock with a short limit (the
// files named from the server's ids and the server's fault modes).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "krvnet.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/module.h"
#include "storage/client/net_state.h"
#include "tests/support/krvserver.h"
#include "tests/support/process.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Bytes;
using Clock = std::chrono::steady_clock;

// The wait limit in milliseconds that applies after NetSetTimeout(0), as
// WaitLimitsAreSetRestoredAndATimeoutSticks measures.
constexpr std::uint32_t kDefaultLimit = 37856;

// Built from the range, so zero bytes inside the data are kept.
std::string bytes(const Bytes& b) { return std::string(b.begin(), b.end()); }

// A reply file's contents: {status, announced} and the payload.
Bytes replyFile(std::uint16_t status, const Bytes& payload, int announced = -1) {
    Bytes b;
    testsupport::putU16(b, status);
    // The header may announce a length that differs from what follows: 50 payload bytes announced
    // as 100 look like a reply still being written. The parameter is an int so that 0xFFFF can be
    // announced and stays distinct from the default -1.
    testsupport::putU16(b, static_cast<std::uint16_t>(announced < 0 ? payload.size() : announced));
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

// The payload of a log-on reply: a 4-byte id and the user name padded to 81 bytes, 85 in all.
Bytes logonReply(std::uint32_t id, const std::string& user) {
    Bytes p;
    testsupport::putU32(p, id);
    testsupport::putText(p, user, 81);
    return p;
}

// A set, because the order in which a directory is listed is not defined. Comparing the whole set
// also catches files that should not be there.
std::set<std::string> names(const std::string& dir) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
    return out;
}

// Loads the transport and gives it an empty directory to use as its pipe. In the tests on this
// class the test itself plays the server: it empties request files and fills reply files with
// put().
class FilePipe : public ::testing::Test {
protected:
    void SetUp() override {
        lib = plat::LoadLibrary("NETFIL_W.DLL");
        // Handles below 32 are error codes, as in 16-bit Windows.
        ASSERT_GE(lib, 32);
        ASSERT_TRUE(krv::bindNetFunctions(lib, fn));
        // Drive paths are resolved below this directory, so X:\KRV and pipe() name the same place.
        // It has to be set before the transport is initialised.
        setenv("OMBREL_DRIVE_ROOT", dir.path().c_str(), 1);
        ::mkdir(pipe().c_str(), 0700);
    }
    // The order matters: the calls through fn come before the library is released, and the clock
    // is restored last for tests that switched to the virtual one.
    void TearDown() override {
        fn.NetTerminate();
        fn.NetSetTimeout(0);  // the library stays loaded between tests: back to its default
        plat::FreeLibrary(lib);
        unsetenv("OMBREL_DRIVE_ROOT");
        plat::test::useRealClock();
    }
    std::string pipe() const { return dir.file("KRV"); }
    std::string at(const std::string& name) const { return pipe() + "/" + name; }
    // Replaces the whole file; an empty list leaves an empty file, which is how a test shows that
    // a request was taken. The assertion leaves only this helper, so a test goes on after a failed
    // write.
    void put(const std::string& name, const Bytes& b) { ASSERT_TRUE(testsupport::writeFile(at(name), bytes(b))); }
    // Puts both log-on files in place first, since NetConnect fails without log.in. Emptying them
    // also removes a request or reply left by an earlier round of a loop. Without a target it
    // connects to pipe().
    void connect(const char* target = nullptr) {
        put("log.in", {});
        put("log.out", {});
        ASSERT_EQ(fn.NetInitialize("", 1, 0), 0);
        ASSERT_EQ(fn.NetConnect(target ? target : pipe().c_str(), &conn), 0);
    }
    // Request 14 with the name padded to 81 bytes, which leaves 85 bytes in log.in with the
    // header. The transport compares this name with the one in the reply, so logonReply() must use
    // the same user for the log-on to count.
    NetStatus sendLogon(const std::string& user = "tester") {
        Bytes name;
        testsupport::putText(name, user, 81);
        return fn.NetSendRpc(conn, name.data(), 81, nullptr, 14);
    }
    // Logs on with a reply of id placed by the test, and the client's own files made.
    void logOnAs(std::uint32_t id, const std::string& file) {
        connect();
        ASSERT_EQ(sendLogon(), 0);
        // Stands for the server taking the request, which it shows by emptying the file.
        put("log.in", {});
        put("log.out", replyFile(0, logonReply(id, "tester")));
        std::uint8_t buf[1024];
        std::uint16_t len = 0, status = 1;
        ASSERT_EQ(fn.NetReceiveRpc(conn, buf, sizeof buf, &len, &status), 0);
        ASSERT_EQ(status, 0);
        // The id's own pair: requests go to the file ending in I, replies come from the one ending
        // in O. From here on the log-on pair is no longer used.
        put(file + "I", {});
        put(file + "O", {});
    }
    // Virtual milliseconds a call takes.
    template <typename Call>
    std::uint32_t took(Call call) {
        // Unsigned subtraction stays right when the counter wraps: from 0xFFFFFFF0 to 0x10 is 32.
        const plat::DWORD start = plat::GetTickCount();
        call();
        return plat::GetTickCount() - start;
    }

    testsupport::TempDir dir;
    plat::HINSTANCE lib = 0;
    NetFunctionTable fn{};
    NetConnection conn = 0;
};

TEST_F(FilePipe, ConnectNeedsTheLogonRequestFileAndTakesPlainAndDrivePaths) {
    ASSERT_EQ(fn.NetInitialize("", 1, 0), 0);
    EXPECT_EQ(fn.NetConnect(pipe().c_str(), &conn), NETERR_NOT_ACCESS) << "no log.in yet";
    std::uint16_t sent = 0;
    EXPECT_EQ(fn.NetSendRpc(conn, "x", 1, &sent, 3), NETERR_BUSY) << "no request buffer after a failed connect";
    // Plain path, drive path and a path without a drive, with and without a trailing separator:
    // all must lead to the same directory.
    for (const std::string& target : {pipe(), pipe() + "/", std::string("X:\\KRV"), std::string("X:\\KRV\\"),
                                     std::string("\\KRV")}) {
        SCOPED_TRACE(target);
        // The request of the previous round still fills the file, and a send waits until it is
        // empty.
        put("log.in", {});
        ASSERT_EQ(fn.NetConnect(target.c_str(), &conn), 0);
        ASSERT_EQ(fn.NetSendRpc(conn, "abc", 3, &sent, 3), 0);
        // The count includes the 4-byte header: 4 + 3.
        EXPECT_EQ(sent, 7);
        // The literal is split because a, b and c are hex digits and would otherwise be read as
        // part of the last \x escape. The explicit length keeps the zeros.
        EXPECT_EQ(testsupport::readFile(at("log.in")), std::string("\x03\x00\x03\x00" "abc", 7));
        fn.NetClose(conn);
    }
    // This test never made log.out, so log.in is the only file to be kept.
    EXPECT_EQ(names(pipe()), (std::set<std::string>{"log.in"})) << "NetClose keeps the log-on pair";
}

TEST_F(FilePipe, TheLogonRequestMatchesItsGoldenBytesAndTheTraceShowsEveryCall) {
    // The last argument is 1 here to turn the trace on; it is written to ombr/vadro_wc.log below
    // the drive root.
    ASSERT_EQ(fn.NetInitialize("", 1, 1), 0);
    put("log.in", {});
    put("log.out", {});
    ASSERT_EQ(fn.NetConnect("X:\\KRV", &conn), 0);
    ASSERT_EQ(sendLogon("alice"), 0);
    // 0x000e, 0x0051 (81), then the name and its zeros.
    auto od = testsupport::run({"od", "-An", "-tx1", "-v", "-w16", at("log.in")});
    ASSERT_EQ(od.exitCode, 0) << od.err;
    // 85 bytes: five rows of 16 and one of 5. The -v option makes od print the repeated zero rows
    // instead of shortening them to an asterisk.
    EXPECT_EQ(od.out,
              " 0e 00 51 00 61 6c 69 63 65 00 00 00 00 00 00 00\n"
              " 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n"
              " 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n"
              " 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n"
              " 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n"
              " 00 00 00 00 00\n");
    // The outputs start at 9 so that a call which leaves them alone does not look like one that
    // answered.
    std::uint16_t avail = 9, message = 9, got = 0, status = 0;
    EXPECT_EQ(fn.NetCheckDataAvail(conn, &avail), 0);
    EXPECT_EQ(avail, 0);
    // A message is a header alone: number 1 and length 0.
    put("log.out", {1, 0, 0, 0});
    EXPECT_EQ(fn.NetCheckDataAvail(conn, &avail), 0);
    EXPECT_EQ(avail, 1);
    EXPECT_EQ(fn.NetReceiveMessage(conn, &message, 0), 0);
    EXPECT_EQ(message, 1);
    // Emptied before each send, as a server would do, or the call would wait for its limit.
    put("log.in", {});
    EXPECT_EQ(fn.NetSendMessage(conn, 1, 0), 0);
    put("log.in", {});
    EXPECT_EQ(fn.NetSend(conn, "ab", 2, &got), 0);
    put("log.out", {7, 0});
    EXPECT_EQ(fn.NetReceive(conn, &status, 2, &got), 0);
    fn.NetSetTimeout(0);
    fn.LogTrace("client line\n");
    fn.NetClose(conn);
    fn.NetTerminate();
    const std::string log = testsupport::readFile(dir.file("ombr/vadro_wc.log"));
    // The calls appear in the order made above, including those that found no data. The client's
    // own line has no prefix.
    EXPECT_EQ(log,
              "(FP)vadro_wc trace log file\n(FP)NetInitialize\n(FP)NetConnect\n(FP)NetSendRpc\n"
              "(FP)NetCheckDataAvail\n(FP)NetCheckDataAvail\n(FP)NetReceiveMessage\n(FP)NetSendMessage\n"
              "(FP)NetSend\n(FP)NetReceive\n(FP)NetSetTimeOut\nclient line\n(FP)NetClose\n"
              "(FP)NetTerminate - closing trace file\n");
    struct stat sb{};
    ASSERT_EQ(stat(dir.file("ombr/vadro_wc.log").c_str(), &sb), 0);
    EXPECT_EQ(sb.st_mode & 0777, 0600u);
}

TEST_F(FilePipe, ClientFilesAreNamedFromTheUnsignedId) {
    const struct {
        std::uint32_t id;
        const char* file;
    } cases[] = {{0, "00000000.00"}, {1234, "00000012.34"}, {1234567890, "12345678.90"},
                 {2147483648u, "21474836.48"}, {4294967295u, "42949672.95"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        logOnAs(c.id, c.file);
        ASSERT_EQ(fn.NetSendRpc(conn, "q", 1, nullptr, 3), 0);
        // One payload byte and the header, in the client's own request file.
        EXPECT_EQ(testsupport::readFile(at(std::string(c.file) + "I")).size(), 5u);
        EXPECT_EQ(testsupport::readFile(at("log.in")), "") << "the log-on pair is left";
        fn.NetClose(conn);
        EXPECT_EQ(names(pipe()), (std::set<std::string>{"log.in", "log.out"})) << "NetClose deletes the own pair";
    }
}

TEST_F(FilePipe, OnlyAnAcceptingReplyToThisClientsOwnRequestNamesItsFiles) {
    // Another client's pair, which none of these log-ons may take or delete.
    const struct {
        const char* what;
        std::uint16_t status;
        Bytes payload;
    } cases[] = {
        {"another user's reply", 0, logonReply(1234, "someone")},
        {"a refusal", 0xF003, logonReply(1234, "tester")},
        {"a reply cut short", 0, [] {
             // The first 40 bytes still hold the id and "tester" with its zero, so only the length
             // tells this reply from a good one.
             Bytes p = logonReply(1234, "tester");
             p.resize(40);
             return p;
         }()},
        {"an echo without its terminator", 0, [] {
             Bytes p = logonReply(1234, "tester");
             // Overwrites all 81 bytes of the name and leaves the id intact.
             std::fill(p.begin() + 4, p.end(), 'x');
             return p;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        connect();
        // The pair that id 1234 would name. Its contents are checked at the end, so both a write
        // and a delete would be noticed.
        put("00000012.34I", {1});
        put("00000012.34O", {2});
        ASSERT_EQ(sendLogon(), 0);
        put("log.in", {});
        put("log.out", replyFile(c.status, c.payload));
        std::uint8_t buf[1024];
        std::uint16_t len = 0, status = 0;
        // The call itself succeeds even for a refusal: the return value tells how the transport
        // fared, and status carries the server's answer.
        ASSERT_EQ(fn.NetReceiveRpc(conn, buf, sizeof buf, &len, &status), 0);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(len, c.payload.size());
        ASSERT_EQ(fn.NetSendRpc(conn, "q", 1, nullptr, 3), 0);
        EXPECT_EQ(testsupport::readFile(at("log.in")).size(), 5u) << "still on the log-on pair";
        fn.NetClose(conn);
        EXPECT_EQ(testsupport::readFile(at("00000012.34I")), "\x01");
        EXPECT_EQ(testsupport::readFile(at("00000012.34O")), "\x02");
    }
}

TEST_F(FilePipe, RepliesArePlacedUpToTheMaximumAndTheRestIsDropped) {
    plat::test::useVirtualClock(1000);
    connect();
    Bytes payload(300);
    // The values wrap after 255, so byte 256 is 0 again.
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i);
    struct Case {
        std::uint16_t max;
        std::uint16_t placed;
    } cases[] = {{10, 10}, {300, 300}, {1024, 300}, {0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.max);
        Bytes file = replyFile(0x1234, payload);
        file.insert(file.end(), {0xEE, 0xEE, 0xEE});  // past what the header announces
        put("log.out", file);
        std::uint8_t buf[1100];
        // The buffer is larger than the largest maximum, which leaves a marked byte to check
        // behind the placed ones in every case.
        std::memset(buf, 0xAB, sizeof buf);
        std::uint16_t len = 77, status = 0;
        ASSERT_EQ(fn.NetReceiveRpc(conn, buf, c.max, &len, &status), 0);
        EXPECT_EQ(status, 0x1234);
        EXPECT_EQ(len, c.placed);
        EXPECT_EQ(std::memcmp(buf, payload.data(), c.placed), 0);
        EXPECT_EQ(buf[c.placed], 0xAB) << "nothing past the count placed";
        EXPECT_EQ(testsupport::readFile(at("log.out")), "") << "the reply file is emptied";
    }
    // NetReceive takes what it asks for; the rest of the filling is gone.
    put("log.out", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    // The fifth byte is a marker just past the four requested.
    std::uint8_t four[5] = {0, 0, 0, 0, 0xAB};
    std::uint16_t got = 0;
    ASSERT_EQ(fn.NetReceive(conn, four, 4, &got), 0);
    EXPECT_EQ(got, 4);
    EXPECT_EQ(four[3], 4);
    EXPECT_EQ(four[4], 0xAB);
    EXPECT_EQ(testsupport::readFile(at("log.out")), "");
}

TEST_F(FilePipe, IncompleteOrImpossibleRepliesFailWithinTheLimit) {
    plat::test::useVirtualClock(5);
    // Seconds go in and the limit comes back in milliseconds.
    ASSERT_EQ(fn.NetSetTimeout(2), 2000);
    const struct {
        const char* what;
        Bytes file;
        bool logon;
        // The same fault gives NETERR_BUSY while the log-on reply is awaited and NETERR_WENT_AWAY
        // otherwise.
        NetStatus status;
        // Bounds on the virtual time of the call. An incomplete reply is waited for until the
        // limit, with 40 ms allowed for the last step of the wait. An announced length above 16382
        // cannot become valid, so it fails without waiting.
        std::uint32_t minMs, maxMs;
    } cases[] = {
        {"under 4 bytes", {0, 0}, false, NETERR_WENT_AWAY, 2000, 2040},
        {"under 4 bytes at log-on", {0, 0}, true, NETERR_BUSY, 2000, 2040},
        {"a payload still being written", replyFile(0, Bytes(50, 1), 100), false, NETERR_WENT_AWAY, 2000, 2040},
        {"more than a request buffer holds", replyFile(0, Bytes(10, 1), 16383), false, NETERR_WENT_AWAY, 0, 0},
        {"more than a request buffer holds, at log-on", replyFile(0, {}, 0xFFFF), true, NETERR_BUSY, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Connecting again also clears the timed-out flag; otherwise a row after a timeout would
        // fail at once and miss its minimum time.
        connect();
        if (c.logon) {
            ASSERT_EQ(sendLogon(), 0);
        }
        put("log.out", c.file);
        std::uint8_t buf[1024] = {};
        std::uint16_t len = 5, status = 5;
        NetStatus st = 0;
        std::uint32_t ms = took([&] { st = fn.NetReceiveRpc(conn, buf, sizeof buf, &len, &status); });
        EXPECT_EQ(st, c.status);
        EXPECT_GE(ms, c.minMs);
        EXPECT_LE(ms, c.maxMs);
        EXPECT_EQ(len, 0);
    }
}

TEST_F(FilePipe, WaitLimitsAreSetRestoredAndATimeoutSticks) {
    // 4096 ms before the 32-bit counter wraps, so the first wait runs across it.
    plat::test::useVirtualClock(0xFFFFF000u);  // the waits cross the clock's wrap
    connect();
    put("log.in", {1});  // a request the server never takes
    std::uint16_t sent = 0;
    struct Step {
        std::uint16_t seconds;
        std::uint32_t limit;
    } steps[] = {{36000, 36000000u}, {0, kDefaultLimit}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.seconds);
        fn.NetSetTimeout(s.seconds);
        // Called directly and not through connect(), which would empty log.in and let the send
        // succeed.
        ASSERT_EQ(fn.NetConnect(pipe().c_str(), &conn), 0);  // clears the timed-out flag
        NetStatus st = 0;
        std::uint32_t ms = took([&] { st = fn.NetSend(conn, "ab", 2, &sent); });
        EXPECT_EQ(st, NETERR_WENT_AWAY);
        EXPECT_GE(ms, s.limit);
        EXPECT_LE(ms, s.limit + 40);
    }
    // Sticky: every wait fails at once, even one that would succeed, until a log-on request.
    put("log.in", {});
    // Both directions are now ready: log.in is empty and log.out holds a whole message. Only the
    // flag can make the calls below fail.
    put("log.out", {1, 0, 0, 0});
    std::uint8_t buf[8];
    std::uint16_t got = 0, message = 0;
    EXPECT_EQ(took([&] { EXPECT_EQ(fn.NetSend(conn, "ab", 2, &sent), NETERR_WENT_AWAY); }), 0u);
    EXPECT_EQ(took([&] { EXPECT_EQ(fn.NetReceive(conn, buf, 4, &got), NETERR_WENT_AWAY); }), 0u);
    EXPECT_EQ(fn.NetReceiveMessage(conn, &message, 0), NETERR_WENT_AWAY);
    EXPECT_EQ(message, 0);
    EXPECT_EQ(sendLogon(), 0) << "a log-on request clears the flag";
    // The header and the 81-byte name: the request was really written.
    EXPECT_EQ(testsupport::readFile(at("log.in")).size(), 85u);
}

TEST_F(FilePipe, OversizedRequestsAreRefusedAndTerminateDeletesTheOwnFiles) {
    logOnAs(1234, "00000012.34");
    // One byte over the largest payload: 16382 and the 4-byte header make 16386.
    std::vector<std::uint8_t> big(16383, 1);
    std::uint16_t sent = 9;
    EXPECT_NE(fn.NetSendRpc(conn, big.data(), 16383, &sent, 7), 0);
    EXPECT_EQ(sent, 0);
    EXPECT_EQ(testsupport::readFile(at("00000012.34I")), "") << "nothing written";
    EXPECT_EQ(fn.NetSendRpc(conn, big.data(), 16382, &sent, 7), 0);
    EXPECT_EQ(sent, 16386);

    // After a failed request the client calls NetTerminate alone.
    fn.NetTerminate();
    // NetTerminate removes the client's own pair without a NetClose before it, and leaves the
    // log-on pair.
    EXPECT_EQ(names(pipe()), (std::set<std::string>{"log.in", "log.out"}));
    // Put back with a complete message, which a call that still reached the file would consume and
    // empty.
    put("00000012.34O", {1, 2, 3, 4});
    std::uint8_t buf[8];
    std::uint16_t got = 0, avail = 0;
    EXPECT_EQ(fn.NetReceive(conn, buf, 4, &got), NETERR_NOT_READY);
    EXPECT_EQ(fn.NetCheckDataAvail(conn, &avail), NETERR_NOT_READY);
    EXPECT_EQ(fn.NetConnect(pipe().c_str(), &conn), NETERR_NOT_READY);
    EXPECT_EQ(testsupport::readFile(at("00000012.34O")).size(), 4u) << "no file touched after terminate";
}

TEST_F(FilePipe, FilesAreNotFollowedThroughPlantedLinks) {
    plat::test::useVirtualClock();
    fn.NetSetTimeout(1);
    connect();
    const std::string victim = dir.file("victim");
    ASSERT_TRUE(testsupport::writeFile(victim, "precious"));
    ::unlink(at("log.out").c_str());
    ASSERT_EQ(::symlink(victim.c_str(), at("log.out").c_str()), 0);
    std::uint8_t buf[16];
    std::uint16_t got = 0;
    // Taking a reply empties its file, so following the link would have destroyed the victim's
    // contents and not merely read them.
    EXPECT_EQ(fn.NetReceive(conn, buf, sizeof buf, &got), NETERR_WENT_AWAY);
    EXPECT_EQ(testsupport::readFile(victim), "precious");
}

// ---- against krvserver serving the directory, on the real clock ----

class FilePipeServer : public FilePipe {
protected:
    bool startServer(const std::vector<std::string>& args) {
        return server.startDirectory(dir.file("store"), pipe(), args);
    }
    void TearDown() override {
        // The transport is shut down while the server still runs, and the server is stopped
        // afterwards.
        FilePipe::TearDown();
        server.stop();
    }
    // Connected and logged on through the transport's own calls; the reply's payload length.
    std::uint16_t logOn(NetStatus& st, std::uint16_t& status, std::uint8_t* buf, std::uint16_t max) {
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_EQ(fn.NetInitialize("", 1, 0), 0);
        EXPECT_EQ(fn.NetConnect(pipe().c_str(), &conn), 0);
        EXPECT_EQ(sendLogon(), 0);
        std::uint16_t len = 0;
        st = fn.NetReceiveRpc(conn, buf, max, &len, &status);
        return len;
    }
    testsupport::KrvServerProcess server;
};

TEST_F(FilePipeServer, TheServersIdsNameTheClientsFiles) {
    for (const char* id : {"1234", "4294967295"}) {
        SCOPED_TRACE(id);
        // A new server for each id, stopped at the end of the round so that the next one can take
        // over the same directory.
        ASSERT_TRUE(startServer({"--client-id", id}));
        NetStatus st = 1;
        std::uint16_t status = 1;
        std::uint8_t buf[1024];
        // The 4-byte id and the 81-byte name.
        ASSERT_EQ(logOn(st, status, buf, sizeof buf), 85);
        ASSERT_EQ(st, 0);
        ASSERT_EQ(status, 0);
        const std::string file = std::string(id) == "1234" ? "00000012.34" : "42949672.95";
        EXPECT_EQ(names(pipe()), (std::set<std::string>{"log.in", "log.out", file + "I", file + "O"}));
        // A request on the own pair: a query of an object that is not there.
        Bytes oid(64, 0);
        oid[0] = 'x';
        ASSERT_EQ(fn.NetSendRpc(conn, oid.data(), 64, nullptr, 3), 0);
        std::uint16_t len = 0;
        ASSERT_EQ(fn.NetReceiveRpc(conn, buf, sizeof buf, &len, &status), 0);
        // The exchange works and the server refuses the query, so the error arrives in status and
        // not as the return value.
        EXPECT_NE(status, 0);
        ASSERT_EQ(fn.NetSendRpc(conn, nullptr, 0, nullptr, 15), 0);
        ASSERT_EQ(fn.NetReceiveRpc(conn, buf, sizeof buf, &len, &status), 0);
        fn.NetClose(conn);
        EXPECT_EQ(names(pipe()), (std::set<std::string>{"log.in", "log.out"}));
        server.stop();
    }
}

TEST_F(FilePipeServer, FaultModesAnswerTheirStatusesWithinTheLimit) {
    // Each rule starts with the number of the log-on request, 14. The length is 0 where no reply
    // is delivered.
    const struct {
        const char* rule;
        NetStatus st;
        std::uint16_t length;  // of a successful reply
    } cases[] = {
        {"14:long", 0, 1024},       // longer than the caller's maximum: cut to it
        {"14:split", 0, 85},        // written in two parts: taken only once whole
        {"14:drop", NETERR_BUSY, 0},  // two bytes of a header, then nothing
        {"14:stall", NETERR_BUSY, 0},  // log.in never emptied
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        // Removes what the previous server left, before the next one starts, so that no old
        // request or reply is taken for a new one.
        for (const auto& e : fs::directory_iterator(pipe())) fs::remove(e.path());
        ASSERT_TRUE(startServer({"--fault", c.rule}));
        // One real second, because the default of almost 38 seconds would break the time bound
        // below.
        fn.NetSetTimeout(1);
        std::uint8_t buf[1100];
        std::memset(buf, 0xAB, sizeof buf);
        NetStatus st = 1;
        std::uint16_t status = 1;
        const auto start = Clock::now();
        // Offers 1024 of the 1100 bytes, so buf[1024] is the first byte the transport must not
        // touch.
        std::uint16_t len = logOn(st, status, buf, 1024);
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        EXPECT_EQ(st, c.st);
        EXPECT_EQ(len, c.length);
        EXPECT_EQ(buf[1024], 0xAB) << "nothing past the caller's buffer";
        EXPECT_LT(ms, 3000);
        if (st == 0) {
            // The name follows the 4-byte id and must be whole even when the reply was cut or came
            // in two parts.
            EXPECT_STREQ(reinterpret_cast<char*>(buf + 4), "tester");
        }
        if (std::string(c.rule) == "14:stall") {
            // The next log-on request finds log.in still full and gives up within the limit.
            ASSERT_EQ(fn.NetConnect(pipe().c_str(), &conn), 0);
            EXPECT_EQ(sendLogon(), NETERR_WENT_AWAY);
        }
        fn.NetTerminate();
        // Back to the default limit; the next round sets its own again.
        fn.NetSetTimeout(0);
        server.stop();
    }
}

}  // namespace
