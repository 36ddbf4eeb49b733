// The KRV server configuration: dialog 101 of KRVRES chooses the server the next log-on uses and
// keeps the list of configured servers, dialog 102 edits one server. The list lives in section
// "config" of krvclint.ini; the chosen server's settings go to section "server", where the log-on
// reads them; OMBR.INI's [User] UseKrv says whether a KRV server is used.
#pragma once

#include <cstddef>
#include <cstdint>

#include "krvapi.h"
#include "platform/user/dialog.h"

namespace krv {

// The dialogs' transport numbers (the log-on numbers its transports otherwise).
inline constexpr std::uint16_t CONFIG_TRANSPORT_SPX = 0;
inline constexpr std::uint16_t CONFIG_TRANSPORT_TCPIP = 1;
inline constexpr std::uint16_t CONFIG_TRANSPORT_NAMED_PIPE = 2;
inline constexpr std::uint16_t CONFIG_TRANSPORT_FILE_PIPE = 3;

inline constexpr std::uint16_t SERVER_ENTRY_BLANK = 0;
inline constexpr std::uint16_t SERVER_ENTRY_LOADED = 1;
inline constexpr std::uint16_t SERVER_ENTRY_ADDED = 2;
inline constexpr std::uint16_t SERVER_ENTRY_EDITED = 3;
inline constexpr std::uint16_t SERVER_ENTRY_DELETED = 4;

inline constexpr int KRV_MAX_SERVERS = 10;
inline constexpr std::size_t kServerNameMax = 20;
inline constexpr std::size_t kParameterMax = 64;
inline constexpr std::size_t kServerListMax = 64;
// "\\" + parameter + "\PIPE\KRVPIPE" must fit the 64 characters the log-on reads of CONNECT_NAME.
inline constexpr std::size_t kPipeParameterMax = kParameterMax - 15;

// One configured server while dialog 101 is open.
struct ServerEntry {
    char name[kServerNameMax + 1];     // as stored in the file; empty for an added server
    char newName[kServerNameMax + 1];  // as entered in dialog 102; empty until then
    std::uint16_t transportType;       // CONFIG_TRANSPORT_*
    char parameter[kParameterMax + 2];
    std::uint16_t state;  // SERVER_ENTRY_*
};

// Reads the list. 0: *entries holds *count entries (null for none; freed with plat::GlobalFree)
// and active (65 bytes) the active name; a krvclint.ini the search misses is created empty in the
// current directory. 1: the list or a key of it is unreadable (nothing is kept).
std::uint16_t LoadServerList(int* count, ServerEntry** entries, char* active);
// Writes the list, the active server's settings and OMBR.INI's UseKrv.
void SaveServerList(int count, ServerEntry* entries, const char* active);
// Moves the dialog to the middle of its owner, kept on the screen.
void CenterDialog(plat::HWND dialog);
// The message box of KRVRES's text and caption; -1 when a text cannot be loaded.
int ShowConfigMessage(plat::HWND window, unsigned textId, unsigned captionId, std::uint16_t style);

}  // namespace krv

extern "C" plat::BOOL SelectKrvDlgProc(plat::HWND dialog, plat::UINT message, plat::WPARAM wParam,
                                       plat::LPARAM lParam);
extern "C" plat::BOOL ConfigKrvDlgProc(plat::HWND dialog, plat::UINT message, plat::WPARAM wParam,
                                       plat::LPARAM lParam);
