// NETFIL_W's receives against arbitrary reply-file contents: NetReceiveRpc and NetReceive place
// nothing past the caller's buffer (allocated to its exact size, so ASan sees any overrun), report
// no more than they placed, and every incomplete reply fails within the limit. The waits run on
// the virtual clock, so a reply that never completes costs no real time.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "fuzz/transport_fuzz.h"
#include "krvnet.h"
#include "platform/kernel/clock.h"
#include "fuzz/scratch_dir.h"
#include "platform/kernel/module.h"

namespace {

bool ready = false;
// The library is loaded by name, as the client loads it (its export table would clash with the
// toolkit's if it were linked in).
NetFunctionTable fn;

void writeFile(const std::string& path, const std::uint8_t* data, std::size_t n) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) __builtin_trap();
    if (n && ::write(fd, data, n) != static_cast<ssize_t>(n)) __builtin_trap();
    ::close(fd);
}

void setUp() {
    ready = true;
    fn = fuzzsupport::loadTransport("NETFIL_W.DLL");
    plat::test::useVirtualClock();
    fn.NetInitialize("", 1, 0);
    fn.NetSetTimeout(1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!ready) setUp();
    if (size < 3) return 0;
    // The shared directory of this input alone, removed when it is done.
    fuzzsupport::ScratchDir scratch("krv_filepipe_fuzz");
    const std::string dir = scratch.file("");
    writeFile(dir + "log.in", nullptr, 0);
    const bool rpc = data[0] & 1;
    const bool logon = data[0] & 2;
    const std::uint16_t max = static_cast<std::uint16_t>((data[1] | (data[2] << 8)) % 2048);
    data += 3, size -= 3;
    NetConnection conn = 0;
    if (fn.NetConnect(dir.c_str(), &conn) != 0) __builtin_trap();
    writeFile(dir + "log.in", nullptr, 0);
    if (logon) {
        char name[81] = "fuzzer";
        if (fn.NetSendRpc(conn, name, sizeof name, nullptr, 14) != 0) __builtin_trap();
    }
    writeFile(dir + "log.out", data, size);
    std::vector<std::uint8_t> buffer(max);  // exactly max bytes
    std::uint16_t length = 0xFFFF, status = 0;
    if (rpc) {
        if (fn.NetReceiveRpc(conn, buffer.data(), max, &length, &status) == 0 && length > max) __builtin_trap();
    } else if (fn.NetReceive(conn, buffer.data(), max, &length) == 0 && max && length > max) {
        __builtin_trap();
    }
    fn.NetClose(conn);
    return 0;
}
