// Staging by Tabrix mail, for when nobody is logged on: a "Stage Object Request" note put into
// the mail router's database, addressed to the address the object id gives (or that the alias
// database KRVALIAS.QDB maps its prefix to). Every failure goes to krvclint.log.
//
// An id is prefix/rest and a prefix is first/second; the address of a prefix is second@first.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tabrixapi.h"

namespace krv {

// Work buffers: an id and its prefix (ids of at most 63 characters, as the wire carries them),
// alias item texts, and the address, the mail server's name and the mailbox path (80 characters).
inline constexpr std::size_t kStageIdSize = 64;
inline constexpr std::size_t kAliasTextSize = 64;
inline constexpr std::size_t kAddressSize = 82;
inline constexpr std::uint32_t kMailHeldLocally = 0x20000;  // PREFERENCES bit 17

// After the bridge's start and the argument checks of KrvMailObject: stages id by mail and ends
// the bridge (QRBTabrixTerm, FreeQrbDll, flag cleared) whatever happens. KRV_SUCCESS, or
// KRV_MAIL_NOTIFY_FAILED when the user name cannot be had (the mail is sent all the same, from
// an empty name) or the note was not addressed and saved.
std::uint16_t stageByMail(const char* objectId, const char* password, std::uint8_t priority, std::int16_t mailArg);


// 1 when the note was addressed and saved, else 0.
int DoStageObject(const char* objectId, const char* userName, std::uint8_t priority, const char* password,
                  std::int16_t mailArg);
// address (kAddressSize bytes) receives the address: 0 built, 1 alias database failure, 2 no
// address to be had from the id (no "/" in it, or none in its prefix).
int ConvertLink(const char* objectId, std::size_t length, char* address);
// 0: the note's alias matched and address is built, or the note lacks an item (address stays
// empty); 1: the note fails to open or to close; 3: no match.
int ProcessEntry(TabrixHandle aliasDb, TabrixNoteId noteId, const char* prefix, char* address);
// 1 and prefix (kStageIdSize bytes) = everything before the last "/" when id holds one, else 0.
int ParseHandle(const char* objectId, char* prefix);
// 1 when SendTo, Recipients, From and Subject are all set, else 0.
int AddressNote(TabrixHandle note, const char* address, const char* userName, const char* subject);

}  // namespace krv
