// Pixel and raw-data exports, and writing an image into an accessor.
#include "grx.h"
#include "source/grx/api/api.h"
#include "source/grx/model/image.h"
#include "source/grx/model/pixelaccess.h"

namespace {
static constexpr const char* kModule = "api";
// An image handle is the Image object's address under another type, so this is a plain cast:
// nothing is looked up and no reference is taken.
grx::Image* toImage(ImageHandle h) { return reinterpret_cast<grx::Image*>(h); }
}  // namespace

extern "C" {

GrxStatus GrxGetPixel(ImageHandle image, int16_t x, int16_t y, uint32_t* value) {
    GRX_REQUIRE_HANDLE(image);
    // The coordinates and the value pointer go on as they came, and the status of getPixel is the
    // answer.
    return grx::getPixel(toImage(image), x, y, value);
}

GrxStatus GrxPutPixel(ImageHandle image, int16_t x, int16_t y, uint32_t value) {
    GRX_REQUIRE_HANDLE(image);
    return grx::putPixel(toImage(image), x, y, value);
}

GrxStatus GrxCopyRawData(ImageHandle image, GrxRect rect, void* buffer, int16_t bytesPerBufferRow) {
    GRX_REQUIRE_HANDLE(image);
    return grx::copyRawData(toImage(image), rect, buffer, bytesPerBufferRow);
}

GrxStatus GrxPasteRawData(const void* buffer, ImageHandle image, GrxRect rect, int16_t bytesPerBufferRow,
                          int16_t rasterOperation) {
    GRX_REQUIRE_HANDLE(image);
    // The source comes first, as in copyRawData: here that is the buffer, there the image.
    return grx::pasteRawData(buffer, toImage(image), rect, bytesPerBufferRow, rasterOperation);
}

GrxStatus GrxWriteSubImage(ImageHandle image, AccessorHandle accessor, int16_t x, int16_t y) {
    GRX_REQUIRE_HANDLE(image);
    // Both checks stand before the casts, because writeSubImage receives the two handles as plain
    // object pointers.
    GRX_REQUIRE_HANDLE(accessor);
    return grx::writeSubImage(toImage(image), reinterpret_cast<grx::Accessor*>(accessor), x, y);
}

}  // extern "C"
