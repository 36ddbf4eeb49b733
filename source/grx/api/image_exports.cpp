// Image exports: images, their pixels, image-to-image operations, their colour maps and tone.
// Exports whose operation is not part of the library yet answer GRX_ERR_UNSUPPORTED.
#include "grx.h"
#include "source/grx/api/api.h"
#include "source/grx/model/affine.h"
#include "source/grx/model/colormap.h"
#include "source/grx/model/genpal.h"
#include "source/grx/model/image.h"
#include "source/grx/model/imageops.h"
#include "source/grx/model/kernel.h"
#include "source/grx/model/tonalmap.h"

namespace {
// Turns handles into image objects and back, and forwards the calls to the operations of the
// model. Calls that make an image receive it in a local pointer and then store it in the caller's
// handle, whatever the status. Calls that query or set up one image refuse a null handle here,
// while the image-to-image calls leave null images to the operation beneath. The colour map calls
// for size, reading and setting work directly on the map that the image points at.
static constexpr const char* kModule = "api";

// Handles are the objects themselves.
grx::Image* toImage(ImageHandle h) { return reinterpret_cast<grx::Image*>(h); }
// A null image becomes a null handle, so the calls that make images can store their result without
// testing it.
ImageHandle toHandle(grx::Image* im) { return reinterpret_cast<ImageHandle>(im); }
grx::Accessor* toAccessor(AccessorHandle h) { return reinterpret_cast<grx::Accessor*>(h); }
}  // namespace

extern "C" {

GrxStatus GrxReadSubImage(AccessorHandle accessor, ImageHandle* image) {
    *image = nullptr;
    // The check stands after the clearing of *image, so a refused accessor leaves the caller a
    // null handle and not an old value that could be used or destroyed by mistake.
    GRX_REQUIRE_HANDLE(accessor);
    grx::Image* im = nullptr;
    // im starts as null and is stored even when the status is a failure, so the caller gets null
    // unless createOverAccessor set it.
    grx::Status s = grx::createOverAccessor(toAccessor(accessor), &im);
    *image = toHandle(im);
    return s;
}

GrxStatus GrxCreateTemplate(const char* keyword, int16_t depth, int16_t width, int16_t height, int16_t components,
                            int16_t layout, int16_t, int16_t, ImageHandle* image) {
    // The two unnamed arguments are dropped and zeros go on as the block width and height, so
    // passing 64 and 64 has the same effect as 0 and 0. A caller that wants to choose the blocks
    // uses SMOKECREATETEMPLATE.
    return SMOKECREATETEMPLATE(keyword, depth, width, height, components, layout, 0, 0, image);
}

GrxStatus SMOKECREATETEMPLATE(const char* keyword, int16_t depth, int16_t width, int16_t height, int16_t components,
                              int16_t layout, int16_t blockWidth, int16_t blockHeight, ImageHandle* image) {
    // There is no early return here, so *image needs no clearing first: it is set on every path,
    // to null if createTemplate leaves im alone.
    grx::Image* im = nullptr;
    grx::Status s =
        grx::createTemplate(keyword, depth, width, height, components, layout, blockWidth, blockHeight, &im);
    *image = toHandle(im);
    return s;
}

GrxStatus GrxCloneTemplate(ImageHandle model, ImageHandle* image) {
    *image = nullptr;
    // As in GrxReadSubImage, *image is already null when a missing model is refused.
    GRX_REQUIRE_HANDLE(model);
    grx::Image* im = nullptr;
    grx::Status s = grx::cloneTemplate(toImage(model), &im);
    *image = toHandle(im);
    return s;
}

GrxStatus GrxDestroyImage(ImageHandle image) {
    // A null handle is not refused but handed to destroy, and the answer is GRX_OK in every case.
    grx::destroy(toImage(image));
    return GRX_OK;
}

GrxStatus GrxDetach(ImageHandle image) {
    GRX_REQUIRE_HANDLE(image);
    return grx::detach(toImage(image));
}

GrxStatus GrxGetImageSize(ImageHandle image, int16_t* width, int16_t* height) {
    GRX_REQUIRE_HANDLE(image);
    return grx::getSize(toImage(image), width, height);
}
GrxStatus GrxGetPixelType(ImageHandle image, const char** keyword) {
    GRX_REQUIRE_HANDLE(image);
    return grx::getPixelType(toImage(image), keyword);
}
GrxStatus GrxGetImageDepth(ImageHandle image, int16_t* depth) {
    GRX_REQUIRE_HANDLE(image);
    return grx::getDepth(toImage(image), depth);
}
GrxStatus GrxGetMemoryLayout(ImageHandle image, int16_t* components, int16_t* layout) {
    GRX_REQUIRE_HANDLE(image);
    return grx::getMemoryLayout(toImage(image), components, layout);
}
GrxStatus SMOKEGETBLOCKING(ImageHandle image, int16_t* blockWidth, int16_t* blockHeight) {
    GRX_REQUIRE_HANDLE(image);
    return grx::getBlocking(toImage(image), blockWidth, blockHeight);
}
GrxStatus GrxSetProgressCheck(ImageHandle image, ProgressCheck check) {
    GRX_REQUIRE_HANDLE(image);
    return grx::setProgressCheck(toImage(image), check);
}
GrxStatus GrxSetDitherXY(ImageHandle image, int16_t x, int16_t y) {
    GRX_REQUIRE_HANDLE(image);
    return grx::setDitherOrigin(toImage(image), x, y);
}

// The exports take the source first; the operations the destination first.
GrxStatus GrxCopyImage(ImageHandle source, ImageHandle destination, int16_t rasterOperation, int16_t x, int16_t y) {
    // Besides the images, the raster operation changes place: it comes before x and y in the
    // export and after them in the operation. All three are int16_t, so a wrong order would
    // compile unnoticed.
    return grx::copyImage(toImage(destination), toImage(source), x, y, rasterOperation);
}
GrxStatus GrxConvert(ImageHandle source, ImageHandle destination, int16_t x, int16_t y) {
    return grx::convertImage(toImage(destination), toImage(source), x, y);
}
GrxStatus GrxRemap(ImageHandle source, ImageHandle destination, int16_t orientation, int16_t x, int16_t y) {
    // The orientation moves behind x and y in the same way.
    return grx::remapImage(toImage(destination), toImage(source), x, y, orientation);
}
GrxStatus GrxScale(ImageHandle source, ImageHandle destination, int16_t xNumerator, int16_t xDenominator,
                   int16_t yNumerator, int16_t yDenominator, int16_t x, int16_t y) {
    // Here x and y move from the end to just after the images, ahead of the four scale terms.
    return grx::scaleImage(toImage(destination), toImage(source), x, y, xNumerator, xDenominator, yNumerator,
                           yDenominator);
}
GrxStatus GrxAffineTransform(ImageHandle source, ImageHandle destination, AffineMatrix m) {
    // The seven values are matched by position, m0 to m5 and then scale, so the order must follow
    // WideMatrix. The braces make the compiler reject a narrowing conversion if a field type
    // changes. No separate x and y are passed.
    return grx::affineImage(toImage(destination), toImage(source), grx::WideMatrix{m.m0, m.m1, m.m2, m.m3, m.m4, m.m5, m.scale});
}
GrxStatus GrxRotate(ImageHandle source, ImageHandle destination, int16_t a, int16_t b, int16_t x, int16_t y) {
    return grx::rotateImage(toImage(destination), toImage(source), a, b, x, y);
}
GrxStatus GrxDeskew(ImageHandle source, ImageHandle destination, int16_t x1, int16_t y1, int16_t x2, int16_t y2,
                    int16_t x, int16_t y) {
    return grx::deskewImage(toImage(destination), toImage(source), x1, y1, x2, y2, x, y);
}
GrxStatus GrxConvolve(ImageHandle source, ImageHandle destination, KernelHandle kernel, int16_t x, int16_t y) {
    // The kernel is dereferenced in the call below, so null has to stop here. It answers
    // GRX_ERR_RANGE, which keeps it apart from the GRX_ERR_NO_IMAGE of a missing image.
    if (!kernel) return GRX_FAIL(GRX_ERR_RANGE);
    return grx::convolveImage(toImage(destination), toImage(source), x, y, *reinterpret_cast<grx::Kernel*>(kernel));
}
GrxStatus GrxSmooth(ImageHandle source, ImageHandle destination, int16_t strength, int16_t x, int16_t y) {
    // The strength stays ahead of x and y, as in the sharpen, edge and despeckle calls below; the
    // copy and remap calls put their extra argument last.
    return grx::smoothImage(toImage(destination), toImage(source), strength, x, y);
}
GrxStatus GrxSharpen(ImageHandle source, ImageHandle destination, int16_t strength, int16_t x, int16_t y) {
    return grx::sharpenImage(toImage(destination), toImage(source), strength, x, y);
}
GrxStatus GrxEnhanceEdges(ImageHandle source, ImageHandle destination, int16_t strength, int16_t x, int16_t y) {
    return grx::enhanceEdgesImage(toImage(destination), toImage(source), strength, x, y);
}
GrxStatus GrxDespeckle(ImageHandle source, ImageHandle destination, int16_t strength, int16_t x, int16_t y) {
    return grx::despeckleImage(toImage(destination), toImage(source), strength, x, y);
}
GrxStatus GrxApplyTonalMap(ImageHandle source, ImageHandle destination, TonalmapHandle map, int16_t x, int16_t y) {
    // The map is tested before the images are looked at, so a call with both a null map and a null
    // image answers GRX_ERR_RANGE.
    if (!map) return GRX_FAIL(GRX_ERR_RANGE);
    return grx::applyTonalMapImage(toImage(destination), toImage(source), x, y, *reinterpret_cast<grx::Tonalmap*>(map));
}

// Only palette images have a colour map; the others answer GRX_ERR_PIXEL_TYPE.
GrxStatus GrxGetColorMapSize(ImageHandle image, int16_t* count) {
    GRX_REQUIRE_HANDLE(image);
    const grx::Colormap* map = toImage(image)->colorMap;
    // No map at all is an error and leaves *count as it was; a map whose entries are null is
    // answered as size 0 with GRX_OK.
    if (!map) return GRX_FAIL(GRX_ERR_PIXEL_TYPE);
    *count = map->entries ? map->count : 0;
    return GRX_OK;
}

GrxStatus GrxGetColorMap(ImageHandle image, ColorEntry* entries, int16_t n) {
    GRX_REQUIRE_HANDLE(image);
    const grx::Colormap* map = toImage(image)->colorMap;
    if (!map) return GRX_FAIL(GRX_ERR_PIXEL_TYPE);
    // A negative n is taken as 0, so -1 requests no entries.
    return grx::getColormapEntries(*map, entries, grx::countOrZero(n));
}

// On a memory failure the image keeps its map.
GrxStatus GrxSetColorMap(ImageHandle image, const ColorEntry* entries, int16_t n) {
    GRX_REQUIRE_HANDLE(image);
    // This is the image's own map and not a copy, so setColormap changes the image in place.
    grx::Colormap* map = toImage(image)->colorMap;
    if (!map) return GRX_FAIL(GRX_ERR_PIXEL_TYPE);
    GRX_CHECK(grx::setColormap(*map, entries, grx::countOrZero(n), grx::CMAP_OTHER));
    return GRX_OK;
}
GrxStatus GrxGetOptimizedColorMap(ImageHandle image, ColorEntry* entries, int16_t* n) {
    GRX_REQUIRE_HANDLE(image);
    // The image's colorMap is not tested here, so an image without one also reaches
    // optimizedColormap.
    return grx::optimizedColormap(toImage(image), entries, n);
}
GrxStatus GrxGetTone(ImageHandle image, int16_t* midTone, int16_t* toneRange) {
    GRX_REQUIRE_HANDLE(image);
    return grx::getTone(toImage(image), midTone, toneRange);
}

}  // extern "C"
