// Error diffusion shared by the converters that reduce colour: two rows of signed 16-bit error
// terms that carry over from image row to image row, with one spare pixel before the first column
// and after the last. Each pixel passes 6/16 of its error to the right, 3/16 down-left, 5/16 down
// and 1/16 down-right; the sixteenth left over is not passed on.
#pragma once

#include <cstdint>

#include "source/grx/frame/status.h"

namespace grx {

class ErrorRows {
public:
    ErrorRows() = default;
    ErrorRows(const ErrorRows&) = delete;
    ErrorRows& operator=(const ErrorRows&) = delete;
    ~ErrorRows();

    // Two rows of 3 x width + 6 entries, zero; 13 when they cannot be had.
    Status allocate(std::int16_t width);
    std::int16_t width() const { return width_; }

    // Starts the next image row: the row that was "next" becomes current and the other one is
    // cleared to collect the errors for the row after.
    void startRow();

    // Component c of pixel x (0-based column, components per pixel 1 or 3): the sample plus the
    // error carried to it, clamped to 0..255. clear empties the entry afterwards.
    int take(int x, int c, int components, int sample, bool clear);
    // Spreads error e of component c at pixel x.
    void spread(int x, int c, int components, int e);

private:
    std::int16_t* rows_[2] = {nullptr, nullptr};
    std::int16_t width_ = 0;
    std::int16_t toggle_ = 1;
    std::int16_t* current_ = nullptr;
    std::int16_t* next_ = nullptr;
};

}  // namespace grx
