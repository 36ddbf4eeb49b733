#include "storage/client/request.h"

#include <algorithm>

namespace krv {

std::uint16_t exchange(NetConnection connection, std::uint16_t code, const std::uint8_t* payload,
                       std::uint16_t length, Reply& reply, std::uint16_t max, bool longWait) {
    reply = Reply{};
    if (client().answerOutstanding) return SER_BUSY;
    std::uint16_t sent = 0;
    NetStatus st = net().fn.NetSendRpc(connection, payload, length, &sent, code);
    if (st != 0) return handleNetError(st);
    if (longWait) net().fn.NetSetTimeout(KRV_LONG_WAIT_SECONDS);
    const std::uint16_t asked = std::min(max, proto::kReplyMax);
    st = net().fn.NetReceiveRpc(connection, reply.data, asked, &reply.length, &reply.status);
    if (longWait && net().loaded) net().fn.NetSetTimeout(0);
    // A transport that reports more than it may place is not believed.
    if (st == 0 && reply.length > asked) st = NETWORK_FAILURE;
    if (st != 0) return handleNetError(st);
    return 0;
}

}  // namespace krv
