/*
 * Holds the process-wide transport binding and the RPC trace, and turns transport failures into
 * KRV statuses. Log-on starts or stops the trace, binds the function table and sets the loaded
 * flag; from then on trace lines reach both the transport and the file. Before that, and after the
 * transport is freed, only fileTrace can write.
 */
#include "storage/client/net_state.h"

#include <cstdarg>
#include <cstdio>

#include "krvapi.h"
#include "storage/common/trace_file.h"

namespace krv {
namespace {

// The two fields are separate because tracing may be on with no file, when the log could not be
// opened.
struct TraceState {
    bool on = false;
    std::FILE* file = nullptr;
};
TraceState& traceState() {
    static TraceState s;
    return s;
}

// Flushed after each line, so the lines already written survive if the process dies.
void appendToFile(const char* text) {
    auto& t = traceState();
    if (!t.file) return;
    std::fputs(text, t.file);
    std::fflush(t.file);
}

}  // namespace

NetState& net() {
    static NetState s;
    return s;
}

// The order is a contract with bindNetFunctions, which picks by index: entry 11, NETSETTIMEOUT,
// becomes NetSetTimeout.
const char* const kNetFunctionNames[NET_FUNCTION_COUNT] = {
    "NETCHECKDATAAVAIL", "NETCLOSE",     "NETCONNECT", "NETINITIALIZE", "NETRECEIVE",
    "NETRECEIVEMESSAGE", "NETRECEIVERPC", "NETSEND",    "NETSENDMESSAGE", "NETSENDRPC",
    "NETTERMINATE",      "NETSETTIMEOUT", "LOGTRACE",
};

// All or nothing: the addresses are gathered first, and table is filled only when none is missing.
// The module stays the caller's to free, and the loaded flag is the caller's to set.
bool bindNetFunctions(plat::HMODULE module, NetFunctionTable& table) {
    plat::FARPROC found[NET_FUNCTION_COUNT] = {};
    for (int i = 0; i < NET_FUNCTION_COUNT; ++i) {
        found[i] = plat::GetProcAddress(module, kNetFunctionNames[i]);
        if (!found[i]) {
            table = NetFunctionTable{};
            return false;
        }
    }
    // Function pointers of different types: assigned one by one, never through memory copies.
    table.NetCheckDataAvail = reinterpret_cast<NetCheckDataAvailFn>(found[0]);
    table.NetClose = reinterpret_cast<NetCloseFn>(found[1]);
    table.NetConnect = reinterpret_cast<NetConnectFn>(found[2]);
    table.NetInitialize = reinterpret_cast<NetInitializeFn>(found[3]);
    table.NetReceive = reinterpret_cast<NetReceiveFn>(found[4]);
    table.NetReceiveMessage = reinterpret_cast<NetReceiveMessageFn>(found[5]);
    table.NetReceiveRpc = reinterpret_cast<NetReceiveRpcFn>(found[6]);
    table.NetSend = reinterpret_cast<NetSendFn>(found[7]);
    table.NetSendMessage = reinterpret_cast<NetSendMessageFn>(found[8]);
    table.NetSendRpc = reinterpret_cast<NetSendRpcFn>(found[9]);
    table.NetTerminate = reinterpret_cast<NetTerminateFn>(found[10]);
    table.NetSetTimeout = reinterpret_cast<NetSetTimeoutFn>(found[11]);
    table.LogTrace = reinterpret_cast<LogTraceFn>(found[12]);
    return true;
}

void traceStart() {
    auto& t = traceState();
    if (t.file) std::fclose(t.file);
    t.file = openTraceFile("krvrpc.log");
    t.on = true;
    // Written straight to the file, since trace would drop it while no transport is loaded.
    appendToFile("KRV RPC Trace Log File.\n");
}

void traceStop() {
    auto& t = traceState();
    if (t.file) std::fclose(t.file);
    t.file = nullptr;
    t.on = false;
}

bool tracing() { return traceState().on; }

void trace(const char* text) {
    if (!traceState().on || !net().loaded) return;
    if (net().fn.LogTrace) net().fn.LogTrace(text);
    appendToFile(text);
}

void fileTrace(const char* text) {
    if (traceState().on) appendToFile(text);
}

// At most 127 characters are kept; a longer line also loses its final newline.
void tracef(const char* format, ...) {
    char line[128];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    trace(line);
}

std::uint16_t handleNetError(std::uint16_t netStatus) {
    trace("@handleNetError()\n");
    std::uint16_t status;
    switch (netStatus) {
        case NETERR_BUSY:
            trace("handleNetError: SER_BUSY\n");
            status = SER_BUSY;
            break;
        case NETERR_WENT_AWAY:
            trace("handleNetError: SERVER_WENT_AWAY\n");
            status = SERVER_WENT_AWAY;
            break;
        case NETERR_NOT_ACCESS:
            trace("handleNetError: SERVER_NOT_ACCESS\n");
            status = SERVER_NOT_ACCESS;
            break;
        default:
            trace("handleNetError: NETWORK_FAILURE\n");
            status = NETWORK_FAILURE;
            break;
    }
    // Comes after the trace lines, which call into the transport. The library stays loaded for
    // FreeNetDll to release, and log-on failures that come through here do not ask endLogon to
    // terminate again.
    if (net().loaded && net().fn.NetTerminate) net().fn.NetTerminate();
    return status;
}

}  // namespace krv
