// Helpers of the GIF and PCX accessor tests: netpbm images and the output of the public tools that
// judge our files, the image as an accessor delivers it, and reads through the exported calls.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "grx.h"
#include "source/grx/model/accessor.h"
#include "tests/support/process.h"

namespace streamtest {

using Bytes = std::vector<std::uint8_t>;

struct Closer {
    void operator()(grx::Accessor* a) const {
        if (a) {
            a->syncAccessor();
            delete a;
        }
    }
};
using Handle = std::unique_ptr<grx::Accessor, Closer>;

// A binary netpbm image: P4 (1 = black, rows padded to bytes), P5 grey or P6 RGB.
struct Pnm {
    std::string magic;
    int width = 0, height = 0, maxval = 1;
    Bytes data;

    std::string file() const {
        std::string s = magic + "\n" + std::to_string(width) + " " + std::to_string(height) + "\n";
        if (magic != "P4") s += std::to_string(maxval) + "\n";
        s.append(data.begin(), data.end());
        return s;
    }
    int samples() const { return magic == "P6" ? 3 : 1; }
    int rowBytes() const { return magic == "P4" ? (width + 7) / 8 : width * samples(); }
};

// Parses a binary netpbm file; magic "" when it is not one.
inline Pnm parsePnm(const std::string& s) {
    Pnm p;
    std::size_t i = 0;
    auto token = [&]() {
        while (i < s.size()) {
            if (s[i] == '#') {
                while (i < s.size() && s[i] != '\n') ++i;
            } else if (std::isspace(static_cast<unsigned char>(s[i]))) {
                ++i;
            } else {
                break;
            }
        }
        std::string t;
        while (i < s.size() && !std::isspace(static_cast<unsigned char>(s[i]))) t += s[i++];
        return t;
    };
    std::string magic = token();
    if (magic != "P4" && magic != "P5" && magic != "P6") return p;
    p.magic = magic;
    p.width = std::stoi(token());
    p.height = std::stoi(token());
    if (magic != "P4") p.maxval = std::stoi(token());
    ++i;  // the one whitespace byte before the raster
    p.data.assign(s.begin() + static_cast<std::ptrdiff_t>(std::min(i, s.size())), s.end());
    p.data.resize(static_cast<std::size_t>(p.rowBytes()) * p.height);
    return p;
}

// Runs a tool; "" on success, else the command and its output for the failure message.
inline std::string tool(const std::vector<std::string>& argv, std::string* out = nullptr) {
    testsupport::RunResult r = testsupport::run(argv);
    if (out) *out = r.out;
    if (r.exitCode == 0) return "";
    std::string cmd;
    for (const auto& a : argv) cmd += a + " ";
    return cmd + "-> exit " + std::to_string(r.exitCode) + "\n" + r.err;
}

// A tool's standard output read as a netpbm image.
inline Pnm toolImage(const std::vector<std::string>& argv) {
    std::string out;
    std::string failure = tool(argv, &out);
    EXPECT_EQ(failure, "");
    return parsePnm(out);
}

// Pixels with structure and some noise: values below colours.
inline Bytes indexRows(int w, int h, int colours, unsigned seed = 3) {
    Bytes v(static_cast<std::size_t>(w) * h);
    unsigned r = seed;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            r = r * 1103515245u + 12345u;
            int value = ((x / 5 + y / 3) + ((r >> 16) % 4 == 0 ? static_cast<int>(r >> 20) : 0)) % colours;
            v[static_cast<std::size_t>(y) * w + x] = static_cast<std::uint8_t>(value);
        }
    return v;
}

// A map of n distinct colours.
inline std::vector<ColorEntry> paletteOf(int n) {
    std::vector<ColorEntry> m(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        auto c = [](int v) { return static_cast<std::uint16_t>((v & 0xFF) * 257); };
        m[static_cast<std::size_t>(i)] = {c(i * 37 + 11), c(255 - i), c(i * 91 + i / 16)};
    }
    return m;
}

// Palette rows expanded to RGB triples through the map (an index beyond it is an error).
inline Bytes throughMap(const Bytes& indices, const std::vector<ColorEntry>& map) {
    Bytes rgb;
    rgb.reserve(indices.size() * 3);
    for (std::uint8_t i : indices) {
        if (i >= map.size()) {
            ADD_FAILURE() << "pixel value " << int(i) << " beyond a map of " << map.size();
            return {};
        }
        rgb.push_back(static_cast<std::uint8_t>(map[i].red >> 8));
        rgb.push_back(static_cast<std::uint8_t>(map[i].green >> 8));
        rgb.push_back(static_cast<std::uint8_t>(map[i].blue >> 8));
    }
    return rgb;
}

// The image as the accessor delivers it: rows of getBytesPerRow bytes, read in blocks of at most
// blockRows rows (0: the ideal block height).
struct Page {
    std::int16_t width = 0, height = 0, depth = 0;
    const char* type = nullptr;
    std::int32_t rowBytes = 0;
    Bytes rows;
    std::vector<ColorEntry> map;
};

inline grx::Status readPage(grx::Accessor* a, Page* p, const char* options = nullptr, int blockRows = 0) {
    grx::Status s = a->selectSubImage(0, options);
    if (s) return s;
    if ((s = a->getSize(&p->width, &p->height)) || (s = a->getDepth(&p->depth)) || (s = a->getPixelType(&p->type)))
        return s;
    std::int16_t bw, bh;
    if ((s = a->getBytesPerRow(p->width, &p->rowBytes)) || (s = a->getIdealBlockSize(&bw, &bh))) return s;
    if (blockRows > 0) bh = static_cast<std::int16_t>(blockRows);
    p->rows.assign(static_cast<std::size_t>(p->rowBytes) * p->height, 0);
    for (int y = 0; y < p->height; y += bh) {
        auto h = static_cast<std::int16_t>(std::min<int>(bh, p->height - y));
        GrxRect r{0, static_cast<std::int16_t>(y), p->width, h};
        if ((s = a->getRect(r, p->rows.data() + static_cast<std::size_t>(y) * p->rowBytes, p->rowBytes, 0, 0))) return s;
    }
    std::int16_t n = 0;
    if (a->getColorMapSize(&n) == 0) {
        p->map.resize(static_cast<std::size_t>(n));
        a->getColorMap(p->map.data(), n);
    }
    return 0;
}

// Reads rects of rows in a shuffled order, twice, and compares each with the rows read in order.
inline void expectRectsInAnyOrder(grx::Accessor* a, const Page& whole, int rowsPerRect) {
    ASSERT_EQ(a->selectSubImage(0, nullptr), 0);
    std::vector<int> starts;
    for (int y = 0; y < whole.height; y += rowsPerRect) starts.push_back(y);
    // A fixed shuffle: later, earlier, partial rects and repeats.
    std::vector<int> order;
    for (std::size_t k = 0; k < starts.size(); ++k) order.push_back(starts[(k * 7 + 3) % starts.size()]);
    order.push_back(starts.back());
    order.push_back(starts.front());
    order.push_back(whole.height / 2 + 1);
    order.push_back(1);
    for (int round = 0; round < 2; ++round) {
        for (int y : order) {
            if (y >= whole.height) continue;
            int h = std::min(rowsPerRect, whole.height - y);
            Bytes got(static_cast<std::size_t>(whole.rowBytes) * h);
            GrxRect r{0, static_cast<std::int16_t>(y), whole.width, static_cast<std::int16_t>(h)};
            ASSERT_EQ(a->getRect(r, got.data(), whole.rowBytes, 0, 0), 0) << "rows from " << y;
            EXPECT_TRUE(std::equal(got.begin(), got.end(), whole.rows.begin() + static_cast<std::ptrdiff_t>(y) * whole.rowBytes))
                << "rows from " << y << ", round " << round;
        }
    }
}

// The image read through the exports with a block cache smaller than it, in rects out of order:
// the cache drops clean blocks and reads them again at their own rows.
inline void expectThroughSmallCache(const std::string& path, const Page& whole) {
    ASSERT_EQ(GrxInit(), GRX_OK);
    std::int32_t imageKb = static_cast<std::int32_t>(whole.rows.size() / 1024);
    ASSERT_GT(imageKb, 400) << "the image must be larger than the cache";
    ASSERT_EQ(GrxSetCacheSize(200), GRX_OK);  // the smallest cache there is
    FormatInfo found{};
    AccessorHandle acc = nullptr;
    ImageHandle image = nullptr;
    ASSERT_EQ(GrxAccessImage(path.c_str(), "r", &found, &acc), GRX_OK);
    GrxDelete(const_cast<char*>(found.name));
    ASSERT_EQ(GrxAccessSelectSubImage(acc, 0, nullptr), GRX_OK);
    ASSERT_EQ(GrxReadSubImage(acc, &image), GRX_OK);
    const int h = whole.height, rb = whole.rowBytes;
    ASSERT_LT(rb, 32768);
    const int band = std::max(1, h / 7);
    for (int k : {5, 1, 6, 0, 3, 2, 4, 6, 0}) {
        int y = k * band;
        if (y >= h) continue;
        int rows = std::min(band, h - y);
        Bytes got(static_cast<std::size_t>(rb) * rows);
        GrxRect r{0, static_cast<std::int16_t>(y), whole.width, static_cast<std::int16_t>(rows)};
        ASSERT_EQ(GrxCopyRawData(image, r, got.data(), static_cast<std::int16_t>(rb)), GRX_OK);
        EXPECT_TRUE(std::equal(got.begin(), got.end(), whole.rows.begin() + static_cast<std::ptrdiff_t>(y) * rb))
            << "band at " << y;
    }
    GrxDestroyImage(image);
    GrxAccessClose(acc);
    GrxSetCacheSize(3072);
}

}  // namespace streamtest
