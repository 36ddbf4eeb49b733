/*
 * Hands out the rest of a decoder's current run, filling repeats from memory and reading literals
 * from the stream.
 */
#include "source/grx/codecs/runcarry.h"

#include <algorithm>
#include <cstring>

namespace grx {

std::int32_t PendingRun::drain(RWStream* stream, std::uint8_t* out, std::int32_t want) {
    std::int32_t done = 0;
    if (repeat > 0 && want > 0) {
        // With repeat 10 and want 4, four bytes are written and six wait for the next call.
        std::int32_t n = std::min(repeat, want);
        std::memset(out, value, static_cast<std::size_t>(n));
        repeat -= n;
        done = n;
    }
    while (literal > 0 && done < want) {
        auto n = static_cast<std::uint16_t>(std::min({literal, want - done, std::int32_t{0xFFFF}}));
        if (stream->readBytes(out + done, n) != n) {
            clear();
            return -1;
        }
        literal -= n;
        done += n;
    }
    return done;
}

Status RunLengthCompressor::restartDecode(std::int32_t offset) {
    pending_.clear();
    return Compressor::restartDecode(offset);
}

}  // namespace grx
