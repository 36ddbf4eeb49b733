// The CCITT codecs on an A4 page of text at 300 dpi (2480 x 3508 pixels), decoded and encoded
// whole, in pages per second: T.6, T.4 one- and two-dimensional coding (one row in 4 1-D). Where libtiff is installed the
// same page goes through its codecs in the same run, both reading and writing memory.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "source/grx/codecs/g3.h"
#include "source/grx/codecs/g4.h"
#include "tests/grx/codecs/ccitt_pages.h"
#include "tests/grx/helpers/memory_stream.h"

#ifdef OMBREL_HAVE_LIBTIFF
#include <tiffio.h>
#endif

namespace {

using ccittsupport::Bytes;
using ccittsupport::Page;

// The page is built on the first call and kept, so every benchmark here, ours and libtiff's, works
// on the same bits and none of them times the page generator.
const Page& a4Page() {
    static const Page page = ccittsupport::textPage(2480, 3508, 21);
    return page;
}

// One coding described twice, so that both libraries produce the same kind of data: mode and
// options go to our codecs, tiffCompression and t4Options to libtiff's tags. A change to one half
// needs the matching change in the other, or the timings stop being comparable.
struct Scheme {
    std::uint16_t mode, options;
    int tiffCompression;
    std::uint32_t t4Options;
};
// The last field stays 0 because writeLibtiff sets the Group 3 options only for compression 3.
const Scheme kT6{grx::CCITT_MODE_T6, grx::CCITT_T6_EOFB, 4, 0};
// In the TIFF T4Options bits, 4 asks for fill bits that end each EOL on a byte boundary, the
// counterpart of CCITT_ALIGN_EOL. The two-dimensional scheme below adds bit 1, giving 5.
const Scheme kT4OneD{grx::CCITT_MODE_1D, grx::CCITT_EOL | grx::CCITT_ALIGN_EOL, 3, 4};
const Scheme kT4TwoD{grx::CCITT_MODE_T4_2D, grx::CCITT_EOL | grx::CCITT_ALIGN_EOL, 3, 5};

// Width and rows are narrowed to 16 bits, which holds for 2480 x 3508; a page with a side above
// 65535 would wrap without an error.
grx::CcittParams paramsOf(const Scheme& s, const Page& p) {
    return {static_cast<std::uint16_t>(p.width), static_cast<std::uint16_t>(p.rows), s.mode, 4, s.options, 0};
}

// G4Compressor serves both T.6 and two-dimensional T.4, and is handed back through its
// G3Compressor base. Callers declare the stream and the parameters before the codec, so that both
// outlive it.
std::unique_ptr<grx::G3Compressor> makeCodec(grx::RWStream* stream, const grx::CcittParams& prm) {
    if (prm.mode == grx::CCITT_MODE_1D) return std::make_unique<grx::G3Compressor>(stream, &prm);
    return std::make_unique<grx::G4Compressor>(stream, &prm);
}

// Codes the page a row at a time between startEncode and endEncode. The decode benchmark uses it
// for its input, the encode benchmark as the timed work.
Bytes encodeOurs(const Scheme& s, const Page& page) {
    grx::CcittParams prm = paramsOf(s, page);
    testsupport::MemoryStream out;
    {
        // The codec lives in an inner scope so that it is gone before the stream's bytes are
        // taken, and nothing it might still write on destruction can be missed.
        auto codec = makeCodec(&out, prm);
        codec->startEncode();
        for (int y = 0; y < page.rows; ++y) codec->encode(page.bits.data() + y * page.rowBytes(), page.rowBytes());
        codec->endEncode();
    }
    return out.bytes();
}

// Encoding and codec construction happen before the loop, so only restarting and decoding are
// timed.
void decodeOurs(benchmark::State& state, const Scheme& s) {
    const Page& page = a4Page();
    grx::CcittParams prm = paramsOf(s, page);
    testsupport::MemoryStream in(encodeOurs(s, page));
    auto codec = makeCodec(&in, prm);
    Bytes rows(page.bits.size());
    // A row of 2480 pixels takes 310 bytes, so the page is 310 * 3508 = 1,087,480 bytes, well
    // within the 32-bit count that decode takes and returns.
    const std::int32_t n = static_cast<std::int32_t>(rows.size());
    for (auto _ : state) {
        // Goes back to the start of the coded data; without it the second iteration would continue
        // from where the first one stopped.
        codec->restartDecode(0);
        if (codec->decode(rows.data(), n) != n) state.SkipWithError("short decode");
        benchmark::DoNotOptimize(rows.data());
    }
    // Compared outside the loop to keep it out of the timing, so it sees the rows of the last
    // iteration.
    if (rows != page.bits) state.SkipWithError("decoded page differs");
    state.counters["pages/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    std::size_t black = 0;
    // A set bit is a black pixel. With 8,699,840 pixels on the page, 434,992 set bits would be
    // reported as 5 %.
    for (std::uint8_t b : page.bits) black += static_cast<std::size_t>(__builtin_popcount(b));
    state.counters["black %"] = 100.0 * static_cast<double>(black) / (static_cast<double>(page.width) * page.rows);
}

// Each iteration also creates the stream and the codec, much as encodeLibtiff opens and closes its
// file each time. The pixels are not compared here; decodeOurs does that for the same schemes.
void encodeOursBench(benchmark::State& state, const Scheme& s) {
    const Page& page = a4Page();
    std::size_t size = 0;
    for (auto _ : state) size = encodeOurs(s, page).size();
    state.counters["pages/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["coded KB"] = static_cast<double>(size) / 1024.0;
}

BENCHMARK_CAPTURE(decodeOurs, T6, kT6)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decodeOurs, T4_1D, kT4OneD)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decodeOurs, T4_2D, kT4TwoD)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(encodeOursBench, T6, kT6)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(encodeOursBench, T4_1D, kT4OneD)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(encodeOursBench, T4_2D, kT4TwoD)->Unit(benchmark::kMillisecond);

#ifdef OMBREL_HAVE_LIBTIFF

// A TIFF file in memory for libtiff's client I/O.
struct MemoryFile {
    Bytes bytes;
    // The file position in bytes. A seek may leave it past the end: a read there gives 0 bytes and
    // a write there grows the file.
    toff_t at = 0;

    // Gives what is left when less than n remains: with 100 bytes and the position at 90, a
    // request for 20 returns 10. The position is compared before subtracting because the sizes are
    // unsigned and the difference would wrap.
    static tsize_t read(thandle_t h, tdata_t buf, tsize_t n) {
        auto* f = static_cast<MemoryFile*>(h);
        tsize_t left = f->at < f->bytes.size() ? static_cast<tsize_t>(f->bytes.size() - f->at) : 0;
        n = std::min(n, left);
        std::memcpy(buf, f->bytes.data() + f->at, static_cast<std::size_t>(n));
        f->at += static_cast<toff_t>(n);
        return n;
    }
    // Grows the file only when the write ends beyond it, so going back to patch earlier bytes
    // keeps what follows: 4 bytes written at 4 in a 100-byte file leave it at 100.
    static tsize_t write(thandle_t h, tdata_t buf, tsize_t n) {
        auto* f = static_cast<MemoryFile*>(h);
        if (f->bytes.size() < f->at + static_cast<toff_t>(n)) f->bytes.resize(f->at + static_cast<toff_t>(n));
        std::memcpy(f->bytes.data() + f->at, buf, static_cast<std::size_t>(n));
        f->at += static_cast<toff_t>(n);
        return n;
    }
    // SEEK_SET needs no adjustment, so only the other two origins are added in. The result is the
    // new position, as libtiff expects.
    static toff_t seek(thandle_t h, toff_t off, int whence) {
        auto* f = static_cast<MemoryFile*>(h);
        if (whence == SEEK_CUR) off += f->at;
        if (whence == SEEK_END) off += f->bytes.size();
        return f->at = off;
    }
    // The bytes belong to the MemoryFile, not to the TIFF handle, which is why a file written and
    // closed can be opened again for reading.
    static int close(thandle_t) { return 0; }
    static toff_t size(thandle_t h) { return static_cast<MemoryFile*>(h)->bytes.size(); }
    // Returning 0 says the file can't be mapped, so libtiff goes through the read callback.
    static int map(thandle_t, tdata_t*, toff_t*) { return 0; }
    static void unmap(thandle_t, tdata_t, toff_t) {}

    // Rewinds first, since writing leaves the position elsewhere. The handle passed to libtiff is
    // this object's address, so the object must stay in place until TIFFClose.
    TIFF* open(const char* mode) {
        at = 0;
        return TIFFClientOpen("memory", mode, this, read, write, seek, close, size, map, unmap);
    }
};

// Writes the page as a single strip, to match our codecs' coding it whole. Clearing the vector
// keeps its capacity, so repeated writes in encodeLibtiff can reuse the memory.
void writeLibtiff(MemoryFile& file, const Scheme& s, const Page& page) {
    file.bytes.clear();
    TIFF* tif = file.open("w");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, page.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, page.rows);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    // Min-is-white makes 0 bits white and 1 bits black, as in the page's own bits.
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, page.rows);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, 300.0);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, 300.0);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, s.tiffCompression);
    // The option tag belongs to the Group 3 codec, so it can be set only once that compression has
    // been chosen.
    if (s.tiffCompression == 3) TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, s.t4Options);
    TIFFWriteEncodedStrip(tif, 0, const_cast<std::uint8_t*>(page.bits.data()), static_cast<tmsize_t>(page.bits.size()));
    // Closing writes the directory; the bytes are not a readable TIFF before this.
    TIFFClose(tif);
}

// The file is opened once and its strip decoded again in each iteration, so directory parsing
// stays out of the timing.
void decodeLibtiff(benchmark::State& state, const Scheme& s) {
    const Page& page = a4Page();
    MemoryFile file;
    writeLibtiff(file, s, page);
    TIFF* tif = file.open("r");
    Bytes rows(page.bits.size());
    for (auto _ : state) {
        if (TIFFReadEncodedStrip(tif, 0, rows.data(), static_cast<tmsize_t>(rows.size())) !=
            static_cast<tmsize_t>(rows.size()))
            state.SkipWithError("short decode");
        benchmark::DoNotOptimize(rows.data());
    }
    TIFFClose(tif);
    if (rows != page.bits) state.SkipWithError("decoded page differs");
    state.counters["pages/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The timed work includes setting the tags and writing the directory as well as coding the strip.
void encodeLibtiff(benchmark::State& state, const Scheme& s) {
    const Page& page = a4Page();
    MemoryFile file;
    for (auto _ : state) writeLibtiff(file, s, page);
    state.counters["pages/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK_CAPTURE(decodeLibtiff, T6, kT6)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decodeLibtiff, T4_1D, kT4OneD)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decodeLibtiff, T4_2D, kT4TwoD)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(encodeLibtiff, T6, kT6)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(encodeLibtiff, T4_1D, kT4OneD)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(encodeLibtiff, T4_2D, kT4TwoD)->Unit(benchmark::kMillisecond);

#endif

}  // namespace
