// Feeds arbitrary bytes to the JPEG glue's decompression, the way the JFIF accessor reads a file:
// every fatal error and every warning of damaged data must come back as a status through the
// glue's error manager, never as a crash, a hang or a partly filled image handed out as good.
// A file that decodes is compressed again and must decode once more.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <unistd.h>

#include "grx.h"
#include "source/grx/formats/jfif/jpeg_glue.h"

namespace {

bool decode(std::FILE* file, ImageHandle* image) {
    std::uint8_t unit = 0;
    std::uint16_t x = 0, y = 0;
    grx::Status s = grx::decompressJfifFile(file, image, &unit, &x, &y);
    if (s != 0) {
        GrxDestroyImage(*image);
        *image = nullptr;
        return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static bool ready = [] {
        GrxInit();
        grx::setJpegMemoryLimit(256L << 20);
        return true;
    }();
    (void)ready;
    if (size == 0) return 0;
    std::FILE* file = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
    if (!file) return 0;
    ImageHandle image = nullptr;
    bool ok = decode(file, &image);
    std::fclose(file);
    if (!ok) return 0;

    std::int16_t w = 0, h = 0;
    GrxGetImageSize(image, &w, &h);
    if (std::int32_t{w} * h <= (1 << 20)) {
        char path[] = "/tmp/jfif_fuzz_XXXXXX";
        int fd = mkstemp(path);
        if (fd >= 0) {
            close(fd);
            if (grx::compressImageToJfif(image, path, 75, 1, 72, 72) != 0) std::abort();
            std::FILE* again = std::fopen(path, "rb");
            ImageHandle copy = nullptr;
            if (!again || !decode(again, &copy)) std::abort();
            std::fclose(again);
            std::int16_t w2 = 0, h2 = 0;
            GrxGetImageSize(copy, &w2, &h2);
            if (w2 != w || h2 != h) std::abort();
            GrxDestroyImage(copy);
            std::remove(path);
        }
    }
    GrxDestroyImage(image);
    return 0;
}
