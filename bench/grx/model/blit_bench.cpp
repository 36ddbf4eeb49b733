// Throughput of the row blits: byte-aligned copies (the byte pixel types), shifted copies (bitonal
// runs at unequal offsets) and a combining code, over one 4096-byte row.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "source/grx/model/blit.h"

namespace {

constexpr std::int32_t kBytes = 4096;

void blitRow(benchmark::State& state) {
    const int code = static_cast<int>(state.range(0));
    const auto sourceOffset = static_cast<std::int32_t>(state.range(1));
    std::vector<std::uint8_t> src(kBytes + 1, 0x5A), dst(kBytes + 1, 0xA5);
    const std::int32_t bits = 8 * kBytes - 8;
    for (auto _ : state) {
        grx::bitBlt(dst.data(), 0, src.data(), sourceOffset, bits, code);
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetBytesProcessed(state.iterations() * (bits / 8));
}

BENCHMARK(blitRow)
    ->ArgNames({"code", "sourceOffset"})
    ->Args({grx::ROP_COPY, 0})
    ->Args({grx::ROP_COPY, 3})
    ->Args({grx::ROP_INVERT_COPY, 0})
    ->Args({grx::ROP_XOR, 0})
    ->Args({grx::ROP_XOR, 5});

}  // namespace
