// NETPIP_W's receives against arbitrary bytes from the pipe: a run of NetReceiveRpc, NetReceive,
// NetReceiveMessage and NetCheckDataAvail calls, chosen by the input, over what the peer wrote.
// Nothing is placed past a caller's buffer (allocated to its exact size, so ASan sees any
// overrun), no call reports more than it placed, and every wait ends at the limit. The waits run
// on the virtual clock, so a reply that never completes costs little real time.
//
// Input: byte 0 holds the number of calls (low 3 bits, plus one) and whether the peer hangs up
// after writing (bit 3); then 3 bytes a call (the call, and a 16-bit size, taken modulo 2048);
// the rest is what the peer writes into the pipe.
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "fuzz/scratch_dir.h"
#include "fuzz/transport_fuzz.h"
#include "krvnet.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/module.h"
#include "platform/kernel/rtfile.h"

namespace {

bool ready = false;
// The library is loaded by name, as the client loads it (its export table would clash with the
// toolkit's if it were linked in).
NetFunctionTable fn;

void setUp() {
    ready = true;
    fn = fuzzsupport::loadTransport("NETPIP_W.DLL");
    plat::test::useVirtualClock();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!ready) setUp();
    if (size < 1) return 0;
    const std::size_t calls = (data[0] & 7) + 1;
    const bool hangUp = data[0] & 8;
    if (size < 1 + 3 * calls) return 0;
    const std::uint8_t* script = data + 1;
    const std::uint8_t* bytes = script + 3 * calls;
    const std::size_t byteCount = size - 1 - 3 * calls;

    // The pipe \\f\pipe\p of this input alone.
    fuzzsupport::ScratchDir scratch("krv_namedpipe_fuzz");
    ::setenv("OMBREL_PIPE_DIR", scratch.file("").c_str(), 1);
    const std::string serverDir = scratch.file("f"), socketPath = serverDir + "/p";
    ::mkdir(serverDir.c_str(), 0700);
    int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener, 1) != 0)
        __builtin_trap();

    if (fn.NetInitialize("", 1, 0) != 0) __builtin_trap();
    fn.NetSetTimeout(1);
    NetConnection conn = 0;
    if (fn.NetConnect("\\\\f\\pipe\\p", &conn) != 0) __builtin_trap();
    int peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer < 0) __builtin_trap();
    for (std::size_t done = 0; done < byteCount;) {
        ssize_t w = ::send(peer, bytes + done, byteCount - done, MSG_NOSIGNAL);
        if (w <= 0) __builtin_trap();
        done += static_cast<std::size_t>(w);
    }
    if (hangUp) ::shutdown(peer, SHUT_WR);

    for (std::size_t i = 0; i < calls; ++i) {
        const std::uint8_t call = script[3 * i] & 3;
        const auto n = static_cast<std::uint16_t>((script[3 * i + 1] | (script[3 * i + 2] << 8)) % 2048);
        std::vector<std::uint8_t> buffer(n);  // exactly n bytes
        std::uint16_t length = 0xFFFF, status = 0, message = 0, avail = 0;
        switch (call) {
        case 0:
            if (fn.NetReceiveRpc(conn, buffer.data(), n, &length, &status) == 0 && length > n) __builtin_trap();
            break;
        case 1:
            if (fn.NetReceive(conn, buffer.data(), n, &length) == 0 && n && length > n) __builtin_trap();
            break;
        case 2:
            fn.NetReceiveMessage(conn, &message, 0);
            break;
        default:
            fn.NetCheckDataAvail(conn, &avail);
            if (avail > 1) __builtin_trap();
            break;
        }
    }
    fn.NetClose(conn);
    fn.NetTerminate();
    ::close(peer);
    ::close(listener);
    ::unlink(socketPath.c_str());
    ::rmdir(serverDir.c_str());
    ::unsetenv("OMBREL_PIPE_DIR");
    return 0;
}
