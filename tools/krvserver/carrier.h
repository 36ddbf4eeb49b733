// How the bytes of one session travel between the server and a client. The session (session.cpp)
// holds everything the server does with a request: the store, the fault rules and the replies; a
// carrier only moves bytes, in the units the session hands it, so that one handling serves every
// way of reaching the server:
//   - TcpCarrier (tcp_carrier.cpp): one TCP connection; a unit is bytes on the stream.
//   - DirCarrier (dir_carrier.cpp): a pair of files in a shared directory, a request file the
//     client fills and the server empties and a reply file the other way round; a unit is one
//     filling of the file.
//   - the named pipe (pipe_carrier.cpp): a Unix stream socket; each connection is a TcpCarrier.
// A new carrier implements this interface and starts sessions with serveCarrier (server.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace krvserver {

using Bytes = std::vector<std::uint8_t>;

class Carrier {
public:
    virtual ~Carrier() = default;

    enum class Next {
        request,  // header and payload were read
        idle,     // nothing came within the time asked
        gone,     // the client left, the carriage broke off, or the server is stopping
    };
    // Waits up to timeoutMs (-1: without end, until the client leaves or the server stops) for the
    // next request, whole: its 4-byte header {code, payload length} and that many payload bytes.
    // A storage-group message {1, 0} arrives as a request of code 1 without payload. The request
    // stays where it is until take().
    virtual Next nextRequest(std::uint8_t header[4], Bytes& payload, int timeoutMs) = 0;
    // The request just read is taken: a carrier of fillings empties the request file.
    virtual void take() = 0;
    // Exactly n bytes of the raw data that follow a request (a write's data); false when the
    // client left first.
    virtual bool receiveRaw(std::uint8_t* data, std::size_t n) = 0;
    // One unit to the client: a reply (header and payload), a message, a piece of raw data. A
    // unit must not be larger than the client asks for in one receive: a carrier of fillings
    // writes it as one filling, and the client loses whatever it did not ask for. split: the unit
    // goes out in parts with pauses between them, as a slow or torn write would.
    virtual bool send(const std::uint8_t* data, std::size_t n, bool split) = 0;
    // Ends the carriage as a vanished server would: nothing more is sent or read.
    virtual void drop() = 0;
    // A client id the session has just handed out, before the log-on reply is sent. True when
    // the client stays with this session; false when the carrier has given it a carriage of its
    // own (the shared directory gives every client its own pair of files and session).
    virtual bool adopt(std::uint32_t clientId) = 0;
};

}  // namespace krvserver
