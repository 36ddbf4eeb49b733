// A TIFF page opened and read through the exported calls (GrxAccessImage, GrxAccessSelectSubImage,
// GrxReadSubImage, GrxCopyRawData of the whole page) beside its codec alone decoding the same coded bytes from
// memory: the difference is what the accessor, stream, cache and block layers add. Subjects: an
// A4 text page at 300 dpi in Group 4, and 8-bit grey and RGB photos in LZW with the predictor.
// Each run checks the pixels it read.
//
// Beside libtiff, where it is installed: a whole A4 G4 page in strips of 26 rows (135 strips, as
// libtiff's tools write them), sparse (a letter's few lines) and dense (text all down the page),
// opened, read and closed through the exports (GrxAccessImage, GrxAccessSelectSubImage,
// GrxReadSubImage, GrxCopyRawData of the page, the image destroyed and the accessor closed) and through libtiff (TIFFOpen,
// TIFFReadEncodedStrip of every strip, TIFFClose), both from the same file written by libtiff.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "grx.h"
#include "source/grx/codecs/g4.h"
#include "tests/grx/codecs/ccitt_pages.h"
#include "tests/grx/codecs/lzw_support.h"
#include "tests/grx/helpers/memory_stream.h"

#ifdef OMBREL_HAVE_LIBTIFF
#include <tiffio.h>
#endif

namespace {

using lzwtest::Bytes;

struct Subject {
    lzwtest::Image image;  // the pixels, rows of rowBytes()
    int compression;       // 4 or 5
    bool predictor;
    lzwtest::Strips strips;
    std::string path;      // the TIFF file holding the strips, removed at exit

    ~Subject() {
        if (!path.empty()) std::remove(path.c_str());
    }
};

lzwtest::Strips g4Strips(const lzwtest::Image& im) {
    grx::CcittParams prm{static_cast<std::uint16_t>(im.width), static_cast<std::uint16_t>(im.height), grx::CCITT_MODE_T6,
                         4, grx::CCITT_T6_EOFB, 0};
    testsupport::MemoryStream out;
    {
        grx::G4Compressor codec(&out, &prm);
        codec.startEncode();
        for (int y = 0; y < im.height; ++y) codec.encode(im.pixels.data() + y * im.rowBytes(), im.rowBytes());
        codec.endEncode();
    }
    lzwtest::Strips s;
    s.data = out.bytes();
    s.offsets = {0};
    s.counts = {static_cast<std::uint32_t>(s.data.size())};
    s.rowsPerStrip = im.height;
    return s;
}

// 0 A4 text page in Group 4, 1 grey photo in LZW with predictor, 2 RGB photo in LZW with predictor.
Subject& subject(int which) {
    static Subject subjects[3];
    Subject& s = subjects[which];
    if (!s.path.empty()) return s;
    if (which == 0) {
        ccittsupport::Page page = ccittsupport::textPage(2480, 3508, 21);
        s.image = lzwtest::Image{"page", page.width, page.rows, 1, 1, false, page.bits};
        s.compression = 4;
        s.predictor = false;
        s.strips = g4Strips(s.image);
    } else {
        s.image = which == 1 ? lzwtest::makeImage("grey", 2048, 1536, 1) : lzwtest::makeImage("rgb", 1024, 768, 3);
        s.compression = 5;
        s.predictor = true;
        s.strips = lzwtest::encodeTiff(s.image, std::max(1, 8192 / s.image.rowBytes()), true);
    }
    Bytes file = lzwtest::buildTiff(s.image, s.strips, s.compression, s.predictor);
    s.path = "/tmp/ombrel-accessbench-" + std::to_string(getpid()) + "-" + std::to_string(which) + ".tif";
    if (FILE* f = std::fopen(s.path.c_str(), "wb")) {
        std::fwrite(file.data(), 1, file.size(), f);
        std::fclose(f);
    }
    return s;
}

// Photometric min-is-black bitonal pages come back with the bits as stored or inverted,
// depending on the pixel type the accessor presents; either is the page read right.
bool samePixels(const Subject& s, const Bytes& got) {
    if (got == s.image.pixels) return true;
    if (s.image.bits != 1 || got.size() != s.image.pixels.size()) return false;
    for (std::size_t i = 0; i < got.size(); ++i)
        if (static_cast<std::uint8_t>(~got[i]) != s.image.pixels[i]) return false;
    return true;
}

void finish(benchmark::State& state, const Subject& s, const Bytes& got) {
    if (!samePixels(s, got)) state.SkipWithError("the pixels read differ from the image written");
    const char* names[] = {"A4 text G4", "grey LZW+predictor", "RGB LZW+predictor"};
    state.SetLabel(names[state.range(0)]);
    state.counters["pages/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_ExportedRead(benchmark::State& state) {
    Subject& s = subject(static_cast<int>(state.range(0)));
    GrxInit();
    const int rb = s.image.rowBytes();
    Bytes got(static_cast<std::size_t>(rb) * s.image.height);
    for (auto _ : state) {
        FormatInfo found{};
        AccessorHandle acc = nullptr;
        ImageHandle image = nullptr;
        const char* step = "GrxAccessImage";
        GrxStatus st = GrxAccessImage(s.path.c_str(), "r", &found, &acc);
        GrxDelete(const_cast<char*>(found.name));
        if (st == GRX_OK) st = GrxAccessSelectSubImage(acc, 0, nullptr), step = "GrxAccessSelectSubImage";
        if (st == GRX_OK) st = GrxReadSubImage(acc, &image), step = "GrxReadSubImage";
        GrxRect all{0, 0, static_cast<std::int16_t>(s.image.width), static_cast<std::int16_t>(s.image.height)};
        if (st == GRX_OK) st = GrxCopyRawData(image, all, got.data(), static_cast<std::int16_t>(rb)), step = "GrxCopyRawData";
        if (image) GrxDestroyImage(image);
        if (acc) GrxAccessClose(acc);
        if (st != GRX_OK) {
            state.SkipWithError((std::string(step) + ": status " + std::to_string(st)).c_str());
            return;
        }
        benchmark::DoNotOptimize(got.data());
    }
    finish(state, s, got);
}

void BM_CodecAlone(benchmark::State& state) {
    Subject& s = subject(static_cast<int>(state.range(0)));
    Bytes got(s.image.pixels.size());
    grx::CcittParams prm{static_cast<std::uint16_t>(s.image.width), static_cast<std::uint16_t>(s.image.height),
                         grx::CCITT_MODE_T6, 4, grx::CCITT_T6_EOFB, 0};
    testsupport::MemoryStream in(s.strips.data);
    grx::G4Compressor g4(&in, &prm);
    for (auto _ : state) {
        bool ok;
        if (s.compression == 4) {
            const auto n = static_cast<std::int32_t>(got.size());
            ok = g4.restartDecode(0) == 0 && g4.decode(got.data(), n) == n;
        } else {
            ok = lzwtest::decodeTiffStrips(s.strips.data, s.strips.offsets, s.image, s.predictor, s.strips.rowsPerStrip, got);
        }
        if (!ok) {
            state.SkipWithError("decode failed");
            return;
        }
        benchmark::DoNotOptimize(got.data());
    }
    finish(state, s, got);
}

BENCHMARK(BM_ExportedRead)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CodecAlone)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

#ifdef OMBREL_HAVE_LIBTIFF

constexpr int kStripRows = 26;

struct StripPage {
    ccittsupport::Page page;
    std::string path;  // written by libtiff, removed at exit
    ~StripPage() {
        if (!path.empty()) std::remove(path.c_str());
    }
};

// 0 sparse: a letter head, a few lines and a signature; 1 dense: text lines all down the page.
StripPage& stripPage(int which) {
    static StripPage pages[2];
    StripPage& p = pages[which];
    if (!p.path.empty()) return p;
    p.page = ccittsupport::textPage(2480, 3508, 21);
    if (which == 0) {
        const int rb = p.page.rowBytes();
        for (int y = 0; y < p.page.rows; ++y)
            if (!(y < 520 || (y >= 1400 && y < 1700) || (y >= 2900 && y < 3000)))
                std::memset(p.page.bits.data() + static_cast<std::size_t>(y) * rb, 0, static_cast<std::size_t>(rb));
    }
    p.path = "/tmp/ombrel-accessbench-" + std::to_string(getpid()) + "-strips" + std::to_string(which) + ".tif";
    TIFF* tif = TIFFOpen(p.path.c_str(), "w");
    if (!tif) return p;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, p.page.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, p.page.rows);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, kStripRows);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, 300.0);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, 300.0);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    const int rb = p.page.rowBytes();
    for (int y = 0, strip = 0; y < p.page.rows; y += kStripRows, ++strip) {
        const int rows = std::min(kStripRows, p.page.rows - y);
        TIFFWriteEncodedStrip(tif, static_cast<std::uint32_t>(strip), p.page.bits.data() + static_cast<std::size_t>(y) * rb,
                              static_cast<tmsize_t>(rows) * rb);
    }
    TIFFClose(tif);
    return p;
}

bool sameBits(const ccittsupport::Page& page, const Bytes& got) {
    lzwtest::Image im{"page", page.width, page.rows, 1, 1, false, page.bits};
    Subject s;
    s.image = im;
    return samePixels(s, got);
}

void pageLabel(benchmark::State& state, const ccittsupport::Page& page) {
    std::size_t black = 0;
    for (std::uint8_t b : page.bits) black += static_cast<std::size_t>(__builtin_popcount(b));
    state.SetLabel(state.range(0) == 0 ? "sparse A4 G4, 135 strips" : "dense A4 G4, 135 strips");
    state.counters["black %"] = 100.0 * static_cast<double>(black) / (static_cast<double>(page.width) * page.rows);
}

// The page opened, read and closed through the exports: the image over the accessor reads its
// blocks as they are asked for, so the pixels are copied out (as libtiff decodes them into the
// caller's buffer) before the image and then the accessor go.
GrxStatus openReadClose(const std::string& path, const ccittsupport::Page& page, Bytes& got) {
    FormatInfo found{};
    AccessorHandle acc = nullptr;
    ImageHandle image = nullptr;
    GrxStatus st = GrxAccessImage(path.c_str(), "r", &found, &acc);
    GrxDelete(const_cast<char*>(found.name));
    if (st == GRX_OK) st = GrxAccessSelectSubImage(acc, 0, nullptr);
    if (st == GRX_OK) st = GrxReadSubImage(acc, &image);
    GrxRect all{0, 0, static_cast<std::int16_t>(page.width), static_cast<std::int16_t>(page.rows)};
    if (st == GRX_OK) st = GrxCopyRawData(image, all, got.data(), static_cast<std::int16_t>(page.rowBytes()));
    if (image) GrxDestroyImage(image);
    if (acc) GrxAccessClose(acc);
    return st;
}

void BM_PageOpenRead(benchmark::State& state) {
    StripPage& p = stripPage(static_cast<int>(state.range(0)));
    GrxInit();
    Bytes got(static_cast<std::size_t>(p.page.rowBytes()) * p.page.rows);
    for (auto _ : state) {
        const GrxStatus st = openReadClose(p.path, p.page, got);
        if (st != GRX_OK) {
            state.SkipWithError(("open, read and close: status " + std::to_string(st)).c_str());
            return;
        }
        benchmark::DoNotOptimize(got.data());
    }
    if (!sameBits(p.page, got)) state.SkipWithError("the pixels read differ from the page written");
    pageLabel(state, p.page);
}

void BM_LibtiffPageOpenRead(benchmark::State& state) {
    StripPage& p = stripPage(static_cast<int>(state.range(0)));
    TIFFSetWarningHandler(nullptr);
    const int rb = p.page.rowBytes();
    Bytes got(static_cast<std::size_t>(rb) * p.page.rows);
    for (auto _ : state) {
        TIFF* tif = TIFFOpen(p.path.c_str(), "r");
        if (!tif) {
            state.SkipWithError("TIFFOpen failed");
            return;
        }
        const tstrip_t strips = TIFFNumberOfStrips(tif);
        for (tstrip_t i = 0; i < strips; ++i) {
            const std::size_t at = static_cast<std::size_t>(i) * kStripRows * rb;
            if (TIFFReadEncodedStrip(tif, i, got.data() + at, static_cast<tmsize_t>(got.size() - at)) < 0)
                state.SkipWithError("TIFFReadEncodedStrip failed");
        }
        TIFFClose(tif);
        benchmark::DoNotOptimize(got.data());
    }
    if (!sameBits(p.page, got)) state.SkipWithError("the pixels read differ from the page written");
    pageLabel(state, p.page);
}

BENCHMARK(BM_PageOpenRead)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibtiffPageOpenRead)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

#endif

}  // namespace
