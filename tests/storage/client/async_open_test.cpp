// The asynchronous open against krvserver (over TCP, or the transport the build registers the
// suite with: the file pipe, the named pipe, SPX), driven by a message loop on the virtual clock:
// the window hears of each outcome once, with the cell on success; aborts reach the server and
// leave no object open; nothing else is sent while the answer is outstanding; failures of the
// timer or of memory send nothing; log-off leaves no timer behind.
//
// The virtual clock is set for real waits: the file pipe's polls, the named pipe's bounded reads
// and SPX's tick waits count on the layer's clock, and the server process needs real time to
// answer them; the timers still fire on the virtual clock. Answers held by the server ("18:hold")
// come when the test releases them; the test then waits (in real time) until the transport sees
// them before running the loop, so no tick races the server.
#include <gtest/gtest.h>

#include <poll.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel/memory.h"
#include "platform/user/testapi.h"
#include "platform/user/user.h"
#include "storage/client/async_open.h"
#include "storage/common/protocol.h"
#include "tests/storage/client/live_client.h"
#include "tests/storage/client/recorded_sends.h"

namespace {

using recorded::codes;
using recorded::sent;
namespace proto = krv::proto;

struct Done {
    plat::WPARAM status;
    plat::LPARAM cell;
};
std::vector<Done> done;
// What the window procedure does on WM_ASYNC_OPEN_DONE, besides recording it.
std::function<void(const Done&)> onDone;

plat::LRESULT callerProc(plat::HWND hwnd, plat::UINT message, plat::WPARAM wParam, plat::LPARAM lParam) {
    if (message == WM_ASYNC_OPEN_DONE) {
        done.push_back({wParam, lParam});
        if (onDone) onDone(done.back());
        return 0;
    }
    return plat::DefWindowProc(hwnd, message, wParam, lParam);
}

const char kContent[] = "an image document on slow media";

class AsyncOpen : public LiveClient {
protected:
    std::vector<std::string> faults() const override { return {"18:hold@*"}; }

    void SetUp() override {
        LiveClient::SetUp();
        plat::test::resetUser();
        plat::test::useVirtualClock(50000, plat::test::Waits::real);
        plat::test::setStallHandler([] { ADD_FAILURE() << "the message loop ran dry"; });
        done.clear();
        onDone = nullptr;
        plat::WNDCLASS wc;
        wc.lpfnWndProc = callerProc;
        wc.lpszClassName = "AsyncCaller";
        ASSERT_NE(plat::RegisterClass(&wc), 0);
        window = plat::CreateWindow("AsyncCaller", "", 0, 0, 0, 100, 100, 0, 0, 0, nullptr);
        ASSERT_NE(window, 0);
        logOn();
        makeObject(id);
        recorded::start();
    }
    void TearDown() override {
        krv::abandonPendingOpen();
        LiveClient::TearDown();
        plat::test::resetUser();
        plat::test::useRealClock();
        plat::failAllocation(0);
    }

    // Whether the test's object holds kContent; else it is made empty, with no close (for servers
    // that answer closes busy).
    virtual bool objectWithContent() const { return true; }
    // A new object; its id into out.
    void makeObject(char (&out)[KRV_OBJECT_ID_SIZE]) {
        AccessHandleCell* cell = nullptr;
        if (!objectWithContent()) {
            ASSERT_EQ(KrvCreateObject(0, 0, "", handle, out, &cell), KRV_SUCCESS);
            return;
        }
        ASSERT_EQ(KrvCreateObject(0, 1, "", handle, out, &cell), KRV_SUCCESS);
        std::uint16_t written = 0;
        ASSERT_EQ(KrvWriteObject(cell, kContent, sizeof kContent, &written), KRV_SUCCESS);
        ASSERT_EQ(KrvCloseObject(cell, 0), KRV_SUCCESS);
    }
    KrvStatus startOpen(const char* objectId = nullptr) {
        return KrvWaitOpenObject2(objectId ? objectId : id, "", KRV_MODE_READ, &cellOut, 2, handle, window, 11, 22,
                                  &abortId);
    }
    void release() { ASSERT_TRUE(testsupport::writeFile(setup.dir.file("store/release-open"), "")); }
    // Waits, in real time, until the server's bytes (or its close) are there for the transport.
    void waitForAnswer() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < until)
            if (answerThere()) return;
        FAIL() << "no answer from the server";
    }
    // One look, of at most some 10 ms. Over TCP the connection is the socket itself. Elsewhere the
    // transport's own look for data answers, as the timer procedure asks it (NetCheckDataAvail
    // answers at once); over SPX the packets that arrived are taken in when the message loop runs
    // its hooks, so the loop is peeked at first (no message is taken).
    bool answerThere() {
        if (setup.transport() == testsupport::KrvTransport::tcp) {
            pollfd p{static_cast<int>(krv::client().connection), POLLIN, 0};
            return ::poll(&p, 1, 10) > 0;
        }
        plat::MSG m;
        plat::PeekMessage(&m, 0, 0, 0, plat::PM_NOREMOVE);
        std::uint16_t available = 0;
        krv::net().fn.NetCheckDataAvail(krv::client().connection, &available);
        if (available) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return false;
    }
    // Runs the loop for n messages.
    void pump(int n) {
        for (int i = 0; i < n; ++i) {
            plat::MSG m;
            if (plat::GetMessage(&m, 0, 0, 0) <= 0) return;
            plat::DispatchMessage(&m);
        }
    }
    // Runs the loop until no open is pending.
    void settle() {
        for (int i = 0; i < 100000 && krv::client().pendingOpen; ++i) pump(1);
        ASSERT_EQ(krv::client().pendingOpen, nullptr) << "the open did not end";
    }
    static void expectNothingLeft() {
        EXPECT_EQ(krv::client().pendingOpen, nullptr);
        EXPECT_FALSE(krv::client().answerOutstanding);
        EXPECT_EQ(plat::test::timerCount(), 0u);
        EXPECT_EQ(plat::test::procInstanceCount(), 0u);
    }
    std::string readThrough(AccessHandleCell* cell) {
        char buf[100] = {};
        std::uint16_t got = 0;
        EXPECT_EQ(KrvReadObject(cell, buf, sizeof buf, &got), KRV_SUCCESS);
        return std::string(buf, got);
    }

    plat::HWND window = 0;
    char id[KRV_OBJECT_ID_SIZE] = {};
    AccessHandleCell* cellOut = reinterpret_cast<AccessHandleCell*>(1);
    std::uint16_t abortId = 0;
};

TEST_F(LiveClient, AsynchronousOpenNeedsTheLogOnAndAbortsNeedAnOpen) {
    AccessHandleCell* cell = nullptr;
    std::uint16_t abortId = 0;
    EXPECT_EQ(KrvWaitOpenObject("A/B", "", 1, 1, handle, 0, &cell, &abortId), KRV_NOT_LOGGED_ON);
    EXPECT_EQ(KrvWaitOpenObject2("A/B", "", 1, &cell, 1, handle, 0, 0, 0, &abortId), KRV_NOT_LOGGED_ON);
    EXPECT_EQ(KrvAbortOpen(1), KRV_INVALID_ABORT_ID);
    AsyncOpenObject(0, plat::WM_TIMER, 1, 0);  // a tick with nothing pending does nothing
}

TEST_F(AsyncOpen, DeferredSuccessReachesTheWindowWithTheCell) {
    const plat::DWORD start = plat::GetTickCount();
    ASSERT_EQ(startOpen(), KRV_SUCCESS);
    EXPECT_EQ(cellOut, nullptr);
    EXPECT_NE(abortId, 0);
    ASSERT_EQ(codes(), (std::vector<std::uint16_t>{proto::RPC_WAIT_OPEN_OBJECT}));
    EXPECT_EQ(sent[0].payload.size(), proto::kOpenObjectRequestSize);
    EXPECT_EQ(plat::test::timerCount(), 1u);

    pump(5);  // five ticks, the answer not yet given
    EXPECT_TRUE(done.empty());
    EXPECT_EQ(plat::GetTickCount() - start, 5000u) << "one poll a second";

    release();
    waitForAnswer();
    settle();
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].status, KRV_SUCCESS);
    ASSERT_NE(cellOut, nullptr);
    EXPECT_EQ(done[0].cell, reinterpret_cast<plat::LPARAM>(cellOut));
    expectNothingLeft();
    EXPECT_EQ(readThrough(cellOut), std::string(kContent, sizeof kContent));
    EXPECT_EQ(KrvCloseObject(cellOut, 0), KRV_SUCCESS);
    EXPECT_EQ(KrvDeleteObject(id, ""), KRV_SUCCESS) << "the object is closed on the server";
}

TEST_F(AsyncOpen, AHandlerThatStartsTheNextOpenGetsIt) {
    AccessHandleCell* secondCell = nullptr;
    std::uint16_t secondAbort = 0;
    KrvStatus second = 0xDEAD;
    onDone = [&](const Done&) {
        if (second != 0xDEAD) return;
        second = KrvWaitOpenObject2(id, "", KRV_MODE_READ, &secondCell, 1, handle, window, 0, 0, &secondAbort);
    };
    ASSERT_EQ(startOpen(), KRV_SUCCESS);
    release();
    waitForAnswer();
    pump(1);
    EXPECT_EQ(second, KRV_SUCCESS);
    EXPECT_NE(secondAbort, abortId);
    ASSERT_NE(krv::client().pendingOpen, nullptr);
    release();
    waitForAnswer();
    settle();
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(done[1].status, KRV_SUCCESS);
    EXPECT_EQ(done[1].cell, reinterpret_cast<plat::LPARAM>(secondCell));
    EXPECT_NE(secondCell, cellOut);
    expectNothingLeft();
    EXPECT_EQ(KrvCloseObject(cellOut, 0), KRV_SUCCESS);
    EXPECT_EQ(KrvCloseObject(secondCell, 0), KRV_SUCCESS);
}

TEST_F(AsyncOpen, AnAnswerThatNeverComesEndsAfterTheLongWait) {
    ASSERT_EQ(startOpen(), KRV_SUCCESS);
    const plat::DWORD start = plat::GetTickCount();
    settle();
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].status, SERVER_WENT_AWAY);
    EXPECT_EQ(done[0].cell, 0);
    const plat::DWORD waited = plat::GetTickCount() - start;
    EXPECT_GE(waited, KRV_LONG_WAIT_SECONDS * 1000u);
    EXPECT_LE(waited, KRV_LONG_WAIT_SECONDS * 1000u + 1000u);
    expectNothingLeft();
    EXPECT_EQ(cellOut, nullptr);
}

TEST_F(AsyncOpen, NoTimerOrNoMemorySendsNothing) {
    plat::test::failSetTimer(1);
    EXPECT_EQ(startOpen(), KRV_TOO_MANY_TIMERS);
    EXPECT_TRUE(sent.empty());
    expectNothingLeft();
    for (long n : {1L, 2L}) {
        plat::failAllocation(n);
        EXPECT_EQ(startOpen(), KRV_NO_MEMORY) << "allocation " << n;
        EXPECT_TRUE(sent.empty());
        expectNothingLeft();
    }
    // The connection is in step: the next open goes through.
    ASSERT_EQ(startOpen(), KRV_SUCCESS);
    release();
    waitForAnswer();
    settle();
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].status, KRV_SUCCESS);
    EXPECT_EQ(KrvCloseObject(cellOut, 0), KRV_SUCCESS);
}

TEST_F(AsyncOpen, ArgumentsAreCheckedInOrderAndASecondOpenIsRefused) {
    struct Row {
        const char* name;
        const char* id;
        const char* password;
        std::uint8_t mode, priority;
        bool client;
        KrvStatus want;
    } rows[] = {
        {"empty id", "", "", 1, 1, true, KRV_INVALID_OBJECT_HANDLE},
        {"long password", "X", "1234567890123", 1, 1, true, KRV_INVALID_PASSWORD},
        {"no client", "X", "", 1, 1, false, KRV_INVALID_CLIENT},
        {"mode 3", "X", "", 3, 1, true, KRV_INVALID_ACCESS_MODE},
        {"priority 4", "X", "", 1, 4, true, KRV_INVALID_PRIORITY},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(KrvWaitOpenObject2(r.id, r.password, r.mode, &cellOut, r.priority, r.client ? handle : nullptr, window,
                                     0, 0, &abortId),
                  r.want);
    }
    EXPECT_EQ(KrvWaitOpenObject(id, "", 1, 1, handle, window, &cellOut, nullptr), KRV_INVALID_PARAMETER);
    EXPECT_TRUE(sent.empty());

    ASSERT_EQ(KrvWaitOpenObject(id, "", 1, 1, handle, window, &cellOut, &abortId), KRV_SUCCESS);
    AccessHandleCell* other = reinterpret_cast<AccessHandleCell*>(2);
    std::uint16_t otherAbort = 0;
    EXPECT_EQ(KrvWaitOpenObject2(id, "", 1, &other, 1, handle, window, 0, 0, &otherAbort), KRV_INVALID_PARAMETER);
    EXPECT_EQ(other, reinterpret_cast<AccessHandleCell*>(2)) << "the refused call touches nothing";
    EXPECT_EQ(sent.size(), 1u);
}

TEST_F(AsyncOpen, ARequestWhileTheAnswerIsOutstandingIsRefusedUnsent) {
    // An object open beforehand, for the calls on a cell.
    AccessHandleCell* cell = nullptr;
    ASSERT_EQ(KrvOpenObject(id, "", KRV_MODE_READ_WRITE, 1, handle, &cell), KRV_SUCCESS);
    ASSERT_EQ(startOpen(), KRV_SUCCESS);
    sent.clear();

    char buf[64] = {};
    std::uint16_t n = 0;
    std::int32_t pos = 0;
    ObjectInfo info;
    StgGroupName* groups = nullptr;
    char newId[KRV_OBJECT_ID_SIZE];
    AccessHandleCell* newCell = nullptr;
    struct Row {
        const char* name;
        std::function<KrvStatus()> call;
    } rows[] = {
        {"query", [&] { return KrvQueryObject(id, &info); }},
        {"query mail", [&] { return KrvQueryMail(buf); }},
        {"get tag", [&] { return KrvGetAppTag(id, buf); }},
        {"storage groups", [&] { return KrvQueryObjectStgGroupNames(&n, &groups); }},
        {"read", [&] { return KrvReadObject(cell, buf, 10, &n); }},
        {"write", [&] { return KrvWriteObject(cell, "abc", 3, &n); }},
        {"seek from here", [&] { return KrvSeekObject(cell, 0, 1, &pos); }},
        {"create", [&] { return KrvCreateObject(0, 1, "", handle, newId, &newCell); }},
        {"open", [&] { return KrvOpenObject(id, "", 1, 1, handle, &newCell); }},
        {"log-off", [&] { return KrvClientExit(handle); }},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.call(), SER_BUSY);
    }
    EXPECT_TRUE(sent.empty()) << "nothing was sent";
    EXPECT_TRUE(krv::client().loggedOn);
    // A seek the client answers itself sends nothing and goes through.
    EXPECT_EQ(KrvSeekObject(cell, 2, 0, &pos), KRV_SUCCESS);
    EXPECT_EQ(pos, 2);

    release();
    waitForAnswer();
    settle();
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].status, KRV_SUCCESS);
    EXPECT_EQ(KrvQueryMail(buf), KRV_SUCCESS) << "the connection is in step again";
    EXPECT_EQ(readThrough(cellOut), std::string(kContent, sizeof kContent));
    EXPECT_EQ(KrvCloseObject(cellOut, 0), KRV_SUCCESS);
    EXPECT_EQ(KrvCloseObject(cell, 0), KRV_SUCCESS);
}

TEST_F(AsyncOpen, AnAbortBeforeTheAnswerSendsItsRequestAndNoMessageComes) {
    EXPECT_EQ(KrvAbortOpen(abortId), KRV_INVALID_ABORT_ID) << "nothing pending";
    ASSERT_EQ(startOpen(), KRV_SUCCESS);
    EXPECT_EQ(KrvAbortOpen(static_cast<std::uint16_t>(abortId + 1)), KRV_INVALID_ABORT_ID);
    EXPECT_EQ(KrvAbortOpen(abortId), 0);
    EXPECT_EQ(KrvAbortOpen(abortId), 1) << "already under way";
    pump(1);
    EXPECT_EQ(codes(), (std::vector<std::uint16_t>{proto::RPC_WAIT_OPEN_OBJECT, proto::RPC_ABORT_OPEN}));
    EXPECT_TRUE(sent[1].payload.empty());
    waitForAnswer();
    settle();
    EXPECT_TRUE(done.empty());
    expectNothingLeft();
    char mail[KRV_MAIL_BUFFER_SIZE];
    EXPECT_EQ(KrvQueryMail(mail), KRV_SUCCESS) << "the abort's answer was read: the connection is in step";
}

TEST_F(AsyncOpen, AStaleAbortIdNeitherAbortsALaterOpenNorIsTakenForIt) {
    ASSERT_EQ(startOpen(), KRV_SUCCESS);
    const std::uint16_t first = abortId;
    release();
    waitForAnswer();
    settle();
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(KrvAbortOpen(first), KRV_INVALID_ABORT_ID);
    AccessHandleCell* firstCell = cellOut;

    ASSERT_EQ(startOpen(), KRV_SUCCESS);
    EXPECT_NE(abortId, first) << "timer ids are never reused";
    EXPECT_EQ(KrvAbortOpen(first), KRV_INVALID_ABORT_ID);
    release();
    waitForAnswer();
    settle();
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(done[1].status, KRV_SUCCESS) << "the later open was not aborted";
    EXPECT_EQ(KrvCloseObject(firstCell, 0), KRV_SUCCESS);
    EXPECT_EQ(KrvCloseObject(cellOut, 0), KRV_SUCCESS);
}

TEST_F(AsyncOpen, ALogOffWaitsForTheAnswerAndLeavesNoTimer) {
    ASSERT_EQ(startOpen(), KRV_SUCCESS);
    EXPECT_EQ(KrvClientExit(handle), SER_BUSY);
    EXPECT_TRUE(sent.size() == 1 && krv::client().loggedOn) << "refused, nothing sent";
    EXPECT_EQ(plat::test::timerCount(), 1u);
    release();
    waitForAnswer();
    settle();
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(KrvCloseObject(cellOut, 0), KRV_SUCCESS);
    EXPECT_EQ(KrvClientExit(handle), KRV_SUCCESS);
    expectNothingLeft();
}

// Failure answers: each reaches the window once, with lParam 0.
struct Outcome {
    const char* rule;
    KrvStatus status;
    const char* traceLine;  // what the timer procedure writes to krvrpc.log
};
class AsyncOpenAnswer : public AsyncOpen, public ::testing::WithParamInterface<Outcome> {
protected:
    std::vector<std::string> faults() const override { return {GetParam().rule}; }
};

TEST_P(AsyncOpenAnswer, ReachesTheWindowWithoutACell) {
    // A server that vanishes leaves nothing in a shared directory: over the file pipe the client can
    // only see that the answer never comes, after the long wait. Over a connection it sees the end.
    const bool seenOnlyByTheLongWait = setup.filePipe() && std::string(GetParam().rule) == "18:vanish";
    const plat::DWORD start = plat::GetTickCount();
    ASSERT_EQ(startOpen(), KRV_SUCCESS);
    if (!seenOnlyByTheLongWait) waitForAnswer();
    settle();
    if (seenOnlyByTheLongWait) EXPECT_GE(plat::GetTickCount() - start, KRV_LONG_WAIT_SECONDS * 1000u);
    else EXPECT_LT(plat::GetTickCount() - start, KRV_LONG_WAIT_SECONDS * 1000u);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].status, GetParam().status);
    EXPECT_EQ(done[0].cell, 0);
    EXPECT_EQ(cellOut, nullptr);
    expectNothingLeft();
    const std::string log = testsupport::readFile(setup.dir.file("krvrpc.log"));
    EXPECT_NE(log.find(std::string("@AsyncOpenObject()\n") + GetParam().traceLine), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, AsyncOpenAnswer,
    ::testing::Values(Outcome{"18:status=0xF05E", KRV_MOUNT_CANCELLED, "AsyncOpenObject: wReqRet=61534\n"},
                      Outcome{"18:vanish", SERVER_WENT_AWAY, "AsyncOpenObject: wStatus=61602\n"},  // before the message
                      Outcome{"18:drop", SERVER_WENT_AWAY, "AsyncOpenObject: wStatus=61602\n"},    // after it
                      Outcome{"18:short", NETWORK_FAILURE, "AsyncOpenObject: wStatus=61523\n"}),
                         [](const auto& info) {
                             std::string n = info.param.rule;
                             for (char& c : n)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

// An abort after the server opened the object: the client closes it, quietly, also when the
// first close is answered busy.
class AsyncOpenAbortLate : public AsyncOpen, public ::testing::WithParamInterface<const char*> {
protected:
    std::vector<std::string> faults() const override {
        if (!*GetParam()) return {};
        return {GetParam()};
    }
    bool objectWithContent() const override { return !*GetParam(); }
};

TEST_P(AsyncOpenAbortLate, LeavesTheObjectClosed) {
    // The oracle: the server refuses to delete an object while it is open.
    if (!*GetParam()) {
        AccessHandleCell* cell = nullptr;
        ASSERT_EQ(KrvOpenObject(id, "", 1, 1, handle, &cell), KRV_SUCCESS);
        EXPECT_EQ(KrvDeleteObject(id, ""), KRV_ALREADY_OPEN);
        ASSERT_EQ(KrvCloseObject(cell, 0), KRV_SUCCESS);
        sent.clear();
    }

    ASSERT_EQ(startOpen(), KRV_SUCCESS);
    waitForAnswer();  // the open has gone through on the server
    ASSERT_EQ(KrvAbortOpen(abortId), 0);
    settle();
    EXPECT_TRUE(done.empty()) << "no message after an abort";
    EXPECT_EQ(cellOut, nullptr);
    expectNothingLeft();
    std::vector<std::uint16_t> want{proto::RPC_WAIT_OPEN_OBJECT, proto::RPC_ABORT_OPEN, proto::RPC_CLOSE_OBJECT};
    if (*GetParam()) want.push_back(proto::RPC_CLOSE_OBJECT);
    EXPECT_EQ(codes(), want);
    EXPECT_EQ(KrvDeleteObject(id, ""), KRV_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Closes, AsyncOpenAbortLate, ::testing::Values("", "9:status=0xF0A1"),
                         [](const auto& info) { return std::string(*info.param ? "FirstCloseBusy" : "FirstClose"); });

// A log-off past the answer, while the close of an abandoned object is still being retried.
class AsyncOpenClosingBusy : public AsyncOpen {
protected:
    std::vector<std::string> faults() const override { return {"9:status=0xF0A1@*"}; }
    bool objectWithContent() const override { return false; }
};

TEST_F(AsyncOpenClosingBusy, ALogOffGoesAheadAndStopsTheRetries) {
    ASSERT_EQ(startOpen(), KRV_SUCCESS);
    waitForAnswer();
    ASSERT_EQ(KrvAbortOpen(abortId), 0);
    pump(4);  // the abort, the answer with a busy close, two more busy closes
    ASSERT_NE(krv::client().pendingOpen, nullptr);
    EXPECT_FALSE(krv::client().answerOutstanding);
    EXPECT_EQ(plat::test::timerCount(), 1u);
    EXPECT_EQ(KrvClientExit(handle), KRV_SUCCESS);
    expectNothingLeft();
    EXPECT_TRUE(done.empty());
    // The server's log-off closed what the client had open.
    ASSERT_EQ(KrvClientInit(&handle), KRV_SUCCESS);
    EXPECT_EQ(KrvDeleteObject(id, ""), KRV_SUCCESS);
}

}  // namespace
