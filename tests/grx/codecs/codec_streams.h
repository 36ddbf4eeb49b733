// Streams for the codec tests: one that reads from a byte string, one that collects what is
// written and can be told to fail.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "source/grx/streams/rwstream.h"

namespace codectest {

using Bytes = std::vector<std::uint8_t>;

class InputStream : public grx::RWStream {
public:
    explicit InputStream(const Bytes& bytes) : bytes_(bytes), memory_{bytes_.data(), static_cast<std::int32_t>(bytes_.size()), 0} {
        setMemory(&memory_);
    }
    // Bytes handed out so far (not counting what still sits in the buffer).
    std::int32_t consumed() const { return memory_.offset - (readEnd_ - readPos_); }
    std::int32_t seek(std::int32_t offset, std::int16_t whence) override {
        if (whence != 0 || offset < 0 || offset > memory_.size) return -1;
        memory_.offset = offset;
        readPos_ = readEnd_ = 0;
        return offset;
    }

private:
    Bytes bytes_;
    grx::StreamMemory memory_;
};

class OutputStream : public grx::RWStream {
public:
    std::int16_t flush(const std::uint8_t* buffer) override {
        std::uint16_t n = writeCount_;
        writeCount_ = 0;
        if (failAfter_ >= 0 && static_cast<std::int64_t>(out.size()) + n > failAfter_) return -1;
        out.insert(out.end(), buffer, buffer + n);
        return 0;
    }
    // Everything written, with the buffer flushed.
    const Bytes& bytes() {
        flushIfDirty();
        return out;
    }
    void failAfter(std::int64_t bytes) { failAfter_ = bytes; }
    Bytes out;

private:
    std::int64_t failAfter_ = -1;
};

// Rows with runs and literals mixed, as scanned pages and palette images have them.
inline Bytes randomRows(std::uint32_t seed, std::size_t size) {
    std::mt19937 rng(seed);
    Bytes b;
    while (b.size() < size) {
        std::uint8_t v = static_cast<std::uint8_t>(rng());
        std::size_t len = rng() % 3 == 0 ? 1 + rng() % 300 : 1;
        if (rng() % 4 == 0) v = static_cast<std::uint8_t>(0xC0 | (v & 0x3F));  // PCX's flag values
        b.insert(b.end(), std::min(len, size - b.size()), v);
    }
    return b;
}

// Bytes with hardly a run: they do not compress, so a stream fills quickly.
inline Bytes noise(std::uint32_t seed, std::size_t size) {
    std::mt19937 rng(seed);
    Bytes b(size);
    for (auto& x : b) x = static_cast<std::uint8_t>(rng());
    return b;
}

}  // namespace codectest
