// An image of 20000 x 20000 grey pixels (400 MB) read from a TIFF file through the exported calls
// and converted to a bitonal image, with the default block cache. What it measures is the resident
// memory the work takes above the process's own baseline (the peak once the peak is reset, less
// the resident size just before), beside the cache size plus 16 MB. The bitonal result is read
// back and checked against the threshold of the pattern.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "bench/grx/peak_memory.h"
#include "grx.h"
#include "source/grx/model/cache.h"
#include "tests/grx/codecs/lzw_support.h"

namespace {

constexpr int kSide = 20000;
constexpr int kRowsPerStrip = 64;

// A grey ramp in both directions: every value occurs, and with the predictor it codes small.
std::uint8_t patternAt(int x, int y) { return static_cast<std::uint8_t>((x / 16 + y / 16) & 0xFF); }

using benchmemory::resetPeak;
using benchmemory::statusKb;

// Writes the image as LZW with the predictor, strips of kRowsPerStrip rows, coded row by row so
// that the whole image is never in memory.
std::string writeLargeTiff() {
    lzwtest::Image shape{"grey", kSide, kSide, 1, 8, false, {}};
    lzwtest::VectorStream out;
    grx::LzwParams p = lzwtest::tiffParams(shape, true);
    grx::LzwCompressor codec(&out, &p);
    lzwtest::Strips strips;
    strips.rowsPerStrip = kRowsPerStrip;
    std::vector<std::uint8_t> row(kSide);
    for (int y = 0; y < kSide; y += kRowsPerStrip) {
        const auto start = static_cast<std::uint32_t>(out.seek(0, 1));
        if (codec.startEncode() != 0) return {};
        for (int r = y; r < std::min(kSide, y + kRowsPerStrip); ++r) {
            for (int x = 0; x < kSide; ++x) row[x] = patternAt(x, r);
            if (codec.encode(row.data(), kSide) != kSide) return {};
        }
        if (codec.endEncode() != 0) return {};
        strips.offsets.push_back(start);
        strips.counts.push_back(static_cast<std::uint32_t>(out.seek(0, 1)) - start);
    }
    strips.data = out.contents();
    lzwtest::Bytes file = lzwtest::buildTiff(shape, strips, 5, true);
    std::string path = "/tmp/ombrel-largeimage-" + std::to_string(getpid()) + ".tif";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return {};
    const bool ok = std::fwrite(file.data(), 1, file.size(), f) == file.size();
    return std::fclose(f) == 0 && ok ? path : std::string();
}

void BM_ReadAndConvertLargeGrey(benchmark::State& state) {
    char dir[] = "/tmp/grx_largeimage_XXXXXX";
    if (!mkdtemp(dir)) {
        state.SkipWithError("no temporary directory");
        return;
    }
    setenv("TMP", dir, 1);  // the swap file goes here
    GrxInit();
    const std::string path = writeLargeTiff();
    if (path.empty()) {
        state.SkipWithError("the TIFF file was not written");
        return;
    }
    double aboveBaselineMb = 0;
    bool exact = true;
    for (auto _ : state) {
        state.PauseTiming();
        const bool reset = resetPeak();
        const long baseline = statusKb("VmRSS");
        state.ResumeTiming();
        if (!reset || baseline < 0) {
            state.SkipWithError("the peak resident size cannot be reset here");
            break;
        }
        AccessorHandle acc = nullptr;
        ImageHandle grey = nullptr, bitonal = nullptr;
        FormatInfo found{};
        GrxStatus st = GrxAccessImage(path.c_str(), "r", &found, &acc);
        GrxDelete(const_cast<char*>(found.name));
        if (st == GRX_OK) st = GrxAccessSelectSubImage(acc, 0, nullptr);
        if (st == GRX_OK) st = GrxReadSubImage(acc, &grey);
        if (st == GRX_OK) st = GrxCreateTemplate("SINGLE", 1, kSide, kSide, 1, 1, 0, 0, &bitonal);
        if (st == GRX_OK) st = GrxConvert(grey, bitonal, 0, 0);
        // Spot rows of the result: near the middle threshold the ramp turns from black to white where
        // x/16 + y/16 crosses it within each period of 256; a level or two either way is allowed for.
        std::vector<std::uint8_t> line((kSide + 7) / 8);
        for (int y = 0; st == GRX_OK && y < kSide; y += 4999) {
            st = GrxCopyRawData(bitonal, GrxRect{0, static_cast<std::int16_t>(y), kSide, 1}, line.data(),
                                static_cast<std::int16_t>(line.size()));
            int white = 0;
            for (int x = 0; x < kSide; ++x) white += line[x / 8] >> (7 - x % 8) & 1;
            int bright = 0;
            for (int x = 0; x < kSide; ++x) bright += patternAt(x, y) >= 128;
            if (std::abs(white - bright) > kSide / 50 && std::abs(kSide - white - bright) > kSide / 50) exact = false;
        }
        if (bitonal) GrxDestroyImage(bitonal);
        if (grey) GrxDestroyImage(grey);
        if (acc) GrxAccessClose(acc);
        if (st != GRX_OK) {
            state.SkipWithError(("status " + std::to_string(st)).c_str());
            break;
        }
        aboveBaselineMb = std::max(aboveBaselineMb, static_cast<double>(statusKb("VmHWM") - baseline) / 1024.0);
    }
    std::remove(path.c_str());
    rmdir(dir);
    if (!exact) state.SkipWithError("the bitonal image does not follow the grey ramp");
    const double cacheMb = grx::kDefaultCacheLimit / (1024.0 * 1024.0);
    state.counters["rss_above_baseline_MB"] = aboveBaselineMb;
    state.counters["cache_MB"] = cacheMb;
    state.counters["limit_MB"] = cacheMb + 16;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSide * kSide);
}
BENCHMARK(BM_ReadAndConvertLargeGrey)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
