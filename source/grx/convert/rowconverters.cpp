/*
 * Converts bands of pixels to grey, RGB or bitonal in place, with one converter for each supported
 * pair of source and destination types. Every convertRows hands eachRow the two row sizes, which
 * decide the order of the rows; the order within a row is chosen here, from the last pixel when
 * pixels grow and from the first when they shrink or keep their size. Bitonal results are packed
 * by BitWriter, with a set bit for black. They come from a threshold in the conversion settings
 * or, for grey sources alone, from error diffusion.
 */
#include "source/grx/convert/rowconverters.h"

#include <cstring>

#include "source/grx/convert/conversion.h"
#include "source/grx/convert/rowaccess.h"

namespace grx {
namespace {
using namespace rows;
static constexpr const char* kModule = "convert";

// Packs bitonal pixels from the first pixel of a row: most significant bit first, a partial last
// byte filled from its top and its low bits 0.
class BitWriter {
public:
    // Needs a new writer for each row, as rows start on a byte of their own.
    explicit BitWriter(std::uint8_t* out) : out_(out) {}
    void put(int bit) {
        // bit must be 0 or 1, since it is merged in without a mask.
        acc_ = static_cast<std::uint8_t>((acc_ << 1) | bit);
        // A byte is stored only after its eighth pixel has been handed in. That makes packing in
        // place possible: byte 0 is overwritten once source pixels 0 to 7 have been read.
        if (++count_ == 8) {
            *out_++ = acc_;
            acc_ = 0;
            count_ = 0;
        }
    }
    void finish() {
        // Moves the leftover bits to the top: 1, 0, 1 are held as 5 and stored as 5 << 5 = 0xA0.
        // When the width is a multiple of 8 nothing is written, so the byte after the row is left
        // alone.
        if (count_) *out_ = static_cast<std::uint8_t>(acc_ << (8 - count_));
    }

private:
    std::uint8_t* out_;
    std::uint8_t acc_ = 0;
    int count_ = 0;
};

// True means black. With a parameter of 127, value 127 turns black and 128 white.
bool atMostParameter(int value) { return value <= conversionSettings().bitonalParameter; }

}  // namespace

Converter* newRowConverter(const ConvertSide& s, const ConvertSide& d, Accessor* target, Status* status) {
    *status = GRX_OK;
    // Folds both types into one key, which stays unique as long as destination types are below 8.
    // A pair not listed gives null with *status still GRX_OK, so null alone is no error. A
    // constructor may also fail and report it in *status beside a non-null result.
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
                // From the right, because eight pixels share a source byte: pixel 9 comes from
                // byte 1 and goes to byte 9.
                for (int x = band.width - 1; x >= 0; --x) dst[x] = bitAt(src, x) ? 0 : 255;
            });
    return GRX_OK;
}

Status BitonalToRgbConverter::convertRows(std::uint8_t** buffer, GrxRect band) {
    eachRow(*buffer, band, sourceRowBytes(band.width), destinationRowBytes(band.width),
            [&](const std::uint8_t* src, std::uint8_t* dst) {
                for (int x = band.width - 1; x >= 0; --x) {
                    // Taken before putRgb clears the pixel, since near the start of the buffer the
                    // pixel covers the source bits themselves.
                    std::uint8_t v = bitAt(src, x) ? 0 : 255;
                    putRgb(dst, x, destination_, Rgb{v, v, v});
                }
            });
    return GRX_OK;
}

Status NybbleToGreyConverter::convertRows(std::uint8_t** buffer, GrxRect band) {
    eachRow(*buffer, band, sourceRowBytes(band.width), destinationRowBytes(band.width),
            [&](const std::uint8_t* src, std::uint8_t* dst) {
                // Grey levels run from 0 to 240 in steps of 16. Pixel 5 is read from the low half
                // of byte 2 and written to byte 5, hence the backward order.
                for (int x = band.width - 1; x >= 0; --x) dst[x] = static_cast<std::uint8_t>(nybbleAt(src, x) * 16);
            });
    return GRX_OK;
}

GreyToBitonalConverter::GreyToBitonalConverter(const ConvertSide& source, const ConvertSide& destination,
                                               Accessor* target, Status* status)
    : Converter(source, destination, target, status) {
    // Allocated whatever the current method is, because convertRows reads the method anew for each
    // band.
    if (*status == GRX_OK) *status = errors_.allocate(source.width);
}

Status GreyToBitonalConverter::convertRows(std::uint8_t** buffer, GrxRect band) {
    // Read once, so a band is not split between two methods. The width limit below concerns only
    // diffusion, as the threshold needs no error rows.
    bool diffuse = conversionSettings().bitonalMethod != 0;
    if (diffuse && band.width > errors_.width()) return GRX_FAIL(GRX_ERR_RECT);
    eachRow(*buffer, band, sourceRowBytes(band.width), destinationRowBytes(band.width),
            [&](const std::uint8_t* src, std::uint8_t* dst) {
                BitWriter out(dst);
                // The rows run from the top down here, since the packed row is the shorter one,
                // and so errors flow downwards.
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
                    // Black counts as 0 and white as 256. A value of 100 turns black and passes on
                    // 100, while 200 turns white and passes on -56, so the average grey is kept.
                    errors_.spread(x, 0, 1, black ? v : v - 256);
                }
                out.finish();
            });
    return GRX_OK;
}

Status GreyToRgbConverter::convertRows(std::uint8_t** buffer, GrxRect band) {
    eachRow(*buffer, band, sourceRowBytes(band.width), destinationRowBytes(band.width),
            [&](const std::uint8_t* src, std::uint8_t* dst) {
                // The three copies of the grey value are made before putRgb clears its target,
                // which matters for pixel 0 of the first row, where both share a byte.
                for (int x = band.width - 1; x >= 0; --x) putRgb(dst, x, destination_, Rgb{src[x], src[x], src[x]});
            });
    return GRX_OK;
}

// Uses the threshold on the luminance whatever bitonalMethod says. Each index in the band needs an
// entry in mapEntries_, as it is not checked against a count.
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
                    // Replaces the index that was just read; one byte gives one byte, so no other
                    // pixel is touched.
                    dst[x] = luminance(c.r, c.g, c.b);
                }
            });
    return GRX_OK;
}

Status PaletteToRgbConverter::convertRows(std::uint8_t** buffer, GrxRect band) {
    eachRow(*buffer, band, sourceRowBytes(band.width), destinationRowBytes(band.width),
            [&](const std::uint8_t* src, std::uint8_t* dst) {
                // The colour is fetched through the index before the wider pixel is written over
                // it; going backwards keeps the indices to the left intact.
                for (int x = band.width - 1; x >= 0; --x) putRgb(dst, x, destination_, highBytes(mapEntries_[src[x]]));
            });
    return GRX_OK;
}

// As with palette sources, only the threshold applies, never diffusion.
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
                    // Going forwards, the write at x never passes the pixel being read, which
                    // starts at x times the pixel step.
                    dst[x] = luminance(c.r, c.g, c.b);
                }
            });
    return GRX_OK;
}

}  // namespace grx
