// An 8000 x 8000 grey BMP (64 MB) read whole through the exported calls into an image, a row changed
// and the file rewritten at sync, all through the BMP accessor's row cache. What it measures is
// the resident memory the work takes above the process's own baseline (the peak once the peak is
// reset, less the resident size just before), beside the limit: the 128 cached rows, the block
// cache and 16 MB. The throughput is the bytes read plus the bytes rewritten. The rewritten file
// is checked against the pattern and the change.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench/grx/peak_memory.h"
#include "grx.h"
#include "source/grx/model/cache.h"

namespace {

constexpr int kSide = 8000;
constexpr int kHeaderBytes = 54 + 1024;

std::uint8_t patternAt(int x, int y) { return static_cast<std::uint8_t>((x / 8 + y / 8) & 0xFF); }

using benchmemory::resetPeak;
using benchmemory::statusKb;

void put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// An 8-bit bitmap with a grey ramp, written row by row (bottom-up, as stored).
bool writeLargeBmp(const std::string& path) {
    std::vector<std::uint8_t> header(kHeaderBytes, 0);
    header[0] = 'B', header[1] = 'M';
    put32(&header[2], kHeaderBytes + std::uint32_t{kSide} * kSide);
    put32(&header[10], kHeaderBytes);
    put32(&header[14], 40);
    put32(&header[18], kSide);
    put32(&header[22], kSide);
    header[26] = 1, header[28] = 8;
    for (int i = 0; i < 256; ++i) header[54 + 4 * i] = header[55 + 4 * i] = header[56 + 4 * i] = static_cast<std::uint8_t>(i);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(header.data(), 1, header.size(), f) == header.size();
    std::vector<std::uint8_t> row(kSide);
    for (int y = kSide - 1; ok && y >= 0; --y) {
        for (int x = 0; x < kSide; ++x) row[x] = patternAt(x, y);
        ok = std::fwrite(row.data(), 1, row.size(), f) == row.size();
    }
    return std::fclose(f) == 0 && ok;
}

// Spot rows of the rewritten file: the pattern, and the changed row 0 of zeros.
bool rewrittenAsExpected(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::vector<std::uint8_t> row(kSide);
    bool ok = true;
    for (int y : {0, 1, 3999, kSide - 1}) {
        std::fseek(f, kHeaderBytes + static_cast<long>(kSide - 1 - y) * kSide, SEEK_SET);
        ok = ok && std::fread(row.data(), 1, kSide, f) == static_cast<std::size_t>(kSide);
        for (int x = 0; ok && x < kSide; ++x) ok = row[x] == (y == 0 ? 0 : patternAt(x, y));
    }
    std::fclose(f);
    return ok;
}

void BM_ReadAndRewriteLargeBmp(benchmark::State& state) {
    char dir[] = "/tmp/grx_bmp_bench_XXXXXX";
    if (!mkdtemp(dir)) {
        state.SkipWithError("no temporary directory");
        return;
    }
    setenv("TMP", dir, 1);  // swap and cache files go here
    GrxInit();
    const std::string path = std::string(dir) + "/large.bmp";
    double aboveBaselineMb = 0;
    bool exact = true;
    for (auto _ : state) {
        state.PauseTiming();
        if (!writeLargeBmp(path)) {
            state.SkipWithError("the BMP file was not written");
            break;
        }
        const bool reset = resetPeak();
        const long baseline = statusKb("VmRSS");
        state.ResumeTiming();
        if (!reset || baseline < 0) {
            state.SkipWithError("the peak resident size cannot be reset here");
            break;
        }
        AccessorHandle acc = nullptr;
        ImageHandle grey = nullptr;
        FormatInfo found{};
        GrxStatus st = GrxAccessImage(path.c_str(), "rw", &found, &acc);
        GrxDelete(const_cast<char*>(found.name));
        if (st == GRX_OK) st = GrxAccessSelectSubImage(acc, 0, nullptr);
        if (st == GRX_OK) st = GrxReadSubImage(acc, &grey);
        // Every row through the image, band by band, each band checked at its first row.
        std::vector<std::uint8_t> band(std::size_t{64} * kSide);
        for (int y = 0; st == GRX_OK && y < kSide; y += 64) {
            st = GrxCopyRawData(grey, GrxRect{0, static_cast<std::int16_t>(y), kSide, 64}, band.data(), kSide);
            for (int x = 0; st == GRX_OK && x < kSide; x += 97) exact = exact && band[x] == patternAt(x, y);
        }
        std::vector<std::uint8_t> zeros(kSide, 0);
        if (st == GRX_OK) st = GrxAccessPutRect(acc, GrxRect{0, 0, kSide, 1}, zeros.data(), kSide, 0, 0);
        if (st == GRX_OK) st = GrxAccessSync(acc);
        if (grey) GrxDestroyImage(grey);
        GrxStatus closed = acc ? GrxAccessClose(acc) : GRX_OK;
        if (st == GRX_OK) st = closed;
        if (st != GRX_OK) {
            state.SkipWithError(("status " + std::to_string(st)).c_str());
            break;
        }
        aboveBaselineMb = std::max(aboveBaselineMb, static_cast<double>(statusKb("VmHWM") - baseline) / 1024.0);
        state.PauseTiming();
        exact = exact && rewrittenAsExpected(path);
        state.ResumeTiming();
    }
    std::remove(path.c_str());
    rmdir(dir);
    if (!exact) state.SkipWithError("the rewritten file does not hold the pattern and the change");
    const double cacheMb = grx::kDefaultCacheLimit / (1024.0 * 1024.0);
    const double rowsMb = 128.0 * kSide / (1024.0 * 1024.0);
    state.counters["rss_above_baseline_MB"] = aboveBaselineMb;
    state.counters["limit_MB"] = rowsMb + cacheMb + 16;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 2 * kSide * kSide);
}
BENCHMARK(BM_ReadAndRewriteLargeBmp)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
