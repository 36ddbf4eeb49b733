// The walk over the blocks of an image that a region covers, driven by the image being written:
// each block meeting the region is locked, handed with its rectangle and the part of the region
// inside it to the piece operation, and released; the image's progress callback is asked after
// each block row, and a request to stop ends the walk with 0.
#pragma once

#include "source/grx/frame/status.h"
#include "source/grx/model/cache.h"
#include "source/grx/model/image.h"
#include "source/grx/model/region.h"

namespace grx {

// piece(Block& block, GrxRect blockRect, const Region& part) -> Status; a failure ends the walk.
template <class Piece>
Status walkBlocksOf(Image* image, const Region& region, Piece piece) {
    if (isEmpty(region)) return 0;
    const GrxRect r = regionRect(region);
    const BlockRange range = blockRange(image, r.x, r.y, r.width, r.height);
    for (std::int16_t row = range.firstRow; row < range.firstRow + range.rows; ++row) {
        for (std::int16_t column = range.firstColumn; column < range.firstColumn + range.columns; ++column) {
            const GrxRect br = blockRect(image, row, column);
            Region part = region;
            clipRect(part, br.x, br.y, br.width, br.height);
            if (isEmpty(part)) continue;
            Status s = 0;
            Block block(blockEntry(image, row, column), br, &s);
            if (s != 0) return s;
            s = piece(block, br, part);
            if (s != 0) return s;
            s = block.release();
            if (s != 0) return s;
        }
        if (progressAsksToStop(image, static_cast<std::int16_t>(row - range.firstRow), range.rows)) break;
    }
    return 0;
}

}  // namespace grx
