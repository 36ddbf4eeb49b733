/*
 * Accepts connections and runs each on a thread of its own, and keeps the tables of clients and
 * open handles that sessions share. listen or listenPipe must succeed before run, which loops
 * until stopping_ is set, then wakes and joins the sessions; carriers without a listening socket
 * use spawn and waitUntilStopped instead. sessionsMutex_ guards the thread bookkeeping only: the
 * client and handle methods take no lock, so their callers must serialise them.
 */
#include "tools/krvserver/server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "krvapi.h"

namespace krvserver {

Server::Server(const Settings& s) : settings_(s), store_(s.storeDir) {
    // Client ids of an earlier run must not be taken for this run's: start somewhere new.
    std::random_device rd;
    // A random start lies between 0x10000 and 0x7FFFFFFF, so it is never 0 or a small number.
    nextClient_ = s.firstClientId ? *s.firstClientId : ((rd() & 0x7FFFFFFFu) | 0x10000u);
}

int Server::listen() {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) return -1;
    int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(settings_.port));
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listenFd_, 16) != 0) {
        ::close(listenFd_);
        listenFd_ = -1;
        return -1;
    }
    socklen_t len = sizeof addr;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
    // With port 0 the system picks one, so the bound address is read back to learn it.
    return ntohs(addr.sin_port);
}

void Server::run() {
    while (!stopping_) {
        pollfd p{listenFd_, POLLIN, 0};
        // The 200 ms limit lets the loop notice stopping_ even when no client connects.
        if (::poll(&p, 1, 200) <= 0) continue;
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::lock_guard<std::mutex> lock(sessionsMutex_);
        // Reaping must precede the insert: accept4 may reuse the number of a closed connection,
        // and once that number is in liveFds_ again, the old thread's entry would no longer count
        // as finished.
        reapSessions();
        liveFds_.insert(fd);
        sessions_.push_back(Running{std::thread([this, fd] {
                                        serveConnection(*this, fd);
                                        std::lock_guard<std::mutex> l(sessionsMutex_);
                                        liveFds_.erase(fd);
                                        // Bookkeeping and close share one lock, so the shutdown
                                        // loop in run cannot hit a number that has been closed or
                                        // reused.
                                        finished_.insert(fd);
                                        ::close(fd);
                                    }),
                                    fd});
    }
    ::close(listenFd_);
    // Every session ends before the server's state goes away: wake each one by shutting its
    // connection down, then wait for it.
    {
        std::lock_guard<std::mutex> lock(sessionsMutex_);
        for (int fd : liveFds_) ::shutdown(fd, SHUT_RDWR);
    }
    // Joined without the lock, because each ending session needs it to record itself.
    for (auto& r : sessions_) r.thread.join();
    sessions_.clear();
    joinSpawned();
}

void Server::waitUntilStopped() {
    while (!stopping_) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    joinSpawned();
}

void Server::spawn(std::function<void()> work) {
    std::lock_guard<std::mutex> lock(sessionsMutex_);
    spawned_.emplace_back(std::move(work));
}

void Server::joinSpawned() {
    // Sessions may spawn others while they end: join until none is left.
    for (;;) {
        std::vector<std::thread> threads;
        {
            std::lock_guard<std::mutex> lock(sessionsMutex_);
            // The threads are moved out under the lock but joined outside it, since a running one
            // may call spawn, which locks too.
            threads.swap(spawned_);
        }
        if (threads.empty()) return;
        for (auto& t : threads) t.join();
    }
}

void Server::reapSessions() {
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        if (finished_.count(it->fd) && !liveFds_.count(it->fd)) {
            finished_.erase(it->fd);
            it->thread.join();
            it = sessions_.erase(it);
        } else {
            ++it;
        }
    }
}

std::uint32_t Server::newClient() {
    std::uint32_t id = nextClient_++;
    // After 4294967295 the counter wraps to 0, which is skipped, so the next id is 1.
    if (id == 0) id = nextClient_++;
    clients_.insert(id);
    lastClient_ = id;
    return id;
}

void Server::dropClient(std::uint32_t id) {
    clients_.erase(id);
    for (auto it = handles_.begin(); it != handles_.end();) {
        if (it->second.clientId == id) it = handles_.erase(it);
        else ++it;
    }
}

std::uint16_t Server::newHandle(const OpenHandle& h) {
    // Handles in use are passed over, and after 65535 the search goes on at 1. 0 is never handed
    // out, so returning it means that no handle is free.
    for (int tries = 0; tries < 0xFFFF; ++tries) {
        std::uint16_t c = nextHandle_++;
        if (nextHandle_ == 0) nextHandle_ = 1;
        if (c == 0 || handles_.count(c)) continue;
        handles_[c] = h;
        return c;
    }
    return 0;
}

// The pointer leads into handles_ and dangles once dropClient removes the owner's entries.
OpenHandle* Server::handle(std::uint16_t h) {
    auto it = handles_.find(h);
    return it == handles_.end() ? nullptr : &it->second;
}

bool Server::openForWriting(const std::string& id) const {
    for (const auto& [h, o] : handles_)
        if (o.objectId == id && o.mode == KRV_MODE_READ_WRITE) return true;
    return false;
}

bool Server::isOpen(const std::string& id) const {
    for (const auto& [h, o] : handles_)
        if (o.objectId == id) return true;
    return false;
}

}  // namespace krvserver
