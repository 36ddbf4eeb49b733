// Buffered byte streams under every formatted-file accessor and its codecs.
//
// The base holds one 4096-byte buffer that serves one direction at a time; callers switch between
// reading and writing only through seek(), which writes out pending bytes and drops read-ahead.
// getByte() and putByte() touch a virtual operation only when the buffer runs empty or full.
// Requests of 4096 bytes or more beyond what is buffered bypass the buffer.
#pragma once

#include <cstdint>
#include <cstring>

namespace grx {

inline constexpr std::uint16_t RWSTREAM_BUFFER_SIZE = 4096;

// Open flags. The values are the toolkit's own; posixOpenFlags() maps them to O_* explicitly.
enum StreamFlags : std::uint16_t {
    STREAM_READ = 0x0001,
    STREAM_WRITE = 0x0002,
    STREAM_READWRITE = 0x0004,
    STREAM_CREATE = 0x0100,
    STREAM_TRUNCATE = 0x0200,
    STREAM_EXCLUSIVE = 0x0400,
    STREAM_RAW = 0x8000,
};

int posixOpenFlags(std::uint16_t streamFlags);

// A caller's memory that the base fill copies from.
struct StreamMemory {
    const std::uint8_t* data;
    std::int32_t size;
    std::int32_t offset;
};

class RWStream {
public:
    RWStream() = default;
    RWStream(const RWStream&) = delete;
    RWStream& operator=(const RWStream&) = delete;

    // Reads the next fillSize_ bytes into buffer (the stream's own, or a caller's for a direct
    // read); sets readPos_ 0 and readEnd_ to the count. 0, or negative at the end or on failure.
    virtual std::int16_t fill(std::uint8_t* buffer);
    // Writes writeCount_ bytes from buffer at the logical position and sets writeCount_ 0.
    virtual std::int16_t flush(const std::uint8_t* buffer);
    virtual ~RWStream() = default;
    // Writes out buffered bytes, if any. 0, or negative when the write failed.
    virtual std::int16_t flushIfDirty();
    // whence: 0 start, 1 current, 2 end. The new position, or -1.
    virtual std::int32_t seek(std::int32_t offset, std::int16_t whence);

    StreamMemory* setMemory(StreamMemory* block) { return memoryBlock_ = block; }

    // The next byte as 0..255, or -1 when a needed fill fails.
    int getByte() {
        if (readPos_ == readEnd_) {
            if (fill(buffer_) < 0 || readPos_ == readEnd_) return -1;
        }
        return buffer_[readPos_++];
    }
    // 0, or -1 when the flush of a full buffer fails.
    int putByte(std::uint8_t byte) {
        buffer_[writeCount_++] = byte;
        if (writeCount_ == RWSTREAM_BUFFER_SIZE && flush(buffer_) < 0) return -1;
        return 0;
    }
    // Bytes delivered.
    std::uint16_t readBytes(void* destination, std::uint16_t count);
    // Bytes accepted.
    std::uint16_t writeBytes(const void* source, std::uint16_t count);

protected:
    StreamMemory* memoryBlock_ = nullptr;
    std::uint8_t buffer_[RWSTREAM_BUFFER_SIZE];
    std::uint16_t readPos_ = RWSTREAM_BUFFER_SIZE;
    std::uint16_t readEnd_ = RWSTREAM_BUFFER_SIZE;
    std::uint16_t fillSize_ = RWSTREAM_BUFFER_SIZE;
    std::uint16_t writeCount_ = 0;
};

// The buffer, position and seek logic of the streams on a device: a path, an open local file or
// a KRV object. Subclasses supply only the three device steps.
class DeviceStream : public RWStream {
public:
    std::int16_t fill(std::uint8_t* buffer) override;
    std::int16_t flush(const std::uint8_t* buffer) override;
    // A target inside the buffered read data is served from the buffer; a relative seek goes to
    // the device as one from the start; a seek from the end always goes to the device.
    std::int32_t seek(std::int32_t offset, std::int16_t whence) override;

protected:
    // Reads up to n bytes at the device position: the count, 0 at the end or on an error.
    virtual std::int32_t deviceRead(std::uint8_t* buffer, std::int32_t n) = 0;
    // Writes n bytes at the device position: the count written, -1 on an error.
    virtual std::int32_t deviceWrite(const std::uint8_t* buffer, std::int32_t n) = 0;
    // Moves the device position (whence 0 start, 2 end): the new position, or -1.
    virtual std::int32_t deviceSeek(std::int32_t offset, std::int16_t whence) = 0;
    virtual bool deviceOpen() const = 0;

    std::int32_t bufferPos_ = 0;  // device position of the buffer's first byte
    std::int32_t devicePos_ = 0;  // where the device position stands
};

// A stream on a path.
class FileStream : public DeviceStream {
public:
    // Opens path with the flags and permission 0666 (less the umask); *status becomes -1 when the
    // open failed, else 0. The object exists either way.
    FileStream(const char* path, std::uint16_t flags, std::int16_t* status);
    ~FileStream() override;

    int fd() const { return fd_; }

protected:
    // For subclasses that open the file themselves.
    explicit FileStream(int fd) : fd_(fd) {}

    std::int32_t deviceRead(std::uint8_t* buffer, std::int32_t n) override;
    std::int32_t deviceWrite(const std::uint8_t* buffer, std::int32_t n) override;
    std::int32_t deviceSeek(std::int32_t offset, std::int16_t whence) override;
    bool deviceOpen() const override { return fd_ >= 0; }

    int fd_ = -1;
};

}  // namespace grx
