// Feeds a whole file to the accessor of a one-image stream format (GIF, PCX): the header, the
// image's own header and colour map, then rects of rows in an order the input's last bytes pick,
// earlier rows after later ones included, so that restarts of the decoder are taken too.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/scratch_dir.h"
#include "grx.h"
#include "source/grx/formats/registry.h"
#include "source/grx/model/accessor.h"

namespace streamfuzz {

inline void run(grx::FormatOpenFn open, const char* extension, const std::uint8_t* data, std::size_t size) {
    static fuzzsupport::ScratchDir dir("stream_fuzz");
    static std::string path = dir.file((std::string("image") + extension).c_str());
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    grx::Status st = 0;
    grx::Accessor* a = open(nullptr, nullptr, path.c_str(), "r", &st);
    const char* options[] = {nullptr, "LocalColormap", "NoColormap"};
    const char* option = size ? options[data[size - 1] % 3] : nullptr;
    std::int16_t count = 0;
    if (st == 0) a->getCount(&count);
    if (count > 0 && a->selectSubImage(0, option) == 0) {
        std::int16_t w, h, bw, bh;
        std::int32_t bpr;
        if (a->getSize(&w, &h) == 0 && a->getBytesPerRow(w, &bpr) == 0 && a->getIdealBlockSize(&bw, &bh) == 0 &&
            bh > 0 && h > 0 && std::int64_t(bpr) * bh <= (8 << 20)) {
            std::vector<std::uint8_t> block(static_cast<std::size_t>(bpr) * bh + 1);
            for (std::size_t k = 0; k < 12 && k < size; ++k) {
                std::uint8_t b = data[size - 1 - k];
                auto y = static_cast<std::int16_t>(std::int32_t{b} * h / 256);
                auto rows = static_cast<std::int16_t>(std::min<std::int32_t>({bh, h - y, 1 + b % bh}));
                a->getRect(GrxRect{0, y, w, rows}, block.data(), bpr, 0, 0);
            }
        }
        std::int16_t n = 0;
        if (a->getColorMapSize(&n) == 0 && n > 0) {
            std::vector<ColorEntry> map(static_cast<std::size_t>(n));
            a->getColorMap(map.data(), n);
        }
        std::uint16_t hr, vr;
        a->getResolution(GRX_UNIT_INCH, &hr, &vr);
        TiffPositionTag pos{};
        a->getTag(TT_POSITION, &pos);
        GifAspectTag aspect{};
        a->getTag(GT_ASPECT, &aspect);
    }
    if (a) a->syncAccessor();
    delete a;
}

}  // namespace streamfuzz
