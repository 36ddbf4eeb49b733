/*
 * Runs the server as a child process for tests and talks to it over a plain socket. Each start
 * variant builds an argument list and hands it to launch, which forks, executes the program and
 * waits for its ready line; stop and kill end the child, reap it and clear pid_, the mark of a
 * running server. WireClient owns one descriptor, which connect must open before anything is sent
 * or read. Its request is built from sendBytes and recvExact, and logon from request, with the put
 * and get helpers fixing the byte order.
 */
#include "tests/support/krvserver.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <thread>

#include "tests/support/process.h"

namespace testsupport {

bool KrvServerProcess::start(const std::string& store, const std::vector<std::string>& extra) {
    std::vector<std::string> argv = {buildProgram("krvserver"), "--store", store, "--port", "0"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    if (!launch(argv, "listening")) return false;
    // The port is the number after the last colon, so a ready line ending in ":40123" gives 40123;
    // stoi stops at the newline.
    auto colon = ready_.rfind(':');
    if (colon == std::string::npos) {
        stop();
        return false;
    }
    port_ = static_cast<std::uint16_t>(std::stoi(ready_.substr(colon + 1)));
    return true;
}

bool KrvServerProcess::startDirectory(const std::string& store, const std::string& dir,
                                      const std::vector<std::string>& extra) {
    std::vector<std::string> argv = {buildProgram("krvserver"), "--store", store, "--dir", dir};
    argv.insert(argv.end(), extra.begin(), extra.end());
    // Clears the port a previous start of the same object may have left.
    port_ = 0;
    return launch(argv, "serving the directory");
}

bool KrvServerProcess::startPipe(const std::string& store, const std::string& serverName,
                                 const std::vector<std::string>& extra) {
    std::vector<std::string> argv = {buildProgram("krvserver"), "--store", store, "--pipe", serverName};
    argv.insert(argv.end(), extra.begin(), extra.end());
    port_ = 0;
    return launch(argv, "listening on the pipe");
}

bool KrvServerProcess::startSpx(const std::string& store, const std::string& name,
                                const std::vector<std::string>& extra) {
    std::vector<std::string> argv = {buildProgram("krvserver"), "--store", store, "--spx", name};
    argv.insert(argv.end(), extra.begin(), extra.end());
    port_ = 0;
    return launch(argv, "serving SPX as");
}

bool KrvServerProcess::launch(std::vector<std::string> argv, const char* ready) {
    // One object holds one child at most, so an earlier server is ended before pid_ is
    // overwritten.
    stop();
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return false;
    // These pointers lead into the strings of argv, which must stay unchanged until execv; the
    // closing null marks the end of the list.
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    // Where the server's diagnostics go: $OMBREL_KRVSERVER_LOG when set, else nowhere. Never the
    // test's own standard error, which CTest reads until every holder has closed it.
    const char* logName = std::getenv("OMBREL_KRVSERVER_LOG");
    int log = ::open(logName && *logName ? logName : "/dev/null", O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    int none = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (log < 0 || none < 0) {
        if (log >= 0) ::close(log);
        if (none >= 0) ::close(none);
        ::close(out[0]);
        ::close(out[1]);
        return false;
    }
    // Taken before the fork, so that the child can tell whether its parent is still the same
    // process.
    const pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0) {
        ::close(log);
        ::close(none);
        ::close(out[0]);
        ::close(out[1]);
        return false;
    }
    if (pid == 0) {
        // The server ends with the test that started it (a test killed by a sanitizer abort or a
        // timeout included); the check covers a parent that died before the request was made.
        // The signal follows the starting thread, and the tests start servers from their main one.
        if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent) _exit(127);
        // Copies made by dup2 do not inherit close-on-exec, so these three survive execv. They
        // must be made before close_range closes the originals.
        dup2(none, 0);
        dup2(out[1], 1);
        dup2(log, 2);
        close_range(3, ~0U, 0);  // nothing else of the test's is the server's to hold
        execv(args[0], args.data());
        // _exit skips the exit handlers and the buffered output copied from the test process.
        _exit(127);
    }
    ::close(log);
    ::close(none);
    ::close(out[1]);
    pid_ = pid;
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Waits up to ten seconds for a whole line, in slices of 100 ms so that the deadline is
    // checked even when nothing arrives.
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char buf[256];
        ssize_t n = read(out[0], buf, sizeof buf);
        // Zero means the child ended or closed its output. It can be seen only because the parent
        // has closed its own copy of the write end.
        if (n <= 0) break;
        line.append(buf, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    ready_ = line;
    // A partial, wrong or absent line counts as failure, and stop() then reaps the child so that
    // none is left behind.
    if (line.find(ready) == std::string::npos) {
        stop();
        return false;
    }
    return true;
}

// SIGKILL cannot be caught, so the blocking wait needs no time limit. Clearing pid_ keeps a later
// stop() from signalling a number that the system may have reused.
void KrvServerProcess::kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

void KrvServerProcess::stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    // Allows 50 rounds of 100 ms, about five seconds, for an orderly end before SIGKILL.
    for (int i = 0; i < 50; ++i) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

bool WireClient::connect(std::uint16_t port) {
    // Drops any earlier connection, so one client can connect again, for example after a server
    // restart.
    close();
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
}

void WireClient::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool WireClient::sendBytes(const Bytes& b) {
    std::size_t done = 0;
    while (done < b.size()) {
        // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a write to a
        // closed connection into an error instead of a SIGPIPE that would end the test.
        ssize_t w = send(fd_, b.data() + done, b.size() - done, MSG_NOSIGNAL);
        if (w <= 0) return false;
        done += static_cast<std::size_t>(w);
    }
    return true;
}

bool WireClient::recvExact(std::size_t n, Bytes& out) {
    out.assign(n, 0);
    std::size_t got = 0;
    // One deadline covers the whole read, so a server sending a byte at a time cannot stretch the
    // wait.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs_);
    while (got < n) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
        ssize_t r = recv(fd_, out.data() + got, n - got, 0);
        if (r <= 0) return false;
        got += static_cast<std::size_t>(r);
    }
    return true;
}

// If data is waiting instead of a close, the answer is false and one byte of that data has been
// consumed.
bool WireClient::closedByPeer() {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs_) <= 0) return false;
    char c;
    // An orderly close reads as 0; a close with our bytes still unread arrives as a reset.
    ssize_t r = recv(fd_, &c, 1, 0);
    return r == 0 || (r < 0 && errno == ECONNRESET);
}

// The limit is for the whole call: while the connection stays open it lasts the full time, even
// when bytes came early.
Bytes WireClient::recvAvailable(int ms) {
    Bytes out;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) break;
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0) break;
        std::uint8_t buf[4096];
        ssize_t r = recv(fd_, buf, sizeof buf, 0);
        if (r <= 0) break;
        out.insert(out.end(), buf, buf + r);
    }
    return out;
}

// A log-on with 81 bytes of payload starts 0E 00 51 00. True means a complete reply was read, even
// one with a non-zero status, so callers must check status too.
bool WireClient::request(std::uint16_t code, const Bytes& payload, std::uint16_t& status, Bytes& reply) {
    Bytes msg;
    putU16(msg, code);
    putU16(msg, static_cast<std::uint16_t>(payload.size()));
    msg.insert(msg.end(), payload.begin(), payload.end());
    if (!sendBytes(msg)) return false;
    Bytes h;
    if (!recvExact(4, h)) return false;
    status = getU16(h, 0);
    return recvExact(getU16(h, 2), reply);
}

std::uint32_t WireClient::logon(const std::string& user) {
    Bytes p;
    putText(p, user, 81);
    std::uint16_t st = 0;
    Bytes r;
    // The reply must be exactly a four-byte id and the 81-byte name.
    if (!request(14, p, st, r) || st != 0 || r.size() != 85) return 0;
    return getU32(r, 0);
}

void putU16(Bytes& b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
// The low half goes first: 0x12345678 becomes 78 56 34 12.
void putU32(Bytes& b, std::uint32_t v) {
    putU16(b, static_cast<std::uint16_t>(v));
    putU16(b, static_cast<std::uint16_t>(v >> 16));
}
// Writes exactly width bytes: "tester" in 81 gets 75 zeros after it, while a longer text is cut
// and has no terminating zero.
void putText(Bytes& b, const std::string& s, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) b.push_back(i < s.size() ? static_cast<std::uint8_t>(s[i]) : 0);
}
// at() throws when the field runs past the end, so a short reply fails the test instead of reading
// stray memory.
std::uint16_t getU16(const Bytes& b, std::size_t at) {
    return static_cast<std::uint16_t>(b.at(at) | (b.at(at + 1) << 8));
}
std::uint32_t getU32(const Bytes& b, std::size_t at) {
    // The upper half is widened before the shift, because a 16-bit value would be promoted to
    // signed int and could overflow.
    return getU16(b, at) | (static_cast<std::uint32_t>(getU16(b, at + 2)) << 16);
}

}  // namespace testsupport
