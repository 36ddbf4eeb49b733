// NETFIL_W: the KRV transport through two files in a directory the client and the server share.
//
// The client writes each request into the request file once it is empty; the server takes it and
// empties the file. The server writes each reply into the reply file once it is empty; the client
// takes it and empties the file. Until the log-on reply the pair is "log.in" and "log.out", shared
// by every client logging on; a log-on reply that accepts this client's own request names its
// own pair, the client id as 11 characters (00000012.34 for 1234) with "I" and "O" appended.
//
// Every wait polls the file every 20 ms, sleeping on the layer's clock, up to the wait limit
// (37856 ms until NetSetTimeout changes it). A wait that runs out sets a sticky timed-out flag:
// every later wait fails at once until NetConnect or the next log-on request.
//
// A reply taken by NetReceiveRpc is read once the file holds the 4-byte header and the payload
// that header announces, so a reply still being written is never taken short; a file that stays
// shorter fails when the limit runs out. The files are opened without following symbolic links:
// the directory is shared, and the emptying of a reply file must never truncate anything else.
//
// Trace (when NetInitialize is asked for it): c:\ombr\vadro_wc.log, one "(FP)" line per call.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "krvnet.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/module.h"
#include "platform/kernel/settings.h"
#include "storage/common/pipe_names.h"
#include "storage/common/protocol.h"
#include "storage/common/reply_clamp.h"
#include "storage/common/transport_life.h"
#include "storage/common/vadro_trace.h"
#include "storage/common/wire.h"

namespace {

constexpr std::uint32_t kDefaultLimitMs = 37856;
constexpr plat::DWORD kPollMs = 20;
constexpr plat::DWORD kDeleteRetryMs = 200;
constexpr std::size_t kUserNameSize = 81;
constexpr std::size_t kLogonReplyMin = 4 + kUserNameSize;

struct FilePipe {
    krv::TransportLife life;
    krv::VadroTrace trace{"(FP)"};
    std::string directory;    // CONNECT_NAME with a separator at its end
    std::string requestPath;  // system form; empty when not set
    std::string replyPath;
    bool ownFiles = false;  // the paths are the client's own pair, from a log-on that accepted it
    bool logonPending = false;
    bool timedOut = false;
    std::uint32_t limitMs = kDefaultLimitMs;
    std::uint32_t savedLimitMs = kDefaultLimitMs;
    std::unique_ptr<std::uint8_t[]> buffer;  // KRV_IO_BUFFER_SIZE bytes while connected
    char sentUser[kUserNameSize] = {};      // the user name of the last log-on request
};
FilePipe& fp() {
    static FilePipe f;
    return f;
}

void trace(const char* text) { fp().trace.line(text); }

std::string onDisk(const std::string& systemPath) { return plat::toLinuxPath(systemPath); }

// A missing file, or anything but a regular file, has size 0 for the size test.
std::size_t fileSize(const std::string& path) {
    struct stat sb{};
    if (::lstat(onDisk(path).c_str(), &sb) != 0 || !S_ISREG(sb.st_mode)) return 0;
    return static_cast<std::size_t>(sb.st_size);
}

int openFile(const std::string& path, int flags) {
    return ::open(onDisk(path).c_str(), flags | O_CLOEXEC | O_NOFOLLOW, 0600);
}

// Polls until done() holds, every 20 ms on the layer's clock. A set timed-out flag fails at
// once; a wait that reaches the limit sets it.
template <typename Done>
bool waitUntil(Done done) {
    auto& f = fp();
    const plat::DWORD start = plat::GetTickCount();
    if (f.timedOut) return false;
    for (;;) {
        if (done()) return true;
        if (plat::GetTickCount() - start >= f.limitMs) break;
        plat::Sleep(kPollMs);
        if (plat::GetTickCount() - start >= f.limitMs) {
            if (done()) return true;
            break;
        }
    }
    f.timedOut = true;
    return false;
}

// Opens path read-write once it can be, within the limit; -1 when the wait ran out.
int waitForOpen(const std::string& path) {
    int fd = -1;
    if (!waitUntil([&] { return (fd = openFile(path, O_RDWR)) >= 0; })) return -1;
    return fd;
}

// Empties the reply file, retrying within the limit.
bool emptyFile(const std::string& path) {
    const plat::DWORD start = plat::GetTickCount();
    for (;;) {
        int fd = openFile(path, O_WRONLY | O_CREAT | O_TRUNC);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
        if (plat::GetTickCount() - start >= fp().limitMs) return false;
        plat::Sleep(kPollMs);
    }
}

bool writeAll(int fd, const std::uint8_t* data, std::size_t n) {
    for (std::size_t done = 0; done < n;) {
        ssize_t w = ::pwrite(fd, data + done, n - done, static_cast<off_t>(done));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        done += static_cast<std::size_t>(w);
    }
    return true;
}

std::size_t readUpTo(int fd, std::uint8_t* buffer, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
        ssize_t r = ::pread(fd, buffer + got, n - got, static_cast<off_t>(got));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += static_cast<std::size_t>(r);
    }
    return got;
}

// One filling of the request file: waits for it to be empty and to open, writes the bytes.
NetStatus sendFilling(const std::uint8_t* data, std::size_t n) {
    auto& f = fp();
    if (f.requestPath.empty()) return NETERR_WENT_AWAY;
    if (!waitUntil([&] { return fileSize(f.requestPath) == 0; })) return NETERR_WENT_AWAY;
    int fd = waitForOpen(f.requestPath);
    if (fd < 0) return NETERR_WENT_AWAY;
    bool ok = writeAll(fd, data, n);
    ::close(fd);
    return ok ? 0 : NETERR_WENT_AWAY;
}

// Once ready() holds, reads up to n bytes of one filling of the reply file into buffer and empties the file.
template <typename Ready>
NetStatus receiveFilling(std::uint8_t* buffer, std::size_t n, std::size_t& got, Ready ready) {
    auto& f = fp();
    got = 0;
    if (f.replyPath.empty()) return NETERR_WENT_AWAY;
    if (!waitUntil(ready)) return NETERR_WENT_AWAY;
    int fd = waitForOpen(f.replyPath);
    if (fd < 0) return NETERR_WENT_AWAY;
    got = readUpTo(fd, buffer, n);
    ::close(fd);
    // Whatever lies beyond n bytes is lost with the emptying.
    if (!emptyFile(f.replyPath)) return NETERR_WENT_AWAY;
    return 0;
}

// The reply header at the start of the reply file, once its 4 bytes are there.
bool peekHeader(std::uint8_t header[RPC_HEADER_SIZE]) {
    int fd = openFile(fp().replyPath, O_RDONLY);
    if (fd < 0) return false;
    bool ok = readUpTo(fd, header, RPC_HEADER_SIZE) == RPC_HEADER_SIZE;
    ::close(fd);
    return ok;
}

// Deletes path, retrying every 200 ms within the limit; a file already gone counts as deleted.
void deleteFile(const std::string& path) {
    const plat::DWORD start = plat::GetTickCount();
    while (::unlink(onDisk(path).c_str()) != 0 && errno != ENOENT) {
        if (plat::GetTickCount() - start >= fp().limitMs) return;
        plat::Sleep(kDeleteRetryMs);
    }
}

// What NetClose and NetTerminate give up: the client's own files (never the shared log-on
// pair, and never a pair this client was not given), the paths and the buffer.
void closeDown() {
    auto& f = fp();
    if (f.ownFiles) {
        deleteFile(f.requestPath);
        deleteFile(f.replyPath);
    }
    f.ownFiles = false;
    f.directory.clear();
    f.requestPath.clear();
    f.replyPath.clear();
    f.logonPending = false;
    f.buffer.reset();
}

}  // namespace

extern "C" {

NetStatus NetInitialize(const char*, std::uint16_t, std::uint16_t traceFlag) {
    auto& f = fp();
    f.trace.close();
    if (traceFlag) f.trace.open(onDisk(krv::kVadroTracePath));
    trace("NetInitialize\n");
    f.life.initialised();
    return 0;
}

NetStatus NetConnect(const char* target, NetConnection*) {
    auto& f = fp();
    if (!f.life.usable()) return NETERR_NOT_READY;
    trace("NetConnect\n");
    f.timedOut = false;
    f.directory = target ? target : "";
    if (f.directory.empty() || (f.directory.back() != '/' && f.directory.back() != '\\')) f.directory += '/';
    // A pair from an earlier log-on is not this connection's to delete any more.
    f.ownFiles = false;
    f.requestPath = f.directory + krv::kLogonRequestFile;
    f.replyPath = f.directory + krv::kLogonReplyFile;
    struct stat sb{};
    if (::stat(onDisk(f.requestPath).c_str(), &sb) != 0) return NETERR_NOT_ACCESS;
    f.logonPending = false;
    f.buffer.reset(new (std::nothrow) std::uint8_t[KRV_IO_BUFFER_SIZE]);
    return 0;
}

NetStatus NetSend(NetConnection, const void* data, std::uint16_t length, std::uint16_t* sent) {
    if (!fp().life.usable()) return NETERR_NOT_READY;
    trace("NetSend\n");
    if (sent) *sent = 0;
    if (length == 0) return 0;
    if (!data) return NETERR_WENT_AWAY;
    NetStatus st = sendFilling(static_cast<const std::uint8_t*>(data), length);
    if (st == 0 && sent) *sent = length;
    return st;
}

NetStatus NetReceive(NetConnection, void* buffer, std::uint16_t length, std::uint16_t* received) {
    auto& f = fp();
    if (!f.life.usable()) return NETERR_NOT_READY;
    trace("NetReceive\n");
    if (length == 0) return 0;
    if (received) *received = 0;
    if (!buffer) return NETERR_WENT_AWAY;
    std::size_t got = 0;
    NetStatus st = receiveFilling(static_cast<std::uint8_t*>(buffer), length, got,
                                  [&] { return fileSize(f.replyPath) != 0; });
    if (st == 0 && received) *received = static_cast<std::uint16_t>(got);
    return st;
}

NetStatus NetSendRpc(NetConnection, const void* payload, std::uint16_t length, std::uint16_t* sent,
                     std::uint16_t code) {
    auto& f = fp();
    if (!f.life.usable()) return NETERR_NOT_READY;
    trace("NetSendRpc\n");
    if (sent) *sent = 0;
    if (!f.buffer) return NETERR_BUSY;
    if (length > krv::proto::kRequestPayloadMax || (length && !payload)) return 1;
    if (code == krv::proto::RPC_CLIENT_INIT) {
        f.logonPending = true;
        f.timedOut = false;
        std::memset(f.sentUser, 0, sizeof f.sentUser);
        std::memcpy(f.sentUser, payload ? payload : "", std::min<std::size_t>(length, kUserNameSize));
    }
    krv::wire::putU16(f.buffer.get(), code);
    krv::wire::putU16(f.buffer.get() + 2, length);
    if (length) std::memcpy(f.buffer.get() + RPC_HEADER_SIZE, payload, length);
    NetStatus st = sendFilling(f.buffer.get(), std::size_t{length} + RPC_HEADER_SIZE);
    if (st == 0 && sent) *sent = static_cast<std::uint16_t>(length + RPC_HEADER_SIZE);
    return st;
}

NetStatus NetReceiveRpc(NetConnection, void* buffer, std::uint16_t max, std::uint16_t* length,
                        std::uint16_t* status) {
    auto& f = fp();
    if (!f.life.usable()) return NETERR_NOT_READY;
    trace("NetReceiveRpc\n");
    if (length) *length = 0;
    if (!f.buffer) return NETERR_BUSY;
    const NetStatus failed = f.logonPending ? NETERR_BUSY : NETERR_WENT_AWAY;

    // Taken once the header and the payload it announces are all there. A header that announces
    // more than a request buffer holds can never be met: it fails at once.
    bool impossible = false;
    auto complete = [&] {
        std::uint8_t h[RPC_HEADER_SIZE];
        if (fileSize(f.replyPath) < RPC_HEADER_SIZE || !peekHeader(h)) return false;
        const std::size_t announced = krv::wire::getU16(h + 2);
        if (announced > krv::proto::kRequestPayloadMax) return impossible = true;
        return fileSize(f.replyPath) >= RPC_HEADER_SIZE + announced;
    };
    std::size_t got = 0;
    if (receiveFilling(f.buffer.get(), KRV_IO_BUFFER_SIZE, got, complete) != 0) return failed;
    if (impossible || got < RPC_HEADER_SIZE) return failed;
    const std::uint8_t* b = f.buffer.get();
    const std::size_t announced = krv::wire::getU16(b + 2);
    // The file may have been rewritten between the test and the read; take no more than arrived.
    const std::size_t payload = std::min(announced, got - RPC_HEADER_SIZE);
    if (payload < announced) return failed;
    if (status) *status = krv::wire::getU16(b);

    if (f.logonPending) {
        f.logonPending = false;
        // Only a reply that accepts this client's own request names its files: log.out is shared,
        // and another client's reply must leave this client on the log-on pair.
        const char* echoed = reinterpret_cast<const char*>(b + RPC_HEADER_SIZE + 4);
        if (krv::wire::getU16(b) == 0 && payload >= kLogonReplyMin && std::memchr(echoed, 0, kUserNameSize) &&
            std::strncmp(echoed, f.sentUser, kUserNameSize) == 0) {
            const std::string name = krv::clientFileName(krv::wire::getU32(b + RPC_HEADER_SIZE));
            f.requestPath = f.directory + name + "I";
            f.replyPath = f.directory + name + "O";
            f.ownFiles = true;
        }
    }
    if (max == 0) return 0;  // the header only: nothing is placed
    krv::placeReplyPayload(buffer, max, b + RPC_HEADER_SIZE, payload, length);
    return 0;
}

NetStatus NetSendMessage(NetConnection, std::uint16_t message, std::uint16_t) {
    if (!fp().life.usable()) return NETERR_NOT_READY;
    trace("NetSendMessage\n");
    std::uint8_t m[NET_MESSAGE_SIZE] = {};
    krv::wire::putU16(m, message);
    return sendFilling(m, sizeof m);
}

NetStatus NetReceiveMessage(NetConnection, std::uint16_t* message, std::uint16_t) {
    auto& f = fp();
    if (message) *message = 0;
    if (!f.life.usable()) return NETERR_NOT_READY;
    trace("NetReceiveMessage\n");
    std::uint8_t m[NET_MESSAGE_SIZE] = {};
    std::size_t got = 0;
    NetStatus st = receiveFilling(m, sizeof m, got, [&] { return fileSize(f.replyPath) != 0; });
    if (st == 0 && got >= 2 && message) *message = krv::wire::getU16(m);
    return st;
}

NetStatus NetCheckDataAvail(NetConnection, std::uint16_t* available) {
    auto& f = fp();
    if (available) *available = 0;
    if (!f.life.usable()) return NETERR_NOT_READY;
    trace("NetCheckDataAvail\n");
    if (available && !f.replyPath.empty() && fileSize(f.replyPath) != 0) *available = 1;
    return 0;
}

NetStatus NetSetTimeout(std::uint16_t seconds) {
    auto& f = fp();
    trace("NetSetTimeOut\n");
    if (seconds) {
        f.savedLimitMs = f.limitMs;
        f.limitMs = std::uint32_t{seconds} * 1000u;
    } else {
        f.limitMs = f.savedLimitMs;
    }
    return static_cast<NetStatus>(f.limitMs & 0xFFFF);
}

NetStatus NetClose(NetConnection) {
    if (!fp().life.usable()) return NETERR_NOT_READY;
    trace("NetClose\n");
    closeDown();
    return 0;
}

NetStatus NetTerminate(void) {
    auto& f = fp();
    trace("NetTerminate - closing trace file\n");
    // After a failed request the client calls this alone: the transport ends here, its own files
    // with it, and no later call reaches a file.
    if (f.life.usable()) closeDown();
    f.life.terminated();
    f.trace.close();
    return 0;
}

NetStatus LogTrace(const char* text) {
    fp().trace.raw(text);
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
