// QRBAPI loaded by name as the KRV client loads it: 24 entry points bound by their upper-case
// names at their ordinals, each handing its call to the Tabrix stand-in and its result back.
#include <gtest/gtest.h>

#include <functional>

#include "platform/kernel/module.h"
#include "platform/tabrix/tabrix.h"
#include "qrbapi.h"
#include "tests/support/process.h"

namespace {

namespace tx = plat::tabrix;

struct Entry {
    const char* exportName;
    std::uint16_t ordinal;
    const char* tabrixName;
};

const Entry kEntries[] = {
    {"QRBMAILGETDOMAINNAME", 2, "MailGetDomainName"},       {"QRBQVXCLOSECOLLECTION", 3, "QVXCloseCollection"},
    {"QRBQVXFINDDESIGNNOTE", 4, "QVXFindDesignNote"},       {"QRBQVXOPENCOLLECTION", 5, "QVXOpenCollection"},
    {"QRBQVXREADENTRIES", 6, "QVXReadEntries"},             {"QRBTABRIXINIT", 7, "TabrixInit"},
    {"QRBTABRIXTERM", 8, "TabrixTerm"},                     {"QRBQDBDBCLOSE", 9, "QDBDbClose"},
    {"QRBQDBDBINFOGET", 10, "QDBDbInfoGet"},                {"QRBQDBDBOPEN", 11, "QDBDbOpen"},
    {"QRBQDBITEMGETTEXT", 12, "QDBItemGetText"},            {"QRBQDBITEMINFO", 13, "QDBItemInfo"},
    {"QRBQDBITEMSETTEXT", 14, "QDBItemSetText"},            {"QRBQDBNOTECLOSE", 15, "QDBNoteClose"},
    {"QRBQDBNOTECREATE", 16, "QDBNoteCreate"},              {"QRBQDBNOTEOPEN", 17, "QDBNoteOpen"},
    {"QRBQDBNOTEUPDATE", 20, "QDBNoteUpdate"},              {"QRBOSGETENVIRONMENTLONG", 21, "OSGetEnvironmentLong"},
    {"QRBOSGETENVIRONMENTSTRING", 22, "OSGetEnvironmentString"}, {"QRBOSLOCKOBJECT", 23, "OSLockObject"},
    {"QRBOSMEMFREE", 24, "OSMemFree"},                      {"QRBOSPATHNETCONSTRUCT", 25, "OSPathNetConstruct"},
    {"QRBOSUNLOCKOBJECT", 26, "OSUnlockObject"},            {"QRBSECKFMGETUSERNAME", 27, "SECKFMGetUserName"},
};

class Qrbapi : public ::testing::Test {
protected:
    void SetUp() override {
        tx::setStoreDirectory(dir.path());
        tx::reset();
        lib = plat::LoadLibrary("c:\\tabrix\\QRBAPI.DLL");
        // By the 16-bit Windows convention a result below 32 is an error code, not a handle. A
        // failed ASSERT in SetUp keeps the test body from running.
        ASSERT_GE(lib, 32);
    }
    void TearDown() override {
        plat::FreeLibrary(lib);
        tx::reset();
        tx::setStoreDirectory("");
    }
    // The signature comes from the header by decltype, which does not evaluate the name, while the
    // address comes from the loaded library. A name that is not found gives null, which must not
    // be called.
    template <typename Fn>
    Fn* bound(const char* name) {
        return reinterpret_cast<Fn*>(plat::GetProcAddress(lib, name));
    }
    // Calls one entry point through its bound address with harmless arguments; answers the
    // result widened to 32 bits (a pointer result: 0 for null, else 1).
    std::uint32_t invoke(const char* name) {
        char buf[128] = {};
        TabrixHandle h = 0;
        TabrixNoteId id = 0;
        uint32_t n = 0;
        TabrixCollectionPosition pos{0, 1};
        std::string e = name;
        if (e == "QRBMAILGETDOMAINNAME") return bound<decltype(QRBMailGetDomainName)>(name)(buf);
        // The handle 1 here and below is made up. That suits the caller, which injects a failure
        // first and checks for its code rather than for any effect.
        if (e == "QRBQVXCLOSECOLLECTION") return bound<decltype(QRBQVXCloseCollection)>(name)(1);
        if (e == "QRBQVXFINDDESIGNNOTE") return bound<decltype(QRBQVXFindDesignNote)>(name)(1, "Alias Names", 0x7FFF, &id);
        if (e == "QRBQVXOPENCOLLECTION")
            return bound<decltype(QRBQVXOpenCollection)>(name)(1, 1, 1, 0, 0, &h, nullptr, nullptr, nullptr, nullptr);
        if (e == "QRBQVXREADENTRIES")
            return bound<decltype(QRBQVXReadEntries)>(name)(1, &pos, 0, 0, 1, 0xFFFF, 1, &h, nullptr, nullptr, &n, nullptr);
        if (e == "QRBTABRIXINIT") return bound<decltype(QRBTabrixInit)>(name)();
        if (e == "QRBTABRIXTERM") return bound<decltype(QRBTabrixTerm)>(name)();
        if (e == "QRBQDBDBCLOSE") return bound<decltype(QRBQDBDbClose)>(name)(1);
        if (e == "QRBQDBDBINFOGET") return bound<decltype(QRBQDBDbInfoGet)>(name)(1, buf);
        if (e == "QRBQDBDBOPEN") return bound<decltype(QRBQDBDbOpen)>(name)("mail.box", &h);
        if (e == "QRBQDBITEMGETTEXT") return bound<decltype(QRBQDBItemGetText)>(name)(1, "Subject", buf, 46);
        if (e == "QRBQDBITEMINFO") return bound<decltype(QRBQDBItemInfo)>(name)(1, "Subject", 7, nullptr, nullptr, nullptr, nullptr);
        if (e == "QRBQDBITEMSETTEXT") return bound<decltype(QRBQDBItemSetText)>(name)(1, "Subject", "s", 1);
        if (e == "QRBQDBNOTECLOSE") return bound<decltype(QRBQDBNoteClose)>(name)(1);
        if (e == "QRBQDBNOTECREATE") return bound<decltype(QRBQDBNoteCreate)>(name)(1, &h);
        if (e == "QRBQDBNOTEOPEN") return bound<decltype(QRBQDBNoteOpen)>(name)(1, 0x100, 0, &h);
        if (e == "QRBQDBNOTEUPDATE") return bound<decltype(QRBQDBNoteUpdate)>(name)(1, 1);
        if (e == "QRBOSGETENVIRONMENTLONG") return bound<decltype(QRBOSGetEnvironmentLong)>(name)("PREFERENCES");
        if (e == "QRBOSGETENVIRONMENTSTRING") return bound<decltype(QRBOSGetEnvironmentString)>(name)("MAILSERVER", buf, 80);
        if (e == "QRBOSLOCKOBJECT") return bound<decltype(QRBOSLockObject)>(name)(1) ? 1 : 0;
        if (e == "QRBOSMEMFREE") return bound<decltype(QRBOSMemFree)>(name)(1);
        if (e == "QRBOSPATHNETCONSTRUCT") return bound<decltype(QRBOSPathNetConstruct)>(name)(nullptr, "hub", "mail.box", buf);
        if (e == "QRBOSUNLOCKOBJECT") return bound<decltype(QRBOSUnlockObject)>(name)(1);
        if (e == "QRBSECKFMGETUSERNAME") return bound<decltype(QRBSECKFMGetUserName)>(name)(buf);
        // Reached when a row of kEntries has no branch above, so that a forgotten one is not
        // mistaken for a call that answered 0.
        ADD_FAILURE() << "no call for " << name;
        return 0;
    }

    testsupport::TempDir dir;
    plat::HINSTANCE lib = 0;
};

TEST_F(Qrbapi, TwentyFourEntryPointsByNameAndOrdinal) {
    ASSERT_EQ(std::size(kEntries), std::size_t{QRB_FUNCTION_COUNT});
    for (const auto& e : kEntries) {
        SCOPED_TRACE(e.exportName);
        auto byName = plat::GetProcAddress(lib, e.exportName);
        ASSERT_NE(byName, nullptr);
        // Both lookups must meet at one address; an ordinal shifted by one, such as 12 leading to
        // QRBQDBITEMINFO, fails here.
        EXPECT_EQ(byName, plat::GetProcAddressByOrdinal(lib, e.ordinal));
    }
    // 18 and 19 are holes in the numbering; closing them up would move the eight ordinals from 20
    // on.
    EXPECT_EQ(plat::GetProcAddressByOrdinal(lib, 18), nullptr);
    EXPECT_EQ(plat::GetProcAddressByOrdinal(lib, 19), nullptr);
    // Ordinal 1 stands outside kEntries and its count of 24; it is the Windows exit procedure,
    // which answers 1 for success.
    auto wep = reinterpret_cast<int16_t (*)(int16_t)>(plat::GetProcAddressByOrdinal(lib, 1));
    ASSERT_NE(wep, nullptr);
    EXPECT_EQ(wep(0), 1);
}

TEST_F(Qrbapi, EveryCallReachesTabrixAndAnInjectedFailureComesBack) {
    tx::recordCalls(true);
    plat::TabrixInit();
    for (const auto& e : kEntries) {
        SCOPED_TRACE(e.exportName);
        // Emptied for each row, so that the size check below counts this row's call alone, without
        // the TabrixInit above.
        tx::clearCallLog();
        tx::injectFailure(e.tabrixName, 0x4242);
        std::uint32_t got = invoke(e.exportName);
        std::string name = e.tabrixName;
        // A failed lock can only answer a null pointer, which invoke() turns into 0. 0x4242 has
        // its top bit clear, so it widens to the same value from a signed or an unsigned 16-bit
        // result.
        EXPECT_EQ(got, name == "OSLockObject" ? 0u : 0x4242u);
        ASSERT_EQ(tx::callLog().size(), 1u);
        // rfind at position 0 tests for a prefix, and the bracket ends the name, so a longer name
        // with the same start does not match.
        EXPECT_EQ(tx::callLog()[0].rfind(name + "(", 0), 0u) << tx::callLog()[0];
    }
}

TEST_F(Qrbapi, ArgumentsAndResultsPassUnchanged) {
    tx::recordCalls(true);
    tx::setUserName("alice");
    tx::setMailDomain("ACME");
    // This is the name OSPathNetConstruct has to build from hub and mail.box. The path is not
    // compared itself, but the open and the final readNotes depend on it.
    tx::createDatabase("hub!!mail.box");
    ASSERT_EQ(bound<decltype(QRBTabrixInit)>("QRBTABRIXINIT")(), TABRIX_NOERROR);
    char user[82], domain[32], path[82];
    ASSERT_EQ(bound<decltype(QRBSECKFMGetUserName)>("QRBSECKFMGETUSERNAME")(user), TABRIX_NOERROR);
    EXPECT_STREQ(user, "alice");
    ASSERT_EQ(bound<decltype(QRBMailGetDomainName)>("QRBMAILGETDOMAINNAME")(domain), TABRIX_NOERROR);
    EXPECT_STREQ(domain, "ACME");
    ASSERT_EQ(bound<decltype(QRBOSPathNetConstruct)>("QRBOSPATHNETCONSTRUCT")(nullptr, "hub", "mail.box", path), 0);
    TabrixHandle db = 0, note = 0;
    ASSERT_EQ(bound<decltype(QRBQDBDbOpen)>("QRBQDBDBOPEN")(path, &db), TABRIX_NOERROR);
    ASSERT_EQ(bound<decltype(QRBQDBNoteCreate)>("QRBQDBNOTECREATE")(db, &note), TABRIX_NOERROR);
    // 32 is the text's length without its terminator: 21 + 6 + 2 + 1 + 2, field by field with the
    // commas.
    ASSERT_EQ(bound<decltype(QRBQDBItemSetText)>("QRBQDBITEMSETTEXT")(note, "Subject", "Stage Object Request,A/B/C,1,,2,", 32), 0);
    ASSERT_EQ(bound<decltype(QRBQDBNoteUpdate)>("QRBQDBNOTEUPDATE")(note, 1), TABRIX_NOERROR);
    EXPECT_EQ(tx::callLog().back(), "QDBNoteUpdate(" + std::to_string(note) + ", 1) = 0");
    ASSERT_EQ(bound<decltype(QRBQDBNoteClose)>("QRBQDBNOTECLOSE")(note), TABRIX_NOERROR);
    EXPECT_EQ(bound<decltype(QRBQDBNoteClose)>("QRBQDBNOTECLOSE")(note), TABRIX_ERR_BAD_HANDLE);  // Tabrix's answer
    // Read from the store after the note is closed, so the item must have been saved and not just
    // held in the open note.
    auto notes = tx::readNotes("hub!!mail.box");
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0]["Subject"], "Stage Object Request,A/B/C,1,,2,");
    ASSERT_EQ(bound<decltype(QRBTabrixTerm)>("QRBTABRIXTERM")(), TABRIX_NOERROR);
}

}  // namespace
