// Feeds arbitrary bytes to the LZW decoder in both dialects, with and without the predictor, in
// pieces of varying size; then codes them and checks that they decode back unchanged.
//
// Input: byte 0 picks the mode, byte 1 the GIF code size, byte 2 the piece size, the rest is data.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "source/grx/codecs/lzw.h"
#include "source/grx/streams/rwstream.h"

namespace {

// Reads from the fuzzer's bytes; seeks within them.
class BytesStream : public grx::RWStream {
public:
    BytesStream(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::int16_t fill(std::uint8_t* buffer) override {
        readPos_ = 0;
        base_ = pos_;
        std::size_t n = pos_ < size_ ? std::min<std::size_t>(fillSize_, size_ - pos_) : 0;
        if (n) std::memcpy(buffer, data_ + pos_, n);
        readEnd_ = static_cast<std::uint16_t>(n);
        pos_ += n;
        return n ? 0 : -1;
    }
    std::int32_t seek(std::int32_t offset, std::int16_t whence) override {
        std::size_t here = readPos_ != readEnd_ ? base_ + readPos_ : pos_;
        long long target = (whence == 0 ? 0 : whence == 1 ? static_cast<long long>(here) : static_cast<long long>(size_)) + offset;
        if (target < 0) return -1;
        readPos_ = readEnd_ = 0;
        pos_ = base_ = static_cast<std::size_t>(target);
        return static_cast<std::int32_t>(target);
    }

private:
    const std::uint8_t* data_;
    std::size_t size_, pos_ = 0, base_ = 0;
};

// Collects what is written.
class SinkStream : public grx::RWStream {
public:
    std::int16_t flush(const std::uint8_t* buffer) override {
        bytes.insert(bytes.end(), buffer, buffer + writeCount_);
        writeCount_ = 0;
        return 0;
    }
    std::vector<std::uint8_t> bytes;
};

void decodeAll(grx::LzwCompressor& codec, bool gif, std::int32_t piece, std::vector<std::uint8_t>& out,
               std::size_t limit) {
    std::vector<std::uint8_t> buf(static_cast<std::size_t>(piece));
    int idle = 0;
    while (out.size() < limit && idle < 4) {
        std::int32_t n = codec.decode(buf.data(), piece);
        if (n < 0) return;
        out.insert(out.end(), buf.begin(), buf.begin() + n);
        idle = n == 0 ? idle + 1 : 0;  // sub-blocks too short to end a code are allowed, endless ones not
        if (n < piece && (!gif || codec.failed() || codec.startDecodeEx(0) != 0)) return;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const std::uint8_t mode = data[0];
    const std::uint16_t codeSize = static_cast<std::uint16_t>(1 + data[1] % 9);  // 9 is refused
    // Small pieces, and pieces large enough to be decoded straight into the caller's buffer.
    const std::int32_t piece = data[2] < 200 ? 1 + data[2] * 37 : 65536 + (data[2] - 200) * 4099;
    data += 3;
    size -= 3;

    const bool gif = mode & 1;
    const bool predictor = (mode & 2) && !gif;
    grx::LzwParams params{static_cast<std::uint16_t>(gif ? codeSize : 8), 8, 0, 0, 0, 0};
    if (predictor) {
        params.samples = static_cast<std::uint16_t>(1 + (mode >> 2) % 4);
        params.pixelsPerRow = static_cast<std::uint16_t>(1 + (mode >> 4));
    }

    // Decoding arbitrary data.
    {
        BytesStream in(data, size);
        grx::LzwCompressor codec(&in, &params);
        std::vector<std::uint8_t> out;
        if ((gif ? codec.startDecodeEx(0) : codec.startDecode()) == 0) {
            decodeAll(codec, gif, piece, out, 1u << 20);
            if (!gif && (mode & 0x80)) {
                codec.restartDecode(static_cast<std::int32_t>(size / 2));
                decodeAll(codec, false, piece, out, 1u << 21);
            }
        }
    }

    // Coding the data and decoding it again must give them back.
    if (gif && codeSize != 8) return 0;  // bytes above the clear code are refused; 9 is no code size
    SinkStream sink;
    grx::LzwCompressor enc(&sink, &params);
    std::size_t pos = 0;
    if (gif) {
        if (enc.startEncodeEx(254) != 0) abort();
        while (pos < size) {
            std::int32_t want = static_cast<std::int32_t>(std::min<std::size_t>(piece, size - pos));
            std::int32_t n = enc.encode(data + pos, want);
            if (n < 0) abort();
            pos += static_cast<std::size_t>(n);
            // A full sub-block: open the next one.
            if (n < want && enc.startEncodeEx(254) != 0) abort();
        }
    } else {
        if (enc.startEncode() != 0) abort();
        while (pos < size) {
            std::int32_t want = static_cast<std::int32_t>(std::min<std::size_t>(piece, size - pos));
            if (enc.encode(data + pos, want) != want) abort();
            pos += static_cast<std::size_t>(want);
        }
    }
    if (enc.endEncode() != 0) abort();
    std::int32_t coded = 0, raw = 0;
    enc.getByteCounts(&coded, &raw);
    if (static_cast<std::size_t>(raw) != size || static_cast<std::size_t>(coded) != sink.bytes.size()) abort();
    std::vector<std::uint8_t> encoded = sink.bytes;
    if (gif) {
        std::size_t r = static_cast<std::size_t>(coded - 1) % 255;
        if (r) encoded[encoded.size() - r] = static_cast<std::uint8_t>(r - 1);
        encoded.push_back(0);
        encoded.erase(encoded.begin());  // the code size byte
    }
    BytesStream in(encoded.data(), encoded.size());
    grx::LzwCompressor dec(&in, &params);
    std::vector<std::uint8_t> back;
    if ((gif ? dec.startDecodeEx(0) : dec.startDecode()) != 0) abort();
    decodeAll(dec, gif, piece, back, size + 1);
    if (back.size() != size || (size && std::memcmp(back.data(), data, size) != 0)) abort();
    return 0;
}
