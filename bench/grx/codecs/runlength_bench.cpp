// Decoding speed of the run-length codecs on a scanned-page-like strip, row by row as the TIFF
// reader asks for it. Each run checks that the rows came back whole.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "source/grx/codecs/packbits.h"
#include "source/grx/codecs/pcxrle.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::int32_t kRow = 1728, kRows = 512;

// Mostly white with short black runs, as a 200 dpi page at one byte a pixel.
Bytes page() {
    std::mt19937 rng(7);
    Bytes b;
    while (b.size() < static_cast<std::size_t>(kRow) * kRows) {
        b.insert(b.end(), 20 + rng() % 200, 0xFF);
        b.insert(b.end(), 1 + rng() % 6, static_cast<std::uint8_t>(rng() % 64));
    }
    b.resize(static_cast<std::size_t>(kRow) * kRows);
    return b;
}

class Sink : public grx::RWStream {
public:
    std::int16_t flush(const std::uint8_t* buffer) override {
        out.insert(out.end(), buffer, buffer + writeCount_);
        writeCount_ = 0;
        return 0;
    }
    Bytes out;
};

class Source : public grx::RWStream {
public:
    explicit Source(const Bytes& b) : memory_{b.data(), static_cast<std::int32_t>(b.size()), 0} { setMemory(&memory_); }

private:
    grx::StreamMemory memory_;
};

template <class Codec, class... A>
void decodeRows(benchmark::State& state, A... args) {
    Bytes pixels = page();
    Sink sink;
    {
        Codec enc(&sink, args...);
        for (std::int32_t r = 0; r < kRows; ++r) enc.encode(pixels.data() + r * kRow, kRow);
        sink.flushIfDirty();
    }
    Bytes row(kRow);
    for (auto _ : state) {
        Source in(sink.out);
        Codec dec(&in, args...);
        std::int64_t total = 0;
        for (std::int32_t r = 0; r < kRows; ++r) total += dec.decode(row.data(), kRow);
        if (total != std::int64_t{kRow} * kRows) state.SkipWithError("short decode");
        benchmark::DoNotOptimize(row.data());
    }
    state.SetBytesProcessed(state.iterations() * kRow * kRows);
}

void PackBitsDecode(benchmark::State& state) { decodeRows<grx::PackBitsCompressor>(state, nullptr); }
void PcxDecode(benchmark::State& state) {
    static const std::int16_t line = kRow;
    decodeRows<grx::PcxCompressor>(state, &line);
}

BENCHMARK(PackBitsDecode);
BENCHMARK(PcxDecode);

}  // namespace
