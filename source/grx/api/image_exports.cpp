// Image exports: images, their pixels, image-to-image operations, their colour maps and tone.
// The image object is not part of the library yet; each export answers GRX_ERR_UNSUPPORTED.
#include "grx.h"
#include "source/grx/api/api.h"

namespace {
static constexpr const char* kModule = "api";
}  // namespace

extern "C" {

GrxStatus GrxReadSubImage(AccessorHandle, ImageHandle* image) {
    *image = nullptr;
    return GRX_NOT_BUILT();
}

GrxStatus GrxCreateTemplate(const char*, int16_t, int16_t, int16_t, int16_t, int16_t, int16_t, int16_t,
                            ImageHandle* image) {
    *image = nullptr;
    return GRX_NOT_BUILT();
}

GrxStatus SMOKECREATETEMPLATE(const char*, int16_t, int16_t, int16_t, int16_t, int16_t, int16_t, int16_t,
                              ImageHandle* image) {
    *image = nullptr;
    return GRX_NOT_BUILT();
}

GrxStatus GrxCloneTemplate(ImageHandle, ImageHandle* image) {
    *image = nullptr;
    return GRX_NOT_BUILT();
}

GrxStatus GrxDestroyImage(ImageHandle image) { return image ? GRX_NOT_BUILT() : GRX_OK; }

GrxStatus GrxWriteSubImage(ImageHandle, AccessorHandle, int16_t, int16_t) { return GRX_NOT_BUILT(); }
GrxStatus GrxDetach(ImageHandle) { return GRX_NOT_BUILT(); }
GrxStatus GrxGetImageSize(ImageHandle, int16_t*, int16_t*) { return GRX_NOT_BUILT(); }
GrxStatus GrxGetPixelType(ImageHandle, const char**) { return GRX_NOT_BUILT(); }
GrxStatus GrxGetImageDepth(ImageHandle, int16_t*) { return GRX_NOT_BUILT(); }
GrxStatus GrxGetMemoryLayout(ImageHandle, int16_t*, int16_t*) { return GRX_NOT_BUILT(); }
GrxStatus SMOKEGETBLOCKING(ImageHandle, int16_t*, int16_t*) { return GRX_NOT_BUILT(); }
GrxStatus GrxSetProgressCheck(ImageHandle, ProgressCheck) { return GRX_NOT_BUILT(); }
GrxStatus GrxSetDitherXY(ImageHandle, int16_t, int16_t) { return GRX_NOT_BUILT(); }

GrxStatus GrxGetPixel(ImageHandle, int16_t, int16_t, uint32_t*) { return GRX_NOT_BUILT(); }
GrxStatus GrxPutPixel(ImageHandle, int16_t, int16_t, uint32_t) { return GRX_NOT_BUILT(); }
GrxStatus GrxCopyRawData(ImageHandle, GrxRect, void*, int16_t) { return GRX_NOT_BUILT(); }
GrxStatus GrxPasteRawData(const void*, ImageHandle, GrxRect, int16_t, int16_t) { return GRX_NOT_BUILT(); }

GrxStatus GrxCopyImage(ImageHandle, ImageHandle, int16_t, int16_t, int16_t) { return GRX_NOT_BUILT(); }
GrxStatus GrxConvert(ImageHandle, ImageHandle, int16_t, int16_t) { return GRX_NOT_BUILT(); }
GrxStatus GrxRemap(ImageHandle, ImageHandle, int16_t, int16_t, int16_t) { return GRX_NOT_BUILT(); }
GrxStatus GrxScale(ImageHandle, ImageHandle, int16_t, int16_t, int16_t, int16_t, int16_t, int16_t) {
    return GRX_NOT_BUILT();
}
GrxStatus GrxAffineTransform(ImageHandle, ImageHandle, AffineMatrix) { return GRX_NOT_BUILT(); }
GrxStatus GrxRotate(ImageHandle, ImageHandle, int16_t, int16_t, int16_t, int16_t) { return GRX_NOT_BUILT(); }
GrxStatus GrxDeskew(ImageHandle, ImageHandle, int16_t, int16_t, int16_t, int16_t, int16_t, int16_t) {
    return GRX_NOT_BUILT();
}
GrxStatus GrxConvolve(ImageHandle, ImageHandle, KernelHandle, int16_t, int16_t) { return GRX_NOT_BUILT(); }
GrxStatus GrxSmooth(ImageHandle, ImageHandle, int16_t, int16_t, int16_t) { return GRX_NOT_BUILT(); }
GrxStatus GrxSharpen(ImageHandle, ImageHandle, int16_t, int16_t, int16_t) { return GRX_NOT_BUILT(); }
GrxStatus GrxEnhanceEdges(ImageHandle, ImageHandle, int16_t, int16_t, int16_t) { return GRX_NOT_BUILT(); }
GrxStatus GrxDespeckle(ImageHandle, ImageHandle, int16_t, int16_t, int16_t) { return GRX_NOT_BUILT(); }
GrxStatus GrxApplyTonalMap(ImageHandle, ImageHandle, TonalmapHandle, int16_t, int16_t) { return GRX_NOT_BUILT(); }

GrxStatus GrxGetColorMapSize(ImageHandle, int16_t*) { return GRX_NOT_BUILT(); }
GrxStatus GrxGetColorMap(ImageHandle, ColorEntry*, int16_t) { return GRX_NOT_BUILT(); }
GrxStatus GrxSetColorMap(ImageHandle, const ColorEntry*, int16_t) { return GRX_NOT_BUILT(); }
GrxStatus GrxGetOptimizedColorMap(ImageHandle, ColorEntry*, int16_t*) { return GRX_NOT_BUILT(); }
GrxStatus GrxGetTone(ImageHandle, int16_t*, int16_t*) { return GRX_NOT_BUILT(); }

}  // extern "C"
