// The KRV server: answers the 21 requests over TCP on loopback (one session per connection) or
// through the files of a shared directory (one session for the log-on pair and one per client),
// with the objects in a Store and faults from a FaultScript. Each session runs on a thread of
// its own and handles its requests the same way whatever carries their bytes (carrier.h).
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>
#include <thread>
#include <set>
#include <string>

#include "tools/krvserver/carrier.h"
#include "tools/krvserver/faults.h"
#include "tools/krvserver/store.h"

namespace krvserver {

struct OpenHandle {
    std::string objectId;
    std::uint8_t mode = 1;
    std::int64_t position = 0;
    std::uint32_t clientId = 0;
};

struct Settings {
    std::string storeDir;
    int port = 6171;
    unsigned waitOpenMs = 0;  // how long a wait-open (18) takes to be answered
    std::string sharedDir;    // when set, the directory served instead of a TCP port
    std::optional<std::uint32_t> firstClientId;  // the next client id handed out (else a random one)
};

class Server {
public:
    explicit Server(const Settings& s);
    FaultScript& faults() { return faults_; }
    Store& store() { return store_; }
    const Settings& settings() const { return settings_; }

    // Listens on 127.0.0.1; answers the bound port (the setting, or the one the system chose for
    // port 0), or -1.
    int listen();
    // Listens on the named pipe \\<serverName>\PIPE\KRVPIPE (pipe_carrier.cpp): 0, or -1 with
    // errno set. run() then serves its connections as it serves TCP ones.
    int listenPipe(const std::string& serverName);
    // Removes the pipe's socket once run() has returned.
    void removePipe();
    // Accepts connections until stop() (or a signal handler) sets the stop flag.
    void run();
    // Waits until stop() and for every spawned session to end (the shared directory's way of
    // serving, after serveDirectory has started it).
    void waitUntilStopped();
    // Runs work on a session thread of its own, joined before run() or waitUntilStopped() returns.
    void spawn(std::function<void()> work);
    void stop() { stopping_ = true; }
    bool stopping() const { return stopping_; }

    // Shared state, under mutex().
    std::mutex& mutex() { return m_; }
    std::uint32_t newClient();
    // The last client id handed out (0 before the first).
    std::uint32_t lastClient() const { return lastClient_; }
    bool knownClient(std::uint32_t id) const { return clients_.count(id) != 0; }
    void dropClient(std::uint32_t id);
    // 0 when all handles are in use.
    std::uint16_t newHandle(const OpenHandle& h);
    OpenHandle* handle(std::uint16_t h);
    void closeHandle(std::uint16_t h) { handles_.erase(h); }
    bool openForWriting(const std::string& id) const;
    bool isOpen(const std::string& id) const;

private:
    Settings settings_;
    Store store_;
    FaultScript faults_;
    int listenFd_ = -1;
    std::string pipePath_;  // the named pipe's socket, while listening on it
    std::atomic<bool> stopping_{false};

    std::mutex m_;
    std::set<std::uint32_t> clients_;
    std::uint32_t nextClient_ = 0;
    std::uint32_t lastClient_ = 0;
    std::map<std::uint16_t, OpenHandle> handles_;
    std::uint16_t nextHandle_ = 1;

    // Connection threads, joined before the server goes away.
    struct Running {
        std::thread thread;
        int fd;
    };
    void joinSpawned();
    void reapSessions();  // joins the sessions that have ended; under sessionsMutex_
    std::mutex sessionsMutex_;
    std::vector<Running> sessions_;
    std::set<int> liveFds_;   // connections still being served
    std::set<int> finished_;  // connections whose session ended and whose socket is closed
    std::vector<std::thread> spawned_;
};

// Handles the requests that carrier brings until the client leaves or a fault drops it; clients
// are the ids already logged on through it (dropped when it ends).
void serveCarrier(Server& server, Carrier& carrier, std::vector<std::uint32_t> clients);
// Serves one TCP connection (tcp_carrier.cpp).
void serveConnection(Server& server, int fd);
// The name of the server's pipe, and the socket of the pipe on serverName (pipe_carrier.cpp).
inline constexpr const char* kPipeName = "KRVPIPE";
std::string pipeSocketOf(const std::string& serverName);
// Makes the log-on pair of the shared directory and starts its session (dir_carrier.cpp).
bool serveDirectory(Server& server, const std::string& dir);

}  // namespace krvserver
