/*
 * Moves each request between the caller's buffer and the stream in bounded pieces, and adds to the
 * byte counters only once the whole request has gone through.
 */
#include "source/grx/codecs/nocompressor.h"

#include <algorithm>

namespace grx {

namespace {
// The stream moves at most 65535 bytes a call; larger requests go in pieces.
constexpr std::int32_t kPiece = 0xFFFF;
}  // namespace

std::int32_t NoCompressor::decode(std::uint8_t* buffer, std::int32_t count) {
    if (failed_ || count <= 0) return 0;
    for (std::int32_t done = 0; done < count;) {
        // A count of 70000 goes as 65535 and then 4465, so the cast to 16 bits loses nothing.
        auto n = static_cast<std::uint16_t>(std::min(count - done, kPiece));
        if (stream_->readBytes(buffer + done, n) != n) {
            // Pieces read before the short one stay in buffer, though the answer is 0.
            failed_ = 1;
            return 0;
        }
        done += n;
    }
    decodedBytes_ += count;
    return count;
}

std::int32_t NoCompressor::encode(const std::uint8_t* buffer, std::int32_t count) {
    if (failed_ || count <= 0) return 0;
    for (std::int32_t done = 0; done < count;) {
        auto n = static_cast<std::uint16_t>(std::min(count - done, kPiece));
        if (stream_->writeBytes(buffer + done, n) != n) {
            failed_ = 1;
            return 0;
        }
        done += n;
    }
    rawBytes_ += count;
    codedBytes_ += count;
    return count;
}

}  // namespace grx
