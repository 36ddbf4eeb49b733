// The converters whose rows are converted one pixel at a time by a fixed rule.
#pragma once

#include "source/grx/convert/converter.h"
#include "source/grx/convert/diffusion.h"

namespace grx {

// The row converter for the pair, or null: with *status 0 when the pair has none here, 13 when it
// cannot be allocated. A non-zero *status with an object means a failed construction.
Converter* newRowConverter(const ConvertSide& source, const ConvertSide& destination, Accessor* target,
                           Status* status);

class BitonalToGreyConverter : public Converter {
public:
    using Converter::Converter;
    Status convertRows(std::uint8_t** buffer, GrxRect band) override;
};

class BitonalToRgbConverter : public Converter {
public:
    using Converter::Converter;
    Status convertRows(std::uint8_t** buffer, GrxRect band) override;
};

class NybbleToGreyConverter : public Converter {
public:
    using Converter::Converter;
    Status convertRows(std::uint8_t** buffer, GrxRect band) override;
};

class GreyToBitonalConverter : public Converter {
public:
    GreyToBitonalConverter(const ConvertSide& source, const ConvertSide& destination, Accessor* target,
                           Status* status);
    Status convertRows(std::uint8_t** buffer, GrxRect band) override;

private:
    ErrorRows errors_;
};

class GreyToRgbConverter : public Converter {
public:
    using Converter::Converter;
    Status convertRows(std::uint8_t** buffer, GrxRect band) override;
};

// Palette sources convert through the converter's copy of the source's colour map, so they
// cannot start without one.
class PaletteSourceConverter : public Converter {
public:
    PaletteSourceConverter(const ConvertSide& source, const ConvertSide& destination, Accessor* target,
                           Status* status)
        : Converter(source, destination, target, status) {
        needsColorMap_ = true;
    }
};

class PaletteToBitonalConverter : public PaletteSourceConverter {
public:
    using PaletteSourceConverter::PaletteSourceConverter;
    Status convertRows(std::uint8_t** buffer, GrxRect band) override;
};

class PaletteToGreyConverter : public PaletteSourceConverter {
public:
    using PaletteSourceConverter::PaletteSourceConverter;
    Status convertRows(std::uint8_t** buffer, GrxRect band) override;
};

class PaletteToRgbConverter : public PaletteSourceConverter {
public:
    using PaletteSourceConverter::PaletteSourceConverter;
    Status convertRows(std::uint8_t** buffer, GrxRect band) override;
};

class RgbToBitonalConverter : public Converter {
public:
    using Converter::Converter;
    Status convertRows(std::uint8_t** buffer, GrxRect band) override;
};

class RgbToGreyConverter : public Converter {
public:
    using Converter::Converter;
    Status convertRows(std::uint8_t** buffer, GrxRect band) override;
};

}  // namespace grx
