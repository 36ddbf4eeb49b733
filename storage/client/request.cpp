#include "storage/client/request.h"

#include <algorithm>

namespace krv {

std::uint16_t repliesOutOfStep(NetConnection connection) {
    std::uint16_t available = 0;
    if (!net().fn.NetCheckDataAvail) return 0;
    net().fn.NetCheckDataAvail(connection, &available);
    if (!available) return 0;
    // Something to read: bytes no reply announced, or the peer's end of the connection, which a
    // receive tells apart: it fails, or (over the named pipe) brings nothing. The connection ends
    // either way.
    std::uint8_t byte = 0;
    std::uint16_t got = 0;
    const NetStatus st = net().fn.NetReceive(connection, &byte, 1, &got);
    return handleNetError(st != 0 ? st : got == 0 ? NETERR_WENT_AWAY : NETWORK_FAILURE);
}

std::uint16_t exchange(NetConnection connection, std::uint16_t code, const std::uint8_t* payload,
                       std::uint16_t length, Reply& reply, std::uint16_t max, bool longWait, const char* traceAs) {
    reply = Reply{};
    if (client().answerOutstanding) return SER_BUSY;
    if (std::uint16_t st = repliesOutOfStep(connection); st != 0) return st;
    std::uint16_t sent = 0;
    NetStatus st = net().fn.NetSendRpc(connection, payload, length, &sent, code);
    if (st != 0) return handleNetError(st);
    if (longWait) net().fn.NetSetTimeout(KRV_LONG_WAIT_SECONDS);
    const std::uint16_t asked = std::min(max, proto::kReplyMax);
    st = net().fn.NetReceiveRpc(connection, reply.data, asked, &reply.length, &reply.status);
    if (longWait && net().loaded) net().fn.NetSetTimeout(0);
    // A transport that reports more than it may place is not believed.
    if (st == 0 && reply.length > asked) st = NETWORK_FAILURE;
    if (traceAs) tracef("%s: Net Receive RPC returns %u other %u size %u\n", traceAs, st, reply.status, reply.length);
    if (st != 0) return handleNetError(st);
    return 0;
}

}  // namespace krv
