/*
 * Checks colour maps: the fixed tables by spot values, and maps built by creating, setting,
 * copying or reading them from an accessor. Entries are 16 bits a channel and are compared as
 * tuples. The failure cases differ by operation: a failed copy leaves the destination empty, while
 * a failed set or accessor read leaves the former map as it was. MapOwner releases the map it
 * created when its test ends.
 */
#include "source/grx/model/colormap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <vector>

#include "platform/kernel/memory.h"
#include "tests/grx/model/stub_accessor.h"

namespace grx {
namespace {

using Rgb = std::tuple<int, int, int>;
Rgb rgbOf(const ColorEntry& e) { return {e.red, e.green, e.blue}; }

// Owns a map made by createColormap.
struct MapOwner {
    Colormap* map = nullptr;
    // EXPECT rather than ASSERT, since a fatal assertion returns and cannot be used in a
    // constructor.
    explicit MapOwner(std::int16_t n) { EXPECT_EQ(createColormap(n, &map), GRX_OK); }
    ~MapOwner() { destroyColormap(map); }
};

TEST(Colormap, FixedMapsHaveTheirValues) {
    struct Case {
        const ColorEntry* table;
        int index;
        Rgb rgb;
    } cases[] = {
        {commonColormap(), 0, {0, 0, 0}},
        {commonColormap(), 7, {13107, 13107, 0}},
        {commonColormap(), 215, {65535, 65535, 65535}},
        {commonColormap(), 216, {0, 0, 0}},
        {commonColormap(), 217, {3341, 3341, 3341}},
        {commonColormap(), 218, {6939, 6939, 6939}},
        {commonColormap(), 219, {10280, 10280, 10280}},
        {commonColormap(), 235, {65535, 65535, 65535}},
        {commonColormap(), 240, {65535, 65535, 65535}},
        {map332(), 0, {0, 0, 0}},
        {map332(), 0x25, {16191, 16191, 32639}},  // red 1, green 1, blue 1
        {map332(), 0xFF, {65535, 65535, 65535}},
        {map332(), 0x4A, {24415, 24415, 49087}},  // red 2, green 2, blue 2
        {map332(), 0xE0, {65535, 0, 0}},
        {map332(), 0x1C, {0, 65535, 0}},
        {map332(), 0x03, {0, 0, 65535}},
    };
    // Values are 8-bit levels times 257: index 0x25 is 001 001 01 in binary, red and green 63 x
    // 257 = 16191, blue 127 x 257 = 32639. In the common map red varies fastest, so index 7 is red
    // step 1 plus 6 x green step 1.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(rgbOf(c.table[c.index]), c.rgb);
    }
}

TEST(Colormap, Classification) {
    MapOwner m(0);
    std::int16_t kind = 0;
    EXPECT_EQ(classifyColormap(*m.map, &kind), GRX_ERR_NO_COLORMAP);
    EXPECT_EQ(kind, CMAP_OTHER);

    // With CMAP_OTHER as the given kind, an answer of CMAP_332 can come only from comparing the
    // entries.
    setColormap(*m.map, map332(), 256, CMAP_OTHER);
    EXPECT_EQ(classifyColormap(*m.map, &kind), GRX_OK);
    EXPECT_EQ(kind, CMAP_332);

    std::vector<ColorEntry> changed(map332(), map332() + 256);
    // One low bit in a single entry is enough to lose the match, so the comparison is exact.
    changed[100].blue ^= 1;
    setColormap(*m.map, changed.data(), 256, CMAP_OTHER);
    classifyColormap(*m.map, &kind);
    EXPECT_EQ(kind, CMAP_OTHER);

    setColormap(*m.map, commonColormap(), 256, CMAP_OTHER);
    classifyColormap(*m.map, &kind);
    EXPECT_EQ(kind, CMAP_OTHER);

    std::vector<ColorEntry> ramp(16);
    for (int i = 0; i < 16; ++i) ramp[i] = ColorEntry{std::uint16_t(i * 4369), std::uint16_t(i * 4369), std::uint16_t(i * 4369)};
    setColormap(*m.map, ramp.data(), 16, CMAP_OTHER);
    classifyColormap(*m.map, &kind);
    EXPECT_EQ(kind, CMAP_GREY);
}

TEST(Colormap, CopyKeepsEntriesAndKindAndReportsExhaustedMemory) {
    MapOwner source(0), destination(3);
    // These entries are not grey, so a copy that worked out the kind afresh would not answer
    // CMAP_GREY; the stored kind must travel along.
    setColormap(*source.map, commonColormap(), 20, CMAP_GREY);
    EXPECT_EQ(copyColormap(*destination.map, *source.map), GRX_OK);
    EXPECT_EQ(destination.map->count, 20);
    EXPECT_EQ(destination.map->kind, CMAP_GREY);
    EXPECT_EQ(rgbOf(destination.map->entries[7]), Rgb(13107, 13107, 0));

    MapOwner other(5);
    plat::failAllocation(1);
    EXPECT_EQ(copyColormap(*other.map, *source.map), GRX_ERR_MEMORY);
    EXPECT_EQ(other.map->count, 0);
    EXPECT_EQ(other.map->entries, nullptr);
    EXPECT_EQ(other.map->kind, CMAP_OTHER);

    MapOwner empty(0);
    // An empty source also resets the kind, which was CMAP_GREY from the first copy.
    EXPECT_EQ(copyColormap(*destination.map, *empty.map), GRX_OK);
    EXPECT_EQ(destination.map->count, 0);
    EXPECT_EQ(destination.map->kind, CMAP_OTHER);
}

TEST(Colormap, CreateSetAndGetEntries) {
    Colormap* map = nullptr;
    plat::failAllocation(2);  // the entries
    EXPECT_EQ(createColormap(4, &map), GRX_ERR_MEMORY);
    // The first allocation had succeeded, yet no half-built map may reach the caller.
    EXPECT_EQ(map, nullptr);
    EXPECT_EQ(createColormap(-1, &map), GRX_ERR_RANGE);

    MapOwner m(4);
    EXPECT_EQ(m.map->count, 4);
    EXPECT_EQ(m.map->kind, CMAP_OTHER);
    EXPECT_EQ(rgbOf(m.map->entries[3]), Rgb(0, 0, 0));

    plat::failAllocation(1);
    EXPECT_EQ(setColormap(*m.map, commonColormap(), 8, CMAP_OTHER), GRX_ERR_MEMORY);
    EXPECT_EQ(m.map->count, 4);  // unchanged
    EXPECT_EQ(setColormap(*m.map, commonColormap() + 1, 4, CMAP_GREY), GRX_OK);  // same size
    EXPECT_EQ(m.map->kind, CMAP_GREY);

    ColorEntry out[6] = {};
    EXPECT_EQ(getColormapEntries(*m.map, out, 6), GRX_OK);
    EXPECT_EQ(rgbOf(out[0]), Rgb(13107, 0, 0));
    EXPECT_EQ(rgbOf(out[4]), Rgb(0, 0, 0));  // only four copied
    EXPECT_EQ(getColormapEntries(*m.map, out, -3), GRX_OK);

    ColorEntry common[300] = {};
    // Asking for 300 fills only the 256 entries that exist; entry 256 keeps its zeros.
    copyCommonColormap(common, 300);
    EXPECT_EQ(rgbOf(common[255]), Rgb(65535, 65535, 65535));
    EXPECT_EQ(rgbOf(common[256]), Rgb(0, 0, 0));
}

// An accessor with a colour map of its own, or a failure to report.
class MapAccessor : public StubAccessor {
public:
    std::vector<ColorEntry> map;
    Status sizeAnswer = GRX_OK, mapAnswer = GRX_OK;
    Status getColorMapSize(std::int16_t* n) override {
        *n = static_cast<std::int16_t>(map.size());
        // The size is handed out even with an error status, so the reader has to go by the status
        // and not by the value.
        return sizeAnswer;
    }
    Status getColorMap(ColorEntry* entries, std::int16_t n) override {
        std::copy(map.begin(), map.begin() + std::min<std::size_t>(n, map.size()), entries);
        return mapAnswer;
    }
};

TEST(Colormap, ReadFromAnAccessor) {
    MapAccessor accessor;
    accessor.map.assign(commonColormap(), commonColormap() + 12);
    MapOwner m(3);
    EXPECT_EQ(readColormap(*m.map, accessor), GRX_OK);
    EXPECT_EQ(m.map->count, 12);
    EXPECT_EQ(rgbOf(m.map->entries[7]), Rgb(13107, 13107, 0));

    // Fails the size query and then the entry query. Either way the 12 entries stay, so the old
    // map may be replaced only after both calls have succeeded.
    for (Status* failing : {&accessor.sizeAnswer, &accessor.mapAnswer}) {
        *failing = GRX_ERR_IO;
        EXPECT_EQ(readColormap(*m.map, accessor), GRX_ERR_IO);
        EXPECT_EQ(m.map->count, 12);  // the map read before stays
        *failing = GRX_OK;
    }
    // An accessor without entries is a valid answer and empties the map.
    accessor.map.clear();
    EXPECT_EQ(readColormap(*m.map, accessor), GRX_OK);
    EXPECT_EQ(m.map->count, 0);
}

}  // namespace
}  // namespace grx
