/*
 * Undoes and applies row differencing on data that may be cut at any byte. walk() splits each call
 * into whole rows, which go to undoRow() or applyRow(), and pieces, which go byte by byte through
 * history_, while column_ carries the place in the row to the next call. Until setUp() has
 * succeeded, undo() leaves the data alone and apply() copies them unmasked. Both directions share
 * column_ and history_, so a row begun in one has to be finished in it.
 */
#include "source/grx/codecs/predictor.h"

#include <algorithm>
#include <cstring>

#include "platform/kernel/memory.h"

namespace grx {

HorizontalPredictor::~HorizontalPredictor() { plat::GlobalFree(history_); }

bool HorizontalPredictor::setUp(std::uint16_t stride, std::uint32_t rowBytes, std::uint8_t mask) {
    plat::GlobalFree(history_);
    history_ = nullptr;
    // Zeroed before the checks, so a failed setUp() leaves the predictor inactive instead of
    // keeping the old layout with no history.
    stride_ = rowBytes_ = column_ = 0;
    if (stride == 0 || rowBytes == 0) return false;
    history_ = static_cast<std::uint8_t*>(plat::GlobalAlloc(stride));
    if (!history_) return false;
    stride_ = stride;
    rowBytes_ = rowBytes;
    mask_ = mask ? mask : 0xFF;
    return true;
}

namespace {

// Whole rows in place: each byte from the second pixel on adds the byte stride places before it.
void undoRow(std::uint8_t* row, std::uint32_t rowBytes, std::uint32_t stride) {
    if (stride == 1) {
        std::uint8_t acc = row[0];
        // Differences 10, 5, 255 become 10, 15, 14, the last sum wrapping from 270.
        for (std::uint32_t i = 1; i < rowBytes; ++i) row[i] = acc = static_cast<std::uint8_t>(acc + row[i]);
    } else if (stride == 3) {
        std::uint8_t r = row[0], g = rowBytes > 1 ? row[1] : 0, b = rowBytes > 2 ? row[2] : 0;
        std::uint32_t i = 3;
        for (; i + 3 <= rowBytes; i += 3) {
            row[i] = r = static_cast<std::uint8_t>(r + row[i]);
            row[i + 1] = g = static_cast<std::uint8_t>(g + row[i + 1]);
            row[i + 2] = b = static_cast<std::uint8_t>(b + row[i + 2]);
        }
        // Takes the bytes of an incomplete last pixel when rowBytes is not a multiple of 3.
        for (; i < rowBytes; ++i) row[i] = static_cast<std::uint8_t>(row[i] + row[i - 3]);
    } else {
        for (std::uint32_t i = stride; i < rowBytes; ++i) row[i] = static_cast<std::uint8_t>(row[i] + row[i - stride]);
    }
}

// Whole rows: masked differences from the last pixel back to the second.
void applyRow(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t rowBytes, std::uint32_t stride,
              std::uint8_t mask) {
    std::uint8_t prev[16];
    // Walking forward with the previous masked values in hand lets dst alias src.
    if (stride <= sizeof prev) {
        std::uint32_t head = stride < rowBytes ? stride : rowBytes;
        for (std::uint32_t i = 0; i < head; ++i) dst[i] = prev[i] = static_cast<std::uint8_t>(src[i] & mask);
        std::uint32_t j = 0;
        for (std::uint32_t i = head; i < rowBytes; ++i) {
            std::uint8_t v = static_cast<std::uint8_t>(src[i] & mask);
            // prev supplies the undifferenced value, since src[i - stride] may already be
            // overwritten. With stride 1 and no mask, 10, 15, 14 become 10, 5, 255.
            dst[i] = static_cast<std::uint8_t>(v - prev[j]);
            prev[j] = v;
            if (++j == stride) j = 0;
        }
        return;
    }
    // Going backward keeps src[i - stride] undifferenced until it has been used, even when dst is
    // src.
    for (std::uint32_t i = rowBytes; i-- > stride;)
        dst[i] = static_cast<std::uint8_t>((src[i] & mask) - (src[i - stride] & mask));
    for (std::uint32_t i = 0; i < stride && i < rowBytes; ++i) dst[i] = static_cast<std::uint8_t>(src[i] & mask);
}

}  // namespace

// Splits n bytes into whole rows that begin at column 0 and pieces of rows; calls
// row(offset) or piece(offset, count) for each, keeping column_ up to date.
template <class Row, class Piece>
void HorizontalPredictor::walk(std::size_t n, Row row, Piece piece) {
    std::size_t at = 0;
    while (at < n) {
        // A whole row leaves column_ at 0 and needs no history_, as the next row starts afresh.
        // With rows of 10 bytes, 25 bytes from column 0 make two rows and a piece of 5.
        if (column_ == 0 && n - at >= rowBytes_) {
            row(at);
            at += rowBytes_;
            continue;
        }
        std::size_t take = std::min<std::size_t>(rowBytes_ - column_, n - at);
        piece(at, take);
        // Advanced only after piece() has run, because the callbacks work out their columns from
        // the value at the start of the piece.
        column_ += static_cast<std::uint32_t>(take);
        if (column_ == rowBytes_) column_ = 0;
        at += take;
    }
}

void HorizontalPredictor::undo(std::uint8_t* data, std::size_t n) {
    if (!rowBytes_) return;
    walk(
        n, [&](std::size_t at) { undoRow(data + at, rowBytes_, stride_); },
        [&](std::size_t at, std::size_t take) {
            // A piece of a row: the last stride bytes carry over in history_.
            for (std::size_t i = 0; i < take; ++i) {
                std::uint32_t column = column_ + static_cast<std::uint32_t>(i), slot = column % stride_;
                std::uint8_t& b = data[at + i];
                // With stride 3, column 7 uses slot 1, last written at column 4. The first pixel
                // adds nothing, so values left from an earlier row are never read.
                if (column >= stride_) b = static_cast<std::uint8_t>(b + history_[slot]);
                history_[slot] = b;
            }
        });
}

void HorizontalPredictor::apply(const std::uint8_t* src, std::uint8_t* dst, std::size_t n) {
    if (!rowBytes_) {
        if (dst != src) std::memcpy(dst, src, n);
        return;
    }
    walk(
        n, [&](std::size_t at) { applyRow(src + at, dst + at, rowBytes_, stride_, mask_); },
        [&](std::size_t at, std::size_t take) {
            for (std::size_t i = 0; i < take; ++i) {
                std::uint32_t column = column_ + static_cast<std::uint32_t>(i), slot = column % stride_;
                std::uint8_t v = static_cast<std::uint8_t>(src[at + i] & mask_);
                dst[at + i] = column >= stride_ ? static_cast<std::uint8_t>(v - history_[slot]) : v;
                // Keeps the masked value, not the difference, and only after the line above has
                // used the old one.
                history_[slot] = v;
            }
        });
}

}  // namespace grx
