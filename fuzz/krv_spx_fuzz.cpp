// NETSPX_W's receives against arbitrary packets from the server: each input is the entry point to
// call, the caller's maximum, and up to eight packets with the sequence numbers and IPX lengths
// the input gives (a lying length among them). NetReceive, NetReceiveRpc and NetReceiveMessage
// place nothing past the caller's buffer (allocated to its exact size, so ASan sees any overrun)
// and report no more than they placed; NetCheckDataAvail answers at once. The waits run on the
// virtual clock, so a packet that never comes costs no real time.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "fuzz/scratch_dir.h"
#include "fuzz/transport_fuzz.h"
#include "krvnet.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/module.h"
#include "platform/netware/netware.h"

namespace {

namespace nw = plat::nw;

bool ready = false;
NetFunctionTable fn;
nw::SpxListener* listener = nullptr;

void setUp() {
    ready = true;
    static fuzzsupport::ScratchDir scratch("krv_spx_fuzz");
    setenv("OMBREL_NETWARE_DIR", scratch.file("").c_str(), 1);
    nw::BYTE address[nw::kAddressSize];
    nw::makeServerAddress(address);
    listener = new nw::SpxListener;
    if (!listener->open(address) || !nw::addBinderyObject("FUZZ", nw::kKrvServerType, address)) __builtin_trap();
    fn = fuzzsupport::loadTransport("NETSPX_W.DLL");
    plat::test::useVirtualClock();
    if (fn.NetInitialize("fuzz", 1, 0) != 0) __builtin_trap();
    fn.NetSetTimeout(1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!ready) setUp();
    if (size < 3) return 0;
    const int call = data[0] & 3;
    const std::uint16_t max = static_cast<std::uint16_t>((data[1] | (data[2] << 8)) % 2048);
    data += 3, size -= 3;
    // A connection of its own for each input: the sequence starts again at 0.
    NetConnection conn = 0;
    if (fn.NetConnect("fuzz", &conn) != 0) __builtin_trap();
    nw::SpxPeer peer = listener->accept(1000);
    if (!peer.valid()) __builtin_trap();
    // Packets: sequence (2), IPX length (2), data size (2, at most 534), the data.
    for (int i = 0; i < 8 && size >= 6; ++i) {
        const auto seq = static_cast<nw::WORD>(data[0] << 8 | data[1]);
        const auto ipxLength = static_cast<nw::WORD>(data[2] << 8 | data[3]);
        std::size_t n = static_cast<std::size_t>(data[4] << 8 | data[5]) % (nw::kSpxDataMax + 1);
        data += 6, size -= 6;
        if (n > size) n = size;
        if (peer.sendStamped(data, n, seq, ipxLength, 1000) != 1) __builtin_trap();
        data += n, size -= n;
    }
    std::vector<std::uint8_t> buffer(max);  // exactly max bytes
    for (int round = 0; round < 3; ++round) {
        std::uint16_t length = 0xFFFF, status = 0;
        NetStatus st = 0;
        switch (call) {
            case 0:
                st = fn.NetReceive(conn, buffer.data(), max, &length);
                if (st == 0 && max && length > max) __builtin_trap();
                break;
            case 1:
                st = fn.NetReceiveRpc(conn, buffer.data(), max, &length, &status);
                if (st == 0 && length > max) __builtin_trap();
                break;
            case 2: {
                std::uint16_t message = 0xFFFF;
                st = fn.NetReceiveMessage(conn, &message, 0);
                if (st != 0 && message != 0) __builtin_trap();
                break;
            }
            default: {
                std::uint16_t available = 0xFFFF;
                fn.NetCheckDataAvail(conn, &available);
                if (available > 1) __builtin_trap();
                break;
            }
        }
        if (st != 0) break;
    }
    return 0;
}
