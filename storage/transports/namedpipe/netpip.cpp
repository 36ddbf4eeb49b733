// NETPIP_W: the KRV transport through the named pipe the server offers, "\\<server>\PIPE\KRVPIPE",
// opened and carried with the run time's file calls (platform/kernel/rtfile.h).
//
// Bytes that a reply read brought beyond its reply are held back and served first by the next
// receive; a message that NetCheckDataAvail read ahead is stashed for the next NetReceiveMessage.
// While bytes are held back, a receive takes from the pipe only what is there already, so a reply
// that was read whole is never held up by a wait for more.
//
// Every read and write waits at most the wait limit: $OMBREL_PIPE_WAIT seconds (else 60) until
// NetSetTimeout sets another; NetSetTimeout(0) brings back the limit before the last non-zero
// call. A wait that reaches the limit answers NETERR_WENT_AWAY and closes the pipe, as a failing
// read or write does. NetCheckDataAvail never waits: it reads ahead only when a whole message is
// there; a pipe that has ended it reports as data waiting, for the next read to find the end.
//
// A reply's header or payload that arrives in parts is gathered within the limit; at most the
// caller's maximum of payload bytes are placed, and the rest of a longer payload is read and
// dropped so that the next reply starts in step. A busy pipe is tried again every 500 ms for
// 3 s before the open answers NETERR_BUSY.
//
// Trace (when NetInitialize is asked for it): c:\ombr\vadro_wc.log, "(NP)" lines.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "krvnet.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/module.h"
#include "platform/kernel/rtfile.h"
#include "platform/kernel/settings.h"
#include "storage/common/protocol.h"
#include "storage/common/reply_clamp.h"
#include "storage/common/transport_life.h"
#include "storage/common/vadro_trace.h"
#include "storage/common/wire.h"

namespace {

constexpr std::size_t kBufferSize = KRV_IO_BUFFER_SIZE;
constexpr std::uint32_t kMaxLimitMs = 36000u * 1000u;
constexpr plat::DWORD kBusyRetryMs = 500;
constexpr plat::DWORD kBusyGiveUpMs = 3000;

struct NamedPipe {
    krv::TransportLife life;
    krv::VadroTrace trace{"(NP)"};
    int handle = -1;
    std::unique_ptr<std::uint8_t[]> reply;  // kBufferSize bytes while connected
    std::unique_ptr<std::uint8_t[]> held;   // kBufferSize bytes while initialised
    std::size_t heldCount = 0;
    bool stashed = false;
    std::uint16_t stash = 0;
    std::uint32_t limitMs = 60000;
    std::uint32_t savedLimitMs = 60000;
};
NamedPipe& np() {
    static NamedPipe p;
    return p;
}

bool mine(NetConnection c) { return np().handle >= 0 && np().life.owns(c) && c == np().handle; }

void closeHandle() {
    auto& p = np();
    if (p.handle < 0) return;
    plat::_close(p.handle);
    p.life.closed(static_cast<NetConnection>(p.handle));
    p.handle = -1;
}

// Closes the pipe when c is it; a handle this library does not hold is left alone.
void closeIfMine(NetConnection c) {
    if (mine(c)) closeHandle();
}

void forgetConnection() {
    np().heldCount = 0;
    np().stashed = false;
}

// The limit left of a call begun at start.
std::uint32_t leftOf(plat::DWORD start) {
    const plat::DWORD spent = plat::GetTickCount() - start;
    return spent >= np().limitMs ? 0 : np().limitMs - spent;
}

// A failed read or write closes the pipe; a wait that ran out, or a handle gone bad, is the
// peer gone away for a send, and only a wait that ran out is for a receive.
NetStatus failed(bool sending) {
    const int e = plat::rtErrno();
    closeHandle();
    if (e == plat::RT_ETIMEDOUT || (sending && e == plat::RT_EBADF)) return NETERR_WENT_AWAY;
    return static_cast<NetStatus>(e ? e : plat::RT_EIO);
}

// Held-back bytes first; then one read of the pipe for the rest, which waits up to waitMs when
// nothing was held and takes only what is ready when something was. got: the bytes delivered,
// 0 when the pipe has ended.
NetStatus receive(NetConnection c, std::uint8_t* buffer, std::size_t length, std::size_t& got, std::uint32_t waitMs) {
    auto& p = np();
    got = 0;
    if (length == 0) return 0;
    if (!mine(c)) return plat::RT_EBADF;
    const std::size_t h = p.heldCount;
    if (h > length) {
        std::memcpy(buffer, p.held.get(), length);
        std::memmove(p.held.get(), p.held.get() + length, h - length);
        p.heldCount = h - length;
        got = length;
        return 0;
    }
    if (h > 0) {
        std::memcpy(buffer, p.held.get(), h);
        p.heldCount = 0;
        got = h;
        if (h == length || plat::readable(p.handle) != 1) return 0;
        int n = plat::readWithin(p.handle, buffer + h, static_cast<unsigned>(length - h), 0);
        if (n < 0 && plat::rtErrno() == plat::RT_ETIMEDOUT) return 0;  // nothing more there yet
        if (n < 0) {
            got = 0;
            return failed(false);
        }
        got += static_cast<std::size_t>(n);
        return 0;
    }
    int n = plat::readWithin(p.handle, buffer, static_cast<unsigned>(length), waitMs);
    if (n < 0) return failed(false);
    got = static_cast<std::size_t>(n);
    return 0;
}

// Reads on until have reaches want, within the limit of the call begun at start. An ended pipe
// closes it and answers NETERR_WENT_AWAY.
NetStatus gather(NetConnection c, std::uint8_t* buffer, std::size_t want, std::size_t& have, plat::DWORD start) {
    while (have < want) {
        std::size_t got = 0;
        NetStatus st = receive(c, buffer + have, want - have, got, leftOf(start));
        if (st) return st;
        if (got == 0) {
            closeIfMine(c);
            return NETERR_WENT_AWAY;
        }
        have += got;
    }
    return 0;
}

// All length bytes in one write, within the limit.
NetStatus send(NetConnection c, const void* data, std::size_t length, std::uint16_t* sent) {
    if (sent) *sent = 0;
    if (length == 0) return 0;
    if (!mine(c)) return NETERR_WENT_AWAY;  // a handle that is not open is a bad handle
    if (!data) return plat::RT_EINVAL;
    int n = plat::writeWithin(np().handle, data, static_cast<unsigned>(length), np().limitMs);
    if (n < 0) return failed(true);
    if (sent) *sent = static_cast<std::uint16_t>(n);
    return 0;
}

// A 4-byte message from the pipe, gathered whole; an ended pipe answers NETERR_WENT_AWAY.
NetStatus readMessage(NetConnection c, std::uint16_t& message) {
    const plat::DWORD start = plat::GetTickCount();
    std::uint8_t m[NET_MESSAGE_SIZE];
    std::size_t got = 0;
    NetStatus st = receive(c, m, sizeof m, got, np().limitMs);
    if (st == 0 && got == 0) st = NETERR_WENT_AWAY;
    if (st == 0) st = gather(c, m, sizeof m, got, start);
    if (st == 0) message = krv::wire::getU16(m);
    return st;
}

}  // namespace

extern "C" {

NetStatus NetInitialize(const char*, std::uint16_t, std::uint16_t traceFlag) {
    auto& p = np();
    p.trace.close();
    if (traceFlag) p.trace.open(plat::toLinuxPath(krv::kVadroTracePath));
    p.trace.line("NetInitialize\n");
    closeHandle();
    p.life.terminated();
    p.reply.reset();
    forgetConnection();
    p.held.reset(new (std::nothrow) std::uint8_t[kBufferSize]);
    if (!p.held) return plat::RT_ENOMEM;
    p.limitMs = p.savedLimitMs = plat::pipeWaitMs();
    p.life.initialised();
    return 0;
}

NetStatus NetConnect(const char* target, NetConnection* connection) {
    auto& p = np();
    if (!p.life.usable()) return NETERR_NOT_READY;
    if (!target || !connection) return plat::RT_EINVAL;
    closeHandle();
    forgetConnection();
    const plat::DWORD start = plat::GetTickCount();
    int h = -1;
    for (;;) {
        h = plat::_sopen(target, plat::RT_O_RDWR | plat::RT_O_BINARY, plat::RT_SH_DENYNO);
        if (h >= 0) break;
        const int e = plat::rtErrno();
        if (e == plat::RT_EBUSY) {
            if (plat::GetTickCount() - start >= kBusyGiveUpMs) return NETERR_BUSY;
            plat::Sleep(kBusyRetryMs);
            continue;
        }
        if (e == plat::RT_ENOENT || e == plat::RT_EACCES) return NETERR_NOT_ACCESS;
        return static_cast<NetStatus>(e ? e : plat::RT_EIO);
    }
    p.reply.reset(new (std::nothrow) std::uint8_t[kBufferSize]);
    if (!p.reply) {
        plat::_close(h);
        return plat::RT_ENOMEM;
    }
    p.handle = h;
    *connection = static_cast<NetConnection>(h);
    p.life.connected(*connection);
    return 0;
}

NetStatus NetSend(NetConnection connection, const void* data, std::uint16_t length, std::uint16_t* sent) {
    if (!np().life.usable()) return NETERR_NOT_READY;
    return send(connection, data, length, sent);
}

NetStatus NetReceive(NetConnection connection, void* buffer, std::uint16_t length, std::uint16_t* received) {
    if (!np().life.usable()) return NETERR_NOT_READY;
    if (received) *received = 0;
    if (length && !buffer) return plat::RT_EINVAL;
    std::size_t got = 0;
    NetStatus st = receive(connection, static_cast<std::uint8_t*>(buffer), length, got, np().limitMs);
    if (st == 0 && received) *received = static_cast<std::uint16_t>(got);
    return st;
}

NetStatus NetSendRpc(NetConnection connection, const void* payload, std::uint16_t length, std::uint16_t* sent,
                     std::uint16_t code) {
    auto& p = np();
    if (!p.life.usable()) return NETERR_NOT_READY;
    if (sent) *sent = 0;
    if (!p.reply) return NETERR_BUSY;
    // The request and its header must fit the request buffer.
    if (length > krv::proto::kRequestPayloadMax || (length && !payload)) return plat::RT_EINVAL;
    krv::wire::putU16(p.reply.get(), code);
    krv::wire::putU16(p.reply.get() + 2, length);
    if (length) std::memcpy(p.reply.get() + RPC_HEADER_SIZE, payload, length);
    return send(connection, p.reply.get(), std::size_t{length} + RPC_HEADER_SIZE, sent);
}

NetStatus NetReceiveRpc(NetConnection connection, void* buffer, std::uint16_t max, std::uint16_t* length,
                        std::uint16_t* status) {
    auto& p = np();
    if (!p.life.usable()) return NETERR_NOT_READY;
    if (length) *length = 0;
    if (!p.reply) return NETERR_BUSY;
    const plat::DWORD start = plat::GetTickCount();
    std::uint8_t* r = p.reply.get();
    // A maximum beyond the reply buffer is read as far as the buffer goes.
    const std::size_t cap = buffer ? std::min<std::size_t>(max, krv::proto::kRequestPayloadMax) : 0;

    std::size_t got = 0;
    NetStatus st = receive(connection, r, cap + RPC_HEADER_SIZE, got, p.limitMs);
    if (st) return st;
    if (got == 0) {
        closeIfMine(connection);
        return NETERR_WENT_AWAY;
    }
    if ((st = gather(connection, r, RPC_HEADER_SIZE, got, start))) return st;
    const std::uint16_t replyStatus = krv::wire::getU16(r);
    const std::size_t announced = krv::wire::getU16(r + 2);
    const std::size_t placed = std::min(announced, cap);
    if ((st = gather(connection, r, RPC_HEADER_SIZE + placed, got, start))) return st;

    // Bytes past this reply came before anything still held back: they go in front of it.
    if (got > RPC_HEADER_SIZE + announced) {
        const std::size_t surplus = got - (RPC_HEADER_SIZE + announced);
        if (p.heldCount + surplus > kBufferSize) {
            closeIfMine(connection);
            return NETERR_WENT_AWAY;
        }
        std::memmove(p.held.get() + surplus, p.held.get(), p.heldCount);
        std::memcpy(p.held.get(), r + RPC_HEADER_SIZE + announced, surplus);
        p.heldCount += surplus;
    }
    krv::placeReplyPayload(buffer, static_cast<std::uint16_t>(placed), r + RPC_HEADER_SIZE, placed, length);

    // The rest of a payload longer than the caller takes is dropped, so that the next reply
    // starts in step; with a maximum of 0 only the header is the reply's, and what follows is
    // left for NetReceive.
    if (max > 0 && announced > placed) {
        std::size_t dropped = 0;
        const std::size_t rest = announced - placed;
        while (dropped < rest) {
            std::size_t have = 0;
            if ((st = gather(connection, r, std::min(rest - dropped, kBufferSize), have, start))) {
                if (length) *length = 0;
                return st;
            }
            dropped += have;
        }
    }
    if (status) *status = replyStatus;
    return 0;
}

NetStatus NetSendMessage(NetConnection connection, std::uint16_t message, std::uint16_t closeAfter) {
    if (!np().life.usable()) return NETERR_NOT_READY;
    std::uint8_t m[NET_MESSAGE_SIZE] = {};
    krv::wire::putU16(m, message);
    NetStatus st = send(connection, m, sizeof m, nullptr);
    if (closeAfter || st) closeIfMine(connection);
    return st;
}

NetStatus NetReceiveMessage(NetConnection connection, std::uint16_t* message, std::uint16_t closeAfter) {
    auto& p = np();
    if (message) *message = 0;
    if (!p.life.usable()) return NETERR_NOT_READY;
    std::uint16_t m = 0;
    NetStatus st = 0;
    if (p.stashed) {
        p.stashed = false;
        m = p.stash;
    } else {
        st = readMessage(connection, m);
    }
    if (st == 0 && message) *message = m;
    if (closeAfter || st == NETERR_WENT_AWAY) closeIfMine(connection);
    return st;
}

NetStatus NetCheckDataAvail(NetConnection connection, std::uint16_t* available) {
    auto& p = np();
    if (available) *available = 0;
    if (!p.life.usable()) return NETERR_NOT_READY;
    if (!mine(connection)) return plat::RT_EBADF;
    if (p.stashed || p.heldCount > 0) {
        if (available) *available = 1;
        return 0;
    }
    std::uint32_t bytes = 0;
    const int ready = plat::readable(p.handle, &bytes);
    if (ready < 0) return failed(false);
    // Nothing yet, or a message still arriving: the next check sees it.
    if (ready == 0 || (bytes > 0 && bytes < NET_MESSAGE_SIZE)) return 0;
    // The pipe has ended: a read answers at once, so it counts as data waiting, and the caller's
    // NetReceiveMessage meets the end. A failed read-ahead here would be lost on a caller that does
    // not look at this call's status (the asynchronous open), which would then wait for ever.
    if (bytes == 0) {
        if (available) *available = 1;
        return 0;
    }
    std::uint16_t m = 0;
    NetStatus st = readMessage(connection, m);
    if (st) {
        closeIfMine(connection);
        return st;
    }
    p.stashed = true;
    p.stash = m;
    if (available) *available = 1;
    return 0;
}

NetStatus NetSetTimeout(std::uint16_t seconds) {
    auto& p = np();
    if (seconds) {
        p.savedLimitMs = p.limitMs;
        p.limitMs = std::min<std::uint32_t>(std::uint32_t{seconds} * 1000u, kMaxLimitMs);
    } else {
        p.limitMs = p.savedLimitMs;
    }
    return 0xFFFF;
}

NetStatus NetClose(NetConnection connection) {
    auto& p = np();
    if (!p.life.usable()) return NETERR_NOT_READY;
    p.reply.reset();
    if (!mine(connection)) return plat::RT_EBADF;
    const int r = plat::_close(p.handle);
    const int e = plat::rtErrno();
    p.life.closed(connection);
    p.handle = -1;
    forgetConnection();
    return r == 0 ? 0 : static_cast<NetStatus>(e);
}

NetStatus NetTerminate(void) {
    auto& p = np();
    closeHandle();
    p.reply.reset();
    p.held.reset();
    forgetConnection();
    p.life.terminated();
    p.trace.close();
    return 0;
}

NetStatus LogTrace(const char* text) {
    np().trace.raw(text);
    return 0;
}

}  // extern "C"

// Ordinals in the order of the client's binding table; the client binds by name.
OMBREL_EXPORT_TABLE(OMBREL_EXPORT("NETCHECKDATAAVAIL", 1, NetCheckDataAvail), OMBREL_EXPORT("NETCLOSE", 2, NetClose),
                    OMBREL_EXPORT("NETCONNECT", 3, NetConnect), OMBREL_EXPORT("NETINITIALIZE", 4, NetInitialize),
                    OMBREL_EXPORT("NETRECEIVE", 5, NetReceive), OMBREL_EXPORT("NETRECEIVEMESSAGE", 6, NetReceiveMessage),
                    OMBREL_EXPORT("NETRECEIVERPC", 7, NetReceiveRpc), OMBREL_EXPORT("NETSEND", 8, NetSend),
                    OMBREL_EXPORT("NETSENDMESSAGE", 9, NetSendMessage), OMBREL_EXPORT("NETSENDRPC", 10, NetSendRpc),
                    OMBREL_EXPORT("NETTERMINATE", 11, NetTerminate), OMBREL_EXPORT("NETSETTIMEOUT", 12, NetSetTimeout),
                    OMBREL_EXPORT("LOGTRACE", 13, LogTrace))
