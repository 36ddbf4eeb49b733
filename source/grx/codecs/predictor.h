// TIFF horizontal differencing (Predictor 2) on 8-bit samples.
//
// A row of pixel bytes is stored as differences: each byte from the second pixel on holds its
// value minus the same sample of the pixel before (modulo 256), so the stride is the number of
// samples per pixel. Rows of 1- or 4-bit samples are differenced byte by byte (stride 1), the
// packed byte taken as one 8-bit value: that is what this toolkit has always written there, and
// it keeps such files readable, though other TIFF readers refuse the predictor below 8 bits.
//
// Both directions keep their place in the row between calls, so rows may arrive split over any
// number of calls; whole rows that arrive in one piece take a tight loop.
#pragma once

#include <cstddef>
#include <cstdint>

namespace grx {

class HorizontalPredictor {
public:
    HorizontalPredictor() = default;
    ~HorizontalPredictor();
    HorizontalPredictor(const HorizontalPredictor&) = delete;
    HorizontalPredictor& operator=(const HorizontalPredictor&) = delete;

    // stride: bytes from a sample to the same sample of the next pixel; rowBytes: bytes of one row;
    // mask: ANDed into every byte before differencing (encoding only; 0xFF or 0 = none).
    // False when stride or rowBytes is 0 or memory runs out.
    bool setUp(std::uint16_t stride, std::uint32_t rowBytes, std::uint8_t mask = 0);
    bool active() const { return rowBytes_ != 0; }

    // Undoes the differencing in place on the next n decoded bytes.
    void undo(std::uint8_t* data, std::size_t n);
    // Masks and differences the next n bytes of src into dst (which may be src).
    void apply(const std::uint8_t* src, std::uint8_t* dst, std::size_t n);
    // Back to the start of a row (a new strip).
    void restartRow() { column_ = 0; }

private:
    template <class Row, class Piece>
    void walk(std::size_t n, Row row, Piece piece);

    std::uint32_t stride_ = 0;
    std::uint32_t rowBytes_ = 0;
    std::uint8_t mask_ = 0xFF;
    std::uint32_t column_ = 0;         // position in the current row
    std::uint8_t* history_ = nullptr;  // the last stride_ (masked, undifferenced) bytes, by column % stride_
};

}  // namespace grx
