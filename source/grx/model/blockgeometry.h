// Pixel-array types and the block geometry every image and each of its cache entries share.
#pragma once

#include <cstdint>

namespace grx {

class Accessor;
class SwapFile;

enum PixelArrayType : std::int16_t {
    PA_NONE = 0,
    PA_BITONAL = 1,  // 1 bit, most significant first, 1 = black
    PA_NYBBLE = 2,   // 4 bits, high nybble first
    PA_GREY = 3,     // 8 bits, 0 = black
    PA_PALETTE = 4,  // 8-bit index into a colour map
    PA_RGB = 5,      // 8-bit components, `components` per pixel
};

struct BlockGeometry {
    std::int16_t arrayType = PA_NONE;
    std::int16_t blockWidth = 0;
    std::int16_t blockHeight = 0;
    std::int16_t components = 1;
    std::int16_t layout = 1;
    Accessor* sourceAccessor = nullptr;  // not owned
    SwapFile* swapFile = nullptr;        // owned by the image
    std::int32_t blockBytes = 0;         // typeRowBytes(arrayType, blockWidth) x blockHeight
};

// PA_* type of a pixel-type keyword and depth; PA_NONE for unsupported combinations.
int arrayTypeOf(const char* keyword, int depth);
// Bytes of one row of w pixels in a block of the given type (components matter for PA_RGB only).
std::int32_t typeRowBytes(int arrayType, std::int32_t w, int components = 3);

}  // namespace grx
