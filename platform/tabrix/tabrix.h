// A stand-in for the Tabrix programming interface, backed by real files under a store directory
// that tests set up and inspect: the user name, the mail domain, environment settings, databases
// with notes and their text items, views listing notes, and mail (notes in the "mail.box"
// databases). While a test asks for it, every call is recorded in a call log, and a test can make
// any call fail.
//
// Store layout (all plain text):
//   user                      the user name (absent: no user identity)
//   maildomain                the mail domain
//   environment               NAME=value lines
//   db/<key>/notes/<id>       one note: name=value lines (\n and \\ escaped)
//   db/<key>/views/<key>      a view: its design note id, then the note ids in order
//   db/<key>/next             the next note id
// <key> is the database path or view name in lower case with every character other than a-z,
// 0-9, '.', '-' and '_' replaced by '_' (and no leading '.'), so no name leaves the store.
#pragma once

#include <strings.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tabrixapi.h"

namespace plat {

// ---- the interface (argument order as the bridge passes it) ----
TabrixStatus TabrixInit();
TabrixStatus TabrixTerm();
TabrixStatus MailGetDomainName(char* buffer);  // 32 bytes
TabrixStatus QVXCloseCollection(TabrixHandle collection);
TabrixStatus QVXFindDesignNote(TabrixHandle db, const char* viewName, uint16_t noteClass, TabrixNoteId* noteId);
TabrixStatus QVXOpenCollection(TabrixHandle viewDb, TabrixHandle dataDb, TabrixNoteId viewNoteId, uint16_t flags,
                               TabrixHandle unreadList, TabrixHandle* collection, void* reserved1, void* reserved2,
                               void* reserved3, void* reserved4);
TabrixStatus QVXReadEntries(TabrixHandle collection, TabrixCollectionPosition* position, uint16_t skipNavigator,
                            uint32_t skipCount, uint16_t returnNavigator, uint32_t returnCount, uint32_t returnMask,
                            TabrixHandle* buffer, void* reserved1, void* reserved2, uint32_t* entries,
                            void* reserved3);
TabrixStatus QDBDbClose(TabrixHandle db);
TabrixStatus QDBDbInfoGet(TabrixHandle db, char* info);  // 128 bytes
TabrixStatus QDBDbOpen(const char* path, TabrixHandle* db);
// Answers the length of the text placed in buffer (cut to size - 1, terminated); 0 when the item
// is missing.
uint16_t QDBItemGetText(TabrixHandle note, const char* item, char* buffer, uint16_t size);
TabrixStatus QDBItemInfo(TabrixHandle note, const char* item, uint16_t nameLength, void* reserved1, void* reserved2,
                         void* reserved3, void* reserved4);
TabrixStatus QDBItemSetText(TabrixHandle note, const char* item, const char* text, uint16_t length);
TabrixStatus QDBNoteClose(TabrixHandle note);
TabrixStatus QDBNoteCreate(TabrixHandle db, TabrixHandle* note);
TabrixStatus QDBNoteOpen(TabrixHandle db, TabrixNoteId noteId, uint16_t flags, TabrixHandle* note);
TabrixStatus QDBNoteUpdate(TabrixHandle note, uint16_t flags);
uint32_t OSGetEnvironmentLong(const char* name);  // 0 when missing
uint16_t OSGetEnvironmentString(const char* name, char* buffer, uint16_t size);  // non-zero: found
void* OSLockObject(TabrixHandle memory);
TabrixStatus OSMemFree(TabrixHandle memory);
TabrixStatus OSPathNetConstruct(const char* port, const char* server, const char* file, char* path);  // 82 bytes
TabrixStatus OSUnlockObject(TabrixHandle memory);
TabrixStatus SECKFMGetUserName(char* buffer);  // 82 bytes

namespace tabrix {

// The store: the setting when set, else $OMBREL_TABRIX_DIR, else $HOME/.ombrel/tabrix.
void setStoreDirectory(const std::string& dir);
std::string storeDirectory();
// Forgets open handles, the run-time state, the call log and injected failures; recording stops.
void reset();

// Item names compare without regard to case, as Tabrix compares them.
struct CaseLess {
    bool operator()(const std::string& a, const std::string& b) const { return strcasecmp(a.c_str(), b.c_str()) < 0; }
};
using Items = std::map<std::string, std::string, CaseLess>;

// Setting the store up and looking into it.
void setUserName(const std::optional<std::string>& name);
void setMailDomain(const std::string& domain);
void setEnvironment(const std::string& name, const std::string& value);
void createDatabase(const std::string& path);
TabrixNoteId addNote(const std::string& dbPath, const Items& items);
TabrixNoteId addView(const std::string& dbPath, const std::string& viewName, const std::vector<TabrixNoteId>& notes);
std::vector<Items> readNotes(const std::string& dbPath);

// One line per call: "NAME(arguments) = result", in memory and appended to calls.log in the store,
// only between recordCalls(true) and recordCalls(false) (or reset): a process that makes calls
// for ever does not keep them for ever.
void recordCalls(bool on);
const std::vector<std::string>& callLog();
void clearCallLog();
// The nth call of name from now (1 = the next) and the times - 1 after it answer result without
// doing anything (a pointer result answers null).
void injectFailure(const std::string& name, std::uint32_t result, int nth = 1, int times = 1);
void clearFailures();
// Memory handles that are still allocated.
std::size_t liveMemoryHandles();

}  // namespace tabrix
}  // namespace plat
