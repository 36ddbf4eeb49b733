/*
 * Keeps the running error terms of two image rows, in sixteenths. allocate comes first, then
 * startRow once per image row; within a row, take reads a component with its carried error and
 * spread passes on the error the caller gives it. Pixels must go left to right, since spread adds
 * to the entry that take reads for the next pixel.
 */
#include "source/grx/convert/diffusion.h"

#include <cstring>

#include "platform/kernel/memory.h"

namespace grx {
namespace {
static constexpr const char* kModule = "convert";

// Three components for width + 2 pixels: width 10 needs 36 entries.
std::size_t rowEntries(std::int16_t width) { return 3 * static_cast<std::size_t>(width) + 6; }

std::int16_t add16(std::int16_t a, int b) { return static_cast<std::int16_t>(a + b); }
}  // namespace

ErrorRows::~ErrorRows() {
    plat::GlobalFree(rows_[0]);
    plat::GlobalFree(rows_[1]);
}

Status ErrorRows::allocate(std::int16_t width) {
    if (width < 0) width = 0;
    std::size_t bytes = rowEntries(width) * sizeof(std::int16_t);
    rows_[0] = static_cast<std::int16_t*>(plat::GlobalAlloc(bytes));
    rows_[1] = static_cast<std::int16_t*>(plat::GlobalAlloc(bytes));
    if (!rows_[0] || !rows_[1]) return GRX_FAIL(GRX_ERR_MEMORY);
    width_ = width;
    toggle_ = 1;
    current_ = rows_[1];
    next_ = rows_[0];
    return GRX_OK;
}

void ErrorRows::startRow() {
    toggle_ = static_cast<std::int16_t>(!toggle_);
    current_ = rows_[toggle_ ? 1 : 0];
    next_ = rows_[toggle_ ? 0 : 1];
    std::memset(next_, 0, rowEntries(width_) * sizeof(std::int16_t));
}

int ErrorRows::take(int x, int c, int components, int sample, bool clear) {
    std::int16_t& entry = current_[(x + 1) * components + c];
    // Entries are sixteenths: an error of 10 passed right is stored as 60 and adds 3 here.
    int v = sample + (entry >> 4);
    if (clear) entry = 0;
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

void ErrorRows::spread(int x, int c, int components, int e) {
    int at = (x + 1) * components + c;
    current_[at + components] = add16(current_[at + components], 6 * e);
    next_[at - components] = add16(next_[at - components], 3 * e);
    next_[at] = add16(next_[at], 5 * e);
    next_[at + components] = add16(next_[at + components], e);
}

}  // namespace grx
