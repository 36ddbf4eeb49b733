// Scaling between pixel types with float factors: a bitonal source into a grey destination
// (each destination pixel counts black samples in two rows and two columns and becomes one of
// five greys) and an RGB source into a palette destination (one sample a pixel, dithered into
// the common colour map).
//
// The scaler walks the destination blocks of D, the destination's region of interest cut to the
// scaled size of the source's region of interest; D's top-left shows the source region's
// top-left. For each destination block it walks the source blocks under that block's part of D
// with a block iterator, and the destination block's array (scaleFloat) gathers the samples that
// fall into each source block.
//
// Positions are 32-bit floats accumulated step by step: the sample columns by adding the column
// step once per destination column (one table for the whole call), the rows by adding the row
// step once per destination row from the block part's first row, which starts at the source
// region's top plus the destination rows above the part times 1 / yf. The two rows a
// destination row samples lie in one block row of the source: the nearest row, held at the
// block's last row while the position lies in the block, and the row the vertical window above
// it reaches, held at the block's top row. So exact halves round as the accumulated positions
// say, and the sampled rows depend on the source's block height and on where the destination's
// block rows start (not on its block columns). Sample columns are image columns, clamped to the
// source row; any number of source block columns is read by image column.
#pragma once

#include <cstdint>
#include <optional>

#include "grx.h"
#include "source/grx/frame/status.h"
#include "source/grx/model/cache.h"
#include "source/grx/model/image.h"

namespace grx {

class PixelArray;

// Walks, row by row of blocks and left to right inside a row, the blocks of an image that a
// rectangle touches; an empty rectangle touches none. The block handed out last stays locked
// until the next advance, restart or the iterator's end.
class BlockIterator {
public:
    BlockIterator(Image* image, GrxRect rect);
    ~BlockIterator();
    BlockIterator(const BlockIterator&) = delete;
    BlockIterator& operator=(const BlockIterator&) = delete;

    // Releases the block held and locks the next one: its array and its rectangle in image
    // coordinates. Past the last block: 0 with *array null. markWritten marks the block dirty.
    Status advance(PixelArray** array, GrxRect* blockRectangle, bool markWritten);
    // Back before the first block (of a new rectangle, when given).
    Status restart();
    Status restart(GrxRect rect);

    const BlockRange& range() const { return range_; }
    std::int16_t row() const { return row_; }
    std::int16_t column() const { return column_; }
    bool empty() const { return empty_; }

private:
    Image* image_;
    GrxRect rect_;
    BlockRange range_{};
    bool empty_ = true;
    std::int16_t row_ = 0;
    std::int16_t column_ = -1;
    std::optional<Block> held_;
};

// The two sample columns of one destination column of a bitonal source (image columns).
struct SampleColumns {
    std::int16_t start;
    std::int16_t end;
};

// The two samples of one destination column within one source block: byte offsets in a block row
// and bit masks; a sample outside the block, or an end sample on the start column, has mask 0.
struct BlockSample {
    std::uint16_t startByte;
    std::uint16_t endByte;
    std::uint8_t startMask;
    std::uint8_t endMask;
};

class Scaler {
public:
    // *status: 15 when an image is missing, 13 when memory for the tables runs out, 6 for a pair
    // of types the scaler does not serve (checked again by the destination arrays).
    Scaler(Image* destination, Image* source, float xf, float yf, Status* status);
    ~Scaler();
    Scaler(const Scaler&) = delete;
    Scaler& operator=(const Scaler&) = delete;

    // The next destination block (locked and marked written) with its part of D, and a source
    // iterator over the source pixels that part samples; null when all blocks are done.
    PixelArray* nextBlock(Status* status);
    // The current part of D in the destination block's coordinates.
    GrxRect part() const;
    // The source row position of the part's first row: the source region's top plus the
    // destination rows above the part times 1 / yf.
    float startRow() const { return rowStart_; }
    float rowStep() const { return yStep_; }
    // The vertical step between destination rows in source rows; 1 / yf unless set. Set before
    // the first nextBlock.
    void setRowStep(float step);

    // Sampling, for the destination arrays.
    BlockIterator& sourceBlocks() { return sourceIterator_; }
    const Image& sourceImage() const { return *source_; }
    const GrxRect& partInImage() const { return part_; }
    // Rows sampled for row j of the current part: the nearest one, and the one the vertical
    // window above it reaches (bitonal sources); source image rows of one block row.
    void sampleRows(std::int32_t j, std::int32_t* upper, std::int32_t* nearest) const {
        *upper = sampleRows_[2 * j];
        *nearest = sampleRows_[2 * j + 1];
    }
    // Per column of D from its left edge.
    const SampleColumns* bitonalColumns() const { return bitonalColumns_; }
    // Whole steps of 1 to 8 source columns with both samples a fixed distance apart (the usual
    // reductions): groups of eight destination columns read step bytes of a source row, and
    // groupTable(i)[v] holds, in byte t, the black samples of column t among the bits v of the
    // group's byte i. 0 when the columns are not that regular.
    std::int32_t groupStep() const { return groupStep_; }
    // Columns 1 to groupEnd() - 1 of D follow the pattern.
    std::int32_t groupEnd() const { return groupEnd_; }
    const std::uint64_t* groupTable(std::int32_t i) const { return groupTables_ + 256 * i; }
    const std::int16_t* rgbColumns() const { return rgbColumns_; }
    std::int16_t columnIndex(std::int32_t destinationColumn) const {
        return static_cast<std::int16_t>(destinationColumn - d_.x);
    }
    // Scratch of one destination block's pixels (counts or RGB triples), and of one entry per
    // column of D (bitonal sources).
    std::uint8_t* scratch() const { return scratch_; }
    BlockSample* blockSamples() const { return blockSamples_; }
    const Image& destinationImage() const { return *destination_; }

private:
    GrxRect sourceWindow() const;
    void buildGroupTables();
    // The sampled rows of the current part's rows, walked from its start position.
    void walkRows();

    Image* destination_ = nullptr;
    Image* source_ = nullptr;
    float xStep_ = 1.0f;
    float yStep_ = 1.0f;
    float yInverse_ = 1.0f;  // 1 / yf
    float rowStart_ = 0.0f;  // startRow()
    std::int32_t sourceLeft_ = 0;
    std::int32_t sourceTop_ = 0;
    std::int32_t window_ = 1;  // rows between the two samples of a bitonal source
    GrxRect d_{};              // D in destination image coordinates
    GrxRect block_{};          // the current destination block
    GrxRect part_{};           // D inside it
    BlockIterator destinationIterator_;
    BlockIterator sourceIterator_;
    SampleColumns* bitonalColumns_ = nullptr;
    BlockSample* blockSamples_ = nullptr;
    std::int32_t groupStep_ = 0;
    std::int32_t groupEnd_ = 0;
    std::uint64_t* groupTables_ = nullptr;
    std::int16_t* rgbColumns_ = nullptr;
    std::uint8_t* scratch_ = nullptr;
    std::int32_t* sampleRows_ = nullptr;  // upper, nearest per row of a destination block
};

// Scaling between images of different types (scale-to-grey and RGB to palette) by xn / xd across
// and yn / yd down (all terms positive). Rows written before a failure stay.
Status scaleBetweenTypes(Image* destination, Image* source, std::int16_t xn, std::int16_t xd, std::int16_t yn,
                         std::int16_t yd);

}  // namespace grx
