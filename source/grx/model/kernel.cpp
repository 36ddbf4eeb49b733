/*
 * Builds convolution kernels and filters one image into another with them. The built-in filters
 * turn a strength into a small coefficient table and pass it to filterWith, which makes a
 * temporary kernel, runs convolveImage and destroys the kernel again. convolveImage lays the
 * source region over the destination's and visits the destination blocks under it; convolveBlock
 * then combines each with the source blocks it needs. Pixels near a source block's edge are
 * computed from the whole source image, the others from one locked block. The region policy is
 * applied last, after the filtered pixels are written.
 */
#include "source/grx/model/kernel.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "platform/kernel/memory.h"
#include "source/grx/frame/globalnew.h"
#include "source/grx/model/blockwalk.h"
#include "source/grx/model/cache.h"
#include "source/grx/model/image.h"
#include "source/grx/model/pixelarray.h"
#include "source/grx/model/region.h"
#include "source/grx/model/roi.h"

namespace grx {

static constexpr const char* kModule = "kernel";

namespace {

// On failure the object stays in *kernel with null tables, so the caller still has to pass it to
// destroyKernel. Value is the caller's coefficient width; narrower values widen to 32 bits as they
// are copied.
template <class Value>
Status buildKernel(std::int16_t rows, std::int16_t columns, std::int16_t planes, std::int32_t divisor,
                   const Value* values, std::int32_t threshold, Kernel** kernel) {
    *kernel = globalNew<Kernel>();
    Kernel* k = *kernel;
    if (!k) return GRX_FAIL(GRX_ERR_MEMORY);
    // A divisor of 0 would divide by zero for every pixel. The tables' sizes are computed in 64
    // bits, where the largest 16-bit sizes cannot wrap.
    if (rows <= 0 || columns <= 0 || planes <= 0 || divisor == 0 || !values) return GRX_FAIL(GRX_ERR_RANGE);
    const std::size_t rowCount = static_cast<std::size_t>(rows) * static_cast<std::size_t>(planes);
    const std::size_t count = rowCount * static_cast<std::size_t>(columns);
    k->planeTable = static_cast<std::int32_t***>(plat::GlobalAlloc(static_cast<std::size_t>(planes) * sizeof(std::int32_t**)));
    k->rowTables = static_cast<std::int32_t**>(plat::GlobalAlloc(rowCount * sizeof(std::int32_t*)));
    k->coefficients = static_cast<std::int32_t*>(plat::GlobalAlloc(count * sizeof(std::int32_t)));
    // One allocation may fail while the others succeed, so all three are given back. Clearing the
    // pointers keeps destroyKernel from freeing the same memory again.
    if (!k->planeTable || !k->rowTables || !k->coefficients) {
        plat::GlobalFree(k->planeTable);
        plat::GlobalFree(k->rowTables);
        plat::GlobalFree(k->coefficients);
        k->planeTable = nullptr;
        k->rowTables = nullptr;
        k->coefficients = nullptr;
        return GRX_FAIL(GRX_ERR_MEMORY);
    }
    k->rows = rows;
    k->columns = columns;
    k->planes = planes;
    k->divisor = divisor;
    k->threshold = threshold;
    for (std::size_t i = 0; i < count; ++i) k->coefficients[i] = values[i];
    // The pointer tables index one flat coefficient array, plane by plane and row by row. With 3
    // rows and 5 columns, row 2 of plane 1 starts at coefficient (1 * 3 + 2) * 5 = 25.
    for (std::size_t p = 0; p < static_cast<std::size_t>(planes); ++p) {
        k->planeTable[p] = k->rowTables + p * static_cast<std::size_t>(rows);
        for (std::size_t r = 0; r < static_cast<std::size_t>(rows); ++r)
            k->planeTable[p][r] = k->coefficients + (p * static_cast<std::size_t>(rows) + r) * columns;
    }
    return 0;
}

// Region moved by (dx, dy).
Region moved(const Region& region, std::int32_t dx, std::int32_t dy) {
    Region r = region;
    orient(r, dx, dy, 0);
    return r;
}

Region regionOf(GrxRect rect) {
    Region r;
    setRect(r, rect);
    return r;
}

// Keeps the low 16 bits, for the calls that take 16-bit coordinates; a value outside -32768 to
// 32767 wraps.
std::int16_t narrow(std::int32_t v) { return static_cast<std::int16_t>(v); }

// Filters the part P of one destination block (br) from every source block under it.
Status convolveBlock(Image* source, Block& target, GrxRect br, const Region& P,
                     std::int32_t dx, std::int32_t dy, const Kernel& kernel) {
    PixelArray* out = target.pixels();
    // P is in destination coordinates. Moving it back by (dx, dy) gives the source area it is
    // filtered from, and with that the source blocks to visit.
    const GrxRect q = regionRect(moved(P, -dx, -dy));
    const BlockRange sr = blockRange(source, q.x, q.y, q.width, q.height);
    // A band this wide at each side needs pixels of the neighbouring source blocks, whichever way
    // the array's rule orients the kernel.
    const std::int32_t marginX = kernel.columns / 2, marginY = kernel.rows / 2;
    for (std::int16_t r = sr.firstRow; r < sr.firstRow + sr.rows; ++r) {
        for (std::int16_t c = sr.firstColumn; c < sr.firstColumn + sr.columns; ++c) {
            const GrxRect sb = blockRect(source, r, c);
            // R is the share of P that this source block supplies, in destination coordinates like
            // P itself.
            Region R = moved(regionOf(sb), dx, dy);
            intersect(R, P);
            if (isEmpty(R)) continue;
            Region I = moved(regionOf(sb), dx, dy);
            inset(I, marginX, marginY, marginX, marginY);
            intersect(I, P);
            GrxRect bands[4];
            subtract(R, I, bands);
            for (const GrxRect& band : bands) {
                if (band.width <= 0 || band.height <= 0) continue;
                // A band takes the source image rather than a block, because its window reaches
                // into neighbouring blocks. The last two offsets place the source image's origin
                // in the target block's coordinates: with dx = 10 and br.x = 256 that is -246.
                GRX_CHECK(out->convolveBorder(source, narrow(band.x - br.x), narrow(band.y - br.y), band.width,
                                              band.height, narrow(dx - br.x), narrow(dy - br.y), kernel));
                target.markDirty();
            }
            // A source block no wider or higher than two margins has no interior, and neither has
            // a P that touches only its edge. Such a block is not locked here.
            if (isEmpty(I)) continue;
            Status s = 0;
            Block from(blockEntry(source, r, c), sb, &s);
            if (s != 0) return GRX_FAIL(s);
            const GrxRect inner = regionRect(I);
            // Here the last two offsets place the source block's own origin, not the image's, in
            // the target block. With dx = 10 and both blocks starting at x = 256 that is 10.
            GRX_CHECK(out->convolveInterior(*from.pixels(), narrow(inner.x - br.x), narrow(inner.y - br.y),
                                            inner.width, inner.height, narrow(dx + sb.x - br.x),
                                            narrow(dy + sb.y - br.y), kernel));
            target.markDirty();
            // Released by hand so that a failing release is answered to the caller.
            GRX_CHECK(from.release());
        }
    }
    return 0;
}

}  // namespace

Status createKernel(std::int16_t rows, std::int16_t columns, std::int16_t planes, std::int32_t divisor,
                    const std::int32_t* values, std::int32_t threshold, Kernel** kernel) {
    return buildKernel(rows, columns, planes, divisor, values, threshold, kernel);
}

// The 16-bit divisor and threshold widen on the way in, so both overloads yield the same kind of
// kernel.
Status createKernel(std::int16_t rows, std::int16_t columns, std::int16_t planes, std::int16_t divisor,
                    const std::int16_t* values, std::int16_t threshold, Kernel** kernel) {
    return buildKernel(rows, columns, planes, divisor, values, threshold, kernel);
}

void destroyKernel(Kernel* kernel) {
    if (!kernel) return;
    // The row and plane tables only point into the other blocks, so three frees are enough for any
    // number of planes.
    plat::GlobalFree(kernel->coefficients);
    plat::GlobalFree(kernel->rowTables);
    plat::GlobalFree(kernel->planeTable);
    globalDelete(kernel);
}

Status convolveImage(Image* destination, Image* source, std::int16_t x, std::int16_t y, const Kernel& kernel) {
    if (!destination || !source) return GRX_FAIL(GRX_ERR_NO_IMAGE);
    if (destination->geometry.arrayType != source->geometry.arrayType) return GRX_FAIL(GRX_ERR_PIXEL_TYPE);
    // A kernel whose creation failed has no plane table, and the convolution could not read its
    // coefficients.
    if (!kernel.planeTable) return GRX_FAIL(GRX_ERR_RANGE);
    // In 32 bits: an image of 16384 rows or more is as valid as any other.
    if (2 * std::int32_t{source->height} < kernel.rows || 2 * std::int32_t{source->width} < kernel.columns)
        return GRX_FAIL(GRX_ERR_NOT_FOUND);
    const Region& S = source->roi;
    const Region& D = destination->roi;
    // The offset that takes a source pixel to its destination pixel. With x = 5, the destination
    // region starting at 20 and the source region at 8, dx is 17.
    const std::int32_t dx = narrow(x + D.x0 - S.x0);
    const std::int32_t dy = narrow(y + D.y0 - S.y0);
    // M is the area that receives filtered pixels. It is needed again after the walk, where the
    // region policy has to know what was already written.
    Region M = moved(S, dx, dy);
    intersect(M, D);
    GRX_CHECK(walkBlocksOf(destination, M, [&](Block& target, GrxRect br, const Region& P) {
        return convolveBlock(source, target, br, P, dx, dy, kernel);
    }));
    GRX_CHECK(applyRoiPolicy(destination, source, M));
    return 0;
}

// ---- the filters ---------------------------------------------------------------------------

namespace {

bool fits32(std::int64_t v) {
    return v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max();
}

// Builds the kernel, filters with it and frees it, also when the filtering fails.
Status filterWith(Image* destination, Image* source, std::int16_t x, std::int16_t y, std::int16_t size,
                  std::int32_t divisor, const std::int32_t* values, std::int32_t threshold) {
    Kernel* kernel = nullptr;
    Status s = createKernel(size, size, 1, divisor, values, threshold, &kernel);
    if (s == 0) s = convolveImage(destination, source, x, y, *kernel);
    // createKernel may leave an object behind even when it fails, or null, so this runs on every
    // path.
    destroyKernel(kernel);
    if (s != 0) return GRX_FAIL(s);
    return 0;
}

// The 5 x 5 smoothing weights for a strength, the centre 1250; false when they do not fit 32
// bits. sign -1 negates all but the centre (sharpening).
bool smoothingKernel(std::int16_t strength, int sign, std::int32_t values[25], std::int32_t* divisor) {
    // The weights are worked out in 64 bits: the fourth power of a 16-bit strength is at most 2 to
    // the 60th, which fits.
    const std::int64_t s = strength;
    const std::int64_t e = s * 100 / 8, f = s * s / 8, g = s * s * s / 800, h = s * s * s * s / 80000;
    // d is the sum of all 25 smoothing weights, each counted as often as the layout below holds
    // it. At strength 50, e = 625, f = 312, g = 156 and h = 78, so d = 1250 + 2500 + 2496 + 1248 +
    // 312 = 7806. At strength 0 only the centre is left and the pixel is divided by its own
    // weight.
    const std::int64_t d = 1250 + 4 * e + 8 * f + 8 * g + 4 * h;
    // Sharpening's centre 2D - 1250 makes its weights sum to D, as the smoothing ones do, so
    // that a flat area keeps its value.
    const std::int64_t centre = sign > 0 ? 1250 : 2 * d - 1250;
    if (!fits32(d) || !fits32(centre) || d == 0) return false;
    const std::int64_t layout[25] = {h, g, f, g, h,  //
                                     g, f, e, f, g,  //
                                     f, e, 0, e, f,  //
                                     g, f, e, f, g,  //
                                     h, g, f, g, h};
    for (int i = 0; i < 25; ++i) {
        if (!fits32(layout[i])) return false;
        values[i] = static_cast<std::int32_t>(sign * layout[i]);
    }
    // The layout holds 0 at its middle, index 12, because the centre does not take the sign.
    // Sharpening at strength 50 puts 2 * 7806 - 1250 = 14362 here.
    values[12] = static_cast<std::int32_t>(centre);
    *divisor = static_cast<std::int32_t>(d);
    return true;
}

}  // namespace

Status smoothImage(Image* destination, Image* source, std::int16_t strength, std::int16_t x, std::int16_t y) {
    std::int32_t values[25], divisor = 0;
    if (!smoothingKernel(strength, 1, values, &divisor)) return GRX_FAIL(GRX_ERR_RANGE);
    GRX_CHECK(filterWith(destination, source, x, y, 5, divisor, values, 0));
    return 0;
}

Status sharpenImage(Image* destination, Image* source, std::int16_t strength, std::int16_t x, std::int16_t y) {
    std::int32_t values[25], divisor = 0;
    if (!smoothingKernel(strength, -1, values, &divisor)) return GRX_FAIL(GRX_ERR_RANGE);
    GRX_CHECK(filterWith(destination, source, x, y, 5, divisor, values, 0));
    return 0;
}

Status enhanceEdgesImage(Image* destination, Image* source, std::int16_t strength, std::int16_t x,
                         std::int16_t y) {
    // The eight outer weights are negative and the centre makes up for them, so that the sum stays
    // near the divisor 10000. At strength 90, v is -1000 and the centre 18000, giving 18000 - 8000
    // = 10000; other strengths can miss it slightly because the division truncates.
    const std::int32_t s = strength;
    const std::int32_t v = -10000 * s / 900;
    std::int32_t values[9];
    std::fill(values, values + 9, v);
    values[4] = v + 100 * (s + 100);
    GRX_CHECK(filterWith(destination, source, x, y, 3, 10000, values, 0));
    return 0;
}

Status despeckleImage(Image* destination, Image* source, std::int16_t strength, std::int16_t x,
                      std::int16_t y) {
    // Tested here already, because the depth is read before convolveImage makes its own test.
    if (!destination) return GRX_FAIL(GRX_ERR_NO_IMAGE);
    const std::int32_t depth = std::clamp<std::int32_t>(destination->depth, 1, 8);
    // The threshold shrinks as the strength grows, on the scale of a sum of eight neighbours. At
    // depth 8 it is 8 * 255 = 2040 for strength 0, 1020 for 50 and 0 for 100.
    const std::int64_t t = (100 - std::int64_t{strength}) * 8 * ((std::int64_t{1} << depth) - 1) / 100;
    // The centre weight is 0, so with the divisor 8 the kernel gives the mean of the eight
    // neighbours without the pixel itself.
    const std::int32_t values[9] = {1, 1, 1, 1, 0, 1, 1, 1, 1};
    GRX_CHECK(filterWith(destination, source, x, y, 3, 8, values,
                         static_cast<std::int32_t>(std::clamp<std::int64_t>(t, INT32_MIN, INT32_MAX))));
    return 0;
}

}  // namespace grx
