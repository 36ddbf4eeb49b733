// The toolkit's picture: a width x height grid of pixels of one pixel-array type, cut into equal
// rectangular blocks. Each block is a cache entry whose pixels live in a pixel array while the
// block is in memory, in the image's swap file once it was evicted after a change, or still only
// in the image's accessor when it was never read.
//
// An image is created empty from a description (a template), empty as a copy of another image's
// description (a clone), or over the current subimage of an accessor, whose pixels are then read
// block by block on demand. Creation that fails part way hands back the partly built image with
// the status; destroy() copes with every partial state.
#pragma once

#include <cstdint>

#include "source/grx/frame/status.h"
#include "source/grx/model/blockgeometry.h"
#include "source/grx/model/region.h"

namespace grx {

class Accessor;
struct Colormap;
struct CacheEntry;

class Image {
public:
    CacheEntry*** blockTable = nullptr;  // blockRows rows of blockColumns entries; owned
    std::int16_t blockRows = 0;
    std::int16_t blockColumns = 0;
    std::int16_t width = 0;
    std::int16_t height = 0;
    std::int16_t depth = 0;
    const char* pixelType = nullptr;  // always one of the library's constant keywords
    Region roi{};
    Colormap* colorMap = nullptr;  // owned; PA_PALETTE only
    BlockGeometry geometry;
    ProgressCheck progress = nullptr;
    std::int16_t ditherX = 0;
    std::int16_t ditherY = 0;
};

// Blocks of a template are never larger than this, and rows never longer.
inline constexpr std::int32_t kMaxBlockBytes = 65535;

// blockWidth and blockHeight 0 choose the blocking: full-width blocks as tall as 65535 bytes
// allow (bitonal heights a multiple of 8). A caller's block width smaller than the image gets as
// many block columns as it takes; a caller's block of more than 65535 bytes is refused.
Status createTemplate(const char* keyword, std::int16_t depth, std::int16_t width, std::int16_t height,
                      std::int16_t components, std::int16_t layout, std::int16_t blockWidth,
                      std::int16_t blockHeight, Image** image);
// An image over the accessor's current subimage; nothing is read until a block is locked.
Status createOverAccessor(Accessor* accessor, Image** image);
// An empty image with the model's description, detached, without the model's pixels, callback
// or dither origin.
Status cloneTemplate(const Image* model, Image** image);
// Frees the image and everything it owns, deleting its swap file; the accessor is left alone.
// Null is ignored.
void destroy(Image* image);
// Reads every block still only in the accessor, so the accessor may be closed. A progress
// callback that asks to stop ends the walk early; the image is detached all the same.
Status detach(Image* image);

Status getArrayType(const Image* image, std::int16_t* type);
Status getDepth(const Image* image, std::int16_t* depth);
Status getPixelType(const Image* image, const char** keyword);
Status getSize(const Image* image, std::int16_t* width, std::int16_t* height);
Status getMemoryLayout(const Image* image, std::int16_t* components, std::int16_t* layout);
Status getBlocking(const Image* image, std::int16_t* blockWidth, std::int16_t* blockHeight);
Status setProgressCheck(Image* image, ProgressCheck check);
Status setDitherOrigin(Image* image, std::int16_t x, std::int16_t y);

// The blocks that cover the rectangle clipped to the image; always at least one.
struct BlockRange {
    std::int16_t firstRow, firstColumn, rows, columns;
};
BlockRange blockRange(const Image* image, std::int16_t x, std::int16_t y, std::int16_t width, std::int16_t height);
CacheEntry* blockEntry(const Image* image, std::int16_t row, std::int16_t column);
// The block's rectangle in image coordinates, clipped to the image.
GrxRect blockRect(const Image* image, std::int16_t row, std::int16_t column);

// Asks the image's progress callback after block row `row` (absolute, from 0) of a walk over
// `rows` block rows. True when the callback asks to stop.
bool progressAsksToStop(const Image* image, std::int16_t row, std::int16_t rows);

}  // namespace grx
