// Pixel-type conversion of a scanned page's worth of rows: RGB to grey, grey to bitonal by
// threshold and by error diffusion. Each run checks what it produced.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "grx.h"
#include "source/grx/convert/conversion.h"
#include "source/grx/convert/converter.h"
#include "source/grx/convert/plainrows.h"

namespace {

constexpr int kWidth = 2480;  // A4 at 300 dpi
constexpr int kRows = 64;

// Sets just the pixel type and the width; the other fields keep their defaults.
grx::ConvertSide side(int type) {
    grx::ConvertSide s;
    s.arrayType = static_cast<std::int16_t>(type);
    s.width = kWidth;
    return s;
}

// Converts one block again and again. The bitonal method is set through a library-wide call, not
// passed to the converter, so it must be chosen before makeConverter; 0 is the threshold and 1 the
// diffusion.
void run(benchmark::State& state, int from, int to, std::int16_t bitonalMethod) {
    GrxSetBitonalConversionMethod(bitonalMethod, 127);
    grx::ConvertSide s = side(from), d = side(to);
    // Bits are rounded up to whole bytes: 2480 pixels take 310 bytes bitonal and 2480 in 8-bit
    // grey.
    std::int32_t inRow = (kWidth * grx::bitsPerPixel(s) + 7) / 8, outRow = (kWidth * grx::bitsPerPixel(d) + 7) / 8;
    std::vector<std::uint8_t> in(static_cast<std::size_t>(inRow) * kRows), out(static_cast<std::size_t>(outRow) * kRows);
    // The multiplier 7 is odd, so the bytes run through all 256 values before repeating; index 37
    // gives 259, stored as 3.
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<std::uint8_t>(i * 7);
    grx::PlainRows src(in.data(), inRow, static_cast<std::int16_t>(grx::bitsPerPixel(s)));
    grx::PlainRows dst(out.data(), outRow, static_cast<std::int16_t>(grx::bitsPerPixel(d)));
    for (auto _ : state) {
        // A new converter is made in each iteration, so its setup is part of the time.
        grx::Converter* c = nullptr;
        if (grx::makeConverter(s, d, nullptr, &c) != GRX_OK || !c) {
            state.SkipWithError("no converter");
            return;
        }
        grx::Status st = c->convertBlock(src, dst, GrxRect{0, 0, kWidth, kRows}, 0, 0, 0, 0);
        // The caller owns the converter. It is deleted before the status is tested, so the failing
        // path frees it too.
        delete c;
        if (st != GRX_OK) {
            state.SkipWithError("conversion failed");
            return;
        }
        benchmark::DoNotOptimize(out.data());
    }
    // The first source pixel is always 0, 7, 14, so the first grey byte must equal the luminance
    // of those three.
    if (to == grx::PA_GREY && from == grx::PA_RGB && out[0] != grx::luminance(in[0], in[1], in[2]))
        state.SkipWithError("wrong luminance");
    // Items are pixels, 2480 * 64 = 158,720 an iteration, so rates compare across pixel types of
    // different sizes.
    state.SetItemsProcessed(state.iterations() * kWidth * kRows);
    // Puts back the threshold method so that a diffusion run doesn't leave its setting behind.
    GrxSetBitonalConversionMethod(0, 127);
}

void RgbToGrey(benchmark::State& state) { run(state, grx::PA_RGB, grx::PA_GREY, 0); }
void GreyToBitonalThreshold(benchmark::State& state) { run(state, grx::PA_GREY, grx::PA_BITONAL, 0); }
void GreyToBitonalDiffusion(benchmark::State& state) { run(state, grx::PA_GREY, grx::PA_BITONAL, 1); }

BENCHMARK(RgbToGrey);
BENCHMARK(GreyToBitonalThreshold);
BENCHMARK(GreyToBitonalDiffusion);

}  // namespace
