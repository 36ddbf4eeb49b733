/* QRBAPI, the bridge to the Tabrix programming interface: 24 entry points that each call one
 * Tabrix function with exactly the arguments given and answer its result unchanged. The KRV
 * client loads the library by name and binds the entry points by their upper-case names, so it
 * works where Tabrix is missing as long as no call needs it. */
#ifndef OMBREL_QRBAPI_H
#define OMBREL_QRBAPI_H

#include <stdint.h>

#include "tabrixapi.h"

#ifdef __cplusplus
extern "C" {
#endif

TabrixStatus QRBMailGetDomainName(char* buffer);
TabrixStatus QRBQVXCloseCollection(TabrixHandle collection);
TabrixStatus QRBQVXFindDesignNote(TabrixHandle db, const char* viewName, uint16_t noteClass, TabrixNoteId* noteId);
TabrixStatus QRBQVXOpenCollection(TabrixHandle viewDb, TabrixHandle dataDb, TabrixNoteId viewNoteId, uint16_t flags,
                                  TabrixHandle unreadList, TabrixHandle* collection, void* reserved1, void* reserved2,
                                  void* reserved3, void* reserved4);
TabrixStatus QRBQVXReadEntries(TabrixHandle collection, TabrixCollectionPosition* position, uint16_t skipNavigator,
                               uint32_t skipCount, uint16_t returnNavigator, uint32_t returnCount, uint32_t returnMask,
                               TabrixHandle* buffer, void* reserved1, void* reserved2, uint32_t* entries,
                               void* reserved3);
TabrixStatus QRBTabrixInit(void);
TabrixStatus QRBTabrixTerm(void);
TabrixStatus QRBQDBDbClose(TabrixHandle db);
TabrixStatus QRBQDBDbInfoGet(TabrixHandle db, char* info);
TabrixStatus QRBQDBDbOpen(const char* path, TabrixHandle* db);
uint16_t QRBQDBItemGetText(TabrixHandle note, const char* item, char* buffer, uint16_t size);
TabrixStatus QRBQDBItemInfo(TabrixHandle note, const char* item, uint16_t nameLength, void* reserved1, void* reserved2,
                            void* reserved3, void* reserved4);
TabrixStatus QRBQDBItemSetText(TabrixHandle note, const char* item, const char* text, uint16_t length);
TabrixStatus QRBQDBNoteClose(TabrixHandle note);
TabrixStatus QRBQDBNoteCreate(TabrixHandle db, TabrixHandle* note);
TabrixStatus QRBQDBNoteOpen(TabrixHandle db, TabrixNoteId noteId, uint16_t flags, TabrixHandle* note);
TabrixStatus QRBQDBNoteUpdate(TabrixHandle note, uint16_t flags);
uint32_t QRBOSGetEnvironmentLong(const char* name);
uint16_t QRBOSGetEnvironmentString(const char* name, char* buffer, uint16_t size);
void* QRBOSLockObject(TabrixHandle memory);
TabrixStatus QRBOSMemFree(TabrixHandle memory);
TabrixStatus QRBOSPathNetConstruct(const char* port, const char* server, const char* file, char* path);
TabrixStatus QRBOSUnlockObject(TabrixHandle memory);
TabrixStatus QRBSECKFMGetUserName(char* buffer);

#define QRB_FUNCTION_COUNT 24

#ifdef __cplusplus
}
#endif

#endif
