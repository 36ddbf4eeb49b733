/*
 * Sends a stage request as a mail note. stageByMail fetches the user name and hands over to
 * DoStageObject, which turns the object id into a mail address, picks the local or the server
 * mailbox, and creates, fills and saves the note there. ConvertLink finds the address: it cuts the
 * id to its prefix, looks for an alias of that prefix and otherwise builds the address from the
 * prefix itself. Tabrix handles pass down as arguments, and what a function opens is closed before
 * staging ends, notes and collections ahead of their database. The Tabrix calls need the bridge,
 * so it is released last.
 */
#include "storage/client/staging.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "krvapi.h"
#include "storage/client/client_state.h"
#include "storage/client/net_state.h"
#include "storage/client/qrb_calls.h"

namespace krv {
namespace {

// The code is logged as 0 unless the caller has a result worth keeping; DoStageObject passes
// ConvertLink's 1 or 2.
void log(const char* text, std::uint16_t code = 0) { WriteClientLog(code, text); }

// The address of a first/second text: second, "@", first; false (address untouched) without a
// "/". The text is shorter than an id, so the address always fits.
bool addressOf(const char* text, char* address) {
    // The last slash divides the text. For "HUB/EAST" the part after it is "EAST" and the
    // precision 3 prints just "HUB", giving "EAST@HUB".
    const char* slash = std::strrchr(text, '/');
    if (!slash) return false;
    std::snprintf(address, kAddressSize, "%s@%.*s", slash + 1, static_cast<int>(slash - text), text);
    return true;
}

void upperAscii(char* s) {
    for (; *s; ++s)
        if (*s >= 'a' && *s <= 'z') *s = static_cast<char>(*s - 'a' + 'A');
}

// An alias item's text, upper-cased; false when the note lacks the item. The name asked for by
// QDBItemInfo and the one read may differ in case: Tabrix matches item names case-blind.
bool readAliasItem(TabrixHandle note, const char* infoName, const char* readName, char (&text)[kAliasTextSize]) {
    // This call only tests that the item exists, so the outputs it could fill are passed as null.
    if (KRV_QRB_CALL(kQDBItemInfo, QRBQDBItemInfo)(note, infoName, static_cast<std::uint16_t>(std::strlen(infoName)),
                                                   nullptr, nullptr, nullptr, nullptr) != 0)
        return false;
    // The result of the read below is not checked. Clearing first makes the text empty if nothing
    // is written, and the zero set afterwards ends a text that fills the buffer.
    std::memset(text, 0, sizeof text);
    KRV_QRB_CALL(kQDBItemGetText, QRBQDBItemGetText)(note, readName, text, sizeof text);
    text[sizeof text - 1] = 0;
    upperAscii(text);
    return true;
}

// The alias search of ConvertLink over the open alias database, which it closes: the last
// ProcessEntry answer (3 when no note was read), or kAliasFailed when the view, its entries or the
// closing fail, which ConvertLink answers as an alias database failure.
constexpr int kAliasFailed = -1;
// Takes over db: each return below has closed it or tried to, so the caller must not use or close
// the handle afterwards. A result of 1 comes from a single note and still lets ConvertLink fall
// back on the prefix, whereas kAliasFailed makes it give up.
int searchAliases(TabrixHandle db, const char* prefix, char* address) {
    TabrixNoteId viewId = 0;
    if (KRV_QRB_CALL(kQVXFindDesignNote, QRBQVXFindDesignNote)(db, "Alias Names", 0x7FFF, &viewId) != 0) {
        log("Convert Link - Could not get note ID");
        KRV_QRB_CALL(kQDBDbClose, QRBQDBDbClose)(db);
        return kAliasFailed;
    }
    TabrixHandle collection = 0;
    if (KRV_QRB_CALL(kQVXOpenCollection, QRBQVXOpenCollection)(db, db, viewId, 0, 0, &collection, nullptr, nullptr,
                                                               nullptr, nullptr) != 0) {
        log("Convert Link - Could not get collection");
        KRV_QRB_CALL(kQDBDbClose, QRBQDBDbClose)(db);
        return kAliasFailed;
    }
    // For the failure paths after the collection is open. Its close results are ignored because
    // the answer is already kAliasFailed; the normal path at the end closes the two one by one to
    // test each result.
    auto closeBoth = [&] {
        KRV_QRB_CALL(kQVXCloseCollection, QRBQVXCloseCollection)(collection);
        KRV_QRB_CALL(kQDBDbClose, QRBQDBDbClose)(db);
    };
    TabrixCollectionPosition position{0, 1};
    TabrixHandle buffer = 0;
    std::uint32_t entries = 0;
    // The mask asks for note ids alone, which is why the buffer can be walked below as a plain
    // array of TabrixNoteId. Asking for more per entry would break that loop.
    if (KRV_QRB_CALL(kQVXReadEntries, QRBQVXReadEntries)(collection, &position, 0, 0, TABRIX_NAVIGATE_NEXT, 0xFFFF,
                                                         TABRIX_READ_MASK_NOTEID, &buffer, nullptr, nullptr,
                                                         &entries, nullptr) != 0) {
        log("Convert Link - Could not get search buffer");
        closeBoth();
        return kAliasFailed;
    }
    if (!buffer) {
        log("Convert Link - No entires in KRV Name Address DB");
        closeBoth();
        return kAliasFailed;
    }
    const auto* ids = static_cast<const TabrixNoteId*>(KRV_QRB_CALL(kOSLockObject, QRBOSLockObject)(buffer));
    if (!ids) {
        log("Convert Link - Could not lock search buffer");
        KRV_QRB_CALL(kOSMemFree, QRBOSMemFree)(buffer);
        closeBoth();
        return kAliasFailed;
    }
    // Stays 3 when the view holds nothing but categories, which ConvertLink treats like any search
    // without a match.
    int r = 3;
    // The read asked for at most 0xFFFF entries, so 16 bits hold the count, and i cannot wrap
    // because it stops at count.
    const std::uint16_t count = static_cast<std::uint16_t>(entries & 0xFFFF);
    for (std::uint16_t i = 0; i < count; ++i) {
        // A category row has no note behind it to open.
        if (ids[i] & TABRIX_NOTE_ID_CATEGORY) continue;
        // Each answer replaces the one before, so only the last counts. An incomplete note (0 with
        // an empty address) followed by a mismatch ends as 3; a built address or a note that fails
        // to open or close (1) ends the loop at once.
        r = ProcessEntry(db, ids[i], prefix, address);
        // A note without both items is passed over: a later alias may still match.
        if ((r == 0 && address[0]) || r == 1) break;
    }
    // ids points into the locked buffer, so it must not be used from here on. Unlocking comes
    // before freeing.
    KRV_QRB_CALL(kOSUnlockObject, QRBOSUnlockObject)(buffer);
    KRV_QRB_CALL(kOSMemFree, QRBOSMemFree)(buffer);
    if (KRV_QRB_CALL(kQVXCloseCollection, QRBQVXCloseCollection)(collection) != 0) {
        log("Convert Link - Could not close collection");
        KRV_QRB_CALL(kQDBDbClose, QRBQDBDbClose)(db);
        return kAliasFailed;
    }
    // A failed close discards the search result, even when an address has been built.
    if (KRV_QRB_CALL(kQDBDbClose, QRBQDBDbClose)(db) != 0) {
        log("Convert Link - Could not close DB");
        return kAliasFailed;
    }
    return r;
}

}  // namespace

// Cuts at the last slash, so "HUB/EAST/123" gives "HUB/EAST". The copy is bounded by kStageIdSize
// and terminated; without a slash, prefix is left untouched.
int ParseHandle(const char* objectId, char* prefix) {
    const char* slash = std::strrchr(objectId, '/');
    if (!slash) return 0;
    std::snprintf(prefix, kStageIdSize, "%.*s", static_cast<int>(slash - objectId), objectId);
    return 1;
}

// Copies both alias texts out of the note and closes it before judging them, so no return after a
// successful open skips the close. address is written only on a match, which lets searchAliases
// tell a match from an incomplete note, since both answer 0.
int ProcessEntry(TabrixHandle aliasDb, TabrixNoteId noteId, const char* prefix, char* address) {
    TabrixHandle note = 0;
    if (KRV_QRB_CALL(kQDBNoteOpen, QRBQDBNoteOpen)(aliasDb, noteId, 0, &note) != 0) {
        log("Process Entry - Could not open note");
        return 1;
    }
    char oldText[kAliasTextSize] = {};
    char newText[kAliasTextSize] = {};
    // Both items are read before either result is tested. The upper-casing shows in the address: a
    // new text "hub/east" becomes "EAST@HUB".
    const bool hasOld = readAliasItem(note, "OldObjectHandle", "OldObjecthandle", oldText);
    const bool hasNew = readAliasItem(note, "NewObjectHandle", "NewObjectHandle", newText);
    if (KRV_QRB_CALL(kQDBNoteClose, QRBQDBNoteClose)(note) != 0) {
        log("Process Entry - Could not close note");
        return 1;
    }
    if (!hasOld || !hasNew) {
        log("Process Entry - did not find a field a DB Entry");
        return 0;
    }
    // The prefix keeps the case it has in the id, so the comparison must ignore case.
    if (strcasecmp(oldText, prefix) != 0) return 3;
    return addressOf(newText, address) ? 0 : 3;
}

// Tries the alias database first and the id's own prefix second. With no alias, "HUB/EAST/123"
// becomes "EAST@HUB"; with an alias from "HUB/EAST" to "NEW/WEST" it becomes "WEST@NEW".
int ConvertLink(const char* objectId, std::size_t, char* address) {
    // The empty address is the sign that no alias has matched, so it must be cleared before the
    // search.
    std::memset(address, 0, kAddressSize);
    char prefix[kStageIdSize] = {};
    if (!ParseHandle(objectId, prefix)) {
        log("Convert Link - Could not parse handle");
        return 2;
    }
    TabrixHandle db = 0;
    // Failing to open the alias database is no error: r stays 3 and the address comes from the
    // prefix.
    const bool aliases = KRV_QRB_CALL(kQDBDbOpen, QRBQDBDbOpen)("KRVALIAS.QDB", &db) == 0;
    int r = 3;
    if (aliases) {
        r = searchAliases(db, prefix, address);
        // Only here does the alias search end the conversion, and its -1 becomes the 1 that
        // callers know.
        if (r == kAliasFailed) return 1;
    }
    // The empty-address test catches the 0 that ProcessEntry gives for a note lacking an item; r
    // alone would pass it off as a match.
    if (!aliases || r == 1 || r == 3 || !address[0]) {
        address[0] = 0;
        // A prefix without its own "/" (the id A/B) gives no address.
        if (!addressOf(prefix, address)) {
            log("Convert Link - Could not parse handle");
            return 2;
        }
    }
    return 0;
}

// Stops at the first item that cannot be set, leaving earlier ones in the note. DoStageObject then
// closes the note without saving it. Lengths exclude the terminator, so an empty user name is set
// with length 0.
int AddressNote(TabrixHandle note, const char* address, const char* userName, const char* subject) {
    struct Item {
        const char* name;
        const char* text;
        const char* failure;
    } const items[] = {
        {"SendTo", address, "AddressNote - Could not set send to field"},
        {"Recipients", address, "AddressNote - Could not set recipient field"},
        {"From", userName, "AddressNote - Could not set from field"},
        {"Subject", subject, "AddressNote - Could not set subject field"},
    };
    for (const auto& item : items) {
        if (KRV_QRB_CALL(kQDBItemSetText, QRBQDBItemSetText)(note, item.name, item.text,
                                                             static_cast<std::uint16_t>(std::strlen(item.text))) != 0) {
            log(item.failure);
            return 0;
        }
    }
    return 1;
}

// Resolves the address and server name before opening anything, so those failures have nothing to
// close. Once the note exists, control runs through both closes whatever happens.
int DoStageObject(const char* objectId, const char* userName, std::uint8_t priority, const char* password,
                  std::int16_t mailArg) {
    char address[kAddressSize] = {};
    if (int r = ConvertLink(objectId, std::strlen(objectId), address); r != 0) {
        log("DoStageObject - Could not translate handle", static_cast<std::uint16_t>(r));
        return 0;
    }
    char server[kAddressSize] = {};
    // Here 0 means failure, unlike most calls in this function, where 0 is success. The limit of
    // 80 leaves index 80 free for the terminator set below.
    if (KRV_QRB_CALL(kOSGetEnvironmentString, QRBOSGetEnvironmentString)("MAILSERVER", server, 80) == 0) {
        log("DoStageObject - Could not get name of mail server");
        return 0;
    }
    server[80] = 0;
    char path[kAddressSize] = {};
    if (KRV_QRB_CALL(kOSPathNetConstruct, QRBOSPathNetConstruct)(nullptr, server, "mail.box", path) != 0) {
        log("DoStageObject - Could not create name of server based mailbox");
        return 0;
    }
    path[kAddressSize - 1] = 0;
    // A 0 is logged but does not stop the mail: the hold bit is then clear and the server mailbox
    // is used.
    const std::uint32_t preferences = KRV_QRB_CALL(kOSGetEnvironmentLong, QRBOSGetEnvironmentLong)("PREFERENCES");
    if (preferences == 0) log("DoStageObject - Could not get state of mail hold flag");
    TabrixHandle db = 0;
    if (preferences & kMailHeldLocally) {
        if (KRV_QRB_CALL(kQDBDbOpen, QRBQDBDbOpen)("mail.box", &db) != 0) {
            log("DoStageObject - Could not open local mailbox");
            return 0;
        }
    } else if (KRV_QRB_CALL(kQDBDbOpen, QRBQDBDbOpen)(path, &db) != 0) {
        log("DoStageObject - Could not open server mailbox");
        return 0;
    }
    TabrixHandle note = 0;
    if (KRV_QRB_CALL(kQDBNoteCreate, QRBQDBNoteCreate)(db, &note) != 0) {
        KRV_QRB_CALL(kQDBDbClose, QRBQDBDbClose)(db);
        log("DoStageObject - Could not create mail note");
        return 0;
    }
    // The password travels as the stage request gives it: the peer that reads the mail stages
    // the object and needs it for a protected one. No log line holds the subject.
    char subject[160];
    // With no password its field stays empty but keeps its comma, so the later fields hold their
    // places: "Stage Object Request,HUB/EAST/123,5,,0,". The widening of priority makes it print
    // as a number.
    std::snprintf(subject, sizeof subject, "Stage Object Request,%s,%u,%s,%d,", objectId, unsigned{priority},
                  password ? password : "", int{mailArg});
    bool saved = false;
    if (AddressNote(note, address, userName, subject) == 1) {
        if (KRV_QRB_CALL(kQDBNoteUpdate, QRBQDBNoteUpdate)(note, 1) != 0) log("DoStageObject - Could not save mail note");
        else saved = true;
    } else {
        log("DoStageObject - Could not address mail note");
    }
    // Close failures are only logged. A note already saved still counts as success.
    if (KRV_QRB_CALL(kQDBNoteClose, QRBQDBNoteClose)(note) != 0) log("DoStageObject - Could not close mail note");
    if (KRV_QRB_CALL(kQDBDbClose, QRBQDBDbClose)(db) != 0) log("DoStageObject - Could not close mail database");
    return saved ? 1 : 0;
}

// A missing user name sets the failure result without returning, and a later successful
// DoStageObject does not reset it. There is no early return, so releaseBridge is reached on both
// outcomes, after the last Tabrix call.
std::uint16_t stageByMail(const char* objectId, const char* password, std::uint8_t priority, std::int16_t mailArg) {
    std::uint16_t result = KRV_SUCCESS;
    char userName[kAddressSize] = {};
    if (qrbGetUserName(userName) != 0) {
        result = KRV_MAIL_NOTIFY_FAILED;
        // Whatever a failed call left in the buffer is not a name.
        std::memset(userName, 0, sizeof userName);
    }
    userName[kAddressSize - 1] = 0;
    if (DoStageObject(objectId, userName, priority, password, mailArg) == 0) result = KRV_MAIL_NOTIFY_FAILED;
    releaseBridge();
    return result;
}

}  // namespace krv
