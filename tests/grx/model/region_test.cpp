/*
 * Checks regions, which are half-open rectangles held as 32-bit corners with a done flag, and
 * their conversion to and from 16-bit rectangles given as origin and size. The tests build a
 * region with setRect, apply one or more operations in place and compare all four numbers at once
 * as a tuple. Two rules recur: an empty result collapses to (0, 0, 0, 0), and done records that
 * the single rectangle has been handed out or that there is none.
 */
#include "source/grx/model/region.h"

#include <gtest/gtest.h>

#include <tuple>

#include "platform/kernel/memory.h"

namespace grx {
namespace {

using Corners = std::tuple<std::int32_t, std::int32_t, std::int32_t, std::int32_t>;

Corners cornersOf(const Region& r) { return {r.x0, r.y0, r.x1, r.y1}; }
// The same tuple type holds x, y, width and height here, not two corners: the region (1, 2)-(4, 6)
// has the fields (1, 2, 3, 4).
Corners fieldsOf(const GrxRect& r) { return {r.x, r.y, r.width, r.height}; }

Region regionOf(std::int16_t x, std::int16_t y, std::int16_t w, std::int16_t h) {
    Region r;
    setRect(r, GrxRect{x, y, w, h});
    return r;
}

TEST(Region, EmptyRegionsTakeTheNormalForm) {
    Region* r = nullptr;
    ASSERT_EQ(createRegion(GrxRect{5, 5, 0, 10}, &r), GRX_OK);
    EXPECT_EQ(cornersOf(*r), Corners(0, 0, 0, 0));
    EXPECT_EQ(r->done, 1);
    // Filled with 9 so that the failing call can be seen to leave it alone.
    GrxRect out{9, 9, 9, 9};
    EXPECT_EQ(nextRect(*r, &out), GRX_ERR_RECT);
    EXPECT_EQ(fieldsOf(out), Corners(9, 9, 9, 9));  // nothing written
    // A reset makes a region ready again only if it has a rectangle to give; an empty one stays
    // done.
    resetEnumeration(*r);
    EXPECT_EQ(r->done, 1);
    destroyRegion(r);

    // Makes the next allocation fail. createRegion must then also overwrite the caller's pointer
    // with null.
    plat::failAllocation(1);
    EXPECT_EQ(createRegion(GrxRect{0, 0, 1, 1}, &r), GRX_ERR_MEMORY);
    EXPECT_EQ(r, nullptr);
}

TEST(Region, EnumerationYieldsOnceAndAfterReset) {
    Region r = regionOf(-3, 0, 13, 10);  // (-3, 0)-(10, 10)
    GrxRect out{};
    EXPECT_EQ(nextRect(r, &out), GRX_OK);
    EXPECT_EQ(fieldsOf(out), Corners(0, 0, 0, 0));  // a negative corner is written as zeros
    EXPECT_EQ(nextRect(r, &out), GRX_ERR_RECT);
    resetEnumeration(r);
    EXPECT_EQ(nextRect(r, &out), GRX_OK);

    Region s = regionOf(2, 3, 4, 5);
    EXPECT_EQ(nextRect(s, &out), GRX_OK);
    EXPECT_EQ(fieldsOf(out), Corners(2, 3, 4, 5));
}

TEST(Region, ClipSumsDoNotWrap) {
    // x + width = 40000 would wrap to a negative 16-bit edge and empty the region.
    Region r = regionOf(100, 100, 30000, 30000);
    // The clip spans x 20000 to 40000, so the right edge stays the region's own 100 + 30000 =
    // 30100.
    clipRect(r, 20000, 0, 20000, 32767);
    EXPECT_EQ(cornersOf(r), Corners(20000, 100, 30100, 30100));

    Region done = regionOf(0, 0, 10, 10);
    GrxRect out;
    nextRect(done, &out);
    // Clipping changes the corners without restarting the enumeration, so a region already handed
    // out stays done.
    clipRect(done, 2, 2, 4, 4);
    EXPECT_EQ(cornersOf(done), Corners(2, 2, 6, 6));
    EXPECT_EQ(done.done, 1);  // left as it was

    Region gone = regionOf(0, 0, 10, 10);
    clipRect(gone, 20, 20, 5, 5);
    EXPECT_EQ(cornersOf(gone), Corners(0, 0, 0, 0));
    EXPECT_EQ(gone.done, 1);
}

TEST(Region, IntersectAndInset) {
    Region r = regionOf(0, 0, 100, 50);
    intersect(r, regionOf(50, 10, 100, 100));
    EXPECT_EQ(cornersOf(r), Corners(50, 10, 100, 50));
    // The amounts are left, top, right, bottom: 50 + 5, 10 + 5, 100 - 10 and 50 - 10.
    inset(r, 5, 5, 10, 10);
    EXPECT_EQ(cornersOf(r), Corners(55, 15, 90, 40));
    // The left edge would reach 75 and the right edge 70; crossed edges make the region empty.
    inset(r, 20, 0, 20, 0);
    EXPECT_EQ(cornersOf(r), Corners(0, 0, 0, 0));
}

TEST(Region, SubtractionIntoBands) {
    struct Case {
        const char* name;
        Region region, minus;
        // Bands come in the order top, left, right, bottom. Top and bottom take the full width,
        // while left and right span only the rows of the hole, so no pixel is covered twice: 2000
        // + 400 + 2400 + 4000 = 10000 - 1200.
        Corners bands[4];
    } cases[] = {
        {"hole in the middle", regionOf(0, 0, 100, 100), regionOf(10, 20, 30, 40),
         {{0, 0, 100, 20}, {0, 20, 10, 40}, {40, 20, 60, 40}, {0, 60, 100, 40}}},
        {"no overlap", regionOf(0, 0, 100, 100), regionOf(200, 0, 5, 5),
         {{0, 0, 100, 100}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
        {"covers the left part", regionOf(0, 0, 100, 100), regionOf(-10, -10, 60, 200),
         {{0, 0, 0, 0}, {0, 0, 0, 0}, {50, 0, 50, 100}, {0, 0, 0, 0}}},
        {"covers all", regionOf(10, 10, 5, 5), regionOf(0, 0, 100, 100),
         {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Left uninitialised, so subtract has to write all four bands, with zeros for the unused
        // ones.
        GrxRect bands[4];
        subtract(c.region, c.minus, bands);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(fieldsOf(bands[i]), c.bands[i]) << "band " << i;
    }
}

TEST(Region, EightOrientations) {
    // (0, 0)-(10, 20): x [0, 10), y [0, 20).
    struct Case {
        // The codes map pixels, not edges. Code 1 takes (x, y) to (y, -x), so rows 0 to 9 become
        // -9 to 0 and the exclusive edge is 1. Codes outside 0 to 7 change nothing.
        int code;
        Corners corners;
    } cases[] = {
        {0, {0, 0, 10, 20}},   {1, {0, -9, 20, 1}},  {2, {-9, -19, 1, 1}}, {3, {-19, 0, 1, 10}},
        {4, {-9, 0, 1, 20}},   {5, {0, 0, 20, 10}},  {6, {0, -19, 10, 1}}, {7, {-19, -9, 1, 1}},
        {8, {0, 0, 10, 20}},   {-1, {0, 0, 10, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        Region r = regionOf(0, 0, 10, 20);
        orient(r, 0, 0, c.code);
        EXPECT_EQ(cornersOf(r), c.corners);
        // 1 and 3 undo each other; every other code undoes itself.
        const int inverse = c.code == 1 ? 3 : c.code == 3 ? 1 : c.code;
        orient(r, 0, 0, inverse);
        EXPECT_EQ(cornersOf(r), Corners(0, 0, 10, 20));
    }
    Region moved = regionOf(0, 0, 10, 20);
    // Code 2 alone gives (-9, -19)-(1, 1), and the offset (9, 19) brings that back to the origin.
    orient(moved, 9, 19, 2);  // a half turn back into the first quadrant
    EXPECT_EQ(cornersOf(moved), Corners(0, 0, 10, 20));

    Region empty;
    // The offset is not applied to an empty region, which would otherwise lose its normal form.
    orient(empty, 5, 5, 1);
    EXPECT_EQ(cornersOf(empty), Corners(0, 0, 0, 0));
}

TEST(Region, Scaling) {
    struct Case {
        const char* name;
        Region region;
        // Each edge becomes (ax + x * xn) / xd, and likewise for y. In the last row 30000 * 100000
        // is 3,000,000,000, more than a signed 32-bit product can hold.
        std::int32_t ax, ay, xn, xd, yn, yd;
        Corners corners;
    } cases[] = {
        {"double", regionOf(1, 2, 3, 4), 0, 0, 2, 1, 2, 1, {2, 4, 8, 12}},
        // (10 * 2) / 3 = 6, (19 * 2) / 3 = 12; (1 + 5 * 1) / 2 = 3, (1 + 9 * 1) / 2 = 5.
        {"two thirds, half with origin", regionOf(10, 5, 9, 4), 0, 1, 2, 3, 1, 2, {6, 3, 12, 5}},
        {"collapses", regionOf(0, 0, 1, 1), 0, 0, 1, 4, 1, 4, {0, 0, 0, 0}},
        {"zero divisor ignored", regionOf(1, 1, 1, 1), 0, 0, 1, 0, 1, 1, {1, 1, 2, 2}},
        {"products beyond 32 bits", regionOf(30000, 0, 100, 1), 0, 0, 100000, 100000, 1, 1,
         {30000, 0, 30100, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Region r = c.region;
        scaleRegion(r, c.ax, c.ay, c.xn, c.xd, c.yn, c.yd);
        EXPECT_EQ(cornersOf(r), c.corners);
    }
}

TEST(Region, RectangleOfARegionStaysIn16Bits) {
    Region r = regionOf(0, 0, 30000, 10);
    scaleRegion(r, 0, 0, 2, 1, 1, 1);
    // The corners hold the full width of 60000; only the conversion to a rectangle limits it to
    // 32767.
    EXPECT_EQ(fieldsOf(regionRect(r)), Corners(0, 0, 32767, 10));
}

TEST(Region, HandlesAndTheirConstants) {
    EXPECT_EQ(cornersOf(regionOfHandle(GRX_REGION_WHOLE)), Corners(0, 0, 32767, 32767));
    EXPECT_EQ(cornersOf(regionOfHandle(GRX_REGION_EMPTY)), Corners(0, 0, 0, 0));
    Region r = regionOf(1, 2, 3, 4);
    GrxRect out;
    nextRect(r, &out);  // a done region is copied ready to enumerate
    const Region copy = regionOfHandle(handleOf(&r));
    EXPECT_EQ(cornersOf(copy), Corners(1, 2, 4, 6));
    EXPECT_EQ(copy.done, 0);
    EXPECT_EQ(regionObject(GRX_REGION_WHOLE), nullptr);
    EXPECT_EQ(regionObject(GRX_REGION_EMPTY), nullptr);
}

}  // namespace
}  // namespace grx
