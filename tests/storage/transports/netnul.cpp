// NETNUL_W: a transport for the contract test itself. A connection is a file opened by name;
// sends append to it and receives read from it. It keeps its lifecycle the way every transport
// must, so the contract test is seen to pass on a transport that honours it.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "krvnet.h"
#include "platform/kernel/module.h"
#include "storage/common/transport_life.h"

namespace {
// The one state these functions share. NetInitialize and NetConnect report to it, and every call
// that reads, writes or closes asks it first whether the connection is owned. A descriptor number
// from elsewhere in the process is thus refused with NETERR_NOT_READY, not written to.
krv::TransportLife life;
}

extern "C" {

NetStatus NetInitialize(const char*, uint16_t, uint16_t) {
    life.initialised();
    return 0;
}
NetStatus NetConnect(const char* target, NetConnection* connection) {
    if (!life.usable()) return NETERR_NOT_READY;
    int fd = open(target, O_RDWR | O_CLOEXEC);
    // A connection is the descriptor's own number, so it must fit in 16 bits: 65535 is accepted,
    // while 65536 is closed again and refused.
    if (fd < 0 || fd > 0xFFFF) {
        if (fd >= 0) close(fd);
        return NETERR_NOT_ACCESS;
    }
    life.connected(static_cast<NetConnection>(fd));
    *connection = static_cast<NetConnection>(fd);
    return 0;
}
NetStatus NetSend(NetConnection c, const void* data, uint16_t length, uint16_t* sent) {
    if (!life.owns(c)) return NETERR_NOT_READY;
    ssize_t w = write(c, data, length);
    // A write of no bytes counts as a failure too, which is why NetSendRpc leaves out an empty
    // payload.
    if (w <= 0) return NETERR_WENT_AWAY;
    *sent = static_cast<uint16_t>(w);
    return 0;
}
NetStatus NetReceive(NetConnection c, void* buffer, uint16_t length, uint16_t* received) {
    if (!life.owns(c)) return NETERR_NOT_READY;
    ssize_t r = read(c, buffer, length);
    // At the end of the file read gives 0, which is answered like a lost connection; *received is
    // then left as it was.
    if (r <= 0) return NETERR_WENT_AWAY;
    *received = static_cast<uint16_t>(r);
    return 0;
}
NetStatus NetSendRpc(NetConnection c, const void* payload, uint16_t length, uint16_t* sent, uint16_t code) {
    if (!life.owns(c)) return NETERR_NOT_READY;
    // Code and length go low byte first: code 14 with 1200 bytes becomes 0E 00 B0 04.
    uint8_t h[4] = {static_cast<uint8_t>(code), static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(length),
                    static_cast<uint8_t>(length >> 8)};
    uint16_t n = 0;
    // The header goes first in a write of its own. With length 0 the payload is never looked at,
    // so NetSendMessage may pass null.
    if (NetSend(c, h, 4, &n) || (length && NetSend(c, payload, length, &n))) return NETERR_WENT_AWAY;
    if (sent) *sent = static_cast<uint16_t>(length + 4);
    return 0;
}
NetStatus NetReceiveRpc(NetConnection c, void*, uint16_t, uint16_t* length, uint16_t* status) {
    if (!life.owns(c)) return NETERR_NOT_READY;
    uint8_t h[4];
    uint16_t n = 0;
    // Fewer than four bytes cannot be a header, so a short read fails before *status is written.
    if (NetReceive(c, h, 4, &n) || n != 4) return NETERR_WENT_AWAY;
    *status = static_cast<uint16_t>(h[0] | (h[1] << 8));
    if (length) *length = 0;
    return 0;
}
NetStatus NetSendMessage(NetConnection c, uint16_t message, uint16_t) {
    if (!life.owns(c)) return NETERR_NOT_READY;
    // A message is a request with an empty payload: message 1 travels as 01 00 00 00.
    return NetSendRpc(c, nullptr, 0, nullptr, message);
}
NetStatus NetReceiveMessage(NetConnection c, uint16_t* message, uint16_t) {
    *message = 0;
    if (!life.owns(c)) return NETERR_NOT_READY;
    uint8_t m[4];
    uint16_t n = 0;
    if (NetReceive(c, m, 4, &n) || n != 4) return NETERR_WENT_AWAY;
    *message = static_cast<uint16_t>(m[0] | (m[1] << 8));
    return 0;
}
NetStatus NetCheckDataAvail(NetConnection c, uint16_t*) { return life.owns(c) ? 0 : NETERR_NOT_READY; }
NetStatus NetSetTimeout(uint16_t) { return 0; }
NetStatus NetClose(NetConnection c) {
    if (!life.owns(c)) return NETERR_NOT_READY;
    // The connection is struck off before close(), so it is no longer owned even if close()
    // reports an error.
    life.closed(c);
    return close(c) == 0 ? 0 : 1;
}
NetStatus NetTerminate(void) {
    // The connections still on record are closed before the record is told of the end.
    for (NetConnection c : life.connections()) close(c);
    life.terminated();
    return 0;
}
NetStatus LogTrace(const char*) { return 0; }

}  // extern "C"

OMBREL_EXPORT_TABLE(OMBREL_EXPORT("NETCHECKDATAAVAIL", 1, NetCheckDataAvail), OMBREL_EXPORT("NETCLOSE", 2, NetClose),
                    OMBREL_EXPORT("NETCONNECT", 3, NetConnect), OMBREL_EXPORT("NETINITIALIZE", 4, NetInitialize),
                    OMBREL_EXPORT("NETRECEIVE", 5, NetReceive), OMBREL_EXPORT("NETRECEIVEMESSAGE", 6, NetReceiveMessage),
                    OMBREL_EXPORT("NETRECEIVERPC", 7, NetReceiveRpc), OMBREL_EXPORT("NETSEND", 8, NetSend),
                    OMBREL_EXPORT("NETSENDMESSAGE", 9, NetSendMessage), OMBREL_EXPORT("NETSENDRPC", 10, NetSendRpc),
                    OMBREL_EXPORT("NETTERMINATE", 11, NetTerminate), OMBREL_EXPORT("NETSETTIMEOUT", 12, NetSetTimeout),
                    OMBREL_EXPORT("LOGTRACE", 13, LogTrace))
