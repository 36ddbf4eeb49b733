// The client's state of one log-on, shared by every call of the library, and the binding of the
// bridge library QRBAPI.
#pragma once

#include <cstdint>

#include "krvapi.h"
#include "krvnet.h"
#include "platform/kernel/module.h"

namespace krv {

// The bridge's 24 entry points, bound by their upper-case export names in alphabetical order.
inline constexpr int kQrbFunctionCount = 24;
extern const char* const kQrbFunctionNames[kQrbFunctionCount];
struct QrbFunctionTable {
    plat::FARPROC fn[kQrbFunctionCount] = {};
};

struct OpenObjectNode {
    std::uint16_t accessHandle = 0;
    std::int32_t size = -1;      // -1: unset
    std::int32_t position = -1;  // -1: unset
    OpenObjectNode* next = nullptr;
};

struct AsyncOpenRecord;  // async_open.cpp

struct ClientState {
    bool loggedOn = false;
    bool bridgeUp = false;  // QRBAPI loaded and QRBTabrixInit succeeded
    std::uint16_t transportType = TRANSPORT_FILE_PIPE;
    std::uint32_t clientId = 0;
    NetConnection connection = 0;
    ClientHandle* handle = nullptr;  // the block handed out at log-on
    char connectName[65] = {};
    char transportName[16] = {};
    plat::HMODULE qrbModule = 0;
    QrbFunctionTable qrb{};
    std::uint8_t* ioBuffer = nullptr;  // KRV_IO_BUFFER_SIZE bytes while logged on
    OpenObjectNode* openObjects = nullptr;
    AsyncOpenRecord* pendingOpen = nullptr;  // the one pending asynchronous open, or null
    // Set when a wait-open request is sent, cleared once its deferred reply has been read: until
    // then that reply may come next on the connection, so no other request may be sent.
    bool answerOutstanding = false;
};
ClientState& client();

// Loads the transport library by name (".DLL" appended when missing) and binds its 13 entry
// points; false when the name does not fit the transport-name field, the library cannot be loaded
// or an entry point is missing (the library is then freed again).
bool LoadNetDll(const char* name);
void FreeNetDll();
bool LoadQrbDll();
void FreeQrbDll();
// Ends the bridge: QRBTabrixTerm when it was started, FreeQrbDll, the flag cleared.
void releaseBridge();

// The bridge calls the client makes itself.
std::uint16_t qrbTabrixInit();
std::uint16_t qrbTabrixTerm();
std::uint16_t qrbGetUserName(char* buffer);  // 82 bytes

// The configuration file's name, found along the search order of OpenFile.
inline constexpr const char* kClientIniName = "krvclint.ini";
// Reads key of section into buffer (65 bytes: at most 64 characters and the terminator); 1 when
// the file is not found (buffer unchanged), else 0.
std::uint16_t ReadClientIni(const char* file, const char* section, const char* key, char* buffer);
// 1 when the file is not found (nothing written), else 0. A null value deletes the key.
std::uint16_t WriteClientIni(const char* file, const char* section, const char* key, const char* value);
inline constexpr std::uint32_t kIniValueSize = 65;

}  // namespace krv
