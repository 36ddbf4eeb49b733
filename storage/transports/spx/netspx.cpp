// NETSPX_W: the KRV transport over one SPX connection (platform/netware).
//
// NetConnect finds the server by name (upper-cased) in the bindery of the default NetWare
// connection, object type 0x1003, takes its address from segment 1 of "NET_ADDRESS", opens a
// dynamic IPX socket, posts six listen requests and establishes the connection. Every send goes
// out in packets of at most 534 data bytes, each marked as the end of a message; every receive
// takes one packet, the next in sequence: its sequence number (offset 36, big-endian) follows the
// last one taken (0 after 0xFFFF; the count starts again at each NetConnect, since sequence numbers
// belong to a connection). Packets that arrive early stay held in their listen requests until
// their turn; when all six hold packets out of sequence, the one missing can never arrive and the
// receive fails at once. A packet's data length is its IPX length (offset 2, big-endian) less the
// 42-byte header, bounded by 534 and by the datagram that arrived.
//
// A reply payload longer than one packet is gathered from the packets that follow its header, and
// at most the caller's maximum is placed. Waits count the interval marker's 18.2 ticks a second
// up to the limit (1080 ticks until NetSetTimeout changes it); a send or connection request whose
// wait runs out is cancelled with the network layer before its block is used again.
//
// Trace (when NetInitialize is asked for it): c:\ombr\vadro_wc.log, each write led by "(IPX)".
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "krvnet.h"
#include "platform/kernel/memory.h"
#include "platform/kernel/module.h"
#include "platform/kernel/settings.h"
#include "platform/netware/netware.h"
#include "storage/common/reply_clamp.h"
#include "storage/common/transport_life.h"
#include "storage/common/vadro_trace.h"
#include "storage/common/wire.h"

namespace {

namespace nw = plat::nw;
using nw::BYTE;
using nw::WORD;

constexpr std::uint32_t kDefaultLimitTicks = 60 * 18;
constexpr int kListenCount = 6;
constexpr NetStatus kFailed = 0xFFFF;

struct Listen {
    nw::ECB ecb;
    BYTE header[nw::kSpxHeaderSize];
    BYTE data[nw::kSpxDataMax];
};

struct Spx {
    krv::TransportLife life;
    krv::VadroTrace trace{"(IPX)"};
    nw::DWORD task = 0;
    bool haveTask = false;
    std::uint32_t limit = kDefaultLimitTicks;
    std::uint32_t savedLimit = kDefaultLimitTicks;
    WORD lastSeq = 0xFFFF;
    WORD thisSeq = 0;
    std::uint32_t longSeq = 0xFFFF;
    WORD connection = 0;
    WORD socket = 0;
    bool socketOpen = false;
    BYTE serverAddress[nw::kAddressSize] = {};
    nw::ECB* sendEcb = nullptr;
    BYTE* sendHeader = nullptr;
    Listen* listens[kListenCount] = {};
    BYTE major = 0, minor = 0;
    WORD maxConnections = 0, availableConnections = 0;
};
Spx& spx() {
    static Spx s;
    return s;
}

void trace(const char* text) { spx().trace.line(text); }

void tracef(const char* format, ...) __attribute__((format(printf, 1, 2)));
void tracef(const char* format, ...) {
    if (!spx().trace.isOpen()) return;
    char scratch[256];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(scratch, sizeof scratch, format, ap);
    va_end(ap);
    trace(scratch);
}

void* AllocPageLockedBuffer(std::size_t bytes) {
    trace("AllocPageLockedBuffer \n");
    return plat::GlobalAlloc(bytes);  // zero-filled; memory here never moves
}

void FreePageLockedBuffer(void* block) {
    if (!block) {
        trace("FreePageLockedBuffer - null ptr\n");
        return;
    }
    trace("FreePageLockedBuffer\n");
    plat::GlobalFree(block);
}

WORD readBE16(const BYTE* p) { return static_cast<WORD>(p[0] << 8 | p[1]); }

// Counts marker ticks across its wrap-arounds, so that limits past 65535 ticks hold.
class TickWait {
public:
    TickWait() : prev_(nw::IpxGetIntervalMarker(spx().task)) {}
    bool over() const { return elapsed_ >= spx().limit; }
    void pass() {
        nw::IpxRelinquishControl();
        WORD now = nw::IpxGetIntervalMarker(spx().task);
        elapsed_ += static_cast<WORD>(now - prev_);
        prev_ = now;
    }

private:
    WORD prev_;
    std::uint32_t elapsed_ = 0;
};

// Waits for a request while it is in use, up to the limit; false when it still is.
bool waitForRequest(nw::ECB* ecb) {
    TickWait w;
    while (ecb->inUse) {
        if (w.over()) break;
        w.pass();
    }
    return ecb->inUse == 0;
}

// A request whose wait ran out is taken back from the network layer before its block is reused.
void cancelIfPending(nw::ECB* ecb) {
    if (ecb && ecb->inUse) nw::IpxCancelEvent(spx().task, ecb);
}

void post(Listen* l) {
    auto& s = spx();
    std::memset(&l->ecb, 0, sizeof l->ecb);
    l->ecb.completionRoutine = nullptr;
    l->ecb.socket = s.socket;
    l->ecb.fragmentCount = 2;
    l->ecb.fragments[0] = {l->header, static_cast<WORD>(sizeof l->header)};
    l->ecb.fragments[1] = {l->data, static_cast<WORD>(sizeof l->data)};
    nw::SpxListenForSequencedPacket(s.task, &l->ecb);
}

// The index of the listen request holding the next packet in sequence, else of one that failed
// (the connection's end), else -1. Packets that arrived before the connection ended are taken
// first: a server's last reply, followed at once by its close, is still read. With loud, the
// requests held out of sequence are traced.
int nextInSequence(bool loud) {
    auto& s = spx();
    int failed = -1;
    for (int i = kListenCount - 1; i >= 0; --i) {
        Listen* l = s.listens[i];
        if (!l || l->ecb.inUse) continue;
        if (l->ecb.completionCode != 0) {
            if (failed < 0) failed = i;
            continue;
        }
        s.thisSeq = readBE16(l->header + nw::kOffSequence);
        if (static_cast<WORD>(s.thisSeq - s.lastSeq) == 1) return i;
        if (loud) tracef("skip ecb #%d \n", i);
    }
    return failed;
}

bool allHeld() {
    for (Listen* l : spx().listens)
        if (!l || l->ecb.inUse) return false;
    return true;
}

// Takes the next packet in sequence within the limit: at most length of its data bytes to
// buffer (the rest of the packet is dropped), the count in placed.
NetStatus receivePacket(void* buffer, std::uint16_t length, std::uint16_t& placed) {
    auto& s = spx();
    placed = 0;
    int i = -1;
    bool timedOut = false;
    TickWait w;
    for (bool first = true;; first = false) {
        // Packets held out of sequence are traced once, when the wait begins.
        if ((i = nextInSequence(first)) >= 0) break;
        // Six packets out of sequence leave no listen posted for the one missing.
        if (allHeld()) break;
        if (w.over()) {
            timedOut = true;
            break;
        }
        w.pass();
    }
    if (i < 0) {
        bool anyDone = false;
        for (Listen* l : s.listens) anyDone = anyDone || (l && !l->ecb.inUse);
        if (timedOut && !anyDone) trace("No outstanding ECBs - timed out\n");
        tracef("No %d byte packets received (lastSeq=%d, thisSeq=%d)\n", length, s.lastSeq, s.thisSeq);
        trace("NetReceive failed\n");
        return NETERR_WENT_AWAY;
    }
    Listen* l = s.listens[i];
    if (l->ecb.completionCode != 0) {
        trace("No completion\n");
        tracef("code = %x\n", l->ecb.completionCode);
        trace("NetReceive failed\n");
        post(l);
        return NETERR_WENT_AWAY;
    }
    // The data length the header gives, within what a packet holds and what arrived.
    const std::size_t ipxLength = readBE16(l->header + nw::kOffLength);
    std::size_t data = ipxLength > nw::kSpxHeaderSize ? ipxLength - nw::kSpxHeaderSize : 0;
    const std::size_t arrived = l->ecb.received > nw::kSpxHeaderSize ? l->ecb.received - nw::kSpxHeaderSize : 0;
    data = std::min({data, arrived, nw::kSpxDataMax});
    const std::size_t n = std::min<std::size_t>(length, data);
    if (n && buffer) std::memcpy(buffer, l->data, n);
    s.lastSeq = s.thisSeq;
    s.longSeq = s.lastSeq;
    post(l);
    placed = static_cast<std::uint16_t>(n);
    return 0;
}

// One packet of at most 534 bytes on the connection.
NetStatus LocNetSend(NetConnection conn, const BYTE* data, std::uint16_t length, std::uint16_t& sent) {
    auto& s = spx();
    sent = 0;
    if (length == 0) return 0;
    tracef("LocNetSend - wWBufSize=%d\n", length);
    nw::ECB* e = s.sendEcb;
    std::memset(e, 0, sizeof *e);
    e->completionRoutine = nullptr;
    e->socket = s.socket;
    e->fragmentCount = 2;
    e->fragments[0] = {s.sendHeader, static_cast<WORD>(nw::kSpxHeaderSize)};
    e->fragments[1] = {const_cast<BYTE*>(data), length};
    s.sendHeader[nw::kOffDatastreamType] = 0;
    s.sendHeader[nw::kOffConnectionControl] |= nw::kEndOfMessage;
    s.sendHeader[nw::kOffPacketType] = nw::kPacketTypeSpx;
    nw::SpxSendSequencedPacket(s.task, conn, e);
    if (!waitForRequest(e)) {
        cancelIfPending(e);
        tracef("timed out - attempt #%d ", 0);
        trace("\n");
        return NETERR_WENT_AWAY;
    }
    if (e->completionCode != 0) {
        tracef("send failed - attempt #%d ", 0);
        tracef("code = %x\n", e->completionCode);
        return NETERR_WENT_AWAY;
    }
    sent = length;
    return 0;
}

NetStatus sendPieces(NetConnection conn, const void* buffer, std::uint16_t length, std::uint16_t* sent) {
    if (sent) *sent = 0;
    if (length == 0) return 0;
    if (!buffer || !spx().sendEcb) return NETERR_WENT_AWAY;
    const BYTE* p = static_cast<const BYTE*>(buffer);
    std::uint16_t total = 0;
    while (total < length) {
        auto piece = static_cast<std::uint16_t>(std::min<std::size_t>(length - total, nw::kSpxDataMax));
        std::uint16_t n = 0;
        if (NetStatus st = LocNetSend(conn, p + total, piece, n); st != 0) return st;
        total = static_cast<std::uint16_t>(total + n);
        if (sent) *sent = total;
    }
    return 0;
}

void freeListens() {
    auto& s = spx();
    for (Listen*& l : s.listens) {
        if (!l) continue;
        cancelIfPending(&l->ecb);
        FreePageLockedBuffer(l);
        l = nullptr;
    }
}

// What an earlier NetConnect left: its connection, socket and listen requests.
void dropConnection() {
    auto& s = spx();
    if (s.connection && s.sendEcb) {
        nw::SpxTerminateConnection(s.task, s.connection, s.sendEcb);
        s.life.closed(s.connection);
    }
    s.connection = 0;
    if (s.socketOpen) nw::IpxCloseSocket(s.task, s.socket);
    s.socketOpen = false;
    freeListens();
}

bool createListenECBs() {
    auto& s = spx();
    trace("CreateListenECBs\n");
    for (Listen*& l : s.listens) {
        l = static_cast<Listen*>(AllocPageLockedBuffer(sizeof(Listen)));
        if (!l) return false;
    }
    for (Listen* l : s.listens) post(l);
    return true;
}

NetStatus connectFailed(NetConnection* conn) {
    if (conn) *conn = 0;
    return kFailed;
}

}  // namespace

extern "C" {

NetStatus NetInitialize(const char*, std::uint16_t mode, std::uint16_t traceFlag) {
    auto& s = spx();
    if (s.life.usable()) NetTerminate();
    s.trace.close();
    if (traceFlag) s.trace.open(plat::toLinuxPath(krv::kVadroTracePath));
    trace("NetInitialize\n");
    s.life.initialised();
    s.sendEcb = nullptr;
    s.sendHeader = nullptr;
    const WORD r = nw::SpxInitialize(&s.task, kListenCount, nw::kSpxDataMax, &s.major, &s.minor,
                                     &s.maxConnections, &s.availableConnections);
    if (r != nw::kSpxPresent) {
        tracef("code = %x\n", r);
        return kFailed;
    }
    s.haveTask = true;
    if (mode > s.availableConnections) return kFailed;
    s.sendEcb = static_cast<nw::ECB*>(AllocPageLockedBuffer(sizeof(nw::ECB)));
    s.sendHeader = static_cast<BYTE*>(AllocPageLockedBuffer(nw::kSpxHeaderSize));
    if (!s.sendEcb || !s.sendHeader) return kFailed;
    return 0;
}

NetStatus NetConnect(const char* target, NetConnection* conn) {
    auto& s = spx();
    if (!s.life.usable()) return NETERR_WENT_AWAY;
    trace("NetConnect\n");
    if (conn) *conn = 0;
    if (!target || !s.haveTask || !s.sendEcb || !s.sendHeader) return kFailed;
    dropConnection();
    // The bindery's names are upper case. The caller's text is read only: it may be a constant.
    std::string server(target);
    for (char& c : server)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    trace("NetConnect: pszServer = ");
    trace(server.c_str());
    trace("\n");
    // Sequence numbers belong to a connection: a new one starts again at 0.
    s.lastSeq = 0xFFFF;
    s.longSeq = 0xFFFF;

    if (nw::NWCallsInit(nullptr, nullptr) != 0) return trace("NWCallsInit() failed\n"), kFailed;
    WORD nwConnection = 0;
    if (nw::NWGetDefaultConnectionID(&nwConnection) != 0) return trace("NWGetDefaultConnectionID() failed\n"), kFailed;
    std::memset(s.serverAddress, 0, sizeof s.serverAddress);
    nw::DWORD objectId = 0xFFFFFFFFu;
    char objectName[48] = {};
    WORD objectType = 0;
    BYTE hasProperties = 0, flags = 0, security = 0;
    int r = nw::NWScanObject(nwConnection, server.c_str(), nw::kKrvServerType, &objectId, objectName, &objectType,
                             &hasProperties, &flags, &security);
    if (r == nw::kNoSuchObject) return trace("NWScanObject - returns NO_SUCH_OBJECT\n"), kFailed;
    if (r != 0) return trace("NWScanObject() failed \n"), kFailed;
    objectName[sizeof objectName - 1] = 0;
    trace("NWScanObject() returns ServerName = ");
    trace(objectName);
    trace("\n");
    BYTE value[128] = {};
    BYTE more = 0, propertyFlags = 0;
    if (nw::NWReadPropertyValue(nwConnection, objectName, objectType, "NET_ADDRESS", 1, value, &more, &propertyFlags) != 0)
        return trace("NWReadPropertyValue() failed\n"), kFailed;
    std::memcpy(s.serverAddress, value, sizeof s.serverAddress);
    s.socket = 0;
    if (int so = nw::IpxOpenSocket(s.task, &s.socket, 0); so != 0) return tracef("code = %x\n", so), kFailed;
    s.socketOpen = true;
    if (!createListenECBs()) return kFailed;

    std::memset(s.sendHeader, 0, nw::kSpxHeaderSize);
    std::memcpy(s.sendHeader + nw::kOffDestination, s.serverAddress, sizeof s.serverAddress);
    s.sendHeader[nw::kOffPacketType] = nw::kPacketTypeSpx;
    std::memset(s.sendEcb, 0, sizeof *s.sendEcb);
    s.sendEcb->socket = s.socket;
    s.sendEcb->fragmentCount = 1;
    s.sendEcb->fragments[0] = {s.sendHeader, static_cast<WORD>(nw::kSpxHeaderSize)};
    WORD id = 0;
    r = nw::SPXEstablishConnection(s.task, 0, 0, &id, s.sendEcb);
    if (r != 0) {
        trace("SPXEstablishConnection() failed\n");
        tracef("code = %x\n", r);
        trace("NetConnect failed\n");
        return connectFailed(conn);
    }
    if (!waitForRequest(s.sendEcb)) {
        cancelIfPending(s.sendEcb);
        trace("SPXEstablishConnection() timed out\n");
        tracef("code = %x\n", s.sendEcb->completionCode);
        trace("NetConnect failed\n");
        return connectFailed(conn);
    }
    if (s.sendEcb->completionCode != 0 || id == 0) {
        trace("SPXEstablishConnection() failed\n");
        tracef("code = %x\n", s.sendEcb->completionCode);
        trace("NetConnect failed\n");
        if (id) nw::SpxTerminateConnection(s.task, id, s.sendEcb);
        return connectFailed(conn);
    }
    s.connection = id;
    s.life.connected(id);
    if (conn) *conn = id;
    return 0;
}

NetStatus NetSend(NetConnection conn, const void* buffer, std::uint16_t length, std::uint16_t* sent) {
    if (!spx().life.usable()) return NETERR_WENT_AWAY;
    tracef("NetSend - wWBufSize=%d\n", length);
    return sendPieces(conn, buffer, length, sent);
}

NetStatus NetReceive(NetConnection, void* buffer, std::uint16_t length, std::uint16_t* received) {
    if (!spx().life.usable()) return NETERR_WENT_AWAY;
    tracef("NetReceive - wRBufSize=%d\n", length);
    if (received) *received = 0;
    if (length == 0) return 0;
    if (!buffer) return NETERR_WENT_AWAY;
    std::uint16_t n = 0;
    NetStatus st = receivePacket(buffer, length, n);
    if (received) *received = n;
    return st;
}

NetStatus NetSendRpc(NetConnection conn, const void* data, std::uint16_t length, std::uint16_t* sent,
                     std::uint16_t code) {
    if (!spx().life.usable()) return NETERR_WENT_AWAY;
    trace("NetSendRpc\n");
    BYTE header[RPC_HEADER_SIZE];
    krv::wire::putU16(header, code);
    krv::wire::putU16(header + 2, length);
    std::uint16_t n = 0;
    if (NetStatus st = sendPieces(conn, header, sizeof header, &n); st != 0) {
        if (sent) *sent = 0;
        return st;
    }
    if (length == 0) return 0;
    NetStatus st = sendPieces(conn, data, length, &n);
    if (sent) *sent = static_cast<std::uint16_t>(n + RPC_HEADER_SIZE);
    return st;
}

NetStatus NetReceiveRpc(NetConnection, void* buffer, std::uint16_t max, std::uint16_t* length,
                        std::uint16_t* status) {
    if (!spx().life.usable()) return NETERR_WENT_AWAY;
    trace("NetReceiveRpc\n");
    if (length) *length = 0;
    BYTE packet[nw::kSpxDataMax];
    std::uint16_t n = 0;
    if (NetStatus st = receivePacket(packet, sizeof packet, n); st != 0) return st;
    if (n < RPC_HEADER_SIZE) return NETERR_WENT_AWAY;  // not a reply header
    if (status) *status = krv::wire::getU16(packet);
    const std::size_t announced = krv::wire::getU16(packet + 2);
    if (announced == 0) return 0;
    // The payload: what followed the header in its packet, then the packets after it.
    std::vector<BYTE> payload(packet + RPC_HEADER_SIZE, packet + std::min<std::size_t>(n, RPC_HEADER_SIZE + announced));
    while (payload.size() < announced) {
        if (NetStatus st = receivePacket(packet, sizeof packet, n); st != 0) return st;
        payload.insert(payload.end(), packet, packet + std::min<std::size_t>(n, announced - payload.size()));
    }
    krv::placeReplyPayload(buffer, max, payload.data(), payload.size(), length);
    return 0;
}

NetStatus NetSendMessage(NetConnection conn, std::uint16_t message, std::uint16_t) {
    if (!spx().life.usable()) return NETERR_WENT_AWAY;
    trace("NetSendMessage\n");
    BYTE m[NET_MESSAGE_SIZE] = {};
    krv::wire::putU16(m, message);
    std::uint16_t n = 0;
    NetStatus st = sendPieces(conn, m, sizeof m, &n);
    if (st != 0) NetClose(conn);
    return st;
}

NetStatus NetReceiveMessage(NetConnection conn, std::uint16_t* message, std::uint16_t closeAfter) {
    if (message) *message = 0;
    if (!spx().life.usable()) return NETERR_WENT_AWAY;
    BYTE m[NET_MESSAGE_SIZE] = {};
    std::uint16_t n = 0;
    NetStatus st = receivePacket(m, sizeof m, n);
    std::uint16_t word = 0;
    if (st == 0 && n >= 2) word = krv::wire::getU16(m);
    if (message) *message = word;
    if (closeAfter || st == NETERR_WENT_AWAY) NetClose(conn);
    tracef("NetReceiveMessage: pwStatErr=%d\n", word);
    return st;
}

NetStatus NetCheckDataAvail(NetConnection, std::uint16_t* available) {
    if (available) *available = 0;
    if (!spx().life.usable()) return NETERR_WENT_AWAY;
    trace("NetCheckDataAvail\n");
    // Whatever has arrived completed its listen request in the message loop's hook.
    if (nextInSequence(false) < 0) return kFailed;
    if (available) *available = 1;
    return 0;
}

NetStatus NetSetTimeout(std::uint16_t seconds) {
    auto& s = spx();
    tracef("NetSetTimeout: t=%d\n", seconds);
    if (seconds) {
        s.savedLimit = s.limit;
        s.limit = std::uint32_t{seconds} * 18u;
    } else {
        s.limit = s.savedLimit;
    }
    return static_cast<NetStatus>(s.limit & 0xFFFF);
}

NetStatus NetClose(NetConnection) {
    if (!spx().life.usable()) return NETERR_WENT_AWAY;
    trace("NetClose\n");
    return 0;
}

NetStatus NetTerminate(void) {
    auto& s = spx();
    if (!s.life.usable()) return NETERR_WENT_AWAY;
    trace("NetTerminate \n");
    NetStatus result = 0;
    if (!s.sendEcb) s.sendEcb = static_cast<nw::ECB*>(AllocPageLockedBuffer(sizeof(nw::ECB)));
    if (!s.sendHeader) s.sendHeader = static_cast<BYTE*>(AllocPageLockedBuffer(nw::kSpxHeaderSize));
    if (!s.sendEcb || !s.sendHeader) result = kFailed;
    if (s.haveTask) {
        if (s.connection && s.sendEcb && s.sendHeader) {
            cancelIfPending(s.sendEcb);
            std::memset(s.sendEcb, 0, sizeof *s.sendEcb);
            s.sendEcb->socket = s.socket;
            s.sendEcb->fragmentCount = 1;
            s.sendEcb->fragments[0] = {s.sendHeader, static_cast<WORD>(nw::kSpxHeaderSize)};
            nw::SpxTerminateConnection(s.task, s.connection, s.sendEcb);
            if (s.sendEcb->completionCode != 0) {
                trace("terminate failed\n");
                tracef("code = %x\n", s.sendEcb->completionCode);
            }
        }
        s.connection = 0;
        nw::IpxDisconnectFromTarget(s.task, s.serverAddress);
        if (s.socketOpen) nw::IpxCloseSocket(s.task, s.socket);
        s.socketOpen = false;
        freeListens();
        cancelIfPending(s.sendEcb);
        if (nw::IpxSpxRelease(s.task) != 0 && result == 0) result = NETERR_WENT_AWAY;
        s.haveTask = false;
    } else if (result == 0) {
        result = NETERR_WENT_AWAY;  // SPX was never taken into use
    }
    freeListens();
    FreePageLockedBuffer(s.sendEcb);
    FreePageLockedBuffer(s.sendHeader);
    s.sendEcb = nullptr;
    s.sendHeader = nullptr;
    tracef("NetTerminate - closing trace file (longSeqNo=%ld)\n", static_cast<long>(s.longSeq));
    s.trace.close();
    s.life.terminated();
    return result;
}

NetStatus LogTrace(const char* text) {
    spx().trace.raw(text);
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
