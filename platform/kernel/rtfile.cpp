#include "platform/kernel/rtfile.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "platform/kernel/clock.h"
#include "platform/kernel/settings.h"

namespace plat {
namespace {

thread_local int lastError = 0;

// The first handle given out: 0 to 4 are the run time's standard handles.
constexpr int kFirstHandle = 5;
// The last: a handle must fit the 16 bits a connection handle has.
constexpr int kLastHandle = 0xFFFF;
// How long one look at a pipe waits before the clock is read again.
constexpr int kSliceMs = 20;
// What one short real look counts for on a virtual clock with instant waits.
constexpr int kVirtualSliceMs = 250;

struct Open {
    int fd;
    bool pipe;
};

struct Table {
    std::mutex m;
    std::map<int, std::shared_ptr<Open>> open;
    int next = kFirstHandle;
};
Table& table() {
    static Table t;
    return t;
}

int fail(int error) {
    lastError = error;
    return -1;
}

int fromSystem(int e) {
    switch (e) {
    case ENOENT: case ENOTDIR: case ENAMETOOLONG: case ELOOP: case ECONNREFUSED: return RT_ENOENT;
    case EISDIR: case EACCES: case EPERM: case EROFS: case ETXTBSY: return RT_EACCES;
    case EBADF: return RT_EBADF;
    case ENOMEM: return RT_ENOMEM;
    case EEXIST: return RT_EEXIST;
    case EINVAL: return RT_EINVAL;
    case EMFILE: case ENFILE: return RT_EMFILE;
    case ENOSPC: return RT_ENOSPC;
    case EAGAIN: return RT_EBUSY;
    case EPIPE: case ECONNRESET: return RT_EPIPE;
    case ETIMEDOUT: return RT_ETIMEDOUT;
    default: return RT_EIO;
    }
}

std::shared_ptr<Open> find(int handle) {
    auto& t = table();
    std::lock_guard<std::mutex> lock(t.m);
    auto it = t.open.find(handle);
    return it == t.open.end() ? nullptr : it->second;
}

int enter(int fd, bool pipe) {
    auto& t = table();
    std::lock_guard<std::mutex> lock(t.m);
    // Once every number has been given out, numbering starts again past the ones still open, so a
    // long run never runs out of handles.
    for (int tries = 0; tries <= kLastHandle - kFirstHandle; ++tries) {
        if (t.next > kLastHandle) t.next = kFirstHandle;
        int h = t.next++;
        if (t.open.count(h)) continue;
        t.open[h] = std::make_shared<Open>(Open{fd, pipe});
        return h;
    }
    ::close(fd);
    return fail(RT_EMFILE);
}

bool separator(char c) { return c == '\\' || c == '/'; }

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// "\\server\PIPE\..." whatever follows: a path of the pipe space, never a file.
bool inPipeSpace(const std::string& path) {
    if (path.size() < 2 || !separator(path[0]) || !separator(path[1])) return false;
    std::size_t a = path.find_first_of("\\/", 2);
    if (a == std::string::npos) return false;
    std::size_t b = path.find_first_of("\\/", a + 1);
    return lower(path.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1)) == "pipe";
}

int openPipe(const std::string& server, const std::string& name) {
    const std::string path = pipeSocketPath(server, name);
    sockaddr_un addr{};
    if (path.size() > kPipeSocketPathMax || path.size() >= sizeof addr.sun_path) return fail(RT_ENOENT);
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    // Non-blocking from the start: a pipe whose instances are all taken (the listener's queue is
    // full) fails the connect at once instead of holding the caller.
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return fail(fromSystem(errno));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        int e = errno;
        ::close(fd);
        return fail(e == EAGAIN ? RT_EBUSY : fromSystem(e));
    }
    return enter(fd, true);
}

// Waits until fd is ready for events, within the bound counted from start on the layer's clock.
bool waitReady(int fd, short events, DWORD start, std::uint32_t waitMs) {
    for (;;) {
        pollfd p{fd, events, 0};
        DWORD spent = GetTickCount() - start;
        if (spent >= waitMs) return ::poll(&p, 1, 0) > 0;
        // A virtual clock moves only when told. With instant waits: a short real look, then a long
        // slice counts on it. With real waits: a real look of the slice, which it then counts.
        const bool instant = !test::realWaits();
        int slice = static_cast<int>(std::min<std::uint32_t>(waitMs - spent, instant ? kVirtualSliceMs : kSliceMs));
        int r = ::poll(&p, 1, instant ? 1 : slice);
        if (r > 0) return true;
        if (r < 0 && errno != EINTR) return true;  // the call itself then reports what is wrong
        if (r == 0) test::advanceClock(static_cast<DWORD>(slice));  // moves a virtual source only
    }
}

int pipeRead(int fd, void* buffer, unsigned n, std::uint32_t waitMs) {
    const DWORD start = GetTickCount();
    for (;;) {
        ssize_t r = ::recv(fd, buffer, n, MSG_DONTWAIT);
        if (r >= 0) return static_cast<int>(r);
        // The peer closed with bytes of ours unread: that is the end of the pipe all the same.
        if (errno == ECONNRESET) return 0;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return fail(fromSystem(errno));
        if (GetTickCount() - start >= waitMs || !waitReady(fd, POLLIN, start, waitMs)) {
            // One last look: the bytes may have come as the bound ran out.
            r = ::recv(fd, buffer, n, MSG_DONTWAIT);
            if (r >= 0) return static_cast<int>(r);
            if (errno == ECONNRESET) return 0;
            return fail(RT_ETIMEDOUT);
        }
    }
}

int pipeWrite(int fd, const void* buffer, unsigned n, std::uint32_t waitMs) {
    const DWORD start = GetTickCount();
    const auto* p = static_cast<const std::uint8_t*>(buffer);
    unsigned done = 0;
    while (done < n) {
        ssize_t w = ::send(fd, p + done, n - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (w > 0) {
            done += static_cast<unsigned>(w);
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return fail(fromSystem(errno));
        if (!waitReady(fd, POLLOUT, start, waitMs) || GetTickCount() - start >= waitMs) {
            w = ::send(fd, p + done, n - done, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (w > 0) {
                done += static_cast<unsigned>(w);
                continue;
            }
            return fail(RT_ETIMEDOUT);
        }
    }
    return static_cast<int>(n);
}

}  // namespace

int rtErrno() { return lastError; }

std::uint32_t pipeWaitMs() {
    auto v = getEnv("OMBREL_PIPE_WAIT");
    if (!v || v->empty()) return 60000;
    char* end = nullptr;
    double s = std::strtod(v->c_str(), &end);
    if (*end != 0 || !(s > 0) || s > 36000) return 60000;
    return static_cast<std::uint32_t>(s * 1000.0);
}

bool parsePipePath(const std::string& path, std::string& server, std::string& name) {
    if (path.size() < 2 || !separator(path[0]) || !separator(path[1])) return false;
    std::string parts[3];
    std::size_t part = 0;
    for (std::size_t i = 2; i < path.size(); ++i) {
        if (separator(path[i])) {
            if (++part > 2) return false;
            continue;
        }
        parts[part] += path[i];
    }
    if (part != 2 || lower(parts[1]) != "pipe") return false;
    server = parts[0];
    name = parts[2];
    for (const std::string* s : {&server, &name})
        if (s->empty() || *s == "." || *s == "..") return false;
    return true;
}

std::string pipeSocketPath(const std::string& server, const std::string& name) {
    return joinPath(joinPath(pipeDirectory(), lower(server)), lower(name));
}

int _sopen(const char* path, int oflag, int, int pmode) {
    if (!path) return fail(RT_EINVAL);
    std::string server, name;
    if (parsePipePath(path, server, name)) return openPipe(server, name);
    if (inPipeSpace(path)) return fail(RT_ENOENT);  // a pipe path with a bad server or name: no such pipe
    int flags = O_CLOEXEC;
    switch (oflag & 3) {
    case RT_O_WRONLY: flags |= O_WRONLY; break;
    case RT_O_RDWR: flags |= O_RDWR; break;
    case RT_O_RDONLY: flags |= O_RDONLY; break;
    default: return fail(RT_EINVAL);
    }
    if (oflag & RT_O_APPEND) flags |= O_APPEND;
    if (oflag & RT_O_CREAT) flags |= O_CREAT;
    if (oflag & RT_O_TRUNC) flags |= O_TRUNC;
    if (oflag & RT_O_EXCL) flags |= O_EXCL;
    int fd = ::open(toLinuxPath(path).c_str(), flags, static_cast<mode_t>(pmode));
    if (fd < 0) return fail(fromSystem(errno));
    struct stat sb{};
    if (::fstat(fd, &sb) == 0 && S_ISDIR(sb.st_mode)) {
        ::close(fd);
        return fail(RT_EACCES);
    }
    return enter(fd, false);
}

int _open(const char* path, int oflag, int pmode) { return _sopen(path, oflag, RT_SH_DENYNO, pmode); }

int readWithin(int handle, void* buffer, unsigned n, std::uint32_t waitMs) {
    auto o = find(handle);
    if (!o) return fail(RT_EBADF);
    if (n == 0) return 0;
    if (!buffer) return fail(RT_EINVAL);
    if (o->pipe) return pipeRead(o->fd, buffer, n, waitMs);
    for (;;) {
        ssize_t r = ::read(o->fd, buffer, n);
        if (r >= 0) return static_cast<int>(r);
        if (errno != EINTR) return fail(fromSystem(errno));
    }
}

int writeWithin(int handle, const void* buffer, unsigned n, std::uint32_t waitMs) {
    auto o = find(handle);
    if (!o) return fail(RT_EBADF);
    if (n == 0) return 0;
    if (!buffer) return fail(RT_EINVAL);
    if (o->pipe) return pipeWrite(o->fd, buffer, n, waitMs);
    const auto* p = static_cast<const std::uint8_t*>(buffer);
    for (unsigned done = 0; done < n;) {
        ssize_t w = ::write(o->fd, p + done, n - done);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return fail(fromSystem(errno));
        if (w == 0) return fail(RT_ENOSPC);
        done += static_cast<unsigned>(w);
    }
    return static_cast<int>(n);
}

int _read(int handle, void* buffer, unsigned n) { return readWithin(handle, buffer, n, pipeWaitMs()); }
int _write(int handle, const void* buffer, unsigned n) { return writeWithin(handle, buffer, n, pipeWaitMs()); }

int _close(int handle) {
    std::shared_ptr<Open> o;
    {
        auto& t = table();
        std::lock_guard<std::mutex> lock(t.m);
        auto it = t.open.find(handle);
        if (it == t.open.end()) return fail(RT_EBADF);
        o = it->second;
        t.open.erase(it);
    }
    if (::close(o->fd) != 0 && errno != EINTR) return fail(fromSystem(errno));
    return 0;
}

int readable(int handle, std::uint32_t* bytes) {
    if (bytes) *bytes = 0;
    auto o = find(handle);
    if (!o) return fail(RT_EBADF);
    if (!o->pipe) {
        struct stat sb{};
        off_t at = ::lseek(o->fd, 0, SEEK_CUR);
        if (bytes && ::fstat(o->fd, &sb) == 0 && at >= 0 && sb.st_size > at)
            *bytes = static_cast<std::uint32_t>(std::min<off_t>(sb.st_size - at, 0xFFFFFFFF));
        return 1;
    }
    pollfd p{o->fd, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) return 0;
    int ready = 0;
    if (bytes && ::ioctl(o->fd, FIONREAD, &ready) == 0 && ready > 0) *bytes = static_cast<std::uint32_t>(ready);
    return 1;
}

}  // namespace plat
