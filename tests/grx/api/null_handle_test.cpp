// Every export that takes a handle answers a status for a null handle instead of following it:
// GRX_ERR_NO_IMAGE for accessors and images (the image-to-image operations keep the status they
// give a missing image), GRX_ERR_RANGE for kernels and tonal maps, GRX_ERR_RECT for regions; the
// destroying exports ignore null and answer 0.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "grx.h"

namespace {

// A row that gives only a name and a call expects GRX_ERR_NO_IMAGE. Any other answer, GRX_OK
// included, has to be written as the third value.
struct Row {
    const char* name;
    std::function<GrxStatus()> call;
    GrxStatus expected = GRX_ERR_NO_IMAGE;
};

// Provides one real image and an argument for every other parameter. When a call is refused, the
// null handle is then the only thing that can be the cause.
class NullHandles : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(GrxInit(), GRX_OK);
        ASSERT_EQ(GrxCreateTemplate("SINGLE", 8, 4, 4, 1, 1, 0, 0, &image), GRX_OK);
    }
    void TearDown() override { GrxDestroyImage(image); }

    // Runs the rows in order and carries on after a mismatch, with the trace naming the export.
    // The lambdas hold references, so whatever they capture must still be alive during this call,
    // and a value written by one row is seen by the next.
    void runAll(const std::vector<Row>& rows) {
        for (const auto& row : rows) {
            SCOPED_TRACE(row.name);
            EXPECT_EQ(row.call(), row.expected);
        }
    }

    // Stands in wherever a call needs a second, valid image. It is only 4 by 4 because the calls
    // with a null partner never get as far as its pixels.
    ImageHandle image = nullptr;
    // Out parameters and buffers, so that only the handle is missing.
    std::int16_t s1 = 0, s2 = 0;
    // Starts at 4 because GrxAccessGetRawData reads the count through the pointer as well. A zero
    // count could be an error of its own.
    std::int32_t l1 = 4;
    std::uint32_t u1 = 0;
    std::uint16_t w1 = 0, w2 = 0;
    const char* text = nullptr;
    std::int16_t* list = nullptr;
    ColorEntry entries[4] = {};
    // Larger than any request below needs: rows of 8 bytes for a rectangle of one row, or counts
    // of 4.
    std::uint8_t bytes[64] = {};
    GrxRect rect{0, 0, 1, 1};
    // Has to stay null. The tests check it after all their rows, so an export that fails but still
    // hands back an image is caught.
    ImageHandle made = nullptr;
    RegionHandle region = nullptr;
    GrxRect next{};
};

TEST_F(NullHandles, AccessorExports) {
    // A typed variable, which the lambdas capture by reference and pass as the missing handle.
    const AccessorHandle a = nullptr;
    // The last row turns the case round: GrxWriteSubImage gets the real image and only its
    // accessor is null. The image table below repeats it with the image missing.
    runAll({
        {"GrxAccessSync", [&] { return GrxAccessSync(a); }},
        {"GrxAccessClose", [&] { return GrxAccessClose(a); }},
        {"GrxAccessGetCount", [&] { return GrxAccessGetCount(a, &s1); }},
        {"GrxAccessSelectSubImage", [&] { return GrxAccessSelectSubImage(a, 0, nullptr); }},
        {"GrxAccessSetPixelType", [&] { return GrxAccessSetPixelType(a, "SINGLE"); }},
        {"GrxAccessGetPixelType", [&] { return GrxAccessGetPixelType(a, &text); }},
        {"GrxAccessSetDepth", [&] { return GrxAccessSetDepth(a, 8); }},
        {"GrxAccessGetDepth", [&] { return GrxAccessGetDepth(a, &s1); }},
        {"GrxAccessGetSize", [&] { return GrxAccessGetSize(a, &s1, &s2); }},
        {"GrxAccessSetComponentMask", [&] { return GrxAccessSetComponentMask(a, 1); }},
        {"GrxAccessGetComponentMask", [&] { return GrxAccessGetComponentMask(a, &u1); }},
        {"GrxAccessSetPixelLayout", [&] { return GrxAccessSetPixelLayout(a, 1, 1); }},
        {"GrxAccessGetPixelLayout", [&] { return GrxAccessGetPixelLayout(a, &s1, &s2); }},
        {"GrxAccessGetResolution", [&] { return GrxAccessGetResolution(a, 0, &w1, &w2); }},
        {"GrxAccessSetHResolution", [&] { return GrxAccessSetHResolution(a, 300, 0); }},
        {"GrxAccessSetVResolution", [&] { return GrxAccessSetVResolution(a, 300, 0); }},
        {"GrxAccessGetIdealBlockSize", [&] { return GrxAccessGetIdealBlockSize(a, &s1, &s2); }},
        {"GrxAccessGetBytesPerRow", [&] { return GrxAccessGetBytesPerRow(a, 8, &s1); }},
        {"GrxAccessGetRect", [&] { return GrxAccessGetRect(a, rect, bytes, 8, 0, 0); }},
        {"GrxAccessPutRect", [&] { return GrxAccessPutRect(a, rect, bytes, 8, 0, 0); }},
        {"GrxAccessGetColorMapSize", [&] { return GrxAccessGetColorMapSize(a, &s1); }},
        {"GrxAccessGetColorMap", [&] { return GrxAccessGetColorMap(a, entries, 4); }},
        {"GrxAccessSetColorMap", [&] { return GrxAccessSetColorMap(a, entries, 4); }},
        {"GrxAccessInsertSubImage", [&] { return GrxAccessInsertSubImage(a, 0, 4, 4, "SINGLE", 8, nullptr); }},
        {"GrxAccessRemoveSubImage", [&] { return GrxAccessRemoveSubImage(a, 0); }},
        {"GrxAccessSetProgressCheck", [&] { return GrxAccessSetProgressCheck(a, nullptr); }},
        {"GrxAccessGetTagList", [&] { return GrxAccessGetTagList(a, &list, &s1); }},
        {"GrxAccessGetTag", [&] { return GrxAccessGetTag(a, 1, bytes); }},
        {"GrxAccessSetTag", [&] { return GrxAccessSetTag(a, 1, bytes); }},
        {"GrxAccessGetRawData", [&] { return GrxAccessGetRawData(a, bytes, 0, &l1); }},
        {"GrxAccessPutRawData", [&] { return GrxAccessPutRawData(a, bytes, 4); }},
        {"GrxReadSubImage", [&] { return GrxReadSubImage(a, &made); }},
        {"GrxWriteSubImage", [&] { return GrxWriteSubImage(image, a, 0, 0); }},
    });
    // GrxReadSubImage must not leave a half-made image behind when it has no accessor to read
    // from.
    EXPECT_EQ(made, nullptr);
}

TEST_F(NullHandles, ImageExports) {
    const ImageHandle n = nullptr;
    // Two rows need care. The region handle made from 1 is not a region this test created, so the
    // null image has to be answered before the region is looked at. GrxGetOptimizedColorMap takes
    // its room from s1, which other rows use as an output, so its lambda sets 4 at the time of the
    // call.
    runAll({
        {"GrxCloneTemplate", [&] { return GrxCloneTemplate(n, &made); }},
        {"GrxDetach", [&] { return GrxDetach(n); }},
        {"GrxGetImageSize", [&] { return GrxGetImageSize(n, &s1, &s2); }},
        {"GrxGetPixelType", [&] { return GrxGetPixelType(n, &text); }},
        {"GrxGetImageDepth", [&] { return GrxGetImageDepth(n, &s1); }},
        {"GrxGetMemoryLayout", [&] { return GrxGetMemoryLayout(n, &s1, &s2); }},
        {"SMOKEGETBLOCKING", [&] { return SMOKEGETBLOCKING(n, &s1, &s2); }},
        {"GrxSetProgressCheck", [&] { return GrxSetProgressCheck(n, nullptr); }},
        {"GrxSetDitherXY", [&] { return GrxSetDitherXY(n, 1, 1); }},
        {"GrxWriteSubImage", [&] { return GrxWriteSubImage(n, nullptr, 0, 0); }},
        {"GrxGetRegionOfInterest", [&] { return GrxGetRegionOfInterest(n, &region); }},
        {"GrxSetRegionOfInterest", [&] { return GrxSetRegionOfInterest(n, reinterpret_cast<RegionHandle>(1)); }},
        {"GrxGetPixel", [&] { return GrxGetPixel(n, 0, 0, &u1); }},
        {"GrxPutPixel", [&] { return GrxPutPixel(n, 0, 0, 1); }},
        {"GrxCopyRawData", [&] { return GrxCopyRawData(n, rect, bytes, 8); }},
        {"GrxPasteRawData", [&] { return GrxPasteRawData(bytes, n, rect, 8, 0); }},
        {"GrxGetColorMapSize", [&] { return GrxGetColorMapSize(n, &s1); }},
        {"GrxGetColorMap", [&] { return GrxGetColorMap(n, entries, 4); }},
        {"GrxSetColorMap", [&] { return GrxSetColorMap(n, entries, 4); }},
        {"GrxGetOptimizedColorMap", [&] { s1 = 4; return GrxGetOptimizedColorMap(n, entries, &s1); }},
        {"GrxGetTone", [&] { return GrxGetTone(n, &s1, &s2); }},
    });
    EXPECT_EQ(made, nullptr);
    // Same rule as for made: the failed GrxGetRegionOfInterest leaves its out parameter alone, so
    // the caller has no region to destroy.
    EXPECT_EQ(region, nullptr);
}

// Image to image: a null source or a null destination, the other a real image.
TEST_F(NullHandles, ImageToImageExports) {
    // A real kernel and a real tonal map are needed here, since a null one is an error too and
    // would hide the answer for the missing image.
    KernelHandle kernel = nullptr;
    const std::int16_t one = 1;
    // The smallest kernel: 1 by 1, with a single coefficient read from one.
    ASSERT_EQ(GrxCreateKernel(1, 1, 1, 1, &one, 0, &kernel), GRX_OK);
    TonalmapHandle map = nullptr;
    ASSERT_EQ(GrxCreateLinearTonalMap(1, 0, 1, &map), GRX_OK);
    // Two passes over the same table: first the source is null and the destination real, then the
    // other way round. The expected status is the same in both, so it doesn't depend on which side
    // is missing.
    for (bool nullSource : {true, false}) {
        SCOPED_TRACE(nullSource ? "null source" : "null destination");
        // These live for one pass only. That is enough for the lambdas referring to them, because
        // runAll finishes before the pass ends.
        ImageHandle src = nullSource ? nullptr : image;
        ImageHandle dst = nullSource ? image : nullptr;
        // Copy, convert, remap, scale and the tonal map answer GRX_ERR_NOT_FOUND. The geometric
        // and filter operations have no third value and so expect GRX_ERR_NO_IMAGE.
        runAll({
            {"GrxCopyImage", [&] { return GrxCopyImage(src, dst, 0, 0, 0); }, GRX_ERR_NOT_FOUND},
            {"GrxConvert", [&] { return GrxConvert(src, dst, 0, 0); }, GRX_ERR_NOT_FOUND},
            {"GrxRemap", [&] { return GrxRemap(src, dst, 0, 0, 0); }, GRX_ERR_NOT_FOUND},
            {"GrxScale", [&] { return GrxScale(src, dst, 1, 1, 1, 1, 0, 0); }, GRX_ERR_NOT_FOUND},
            {"GrxAffineTransform", [&] { return GrxAffineTransform(src, dst, AffineMatrix{1, 0, 0, 1, 0, 0, 1}); }},
            {"GrxRotate", [&] { return GrxRotate(src, dst, 1, 4, 0, 0); }},
            {"GrxDeskew", [&] { return GrxDeskew(src, dst, 0, 0, 10, 1, 0, 0); }},
            {"GrxConvolve", [&] { return GrxConvolve(src, dst, kernel, 0, 0); }},
            {"GrxSmooth", [&] { return GrxSmooth(src, dst, 1, 0, 0); }},
            {"GrxSharpen", [&] { return GrxSharpen(src, dst, 1, 0, 0); }},
            {"GrxEnhanceEdges", [&] { return GrxEnhanceEdges(src, dst, 1, 0, 0); }},
            {"GrxDespeckle", [&] { return GrxDespeckle(src, dst, 1, 0, 0); }},
            {"GrxApplyTonalMap", [&] { return GrxApplyTonalMap(src, dst, map, 0, 0); }, GRX_ERR_NOT_FOUND},
        });
    }
    // Now both images are present, so the status can only come from the null kernel, or from the
    // null tonal map on the next line. Using one image on both sides does no harm, as neither call
    // gets to the pixels.
    EXPECT_EQ(GrxConvolve(image, image, nullptr, 0, 0), GRX_ERR_RANGE);
    EXPECT_EQ(GrxApplyTonalMap(image, image, nullptr, 0, 0), GRX_ERR_RANGE);
    // Destroyed only after both passes, because each pass uses the kernel and the map again.
    GrxDestroyKernel(kernel);
    GrxDestroyTonalMap(map);
}

TEST_F(NullHandles, RegionKernelAndTonalMapExports) {
    const RegionHandle r = nullptr;
    const TonalmapHandle t = nullptr;
    // Every row states its status, as none of these expects the default. The four destroying rows
    // expect GRX_OK: for them null means there is nothing to do, not a wrong argument.
    runAll({
        {"GrxSetRegionRect", [&] { return GrxSetRegionRect(r, rect); }, GRX_ERR_RECT},
        {"SMOKEREGIONRESET", [&] { return SMOKEREGIONRESET(r); }, GRX_ERR_RECT},
        {"SMOKEREGIONGETNEXTRECT", [&] { return SMOKEREGIONGETNEXTRECT(r, &next); }, GRX_ERR_RECT},
        {"GrxSetTonalMap", [&] { return GrxSetTonalMap(t, bytes, 4); }, GRX_ERR_RANGE},
        {"GrxGetTonalMapSize", [&] { return GrxGetTonalMapSize(t, &s1); }, GRX_ERR_RANGE},
        {"GrxGetTonalMap", [&] { return GrxGetTonalMap(t, bytes, 4); }, GRX_ERR_RANGE},
        {"GrxDestroyRegion", [&] { return GrxDestroyRegion(r); }, GRX_OK},
        {"GrxDestroyImage", [&] { return GrxDestroyImage(nullptr); }, GRX_OK},
        {"GrxDestroyKernel", [&] { return GrxDestroyKernel(nullptr); }, GRX_OK},
        {"GrxDestroyTonalMap", [&] { return GrxDestroyTonalMap(t); }, GRX_OK},
    });
}

}  // namespace
