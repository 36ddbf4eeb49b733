// The object calls against krvserver over TCP: a whole object's life, the open-object list and
// which seeks it answers itself, the argument checks, and every fault of the server answered with
// its status, within the wait and without a byte past the caller's buffer.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/kernel/memory.h"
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
    // A write fault takes the first write, so that object starts empty.
    if (code == 7) {
        ASSERT_EQ(KrvCreateObject(0, 1, "pw", handle, id, &cell_), KRV_SUCCESS);
    } else {
        cell_ = create(data, id);
    }
    ASSERT_NE(cell_, nullptr);
    auto start = Clock::now();
    std::uint16_t st = 0;
    switch (code) {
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
        ObjectFault{"4:short", {NETWORK_FAILURE}}, ObjectFault{"4:long", {KRV_SUCCESS}},
        ObjectFault{"4:lie", {SERVER_WENT_AWAY}}, ObjectFault{"4:drop", {SERVER_WENT_AWAY}},
        ObjectFault{"4:delay=5000", {SERVER_WENT_AWAY}}, ObjectFault{"4:split", {KRV_SUCCESS}},
        ObjectFault{"4:status=0xF04A", {KRV_ACCESS_DENIED}},
        // A read announcing less than comes or more than was asked is refused; half of it is
        // the half it announced.
        ObjectFault{"6:short", {KRV_SUCCESS}}, ObjectFault{"6:long", {NETWORK_FAILURE, KRV_SUCCESS}},
        ObjectFault{"6:lie", {NETWORK_FAILURE}}, ObjectFault{"6:drop", {NETWORK_FAILURE}},
        ObjectFault{"6:delay=5000", {SERVER_WENT_AWAY}}, ObjectFault{"6:split", {KRV_SUCCESS}},
        ObjectFault{"6:status=0xF045", {KRV_INVALID_ACCESS_HANDLE}},
        ObjectFault{"7:short", {NETWORK_FAILURE}}, ObjectFault{"7:long", {KRV_SUCCESS}},
        ObjectFault{"7:lie", {SERVER_WENT_AWAY}}, ObjectFault{"7:drop", {SERVER_WENT_AWAY, NETWORK_FAILURE}},
        ObjectFault{"7:delay=5000", {SERVER_WENT_AWAY}}, ObjectFault{"7:split", {KRV_SUCCESS}},
        ObjectFault{"8:short", {NETWORK_FAILURE}}, ObjectFault{"8:long", {KRV_SUCCESS}},
        ObjectFault{"8:lie", {SERVER_WENT_AWAY}}, ObjectFault{"8:drop", {SERVER_WENT_AWAY}},
        ObjectFault{"8:delay=5000", {SERVER_WENT_AWAY}}, ObjectFault{"8:split", {KRV_SUCCESS}}),
    [](const auto& info) {
        std::string n = info.param.rule;
        for (char& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

}  // namespace
