// The unfinished run of a run-length decoder.
//
// A run may end beyond the bytes one decode call asks for: non-conformant writers let runs cross
// row ends, and a reader that decodes row by row then asks for less than the run holds. The part
// of the run not yet delivered is kept here and delivered first by the next call, so the rows
// after it stay right. Only a restart at a new stream offset drops it.
#pragma once

#include <cstdint>

#include "source/grx/codecs/compressor.h"
#include "source/grx/streams/rwstream.h"

namespace grx {

struct PendingRun {
    std::int32_t literal = 0;  // bytes still to be copied from the stream
    std::int32_t repeat = 0;   // times value is still to be written
    std::uint8_t value = 0;

    void clear() { literal = repeat = 0; }
    // Delivers up to want bytes of the pending run into out. The bytes delivered, or -1 when the
    // stream ends inside a literal.
    std::int32_t drain(RWStream* stream, std::uint8_t* out, std::int32_t want);
};

// The base of the run-length codecs: the unfinished run, dropped when decoding restarts.
class RunLengthCompressor : public Compressor {
public:
    using Compressor::Compressor;
    Status restartDecode(std::int32_t offset) override;

protected:
    PendingRun pending_;
};

}  // namespace grx
