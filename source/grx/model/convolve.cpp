// The per-pixel work of the convolution for the bitonal, grey, palette and RGB arrays.
//
// Grey, palette and RGB apply the kernel flipped (true convolution): row 0 of the kernel weighs
// the source row below the centre. Bitonal arrays apply it unflipped; the built-in filters are
// symmetric, so the two agree for them. A pixel changes only when the weighted sum differs from
// the centre pixel times the divisor by more than the threshold; the convolveBorder forms read the
// source image with coordinates mirrored at its edges.
//
// Sums are 64-bit: kernels hold 32-bit coefficients, and a 16-bit sum would wrap for large
// kernels (and differ between the interior and the border bands).
#include <algorithm>
#include <cstdlib>

#include "source/grx/model/image.h"
#include "source/grx/model/imagepixels.h"
#include "source/grx/model/kernel.h"
#include "source/grx/model/pixelarray.h"

namespace grx {

static constexpr const char* kModule = "pixarray";

namespace {

// Reflects a coordinate outside [0, n) back into it: -1 -> 0, n -> n - 1.
std::int32_t mirror(std::int32_t c, std::int32_t n) {
    if (c < 0) c = -c - 1;
    if (c >= n) c = 2 * n - c - 1;
    return std::clamp<std::int32_t>(c, 0, n - 1);
}

std::uint32_t clampSample(std::int64_t sum, std::int64_t divisor) {
    const std::int64_t v = (sum + divisor / 2) / divisor;
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(v, 0, 255));
}

// New value of a grey or palette pixel at source position (sx, sy); fetch(x, y, &v) -> Status.
template <class Fetch>
Status byteValue(const Kernel& k, std::int32_t sx, std::int32_t sy, Fetch& fetch, std::uint32_t* out) {
    const std::int32_t hr = (k.rows - 1) / 2, hc = (k.columns - 1) / 2;
    std::int64_t sum = 0;
    for (std::int32_t i = 0; i < k.rows; ++i) {
        const std::int32_t* coefficients = k.planeTable[0][i];
        for (std::int32_t c = 0; c < k.columns; ++c) {
            std::uint32_t v = 0;
            GRX_CHECK(fetch(sx + hc - c, sy + hr - i, &v));
            sum += std::int64_t{coefficients[c]} * v;
        }
    }
    std::uint32_t centre = 0;
    GRX_CHECK(fetch(sx, sy, &centre));
    *out = std::llabs(sum - std::int64_t{centre} * k.divisor) > k.threshold ? clampSample(sum, k.divisor)
                                                                            : centre;
    return 0;
}

template <class Fetch>
Status rgbValue(const Kernel& k, std::int32_t sx, std::int32_t sy, Fetch& fetch, std::uint32_t* out) {
    const std::int32_t hr = (k.rows - 1) / 2, hc = (k.columns - 1) / 2;
    std::int64_t sum[3] = {0, 0, 0};
    for (std::int32_t i = 0; i < k.rows; ++i) {
        const std::int32_t* coefficients = k.planeTable[0][i];
        for (std::int32_t c = 0; c < k.columns; ++c) {
            std::uint32_t v = 0;
            GRX_CHECK(fetch(sx + hc - c, sy + hr - i, &v));
            for (int p = 0; p < 3; ++p) sum[p] += std::int64_t{coefficients[c]} * ((v >> (8 * p)) & 0xFF);
        }
    }
    std::uint32_t centre = 0;
    GRX_CHECK(fetch(sx, sy, &centre));
    std::int64_t difference = 0;
    for (int p = 0; p < 3; ++p) difference += std::llabs(sum[p] - std::int64_t{(centre >> (8 * p)) & 0xFF} * k.divisor);
    if (difference <= 3 * std::int64_t{k.threshold}) {
        *out = centre;
        return 0;
    }
    *out = clampSample(sum[0], k.divisor) | (clampSample(sum[1], k.divisor) << 8) |
           (clampSample(sum[2], k.divisor) << 16);
    return 0;
}

template <class Fetch>
Status bitValue(const Kernel& k, std::int32_t sx, std::int32_t sy, Fetch& fetch, std::uint32_t* out) {
    const std::int32_t hr = (k.rows - 1) / 2, hc = (k.columns - 1) / 2;
    std::int64_t sum = 0;
    for (std::int32_t i = 0; i < k.rows; ++i) {
        const std::int32_t* coefficients = k.planeTable[0][i];
        for (std::int32_t c = 0; c < k.columns; ++c) {
            std::uint32_t v = 0;
            GRX_CHECK(fetch(sx - hc + c, sy - hr + i, &v));
            if (v) sum += coefficients[c];
        }
    }
    std::uint32_t centre = 0;
    GRX_CHECK(fetch(sx, sy, &centre));
    const std::int64_t t = centre ? k.divisor : 0;
    const std::int64_t value = std::llabs(sum - t) > k.threshold ? (k.divisor / 2 + sum) / k.divisor : t;
    *out = value != 0 ? 1 : 0;
    return 0;
}

// Runs rule over the rectangle of the destination; (x', y') reads source (x' - ox, y' - oy).
template <class Rule, class Fetch>
Status convolveRect(PixelArray& destination, std::int16_t x, std::int16_t y, std::int16_t width,
                    std::int16_t height, std::int16_t ox, std::int16_t oy, const Kernel& kernel, Rule rule,
                    Fetch& fetch) {
    for (std::int32_t v = y; v < y + height; ++v) {
        for (std::int32_t u = x; u < x + width; ++u) {
            std::uint32_t value = 0;
            GRX_CHECK(rule(kernel, u - ox, v - oy, fetch, &value));
            destination.putPixel(static_cast<std::int16_t>(u), static_cast<std::int16_t>(v), value);
        }
    }
    return 0;
}

// Source pixels from the image, mirrored at its edges; the centre is always inside.
struct MirroredImage {
    ImagePixels pixels;
    std::int32_t width, height;
    explicit MirroredImage(Image* image) : pixels(image), width(image->width), height(image->height) {}
    Status operator()(std::int32_t x, std::int32_t y, std::uint32_t* v) {
        return pixels.read(mirror(x, width), mirror(y, height), v);
    }
};

template <class Rule>
Status convolveFromImage(PixelArray& destination, Image* source, std::int16_t x, std::int16_t y,
                         std::int16_t width, std::int16_t height, std::int16_t ox, std::int16_t oy,
                         const Kernel& kernel, Rule rule) {
    if (!source) return GRX_FAIL(GRX_ERR_NO_IMAGE);
    MirroredImage fetch(source);
    Status s = convolveRect(destination, x, y, width, height, ox, oy, kernel, rule, fetch);
    Status r = fetch.pixels.release();
    if (s != 0) return GRX_FAIL(s);
    if (r != 0) return GRX_FAIL(r);
    return 0;
}


struct ByteRule {
    template <class Fetch>
    Status operator()(const Kernel& k, std::int32_t sx, std::int32_t sy, Fetch& f, std::uint32_t* out) const {
        return byteValue(k, sx, sy, f, out);
    }
};
struct RgbRule {
    template <class Fetch>
    Status operator()(const Kernel& k, std::int32_t sx, std::int32_t sy, Fetch& f, std::uint32_t* out) const {
        return rgbValue(k, sx, sy, f, out);
    }
};
struct BitRule {
    template <class Fetch>
    Status operator()(const Kernel& k, std::int32_t sx, std::int32_t sy, Fetch& f, std::uint32_t* out) const {
        return bitValue(k, sx, sy, f, out);
    }
};

// Source pixels straight from a block's array of the same type.
struct ByteFetch {
    const PixelArray& a;
    Status operator()(std::int32_t x, std::int32_t y, std::uint32_t* v) const {
        *v = a.data[y * a.rowBytes + x];
        return 0;
    }
};
struct RgbFetch {
    const RgbArray& a;
    Status operator()(std::int32_t x, std::int32_t y, std::uint32_t* v) const {
        *v = a.RgbArray::getPixel(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y));
        return 0;
    }
};
struct BitFetch {
    const PixelArray& a;
    Status operator()(std::int32_t x, std::int32_t y, std::uint32_t* v) const {
        *v = (a.data[y * a.rowBytes + (x >> 3)] >> (7 - (x & 7))) & 1u;
        return 0;
    }
};

}  // namespace

// ---- the array operations ------------------------------------------------------------------

#define GRX_CONVOLVE_ARRAY(Class, Source, Rule, Fetch)                                                    \
    Status Class::convolveInterior(const PixelArray& source, std::int16_t x, std::int16_t y,             \
                                   std::int16_t width, std::int16_t height, std::int16_t offsetX,         \
                                   std::int16_t offsetY, const Kernel& kernel) {                          \
        const auto* same = dynamic_cast<const Source*>(&source);                                          \
        if (!same) return GRX_FAIL(GRX_ERR_PIXEL_TYPE);                                                   \
        Fetch fetch{*same};                                                                               \
        return convolveRect(*this, x, y, width, height, offsetX, offsetY, kernel, Rule{}, fetch);         \
    }                                                                                                     \
    Status Class::convolveBorder(Image* source, std::int16_t x, std::int16_t y, std::int16_t width,      \
                                 std::int16_t height, std::int16_t offsetX, std::int16_t offsetY,         \
                                 const Kernel& kernel) {                                                  \
        return convolveFromImage(*this, source, x, y, width, height, offsetX, offsetY, kernel, Rule{});   \
    }

// Grey and palette alike: a palette image is filtered on its index values.
GRX_CONVOLVE_ARRAY(ByteArray, ByteArray, ByteRule, ByteFetch)
GRX_CONVOLVE_ARRAY(RgbArray, RgbArray, RgbRule, RgbFetch)
GRX_CONVOLVE_ARRAY(BitonalArray, BitonalArray, BitRule, BitFetch)

#undef GRX_CONVOLVE_ARRAY

}  // namespace grx
