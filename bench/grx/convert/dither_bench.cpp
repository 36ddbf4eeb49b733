// The inverse colour map of a full palette, built once per conversion, and the ordered dither of
// a scanned page's row. Each run checks what it produced.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "source/grx/convert/dither.h"
#include "source/grx/convert/inversemap.h"
#include "source/grx/model/colormap.h"

namespace {

// Times two steps of converting colour to a palette: filling a lookup table from colour cells to
// palette entries, and dithering one RGB row through prebuilt tables. Buffers and inputs are set
// up before each timed loop, so only the library call is measured. The results are checked after
// the loop, which covers what the last pass left behind.
void InverseColormapOfTheCommonMap(benchmark::State& state) {
    const ColorEntry* map = grx::commonColormap();
    const int n = 236;
    std::vector<std::uint8_t> r(n), g(n), b(n), table(32768);
    for (int i = 0; i < n; ++i) {
        r[i] = static_cast<std::uint8_t>(map[i].red >> 8);
        g[i] = static_cast<std::uint8_t>(map[i].green >> 8);
        b[i] = static_cast<std::uint8_t>(map[i].blue >> 8);
    }
    // Five bits per channel give 32 x 32 x 32 = 32768 cells, the size of both this working buffer
    // and the table.
    std::vector<std::uint32_t> distances(32768);
    for (auto _ : state) {
        if (grx::buildInverseColormap(n, r.data(), g.data(), b.data(), 5, distances.data(), table.data()) != GRX_OK) {
            state.SkipWithError("inverse colour map failed");
            return;
        }
        benchmark::DoNotOptimize(table.data());
    }
    // White (cell 31, 31, 31) is cube entry 215.
    if (table[32767] != 215) state.SkipWithError("white is not entry 215");
}
BENCHMARK(InverseColormapOfTheCommonMap)->Unit(benchmark::kMillisecond);

void DitherRowOfAPage(benchmark::State& state) {
    grx::buildDitherTables();
    const grx::DitherTables& t = grx::ditherTables();
    const int width = 2480;
    std::vector<std::uint8_t> in(3 * width), out(width);
    for (int i = 0; i < 3 * width; ++i) in[i] = static_cast<std::uint8_t>(i * 13);
    // The row number carries on across iterations, so successive passes dither successive rows
    // instead of repeating row 0.
    int y = 0;
    for (auto _ : state) {
        grx::ditherRow(in.data(), out.data(), width, 0, y++, t.matrix, t.levels);
        benchmark::DoNotOptimize(out.data());
    }
    for (std::uint8_t index : out)
        if (index > 215) state.SkipWithError("index outside the cube");
    state.SetItemsProcessed(state.iterations() * width);
}
BENCHMARK(DitherRowOfAPage);

}  // namespace
