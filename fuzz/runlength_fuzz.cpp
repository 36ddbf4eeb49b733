// The run-length decoders on arbitrary bytes: PackBits and PCX, asked for rows of a size taken
// from the input, so that runs are cut at every kind of call boundary. Nothing may be written
// outside the row, and a decode answers its count or -1.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "source/grx/codecs/packbits.h"
#include "source/grx/codecs/pcxrle.h"

namespace {

class Input : public grx::RWStream {
public:
    Input(const std::uint8_t* data, std::size_t size)
        : memory_{data, static_cast<std::int32_t>(size), 0} { setMemory(&memory_); }

private:
    grx::StreamMemory memory_;
};

template <class Codec>
void decodeAll(Codec& codec, std::int32_t rowBytes) {
    std::vector<std::uint8_t> row(static_cast<std::size_t>(rowBytes));
    for (int i = 0; i < 1000; ++i) {
        std::int32_t got = codec.decode(row.data(), rowBytes);
        if (got != rowBytes && got != -1) std::abort();
        if (got == -1) break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    std::int32_t rowBytes = 1 + (data[0] | (data[1] << 8)) % 700;
    {
        Input in(data + 2, size - 2);
        grx::PackBitsCompressor codec(&in);
        decodeAll(codec, rowBytes);
    }
    {
        Input in(data + 2, size - 2);
        grx::PcxCompressor codec(&in, nullptr);
        decodeAll(codec, rowBytes);
    }
    return 0;
}
