// The client's read of raw data against an arbitrary server stream arriving in arbitrary pieces:
// whatever the total and the pieces say, nothing is written past the caller's count.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <vector>

#include "krvapi.h"
#include "storage/client/net_state.h"
#include "storage/client/raw_data.h"

namespace {

const std::uint8_t* stream;
std::size_t streamSize, streamPos;
std::uint8_t pieceLimit;

NetStatus receive(NetConnection, void* buf, std::uint16_t len, std::uint16_t* got) {
    if (streamPos >= streamSize) return NETERR_WENT_AWAY;
    std::size_t n = std::min<std::size_t>({std::size_t{len}, streamSize - streamPos, std::size_t{pieceLimit} * 97 + 1});
    std::memcpy(buf, stream + streamPos, n);
    streamPos += n;
    *got = static_cast<std::uint16_t>(n);
    return 0;
}
NetStatus terminate() { return 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const std::uint16_t count = static_cast<std::uint16_t>(data[0] | (data[1] << 8)) % 20000;
    const std::uint16_t transport = data[2] % 4;
    pieceLimit = data[3];
    stream = data + 4, streamSize = size - 4, streamPos = 0;
    auto& net = krv::net();
    net.fn = NetFunctionTable{};
    net.fn.NetReceive = receive;
    net.fn.NetTerminate = terminate;
    net.loaded = true;
    std::vector<std::uint8_t> io(KRV_IO_BUFFER_SIZE);
    std::vector<std::uint8_t> buffer(count);  // exactly the count: ASan sees any overrun
    std::uint16_t total = 0;
    if (krv::receiveReadData(1, transport, io.data(), buffer.data(), count, &total) == KRV_SUCCESS && total > count)
        __builtin_trap();
    return 0;
}
