/*
 * Turns bitonal, grey, palette or RGB pixels into one-byte palette indices. Most converters work
 * in place on a shared row buffer: prepareColorMap has to run before convertRows, since it takes
 * over the destination's map, or fills in a substitute, and readies the lookup that colorLookup
 * uses. RGB and palette sources also carry colour errors between pixels in errors_, sized once
 * from the source width. The ordered dither goes another way, pulling strips from the source in
 * convertBlock and pushing indices straight to the destination. At the end storeColorMap hands
 * over a map only if the converter supplied it.
 */
#include "source/grx/convert/paletteconverters.h"

#include <algorithm>
#include <cstring>

#include "platform/kernel/memory.h"
#include "source/grx/convert/conversion.h"
#include "source/grx/convert/dither.h"
#include "source/grx/convert/inversemap.h"
#include "source/grx/convert/rowaccess.h"
#include "source/grx/model/accessor.h"
#include "source/grx/model/colormap.h"

namespace grx {
namespace {
using namespace rows;
static constexpr const char* kModule = "convert";

// The most entries a one-byte index can reach.
constexpr int kMaxEntries = 256;
// Entries 236-255 of a colour map are not offered to the inverse colour map.
constexpr int kInverseEntries = 236;
// Bits kept of each component in the inverse map; colorLookup's shifts by 3 and its factors 1024
// and 32 are tied to this value, so they have to change together.
constexpr int kInverseBits = 5;
// Three components of 5 bits give 2^15 = 32768 cells of one index each.
constexpr std::size_t kInverseCells = std::size_t{1} << (3 * kInverseBits);

// The caller owns the block, must test it for null and gives it back with plat::GlobalFree.
ColorEntry* newEntries(int n) {
    return static_cast<ColorEntry*>(plat::GlobalAlloc(static_cast<std::size_t>(n) * sizeof(ColorEntry)));
}

int squared(int d) { return d * d; }
}  // namespace

// Only the source type and rgbMethod are looked at; the destination is taken to be a palette. A
// constructor reports its own failure through *status, so a non-null result can still come with an
// error and the caller has to test both.
Converter* newPaletteConverter(const ConvertSide& s, const ConvertSide& d, Accessor* target, std::int16_t rgbMethod,
                               Status* status) {
    *status = GRX_OK;
    switch (s.arrayType) {
        case PA_BITONAL: return make<BitonalToPaletteConverter>(s, d, target, status);
        case PA_GREY: return make<GreyToPaletteConverter>(s, d, target, status);
        case PA_PALETTE: return make<PaletteToPaletteConverter>(s, d, target, status);
        case PA_RGB:
            if (rgbMethod == 0) return make<RgbToPaletteDitherConverter>(s, d, target, status);
            if (rgbMethod == 1) return make<RgbToPaletteConverter>(s, d, target, status);
            return nullptr;
        default: return nullptr;
    }
}

// ---- PaletteTargetConverter ----------------------------------------------------------------

std::uint8_t PaletteTargetConverter::colorLookup(std::uint8_t r, std::uint8_t g, std::uint8_t b) const {
    // A table exists only for maps that are not 3-3-2. It has 256 cells for a grey map and 32768
    // for any other, so mapKind_ must match the table in place. For the second kind (255, 128, 8)
    // reads cell 31 * 1024 + 16 * 32 + 1 = 32257, which it shares with all colours that have the
    // same top five bits.
    if (lookup_) {
        if (mapKind_ == CMAP_GREY) return lookup_[luminance(r, g, b)];
        return lookup_[(r >> 3) * 1024 + (g >> 3) * 32 + (b >> 3)];
    }
    // Without a table every entry is searched for the least squared distance, at most 3 * 255 *
    // 255 = 195075, well within an int. On a tie the lower index wins, and an empty map gives 0.
    int best = 0, bestDistance = 0x7FFFFFFF;
    for (int i = 0; i < mapCount_; ++i) {
        Rgb e = highBytes(mapEntries_[i]);
        int d = squared(r - e.r) + squared(g - e.g) + squared(b - e.b);
        if (d < bestDistance) {
            best = i;
            bestDistance = d;
            if (d == 0) break;
        }
    }
    return static_cast<std::uint8_t>(best);
}

// Has to run again whenever mapEntries_ or mapCount_ changes, because the table holds indices into
// the map it was built from.
Status PaletteTargetConverter::buildLookup() {
    if (mapCount_ <= 0) return GRX_FAIL(GRX_ERR_NO_COLORMAP);
    Colormap view;  // borrows the converter's entries; a Colormap owns nothing by itself
    view.entries = mapEntries_;
    view.count = mapCount_;
    std::int16_t kind = CMAP_OTHER;
    // The kind is worked out before the old table is released, so the members change only once it
    // is known.
    GRX_CHECK(classifyColormap(view, &kind));
    plat::GlobalFree(lookup_);
    lookup_ = nullptr;
    mapKind_ = kind;
    // lookup_ stays null here, and that is what sends colorLookup to the full search.
    if (kind == CMAP_332) return GRX_OK;
    if (kind == CMAP_OTHER) return buildInverseTable();
    lookup_ = static_cast<std::uint8_t*>(plat::GlobalAlloc(256));
    if (!lookup_) return GRX_FAIL(GRX_ERR_MEMORY);
    for (int i = 0; i < 256; ++i) {
        int best = 0, bestDistance = 0x7FFFFFFF;
        for (int k = 0; k < mapCount_; ++k) {
            // Only red is compared, as one component stands for all three in a grey map. With
            // levels 0, 128 and 255, value 64 is equally far from the first two and keeps entry 0,
            // while 65 goes to entry 1.
            int d = squared((mapEntries_[k].red >> 8) - i);
            if (d < bestDistance) {
                best = k;
                bestDistance = d;
                if (d == 0) break;
            }
        }
        lookup_[i] = static_cast<std::uint8_t>(best);
    }
    return GRX_OK;
}

// Expects lookup_ to have been released already, as buildLookup does, since the pointer is
// overwritten here. Of a 256-entry map only indices 0 to 235 are offered as results.
Status PaletteTargetConverter::buildInverseTable() {
    const int n = std::min<int>(mapCount_, kInverseEntries);
    std::uint8_t red[kInverseEntries], green[kInverseEntries], blue[kInverseEntries];
    for (int i = 0; i < n; ++i) {
        Rgb c = highBytes(mapEntries_[i]);
        red[i] = c.r;
        green[i] = c.g;
        blue[i] = c.b;
    }
    lookup_ = static_cast<std::uint8_t*>(plat::GlobalAlloc(kInverseCells));
    // Working space for the build alone, one 32-bit distance per cell; it is freed below whether
    // the build succeeds or not, while the index table stays with the converter.
    auto* distances = static_cast<std::uint32_t*>(plat::GlobalAlloc(kInverseCells * sizeof(std::uint32_t)));
    Status s = GRX_OK;
    if (!lookup_ || !distances)
        s = GRX_FAIL(GRX_ERR_MEMORY);
    else
        s = buildInverseColormap(n, red, green, blue, kInverseBits, distances, lookup_);
    plat::GlobalFree(distances);
    if (s != GRX_OK) return GRX_FAIL(s);
    return GRX_OK;
}

// Leaves one of two states on success: a copied map with its lookup built, or ownColorMap_ set
// with mapCount_ 0 and empty room, which the calling prepareColorMap must then fill. A target
// accessor takes precedence over the map in destination_.
Status PaletteTargetConverter::loadTargetColorMap(std::int16_t n) {
    std::int16_t count = 0;
    if (targetAccessor_) {
        // An accessor that cannot say how large its map is has none to give.
        if (targetAccessor_->getColorMapSize(&count) != GRX_OK) count = 0;
    } else if (destination_.colorMap) {
        count = destination_.colorMapCount;
    }
    // A negative count becomes 0 and so means no map; a larger one is cut to what a byte can
    // index.
    count = std::clamp<std::int16_t>(count, 0, kMaxEntries);
    // Room for the whole destination map even when the class asks for fewer entries (the bitonal
    // converter asks for two, but looks white and black up in all of a 256-entry map).
    plat::GlobalFree(mapEntries_);
    mapEntries_ = newEntries(std::max(n, count));
    // Stays 0 until the entries have really been copied, so after a failed allocation or read
    // mapPending still answers true.
    mapCount_ = 0;
    if (!mapEntries_) return GRX_FAIL(GRX_ERR_MEMORY);
    if (count == 0) {
        ownColorMap_ = true;
        return GRX_OK;
    }
    if (targetAccessor_) {
        Status s = targetAccessor_->getColorMap(mapEntries_, count);
        if (s != GRX_OK) return GRX_FAIL(s);
    } else {
        std::memcpy(mapEntries_, destination_.colorMap, static_cast<std::size_t>(count) * sizeof(ColorEntry));
    }
    // Set before buildLookup, which refuses a count of 0.
    mapCount_ = count;
    GRX_CHECK(buildLookup());
    return GRX_OK;
}

// Writes kCommonColormapSize entries without checking the room, so loadTargetColorMap must have
// run first with a large enough n.
Status PaletteTargetConverter::useCommonColormap() {
    copyCommonColormap(mapEntries_, kCommonColormapSize);
    mapCount_ = kCommonColormapSize;
    GRX_CHECK(buildLookup());
    return GRX_OK;
}

// A map taken from the destination is never written back. The destination's storeMap is preferred
// to the accessor, and with neither there is nowhere to put the map, which is an error.
Status PaletteTargetConverter::storeColorMap() {
    if (!needsColorMap_ || !ownColorMap_) return GRX_OK;
    if (destination_.storeMap) {
        GRX_CHECK(setColormap(*destination_.storeMap, mapEntries_, mapCount_, mapKind_));
        return GRX_OK;
    }
    if (targetAccessor_) {
        Status s = targetAccessor_->setColorMap(mapEntries_, mapCount_);
        if (s != GRX_OK) return GRX_FAIL(s);
        return GRX_OK;
    }
    return GRX_FAIL(GRX_ERR_OPEN);
}

// ---- Grey and bitonal sources --------------------------------------------------------------

Status GreyToPaletteConverter::prepareColorMap() {
    if (!mapPending()) return GRX_OK;
    GRX_CHECK(loadTargetColorMap(256));
    if (ownColorMap_) {
        for (int i = 0; i < 256; ++i) {
            // Multiplying by 257 repeats the byte in both halves of the 16-bit component: 128
            // becomes 32896 (0x8080) and 255 becomes 65535. highBytes therefore gives back exactly
            // i.
            auto v = static_cast<std::uint16_t>(i * 257);
            mapEntries_[i] = ColorEntry{v, v, v};
        }
        mapCount_ = 256;
    } else {
        // -1 marks a grey value not looked up yet. Indices run from 0 to 255, which is why the
        // table holds 16-bit values.
        std::fill(std::begin(greyIndex_), std::end(greyIndex_), static_cast<std::int16_t>(-1));
    }
    return GRX_OK;
}

// Source and result both take one byte per pixel, so the band is walked as one run of bytes and
// replaced in place. Each grey value costs one colorLookup at its first appearance; later pixels
// reuse greyIndex_, also in later bands.
Status GreyToPaletteConverter::convertRows(std::uint8_t** buffer, GrxRect band) {
    if (ownColorMap_) return GRX_OK;  // the grey value is its own index
    std::uint8_t* p = *buffer;
    const std::int32_t rowBytes = destinationRowBytes(band.width);
    for (std::int32_t i = 0, n = rowBytes * band.height; i < n; ++i) {
        std::int16_t& index = greyIndex_[p[i]];
        if (index < 0) index = colorLookup(p[i], p[i], p[i]);
        p[i] = static_cast<std::uint8_t>(index);
    }
    return GRX_OK;
}

// A second call does nothing once the map has entries. Both indices are settled here, so
// convertRows needs no lookup per pixel.
Status BitonalToPaletteConverter::prepareColorMap() {
    if (!mapPending()) return GRX_OK;
    GRX_CHECK(loadTargetColorMap(2));
    if (ownColorMap_) {
        // No lookup is built for this map, as the indices are known: white is 0 and black is 1,
        // the same as the source bits.
        mapEntries_[0] = ColorEntry{65535, 65535, 65535};
        mapEntries_[1] = ColorEntry{0, 0, 0};
        whiteIndex_ = 0;
        blackIndex_ = 1;
        mapCount_ = 2;
    } else {
        whiteIndex_ = colorLookup(255, 255, 255);
        blackIndex_ = colorLookup(0, 0, 0);
    }
    return GRX_OK;
}

Status BitonalToPaletteConverter::convertRows(std::uint8_t** buffer, GrxRect band) {
    eachRow(*buffer, band, sourceRowBytes(band.width), destinationRowBytes(band.width),
            [&](const std::uint8_t* src, std::uint8_t* dst) {
                // A set bit is black. The row grows from one bit to one byte per pixel, so it is
                // filled from the right: pixel 9 is read from byte 1 and written to byte 9, and
                // going forwards would overwrite bits still to be read.
                for (int x = band.width - 1; x >= 0; --x) dst[x] = bitAt(src, x) ? blackIndex_ : whiteIndex_;
            });
    return GRX_OK;
}

// ---- Diffusing converters ------------------------------------------------------------------

RgbToPaletteConverter::RgbToPaletteConverter(const ConvertSide& source, const ConvertSide& destination,
                                             Accessor* target, Status* status)
    : PaletteTargetConverter(source, destination, target, status) {
    // Skipped if the base constructor failed, so that its error is kept. The width allocated here
    // is the widest band convertRows accepts.
    if (*status == GRX_OK) *status = errors_.allocate(source.width);
}

Status RgbToPaletteConverter::prepareColorMap() {
    if (!mapPending()) return GRX_OK;
    GRX_CHECK(loadTargetColorMap(256));
    // The room for 256 entries was made by the line above; this call fills it and builds the
    // lookup the diffusion needs.
    if (ownColorMap_) GRX_CHECK(useCommonColormap());
    return GRX_OK;
}

template <class ColourAt>
void RgbToPaletteConverter::diffuseRow(std::uint8_t* destination, int width, ColourAt colourAt, bool direct332) {
    // Must come once before the pixels of each row, and rows have to be passed in their order,
    // since errors spread from one row are meant for its neighbours.
    errors_.startRow();
    for (int x = 0; x < width; ++x) {
        Rgb c = colourAt(x);  // read before index x is written: the row is converted in place
        int vr = errors_.take(x, 0, 3, c.r, false);
        int vg = errors_.take(x, 1, 3, c.g, false);
        int vb = errors_.take(x, 2, 3, c.b, false);
        // The direct index packs three bits of red, three of green and two of blue: (200, 100, 50)
        // gives 192 | 12 | 0 = 204. It is right only if the map's entries stand in that order, so
        // direct332 must be false for any other map.
        std::uint8_t index = direct332 ? static_cast<std::uint8_t>((vr & 0xE0) | ((vg >> 3) & 0x1C) | (vb >> 6))
                                       : colorLookup(static_cast<std::uint8_t>(vr), static_cast<std::uint8_t>(vg),
                                                     static_cast<std::uint8_t>(vb));
        Rgb chosen = highBytes(mapEntries_[index]);
        // The error is the wanted value, earlier errors included, minus what the chosen entry
        // really shows. Wanting 200 and getting 192 passes on +8, which makes later pixels
        // brighter.
        errors_.spread(x, 0, 3, vr - chosen.r);
        errors_.spread(x, 1, 3, vg - chosen.g);
        errors_.spread(x, 2, 3, vb - chosen.b);
        destination[x] = index;
    }
}

Status RgbToPaletteConverter::convertRows(std::uint8_t** buffer, GrxRect band) {
    if (band.width > errors_.width()) return GRX_FAIL(GRX_ERR_RECT);
    eachRow(*buffer, band, sourceRowBytes(band.width), destinationRowBytes(band.width),
            [&](const std::uint8_t* src, std::uint8_t* dst) {
                // direct332 is false even for a 3-3-2 map, so RGB pixels go through colorLookup's
                // full search there.
                diffuseRow(dst, band.width, [&](int x) { return rgbAt(src, x, source_); }, false);
            });
    return GRX_OK;
}

PaletteToPaletteConverter::PaletteToPaletteConverter(const ConvertSide& source, const ConvertSide& destination,
                                                     Accessor* target, Status* status)
    : RgbToPaletteConverter(source, destination, target, status) {
    if (*status != GRX_OK) return;
    // Source indices mean nothing without their map, so unlike a destination the source gets no
    // substitute.
    if (!source.colorMap || source.colorMapCount <= 0) {
        *status = GRX_FAIL(GRX_ERR_NO_COLORMAP);
        return;
    }
    // Always 256 entries, so every index of the source reads a defined colour (black past a
    // short map).
    sourceEntries_ = newEntries(kMaxEntries);
    if (!sourceEntries_) {
        *status = GRX_FAIL(GRX_ERR_MEMORY);
        return;
    }
    // A longer map is cut at 256 entries. The copy belongs to this converter and is freed by the
    // destructor.
    std::memcpy(sourceEntries_, source.colorMap,
                static_cast<std::size_t>(std::min<int>(source.colorMapCount, kMaxEntries)) * sizeof(ColorEntry));
}

PaletteToPaletteConverter::~PaletteToPaletteConverter() { plat::GlobalFree(sourceEntries_); }

Status PaletteToPaletteConverter::convertRows(std::uint8_t** buffer, GrxRect band) {
    if (band.width > errors_.width()) return GRX_FAIL(GRX_ERR_RECT);
    // mapKind_ is settled when prepareColorMap builds the lookup, so that has to come first.
    const bool direct = mapKind_ == CMAP_332;
    eachRow(*buffer, band, sourceRowBytes(band.width), destinationRowBytes(band.width),
            [&](const std::uint8_t* src, std::uint8_t* dst) {
                diffuseRow(dst, band.width, [&](int x) { return highBytes(sourceEntries_[src[x]]); }, direct);
            });
    return GRX_OK;
}

// ---- Ordered dither ------------------------------------------------------------------------

Status RgbToPaletteDitherConverter::convertBlock(BandSource& source, BandSink& destination, GrxRect rect,
                                                 std::int16_t offsetX, std::int16_t offsetY, std::int16_t ditherX,
                                                 std::int16_t ditherY) {
    // An empty rectangle succeeds before the buffer is even asked for.
    if (rect.width <= 0 || rect.height <= 0) return GRX_OK;
    if (!buffer_) return GRX_FAIL(GRX_ERR_NO_TARGET);
    const DitherTables& tables = ditherTables();
    const std::int32_t step = source_.pixelStep, componentStep = source_.componentStep;
    // A strip is as many source pixels as fit in the buffer. With 3000 bytes and 4 bytes per pixel
    // that is 750, so a row 2000 wide goes through as 750, 750 and 500.
    const std::int32_t strip = std::min<std::int32_t>(rect.width, bufferSize_ / step);
    for (std::int32_t k = 0; k < rect.height; ++k) {
        for (std::int32_t column = 0; column < rect.width; column += strip) {
            const auto w = static_cast<std::int16_t>(std::min<std::int32_t>(strip, rect.width - column));
            // rect is in destination coordinates, and subtracting the offset gives the source
            // position: x 100 with offset 40 reads from column 60.
            GRX_CHECK(source.copyToBuffer(buffer_, 0, 0, static_cast<std::int16_t>(rect.x - offsetX + column),
                                          static_cast<std::int16_t>(rect.y - offsetY + k), w, 1, w * step));
            // The dither reads plain red-green-blue triples: gather them from the pixel layout.
            // Triple k never lies beyond pixel k, so this works forward in place.
            if (step != 3 || componentStep != 1) {
                for (std::int32_t p = 0; p < w; ++p) {
                    const std::uint8_t* in = buffer_ + p * step;
                    // All three are read before any is written, because pixel 0 and its triple
                    // share the same bytes. With step 4, pixel 5 moves from byte 20 to byte 15.
                    std::uint8_t r = in[0], g = in[componentStep], b = in[2 * componentStep];
                    buffer_[3 * p] = r;
                    buffer_[3 * p + 1] = g;
                    buffer_[3 * p + 2] = b;
                }
            }
            // Adding column and k keeps the pattern running across strips and rows, so no seam
            // shows where a strip ends. The indices overwrite the triples in the same buffer, one
            // byte per pixel.
            ditherRow(buffer_, buffer_, w, std::int32_t{ditherX} + column, (std::int32_t{ditherY} + k) & 0xFF,
                      tables.matrix, tables.levels);
            // The row is now w bytes long, not w * step. Operation 3 is a plain copy of the
            // source.
            GRX_CHECK(destination.copyFromBuffer(buffer_, 0, 0, static_cast<std::int16_t>(rect.x + column),
                                                 static_cast<std::int16_t>(rect.y + k), w, 1, w, 3));
        }
    }
    return GRX_OK;
}

}  // namespace grx
