/*
 * Carries a buffered stream's reads, writes and seeks to a KRV server object through library calls
 * bound at run time. The constructor loads the library, binds the calls and opens, creates or
 * rewinds the object; the base class then fills and flushes its buffer through the device methods.
 * Statuses go into the caller's record, which therefore has to outlive the stream. The destructor
 * flushes, then settles the final status, and frees the library last because the flush still calls
 * into it.
 */
#include "source/grx/streams/objectstream.h"

#include <algorithm>

#include "platform/kernel/module.h"

namespace grx {

namespace {
template <class F>
bool bind(std::uint16_t module, std::uint16_t ordinal, F*& fn) {
    fn = reinterpret_cast<F*>(plat::GetProcAddressByOrdinal(module, ordinal));
    return fn != nullptr;
}
}  // namespace

ObjectStream::ObjectStream(const ImageNameDescriptor* descriptor, std::uint16_t flags,
                           std::int16_t* status) {
    // A relative seek adds readPos_, so the base's starting value of 4096 would shift one made
    // before the first read.
    readPos_ = readEnd_ = 0;
    if (descriptor) record_ = static_cast<KrvObjectRecord*>(descriptor->record);
    openResult_ = openKrvObject(flags);
    if (status) *status = openResult_ == -1 ? -1 : 0;
}

ObjectStream::~ObjectStream() {
    if (openResult_ != -1) {
        // A failed write keeps its status for the caller; only a clean end clears it.
        flushIfDirty();
        record_->lastStatus = writeFailure_;
    }
    if (module_ >= 32) plat::FreeLibrary(module_);
}

bool ObjectStream::bindCalls() {
    module_ = plat::LoadLibrary("KRVAPI_W.DLL");
    // Results below 32 are errors, not handles. When an entry point is missing instead, the
    // library stays loaded until the destructor frees it.
    if (module_ < 32) return false;
    return bind(module_, KRV_ORDINAL_OPEN, calls_.open) && bind(module_, KRV_ORDINAL_READ, calls_.read) &&
           bind(module_, KRV_ORDINAL_SEEK, calls_.seek) && bind(module_, KRV_ORDINAL_CREATE, calls_.create) &&
           bind(module_, KRV_ORDINAL_WRITE, calls_.write);
}

std::int16_t ObjectStream::openKrvObject(std::uint16_t flags) {
    if (!record_ || !bindCalls()) return -1;
    KrvObjectRecord& r = *record_;
    if (r.hObject) {
        std::int32_t pos = 0;
        r.lastStatus = calls_.seek(r.hObject, 0, 0, &pos);
        return r.lastStatus == 0 ? 1 : -1;
    }
    // The caller's texts are bounded by their fields, whatever the caller left in them.
    r.objectId[sizeof r.objectId - 1] = 0;
    r.password[sizeof r.password - 1] = 0;
    r.lastStatus = calls_.open(r.objectId, r.password, r.accessMode, r.priority, r.clientHandle, &r.hObject);
    // Any failed open leads here, not just a missing object, and the status of the create replaces
    // that of the open.
    if (r.lastStatus != 0 && (flags & STREAM_CREATE))
        r.lastStatus = calls_.create(r.createParam, r.createOpenFlag, r.password, r.clientHandle,
                                     r.objectId, &r.hObject);
    // A create without its open flag leaves no cell to read or write through.
    return r.lastStatus == 0 && r.hObject ? 1 : -1;
}

std::int32_t ObjectStream::deviceRead(std::uint8_t* buffer, std::int32_t n) {
    std::int32_t got = 0;
    while (got < n) {
        // The library counts in 16 bits, so larger requests go in pieces: 70000 bytes as 65535 and
        // then 4465.
        std::uint16_t asked = static_cast<std::uint16_t>(std::min<std::int32_t>(n - got, 0xFFFF)), count = 0;
        record_->lastStatus = calls_.read(record_->hObject, buffer + got, asked, &count);
        if (record_->lastStatus != 0) break;  // what earlier pieces brought still counts
        got += std::min(count, asked);
        if (count < asked) break;  // the end of the object
    }
    return got;
}

std::int32_t ObjectStream::deviceWrite(const std::uint8_t* buffer, std::int32_t n) {
    std::int32_t done = 0;
    while (done < n) {
        std::uint16_t asked = static_cast<std::uint16_t>(std::min<std::int32_t>(n - done, 0xFFFF)), count = 0;
        record_->lastStatus = calls_.write(record_->hObject, buffer + done, asked, &count);
        count = std::min(count, asked);
        if (record_->lastStatus == 0 && count < asked) record_->lastStatus = KRV_SHORT_WRITE_STATUS;
        if (record_->lastStatus != 0) {
            if (!writeFailure_) writeFailure_ = record_->lastStatus;
            // A short write still counts what was taken: with 1000 asked and 600 accepted, flush()
            // advances by the 600 and reports failure.
            return record_->lastStatus == KRV_SHORT_WRITE_STATUS ? done + count : done;
        }
        done += count;
    }
    return done;
}

std::int32_t ObjectStream::deviceSeek(std::int32_t offset, std::int16_t whence) {
    // Starting at -1 makes a call that succeeds without storing a position count as failed.
    std::int32_t pos = -1;
    record_->lastStatus = calls_.seek(record_->hObject, offset, static_cast<std::uint8_t>(whence), &pos);
    return record_->lastStatus == 0 && pos >= 0 ? pos : -1;
}

}  // namespace grx
