// Reduced grey views of an A4 page scanned at 300 dpi (2480 x 3508 bitonal pixels): the 4 x 4
// and 8 x 8 cell reductions over plain rows, and the scaler's scale-to-grey (what GrxScale runs)
// by 1/2, 1/3, 1/4 and 1/8 between two images in the block cache. Where Leptonica is installed, its pixScaleToGray4, 8, 2
// and 3 run on the same page in the same program, as a reference. Every run checks the mean grey
// of what it produced against the page's share of black pixels.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "source/grx/model/bitonalgrey.h"
#include "source/grx/model/cache.h"
#include "source/grx/model/image.h"
#include "source/grx/model/imageops.h"
#include "source/grx/model/pixelarray.h"

#ifdef OMBREL_HAVE_LEPTONICA
#include <allheaders.h>
#endif

namespace {

using namespace grx;

constexpr int kWidth = 2480;
constexpr int kHeight = 3508;
constexpr int kRowBytes = (kWidth + 7) / 8;

// A page of text-like marks: runs of black in lines, about one pixel in eight black.
const std::vector<std::uint8_t>& page() {
    static const std::vector<std::uint8_t> rows = [] {
        std::vector<std::uint8_t> r(static_cast<std::size_t>(kRowBytes) * kHeight, 0);
        std::uint32_t state = 12345;
        for (int y = 0; y < kHeight; ++y) {
            if ((y / 40) % 2 == 1) continue;  // the gaps between lines of text
            for (int x = 0; x < kWidth; ++x) {
                state = state * 1103515245u + 12345u;
                if (((state >> 16) & 3) == 0 && ((x / 6) % 2 == 0))
                    r[static_cast<std::size_t>(y) * kRowBytes + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
            }
        }
        return r;
    }();
    return rows;
}

double blackShare() {
    static const double share = [] {
        std::size_t black = 0;
        const auto& rows = page();
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                black += (rows[static_cast<std::size_t>(y) * kRowBytes + x / 8] >> (7 - x % 8)) & 1;
        return static_cast<double>(black) / (static_cast<double>(kWidth) * kHeight);
    }();
    return share;
}

// The mean of the greys (0 black to `white`) must match the page's black share; sampling
// reductions see only part of the page, so they get a wider margin.
void checkMean(benchmark::State& state, double sum, double count, double white, double margin) {
    const double mean = sum / count / white;
    if (mean < 1.0 - blackShare() - margin || mean > 1.0 - blackShare() + margin)
        state.SkipWithError("mean grey does not match the page");
}

void cellsToGrey4(benchmark::State& state) {
    const auto& rows = page();
    std::vector<std::uint8_t> out(static_cast<std::size_t>((kWidth / 4 + 1) / 2) * (kHeight / 4));
    for (auto _ : state) {
        bitonalToGrey4(out.data(), rows.data(), kRowBytes, kWidth / 4, kHeight);
        benchmark::DoNotOptimize(out.data());
    }
    double sum = 0;
    for (std::uint8_t b : out) sum += (b >> 4) + (b & 15);
    checkMean(state, sum, 2.0 * static_cast<double>(out.size()), 15.0, 0.03);
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void cellsToGrey8(benchmark::State& state) {
    const auto& rows = page();
    std::vector<std::uint8_t> out(static_cast<std::size_t>(kWidth / 8) * (kHeight / 8));
    for (auto _ : state) {
        bitonalToGrey8(out.data(), rows.data(), kRowBytes, kWidth / 8, kHeight);
        benchmark::DoNotOptimize(out.data());
    }
    double sum = 0;
    for (std::uint8_t b : out) sum += b;
    checkMean(state, sum, static_cast<double>(out.size()), 255.0, 0.03);
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

// Both images stay in memory: the cache is made large enough for the page and its view. The
// page lives for the whole program and is destroyed at exit, taking its swap file along.
struct PageImage {
    Image* image = nullptr;
    ~PageImage() { destroy(image); }
};

Image* pageImage() {
    static PageImage holder;
    static Image* image = holder.image = [] {
        setCacheSize(64 * 1024);
        Image* im = nullptr;
        if (createTemplate("SINGLE", 1, kWidth, kHeight, 1, 1, 0, 0, &im) != 0) return static_cast<Image*>(nullptr);
        for (std::int16_t r = 0; r < im->blockRows; ++r) {
            const GrxRect rect = blockRect(im, r, 0);
            Status s = 0;
            Block block(blockEntry(im, r, 0), rect, &s);
            if (s != 0) return static_cast<Image*>(nullptr);
            block.pixels()->copyFromBuffer(page().data() + static_cast<std::size_t>(rect.y) * kRowBytes, 0, 0, 0, 0,
                                           rect.width, rect.height, kRowBytes, 3);
            block.markDirty();
        }
        return im;
    }();
    return image;
}

void scaleToGrey(benchmark::State& state) {
    const auto d = static_cast<std::int16_t>(state.range(0));
    Image* source = pageImage();
    Image* view = nullptr;
    if (!source || createTemplate("SINGLE", 8, static_cast<std::int16_t>(kWidth / d), static_cast<std::int16_t>(kHeight / d),
                                  1, 1, 0, 0, &view) != 0) {
        state.SkipWithError("no images");
        destroy(view);
        return;
    }
    for (auto _ : state) {
        if (scaleImage(view, source, 0, 0, 1, d, 1, d) != 0) state.SkipWithError("scaling failed");
    }
    double sum = 0, count = 0;
    for (std::int16_t r = 0; r < view->blockRows; ++r) {
        const GrxRect rect = blockRect(view, r, 0);
        Status s = 0;
        Block block(blockEntry(view, r, 0), rect, &s);
        for (std::int16_t y = 0; s == 0 && y < rect.height; ++y)
            for (std::int16_t x = 0; x < rect.width; ++x, ++count) sum += block.pixels()->getPixel(x, y);
    }
    checkMean(state, sum, count, 255.0, 0.08);
    destroy(view);
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

BENCHMARK(cellsToGrey4)->Unit(benchmark::kMillisecond);
BENCHMARK(cellsToGrey8)->Unit(benchmark::kMillisecond);
BENCHMARK(scaleToGrey)->ArgName("reduction")->Arg(2)->Arg(3)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);

#ifdef OMBREL_HAVE_LEPTONICA
// The same page as a Leptonica image: 32-bit words, the first pixel in the most significant bit.
PIX* leptonicaPage() {
    static PIX* pix = [] {
        PIX* p = pixCreate(kWidth, kHeight, 1);
        const auto& rows = page();
        l_uint32* data = pixGetData(p);
        const l_int32 wpl = pixGetWpl(p);
        for (int y = 0; y < kHeight; ++y)
            for (int b = 0; b < kRowBytes; ++b) {
                l_uint32& word = data[y * wpl + b / 4];
                word |= static_cast<l_uint32>(rows[static_cast<std::size_t>(y) * kRowBytes + b]) << (24 - 8 * (b % 4));
            }
        return p;
    }();
    return pix;
}

void leptonicaScaleToGray(benchmark::State& state) {
    const auto d = static_cast<int>(state.range(0));
    PIX* source = leptonicaPage();
    PIX* out = nullptr;
    for (auto _ : state) {
        pixDestroy(&out);
        switch (d) {
            case 2: out = pixScaleToGray2(source); break;
            case 3: out = pixScaleToGray3(source); break;
            case 4: out = pixScaleToGray4(source); break;
            default: out = pixScaleToGray8(source); break;
        }
        benchmark::DoNotOptimize(out);
    }
    if (!out) {
        state.SkipWithError("no result");
        return;
    }
    double sum = 0;
    const l_int32 w = pixGetWidth(out), h = pixGetHeight(out);
    for (l_int32 y = 0; y < h; ++y)
        for (l_int32 x = 0; x < w; ++x) {
            l_uint32 v = 0;
            pixGetPixel(out, x, y, &v);
            sum += v;
        }
    checkMean(state, sum, static_cast<double>(w) * h, 255.0, 0.03);
    pixDestroy(&out);
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

BENCHMARK(leptonicaScaleToGray)->ArgName("reduction")->Arg(4)->Arg(8)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
