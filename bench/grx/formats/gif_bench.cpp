// A GIF file opened and read through the exported calls (GrxAccessImage, GrxAccessSelectSubImage,
// GrxReadSubImage, GrxCopyRawData of the whole image) beside giflib's DGifSlurp of the same file
// from the same path. Subjects: a mostly white 2550 x 3300 page (an A4 letter at 300 dpi in two
// colours) and a 1024 x 768 photo of 256 colours, both written by the toolkit's GIF accessor. Each
// run checks the pixels it read.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "grx.h"
#include "source/grx/formats/gif/gif_accessor.h"
#include "tests/grx/codecs/lzw_support.h"

#ifdef OMBREL_HAVE_GIFLIB
#include <gif_lib.h>
#endif

namespace {

using Bytes = std::vector<std::uint8_t>;

// One test picture: its palette indices, a byte per pixel, and the GIF file written from them. The
// object owns that file and deletes it on destruction, so it is handed round by reference; a
// temporary copy would take the file away when it died.
struct Subject {
    int width = 0, height = 0;
    Bytes pixels;
    std::string path;
    ~Subject() {
        if (!path.empty()) std::remove(path.c_str());
    }
};

// Index 0 is the background and 1 the ink. Each 50 rows hold 17 inked rows and 33 blank ones: rows
// 300 to 316 carry text, 317 to 349 none. Across a line, 37-pixel cells form the words, and every
// fifth cell is a gap; at y = 300 the cell from x = 333 gives (9 + 6) % 5 = 0 and stays blank.
// Within a word 4 of every 11 neighbouring pixels are dark.
Bytes mostlyWhitePage(int w, int h) {
    Bytes px(static_cast<std::size_t>(w) * h, 0);
    // Lines of "text": runs of dark pixels in bands, wide white margins.
    for (int y = 300; y < h - 300; ++y) {
        if ((y / 25) % 2 || y % 25 > 16) continue;
        for (int x = 250; x < w - 250; ++x) {
            int word = (x / 37 + y / 50) % 5;
            if (word != 0 && ((x * 7 + y * 3) % 11) < 4) px[static_cast<std::size_t>(y) * w + x] = 1;
        }
    }
    return px;
}

// Builds a subject on first use and keeps it until the program exits, so both readers get the same
// file. A non-empty path marks it as built. The path is set before writing, so a failed write is
// reported once on stderr and not tried again.
Subject& subject(int which) {
    static Subject subjects[2];
    Subject& s = subjects[which];
    if (!s.path.empty()) return s;
    std::vector<ColorEntry> map(256);
    if (which == 0) {
        s.width = 2550;
        s.height = 3300;
        s.pixels = mostlyWhitePage(s.width, s.height);
        map[0] = {0xFFFF, 0xFFFF, 0xFFFF};
    } else {
        lzwtest::Image im = lzwtest::makeImage("photo", 1024, 768, 1, 8, true);
        s.width = im.width;
        s.height = im.height;
        s.pixels = im.pixels;
        // Multiplying by 257 spreads 8 bits over 16, so 255 becomes 65535. Entry 100 gets red
        // 25700, green 155 * 257 = 39835 and blue 44 * 257 = 11308.
        for (int i = 0; i < 256; ++i)
            map[static_cast<std::size_t>(i)] = {static_cast<std::uint16_t>(i * 257), static_cast<std::uint16_t>((255 - i) * 257),
                                                static_cast<std::uint16_t>((i * 3 % 256) * 257)};
    }
    // The process id keeps simultaneous runs from sharing a file.
    s.path = "/tmp/ombrel-gifbench-" + std::to_string(getpid()) + "-" + std::to_string(which) + ".gif";
    grx::Status st = 0;
    grx::Accessor* a = grx::openGif(nullptr, nullptr, s.path.c_str(), "w!", &st);
    if (st == 0) st = a->insertSubImage(0, static_cast<std::int16_t>(s.width), static_cast<std::int16_t>(s.height),
                                        "PALETTECOLOR", 8, nullptr);
    if (st == 0) st = a->setColorMap(map.data(), 256);
    if (st == 0) st = a->putRect(GrxRect{0, 0, static_cast<std::int16_t>(s.width), static_cast<std::int16_t>(s.height)},
                                 s.pixels.data(), s.width, 0, 0);
    // Synced explicitly because the delete below cannot return a status.
    if (st == 0) st = a->syncAccessor();
    delete a;
    if (st != 0) std::fprintf(stderr, "writing %s failed: %d\n", s.path.c_str(), st);
    return s;
}

const char* const kNames[] = {"mostly white page", "256-colour photo"};

// Runs after the timed loop, so the comparison costs no measured time; it sees the pixels of the
// last iteration. The benchmark argument picks the label just as it picked the subject.
void finish(benchmark::State& state, const Subject& s, const Bytes& got) {
    if (got != s.pixels) state.SkipWithError("the pixels read differ from the image written");
    state.SetLabel(kNames[state.range(0)]);
}

void BM_GifExportedRead(benchmark::State& state) {
    Subject& s = subject(static_cast<int>(state.range(0)));
    GrxInit();
    Bytes got(s.pixels.size());
    for (auto _ : state) {
        FormatInfo found{};
        AccessorHandle acc = nullptr;
        ImageHandle image = nullptr;
        GrxStatus st = GrxAccessImage(s.path.c_str(), "r", &found, &acc);
        // The name is released before the status is looked at, so a failed open does not skip it.
        GrxDelete(const_cast<char*>(found.name));
        if (st == GRX_OK) st = GrxAccessSelectSubImage(acc, 0, nullptr);
        if (st == GRX_OK) st = GrxReadSubImage(acc, &image);
        GrxRect all{0, 0, static_cast<std::int16_t>(s.width), static_cast<std::int16_t>(s.height)};
        if (st == GRX_OK) st = GrxCopyRawData(image, all, got.data(), static_cast<std::int16_t>(s.width));
        // Both handles start as null, so this cleanup also serves the paths where an earlier call
        // failed.
        if (image) GrxDestroyImage(image);
        if (acc) GrxAccessClose(acc);
        if (st != GRX_OK) {
            state.SkipWithError(("status " + std::to_string(st)).c_str());
            return;
        }
        benchmark::DoNotOptimize(got.data());
    }
    finish(state, s, got);
}

#ifdef OMBREL_HAVE_GIFLIB
// Opening, decoding, copying out and closing are all timed, to match the work of the exported
// read.
void BM_GiflibSlurp(benchmark::State& state) {
    Subject& s = subject(static_cast<int>(state.range(0)));
    Bytes got(s.pixels.size());
    for (auto _ : state) {
        int error = 0;
        GifFileType* gif = DGifOpenFileName(s.path.c_str(), &error);
        if (!gif || DGifSlurp(gif) != GIF_OK || gif->ImageCount < 1) {
            if (gif) DGifCloseFile(gif, &error);
            state.SkipWithError("DGifSlurp failed");
            return;
        }
        const GifByteType* bits = gif->SavedImages[0].RasterBits;
        // The copy has to come before the close, which frees the raster. It takes as many bytes as
        // the subject has pixels.
        std::copy(bits, bits + got.size(), got.begin());
        DGifCloseFile(gif, &error);
        benchmark::DoNotOptimize(got.data());
    }
    finish(state, s, got);
}
BENCHMARK(BM_GiflibSlurp)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
#endif

BENCHMARK(BM_GifExportedRead)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

}  // namespace
