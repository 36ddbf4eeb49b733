// Test helpers: images of chosen blocking, their pixels read and written through the block
// cache, and netpbm files of them for the public tools.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "source/grx/model/blockgeometry.h"
#include "source/grx/model/cache.h"
#include "source/grx/model/image.h"
#include "source/grx/model/pixelarray.h"

namespace testsupport {

// keyword and depth are what createTemplate is asked for; arrayType then settles the component
// count in makeImage and the file form in toNetpbm. The mask keeps the values of pattern within
// the bits that a pixel of the kind has.
struct ImageKind {
    const char* name;
    const char* keyword;
    std::int16_t depth;
    std::int16_t arrayType;
    std::uint32_t mask;  // the bits of a pixel value
};

inline const ImageKind kBitonal{"bitonal", "SINGLE", 1, grx::PA_BITONAL, 1};
inline const ImageKind kNybble{"nybble", "SINGLE", 4, grx::PA_NYBBLE, 0xF};
inline const ImageKind kGrey{"grey", "SINGLE", 8, grx::PA_GREY, 0xFF};
inline const ImageKind kPalette{"palette", "PALETTECOLOR", 8, grx::PA_PALETTE, 0xFF};
inline const ImageKind kRgb{"rgb", "RGB", 8, grx::PA_RGB, 0xFFFFFF};

// Destroys the image at the end of the scope.
struct ImagePtr {
    grx::Image* image = nullptr;
    ImagePtr() = default;
    explicit ImagePtr(grx::Image* im) : image(im) {}
    // A copy would hand the same image to two destructors, and the second destroy would run on
    // freed memory.
    ImagePtr(const ImagePtr&) = delete;
    ImagePtr& operator=(const ImagePtr&) = delete;
    ~ImagePtr() { grx::destroy(image); }
    grx::Image* get() const { return image; }
    grx::Image* operator->() const { return image; }
};

// A block size of 0 leaves the choice to the library. A failure is recorded with EXPECT and the
// image is returned all the same, so the caller goes on. The caller owns the result and wraps it
// in an ImagePtr.
inline grx::Image* makeImage(const ImageKind& kind, std::int16_t width, std::int16_t height, std::int16_t blockWidth = 0,
                             std::int16_t blockHeight = 0) {
    grx::Image* im = nullptr;
    grx::Status s = grx::createTemplate(kind.keyword, kind.depth, width, height, kind.arrayType == grx::PA_RGB ? 3 : 1, 1,
                                        blockWidth, blockHeight, &im);
    EXPECT_EQ(s, GRX_OK) << kind.name << " " << width << "x" << height;
    return im;
}

// Calls f(array, x, y, blockX, blockY) for every pixel, block by block.
inline void forEachPixel(grx::Image* im, bool write,
                         const std::function<void(grx::PixelArray&, std::int16_t, std::int16_t, int, int)>& f) {
    // The callback gets x and y within the block and the block's own origin, so the image position
    // is (blockX + x, blockY + y). A failed lock ends this function but not the calling test,
    // since ASSERT only returns from the function it stands in.
    for (std::int16_t r = 0; r < im->blockRows; ++r) {
        for (std::int16_t c = 0; c < im->blockColumns; ++c) {
            const GrxRect rect = grx::blockRect(im, r, c);
            grx::Status s = 0;
            grx::Block block(grx::blockEntry(im, r, c), rect, &s);
            ASSERT_EQ(s, GRX_OK);
            for (std::int16_t y = 0; y < rect.height; ++y)
                for (std::int16_t x = 0; x < rect.width; ++x) f(*block.pixels(), x, y, rect.x, rect.y);
            if (write) block.markDirty();
        }
    }
}

// The image's pixels, row-major, one value each.
inline std::vector<std::uint32_t> pixelsOf(grx::Image* im) {
    std::vector<std::uint32_t> out(static_cast<std::size_t>(im->width) * static_cast<std::size_t>(im->height));
    forEachPixel(im, false, [&](grx::PixelArray& a, std::int16_t x, std::int16_t y, int bx, int by) {
        // Block order becomes row-major order here. In an image 37 wide with 16 x 8 blocks, pixel
        // (2, 1) of the block at (16, 8) lands at 9 * 37 + 18 = 351.
        out[static_cast<std::size_t>(by + y) * static_cast<std::size_t>(im->width) + static_cast<std::size_t>(bx + x)] =
            a.getPixel(x, y);
    });
    return out;
}

// values must hold width * height entries in row-major order; they are indexed without a check.
inline void setPixels(grx::Image* im, const std::vector<std::uint32_t>& values) {
    forEachPixel(im, true, [&](grx::PixelArray& a, std::int16_t x, std::int16_t y, int bx, int by) {
        a.putPixel(x, y, values[static_cast<std::size_t>(by + y) * static_cast<std::size_t>(im->width) +
                                static_cast<std::size_t>(bx + x)]);
    });
}

// A pattern with no symmetry, so every orientation and sampling error shows.
inline std::vector<std::uint32_t> pattern(const ImageKind& kind, int width, int height, std::uint32_t seed = 1) {
    std::vector<std::uint32_t> v(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    std::uint32_t state = seed * 2654435761u + 12345u;
    for (auto& p : v) {
        state = state * 1103515245u + 12345u;
        // The lowest bit of such a generator merely alternates between 0 and 1, which would give a
        // bitonal image stripes. Dropping eight bits avoids that and leaves exactly the 24 that an
        // RGB value needs.
        p = (state >> 8) & kind.mask;
    }
    return v;
}

// netpbm: PBM (P4) for bitonal, PGM (P5) for nybble, grey and palette indices, PPM (P6) for RGB.
inline std::string toNetpbm(const ImageKind& kind, int width, int height, const std::vector<std::uint32_t>& v) {
    std::string out;
    if (kind.arrayType == grx::PA_BITONAL) {
        out = "P4\n" + std::to_string(width) + " " + std::to_string(height) + "\n";
        // Each PBM row starts on a new byte: 37 pixels take 5 bytes, and the last 3 bits stay 0.
        const int rowBytes = (width + 7) / 8;
        for (int y = 0; y < height; ++y) {
            std::string row(static_cast<std::size_t>(rowBytes), '\0');
            for (int x = 0; x < width; ++x)
                if (v[static_cast<std::size_t>(y * width + x)]) row[static_cast<std::size_t>(x / 8)] |= static_cast<char>(0x80 >> (x % 8));
            out += row;
        }
        return out;
    }
    const bool rgb = kind.arrayType == grx::PA_RGB;
    out = std::string(rgb ? "P6\n" : "P5\n") + std::to_string(width) + " " + std::to_string(height) + "\n" +
          (kind.arrayType == grx::PA_NYBBLE ? "15\n" : "255\n");
    for (std::uint32_t p : v) {
        // PPM wants red, green, blue, so the low byte of the value counts as red: 0x030201 is
        // written as 01 02 03.
        if (rgb) {
            out += static_cast<char>(p & 0xFF);
            out += static_cast<char>((p >> 8) & 0xFF);
            out += static_cast<char>((p >> 16) & 0xFF);
        } else {
            out += static_cast<char>(p);
        }
    }
    return out;
}

// Reads what toNetpbm writes (the tools write the same forms); false when the header differs.
inline bool fromNetpbm(const std::string& file, int* width, int* height, std::vector<std::uint32_t>* v) {
    std::size_t at = 0;
    // Stops on the white space that ends the token and does not consume it, which the single step
    // before the raster relies on.
    auto token = [&]() {
        while (at < file.size() && (isspace(static_cast<unsigned char>(file[at])) || file[at] == '#')) {
            if (file[at] == '#')
                while (at < file.size() && file[at] != '\n') ++at;
            else
                ++at;
        }
        std::size_t start = at;
        while (at < file.size() && !isspace(static_cast<unsigned char>(file[at]))) ++at;
        return file.substr(start, at - start);
    };
    const std::string magic = token();
    *width = std::stoi(token());
    *height = std::stoi(token());
    int maxval = 1;
    if (magic != "P4") maxval = std::stoi(token());
    // Skipping further white space here would be wrong, as a first raster byte of 0x0A or 0x20 is
    // pixel data.
    ++at;  // the single white space before the raster
    v->assign(static_cast<std::size_t>(*width) * static_cast<std::size_t>(*height), 0);
    if (magic == "P4") {
        const int rowBytes = (*width + 7) / 8;
        if (file.size() < at + static_cast<std::size_t>(rowBytes) * static_cast<std::size_t>(*height)) return false;
        for (int y = 0; y < *height; ++y)
            for (int x = 0; x < *width; ++x)
                (*v)[static_cast<std::size_t>(y * *width + x)] =
                    (static_cast<unsigned char>(file[at + static_cast<std::size_t>(y * rowBytes + x / 8)]) >> (7 - x % 8)) & 1;
        return true;
    }
    const int bytes = magic == "P6" ? 3 : 1;
    if (maxval > 255 || file.size() < at + v->size() * static_cast<std::size_t>(bytes)) return false;
    for (std::size_t i = 0; i < v->size(); ++i) {
        std::uint32_t p = 0;
        // Undoes toNetpbm: 01 02 03 becomes 0x030201. The cast through unsigned char keeps bytes
        // above 0x7F from spreading sign bits over the higher components.
        for (int b = 0; b < bytes; ++b) p |= static_cast<std::uint32_t>(static_cast<unsigned char>(file[at + i * bytes + b])) << (8 * b);
        (*v)[i] = p;
    }
    return true;
}

}  // namespace testsupport
