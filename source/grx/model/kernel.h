// Convolution kernels: tables of coefficients, a divisor and a threshold, and the image operation
// that filters one image into another with a kernel.
//
// The caller's coefficients are 16-bit; the filters build kernels whose coefficients and divisor
// need more (the sharpening centre passes 32767 from strength 77), so a kernel holds them in 32
// bits and the convolution sums in 64.
#pragma once

#include <cstdint>

#include "source/grx/frame/status.h"

namespace grx {

class Image;

struct Kernel {
    std::int16_t rows = 0;
    std::int16_t columns = 0;
    std::int16_t planes = 0;
    std::int32_t divisor = 1;
    // planes pointers, each to a table of rows pointers to rows of columns coefficients.
    std::int32_t*** planeTable = nullptr;
    std::int32_t threshold = 0;
    // The three blocks the kernel owns.
    std::int32_t** rowTables = nullptr;
    std::int32_t* coefficients = nullptr;

    // Coefficient in row i, column k of the first plane.
    std::int32_t at(std::int32_t i, std::int32_t k) const { return planeTable[0][i][k]; }
};

// A kernel of rows x columns x planes coefficients copied from `values`, plane by plane, row by
// row (the convolution uses the first plane). Sizes of 0 or less, a divisor of 0 and null values
// answer GRX_ERR_RANGE; memory GRX_ERR_MEMORY. *kernel receives the object also on failure (null when
// not even the object could be made); destroyKernel frees it in any state.
Status createKernel(std::int16_t rows, std::int16_t columns, std::int16_t planes,
                    std::int32_t divisor, const std::int32_t* values, std::int32_t threshold,
                    Kernel** kernel);
Status createKernel(std::int16_t rows, std::int16_t columns, std::int16_t planes,
                    std::int16_t divisor, const std::int16_t* values, std::int16_t threshold,
                    Kernel** kernel);
// Null is ignored.
void destroyKernel(Kernel* kernel);

// Filters the source's region of interest into the destination's (same pixel-array type) with
// the kernel; (x, y) moves the result as in the two-image walk. A kernel more than twice the
// source's width or height answers GRX_ERR_NOT_FOUND.
Status convolveImage(Image* destination, Image* source, std::int16_t x, std::int16_t y,
                     const Kernel& kernel);

// The built-in filters over a strength (a percentage: 0 leaves the image unchanged).
Status smoothImage(Image* destination, Image* source, std::int16_t strength, std::int16_t x,
                   std::int16_t y);
Status sharpenImage(Image* destination, Image* source, std::int16_t strength, std::int16_t x,
                    std::int16_t y);
Status enhanceEdgesImage(Image* destination, Image* source, std::int16_t strength,
                         std::int16_t x, std::int16_t y);
Status despeckleImage(Image* destination, Image* source, std::int16_t strength, std::int16_t x,
                      std::int16_t y);

}  // namespace grx
