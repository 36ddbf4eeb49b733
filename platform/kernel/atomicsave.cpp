#include "platform/kernel/atomicsave.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/kernel/files.h"
#include "platform/kernel/settings.h"

namespace plat {

namespace {
AtomicSave::Step g_failStep = AtomicSave::kNone;
unsigned g_saveCounter = 0;

std::string directoryOf(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// True when name is stem + ".sav<digits>-<digits>".
bool isTemporaryOf(const std::string& name, const std::string& stem) {
    const std::string head = stem + ".sav";
    if (name.size() <= head.size() || name.compare(0, head.size(), head) != 0) return false;
    std::size_t i = head.size(), digits = 0;
    while (i < name.size() && name[i] >= '0' && name[i] <= '9') ++i, ++digits;
    if (digits == 0 || i == name.size() || name[i] != '-') return false;
    ++i;
    digits = 0;
    while (i < name.size() && name[i] >= '0' && name[i] <= '9') ++i, ++digits;
    return digits > 0 && i == name.size();
}

// Removes the temporaries of base in dir that no save holds locked: those of killed saves.
void removeUnheldTemporaries(const std::string& dir, const std::string& base, const std::string& prefix) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    std::vector<std::string> stale;
    while (const dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (isTemporaryOf(name, "." + base) || (!prefix.empty() && isTemporaryOf(name, prefix + base)))
            stale.push_back(name);
    }
    ::closedir(d);
    for (const std::string& name : stale) {
        std::string path = dir + "/" + name;
        int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st{};
        // A temporary whose save still runs is locked; only a regular file is ever removed.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlink(path.c_str());
        ::close(fd);
    }
}

bool sameFile(int fd, const std::string& path) {
    struct stat a{}, b{};
    return ::fstat(fd, &a) == 0 && ::lstat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool writeAll(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        ssize_t done = ::write(fd, p, n);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return false;
        p += done;
        n -= static_cast<std::size_t>(done);
    }
    return true;
}

mode_t newFileMode() {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}
}  // namespace

void AtomicSave::failStep(Step step) { g_failStep = step; }

bool AtomicSave::stepFails(Step step) {
    if (g_failStep == kNone || g_failStep != step) return false;
    g_failStep = kNone;
    return true;
}

int AtomicSave::begin(const std::string& target, const std::string& prefix) {
    abandon();
    committed_ = false;
    kept_.clear();
    target_ = target;
    mode_t mode = newFileMode();
    struct stat st{};
    if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char* real = ::realpath(target.c_str(), nullptr);
        if (real) {
            target_ = real;
            std::free(real);
        }
    }
    if (::stat(target_.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) return -1;
        mode = st.st_mode & 07777;
    }
    if (stepFails(kCreate)) return -1;
    std::string dir = directoryOf(target_), base = baseOf(target_);
    removeUnheldTemporaries(dir, base, prefix);
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        char suffix[48];
        std::snprintf(suffix, sizeof suffix, ".sav%ld-%u", static_cast<long>(::getpid()), g_saveCounter++);
        temp_ = dir + "/" + (prefix.empty() ? "." : prefix) + base + suffix;
        fd_ = plat::createExclusive(temp_);
        if (fd_ < 0 && errno != EEXIST) break;
        if (fd_ < 0) continue;
        // Locked from here until the save ends. A cleaner of another save may have removed the
        // file between its creation and the lock: then the name no longer leads to it.
        if (::flock(fd_, LOCK_EX | LOCK_NB) != 0 || !sameFile(fd_, temp_)) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    if (fd_ < 0) {
        temp_.clear();
        return -1;
    }
    ::fchmod(fd_, mode);
    return fd_;
}

bool AtomicSave::commit() {
    if (committed_) return fd_ >= 0;
    if (fd_ < 0) return false;
    if (stepFails(kSync) || ::fsync(fd_) != 0) {
        abandon();
        return false;
    }
    struct stat st{};
    if (::stat(target_.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink > 1) return copyOverTarget();
    if (stepFails(kRename) || ::rename(temp_.c_str(), target_.c_str()) != 0) {
        abandon();
        return false;
    }
    committed_ = true;
    // Make the rename itself durable; a directory that cannot be synced changes nothing.
    int dirFd = ::open(directoryOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

// The target keeps its inode, so every one of its names sees the new bytes. The temporary goes
// only once the target holds all of them; after a failure part-way it stays as the one complete
// copy, renamed so that later saves do not take it for a killed save's leftover.
bool AtomicSave::copyOverTarget() {
    off_t end = ::lseek(fd_, 0, SEEK_CUR);
    int out = ::open(target_.c_str(), O_RDWR | O_CLOEXEC);
    bool ok = end >= 0 && out >= 0 && ::lseek(fd_, 0, SEEK_SET) == 0;
    static char piece[65536];
    for (off_t done = 0; ok && done < end;) {
        ssize_t n = ::read(fd_, piece, sizeof piece);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || !writeAll(out, piece, static_cast<std::size_t>(n))) ok = false;
        done += n > 0 ? n : 0;
        if (ok && stepFails(kCopy)) ok = false;
    }
    ok = ok && ::ftruncate(out, end) == 0 && ::fsync(out) == 0 && ::lseek(out, end, SEEK_SET) == end;
    if (!ok) {
        if (out >= 0) ::close(out);
        std::string kept = temp_;
        kept.replace(kept.rfind(".sav"), 4, ".kept");
        kept_ = ::rename(temp_.c_str(), kept.c_str()) == 0 ? kept : temp_;
        ::close(fd_);
        fd_ = -1;
        temp_.clear();
        return false;
    }
    // The descriptor now stands on the target, at the same position.
    ::dup2(out, fd_);
    ::close(out);
    ::unlink(temp_.c_str());
    temp_.clear();
    committed_ = true;
    return true;
}

void AtomicSave::abandon() {
    if (committed_) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        return;
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temp_.empty()) {
        ::unlink(temp_.c_str());
        temp_.clear();
    }
}

}  // namespace plat
