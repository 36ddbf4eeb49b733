/*
 * Packs bytes into runs headed by a signed control byte and unpacks them again. decode() only
 * turns control bytes into a pending run and leaves the delivery to drain(), so what a request
 * cannot hold waits for the next call. encode() gathers unrepeated bytes in an open literal, which
 * it closes before a repeat, at 128 bytes and at the end of the buffer.
 */
#include "source/grx/codecs/packbits.h"

namespace grx {

std::int32_t PackBitsCompressor::decode(std::uint8_t* buffer, std::int32_t count) {
    if (failed_ || count <= 0) return 0;
    std::int32_t done = 0;
    for (;;) {
        // Draining comes first so that the rest of an earlier run goes out before a new control
        // byte is read.
        std::int32_t n = pending_.drain(stream_, buffer + done, count - done);
        if (n < 0) return -1;
        done += n;
        if (done == count) break;
        int c = stream_->getByte();
        if (c < 0) return -1;
        auto control = static_cast<std::int8_t>(c);
        if (control >= 0) {
            pending_.literal = control + 1;
        } else if (control != -128) {  // -128 is no operation
            int v = stream_->getByte();
            if (v < 0) return -1;
            pending_.repeat = 1 - control;
            pending_.value = static_cast<std::uint8_t>(v);
        }
    }
    decodedBytes_ += count;
    return count;
}

std::int32_t PackBitsCompressor::encode(const std::uint8_t* buffer, std::int32_t count) {
    if (failed_ || count <= 0) return 0;
    std::int32_t literalStart = 0, literalLength = 0;
    auto closeLiteral = [&]() {
        if (literalLength == 0) return true;
        auto n = static_cast<std::uint16_t>(literalLength);
        bool ok = stream_->putByte(static_cast<std::uint8_t>(literalLength - 1)) == 0 &&
                  stream_->writeBytes(buffer + literalStart, n) == n;
        codedBytes_ += 1 + literalLength;
        literalLength = 0;
        return ok;
    };
    for (std::int32_t i = 0; i < count;) {
        std::int32_t run = 1;
        while (i + run < count && run < 128 && buffer[i + run] == buffer[i]) ++run;
        if (run >= 2) {
            if (!closeLiteral()) return -1;
            // A run of 3 is written as -2, which decode() turns back into 1 + 2 = 3. The cap of
            // 128 keeps the lowest control at -127, clear of the no-operation value.
            if (stream_->putByte(static_cast<std::uint8_t>(1 - run)) != 0 ||
                stream_->putByte(buffer[i]) != 0)
                return -1;
            codedBytes_ += 2;
            i += run;
        } else {
            if (literalLength == 128 && !closeLiteral()) return -1;
            if (literalLength == 0) literalStart = i;
            ++literalLength;
            ++i;
        }
    }
    if (!closeLiteral()) return -1;
    rawBytes_ += count;
    return count;
}

}  // namespace grx
