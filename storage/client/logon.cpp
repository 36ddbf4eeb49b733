// Log-on and log-off, the configuration file krvclint.ini, and the binding of the transport and
// the bridge libraries.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "krvapi.h"
#include "platform/kernel/memory.h"
#include "platform/kernel/profile.h"
#include "storage/client/async_open.h"
#include "storage/client/client_state.h"
#include "storage/client/net_state.h"
#include "storage/client/qrb_calls.h"
#include "storage/client/request.h"

namespace krv {

ClientState& client() {
    static ClientState s;
    return s;
}

namespace {
// The library's state goes when the library is unloaded. A log-off leaves the open-object list as
// it is, so nodes of objects whose close never got its reply may still be listed; nothing can
// reach them once the library is gone, so they are given back here.
__attribute__((destructor)) void libraryExit() {
    auto& c = client();
    while (OpenObjectNode* n = c.openObjects) {
        c.openObjects = n->next;
        plat::GlobalFree(n);
    }
}
}  // namespace

const char* const kQrbFunctionNames[kQrbFunctionCount] = {
    "QRBMAILGETDOMAINNAME", "QRBOSGETENVIRONMENTLONG", "QRBOSGETENVIRONMENTSTRING", "QRBOSLOCKOBJECT",
    "QRBOSMEMFREE",         "QRBOSPATHNETCONSTRUCT",   "QRBOSUNLOCKOBJECT",         "QRBQDBDBCLOSE",
    "QRBQDBDBINFOGET",      "QRBQDBDBOPEN",            "QRBQDBITEMGETTEXT",         "QRBQDBITEMINFO",
    "QRBQDBITEMSETTEXT",    "QRBQDBNOTECLOSE",         "QRBQDBNOTECREATE",          "QRBQDBNOTEOPEN",
    "QRBQDBNOTEUPDATE",     "QRBQVXCLOSECOLLECTION",   "QRBQVXFINDDESIGNNOTE",      "QRBQVXOPENCOLLECTION",
    "QRBQVXREADENTRIES",    "QRBSECKFMGETUSERNAME",    "QRBTABRIXINIT",             "QRBTABRIXTERM",
};

namespace {

// The values the client keeps of each key, without the terminator.
constexpr std::size_t kDllNameKept = 15;
constexpr std::size_t kServerTypeKept = 15;
constexpr std::size_t kTimeOutKept = 9;

// Reads key into value; false when the file is missing or the value is longer than kept (a cut
// value could name another library or another number, so it is refused rather than cut).
bool readKept(const char* file, const char* key, char (&value)[kIniValueSize], std::size_t kept) {
    value[0] = 0;
    if (ReadClientIni(file, "server", key, value) != 0) return false;
    return std::strlen(value) <= kept;
}

// Everything a log-on set up, given back: the connection closed, the transport terminated and
// freed, the bridge ended, the I/O buffer and the trace released, the flag cleared.
void endLogon(bool closeConnection, bool terminate) {
    auto& c = client();
    if (net().loaded) {
        if (closeConnection) net().fn.NetClose(c.connection);
        if (terminate) net().fn.NetTerminate();
    }
    FreeNetDll();
    releaseBridge();
    plat::GlobalFree(c.ioBuffer);
    c.ioBuffer = nullptr;
    c.clientId = 0;
    c.loggedOn = false;
    traceStop();
}

std::uint16_t initFailed(std::uint16_t status, bool closeConnection = false, bool terminate = false) {
    endLogon(closeConnection, terminate);
    return status;
}

}  // namespace

std::uint16_t ReadClientIni(const char* file, const char* section, const char* key, char* buffer) {
    plat::OFSTRUCT of;
    if (plat::OpenFile(file, &of, plat::OF_EXIST) == plat::HFILE_ERROR) return 1;
    plat::GetPrivateProfileString(section, key, "", buffer, kIniValueSize, of.szPathName);
    return 0;
}

std::uint16_t WriteClientIni(const char* file, const char* section, const char* key, const char* value) {
    plat::OFSTRUCT of;
    if (plat::OpenFile(file, &of, plat::OF_EXIST) == plat::HFILE_ERROR) return 1;
    plat::WritePrivateProfileString(section, key, value, of.szPathName);
    return 0;
}

bool LoadNetDll(const char* name) {
    auto& c = client();
    net().module = 0;
    std::size_t len = std::strlen(name);
    const bool hasExt = std::strstr(name, ".DLL") != nullptr;
    if (len + (hasExt ? 0 : 4) >= sizeof c.transportName) return false;
    std::memcpy(c.transportName, name, len + 1);
    if (!hasExt) std::memcpy(c.transportName + len, ".DLL", 5);
    plat::HMODULE m = plat::LoadLibrary(c.transportName);
    if (m < 32) return false;
    if (!bindNetFunctions(m, net().fn)) {
        plat::FreeLibrary(m);
        return false;
    }
    net().module = m;
    return true;
}

void FreeNetDll() {
    if (net().module) plat::FreeLibrary(net().module);
    net().module = 0;
    fileTrace("NetDll free'd\n");
    net().loaded = false;
    net().fn = NetFunctionTable{};
}

bool LoadQrbDll() {
    auto& c = client();
    c.qrbModule = 0;
    plat::HMODULE m = plat::LoadLibrary("QRBAPI.DLL");
    if (m < 32) return false;
    QrbFunctionTable t;
    for (int i = 0; i < kQrbFunctionCount; ++i) {
        t.fn[i] = plat::GetProcAddress(m, kQrbFunctionNames[i]);
        if (!t.fn[i]) {
            plat::FreeLibrary(m);
            return false;
        }
    }
    c.qrb = t;
    c.qrbModule = m;
    return true;
}

void FreeQrbDll() {
    auto& c = client();
    if (c.qrbModule) plat::FreeLibrary(c.qrbModule);
    c.qrbModule = 0;
    c.qrb = QrbFunctionTable{};
}

std::uint16_t qrbTabrixInit() { return KRV_QRB_CALL(kTabrixInit, QRBTabrixInit)(); }
std::uint16_t qrbTabrixTerm() { return KRV_QRB_CALL(kTabrixTerm, QRBTabrixTerm)(); }
std::uint16_t qrbGetUserName(char* buffer) { return KRV_QRB_CALL(kSECKFMGetUserName, QRBSECKFMGetUserName)(buffer); }

void releaseBridge() {
    auto& c = client();
    if (c.bridgeUp) qrbTabrixTerm();
    FreeQrbDll();
    c.bridgeUp = false;
}

}  // namespace krv

using namespace krv;

extern "C" KrvStatus KrvClientInit(ClientHandle** out) {
    auto& c = client();
    trace("@KrvClientInit()\n");
    // A second log-on over the first would lose the open transport and its connection.
    if (c.loggedOn) return KRV_INIT_FAILED;
    if (!out) return KRV_INVALID_PARAMETER;

    char value[kIniValueSize];
    std::memset(c.connectName, 0, sizeof c.connectName);
    if (ReadClientIni(kClientIniName, "server", "CONNECT_NAME", c.connectName) != 0 || !c.connectName[0])
        return KRV_CONFIG_ERROR;

    if (!readKept(kClientIniName, "SERVER_TYPE", value, kServerTypeKept)) return KRV_CONFIG_ERROR;
    // A signed 32-bit number, hexadecimal after 0x, octal after 0; an empty value is 0.
    const auto serverType = static_cast<std::int32_t>(static_cast<std::uint32_t>(std::strtol(value, nullptr, 0)));
    if (serverType != 0) traceStart();
    else traceStop();
    const auto traceArg = static_cast<std::uint16_t>(static_cast<std::uint32_t>(serverType) & 0xFFFF);

    if (!readKept(kClientIniName, "DLL_NAME", value, kDllNameKept) || !value[0]) return initFailed(KRV_CONFIG_ERROR);
    for (char* p = value; *p; ++p) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    // The name with ".DLL" must fit the transport-name field too.
    if (!std::strstr(value, ".DLL") && std::strlen(value) + 4 > kDllNameKept) return initFailed(KRV_CONFIG_ERROR);
    if (std::strstr(value, "NETSPX_")) c.transportType = TRANSPORT_SPX;
    else if (std::strstr(value, "NETPIP_")) c.transportType = TRANSPORT_NAMED_PIPE;
    else if (std::strstr(value, "NETTCP_") || std::strstr(value, "NETSOK_")) c.transportType = TRANSPORT_TCPIP;
    else c.transportType = TRANSPORT_FILE_PIPE;

    if (!LoadNetDll(value)) return initFailed(KRV_INIT_FAILED);
    net().loaded = true;
    if (net().fn.NetInitialize(c.connectName, 1, traceArg) != 0) {
        fileTrace("NetInitialize failed - freeing net dll\n");
        return initFailed(KRV_INIT_FAILED);
    }
    static const char* const kTransportLines[] = {"NetTransport = IPX/SPX\n", "NetTransport = NamedPipes\n",
                                                  "NetTransport = TCP/IP\n", "NetTransport = FilePipe\n"};
    trace(kTransportLines[c.transportType]);

    if (!readKept(kClientIniName, "TIME_OUT", value, kTimeOutKept)) return initFailed(KRV_CONFIG_ERROR, false, true);
    if (value[0]) net().fn.NetSetTimeout(static_cast<std::uint16_t>(std::atoi(value)));

    if (!LoadQrbDll()) {
        fileTrace("Loading of tabrix DLL failed\n");
        return initFailed(KRV_INIT_FAILED, false, true);
    }
    if (qrbTabrixInit() != 0) return initFailed(KRV_INIT_FAILED, false, true);
    c.bridgeUp = true;

    char userName[KRV_USER_NAME_SIZE + 1] = {};
    if (qrbGetUserName(userName) != 0) {
        trace("SECKFMGetUserName failed - freeing net dll\n");
        return initFailed(KRV_INIT_FAILED, false, true);
    }
    userName[KRV_USER_NAME_SIZE - 1] = 0;  // the request holds at most 80 characters

    NetConnection connection = 0;
    if (NetStatus st = net().fn.NetConnect(c.connectName, &connection); st != 0) {
        fileTrace("NetConnect failed - freeing net dll\n");
        return initFailed(handleNetError(st));
    }
    c.connection = connection;

    proto::LogonRequest request;
    std::memcpy(request.userName, userName, sizeof request.userName);
    Reply reply;
    if (std::uint16_t st = exchangeRecord(proto::RPC_CLIENT_INIT, request, reply); st != 0) return initFailed(st);
    // An accepting reply has its fixed size; one of another length is not this request's reply.
    if (reply.status == 0 && reply.length != proto::kLogonReplySize) return initFailed(handleNetError(NETWORK_FAILURE));

    // The echoed name is the 81 bytes after the client id, as many as arrived; without its
    // terminator it cannot equal the name sent, which always has one.
    char echoed[KRV_USER_NAME_SIZE + 1] = {};
    if (reply.length > 4) std::memcpy(echoed, reply.data + 4, std::min<std::size_t>(reply.length - 4u, KRV_USER_NAME_SIZE));
    // A refusal is passed on as the server gave it; an accepting reply must echo the name.
    std::uint16_t status = reply.status;
    if (status == 0 && (reply.length < 4 || std::strncmp(echoed, userName, KRV_USER_NAME_SIZE) != 0 ||
                        std::memchr(echoed, 0, KRV_USER_NAME_SIZE) == nullptr))
        status = NETERR_BUSY;
    if (status != 0) {
        if (status == NETERR_BUSY) status = SER_BUSY;
        net().fn.NetClose(connection);
        trace("KrvClientInit:  id's don't match \n");
        return initFailed(status, false, true);
    }

    auto* handle = static_cast<ClientHandle*>(plat::GlobalAlloc(sizeof(ClientHandle)));
    if (!handle) {
        trace("KrvClientInit: malloc failed\n");
        return initFailed(KRV_NO_MEMORY, true, true);
    }
    c.ioBuffer = static_cast<std::uint8_t*>(plat::GlobalAlloc(KRV_IO_BUFFER_SIZE));
    if (!c.ioBuffer) {
        plat::GlobalFree(handle);
        trace("KrvClientInit: malloc failed\n");
        return initFailed(KRV_NO_MEMORY, true, true);
    }
    handle->clientId = wire::getU32(reply.data);
    handle->connection = connection;
    c.clientId = handle->clientId;
    c.handle = handle;
    *out = handle;
    c.loggedOn = true;
    return KRV_SUCCESS;
}

extern "C" KrvStatus KrvClientExit(ClientHandle* handle) {
    auto& c = client();
    trace("@KrvClientExit()\n");
    if (!handle) return KRV_INVALID_CLIENT;
    if (!c.loggedOn) return KRV_NOT_LOGGED_ON;
    // Only the block this log-on handed out is freed.
    if (handle != c.handle) return KRV_INVALID_CLIENT;
    // The answer of an asynchronous open is still to come, and would be read as the log-off's
    // reply: the log-off waits until it has come (the caller's loop reads it, or it is aborted).
    if (c.answerOutstanding) return SER_BUSY;
    // Past its answer, an open may still be retrying the close of an abandoned object; the
    // server's log-off closes that object. No timer may outlive the transport.
    abandonPendingOpen();
    Reply reply;
    std::uint16_t st = exchange(handle->connection, proto::RPC_CLIENT_EXIT, nullptr, 0, reply);
    plat::GlobalFree(handle);
    c.handle = nullptr;
    // Whether the server answered or not, the log-on ends here: a failed exchange has already
    // terminated the transport, and no later call may reach it.
    endLogon(st == 0, st == 0);
    return st != 0 ? st : reply.status;
}
