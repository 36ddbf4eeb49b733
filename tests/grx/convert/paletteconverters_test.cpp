// Converters into palette destinations on plain rows: the colour maps they take or supply, the
// colour lookups by map kind, error diffusion and ordered dither, and the mended overruns of
// short and long maps.
#include "source/grx/convert/paletteconverters.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "grx.h"
#include "platform/kernel/memory.h"
#include "source/grx/convert/conversion.h"
#include "source/grx/convert/dither.h"
#include "source/grx/convert/plainrows.h"
#include "source/grx/model/colormap.h"
#include "tests/grx/helpers/recording_accessor.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Map = std::vector<ColorEntry>;
using enum grx::PixelArrayType;

ColorEntry grey(int v) {
    auto c = static_cast<std::uint16_t>(v * 257);
    return ColorEntry{c, c, c};
}

class PaletteConverters : public ::testing::Test {
protected:
    void SetUp() override { grx::buildDitherTables(); }
    void TearDown() override {
        grx::conversionSettings() = grx::ConversionSettings{};
        grx::clearColormap(destinationMap);
    }

    grx::ConvertSide side(int type, int width, const Map* map = nullptr) {
        grx::ConvertSide s;
        s.arrayType = static_cast<std::int16_t>(type);
        s.width = static_cast<std::int16_t>(width);
        if (map) {
            s.colorMap = map->data();
            s.colorMapCount = static_cast<std::int16_t>(map->size());
        }
        return s;
    }
    // A palette destination whose map is `map` (none when empty), stored into destinationMap.
    grx::ConvertSide paletteDestination(int width, const Map& map) {
        grx::ConvertSide d = side(PA_PALETTE, width, map.empty() ? nullptr : &map);
        d.storeMap = &destinationMap;
        return d;
    }

    // One conversion of width x height pixels through the whole calling order.
    Bytes convert(const grx::ConvertSide& from, const grx::ConvertSide& to, Bytes source, int width, int height,
                  std::int16_t ditherX = 0, std::int16_t ditherY = 0) {
        grx::Converter* c = nullptr;
        EXPECT_EQ(grx::makeConverter(from, to, nullptr, &c), GRX_OK);
        if (!c) return {};
        int sourceRow = (width * grx::bitsPerPixel(from) + 7) / 8;
        Bytes out(static_cast<std::size_t>(width * height), 0xEE);
        grx::PlainRows src(source.data(), sourceRow, static_cast<std::int16_t>(grx::bitsPerPixel(from)));
        grx::PlainRows dst(out.data(), width, 8);
        EXPECT_EQ(c->prepareColorMap(), GRX_OK);
        EXPECT_EQ(c->convertBlock(src, dst, GrxRect{0, 0, static_cast<std::int16_t>(width),
                                                    static_cast<std::int16_t>(height)},
                                  0, 0, ditherX, ditherY),
                  GRX_OK);
        EXPECT_EQ(c->storeColorMap(), GRX_OK);
        delete c;
        return out;
    }

    Map stored() const { return Map(destinationMap.entries, destinationMap.entries + destinationMap.count); }

    grx::Colormap destinationMap;
};

bool sameEntries(const Map& a, const ColorEntry* b, int n) {
    if (static_cast<int>(a.size()) != n) return false;
    for (int i = 0; i < n; ++i)
        if (a[i].red != b[i].red || a[i].green != b[i].green || a[i].blue != b[i].blue) return false;
    return true;
}

TEST_F(PaletteConverters, GreyIntoAnImageWithoutMapGetsTheGreyMap) {
    Bytes in = {0, 1, 127, 128, 254, 255};
    EXPECT_EQ(convert(side(PA_GREY, 6), paletteDestination(6, {}), in, 6, 1), in);
    Map greys;
    for (int i = 0; i < 256; ++i) greys.push_back(grey(i));
    EXPECT_TRUE(sameEntries(stored(), greys.data(), 256));
}

TEST_F(PaletteConverters, GreyLooksUpAGreyMapByLuminanceAndTheFirstNearestWins) {
    // Grey 10 is as near to 0 as to 20: the first entry wins. The map is kept, not replaced.
    Map map = {grey(0), grey(20), grey(200)};
    EXPECT_EQ(convert(side(PA_GREY, 5), paletteDestination(5, map), {10, 11, 20, 150, 255}, 5, 1),
              (Bytes{0, 1, 1, 2, 2}));
    EXPECT_EQ(destinationMap.count, 0);
}

TEST_F(PaletteConverters, BitonalWithoutMapGetsWhiteAndBlack) {
    EXPECT_EQ(convert(side(PA_BITONAL, 10), paletteDestination(10, {}), {0xA5, 0x40}, 10, 1),
              (Bytes{1, 0, 1, 0, 0, 1, 0, 1, 0, 1}));
    EXPECT_TRUE(sameEntries(stored(), Map{grey(255), grey(0)}.data(), 2));
}

TEST_F(PaletteConverters, BitonalLooksUpWhiteAndBlackInAFullDestinationMap) {
    // A 256-entry map: the converter asks for two entries but must hold all of them.
    Map map(256, ColorEntry{0x8000, 0x4000, 0x2000});
    map[7] = grey(255);
    map[0] = grey(0);
    EXPECT_EQ(convert(side(PA_BITONAL, 4), paletteDestination(4, map), {0x50}, 4, 1), (Bytes{7, 0, 7, 0}));
    EXPECT_EQ(destinationMap.count, 0);
}

TEST_F(PaletteConverters, RgbDiffusionIntoAnImageWithoutMapEndsWithTheCommonMap) {
    GrxSetRgbPaletteConversionMethod(1);
    std::mt19937 random(3);
    Bytes in(3 * 16 * 4);
    for (auto& b : in) b = static_cast<std::uint8_t>(random());
    Bytes out = convert(side(PA_RGB, 16), paletteDestination(16, {}), in, 16, 4);
    EXPECT_TRUE(sameEntries(stored(), grx::commonColormap(), 256));
    // The lookup offers only the first 236 entries of the map.
    for (std::uint8_t index : out) EXPECT_LT(index, 236);
    // Pure cube colours need no diffusion: red (255, 0, 0) is entry 5, (51, 102, 153) is 1 + 12 + 108.
    EXPECT_EQ(convert(side(PA_RGB, 2), paletteDestination(2, {}), {255, 0, 0, 51, 102, 153}, 2, 1), (Bytes{5, 121}));
    // Four bytes a pixel: red, green and blue are its first three bytes, the fourth is no colour.
    grx::ConvertSide four = side(PA_RGB, 2);
    four.pixelStep = 4;
    EXPECT_EQ(convert(four, paletteDestination(2, {}), {255, 0, 0, 77, 51, 102, 153, 200}, 2, 1), (Bytes{5, 121}));
}

TEST_F(PaletteConverters, LookupAgreesWithBruteForceAtEveryFiveBitCellCentre) {
    GrxSetRgbPaletteConversionMethod(1);
    std::mt19937 random(7);
    Map map(256);
    for (auto& e : map)
        e = ColorEntry{static_cast<std::uint16_t>(random()), static_cast<std::uint16_t>(random()),
                       static_cast<std::uint16_t>(random())};
    map[9] = map[4];  // a repeated entry: the lower index keeps its cells
    grx::Converter* made = nullptr;
    ASSERT_EQ(grx::makeConverter(side(PA_RGB, 4), paletteDestination(4, map), nullptr, &made), GRX_OK);
    auto* c = static_cast<grx::PaletteTargetConverter*>(made);
    ASSERT_EQ(c->prepareColorMap(), GRX_OK);
    ASSERT_EQ(c->mapKind(), grx::CMAP_OTHER);
    for (int r = 0; r < 32; ++r)
        for (int g = 0; g < 32; ++g)
            for (int b = 0; b < 32; ++b) {
                int R = 8 * r + 4, G = 8 * g + 4, B = 8 * b + 4, best = 0;
                long bestDistance = -1;
                for (int i = 0; i < 236; ++i) {
                    long dr = R - (map[i].red >> 8), dg = G - (map[i].green >> 8), db = B - (map[i].blue >> 8);
                    long d = dr * dr + dg * dg + db * db;
                    if (bestDistance < 0 || d < bestDistance) {
                        bestDistance = d;
                        best = i;
                    }
                }
                ASSERT_EQ(c->colorLookup(static_cast<std::uint8_t>(R), static_cast<std::uint8_t>(G),
                                         static_cast<std::uint8_t>(B)),
                          best)
                    << r << "," << g << "," << b;
            }
    delete made;
}

TEST_F(PaletteConverters, PaletteToPaletteThroughTheThreeThreeTwoMapIndexesDirectly) {
    Map source = {ColorEntry{0xFF00, 0, 0}, ColorEntry{0, 0xFF00, 0}, ColorEntry{0, 0, 0xFF00}, grey(255)};
    Map m332(grx::map332(), grx::map332() + 256);
    EXPECT_EQ(convert(side(PA_PALETTE, 4, &source), paletteDestination(4, m332), {0, 1, 2, 3}, 4, 1),
              (Bytes{0xE0, 0x1C, 0x03, 0xFF}));
}

TEST_F(PaletteConverters, PaletteToPaletteReadsIndicesPastAShortSourceMapAsBlack) {
    // Two source entries; indices 2 and 255 lie beyond the map and convert as black.
    Map source = {grey(255), grey(0)};
    Map dest = {grey(0), grey(255)};
    EXPECT_EQ(convert(side(PA_PALETTE, 4, &source), paletteDestination(4, dest), {0, 1, 2, 255}, 4, 1),
              (Bytes{1, 0, 0, 0}));
}

TEST_F(PaletteConverters, DitherFollowsTheOriginAndLeavesTheMapAlone) {
    // A flat colour between cube levels: indices vary with the threshold at each position.
    const int w = 8, h = 2;
    Bytes in;
    for (int i = 0; i < w * h; ++i) in.insert(in.end(), {100, 100, 100});
    Bytes at00 = convert(side(PA_RGB, w), paletteDestination(w, {}), in, w, h, 0, 0);
    Bytes at10 = convert(side(PA_RGB, w), paletteDestination(w, {}), in, w, h, 1, 0);
    const grx::DitherTables& t = grx::ditherTables();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // 100 is level 1 with remainder 49, so it rounds up unless the threshold is 49.
            auto expected = [&](int dx) { return t.matrix[((x + dx) % 8) * 8 + y] < 49 ? 2 * 43 : 43; };
            EXPECT_EQ(at00[y * w + x], expected(0)) << x << "," << y;
            EXPECT_EQ(at10[y * w + x], expected(1)) << x << "," << y;
        }
    EXPECT_NE(at00, at10);
    EXPECT_EQ(destinationMap.count, 0);
}

TEST_F(PaletteConverters, DitherReadsTheComponentsOfWiderPixels) {
    // Four bytes a pixel, red first: the fourth byte is not a component.
    grx::ConvertSide from = side(PA_RGB, 2);
    from.pixelStep = 4;
    EXPECT_EQ(convert(from, paletteDestination(2, {}), {255, 0, 0, 77, 0, 0, 255, 77}, 2, 1), (Bytes{5, 180}));
}

TEST_F(PaletteConverters, IntoAnAccessor) {
    testsupport::RecordingAccessor accessor;
    accessor.keyword = grx::kPaletteColor;
    grx::ConvertSide to = side(PA_PALETTE, 4);
    Bytes in(12, 200);
    grx::PlainRows src(in.data(), 12, 24);
    // The dither has no row conversion of its own.
    grx::Converter* c = nullptr;
    ASSERT_EQ(grx::makeConverter(side(PA_RGB, 4), to, &accessor, &c), GRX_OK);
    EXPECT_EQ(c->prepareColorMap(), GRX_OK);
    EXPECT_EQ(c->convertToAccessor(src, GrxRect{0, 0, 4, 1}, 0, 0), GRX_ERR_DISPLAY);
    delete c;
    // Diffusion into an accessor without a map supplies the common map and hands it over.
    GrxSetRgbPaletteConversionMethod(1);
    ASSERT_EQ(grx::makeConverter(side(PA_RGB, 4), to, &accessor, &c), GRX_OK);
    EXPECT_EQ(c->prepareColorMap(), GRX_OK);
    EXPECT_EQ(c->convertToAccessor(src, GrxRect{0, 0, 4, 1}, 0, 0), GRX_OK);
    EXPECT_EQ(c->storeColorMap(), GRX_OK);
    EXPECT_EQ(accessor.lastCount, 256);
    EXPECT_EQ(accessor.written.size(), 4u);
    delete c;
}

TEST_F(PaletteConverters, OwnMapWithNowhereToStoreIt) {
    grx::Converter* c = nullptr;
    ASSERT_EQ(grx::makeConverter(side(PA_GREY, 4), side(PA_PALETTE, 4), nullptr, &c), GRX_OK);
    EXPECT_EQ(c->prepareColorMap(), GRX_OK);
    EXPECT_EQ(c->storeColorMap(), GRX_ERR_OPEN);
    delete c;
}

}  // namespace

namespace {

TEST_F(PaletteConverters, AllocationFailuresWhilePreparingGiveMemoryStatus) {
    // After the converter is made: the map entries, the inverse table, its work area, the line bounds.
    GrxSetRgbPaletteConversionMethod(1);
    for (long n : {1L, 2L, 3L, 4L}) {
        SCOPED_TRACE(n);
        grx::Converter* c = nullptr;
        ASSERT_EQ(grx::makeConverter(side(PA_RGB, 4), paletteDestination(4, {}), nullptr, &c), GRX_OK);
        plat::failAllocation(n);
        EXPECT_EQ(c->prepareColorMap(), GRX_ERR_MEMORY);
        plat::failAllocation(0);
        delete c;
    }
}

}  // namespace
