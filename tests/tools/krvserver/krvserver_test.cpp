// krvserver on a loopback port: objects stored and served, kept across a restart, every request
// answered, and each scripted fault doing what it says.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "storage/common/protocol.h"
#include "tests/support/krvserver.h"
#include "tests/support/process.h"

namespace {

using namespace krv;
using testsupport::Bytes;
using testsupport::getU16;
using testsupport::getU32;
using Clock = std::chrono::steady_clock;

// Encodes one record as it travels. The record must fit the 1024-byte buffer, and only the bytes
// the encoder produced are returned, so the size of the result is the length to announce.
template <typename Rec>
Bytes enc(const Rec& r) {
    std::uint8_t buf[1024];
    wire::Writer w(buf, sizeof buf);
    proto::encode(w, r);
    return Bytes(buf, buf + w.size());
}

proto::OpenObjectRequest openRequest(const std::string& id, const char* pw, std::uint8_t mode, std::uint32_t client) {
    proto::OpenObjectRequest r;
    // snprintf cuts an overlong text and still ends it with a zero byte, so the fixed field holds
    // a proper string.
    std::snprintf(r.objectId, sizeof r.objectId, "%s", id.c_str());
    std::snprintf(r.password, sizeof r.password, "%s", pw);
    r.mode = mode, r.priority = 2, r.clientId = client;
    return r;
}

proto::ObjectIdRequest idRequest(const std::string& id) {
    proto::ObjectIdRequest r;
    std::snprintf(r.objectId, sizeof r.objectId, "%s", id.c_str());
    return r;
}

// Runs one server on a temporary store with one logged-on client. The store is declared first and
// so destroyed last, after the server, and it outlives server.stop(), which lets a test start a
// second server on the same objects.
class KrvServer : public ::testing::Test {
protected:
    // A failed ASSERT in this helper or in connect ends only the helper; the calling test goes on.
    void start(const std::vector<std::string>& extra = {}) {
        ASSERT_TRUE(server.start(store.path(), extra));
        connect();
    }
    void connect() {
        ASSERT_TRUE(client.connect(server.port()));
        // A log-on answers 0 when it is refused. clientId is replaced at each connect, so requests
        // built earlier keep the old one.
        clientId = client.logon("alice");
        ASSERT_NE(clientId, 0u);
    }

    std::uint16_t call(std::uint16_t code, const Bytes& payload, Bytes& reply) {
        // Preset to a value no test expects, so that a failed exchange cannot pass for success,
        // which is 0. This helper suits replies whose whole payload is announced in the header;
        // reads, writes and the waiting open are done by hand.
        std::uint16_t status = 0xDEAD;
        EXPECT_TRUE(client.request(code, payload, status, reply)) << "request " << code;
        return status;
    }

    // Creates an object (open for writing when open is set); answers its id.
    std::string create(const char* pw, bool open, std::uint16_t* handle = nullptr) {
        proto::CreateObjectRequest r;
        r.openFlag = open ? 1 : 0;
        r.clientId = clientId;
        std::snprintf(r.password, sizeof r.password, "%s", pw);
        Bytes reply;
        EXPECT_EQ(call(proto::RPC_CREATE_OBJECT, enc(r), reply), KRV_SUCCESS);
        // The reply is a 64-byte id field, followed by a 2-byte handle only when the object was to
        // be opened: 64 + 2 = 66.
        EXPECT_EQ(reply.size(), open ? 66u : 64u);
        if (reply.size() < 64) return "";
        if (open && handle && reply.size() == 66) *handle = getU16(reply, 64);
        // Built from a pointer, so the string stops at the first zero byte and the field's filling
        // is left out.
        return std::string(reinterpret_cast<const char*>(reply.data()));
    }

    std::uint16_t open(const std::string& id, const char* pw, std::uint8_t mode, std::int32_t* size = nullptr,
                       std::uint16_t* handle = nullptr) {
        Bytes reply;
        std::uint16_t st = call(proto::RPC_OPEN_OBJECT, enc(openRequest(id, pw, mode, clientId)), reply);
        if (st == KRV_SUCCESS) {
            // Six bytes: the handle at offset 0 and the 32-bit object size at offset 2. The
            // outputs are left untouched when the open is refused.
            EXPECT_EQ(reply.size(), 6u);
            if (handle) *handle = getU16(reply, 0);
            if (size) *size = static_cast<std::int32_t>(getU32(reply, 2));
        }
        return st;
    }

    // Request 7 with its raw data; answers the status, with bytes written and the new size.
    std::uint16_t write(std::uint16_t handle, const Bytes& data, std::int32_t position, Bytes& reply) {
        Bytes msg;
        testsupport::putU16(msg, proto::RPC_WRITE_OBJECT);
        // The announced length covers the record alone; the data follows uncounted, and the server
        // learns its size from the record. For 1000 bytes of data the header says 12 and 4 + 12 +
        // 1000 = 1016 bytes are sent.
        testsupport::putU16(msg, 12);
        // The count field is 16 bits wide, so data must not exceed 65535 bytes. A position of -1
        // means the handle's current position.
        Bytes req = enc(proto::ObjectIoRequest{handle, static_cast<std::uint16_t>(data.size()), clientId, position});
        msg.insert(msg.end(), req.begin(), req.end());
        msg.insert(msg.end(), data.begin(), data.end());
        EXPECT_TRUE(client.sendBytes(msg));
        Bytes h;
        EXPECT_TRUE(client.recvExact(4, h));
        if (h.size() < 4) return 0xDEAD;
        EXPECT_TRUE(client.recvExact(getU16(h, 2), reply));
        return getU16(h, 0);
    }

    // Request 6: the reply header, then the total and that many data bytes.
    std::uint16_t read(std::uint16_t handle, std::uint16_t count, std::int32_t position, Bytes& data) {
        Bytes msg;
        testsupport::putU16(msg, proto::RPC_READ_OBJECT);
        testsupport::putU16(msg, 12);
        Bytes req = enc(proto::ObjectIoRequest{handle, count, clientId, position});
        msg.insert(msg.end(), req.begin(), req.end());
        EXPECT_TRUE(client.sendBytes(msg));
        Bytes h, t;
        EXPECT_TRUE(client.recvExact(4, h));
        if (h.size() < 4) return 0xDEAD;
        EXPECT_EQ(getU16(h, 2), 0) << "a read's header announces no payload";
        // A refused read ends with its header. Waiting for a total here would wait for bytes that
        // do not come.
        if (getU16(h, 0) != 0) return getU16(h, 0);
        EXPECT_TRUE(client.recvExact(2, t));
        EXPECT_TRUE(client.recvExact(getU16(t, 0), data));
        return 0;
    }

    testsupport::TempDir store;
    testsupport::KrvServerProcess server;
    testsupport::WireClient client;
    std::uint32_t clientId = 0;
};

Bytes pattern(std::size_t n) {
    Bytes d(n);
    // The added i / 256 changes the pattern from one 256-byte block to the next: byte 0 is 0, byte
    // 256 is 1. Data shifted by a whole block therefore does not compare equal.
    for (std::size_t i = 0; i < n; ++i) d[i] = static_cast<std::uint8_t>(i * 13 + i / 256);
    return d;
}

TEST_F(KrvServer, StoresServesAndKeepsObjectsAcrossARestart) {
    start();
    std::uint16_t h = 0;
    std::string id = create("pw12", true, &h);
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(id.rfind("OMBREL/KRV/", 0), 0u);
    Bytes data = pattern(40000), reply;
    // Two writes, of 30000 and 10000 bytes, so the second can show that the server keeps the
    // position between calls.
    ASSERT_EQ(write(h, Bytes(data.begin(), data.begin() + 30000), 0, reply), KRV_SUCCESS);
    EXPECT_EQ(getU16(reply, 0), 30000);
    EXPECT_EQ(getU32(reply, 2), 30000u);
    ASSERT_EQ(write(h, Bytes(data.begin() + 30000, data.end()), -1, reply), KRV_SUCCESS);  // at the server's position
    EXPECT_EQ(getU32(reply, 2), 40000u);
    proto::SetAppTagRequest tag;
    std::snprintf(tag.objectId, sizeof tag.objectId, "%s", id.c_str());
    std::snprintf(tag.appTag, sizeof tag.appTag, "INVOICE1");
    ASSERT_EQ(call(proto::RPC_SET_APP_TAG, enc(tag), reply), KRV_SUCCESS);
    ASSERT_EQ(call(proto::RPC_CLOSE_OBJECT, enc(proto::CloseObjectRequest{h, 0, clientId}), reply), KRV_SUCCESS);

    // The object is closed before the stop. start() then runs a new server on the same store and
    // logs on again, so the open below uses a new client id.
    server.stop();
    client.close();
    start();

    std::int32_t size = 0;
    ASSERT_EQ(open(id, "pw12", KRV_MODE_READ, &size, &h), KRV_SUCCESS);
    EXPECT_EQ(size, 40000);
    Bytes got;
    // Asks for 65535 bytes of a 40000-byte object; the total in the reply is cut to what there is.
    ASSERT_EQ(read(h, 0xFFFF, 0, got), KRV_SUCCESS);
    EXPECT_EQ(got, data);
    ASSERT_EQ(call(proto::RPC_GET_APP_TAG, enc(idRequest(id)), reply), KRV_SUCCESS);
    // The length 9 is given so that the closing zero byte is part of the comparison.
    EXPECT_EQ(std::string(reply.begin(), reply.end()), std::string("INVOICE1\0", 9));
    ASSERT_EQ(call(proto::RPC_QUERY_OBJECT, enc(idRequest(id)), reply), KRV_SUCCESS);
    ASSERT_EQ(reply.size(), proto::kObjectInfoSize);
    EXPECT_EQ(getU32(reply, 2), 40000u);
    // Passwords are kept only as hashes.
    EXPECT_EQ(testsupport::run({"grep", "-r", "-l", "pw12", store.path()}).out, "");
}

TEST_F(KrvServer, AnswersEveryRequest) {
    start();
    const char* kPw = "s3cret";
    Bytes reply;
    std::uint16_t h = 0;
    std::string id = create(kPw, true, &h);
    ASSERT_EQ(write(h, pattern(1000), 0, reply), KRV_SUCCESS);

    // 1: the storage-group names: a count, then the records as raw data.
    ASSERT_TRUE(client.sendBytes({1, 0, 0, 0}));
    Bytes hdr, records;
    ASSERT_TRUE(client.recvExact(4, hdr));
    EXPECT_EQ(getU16(hdr, 0), 0);
    // The header announces only the 2-byte count. The 3 * 36 = 108 bytes of records come after it
    // as raw data.
    EXPECT_EQ(getU16(hdr, 2), 2);
    ASSERT_TRUE(client.recvExact(2, reply));
    ASSERT_EQ(getU16(reply, 0), 3);
    ASSERT_TRUE(client.recvExact(3 * 36, records));
    EXPECT_STREQ(reinterpret_cast<const char*>(records.data()), "DEFAULT");

    // 8 seek, 6 read, 21 resize, 5 reopen.
    ASSERT_EQ(call(proto::RPC_SEEK_OBJECT, enc(proto::SeekObjectRequest{h, -100, 2, clientId}), reply), KRV_SUCCESS);
    // Origin 2 counts from the end, so -100 in an object of 1000 bytes gives 900.
    EXPECT_EQ(getU32(reply, 0), 900u);
    Bytes got;
    ASSERT_EQ(read(h, 500, -1, got), KRV_SUCCESS);
    EXPECT_EQ(got.size(), 100u);  // only 100 bytes left after 900
    // The resize carries no length: it cuts the object at the handle's position, so this seek to
    // 600 decides the new size.
    ASSERT_EQ(call(proto::RPC_SEEK_OBJECT, enc(proto::SeekObjectRequest{h, 600, 0, clientId}), reply), KRV_SUCCESS);
    ASSERT_EQ(call(proto::RPC_RESIZE_OBJECT, enc(proto::ResizeObjectRequest{h, 0, clientId}), reply), KRV_SUCCESS);
    ASSERT_EQ(call(proto::RPC_REOPEN_OBJECT, enc(proto::ReopenObjectRequest{h, 1, 0, clientId}), reply), KRV_SUCCESS);
    ASSERT_EQ(reply.size(), 2u);
    std::uint16_t h2 = getU16(reply, 0);
    // Seeking to the end through the second handle gives the object's length, which shows that the
    // cut made through h is seen there too.
    ASSERT_EQ(call(proto::RPC_SEEK_OBJECT, enc(proto::SeekObjectRequest{h2, 0, 2, clientId}), reply), KRV_SUCCESS);
    EXPECT_EQ(getU32(reply, 0), 600u);
    EXPECT_EQ(write(h2, pattern(10), 0, reply), KRV_ACCESS_DENIED);  // reopened for reading
    ASSERT_EQ(call(proto::RPC_CLOSE_OBJECT, enc(proto::CloseObjectRequest{h2, 0, clientId}), reply), KRV_SUCCESS);
    EXPECT_EQ(reply.size(), 0u);

    // 11 storage group, 10 mail, 16 stage, 17 query mail.
    proto::ChangeStgGroupRequest g;
    std::snprintf(g.objectId, sizeof g.objectId, "%s", id.c_str());
    std::snprintf(g.password, sizeof g.password, "%s", kPw);
    g.stgGroup = 2;
    EXPECT_EQ(call(proto::RPC_CHANGE_OBJECT_STG_GROUP, enc(g), reply), KRV_SUCCESS);
    // Three groups were listed above, so 2 is the last number taken and 3 the first one refused.
    g.stgGroup = 3;
    EXPECT_EQ(call(proto::RPC_CHANGE_OBJECT_STG_GROUP, enc(g), reply), KRV_INVALID_STG_GROUP);
    proto::MailObjectRequest m;
    std::snprintf(m.objectId, sizeof m.objectId, "%s", id.c_str());
    std::snprintf(m.password, sizeof m.password, "%s", kPw);
    m.priority = 1, m.clientId = clientId, m.mailArg = 2;
    EXPECT_EQ(call(proto::RPC_MAIL_OBJECT, enc(m), reply), KRV_SUCCESS);
    proto::StageObjectRequest s;
    std::snprintf(s.objectId, sizeof s.objectId, "%s", id.c_str());
    std::snprintf(s.password, sizeof s.password, "%s", kPw);
    std::snprintf(s.mailDomain, sizeof s.mailDomain, "ACME");
    s.priority = 3, s.clientId = clientId;
    EXPECT_EQ(call(proto::RPC_STAGE_OBJECT, enc(s), reply), KRV_SUCCESS);
    ASSERT_EQ(call(proto::RPC_QUERY_MAIL, {}, reply), KRV_SUCCESS);
    std::string mail(reply.begin(), reply.end());
    // A tab-separated line: the kind, the object id, then the priority 1 and the mailArg 2 set
    // above.
    EXPECT_NE(mail.find("MAIL\t" + id + "\t1\t2\n"), std::string::npos);
    EXPECT_NE(mail.find("STAGE\t" + id + "\t3\tACME\t\t\t" + std::string(80, '0') + "\n"), std::string::npos);

    // 18 wait-open: first a message, then the reply with the handle.
    ASSERT_TRUE(client.sendBytes([&] {
        // The header is written by hand, low byte first: request 18 and a payload of 83 bytes, the
        // encoded open request. A change to that record must be made here as well.
        Bytes b{18, 0, 83, 0};
        Bytes p = enc(openRequest(id, kPw, KRV_MODE_READ, clientId));
        b.insert(b.end(), p.begin(), p.end());
        return b;
    }()));
    Bytes msg;
    // The message is a bare 4-byte header with a nonzero code. The reply proper is 6 bytes, its
    // own header and the 2-byte handle.
    ASSERT_TRUE(client.recvExact(4, msg));
    EXPECT_NE(getU16(msg, 0), 0);
    EXPECT_EQ(getU16(msg, 2), 0);
    ASSERT_TRUE(client.recvExact(6, reply));
    EXPECT_EQ(getU16(reply, 0), 0);
    EXPECT_EQ(getU16(reply, 2), 2);

    // 12 delete refuses an open object; 15 log-off closes what the client had open.
    proto::DeleteObjectRequest d;
    std::snprintf(d.objectId, sizeof d.objectId, "%s", id.c_str());
    std::snprintf(d.password, sizeof d.password, "%s", kPw);
    // The object is still open through h and the handle from the waiting open, so the delete must
    // fail until the log-off has closed them.
    EXPECT_EQ(call(proto::RPC_DELETE_OBJECT, enc(d), reply), KRV_ALREADY_OPEN);
    EXPECT_EQ(call(proto::RPC_CLIENT_EXIT, {}, reply), KRV_SUCCESS);
    // The request is filled with an id and a password but no client id, so it still works after
    // the log-off.
    EXPECT_EQ(call(proto::RPC_DELETE_OBJECT, enc(d), reply), KRV_SUCCESS);
    // The object is gone from here on. The open that follows names it together with a stale
    // client, and the status shows that the client is checked first.
    EXPECT_EQ(call(proto::RPC_QUERY_OBJECT, enc(idRequest(id)), reply), KRV_INVALID_OBJECT_HANDLE);
    // The client id of the log-off is no longer known.
    EXPECT_EQ(open(id, kPw, KRV_MODE_READ), KRV_INVALID_CLIENT);
    // No file of the store, the mail log among them, holds the password.
    EXPECT_EQ(testsupport::run({"grep", "-r", "-l", kPw, store.path()}).out, "");
}

TEST_F(KrvServer, RefusesWhatItMust) {
    start();
    Bytes reply;
    std::uint16_t h = 0;
    std::string id = create("pw12", true, &h);
    struct Row {
        const char* name;
        std::uint16_t code;
        Bytes payload;
        std::uint16_t want;
    } rows[] = {
        {"wrong password", 4, enc(openRequest(id, "PW12", 1, clientId)), KRV_INVALID_PASSWORD},
        {"unknown object", 4, enc(openRequest("OMBREL/KRV/FFFFFFFF", "", 1, clientId)), KRV_INVALID_OBJECT_HANDLE},
        {"unknown client", 4, enc(openRequest(id, "pw12", 1, clientId + 1)), KRV_INVALID_CLIENT},
        {"bad mode", 4, enc(openRequest(id, "pw12", 3, clientId)), KRV_INVALID_ACCESS_MODE},
        {"second writer", 4, enc(openRequest(id, "pw12", 2, clientId)), KRV_ALREADY_OPEN},
        {"negative seek", 8, enc(proto::SeekObjectRequest{h, -1, 0, clientId}), KRV_NEGATIVE_SEEK},
        {"bad origin", 8, enc(proto::SeekObjectRequest{h, 0, 3, clientId}), KRV_INVALID_ORIGIN},
        {"unknown handle", 9, enc(proto::CloseObjectRequest{0x7777, 0, clientId}), KRV_INVALID_ACCESS_HANDLE},
        {"unknown request", 99, {1, 2, 3}, KRV_RPC_NOT_FOUND},
        {"record of the wrong length", 3, {1, 2, 3}, KRV_INVALID_PARAMETER},
    };
    // The rows share one connection, so each refusal must leave the stream in step for the next.
    // "second writer" depends on h, which create left open for writing.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(call(row.code, row.payload, reply), row.want);
        // A refusal carries a status and nothing more.
        EXPECT_EQ(reply.size(), 0u);
    }
    // A client id from before a restart is not taken.
    server.stop();
    client.close();
    // start() logs on again and overwrites clientId, so the old value is saved first and put back
    // for the open. The connection itself has a valid log-on; only the id in the request is stale.
    std::uint32_t old = clientId;
    start();
    clientId = old;
    EXPECT_EQ(open(id, "pw12", 1), KRV_INVALID_CLIENT);
}

TEST_F(KrvServer, FaultsOnOrdinaryReplies) {
    // An undisturbed reply to request 3 carries 24 bytes. "short" sends and announces half of it,
    // "long" 2048 more, "lie" announces 100 more than it sends, and "trail" sends 5 more than it
    // announces.
    struct Row {
        const char* rule;
        std::size_t payloadSize;  // what arrives
        std::uint16_t announced;  // what the header says
        std::uint16_t status;
    } rows[] = {
        {"3:status=0xF05E", 0, 0, KRV_MOUNT_CANCELLED},
        {"3:short", 12, 12, 0},
        {"3:long", 24 + 2048, 24 + 2048, 0},
        {"3:lie", 24, 124, 0},
        {"3:split", 24, 24, 0},
        // Another request's size, and bytes past all that the reply announced.
        {"3:size=6", 6, 6, 0},
        {"3:size=30", 30, 30, 0},
        {"3:trail=5", 24 + 5, 24, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.rule);
        // Each row gets a server of its own with a single rule. The rule names request 3, so the
        // create below passes untouched.
        start({"--fault", row.rule});
        std::string id = create("", false);
        Bytes msg{3, 0, 64, 0};
        Bytes p = enc(idRequest(id));
        msg.insert(msg.end(), p.begin(), p.end());
        // Sent and received raw, so that the bytes arriving can be counted apart from the length
        // the header claims.
        ASSERT_TRUE(client.sendBytes(msg));
        Bytes h;
        ASSERT_TRUE(client.recvExact(4, h));
        EXPECT_EQ(getU16(h, 0), row.status);
        EXPECT_EQ(getU16(h, 2), row.announced);
        // Collects whatever arrives within the time given, which takes in the pieces of a split
        // reply and the bytes beyond the announced length.
        EXPECT_EQ(client.recvAvailable(300).size(), row.payloadSize);
        client.close();
        server.stop();
    }
}

TEST_F(KrvServer, APeerOutOfStepIsDroppedAndOthersAreStillServed) {
    start();
    // A payload longer than any request can be: the stream cannot be trusted any more.
    ASSERT_TRUE(client.sendBytes({4, 0, 0xFF, 0xFF, 1, 2, 3}));
    // The length 0xFFFF is 65535. The server must hang up on the header alone instead of waiting
    // for that many bytes.
    EXPECT_TRUE(client.closedByPeer());
    // Raw write data without its count: a write record of the wrong length.
    connect();
    // Request 7 with a length of 3, where its record has 12 bytes.
    ASSERT_TRUE(client.sendBytes({7, 0, 3, 0, 1, 2, 3}));
    EXPECT_TRUE(client.closedByPeer());
    connect();
    // A third connection does real work, so the two hang-ups cost only their own clients.
    EXPECT_FALSE(create("", false).empty());
}

TEST_F(KrvServer, ARuleForAnyRequestTakesTheNextOnes) {
    // Starts the server directly, because start() would fail on the refused log-on. The star
    // matches whatever request comes and @2 limits the rule to two, so the third log-on succeeds.
    ASSERT_TRUE(server.start(store.path(), {"--fault", "*:status=0xF043@2"}));
    ASSERT_TRUE(client.connect(server.port()));
    EXPECT_EQ(client.logon("alice"), 0u);
    EXPECT_EQ(client.logon("alice"), 0u);
    EXPECT_NE(client.logon("alice"), 0u);
}

TEST_F(KrvServer, FaultsOnReadData) {
    // The object holds 1000 bytes and all of them are asked for. "short" announces and sends 500,
    // "long" sends 1000 under a total of 500, "lie" announces 2000 for 1000, and "drop" stops
    // after 500 and hangs up.
    struct Row {
        const char* rule;
        std::uint16_t total;    // announced
        std::size_t dataBytes;  // sent after the total
        bool closed;
    } rows[] = {
        {"6:short", 500, 500, false},
        {"6:long", 500, 1000, false},
        {"6:lie", 2000, 1000, false},
        {"6:drop", 1000, 500, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.rule);
        start({"--fault", row.rule});
        std::uint16_t h = 0;
        create("", true, &h);
        Bytes reply;
        ASSERT_EQ(write(h, pattern(1000), 0, reply), KRV_SUCCESS);
        Bytes msg{6, 0, 12, 0};
        Bytes p = enc(proto::ObjectIoRequest{h, 1000, clientId, 0});
        msg.insert(msg.end(), p.begin(), p.end());
        ASSERT_TRUE(client.sendBytes(msg));
        Bytes got = client.recvAvailable(400);
        // Six bytes come before the data: the 4-byte header and the 2-byte total at offset 4.
        ASSERT_GE(got.size(), 6u);
        EXPECT_EQ(getU16(got, 0), 0);
        EXPECT_EQ(getU16(got, 4), row.total);
        EXPECT_EQ(got.size() - 6, row.dataBytes);
        if (row.closed) {
            EXPECT_TRUE(client.closedByPeer());
        }
        client.close();
        server.stop();
    }
}

TEST_F(KrvServer, DropInTheMiddleOfAWriteAndOfAHeader) {
    // Each rule waits for its own request number, so the drop on 7 leaves the one on 9 ready for
    // the second half of the test.
    start({"--fault", "7:drop", "--fault", "9:drop"});
    std::uint16_t h = 0;
    create("", true, &h);
    Bytes msg{7, 0, 12, 0};
    // The record promises 4000 bytes but only 2000 follow, so the connection breaks with the write
    // half received.
    Bytes p = enc(proto::ObjectIoRequest{h, 4000, clientId, 0});
    msg.insert(msg.end(), p.begin(), p.end());
    Bytes half = pattern(2000);
    msg.insert(msg.end(), half.begin(), half.end());
    ASSERT_TRUE(client.sendBytes(msg));
    EXPECT_TRUE(client.closedByPeer());

    // The first connection is gone, so a new one is needed, with a new client id.
    connect();
    Bytes c{9, 0, 8, 0};
    Bytes cp = enc(proto::CloseObjectRequest{h, 0, clientId});
    c.insert(c.end(), cp.begin(), cp.end());
    ASSERT_TRUE(client.sendBytes(c));
    // Two bytes are half of the 4-byte reply header, so a client gets the status but no length.
    EXPECT_EQ(client.recvAvailable(300).size(), 2u);
    EXPECT_TRUE(client.closedByPeer());
}

TEST_F(KrvServer, DelayAndTimesAndFaultFile) {
    std::string rules = store.file("faults.txt");
    // Rules for the same request are used up in the order of the file: the first takes two opens,
    // the second delays one, and the fourth open meets no rule.
    ASSERT_TRUE(testsupport::writeFile(rules, "# two refusals, then a slow answer\n4:status=0xF04A@2\n4:delay=300\n"));
    start({"--faults", rules});
    std::string id = create("", false);
    EXPECT_EQ(open(id, "", 1), KRV_ACCESS_DENIED);
    EXPECT_EQ(open(id, "", 1), KRV_ACCESS_DENIED);
    auto t0 = Clock::now();
    // This open is never closed, and the one after it succeeds all the same: readers do not shut
    // each other out.
    EXPECT_EQ(open(id, "", 1), KRV_SUCCESS);
    EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(300));
    EXPECT_EQ(open(id, "", 1), KRV_SUCCESS);
}

TEST_F(KrvServer, DeferredWaitOpenAndItsAbort) {
    // Two rules for one request: the first waiting open takes the 600 ms deferral, the second the
    // 5000 ms one.
    start({"--fault", "18:defer=600", "--fault", "18:defer=5000"});
    std::string id = create("", false);
    Bytes req{18, 0, 83, 0};
    Bytes p = enc(openRequest(id, "", 1, clientId));
    req.insert(req.end(), p.begin(), p.end());

    // Answered only after the deferral.
    ASSERT_TRUE(client.sendBytes(req));
    // Nothing at all comes during the deferral, not even the message that precedes the reply.
    EXPECT_TRUE(client.recvAvailable(300).empty());
    Bytes late = client.recvAvailable(1500);
    // Ten bytes: the 4-byte message, the 4-byte reply header and the handle. The reply's status is
    // therefore at offset 4.
    ASSERT_EQ(late.size(), 4u + 4 + 2);
    EXPECT_EQ(getU16(late, 4), 0);

    // Abandoned: the abort has no reply of its own; the pending open is answered with the abort.
    ASSERT_TRUE(client.sendBytes(req));
    EXPECT_TRUE(client.recvAvailable(200).empty());
    ASSERT_TRUE(client.sendBytes({13, 0, 0, 0}));
    // The 500 ms wait is far shorter than the 5000 ms deferral, so an answer within it must come
    // from the abort. It has 8 bytes, as no handle follows.
    Bytes ans = client.recvAvailable(500);
    ASSERT_EQ(ans.size(), 8u);
    EXPECT_NE(getU16(ans, 0), 0);
    EXPECT_EQ(getU16(ans, 4), KRV_ABORT_SUCCEEDED);
    // An abort with nothing pending is not answered at all.
    ASSERT_TRUE(client.sendBytes({13, 0, 0, 0}));
    EXPECT_TRUE(client.recvAvailable(200).empty());
}

TEST(KrvServerProgram, RefusesBadSettings) {
    testsupport::TempDir store;
    std::string bin = testsupport::buildProgram("krvserver");
    struct Row {
        std::vector<std::string> argv;
        std::vector<std::pair<std::string, std::string>> env;
    } rows[] = {
        {{bin}, {}},
        {{bin, "--store", store.path(), "--fault", "6:explode"}, {}},
        {{bin, "--store", store.path(), "--fault", "22:drop"}, {}},
        {{bin, "--store", store.path(), "--port", "70000"}, {}},
        {{bin, "--store", store.path()}, {{"OMBREL_KRV_TCP_PORT", "abc"}}},
        {{bin, "--store", store.path(), "--client-id", "0"}, {}},
        {{bin, "--store", store.path(), "--client-id", "4294967296"}, {}},
        {{bin, "--store", store.path(), "--client-id", "-1"}, {}},
        {{bin, "--store", store.path(), "--dir"}, {}},
    };
    // The numbers lie just outside their ranges: a port ends at 65535, and 4294967296 is one more
    // than 32 bits can hold. The bad port in the environment must be refused just like one given
    // as an argument.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.argv.back());
        testsupport::RunOptions o;
        o.setEnv = row.env;
        // A server that accepted a bad setting would keep running; it is then killed after 10
        // seconds, and the resulting -1 fails the check.
        o.timeoutSeconds = 10;
        EXPECT_EQ(testsupport::run(row.argv, o).exitCode, 2);
    }
}

TEST(KrvServerProgram, HelpUnknownArgumentsAndAStoreItCannotUse) {
    testsupport::TempDir dir;
    std::string bin = testsupport::buildProgram("krvserver");
    testsupport::RunOptions o;
    o.timeoutSeconds = 10;
    testsupport::RunResult help = testsupport::run({bin, "--help"}, o);
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("usage: krvserver --store DIR"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("A resize cuts the object at the handle's position"), std::string::npos) << help.out;

    // A shortened option and a bare word: neither may be taken for --store.
    for (const std::string& odd : {std::string("--stor"), std::string("store")}) {
        testsupport::RunResult r = testsupport::run({bin, odd, dir.path()}, o);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_NE(r.err.find("unknown argument: " + odd), std::string::npos) << r.err;
    }
    // A store under a plain file: the message names the directory and the system's reason.
    ASSERT_TRUE(testsupport::writeFile(dir.file("plain"), "x"));
    // Port 0 lets the system pick a free port, so a port in use cannot be the reason for the
    // failure.
    testsupport::RunResult r = testsupport::run({bin, "--store", dir.file("plain"), "--port", "0"}, o);
    // The settings themselves are well formed, so the code is 1 and not the 2 of a usage error.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(dir.file("plain") + "/objects: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(std::strerror(ENOTDIR)), std::string::npos) << r.err;
}

}  // namespace
