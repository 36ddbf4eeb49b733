// LZW decode and encode of 8-bit grey and RGB images, one strip per image, beside libtiff's LZW
// codec on the same bytes when libtiff is installed. Each run checks what it produced.
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <string>

#include "tests/grx/codecs/lzw_support.h"

#ifdef OMBREL_HAVE_LIBTIFF
#include <tiffio.h>
#endif

namespace {

using namespace lzwtest;

// An image and whether horizontal differencing is applied to it before LZW. Both libraries'
// encoders read the same flag, so their results for one subject can be set side by side.
struct Subject {
    Image image;
    bool predictor;
};

// 0 grey, 1 grey with predictor, 2 RGB, 3 RGB with predictor, 4 mostly white page. The white page
// decodes at the speed of writing its bytes, so it is a large one and its decode runs longer than
// the others, to be timed above the machine's noise.
const Subject& subject(int which) {
    // Subjects are made on first use and kept. A std::map never moves its elements on insertion,
    // so references returned earlier stay valid as more subjects are added.
    static std::map<int, Subject> cache;
    auto it = cache.find(which);
    if (it != cache.end()) return it->second;
    Subject s;
    switch (which) {
        // The grey and RGB sizes are chosen close in bytes: 2048 * 1024 = 2,097,152 against 1024 *
        // 683 * 3 = 2,098,176, so their times compare directly.
        case 0: s = {makeImage("grey", 2048, 1024, 1), false}; break;
        case 1: s = {makeImage("grey", 2048, 1024, 1), true}; break;
        case 2: s = {makeImage("rgb", 1024, 683, 3), false}; break;
        case 3: s = {makeImage("rgb", 1024, 683, 3), true}; break;
        default: s = {makeMostlyWhite(2480, 3508), false}; break;  // an A4 page at 300 dpi
    }
    return cache.emplace(which, std::move(s)).first->second;
}

void label(benchmark::State& state, const Subject& s, std::size_t coded) {
    const char* names[] = {"grey", "grey/predictor", "rgb", "rgb/predictor", "mostly-white"};
    state.SetLabel(std::string(names[std::min<std::int64_t>(state.range(0), 4)]) + " ratio " +
                   std::to_string(static_cast<double>(s.image.pixels.size()) / static_cast<double>(coded)).substr(0, 4));
    // Throughput counts pixel bytes, not coded ones, so it doesn't depend on how well an image
    // compresses.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.image.pixels.size()));
}

// The strip is coded before the loop with the image height as rows per strip, which makes it a
// single strip. The output buffer is kept between iterations.
void OurDecode(benchmark::State& state) {
    const Subject& s = subject(static_cast<int>(state.range(0)));
    Strips strips = encodeTiff(s.image, s.image.height, s.predictor);
    Bytes out;
    for (auto _ : state) {
        if (!decodeTiffStrips(strips.data, strips.offsets, s.image, s.predictor, s.image.height, out)) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(out.data());
    }
    if (out != s.image.pixels) state.SkipWithError("wrong pixels");
    label(state, s, strips.data.size());
}

void OurEncode(benchmark::State& state) {
    const Subject& s = subject(static_cast<int>(state.range(0)));
    Strips strips;
    for (auto _ : state) {
        strips = encodeTiff(s.image, s.image.height, s.predictor);
        benchmark::DoNotOptimize(strips.data.data());
    }
    Bytes back;
    // Checks the encoder by a round trip on the last iteration's strips, since different code
    // sequences can be valid for the same pixels.
    if (!decodeTiffStrips(strips.data, strips.offsets, s.image, s.predictor, s.image.height, back) || back != s.image.pixels)
        state.SkipWithError("does not decode back");
    label(state, s, strips.data.size());
}

// GIF codes one byte a pixel, so RGB is treated as a wider single-sample image: 1024 x 683 with 3
// samples becomes 3072 x 683 with one. The pixel bytes themselves don't change, and the predictor
// flag plays no part.
void OurGifDecode(benchmark::State& state) {
    const Subject& s = subject(static_cast<int>(state.range(0)));
    Image im = s.image;
    im.width *= im.samples;  // the bytes as one palette image
    im.samples = 1;
    Bytes data = encodeGif(im);
    Bytes out;
    for (auto _ : state) {
        if (!decodeGif(data, 1, 8, im, out)) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(out.data());
    }
    if (out != im.pixels) state.SkipWithError("wrong pixels");
    label(state, s, data.size());
}

#ifdef OMBREL_HAVE_LIBTIFF

// libtiff on a memory file.
struct MemFile {
    Bytes bytes;
    toff_t pos = 0;
};
// The remainder is computed signed, so a position past the end gives a negative count that becomes
// 0: size 100 and position 120 leave -20, and nothing is read.
tsize_t memRead(thandle_t h, tdata_t buf, tsize_t n) {
    auto* f = static_cast<MemFile*>(h);
    tsize_t left = static_cast<tsize_t>(f->bytes.size()) - static_cast<tsize_t>(f->pos);
    if (n > left) n = left < 0 ? 0 : left;
    std::memcpy(buf, f->bytes.data() + f->pos, static_cast<std::size_t>(n));
    f->pos += static_cast<toff_t>(n);
    return n;
}
// Extends the vector only when the write passes its end; libtiff also goes back to patch bytes
// already written, and those writes must not shorten the file.
tsize_t memWrite(thandle_t h, tdata_t buf, tsize_t n) {
    auto* f = static_cast<MemFile*>(h);
    if (f->bytes.size() < f->pos + static_cast<toff_t>(n)) f->bytes.resize(f->pos + static_cast<toff_t>(n));
    std::memcpy(f->bytes.data() + f->pos, buf, static_cast<std::size_t>(n));
    f->pos += static_cast<toff_t>(n);
    return n;
}
// Anything other than SEEK_SET or SEEK_CUR is taken as relative to the end.
toff_t memSeek(thandle_t h, toff_t off, int whence) {
    auto* f = static_cast<MemFile*>(h);
    f->pos = whence == SEEK_SET ? off : whence == SEEK_CUR ? f->pos + off : f->bytes.size() + off;
    return f->pos;
}
// Nothing to release: the MemFile is the caller's and its bytes are read after the TIFF is closed.
int memClose(thandle_t) { return 0; }
toff_t memSize(thandle_t h) { return static_cast<MemFile*>(h)->bytes.size(); }
// A 0 here declines mapping, which sends libtiff's reads through memRead.
int memMap(thandle_t, tdata_t*, toff_t*) { return 0; }
void memUnmap(thandle_t, tdata_t, toff_t) {}

// libtiff keeps the address of f as its handle, so f must outlive the returned TIFF and not move.
// The position is reset because the same MemFile is written and then read.
TIFF* openMem(MemFile& f, const char* mode) {
    f.pos = 0;
    return TIFFClientOpen("mem", mode, &f, memRead, memWrite, memSeek, memClose, memSize, memMap, memUnmap);
}

// Builds a complete TIFF with the image in one strip, replacing what f held. False means that the
// open or the strip write failed.
bool libtiffWrite(const Subject& s, MemFile& f) {
    f.bytes.clear();
    TIFF* t = openMem(f, "w");
    if (!t) return false;
    const Image& im = s.image;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, im.width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, im.height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, im.samples);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, im.samples == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    // The predictor tag is provided by the LZW codec, so the compression has to be set first.
    TIFFSetField(t, TIFFTAG_PREDICTOR, s.predictor ? PREDICTOR_HORIZONTAL : PREDICTOR_NONE);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, im.height);
    bool ok = TIFFWriteEncodedStrip(t, 0, const_cast<std::uint8_t*>(im.pixels.data()),
                                    static_cast<tmsize_t>(im.pixels.size())) >= 0;
    // The file is closed whether or not the strip was written, and before the result is returned,
    // because the directory reaches f only on closing.
    TIFFClose(t);
    return ok;
}

// Opening happens once, before the loop, so the time is that of reading and decoding the strip.
void LibtiffDecode(benchmark::State& state) {
    const Subject& s = subject(static_cast<int>(state.range(0)));
    MemFile f;
    if (!libtiffWrite(s, f)) {
        state.SkipWithError("libtiff write failed");
        return;
    }
    TIFF* t = openMem(f, "r");
    Bytes out(s.image.pixels.size());
    for (auto _ : state) {
        if (TIFFReadEncodedStrip(t, 0, out.data(), static_cast<tmsize_t>(out.size())) != static_cast<tmsize_t>(out.size()))
            state.SkipWithError("libtiff decode failed");
        benchmark::DoNotOptimize(out.data());
    }
    TIFFClose(t);
    if (out != s.image.pixels) state.SkipWithError("wrong pixels");
    // The size is that of the whole file, header and directory included, so the ratio comes out
    // slightly lower than one taken from the strip alone.
    label(state, s, f.bytes.size());
}

void LibtiffEncode(benchmark::State& state) {
    const Subject& s = subject(static_cast<int>(state.range(0)));
    MemFile f;
    // Reserves room so that the vector need not grow inside the timed loop. Codes are at most 12
    // bits and stand for at least one byte, so even poor data stays near 1.5 times its size, below
    // the doubled reserve.
    f.bytes.reserve(s.image.pixels.size() * 2);
    for (auto _ : state) {
        if (!libtiffWrite(s, f)) state.SkipWithError("libtiff write failed");
        benchmark::DoNotOptimize(f.bytes.data());
    }
    label(state, s, f.bytes.size());
}

// Our decoder on the strip libtiff wrote, so that both decoders meet the same codes. As libtiff's
// codec lives with its open file, ours is made once and re-synchronised at the strip each time,
// as the TIFF reader does.
void OurDecodeOfLibtiffStrip(benchmark::State& state) {
    const Subject& s = subject(static_cast<int>(state.range(0)));
    MemFile f;
    if (!libtiffWrite(s, f)) {
        state.SkipWithError("libtiff write failed");
        return;
    }
    // The strip's place is taken from the file's directory, as the stream below covers the whole
    // file and the strip lies behind the 8-byte header.
    TiffInfo t = parseTiff(f.bytes);
    VectorStream in(f.bytes);
    grx::LzwParams p = tiffParams(s.image, s.predictor);
    grx::LzwCompressor codec(&in, &p);
    Bytes out(s.image.pixels.size());
    const auto want = static_cast<std::int32_t>(out.size());
    for (auto _ : state) {
        // The count is tested first, so offsets[0] is read only when there is exactly one strip.
        // The restart must come before decode, as the previous iteration left the codec at the
        // strip's end.
        if (t.offsets.size() != 1 || codec.restartDecode(static_cast<std::int32_t>(t.offsets[0])) != 0 ||
            codec.decode(out.data(), want) != want)
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(out.data());
    }
    if (out != s.image.pixels) state.SkipWithError("wrong pixels");
    label(state, s, f.bytes.size());
}

BENCHMARK(LibtiffDecode)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
// The white page is registered apart from the others so that the minimum time applies to it alone.
BENCHMARK(LibtiffDecode)->Arg(4)->MinTime(0.25)->Unit(benchmark::kMillisecond);
BENCHMARK(OurDecodeOfLibtiffStrip)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(OurDecodeOfLibtiffStrip)->Arg(4)->MinTime(0.25)->Unit(benchmark::kMillisecond);
BENCHMARK(LibtiffEncode)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

#endif

BENCHMARK(OurDecode)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(OurEncode)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
// Subjects 1 and 3 are left out: they differ from 0 and 2 only in the predictor, which GIF doesn't
// use, so they would repeat the same measurement.
BENCHMARK(OurGifDecode)->Arg(0)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace
