// Staging by Tabrix mail while nobody is logged on, over the groupware stand-in: where the note
// goes and what it says for each alias and mailbox setting, and what each failing groupware call
// answers and logs. Every path ends with the bridge released and nothing of the groupware held.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "krvapi.h"
#include "platform/kernel/module.h"
#include "platform/tabrix/tabrix.h"
#include "storage/client/client_state.h"
#include "storage/client/net_state.h"
#include "tests/support/process.h"

namespace {

namespace tx = plat::tabrix;
using Items = tx::Items;

// The part before "!!" must agree with the MAILSERVER value in SetUp, because the client builds
// the path of the server's mailbox from that setting.
constexpr const char* kServerBox = "hub!!mail.box";
constexpr const char* kLocalBox = "mail.box";
// SetUp does not create this database. A case that never calls addAliases therefore runs without
// one, which is different from having one with an empty view.
constexpr const char* kAliasDb = "KRVALIAS.QDB";

// Runs each case in its own temporary directory, since the client log is written to the current
// directory. Table tests call TearDown and SetUp themselves between rows, so both must work
// repeatedly on the same fixture object and the same dir.
class Staging : public ::testing::Test {
protected:
    void SetUp() override {
        // Saved before the change of directory; TearDown needs it to get back.
        ASSERT_NE(getcwd(oldCwd_, sizeof oldCwd_), nullptr);
        ASSERT_EQ(chdir(dir.path().c_str()), 0);
        // Each case starts from an empty store and log.
        std::filesystem::remove_all(dir.file("tabrix"));
        std::filesystem::remove(dir.file("krvclint.log"));
        setenv("KRVLOG", "y", 1);
        // Follows each change of KRVLOG, here and in TearDown, so that a setting remembered from
        // an earlier case does not decide whether this one logs.
        krv::resetClientLogEnvironment();
        tx::setStoreDirectory(dir.file("tabrix"));
        tx::reset();
        tx::recordCalls(true);  // the cases read which groupware calls were made
        tx::setUserName("tester");
        tx::setEnvironment("MAILSERVER", "hub");
        // Both mailboxes exist beforehand, so a note in the wrong one is found by reading it.
        tx::createDatabase(kLocalBox);
        tx::createDatabase(kServerBox);
        // A precondition of the whole suite: the mail route under test is the one for a client
        // that is not logged on.
        ASSERT_FALSE(krv::client().loggedOn);
    }
    void TearDown() override {
        unsetenv("KRVLOG");
        krv::resetClientLogEnvironment();
        tx::reset();
        tx::setStoreDirectory("");
        // The process leaves the temporary directory before the fixture, and dir with it, is
        // destroyed.
        ASSERT_EQ(chdir(oldCwd_), 0);
    }

    // Alias notes listed in the view "Alias Names", with extra ids placed first.
    static void addAliases(const std::vector<Items>& notes, std::vector<TabrixNoteId> ids = {}) {
        // The ids passed in stay in front and the new notes follow in the order given, which is
        // the order of entries in the view. With no notes and no ids the view is still made, but
        // empty.
        for (const auto& n : notes) ids.push_back(tx::addNote(kAliasDb, n));
        tx::addView(kAliasDb, "Alias Names", ids);
    }
    // krvclint.log as "code, text" lines, the date and time taken off.
    std::vector<std::string> logLines() const {
        std::vector<std::string> out;
        std::string text = testsupport::readFile(dir.file("krvclint.log"));
        for (std::size_t at = 0; at < text.size();) {
            std::size_t end = text.find('\n', at);
            // For a last line without a newline, end is npos; the length is then far too large,
            // and substr stops at the end of the text.
            std::string line = text.substr(at, end - at);
            // The timestamp holds no comma, so the first one ends it. Later commas belong to the
            // code and the message.
            std::size_t comma = line.find(", ");
            // "MM/DD/YYYY HH:MM:SS:HH" is 22 characters.
            EXPECT_EQ(comma, 22u) << line;
            // A line without a separator is kept whole, so a malformed entry shows up in the
            // comparison instead of vanishing.
            out.push_back(comma == std::string::npos ? line : line.substr(comma + 2));
            at = end == std::string::npos ? text.size() : end + 1;
        }
        return out;
    }
    // The bridge released, the groupware's start and end balanced, no memory handle held.
    static void expectReleased(bool memoryFreed = true) {
        // The bridge flag and the module handle are separate pieces of client state, and both must
        // be back at rest, after a refusal or failure as much as after success.
        EXPECT_FALSE(krv::client().bridgeUp);
        EXPECT_EQ(krv::client().qrbModule, 0);
        int starts = 0, ends = 0;
        for (const auto& line : tx::callLog()) {
            // Only a successful start counts, because a failed one must not be paired with an end.
            if (line == "TabrixInit() = 0") ++starts;
            // Matches the beginning of the line only, so an end counts whatever it returned,
            // including the case where TabrixTerm itself fails.
            if (line.rfind("TabrixTerm()", 0) == 0) ++ends;
        }
        EXPECT_EQ(starts, ends);
        if (memoryFreed) {
            EXPECT_EQ(tx::liveMemoryHandles(), 0u);
        }
    }

    testsupport::TempDir dir;

private:
    char oldCwd_[4096] = {};
};

// The default rest stands for priority 2, an empty password and mail argument 5, each followed by
// a comma.
std::string subject(const std::string& id, const std::string& rest = "2,,5,") {
    return "Stage Object Request," + id + "," + rest;
}

// The first two parts of the id choose the recipient: A/B/C gives B@A, and an alias from A/B to
// X/Y gives Y@X. The third part plays no role in the address, but the subject carries the id in
// full. Without an alias database or a matching alias the id's own parts are used, whereas an
// empty view makes the call fail.
TEST_F(Staging, NotesGoWhereTheAliasesAndTheMailboxSettingSay) {
    // 30 + 1 + 20 + 1 + 11 = 63 characters, the longest id shown to be accepted; one of 64 is
    // refused in the argument test.
    const std::string id63 = std::string(30, 'L') + "/" + std::string(20, 'M') + "/" + std::string(11, 'r');
    ASSERT_EQ(id63.size(), 63u);
    struct Case {
        const char* name;
        std::string id;
        std::function<void()> setup;
        const char* box;  // null: no note anywhere
        std::string address;
        // The number in front is the code logged. When translation fails, the second line carries
        // 2 for an id that cannot be parsed and 1 for trouble with the alias database.
        std::vector<std::string> log;
        std::string password = "";
    } cases[] = {
        {"no alias database", "A/B/C", [] {}, kServerBox, "B@A", {}},
        {"an alias matched without regard to case", "A/B/C",
         [] { addAliases({{{"OldObjectHandle", "a/b"}, {"NewObjectHandle", "X/Y"}}}); }, kServerBox, "Y@X", {}},
        {"an alias that does not match", "A/B/C",
         [] { addAliases({{{"OldObjectHandle", "Q/R"}, {"NewObjectHandle", "X/Y"}}}); }, kServerBox, "B@A", {}},
        {"a note lacking an item is passed over", "A/B/C",
         [] {
             // The first note matches but has no new handle, so it costs a log line and the search
             // goes on. The second supplies p/q, which becomes Q@P: the address is in upper case.
             addAliases({{{"OldObjectHandle", "A/B"}}, {{"OldObjectHandle", "A/B"}, {"NewObjectHandle", "p/q"}}});
         },
         kServerBox, "Q@P", {"0, Process Entry - did not find a field a DB Entry"}},
        {"a category entry of the view is skipped", "A/B/C",
         [] {
             // The category id comes first in the view and must be passed over without a log line.
             // The item names in lower case also show that they are found regardless of case.
             addAliases({{{"oldobjecthandle", "A/B"}, {"newobjecthandle", "X/Y"}}}, {TABRIX_NOTE_ID_CATEGORY | 1u});
         },
         kServerBox, "Y@X", {}},
        {"an empty view", "A/B/C", [] { addAliases({}); }, nullptr, "",
         {"0, Convert Link - No entires in KRV Name Address DB", "1, DoStageObject - Could not translate handle"}},
        {"an id without a slash", "ABC", [] {}, nullptr, "",
         {"0, Convert Link - Could not parse handle", "2, DoStageObject - Could not translate handle"}},
        {"an id whose prefix has no slash", "A/B", [] {}, nullptr, "",
         {"0, Convert Link - Could not parse handle", "2, DoStageObject - Could not translate handle"}},
        {"an id of 63 characters", id63, [] {}, kServerBox, std::string(20, 'M') + "@" + std::string(30, 'L'), {}},
        {"mail held locally", "A/B/C", [] { tx::setEnvironment("PREFERENCES", "0x20000"); }, kLocalBox, "B@A", {}},
        {"mail not held locally", "A/B/C", [] { tx::setEnvironment("PREFERENCES", "0x10000"); }, kServerBox, "B@A", {}},
        {"a password", "A/B/C", [] {}, kServerBox, "B@A", {}, "secret"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The framework runs SetUp and TearDown once per test, not per row. Starting with TearDown
        // ends the previous SetUp, and the framework's own TearDown later ends the last one.
        TearDown();
        SetUp();
        // Set before the row's setup, so that the rows about the mailbox setting can replace it.
        tx::setEnvironment("PREFERENCES", "0x10000");
        c.setup();
        EXPECT_EQ(KrvMailObject(c.id.c_str(), c.password.c_str(), 2, nullptr, 5),
                  c.box ? KRV_SUCCESS : KRV_MAIL_NOTIFY_FAILED);
        // Both boxes are read, so a note in the wrong box, or a copy in each, fails the row.
        for (const char* box : {kServerBox, kLocalBox}) {
            auto notes = tx::readNotes(box);
            // The null test must come first, as a std::string cannot be built from a null pointer.
            // The string also makes this a comparison of text instead of addresses.
            if (!c.box || box != std::string(c.box)) {
                EXPECT_TRUE(notes.empty()) << box;
                continue;
            }
            ASSERT_EQ(notes.size(), 1u) << box;
            Items want{{"SendTo", c.address},
                       {"Recipients", c.address},
                       {"From", "tester"},
                       {"Subject", subject(c.id, "2," + c.password + ",5,")}};
            // Compares the whole note, so an item beyond these four fails as well.
            EXPECT_EQ(notes[0], want);
        }
        EXPECT_EQ(logLines(), c.log);
        expectReleased();
        // What no log line may hold.
        if (!c.password.empty()) {
            // Only for a non-empty password: a search for an empty string succeeds at position 0,
            // and the check could then never hold. The password does belong in the subject of the
            // note.
            EXPECT_EQ(testsupport::readFile(dir.file("krvclint.log")).find(c.password), std::string::npos);
        }
    }
}

TEST_F(Staging, TheSubjectCarriesPriorityAndTheMailArgumentSigned) {
    tx::setEnvironment("PREFERENCES", "0x10000");
    EXPECT_EQ(KrvMailObject("A/B/C", "", 1, nullptr, -2), KRV_SUCCESS);
    auto notes = tx::readNotes(kServerBox);
    ASSERT_EQ(notes.size(), 1u);
    // The mail argument appears as -2, not as a large unsigned number, and the empty password
    // leaves two commas side by side.
    EXPECT_EQ(notes[0]["Subject"], "Stage Object Request,A/B/C,1,,-2,");
}

// Even a null id gets as far as a successful TabrixInit before it is refused, so each refusal has
// a start to balance. The 64-character id is one longer than the longest accepted above.
TEST_F(Staging, ArgumentsAreCheckedAfterTheBridgeStartsAndItIsReleasedAfterARefusal) {
    struct Case {
        const char* name;
        const char* id;
        const char* password;
        std::uint8_t priority;
        std::uint16_t want;
    } cases[] = {
        {"null id", nullptr, "", 1, KRV_INVALID_OBJECT_HANDLE},
        {"empty id", "", "", 1, KRV_INVALID_OBJECT_HANDLE},
        {"id of 64 characters", "A/B/CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC", "", 1,
         KRV_INVALID_OBJECT_HANDLE},
        {"null password", "A/B/C", nullptr, 1, KRV_INVALID_PASSWORD},
        {"password of 13 characters", "A/B/C", "1234567890123", 1, KRV_INVALID_PASSWORD},
        {"priority 0", "A/B/C", "", 0, KRV_INVALID_PRIORITY},
        {"priority 4", "A/B/C", "", 4, KRV_INVALID_PRIORITY},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the record per row, so that front() and the count of starts and ends concern
        // this call alone.
        tx::clearCallLog();
        EXPECT_EQ(KrvMailObject(c.id, c.password, c.priority, nullptr, 0), c.want);
        ASSERT_FALSE(tx::callLog().empty());
        EXPECT_EQ(tx::callLog().front(), "TabrixInit() = 0");
        expectReleased();
    }
    // Checked once after the loop, which is enough for all rows: refusals leave no note and no log
    // line, so nothing has to be cleaned between them.
    EXPECT_TRUE(tx::readNotes(kServerBox).empty());
    EXPECT_TRUE(logLines().empty());
}

// Where a failure happens decides its effect. Trouble with a single alias note falls back to the
// id's own address, B@A, and trouble reading the view stops the call without a note. Once the note
// is saved, failures in closing, freeing or ending are at most logged and the answer stays
// KRV_SUCCESS.
TEST_F(Staging, EachFailingGroupwareCallAnswersAsItShould) {
    struct Case {
        const char* call;
        // What the failing call returns. For OSLockObject and the two OSGetEnvironment calls 0 is
        // the failure; for the others it is a nonzero status.
        std::uint32_t result;
        // Which call of that name fails, counted from 1. The first QDBDbOpen is for the alias
        // database and the second for the mailbox, and the closes follow the same order. The four
        // QDBItemSetText calls write SendTo, Recipients, From and Subject.
        int nth;
        // Independent of box: without a user name the call answers KRV_MAIL_NOTIFY_FAILED although
        // the note has been delivered.
        std::uint16_t want;
        const char* box;       // where the note is, null for none
        const char* address;   // its address
        std::vector<std::string> log;
    } cases[] = {
        {"TabrixInit", 1, 1, KRV_NOT_LOGGED_ON, nullptr, "", {}},
        {"SECKFMGetUserName", TABRIX_ERR_NO_USER, 1, KRV_MAIL_NOTIFY_FAILED, kLocalBox, "Y@X", {}},
        {"OSGetEnvironmentLong", 0, 1, KRV_SUCCESS, kServerBox, "Y@X",
         {"0, DoStageObject - Could not get state of mail hold flag"}},
        {"QDBNoteOpen", 1, 1, KRV_SUCCESS, kLocalBox, "B@A", {"0, Process Entry - Could not open note"}},
        {"QDBItemInfo", TABRIX_ERR_ITEM_NOT_FOUND, 1, KRV_SUCCESS, kLocalBox, "B@A",
         {"0, Process Entry - did not find a field a DB Entry"}},
        {"QDBNoteClose", 1, 1, KRV_SUCCESS, kLocalBox, "B@A", {"0, Process Entry - Could not close note"}},
        {"QDBNoteClose", 1, 2, KRV_SUCCESS, kLocalBox, "Y@X", {"0, DoStageObject - Could not close mail note"}},
        {"QDBDbClose", 1, 2, KRV_SUCCESS, kLocalBox, "Y@X", {"0, DoStageObject - Could not close mail database"}},
        {"OSUnlockObject", 1, 1, KRV_SUCCESS, kLocalBox, "Y@X", {}},
        {"OSMemFree", 1, 1, KRV_SUCCESS, kLocalBox, "Y@X", {}},
        {"TabrixTerm", 1, 1, KRV_SUCCESS, kLocalBox, "Y@X", {}},
        {"OSLockObject", 0, 1, KRV_MAIL_NOTIFY_FAILED, nullptr, "",
         {"0, Convert Link - Could not lock search buffer", "1, DoStageObject - Could not translate handle"}},
        {"QDBDbOpen", 1, 1, KRV_SUCCESS, kLocalBox, "B@A", {}},  // no alias database: no failure
        {"QDBDbOpen", 1, 2, KRV_MAIL_NOTIFY_FAILED, nullptr, "", {"0, DoStageObject - Could not open local mailbox"}},
        {"QVXFindDesignNote", 1, 1, KRV_MAIL_NOTIFY_FAILED, nullptr, "",
         {"0, Convert Link - Could not get note ID", "1, DoStageObject - Could not translate handle"}},
        {"QVXOpenCollection", 1, 1, KRV_MAIL_NOTIFY_FAILED, nullptr, "",
         {"0, Convert Link - Could not get collection", "1, DoStageObject - Could not translate handle"}},
        {"QVXReadEntries", 1, 1, KRV_MAIL_NOTIFY_FAILED, nullptr, "",
         {"0, Convert Link - Could not get search buffer", "1, DoStageObject - Could not translate handle"}},
        {"QVXCloseCollection", 1, 1, KRV_MAIL_NOTIFY_FAILED, nullptr, "",
         {"0, Convert Link - Could not close collection", "1, DoStageObject - Could not translate handle"}},
        {"QDBDbClose", 1, 1, KRV_MAIL_NOTIFY_FAILED, nullptr, "",
         {"0, Convert Link - Could not close DB", "1, DoStageObject - Could not translate handle"}},
        {"OSGetEnvironmentString", 0, 1, KRV_MAIL_NOTIFY_FAILED, nullptr, "",
         {"0, DoStageObject - Could not get name of mail server"}},
        {"OSPathNetConstruct", 1, 1, KRV_MAIL_NOTIFY_FAILED, nullptr, "",
         {"0, DoStageObject - Could not create name of server based mailbox"}},
        {"QDBNoteCreate", 1, 1, KRV_MAIL_NOTIFY_FAILED, nullptr, "", {"0, DoStageObject - Could not create mail note"}},
        {"QDBItemSetText", 1, 1, KRV_MAIL_NOTIFY_FAILED, nullptr, "",
         {"0, AddressNote - Could not set send to field", "0, DoStageObject - Could not address mail note"}},
        {"QDBItemSetText", 1, 2, KRV_MAIL_NOTIFY_FAILED, nullptr, "",
         {"0, AddressNote - Could not set recipient field", "0, DoStageObject - Could not address mail note"}},
        {"QDBItemSetText", 1, 3, KRV_MAIL_NOTIFY_FAILED, nullptr, "",
         {"0, AddressNote - Could not set from field", "0, DoStageObject - Could not address mail note"}},
        {"QDBItemSetText", 1, 4, KRV_MAIL_NOTIFY_FAILED, nullptr, "",
         {"0, AddressNote - Could not set subject field", "0, DoStageObject - Could not address mail note"}},
        {"QDBNoteUpdate", 1, 1, KRV_MAIL_NOTIFY_FAILED, nullptr, "", {"0, DoStageObject - Could not save mail note"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.call) + " #" + std::to_string(c.nth));
        TearDown();
        SetUp();
        // Mail is held locally here, so a note in the server's box shows that the setting could
        // not be read. The server's name and path are still worked out first, which is why their
        // failure stops the call even in this mode.
        tx::setEnvironment("PREFERENCES", "0x20000");
        // The alias makes the address telling: Y@X means that it was applied, B@A that the client
        // fell back to the id.
        addAliases({{{"OldObjectHandle", "A/B"}, {"NewObjectHandle", "X/Y"}}});
        // Armed last, so that the failure meets the client's calls and not the preparation of the
        // case.
        tx::injectFailure(c.call, c.result, c.nth);
        EXPECT_EQ(KrvMailObject("A/B/C", "", 2, nullptr, 5), c.want);
        for (const char* box : {kServerBox, kLocalBox}) {
            auto notes = tx::readNotes(box);
            if (!c.box || box != std::string(c.box)) {
                EXPECT_TRUE(notes.empty()) << box;
                continue;
            }
            ASSERT_EQ(notes.size(), 1u) << box;
            EXPECT_EQ(notes[0]["SendTo"], c.address);
            EXPECT_EQ(notes[0]["Recipients"], c.address);
            // Without a user name the note still goes, from nobody.
            EXPECT_EQ(notes[0]["From"], std::string(c.call) == "SECKFMGetUserName" ? "" : "tester");
            EXPECT_EQ(notes[0]["Subject"], subject("A/B/C"));
        }
        EXPECT_EQ(logLines(), c.log);
        // A real groupware that failed to free would hold the handle too.
        expectReleased(std::string(c.call) != "OSMemFree");
    }
}

// A missing library and a failing TabrixInit give the same answer, KRV_NOT_LOGGED_ON, and neither
// writes to the log.
TEST_F(Staging, WithoutTheBridgeLibraryNobodyIsLoggedOn) {
    const std::string oldDir = plat::libraryDirectory();
    plat::setLibraryDirectory(dir.file("nowhere"));
    EXPECT_EQ(KrvMailObject("A/B/C", "", 2, nullptr, 5), KRV_NOT_LOGGED_ON);
    // The directory is a process-wide setting, so it is put back before the checks and later tests
    // can load the bridge again.
    plat::setLibraryDirectory(oldDir);
    // No groupware call was made at all, so the balance in expectReleased holds as 0 starts and 0
    // ends.
    EXPECT_TRUE(tx::callLog().empty());
    expectReleased();
    EXPECT_TRUE(logLines().empty());
}

}  // namespace
