// One request and its reply over the log-on's connection through the bound transport.
#pragma once

#include <cstdint>

#include "storage/client/client_state.h"
#include "storage/client/net_state.h"
#include "storage/common/protocol.h"

namespace krv {

struct Reply {
    std::uint16_t status = 0;  // the reply header's status
    std::uint16_t length = 0;  // payload bytes placed in data
    std::uint8_t data[proto::kReplyMax] = {};
};

// Sends payload under code, then reads the reply with a payload maximum of max (at most
// kReplyMax). With longWait the reply is awaited under KRV_LONG_WAIT_SECONDS, and the earlier
// limit is restored right after, whether the reply came or not. With traceAs, the line
// "<traceAs>: Net Receive RPC returns <transport result> other <status> size <length>" is traced
// once the reply was read, failed or not, before a failure is mapped. Answers 0 when the
// transport carried both, else handleNetError of the failed call; the server's answer is in
// reply.status. While the answer of an asynchronous open is outstanding nothing is sent: SER_BUSY.
//
// Bytes already waiting before the request is sent are the rest of an earlier reply that said
// less than came: the reply to this request could not be told from them, so the connection ends
// there as a network failure (see repliesOutOfStep).
//
// While the answer of an asynchronous open is outstanding nothing is sent: SER_BUSY.
std::uint16_t exchange(NetConnection connection, std::uint16_t code, const std::uint8_t* payload,
                       std::uint16_t length, Reply& reply, std::uint16_t max = proto::kReplyMax,
                       bool longWait = false, const char* traceAs = nullptr);

// Answers handleNetError(NETWORK_FAILURE) when bytes wait on the connection before a request is
// sent, handleNetError of the receive's failure when what waits is the peer's end (a server gone
// away), else 0. Every request goes through it; an asynchronous open, whose answer does arrive
// unasked, must not while that answer is awaited.
std::uint16_t repliesOutOfStep(NetConnection connection);

// The record encoded as the payload of code.
template <typename Rec>
std::uint16_t exchangeRecord(std::uint16_t code, const Rec& record, Reply& reply,
                             std::uint16_t max = proto::kReplyMax, bool longWait = false,
                             const char* traceAs = nullptr) {
    std::uint8_t buf[proto::kReplyMax];
    wire::Writer w(buf, sizeof buf);
    proto::encode(w, record);
    return exchange(client().connection, code, buf, static_cast<std::uint16_t>(w.size()), reply, max, longWait, traceAs);
}

}  // namespace krv
