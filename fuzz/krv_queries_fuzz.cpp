// The query, tag, storage-group, mail and stage calls against an arbitrary server: whatever the
// replies and the storage-group records say, and in whatever pieces they arrive, nothing is
// written past the caller's buffers (each exactly its stated size) and every block is freed.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "krvapi.h"
#include "storage/client/client_state.h"
#include "storage/client/net_state.h"

namespace {

const std::uint8_t* stream;
std::size_t streamSize, streamPos;
std::size_t pieceLimit;

std::size_t take(std::uint8_t* out, std::size_t n) {
    n = std::min({n, streamSize - streamPos, pieceLimit});
    if (out && n) std::memcpy(out, stream + streamPos, n);
    streamPos += n;
    return n;
}

NetStatus sendRpc(NetConnection, const void*, std::uint16_t, std::uint16_t*, std::uint16_t) { return 0; }
NetStatus sendMessage(NetConnection, std::uint16_t, std::uint16_t) { return 0; }
NetStatus receive(NetConnection, void* buf, std::uint16_t len, std::uint16_t* got) {
    if (streamPos >= streamSize) return NETERR_WENT_AWAY;
    *got = static_cast<std::uint16_t>(take(static_cast<std::uint8_t*>(buf), len));
    return 0;
}
// A transport that reads the whole header and payload, placing at most max bytes.
NetStatus receiveRpc(NetConnection, void* buf, std::uint16_t max, std::uint16_t* length, std::uint16_t* status) {
    if (streamSize - streamPos < 4) return NETERR_WENT_AWAY;
    const std::uint8_t* h = stream + streamPos;
    streamPos += 4;
    *status = static_cast<std::uint16_t>(h[0] | (h[1] << 8));
    const std::size_t announced = static_cast<std::size_t>(h[2] | (h[3] << 8));
    if (length) *length = 0;
    if (max == 0) return 0;
    const std::size_t placed = std::min<std::size_t>(announced, max);
    if (streamSize - streamPos < announced) return NETERR_WENT_AWAY;
    std::memcpy(buf, stream + streamPos, placed);
    streamPos += announced;
    if (length) *length = static_cast<std::uint16_t>(placed);
    return 0;
}
NetStatus setTimeout(std::uint16_t) { return 0; }
NetStatus terminate() { return 0; }
NetStatus logTrace(const char*) { return 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    // Eight calls of three bits each, then the largest piece a receive hands out.
    const std::uint32_t calls = data[0] | (data[1] << 8) | (data[2] << 16);
    pieceLimit = std::size_t{data[3]} * 61 + 1;
    stream = data + 4, streamSize = size - 4, streamPos = 0;

    auto& net = krv::net();
    net.fn = NetFunctionTable{};
    net.fn.NetSendRpc = sendRpc;
    net.fn.NetSendMessage = sendMessage;
    net.fn.NetReceive = receive;
    net.fn.NetReceiveRpc = receiveRpc;
    net.fn.NetSetTimeout = setTimeout;
    net.fn.NetTerminate = terminate;
    net.fn.LogTrace = logTrace;
    net.loaded = true;
    auto& client = krv::client();
    client.loggedOn = true;
    client.connection = 1;
    ClientHandle handle{7, 1};

    for (int i = 0; i < 8; ++i) {
        switch ((calls >> (3 * i)) & 7) {
            case 0: {
                std::vector<std::uint8_t> info(sizeof(ObjectInfo));
                KrvQueryObject("A/B/C", reinterpret_cast<ObjectInfo*>(info.data()));
                break;
            }
            case 1: {
                std::uint16_t count = 0;
                StgGroupName* block = nullptr;
                if (KrvQueryObjectStgGroupNames(&count, &block) == KRV_SUCCESS && count && !block) __builtin_trap();
                KrvFree(block);
                break;
            }
            case 2: {
                std::vector<char> tag(KRV_APP_TAG_SIZE);
                if (KrvGetAppTag("A/B/C", tag.data()) == KRV_SUCCESS && !std::memchr(tag.data(), 0, tag.size()))
                    __builtin_trap();
                break;
            }
            case 3: {
                std::vector<std::uint8_t> mail(KRV_MAIL_BUFFER_SIZE);
                KrvQueryMail(mail.data());
                break;
            }
            case 4: KrvSetAppTag("A/B/C", "TAG"); break;
            case 5: KrvChangeObjectStgGroup("A/B/C", 1, "pw"); break;
            case 6: KrvMailObject("A/B/C", "pw", 1, &handle, 3); break;
            default: KrvFree(nullptr); break;
        }
    }
    client.loggedOn = false;
    net = krv::NetState{};
    return 0;
}
