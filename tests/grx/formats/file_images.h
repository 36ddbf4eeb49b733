// Helpers of the BMP and PBM accessor tests: opening through the registry's open functions,
// reading and writing whole images through getRect/putRect, and a reader of the raw netpbm
// rasters that the public tools print, to compare with.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "source/grx/formats/registry.h"
#include "source/grx/model/accessor.h"
#include "tests/support/process.h"

namespace fileimages {

using Bytes = std::vector<std::uint8_t>;

struct Closer {
    void operator()(grx::Accessor* a) const { delete a; }
};
using Handle = std::unique_ptr<grx::Accessor, Closer>;

using OpenFn = grx::FormatOpenFn;

inline Handle openWith(OpenFn open, const std::string& path, const char* mode, grx::Status* status) {
    return Handle(open(nullptr, nullptr, path.c_str(), mode, status));
}

// An image as the toolkit holds it: rows of (width + 7) / 8 bytes at 1 bit (1 = black), width
// bytes of grey or palette indices, width x 3 bytes of RGB.
struct Image {
    int width = 0, height = 0;
    const char* type = "SINGLE";
    int depth = 8;
    Bytes rows;
    std::vector<ColorEntry> map;
    int rowBytes() const { return depth == 1 ? (width + 7) / 8 : width * (std::strcmp(type, "RGB") == 0 ? 3 : 1); }
    bool operator==(const Image& o) const {
        return width == o.width && height == o.height && depth == o.depth && std::strcmp(type, o.type) == 0 &&
               rows == o.rows;
    }
};

inline std::string describe(const Image& m) {
    return std::to_string(m.width) + "x" + std::to_string(m.height) + " " + m.type + "/" + std::to_string(m.depth);
}

// The current subimage, read top to bottom in blocks of 7 rows. An empty image on failure, with
// *status the failing one.
inline Image readAll(grx::Accessor* a, grx::Status* status) {
    Image m;
    std::int16_t w = 0, h = 0, d = 0;
    const char* type = nullptr;
    *status = a->getSize(&w, &h);
    if (*status == 0) *status = a->getDepth(&d);
    if (*status == 0) *status = a->getPixelType(&type);
    if (*status != 0) return {};
    m.width = w, m.height = h, m.depth = d, m.type = type;
    std::int32_t bpr = 0;
    a->getBytesPerRow(w, &bpr);
    m.rows.assign(static_cast<std::size_t>(bpr) * h, 0);
    for (std::int16_t y = 0; y < h; y += 7) {
        std::int16_t n = static_cast<std::int16_t>(h - y < 7 ? h - y : 7);
        *status = a->getRect(GrxRect{0, y, w, n}, m.rows.data() + static_cast<std::size_t>(bpr) * y, bpr, 0, 0);
        if (*status != 0) return {};
    }
    std::int16_t count = 0;
    if (std::strcmp(type, "PALETTECOLOR") == 0 && a->getColorMapSize(&count) == 0) {
        m.map.resize(static_cast<std::size_t>(count));
        a->getColorMap(m.map.data(), count);
    }
    return m;
}

// Subimage 0 of the file at path, read whole.
inline Image readFileWith(OpenFn open, const std::string& path, grx::Status* status) {
    Handle a = openWith(open, path, "r", status);
    if (*status != 0) return {};
    *status = a->selectSubImage(0, nullptr);
    if (*status != 0) return {};
    return readAll(a.get(), status);
}

// Inserts subimage 0 with the image's type and writes its rows (and colour map).
inline grx::Status writeAll(grx::Accessor* a, const Image& m, const char* text = nullptr) {
    grx::Status st = a->insertSubImage(0, static_cast<std::int16_t>(m.width), static_cast<std::int16_t>(m.height),
                                       m.type, static_cast<std::int16_t>(m.depth), text);
    if (st == 0 && !m.map.empty()) st = a->setColorMap(m.map.data(), static_cast<std::int16_t>(m.map.size()));
    if (st == 0)
        st = a->putRect(GrxRect{0, 0, static_cast<std::int16_t>(m.width), static_cast<std::int16_t>(m.height)},
                        m.rows.data(), m.rowBytes(), 0, 0);
    return st;
}

// A raw netpbm raster (P4, P5 or P6; maximum up to 255, scaled to 255) as an image: P4 bitonal,
// P5 grey, P6 RGB. Width 0 when the text is not one.
inline Image parseRaw(const std::string& text) {
    Image m;
    std::size_t at = 2;
    auto number = [&]() {
        while (at < text.size() && (std::isspace(static_cast<unsigned char>(text[at])) || text[at] == '#')) {
            if (text[at] == '#')
                while (at < text.size() && text[at] != '\n') ++at;
            else
                ++at;
        }
        int v = 0;
        while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) v = v * 10 + (text[at++] - '0');
        return v;
    };
    if (text.size() < 3 || text[0] != 'P' || text[1] < '4' || text[1] > '6') return {};
    char kind = text[1];
    m.width = number();
    m.height = number();
    int maximum = kind != '4' ? number() : 1;
    ++at;
    if (maximum < 1 || maximum > 255) return {};
    m.depth = kind == '4' ? 1 : 8;
    m.type = kind == '6' ? "RGB" : "SINGLE";
    std::size_t n = static_cast<std::size_t>(m.rowBytes()) * m.height;
    if (at + n > text.size()) return {};
    m.rows.assign(text.begin() + static_cast<long>(at), text.begin() + static_cast<long>(at + n));
    if (kind != '4' && maximum != 255)
        for (auto& v : m.rows) v = static_cast<std::uint8_t>(v * 255 / maximum);
    return m;
}

// The raster of a file as netpbm reads it (through pnmtopnm or the given converter).
inline Image netpbmRaster(const std::vector<std::string>& argv) {
    auto r = testsupport::run(argv);
    if (r.exitCode != 0) return {};
    return parseRaw(r.out);
}

// A palette image's colours, spelled out per pixel as RGB, for comparing with a tool's RGB output.
inline Image expandPalette(const Image& m) {
    Image out;
    out.width = m.width, out.height = m.height, out.depth = 8, out.type = "RGB";
    for (std::uint8_t index : m.rows) {
        ColorEntry c = index < m.map.size() ? m.map[index] : ColorEntry{0, 0, 0};
        out.rows.push_back(static_cast<std::uint8_t>(c.red >> 8));
        out.rows.push_back(static_cast<std::uint8_t>(c.green >> 8));
        out.rows.push_back(static_cast<std::uint8_t>(c.blue >> 8));
    }
    return out;
}

// A test pattern of the given kind: noise with structure, the same for the same seed.
inline Image pattern(int width, int height, const char* type, int depth, unsigned seed = 3) {
    Image m;
    m.width = width, m.height = height, m.type = type, m.depth = depth;
    m.rows.resize(static_cast<std::size_t>(m.rowBytes()) * height);
    unsigned x = seed;
    for (std::size_t i = 0; i < m.rows.size(); ++i) {
        x = x * 1103515245u + 12345u;
        m.rows[i] = static_cast<std::uint8_t>((x >> 16) ^ (i * 7));
    }
    if (depth == 1 && width % 8) {  // the bits past the width stay clear, as the accessors deliver them
        int rb = m.rowBytes();
        for (int y = 0; y < height; ++y) m.rows[static_cast<std::size_t>(y * rb + rb - 1)] &= static_cast<std::uint8_t>(0xFF << (8 - width % 8));
    }
    if (std::strcmp(type, "PALETTECOLOR") == 0)
        for (int i = 0; i < 256; ++i)
            m.map.push_back(ColorEntry{static_cast<std::uint16_t>(i * 257), static_cast<std::uint16_t>((255 - i) * 257),
                                       static_cast<std::uint16_t>((i * 3 % 256) * 257)});
    return m;
}

}  // namespace fileimages
