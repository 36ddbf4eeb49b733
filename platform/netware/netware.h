// The NetWare client calls the system makes, over a stand-in of our own: SPX connections are Unix
// SOCK_SEQPACKET sockets and the bindery is a text file, both in the NetWare directory
// (binderyDirectory()).
//
// - The bindery file "bindery" holds one object a line: name, object type (4 hex digits) and the
//   12 bytes of its NET_ADDRESS property (24 hex digits: network 4, node 6, socket 2). Names are
//   matched exactly; the bindery's names are upper case.
// - The server at an IPX address listens on the Unix socket "ipx-<24 hex digits>" in the same
//   directory (socketPathFor). A client's dynamic socket needs none: its connections are
//   connected sockets. A socket path longer than 107 bytes is refused.
// - One packet is one datagram: the 42-byte SPX header and the data. The stand-in stamps every
//   packet it sends with the IPX length (offset 2, big-endian: header and data) and the
//   connection's sequence number (offset 36, big-endian, counting from 0).
// - No threads. Packets that have arrived complete the posted listen requests, and sends held at
//   EAGAIN go on, whenever a call of the stand-in is made and whenever the task's message loop
//   runs its hooks (platform/user). A send held at EAGAIN stays in use until the peer reads. The
//   hook keeps an idle loop waiting only for a held send or a connection not yet taken, never for
//   posted listen requests, so a loop on the virtual clock moves on to its timers.
// - A receive into fragments shorter than the datagram drops the rest of it.
// - The interval marker counts 18.2 ticks a second from the layer's clock, in 16 bits (it wraps).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace plat::nw {

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;

// The SPX header, the one record on the wire: the IPX header (30 bytes), then the SPX fields.
inline constexpr std::size_t kSpxHeaderSize = 42;
inline constexpr std::size_t kSpxDataMax = 534;  // a 576-byte IPX packet
inline constexpr std::size_t kOffChecksum = 0;
inline constexpr std::size_t kOffLength = 2;       // big-endian, header and data
inline constexpr std::size_t kOffTransportControl = 4;
inline constexpr std::size_t kOffPacketType = 5;   // 5: SPX
inline constexpr std::size_t kOffDestination = 6;  // network 4, node 6, socket 2
inline constexpr std::size_t kOffSource = 18;
inline constexpr std::size_t kOffConnectionControl = 30;  // 0x10: end of message
inline constexpr std::size_t kOffDatastreamType = 31;
inline constexpr std::size_t kOffSourceConnection = 32;
inline constexpr std::size_t kOffDestinationConnection = 34;
inline constexpr std::size_t kOffSequence = 36;  // big-endian
inline constexpr std::size_t kOffAcknowledge = 38;
inline constexpr std::size_t kOffAllocation = 40;
inline constexpr std::size_t kAddressSize = 12;
inline constexpr BYTE kEndOfMessage = 0x10;
inline constexpr BYTE kPacketTypeSpx = 5;
inline constexpr WORD kKrvServerType = 0x1003;

// Results.
inline constexpr WORD kSpxPresent = 0xFF;          // the SPX initialisation's "installed"
inline constexpr int kNoSuchObject = 0x89FC;       // NWScanObject
inline constexpr int kNoSuchProperty = 0x89FB;     // NWReadPropertyValue
inline constexpr int kFailure = 0x88FF;            // another client call failed
inline constexpr BYTE kCancelled = 0xFC;           // completion code of a cancelled request
inline constexpr BYTE kConnectionFailed = 0xED;    // no answer, refused, or the peer went away
inline constexpr BYTE kBadPacket = 0xFD;           // malformed send request
inline constexpr BYTE kNoSuchConnection = 0xEE;
inline constexpr BYTE kCannotCancel = 0xF9;

struct Fragment {
    void* address;
    WORD size;
};
inline constexpr int kMaxFragments = 4;

// An event control block: one request to the network layer.
struct ECB {
    void (*completionRoutine)(ECB*);  // none: the request is polled
    BYTE inUse;                       // non-zero while the request is pending
    BYTE completionCode;              // 0 = success
    WORD socket;                      // the IPX socket (big-endian as on the wire is not needed here)
    WORD fragmentCount;
    Fragment fragments[kMaxFragments];
    WORD received;  // bytes of the datagram placed by a completed listen (header and data)
};

// ---- the SPX calls ----
// Initialises IPX/SPX for a task: 0xFF when SPX is present. maxEcbs and packetSize are advisory.
WORD SpxInitialize(DWORD* taskId, WORD maxEcbs, WORD packetSize, BYTE* major, BYTE* minor, WORD* maxConnections,
                   WORD* availableConnections);
int NWCallsInit(void* in, void* out);
int NWGetDefaultConnectionID(WORD* connection);
// The object after *objectId (-1: the first) whose name and type match; 0, or 0x89FC.
int NWScanObject(WORD connection, const char* name, WORD type, DWORD* objectId, char objectName[48], WORD* objectType,
                 BYTE* hasProperties, BYTE* flags, BYTE* security);
// Segment 1 of "NET_ADDRESS": the 12 address bytes, zero-filled to 128.
int NWReadPropertyValue(WORD connection, const char* objectName, WORD objectType, const char* property, BYTE segment,
                        BYTE value[128], BYTE* moreSegments, BYTE* propertyFlags);
// *socket 0 asks for a dynamic socket; 0 = opened.
int IpxOpenSocket(DWORD taskId, WORD* socket, BYTE longevity);
void IpxCloseSocket(DWORD taskId, WORD socket);
// Posts a listen request on ecb->socket: two fragments, the header buffer and the data buffer.
void SpxListenForSequencedPacket(DWORD taskId, ECB* ecb);
// Connects to the destination in the send header (the first fragment); *connection is set at
// once, the ECB completes when the peer has taken the connection. Non-zero: refused.
int SPXEstablishConnection(DWORD taskId, BYTE retryCount, BYTE watchdog, WORD* connection, ECB* ecb);
// Sends the fragments (the header first) as one packet on the connection.
void SpxSendSequencedPacket(DWORD taskId, WORD connection, ECB* ecb);
void SpxTerminateConnection(DWORD taskId, WORD connection, ECB* ecb);
WORD IpxGetIntervalMarker(DWORD taskId);
// Lets the network layer work: completes what has arrived; when nothing has, waits up to a
// millisecond for the peers. That wait is a real one whenever the layer's clock asks for real
// waits (platform/kernel/clock.h), and a virtual clock then counts the millisecond only when
// nothing came in it; with instant waits the millisecond passes on the virtual clock at once.
void IpxRelinquishControl();
void IpxDisconnectFromTarget(DWORD taskId, const BYTE address[kAddressSize]);
// 0 = cancelled (the ECB completes with 0xFC); 0xF9 when it is not pending.
int IpxCancelEvent(DWORD taskId, ECB* ecb);
// Ends the task's use of IPX/SPX: its sockets and connections close, its requests are cancelled.
int IpxSpxRelease(DWORD taskId);

// ---- the directory and the bindery ----
// $OMBREL_NETWARE_DIR, else the setting made with setNetwareDirectory, else
// <Windows directory>/netware (made when missing).
std::string netwareDirectory();
void setNetwareDirectory(const std::string& dir);
std::string socketPathFor(const BYTE address[kAddressSize]);
// Enters (or replaces) an object in the bindery file; false when the file cannot be written or
// the name is empty, longer than 47 characters, or holds spaces or control characters.
bool addBinderyObject(const std::string& name, WORD type, const BYTE address[kAddressSize]);
bool removeBinderyObject(const std::string& name, WORD type);

// ---- the server side (krvserver and the tests); one object per thread ----
class SpxPeer {
public:
    explicit SpxPeer(int fd = -1) : fd_(fd) {}
    ~SpxPeer();
    SpxPeer(SpxPeer&& o) noexcept : fd_(o.fd_), sequence_(o.sequence_) { o.fd_ = -1; }
    SpxPeer& operator=(SpxPeer&& o) noexcept;
    SpxPeer(const SpxPeer&) = delete;
    SpxPeer& operator=(const SpxPeer&) = delete;

    bool valid() const { return fd_ >= 0; }
    // One packet of n data bytes (at most 534) with the next sequence number, the end-of-message
    // bit and the stamped length; 1 sent, 0 not within timeoutMs (-1: no limit), -1 gone.
    int send(const void* data, std::size_t n, int timeoutMs = -1);
    // A packet as the test gives it: the data after a header carrying sequence and ipxLength as
    // given (the sequence counter does not move).
    int sendStamped(const void* data, std::size_t n, WORD sequence, WORD ipxLength, int timeoutMs = -1);
    // The next packet: its data (after the header) into data, at most max bytes, the rest dropped.
    // The number of data bytes placed, -2 when none came within timeoutMs, -1 when the peer left.
    // header receives the packet's 42-byte header when given.
    long receive(void* data, std::size_t max, int timeoutMs, BYTE* header = nullptr);
    // The next packet whole (header and data); -2 none within timeoutMs, -1 gone.
    long receiveRaw(void* packet, std::size_t max, int timeoutMs);
    WORD nextSequence() const { return sequence_; }
    void shutdown();

private:
    int waitFor(short events, int timeoutMs);
    int fd_;
    WORD sequence_ = 0;
};

class SpxListener {
public:
    SpxListener() = default;
    ~SpxListener();
    SpxListener(const SpxListener&) = delete;
    SpxListener& operator=(const SpxListener&) = delete;
    // Listens at address (its socket in the NetWare directory); false with errno set
    // (ENAMETOOLONG for a path over 107 bytes).
    bool open(const BYTE address[kAddressSize]);
    // A new connection, or an invalid peer when none came within timeoutMs.
    SpxPeer accept(int timeoutMs);
    void close();
    const std::string& path() const { return path_; }

private:
    int fd_ = -1;
    std::string path_;
};

// An address for a server of this process: network 1, the node from the process id, the socket
// from a counter.
void makeServerAddress(BYTE address[kAddressSize]);

namespace test {

enum class Failure {
    spxAbsent,          // the SPX initialisation answers 0
    fewConnections,     // it reports no connection available
    callsInit,          // NWCallsInit fails
    defaultConnection,  // NWGetDefaultConnectionID fails
    noSuchObject,       // NWScanObject answers 0x89FC
    scanFails,          // NWScanObject answers another failure
    readProperty,       // NWReadPropertyValue fails
    openSocket,         // IpxOpenSocket fails
    refuseConnection,   // SPXEstablishConnection answers non-zero
    neverComplete,      // connection requests and sends stay in use for ever
};
// The failure holds for the next times calls (-1: until cleared).
void setFailure(Failure f, int times = -1);
void clearFailures();
// Sets the interval marker's count.
void setIntervalMarker(WORD marker);
// Every task, socket, connection and request gone; failures cleared.
void reset();
// Requests that have not completed (listens and sends), for the leak checks.
std::size_t pendingRequests();

}  // namespace test
}  // namespace plat::nw
