// The one-dimensional CCITT decoder on arbitrary data: Modified Huffman and T.4 with EOLs.
#include "fuzz/ccitt_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::uint16_t modes[] = {grx::CCITT_MODE_1D};
    return ccittfuzz::run(data, size, modes, 1);
}
