#include "source/grx/codecs/compressor.h"

#include <memory>

#include "platform/kernel/memory.h"

namespace grx {

Status Compressor::restartDecode(std::int32_t offset) {
    if (stream_->seek(offset, 0) == -1) return -1;
    return startDecode();
}

Status Compressor::startEncode() {
    rawBytes_ = 0;
    codedBytes_ = 0;
    return 0;
}

Status Compressor::startEncodeEx(std::int16_t parameter) {
    rawBytes_ = 0;
    codedBytes_ = 0;
    return parameter ? 1 : 0;
}

std::int16_t Compressor::skipRows(std::int32_t units, std::int32_t unitBytes) {
    // A codec that has failed cannot move forward: the rows after the skip would be wrong.
    if (failed_) return -1;
    if (unitBytes <= 0) return doneValue();
    std::unique_ptr<std::uint8_t, plat::GlobalDeleter> scratch(
        static_cast<std::uint8_t*>(plat::GlobalAlloc(static_cast<std::size_t>(unitBytes))));
    if (!scratch) return -1;
    // A unit that cannot be decoded in full is a failure the caller must see, so that it never
    // delivers the wrong rows after a skip.
    for (; units > 0; --units) {
        if (startDecode() != 0) return -1;
        if (decode(scratch.get(), unitBytes) != unitBytes) return -1;
    }
    return doneValue();
}

std::uint16_t Compressor::getByteCounts(std::int32_t* coded, std::int32_t* raw) {
    if (coded) *coded = codedBytes_;
    if (raw) *raw = rawBytes_;
    return static_cast<std::uint16_t>(rawBytes_ & 0xFFFF);
}

}  // namespace grx
