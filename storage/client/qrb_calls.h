// The bridge's entry points as the client calls them, through the table LoadQrbDll bound (in the
// alphabetical order of kQrbFunctionNames). Only while the bridge is loaded.
#pragma once

#include "qrbapi.h"
#include "storage/client/client_state.h"

namespace krv::qrb {

enum Entry : int {
    kMailGetDomainName,
    kOSGetEnvironmentLong,
    kOSGetEnvironmentString,
    kOSLockObject,
    kOSMemFree,
    kOSPathNetConstruct,
    kOSUnlockObject,
    kQDBDbClose,
    kQDBDbInfoGet,
    kQDBDbOpen,
    kQDBItemGetText,
    kQDBItemInfo,
    kQDBItemSetText,
    kQDBNoteClose,
    kQDBNoteCreate,
    kQDBNoteOpen,
    kQDBNoteUpdate,
    kQVXCloseCollection,
    kQVXFindDesignNote,
    kQVXOpenCollection,
    kQVXReadEntries,
    kSECKFMGetUserName,
    kTabrixInit,
    kTabrixTerm,
};
static_assert(kTabrixTerm + 1 == kQrbFunctionCount);

// The bound entry point, typed as the bridge declares it.
template <typename F>
F* entry(Entry e) {
    return reinterpret_cast<F*>(client().qrb.fn[e]);
}

#define KRV_QRB_CALL(e, fn) ::krv::qrb::entry<decltype(::fn)>(::krv::qrb::e)

}  // namespace krv::qrb
