// Turning an A4 page scanned at 300 dpi (2480 x 3508 bitonal pixels) by a quarter turn, a half
// turn and a mirror, image to image in the block cache. Each run checks that the black pixels of
// the page are all still there.
#include <benchmark/benchmark.h>

#include <bit>
#include <cstdint>

#include "source/grx/model/cache.h"
#include "source/grx/model/image.h"
#include "source/grx/model/imageops.h"
#include "source/grx/model/pixelarray.h"

namespace {

using namespace grx;

constexpr int kWidth = 2480;
constexpr int kHeight = 3508;

// Black pixels of the image, counted block by block; a pattern is written first when asked.
long blackPixels(Image* im, bool fill) {
    long black = 0;
    for (std::int16_t r = 0; r < im->blockRows; ++r)
        for (std::int16_t c = 0; c < im->blockColumns; ++c) {
            const GrxRect rect = blockRect(im, r, c);
            Status s = 0;
            Block block(blockEntry(im, r, c), rect, &s);
            if (s != 0) return -1;
            PixelArray* a = block.pixels();
            for (std::int16_t y = 0; y < rect.height; ++y) {
                std::uint8_t* row = a->data + static_cast<std::ptrdiff_t>(y) * a->rowBytes;
                for (int b = 0; b < a->rowBytes; ++b) {
                    if (fill) row[b] = static_cast<std::uint8_t>(((rect.y + y) * 31 + b * 7) % 11 == 0 ? 0x5A : 0);
                    black += std::popcount(static_cast<unsigned>(row[b]));
                }
            }
            if (fill) block.markDirty();
        }
    return black;
}

void remapPage(benchmark::State& state) {
    const int code = static_cast<int>(state.range(0));
    const bool turns = code == 1 || code == 3 || code == 5 || code == 7;
    setCacheSize(64 * 1024);
    Image* page = nullptr;
    Image* out = nullptr;
    if (createTemplate("SINGLE", 1, kWidth, kHeight, 1, 1, 0, 0, &page) != 0 ||
        createTemplate("SINGLE", 1, turns ? kHeight : kWidth, turns ? kWidth : kHeight, 1, 1, 0, 0, &out) != 0) {
        state.SkipWithError("no images");
    } else {
        const long black = blackPixels(page, true);
        for (auto _ : state)
            if (remapImage(out, page, 0, 0, code) != 0) state.SkipWithError("remap failed");
        if (blackPixels(out, false) != black) state.SkipWithError("black pixels lost");
    }
    destroy(out);
    destroy(page);
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

BENCHMARK(remapPage)->ArgName("code")->Arg(1)->Arg(2)->Arg(3)->Arg(4)->Arg(6)->Unit(benchmark::kMillisecond);

}  // namespace
