/*
 * Copies, tone-maps, converts, turns and scales one image into another, block by block. Each
 * operation works out the destination area it will write and the source area that feeds it, then
 * gives walkBlocks one function that places a source block in the destination and another that
 * processes a pair of pixel arrays. Positions are in image coordinates until that second function
 * rebases them to the two blocks at hand. A stop requested by the progress callback is not an
 * error: the walk returns GRX_OK and the closing step, the region-of-interest policy or the
 * storing of the colour map, still runs.
 */
#include "source/grx/model/imageops.h"

#include <algorithm>
#include <limits>

#include "source/grx/convert/converter.h"
#include "source/grx/model/blit.h"
#include "source/grx/model/cache.h"
#include "source/grx/model/image.h"
#include "source/grx/model/pixelaccess.h"
#include "source/grx/model/pixelarray.h"
#include "source/grx/model/pixelwalk.h"
#include "source/grx/model/region.h"
#include "source/grx/model/roi.h"
#include "source/grx/model/scaler.h"

namespace grx {

static constexpr const char* kModule = "imageops";

namespace {

Region regionOf(const GrxRect& rect) {
    Region r;
    setRect(r, rect);
    return r;
}

// Moves the rectangle to the block's own origin: column 70 in a block starting at 64 becomes 6.
// The size is unchanged.
GrxRect relativeTo(const Region& r, const GrxRect& block) {
    GrxRect rect = regionRect(r);
    rect.x = static_cast<std::int16_t>(rect.x - block.x);
    rect.y = static_cast<std::int16_t>(rect.y - block.y);
    return rect;
}

// The walk every operation here shares. For each source block of sourceArea, row by row: place
// turns the block's rectangle into the destination pixels it feeds, clipped to `written`; each
// destination block under them gets piece(destination array, source array, the piece relative to
// the destination block, source block rectangle, destination block rectangle). *stopped tells
// that the destination's progress callback ended the walk.
template <class Place, class Piece>
Status walkBlocks(Image* destination, Image* source, const Region& sourceArea, const Region& written, Place place,
                  Piece piece, bool* stopped) {
    *stopped = false;
    // blockRange names at least one block even for an empty rectangle, so empty areas have to
    // leave here.
    if (isEmpty(sourceArea) || isEmpty(written)) return GRX_OK;
    const GrxRect area = regionRect(sourceArea);
    const BlockRange range = blockRange(source, area.x, area.y, area.width, area.height);
    for (std::int16_t r = range.firstRow; r < range.firstRow + range.rows; ++r) {
        for (std::int16_t c = range.firstColumn; c < range.firstColumn + range.columns; ++c) {
            const GrxRect sourceBlock = blockRect(source, r, c);
            Region p = regionOf(sourceBlock);
            // Placing and clipping come before the lock, so a source block that feeds no written
            // pixel is not brought into memory.
            place(p);
            intersect(p, written);
            if (isEmpty(p)) continue;
            Status s = GRX_OK;
            // One lock on the source block serves all the destination blocks it feeds.
            Block from(blockEntry(source, r, c), sourceBlock, &s);
            if (s != GRX_OK) return GRX_FAIL(s);
            const GrxRect pr = regionRect(p);
            const BlockRange targets = blockRange(destination, pr.x, pr.y, pr.width, pr.height);
            for (std::int16_t dr = targets.firstRow; dr < targets.firstRow + targets.rows; ++dr) {
                for (std::int16_t dc = targets.firstColumn; dc < targets.firstColumn + targets.columns; ++dc) {
                    const GrxRect destinationBlock = blockRect(destination, dr, dc);
                    // Clipping changes the region, so each destination block starts from a fresh
                    // copy of the whole placed area.
                    Region t = p;
                    clipRect(t, destinationBlock.x, destinationBlock.y, destinationBlock.width,
                             destinationBlock.height);
                    if (isEmpty(t)) continue;
                    Block to(blockEntry(destination, dr, dc), destinationBlock, &s);
                    if (s != GRX_OK) return GRX_FAIL(s);
                    s = piece(*to.pixels(), *from.pixels(), relativeTo(t, destinationBlock), sourceBlock,
                              destinationBlock);
                    // Marked before the status is looked at, because a piece that failed may
                    // already have changed some pixels.
                    to.markDirty();
                    // The destination block is released before either error is returned, and an
                    // error from the piece takes precedence over one from the release.
                    Status released = to.release();
                    if (s != GRX_OK) return GRX_FAIL(s);
                    if (released != GRX_OK) return GRX_FAIL(released);
                }
            }
            GRX_CHECK(from.release());
        }
        if (progressAsksToStop(destination, r, range.rows)) {
            *stopped = true;
            break;
        }
    }
    return GRX_OK;
}

// Clamps instead of wrapping: 40000 becomes 32767, where a plain cast would give -25536 and put
// the pixels on the opposite side.
std::int16_t to16(std::int64_t v) {
    return static_cast<std::int16_t>(std::clamp<std::int64_t>(v, -32768, 32767));
}

// Copy and conversion: the source region moved by (dx, dy), clipped to the destination's region.
struct Placement {
    // Added to a source coordinate, these give the destination coordinate.
    std::int32_t dx, dy;
    // The same pixels seen from both sides: written in destination coordinates, sourceArea in
    // source coordinates.
    Region written, sourceArea;
};

// x and y count from the top left of the destination's region, not of its image. With x 5, a
// destination region starting at 10 and a source region starting at 40, dx is -25, so source
// column 40 lands on column 15.
Placement placeRegions(const Image* destination, const Image* source, std::int16_t x, std::int16_t y) {
    const Region& s = source->roi;
    const Region& d = destination->roi;
    Placement p;
    p.dx = to16(std::int64_t{x} + d.x0 - s.x0);
    p.dy = to16(std::int64_t{y} + d.y0 - s.y0);
    p.written = s;
    orient(p.written, p.dx, p.dy, 0);
    intersect(p.written, d);
    // Moving the clipped area back leaves only the source pixels that are really needed, so the
    // walk visits no other blocks than theirs.
    p.sourceArea = p.written;
    orient(p.sourceArea, -p.dx, -p.dy, 0);
    return p;
}

// The inverse of an orientation: the two quarter turns swap, the others undo themselves.
int inverseOrientation(int code) { return code == 1 ? 3 : code == 3 ? 1 : code; }

}  // namespace

namespace {

// The two-image walk of the copy and of the tonal-map application: op(destination array,
// source array, piece, offset x, offset y) for every piece, then the region-of-interest fill.
template <class Op>
Status placedWalk(Image* destination, Image* source, std::int16_t x, std::int16_t y, Op op) {
    if (!destination || !source) return GRX_FAIL(GRX_ERR_NOT_FOUND);
    // The operation works directly from array to array, so both must hold the same type.
    if (destination->geometry.arrayType != source->geometry.arrayType) return GRX_FAIL(GRX_ERR_PIXEL_TYPE);
    const Placement p = placeRegions(destination, source, x, y);
    bool stopped = false;
    GRX_CHECK(walkBlocks(
        destination, source, p.sourceArea, p.written, [&](Region& r) { orient(r, p.dx, p.dy, 0); },
        [&](PixelArray& to, PixelArray& from, const GrxRect& t, const GrxRect& sb, const GrxRect& db) {
            // The offset takes a pixel from its place in the source block to its place in the
            // destination block. With dx -25, a source block at 64 and a destination block at 32,
            // it is 7: column 0 of the one lands on column 7 of the other.
            return op(to, from, t, to16(std::int64_t{p.dx} + sb.x - db.x), to16(std::int64_t{p.dy} + sb.y - db.y));
        },
        &stopped));
    GRX_CHECK(applyRoiPolicy(destination, source, p.written));
    return GRX_OK;
}

}  // namespace

// The raster operation is passed on unchanged to each piece; the conversion and scaling below use
// ROP_COPY when a plain copy is enough.
Status copyImage(Image* destination, Image* source, std::int16_t x, std::int16_t y, int rasterOperation) {
    GRX_CHECK(placedWalk(destination, source, x, y,
                         [&](PixelArray& to, PixelArray& from, const GrxRect& t, std::int16_t ox, std::int16_t oy) {
                             return to.combine(from, t.x, t.y, t.width, t.height, ox, oy, rasterOperation);
                         }));
    return GRX_OK;
}

// Placement and clipping are those of copyImage; only the work on each pair of arrays differs.
Status applyTonalMapImage(Image* destination, Image* source, std::int16_t x, std::int16_t y, const Tonalmap& map) {
    GRX_CHECK(placedWalk(destination, source, x, y,
                         [&](PixelArray& to, PixelArray& from, const GrxRect& t, std::int16_t ox, std::int16_t oy) {
                             return to.applyTonalMap(from, t.x, t.y, t.width, t.height, ox, oy, map);
                         }));
    return GRX_OK;
}

Status convertImage(Image* destination, Image* source, std::int16_t x, std::int16_t y) {
    if (!destination || !source) return GRX_FAIL(GRX_ERR_NOT_FOUND);
    const std::int16_t s = source->geometry.arrayType, d = destination->geometry.arrayType;
    if (s == PA_NONE || d == PA_NONE) return GRX_FAIL(GRX_ERR_PIXEL_TYPE);
    // Two palette images still go through a converter, since the same index can stand for
    // different colours in their maps.
    if (s == d && s != PA_PALETTE) return copyImage(destination, source, x, y, ROP_COPY);
    Converter* converter = nullptr;
    GRX_CHECK(makeConverter(convertSideOf(source), convertSideOf(destination), nullptr, &converter));
    // Success without a converter means that the pair of types has no conversion.
    if (!converter) return GRX_FAIL(GRX_ERR_PIXEL_TYPE);
    // From here on errors are kept in status instead of returned, so that every path reaches the
    // delete. The colour map is prepared before the first block and stored only after a walk that
    // succeeded.
    Status status = converter->prepareColorMap();
    if (status == GRX_OK) {
        const Placement p = placeRegions(destination, source, x, y);
        bool stopped = false;
        status = walkBlocks(
            destination, source, p.sourceArea, p.written, [&](Region& r) { orient(r, p.dx, p.dy, 0); },
            [&](PixelArray& to, PixelArray& from, const GrxRect& t, const GrxRect& sb, const GrxRect& db) {
                // The source array comes first here, unlike in the other operations. The last two
                // arguments give the piece's position in the whole destination image plus the
                // dither origin, so a pattern runs on across block borders: column 6 of a block at
                // 64 with ditherX 2 gives 72.
                return converter->convertArrayBlock(
                    from, to, t, to16(std::int64_t{p.dx} + sb.x - db.x), to16(std::int64_t{p.dy} + sb.y - db.y),
                    to16(std::int64_t{t.x} + db.x + destination->ditherX),
                    to16(std::int64_t{t.y} + db.y + destination->ditherY));
            },
            &stopped);
        if (status == GRX_OK) status = converter->storeColorMap();
    }
    delete converter;
    if (status != GRX_OK) return GRX_FAIL(status);
    return GRX_OK;
}

Status remapImage(Image* destination, Image* source, std::int16_t x, std::int16_t y, int code) {
    if (!destination || !source) return GRX_FAIL(GRX_ERR_NOT_FOUND);
    if (destination->geometry.arrayType != source->geometry.arrayType) return GRX_FAIL(GRX_ERR_PIXEL_TYPE);
    // An unknown code changes nothing and counts as success.
    if (code < 0 || code > 7) return GRX_OK;
    // The region is first turned about the image origin, which can make its coordinates negative.
    // The shift is then measured from where its top left ended up.
    Region turned = source->roi;
    orient(turned, 0, 0, code);
    const Region& d = destination->roi;
    const std::int32_t dx = to16(std::int64_t{x} + d.x0 - turned.x0);
    const std::int32_t dy = to16(std::int64_t{y} + d.y0 - turned.y0);
    Region written = turned;
    orient(written, dx, dy, 0);
    intersect(written, d);
    Region sourceArea = written;
    // Undoes the two steps in reverse order, first the shift and then the turn. The other way
    // round would turn the shift as well.
    orient(sourceArea, -dx, -dy, 0);
    orient(sourceArea, 0, 0, inverseOrientation(code));
    bool stopped = false;
    GRX_CHECK(walkBlocks(
        destination, source, sourceArea, written, [&](Region& r) { orient(r, dx, dy, code); },
        [&](PixelArray& to, PixelArray& from, const GrxRect& t, const GrxRect& sb, const GrxRect& db) {
            // Where the source block's top-left pixel lands.
            const std::int64_t bx = sb.x, by = sb.y;
            std::int64_t sx = bx + dx, sy = by + dy;
            // Each case applies its turn to the block's corner and then adds the shift. For code 1
            // and a source region 200 wide at the origin, dy is 199, so a block at (64, 32) has
            // its corner land at row 199 - 64 = 135 and, with dx 0, at column 32.
            switch (code) {
                case 1: sx = by + dx, sy = dy - bx; break;
                case 2: sx = dx - bx, sy = dy - by; break;
                case 3: sx = dx - by, sy = dy + bx; break;
                case 4: sx = dx - bx, sy = dy + by; break;
                case 5: sx = by + dx, sy = bx + dy; break;
                case 6: sx = bx + dx, sy = dy - by; break;
                case 7: sx = dx - by, sy = dy - bx; break;
                default: break;
            }
            // The landing point may lie outside the piece and even outside the destination block,
            // because a turn can make the source's top left the bottom right.
            return to.remap(from, t.x, t.y, t.width, t.height, to16(sx - db.x), to16(sy - db.y), code);
        },
        &stopped));
    GRX_CHECK(applyRoiPolicy(destination, source, written));
    return GRX_OK;
}

// xn / xd and yn / yd are the scale factors, so 1 / 4 reduces to a quarter. All four must be
// positive, as they are used as divisors.
Status scaleImage(Image* destination, Image* source, std::int16_t x, std::int16_t y, std::int16_t xn,
                  std::int16_t xd, std::int16_t yn, std::int16_t yd) {
    if (xn <= 0 || xd <= 0 || yn <= 0 || yd <= 0) return GRX_FAIL(GRX_ERR_NOT_FOUND);
    if (!destination || !source) return GRX_FAIL(GRX_ERR_NOT_FOUND);
    if (destination->geometry.arrayType != source->geometry.arrayType)
        return scaleBetweenTypes(destination, source, xn, xd, yn, yd);
    if (xn == xd && yn == yd) return copyImage(destination, source, x, y, ROP_COPY);

    // Destination column X samples source column floor((X * xd - ox) / xn); the half step centres
    // the samples of a reduction. Origins and edges in 64 bits: the products reach 2^31.
    const Region& s = source->roi;
    const Region& d = destination->roi;
    // Folds both origins and the half step into one constant. At 1 / 4 with all origins 0, ox is
    // -2, so columns 0 and 1 sample source columns 2 and 6, the middle of each group of four. When
    // enlarging by 3 / 1 the half step is 0 and columns 0 to 2 all sample column 0.
    const std::int64_t ox = (std::int64_t{x} + d.x0) * xd - std::int64_t{s.x0} * xn - xd / 2;
    const std::int64_t oy = (std::int64_t{y} + d.y0) * yd - std::int64_t{s.y0} * yn - yd / 2;
    // The destination pixels whose samples lie in [a0, a1) x [b0, b1) of the source.
    auto scaled = [&](Region& r) {
        if (isEmpty(r)) return;
        // Solves the sampling formula for the destination column. At 1 / 4 with ox -2, source
        // columns 32 to 63 give ceil(30 / 4) = 8 up to ceil(62 / 4) = 16, exclusive. Adjacent
        // blocks compute the same value for their common edge, so no column is written twice or
        // left out between them.
        const std::int64_t x0 = ceilDiv(std::int64_t{r.x0} * xn + ox, xd);
        const std::int64_t x1 = ceilDiv(std::int64_t{r.x1} * xn + ox, xd);
        const std::int64_t y0 = ceilDiv(std::int64_t{r.y0} * yn + oy, yd);
        const std::int64_t y1 = ceilDiv(std::int64_t{r.y1} * yn + oy, yd);
        // A reduction can skip a narrow block altogether: columns 4 and 5 at 1 / 4 give 1 for both
        // edges. The region then stays empty and the walk passes over the block.
        r = Region{};
        if (x1 <= x0 || y1 <= y0) return;
        // Far beyond any 16-bit image, so clipping to the destination's region is unchanged.
        r.x0 = static_cast<std::int32_t>(std::clamp<std::int64_t>(x0, -65536, 65536));
        r.x1 = static_cast<std::int32_t>(std::clamp<std::int64_t>(x1, -65536, 65536));
        r.y0 = static_cast<std::int32_t>(std::clamp<std::int64_t>(y0, -65536, 65536));
        r.y1 = static_cast<std::int32_t>(std::clamp<std::int64_t>(y1, -65536, 65536));
        r.done = 0;
    };
    // Scales the whole source region with the same function that later places each block, so both
    // round alike.
    Region written = s;
    scaled(written);
    intersect(written, d);
    // The source pixels the written area samples: its first to last sample in each direction.
    Region sourceArea;
    if (!isEmpty(written)) {
        sourceArea.x0 = static_cast<std::int32_t>(floorDiv(std::int64_t{written.x0} * xd - ox, xn));
        // x1 is exclusive, so the last column is x1 - 1 and the end lies one past its sample. At 1
        // / 4, written columns 8 to 15 sample from 34 to 62, so sourceArea runs from 34 to 63,
        // exclusive.
        sourceArea.x1 = static_cast<std::int32_t>(floorDiv((std::int64_t{written.x1} - 1) * xd - ox, xn)) + 1;
        sourceArea.y0 = static_cast<std::int32_t>(floorDiv(std::int64_t{written.y0} * yd - oy, yn));
        sourceArea.y1 = static_cast<std::int32_t>(floorDiv((std::int64_t{written.y1} - 1) * yd - oy, yn)) + 1;
        sourceArea.done = 0;
    }
    bool stopped = false;
    GRX_CHECK(walkBlocks(
        destination, source, sourceArea, written, scaled,
        [&](PixelArray& to, PixelArray& from, const GrxRect& t, const GrxRect& sb, const GrxRect& db) {
            // Rebases the constant so that the sampling formula holds for columns counted within
            // the two blocks. With ox -2, a source block at 32 and a destination block at 0, cx is
            // 30, and column 8 samples (8 * 4 - 30) / 1 = 2, which is image column 34.
            const std::int64_t cx = ox + std::int64_t{xn} * sb.x - std::int64_t{xd} * db.x;
            const std::int64_t cy = oy + std::int64_t{yn} * sb.y - std::int64_t{yd} * db.y;
            // Within a block both terms are below 2^31 whenever a pixel of the piece is sampled.
            if (cx < std::numeric_limits<std::int32_t>::min() || cx > std::numeric_limits<std::int32_t>::max() ||
                cy < std::numeric_limits<std::int32_t>::min() || cy > std::numeric_limits<std::int32_t>::max())
                return GRX_FAIL(GRX_ERR_RANGE);
            return to.scaleInteger(from, t.x, t.y, t.width, t.height, static_cast<std::int32_t>(cx),
                                   static_cast<std::int32_t>(cy), xn, xd, yn, yd);
        },
        &stopped));
    GRX_CHECK(applyRoiPolicy(destination, source, written));
    return GRX_OK;
}

}  // namespace grx
