// Feeds arbitrary files to the GIF accessor: header, extensions, image descriptor, the LZW data
// through its sub-blocks, rects of rows in a fuzzed order.
#include "fuzz/streamformat_fuzz.h"
#include "source/grx/formats/gif/gif_accessor.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20)) return 0;
    streamfuzz::run(grx::openGif, ".gif", data, size);
    return 0;
}
