// The two-dimensional CCITT decoder on arbitrary data: T.6 and T.4 two-dimensional coding.
#include "fuzz/ccitt_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::uint16_t modes[] = {grx::CCITT_MODE_T6, grx::CCITT_MODE_T4_2D};
    return ccittfuzz::run(data, size, modes, 2);
}
