#include "source/grx/streams/atomicsave.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "platform/kernel/files.h"
#include "platform/kernel/settings.h"

namespace grx {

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

int AtomicSave::begin(const std::string& target) {
    abandon();
    committed_ = false;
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
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        char suffix[48];
        std::snprintf(suffix, sizeof suffix, ".sav%ld-%u", static_cast<long>(::getpid()), g_saveCounter++);
        temp_ = dir + "/." + base + suffix;
        fd_ = plat::createExclusive(temp_);
        if (fd_ < 0 && errno != EEXIST) break;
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

AtomicFileStream::AtomicFileStream(const char* path, std::int16_t* status) : FileStream(-1) {
    if (path) fd_ = save_.begin(plat::toLinuxPath(path));
    if (status) *status = fd_ < 0 ? -1 : 0;
}

AtomicFileStream::~AtomicFileStream() {
    // Buffered bytes of a committed file still belong to it; an uncommitted one is dropped whole.
    if (save_.committed()) flushIfDirty();
    fd_ = -1;  // the save owns the descriptor
    save_.abandon();
}

bool AtomicFileStream::commit() {
    if (fd_ < 0) return false;
    if (flushIfDirty() < 0) writeFailed_ = true;
    if (save_.committed()) return !writeFailed_;
    if (writeFailed_ || !save_.commit()) {
        save_.abandon();
        fd_ = -1;
        return false;
    }
    return true;
}

std::int32_t AtomicFileStream::deviceWrite(const std::uint8_t* buffer, std::int32_t n) {
    if (AtomicSave::stepFails(AtomicSave::kWrite)) {
        writeFailed_ = true;
        return -1;
    }
    std::int32_t done = FileStream::deviceWrite(buffer, n);
    if (done != n) writeFailed_ = true;
    return done;
}

}  // namespace grx
