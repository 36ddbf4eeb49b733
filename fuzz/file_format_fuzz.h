// The body of the fuzz targets of the simple one-image formats (BMP, PBM/PGM/PPM): the bytes go
// to a file of this process's own, which is read whole through the row cache, then opened "rw",
// changed and synced, so that the rewrite runs over whatever the reader accepted. The file, its
// rewrites and the cache files are gone when the process ends.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/scratch_dir.h"
#include "source/grx/formats/registry.h"
#include "source/grx/model/accessor.h"

namespace fuzzfile {

inline const std::string& scratchPath(const char* stem) {
    static fuzzsupport::ScratchDir dir(stem);
    static std::string path = [] {
        // Cache files and rewrites go beside it: $TMP is the swap directory.
        ::setenv("TMP", dir.path().c_str(), 1);
        return dir.file("image");
    }();
    return path;
}

// Reads the current subimage whole, in blocks; false when a block fails. Images of more than a
// few megabytes are left after the header.
inline bool readAll(grx::Accessor* a, std::int16_t* width, std::int16_t* height) {
    std::int16_t w = 0, h = 0, bw = 0, bh = 0;
    std::int32_t bpr = 0;
    if (a->getSize(&w, &h) || a->getBytesPerRow(w, &bpr) || a->getIdealBlockSize(&bw, &bh) || bh <= 0) return false;
    if (std::int64_t{bpr} * h > (4 << 20)) return false;
    std::vector<std::uint8_t> block(static_cast<std::size_t>(bpr) * bh + 1);
    for (std::int32_t y = 0; y < h; y += bh) {
        auto rows = static_cast<std::int16_t>(std::min<std::int32_t>(bh, h - y));
        if (a->getRect(GrxRect{0, static_cast<std::int16_t>(y), w, rows}, block.data(), bpr, 0, 0) != 0) return false;
    }
    std::uint16_t hr = 0, vr = 0;
    a->getResolution(GRX_UNIT_INCH, &hr, &vr);
    std::int16_t n = 0;
    if (a->getColorMapSize(&n) == 0 && n > 0) {
        std::vector<ColorEntry> map(static_cast<std::size_t>(n));
        a->getColorMap(map.data(), n);
    }
    *width = w;
    *height = h;
    return true;
}

inline void run(grx::FormatOpenFn open, const char* stem, const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20)) return;
    const std::string& path = scratchPath(stem);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    grx::Status st = 0;
    std::int16_t w = 0, h = 0;
    bool whole = false;
    if (grx::Accessor* a = open(nullptr, nullptr, path.c_str(), "r", &st)) {
        if (st == 0 && a->selectSubImage(0, nullptr) == 0) whole = readAll(a, &w, &h);
        delete a;
    }
    if (!whole) return;
    if (grx::Accessor* a = open(nullptr, nullptr, path.c_str(), "rw", &st)) {
        if (st == 0 && a->selectSubImage(0, nullptr) == 0) {
            std::uint8_t pixel[3] = {1, 2, 3};
            a->putRect(GrxRect{static_cast<std::int16_t>(w - 1), static_cast<std::int16_t>(h - 1), 1, 1}, pixel, 3, 0, 0);
            a->syncAccessor();
        }
        delete a;
    }
}

}  // namespace fuzzfile
