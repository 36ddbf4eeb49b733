// The query, storage-group, tag, mail and stage calls against krvserver over TCP: the request
// bytes each sends, the replies they hand back, the records the server keeps, the copies bounded
// by the caller's buffers whatever the server sends, and the storage-group records read whole or
// not at all (so no later call reads them as its reply).
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/kernel/memory.h"
#include "platform/tabrix/tabrix.h"
#include "storage/client/raw_data.h"
#include "storage/common/protocol.h"
#include "tests/storage/client/fake_transport.h"
#include "tests/storage/client/live_client.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// What the client hands its transport: each request's code and payload.
struct Sent {
    // Holds the request code as passed to the transport, or a message number with its top bit set,
    // so one vector keeps both kinds of traffic in the order they went out.
    std::uint16_t code;
    Bytes payload;
};
// Shared by the recorders and the tests of this file. Queries::SetUp empties it, and a test clears
// it again before it counts requests or expects none.
std::vector<Sent> sent;
// The functions the recorders pass on to. They must be saved before the hooks go in, or each
// recorder would call itself without end.
NetSendRpcFn realSendRpc;
NetSendMessageFn realSendMessage;
NetStatus recordRpc(NetConnection c, const void* p, std::uint16_t n, std::uint16_t* count, std::uint16_t code) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    // Copies the payload before the call goes on, so the record holds what the client handed over,
    // whatever the real send then does and however the client reuses its buffer.
    sent.push_back({code, Bytes(b, b + n)});
    return realSendRpc(c, p, n, count, code);
}
NetStatus recordMessage(NetConnection c, std::uint16_t m, std::uint16_t closeAfter) {
    // A message carries no payload. Setting the top bit keeps its number apart from a request code
    // of the same value, and the storage-group test relies on that to tell the two.
    sent.push_back({static_cast<std::uint16_t>(0x8000 | m), {}});
    return realSendMessage(c, m, closeAfter);
}

// Builds a fixed-width request field: the text, then zeros to the width, so field("pw", 13) is the
// two letters and eleven zero bytes. The text must not be longer than the width, because all of it
// is copied.
Bytes field(const std::string& text, std::size_t width) {
    Bytes b(width, 0);
    std::memcpy(b.data(), text.data(), text.size());
    return b;
}
// Joins fields in the order they are written. The left side is taken by value, so neither operand
// changes and a chain of fields builds up one expected payload.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The store's mail file: one request a line, fields apart.
std::vector<std::vector<std::string>> keptMail(const std::string& store) {
    std::vector<std::vector<std::string>> out;
    std::istringstream in(testsupport::readFile(store + "/mail"));
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::string f;
        // A bare tab ends a field, while a tab inside a text is stored as a backslash and a t.
        // Splitting and unescaping therefore happen in one pass; unescaping first would make the
        // two look alike.
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (line[i] == '\t') {
                fields.push_back(f), f.clear();
            } else if (line[i] == '\\' && i + 1 < line.size()) {
                // Steps past the escaped character so that it isn't read again as a separator or a
                // new escape. Characters other than t, n and r stand for themselves, which covers
                // a doubled backslash.
                char e = line[++i];
                f += e == 't' ? '\t' : e == 'n' ? '\n' : e == 'r' ? '\r' : e;
            } else {
                f += line[i];
            }
        }
        // The last field has no tab after it, so it is added here. This also keeps an empty last
        // field, and an empty line gives one empty field.
        fields.push_back(f);
        out.push_back(fields);
    }
    return out;
}

// Fixture for calls made while logged on: a live server, a recorded transport, and one object with
// password "pw" whose id and handle the tests use.
class Queries : public LiveClient {
protected:
    // The order matters. The hooks go in after the log-on, so its traffic isn't recorded, and the
    // object's creation, which does pass through them, is cleared at the end. Each test thus
    // starts with an empty record.
    void SetUp() override {
        LiveClient::SetUp();
        plat::tabrix::setMailDomain("ACME");
        logOn();
        realSendRpc = krv::net().fn.NetSendRpc;
        realSendMessage = krv::net().fn.NetSendMessage;
        krv::net().fn.NetSendRpc = recordRpc;
        krv::net().fn.NetSendMessage = recordMessage;
        AccessHandleCell* cell = nullptr;
        ASSERT_EQ(KrvCreateObject(0, 0, "pw", handle, id, &cell), KRV_SUCCESS);
        sent.clear();
    }
    std::string store() const { return setup.dir.file("store"); }
    // Read afresh at each call, so it shows the entries written so far. The tests search it for
    // neighbouring lines rather than compare the whole, since earlier calls leave entries too.
    std::string rpcLog() const { return testsupport::readFile(setup.dir.file("krvrpc.log")); }
    char id[KRV_OBJECT_ID_SIZE] = {};
};

// Packs the local date as the records hold it. The tm structure counts years from 1900 and months
// from 0, hence the two corrections.
std::uint16_t today() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return krv::proto::dosDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

TEST_F(LiveClient, QueryBeforeLogOnWritesOnlyTheStateByte) {
    ObjectInfo info;
    // A fill that no expected answer matches, so the loop below can tell bytes left alone from
    // bytes written as zero.
    std::memset(&info, 0xAB, sizeof info);
    EXPECT_EQ(KrvQueryObject("A/B/C", &info), KRV_SUCCESS);
    const auto* b = reinterpret_cast<const std::uint8_t*>(&info);
    EXPECT_EQ(b[0], KRV_STATE_NOT_LOGGED_ON);
    for (std::size_t i = 1; i < sizeof info; ++i) EXPECT_EQ(b[i], 0xAB) << i;
    EXPECT_EQ(KrvQueryObject("A/B/C", nullptr), KRV_INVALID_PARAMETER);
    // Several of these arguments are bad as well, such as the null tag buffer, which a logged-on
    // client answers with KRV_INVALID_APP_TAG. Getting KRV_NOT_LOGGED_ON shows that the log-on
    // check comes before the argument checks.
    for (auto st : {KrvQueryMail(nullptr), KrvGetAppTag("A/B/C", nullptr), KrvSetAppTag("A/B/C", "T"),
                    KrvChangeObjectStgGroup("A/B/C", 1, ""), KrvStageObject("A/B/C", "", 1, nullptr),
                    KrvStageObject2("A/B/C", "", 1, nullptr, "", "", nullptr)})
        EXPECT_EQ(st, KRV_NOT_LOGGED_ON);
    std::uint16_t count = 9;
    StgGroupName* block = nullptr;
    EXPECT_EQ(KrvQueryObjectStgGroupNames(&count, &block), KRV_NOT_LOGGED_ON);
    EXPECT_EQ(KrvFree(nullptr), KRV_SUCCESS);
}

TEST_F(Queries, QueryAnswersTheObjectsRecordWithItsDates) {
    ObjectInfo info;
    std::memset(&info, 0xAB, sizeof info);
    ASSERT_EQ(KrvQueryObject(id, &info), KRV_SUCCESS);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code, krv::proto::RPC_QUERY_OBJECT);
    EXPECT_EQ(sent[0].payload, field(id, 64));
    EXPECT_EQ(info.objectState, 1);
    EXPECT_EQ(+info.value32, 0u);  // a copy: the packed field is not aligned
    // SetUp has just created the object, so both dates are today's.
    EXPECT_EQ(info.date1, today());
    EXPECT_EQ(info.date2, today());
    EXPECT_EQ(info.value16, 0);
    EXPECT_NE(rpcLog().find("@KrvQueryObject()\n@KrvQueryStatic()\n"), std::string::npos);

    // Moved to another group, which the record then says.
    ASSERT_EQ(KrvChangeObjectStgGroup(id, 2, "pw"), KRV_SUCCESS);
    EXPECT_EQ(sent.back().code, krv::proto::RPC_CHANGE_OBJECT_STG_GROUP);
    // 79 bytes in all: 64 for the id, 2 for the group with its low byte first, and 13 for the
    // password.
    EXPECT_EQ(sent.back().payload, (field(id, 64) + Bytes{2, 0} + field("pw", 13)));
    EXPECT_NE(rpcLog().find("@KrvChangedObjectStgGroup()\n"), std::string::npos);
    ASSERT_EQ(KrvQueryObject(id, &info), KRV_SUCCESS);
    EXPECT_EQ(info.value16, 2);
    EXPECT_EQ(KrvChangeObjectStgGroup(id, 9, "pw"), KRV_INVALID_STG_GROUP);
    EXPECT_EQ(KrvChangeObjectStgGroup(id, 1, "wrong"), KRV_INVALID_PASSWORD);

    // Refusals the client makes itself send nothing.
    sent.clear();
    // The id field is 64 bytes with its terminator, so 64 characters are one too many.
    const std::string id64(64, 'A');
    EXPECT_EQ(KrvQueryObject(id64.c_str(), &info), KRV_INVALID_OBJECT_HANDLE);
    EXPECT_EQ(KrvQueryObject("", &info), KRV_INVALID_OBJECT_HANDLE);
    EXPECT_EQ(KrvQueryObject(nullptr, &info), KRV_INVALID_OBJECT_HANDLE);
    EXPECT_EQ(KrvQueryObject(id, nullptr), KRV_INVALID_PARAMETER);
    EXPECT_EQ(KrvChangeObjectStgGroup(id64.c_str(), 1, "pw"), KRV_INVALID_OBJECT_HANDLE);
    EXPECT_EQ(KrvChangeObjectStgGroup(id, 1, nullptr), KRV_INVALID_PASSWORD);
    // Thirteen characters would fill the password field and leave no room for its terminator.
    EXPECT_EQ(KrvChangeObjectStgGroup(id, 1, "1234567890123"), KRV_INVALID_PASSWORD);
    EXPECT_TRUE(sent.empty());
    // An object the server does not have.
    EXPECT_EQ(KrvQueryObject("NO/SUCH/OBJECT", &info), KRV_INVALID_OBJECT_HANDLE);
}

TEST_F(Queries, StorageGroupsComeWholeAndAreFreedWithKrvFree) {
    // No groups, one group, and enough to pass a 16-bit byte count: 2000 records of 36 bytes are
    // 72,000 bytes, above 65,535.
    for (std::size_t n : {0u, 1u, 2000u}) {
        SCOPED_TRACE(n);
        std::string groups;
        for (std::size_t i = 0; i < n; ++i) groups += "GROUP" + std::to_string(i) + "\n";
        ASSERT_TRUE(testsupport::writeFile(store() + "/groups", groups));
        sent.clear();
        // Both outputs start with values that are wrong for every round, so the empty list passes
        // only if the call itself writes a zero count and a null block.
        std::uint16_t count = 9;
        StgGroupName* block = reinterpret_cast<StgGroupName*>(1);
        ASSERT_EQ(KrvQueryObjectStgGroupNames(&count, &block), KRV_SUCCESS);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].code, 0x8000 | krv::proto::kStgGroupNamesMessage) << "a message, not a request";
        EXPECT_EQ(count, n);
        if (n == 0) {
            EXPECT_EQ(block, nullptr);
        }
        for (std::size_t i = 0; i < n; ++i) ASSERT_STREQ(block[i].name, ("GROUP" + std::to_string(i)).c_str());
        // With no groups the block is null, and freeing it must still succeed.
        EXPECT_EQ(KrvFree(block), KRV_SUCCESS);
        // The next call reads its own reply.
        char mail[KRV_MAIL_BUFFER_SIZE];
        EXPECT_EQ(KrvQueryMail(mail), KRV_SUCCESS);
    }
    EXPECT_NE(rpcLog().find("@KrvQueryObjectStgGroupNames()\n@KrvQueryDynamic()\n"), std::string::npos);
    std::uint16_t count = 0;
    StgGroupName* block = nullptr;
    EXPECT_EQ(KrvQueryObjectStgGroupNames(nullptr, &block), KRV_INVALID_PARAMETER);
    EXPECT_EQ(KrvQueryObjectStgGroupNames(&count, nullptr), KRV_INVALID_PARAMETER);
}

TEST_F(Queries, NoMemoryForTheGroupsLeavesNoRecordOnTheConnection) {
    ASSERT_TRUE(testsupport::writeFile(store() + "/groups", "ONE\nTWO\nTHREE\n"));
    std::uint16_t count = 0;
    StgGroupName* block = reinterpret_cast<StgGroupName*>(1);
    // Set just before the call and cleared just after, so that only the storage-group query meets
    // the failure.
    plat::failAllocation(1);
    EXPECT_EQ(KrvQueryObjectStgGroupNames(&count, &block), KRV_NO_MEMORY);
    plat::failAllocation(0);
    // The count is handed back even though the call fails, while the block is set to null in place
    // of the starting value of 1.
    EXPECT_EQ(count, 3);
    EXPECT_EQ(block, nullptr);
    ObjectInfo info{};
    // The three records had been sent all the same. If the client had left them unread, this query
    // would take their bytes as its own reply, so the date is checked as well as the status.
    EXPECT_EQ(KrvQueryObject(id, &info), KRV_SUCCESS);
    EXPECT_EQ(info.date1, today());
}

TEST_F(Queries, TagsOfEightCharactersAndIdsOfSixtyThree) {
    ASSERT_EQ(KrvSetAppTag(id, "INVOICE1"), KRV_SUCCESS);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code, krv::proto::RPC_SET_APP_TAG);
    // The tag field is nine bytes, which is eight characters and a terminator.
    EXPECT_EQ(sent[0].payload, field(id, 64) + field("INVOICE1", 9));
    char tag[KRV_APP_TAG_SIZE];
    std::memset(tag, 'z', sizeof tag);
    ASSERT_EQ(KrvGetAppTag(id, tag), KRV_SUCCESS);
    EXPECT_EQ(sent.back().code, krv::proto::RPC_GET_APP_TAG);
    EXPECT_EQ(sent.back().payload, field(id, 64));
    EXPECT_STREQ(tag, "INVOICE1");

    sent.clear();
    EXPECT_EQ(KrvSetAppTag(id, "INVOICE12"), KRV_INVALID_APP_TAG);
    EXPECT_EQ(KrvSetAppTag(id, nullptr), KRV_INVALID_APP_TAG);
    EXPECT_EQ(KrvGetAppTag(id, nullptr), KRV_INVALID_APP_TAG);
    // Both arguments are bad, and the answer shows that the id is checked before the tag buffer.
    EXPECT_EQ(KrvGetAppTag(nullptr, nullptr), KRV_INVALID_OBJECT_HANDLE);
    const std::string id64(64, 'B');
    EXPECT_EQ(KrvGetAppTag(id64.c_str(), tag), KRV_INVALID_OBJECT_HANDLE);
    EXPECT_EQ(KrvSetAppTag(id64.c_str(), "T"), KRV_INVALID_OBJECT_HANDLE);
    EXPECT_TRUE(sent.empty());

    // 63 characters fill the field but for its terminator.
    const std::string id63(63, 'B');
    EXPECT_EQ(KrvGetAppTag(id63.c_str(), tag), KRV_INVALID_OBJECT_HANDLE);  // the server has no such object
    // One request went out, so this refusal came from the server, unlike those above, which sent
    // nothing.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].payload, field(id63, 64));
}

TEST_F(Queries, MailAndStageRequestsAreKeptByTheServer) {
    ASSERT_EQ(KrvMailObject(id, "pw", 2, handle, 7), KRV_SUCCESS);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code, krv::proto::RPC_MAIL_OBJECT);
    // The client id travels as its four bytes in memory order, so it is copied raw rather than
    // built up from shifts.
    Bytes client(4);
    std::memcpy(client.data(), &handle->clientId, 4);
    EXPECT_EQ(sent[0].payload, (field(id, 64) + field("pw", 13) + Bytes{2} + client + Bytes{7, 0}));

    ASSERT_EQ(KrvStageObject(id, "pw", 3, handle), KRV_SUCCESS);
    EXPECT_EQ(sent.back().code, krv::proto::RPC_STAGE_OBJECT);
    // The two zero bytes are the empty texts, each only a terminator. After them come the mail
    // domain with its terminator and 40 zero bytes of data, which makes 129 bytes in all.
    EXPECT_EQ(sent.back().payload,
              (field(id, 64) + field("pw", 13) + Bytes{3} + client + Bytes{0, 0} + field("ACME", 5) + Bytes(40, 0)));
    // The second entry shows that KrvStageObject does its work through KrvStageObject2.
    EXPECT_NE(rpcLog().find("@KrvStageObject()\n@KrvStageObject2()\n"), std::string::npos);

    Bytes data(40);
    for (int i = 0; i < 40; ++i) data[i] = static_cast<std::uint8_t>(i + 1);
    // The tab checks that the server's file escapes separators inside a text, and the long second
    // text checks that a large request arrives uncut.
    const std::string first = "two words\tand a tab", second(10000, 's');
    ASSERT_EQ(KrvStageObject2(id, "pw", 1, handle, first.c_str(), second.c_str(), data.data()), KRV_SUCCESS);
    // 82 bytes of fixed fields come first: 64, 13, 1 and 4. With texts of 19 and 10,000
    // characters, their terminators, the domain and the data, the total is 10,148.
    EXPECT_EQ(sent.back().payload.size(), 82 + first.size() + 1 + second.size() + 1 + 5 + 40);
    // Null texts and null data are accepted and kept as empty texts and 40 zero bytes, as the last
    // expected row shows.
    ASSERT_EQ(KrvStageObject2(id, "pw", 1, handle, nullptr, nullptr, nullptr), KRV_SUCCESS);

    const std::string hex0(80, '0');
    std::string hexData;
    // Two digits a byte, high half first: the first byte, 1, gives "01" and the last, 40, gives
    // "28".
    for (auto b : data) hexData += "0123456789abcdef"[b >> 4], hexData += "0123456789abcdef"[b & 15];
    std::vector<std::vector<std::string>> want = {
        {"MAIL", id, "2", "7"},
        {"STAGE", id, "3", "ACME", "", "", hex0},
        {"STAGE", id, "1", "ACME", first, second, hexData},
        {"STAGE", id, "1", "ACME", "", "", hex0},
    };
    EXPECT_EQ(keptMail(store()), want);
    EXPECT_EQ(testsupport::readFile(store() + "/mail").find("pw"), std::string::npos) << "no password is kept";

    // The mail query hands back the server's text.
    char mail[KRV_MAIL_BUFFER_SIZE + 8];
    std::memset(mail, 0, sizeof mail);
    ASSERT_EQ(KrvQueryMail(mail), KRV_SUCCESS);
    EXPECT_EQ(sent.back().code, krv::proto::RPC_QUERY_MAIL);
    EXPECT_TRUE(sent.back().payload.empty());
    std::string text = testsupport::readFile(store() + "/mail");
    // The reply is the end of the file, not its start: the last KRV_MAIL_BUFFER_SIZE - 1
    // characters, with one place left for the terminator. The subtraction needs a file at least
    // that long, and the 10,000-character text above serves that.
    EXPECT_EQ(std::string(mail), text.substr(text.size() - (KRV_MAIL_BUFFER_SIZE - 1)));
}

TEST_F(Queries, MailAndStageArgumentsAreCheckedInOrder) {
    const std::string id64(64, 'C');
    // Two texts that together overrun what one request carries; each alone fits.
    const std::string half(krv::proto::kRequestPayloadMax / 2, 'x');
    // Each call is held as a function so that it runs inside the loop, after the record is
    // cleared. Some rows carry two bad arguments, and the status wanted is that of the check that
    // comes first.
    struct Case {
        const char* name;
        std::function<KrvStatus()> call;
        KrvStatus want;
    } cases[] = {
        {"mail: id", [&] { return KrvMailObject(id64.c_str(), "pw", 1, handle, 0); }, KRV_INVALID_OBJECT_HANDLE},
        {"mail: password", [&] { return KrvMailObject(id, nullptr, 1, handle, 0); }, KRV_INVALID_PASSWORD},
        {"mail: no handle while logged on", [&] { return KrvMailObject(id, "pw", 1, nullptr, 0); }, KRV_INVALID_CLIENT},
        {"mail: priority", [&] { return KrvMailObject(id, "pw", 4, handle, 0); }, KRV_INVALID_PRIORITY},
        {"stage: id", [&] { return KrvStageObject(nullptr, "pw", 1, handle); }, KRV_INVALID_OBJECT_HANDLE},
        {"stage: password before the handle",
         [&] { return KrvStageObject2(id, "1234567890123", 1, nullptr, "", "", nullptr); }, KRV_INVALID_PASSWORD},
        {"stage: handle", [&] { return KrvStageObject2(id, "pw", 0, nullptr, "", "", nullptr); }, KRV_INVALID_CLIENT},
        {"stage: priority", [&] { return KrvStageObject2(id, "pw", 0, handle, "", "", nullptr); }, KRV_INVALID_PRIORITY},
        {"stage: texts too long",
         [&] { return KrvStageObject2(id, "pw", 1, handle, half.c_str(), half.c_str(), nullptr); },
         KRV_INVALID_PARAMETER},
        {"stage: no mail domain",
         [&] {
             // The failure is set up inside the call so that no earlier row meets it. The null
             // handle and the priority of 0 are bad too, so KRV_INIT_FAILED shows that the domain
             // is looked up before either is checked.
             plat::tabrix::injectFailure("MailGetDomainName", TABRIX_ERR_NOT_FOUND);
             return KrvStageObject2(id, "pw", 0, nullptr, "", "", nullptr);
         },
         KRV_INIT_FAILED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sent.clear();
        EXPECT_EQ(c.call(), c.want);
        EXPECT_TRUE(sent.empty());
    }
    // No refused call left a record in the server's mail file.
    EXPECT_FALSE(testsupport::readFile(store() + "/mail").size());
    // The bridge stays as the log-on set it.
    EXPECT_TRUE(krv::client().bridgeUp);
    // A good request still goes through, so neither the refusals nor the failed domain lookup left
    // the client unusable.
    EXPECT_EQ(KrvStageObject(id, "pw", 1, handle), KRV_SUCCESS);
}

// A server whose replies run long: no copy goes past the caller's buffer.
class LongReplies : public Queries {
protected:
    std::vector<std::string> faults() const override { return {"3:long", "20:long", "17:long"}; }
};

TEST_F(LongReplies, CopiesStopAtTheCallersBuffers) {
    // The guard lies straight after the record, so a copy that runs past the record changes guard
    // bytes, which the loop below would notice.
    struct {
        ObjectInfo info;
        std::uint8_t guard[64];
    } q;
    std::memset(&q, 0xCD, sizeof q);
    ASSERT_EQ(KrvQueryObject(id, &q.info), KRV_SUCCESS);
    EXPECT_EQ(q.info.date1, today());
    for (auto b : q.guard) ASSERT_EQ(b, 0xCD);

    ASSERT_EQ(KrvSetAppTag(id, "ABC"), KRV_SUCCESS);
    char tag[KRV_APP_TAG_SIZE + 16];
    std::memset(tag, 'z', sizeof tag);
    // The tag's bytes then 0xEE filling: 8 characters at most, terminated.
    ASSERT_EQ(KrvGetAppTag(id, tag), KRV_SUCCESS);
    // The eight copied bytes are A, B, C, the tag's own zero and four of the filling; the ninth is
    // the terminator. Comparing memory rather than strings looks past the first zero.
    EXPECT_EQ(0, std::memcmp(tag, "ABC\0\xEE\xEE\xEE\xEE\0", KRV_APP_TAG_SIZE));
    for (std::size_t i = KRV_APP_TAG_SIZE; i < sizeof tag; ++i) ASSERT_EQ(tag[i], 'z') << i;

    std::vector<char> mail(KRV_MAIL_BUFFER_SIZE + 64, 'z');
    ASSERT_EQ(KrvQueryMail(mail.data()), KRV_SUCCESS);
    for (std::size_t i = KRV_MAIL_BUFFER_SIZE; i < mail.size(); ++i) ASSERT_EQ(mail[i], 'z') << i;
}

class ShortQuery : public Queries {
protected:
    std::vector<std::string> faults() const override { return {"3:short"}; }
};

TEST_F(ShortQuery, AShortRecordIsANetworkFailureAndLeavesTheCallersRecord) {
    ObjectInfo info;
    std::memset(&info, 0xAB, sizeof info);
    EXPECT_EQ(KrvQueryObject(id, &info), NETWORK_FAILURE);
    const auto* b = reinterpret_cast<const std::uint8_t*>(&info);
    // Starts at byte 0, unlike the check made before log-on: here even the state byte must stay as
    // it was.
    for (std::size_t i = 0; i < sizeof info; ++i) ASSERT_EQ(b[i], 0xAB) << i;
}

// Storage-group records that stop short or with the connection: the transport is ended, so no
// later call takes what is left of them as its reply.
class BrokenGroups : public Queries, public ::testing::WithParamInterface<const char*> {
protected:
    std::vector<std::string> faults() const override { return {GetParam()}; }
    std::string waitSeconds() const override { return "1"; }
};

TEST_P(BrokenGroups, FailTheCallAndEndTheTransport) {
    ASSERT_TRUE(testsupport::writeFile(store() + "/groups", "ONE\nTWO\nTHREE\nFOUR\n"));
    std::uint16_t count = 0;
    StgGroupName* block = reinterpret_cast<StgGroupName*>(1);
    EXPECT_EQ(KrvQueryObjectStgGroupNames(&count, &block), NETWORK_FAILURE);
    // The count arrives ahead of the records, so it is already set when reading them fails.
    EXPECT_EQ(count, 4);
    EXPECT_EQ(block, nullptr);
    char mail[KRV_MAIL_BUFFER_SIZE];
    // Any failure will do here. What matters is that leftover record bytes are never accepted as
    // an answer to a later call.
    EXPECT_NE(KrvQueryMail(mail), KRV_SUCCESS);
    ObjectInfo info{};
    EXPECT_NE(KrvQueryObject(id, &info), KRV_SUCCESS);
}

// GoogleTest allows only letters, digits and underscores in these names, so the leading "1:" is
// cut off, leaving "short" and "drop".
INSTANTIATE_TEST_SUITE_P(Faults, BrokenGroups, ::testing::Values("1:short", "1:drop"),
                         [](const auto& info) { return std::string(info.param).substr(2); });

// The same records over a transport in memory that hands them out as SPX packets of 534 bytes.
class GroupsInPackets : public ::testing::Test {
protected:
    void SetUp() override {
        faketransport::install();
        krv::net().fn.NetSendMessage = [](NetConnection, std::uint16_t, std::uint16_t) -> NetStatus { return 0; };
        krv::net().fn.NetReceiveRpc = [](NetConnection, void* buf, std::uint16_t, std::uint16_t* len,
                                         std::uint16_t* status) -> NetStatus {
            // The reply that comes before the records is just the two-byte group count. The
            // records themselves are read from the fake's stream.
            std::memcpy(buf, &groups, 2);
            *len = 2;
            *status = 0;
            return 0;
        };
        // Set by hand, since this fixture has no server to log on to; without it the query would
        // stop at KRV_NOT_LOGGED_ON.
        krv::client().loggedOn = true;
    }
    void TearDown() override {
        krv::client().loggedOn = false;
        // Drops the replaced functions, so that later tests in the same process don't call them.
        krv::net() = krv::NetState{};
    }
    // Static because the receive function is a lambda without captures, as a plain function
    // pointer requires, and so can reach only static data.
    static inline std::uint16_t groups = 0;
};

TEST_F(GroupsInPackets, ArriveWhole) {
    for (std::uint16_t n : {0, 1, 2000}) {
        SCOPED_TRACE(n);
        faketransport::install();
        // Called again by hand so that each round starts with the fake transport and its replaced
        // functions newly in place.
        SetUp();
        groups = n;
        const std::size_t bytes = std::size_t{n} * 36;
        faketransport::st().stream = faketransport::pattern(bytes);
        // Records straddle these cuts: 534 bytes hold 14 records and 30 bytes of the next. For
        // 2000 groups there are 134 cuts, the last at 71,556, which leaves a final packet of 444
        // bytes. One group or none needs no cut.
        for (std::size_t at = 534; at < bytes; at += 534) faketransport::st().cuts.insert(at);
        std::uint16_t count = 9;
        StgGroupName* block = nullptr;
        ASSERT_EQ(KrvQueryObjectStgGroupNames(&count, &block), KRV_SUCCESS);
        EXPECT_EQ(count, n);
        if (n) {
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(0, std::memcmp(block, faketransport::st().stream.data(), bytes));
        } else {
            EXPECT_EQ(block, nullptr);
        }
        // The client must read exactly the records, neither stopping early nor asking for more,
        // and must not end the transport.
        EXPECT_EQ(faketransport::st().pos, bytes);
        EXPECT_EQ(faketransport::st().terminated, 0);
        EXPECT_EQ(KrvFree(block), KRV_SUCCESS);
    }
}

}  // namespace
