// The station: records of top-level windows, proxies for other programs' windows, and the
// datagrams that carry posts and ops between programs.
#include "platform/user/xproc.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/kernel/handles.h"
#include "platform/kernel/settings.h"
#include "platform/user/state.h"

namespace plat {
namespace xproc {
namespace {

// A local handle's link to a window elsewhere: remote is the handle its own program uses. The
// record is a copy from the last lookup, so the minimized flag and popup can lag behind the real
// window.
struct Proxy {
    pid_t pid = 0;       // 0: a window of the in-process table
    std::uint16_t remote = 0;
    WindowRecord record;
};

// One per program. Proxies outlive closeStation(), which clears neither them nor the test records;
// sends through them fail while sock is -1.
struct Station {
    bool open = false;
    std::string dir;
    int sock = -1;
    unsigned hook = 0;
    std::map<HWND, Proxy> proxies;
    std::vector<test::ForeignCall> calls;
    bool refusePosts = false;
    std::uint16_t nextTableHandle = 0x1000;
};
Station& station() {
    static Station s;
    return s;
}

// Low byte first, so 0x1234 is stored as 34 12; get16() reads it back in that order.
void put16(std::vector<std::uint8_t>& b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v & 0xFF));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
std::uint16_t get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// findForeign() parses these names, so the pattern there must change together with this one.
// Process 70 with window 4097 gives "win-70-4097".
std::string recordPath(pid_t pid, std::uint16_t hwnd) {
    return station().dir + "/win-" + std::to_string(pid) + "-" + std::to_string(hwnd);
}
std::string socketPath(pid_t pid) { return station().dir + "/msg-" + std::to_string(pid); }

// Signal 0 only probes. EPERM still means that the process exists. Zero and negative numbers are
// ruled out first because kill would take them as process groups.
bool alive(pid_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

// The same remote window keeps the same local handle; a repeated lookup just refreshes the record.
// Returns 0 when no handle can be had.
HWND proxyFor(pid_t pid, std::uint16_t remote, const WindowRecord& r) {
    auto& s = station();
    for (auto& [h, p] : s.proxies)
        if (p.pid == pid && p.remote == remote) {
            p.record = r;
            return h;
        }
    const HWND h = allocHandle(HandleKind::Window);
    if (h) s.proxies[h] = Proxy{pid, remote, r};
    return h;
}

// The datagrams waiting on the socket, run in turn.
bool drain() {
    auto& s = station();
    // Larger than a datagram of six 16-bit fields, so an overlong one arrives with a wrong length
    // and decode() refuses it instead of reading its first part.
    std::uint8_t buf[64];
    for (;;) {
        const ssize_t n = ::recv(s.sock, buf, sizeof buf, MSG_DONTWAIT);
        // An empty queue ends the loop here too, as MSG_DONTWAIT makes recv return -1 instead of
        // waiting.
        if (n < 0) break;
        if (auto d = decode(buf, static_cast<std::size_t>(n))) run(*d);
    }
    return false;
}

// Succeeds when the whole datagram is handed to the socket; that says nothing about what the other
// program does with it. MSG_DONTWAIT makes a full queue a failure, not a wait.
bool send(const Proxy& p, const Datagram& d) {
    auto& s = station();
    if (s.sock < 0 || !alive(p.pid)) return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = socketPath(p.pid);
    // The path must leave room for a terminating zero, which the zeroed address supplies.
    if (path.size() >= sizeof addr.sun_path) return false;
    std::copy(path.begin(), path.end(), addr.sun_path);
    const auto bytes = encode(d);
    const ssize_t n = ::sendto(s.sock, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                               reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    return n == static_cast<ssize_t>(bytes.size());
}

BOOL deliver(HWND proxy, const Datagram& d) {
    auto& s = station();
    auto it = s.proxies.find(proxy);
    if (it == s.proxies.end()) return 0;
    // In-process windows have no program behind them: the call is recorded for foreignCalls(). The
    // refusal switch affects posts, while ops are still recorded.
    if (it->second.pid == 0) {
        if (d.op == kOpPost && s.refusePosts) return 0;
        s.calls.push_back({proxy, d.op, d.message, d.wParam, d.lParam});
        return 1;
    }
    Datagram out = d;
    // Callers leave hwnd at 0; the receiver needs its own handle, not the proxy's.
    out.hwnd = it->second.remote;
    return send(it->second, out) ? 1 : 0;
}

}  // namespace

// Six 16-bit fields, lParam split with its low half first: 0x00050003 travels as 03 00 05 00.
// decode() reads the same fixed offsets, so the two must change together.
std::vector<std::uint8_t> encode(const Datagram& d) {
    std::vector<std::uint8_t> b;
    put16(b, d.hwnd);
    put16(b, d.message);
    put16(b, d.wParam);
    put16(b, static_cast<std::uint16_t>(d.lParam & 0xFFFF));
    put16(b, static_cast<std::uint16_t>(d.lParam >> 16));
    put16(b, d.op);
    return b;
}

std::optional<Datagram> decode(const std::uint8_t* data, std::size_t size) {
    if (!data || size != kDatagramSize) return std::nullopt;
    Datagram d;
    d.hwnd = get16(data);
    d.message = get16(data + 2);
    d.wParam = get16(data + 4);
    d.lParam = static_cast<std::uint32_t>(get16(data + 6)) | (static_cast<std::uint32_t>(get16(data + 8)) << 16);
    d.op = get16(data + 10);
    return d;
}

// Three lines, each closed by a newline: class name, minimized flag, last popup. An example is
// "EDIT\n0\n4098\n".
std::string encode(const WindowRecord& r) {
    return r.className + "\n" + (r.iconic ? "1" : "0") + "\n" + std::to_string(r.lastPopup) + "\n";
}

// Strict on purpose of form: any departure from what encode() writes rejects the whole record.
std::optional<WindowRecord> decodeRecord(const std::string& text) {
    std::vector<std::string> lines;
    std::string cur;
    for (char c : text) {
        if (c == '\n') {
            lines.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    // Text left after the last newline means a cut-off or foreign file.
    if (!cur.empty() || lines.size() != 3) return std::nullopt;
    WindowRecord r;
    r.className = lines[0];
    if (r.className.empty() || r.className.size() > 255) return std::nullopt;
    for (unsigned char c : r.className)
        if (c < 0x20 || c == 0x7F) return std::nullopt;
    if (lines[1] != "0" && lines[1] != "1") return std::nullopt;
    r.iconic = lines[1] == "1";
    // Five digits at most keep the sum small; the range test below then turns away values such as
    // 65536.
    if (lines[2].empty() || lines[2].size() > 5) return std::nullopt;
    unsigned long v = 0;
    for (char c : lines[2]) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<unsigned>(c - '0');
    }
    if (v > 0xFFFF) return std::nullopt;
    r.lastPopup = static_cast<std::uint16_t>(v);
    return r;
}

int socketFd() { return station().open ? station().sock : -1; }

bool isProxy(HWND hwnd) { return station().proxies.count(hwnd) != 0; }

// Returns a proxy for the first match, or 0. A null class name matches any window. Directory order
// decides among several matches, as the first usable record ends the search.
HWND findForeign(const char* className) {
    auto& s = station();
    const std::string key = user::upper(className);
    // The in-process table first.
    for (auto& [h, p] : s.proxies)
        if (p.pid == 0 && (!className || user::upper(p.record.className.c_str()) == key)) return h;
    if (!s.open) return 0;
    DIR* dir = ::opendir(s.dir.c_str());
    if (!dir) return 0;
    HWND found = 0;
    while (dirent* e = ::readdir(dir)) {
        int pid = 0;
        unsigned hwnd = 0;
        char tail = 0;
        // The trailing %c makes the match exact: "win-70-4097" converts two items, while
        // "win-70-4097.tmp", a record still being written, converts three and is skipped.
        if (std::sscanf(e->d_name, "win-%d-%u%c", &pid, &hwnd, &tail) != 2 || hwnd > 0xFFFF) continue;
        if (pid == ::getpid()) continue;
        const std::string path = s.dir + "/" + e->d_name;
        if (!alive(pid)) {
            ::unlink(path.c_str());  // its program ended without tidying up
            continue;
        }
        std::ifstream in(path, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The longest valid record has 255 + 1 + 2 + 6 = 264 bytes, so this limit loses none.
        if (text.size() > 300) continue;
        auto r = decodeRecord(text);
        if (!r || (className && user::upper(r->className.c_str()) != key)) continue;
        found = proxyFor(pid, static_cast<std::uint16_t>(hwnd), *r);
        if (found) break;
    }
    ::closedir(dir);
    return found;
}

BOOL post(HWND proxy, UINT message, WPARAM wParam, LPARAM lParam) {
    // lParam travels as 32 bits: a value that does not fit (a pointer, say) is refused.
    if (lParam < 0 || static_cast<std::uint64_t>(lParam) > 0xFFFFFFFFu) return 0;
    return deliver(proxy, Datagram{0, message, wParam, static_cast<std::uint32_t>(lParam), kOpPost});
}

// Carries a window command, not a message. For kOpShow, wParam is the ShowWindow command.
BOOL op(HWND proxy, std::uint16_t what, WPARAM wParam) { return deliver(proxy, Datagram{0, 0, wParam, 0, what}); }

bool foreignIconic(HWND proxy) {
    auto it = station().proxies.find(proxy);
    return it != station().proxies.end() && it->second.record.iconic;
}

HWND foreignLastPopup(HWND proxy) {
    auto it = station().proxies.find(proxy);
    if (it == station().proxies.end()) return 0;
    const Proxy p = it->second;
    // publish() writes the window's own handle when it has no live popup, so that case answers the
    // proxy itself.
    if (!p.record.lastPopup || p.record.lastPopup == p.remote) return proxy;
    WindowRecord popup;
    popup.className = "";
    // The popup gets a proxy of its own under the same process. Its class is not known from the
    // owner's record and stays empty.
    return proxyFor(p.pid, p.record.lastPopup, popup);
}

// Writes the record of a top-level window for other programs to find. It does nothing for children
// or while the station is closed, and failures are silent.
void publish(HWND hwnd) {
    auto& s = station();
    const user::Window* w = user::find(hwnd);
    if (!s.open || !w || w->parent) return;
    WindowRecord r;
    r.className = w->className;
    r.iconic = (w->style & WS_MINIMIZE) != 0;
    r.lastPopup = GetLastActivePopup(hwnd);
    // Written under a temporary name and then renamed, which replaces the old record in one step.
    // A reader thus sees the old text or the new, not half of one.
    const std::string path = recordPath(::getpid(), hwnd), tmp = path + ".tmp";
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const std::string text = encode(r);
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) ::unlink(tmp.c_str());
}

void withdraw(HWND hwnd) {
    if (station().open) ::unlink(recordPath(::getpid(), hwnd).c_str());
}

// The receiving end of post() and op(). Posts go into the message queue, while show and raise take
// effect at once. Unknown ops and handles of children give false.
bool run(const Datagram& d) {
    const user::Window* w = user::find(d.hwnd);
    if (!w || w->parent) return false;  // only live top-level windows of this program
    switch (d.op) {
        case kOpPost: return PostMessage(d.hwnd, d.message, d.wParam, static_cast<LPARAM>(d.lParam)) != 0;
        case kOpShow: ShowWindow(d.hwnd, d.wParam); return true;
        case kOpBringToTop: BringWindowToTop(d.hwnd); return true;
        default: return false;
    }
}

}  // namespace xproc

// Returns true at once when already open. On failure the reason goes to why, if given, and the
// station stays closed.
bool openStation(std::string* why) {
    auto& s = xproc::station();
    if (s.open) return true;
    auto refuse = [why](const std::string& reason) {
        if (why) *why = reason;
        return false;
    };
    const std::string dir = stationDirectory();
    ::mkdir(dir.c_str(), 0700);
    struct stat st{};
    // The result of mkdir is not looked at, since the directory may exist already; this test
    // decides. lstat does not follow links, so a symbolic link in its place is refused.
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return refuse("the station " + dir + " is no directory");
    // The mask 077 covers all group and other permissions, so mode 0700 passes and 0750 does not.
    if (st.st_uid != ::getuid() || (st.st_mode & 077) != 0)
        return refuse("the station " + dir + " is not the user's own (owner and mode 0700)");
    s.dir = dir;
    const std::string path = xproc::socketPath(::getpid());
    sockaddr_un addr{};
    if (path.size() > 107 || path.size() >= sizeof addr.sun_path)
        return refuse("the station's socket path " + path + " is longer than 107 bytes");
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return refuse("no socket for the station");
    addr.sun_family = AF_UNIX;
    std::copy(path.begin(), path.end(), addr.sun_path);
    ::unlink(path.c_str());
    // The path was unlinked just above because bind fails on an existing name, which an earlier
    // process with the same number may have left behind.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return refuse("the station's socket " + path + " cannot be bound");
    }
    s.sock = fd;
    s.open = true;
    s.hook = AddMessageLoopHook(xproc::drain);
    // The station can be closed and opened again; the flag keeps the exit handler from being
    // registered twice.
    static bool registered = false;
    if (!registered) {
        registered = true;
        std::atexit([] { closeStation(); });
    }
    // The windows this program already has.
    for (HWND h : user::state().topLevel) xproc::publish(h);
    return true;
}

void closeStation() {
    auto& s = xproc::station();
    if (!s.open) return;
    // Must run while open is still true, as withdraw() does nothing otherwise. Children have no
    // record, and unlinking a missing file does no harm.
    for (const auto& [h, w] : user::state().windows) xproc::withdraw(h);
    ::unlink(xproc::socketPath(::getpid()).c_str());
    ::close(s.sock);
    s.sock = -1;
    RemoveMessageLoopHook(s.hook);
    s.open = false;
}

namespace test {

// Adds a window with process number 0, so calls to it are recorded, not sent. A window with a
// popup uses up two remote handles, for example 0x1000 and 0x1001.
HWND addForeignWindow(const std::string& className, bool iconic, bool withPopup) {
    auto& s = xproc::station();
    xproc::WindowRecord r;
    r.className = className;
    r.iconic = iconic;
    const std::uint16_t remote = s.nextTableHandle++;
    if (withPopup) r.lastPopup = s.nextTableHandle++;
    return xproc::proxyFor(0, remote, r);
}

const std::vector<ForeignCall>& foreignCalls() { return xproc::station().calls; }
void refuseForeignPosts(bool on) { xproc::station().refusePosts = on; }

// Removes the in-process windows and frees their handles; proxies for real programs stay. The
// remote handle counter runs on, so later windows get fresh numbers.
void resetForeign() {
    auto& s = xproc::station();
    for (auto it = s.proxies.begin(); it != s.proxies.end();) {
        if (it->second.pid == 0) {
            freeHandle(it->first);
            it = s.proxies.erase(it);
        } else {
            ++it;
        }
    }
    s.calls.clear();
    s.refusePosts = false;
}

}  // namespace test
}  // namespace plat
