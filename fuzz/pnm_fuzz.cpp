// Feeds arbitrary bytes to the PBM/PGM/PPM accessor: the text header with its comments, plain and
// raw rows, and the rewrite of what was read.
#include "fuzz/file_format_fuzz.h"
#include "source/grx/formats/pbm/pbm_accessor.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzfile::run(grx::openPbm, "pnm_fuzz", data, size);
    return 0;
}
