// The converters that write palette indices: bitonal, grey, palette and RGB sources into a
// palette destination (RGB in two ways, by ordered dither into the common colour map or by error
// diffusion through a colour lookup).
//
// The converter's colour map is the destination's, or, when the destination has none, one the
// converter supplies and stores into the destination at the end. Colours are looked up by the
// map's kind: the 3-3-2 map by a nearest-colour search, an all-grey map by a 256-entry table over
// the luminance, any other map by a 32 x 32 x 32 inverse colour map over its first 236 entries.
#pragma once

#include "source/grx/convert/converter.h"
#include "source/grx/convert/diffusion.h"

namespace grx {

// The palette converter for the pair (destination PA_PALETTE), or null with *status 0 when the
// pair has none. RGB sources take rgbMethod: 0 dither, 1 diffusion (others: null).
Converter* newPaletteConverter(const ConvertSide& source, const ConvertSide& destination, Accessor* target,
                               std::int16_t rgbMethod, Status* status);

// The common part of the converters whose colour map is the destination's.
class PaletteTargetConverter : public Converter {
public:
    PaletteTargetConverter(const ConvertSide& source, const ConvertSide& destination, Accessor* target,
                           Status* status)
        : Converter(source, destination, target, status) {
        needsColorMap_ = true;
    }

    // The index of the colour (8-bit components) in the converter's map.
    std::uint8_t colorLookup(std::uint8_t r, std::uint8_t g, std::uint8_t b) const;
    // Classifies the map and builds the lookup for its kind; an empty map gives 10.
    Status buildLookup() override;
    // Only for a map the converter supplied: into the destination image, else the target accessor.
    Status storeColorMap() override;

    std::int16_t mapKind() const { return mapKind_; }
    std::int16_t mapCount() const { return mapCount_; }
    const ColorEntry* mapEntries() const { return mapEntries_; }
    bool ownColorMap() const { return ownColorMap_; }

protected:
    // Takes the destination's map into room for at least n entries (zeroed), sets its count and
    // builds the lookup; a destination without a map sets ownColorMap_ instead.
    Status loadTargetColorMap(std::int16_t n);
    // Supplies the common colour map and builds its lookup.
    Status useCommonColormap();
    // Whether prepareColorMap still has to run.
    bool mapPending() const { return needsColorMap_ && mapCount_ == 0; }

private:
    Status buildInverseTable();
};

class GreyToPaletteConverter : public PaletteTargetConverter {
public:
    using PaletteTargetConverter::PaletteTargetConverter;
    Status convertRows(std::uint8_t** buffer, GrxRect band) override;
    Status prepareColorMap() override;

private:
    std::int16_t greyIndex_[256] = {};
};

class BitonalToPaletteConverter : public PaletteTargetConverter {
public:
    using PaletteTargetConverter::PaletteTargetConverter;
    Status convertRows(std::uint8_t** buffer, GrxRect band) override;
    Status prepareColorMap() override;

private:
    std::uint8_t whiteIndex_ = 0;
    std::uint8_t blackIndex_ = 1;
};

// Error diffusion in three components through colorLookup.
class RgbToPaletteConverter : public PaletteTargetConverter {
public:
    RgbToPaletteConverter(const ConvertSide& source, const ConvertSide& destination, Accessor* target,
                          Status* status);
    Status convertRows(std::uint8_t** buffer, GrxRect band) override;
    Status prepareColorMap() override;

protected:
    // Diffuses one row of colours (taken by colourAt(x)) into indices.
    template <class ColourAt>
    void diffuseRow(std::uint8_t* destination, int width, ColourAt colourAt, bool direct332);

    ErrorRows errors_;
};

// The same diffusion on the colours of the source's map; a 3-3-2 destination map is indexed
// directly from the components.
class PaletteToPaletteConverter : public RgbToPaletteConverter {
public:
    PaletteToPaletteConverter(const ConvertSide& source, const ConvertSide& destination, Accessor* target,
                              Status* status);
    ~PaletteToPaletteConverter() override;
    Status convertRows(std::uint8_t** buffer, GrxRect band) override;

private:
    ColorEntry* sourceEntries_ = nullptr;  // 256 entries; those the source map lacks are black
};

// Ordered dither into the common colour map, straight from the source block into the destination
// block; the destination's colour map is left as it is. It has no row conversion, so it cannot
// write to an accessor (18).
class RgbToPaletteDitherConverter : public Converter {
public:
    using Converter::Converter;
    Status convertBlock(BandSource& source, BandSink& destination, GrxRect rect, std::int16_t offsetX,
                        std::int16_t offsetY, std::int16_t ditherX, std::int16_t ditherY) override;
    Status prepareColorMap() override { return GRX_OK; }
};

}  // namespace grx
