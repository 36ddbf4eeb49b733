// Feeds arbitrary files to the PCX accessor: header, plane and depth mixes, palettes, run-length
// or plain scan lines, rects of rows in a fuzzed order.
#include "fuzz/streamformat_fuzz.h"
#include "source/grx/formats/pcx/pcx_accessor.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20)) return 0;
    streamfuzz::run(grx::openPcx, ".pcx", data, size);
    return 0;
}
