/*
 * Creates, describes, detaches and frees block-divided images, and maps rectangles to the blocks
 * that cover them. Each creator first stores an empty Image in *image, fills in its description,
 * settles the block size and ends in buildBlocks, which makes the cache entries and then the swap
 * file. A failure returns at once and leaves what was built so far reachable from *image, so the
 * caller still has to pass it to destroy. The entries are built on the address of the image's own
 * geometry, which must therefore be complete before buildBlocks and outlive them.
 */
#include "source/grx/model/image.h"

#include <algorithm>

#include "platform/kernel/memory.h"
#include "source/grx/frame/globalnew.h"
#include "source/grx/model/accessor.h"
#include "source/grx/model/cache.h"
#include "source/grx/model/colormap.h"
#include "source/grx/model/swapfile.h"

namespace grx {
namespace {
constexpr const char* kModule = "image";

// Rounds up so that a partial last block counts: 100 pixels in blocks of 32 give (100 + 31) / 32 =
// 4. Both arguments must be positive, because integer division truncates towards zero.
std::int16_t ceilDiv(std::int32_t n, std::int32_t d) { return static_cast<std::int16_t>((n + d - 1) / d); }

void setWholeRoi(Image* im) { setRect(im->roi, GrxRect{0, 0, im->width, im->height}); }

// The block table with one entry per block, then the swap file.
Status buildBlocks(Image* im) {
    // The grid counts must already be set, by setBlocking or copied from a model.
    auto rows = static_cast<std::size_t>(im->blockRows);
    auto columns = static_cast<std::size_t>(im->blockColumns);
    // GlobalAlloc zero-fills, so every pointer is null until its object exists.
    im->blockTable = static_cast<CacheEntry***>(plat::GlobalAlloc(rows * sizeof(CacheEntry**)));
    if (!im->blockTable) return GRX_FAIL(GRX_ERR_MEMORY);
    for (std::size_t r = 0; r < rows; ++r) {
        // Rows and entries go into the table as soon as they are made, so that after a failure
        // destroy can reach all of them.
        im->blockTable[r] = static_cast<CacheEntry**>(plat::GlobalAlloc(columns * sizeof(CacheEntry*)));
        if (!im->blockTable[r]) return GRX_FAIL(GRX_ERR_MEMORY);
        for (std::size_t c = 0; c < columns; ++c) {
            im->blockTable[r][c] = newCacheEntry(&im->geometry);
            if (!im->blockTable[r][c]) return GRX_FAIL(GRX_ERR_MEMORY);
        }
    }
    GRX_CHECK(SwapFile::create(&im->geometry.swapFile));
    return 0;
}

// Sizes every description must meet before any block arithmetic divides by them.
Status checkDescription(const Image* im) {
    if (im->width <= 0 || im->height <= 0) return GRX_FAIL(GRX_ERR_RANGE);
    const BlockGeometry& g = im->geometry;
    if (g.arrayType == PA_RGB) {
        // Components lie together; a pixel needs its three bytes.
        if (g.layout != 1) return GRX_FAIL(GRX_ERR_PIXEL_TYPE);
        if (g.components < 3) return GRX_FAIL(GRX_ERR_RANGE);
    }
    // The other types hold one sample a pixel whatever components says.
    return 0;
}

// Settles the block size and the grid that follows from it. A 1000 x 300 image in blocks of 256 x
// 64 gets 4 columns and 5 rows; blockBytes is the size of a full block, although the last column
// covers only 232 pixels and the last row only 44.
Status setBlocking(Image* im, std::int32_t blockWidth, std::int32_t blockHeight) {
    BlockGeometry& g = im->geometry;
    std::int32_t blockBytes = typeRowBytes(g.arrayType, blockWidth, g.components) * blockHeight;
    if (blockWidth <= 0 || blockHeight <= 0 || blockBytes > kMaxBlockBytes) return GRX_FAIL(GRX_ERR_RANGE);
    g.blockWidth = static_cast<std::int16_t>(blockWidth);
    g.blockHeight = static_cast<std::int16_t>(blockHeight);
    g.blockBytes = blockBytes;
    im->blockColumns = ceilDiv(im->width, blockWidth);
    im->blockRows = ceilDiv(im->height, blockHeight);
    return 0;
}

// On failure *image is null, which destroy ignores, so callers can clean up the same way whatever
// step failed.
Status newImage(Image** image) {
    *image = globalNew<Image>();
    if (!*image) return GRX_FAIL(GRX_ERR_MEMORY);
    setRect((*image)->roi, GrxRect{0, 0, 0, 0});
    return 0;
}

// A new map holding a copy of the source's entries (none when there is no source).
Status copyOfColormap(const Colormap* source, Colormap** copy) {
    // The map is handed to the owner before it is filled, so a failed copy is still freed with the
    // image.
    GRX_CHECK(createColormap(0, copy));
    if (source) GRX_CHECK(copyColormap(**copy, *source));
    return 0;
}
}  // namespace

// The description is checked before any size is computed from it, and the block size is settled
// before the table is allocated.
Status createTemplate(const char* keyword, std::int16_t depth, std::int16_t width, std::int16_t height,
                      std::int16_t components, std::int16_t layout, std::int16_t blockWidth,
                      std::int16_t blockHeight, Image** image) {
    GRX_CHECK(newImage(image));
    Image* im = *image;
    int type = arrayTypeOf(keyword, depth);
    if (type == PA_NONE || (type == PA_RGB && layout != 1)) return GRX_FAIL(GRX_ERR_PIXEL_TYPE);
    im->pixelType = canonicalKeyword(keyword);  // the caller's text need not outlive the image
    im->depth = depth;
    im->width = width;
    im->height = height;
    im->geometry.arrayType = static_cast<std::int16_t>(type);
    im->geometry.components = components;
    im->geometry.layout = layout;
    GRX_CHECK(checkDescription(im));
    setWholeRoi(im);
    // A palette image starts with the common colour map, so its indices have colours before the
    // caller sets any.
    if (type == PA_PALETTE) {
        GRX_CHECK(createColormap(0, &im->colorMap));
        GRX_CHECK(setColormap(*im->colorMap, commonColormap(), kCommonColormapSize, CMAP_OTHER));
    }

    std::int32_t rowBytes = typeRowBytes(type, width, components);
    // Tests the full image width even when the caller asks for narrower blocks. It also keeps the
    // division below at 1 row or more.
    if (rowBytes > kMaxBlockBytes) return GRX_FAIL(GRX_ERR_RANGE);
    std::int32_t bh = blockHeight;
    if (bh == 0) {
        bh = kMaxBlockBytes / rowBytes;
        // With rows of 100 bytes, 65535 / 100 gives 655, which drops to 648 for a bitonal image.
        // The limit to the image height comes afterwards, so a single block covering a 100-row
        // image is 100 rows tall, not a multiple of 8.
        if (depth == 1) bh -= bh % 8;
        bh = std::min<std::int32_t>(bh, height);
    }
    GRX_CHECK(setBlocking(im, blockWidth != 0 ? blockWidth : width, bh));
    GRX_CHECK(buildBlocks(im));
    return 0;
}

// The accessor supplies the description here and is only borrowed: the image keeps the pointer but
// does not free it.
Status createOverAccessor(Accessor* accessor, Image** image) {
    GRX_CHECK(newImage(image));
    Image* im = *image;
    const char* keyword = nullptr;
    GRX_CHECK(accessor->getSize(&im->width, &im->height));
    GRX_CHECK(accessor->getDepth(&im->depth));
    GRX_CHECK(accessor->getPixelType(&keyword));
    int type = arrayTypeOf(keyword, im->depth);
    if (type == PA_NONE) return GRX_FAIL(GRX_ERR_PIXEL_TYPE);
    im->pixelType = canonicalKeyword(keyword);
    BlockGeometry& g = im->geometry;
    g.arrayType = static_cast<std::int16_t>(type);
    // Only RGB asks for components and layout; the other types keep the initial values of the
    // geometry.
    if (type == PA_RGB) GRX_CHECK(accessor->getPixelLayout(&g.components, &g.layout));
    GRX_CHECK(checkDescription(im));
    if (type == PA_PALETTE) {
        GRX_CHECK(createColormap(0, &im->colorMap));
        GRX_CHECK(readColormap(*im->colorMap, *accessor));
    }
    g.sourceAccessor = accessor;
    setWholeRoi(im);

    // Blocks as tall as 65535 bytes allow, a multiple of the accessor's ideal height.
    std::int16_t idealWidth = 0, idealHeight = 0;
    GRX_CHECK(accessor->getIdealBlockSize(&idealWidth, &idealHeight));
    if (idealHeight <= 0) return GRX_FAIL(GRX_ERR_RANGE);
    std::int32_t w = idealWidth, h = idealHeight, bpr = 0;
    // Halves the block width until one row fits. At 4 bytes a pixel, an ideal width of 20000 needs
    // 80000 bytes, so 10000 is used. A width that reaches 0 is handled below.
    for (;;) {
        GRX_CHECK(accessor->getBytesPerRow(static_cast<std::int16_t>(w), &bpr));
        if (bpr <= kMaxBlockBytes) break;
        w >>= 1;
        if (w == 0) break;
    }
    if (w <= 0) {
        // One pixel per block row; its real length still decides the height.
        w = 1;
        GRX_CHECK(accessor->getBytesPerRow(1, &bpr));
    }
    // bpr divides below, so it must be positive; a single pixel longer than a whole block is
    // refused as well.
    if (bpr <= 0 || bpr > kMaxBlockBytes) return GRX_FAIL(GRX_ERR_RANGE);
    // An ideal height that does not fit is given up for single rows. The product cannot overflow:
    // 65535 * 32767 is still below 2^31.
    if (bpr * h > kMaxBlockBytes) h = 1;
    // Takes the largest multiple of h within the byte limit, but no more than it takes to cover
    // the image. For height 100, h 16 and rows of 3000 bytes, min(115, 21) gives 16; with rows of
    // 300 bytes, min(115, 218) gives 112. The result is never 0, since h itself meets each limit.
    std::int32_t k = std::min<std::int32_t>(std::int32_t{im->height} + h - 1, kMaxBlockBytes / bpr);
    k = std::min<std::int32_t>(k, INT16_MAX);  // the height must stay a 16-bit value
    h = (k / h) * h;
    GRX_CHECK(setBlocking(im, w, h));
    GRX_CHECK(buildBlocks(im));
    return 0;
}

// Takes over the model's block size and grid unchanged, so neither the description check nor
// setBlocking is run. The region of interest is the whole image, not the model's region.
Status cloneTemplate(const Image* model, Image** image) {
    GRX_CHECK(newImage(image));
    Image* im = *image;
    im->blockRows = model->blockRows;
    im->blockColumns = model->blockColumns;
    im->width = model->width;
    im->height = model->height;
    im->depth = model->depth;
    im->pixelType = model->pixelType;
    im->geometry = model->geometry;
    // Both pointers belong to the model's own storage. They are cleared before any step that can
    // fail, or destroying the clone would delete the model's swap file.
    im->geometry.sourceAccessor = nullptr;
    im->geometry.swapFile = nullptr;
    if (im->geometry.arrayType == PA_PALETTE) GRX_CHECK(copyOfColormap(model->colorMap, &im->colorMap));
    setWholeRoi(im);
    GRX_CHECK(buildBlocks(im));
    return 0;
}

// Entries go before the swap file and the image, because they were built on the geometry inside
// it.
void destroy(Image* image) {
    if (!image) return;
    if (image->blockTable) {
        for (std::int16_t r = 0; r < image->blockRows; ++r) {
            CacheEntry** row = image->blockTable[r];
            // A row is null when creation stopped before reaching it.
            if (!row) continue;
            for (std::int16_t c = 0; c < image->blockColumns; ++c) deleteCacheEntry(row[c]);
            plat::GlobalFree(row);
        }
        plat::GlobalFree(image->blockTable);
    }
    destroyColormap(image->colorMap);
    SwapFile::destroy(image->geometry.swapFile);
    globalDelete(image);
}

// Locking a block brings its pixels in, so visiting each block once is enough. An image without an
// accessor returns at once.
Status detach(Image* image) {
    if (!image->geometry.sourceAccessor) return 0;
    for (std::int16_t r = 0; r < image->blockRows; ++r) {
        for (std::int16_t c = 0; c < image->blockColumns; ++c) {
            Status s = 0;
            Block block(blockEntry(image, r, c), blockRect(image, r, c), &s);
            if (s != 0) return GRX_FAIL(s);
            // Dirty, so that evicting it keeps it in the swap file rather than in the accessor.
            block.markDirty();
            // Released explicitly so that a failure is reported.
            GRX_CHECK(block.release());
        }
        if (progressAsksToStop(image, r, image->blockRows)) break;
    }
    // Reached after a full walk or a stop, but not after an error: then the accessor stays
    // attached and the call can be repeated.
    image->geometry.sourceAccessor = nullptr;
    return 0;
}

Status getArrayType(const Image* image, std::int16_t* type) {
    *type = image->geometry.arrayType;
    return 0;
}

Status getDepth(const Image* image, std::int16_t* depth) {
    *depth = image->depth;
    return 0;
}

Status getPixelType(const Image* image, const char** keyword) {
    *keyword = image->pixelType;
    return 0;
}

Status getSize(const Image* image, std::int16_t* width, std::int16_t* height) {
    *width = image->width;
    *height = image->height;
    return 0;
}

Status getMemoryLayout(const Image* image, std::int16_t* components, std::int16_t* layout) {
    *components = image->geometry.components;
    *layout = image->geometry.layout;
    return 0;
}

Status getBlocking(const Image* image, std::int16_t* blockWidth, std::int16_t* blockHeight) {
    *blockWidth = image->geometry.blockWidth;
    *blockHeight = image->geometry.blockHeight;
    return 0;
}

// A null check turns the callback off.
Status setProgressCheck(Image* image, ProgressCheck check) {
    image->progress = check;
    return 0;
}

// convertImage adds this origin to the destination position it hands to the converter.
Status setDitherOrigin(Image* image, std::int16_t x, std::int16_t y) {
    image->ditherX = x;
    image->ditherY = y;
    return 0;
}

// Finds the blocks holding the first and last pixel of the rectangle. With blocks 32 wide, x 30
// and width 10 cover pixels 30 to 39, hence columns 0 and 1. A rectangle outside the image is
// pulled to the nearest edge and still yields a block, so callers must test for emptiness
// themselves.
BlockRange blockRange(const Image* image, std::int16_t x, std::int16_t y, std::int16_t width, std::int16_t height) {
    // Sums in 32 bits, so a rectangle reaching past 32767 does not wrap to the left or top.
    const std::int32_t w = image->width, h = image->height;
    const std::int32_t bw = image->geometry.blockWidth, bh = image->geometry.blockHeight;
    std::int32_t top = y < 0 ? 0 : std::min<std::int32_t>(y, h - 1);
    std::int32_t left = x < 0 ? 0 : std::min<std::int32_t>(x, w - 1);
    std::int32_t bottom = std::int32_t{y} + height <= 0 ? 0 : std::min<std::int32_t>(std::int32_t{y} + height - 1, h - 1);
    std::int32_t right = std::int32_t{x} + width <= 0 ? 0 : std::min<std::int32_t>(std::int32_t{x} + width - 1, w - 1);
    BlockRange range;
    range.firstRow = static_cast<std::int16_t>(top / bh);
    range.firstColumn = static_cast<std::int16_t>(left / bw);
    // An empty rectangle below or right of its start still names the block it starts in.
    range.rows = static_cast<std::int16_t>(std::max<std::int32_t>(bottom / bh - range.firstRow + 1, 1));
    range.columns = static_cast<std::int16_t>(std::max<std::int32_t>(right / bw - range.firstColumn + 1, 1));
    return range;
}

// Row and column must lie inside the table; neither is tested here.
CacheEntry* blockEntry(const Image* image, std::int16_t row, std::int16_t column) {
    return image->blockTable[row][column];
}

// The last row and column may be smaller than a full block: in an image 100 wide with blocks of
// 32, column 3 starts at 96 and is 4 wide. The 32-bit sums keep x + bw from wrapping past 32767.
GrxRect blockRect(const Image* image, std::int16_t row, std::int16_t column) {
    const std::int32_t bw = image->geometry.blockWidth, bh = image->geometry.blockHeight;
    std::int32_t x = column * bw, y = row * bh;
    std::int32_t right = std::min<std::int32_t>(image->width, x + bw);
    std::int32_t bottom = std::min<std::int32_t>(image->height, y + bh);
    return GrxRect{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), static_cast<std::int16_t>(right - x),
                   static_cast<std::int16_t>(bottom - y)};
}

// The callback receives the count of rows done, so row 0 is reported as 1. Without a callback the
// walk is never stopped.
bool progressAsksToStop(const Image* image, std::int16_t row, std::int16_t rows) {
    return image->progress && image->progress(static_cast<std::int16_t>(row + 1), rows) != 0;
}

}  // namespace grx
