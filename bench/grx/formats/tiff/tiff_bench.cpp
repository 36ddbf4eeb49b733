// Reading TIFF pages through the accessor: a scanned letter page in CCITT Group 4 and PackBits,
// block by block as the image model reads it, and opening a file of many directories.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "grx.h"
#include "source/grx/formats/tiff/tiff_accessor.h"
#include "tools/demo/document.h"

namespace {

// Writes bilevel letter pages to temporary TIFF files through the accessor, then times reading
// them back or just opening them. Writing happens before the timed loop, and each iteration opens
// a fresh accessor, so the cost of parsing the file is part of every figure. The page reader takes
// the block height from the accessor and compares the rows with a newly generated page at the end.
// Each benchmark removes its file when done.
std::string tempPath(const char* name) { return std::string("/tmp/ombrel-bench-") + std::to_string(getpid()) + "-" + name; }

// Writes pages copies of a letter page with the compression; answers the path.
std::string writeLetter(const char* name, std::uint16_t code, int pages) {
    // Generated once and shared by later calls.
    static demo::BitonalPage page = demo::letterPage(1, 1);
    std::string path = tempPath(name);
    grx::Status st;
    grx::Accessor* a = grx::openTiff(nullptr, nullptr, path.c_str(), "w!", &st);
    for (int i = 0; st == 0 && i < pages; ++i) {
        a->insertSubImage(static_cast<std::int16_t>(i), 1700, 2200, "SINGLE", 1, nullptr);
        TiffCompressionTag c{code, 0};
        // The compression is set on each new page before its first rows are put.
        a->setTag(TT_COMPRESSION, &c);
        // Eleven bands of 200 rows. A row of 1700 one-bit pixels takes (1700 + 7) / 8 = 213 bytes,
        // which is both the stride and the step to a band's start.
        for (int y = 0; y < 2200; y += 200)
            a->putRect(GrxRect{0, static_cast<std::int16_t>(y), 1700, 200}, page.rows.data() + y * 213, 213, 0, 0);
    }
    if (a) {
        a->syncAccessor();
        delete a;
    }
    return path;
}

void readPage(benchmark::State& state, std::uint16_t code) {
    std::string path = writeLetter(code == TC_T6 ? "g4.tif" : "pb.tif", code, 1);
    demo::BitonalPage want = demo::letterPage(1, 1);
    std::vector<std::uint8_t> rows(213 * 2200);
    for (auto _ : state) {
        grx::Status st;
        grx::Accessor* a = grx::openTiff(nullptr, nullptr, path.c_str(), "r", &st);
        std::int16_t bw, bh;
        a->selectSubImage(0, nullptr);
        a->getIdealBlockSize(&bw, &bh);
        for (int y = 0; y < 2200; y += bh) {
            // The last block is cut to the rows left: with a block height of 512, the one at y =
            // 2048 would be 152 rows.
            auto h = static_cast<std::int16_t>(std::min<int>(bh, 2200 - y));
            a->getRect(GrxRect{0, static_cast<std::int16_t>(y), 1700, h}, rows.data() + y * 213, 213, 0, 0);
        }
        delete a;
    }
    // Whole bytes are compared, so the 4 padding bits ending each row (213 * 8 - 1700) must match
    // too.
    if (rows != want.rows) state.SkipWithError("the rows read differ from the page written");
    // Throughput counts unpacked bytes, which keeps the two compressions comparable.
    state.SetBytesProcessed(state.iterations() * std::int64_t(rows.size()));
    std::remove(path.c_str());
}

void BM_ReadLetterPageG4(benchmark::State& state) { readPage(state, TC_T6); }
void BM_ReadLetterPagePackBits(benchmark::State& state) { readPage(state, TC_PACKBITS); }

// Only opening and counting are timed; no page is selected and no rows are decoded.
void BM_OpenManyDirectories(benchmark::State& state) {
    std::string path = writeLetter("many.tif", TC_T6, 60);
    for (auto _ : state) {
        grx::Status st;
        grx::Accessor* a = grx::openTiff(nullptr, nullptr, path.c_str(), "r", &st);
        std::int16_t n = 0;
        a->getCount(&n);
        if (n != 60) state.SkipWithError("not every directory was read");
        delete a;
    }
    std::remove(path.c_str());
}

BENCHMARK(BM_ReadLetterPageG4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadLetterPagePackBits)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenManyDirectories)->Unit(benchmark::kMillisecond);

}  // namespace
