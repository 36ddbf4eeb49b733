/*
 * Keeps an image's region of interest within its bounds and fills the part of it that an operation
 * left untouched, using one process-wide raster code. The fill first computes up to four leftover
 * rectangles, then walks the source blocks they reach and, for each of those, the destination
 * blocks that its share reaches. Blocks are held only while their pixels are combined, and a
 * failure at any level travels back up through both walks. The type check and the fill derive the
 * rectangles through the same helper, so they agree as long as the regions and the policy do not
 * change in between.
 */
#include "source/grx/model/roi.h"

#include <algorithm>

#include "source/grx/model/cache.h"
#include "source/grx/model/image.h"
#include "source/grx/model/pixelarray.h"

namespace grx {
namespace {
static constexpr const char* kModule = "roi";

std::int16_t& policy() {
    static std::int16_t code = 0;
    return code;
}

bool hasArea(const GrxRect& r) { return r.width > 0 && r.height > 0; }

GrxRect clipped(const GrxRect& r, const GrxRect& to) {
    Region region;
    setRect(region, r);
    clipRect(region, to.x, to.y, to.width, to.height);
    return regionRect(region);
}

// The blocks of image that cover the non-empty rectangles; false when there are none.
bool coveringRange(const Image* image, const GrxRect* parts, int n, BlockRange* range) {
    bool any = false;
    // Bottom and right are exclusive ends. Rows 0-1 and row 3 merge to top 0, bottom 4, thus four
    // rows, including row 2, which neither rectangle touches; the caller has to skip such gaps.
    std::int32_t top = 0, left = 0, bottom = 0, right = 0;
    for (int i = 0; i < n; ++i) {
        if (!hasArea(parts[i])) continue;
        BlockRange b = blockRange(image, parts[i].x, parts[i].y, parts[i].width, parts[i].height);
        if (!any) {
            top = b.firstRow, left = b.firstColumn, bottom = b.firstRow + b.rows, right = b.firstColumn + b.columns;
        } else {
            top = std::min<std::int32_t>(top, b.firstRow);
            left = std::min<std::int32_t>(left, b.firstColumn);
            bottom = std::max<std::int32_t>(bottom, b.firstRow + b.rows);
            right = std::max<std::int32_t>(right, b.firstColumn + b.columns);
        }
        any = true;
    }
    *range = BlockRange{static_cast<std::int16_t>(top), static_cast<std::int16_t>(left),
                        static_cast<std::int16_t>(bottom - top), static_cast<std::int16_t>(right - left)};
    return any;
}

// Calls fn(held block, its rectangle, the parts clipped to it) for every block of image that the
// non-empty parts reach, holding the block; the first failure ends the walk.
template <class Fn>
Status eachCoveringBlock(Image* image, const GrxRect parts[4], Fn fn) {
    BlockRange range{};
    if (!coveringRange(image, parts, 4, &range)) return GRX_OK;
    for (std::int16_t r = range.firstRow; r < range.firstRow + range.rows; ++r) {
        for (std::int16_t c = range.firstColumn; c < range.firstColumn + range.columns; ++c) {
            const GrxRect block = blockRect(image, r, c);
            GrxRect inside[4];
            bool any = false;
            for (int i = 0; i < 4; ++i) {
                inside[i] = clipped(parts[i], block);
                any = any || hasArea(inside[i]);
            }
            // Blocks in the gaps of the covering range are passed over before they are held, so
            // they cost no lock.
            if (!any) continue;
            Status s = GRX_OK;
            Block held(blockEntry(image, r, c), block, &s);
            if (s != GRX_OK) return GRX_FAIL(s);
            GRX_CHECK(fn(held, block, inside));
            // Released explicitly so that a failure in releasing also reaches the caller.
            GRX_CHECK(held.release());
        }
    }
    return GRX_OK;
}
}  // namespace

void getRoi(const Image* image, Region& region) { copyRegion(region, image->roi); }

// Clips a local copy, since the argument is const, and replaces the image's region only with the
// clipped result.
void setRoi(Image* image, const Region& region) {
    Region r;
    copyRegion(r, region);
    clipRect(r, 0, 0, image->width, image->height);
    copyRegion(image->roi, r);
}

std::int16_t roiPolicy() { return policy(); }
void setRoiPolicy(std::int16_t code) { policy() = code; }

namespace {
// The parts of the destination's region of interest inside the source's bounds but outside
// processed; false when the policy fills nothing.
bool policyBands(const Image* destination, const Image* source, const Region& processed, GrxRect bands[4]) {
    // Returns before bands is written, so callers may read the rectangles only after true. It also
    // exempts this code from the pixel type check.
    if (policy() == 5) return false;
    Region area;
    copyRegion(area, destination->roi);
    // Source and destination pixels share coordinates, so nothing beyond the source's size can be
    // filled. With an area of 100 x 80 and processed covering its top left 60 x 50, 8000 - 3000 =
    // 5000 pixels remain.
    clipRect(area, 0, 0, source->width, source->height);
    subtract(area, processed, bands);
    return std::any_of(bands, bands + 4, hasArea);
}
}  // namespace

Status checkRoiPolicy(const Image* destination, const Image* source, const Region& processed) {
    GrxRect bands[4];
    if (policyBands(destination, source, processed, bands) &&
        source->geometry.arrayType != destination->geometry.arrayType)
        return GRX_FAIL(GRX_ERR_PIXEL_TYPE);
    return GRX_OK;
}

Status applyRoiPolicy(Image* destination, Image* source, const Region& processed) {
    const std::int16_t code = policy();
    GrxRect bands[4];
    if (!policyBands(destination, source, processed, bands)) return GRX_OK;
    if (source->geometry.arrayType != destination->geometry.arrayType) return GRX_FAIL(GRX_ERR_PIXEL_TYPE);
    // The rectangles already clipped to the source block become the inner walk's parts, so each
    // final rectangle lies within both held blocks.
    return eachCoveringBlock(source, bands, [&](Block& from, const GrxRect& sourceBlock, const GrxRect* parts) {
        return eachCoveringBlock(destination, parts, [&](Block& to, const GrxRect& block, const GrxRect* inside) {
            for (int i = 0; i < 4; ++i) {
                const GrxRect& part = inside[i];
                if (!hasArea(part)) continue;
                // Positions are relative to the destination block, and the source block's origin
                // may be negative there. With blocks at x 128 (destination) and 256 (source), a
                // part at 300 gives 172 and 128, hence source column 172 - 128 = 44, which is 300
                // - 256.
                GRX_CHECK(to.pixels()->combine(*from.pixels(), static_cast<std::int16_t>(part.x - block.x),
                                               static_cast<std::int16_t>(part.y - block.y), part.width, part.height,
                                               static_cast<std::int16_t>(sourceBlock.x - block.x),
                                               static_cast<std::int16_t>(sourceBlock.y - block.y), code));
            }
            to.markDirty();
            return Status{GRX_OK};
        });
    });
}

}  // namespace grx
