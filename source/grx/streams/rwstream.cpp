/*
 * Moves bytes between callers and a memory block or device through one shared buffer. Reads drain
 * buffer_ and call fill() when it runs out; writes collect in it and call flush() when it is full,
 * and large requests hand the caller's own memory to the same two methods. On a device, bufferPos_
 * is where the buffer's first byte belongs and devicePos_ is where the device stands, so
 * read-ahead makes them differ. FileStream supplies the device steps with POSIX calls.
 */
#include "source/grx/streams/rwstream.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "platform/kernel/settings.h"

namespace grx {

int posixOpenFlags(std::uint16_t f) {
    int o = O_CLOEXEC;
    // STREAM_READWRITE wins over STREAM_WRITE, and with neither set the file is opened read-only.
    if (f & STREAM_READWRITE)
        o |= O_RDWR;
    else if (f & STREAM_WRITE)
        o |= O_WRONLY;
    else
        o |= O_RDONLY;
    if (f & STREAM_CREATE) o |= O_CREAT;
    if (f & STREAM_TRUNCATE) o |= O_TRUNC;
    if (f & STREAM_EXCLUSIVE) o |= O_EXCL;
    return o;  // STREAM_RAW: there is no text mode to turn off
}

std::int16_t RWStream::fill(std::uint8_t* buffer) {
    readPos_ = 0;
    readEnd_ = 0;
    if (!memoryBlock_ || !memoryBlock_->data) return -1;
    std::int32_t left = memoryBlock_->size - memoryBlock_->offset;
    if (left <= 0) return -1;
    std::int32_t n = std::min<std::int32_t>(left, fillSize_);
    std::memcpy(buffer, memoryBlock_->data + memoryBlock_->offset, static_cast<std::size_t>(n));
    memoryBlock_->offset += n;
    readEnd_ = static_cast<std::uint16_t>(n);
    return 0;
}

std::int16_t RWStream::flush(const std::uint8_t*) {
    // The base has nowhere to write, so the bytes are dropped and reported as written. The count
    // must still return to 0, or putByte() would index past buffer_.
    writeCount_ = 0;
    return 0;
}

std::int16_t RWStream::flushIfDirty() {
    if (writeCount_ == 0) return 0;
    // Pending writes have overwritten buffer_, so no read-ahead in it is valid. With nothing
    // pending, the read-ahead is kept.
    readPos_ = 0;
    readEnd_ = 0;
    return flush(buffer_);
}

std::int32_t RWStream::seek(std::int32_t, std::int16_t) { return -1; }

std::uint16_t RWStream::readBytes(void* destination, std::uint16_t count) {
    auto* dst = static_cast<std::uint8_t*>(destination);
    std::uint16_t avail = static_cast<std::uint16_t>(readEnd_ - readPos_);
    if (avail > count) {
        std::memcpy(dst, buffer_ + readPos_, count);
        readPos_ = static_cast<std::uint16_t>(readPos_ + count);
        return count;
    }
    if (avail) std::memcpy(dst, buffer_ + readPos_, avail);
    readPos_ = readEnd_;
    std::uint16_t remaining = static_cast<std::uint16_t>(count - avail);
    dst += avail;
    if (remaining >= RWSTREAM_BUFFER_SIZE) {
        // With 100 bytes buffered and 5000 asked, the remaining 4900 are read straight into the
        // caller's memory. fillSize_ must go back to 4096 afterwards, or the next fill of buffer_
        // would overrun it.
        fillSize_ = remaining;
        if (fill(dst) < 0) readEnd_ = 0;
        fillSize_ = RWSTREAM_BUFFER_SIZE;
        readPos_ = readEnd_;
        return static_cast<std::uint16_t>(avail + readEnd_);
    }
    if (remaining == 0) return count;
    if (fill(buffer_) < 0) return avail;
    std::uint16_t n = std::min(readEnd_, remaining);
    std::memcpy(dst, buffer_, n);
    readPos_ = n;
    return static_cast<std::uint16_t>(avail + n);
}

std::uint16_t RWStream::writeBytes(const void* source, std::uint16_t count) {
    auto* src = static_cast<const std::uint8_t*>(source);
    std::uint16_t remaining = count;
    if (writeCount_ > 0) {
        std::uint16_t space = static_cast<std::uint16_t>(RWSTREAM_BUFFER_SIZE - writeCount_);
        if (space > count) {
            std::memcpy(buffer_ + writeCount_, src, count);
            writeCount_ = static_cast<std::uint16_t>(writeCount_ + count);
            return count;
        }
        // With 4000 bytes pending and 5000 to write, 96 top up the buffer, it is flushed, and the
        // other 4904 go out directly below.
        std::memcpy(buffer_ + writeCount_, src, space);
        writeCount_ = RWSTREAM_BUFFER_SIZE;
        if (flush(buffer_) < 0) return 0;
        remaining = static_cast<std::uint16_t>(count - space);
        src += space;
    }
    if (remaining >= RWSTREAM_BUFFER_SIZE) {
        writeCount_ = remaining;
        if (flush(src) < 0) return static_cast<std::uint16_t>(count - remaining);
        return count;
    }
    // Fewer than 4096 bytes are left here, so the buffer is never left full between calls;
    // putByte() stores before it checks and relies on that.
    if (remaining > 0) {
        std::memcpy(buffer_, src, remaining);
        writeCount_ = remaining;
    }
    return count;
}

std::int16_t DeviceStream::fill(std::uint8_t* buffer) {
    readPos_ = 0;
    bufferPos_ = devicePos_;
    std::int32_t got = deviceOpen() ? deviceRead(buffer, fillSize_) : 0;
    if (got < 0) got = 0;  // a read error counts as the end
    readEnd_ = static_cast<std::uint16_t>(got);
    devicePos_ += got;
    return got == 0 ? -1 : 0;
}

std::int16_t DeviceStream::flush(const std::uint8_t* buffer) {
    std::int32_t n = writeCount_;
    // Cleared before any step can fail, so the bytes of a failed flush are not tried again.
    writeCount_ = 0;
    if (!deviceOpen()) return -1;
    if (bufferPos_ != devicePos_) {
        if (deviceSeek(bufferPos_, 0) < 0) return -1;
        devicePos_ = bufferPos_;
    }
    std::int32_t done = n > 0 ? deviceWrite(buffer, n) : 0;
    if (done < 0) done = 0;
    // The position moves by what reached the device, so a later write cannot leave a hole.
    bufferPos_ += done;
    devicePos_ = bufferPos_;
    return done == n ? 0 : -1;
}

std::int32_t DeviceStream::seek(std::int32_t offset, std::int16_t whence) {
    if (flushIfDirty() < 0) return -1;
    // A drained buffer is not reused: after a direct read in readBytes() the bytes went to the
    // caller and buffer_ does not hold them.
    if (readPos_ != readEnd_ && whence != 2) {
        std::int64_t t = whence == 0 ? std::int64_t{offset} - bufferPos_ : std::int64_t{readPos_} + offset;
        if (t >= 0 && t < readEnd_) {
            readPos_ = static_cast<std::uint16_t>(t);
            return bufferPos_ + static_cast<std::int32_t>(t);
        }
    }
    std::int64_t target = offset;
    std::int16_t how = whence == 2 ? 2 : 0;
    // The caller's position is bufferPos_ + readPos_, while the device may stand further on. With
    // 8192 and 100, a relative seek by 5000 goes to 13292.
    if (whence == 1) target = std::int64_t{offset} + bufferPos_ + readPos_;
    readPos_ = 0;
    readEnd_ = 0;
    if (!deviceOpen() || (how == 0 && (target < 0 || target > INT32_MAX))) {
        // The read-ahead is already dropped, so the stream now stands at the device position, not
        // where the caller was.
        bufferPos_ = devicePos_;
        return -1;
    }
    std::int32_t pos = deviceSeek(static_cast<std::int32_t>(target), how);
    if (pos < 0) {
        bufferPos_ = devicePos_;
        return -1;
    }
    bufferPos_ = devicePos_ = pos;
    return bufferPos_;
}

FileStream::FileStream(const char* path, std::uint16_t flags, std::int16_t* status) {
    if (path) {
        std::string p = plat::toLinuxPath(path);
        fd_ = ::open(p.c_str(), posixOpenFlags(flags), 0666);
    }
    if (status) *status = fd_ < 0 ? -1 : 0;
}

FileStream::~FileStream() {
    // Subclasses that close or hand over the descriptor themselves set fd_ to -1 first, which
    // keeps it from being flushed or closed again here.
    if (fd_ >= 0) {
        flushIfDirty();
        ::close(fd_);
    }
}

std::int32_t FileStream::deviceRead(std::uint8_t* buffer, std::int32_t n) {
    std::int32_t got = 0;
    while (got < n) {
        ssize_t r = ::read(fd_, buffer + got, static_cast<std::size_t>(n - got));
        if (r < 0 && errno == EINTR) continue;
        // The end or an error stops the loop, and what arrived before it is still returned.
        if (r <= 0) break;
        got += static_cast<std::int32_t>(r);
    }
    return got;
}

std::int32_t FileStream::deviceWrite(const std::uint8_t* buffer, std::int32_t n) {
    std::int32_t done = 0;
    while (done < n) {
        ssize_t w = ::write(fd_, buffer + done, static_cast<std::size_t>(n - done));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) break;
        done += static_cast<std::int32_t>(w);
    }
    return done;
}

std::int32_t FileStream::deviceSeek(std::int32_t offset, std::int16_t whence) {
    off_t pos = ::lseek(fd_, static_cast<off_t>(offset), whence == 2 ? SEEK_END : SEEK_SET);
    if (pos < 0 || pos > INT32_MAX) return -1;
    return static_cast<std::int32_t>(pos);
}

}  // namespace grx
