// The KRV server: answers the 21 requests over TCP on loopback, one thread per connection, with
// the objects in a Store and faults from a FaultScript.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>
#include <thread>
#include <set>
#include <string>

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
};

class Server {
public:
    explicit Server(const Settings& s) : settings_(s), store_(s.storeDir) {}
    FaultScript& faults() { return faults_; }
    Store& store() { return store_; }
    const Settings& settings() const { return settings_; }

    // Listens on 127.0.0.1; answers the bound port (the setting, or the one the system chose for
    // port 0), or -1.
    int listen();
    // Accepts connections until stop() (or a signal handler) sets the stop flag.
    void run();
    void stop() { stopping_ = true; }
    bool stopping() const { return stopping_; }

    // Shared state, under mutex().
    std::mutex& mutex() { return m_; }
    std::uint32_t newClient();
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
    std::atomic<bool> stopping_{false};

    std::mutex m_;
    std::set<std::uint32_t> clients_;
    std::uint32_t nextClient_ = 0;
    std::map<std::uint16_t, OpenHandle> handles_;
    std::uint16_t nextHandle_ = 1;

    // Connection threads, joined before the server goes away.
    struct Running {
        std::thread thread;
        int fd;
    };
    void reapSessions();  // joins the sessions that have ended; under sessionsMutex_
    std::mutex sessionsMutex_;
    std::vector<Running> sessions_;
    std::set<int> liveFds_;   // connections still being served
    std::set<int> finished_;  // connections whose session ended and whose socket is closed
};

// Serves one connection until the peer leaves or a fault drops it.
void serveConnection(Server& server, int fd);

}  // namespace krvserver
