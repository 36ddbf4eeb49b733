// QRBAPI: each entry point hands its arguments, in order, to one Tabrix function and answers that
// function's result unchanged. No checks, no state.
#include "qrbapi.h"

#include "platform/kernel/module.h"
#include "platform/tabrix/tabrix.h"

extern "C" {

// Offers the Tabrix functions as flat extern "C" calls, listed by upper-case name and fixed
// ordinal in the table at the end. Handles tie the calls together: a database handle from
// QRBQDBDbOpen goes into the note calls, a note handle into the item calls, and a collection
// handle into QRBQVXReadEntries. Nothing here tracks those handles, so opening, closing and their
// order are left to the caller. A new function needs both its thunk and its table entry, and WEP,
// which only answers 1, is the one entry that reaches no Tabrix function.
int16_t WEP(int16_t) { return 1; }

// No size travels with the buffer, so the caller must know how much room the answer needs.
TabrixStatus QRBMailGetDomainName(char* buffer) { return plat::MailGetDomainName(buffer); }
TabrixStatus QRBQVXCloseCollection(TabrixHandle collection) { return plat::QVXCloseCollection(collection); }
// The answer goes out through noteId and has the type that QRBQVXOpenCollection takes as
// viewNoteId.
TabrixStatus QRBQVXFindDesignNote(TabrixHandle db, const char* viewName, uint16_t noteClass, TabrixNoteId* noteId) {
    return plat::QVXFindDesignNote(db, viewName, noteClass, noteId);
}
// viewDb and dataDb have the same type and stand side by side, so swapping them would compile
// without complaint. The reserved pointers are passed on as given, not replaced by null.
TabrixStatus QRBQVXOpenCollection(TabrixHandle viewDb, TabrixHandle dataDb, TabrixNoteId viewNoteId, uint16_t flags,
                                  TabrixHandle unreadList, TabrixHandle* collection, void* reserved1, void* reserved2,
                                  void* reserved3, void* reserved4) {
    return plat::QVXOpenCollection(viewDb, dataDb, viewNoteId, flags, unreadList, collection, reserved1, reserved2,
                                   reserved3, reserved4);
}
// The skip pair comes before the return pair, and in each the navigator is 16 bits and the count
// 32. The result arrives as a memory handle, not a pointer; QRBOSLockObject is the call here that
// turns such a handle into an address.
TabrixStatus QRBQVXReadEntries(TabrixHandle collection, TabrixCollectionPosition* position, uint16_t skipNavigator,
                               uint32_t skipCount, uint16_t returnNavigator, uint32_t returnCount, uint32_t returnMask,
                               TabrixHandle* buffer, void* reserved1, void* reserved2, uint32_t* entries,
                               void* reserved3) {
    return plat::QVXReadEntries(collection, position, skipNavigator, skipCount, returnNavigator, returnCount,
                                returnMask, buffer, reserved1, reserved2, entries, reserved3);
}
// No count of initialisations is kept: each call goes through to the library, and so does each
// QRBTabrixTerm.
TabrixStatus QRBTabrixInit(void) { return plat::TabrixInit(); }
TabrixStatus QRBTabrixTerm(void) { return plat::TabrixTerm(); }
TabrixStatus QRBQDBDbClose(TabrixHandle db) { return plat::QDBDbClose(db); }
// info is written without a length argument, so its size is agreed outside this call.
TabrixStatus QRBQDBDbInfoGet(TabrixHandle db, char* info) { return plat::QDBDbInfoGet(db, info); }
TabrixStatus QRBQDBDbOpen(const char* path, TabrixHandle* db) { return plat::QDBDbOpen(path, db); }
// The result is a plain 16-bit number, not a TabrixStatus, so it must not be tested as a status
// code.
uint16_t QRBQDBItemGetText(TabrixHandle note, const char* item, char* buffer, uint16_t size) {
    return plat::QDBItemGetText(note, item, buffer, size);
}
// The name's length is passed separately and is not measured here; the caller has to keep it in
// step with item.
TabrixStatus QRBQDBItemInfo(TabrixHandle note, const char* item, uint16_t nameLength, void* reserved1, void* reserved2,
                            void* reserved3, void* reserved4) {
    return plat::QDBItemInfo(note, item, nameLength, reserved1, reserved2, reserved3, reserved4);
}
// The text length is explicit and 16 bits wide, so one call can describe at most 65535 bytes.
TabrixStatus QRBQDBItemSetText(TabrixHandle note, const char* item, const char* text, uint16_t length) {
    return plat::QDBItemSetText(note, item, text, length);
}
TabrixStatus QRBQDBNoteClose(TabrixHandle note) { return plat::QDBNoteClose(note); }
// The new note's handle comes back through note, and it is the caller who later passes it to
// QRBQDBNoteClose.
TabrixStatus QRBQDBNoteCreate(TabrixHandle db, TabrixHandle* note) { return plat::QDBNoteCreate(db, note); }
TabrixStatus QRBQDBNoteOpen(TabrixHandle db, TabrixNoteId noteId, uint16_t flags, TabrixHandle* note) {
    return plat::QDBNoteOpen(db, noteId, flags, note);
}
TabrixStatus QRBQDBNoteUpdate(TabrixHandle note, uint16_t flags) { return plat::QDBNoteUpdate(note, flags); }
uint32_t QRBOSGetEnvironmentLong(const char* name) { return plat::OSGetEnvironmentLong(name); }
// As with QRBQDBItemGetText, size limits the buffer to what 16 bits can express, and the result is
// a number rather than a status.
uint16_t QRBOSGetEnvironmentString(const char* name, char* buffer, uint16_t size) {
    return plat::OSGetEnvironmentString(name, buffer, size);
}
// The only entry that answers a pointer. The handle, not this address, is what QRBOSUnlockObject
// and QRBOSMemFree take, so the caller has to keep it.
void* QRBOSLockObject(TabrixHandle memory) { return plat::OSLockObject(memory); }
TabrixStatus QRBOSMemFree(TabrixHandle memory) { return plat::OSMemFree(memory); }
// The three inputs come first and the output last; path has no size argument.
TabrixStatus QRBOSPathNetConstruct(const char* port, const char* server, const char* file, char* path) {
    return plat::OSPathNetConstruct(port, server, file, path);
}
TabrixStatus QRBOSUnlockObject(TabrixHandle memory) { return plat::OSUnlockObject(memory); }
TabrixStatus QRBSECKFMGetUserName(char* buffer) { return plat::SECKFMGetUserName(buffer); }

}  // extern "C"

// Ordinal 1 is the exit procedure; 18 and 19 are not used.
OMBREL_EXPORT_TABLE(OMBREL_EXPORT("WEP", 1, WEP), OMBREL_EXPORT("QRBMAILGETDOMAINNAME", 2, QRBMailGetDomainName),
                    OMBREL_EXPORT("QRBQVXCLOSECOLLECTION", 3, QRBQVXCloseCollection),
                    OMBREL_EXPORT("QRBQVXFINDDESIGNNOTE", 4, QRBQVXFindDesignNote),
                    OMBREL_EXPORT("QRBQVXOPENCOLLECTION", 5, QRBQVXOpenCollection),
                    OMBREL_EXPORT("QRBQVXREADENTRIES", 6, QRBQVXReadEntries),
                    OMBREL_EXPORT("QRBTABRIXINIT", 7, QRBTabrixInit), OMBREL_EXPORT("QRBTABRIXTERM", 8, QRBTabrixTerm),
                    OMBREL_EXPORT("QRBQDBDBCLOSE", 9, QRBQDBDbClose), OMBREL_EXPORT("QRBQDBDBINFOGET", 10, QRBQDBDbInfoGet),
                    OMBREL_EXPORT("QRBQDBDBOPEN", 11, QRBQDBDbOpen),
                    OMBREL_EXPORT("QRBQDBITEMGETTEXT", 12, QRBQDBItemGetText),
                    OMBREL_EXPORT("QRBQDBITEMINFO", 13, QRBQDBItemInfo),
                    OMBREL_EXPORT("QRBQDBITEMSETTEXT", 14, QRBQDBItemSetText),
                    OMBREL_EXPORT("QRBQDBNOTECLOSE", 15, QRBQDBNoteClose),
                    OMBREL_EXPORT("QRBQDBNOTECREATE", 16, QRBQDBNoteCreate),
                    OMBREL_EXPORT("QRBQDBNOTEOPEN", 17, QRBQDBNoteOpen),
                    OMBREL_EXPORT("QRBQDBNOTEUPDATE", 20, QRBQDBNoteUpdate),
                    OMBREL_EXPORT("QRBOSGETENVIRONMENTLONG", 21, QRBOSGetEnvironmentLong),
                    OMBREL_EXPORT("QRBOSGETENVIRONMENTSTRING", 22, QRBOSGetEnvironmentString),
                    OMBREL_EXPORT("QRBOSLOCKOBJECT", 23, QRBOSLockObject), OMBREL_EXPORT("QRBOSMEMFREE", 24, QRBOSMemFree),
                    OMBREL_EXPORT("QRBOSPATHNETCONSTRUCT", 25, QRBOSPathNetConstruct),
                    OMBREL_EXPORT("QRBOSUNLOCKOBJECT", 26, QRBOSUnlockObject),
                    OMBREL_EXPORT("QRBSECKFMGETUSERNAME", 27, QRBSECKFMGetUserName))
