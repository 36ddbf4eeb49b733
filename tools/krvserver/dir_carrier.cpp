// The shared-directory carrier: a pair of files, the request file that the client fills and the
// server empties, and the reply file the other way round. A unit is one filling of a file.
//
// The pair "log.in"/"log.out" carries every client's log-on; each client that logs on gets a pair
// of its own, named from its id (00000012.34I and 00000012.34O for 1234), made before its log-on
// reply is written, and served by a session of its own until the client deletes both files.
//
// A request is taken only once its filling is complete (the header and the payload it announces,
// the raw data expected after a write in pieces of at most 16386 bytes), and the request file is
// emptied then. A filling of the reply file is written only once the client has emptied the last
// one, and always whole at once: written to a temporary file and renamed into place, so that no
// reader sees half of it (but for the split fault, which tears it on purpose).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "storage/common/pipe_names.h"
#include "storage/common/protocol.h"
#include "storage/common/wire.h"
#include "tools/krvserver/carrier.h"
#include "tools/krvserver/server.h"

namespace krvserver {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPoll = std::chrono::milliseconds(2);
constexpr auto kSplitPause = std::chrono::milliseconds(150);

// -1 when the file is missing (or not a regular file).
long long sizeOf(const std::string& path) {
    struct stat sb{};
    if (::lstat(path.c_str(), &sb) != 0 || !S_ISREG(sb.st_mode)) return -1;
    return static_cast<long long>(sb.st_size);
}

bool readAt(const std::string& path, std::size_t at, std::uint8_t* out, std::size_t n) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    std::size_t got = 0;
    while (got < n) {
        ssize_t r = ::pread(fd, out + got, n - got, static_cast<off_t>(at + got));
        if (r <= 0) break;
        got += static_cast<std::size_t>(r);
    }
    ::close(fd);
    return got == n;
}

bool writeWhole(int fd, const std::uint8_t* data, std::size_t n) {
    for (std::size_t done = 0; done < n;) {
        ssize_t w = ::write(fd, data + done, n - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        done += static_cast<std::size_t>(w);
    }
    return true;
}

// Makes path an empty file (a missing one is made).
bool makeEmpty(const std::string& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

class DirCarrier : public Carrier {
public:
    DirCarrier(Server& server, std::string dir, const std::string& requestName, const std::string& replyName,
               bool logonPair)
        : srv_(server), dir_(std::move(dir)), request_(dir_ + "/" + requestName), reply_(dir_ + "/" + replyName),
          logonPair_(logonPair) {}

    Next nextRequest(std::uint8_t header[4], Bytes& payload, int timeoutMs) override {
        const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
        for (;;) {
            if (ended()) return Next::gone;
            long long size = sizeOf(request_);
            if (size >= 4 && readAt(request_, 0, header, 4)) {
                const std::size_t length = krv::wire::getU16(header + 2);
                if (length > krv::proto::kRequestPayloadMax) {
                    // No client sends this: not a request. Emptied, so the pair stays usable.
                    ::truncate(request_.c_str(), 0);
                } else if (static_cast<std::size_t>(size) >= 4 + length) {
                    payload.assign(length, 0);
                    if (!length || readAt(request_, 4, payload.data(), length)) return Next::request;
                }
            }
            if (timeoutMs >= 0 && Clock::now() >= until) return Next::idle;
            std::this_thread::sleep_for(kPoll);
        }
    }

    void take() override { ::truncate(request_.c_str(), 0); }

    bool receiveRaw(std::uint8_t* data, std::size_t n) override {
        for (std::size_t got = 0; got < n;) {
            // The client offers what remains in fillings of at most the I/O buffer's size.
            const std::size_t want = std::min<std::size_t>(n - got, KRV_IO_BUFFER_SIZE);
            for (;;) {
                if (ended()) return false;
                if (sizeOf(request_) >= static_cast<long long>(want)) break;
                std::this_thread::sleep_for(kPoll);
            }
            if (!readAt(request_, 0, data + got, want)) return false;
            ::truncate(request_.c_str(), 0);
            got += want;
        }
        return true;
    }

    bool send(const std::uint8_t* data, std::size_t n, bool split) override {
        // The last filling must have been taken.
        for (;;) {
            if (ended()) return false;
            long long size = sizeOf(reply_);
            if (size < 0) return false;  // the client deleted its files
            if (size == 0) break;
            std::this_thread::sleep_for(kPoll);
        }
        const std::size_t first = split ? n / 2 : n;
        if (!placeWhole(data, first)) return false;
        if (!split || first == n) return true;
        std::this_thread::sleep_for(kSplitPause);
        int fd = ::open(reply_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) return false;
        bool ok = writeWhole(fd, data + first, n - first);
        ::close(fd);
        return ok;
    }

    void drop() override { dropped_ = true; }

    bool adopt(std::uint32_t clientId) override {
        // The client's own pair exists before its log-on reply names it.
        const std::string name = krv::clientFileName(clientId);
        if (!makeEmpty(dir_ + "/" + name + "I") || !makeEmpty(dir_ + "/" + name + "O")) return false;
        Server& srv = srv_;
        std::string dir = dir_;
        srv.spawn([&srv, dir, name, clientId] {
            DirCarrier pair(srv, dir, name + "I", name + "O", false);
            serveCarrier(srv, pair, {clientId});
        });
        return false;
    }

private:
    // A client's pair is served until the client has deleted both files; the log-on pair until
    // the server stops.
    bool ended() const {
        if (dropped_ || srv_.stopping()) return true;
        return !logonPair_ && sizeOf(request_) < 0 && sizeOf(reply_) < 0;
    }
    // One filling at once: a temporary file renamed over the reply file.
    bool placeWhole(const std::uint8_t* data, std::size_t n) {
        static std::atomic<unsigned> counter{0};
        const std::string temp = dir_ + "/.krvserver-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0) return false;
        bool ok = writeWhole(fd, data, n);
        ::close(fd);
        if (ok) ok = ::rename(temp.c_str(), reply_.c_str()) == 0;
        if (!ok) ::unlink(temp.c_str());
        return ok;
    }

    Server& srv_;
    std::string dir_;
    std::string request_;
    std::string reply_;
    bool logonPair_;
    bool dropped_ = false;
};

}  // namespace

bool serveDirectory(Server& server, const std::string& dir) {
    if (!makeEmpty(dir + "/" + krv::kLogonRequestFile) || !makeEmpty(dir + "/" + krv::kLogonReplyFile)) return false;
    server.spawn([&server, dir] {
        DirCarrier logon(server, dir, krv::kLogonRequestFile, krv::kLogonReplyFile, true);
        serveCarrier(server, logon, {});
    });
    return true;
}

}  // namespace krvserver
