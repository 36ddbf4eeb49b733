/*
 * Drives the region and common color map exports through their C interface and checks status codes
 * as well as results. A region is reached only through its handle, which also carries the
 * enumeration position, so the order of the get, reset and set calls matters. The remaining tests
 * cover a failed creation, the constant region handles and color map copies with too large or
 * negative counts.
 */
#include <gtest/gtest.h>

#include "grx.h"
#include "platform/kernel/memory.h"

namespace {

TEST(RegionExports, CreateEnumerateResetAndDestroy) {
    RegionHandle region = nullptr;
    ASSERT_EQ(GrxCreateSimpleRegion(GrxRect{1, 2, 30, 40}, &region), GRX_OK);
    ASSERT_NE(region, nullptr);
    GrxRect r{};
    EXPECT_EQ(SMOKEREGIONGETNEXTRECT(region, &r), GRX_OK);
    EXPECT_EQ(r.x, 1);
    EXPECT_EQ(r.height, 40);
    EXPECT_EQ(SMOKEREGIONGETNEXTRECT(region, &r), GRX_ERR_RECT);
    EXPECT_EQ(SMOKEREGIONRESET(region), GRX_OK);
    EXPECT_EQ(SMOKEREGIONGETNEXTRECT(region, &r), GRX_OK);

    EXPECT_EQ(GrxSetRegionRect(region, GrxRect{5, 6, 7, 8}), GRX_OK);
    // No reset is needed here: the previous call had already returned the only rectangle, so
    // success shows that setting a new one also rewinds the enumeration.
    EXPECT_EQ(SMOKEREGIONGETNEXTRECT(region, &r), GRX_OK);
    EXPECT_EQ(r.x, 5);
    EXPECT_EQ(r.width, 7);
    EXPECT_EQ(GrxDestroyRegion(region), GRX_OK);
}

TEST(RegionExports, ExhaustedMemoryStoresANullHandle) {
    // Starts as a non-null handle so that the null check below proves the failing call wrote to
    // it.
    RegionHandle region = GRX_REGION_WHOLE;
    plat::failAllocation(1);
    EXPECT_EQ(GrxCreateSimpleRegion(GrxRect{0, 0, 1, 1}, &region), GRX_ERR_MEMORY);
    EXPECT_EQ(region, nullptr);
}

TEST(RegionExports, ConstantHandlesAreNeverWrittenThrough) {
    GrxRect r{};
    for (RegionHandle constant : {GRX_REGION_WHOLE, GRX_REGION_EMPTY}) {
        EXPECT_EQ(GrxDestroyRegion(constant), GRX_OK);
        EXPECT_EQ(SMOKEREGIONRESET(constant), GRX_ERR_RECT);
        EXPECT_EQ(SMOKEREGIONGETNEXTRECT(constant, &r), GRX_ERR_RECT);
        EXPECT_EQ(GrxSetRegionRect(constant, GrxRect{0, 0, 1, 1}), GRX_ERR_RECT);
    }
    EXPECT_EQ(GrxDestroyRegion(nullptr), GRX_OK);
}

TEST(CommonColorMapExports, SizeAndEntries) {
    int16_t n = 0;
    EXPECT_EQ(GrxGetCommonColorMapSize(&n), GRX_OK);
    EXPECT_EQ(n, 256);
    ColorEntry entries[300] = {};
    entries[256].red = 77;
    EXPECT_EQ(GrxGetCommonColorMap(entries, 300), GRX_OK);
    EXPECT_EQ(entries[7].red, 13107);
    EXPECT_EQ(entries[7].blue, 0);
    EXPECT_EQ(entries[217].green, 3341);
    EXPECT_EQ(entries[240].blue, 65535);
    EXPECT_EQ(entries[256].red, 77);  // only 256 copied
    EXPECT_EQ(GrxGetCommonColorMap(entries, -5), GRX_OK);
}

}  // namespace
