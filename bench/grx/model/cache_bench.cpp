// Writing and reading back a grey image many times the size of the block cache: the swap file
// carries everything that leaves memory. Reports throughput and the process's peak resident
// memory next to the cache limit; the read-back is checked against what was written.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "source/grx/model/cache.h"
#include "source/grx/model/image.h"
#include "source/grx/model/pixelarray.h"

namespace {

using namespace grx;

std::uint8_t patternAt(int x, int y) { return static_cast<std::uint8_t>(x * 7 + y * 13); }

double peakResidentMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in kilobytes
}

// Visits every block of the image once, locked, and hands its array to fn.
template <class Fn>
bool eachBlock(Image* im, bool write, Fn fn) {
    for (std::int16_t r = 0; r < im->blockRows; ++r)
        for (std::int16_t c = 0; c < im->blockColumns; ++c) {
            GrxRect rect = blockRect(im, r, c);
            Status s = 0;
            Block b(blockEntry(im, r, c), rect, &s);
            if (s != 0 || !fn(rect, b.pixels())) return false;
            if (write) b.markDirty();
            if (b.release() != 0) return false;
        }
    return true;
}

void BM_WriteAndReadBackThroughSmallCache(benchmark::State& state) {
    const auto side = static_cast<std::int16_t>(state.range(0));
    const auto cacheKb = static_cast<std::uint32_t>(state.range(1));
    char dir[] = "/tmp/grx_cache_bench_XXXXXX";
    if (!mkdtemp(dir)) {
        state.SkipWithError("no temporary directory");
        return;
    }
    setenv("TMP", dir, 1);
    setCacheSize(cacheKb);
    const double before = peakResidentMegabytes();
    bool exact = true;
    for (auto _ : state) {
        Image* im = nullptr;
        if (createTemplate("SINGLE", 8, side, side, 1, 1, 0, 0, &im) != 0) {
            destroy(im);
            state.SkipWithError("image not created");
            break;
        }
        bool ok = eachBlock(im, true, [](GrxRect r, PixelArray* a) {
            for (int y = 0; y < r.height; ++y) {
                std::uint8_t* row = a->data + y * a->rowBytes;
                for (int x = 0; x < r.width; ++x) row[x] = patternAt(r.x + x, r.y + y);
            }
            return true;
        });
        ok = ok && eachBlock(im, false, [](GrxRect r, PixelArray* a) {
                 for (int y = 0; y < r.height; ++y) {
                     const std::uint8_t* row = a->data + y * a->rowBytes;
                     for (int x = 0; x < r.width; ++x)
                         if (row[x] != patternAt(r.x + x, r.y + y)) return false;
                 }
                 return true;
             });
        exact = exact && ok;
        destroy(im);
    }
    rmdir(dir);
    if (!exact) state.SkipWithError("the image did not come back as written");
    const double imageBytes = static_cast<double>(side) * side;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 2 * imageBytes));
    state.counters["image_MB"] = imageBytes / (1024.0 * 1024.0);
    state.counters["cache_MB"] = cacheKb / 1024.0;
    state.counters["peak_rss_MB"] = peakResidentMegabytes();
    state.counters["rss_before_MB"] = before;
}
BENCHMARK(BM_WriteAndReadBackThroughSmallCache)
    ->Args({8000, 1024})
    ->Args({16000, 1024})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

}  // namespace
