// The Tabrix stand-in over its file store.
#include "platform/tabrix/tabrix.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/process.h"

namespace {

namespace tx = plat::tabrix;

// Gives each test a store directory of its own with the run time started. The TempDir is a member,
// so it is still there while TearDown stops the run time and resets the state.
class Tabrix : public ::testing::Test {
protected:
    void SetUp() override {
        tx::setStoreDirectory(dir.path());
        tx::reset();
        ASSERT_EQ(plat::TabrixInit(), TABRIX_NOERROR);
    }
    void TearDown() override {
        plat::TabrixTerm();
        tx::reset();
        tx::setStoreDirectory("");
    }
    testsupport::TempDir dir;
};

TEST_F(Tabrix, CallsBeforeTheRunTimeStartsAreRefused) {
    // TearDown calls TabrixTerm once more after this, so a second call has to be harmless.
    plat::TabrixTerm();
    TabrixHandle db = 0;
    char buf[82];
    EXPECT_EQ(plat::QDBDbOpen("mail.box", &db), TABRIX_ERR_NOT_STARTED);
    EXPECT_EQ(plat::SECKFMGetUserName(buf), TABRIX_ERR_NOT_STARTED);
}

TEST_F(Tabrix, UserNameMailDomainAndEnvironment) {
    char buf[82] = {};
    // The run time is started but no name is set yet, which gives a different error from the one
    // for a run time that is not started.
    EXPECT_EQ(plat::SECKFMGetUserName(buf), TABRIX_ERR_NO_USER);
    tx::setUserName("Alice Example");
    tx::setMailDomain("ACME");
    tx::setEnvironment("MAILSERVER", "mailhub");
    tx::setEnvironment("PREFERENCES", "0x20000");
    ASSERT_EQ(plat::SECKFMGetUserName(buf), TABRIX_NOERROR);
    EXPECT_STREQ(buf, "Alice Example");
    char domain[32];
    ASSERT_EQ(plat::MailGetDomainName(domain), TABRIX_NOERROR);
    EXPECT_STREQ(domain, "ACME");
    // The lookup ignores case and the text is read as hexadecimal, so "0x20000" gives 131072. A
    // missing name gives 0, which a caller can't tell from a stored 0.
    EXPECT_EQ(plat::OSGetEnvironmentLong("preferences"), 0x20000u);
    EXPECT_EQ(plat::OSGetEnvironmentLong("MISSING"), 0u);
    char server[6];
    // "mailhub" has 7 characters and the buffer holds 6 bytes, so 5 characters and the terminator
    // fit. The answer is 1 for found, not a length, and so does not show the cut.
    EXPECT_EQ(plat::OSGetEnvironmentString("MAILSERVER", server, sizeof server), 1);
    EXPECT_STREQ(server, "mailh");  // cut to the buffer
    EXPECT_EQ(plat::OSGetEnvironmentString("NOPE", server, sizeof server), 0);
}

TEST_F(Tabrix, NotesAreSavedAndReadBackWithItemNamesWithoutCase) {
    TabrixHandle db = 0, note = 0;
    // Opening never creates a database: the same name is refused until createDatabase has run, and
    // is then found whatever its case.
    EXPECT_EQ(plat::QDBDbOpen("mail.box", &db), TABRIX_ERR_NOT_FOUND);
    tx::createDatabase("mail.box");
    ASSERT_EQ(plat::QDBDbOpen("MAIL.BOX", &db), TABRIX_NOERROR);
    ASSERT_EQ(plat::QDBNoteCreate(db, &note), TABRIX_NOERROR);
    ASSERT_EQ(plat::QDBItemSetText(note, "SendTo", "B@A and more", 3), TABRIX_NOERROR);  // the length counts
    // The length counts the line break as one character: 8 + 1 + 8 = 17.
    ASSERT_EQ(plat::QDBItemSetText(note, "Subject", "line one\nline two", 17), TABRIX_NOERROR);
    ASSERT_EQ(plat::QDBNoteUpdate(note, 1), TABRIX_NOERROR);
    ASSERT_EQ(plat::QDBNoteClose(note), TABRIX_NOERROR);
    // The handle ended with the first close, so a second close is an error and not a silent
    // success.
    EXPECT_EQ(plat::QDBNoteClose(note), TABRIX_ERR_BAD_HANDLE);
    auto notes = tx::readNotes("mail.box");
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0]["SendTo"], "B@A");
    // Saved as "Subject" and asked for as "subject": the map that readNotes returns compares its
    // keys without case.
    EXPECT_EQ(notes[0]["subject"], "line one\nline two");

    TabrixNoteId id = tx::addNote("KRVALIAS.QDB", {{"OldObjectHandle", "a/b"}, {"NewObjectHandle", "X/Y"}});
    TabrixHandle alias = 0;
    ASSERT_EQ(plat::QDBDbOpen("KRVALIAS.QDB", &alias), TABRIX_NOERROR);
    ASSERT_EQ(plat::QDBNoteOpen(alias, id, 0, &note), TABRIX_NOERROR);
    // With null for all the outputs the call only answers whether the item is there. The name
    // comes with its length, 15 characters here.
    EXPECT_EQ(plat::QDBItemInfo(note, "OldObjectHandle", 15, nullptr, nullptr, nullptr, nullptr), TABRIX_NOERROR);
    EXPECT_EQ(plat::QDBItemInfo(note, "Missing", 7, nullptr, nullptr, nullptr, nullptr), TABRIX_ERR_ITEM_NOT_FOUND);
    char text[46];
    // The lower-case h is deliberate, since item names ignore case. The answer is the length of
    // the text without its terminator.
    EXPECT_EQ(plat::QDBItemGetText(note, "OldObjecthandle", text, sizeof text), 3);
    EXPECT_STREQ(text, "a/b");
    char small[3];
    // Room for 2 characters and the terminator. The answer is the number copied, 2, and not the
    // full length of "X/Y", which is 3.
    EXPECT_EQ(plat::QDBItemGetText(note, "NewObjectHandle", small, sizeof small), 2);
    EXPECT_STREQ(small, "X/");
    EXPECT_EQ(plat::QDBNoteOpen(alias, id + 1000, 0, &note), TABRIX_ERR_NOTE_NOT_FOUND);
}

TEST_F(Tabrix, ViewsListTheirNotesIntoMemoryHandles) {
    auto n1 = tx::addNote("KRVALIAS.QDB", {{"OldObjectHandle", "a/b"}});
    auto n2 = tx::addNote("KRVALIAS.QDB", {{"OldObjectHandle", "c/d"}});
    // The middle entry carries the category flag and has no note added for it. Reading hands it
    // back in its place with the flag still set, so code that walks a view must test the flag
    // before it opens an id as a note.
    tx::addView("KRVALIAS.QDB", "Alias Names", {n1, TABRIX_NOTE_ID_CATEGORY | 5, n2});
    tx::addView("KRVALIAS.QDB", "Empty", {});
    TabrixHandle db = 0, coll = 0, buffer = 0;
    ASSERT_EQ(plat::QDBDbOpen("KRVALIAS.QDB", &db), TABRIX_NOERROR);
    TabrixNoteId view = 0;
    EXPECT_EQ(plat::QVXFindDesignNote(db, "No Such View", 0x7FFF, &view), TABRIX_ERR_NOT_FOUND);
    ASSERT_EQ(plat::QVXFindDesignNote(db, "Alias Names", 0x7FFF, &view), TABRIX_NOERROR);
    ASSERT_EQ(plat::QVXOpenCollection(db, db, view, 0, 0, &coll, nullptr, nullptr, nullptr, nullptr), TABRIX_NOERROR);
    TabrixCollectionPosition pos{0, 1};
    uint32_t count = 0;
    // One read brings all three entries. The mask asks for note ids alone, so the buffer is a
    // plain run of 32-bit ids.
    ASSERT_EQ(plat::QVXReadEntries(coll, &pos, 0, 0, TABRIX_NAVIGATE_NEXT, 0xFFFF, TABRIX_READ_MASK_NOTEID, &buffer,
                                   nullptr, nullptr, &count, nullptr),
              TABRIX_NOERROR);
    ASSERT_EQ(count, 3u);
    // The read answers a memory handle, not a pointer. The caller locks it to reach the ids, then
    // unlocks and frees it; the count of live handles falls to 0 only after that, so a caller that
    // forgets the free leaks the block.
    auto* ids = static_cast<const uint32_t*>(plat::OSLockObject(buffer));
    ASSERT_NE(ids, nullptr);
    EXPECT_EQ(ids[0], n1);
    EXPECT_EQ(ids[1], TABRIX_NOTE_ID_CATEGORY | 5);
    EXPECT_EQ(ids[2], n2);
    EXPECT_EQ(plat::OSUnlockObject(buffer), TABRIX_NOERROR);
    EXPECT_EQ(plat::OSMemFree(buffer), TABRIX_NOERROR);
    EXPECT_EQ(tx::liveMemoryHandles(), 0u);
    EXPECT_EQ(plat::QVXCloseCollection(coll), TABRIX_NOERROR);

    ASSERT_EQ(plat::QVXFindDesignNote(db, "Empty", 0x7FFF, &view), TABRIX_NOERROR);
    ASSERT_EQ(plat::QVXOpenCollection(db, db, view, 0, 0, &coll, nullptr, nullptr, nullptr, nullptr), TABRIX_NOERROR);
    ASSERT_EQ(plat::QVXReadEntries(coll, &pos, 0, 0, 1, 0xFFFF, 1, &buffer, nullptr, nullptr, &count, nullptr),
              TABRIX_NOERROR);
    // Both variables still held values from the first read, so the zeros were written by this
    // call. An empty view is a success without a buffer: there is nothing to lock or free.
    EXPECT_EQ(buffer, 0);
    EXPECT_EQ(count, 0u);
}

TEST_F(Tabrix, NetworkPathsAndNamesStayInsideTheStore) {
    char path[82];
    ASSERT_EQ(plat::OSPathNetConstruct(nullptr, "mailhub", "mail.box", path), TABRIX_NOERROR);
    EXPECT_STREQ(path, "mailhub!!mail.box");
    tx::createDatabase(path);
    tx::createDatabase("../../outside");
    TabrixHandle local = 0, remote = 0;
    // The database was created under the name with the server in it. The bare file name is a
    // different database and is not found.
    EXPECT_EQ(plat::QDBDbOpen("mail.box", &local), TABRIX_ERR_NOT_FOUND);
    EXPECT_EQ(plat::QDBDbOpen(path, &remote), TABRIX_NOERROR);
    // rfind with position 0 can match only at the start, so this asks whether each path begins
    // with the store directory.
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path()))
        EXPECT_EQ(e.path().string().rfind(dir.path(), 0), 0u);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(dir.path()) / ".." / "outside"));
}

TEST_F(Tabrix, CallLogAndInjectedFailures) {
    // Nothing is kept until a test asks: SetUp's TabrixInit left no trace.
    EXPECT_TRUE(tx::callLog().empty());
    EXPECT_FALSE(std::filesystem::exists(dir.file("calls.log")));
    tx::recordCalls(true);
    tx::createDatabase("mail.box");
    // Empties the log so that the sizes and indexes below count the three opens alone.
    tx::clearCallLog();
    // The last argument picks the call that fails: the second open gets 0x0999, while the first
    // and third go through.
    tx::injectFailure("QDBDbOpen", 0x0999, 2);
    TabrixHandle db = 0;
    EXPECT_EQ(plat::QDBDbOpen("mail.box", &db), TABRIX_NOERROR);
    EXPECT_EQ(plat::QDBDbOpen("mail.box", &db), 0x0999);
    EXPECT_EQ(plat::QDBDbOpen("mail.box", &db), TABRIX_NOERROR);
    ASSERT_EQ(tx::callLog().size(), 3u);
    // Index 1 is the failed second call. The log writes the status in decimal: 0x0999 is 9 * 256 +
    // 9 * 16 + 9 = 2457.
    EXPECT_EQ(tx::callLog()[1], "QDBDbOpen(\"mail.box\") = 2457");
    tx::injectFailure("OSLockObject", 1);
    EXPECT_EQ(plat::OSLockObject(1), nullptr);
    EXPECT_NE(testsupport::readFile(dir.file("calls.log")).find("QDBDbOpen(\"mail.box\") = 0\n"), std::string::npos);
    tx::recordCalls(false);
    // Both copies of the log, in memory and on disk, are kept before the hundred calls. Equal
    // copies afterwards show that switching the recording off stops both.
    const std::size_t kept = tx::callLog().size();
    const std::string file = testsupport::readFile(dir.file("calls.log"));
    for (int i = 0; i < 100; ++i) plat::QDBDbOpen("mail.box", &db);
    EXPECT_EQ(tx::callLog().size(), kept);
    EXPECT_EQ(testsupport::readFile(dir.file("calls.log")), file);
}

}  // namespace
