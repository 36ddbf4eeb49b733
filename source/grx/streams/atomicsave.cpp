#include "source/grx/streams/atomicsave.h"

#include "platform/kernel/settings.h"

namespace grx {

AtomicFileStream::AtomicFileStream(const char* path, std::int16_t* status, const char* prefix) : FileStream(-1) {
    if (path) fd_ = save_.begin(plat::toLinuxPath(path), prefix ? prefix : "");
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
