// The client over NETFIL_W against krvserver serving a temporary directory: the client's own
// files while it is logged on, named from the server's ids, and only the log-on pair left after
// log-off or after a failed request; two clients in two processes working at once through one
// directory; and a foreign log-on reply refused without harm to the client it belongs to.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "krvapi.h"
#include "storage/client/client_state.h"
#include "tests/support/krvsetup.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

std::set<std::string> names(const std::string& dir) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
    return out;
}

Bytes pattern(std::size_t n, unsigned seed) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + seed);
    return b;
}

// Creates an object holding data, reads it back and deletes it: true when all went well.
bool roundTrip(ClientHandle* client, const Bytes& data) {
    char id[KRV_OBJECT_ID_SIZE] = {};
    AccessHandleCell* cell = nullptr;
    if (KrvCreateObject(0, 1, "pw", client, id, &cell) != KRV_SUCCESS || !cell) return false;
    for (std::size_t at = 0; at < data.size();) {
        auto n = static_cast<std::uint16_t>(std::min<std::size_t>(data.size() - at, 30000));
        std::uint16_t done = 0;
        if (KrvWriteObject(cell, data.data() + at, n, &done) != KRV_SUCCESS || done != n) return false;
        at += n;
    }
    std::int32_t pos = -1;
    if (KrvSeekObject(cell, 0, 0, &pos) != KRV_SUCCESS || pos != 0) return false;
    Bytes back(data.size());
    for (std::size_t at = 0; at < back.size();) {
        auto n = static_cast<std::uint16_t>(std::min<std::size_t>(back.size() - at, 30000));
        std::uint16_t got = 0;
        if (KrvReadObject(cell, back.data() + at, n, &got) != KRV_SUCCESS || got == 0) return false;
        at += got;
    }
    return KrvCloseObject(cell, 0) == KRV_SUCCESS && back == data && KrvDeleteObject(id, "pw") == KRV_SUCCESS;
}

// A second client in a process of its own: it waits for a byte on go, logs on as user, reports
// its log-on status on done, runs body while logged on, waits for a second byte on go and logs off.
// Its exit code is 0 when body succeeded.
template <typename Body>
pid_t secondClient(const std::string& user, int go, int done, Body body) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    char c = 0;
    if (read(go, &c, 1) != 1) _exit(10);
    plat::tabrix::setUserName(user);
    ClientHandle* h = nullptr;
    const KrvStatus st = KrvClientInit(&h);
    if (write(done, &st, sizeof st) != sizeof st) _exit(11);
    if (st != KRV_SUCCESS) _exit(0);
    const bool ok = body(h);
    if (read(go, &c, 1) != 1) _exit(12);
    KrvClientExit(h);
    _exit(ok ? 0 : 1);
}

class FilePipeClient : public ::testing::Test {
protected:
    void TearDown() override {
        if (krv::client().loggedOn) KrvClientExit(handle);
        setup.finish();
    }
    testsupport::KrvSetup setup{"tester", testsupport::KrvTransport::filePipe};
    ClientHandle* handle = nullptr;
};

TEST_F(FilePipeClient, TheOwnFilesAreNamedFromTheIdAndGoAtLogOff) {
    const struct {
        const char* id;
        const char* file;
        testsupport::KrvTransport transport;
    } cases[] = {{"1234", "00000012.34", testsupport::KrvTransport::filePipe},
                 {"4294967295", "42949672.95", testsupport::KrvTransport::filePipeDrive}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        testsupport::KrvSetup s("tester", c.transport);
        ASSERT_TRUE(s.start({}, "5", {"--client-id", c.id}));
        ASSERT_EQ(KrvClientInit(&handle), KRV_SUCCESS);
        EXPECT_EQ(names(s.pipeDir()), (std::set<std::string>{"log.in", "log.out", std::string(c.file) + "I",
                                                             std::string(c.file) + "O"}));
        EXPECT_TRUE(roundTrip(handle, pattern(40000, 3)));
        EXPECT_EQ(KrvClientExit(handle), KRV_SUCCESS);
        EXPECT_EQ(names(s.pipeDir()), (std::set<std::string>{"log.in", "log.out"}));
        s.finish();
    }
}

TEST_F(FilePipeClient, AFailedRequestEndsTheTransportAndItsFiles) {
    // The tag reply breaks off after two bytes: the wait runs to TIME_OUT's one second.
    ASSERT_TRUE(setup.start({"20:drop"}, "1"));
    ASSERT_EQ(KrvClientInit(&handle), KRV_SUCCESS);
    EXPECT_EQ(names(setup.pipeDir()).size(), 4u);
    char tag[KRV_APP_TAG_SIZE];
    EXPECT_EQ(KrvGetAppTag("SOME/OBJECT", tag), SERVER_WENT_AWAY);
    EXPECT_EQ(names(setup.pipeDir()), (std::set<std::string>{"log.in", "log.out"}));
    // The terminated transport is still called, and answers without touching a file.
    EXPECT_NE(KrvGetAppTag("SOME/OBJECT", tag), KRV_SUCCESS);
    EXPECT_EQ(names(setup.pipeDir()), (std::set<std::string>{"log.in", "log.out"}));
}

TEST_F(FilePipeClient, TwoClientsInTwoProcessesWorkAtOnce) {
    ASSERT_TRUE(setup.start({}, "10"));
    int go[2], done[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(done), 0);
    const Bytes theirs = pattern(200000, 9);
    pid_t pid = secondClient("second", go[0], done[1], [&](ClientHandle* h) { return roundTrip(h, theirs); });
    ASSERT_GT(pid, 0);
    ASSERT_EQ(KrvClientInit(&handle), KRV_SUCCESS);
    const std::uint32_t mine = krv::client().clientId;
    ASSERT_EQ(write(go[1], "g", 1), 1);  // the second logs on after the first
    KrvStatus st = 1;
    ASSERT_EQ(read(done[0], &st, sizeof st), static_cast<ssize_t>(sizeof st));
    ASSERT_EQ(st, KRV_SUCCESS);
    EXPECT_EQ(names(setup.pipeDir()).size(), 6u) << "two pairs of their own and the log-on pair";
    EXPECT_TRUE(roundTrip(handle, pattern(200000, 1)));  // while the other works
    ASSERT_EQ(write(go[1], "e", 1), 1);
    int status = -1;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the second client's own work failed";
    EXPECT_EQ(krv::client().clientId, mine);
    EXPECT_EQ(names(setup.pipeDir()).size(), 4u) << "the other's pair went with its log-off, mine stays";
    EXPECT_EQ(KrvClientExit(handle), KRV_SUCCESS);
    EXPECT_EQ(names(setup.pipeDir()), (std::set<std::string>{"log.in", "log.out"}));
    for (int fd : {go[0], go[1], done[0], done[1]}) close(fd);
}

TEST_F(FilePipeClient, AForeignLogonReplyIsABusyServerAndHarmsNoOne) {
    // The first log-on is answered as usual; the second gets the first client's id and another name.
    ASSERT_TRUE(setup.start({"14:delay=0", "14:foreign"}, "5"));
    int go[2], done[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(done), 0);
    // Started before this process logs on: a child forked later would inherit the log-on.
    pid_t pid = secondClient("second", go[0], done[1], [](ClientHandle*) { return true; });
    ASSERT_GT(pid, 0);
    ASSERT_EQ(KrvClientInit(&handle), KRV_SUCCESS);
    const std::set<std::string> before = names(setup.pipeDir());
    ASSERT_EQ(before.size(), 4u);
    ASSERT_EQ(write(go[1], "g", 1), 1);
    KrvStatus st = 0;
    ASSERT_EQ(read(done[0], &st, sizeof st), static_cast<ssize_t>(sizeof st));
    EXPECT_EQ(st, SER_BUSY);
    int status = -1;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_EQ(names(setup.pipeDir()), before) << "the refused client deleted none of the other's files";
    EXPECT_TRUE(roundTrip(handle, pattern(1000, 5))) << "the first client still works through its files";
    for (int fd : {go[0], go[1], done[0], done[1]}) close(fd);
}

}  // namespace
