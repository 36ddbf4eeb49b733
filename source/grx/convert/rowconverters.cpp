#include "source/grx/convert/rowconverters.h"

#include <cstring>

#include "source/grx/convert/conversion.h"

namespace grx {
namespace {
static constexpr const char* kModule = "convert";

// Visits the band's rows so that converting in place never overwrites a source byte still to be
// read: expanding conversions from the last row backwards (and, inside fn, from the last pixel),
// reducing ones from the first row forwards.
template <class RowFn>
void eachRow(std::uint8_t* buffer, GrxRect band, std::int32_t sourceRow, std::int32_t destinationRow, RowFn fn) {
    if (destinationRow > sourceRow) {
        for (int r = band.height - 1; r >= 0; --r) fn(buffer + r * sourceRow, buffer + r * destinationRow);
    } else {
        for (int r = 0; r < band.height; ++r) fn(buffer + r * sourceRow, buffer + r * destinationRow);
    }
}

int bitAt(const std::uint8_t* row, int x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }

int nybbleAt(const std::uint8_t* row, int x) { return x & 1 ? row[x >> 1] & 0x0F : row[x >> 1] >> 4; }

// Packs bitonal pixels from the first pixel of a row: most significant bit first, a partial last
// byte filled from its top and its low bits 0.
class BitWriter {
public:
    explicit BitWriter(std::uint8_t* out) : out_(out) {}
    void put(int bit) {
        acc_ = static_cast<std::uint8_t>((acc_ << 1) | bit);
        if (++count_ == 8) {
            *out_++ = acc_;
            acc_ = 0;
            count_ = 0;
        }
    }
    void finish() {
        if (count_) *out_ = static_cast<std::uint8_t>(acc_ << (8 - count_));
    }

private:
    std::uint8_t* out_;
    std::uint8_t acc_ = 0;
    int count_ = 0;
};

struct Rgb {
    std::uint8_t r, g, b;
};

Rgb rgbAt(const std::uint8_t* row, int x, const ConvertSide& side) {
    const std::uint8_t* p = row + x * side.pixelStep;
    return Rgb{p[0], p[side.componentStep], p[2 * side.componentStep]};
}

// Bytes of the pixel step that are not red, green or blue are set to 0.
void putRgb(std::uint8_t* row, int x, const ConvertSide& side, Rgb c) {
    std::uint8_t* p = row + x * side.pixelStep;
    std::memset(p, 0, static_cast<std::size_t>(side.pixelStep));
    p[0] = c.r;
    p[side.componentStep] = c.g;
    p[2 * side.componentStep] = c.b;
}

Rgb highBytes(const ColorEntry& e) {
    return Rgb{static_cast<std::uint8_t>(e.red >> 8), static_cast<std::uint8_t>(e.green >> 8),
               static_cast<std::uint8_t>(e.blue >> 8)};
}

bool atMostParameter(int value) { return value <= conversionSettings().bitonalParameter; }

template <class T>
Converter* make(const ConvertSide& s, const ConvertSide& d, Accessor* target, Status* status) {
    auto* c = new T(s, d, target, status);
    if (!c) *status = GRX_FAIL(GRX_ERR_MEMORY);
    return c;
}

}  // namespace

Converter* newRowConverter(const ConvertSide& s, const ConvertSide& d, Accessor* target, Status* status) {
    *status = GRX_OK;
    switch (s.arrayType * 8 + d.arrayType) {
        case PA_BITONAL * 8 + PA_GREY: return make<BitonalToGreyConverter>(s, d, target, status);
        case PA_BITONAL * 8 + PA_RGB: return make<BitonalToRgbConverter>(s, d, target, status);
        case PA_NYBBLE * 8 + PA_GREY: return make<NybbleToGreyConverter>(s, d, target, status);
        case PA_GREY * 8 + PA_BITONAL: return make<GreyToBitonalConverter>(s, d, target, status);
        case PA_GREY * 8 + PA_RGB: return make<GreyToRgbConverter>(s, d, target, status);
        case PA_PALETTE * 8 + PA_BITONAL: return make<PaletteToBitonalConverter>(s, d, target, status);
        case PA_PALETTE * 8 + PA_GREY: return make<PaletteToGreyConverter>(s, d, target, status);
        case PA_PALETTE * 8 + PA_RGB: return make<PaletteToRgbConverter>(s, d, target, status);
        case PA_RGB * 8 + PA_BITONAL: return make<RgbToBitonalConverter>(s, d, target, status);
        case PA_RGB * 8 + PA_GREY: return make<RgbToGreyConverter>(s, d, target, status);
        default: return nullptr;
    }
}

Status BitonalToGreyConverter::convertRows(std::uint8_t** buffer, GrxRect band) {
    eachRow(*buffer, band, sourceRowBytes(band.width), destinationRowBytes(band.width),
            [&](const std::uint8_t* src, std::uint8_t* dst) {
                for (int x = band.width - 1; x >= 0; --x) dst[x] = bitAt(src, x) ? 0 : 255;
            });
    return GRX_OK;
}

Status BitonalToRgbConverter::convertRows(std::uint8_t** buffer, GrxRect band) {
    eachRow(*buffer, band, sourceRowBytes(band.width), destinationRowBytes(band.width),
            [&](const std::uint8_t* src, std::uint8_t* dst) {
                for (int x = band.width - 1; x >= 0; --x) {
                    std::uint8_t v = bitAt(src, x) ? 0 : 255;
                    putRgb(dst, x, destination_, Rgb{v, v, v});
                }
            });
    return GRX_OK;
}

Status NybbleToGreyConverter::convertRows(std::uint8_t** buffer, GrxRect band) {
    eachRow(*buffer, band, sourceRowBytes(band.width), destinationRowBytes(band.width),
            [&](const std::uint8_t* src, std::uint8_t* dst) {
                for (int x = band.width - 1; x >= 0; --x) dst[x] = static_cast<std::uint8_t>(nybbleAt(src, x) * 16);
            });
    return GRX_OK;
}

GreyToBitonalConverter::GreyToBitonalConverter(const ConvertSide& source, const ConvertSide& destination,
                                               Accessor* target, Status* status)
    : Converter(source, destination, target, status) {
    if (*status == GRX_OK) *status = errors_.allocate(source.width);
}

Status GreyToBitonalConverter::convertRows(std::uint8_t** buffer, GrxRect band) {
    bool diffuse = conversionSettings().bitonalMethod != 0;
    if (diffuse && band.width > errors_.width()) return GRX_FAIL(GRX_ERR_RECT);
    eachRow(*buffer, band, sourceRowBytes(band.width), destinationRowBytes(band.width),
            [&](const std::uint8_t* src, std::uint8_t* dst) {
                BitWriter out(dst);
                if (diffuse) errors_.startRow();
                for (int x = 0; x < band.width; ++x) {
                    if (!diffuse) {
                        out.put(atMostParameter(src[x]));
                        continue;
                    }
                    // Always the fixed middle, not the threshold parameter.
                    int v = errors_.take(x, 0, 1, src[x], true);
                    int black = v <= 127;
                    out.put(black);
                    errors_.spread(x, 0, 1, black ? v : v - 256);
                }
                out.finish();
            });
    return GRX_OK;
}

Status GreyToRgbConverter::convertRows(std::uint8_t** buffer, GrxRect band) {
    eachRow(*buffer, band, sourceRowBytes(band.width), destinationRowBytes(band.width),
            [&](const std::uint8_t* src, std::uint8_t* dst) {
                for (int x = band.width - 1; x >= 0; --x) putRgb(dst, x, destination_, Rgb{src[x], src[x], src[x]});
            });
    return GRX_OK;
}

Status PaletteToBitonalConverter::convertRows(std::uint8_t** buffer, GrxRect band) {
    eachRow(*buffer, band, sourceRowBytes(band.width), destinationRowBytes(band.width),
            [&](const std::uint8_t* src, std::uint8_t* dst) {
                BitWriter out(dst);
                for (int x = 0; x < band.width; ++x) {
                    Rgb c = highBytes(mapEntries_[src[x]]);
                    out.put(atMostParameter(luminance(c.r, c.g, c.b)));
                }
                out.finish();
            });
    return GRX_OK;
}

Status PaletteToGreyConverter::convertRows(std::uint8_t** buffer, GrxRect band) {
    eachRow(*buffer, band, sourceRowBytes(band.width), destinationRowBytes(band.width),
            [&](const std::uint8_t* src, std::uint8_t* dst) {
                for (int x = 0; x < band.width; ++x) {
                    Rgb c = highBytes(mapEntries_[src[x]]);
                    dst[x] = luminance(c.r, c.g, c.b);
                }
            });
    return GRX_OK;
}

Status PaletteToRgbConverter::convertRows(std::uint8_t** buffer, GrxRect band) {
    eachRow(*buffer, band, sourceRowBytes(band.width), destinationRowBytes(band.width),
            [&](const std::uint8_t* src, std::uint8_t* dst) {
                for (int x = band.width - 1; x >= 0; --x) putRgb(dst, x, destination_, highBytes(mapEntries_[src[x]]));
            });
    return GRX_OK;
}

Status RgbToBitonalConverter::convertRows(std::uint8_t** buffer, GrxRect band) {
    eachRow(*buffer, band, sourceRowBytes(band.width), destinationRowBytes(band.width),
            [&](const std::uint8_t* src, std::uint8_t* dst) {
                BitWriter out(dst);
                for (int x = 0; x < band.width; ++x) {
                    Rgb c = rgbAt(src, x, source_);
                    out.put(atMostParameter(luminance(c.r, c.g, c.b)));
                }
                out.finish();
            });
    return GRX_OK;
}

Status RgbToGreyConverter::convertRows(std::uint8_t** buffer, GrxRect band) {
    eachRow(*buffer, band, sourceRowBytes(band.width), destinationRowBytes(band.width),
            [&](const std::uint8_t* src, std::uint8_t* dst) {
                for (int x = 0; x < band.width; ++x) {
                    Rgb c = rgbAt(src, x, source_);
                    dst[x] = luminance(c.r, c.g, c.b);
                }
            });
    return GRX_OK;
}

}  // namespace grx
