// A stream on a KRV server object named by a KrvObjectRecord, through the five object calls of
// the KRV client library (loaded as KRVAPI_W.DLL, entry points bound by ordinal).
//
// The open step opens the object, or, when that fails and the flags allow creating, creates it.
// A record whose object is already open (hObject set) makes no open call; the stream then seeks
// the object to 0, so that reading starts at position 0 and the client's own idea of the position
// agrees with the stream's. Every KRV call leaves its status in the record's lastStatus.
//
// The stream never closes the object: the caller does, with KrvCloseObject. When the stream is
// destroyed, lastStatus is reset to 0 only when every write, the final one of buffered bytes
// included, succeeded; else it holds the status of the first failed write, so the caller can tell
// that the object is incomplete.
#pragma once

#include "source/grx/streams/imagename.h"
#include "source/grx/streams/rwstream.h"

namespace grx {

// The KRV client's object calls, as the stream binds them.
struct KrvObjectCalls {
    decltype(&::KrvOpenObject) open;
    decltype(&::KrvReadObject) read;
    decltype(&::KrvSeekObject) seek;
    decltype(&::KrvCreateObject) create;
    decltype(&::KrvWriteObject) write;
};

// The ordinals by which the stream binds them.
inline constexpr std::uint16_t KRV_ORDINAL_OPEN = 5;
inline constexpr std::uint16_t KRV_ORDINAL_READ = 8;
inline constexpr std::uint16_t KRV_ORDINAL_SEEK = 10;
inline constexpr std::uint16_t KRV_ORDINAL_CREATE = 11;
inline constexpr std::uint16_t KRV_ORDINAL_WRITE = 12;

// The status the stream leaves in lastStatus when the server accepted fewer bytes than were
// written without reporting a failure.
inline constexpr std::uint16_t KRV_SHORT_WRITE_STATUS = KRV_DISK_FULL;

class ObjectStream : public DeviceStream {
public:
    // *status becomes -1 when the open step failed, else 0.
    ObjectStream(const ImageNameDescriptor* descriptor, std::uint16_t flags, std::int16_t* status);
    ~ObjectStream() override;

    KrvObjectRecord* record() const { return record_; }

protected:
    std::int32_t deviceRead(std::uint8_t* buffer, std::int32_t n) override;
    std::int32_t deviceWrite(const std::uint8_t* buffer, std::int32_t n) override;
    std::int32_t deviceSeek(std::int32_t offset, std::int16_t whence) override;
    bool deviceOpen() const override { return openResult_ == 1; }

private:
    bool bindCalls();
    // 1 when the object is open, -1 when not.
    std::int16_t openKrvObject(std::uint16_t flags);

    KrvObjectRecord* record_ = nullptr;
    std::int16_t openResult_ = -1;
    std::uint16_t module_ = 0;
    std::uint16_t writeFailure_ = 0;  // the status of the first write that failed
    KrvObjectCalls calls_{};
};

}  // namespace grx
