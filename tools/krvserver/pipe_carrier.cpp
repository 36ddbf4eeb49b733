// The named-pipe carrier: the pipe "\\<server>\PIPE\KRVPIPE" is a Unix stream socket under the
// pipe directory, and each client that opens it gets a connection of its own. A stream carries
// bytes as TCP does, so each connection is served by the TCP carrier (serveConnection); what is
// the pipe's own is the listening socket.
#include <errno.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "platform/kernel/rtfile.h"
#include "tools/krvserver/server.h"

namespace krvserver {
namespace {

// True when something answers on the socket at path: a live server owns the pipe.
bool answered(const sockaddr_un& addr) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    bool live = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return live;
}

}  // namespace

std::string pipeSocketOf(const std::string& serverName) { return plat::pipeSocketPath(serverName, kPipeName); }

int Server::listenPipe(const std::string& serverName) {
    const std::string path = pipeSocketOf(serverName);
    sockaddr_un addr{};
    if (path.size() > plat::kPipeSocketPathMax || path.size() >= sizeof addr.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    ::mkdir(path.substr(0, path.rfind('/')).c_str(), 0700);
    // A socket left by a server that has gone is taken over; a live server's pipe is not.
    struct stat sb{};
    if (::lstat(path.c_str(), &sb) == 0) {
        if (!S_ISSOCK(sb.st_mode) || answered(addr)) {
            errno = EADDRINUSE;
            return -1;
        }
        ::unlink(path.c_str());
    }
    listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) return -1;
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listenFd_, 16) != 0) {
        int e = errno;
        ::close(listenFd_);
        listenFd_ = -1;
        errno = e;
        return -1;
    }
    pipePath_ = path;
    return 0;
}

void Server::removePipe() {
    if (!pipePath_.empty()) ::unlink(pipePath_.c_str());
    pipePath_.clear();
}

}  // namespace krvserver
