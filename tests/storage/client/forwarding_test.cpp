// The OmbrKrv* forwarding entry points: in the export table at their ordinals, and against
// krvserver each passing its arguments to the call it forwards (an empty password, mail argument
// 2), as the requests they send show; the object record's dates unpacked.
#include <gtest/gtest.h>

#include <poll.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/kernel/module.h"
#include "platform/user/testapi.h"
#include "platform/user/user.h"
#include "storage/client/async_open.h"
#include "storage/client/config_dialogs.h"
#include "storage/client/forwarding.h"
#include "storage/common/protocol.h"
#include "tests/storage/client/live_client.h"
#include "tests/storage/client/recorded_sends.h"

// Checks the forwarding layer from three sides: the export table in memory, the date unpacking on
// a hand-built record, and the calls themselves on a live session with krvserver. The long test is
// a table of rows run in order through one session. For each row it clears the recorded requests,
// makes the call, compares the return value and the request codes, and then decodes the recorded
// payloads to check single fields. The rows share one set of locals, so the object id, access
// handle and abort id that one row produces are the input of later rows, and moving or dropping a
// row changes what follows it.
extern "C" const plat::ExportTable* OmbrelExportTable();

namespace {

namespace proto = krv::proto;
using recorded::Bytes;
using recorded::sent;

// Decodes a recorded request payload into its protocol record, so a row can check fields by name
// instead of by byte offset. A failed decode is reported with EXPECT because the ASSERT macros
// need a function that returns void; the caller still gets r and its field checks run too.
template <typename Rec>
Rec as(const Bytes& payload) {
    Rec r;
    krv::wire::Reader rd(payload.data(), payload.size());
    EXPECT_TRUE(proto::decode(rd, r)) << "the request does not decode";
    return r;
}

// The expected names, ordinals and addresses are written out here, so an entry that moves in the
// table or points to another function fails under its own name.
TEST(ForwardingExports, StandAtTheirOrdinals) {
    struct Entry {
        const char* name;
        std::uint16_t ordinal;
        void* address;
    } entries[] = {
        {"ASYNCOPENOBJECT", 18, reinterpret_cast<void*>(&AsyncOpenObject)},
        {"KRVABORTOPEN", 19, reinterpret_cast<void*>(&KrvAbortOpen)},
        {"KRVWAITOPENOBJECT", 20, reinterpret_cast<void*>(&KrvWaitOpenObject)},
        {"KRVWAITOPENOBJECT2", 26, reinterpret_cast<void*>(&KrvWaitOpenObject2)},
        {"OMBRKRVLOADERRORSTRING", 28, reinterpret_cast<void*>(&OmbrKrvLoadErrorString)},
        {"OMBRKRVABORTOPEN", 29, reinterpret_cast<void*>(&OmbrKrvAbortOpen)},
        {"OMBRKRVCLOSEOBJECT", 30, reinterpret_cast<void*>(&OmbrKrvCloseObject)},
        {"OMBRKRVCREATEOBJECT", 31, reinterpret_cast<void*>(&OmbrKrvCreateObject)},
        {"OMBRKRVOPENOBJECT", 32, reinterpret_cast<void*>(&OmbrKrvOpenObject)},
        {"OMBRKRVREADOBJECT", 33, reinterpret_cast<void*>(&OmbrKrvReadObject)},
        {"OMBRKRVREOPENOBJECT", 34, reinterpret_cast<void*>(&OmbrKrvReopenObject)},
        {"OMBRKRVSEEKOBJECT", 35, reinterpret_cast<void*>(&OmbrKrvSeekObject)},
        {"OMBRKRVWAITOPENOBJECT", 36, reinterpret_cast<void*>(&OmbrKrvWaitOpenObject)},
        {"OMBRKRVWRITEOBJECT", 37, reinterpret_cast<void*>(&OmbrKrvWriteObject)},
        {"OMBRKRVRESIZEOBJECT", 38, reinterpret_cast<void*>(&OmbrKrvResizeObject)},
        {"OMBRKRVDELETEOBJECT", 39, reinterpret_cast<void*>(&OmbrKrvDeleteObject)},
        {"OMBRKRVLOGOFF", 40, reinterpret_cast<void*>(&OmbrKrvLogoff)},
        {"OMBRKRVLOGON", 41, reinterpret_cast<void*>(&OmbrKrvLogon)},
        {"OMBRKRVMAILOBJECT", 42, reinterpret_cast<void*>(&OmbrKrvMailObject)},
        {"OMBRKRVQUERYOBJECT", 43, reinterpret_cast<void*>(&OmbrKrvQueryObject)},
        {"OMBRKRVSTAGEOBJECT", 44, reinterpret_cast<void*>(&OmbrKrvStageObject)},
        {"OMBRKRVCHANGESTORAGEPROFILE", 45, reinterpret_cast<void*>(&OmbrKrvChangeStorageProfile)},
        {"OMBRKRVQUERYSTORAGEPROFILENAMES", 46, reinterpret_cast<void*>(&OmbrKrvQueryStorageProfileNames)},
        {"KRVCONFIG", 47, reinterpret_cast<void*>(&KrvConfig)},
        {"SELECTKRVDLGPROC", 48, reinterpret_cast<void*>(&SelectKrvDlgProc)},
        {"CONFIGKRVDLGPROC", 49, reinterpret_cast<void*>(&ConfigKrvDlgProc)},
    };
    const plat::ExportTable* table = OmbrelExportTable();
    ASSERT_NE(table, nullptr);
    for (const auto& e : entries) {
        SCOPED_TRACE(e.name);
        int found = 0;
        for (std::size_t i = 0; i < table->count; ++i) {
            const auto& t = table->entries[i];
            // An entry matches on either key, so a right name at a wrong ordinal, or the reverse,
            // is found and the comparisons below tell which part differs. Matching on both would
            // only report the entry as absent.
            if (t.ordinal == e.ordinal || std::strcmp(t.name, e.name) == 0) {
                ++found;
                EXPECT_STREQ(t.name, e.name);
                EXPECT_EQ(t.ordinal, e.ordinal);
                EXPECT_EQ(t.address, e.address);
            }
        }
        // Zero means the entry is absent. Two or more means that its name or ordinal is also used
        // by another entry, which the count at the end would not show by itself.
        EXPECT_EQ(found, 1);
    }
    EXPECT_EQ(table->count, 49u) << "ordinals 1 to 49";
}

// Each 16-bit date holds the day in the low 5 bits, the month in the next 4 and the years in the
// upper 7. 0x2A5C gives 0x2A5C & 0x1F = 28, (0x2A5C >> 5) & 0x0F = 2 and 0x2A5C >> 9 = 21.
TEST(ForwardingDates, DosDatesUnpackIntoDayMonthAndYears) {
    std::uint8_t info[krv::kQueryBufferSize] = {};
    info[0] = 2, info[1] = 5;
    krv::wire::putU32(info + 2, 0x01020304);
    // The values include the extremes: 0xFFFF has every bit set and must come out as 31, 15 and
    // 127, and 0 as three zeros. Unpacking only splits the bits and neither rejects nor corrects
    // an impossible month or day.
    const std::uint16_t dates[5] = {0x1F21, 0x0021, 0xFFFF, 0x2A5C, 0};
    // The dates are not evenly spaced in the record: after offset 6 the next one is at 10. The
    // word at 8 gets a value of its own below, so reading it as the second date would give wrong
    // fields.
    const std::size_t at[5] = {6, 10, 12, 14, 16};
    for (int i = 0; i < 5; ++i) krv::wire::putU16(info + at[i], dates[i]);
    krv::wire::putU16(info + 8, 0x7777);  // not read
    krv::wire::putU16(info + 22, 0xABCD);
    ObjectInfoWords w;
    // Filling with 0xEE first makes a field that unpacking leaves alone show up as a wrong value,
    // above all the zero field, which must be written and not just happen to be 0.
    std::memset(&w, 0xEE, sizeof w);
    krv::unpackObjectInfo(info, w);
    // An odd size proves that the record is packed: a struct aligned for its wider fields would be
    // padded to an even size, and callers that rely on this layout would find the fields
    // elsewhere.
    static_assert(sizeof(ObjectInfoWords) == 39);
    EXPECT_EQ(w.objectState, 2);
    EXPECT_EQ(w.state2, 5);
    EXPECT_EQ(+w.value32, 0x01020304u);  // a copy: the packed field is not aligned
    const std::uint16_t want[5][3] = {{1, 9, 15}, {1, 1, 0}, {31, 15, 127}, {28, 2, 21}, {0, 0, 0}};
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(+w.dates[i][j], want[i][j]) << "date " << i << " field " << j;
    EXPECT_EQ(+w.value16, 0xABCD);
    EXPECT_EQ(w.zero, 0);
}

// Leaves every message to the default handling. The test needs a window only as the one that the
// waiting open is given.
plat::LRESULT quietProc(plat::HWND h, plat::UINT m, plat::WPARAM w, plat::LPARAM l) { return plat::DefWindowProc(h, m, w, l); }

class Forwarding : public LiveClient {
protected:
    // The pending open is dropped before the base class tears down, so a test that stops between
    // the waiting open and its abort leaves none behind. The window state and the clock are reset
    // last, since the long test replaces the real clock with a virtual one.
    void TearDown() override {
        krv::abandonPendingOpen();
        LiveClient::TearDown();
        plat::test::resetUser();
        plat::test::useRealClock();
    }
};

// There is no log-on here, yet the query returns KRV_SUCCESS: the caller learns of the missing
// session only from the state in the first byte. The remaining bytes must be zeroed, which the
// 0xEE fill makes visible.
TEST_F(Forwarding, QueryBeforeLogOnHandsOutZerosBesideTheState) {
    ObjectInfoWords w;
    std::memset(&w, 0xEE, sizeof w);
    EXPECT_EQ(OmbrKrvQueryObject(0, "A/B/C", &w), KRV_SUCCESS);
    const auto* b = reinterpret_cast<const std::uint8_t*>(&w);
    EXPECT_EQ(b[0], KRV_STATE_NOT_LOGGED_ON);
    for (std::size_t i = 1; i < sizeof w; ++i) EXPECT_EQ(b[i], 0) << i;
    // A null result pointer is refused even before log-on, so this check does not depend on a
    // session.
    EXPECT_EQ(OmbrKrvQueryObject(0, "A/B/C", nullptr), KRV_INVALID_PARAMETER);
}

// A server that sends 2048 bytes past the record: the copy stops at the query's own buffer.
class ForwardingLongRecord : public Forwarding {
protected:
    std::vector<std::string> faults() const override { return {"3:long"}; }
};

TEST_F(ForwardingLongRecord, QueryCopiesNoMoreThanItsBufferHolds) {
    logOn();
    char id[KRV_OBJECT_ID_SIZE] = {};
    AccessHandleCell* none = nullptr;
    ASSERT_EQ(KrvCreateObject(0, 0, "", handle, id, &none), KRV_SUCCESS);
    // The packed words have no alignment padding, so the guard bytes start directly behind them
    // and the first byte written too far changes the guard.
    struct {
        ObjectInfoWords words;
        std::uint8_t after[16];
    } out;
    std::memset(&out, 0xEE, sizeof out);
    ASSERT_EQ(OmbrKrvQueryObject(0, id, &out.words), KRV_SUCCESS);
    EXPECT_EQ(out.words.objectState, 1);
    EXPECT_EQ(out.words.zero, 0);
    for (std::uint8_t b : out.after) EXPECT_EQ(b, 0xEE) << "written past the record";
}

TEST_F(Forwarding, EachPassesItsArgumentsToTheCallItForwards) {
    // The window state and the clock are set up before the class is registered, because a reset
    // afterwards could take the new class and window with it.
    plat::test::resetUser();
    plat::test::useVirtualClock(0);
    plat::WNDCLASS wc;
    wc.lpfnWndProc = quietProc;
    wc.lpszClassName = "Forwarded";
    ASSERT_NE(plat::RegisterClass(&wc), 0);
    const plat::HWND window = plat::CreateWindow("Forwarded", "", 0, 0, 0, 1, 1, 0, 0, 0, nullptr);

    // The rows capture these locals by reference. The id comes from the create row and serves
    // until the delete row; cell is closed and then filled again by the open row; abortId passes
    // from the waiting open to both abort rows.
    char id[KRV_OBJECT_ID_SIZE] = {};
    char locked[KRV_OBJECT_ID_SIZE] = {};
    AccessHandleCell* cell = nullptr;
    AccessHandleCell* cell2 = nullptr;
    char buf[KRV_MSG_BUFFER_SIZE] = {};
    std::uint16_t n = 0, count = 0, abortId = 0;
    std::int32_t pos = 0;
    ObjectInfoWords words;
    ObjectInfo info;
    StgGroupName* groups = nullptr;
    std::uint8_t stageData[KRV_STAGE_DATA_SIZE];
    for (int i = 0; i < KRV_STAGE_DATA_SIZE; ++i) stageData[i] = static_cast<std::uint8_t>(0xA0 + i);
    // The junk values fill the parameters that the forwarding calls are to ignore. They are not
    // zero, so one that leaked into a request, for example as a password, would differ from what
    // the checks expect.
    const OmbrKrvSlot4 junk4 = 0xDEADBEEF;
    const OmbrKrvSlot8 junk8 = 0xFEEDFACECAFEBEEFull;
    const char emptyPassword[KRV_PASSWORD_SIZE] = {};
    // Compares the full password field and not just its first character, so stray bytes behind the
    // terminator fail as well.
    auto noPassword = [&](const char* pw) { EXPECT_EQ(std::memcmp(pw, emptyPassword, KRV_PASSWORD_SIZE), 0); };

    // An empty codes list states that the call sends nothing. The check may be null when the
    // return value and the codes say enough.
    struct Row {
        const char* name;
        std::function<int()> call;
        int want;
        std::vector<std::uint16_t> codes;  // requests sent, in order
        std::function<void()> check;       // the requests' fields and the results
    };
    const std::vector<Row> rows = {
        {"LoadErrorString", [&] { return OmbrKrvLoadErrorString(SER_BUSY, buf); }, 1, {},
         [&] {
             char direct[KRV_MSG_BUFFER_SIZE];
             KrvGetMsgString(SER_BUSY, direct);
             EXPECT_STREQ(buf, direct);
         }},
        // The transport is bound by the log-on itself: its request is not recorded.
        {"Logon", [&] { return OmbrKrvLogon(&handle, OmbrKrvSlot12{{1, 2, 3}}); }, KRV_SUCCESS, {},
         [&] {
             ASSERT_NE(handle, nullptr);
             EXPECT_TRUE(krv::client().loggedOn);
             // Each later row relies on this recording, so the log-on has to stay ahead of every
             // row that expects request codes.
             recorded::start();  // from here on, every request is seen
         }},
        {"CreateObject", [&] { return OmbrKrvCreateObject(handle, 0x1234, 1, junk8, id, &cell); }, KRV_SUCCESS,
         {proto::RPC_CREATE_OBJECT},
         [&] {
             auto r = as<proto::CreateObjectRequest>(sent[0].payload);
             EXPECT_EQ(r.createArg, 0x1234);
             EXPECT_EQ(r.openFlag, 1);
             noPassword(r.password);
             EXPECT_EQ(r.clientId, handle->clientId);
             EXPECT_NE(cell, nullptr);
         }},
        {"WriteObject", [&] { return OmbrKrvWriteObject(junk4, cell, "forwarded", 9, &n); }, KRV_SUCCESS,
         {proto::RPC_WRITE_OBJECT, recorded::kRawData},
         [&] {
             EXPECT_EQ(as<proto::ObjectIoRequest>(sent[0].payload).count, 9);
             // The data travels as a send of its own after the request, which carries only the
             // count, so the bytes are found in the second recorded entry.
             EXPECT_EQ(sent[1].payload, (Bytes{'f', 'o', 'r', 'w', 'a', 'r', 'd', 'e', 'd'}));
             EXPECT_EQ(n, 9);
         }},
        {"SeekObject", [&] { return OmbrKrvSeekObject(junk4, cell, -5, 1, &pos); }, KRV_SUCCESS, {proto::RPC_SEEK_OBJECT},
         [&] {
             // The client knows the position after the write (9), so the seek from the current
             // position goes out as the matching seek from the start.
             auto r = as<proto::SeekObjectRequest>(sent[0].payload);
             // The expected offset is 9 - 5 = 4, counted from the start.
             EXPECT_EQ(r.offset, 4);
             EXPECT_EQ(r.origin, 0);
             EXPECT_EQ(pos, 4);
         }},
        {"ReadObject", [&] { return OmbrKrvReadObject(junk4, cell, buf, 3, &n); }, KRV_SUCCESS, {proto::RPC_READ_OBJECT},
         [&] {
             EXPECT_EQ(as<proto::ObjectIoRequest>(sent[0].payload).count, 3);
             // Three bytes from position 4 of "forwarded" are bytes 4 to 6, "ard". The read leaves
             // the position at 7, which the resize row then turns into the object's size.
             EXPECT_EQ(std::string(buf, n), "ard");
         }},
        {"ResizeObject", [&] { return OmbrKrvResizeObject(junk4, cell, 0x0BAD); }, KRV_SUCCESS, {proto::RPC_RESIZE_OBJECT},
         [&] { EXPECT_EQ(as<proto::ResizeObjectRequest>(sent[0].payload).resizeArg, 0x0BAD); }},
        {"ReopenObject", [&] { return OmbrKrvReopenObject(junk4, cell, 1, 0x0707); }, KRV_SUCCESS,
         {proto::RPC_REOPEN_OBJECT},
         [&] {
             auto r = as<proto::ReopenObjectRequest>(sent[0].payload);
             EXPECT_EQ(r.mode, 1);
             EXPECT_EQ(r.reopenArg, 0x0707);
         }},
        {"CloseObject", [&] { return OmbrKrvCloseObject(junk4, cell, 0x0303); }, KRV_SUCCESS, {proto::RPC_CLOSE_OBJECT},
         [&] { EXPECT_EQ(as<proto::CloseObjectRequest>(sent[0].payload).closeFlag, 0x0303); }},
        {"QueryObject", [&] { return OmbrKrvQueryObject(junk4, id, &words); }, KRV_SUCCESS, {proto::RPC_QUERY_OBJECT},
         [&] {
             EXPECT_STREQ(as<proto::ObjectIdRequest>(sent[0].payload).objectId, id);
             // Asks again through the direct call to have the packed dates for comparison. This
             // records one more request, which does no harm: the row's codes have been compared
             // already and the list is cleared before the next row.
             ASSERT_EQ(KrvQueryObject(id, &info), KRV_SUCCESS);
             EXPECT_EQ(+words.objectState, +info.objectState);
             EXPECT_EQ(+words.value32, 7u) << "the object's size after the resize at position 7";
             EXPECT_EQ(+words.dates[0][0], info.date1 & 0x1F);
             EXPECT_EQ(+words.dates[0][1], (info.date1 >> 5) & 0x0F);
             EXPECT_EQ(+words.dates[0][2], info.date1 >> 9);
             EXPECT_EQ(+words.dates[4][2], info.date5 >> 9);
             EXPECT_EQ(+words.value16, +info.value16);
         }},
        {"OpenObject", [&] { return OmbrKrvOpenObject(handle, id, junk4, 2, 3, &cell); }, KRV_SUCCESS,
         {proto::RPC_OPEN_OBJECT},
         [&] {
             auto r = as<proto::OpenObjectRequest>(sent[0].payload);
             EXPECT_STREQ(r.objectId, id);
             noPassword(r.password);
             EXPECT_EQ(r.mode, 2);
             EXPECT_EQ(r.priority, 3);
         }},
        {"OpenObject with a password", [&] {
             AccessHandleCell* none = nullptr;
             EXPECT_EQ(KrvCreateObject(0, 0, "secret", handle, locked, &none), KRV_SUCCESS);
             // The create above sent a request too; clearing the list leaves only the open to be
             // compared with the row's codes.
             sent.clear();
             return OmbrKrvOpenObject(handle, locked, junk4, 1, 1, &cell2);
         },
         KRV_INVALID_PASSWORD, {proto::RPC_OPEN_OBJECT}, [&] { EXPECT_EQ(cell2, nullptr); }},
        {"ChangeStorageProfile", [&] { return OmbrKrvChangeStorageProfile(junk4, id, junk4, 2); }, KRV_SUCCESS,
         {proto::RPC_CHANGE_OBJECT_STG_GROUP},
         [&] {
             auto r = as<proto::ChangeStgGroupRequest>(sent[0].payload);
             EXPECT_EQ(r.stgGroup, 2);
             noPassword(r.password);
         }},
        {"MailObject", [&] { return OmbrKrvMailObject(handle, id, junk4, 3, junk4); }, KRV_SUCCESS,
         {proto::RPC_MAIL_OBJECT},
         [&] {
             auto r = as<proto::MailObjectRequest>(sent[0].payload);
             EXPECT_EQ(r.priority, 3);
             EXPECT_EQ(r.mailArg, 2);
             noPassword(r.password);
             EXPECT_EQ(r.clientId, handle->clientId);
         }},
        {"StageObject", [&] { return OmbrKrvStageObject(handle, id, junk4, 2, stageData); }, KRV_SUCCESS,
         {proto::RPC_STAGE_OBJECT},
         [&] {
             auto r = as<proto::StageObjectRequest>(sent[0].payload);
             EXPECT_EQ(r.priority, 2);
             noPassword(r.password);
             // The forwarding call has no parameters for these texts, so they go out empty, while
             // the mail domain comes from the platform's user settings.
             EXPECT_EQ(r.text1, "");
             EXPECT_EQ(r.text2, "");
             EXPECT_STREQ(r.mailDomain, "ACME");
             EXPECT_EQ(std::memcmp(r.data, stageData, sizeof stageData), 0);
         }},
        {"QueryStorageProfileNames", [&] { return OmbrKrvQueryStorageProfileNames(junk4, &count, &groups); }, KRV_SUCCESS,
         {recorded::kMessage | 1},
         [&] {
             EXPECT_EQ(count, 3);
             EXPECT_NE(groups, nullptr);
             // The list of names belongs to the caller, who releases it with KrvFree.
             KrvFree(groups);
         }},
        {"WaitOpenObject", [&] {
             return OmbrKrvWaitOpenObject(handle, id, junk4, 1, 2, &cell2, window, 0x11111111, 0x22222222, &abortId);
         },
         KRV_SUCCESS, {proto::RPC_WAIT_OPEN_OBJECT},
         [&] {
             auto r = as<proto::OpenObjectRequest>(sent[0].payload);
             noPassword(r.password);
             EXPECT_EQ(r.mode, 1);
             EXPECT_EQ(r.priority, 2);
             // The abort rows need a real id: the first adds 1 to it to get one that must be
             // refused without a request, the second uses it as it is.
             EXPECT_NE(abortId, 0);
         }},
        {"AbortOpen with another id", [&] { return OmbrKrvAbortOpen(junk4, static_cast<std::uint16_t>(abortId + 1)); },
         KRV_INVALID_ABORT_ID, {}, nullptr},
        {"AbortOpen", [&] { return OmbrKrvAbortOpen(junk4, abortId); }, 0, {},
         [&] {
             // The loop sends the abort, reads the answer and closes what the server opened.
             pollfd p{static_cast<int>(krv::client().connection), POLLIN, 0};
             // This waits up to 5 seconds of real time, unaffected by the virtual clock, until the
             // answer can be read from the connection. The messages are dispatched only then, so
             // the loop finds the answer waiting.
             EXPECT_EQ(::poll(&p, 1, 5000), 1) << "the server answered the open at once";
             // The limit of 20 messages keeps an open that never finishes from looping on; it then
             // fails the pendingOpen check below.
             for (int i = 0; i < 20 && krv::client().pendingOpen; ++i) {
                 plat::MSG m;
                 if (plat::GetMessage(&m, 0, 0, 0) <= 0) break;
                 plat::DispatchMessage(&m);
             }
             EXPECT_EQ(krv::client().pendingOpen, nullptr);
             // The caller's handle stays null although the server did open the object: the aborted
             // open is closed by the client and never handed out.
             EXPECT_EQ(cell2, nullptr);
         }},
        {"CloseObject of the open", [&] { return OmbrKrvCloseObject(junk4, cell, 0); }, KRV_SUCCESS,
         {proto::RPC_CLOSE_OBJECT}, nullptr},
        {"DeleteObject", [&] { return OmbrKrvDeleteObject(junk4, id, junk4); }, KRV_SUCCESS, {proto::RPC_DELETE_OBJECT},
         [&] {
             auto r = as<proto::DeleteObjectRequest>(sent[0].payload);
             EXPECT_STREQ(r.objectId, id);
             noPassword(r.password);
         }},
        {"Logoff", [&] { return OmbrKrvLogoff(handle); }, KRV_SUCCESS, {proto::RPC_CLIENT_EXIT},
         [&] { EXPECT_FALSE(krv::client().loggedOn); }},
    };
    // Must come before the loop, since the stage row expects this domain in its request.
    plat::tabrix::setMailDomain("ACME");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        sent.clear();
        EXPECT_EQ(row.call(), row.want);
        // This row's requests go out only while its check dispatches messages, after the call has
        // returned. The check therefore runs first, and the codes are compared here with the abort
        // followed by the close, not with the row's own empty list.
        if (std::string(row.name) == "AbortOpen") {
            row.check();
            EXPECT_EQ(recorded::codes(), (std::vector<std::uint16_t>{proto::RPC_ABORT_OPEN, proto::RPC_CLOSE_OBJECT}));
            continue;
        }
        EXPECT_EQ(recorded::codes(), row.codes);
        // The checks index sent[0] and sent[1] directly, so they run only when the recorded codes
        // match; with fewer requests they would read past the end of the list.
        if (row.check && recorded::codes() == row.codes) row.check();
    }
}

}  // namespace
