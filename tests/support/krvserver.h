// Running tools/krvserver from tests: started on a free loopback port (the system chooses it),
// or serving a shared directory, with a store directory, stopped at the end; and a plain client that speaks the wire protocol
// over a socket, for tests that look at the bytes themselves.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport {

class KrvServerProcess {
public:
    KrvServerProcess() = default;
    ~KrvServerProcess() { stop(); }
    KrvServerProcess(const KrvServerProcess&) = delete;
    KrvServerProcess& operator=(const KrvServerProcess&) = delete;

    // Starts build/bin/krvserver --store store --port 0 with the extra arguments (fault rules and
    // so on) and waits until it listens. False when it does not start within a few seconds.
    bool start(const std::string& store, const std::vector<std::string>& extra = {});
    // The same serving the file pipe in the shared directory dir (--dir) instead of a port.
    bool startDirectory(const std::string& store, const std::string& dir, const std::vector<std::string>& extra = {});
    // The same listening on the named pipe \\<serverName>\PIPE\KRVPIPE (--pipe), its socket under
    // $OMBREL_PIPE_DIR, which the caller sets.
    bool startPipe(const std::string& store, const std::string& serverName, const std::vector<std::string>& extra = {});
    // The same serving SPX connections of the NetWare stand-in (--spx), entered in the bindery of
    // $OMBREL_NETWARE_DIR under name.
    bool startSpx(const std::string& store, const std::string& name, const std::vector<std::string>& extra = {});
    // SIGTERM, then SIGKILL when it does not end within a few seconds.
    void stop();
    // SIGKILL at once, as a server that dies would end: no session is closed in order.
    void kill();
    std::uint16_t port() const { return port_; }
    bool running() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

private:
    // Runs the server with argv and waits for its ready line, which must hold ready.
    bool launch(std::vector<std::string> argv, const char* ready);
    pid_t pid_ = -1;
    std::uint16_t port_ = 0;
    std::string ready_;  // the ready line
};

using Bytes = std::vector<std::uint8_t>;

// One TCP connection to 127.0.0.1:port. Every wait is bounded by timeoutMs.
class WireClient {
public:
    explicit WireClient(int timeoutMs = 5000) : timeoutMs_(timeoutMs) {}
    ~WireClient() { close(); }
    WireClient(const WireClient&) = delete;
    WireClient& operator=(const WireClient&) = delete;

    bool connect(std::uint16_t port);
    void close();
    bool sendBytes(const Bytes& b);
    // Exactly n bytes, or false on timeout or when the server closed.
    bool recvExact(std::size_t n, Bytes& out);
    // True when the server closed the connection (nothing more arrives within the wait).
    bool closedByPeer();
    // Whatever arrives within ms milliseconds.
    Bytes recvAvailable(int ms);

    // Sends {code, payload length} and the payload; reads {status, length} and that many bytes.
    bool request(std::uint16_t code, const Bytes& payload, std::uint16_t& status, Bytes& reply);
    // Logs on as user and answers the client id (0 when refused).
    std::uint32_t logon(const std::string& user);

private:
    int fd_ = -1;
    int timeoutMs_;
};

// Little-endian field builders for test payloads.
void putU16(Bytes& b, std::uint16_t v);
void putU32(Bytes& b, std::uint32_t v);
void putText(Bytes& b, const std::string& s, std::size_t width);
std::uint16_t getU16(const Bytes& b, std::size_t at);
std::uint32_t getU32(const Bytes& b, std::size_t at);

}  // namespace testsupport
