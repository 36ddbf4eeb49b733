// The client's binding of its transport library, and the services every client call uses with
// it: the RPC trace (krvrpc.log and the transport's LogTrace) and the mapping of transport
// failures into KRV statuses.
#pragma once

#include <cstdint>

#include "krvnet.h"
#include "platform/kernel/module.h"

namespace krv {

struct NetState {
    NetFunctionTable fn{};
    bool loaded = false;  // the transport-loaded flag: trace lines reach LogTrace only while set
    plat::HMODULE module = 0;
};
NetState& net();

// Looks up the 13 entry points by their upper-case export names into table; answers false (and
// leaves table cleared) when one is missing.
bool bindNetFunctions(plat::HMODULE module, NetFunctionTable& table);
// The export names, in NetFunctionTable order.
extern const char* const kNetFunctionNames[NET_FUNCTION_COUNT];

// ---- the RPC trace ----
// Starts tracing: opens krvrpc.log in the current directory afresh with its first line. When the
// file cannot be opened, tracing still reaches the transport's LogTrace.
void traceStart();
// Ends tracing and closes the file.
void traceStop();
bool tracing();
// To the transport's LogTrace, then to the file; only while tracing and a transport is loaded.
void trace(const char* text);
// To the file only, while tracing.
void fileTrace(const char* text);
// A formatted trace line, built into a 128-byte buffer (cut there) whether or not tracing is on.
void tracef(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Maps a failed transport call's status to the KRV status, traces it and terminates the
// transport when one is loaded.
std::uint16_t handleNetError(std::uint16_t netStatus);

// ---- the client log ----
// Appends "<date time>, <code>, <text>" to krvclint.log when KRVLOG (read once per process)
// starts with y or Y; the file starts afresh once it has reached 100000 bytes. Answers 1 when the
// file cannot be opened, else 0.
std::uint16_t WriteClientLog(std::uint16_t code, const char* text);
inline constexpr long kClientLogLimit = 100000;
// Test hook: forget the KRVLOG answer, so the next line reads the environment again.
void resetClientLogEnvironment();

}  // namespace krv
