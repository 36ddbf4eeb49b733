// What the client hands its transport, recorded between the client and the real transport: each
// request's code and payload, each message (code 0x8000 | message) and each raw-data piece
// (code 0x4000).
#pragma once

#include <cstdint>
#include <vector>

#include "storage/client/net_state.h"

namespace recorded {

using Bytes = std::vector<std::uint8_t>;

struct Sent {
    std::uint16_t code;
    Bytes payload;
};
inline constexpr std::uint16_t kMessage = 0x8000;
inline constexpr std::uint16_t kRawData = 0x4000;

inline std::vector<Sent> sent;
inline NetSendRpcFn realSendRpc;
inline NetSendMessageFn realSendMessage;
inline NetSendFn realSend;

inline NetStatus recordRpc(NetConnection c, const void* p, std::uint16_t n, std::uint16_t* count, std::uint16_t code) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    sent.push_back({code, b ? Bytes(b, b + n) : Bytes{}});
    return realSendRpc(c, p, n, count, code);
}
inline NetStatus recordMessage(NetConnection c, std::uint16_t m, std::uint16_t closeAfter) {
    sent.push_back({static_cast<std::uint16_t>(kMessage | m), {}});
    return realSendMessage(c, m, closeAfter);
}
inline NetStatus recordSend(NetConnection c, const void* p, std::uint16_t n, std::uint16_t* count) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    sent.push_back({kRawData, Bytes(b, b + n)});
    return realSend(c, p, n, count);
}

// Puts the recorder in front of the bound transport (after log-on) and empties the record.
inline void start() {
    auto& fn = krv::net().fn;
    realSendRpc = fn.NetSendRpc;
    realSendMessage = fn.NetSendMessage;
    realSend = fn.NetSend;
    fn.NetSendRpc = recordRpc;
    fn.NetSendMessage = recordMessage;
    fn.NetSend = recordSend;
    sent.clear();
}

// The codes sent, in order.
inline std::vector<std::uint16_t> codes() {
    std::vector<std::uint16_t> out;
    for (const auto& s : sent) out.push_back(s.code);
    return out;
}

}  // namespace recorded
