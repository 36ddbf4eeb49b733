/*
 * Expands and writes PCX runs. decode() stores plain bytes itself and passes counted runs through
 * pending_, which keeps whatever the request cannot hold. encode() holds one open run in value and
 * length and writes it when the value changes, at a row boundary, at 63 bytes or at the end of the
 * buffer.
 */
#include "source/grx/codecs/pcxrle.h"

namespace grx {

std::int32_t PcxCompressor::decode(std::uint8_t* buffer, std::int32_t count) {
    if (failed_ || count <= 0) return 0;
    // This decoder only ever sets a repeat, never a literal, so the drain cannot answer -1 here.
    std::int32_t done = pending_.drain(stream_, buffer, count);
    while (done < count) {
        int b = stream_->getByte();
        if (b < 0) return -1;
        if (b < 0xC0) {
            buffer[done++] = static_cast<std::uint8_t>(b);
            continue;
        }
        int v = stream_->getByte();
        if (v < 0) return -1;
        // 0xC5 gives five repeats; a count of 0 delivers nothing and the loop reads on.
        pending_.repeat = b & 0x3F;
        pending_.value = static_cast<std::uint8_t>(v);
        done += pending_.drain(stream_, buffer + done, count - done);
    }
    decodedBytes_ += count;
    return count;
}

std::int32_t PcxCompressor::encode(const std::uint8_t* buffer, std::int32_t count) {
    if (lineLength_ <= 0) return -1;
    if (failed_ || count <= 0) return 0;
    bool ok = true;
    auto writeRun = [&](std::uint8_t value, std::int32_t length) {
        // A lone byte of 0xC0 or more would read back as a count, so it goes out as 0xC1 and the
        // value.
        if (length == 1 && value < 0xC0) {
            ok = ok && stream_->putByte(value) == 0;
            codedBytes_ += 1;
        } else {
            ok = ok && stream_->putByte(static_cast<std::uint8_t>(0xC0 | length)) == 0 &&
                 stream_->putByte(value) == 0;
            codedBytes_ += 2;
        }
    };
    std::uint8_t value = buffer[0];
    std::int32_t length = 1;
    for (std::int32_t i = 1; i < count && ok; ++i) {
        if (buffer[i] == value) {
            // i counts from the start of buffer, so the buffer has to begin at a row start.
            if (i % lineLength_ == 0 && length) {  // after a full run of 63 nothing is pending
                writeRun(value, length);
                length = 0;
            }
            if (++length == 63) {
                writeRun(value, length);
                length = 0;
            }
        } else {
            if (length) writeRun(value, length);
            value = buffer[i];
            length = 1;
        }
    }
    if (length && ok) writeRun(value, length);
    if (!ok) return -1;
    rawBytes_ += count;
    return count;
}

}  // namespace grx
