// JFIF files read and written through the toolkit (GrxAccessFormat "JFIF", the accessor and its
// glue) beside libjpeg-turbo doing the same decoding and encoding through its own API in the
// same program, as djpeg and cjpeg do without their process start: an A4 page of grey at 300 dpi
// and an RGB photograph. Our write includes what the accessor adds by design: the image is copied
// into the accessor's own image, and the file is flushed to the disk before it replaces the old.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "grx.h"

namespace {

struct Subject {
    const char* name;
    int width, height, components;
};

const Subject kSubjects[] = {{"A4 grey page 300 dpi", 2480, 3508, 1}, {"RGB photograph", 3000, 2000, 3}};

std::string tempPath(const std::string& name) {
    return "/tmp/ombrel-bench-" + std::to_string(getpid()) + "-" + name;
}

// A page or photograph with smooth areas, edges and grain.
std::vector<std::uint8_t> pixels(const Subject& s) {
    std::vector<std::uint8_t> v(static_cast<std::size_t>(s.width) * s.height * s.components);
    unsigned r = 5;
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x)
            for (int c = 0; c < s.components; ++c) {
                r = r * 1103515245u + 12345u;
                int value = s.components == 1 ? ((y / 40) % 3 == 0 && (x / 9) % 4 != 0 ? 30 : 235)
                                              : (x / 12 + y / 7 * (c + 1)) % 256;
                value += static_cast<int>((r >> 20) % 11) - 5;
                v[(static_cast<std::size_t>(y) * s.width + x) * s.components + c] =
                    static_cast<std::uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
            }
    return v;
}

// libjpeg-turbo alone: the rows of a file into memory, and rows from memory into a file.
std::vector<std::uint8_t> libjpegDecode(const std::string& path, int* width, int* height) {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    jpeg_stdio_src(&cinfo, f);
    jpeg_read_header(&cinfo, TRUE);
    jpeg_start_decompress(&cinfo);
    const std::size_t rowBytes = static_cast<std::size_t>(cinfo.output_width) * cinfo.output_components;
    std::vector<std::uint8_t> out(rowBytes * cinfo.output_height);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = out.data() + cinfo.output_scanline * rowBytes;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    *width = static_cast<int>(cinfo.output_width);
    *height = static_cast<int>(cinfo.output_height);
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(f);
    return out;
}

void libjpegEncode(const std::string& path, const Subject& s, const std::vector<std::uint8_t>& rows) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    jpeg_stdio_dest(&cinfo, f);
    cinfo.image_width = static_cast<JDIMENSION>(s.width);
    cinfo.image_height = static_cast<JDIMENSION>(s.height);
    cinfo.input_components = s.components;
    cinfo.in_color_space = s.components == 3 ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 75, FALSE);
    jpeg_start_compress(&cinfo, TRUE);
    const std::size_t rowBytes = static_cast<std::size_t>(s.width) * s.components;
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<std::uint8_t*>(rows.data()) + cinfo.next_scanline * rowBytes;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::fclose(f);
}

// The toolkit: an image with the subject's pixels, written through the JFIF accessor.
ImageHandle toolkitImage(const Subject& s, const std::vector<std::uint8_t>& rows) {
    ImageHandle image = nullptr;
    GrxCreateTemplate(s.components == 3 ? "RGB" : "SINGLE", 8, static_cast<std::int16_t>(s.width),
                      static_cast<std::int16_t>(s.height), static_cast<std::int16_t>(s.components), 1, 0, 0, &image);
    const int bpr = s.width * s.components;
    const int band = 65535 / bpr > 0 ? 65535 / bpr : 1;
    for (int y = 0; y < s.height; y += band) {
        int h = std::min(band, s.height - y);
        GrxPasteRawData(rows.data() + static_cast<std::size_t>(y) * bpr, image,
                        GrxRect{0, static_cast<std::int16_t>(y), static_cast<std::int16_t>(s.width),
                                static_cast<std::int16_t>(h)},
                        static_cast<std::int16_t>(bpr), 3);
    }
    return image;
}

GrxStatus toolkitWrite(const std::string& path, const Subject& s, ImageHandle image) {
    AccessorHandle a = nullptr;
    GrxStatus st = GrxAccessFormat("JFIF", path.c_str(), "w!", &a);
    if (st == 0)
        st = GrxAccessInsertSubImage(a, 0, static_cast<std::int16_t>(s.width), static_cast<std::int16_t>(s.height),
                                     s.components == 3 ? "RGB" : "SINGLE", 8, nullptr);
    if (st == 0) st = GrxWriteSubImage(image, a, 0, 0);
    GrxStatus closed = a ? GrxAccessClose(a) : GRX_ERR_OPEN;
    return st ? st : closed;
}

struct Prepared {
    std::vector<std::uint8_t> rows;
    std::string jpeg;  // libjpeg-turbo's file of the rows
};

const Prepared& prepared(int i) {
    static Prepared p[2];
    if (p[i].jpeg.empty()) {
        GrxInit();
        // A cache that holds the whole image, as a program working on photographs sets it: with
        // the default 3 MB the decoded image goes out to the swap file as it is built.
        GrxSetCacheSize(64 * 1024);
        p[i].rows = pixels(kSubjects[i]);
        p[i].jpeg = tempPath(std::to_string(i) + ".jpg");
        libjpegEncode(p[i].jpeg, kSubjects[i], p[i].rows);
    }
    return p[i];
}

void BM_ToolkitRead(benchmark::State& state) {
    const int i = static_cast<int>(state.range(0));
    const Prepared& p = prepared(i);
    int w = 0, h = 0;
    std::vector<std::uint8_t> want = libjpegDecode(p.jpeg, &w, &h);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(w) * kSubjects[i].components);
    for (auto _ : state) {
        AccessorHandle a = nullptr;
        if (GrxAccessFormat("JFIF", p.jpeg.c_str(), "r", &a) != 0) state.SkipWithError("open failed");
        // The last row, as a check that the whole file was decoded into the image.
        GrxAccessGetRect(a, GrxRect{0, static_cast<std::int16_t>(h - 1), static_cast<std::int16_t>(w), 1}, row.data(),
                         static_cast<std::int16_t>(row.size() <= 32767 ? row.size() : 0), 0, 0);
        GrxAccessClose(a);
    }
    if (row.size() <= 32767 && !std::equal(row.begin(), row.end(), want.end() - static_cast<std::ptrdiff_t>(row.size())))
        state.SkipWithError("the toolkit's last row differs from libjpeg-turbo's");
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(want.size()));
}

void BM_LibjpegRead(benchmark::State& state) {
    const Prepared& p = prepared(static_cast<int>(state.range(0)));
    std::size_t bytes = 0;
    for (auto _ : state) {
        int w = 0, h = 0;
        auto rows = libjpegDecode(p.jpeg, &w, &h);
        bytes = rows.size();
        benchmark::DoNotOptimize(rows.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}

void BM_ToolkitWrite(benchmark::State& state) {
    const int i = static_cast<int>(state.range(0));
    const Prepared& p = prepared(i);
    ImageHandle image = toolkitImage(kSubjects[i], p.rows);
    std::string out = tempPath("ours.jpg");
    for (auto _ : state)
        if (toolkitWrite(out, kSubjects[i], image) != 0) state.SkipWithError("write failed");
    // The same pixels at the same quality: the same decoded image as libjpeg-turbo's file.
    int w = 0, h = 0;
    if (libjpegDecode(out, &w, &h) != libjpegDecode(p.jpeg, &w, &h))
        state.SkipWithError("our file decodes differently from libjpeg-turbo's");
    GrxDestroyImage(image);
    std::remove(out.c_str());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(p.rows.size()));
}

void BM_LibjpegWrite(benchmark::State& state) {
    const int i = static_cast<int>(state.range(0));
    const Prepared& p = prepared(i);
    std::string out = tempPath("theirs.jpg");
    for (auto _ : state) libjpegEncode(out, kSubjects[i], p.rows);
    std::remove(out.c_str());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(p.rows.size()));
}

}  // namespace

BENCHMARK(BM_ToolkitRead)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibjpegRead)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToolkitWrite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibjpegWrite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
