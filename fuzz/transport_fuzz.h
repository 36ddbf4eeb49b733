// Loading a transport library by name for the transport fuzzers, as the client loads it: its export
// table would clash with the toolkit's if it were linked in. A missing library or entry point is a
// broken build, not a finding, and stops the run.
#pragma once

#include <type_traits>

#include "krvnet.h"
#include "platform/kernel/module.h"

namespace fuzzsupport {

inline NetFunctionTable loadTransport(const char* dllName) {
    NetFunctionTable fn{};
    plat::HINSTANCE lib = plat::LoadLibrary(dllName);
    if (lib < 32) __builtin_trap();
    auto bind = [&](auto& slot, const char* name) {
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(plat::GetProcAddress(lib, name));
        if (!slot) __builtin_trap();
    };
    bind(fn.NetCheckDataAvail, "NETCHECKDATAAVAIL");
    bind(fn.NetClose, "NETCLOSE");
    bind(fn.NetConnect, "NETCONNECT");
    bind(fn.NetInitialize, "NETINITIALIZE");
    bind(fn.NetReceive, "NETRECEIVE");
    bind(fn.NetReceiveMessage, "NETRECEIVEMESSAGE");
    bind(fn.NetReceiveRpc, "NETRECEIVERPC");
    bind(fn.NetSend, "NETSEND");
    bind(fn.NetSendMessage, "NETSENDMESSAGE");
    bind(fn.NetSendRpc, "NETSENDRPC");
    bind(fn.NetTerminate, "NETTERMINATE");
    bind(fn.NetSetTimeout, "NETSETTIMEOUT");
    bind(fn.LogTrace, "LOGTRACE");
    return fn;
}

}  // namespace fuzzsupport
