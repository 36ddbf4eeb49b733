// Moving pixels between an image and the outside: one pixel at a time, packed rows between an
// image and a caller's buffer, and an image's region of interest into an accessor's current
// subimage, converted on the way when the accessor holds another pixel type. Each is a walk over
// the image's blocks.
//
// The caller's buffer holds rows of the image's pixel type packed as the block arrays pack them
// (bitonal 8 pixels a byte, most significant first; nybble 2 a byte, high half first; grey and
// palette 1 byte; RGB `components` bytes), one row every bytesPerBufferRow bytes; the
// rectangle's top-left pixel is the first pixel of the buffer's first row.
#pragma once

#include <cstdint>

#include "grx.h"
#include "source/grx/convert/converter.h"
#include "source/grx/frame/status.h"

namespace grx {

class Accessor;
class Image;

// A position outside the image gives 15 and leaves *value alone.
Status getPixel(Image* image, std::int16_t x, std::int16_t y, std::uint32_t* value);
Status putPixel(Image* image, std::int16_t x, std::int16_t y, std::uint32_t value);

// The parts of the rectangle outside the image are skipped: their buffer bytes are left alone
// (copy) or ignored (paste). A row length shorter than a row of the rectangle gives 7 and
// touches nothing. The progress callback is asked after each block row; stopping ends the call
// with 0. Pasting combines with the raster-operation code and marks every block it reaches as
// changed, also for code 5.
Status copyRawData(Image* image, GrxRect rect, void* buffer, std::int32_t bytesPerBufferRow);
Status pasteRawData(const void* buffer, Image* image, GrxRect rect, std::int32_t bytesPerBufferRow,
                    std::int16_t rasterOperation);

// The image as one side of a conversion: its type, width, pixel layout and colour map (a
// palette image's map object also as the place where a converter stores a map of its own).
ConvertSide convertSideOf(Image* image);

// Writes the image's region of interest so that image pixel P lands on accessor pixel
// (x + P.x, y + P.y), the colour map (if any) after the pixels. An accessor of another pixel type
// (other than "ANY") is written through the converter for the pair.
Status writeSubImage(Image* image, Accessor* accessor, std::int16_t x, std::int16_t y);

}  // namespace grx
