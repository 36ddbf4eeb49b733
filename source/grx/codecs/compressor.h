// The codec interface. A Compressor turns the compressed bytes of one image stream into rows of
// pixel bytes (decoding) or rows into compressed bytes (encoding); one object does one of the two.
// It reads and writes only through its stream (getByte, readBytes, putByte, writeBytes, seek,
// flushIfDirty), which its creator owns and positions, and never sees a file directory.
//
// decode() and encode() take and answer 32-bit byte counts (-1 for failure); counts are never cut
// to 16 bits, so a strip that decodes to more than 64 KB is handled in one call.
#pragma once

#include <cstdint>

#include "source/grx/frame/status.h"
#include "source/grx/streams/rwstream.h"

namespace grx {

class Compressor {
public:
    explicit Compressor(RWStream* stream) : stream_(stream) {}
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;

    virtual ~Compressor() = default;                                          // 0
    virtual Status startDecode() { return 0; }                                // 1
    virtual Status startDecodeEx(std::int16_t parameter) { return parameter ? 1 : 0; } // 2
    // Seeks the stream to offset from the start; -1 when the seek fails, else startDecode().
    virtual Status restartDecode(std::int32_t offset);                        // 3
    virtual std::int32_t decode(std::uint8_t* buffer, std::int32_t count) = 0; // 4
    virtual Status startEncode();                                             // 5
    virtual Status startEncodeEx(std::int16_t parameter);                     // 6
    virtual std::int32_t encode(const std::uint8_t* buffer, std::int32_t count) = 0; // 7
    virtual Status endEncode() { return stream_->flushIfDirty(); }            // 8
    virtual Status endDecode() { return 0; }                                  // 9
    // Decodes and drops units rows of unitBytes each. Answers -1 when the codec has failed
    // before, when the scratch buffer cannot be had or when a unit could not be decoded in full;
    // else the low 15 bits of the decoded count, so that success is never negative.
    virtual std::int16_t skipRows(std::int32_t units, std::int32_t unitBytes); // 10
    // Writes the coded and raw counts; answers the low 16 bits of the raw count.
    virtual std::uint16_t getByteCounts(std::int32_t* coded, std::int32_t* raw); // 11

    RWStream* stream() const { return stream_; }
    bool failed() const { return failed_ != 0; }
    std::int32_t decodedBytes() const { return decodedBytes_; }

    // Codecs are made with globalNew and destroyed with globalDelete (frame/globalnew.h), so
    // that every allocation can be made to fail in tests.

protected:
    std::int16_t doneValue() const { return static_cast<std::int16_t>(decodedBytes_ & 0x7FFF); }

    std::int32_t decodedBytes_ = 0;
    std::int16_t failed_ = 0;
    std::int32_t rawBytes_ = 0;
    std::int32_t codedBytes_ = 0;
    RWStream* stream_;
};

}  // namespace grx
