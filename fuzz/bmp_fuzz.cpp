// Feeds arbitrary bytes to the BMP accessor: headers, palettes, uncompressed and run-length
// coded rows, and the rewrite of what was read.
#include "fuzz/file_format_fuzz.h"
#include "source/grx/formats/bmp/bmp_accessor.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzfile::run(grx::openBmp, "bmp_fuzz", data, size);
    return 0;
}
