#include "source/grx/streams/localfilestream.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/kernel/settings.h"

namespace grx {

LocalFileStream::LocalFileStream(const ImageNameDescriptor* descriptor, std::uint16_t flags,
                                 std::int16_t* status)
    : FileStream(-1) {
    readPos_ = readEnd_ = 0;
    if (descriptor) record_ = static_cast<LocalFileRecord*>(descriptor->record);
    openResult_ = openLocalFile(flags);
    if (status) *status = openResult_ == -1 ? -1 : 0;
}

LocalFileStream::~LocalFileStream() {
    if (openResult_ == -1) return;
    flushIfDirty();
    ::close(fd_);
    fd_ = -1;
    record_->hFile = -1;
}

std::int16_t LocalFileStream::openLocalFile(std::uint16_t flags) {
    if (!record_) return -1;
    if (record_->hFile >= 0) {  // the caller's open file; 0 is a valid file number here
        if (::fcntl(record_->hFile, F_GETFD) < 0) return -1;
        fd_ = record_->hFile;
        // The stream counts positions from 0, so it starts there whatever the caller did with
        // the file before; a file that cannot seek is read from where it stands.
        ::lseek(fd_, 0, SEEK_SET);
        return 1;
    }
    if (::memchr(record_->path, 0, sizeof record_->path) == nullptr) return -1;  // no terminator
    std::string path = plat::toLinuxPath(record_->path);
    int how;
    if (flags & STREAM_READ)
        how = O_RDONLY;
    else
        how = (flags & STREAM_WRITE) ? O_WRONLY : O_RDWR;
    // A missing file is created; an existing one is opened as it is (no truncation, no refusal).
    if (!(flags & STREAM_READ) && (flags & STREAM_CREATE)) how |= O_CREAT;
    int fd = ::open(path.c_str(), how | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    if (fd > INT16_MAX) {  // the record holds a 16-bit number
        ::close(fd);
        return -1;
    }
    fd_ = fd;
    record_->hFile = static_cast<std::int16_t>(fd);
    return 1;
}

}  // namespace grx
