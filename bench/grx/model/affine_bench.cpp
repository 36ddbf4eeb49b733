// Rotation and deskew of an A4 bitonal page at 300 dpi (2480 x 3508): quarter and half turns and
// deskews by 0.5, 1, 2 and 3 degrees through GrxRotate and GrxDeskew, and, where Leptonica is
// installed, its pixRotate (which shears 1-bit pages at small angles) and its rotation by
// sampling on the same page in the same run. Each benchmark checks the number of
// black pixels it produced against the page's.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "grx.h"

#ifdef OMBREL_HAVE_LEPTONICA
#include <leptonica/allheaders.h>
#endif

namespace {

constexpr int kWidth = 2480, kHeight = 3508;
constexpr int kRowBytes = (kWidth + 7) / 8;

// A frame and rows of "words" on a white page.
bool black(int x, int y) {
    if (x < 3 || y < 3 || x >= kWidth - 3 || y >= kHeight - 3) return true;
    const int line = y / 40, in = y % 40;
    if (in < 8 || in > 28 || x < 200 || x > 2200) return false;
    const int word = (x + line * 37) / 90;
    return word % 5 != 0 && (x * 7 + y * 3 + word) % 11 < 5;
}

const std::vector<std::uint8_t>& pageBits() {
    static const std::vector<std::uint8_t> bits = [] {
        std::vector<std::uint8_t> b(static_cast<std::size_t>(kRowBytes) * kHeight, 0);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                if (black(x, y)) b[static_cast<std::size_t>(y * kRowBytes + x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        return b;
    }();
    return bits;
}

long blackCount(const std::vector<std::uint8_t>& bits) {
    long n = 0;
    for (std::uint8_t b : bits) n += __builtin_popcount(b);
    return n;
}

// Black pixels of an image, read back through its raw data.
long blackPixels(ImageHandle image) {
    int16_t w = 0, h = 0;
    GrxGetImageSize(image, &w, &h);
    const int rowBytes = (w + 7) / 8;
    std::vector<std::uint8_t> bits(static_cast<std::size_t>(rowBytes) * h, 0);
    if (GrxCopyRawData(image, GrxRect{0, 0, w, h}, bits.data(), static_cast<int16_t>(rowBytes)) != GRX_OK) return -1;
    return blackCount(bits);
}

struct Pages {
    ImageHandle page = nullptr, upright = nullptr, across = nullptr;
    Pages() {
        GrxSetCacheSize(16384);
        GrxCreateTemplate("SINGLE", 1, kWidth, kHeight, 1, 1, 0, 0, &page);
        GrxCreateTemplate("SINGLE", 1, kWidth, kHeight, 1, 1, 0, 0, &upright);
        GrxCreateTemplate("SINGLE", 1, kHeight, kWidth, 1, 1, 0, 0, &across);
        GrxPasteRawData(pageBits().data(), page, GrxRect{0, 0, kWidth, kHeight}, kRowBytes, 3);
    }
    // At exit, so that the swap files go with the images.
    ~Pages() {
        for (ImageHandle im : {page, upright, across}) GrxDestroyImage(im);
    }
};

Pages& pages() {
    static Pages p;
    return p;
}

// A turn of a / b (1/4, 1/2) or, for b = 0, a deskew by `a` tenths of a degree.
void grxRotate(benchmark::State& state) {
    const auto a = static_cast<int16_t>(state.range(0)), b = static_cast<int16_t>(state.range(1));
    Pages& p = pages();
    ImageHandle into = (b == 4) ? p.across : p.upright;
    const double angle = a / 10.0 * 3.141592653589793 / 180.0;
    const auto x2 = static_cast<int16_t>(std::lround(2000 * std::cos(angle)));
    const auto y2 = static_cast<int16_t>(std::lround(2000 * std::sin(angle)));
    for (auto _ : state) {
        const GrxStatus s = b ? GrxRotate(p.page, into, a, b, 0, 0) : GrxDeskew(p.page, into, 0, 0, x2, y2, 0, 0);
        if (s != GRX_OK) state.SkipWithError("the rotation failed");
    }
    const long expected = blackCount(pageBits()), got = blackPixels(into);
    // Turns keep every pixel; a small-angle sampling loses or doubles a few and cuts the corners.
    if (b ? got != expected : std::labs(got - expected) > expected / 20) state.SkipWithError("wrong number of black pixels");
    state.counters["black"] = static_cast<double>(got);
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(grxRotate)->ArgNames({"a", "b"})->Args({1, 4})->Args({1, 2})->Args({5, 0})->Args({10, 0})->Args({20, 0})->Args({30, 0})->Unit(benchmark::kMillisecond);

#ifdef OMBREL_HAVE_LEPTONICA
PIX* leptonicaPage() {
    static PIX* pix = [] {
        setMsgSeverity(L_SEVERITY_WARNING);
        PIX* p = pixCreate(kWidth, kHeight, 1);
        const std::vector<std::uint8_t>& bits = pageBits();
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                if (bits[static_cast<std::size_t>(y * kRowBytes + x / 8)] & (0x80 >> (x % 8))) pixSetPixel(p, x, y, 1);
        return p;
    }();
    return pix;
}

// The same turns by Leptonica's sampling rotation (about the page's centre, clockwise for a
// positive angle, so the angles are negated to turn the same way).
void leptonicaRotate(benchmark::State& state) {
    const double degrees = state.range(0) / 10.0;
    const float angle = static_cast<float>(-degrees * 3.141592653589793 / 180.0);
    PIX* page = leptonicaPage();
    const bool quarter = std::abs(state.range(0)) == 900;
    long got = 0;
    for (auto _ : state) {
        // pixRotate itself prefers shearing for 1-bit pages at small angles; the second form
        // samples whatever the angle.
        PIX* turned = state.range(1) ? pixRotateBySampling(page, kWidth / 2, kHeight / 2, angle, L_BRING_IN_WHITE)
                                     : pixRotate(page, angle, L_ROTATE_SAMPLING, L_BRING_IN_WHITE,
                                                 quarter ? kHeight : 0, quarter ? kHeight : 0);
        if (!turned) {
            state.SkipWithError("pixRotate failed");
            break;
        }
        if (got == 0) {
            l_int32 count = 0;
            pixCountPixels(turned, &count, nullptr);
            got = count;
        }
        pixDestroy(&turned);
    }
    const long expected = blackCount(pageBits());
    if (std::labs(got - expected) > expected / 20) state.SkipWithError("wrong number of black pixels");
    state.counters["black"] = static_cast<double>(got);
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(leptonicaRotate)
    ->ArgNames({"tenthsOfDegree", "bySampling"})
    ->Args({900, 0})
    ->Args({1800, 0})
    ->Args({5, 0})
    ->Args({10, 0})
    ->Args({20, 0})
    ->Args({30, 0})
    ->Args({20, 1})
    ->Unit(benchmark::kMillisecond);
#endif

}  // namespace
