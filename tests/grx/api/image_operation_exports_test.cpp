// Every export of the image model reaches its operation: called with sound arguments, none
// answers GRX_ERR_UNSUPPORTED or records it.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "grx.h"
#include "source/grx/frame/status.h"
#include "tests/grx/model/swap_dir.h"

namespace {

// Searches every slot, in no particular order. Slots whose module is null are passed over, so
// their code is never compared.
bool ringHolds(GrxStatus code) {
    for (int i = 0; i < grx::kErrorRingSize; ++i)
        if (grx::errorRing()[i].module && grx::errorRing()[i].code == code) return true;
    return false;
}

TEST(ImageOperationExports, EveryOneReachesItsOperation) {
    // Declared before the images are made and released only when the test ends, after they are
    // destroyed at the bottom.
    testsupport::PrivateSwapDirectory swapDir;
    ImageHandle grey = nullptr, grey2 = nullptr, rgb = nullptr, palette = nullptr;
    ASSERT_EQ(GrxCreateTemplate("SINGLE", 8, 16, 16, 1, 1, 0, 0, &grey), GRX_OK);
    ASSERT_EQ(GrxCreateTemplate("SINGLE", 8, 16, 16, 1, 1, 0, 0, &grey2), GRX_OK);
    ASSERT_EQ(GrxCreateTemplate("RGB", 8, 16, 16, 3, 1, 0, 0, &rgb), GRX_OK);
    ASSERT_EQ(GrxCreateTemplate("PALETTECOLOR", 8, 16, 16, 1, 1, 0, 0, &palette), GRX_OK);
    // One coefficient for each cell of the 3 by 3 kernel.
    const int16_t ones[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    // Filled by the GrxCreateKernel row, used by the filter rows and dead after the
    // GrxDestroyKernel row. The tonal map and the region pass through the table in the same way.
    KernelHandle kernel = nullptr;
    TonalmapHandle map = nullptr;
    ColorEntry entries[256] = {};
    // 256 bytes serve both as a full tonal map and as the 16 by 16 raw pixels at 16 bytes a row.
    // The raw paste therefore writes back what the raw copy has just read.
    uint8_t bytes[256] = {};
    uint32_t pixel = 0;
    // Several rows write to a. GrxGetOptimizedColorMap also reads it as the room in entries, so
    // its row sets 256 immediately before the call.
    int16_t a = 0, b = 0;
    RegionHandle region = nullptr;
    // A clean ring, so that only these calls can leave GRX_ERR_UNSUPPORTED in it.
    for (int i = 0; i < grx::kErrorRingSize; ++i) grx::logError(GRX_ERR_RANGE, "test", 0);
    // The lambdas capture by reference and see the variables as they are when called, not when the
    // table is built. Rows therefore depend on their order: moving GrxConvolve above
    // GrxCreateKernel would hand it a null kernel, and moving a destroying row up would leave
    // later rows with a dead handle. A new row belongs between the creation and the destruction of
    // what it uses.
    struct Call {
        const char* name;
        std::function<GrxStatus()> call;
    } calls[] = {
        {"GrxCreateKernel", [&] { return GrxCreateKernel(3, 3, 1, 9, ones, 0, &kernel); }},
        {"GrxConvolve", [&] { return GrxConvolve(grey, grey2, kernel, 0, 0); }},
        {"GrxSmooth", [&] { return GrxSmooth(grey, grey2, 50, 0, 0); }},
        {"GrxSharpen", [&] { return GrxSharpen(grey, grey2, 50, 0, 0); }},
        {"GrxEnhanceEdges", [&] { return GrxEnhanceEdges(grey, grey2, 50, 0, 0); }},
        {"GrxDespeckle", [&] { return GrxDespeckle(grey, grey2, 50, 0, 0); }},
        {"GrxDestroyKernel", [&] { return GrxDestroyKernel(kernel); }},
        {"GrxAffineTransform", [&] { return GrxAffineTransform(grey, grey2, AffineMatrix{1, 0, 0, 0, 1, 0, 1}); }},
        {"GrxRotate", [&] { return GrxRotate(grey, grey2, 1, 4, 0, 0); }},
        {"GrxDeskew", [&] { return GrxDeskew(grey, grey2, 0, 0, 100, 10, 0, 0); }},
        {"GrxCreateLinearTonalMap", [&] { return GrxCreateLinearTonalMap(-1, 255, 1, &map); }},
        {"GrxSetTonalMap", [&] { return GrxSetTonalMap(map, bytes, 256); }},
        {"GrxGetTonalMapSize", [&] { return GrxGetTonalMapSize(map, &a); }},
        {"GrxGetTonalMap", [&] { return GrxGetTonalMap(map, bytes, 256); }},
        {"GrxApplyTonalMap", [&] { return GrxApplyTonalMap(grey, grey2, map, 0, 0); }},
        {"GrxDestroyTonalMap", [&] { return GrxDestroyTonalMap(map); }},
        {"GrxGetOptimizedColorMap", [&] { a = 256; return GrxGetOptimizedColorMap(rgb, entries, &a); }},
        {"GrxGetTone", [&] { return GrxGetTone(grey, &a, &b); }},
        {"GrxGetColorMapSize", [&] { return GrxGetColorMapSize(palette, &a); }},
        {"GrxGetColorMap", [&] { return GrxGetColorMap(palette, entries, 16); }},
        {"GrxSetColorMap", [&] { return GrxSetColorMap(palette, entries, 16); }},
        {"GrxCopyImage", [&] { return GrxCopyImage(grey, grey2, 0, 0, 3); }},
        {"GrxConvert", [&] { return GrxConvert(grey, rgb, 0, 0); }},
        {"GrxRemap", [&] { return GrxRemap(grey, grey2, 0, 0, 2); }},
        {"GrxScale", [&] { return GrxScale(grey, grey2, 1, 2, 1, 2, 0, 0); }},
        {"GrxGetPixel", [&] { return GrxGetPixel(grey, 1, 1, &pixel); }},
        {"GrxPutPixel", [&] { return GrxPutPixel(grey, 1, 1, 7); }},
        {"GrxCopyRawData", [&] { return GrxCopyRawData(grey, GrxRect{0, 0, 16, 16}, bytes, 16); }},
        {"GrxPasteRawData", [&] { return GrxPasteRawData(bytes, grey, GrxRect{0, 0, 16, 16}, 16, 3); }},
        {"GrxGetRegionOfInterest", [&] { return GrxGetRegionOfInterest(grey, &region); }},
        {"GrxSetRegionOfInterest", [&] { return GrxSetRegionOfInterest(grey, region); }},
        {"GrxDestroyRegion", [&] { return GrxDestroyRegion(region); }},
        {"GrxSetRoiPolicy", [&] { return GrxSetRoiPolicy(0); }},
        {"SMOKEGETROIPOLICY", [&] { return SMOKEGETROIPOLICY(&a); }},
    };
    for (const Call& c : calls) {
        SCOPED_TRACE(c.name);
        // EXPECT rather than ASSERT, so one failing export doesn't hide the others and the images
        // are still destroyed. A failed creation does bring more failures, as the rows that need
        // its handle then get null.
        EXPECT_EQ(c.call(), GRX_OK);
    }
    // The returned status is not enough: an operation could answer GRX_OK and still have logged
    // the code on its way.
    EXPECT_FALSE(ringHolds(GRX_ERR_UNSUPPORTED));
    for (ImageHandle im : {grey, grey2, rgb, palette}) GrxDestroyImage(im);
}

}  // namespace
