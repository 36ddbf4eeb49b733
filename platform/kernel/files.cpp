/*
 * Finds files by DOS patterns, resolves paths without regard to case, and keeps liveness marks
 * that other processes can test. A mark is a symbolic link naming an owner file, and the mark
 * counts only while that owner file is locked with flock; the kernel drops the lock when its last
 * holder ends, so a crash leaves only dead records. LiveMark acquires and releases through a
 * mutex-guarded list of this process's owners, while isMarkedLive and removeDeadMarks judge by the
 * file system alone.
 */
#include "platform/kernel/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <mutex>
#include <set>
#include <vector>

#include "platform/kernel/ansi.h"
#include "platform/kernel/settings.h"

namespace plat {

bool wildcardMatch(const std::string& pattern, const std::string& name) {
    // star is the position of the last '*' and mark the place in name where its match ends so far.
    // On a mismatch the '*' takes one more character and matching resumes after it: for "*ab"
    // against "aab", the second 'a' fails against 'b', mark becomes 1, and "ab" then fits. Going
    // back to the last '*' alone is enough.
    std::size_t p = 0, n = 0, star = std::string::npos, mark = 0;
    auto same = [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    };
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || same(pattern[p], name[n]))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = n;
        } else if (star != std::string::npos) {
            p = star + 1;
            n = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // Once name is used up, only '*' can match nothing; a leftover '?' or letter makes the answer
    // false.
    return p == pattern.size();
}

std::vector<std::string> findFiles(const std::string& pattern) {
    std::vector<std::string> out;
    auto cut = pattern.find_last_of("/\\");
    std::string dir = cut == std::string::npos ? std::string(".") : pattern.substr(0, cut);
    std::string mask = cut == std::string::npos ? pattern : pattern.substr(cut + 1);
    if (cut != std::string::npos && dir.empty()) dir = driveRoot();
    for (char& c : dir)
        if (c == '\\') c = '/';
    DIR* d = opendir(dir.c_str());
    if (!d) return out;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name.empty() || name[0] == '.') continue;
        if (!wildcardMatch(mask, name)) continue;
        struct stat st{};
        // lstat does not follow links, so a link to a normal file fails the S_ISREG test.
        if (::lstat(joinPath(dir, name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        out.push_back(name);
    }
    closedir(d);
    std::sort(out.begin(), out.end());
    return out;
}

namespace {
std::set<std::string>& deniedWrites() {
    static std::set<std::string> denied;
    return denied;
}
}  // namespace

std::string resolvePathCaseBlind(const std::string& path) {
    const std::string linux = toLinuxPath(path);
    std::string done;
    std::size_t pos = 0;
    if (!linux.empty() && linux[0] == '/') {
        done = "/";
        pos = 1;
    }
    // Turns false at the first component without a match and stays so: below a directory that does
    // not exist there is nothing to look up.
    bool matching = true;
    while (pos <= linux.size()) {
        std::size_t end = linux.find('/', pos);
        if (end == std::string::npos) end = linux.size();
        std::string part = linux.substr(pos, end - pos);
        if (!part.empty()) {
            // The lookup uses the path resolved so far, not the one given. With /Icons/save.bmp on
            // disk, /icons/SAVE.BMP first becomes /Icons, and that directory is then searched for
            // SAVE.BMP.
            const std::string dir = done.empty() ? std::string(".") : done;
            struct stat st{};
            if (matching && part != "." && part != ".." && ::lstat(joinPath(dir, part).c_str(), &st) != 0) {
                std::vector<std::string> names;
                if (DIR* d = opendir(dir.c_str())) {
                    while (dirent* e = readdir(d)) names.emplace_back(e->d_name);
                    closedir(d);
                }
                // readdir has no fixed order; sorting makes the choice between names such as
                // SAVE.BMP and Save.bmp the same on every run.
                std::sort(names.begin(), names.end());
                std::string found;
                for (const auto& n : names)
                    if (n != "." && n != ".." && lstrcmpi(n.c_str(), part.c_str()) == 0) {
                        found = n;
                        break;
                    }
                if (found.empty())
                    matching = false;
                else
                    part = found;
            }
            done = done.empty() ? part : joinPath(done, part);
        }
        if (end == linux.size()) break;
        pos = end + 1;
    }
    return done;
}

bool isFullSystemPath(const std::string& path) {
    return (path.size() >= 2 && path[1] == ':') || (!path.empty() && (path[0] == '/' || path[0] == '\\'));
}

int writeAccessError(const std::string& path) {
    // The denied set is compared by exact string, so a test must deny the very spelling that the
    // caller passes in.
    if (deniedWrites().count(path)) return EACCES;
    if (::access(path.c_str(), F_OK) != 0) return 0;
    return ::access(path.c_str(), W_OK) == 0 ? 0 : errno;
}

namespace test {
void denyWriteAccess(const std::string& path, bool deny) {
    if (path.empty())
        deniedWrites().clear();
    else if (deny)
        deniedWrites().insert(path);
    else
        deniedWrites().erase(path);
}
}  // namespace test

int createExclusive(const std::string& path) {
    return ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
}

bool deleteFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

LiveMark& LiveMark::operator=(LiveMark&& o) noexcept {
    if (this != &o) {
        release();
        path_ = std::move(o.path_);
        // A moved-from string need not be empty, and a non-empty path_ means the mark is held.
        // Without the clear, both objects could release the same mark.
        o.path_.clear();
    }
    return *this;
}

namespace {

// isOwnerName must accept the names ownerFor builds from this prefix. The leading dot also hides
// owner files and records from findFiles.
constexpr const char kOwnerPrefix[] = ".livemark-";
constexpr const char kRecordSuffix[] = ".owner";

// This process's owner file of one directory: locked for as long as marks there are held.
struct Owner {
    std::string directory;
    std::string name;  // ".owner-<pid>-<n>"
    // Holds the flock; closing it gives up the lock.
    int fd = -1;
    // Marks held in this directory; when it falls to 0 the owner file is removed.
    int marks = 0;
    pid_t pid = 0;     // a child after fork() takes an owner of its own
};

std::mutex ownersLock;
std::vector<Owner> owners;
unsigned long ownerSerial = 0;

std::string directoryPart(const std::string& path) {
    auto cut = path.rfind('/');
    if (cut == std::string::npos) return ".";
    return cut == 0 ? std::string("/") : path.substr(0, cut);
}
std::string namePart(const std::string& path) {
    auto cut = path.rfind('/');
    return cut == std::string::npos ? path : path.substr(cut + 1);
}
std::string recordOf(const std::string& path) {
    // The record of /tmp/a.dat is /tmp/.a.dat.owner, in the same directory as its owner file, so
    // the link needs to hold only a bare name.
    return joinPath(directoryPart(path), "." + namePart(path) + kRecordSuffix);
}

bool sameFile(int fd, const std::string& path) {
    struct stat a{}, b{};
    return ::fstat(fd, &a) == 0 && ::lstat(path.c_str(), &b) == 0 && a.st_ino == b.st_ino && a.st_dev == b.st_dev;
}

// True for the names owner files have: ".livemark-<pid>-<n>", digits only after the prefix.
bool isOwnerName(const std::string& name) {
    const std::size_t start = sizeof kOwnerPrefix - 1;
    if (name.size() <= start || name.compare(0, start, kOwnerPrefix) != 0) return false;
    int dashes = 0;
    for (std::size_t i = start; i < name.size(); ++i) {
        // A dash counts only between other characters, so ".livemark-12-3" passes while
        // ".livemark-12-" and ".livemark--3" fail.
        if (name[i] == '-' && i > start && name[i - 1] != '-' && i + 1 < name.size())
            ++dashes;
        else if (name[i] < '0' || name[i] > '9')
            return false;
    }
    return dashes == 1;
}

// True when the owner file NAME in directory is locked by some process. Only names of owner
// files count: a record cannot point elsewhere.
bool ownerAlive(const std::string& directory, const std::string& name) {
    if (!isOwnerName(name)) return false;
    int fd = ::open(joinPath(directory, name).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    // An owner holds a shared lock, which blocks this exclusive try. flock locks belong to the
    // opened file, not the process, so the conflict also shows for this process's own owner. If
    // the try succeeds, nobody holds the file, and the close gives the lock back.
    bool alive = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return alive;
}

// The owner named by path's record, or "" when there is no record.
std::string recordTarget(const std::string& record) {
    char buffer[256];
    ssize_t n = ::readlink(record.c_str(), buffer, sizeof buffer - 1);
    if (n <= 0) return "";
    // readlink writes no terminating zero, so the length must come from n.
    return std::string(buffer, static_cast<std::size_t>(n));
}

// This process's locked owner file in directory, created on first use. Null on failure.
Owner* ownerFor(const std::string& directory) {
    // Callers hold ownersLock, and the pointer is good only until owners changes. A new owner
    // starts with 0 marks; acquire counts its mark at once, so that dropMark can undo a failed
    // attempt.
    pid_t self = ::getpid();
    for (Owner& o : owners)
        if (o.directory == directory && o.pid == self) return &o;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = std::string(kOwnerPrefix) + std::to_string(self) + "-" + std::to_string(++ownerSerial);
        std::string path = joinPath(directory, name);
        // O_CLOEXEC matters for the lock: a started program that inherited the descriptor would
        // keep the owner alive after this process had ended.
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return nullptr;
        }
        // Another process's cleaning may take the new file before it is locked: then it is
        // no longer the one at the name, and the next name is tried.
        if (::flock(fd, LOCK_SH) != 0 || !sameFile(fd, path)) {
            ::close(fd);
            continue;
        }
        owners.push_back(Owner{directory, name, fd, 0, self});
        return &owners.back();
    }
    return nullptr;
}

void dropMark(const std::string& directory) {
    pid_t self = ::getpid();
    for (auto it = owners.begin(); it != owners.end(); ++it) {
        if (it->directory != directory || it->pid != self) continue;
        // The file goes before the lock does, so its name never stands unlocked during a normal
        // release. Erasing invalidates the iterator, hence the return right after it.
        if (--it->marks > 0) return;
        ::unlink(joinPath(it->directory, it->name).c_str());
        ::close(it->fd);
        owners.erase(it);
        return;
    }
}

}  // namespace

bool LiveMark::acquire(const std::string& path) {
    // Must come before the guard: release takes the same mutex, which is not recursive.
    release();
    std::lock_guard<std::mutex> guard(ownersLock);
    std::string directory = directoryPart(path), record = recordOf(path);
    Owner* owner = ownerFor(directory);
    if (!owner) return false;
    ++owner->marks;
    // The owner file is already locked here, so whoever sees the new record finds its owner alive.
    // symlink fails when the name exists, which settles a race between two processes for an
    // unmarked path.
    if (::symlink(owner->name.c_str(), record.c_str()) != 0) {
        // A record of a dead process is replaced at once (rename is atomic); one of a live
        // process stands.
        std::string old = recordTarget(record);
        // symlink cannot overwrite, so the new record is made under a side name carrying the pid
        // and then renamed over the dead one. An old record naming this process's own owner means
        // the path is already marked here, and acquire fails.
        std::string fresh = record + "." + std::to_string(::getpid());
        bool replaced = errno == EEXIST && old != owner->name && !ownerAlive(directory, old) &&
                        (::unlink(fresh.c_str()), ::symlink(owner->name.c_str(), fresh.c_str()) == 0);
        if (replaced && ::rename(fresh.c_str(), record.c_str()) != 0) {
            ::unlink(fresh.c_str());
            replaced = false;
        }
        if (!replaced) {
            dropMark(directory);
            return false;
        }
    }
    path_ = path;
    return true;
}

void LiveMark::release() {
    if (path_.empty()) return;
    std::lock_guard<std::mutex> guard(ownersLock);
    std::string directory = directoryPart(path_), record = recordOf(path_);
    // The record is removed only if it still names this process's owner. The pid test keeps a
    // forked child, which has a copy of the list, from deleting its parent's record.
    for (const Owner& o : owners)
        if (o.directory == directory && o.pid == ::getpid() && recordTarget(record) == o.name) ::unlink(record.c_str());
    dropMark(directory);
    path_.clear();
}

bool isMarkedLive(const std::string& path) {
    std::string owner = recordTarget(recordOf(path));
    return !owner.empty() && ownerAlive(directoryPart(path), owner);
}

void removeDeadMarks(const std::string& directory) {
    DIR* d = opendir(directory.c_str());
    if (!d) return;
    // All names are read before anything is deleted, so removals cannot disturb the directory
    // scan.
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) names.push_back(e->d_name);
    closedir(d);
    const std::size_t suffix = sizeof kRecordSuffix - 1;
    for (const std::string& name : names) {
        std::string path = joinPath(directory, name);
        struct stat st{};
        if (::lstat(path.c_str(), &st) != 0) continue;
        if (isOwnerName(name) && S_ISREG(st.st_mode)) {
            // An owner file nobody holds: taken here first, so that no owner adopts it meanwhile.
            int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) continue;
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && sameFile(fd, path)) ::unlink(path.c_str());
            ::close(fd);
        } else if (S_ISLNK(st.st_mode) && name.size() > suffix + 1 && name[0] == '.' &&
                   name.compare(name.size() - suffix, suffix, kRecordSuffix) == 0) {
            // A record (a link naming an owner file) whose file is gone and whose owner is dead.
            std::string marked = joinPath(directory, name.substr(1, name.size() - 1 - suffix));
            std::string owner = recordTarget(path);
            // The record is read again just before the unlink, in case another process has
            // replaced it meanwhile. A dead record whose marked file still exists stays;
            // isMarkedLive answers false for it and acquire can replace it.
            if (isOwnerName(owner) && ::lstat(marked.c_str(), &st) != 0 && errno == ENOENT &&
                !ownerAlive(directory, owner) && recordTarget(path) == owner)
                ::unlink(path.c_str());
        }
    }
}

int liveMarkDescriptors() {
    std::lock_guard<std::mutex> guard(ownersLock);
    int n = 0;
    // After a fork the list still contains the parent's entries, which are not counted.
    for (const Owner& o : owners) n += o.pid == ::getpid() ? 1 : 0;
    return n;
}

}  // namespace plat
