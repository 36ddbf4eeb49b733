// A file stream over an anonymous in-memory file, for codec tests, fuzz targets and benchmarks:
// the same buffer and seek behaviour as a stream on a path, without touching the disk. Writes
// can be cut short to reach write-failure paths.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "source/grx/streams/rwstream.h"

namespace testsupport {

class MemoryStream : public grx::FileStream {
public:
    MemoryStream() : FileStream(::memfd_create("ombrel-stream", MFD_CLOEXEC)) {}
    explicit MemoryStream(const std::vector<std::uint8_t>& bytes) : MemoryStream() {
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t w = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
            if (w <= 0) break;
            done += static_cast<std::size_t>(w);
        }
    }

    std::int16_t flush(const std::uint8_t* buffer) override {
        if (writeCount_ <= writeRoom) {
            writeRoom -= writeCount_;
            return FileStream::flush(buffer);
        }
        writeCount_ = static_cast<std::uint16_t>(writeRoom);
        writeRoom = 0;
        FileStream::flush(buffer);
        return -1;
    }

    // Everything in the file, with pending writes flushed.
    std::vector<std::uint8_t> bytes() {
        flushIfDirty();
        std::vector<std::uint8_t> out(static_cast<std::size_t>(std::max<off_t>(::lseek(fd_, 0, SEEK_END), 0)));
        ::lseek(fd_, devicePos_, SEEK_SET);
        std::size_t done = 0;
        while (done < out.size()) {
            ssize_t r = ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(done));
            if (r <= 0) break;
            done += static_cast<std::size_t>(r);
        }
        out.resize(done);
        return out;
    }

    std::size_t writeRoom = std::numeric_limits<std::size_t>::max();  // bytes writes may still store
};

}  // namespace testsupport
