// NETTCP_W: the KRV transport over one TCP connection to the server.
//
// The library keeps one socket: NetInitialize makes it, NetConnect connects it to port
// $OMBREL_KRV_TCP_PORT (default 6171) of the host CONNECT_NAME names, NetClose and NetTerminate
// close it once. Every send and receive waits for the socket with poll(), bounded by one wait of
// $OMBREL_KRV_TCP_WAIT seconds (default 60, fractions allowed, read at NetInitialize); the limit
// covers a whole call, so a peer that trickles bytes cannot stretch it. NetSetTimeout leaves the
// limit as it is. A peer that has closed the connection fails the call at once.
//
// Requests and replies are gathered whole: a header or payload that arrives in pieces is read on
// until it is complete, and a request is sent to its last byte. A reply payload longer than the
// caller's buffer fills the buffer, and the rest is read and dropped so that the next reply starts
// in step. A request that does not fit the request buffer with its header is refused.
//
// Trace (when NetInitialize is asked for it): TCPIP.log in the current directory, one line
// "TCP/IP::<text>, rc=<number>" per step, written and flushed at once.
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "krvnet.h"
#include "platform/kernel/module.h"
#include "platform/kernel/settings.h"
#include "storage/common/protocol.h"
#include "storage/common/trace_file.h"
#include "storage/common/transport_life.h"
#include "storage/common/wire.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint16_t kDefaultPort = 6171;
constexpr double kDefaultWaitSeconds = 60.0;
// The socket errors the trace reports in the design's numbering.
constexpr int kWouldBlock = 10035;

struct Tcp {
    krv::TransportLife life;
    int sock = -1;
    bool tracing = false;
    std::FILE* traceFile = nullptr;
    double waitSeconds = kDefaultWaitSeconds;
    std::uint8_t request[KRV_IO_BUFFER_SIZE] = {};
};
Tcp& tcp() {
    static Tcp t;
    return t;
}

void traceLine(const char* text, long number) {
    auto& t = tcp();
    if (!t.tracing || !t.traceFile) return;
    std::fprintf(t.traceFile, "TCP/IP::%s, rc=%ld\n", text, number);
    std::fflush(t.traceFile);
}

double waitSetting() {
    auto v = plat::getEnv("OMBREL_KRV_TCP_WAIT");
    if (!v || v->empty()) return kDefaultWaitSeconds;
    char* end = nullptr;
    double s = std::strtod(v->c_str(), &end);
    return (*end == 0 && s > 0 && s <= 36000) ? s : kDefaultWaitSeconds;
}

std::uint16_t portSetting() {
    auto v = plat::getEnv("OMBREL_KRV_TCP_PORT");
    if (!v || v->empty()) return kDefaultPort;
    char* end = nullptr;
    long p = std::strtol(v->c_str(), &end, 10);
    return (*end == 0 && p > 0 && p <= 65535) ? static_cast<std::uint16_t>(p) : kDefaultPort;
}

// The end of a call's wait.
Clock::time_point deadline() {
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(tcp().waitSeconds));
}

// Waits until the socket is ready for events or the deadline passes; false on timeout or error.
bool waitFor(int fd, short events, Clock::time_point until) {
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left < 0) return false;
        pollfd p{fd, events, 0};
        int r = ::poll(&p, 1, static_cast<int>(left > 1000000 ? 1000000 : left) + 1);
        if (r > 0) return true;
        if (r < 0 && errno != EINTR) return false;
        if (r == 0 && Clock::now() >= until) return false;
    }
}

// The socket of a connection this library handed out and still holds.
bool mine(NetConnection c) { return tcp().life.owns(c) && tcp().sock >= 0 && c == tcp().sock; }

// One send of at most length bytes, once the socket takes data; the count taken, or 0 on failure.
std::size_t sendSome(int fd, const std::uint8_t* data, std::size_t length, Clock::time_point until) {
    for (;;) {
        ssize_t n = ::send(fd, data, length, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            traceLine("send() <OK>", n);
            return static_cast<std::size_t>(n);
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (waitFor(fd, POLLOUT, until)) continue;
            traceLine("send() Timeout", kWouldBlock);
            return 0;
        }
        traceLine("send() <failed>", errno);
        return 0;
    }
}

// One receive of 1 to length bytes, once data is there; 0 on failure, timeout or a closed peer.
std::size_t recvSome(int fd, std::uint8_t* buffer, std::size_t length, Clock::time_point until) {
    for (;;) {
        ssize_t n = ::recv(fd, buffer, length, MSG_DONTWAIT);
        if (n > 0) {
            traceLine("recv() <OK>", n);
            return static_cast<std::size_t>(n);
        }
        if (n == 0) {
            traceLine("recv() <failed>", 0);  // the peer closed the connection
            return 0;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (waitFor(fd, POLLIN, until)) continue;
            traceLine("recv() Timeout", kWouldBlock);
            return 0;
        }
        traceLine("recv() <failed>", errno);
        return 0;
    }
}

bool sendAll(int fd, const std::uint8_t* data, std::size_t length, Clock::time_point until) {
    for (std::size_t done = 0; done < length;) {
        std::size_t n = sendSome(fd, data + done, length - done, until);
        if (n == 0) return false;
        done += n;
    }
    return true;
}

// Exactly length bytes into buffer; a null buffer drops them.
bool recvAll(int fd, std::uint8_t* buffer, std::size_t length, Clock::time_point until) {
    std::uint8_t sink[4096];
    for (std::size_t done = 0; done < length;) {
        std::uint8_t* at = buffer ? buffer + done : sink;
        std::size_t want = buffer ? length - done : std::min(length - done, sizeof sink);
        std::size_t n = recvSome(fd, at, want, until);
        if (n == 0) return false;
        done += n;
    }
    return true;
}

void closeSocket() {
    auto& t = tcp();
    if (t.sock >= 0) ::close(t.sock);
    t.sock = -1;
}

}  // namespace

extern "C" {

NetStatus NetInitialize(const char*, std::uint16_t, std::uint16_t traceFlag) {
    auto& t = tcp();
    if (t.traceFile) std::fclose(t.traceFile);
    t.traceFile = nullptr;
    t.tracing = traceFlag != 0;
    if (t.tracing) {
        t.traceFile = krv::openTraceFile("TCPIP.log");
        traceLine("OPEN LOG FILE -- vadro_wc.log", 0);
    }
    traceLine("@NetInitialize()", 0);
    traceLine("WSAStartup() <OK>", 0);
    t.waitSeconds = waitSetting();
    closeSocket();  // a second initialise does not leak the first socket
    t.life.terminated();
    t.sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (t.sock < 0) {
        traceLine("socket() <failed>", errno);
        traceLine("WSACleanup() called", 0);
        return 1;
    }
    // Connection handles are 16-bit: a socket number beyond them could not be handed out.
    if (t.sock > 0xFFFF) {
        closeSocket();
        traceLine("socket() <failed>", EMFILE);
        return 1;
    }
    t.life.initialised();
    return 0;
}

NetStatus NetConnect(const char* target, NetConnection* connection) {
    auto& t = tcp();
    if (!t.life.usable()) return NETERR_NOT_READY;
    traceLine("@NetConnect()", 0);
    if (!target || !connection || t.sock < 0 || !t.life.connections().empty()) {
        traceLine("connect() <failed>", EBADF);
        return 1;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(target, nullptr, &hints, &found) != 0 || !found) {
        traceLine("gethostbyname() <failed>", errno);
        return 1;
    }
    traceLine("gethostbyname() <OK>", 0);
    sockaddr_in addr{};
    std::memcpy(&addr, found->ai_addr, std::min<std::size_t>(sizeof addr, found->ai_addrlen));
    ::freeaddrinfo(found);
    addr.sin_family = AF_INET;
    addr.sin_port = htons(portSetting());

    // Non-blocking from the start, so that an unanswered connect is bounded by the wait as well.
    int flags = ::fcntl(t.sock, F_GETFL);
    if (flags < 0 || ::fcntl(t.sock, F_SETFL, flags | O_NONBLOCK) != 0) {
        traceLine("ioctl() <failed>", errno);
        return 1;
    }
    int r = ::connect(t.sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    if (r != 0 && errno == EINPROGRESS) {
        int err = ETIMEDOUT;
        socklen_t len = sizeof err;
        if (waitFor(t.sock, POLLOUT, deadline()) && ::getsockopt(t.sock, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0)
            r = 0;
        errno = err;
    }
    if (r != 0) {
        traceLine("connect() <failed>", errno);
        // The socket stays open; another connect needs NetTerminate and NetInitialize first.
        return 1;
    }
    traceLine("connect() <OK>", 0);
    // A write's data follows its request header at once; waiting for the header's
    // acknowledgement first would hold every write back by the peer's delayed acknowledgement.
    int one = 1;
    ::setsockopt(t.sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    traceLine("ioctl() <OK>", 0);
    *connection = static_cast<NetConnection>(t.sock);
    t.life.connected(*connection);
    return 0;
}

NetStatus NetSend(NetConnection connection, const void* data, std::uint16_t length, std::uint16_t* sent) {
    if (!tcp().life.usable()) return NETERR_NOT_READY;
    traceLine("@NetSend()", 0);
    if (length == 0) return 0;
    if (!mine(connection) || !data) return NETERR_WENT_AWAY;
    std::size_t n = sendSome(tcp().sock, static_cast<const std::uint8_t*>(data), length, deadline());
    if (n == 0) return NETERR_WENT_AWAY;
    if (sent) *sent = static_cast<std::uint16_t>(n);
    return 0;
}

NetStatus NetReceive(NetConnection connection, void* buffer, std::uint16_t length, std::uint16_t* received) {
    if (!tcp().life.usable()) return NETERR_NOT_READY;
    traceLine("@NetReceive()", 0);
    if (length == 0) return 0;
    if (received) *received = 0;
    if (!mine(connection) || !buffer) return NETERR_WENT_AWAY;
    std::size_t n = recvSome(tcp().sock, static_cast<std::uint8_t*>(buffer), length, deadline());
    if (n == 0) return NETERR_WENT_AWAY;
    if (received) *received = static_cast<std::uint16_t>(n);
    return 0;
}

NetStatus NetSendRpc(NetConnection connection, const void* payload, std::uint16_t length, std::uint16_t* sent,
                     std::uint16_t code) {
    auto& t = tcp();
    if (!t.life.usable()) return NETERR_NOT_READY;
    traceLine("@NetSendRpc()", 0);
    if (sent) *sent = 0;
    if (!mine(connection)) return NETERR_WENT_AWAY;
    if (length > krv::proto::kRequestPayloadMax || (length && !payload)) {
        traceLine("send() <failed>", EMSGSIZE);
        return 1;
    }
    std::memset(t.request, 0, sizeof t.request);
    krv::wire::putU16(t.request, code);
    krv::wire::putU16(t.request + 2, length);
    if (length) std::memcpy(t.request + RPC_HEADER_SIZE, payload, length);
    if (!sendAll(t.sock, t.request, std::size_t{length} + RPC_HEADER_SIZE, deadline())) return NETERR_WENT_AWAY;
    if (sent) *sent = static_cast<std::uint16_t>(length + RPC_HEADER_SIZE);
    return 0;
}

NetStatus NetReceiveRpc(NetConnection connection, void* buffer, std::uint16_t max, std::uint16_t* length,
                        std::uint16_t* status) {
    auto& t = tcp();
    if (!t.life.usable()) return NETERR_NOT_READY;
    traceLine("@NetReceiveRpc()", 0);
    if (length) *length = 0;
    if (!mine(connection) || (max && !buffer)) return NETERR_WENT_AWAY;
    const auto until = deadline();
    std::uint8_t header[RPC_HEADER_SIZE];
    if (!recvAll(t.sock, header, sizeof header, until)) return NETERR_WENT_AWAY;
    if (status) *status = krv::wire::getU16(header);
    const std::uint16_t announced = krv::wire::getU16(header + 2);
    // With a maximum of 0 only the header is taken: the raw data that follows is the caller's.
    if (max == 0 || announced == 0) return 0;
    const std::uint16_t placed = announced < max ? announced : max;
    if (!recvAll(t.sock, static_cast<std::uint8_t*>(buffer), placed, until)) return NETERR_WENT_AWAY;
    if (placed < announced && !recvAll(t.sock, nullptr, announced - placed, until)) return NETERR_WENT_AWAY;
    if (length) *length = placed;
    return 0;
}

NetStatus NetSendMessage(NetConnection connection, std::uint16_t message, std::uint16_t closeAfter) {
    if (!tcp().life.usable()) return NETERR_NOT_READY;
    traceLine("@NetSendMessage()", 0);
    if (!mine(connection)) return NETERR_WENT_AWAY;
    std::uint8_t m[NET_MESSAGE_SIZE] = {};
    krv::wire::putU16(m, message);
    if (!sendAll(tcp().sock, m, sizeof m, deadline())) return NETERR_WENT_AWAY;
    if (closeAfter) NetClose(connection);
    return 0;
}

NetStatus NetReceiveMessage(NetConnection connection, std::uint16_t* message, std::uint16_t) {
    if (message) *message = 0;
    if (!tcp().life.usable()) return NETERR_NOT_READY;
    traceLine("@NetReceiveMessage()", 0);
    if (!mine(connection)) return NETERR_WENT_AWAY;
    std::uint8_t m[NET_MESSAGE_SIZE];
    if (!recvAll(tcp().sock, m, sizeof m, deadline())) return NETERR_WENT_AWAY;
    if (message) *message = krv::wire::getU16(m);
    return 0;
}

NetStatus NetCheckDataAvail(NetConnection connection, std::uint16_t* available) {
    if (!tcp().life.usable() || !mine(connection)) return NETERR_NOT_READY;
    pollfd p{tcp().sock, POLLIN, 0};
    int r = ::poll(&p, 1, 0);
    if (r < 0) {
        traceLine("select() <failed>", errno);
        return 1;
    }
    if (r == 0) return 0;
    traceLine("TCP/IP::select() <OK>", r);
    if (available) *available = 1;
    return 0;
}

NetStatus NetSetTimeout(std::uint16_t) { return 0; }

NetStatus NetClose(NetConnection connection) {
    auto& t = tcp();
    if (!t.life.usable()) return NETERR_NOT_READY;
    if (!mine(connection)) {
        traceLine("closesocket()@NetClose() <failed>", EBADF);
        return 1;
    }
    closeSocket();
    t.life.closed(connection);
    traceLine("closesocket()@NetClose() <OK>", 0);
    return 0;
}

NetStatus NetTerminate(void) {
    auto& t = tcp();
    traceLine("@NetTerminate()", 0);
    // Closed only when still held: a socket NetClose gave up may by now be another file's number.
    closeSocket();
    t.life.terminated();
    if (t.traceFile) std::fclose(t.traceFile);
    t.traceFile = nullptr;
    t.tracing = false;
    return 0;
}

NetStatus LogTrace(const char* text) {
    auto& t = tcp();
    if (t.traceFile && text) {
        std::fputs(text, t.traceFile);
        std::fflush(t.traceFile);
    }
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
