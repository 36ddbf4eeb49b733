// The NetWare stand-in: SPX over Unix SOCK_SEQPACKET sockets, the bindery in a text file.
#include "platform/netware/netware.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "platform/kernel/clock.h"
#include "platform/kernel/settings.h"
#include "platform/user/user.h"

namespace plat::nw {
namespace {

constexpr std::size_t kSunPathMax = 107;  // sun_path holds 108 bytes with the terminator

// A send waiting for room on the socket. The packet is a gathered copy, so the caller's fragments
// may change once the send is queued, but the ECB itself must stay valid until complete has run on
// it.
struct PendingSend {
    ECB* ecb;
    std::vector<BYTE> packet;
};

// One client end of a connection. It has no destructor that closes fd, so closeConnection has to
// be the way out of the map. While establishing is set, sends are refused and nothing is received.
// Once gone is set the entry stays, so that later sends fail with kConnectionFailed until the
// program terminates the connection.
struct Connection {
    int fd = -1;
    DWORD task = 0;
    WORD socket = 0;
    WORD sequence = 0;
    ECB* establishing = nullptr;  // the connection request while it is pending
    std::string path;
    std::deque<PendingSend> sends;
    bool gone = false;
};

struct Socket {
    DWORD task = 0;
    std::deque<ECB*> listens;
};

// All client state of the process. Nothing here takes a lock, so the client calls and the message
// loop hook have to run on one thread. The ECBs held in the queues belong to the caller.
struct State {
    std::map<DWORD, bool> tasks;
    DWORD nextTask = 1;
    std::map<WORD, Socket> sockets;
    WORD nextSocket = 0x4000;
    std::map<WORD, Connection> connections;
    WORD nextConnection = 1;
    std::vector<ECB*> stuck;  // requests that never complete (the failure knob)
    std::map<test::Failure, int> failures;
    std::string dir;
    // 0 while no hook is registered.
    unsigned hook = 0;
    bool markerStarted = false;
    DWORD markerLastMs = 0;
    std::uint64_t markerRemainder = 0;
    WORD marker = 0;
    std::uint64_t completions = 0;  // requests completed so far, to see whether a pass got anywhere
};
State& st() {
    static State s;
    return s;
}

// Each positive test uses up one count. After setFailure(f, 2) two calls answer true, the entry is
// erased, and the third answers false. A negative count is not decremented and so fails until
// cleared; 0 is the same as no entry.
bool failing(test::Failure f) {
    auto& m = st().failures;
    auto it = m.find(f);
    if (it == m.end() || it->second == 0) return false;
    if (it->second > 0 && --it->second == 0) m.erase(it);
    return true;
}

// The completion routine runs at once, on the caller's stack. The code is stored and inUse cleared
// before it, so it can read the result or post the same ECB again. The pump functions therefore
// take an ECB off its queue first; otherwise a reposted ECB could be confused with the finished
// request.
void complete(ECB* ecb, BYTE code) {
    ++st().completions;
    ecb->completionCode = code;
    ecb->inUse = 0;
    if (ecb->completionRoutine) ecb->completionRoutine(ecb);
}

// Header fields are stored high byte first whatever the host's order: 0x0102 becomes 01 02.
void putBE16(BYTE* p, WORD v) {
    p[0] = static_cast<BYTE>(v >> 8);
    p[1] = static_cast<BYTE>(v);
}

// Reports a path that is too long through errno, as a failed system call would. The memset
// supplies the terminator: a path of 107 characters still leaves one zero byte in sun_path.
bool fillAddress(sockaddr_un& sa, const std::string& path) {
    if (path.size() > kSunPathMax) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memset(&sa, 0, sizeof sa);
    sa.sun_family = AF_UNIX;
    std::memcpy(sa.sun_path, path.data(), path.size());
    return true;
}

// Tries to move the connection's waiting sends onto the socket; false once the peer is gone.
void pumpSends(Connection& c) {
    // A SOCK_SEQPACKET send takes the whole packet or nothing, so there is no partial progress to
    // record. When the socket is full the packet stays at the front, which keeps the packets in
    // sequence order for the next pass.
    while (!c.sends.empty() && !c.gone) {
        auto& p = c.sends.front();
        ssize_t w = ::send(c.fd, p.packet.data(), p.packet.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        // Copied out because p refers to the queue entry that pop_front destroys.
        ECB* ecb = p.ecb;
        c.sends.pop_front();
        if (w < 0) c.gone = true;
        complete(ecb, w < 0 ? kConnectionFailed : 0);
    }
    while (!c.sends.empty()) {  // the peer left: nothing more goes out
        ECB* ecb = c.sends.front().ecb;
        c.sends.pop_front();
        complete(ecb, kConnectionFailed);
    }
}

// Gives arriving packets to the listens posted on the connection's socket, oldest first. Listens
// belong to the socket, so all connections opened on it draw from the same queue. With no listen
// posted nothing is read, and packets wait in the kernel until one is.
void pumpReceives(Connection& c) {
    auto it = st().sockets.find(c.socket);
    if (it == st().sockets.end()) return;
    auto& listens = it->second.listens;
    while (!listens.empty() && !c.gone) {
        ECB* ecb = listens.front();
        // The packet is scattered over the ECB's fragments in order. One longer than their total
        // size is cut by the kernel and the rest is lost; received then holds the bytes actually
        // stored.
        iovec iov[kMaxFragments];
        int n = 0;
        for (int i = 0; i < ecb->fragmentCount && i < kMaxFragments; ++i)
            iov[n++] = iovec{ecb->fragments[i].address, ecb->fragments[i].size};
        msghdr mh{};
        mh.msg_iov = iov;
        mh.msg_iovlen = static_cast<std::size_t>(n);
        ssize_t r = ::recvmsg(c.fd, &mh, MSG_DONTWAIT);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        // Taken off only now, so a listen that found nothing stays posted in its place.
        listens.pop_front();
        if (r <= 0) {  // the peer closed (an empty datagram is never sent) or the socket broke
            // One listen is spent on reporting the close. Setting gone ends the reading on this
            // connection, and the remaining listens stay posted for others on the same socket.
            c.gone = true;
            ecb->received = 0;
            complete(ecb, kConnectionFailed);
            return;
        }
        ecb->received = static_cast<WORD>(r);
        complete(ecb, 0);
    }
}

// A request the failure knob keeps from ever completing.
bool isStuck(const ECB* ecb) {
    for (ECB* s : st().stuck)
        if (s == ecb) return true;
    return false;
}

// Retries the connect on each pass until it is settled. A full backlog leaves the request pending.
// SPXEstablishConnection has already tried once, so EISCONN here means that an earlier attempt
// went through and counts as success.
void pumpConnect(Connection& c) {
    if (!c.establishing || c.gone || isStuck(c.establishing)) return;
    sockaddr_un sa;
    if (!fillAddress(sa, c.path)) {
        c.gone = true;
    } else if (::connect(c.fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        if (errno == EAGAIN || errno == EINPROGRESS || errno == EINTR) return;
        if (errno != EISCONN) c.gone = true;
    }
    ECB* ecb = c.establishing;
    // Cleared before the routine runs, because SpxSendSequencedPacket refuses a connection that is
    // still establishing and the routine may want to send.
    c.establishing = nullptr;
    complete(ecb, c.gone ? kConnectionFailed : 0);
}

// Completes whatever the sockets allow. Answers true while a request is on its way to completing
// without the task's doing anything more: a connection the peer has still to take, a send held
// until the peer reads. Posted listen requests do not count: they stand for packets that may
// never come, and an idle message loop must still move on to its timers while they wait.
bool pump() {
    bool waiting = false;
    for (auto& [id, c] : st().connections) {
        pumpConnect(c);
        if (c.establishing) {
            // A stuck request must not count: it would report a completion on its way for as long
            // as it exists.
            if (!isStuck(c.establishing)) waiting = true;
            continue;
        }
        pumpSends(c);
        pumpReceives(c);
        if (!c.sends.empty()) waiting = true;
    }
    return waiting;
}

// Waits, in real time and at most ms, until a peer has done something a pending request waits
// for: a packet for a posted listen, room for a held send. False when no request could be
// completed by a peer (nothing waited).
bool waitForPeers(int ms) {
    std::vector<pollfd> fds;
    bool connecting = false;
    for (auto& [id, c] : st().connections) {
        // The poll set leaves out connections whose peer has left, since their sockets would be
        // ready at once on every call and turn the wait into a busy loop.
        if (c.gone || c.fd < 0) continue;
        if (c.establishing) {
            // A full backlog: connect is tried again on the next pass; nothing to poll for.
            if (!isStuck(c.establishing)) connecting = true;
            continue;
        }
        short events = 0;
        auto s = st().sockets.find(c.socket);
        if (s != st().sockets.end() && !s->second.listens.empty()) events |= POLLIN;
        if (!c.sends.empty()) events |= POLLOUT;
        if (events) fds.push_back(pollfd{c.fd, events, 0});
    }
    if (fds.empty() && !connecting) return false;
    if (fds.empty()) {
        // The whole wait goes into the nanosecond field, so ms has to stay below 1000;
        // IpxRelinquishControl passes 1.
        timespec ts{0, static_cast<long>(ms) * 1000000L};
        ::nanosleep(&ts, nullptr);
        return true;
    }
    ::poll(fds.data(), fds.size(), ms);
    return true;
}

// Completes everything still pending with kCancelled, closes the descriptor, which the peer sees
// as the end, and erases the entry. The iterator is invalid afterwards, so loops pass it++ and
// have already moved on when the entry goes.
void closeConnection(std::map<WORD, Connection>::iterator it) {
    Connection& c = it->second;
    if (c.establishing) complete(c.establishing, kCancelled);
    for (auto& p : c.sends) complete(p.ecb, kCancelled);
    if (c.fd >= 0) ::close(c.fd);
    st().connections.erase(it);
}

void cancelListens(Socket& s) {
    while (!s.listens.empty()) {
        ECB* e = s.listens.front();
        s.listens.pop_front();
        complete(e, kCancelled);
    }
}

// Two lower-case digits a byte, so {0x02, 0xff} gives "02ff". The same form serves the bindery
// lines and the socket file names.
std::string hex(const BYTE* p, std::size_t n) {
    std::string out;
    char b[3];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02x", p[i]);
        out += b;
    }
    return out;
}

// Expects exactly two digits for each of the n bytes. On a failure part of out may already be
// overwritten, so the caller has to drop it.
bool unhex(const std::string& s, BYTE* out, std::size_t n) {
    if (s.size() != 2 * n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        unsigned v = 0;
        if (std::sscanf(s.c_str() + 2 * i, "%2x", &v) != 1) return false;
        out[i] = static_cast<BYTE>(v);
    }
    return true;
}

struct BinderyObject {
    std::string name;
    WORD type = 0;
    BYTE address[kAddressSize] = {};
};

std::string binderyPath() { return joinPath(netwareDirectory(), "bindery"); }

// Each line holds a name, a hexadecimal type and the address in hex, separated by blanks. Lines
// that do not parse are skipped, and a missing file gives an empty list. No lock is needed to
// read: rewriteBindery replaces the file by rename, so a reader sees the old contents or the new,
// not a mixture.
std::vector<BinderyObject> readBindery() {
    std::vector<BinderyObject> out;
    std::ifstream in(binderyPath());
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        BinderyObject o;
        std::string type, address;
        unsigned t = 0;
        if (!(ls >> o.name >> type >> address)) continue;
        if (std::sscanf(type.c_str(), "%x", &t) != 1 || !unhex(address, o.address, kAddressSize)) continue;
        o.type = static_cast<WORD>(t);
        out.push_back(o);
    }
    return out;
}

// Blanks and control characters would break the blank-separated line format. The limit of 47
// leaves room for the terminator in the 48-byte name that NWScanObject fills.
bool validName(const std::string& name) {
    if (name.empty() || name.size() > 47) return false;
    for (unsigned char ch : name)
        if (ch <= ' ' || ch == 0x7F) return false;
    return true;
}

// Rewrites the bindery under a lock: keep decides which old lines stay, extra is appended.
bool rewriteBindery(const std::string& dropName, WORD dropType, const std::string& extra) {
    // The lock sits on a separate file because the rename replaces the bindery itself, and a lock
    // on the old file would not hold back a process that opens the new one.
    const std::string path = binderyPath();
    int lock = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0) return false;
    ::flock(lock, LOCK_EX);
    std::string text;
    // Read again under the lock, so that an object another process has just added is kept. Lines
    // that readBindery skips are dropped by the rewrite.
    for (const auto& o : readBindery()) {
        if (o.name == dropName && o.type == dropType) continue;
        char t[8];
        std::snprintf(t, sizeof t, "%04x", o.type);
        text += o.name + " " + t + " " + hex(o.address, kAddressSize) + "\n";
    }
    text += extra;
    const std::string temp = path + ".new" + std::to_string(::getpid());
    bool ok = false;
    if (std::FILE* f = std::fopen(temp.c_str(), "w")) {
        ok = std::fputs(text.c_str(), f) >= 0;
        // Buffered text may reach the disk only at fclose, so its result counts too. It stands
        // before "&& ok" so that the file is closed even after a failed write. The rename happens
        // only when both succeeded, which leaves the old bindery in place otherwise.
        ok = std::fclose(f) == 0 && ok;
        ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
        if (!ok) ::unlink(temp.c_str());
    }
    ::flock(lock, LOCK_UN);
    ::close(lock);
    return ok;
}

}  // namespace

// ---- the directory and the bindery ----

std::string netwareDirectory() {
    std::string dir;
    // The environment wins over setNetwareDirectory, which wins over the default under the Windows
    // directory.
    if (auto e = getEnv("OMBREL_NETWARE_DIR"); e && !e->empty()) dir = *e;
    else if (!st().dir.empty()) dir = st().dir;
    else dir = joinPath(windowsDirectory(), "netware");
    ::mkdir(dir.c_str(), 0700);
    return dir;
}

void setNetwareDirectory(const std::string& dir) { st().dir = dir; }

// Client and server reach each other through this name alone: SpxListener binds it and
// SPXEstablishConnection connects to it, so both must see the same netwareDirectory().
std::string socketPathFor(const BYTE address[kAddressSize]) {
    return joinPath(netwareDirectory(), "ipx-" + hex(address, kAddressSize));
}

// An object with the same name and type is replaced, its new line going to the end of the file;
// the same name with another type is a separate object.
bool addBinderyObject(const std::string& name, WORD type, const BYTE address[kAddressSize]) {
    if (!validName(name)) return false;
    char t[8];
    std::snprintf(t, sizeof t, "%04x", type);
    return rewriteBindery(name, type, name + " " + t + " " + hex(address, kAddressSize) + "\n");
}

// Answers true as well when there was no such object, since the result tells only whether the file
// was rewritten.
bool removeBinderyObject(const std::string& name, WORD type) { return rewriteBindery(name, type, ""); }

// Builds an address from the process id and a per-process counter, so servers running at the same
// time get different ones. For process 0x1234 and the second call (n = 1) the last six bytes are
// 00 00 12 34 80 01. The counter part repeats after 65536 calls.
void makeServerAddress(BYTE address[kAddressSize]) {
    static std::atomic<unsigned> counter{0};
    const std::uint32_t pid = static_cast<std::uint32_t>(::getpid());
    const unsigned n = counter++;
    const BYTE a[kAddressSize] = {0, 0, 0, 1, 0x02, 0, static_cast<BYTE>(pid >> 24), static_cast<BYTE>(pid >> 16),
                                  static_cast<BYTE>(pid >> 8), static_cast<BYTE>(pid), static_cast<BYTE>(0x80 + (n >> 8)),
                                  static_cast<BYTE>(n)};
    std::memcpy(address, a, kAddressSize);
}

// ---- the client calls ----

WORD SpxInitialize(DWORD* taskId, WORD, WORD, BYTE* major, BYTE* minor, WORD* maxConnections,
                   WORD* availableConnections) {
    pump();
    if (failing(test::Failure::spxAbsent)) return 0;
    const bool few = failing(test::Failure::fewConnections);
    auto& s = st();
    DWORD id = s.nextTask++;
    s.tasks[id] = true;
    if (taskId) *taskId = id;
    if (major) *major = 3;
    if (minor) *minor = 0;
    if (maxConnections) *maxConnections = 100;
    if (availableConnections) *availableConnections = few ? 0 : static_cast<WORD>(100 - s.connections.size());
    // Entered afresh each time: a test's reset of the user layer drops every hook.
    if (s.hook) RemoveMessageLoopHook(s.hook);
    // The hook lets requests complete while the program sits in its message loop without calling
    // any function here. IpxSpxRelease takes it out with the last task.
    s.hook = AddMessageLoopHook([] { return pump(); });
    return kSpxPresent;
}

int NWCallsInit(void*, void*) { return failing(test::Failure::callsInit) ? kFailure : 0; }

int NWGetDefaultConnectionID(WORD* connection) {
    if (failing(test::Failure::defaultConnection)) return kFailure;
    if (connection) *connection = 1;
    return 0;
}

int NWScanObject(WORD, const char* name, WORD type, DWORD* objectId, char objectName[48], WORD* objectType,
                 BYTE* hasProperties, BYTE* flags, BYTE* security) {
    if (failing(test::Failure::noSuchObject)) return kNoSuchObject;
    if (failing(test::Failure::scanFails) || !name || !objectId) return kFailure;
    const auto objects = readBindery();
    const DWORD after = *objectId;
    // An object's id is its place in the file, counted from 1, and the incoming *objectId says
    // where to continue. With matches in places 2 and 5, a scan started with 0xFFFFFFFF answers 2,
    // the next 5, and the one after kNoSuchObject. Names must match exactly, and type 0xFFFF
    // matches any type. A rewrite of the bindery can shift the ids, so they are good for one scan
    // and not for keeping.
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const DWORD id = static_cast<DWORD>(i + 1);
        if (after != 0xFFFFFFFFu && id <= after) continue;
        const auto& o = objects[i];
        if (o.name != name || (type != 0xFFFF && o.type != type)) continue;
        *objectId = id;
        if (objectName) {
            std::memset(objectName, 0, 48);
            std::memcpy(objectName, o.name.data(), std::min<std::size_t>(o.name.size(), 47));
        }
        if (objectType) *objectType = o.type;
        if (hasProperties) *hasProperties = 1;
        if (flags) *flags = 0;
        if (security) *security = 0x31;
        return 0;
    }
    return kNoSuchObject;
}

int NWReadPropertyValue(WORD, const char* objectName, WORD objectType, const char* property, BYTE segment,
                        BYTE value[128], BYTE* moreSegments, BYTE* propertyFlags) {
    if (failing(test::Failure::readProperty)) return kFailure;
    // The one property known is the address, held in a single segment: value gets the address
    // followed by zeros up to 128 bytes, and moreSegments is 0.
    if (!objectName || !property || std::strcmp(property, "NET_ADDRESS") != 0 || segment != 1) return kNoSuchProperty;
    for (const auto& o : readBindery()) {
        if (o.name != objectName || o.type != objectType) continue;
        if (value) {
            std::memset(value, 0, 128);
            std::memcpy(value, o.address, kAddressSize);
        }
        if (moreSegments) *moreSegments = 0;
        if (propertyFlags) *propertyFlags = 0;
        return 0;
    }
    return kNoSuchObject;
}

int IpxOpenSocket(DWORD taskId, WORD* socket, BYTE) {
    pump();
    auto& s = st();
    if (failing(test::Failure::openSocket) || !socket || !s.tasks.count(taskId)) return 0xFE;
    WORD n = *socket;
    // 0 asks for a free number. Numbers are handed out upwards from 0x4000; the WORD wraps after
    // 0xFFFF, and 0 is passed over because it stands for this very request. A number asked for by
    // name that is already open answers 0xFF.
    if (n == 0) {
        do n = s.nextSocket++;
        while (n == 0 || s.sockets.count(n));
    } else if (s.sockets.count(n)) {
        return 0xFF;
    }
    s.sockets[n].task = taskId;
    *socket = n;
    return 0;
}

// Connections go first, so their requests are cancelled while the socket still exists, then the
// listens. Connections on this socket are closed whichever task made them.
void IpxCloseSocket(DWORD, WORD socket) {
    auto& s = st();
    for (auto it = s.connections.begin(); it != s.connections.end();)
        if (it->second.socket == socket) closeConnection(it++);
        else ++it;
    auto it = s.sockets.find(socket);
    if (it == s.sockets.end()) return;
    cancelListens(it->second);
    s.sockets.erase(it);
}

void SpxListenForSequencedPacket(DWORD, ECB* ecb) {
    if (!ecb) return;
    auto it = st().sockets.find(ecb->socket);
    if (it == st().sockets.end()) {
        complete(ecb, 0xFF);
        return;
    }
    // Marked in use before the pump, because a packet may already be waiting and complete the
    // listen within this call. The caller must not assume that the ECB is still pending on return.
    ecb->inUse = 0xFE;
    ecb->completionCode = 0;
    ecb->received = 0;
    it->second.listens.push_back(ecb);
    pump();
}

// Checks the request, makes a first connect and registers the connection. A non-zero answer means
// that the ECB was not taken and its routine will not run. On 0 the ECB stays in use until
// pumpConnect completes it or it is cancelled.
int SPXEstablishConnection(DWORD taskId, BYTE, BYTE, WORD* connection, ECB* ecb) {
    pump();
    auto& s = st();
    // The destination address is read from the SPX header, which therefore has to lie whole in the
    // first fragment.
    if (!ecb || !connection || ecb->fragmentCount < 1 || !ecb->fragments[0].address ||
        ecb->fragments[0].size < kSpxHeaderSize)
        return kBadPacket;
    if (!s.tasks.count(taskId) || !s.sockets.count(ecb->socket)) return 0xFF;
    if (failing(test::Failure::refuseConnection)) return kConnectionFailed;
    const BYTE* header = static_cast<const BYTE*>(ecb->fragments[0].address);
    Connection c;
    c.task = taskId;
    c.socket = ecb->socket;
    c.path = socketPathFor(header + kOffDestination);
    sockaddr_un sa;
    if (!fillAddress(sa, c.path)) return kConnectionFailed;
    c.fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (c.fd < 0) return 0xEF;
    // A connection that never completes never reaches the peer either.
    const bool never = failing(test::Failure::neverComplete);
    // Connecting here lets a missing listener be reported by the return value at once. EAGAIN
    // means that the listener's backlog is full: the request stays pending and pumpConnect tries
    // again.
    if (!never && ::connect(c.fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 && errno != EAGAIN && errno != EINPROGRESS) {
        ::close(c.fd);
        return kConnectionFailed;  // nobody listens at that address
    }
    WORD id = s.nextConnection;
    while (id == 0 || s.connections.count(id)) ++id;
    // The search above skips 0 and the ids in use. After id 0xFFFF the cast makes the next start
    // 0, which the search then moves on to 1 if that is free.
    s.nextConnection = static_cast<WORD>(id + 1);
    ecb->inUse = 0xF7;
    ecb->completionCode = 0;
    c.establishing = ecb;
    if (never) s.stuck.push_back(ecb);
    s.connections.emplace(id, std::move(c));
    *connection = id;
    // This pass may complete the request before the function returns. The connection number is
    // stored first, so the completion routine can already use it.
    pump();
    return 0;
}

void SpxSendSequencedPacket(DWORD, WORD connection, ECB* ecb) {
    if (!ecb) return;
    pump();
    auto& s = st();
    auto it = s.connections.find(connection);
    if (it == s.connections.end() || it->second.establishing) return complete(ecb, kNoSuchConnection);
    Connection& c = it->second;
    if (c.gone) return complete(ecb, kConnectionFailed);
    // The fragments are gathered into one buffer so that the peer receives one packet. The length,
    // connection and sequence fields are stamped into this copy; the caller's own header is left
    // as it was.
    std::vector<BYTE> packet;
    for (int i = 0; i < ecb->fragmentCount && i < kMaxFragments; ++i) {
        const BYTE* p = static_cast<const BYTE*>(ecb->fragments[i].address);
        if (!p && ecb->fragments[i].size) return complete(ecb, kBadPacket);
        if (p) packet.insert(packet.end(), p, p + ecb->fragments[i].size);
    }
    // Also guards the stamping below: with a first fragment of at least the header's size, all
    // header offsets lie inside the packet.
    if (ecb->fragmentCount < 1 || ecb->fragments[0].size < kSpxHeaderSize ||
        packet.size() > kSpxHeaderSize + kSpxDataMax)
        return complete(ecb, kBadPacket);
    putBE16(packet.data() + kOffLength, static_cast<WORD>(packet.size()));
    putBE16(packet.data() + kOffSourceConnection, connection);
    putBE16(packet.data() + kOffSequence, c.sequence++);
    ecb->inUse = 0xFF;
    ecb->completionCode = 0;
    if (failing(test::Failure::neverComplete)) {
        // The sequence number is already used up here, so the next packet sent shows the peer a
        // gap.
        s.stuck.push_back(ecb);
        return;
    }
    c.sends.push_back(PendingSend{ecb, std::move(packet)});
    // Sends at once when the socket has room. Earlier packets still waiting go first, and what
    // does not fit is left to later pump calls.
    pumpSends(c);
}

void SpxTerminateConnection(DWORD, WORD connection, ECB* ecb) {
    auto it = st().connections.find(connection);
    if (it == st().connections.end()) {
        if (ecb) complete(ecb, kNoSuchConnection);
        return;
    }
    // Pending requests of the connection complete with kCancelled before the terminating ECB gets
    // its 0. Listens stay posted, as they belong to the socket.
    closeConnection(it);
    if (ecb) complete(ecb, 0);
}

WORD IpxGetIntervalMarker(DWORD) {
    pump();
    auto& s = st();
    const DWORD now = GetTickCount();
    if (!s.markerStarted) {
        s.markerStarted = true;
        s.markerLastMs = now;
    }
    // 18.2 ticks a second: 91 ticks every 5000 ms, carried across calls so that none is lost.
    const std::uint64_t acc = std::uint64_t{now - s.markerLastMs} * 91u + s.markerRemainder;
    // Calls 1000 ms apart give 91000 / 5000 = 18 ticks with 1000 carried, then 92000 / 5000 = 18
    // with 2000 carried, and after five of them exactly 91. The marker wraps at 65536, so callers
    // should compare differences.
    s.markerLastMs = now;
    s.marker = static_cast<WORD>(s.marker + acc / 5000u);
    s.markerRemainder = acc % 5000u;
    return s.marker;
}

void IpxRelinquishControl() {
    const std::uint64_t before = st().completions;
    pump();
    // A completion gives the program something to do, so it gets control back without any wait.
    if (st().completions != before) return;
    // A virtual clock with instant waits: the millisecond passes at once.
    if (!plat::test::realWaits()) return plat::test::advanceClock(1);
    // A millisecond for the peers, in real time. On a virtual clock it counts only when nothing
    // came in it, so a wait never runs out before its peer has had the time it allows, and a peer
    // that answers at once costs no virtual time.
    const bool waited = waitForPeers(1);
    pump();
    if (!plat::test::virtualClock()) {
        // With no request a peer could finish, nothing has slept yet; without this a program
        // polling in a loop would take a whole processor.
        if (!waited) Sleep(1);
    } else if (st().completions == before) {
        plat::test::advanceClock(1);
    }
}

void IpxDisconnectFromTarget(DWORD, const BYTE*) {}

// Looks for the ECB among the stuck requests, pending connections, posted listens and held sends,
// in that order. A packet already handed to the socket cannot be taken back and answers
// kCannotCancel. A cancelled send does not give back its sequence number.
int IpxCancelEvent(DWORD, ECB* ecb) {
    if (!ecb) return kCannotCancel;
    auto& s = st();
    // Noted and not completed yet, because a stuck ECB may also be a pending connection request,
    // whose connection has to be closed as well.
    bool wasStuck = false;
    for (auto it = s.stuck.begin(); it != s.stuck.end(); ++it) {
        if (*it != ecb) continue;
        s.stuck.erase(it);
        wasStuck = true;
        break;
    }
    // A connection request taken back leaves no connection behind.
    for (auto it = s.connections.begin(); it != s.connections.end(); ++it) {
        if (it->second.establishing != ecb) continue;
        // Cleared so that closeConnection does not complete the ECB a first time before the call
        // below does.
        it->second.establishing = nullptr;
        closeConnection(it);
        complete(ecb, kCancelled);
        return 0;
    }
    if (wasStuck) {
        complete(ecb, kCancelled);
        return 0;
    }
    for (auto& [n, sock] : s.sockets)
        for (auto it = sock.listens.begin(); it != sock.listens.end(); ++it)
            if (*it == ecb) {
                sock.listens.erase(it);
                complete(ecb, kCancelled);
                return 0;
            }
    for (auto& [id, c] : s.connections) {
        for (auto it = c.sends.begin(); it != c.sends.end(); ++it)
            if (it->ecb == ecb) {
                c.sends.erase(it);
                complete(ecb, kCancelled);
                return 0;
            }
    }
    return kCannotCancel;
}

int IpxSpxRelease(DWORD taskId) {
    auto& s = st();
    if (!s.tasks.count(taskId)) return 0xFF;
    // The numbers are collected first because IpxCloseSocket erases from the map being walked.
    std::vector<WORD> mine;
    for (auto& [n, sock] : s.sockets)
        if (sock.task == taskId) mine.push_back(n);
    for (WORD n : mine) IpxCloseSocket(taskId, n);
    // Catches connections this task made on a socket that another task opened; those on its own
    // sockets are already closed.
    for (auto it = s.connections.begin(); it != s.connections.end();)
        if (it->second.task == taskId) closeConnection(it++);
        else ++it;
    s.tasks.erase(taskId);
    if (s.tasks.empty() && s.hook) {
        RemoveMessageLoopHook(s.hook);
        s.hook = 0;
    }
    return 0;
}

// ---- the server side ----

SpxPeer::~SpxPeer() { shutdown(); }

// Closes the descriptor held so far, then takes over the other's together with its sequence
// number, so numbering goes on without a break. The source is left with -1, which keeps its
// destructor from closing the moved descriptor.
SpxPeer& SpxPeer::operator=(SpxPeer&& o) noexcept {
    if (this != &o) {
        shutdown();
        fd_ = o.fd_;
        sequence_ = o.sequence_;
        o.fd_ = -1;
    }
    return *this;
}

void SpxPeer::shutdown() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

// Answers 1 when ready, 0 on timeout and -1 on failure. A hang-up or socket error counts as ready
// too, and the send or recv that follows reports it. A signal restarts the full timeout, so the
// wait can last longer than timeoutMs.
int SpxPeer::waitFor(short events, int timeoutMs) {
    pollfd p{fd_, events, 0};
    for (;;) {
        int n = ::poll(&p, 1, timeoutMs);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n;
        return 1;
    }
}

// Puts the given sequence and length into the header unchecked, so a caller can send a header that
// disagrees with the packet; sequence_ is left alone. Answers 1 when sent, 0 when the socket had
// no room in time and -1 on failure.
int SpxPeer::sendStamped(const void* data, std::size_t n, WORD sequence, WORD ipxLength, int timeoutMs) {
    if (fd_ < 0 || n > kSpxDataMax || (n && !data)) return -1;
    std::vector<BYTE> packet(kSpxHeaderSize + n, 0);
    packet[kOffPacketType] = kPacketTypeSpx;
    packet[kOffConnectionControl] = kEndOfMessage;
    putBE16(packet.data() + kOffLength, ipxLength);
    putBE16(packet.data() + kOffSequence, sequence);
    if (n) std::memcpy(packet.data() + kSpxHeaderSize, data, n);
    for (;;) {
        ssize_t w = ::send(fd_, packet.data(), packet.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (w >= 0) return 1;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
        int r = waitFor(POLLOUT, timeoutMs);
        if (r < 0) return -1;
        if (r == 0) return 0;
    }
}

int SpxPeer::send(const void* data, std::size_t n, int timeoutMs) {
    int r = sendStamped(data, n, sequence_, static_cast<WORD>(kSpxHeaderSize + n), timeoutMs);
    // Advances only after a successful send, so a retry after a timeout carries the same number.
    if (r == 1) ++sequence_;
    return r;
}

// Answers the packet's length with its header, -1 when the peer has closed or the socket failed,
// and -2 on timeout. It reads before it waits, so a timeout of 0 still fetches a packet that is
// already there. A packet longer than max is cut.
long SpxPeer::receiveRaw(void* packet, std::size_t max, int timeoutMs) {
    if (fd_ < 0) return -1;
    for (;;) {
        ssize_t r = ::recv(fd_, packet, max, MSG_DONTWAIT);
        if (r > 0) return static_cast<long>(r);
        if (r == 0) return -1;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
        int w = waitFor(POLLIN, timeoutMs);
        if (w < 0) return -1;
        if (w == 0) return -2;
    }
}

// Answers the number of data bytes after the header, or receiveRaw's negative code. A packet with
// no data gives 0, which is therefore not the end of the connection. The header copy is filled
// with zeros when the packet was shorter than a header.
long SpxPeer::receive(void* data, std::size_t max, int timeoutMs, BYTE* header) {
    std::vector<BYTE> packet(kSpxHeaderSize + max);
    long r = receiveRaw(packet.data(), packet.size(), timeoutMs);
    if (r < 0) return r;
    if (header) {
        std::memset(header, 0, kSpxHeaderSize);
        std::memcpy(header, packet.data(), std::min<std::size_t>(static_cast<std::size_t>(r), kSpxHeaderSize));
    }
    if (static_cast<std::size_t>(r) <= kSpxHeaderSize) return 0;
    const std::size_t n = static_cast<std::size_t>(r) - kSpxHeaderSize;
    if (n && data) std::memcpy(data, packet.data() + kSpxHeaderSize, n);
    return static_cast<long>(n);
}

SpxListener::~SpxListener() { close(); }

bool SpxListener::open(const BYTE address[kAddressSize]) {
    close();
    const std::string path = socketPathFor(address);
    sockaddr_un sa;
    if (!fillAddress(sa, path)) return false;
    int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    ::unlink(path.c_str());
    // bind fails on a path that exists, so the name is unlinked first; a socket file left by an
    // ended server would otherwise block its address. Once 64 or so connections wait to be
    // accepted, further clients get EAGAIN and stay pending in pumpConnect.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(fd, 64) != 0) {
        // close may change errno, and the caller should see why bind or listen failed.
        int e = errno;
        ::close(fd);
        errno = e;
        return false;
    }
    // Set only on success, so close does not unlink a path this listener failed to open.
    fd_ = fd;
    path_ = path;
    return true;
}

// A timeout, a closed listener or a failed accept yields a peer without a descriptor, whose sends
// and receives answer -1.
SpxPeer SpxListener::accept(int timeoutMs) {
    if (fd_ < 0) return SpxPeer();
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return SpxPeer();
    int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    return SpxPeer(fd);
}

// Removing the socket file makes later connects fail at once.
void SpxListener::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        ::unlink(path_.c_str());
    }
    fd_ = -1;
    path_.clear();
}

namespace test {

void setFailure(Failure f, int times) { st().failures[f] = times; }
void clearFailures() { st().failures.clear(); }

// Restarts the count from the present moment with no fraction carried, so the next tick comes a
// full tick's time later.
void setIntervalMarker(WORD marker) {
    auto& s = st();
    s.marker = marker;
    s.markerRemainder = 0;
    s.markerLastMs = GetTickCount();
    s.markerStarted = true;
}

// Releases the tasks from a copy of their ids, since each release erases one, then cancels what is
// left over. The directory, the interval marker and the counters for new tasks, sockets and
// connections keep their values.
void reset() {
    auto& s = st();
    std::vector<DWORD> tasks;
    for (auto& [t, v] : s.tasks) tasks.push_back(t);
    for (DWORD t : tasks) IpxSpxRelease(t);
    while (!s.connections.empty()) closeConnection(s.connections.begin());
    for (auto& [n, sock] : s.sockets) cancelListens(sock);
    s.sockets.clear();
    for (ECB* e : s.stuck) complete(e, kCancelled);
    s.stuck.clear();
    s.failures.clear();
    if (s.hook) RemoveMessageLoopHook(s.hook);
    s.hook = 0;
}

std::size_t pendingRequests() {
    auto& s = st();
    std::size_t n = s.stuck.size();
    for (auto& [k, sock] : s.sockets) n += sock.listens.size();
    for (auto& [k, c] : s.connections) n += c.sends.size() + (c.establishing ? 1 : 0);
    return n;
}

}  // namespace test
}  // namespace plat::nw
