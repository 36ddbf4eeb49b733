/*
 * Checks image creation, property queries and cache accounting by comparing what the exports
 * answer with block sizes worked out by hand. Images come either from a template, which has no
 * pixels in memory yet, or from a MemoryAccessor, whose pixels are read in blocks when GrxDetach
 * is called. Such an accessor must outlive the images read from it, so it stays on the stack until
 * they are destroyed. The cache limit is shared by the whole process, which is why the fixture
 * sets it again after each test.
 */
#include <gtest/gtest.h>

#include "grx.h"
#include "source/grx/model/accessor.h"
#include "source/grx/model/cache.h"
#include "tests/grx/model/memory_accessor.h"
#include "tests/grx/model/swap_dir.h"

namespace {

class ImageExports : public ::testing::Test {
protected:
    void TearDown() override { GrxSetCacheSize(3072); }
    testsupport::PrivateSwapDirectory swapDir;
};

TEST_F(ImageExports, TemplateIgnoresItsTwoSparesWhileTheBlockingVariantUsesThem) {
    ImageHandle automatic = nullptr, spares = nullptr, smokeAuto = nullptr, smoke = nullptr;
    ASSERT_EQ(GrxCreateTemplate("SINGLE", 8, 1000, 300, 1, 1, 0, 0, &automatic), GRX_OK);
    ASSERT_EQ(GrxCreateTemplate("SINGLE", 8, 1000, 300, 1, 1, 64, 64, &spares), GRX_OK);
    ASSERT_EQ(SMOKECREATETEMPLATE("SINGLE", 8, 1000, 300, 1, 1, 0, 0, &smokeAuto), GRX_OK);
    ASSERT_EQ(SMOKECREATETEMPLATE("SINGLE", 8, 1000, 300, 1, 1, 64, 64, &smoke), GRX_OK);
    // 65 rows of 1000 bytes make 65000 bytes, while 66 would pass 65535. Only the last image takes
    // the 64 by 64 it asked for.
    struct Case {
        ImageHandle image;
        int16_t width, height;
    } cases[] = {{automatic, 1000, 65}, {spares, 1000, 65}, {smokeAuto, 1000, 65}, {smoke, 64, 64}};
    for (const Case& c : cases) {
        int16_t bw = 0, bh = 0;
        EXPECT_EQ(SMOKEGETBLOCKING(c.image, &bw, &bh), GRX_OK);
        EXPECT_EQ(bw, c.width);
        EXPECT_EQ(bh, c.height);
        EXPECT_EQ(GrxDestroyImage(c.image), GRX_OK);
    }
}

TEST_F(ImageExports, FailedCreationStillHandsBackTheImage) {
    ImageHandle image = nullptr;
    // The layout argument is 2 here, where the other templates pass 1. The status is an error, yet
    // the caller owns the image and has to destroy it.
    EXPECT_EQ(GrxCreateTemplate("RGB", 8, 10, 10, 3, 2, 0, 0, &image), GRX_ERR_PIXEL_TYPE);
    EXPECT_NE(image, nullptr);
    EXPECT_EQ(GrxDestroyImage(image), GRX_OK);
    EXPECT_EQ(GrxDestroyImage(nullptr), GRX_OK);
}

TEST_F(ImageExports, PropertiesOfAnImageOverAnAccessor) {
    testsupport::MemoryAccessor acc("RGB", 8, 320, 200, 3);
    ImageHandle image = nullptr, clone = nullptr;
    ASSERT_EQ(GrxReadSubImage(reinterpret_cast<AccessorHandle>(static_cast<grx::Accessor*>(&acc)), &image), GRX_OK);
    ASSERT_EQ(GrxCloneTemplate(image, &clone), GRX_OK);
    for (ImageHandle h : {image, clone}) {
        int16_t w = 0, hgt = 0, depth = 0, components = 0, layout = 0;
        const char* keyword = nullptr;
        EXPECT_EQ(GrxGetImageSize(h, &w, &hgt), GRX_OK);
        EXPECT_EQ(GrxGetImageDepth(h, &depth), GRX_OK);
        EXPECT_EQ(GrxGetPixelType(h, &keyword), GRX_OK);
        EXPECT_EQ(GrxGetMemoryLayout(h, &components, &layout), GRX_OK);
        EXPECT_EQ(w, 320);
        EXPECT_EQ(hgt, 200);
        EXPECT_EQ(depth, 8);
        EXPECT_STREQ(keyword, "RGB");
        EXPECT_EQ(components, 3);
        EXPECT_EQ(layout, 1);
        // A lambda without captures converts to a plain function pointer, so it stays valid after
        // this statement. With its answer of 0, GrxDetach below still runs to its end.
        EXPECT_EQ(GrxSetProgressCheck(h, [](int16_t, int16_t) -> int16_t { return 0; }), GRX_OK);
        EXPECT_EQ(GrxSetDitherXY(h, 2, 3), GRX_OK);
    }
    EXPECT_EQ(GrxDetach(image), GRX_OK);
    // 200 rows split into 64 + 64 + 64 + 8. The count covers the whole test, so neither the clone
    // nor the property calls read any pixels.
    EXPECT_EQ(acc.getRectCalls, 4) << "four blocks of 64 rows";
    GrxDestroyImage(clone);
    GrxDestroyImage(image);
}

TEST_F(ImageExports, CacheSizeAndInfo) {
    EXPECT_EQ(GrxSetCacheSize(100), GRX_OK);
    // 204800 is 200 * 1024: a request for 100 is raised to that floor.
    EXPECT_EQ(grx::cacheLimit(), 204800u);
    EXPECT_EQ(GrxSetCacheSize(-1), GRX_OK) << "an unsigned count: the largest there is";
    EXPECT_EQ(grx::cacheLimit(), UINT32_MAX);

    // The large limit set above matters from here on: the five blocks below take 320000 bytes,
    // more than the 204800 of the first limit.
    ImageHandle image = nullptr;
    ASSERT_EQ(GrxCreateTemplate("SINGLE", 8, 1000, 300, 1, 1, 0, 0, &image), GRX_OK);
    testsupport::MemoryAccessor acc("SINGLE", 8, 1000, 300);
    ImageHandle attached = nullptr;
    ASSERT_EQ(GrxReadSubImage(reinterpret_cast<AccessorHandle>(static_cast<grx::Accessor*>(&acc)), &attached), GRX_OK);
    ASSERT_EQ(GrxDetach(attached), GRX_OK);  // brings all its blocks into the cache
    int32_t kb = -1;
    int16_t blocks = -1;
    EXPECT_EQ(GrxGetCacheInfo(&kb, &blocks), GRX_OK);
    // 300 rows are four blocks of 64 and one of 44, each counted as 64 * 1000 bytes. 320000 / 1024
    // is 312.5, cut to 312.
    EXPECT_EQ(kb, 5 * 64000 / 1024) << "the partial last block counts in full";
    EXPECT_EQ(blocks, 5);  // 64 rows each; the template's blocks were never in memory
    GrxDestroyImage(attached);
    GrxDestroyImage(image);
    EXPECT_EQ(GrxGetCacheInfo(&kb, &blocks), GRX_OK);
    EXPECT_EQ(kb, 0);
    EXPECT_EQ(blocks, 0);
}

}  // namespace
