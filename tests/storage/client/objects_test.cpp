// The object calls against krvserver over TCP: a whole object's life, the open-object list and
// which seeks it answers itself, the argument checks, and every fault of the server answered with
// its status, within the wait and without a byte past the caller's buffer.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel/memory.h"
#include "tests/support/process.h"
#include "tests/storage/client/live_client.h"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

Bytes pattern(std::size_t n, unsigned seed) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>((i * 131 + seed * 7 + (i >> 9)) & 0xFF);
    return b;
}

class Objects : public LiveClient {
protected:
    void SetUp() override {
        LiveClient::SetUp();
        logOn();
    }
    // A new object with its cell, holding data.
    AccessHandleCell* create(const Bytes& data, char* idOut) {
        AccessHandleCell* cell = nullptr;
        EXPECT_EQ(KrvCreateObject(0, 1, "pw", handle, idOut, &cell), KRV_SUCCESS);
        EXPECT_NE(cell, nullptr);
        if (cell) write(cell, data);
        return cell;
    }
    void write(AccessHandleCell* cell, const Bytes& data) {
        for (std::size_t at = 0; at < data.size();) {
            auto n = static_cast<std::uint16_t>(std::min<std::size_t>(data.size() - at, 0xFFFF));
            std::uint16_t done = 0;
            ASSERT_EQ(KrvWriteObject(cell, data.data() + at, n, &done), KRV_SUCCESS);
            ASSERT_EQ(done, n);
            at += n;
        }
    }
    Bytes readAll(AccessHandleCell* cell, std::size_t n) {
        Bytes got(n);
        for (std::size_t at = 0; at < n;) {
            auto ask = static_cast<std::uint16_t>(std::min<std::size_t>(n - at, 0xFFFF));
            std::uint16_t count = 0;
            EXPECT_EQ(KrvReadObject(cell, got.data() + at, ask, &count), KRV_SUCCESS);
            if (count == 0) break;
            at += count;
        }
        return got;
    }
    // Gives a cell back: closed while logged on, else freed as the library would.
    static void release(AccessHandleCell* cell) {
        if (!cell) return;
        const std::uint16_t st = krv::client().loggedOn ? KrvCloseObject(cell, 0) : KRV_NOT_LOGGED_ON;
        // Only a close that got its reply frees the cell.
        if (st == KRV_NOT_LOGGED_ON || st == SERVER_WENT_AWAY || st == NETWORK_FAILURE) plat::GlobalFree(cell);
    }
    krv::OpenObjectNode* node(AccessHandleCell* cell) {
        for (auto* n = krv::client().openObjects; n; n = n->next)
            if (n->accessHandle == *cell) return n;
        return nullptr;
    }
    // Log-off leaves the list as it is, so earlier tests' nodes may still be there: tests compare
    // counts before and after.
    static std::size_t listed() {
        std::size_t k = 0;
        for (auto* n = krv::client().openObjects; n; n = n->next) ++k;
        return k;
    }
    char id[KRV_OBJECT_ID_SIZE] = {};
};

TEST_F(Objects, AMegabyteRoundTripAndTheRestOfAnObjectsLife) {
    const Bytes data = pattern(1 << 20, 1);
    AccessHandleCell* cell = create(data, id);
    ASSERT_NE(cell, nullptr);
    ASSERT_NE(id[0], 0);
    EXPECT_EQ(node(cell)->size, 1 << 20);
    EXPECT_EQ(node(cell)->position, 1 << 20);
    const std::size_t nodes = listed();
    EXPECT_EQ(KrvCloseObject(cell, 0), KRV_SUCCESS);
    EXPECT_EQ(listed(), nodes - 1);

    ASSERT_EQ(KrvOpenObject(id, "pw", KRV_MODE_READ_WRITE, 1, handle, &cell), KRV_SUCCESS);
    EXPECT_EQ(node(cell)->size, 1 << 20);
    EXPECT_EQ(readAll(cell, data.size()), data);

    ASSERT_EQ(KrvReopenObject(cell, KRV_MODE_READ_WRITE, 0), KRV_SUCCESS);
    EXPECT_EQ(listed(), nodes) << "the node takes the new handle";
    ASSERT_NE(node(cell), nullptr);
    EXPECT_EQ(node(cell)->size, -1);

    std::int32_t pos = -1;
    ASSERT_EQ(KrvSeekObject(cell, 0, 2, &pos), KRV_SUCCESS);
    EXPECT_EQ(pos, 1 << 20);
    EXPECT_EQ(node(cell)->size, 1 << 20) << "a remote seek to the end tells the size";
    ASSERT_EQ(KrvSeekObject(cell, 1000, 0, &pos), KRV_SUCCESS);
    EXPECT_EQ(pos, 1000);
    Bytes some(16);
    std::uint16_t count = 0;
    ASSERT_EQ(KrvReadObject(cell, some.data(), 16, &count), KRV_SUCCESS);
    EXPECT_EQ(count, 16);
    EXPECT_EQ(some, Bytes(data.begin() + 1000, data.begin() + 1016));

    // This server cuts at the position it last heard of (the read's end); the end is then the
    // server's to tell.
    ASSERT_EQ(KrvResizeObject(cell, 0), KRV_SUCCESS);
    EXPECT_EQ(node(cell)->size, -1);
    ASSERT_EQ(KrvSeekObject(cell, 0, 2, &pos), KRV_SUCCESS);
    EXPECT_EQ(pos, 1016);
    EXPECT_EQ(KrvCloseObject(cell, 0), KRV_SUCCESS);
    EXPECT_EQ(KrvDeleteObject(id, "pw"), KRV_SUCCESS);
    EXPECT_NE(KrvOpenObject(id, "pw", KRV_MODE_READ, 1, handle, &cell), KRV_SUCCESS);
    EXPECT_EQ(cell, nullptr);
    EXPECT_EQ(KrvClientExit(handle), KRV_SUCCESS);
}

TEST_F(Objects, ReadsStopAtTheEndAndMoveTheKnownPosition) {
    AccessHandleCell* cell = create(pattern(530, 2), id);
    std::int32_t pos = 0;
    ASSERT_EQ(KrvSeekObject(cell, 500, 0, &pos), KRV_SUCCESS);
    std::uint8_t buf[100 + 8];
    std::memset(buf, 0xA5, sizeof buf);
    std::uint16_t count = 0;
    ASSERT_EQ(KrvReadObject(cell, buf, 100, &count), KRV_SUCCESS);
    EXPECT_EQ(count, 30);
    EXPECT_EQ(node(cell)->position, 530);
    for (std::size_t i = 100; i < sizeof buf; ++i) ASSERT_EQ(buf[i], 0xA5);
    ASSERT_EQ(KrvReadObject(cell, buf, 100, &count), KRV_SUCCESS);
    EXPECT_EQ(count, 0);
    release(cell);
}

TEST_F(Objects, CreateWithoutItsOpenFlagGivesAnIdButNoCell) {
    AccessHandleCell* cell = reinterpret_cast<AccessHandleCell*>(8);
    const std::size_t nodes = listed();
    ASSERT_EQ(KrvCreateObject(0, 0, "", handle, id, &cell), KRV_SUCCESS);
    EXPECT_EQ(cell, nullptr);
    EXPECT_NE(id[0], 0);
    EXPECT_EQ(listed(), nodes);
}

TEST_F(Objects, ArgumentsAreCheckedInOrderBeforeAnyRequest) {
    AccessHandleCell* cell = create(pattern(10, 3), id);
    const std::size_t nodes = listed();
    AccessHandleCell* out = nullptr;
    std::uint8_t buf[4];
    std::uint16_t n = 7;
    std::int32_t pos = 0;
    const std::string longId(KRV_OBJECT_ID_SIZE, 'i');
    struct Case {
        const char* name;
        std::uint16_t got, want;
    } cases[] = {
        {"open: no id", KrvOpenObject(nullptr, "", 1, 1, handle, &out), KRV_INVALID_OBJECT_HANDLE},
        {"open: empty id", KrvOpenObject("", "", 1, 1, handle, &out), KRV_INVALID_OBJECT_HANDLE},
        {"open: id past its field", KrvOpenObject(longId.c_str(), "", 1, 1, handle, &out), KRV_INVALID_OBJECT_HANDLE},
        {"open: no password", KrvOpenObject(id, nullptr, 1, 1, handle, &out), KRV_INVALID_PASSWORD},
        {"open: password of 13", KrvOpenObject(id, "1234567890123", 1, 1, handle, &out), KRV_INVALID_PASSWORD},
        {"open: no client", KrvOpenObject(id, "pw", 1, 1, nullptr, &out), KRV_INVALID_CLIENT},
        {"open: mode 3", KrvOpenObject(id, "pw", 3, 1, handle, &out), KRV_INVALID_ACCESS_MODE},
        {"open: priority 0", KrvOpenObject(id, "pw", 1, 0, handle, &out), KRV_INVALID_PRIORITY},
        {"open: priority 4", KrvOpenObject(id, "pw", 1, 4, handle, &out), KRV_INVALID_PRIORITY},
        {"open: no cell out", KrvOpenObject(id, "pw", 1, 1, handle, nullptr), KRV_INVALID_PARAMETER},
        {"create: no password", KrvCreateObject(0, 1, nullptr, handle, id, &out), KRV_INVALID_PASSWORD},
        {"create: no client", KrvCreateObject(0, 1, "", nullptr, id, &out), KRV_INVALID_CLIENT},
        {"create: no id out", KrvCreateObject(0, 1, "", handle, nullptr, &out), KRV_INVALID_PARAMETER},
        {"create: no cell out", KrvCreateObject(0, 1, "", handle, id, nullptr), KRV_INVALID_PARAMETER},
        {"reopen: no cell", KrvReopenObject(nullptr, 1, 0), KRV_INVALID_ACCESS_HANDLE},
        {"reopen: mode 0", KrvReopenObject(cell, 0, 0), KRV_INVALID_ACCESS_MODE},
        {"read: nothing, no cell", KrvReadObject(nullptr, nullptr, 0, &n), KRV_SUCCESS},
        {"read: no cell", KrvReadObject(nullptr, buf, 4, &n), KRV_INVALID_ACCESS_HANDLE},
        {"read: no count out", KrvReadObject(cell, buf, 4, nullptr), KRV_INVALID_PARAMETER},
        {"read: no buffer", KrvReadObject(cell, nullptr, 4, &n), KRV_INVALID_PARAMETER},
        {"write: nothing, no cell", KrvWriteObject(nullptr, nullptr, 0, &n), KRV_SUCCESS},
        {"write: no cell", KrvWriteObject(nullptr, buf, 4, &n), KRV_INVALID_ACCESS_HANDLE},
        {"write: no count out", KrvWriteObject(cell, buf, 4, nullptr), KRV_INVALID_PARAMETER},
        {"seek: no cell", KrvSeekObject(nullptr, 0, 0, &pos), KRV_INVALID_ACCESS_HANDLE},
        {"seek: origin 3", KrvSeekObject(cell, 0, 3, &pos), KRV_INVALID_ORIGIN},
        {"seek: no position out", KrvSeekObject(cell, 0, 0, nullptr), KRV_INVALID_PARAMETER},
        {"resize: no cell", KrvResizeObject(nullptr, 0), KRV_INVALID_ACCESS_HANDLE},
        {"close: no cell", KrvCloseObject(nullptr, 0), KRV_INVALID_ACCESS_HANDLE},
        {"delete: no id", KrvDeleteObject(nullptr, ""), KRV_INVALID_OBJECT_HANDLE},
        {"delete: password of 13", KrvDeleteObject(id, "1234567890123"), KRV_INVALID_PASSWORD},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.got, c.want);
    }
    EXPECT_EQ(n, 0) << "a count of 0 answers 0";
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(listed(), nodes);

    ASSERT_EQ(KrvClientExit(handle), KRV_SUCCESS);
    for (std::uint16_t st : {KrvOpenObject(id, "pw", 1, 1, handle, &out), KrvCreateObject(0, 1, "", handle, id, &out),
                             KrvReopenObject(cell, 1, 0), KrvReadObject(cell, buf, 4, &n), KrvWriteObject(cell, buf, 4, &n),
                             KrvSeekObject(cell, 0, 0, &pos), KrvResizeObject(cell, 0), KrvCloseObject(cell, 0),
                             KrvDeleteObject(id, "pw")})
        EXPECT_EQ(st, KRV_NOT_LOGGED_ON);
    release(cell);
}

TEST_F(Objects, NoMemoryForTheCellOpensNothing) {
    AccessHandleCell* cell = create(pattern(10, 4), id);
    ASSERT_EQ(KrvCloseObject(cell, 0), KRV_SUCCESS);
    const std::size_t nodes = listed();
    for (long nth : {1, 2}) {
        SCOPED_TRACE(nth);
        plat::failAllocation(nth);
        AccessHandleCell* out = nullptr;
        EXPECT_EQ(KrvOpenObject(id, "pw", 1, 1, handle, &out), KRV_NO_MEMORY);
        plat::failAllocation(0);
        EXPECT_EQ(out, nullptr);
        plat::failAllocation(nth);
        EXPECT_EQ(KrvCreateObject(0, 1, "", handle, id, &out), KRV_NO_MEMORY);
        plat::failAllocation(0);
        EXPECT_EQ(out, nullptr);
    }
    EXPECT_EQ(listed(), nodes);
    ASSERT_EQ(KrvOpenObject(id, "pw", 1, 1, handle, &cell), KRV_SUCCESS);
    EXPECT_EQ(KrvCloseObject(cell, 0), KRV_SUCCESS);
}

TEST_F(Objects, CloseGivesUpCellAndNodeEvenWhenTheServerRefuses) {
    AccessHandleCell* cell = create(pattern(10, 5), id);
    const AccessHandleCell stale = *cell;
    const std::size_t nodes = listed();
    EXPECT_EQ(KrvCloseObject(cell, 0), KRV_SUCCESS);
    EXPECT_EQ(listed(), nodes - 1);
    // The same handle in a cell of the library's, which the server no longer knows.
    auto* again = static_cast<AccessHandleCell*>(plat::GlobalAlloc(sizeof(AccessHandleCell)));
    *again = stale;
    std::int32_t pos = 0;
    EXPECT_EQ(KrvSeekObject(again, 0, 1, &pos), KRV_INVALID_ACCESS_HANDLE);
    EXPECT_EQ(listed(), nodes) << "a call on a handle the list lacks files a node for it";
    EXPECT_EQ(KrvCloseObject(again, 0), KRV_INVALID_ACCESS_HANDLE) << "the server's refusal is the result";
    EXPECT_EQ(listed(), nodes - 1);
}

// Which seeks the list answers, told apart by a server that refuses every seek it is sent.
class LocalSeeks : public Objects {
protected:
    std::vector<std::string> faults() const override { return {"8:status=0xF043@*"}; }
};

TEST_F(LocalSeeks, FromTheStartWithinTheObjectAndFromTheEndBackIntoIt) {
    AccessHandleCell* cell = create(pattern(1000, 6), id);
    ASSERT_EQ(KrvCloseObject(cell, 0), KRV_SUCCESS);
    ASSERT_EQ(KrvOpenObject(id, "pw", 1, 1, handle, &cell), KRV_SUCCESS);
    struct Case {
        std::int32_t offset;
        std::uint8_t origin;
        std::uint16_t status;
        std::int32_t position;  // after the call
    } cases[] = {
        {0, 2, KRV_SUCCESS, 1000},       {500, 0, KRV_SUCCESS, 500},     {1000, 0, KRV_SUCCESS, 1000},
        {-10, 2, KRV_SUCCESS, 990},      {-1000, 2, KRV_SUCCESS, 0},     {2000, 0, KRV_SERVER_ERROR, 0},
        {0, 1, KRV_SERVER_ERROR, 0},     {-1, 0, KRV_SERVER_ERROR, 0},   {10, 2, KRV_SERVER_ERROR, 0},
        {-1001, 2, KRV_SERVER_ERROR, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.offset) + " from " + std::to_string(c.origin));
        std::int32_t pos = -7;
        EXPECT_EQ(KrvSeekObject(cell, c.offset, c.origin, &pos), c.status);
        if (c.status == KRV_SUCCESS) {
            EXPECT_EQ(pos, c.position);
        } else {
            EXPECT_EQ(pos, -7) << "a refused seek leaves the position out alone";
        }
        EXPECT_GE(node(cell)->position, 0) << "no seek leaves a negative position";
    }
    release(cell);
}

TEST_F(Objects, TheServerAnswersSeeksTheListCannot) {
    AccessHandleCell* cell = create(pattern(1000, 7), id);
    std::int32_t pos = 0;
    EXPECT_EQ(KrvSeekObject(cell, -1, 0, &pos), KRV_NEGATIVE_SEEK);
    EXPECT_EQ(node(cell)->position, 1000) << "the position stays where it was";
    ASSERT_EQ(KrvSeekObject(cell, -100, 1, &pos), KRV_SUCCESS);
    EXPECT_EQ(pos, 900);
    ASSERT_EQ(KrvSeekObject(cell, 24, 2, &pos), KRV_SUCCESS);
    EXPECT_EQ(pos, 1024);
    EXPECT_EQ(node(cell)->size, 1000) << "the offset is taken off before the size is learnt";
    ASSERT_EQ(KrvSeekObject(cell, 2000, 0, &pos), KRV_SUCCESS);
    EXPECT_EQ(pos, 2000);
    release(cell);
}

// Each fault of the server on one request: the call answers its status within the wait, writes
// nothing past the caller's buffer, and a transport failure leaves the transport terminated, so
// the next request fails at once and log-off still ends the log-on.
struct ObjectFault {
    const char* rule;
    std::set<std::uint16_t> statuses;  // what the call may answer (timing may decide between two)
};

class ObjectFaults : public Objects, public ::testing::WithParamInterface<ObjectFault> {
protected:
    std::vector<std::string> faults() const override { return {GetParam().rule}; }
    std::string waitSeconds() const override { return "1"; }
    void check(std::uint16_t st, Clock::time_point start) {
        EXPECT_TRUE(GetParam().statuses.count(st)) << std::hex << "status 0x" << st;
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(4)) << "no wait past the transport's limit";
        if (st == SERVER_WENT_AWAY || st == NETWORK_FAILURE) {
            std::int32_t pos = 0;
            auto again = Clock::now();
            EXPECT_EQ(KrvSeekObject(cell_, 1, 1, &pos), NETWORK_FAILURE) << "the transport was terminated";
            EXPECT_LT(Clock::now() - again, std::chrono::milliseconds(500));
            KrvClientExit(handle);
            expectNothingHeld();
        }
    }
    AccessHandleCell* cell_ = nullptr;
};

TEST_P(ObjectFaults, AnswerTheirStatusWithinTheWait) {
    const Bytes data = pattern(3000, 8);
    std::string rule = GetParam().rule;
    const int code = std::stoi(rule.substr(0, rule.find(':')));
    // A write fault takes the first write, so that object starts empty; a create fault takes the
    // create itself.
    if (code == 7) {
        ASSERT_EQ(KrvCreateObject(0, 1, "pw", handle, id, &cell_), KRV_SUCCESS);
    } else if (code != 2) {
        cell_ = create(data, id);
    }
    if (code != 2) {
        ASSERT_NE(cell_, nullptr);
    }
    auto start = Clock::now();
    std::uint16_t st = 0;
    switch (code) {
        case 2: {
            // A create's reply is the id, then the handle when the open flag asked for one.
            const std::uint16_t openFlag = rule.find("size=66") == std::string::npos ? 1 : 0;
            AccessHandleCell* out = reinterpret_cast<AccessHandleCell*>(8);
            st = KrvCreateObject(0, openFlag, "pw", handle, id, &out);
            if (st == KRV_SUCCESS && out) {
                cell_ = out;
            } else {
                EXPECT_EQ(out, nullptr);
                cell_ = static_cast<AccessHandleCell*>(plat::GlobalAlloc(sizeof(AccessHandleCell)));
            }
            break;
        }
        case 5: st = KrvReopenObject(cell_, 2, 0); break;
        case 4: {
            KrvCloseObject(cell_, 0);
            cell_ = nullptr;
            AccessHandleCell* out = reinterpret_cast<AccessHandleCell*>(8);
            st = KrvOpenObject(id, "pw", 2, 1, handle, &out);
            if (st == KRV_SUCCESS) {
                cell_ = out;
            } else {
                EXPECT_EQ(out, nullptr);
            }
            if (!cell_) cell_ = static_cast<AccessHandleCell*>(plat::GlobalAlloc(sizeof(AccessHandleCell)));
            break;
        }
        case 6: {
            std::int32_t pos = 0;
            ASSERT_EQ(KrvSeekObject(cell_, 0, 0, &pos), KRV_SUCCESS);
            Bytes buf(1000 + 64, 0xA5);
            std::uint16_t count = 0xBEEF;
            st = KrvReadObject(cell_, buf.data(), 1000, &count);
            for (std::size_t i = 1000; i < buf.size(); ++i) ASSERT_EQ(buf[i], 0xA5) << "written past the buffer at " << i;
            if (st == KRV_SUCCESS) {
                EXPECT_LE(count, 1000);
                EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + count, data.begin()));
            }
            break;
        }
        case 7: {
            std::uint16_t count = 0;
            st = KrvWriteObject(cell_, data.data(), static_cast<std::uint16_t>(data.size()), &count);
            if (st == KRV_SUCCESS) {
                EXPECT_LE(count, data.size());
            }
            break;
        }
        case 8: {
            std::int32_t pos = -7;
            st = KrvSeekObject(cell_, -10, 1, &pos);
            if (st == KRV_SUCCESS) {
                EXPECT_EQ(pos, 2990);
            }
            break;
        }
        default: FAIL() << "no call for request " << code;
    }
    check(st, start);
    release(cell_);
}

INSTANTIATE_TEST_SUITE_P(
    Server, ObjectFaults,
    ::testing::Values(
        // Replies of a fixed size (open 6, create 64 or 66, reopen 2, write 6, seek 4) of any
        // other length are not this request's reply.
        ObjectFault{"2:size=64", {NETWORK_FAILURE}}, ObjectFault{"2:size=66", {NETWORK_FAILURE}},
        ObjectFault{"2:long", {NETWORK_FAILURE}}, ObjectFault{"5:size=4", {NETWORK_FAILURE}},
        ObjectFault{"5:status=0xF045", {KRV_INVALID_ACCESS_HANDLE}},
        ObjectFault{"4:size=8", {NETWORK_FAILURE}}, ObjectFault{"7:size=4", {NETWORK_FAILURE}},
        ObjectFault{"8:size=6", {NETWORK_FAILURE}}, ObjectFault{"8:size=2", {NETWORK_FAILURE}},
        ObjectFault{"4:short", {NETWORK_FAILURE}}, ObjectFault{"4:long", {NETWORK_FAILURE}},
        ObjectFault{"4:lie", {SERVER_WENT_AWAY}}, ObjectFault{"4:drop", {SERVER_WENT_AWAY}},
        ObjectFault{"4:delay=5000", {SERVER_WENT_AWAY}}, ObjectFault{"4:split", {KRV_SUCCESS}},
        ObjectFault{"4:status=0xF04A", {KRV_ACCESS_DENIED}},
        // A read announcing less than comes or more than was asked is refused; half of it is
        // the half it announced.
        ObjectFault{"6:short", {KRV_SUCCESS}}, ObjectFault{"6:long", {NETWORK_FAILURE, KRV_SUCCESS}},
        ObjectFault{"6:lie", {NETWORK_FAILURE}}, ObjectFault{"6:drop", {NETWORK_FAILURE}},
        ObjectFault{"6:delay=5000", {SERVER_WENT_AWAY}}, ObjectFault{"6:split", {KRV_SUCCESS}},
        ObjectFault{"6:status=0xF045", {KRV_INVALID_ACCESS_HANDLE}},
        ObjectFault{"7:short", {NETWORK_FAILURE}}, ObjectFault{"7:long", {NETWORK_FAILURE}},
        ObjectFault{"7:lie", {SERVER_WENT_AWAY}}, ObjectFault{"7:drop", {SERVER_WENT_AWAY, NETWORK_FAILURE}},
        ObjectFault{"7:delay=5000", {SERVER_WENT_AWAY}}, ObjectFault{"7:split", {KRV_SUCCESS}},
        ObjectFault{"8:short", {NETWORK_FAILURE}}, ObjectFault{"8:long", {NETWORK_FAILURE}},
        ObjectFault{"8:lie", {SERVER_WENT_AWAY}}, ObjectFault{"8:drop", {SERVER_WENT_AWAY}},
        ObjectFault{"8:delay=5000", {SERVER_WENT_AWAY}}, ObjectFault{"8:split", {KRV_SUCCESS}}),
    [](const auto& info) {
        std::string n = info.param.rule;
        for (char& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });


// A seek from the current position counts from where the client's own seeks left it, which the
// server never heard of.
TEST_F(Objects, ASeekFromTheCurrentPositionFollowsALocalSeek) {
    const Bytes data = pattern(1000, 15);
    AccessHandleCell* cell = create(data, id);
    std::int32_t pos = 0;
    ASSERT_EQ(KrvSeekObject(cell, 500, 0, &pos), KRV_SUCCESS);
    ASSERT_EQ(KrvSeekObject(cell, 10, 1, &pos), KRV_SUCCESS);
    EXPECT_EQ(pos, 510);
    std::uint8_t buf[5];
    std::uint16_t count = 0;
    ASSERT_EQ(KrvReadObject(cell, buf, sizeof buf, &count), KRV_SUCCESS);
    EXPECT_EQ(Bytes(buf, buf + count), Bytes(data.begin() + 510, data.begin() + 515));
    ASSERT_EQ(KrvSeekObject(cell, 0, 2, &pos), KRV_SUCCESS);
    EXPECT_EQ(KrvSeekObject(cell, -1001, 1, &pos), KRV_NEGATIVE_SEEK) << "the server's to refuse";
    ASSERT_EQ(KrvSeekObject(cell, -1000, 1, &pos), KRV_SUCCESS);
    EXPECT_EQ(pos, 0);
    release(cell);
}

// Where a resize cuts: at the handle's position as the server holds it, which reads, writes and
// the seeks the server answers move, and a seek the client answers itself does not.
TEST_F(Objects, AResizeCutsWhereTheServerLastHeldThePosition) {
    AccessHandleCell* cell = create(pattern(1000, 9), id);
    std::int32_t pos = 0;
    struct Step {
        const char* what;
        std::int32_t seekTo;  // a seek from the start the client answers itself, or -1
        std::uint16_t readCount;
        std::int32_t remoteBack;  // a seek from the current position (sent), or 0
        std::int32_t size;        // the object's size after the resize
    } steps[] = {
        {"a local seek moves nothing: the end of the last write", 500, 0, 0, 1000},
        {"a read from a local seek's place ends where the cut is", 500, 10, 0, 510},
        {"a seek the server answered", -1, 0, -110, 400},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.seekTo >= 0) {
            ASSERT_EQ(KrvSeekObject(cell, s.seekTo, 0, &pos), KRV_SUCCESS);
            EXPECT_EQ(pos, s.seekTo);
        }
        if (s.readCount) {
            std::uint8_t buf[64];
            std::uint16_t count = 0;
            ASSERT_EQ(KrvReadObject(cell, buf, s.readCount, &count), KRV_SUCCESS);
            ASSERT_EQ(count, s.readCount);
        }
        if (s.remoteBack) {
            ASSERT_EQ(KrvSeekObject(cell, s.remoteBack, 1, &pos), KRV_SUCCESS);
        }
        ASSERT_EQ(KrvResizeObject(cell, 0), KRV_SUCCESS);
        EXPECT_EQ(node(cell)->size, -1) << "the size is the server's to tell again";
        ASSERT_EQ(KrvSeekObject(cell, 0, 2, &pos), KRV_SUCCESS);
        EXPECT_EQ(pos, s.size);
    }
    release(cell);
}

// Log-off leaves the open-object list alone. After the server came back, an open of the next
// log-on that gets a handle the list still holds resets that node, and the cells left open are
// closed all the same: the server's refusal is the result, and cell and node are given up.
TEST_F(Objects, AfterLogOffTheListsNodesAreResetByANewOpenAndItsCellsCanBeClosed) {
    const std::size_t before = listed();
    char idA[KRV_OBJECT_ID_SIZE] = {}, idB[KRV_OBJECT_ID_SIZE] = {};
    AccessHandleCell* a = create(pattern(100, 10), idA);
    AccessHandleCell* b = create(pattern(2000, 11), idB);
    ASSERT_TRUE(a && b);
    const AccessHandleCell ha = *a;
    ASSERT_EQ(KrvClientExit(handle), KRV_SUCCESS);
    ASSERT_EQ(listed(), before + 2);
    ASSERT_NE(node(a), nullptr);
    EXPECT_EQ(node(a)->size, 100);
    EXPECT_EQ(node(a)->position, 100);

    setup.server.stop();
    ASSERT_TRUE(setup.start(faults(), waitSeconds()));
    logOn();
    AccessHandleCell* again = nullptr;
    ASSERT_EQ(KrvOpenObject(idB, "pw", KRV_MODE_READ, 1, handle, &again), KRV_SUCCESS);
    // A server started afresh hands out its first handle again.
    ASSERT_EQ(*again, ha);
    EXPECT_EQ(listed(), before + 2) << "the node is reused where it stands";
    EXPECT_EQ(node(again)->size, 2000);
    EXPECT_EQ(node(again)->position, 0);

    EXPECT_EQ(KrvCloseObject(b, 0), KRV_INVALID_ACCESS_HANDLE) << "a handle of the old server";
    EXPECT_EQ(listed(), before + 1);
    EXPECT_EQ(KrvCloseObject(again, 0), KRV_SUCCESS);
    EXPECT_EQ(listed(), before);
    EXPECT_EQ(KrvCloseObject(a, 0), KRV_INVALID_ACCESS_HANDLE);
    EXPECT_EQ(listed(), before);
}

// The trace line of a reply carries the transport's own result and the reply's status, and comes
// before handleNetError's lines.
struct TraceCase {
    const char* rule;
    const char* line;    // the reply's trace line
    const char* mapped;  // handleNetError's line after it, or ""
};

class ReplyTraces : public Objects, public ::testing::WithParamInterface<TraceCase> {
protected:
    std::vector<std::string> faults() const override { return {GetParam().rule}; }
    std::string waitSeconds() const override { return "1"; }
};

TEST_P(ReplyTraces, CarryTheTransportResultBeforeItIsMapped) {
    AccessHandleCell* cell = create(pattern(100, 12), id);
    const std::string rule = GetParam().rule;
    const std::size_t from = testsupport::readFile(setup.dir.file("krvrpc.log")).size();
    std::int32_t pos = 0;
    std::uint8_t buf[16];
    std::uint16_t count = 0;
    if (rule[0] == '8') KrvSeekObject(cell, 0, 1, &pos);
    if (rule[0] == '6') KrvReadObject(cell, buf, sizeof buf, &count);
    if (rule[0] == '5') KrvReopenObject(cell, 2, 0);
    const std::string log = testsupport::readFile(setup.dir.file("krvrpc.log")).substr(from);
    const std::size_t at = log.find(GetParam().line);
    ASSERT_NE(at, std::string::npos) << log;
    const std::size_t mapped = log.find("handleNetError: ");
    if (*GetParam().mapped) {
        ASSERT_NE(mapped, std::string::npos) << log;
        EXPECT_GT(mapped, at) << log;
        EXPECT_EQ(log.compare(mapped, std::strlen(GetParam().mapped), GetParam().mapped), 0) << log;
    } else {
        EXPECT_EQ(mapped, std::string::npos) << log;
    }
    release(cell);
}

INSTANTIATE_TEST_SUITE_P(
    Server, ReplyTraces,
    ::testing::Values(
        // 61445 is the transport's NETERR_WENT_AWAY, mapped to SERVER_WENT_AWAY.
        TraceCase{"8:delay=5000", "KrvSeekObject: Net Receive RPC returns 61445 other 0 size 0\n",
                  "handleNetError: SERVER_WENT_AWAY\n"},
        TraceCase{"6:delay=5000", "KrvReadObject: Net Receive RPC returns 61445 other 0 size 0\n",
                  "handleNetError: SERVER_WENT_AWAY\n"},
        TraceCase{"5:drop", "KrvReopenObject: Net Receive RPC returns 61445 other 0 size 0\n",
                  "handleNetError: SERVER_WENT_AWAY\n"},
        TraceCase{"8:status=0xF043", "KrvSeekObject: Net Receive RPC returns 0 other 61507 size 0\n", ""},
        TraceCase{"6:status=0xF045", "KrvReadObject: Net Receive RPC returns 0 other 61509 size 0\n", ""},
        TraceCase{"5:status=0xF045", "KrvReopenObject: Net Receive RPC returns 0 other 61509 size 0\n", ""},
        // Carried whole, then refused for its length.
        TraceCase{"8:size=6", "KrvSeekObject: Net Receive RPC returns 0 other 0 size 6\n",
                  "handleNetError: NETWORK_FAILURE\n"}),
    [](const auto& info) {
        std::string n = info.param.rule;
        for (char& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

// Bytes past all that a reply announced: the call that read the reply is done, but the next
// request's reply could not be told from them, so the next call ends the connection as a network
// failure, and the calls after it fail as after any transport failure.
class BytesPastAReply : public Objects, public ::testing::WithParamInterface<const char*> {
protected:
    std::vector<std::string> faults() const override { return {GetParam()}; }
};

TEST_P(BytesPastAReply, EndTheConnectionBeforeTheNextRequest) {
    const std::string rule = GetParam();
    AccessHandleCell* cell = nullptr;
    if (rule[0] == '7') {
        ASSERT_EQ(KrvCreateObject(0, 1, "pw", handle, id, &cell), KRV_SUCCESS);
        write(cell, pattern(100, 13));
    } else {
        cell = create(pattern(100, 13), id);
        std::int32_t pos = 0;
        ASSERT_EQ(KrvSeekObject(cell, 10, 0, &pos), KRV_SUCCESS);
        std::uint8_t buf[20];
        std::uint16_t count = 0;
        if (rule[0] == '6') {
            ASSERT_EQ(KrvReadObject(cell, buf, sizeof buf, &count), KRV_SUCCESS);
        }
        if (rule[0] == '8') {
            ASSERT_EQ(KrvSeekObject(cell, -5, 1, &pos), KRV_SUCCESS);
        }
    }
    // Whatever the server sent has arrived by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::int32_t pos = -7;
    EXPECT_EQ(KrvSeekObject(cell, 0, 1, &pos), NETWORK_FAILURE);
    EXPECT_EQ(pos, -7);
    // A terminated transport refuses the call: NETSPX_W answers NETERR_WENT_AWAY then, the others a
    // status of no particular kind.
    EXPECT_EQ(KrvSeekObject(cell, 0, 1, &pos), setup.spx() ? SERVER_WENT_AWAY : NETWORK_FAILURE)
        << "the transport was terminated";
    KrvClientExit(handle);
    expectNothingHeld();
    release(cell);
}

// A server that went away between two calls is told from bytes out of step.
TEST_F(Objects, AServerGoneBetweenCallsWentAway) {
    AccessHandleCell* cell = create(pattern(100, 14), id);
    setup.server.stop();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::int32_t pos = 0;
    EXPECT_EQ(KrvSeekObject(cell, 0, 1, &pos), SERVER_WENT_AWAY);
    // A terminated transport refuses the call: NETSPX_W answers NETERR_WENT_AWAY then, the others a
    // status of no particular kind.
    EXPECT_EQ(KrvSeekObject(cell, 0, 1, &pos), setup.spx() ? SERVER_WENT_AWAY : NETWORK_FAILURE)
        << "the transport was terminated";
    KrvClientExit(handle);
    expectNothingHeld();
    release(cell);
}

INSTANTIATE_TEST_SUITE_P(Server, BytesPastAReply, ::testing::Values("8:trail=3", "6:trail=5", "7:trail=1"),
                         [](const auto& info) {
                             std::string n = info.param;
                             for (char& ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

}  // namespace
