#include "source/grx/model/swapfile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/kernel/settings.h"
#include "source/grx/frame/globalnew.h"
#include "source/grx/frame/tempfiles.h"
#include "source/grx/streams/rwstream.h"

namespace grx {
namespace {
constexpr const char* kModule = "swapfile";

// Names tried before giving up: GRX_0.$$$ to GRX_65535.$$$.
constexpr long kMaxSwapNames = 65536;
// Room for "/GRX_", the largest number and ".$$$" behind the directory.
constexpr std::size_t kNameRoom = 32;

SwapFile* openHead = nullptr;  // opened longest ago
SwapFile* openTail = nullptr;
int openFiles = 0;

struct FailureHook {
    long countdown = 0;
    bool repeat = false;
    // True when this operation is the one that should fail.
    bool fires() {
        if (countdown == 0) return false;
        if (countdown > 1) {
            --countdown;
            return false;
        }
        if (!repeat) countdown = 0;
        return true;
    }
};
FailureHook writeHook, readHook;

bool pathExists(const char* path) {
    struct stat st{};
    return ::lstat(path, &st) == 0 || errno != ENOENT;
}

// Writes directory/GRX_<n>.$$$ into buffer for the first n from `from` on whose name is free:
// no such file, and no live process has marked the name for a file it is about to create.
bool chooseName(char* buffer, std::size_t size, const std::string& directory, long from) {
    for (long n = from; n < kMaxSwapNames; ++n) {
        std::string name = "GRX_" + std::to_string(n) + ".$$$";
        std::string path = plat::joinPath(directory, name);
        if (path.size() + 1 > size) return false;
        std::memcpy(buffer, path.c_str(), path.size() + 1);
        if (!pathExists(buffer) && !plat::isMarkedLive(path)) return true;
    }
    return false;
}

std::string directoryOf(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? std::string(path, static_cast<std::size_t>(slash - path)) : std::string(".");
}

std::size_t pathCapacity(const std::string& directory) { return directory.size() + kNameRoom; }
}  // namespace

void failSwapWrite(long n, bool repeat) { writeHook = {n > 0 ? n : 0, repeat}; }
void failSwapRead(long n, bool repeat) { readHook = {n > 0 ? n : 0, repeat}; }

int SwapFile::openCount() { return openFiles; }

Status SwapFile::create(SwapFile** file) {
    *file = globalNew<SwapFile>();
    if (!*file) return GRX_FAIL(GRX_ERR_MEMORY);
    SwapFile* self = *file;
    std::string directory = swapDirectory();
    std::size_t capacity = pathCapacity(directory);
    self->path_ = static_cast<char*>(plat::GlobalAlloc(capacity));
    if (!self->path_) return GRX_FAIL(GRX_ERR_MEMORY);
    if (!chooseName(self->path_, capacity, directory, 0)) return GRX_FAIL(GRX_ERR_IO);
    // A file that cannot be created now (a full disk, a missing directory) is recorded and
    // created when it is first needed.
    if (self->open() != 0) logError(GRX_ERR_IO, kModule, __LINE__);
    return 0;
}

void SwapFile::destroy(SwapFile* file) { globalDelete(file); }

SwapFile::~SwapFile() {
    close();
    if (created_) plat::deleteFile(path_);
    // The mark goes last, so no other process's cleaning sees the file unmarked while it exists.
    mark_.release();
    plat::GlobalFree(path_);
}

Status SwapFile::createFile() {
    std::string directory = directoryOf(path_);
    std::size_t capacity = pathCapacity(directory);
    for (long attempt = 0; attempt < kMaxSwapNames; ++attempt) {
        // The mark comes first, so another process's cleaning never finds the file unmarked.
        if (!mark_.acquire(path_)) {
            // Another process marked the name since it was chosen: take the next free one.
            if (!plat::isMarkedLive(path_) || !chooseName(path_, capacity, directory, 0)) return GRX_FAIL(GRX_ERR_IO);
            continue;
        }
        int fd = plat::createExclusive(path_);
        if (fd < 0) {
            int error = errno;
            mark_.release();
            if (error != EEXIST) return GRX_FAIL(GRX_ERR_IO);
            // Someone took the name since it was chosen: take the next free one.
            if (!chooseName(path_, capacity, directory, 0)) return GRX_FAIL(GRX_ERR_IO);
            continue;
        }
        ::close(fd);
        created_ = true;
        return 0;
    }
    return GRX_FAIL(GRX_ERR_IO);
}

Status SwapFile::open() {
    if (isOpen_) return 0;
    if (!created_) GRX_CHECK(createFile());
    while (openFiles >= kMaxOpenSwapFiles && openHead) openHead->close();
    std::int16_t status = -1;
    // Reopening neither creates nor truncates: the slots written so far must survive.
    stream_ = globalNew<FileStream>(path_, static_cast<std::uint16_t>(STREAM_RAW | STREAM_READWRITE), &status);
    if (!stream_ || status == -1) {
        globalDelete(stream_);
        stream_ = nullptr;
        return GRX_FAIL(GRX_ERR_IO);
    }
    prevOpen_ = openTail;
    nextOpen_ = nullptr;
    if (openTail)
        openTail->nextOpen_ = this;
    else
        openHead = this;
    openTail = this;
    ++openFiles;
    isOpen_ = true;
    return 0;
}

void SwapFile::close() {
    if (!isOpen_) return;
    if (prevOpen_)
        prevOpen_->nextOpen_ = nextOpen_;
    else
        openHead = nextOpen_;
    if (nextOpen_)
        nextOpen_->prevOpen_ = prevOpen_;
    else
        openTail = prevOpen_;
    prevOpen_ = nextOpen_ = nullptr;
    --openFiles;
    globalDelete(stream_);
    stream_ = nullptr;
    isOpen_ = false;
}

Status SwapFile::readSlot(std::int32_t offset, void* data, std::uint16_t n) {
    GRX_CHECK(open());
    if (offset < 0 || stream_->seek(offset, 0) != offset) return GRX_FAIL(GRX_ERR_IO);
    if (readHook.fires()) return GRX_FAIL(GRX_ERR_IO);
    if (stream_->readBytes(data, n) != n) return GRX_FAIL(GRX_ERR_IO);
    return 0;
}

Status SwapFile::writeSlot(std::int32_t* offset, const void* data, std::uint16_t n) {
    GRX_CHECK(open());
    std::int32_t at;
    if (*offset < 0) {
        at = stream_->seek(0, 2);
        // The slot must end where a 32-bit offset still reaches.
        if (at < 0 || std::int64_t{at} + n > INT32_MAX) return GRX_FAIL(GRX_ERR_IO);
    } else {
        at = stream_->seek(*offset, 0);
        if (at != *offset) return GRX_FAIL(GRX_ERR_IO);
    }
    if (writeHook.fires()) return GRX_FAIL(GRX_ERR_IO);
    if (stream_->writeBytes(data, n) != n) return GRX_FAIL(GRX_ERR_IO);
    if (stream_->flushIfDirty() < 0) return GRX_FAIL(GRX_ERR_IO);
    *offset = at;
    return 0;
}

}  // namespace grx
