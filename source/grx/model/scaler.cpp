#include "source/grx/model/scaler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/kernel/memory.h"
#include "source/grx/convert/dither.h"
#include "source/grx/model/pixelarray.h"
#include "source/grx/model/pixelwalk.h"

namespace grx {

static constexpr const char* kModule = "scaler";

namespace {

std::int32_t truncRound(float v) { return static_cast<std::int32_t>(v + 0.5f); }

GrxRect intersectRects(const GrxRect& a, const GrxRect& b) {
    const std::int32_t x0 = std::max<std::int32_t>(a.x, b.x);
    const std::int32_t y0 = std::max<std::int32_t>(a.y, b.y);
    const std::int32_t x1 = std::min<std::int32_t>(std::int32_t{a.x} + a.width, std::int32_t{b.x} + b.width);
    const std::int32_t y1 = std::min<std::int32_t>(std::int32_t{a.y} + a.height, std::int32_t{b.y} + b.height);
    if (x1 <= x0 || y1 <= y0) return GrxRect{0, 0, 0, 0};
    return GrxRect{static_cast<std::int16_t>(x0), static_cast<std::int16_t>(y0), static_cast<std::int16_t>(x1 - x0),
                   static_cast<std::int16_t>(y1 - y0)};
}

// Grey of a destination pixel by its black samples (0-4).
constexpr std::uint8_t kCountGrey[5] = {255, 192, 128, 64, 0};

// The greys of eight counts (0-4, one a byte): 255 - 64 c + (c != 0) is 255, 192, 128, 64, 0, and
// every byte of the result lies in 0-255, so the word arithmetic carries nothing between bytes.
inline std::uint64_t countsToGreys(std::uint64_t counts) {
    const std::uint64_t nonZero = ((counts + 0x7F7F7F7F7F7F7F7Full) >> 7) & 0x0101010101010101ull;
    return ~std::uint64_t{0} - (counts << 6) + nonZero;
}

// Sums, per column, the group tables' counts of `groups` groups of eight columns in rows a and b,
// starting `shift` bits into their first bytes, each group Step bytes on; writes the greys.
template <int Step>
void groupGreys(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* b, std::int32_t shift,
                std::int32_t groups, const std::uint64_t* tables) {
    for (std::int32_t g = 0; g < groups; ++g, a += Step, b += Step, out += 8) {
        std::uint64_t sum = 0;
        if (shift == 0) {
            for (int i = 0; i < Step; ++i) sum += tables[256 * i + a[i]] + tables[256 * i + b[i]];
        } else {
            // A shifted group may take its last bits from the byte after the row's last: they are
            // never counted, and the byte is inside the array.
            for (int i = 0; i < Step; ++i) {
                const unsigned va = ((unsigned{a[i]} << 8 | a[i + 1]) >> (8 - shift)) & 0xFFu;
                const unsigned vb = ((unsigned{b[i]} << 8 | b[i + 1]) >> (8 - shift)) & 0xFFu;
                sum += tables[256 * i + va] + tables[256 * i + vb];
            }
        }
        const std::uint64_t greys = countsToGreys(sum);
        std::memcpy(out, &greys, sizeof greys);
    }
}

using GroupGreys = void (*)(std::uint8_t*, const std::uint8_t*, const std::uint8_t*, std::int32_t, std::int32_t,
                            const std::uint64_t*);
constexpr GroupGreys kGroupGreys[8] = {groupGreys<1>, groupGreys<2>, groupGreys<3>, groupGreys<4>,
                                       groupGreys<5>, groupGreys<6>, groupGreys<7>, groupGreys<8>};

}  // namespace

// ---- BlockIterator -------------------------------------------------------------------------

BlockIterator::BlockIterator(Image* image, GrxRect rect) : image_(image), rect_(rect) { restart(rect); }

BlockIterator::~BlockIterator() { held_.reset(); }

Status BlockIterator::restart() { return restart(rect_); }

Status BlockIterator::restart(GrxRect rect) {
    Status s = held_ ? held_->release() : GRX_OK;
    held_.reset();
    rect_ = rect;
    empty_ = !image_ || rect.width <= 0 || rect.height <= 0 || std::int32_t{rect.x} + rect.width <= 0 ||
             std::int32_t{rect.y} + rect.height <= 0 || rect.x >= image_->width || rect.y >= image_->height;
    range_ = empty_ ? BlockRange{0, 0, 0, 0} : blockRange(image_, rect.x, rect.y, rect.width, rect.height);
    row_ = range_.firstRow;
    column_ = static_cast<std::int16_t>(range_.firstColumn - 1);
    if (s != GRX_OK) return GRX_FAIL(s);
    return GRX_OK;
}

Status BlockIterator::advance(PixelArray** array, GrxRect* blockRectangle, bool markWritten) {
    *array = nullptr;
    if (held_) {
        Status s = held_->release();
        held_.reset();
        if (s != GRX_OK) return GRX_FAIL(s);
    }
    if (empty_) return GRX_OK;
    if (++column_ >= range_.firstColumn + range_.columns) {
        column_ = range_.firstColumn;
        ++row_;
    }
    if (row_ >= range_.firstRow + range_.rows) {
        empty_ = true;
        return GRX_OK;
    }
    const GrxRect rect = blockRect(image_, row_, column_);
    Status s = GRX_OK;
    held_.emplace(blockEntry(image_, row_, column_), rect, &s);
    if (s != GRX_OK) {
        held_.reset();
        return GRX_FAIL(s);
    }
    if (markWritten) held_->markDirty();
    *array = held_->pixels();
    *blockRectangle = rect;
    return GRX_OK;
}

// ---- Scaler --------------------------------------------------------------------------------

Scaler::Scaler(Image* destination, Image* source, float xf, float yf, Status* status)
    : destination_(destination),
      source_(source),
      destinationIterator_(destination, GrxRect{}),
      sourceIterator_(source, GrxRect{}) {
    *status = GRX_OK;
    if (!destination || !source) {
        *status = GRX_FAIL(GRX_ERR_NOT_FOUND);
        return;
    }
    if (xf == 0.0f) xf = 1.0f;
    if (yf == 0.0f) yf = 1.0f;
    xStep_ = 1.0f / xf;
    yStep_ = 1.0f / yf;
    yInverse_ = yStep_;

    const GrxRect sourceRoi = regionRect(source->roi);
    sourceLeft_ = sourceRoi.x;
    sourceTop_ = sourceRoi.y;
    const std::int32_t w = std::min<std::int32_t>(truncRound(static_cast<float>(sourceRoi.width) * xf), destination->width);
    const std::int32_t h = std::min<std::int32_t>(truncRound(static_cast<float>(sourceRoi.height) * yf), destination->height);
    d_ = intersectRects(regionRect(destination->roi),
                        GrxRect{0, 0, static_cast<std::int16_t>(std::max(w, 0)), static_cast<std::int16_t>(std::max(h, 0))});
    setRowStep(yStep_);

    const std::int16_t from = source->geometry.arrayType, to = destination->geometry.arrayType;
    if (!((from == PA_BITONAL && to == PA_GREY) || (from == PA_RGB && to == PA_PALETTE))) {
        *status = GRX_FAIL(GRX_ERR_PIXEL_TYPE);
        return;
    }
    const auto n = static_cast<std::size_t>(std::max<std::int16_t>(d_.width, 1));
    const std::int32_t lastColumn = source->width - 1;
    auto clampColumn = [&](std::int32_t c) { return static_cast<std::int16_t>(std::clamp(c, 0, lastColumn)); };
    if (from == PA_BITONAL) {
        bitonalColumns_ = static_cast<SampleColumns*>(plat::GlobalAlloc(n * sizeof(SampleColumns)));
        blockSamples_ = static_cast<BlockSample*>(plat::GlobalAlloc(n * sizeof(BlockSample)));
        if (!bitonalColumns_ || !blockSamples_) {
            *status = GRX_FAIL(GRX_ERR_MEMORY);
            return;
        }
        // The start sample lies w columns left of the end sample; wider for strong reductions.
        // Both positions advance by one float addition of the step per column.
        float width = xStep_ / 4.0f + 1.0f;
        if (xStep_ > 4.0f) width += xStep_ / 8.0f;
        float end = static_cast<float>(sourceLeft_);
        float start = std::max(0.0f, end - width);
        for (std::size_t k = 0; k < n; ++k) {
            bitonalColumns_[k] = SampleColumns{clampColumn(truncRound(start)), clampColumn(truncRound(end))};
            end += xStep_;
            start = end - width;
        }
        buildGroupTables();
        if (groupStep_ < 0) {
            *status = GRX_FAIL(GRX_ERR_MEMORY);
            return;
        }
    } else {
        rgbColumns_ = static_cast<std::int16_t*>(plat::GlobalAlloc(n * sizeof(std::int16_t)));
        if (!rgbColumns_) {
            *status = GRX_FAIL(GRX_ERR_MEMORY);
            return;
        }
        float at = static_cast<float>(sourceLeft_);
        for (std::size_t k = 0; k < n; ++k, at += xStep_)
            rgbColumns_[k] = clampColumn(xStep_ == 1.0f ? sourceLeft_ + static_cast<std::int32_t>(k) : truncRound(at));
    }
    // One destination block's pixels: a count each, or an RGB triple each.
    const std::size_t pixels = static_cast<std::size_t>(destination->geometry.blockWidth) *
                               static_cast<std::size_t>(destination->geometry.blockHeight);
    scratch_ = static_cast<std::uint8_t*>(plat::GlobalAlloc(pixels * (from == PA_RGB ? 3 : 1)));
    sampleRows_ = static_cast<std::int32_t*>(
        plat::GlobalAlloc(2 * static_cast<std::size_t>(std::max<std::int16_t>(destination->geometry.blockHeight, 1)) *
                          sizeof(std::int32_t)));
    if (!scratch_ || !sampleRows_) {
        *status = GRX_FAIL(GRX_ERR_MEMORY);
        return;
    }
    *status = destinationIterator_.restart(d_);
}

Scaler::~Scaler() {
    sourceIterator_.restart(GrxRect{});
    destinationIterator_.restart(GrxRect{});
    plat::GlobalFree(bitonalColumns_);
    plat::GlobalFree(blockSamples_);
    plat::GlobalFree(groupTables_);
    plat::GlobalFree(rgbColumns_);
    plat::GlobalFree(scratch_);
    plat::GlobalFree(sampleRows_);
}

void Scaler::buildGroupTables() {
    groupStep_ = 0;
    const auto step = static_cast<std::int32_t>(xStep_);
    if (static_cast<float>(step) != xStep_ || step < 1 || step > 8 || d_.width < 2) return;
    // The columns after the first (whose start sample is clamped) up to the right edge, where
    // samples may be clamped again.
    const std::int32_t distance = bitonalColumns_[1].end - bitonalColumns_[1].start;
    if (distance < 0 || distance >= step) return;
    std::int32_t k = 1;
    while (k < d_.width && bitonalColumns_[k].end - bitonalColumns_[k].start == distance &&
           bitonalColumns_[k].start == bitonalColumns_[1].start + (k - 1) * step)
        ++k;
    if (k < 9) return;
    groupEnd_ = k;
    groupTables_ = static_cast<std::uint64_t*>(plat::GlobalAlloc(static_cast<std::size_t>(step) * 256 * sizeof(std::uint64_t)));
    if (!groupTables_) {
        groupStep_ = -1;
        return;
    }
    for (std::int32_t i = 0; i < step; ++i) {
        for (std::int32_t v = 0; v < 256; ++v) {
            // Byte t of the entry in memory is column t's count, so that adding entries and
            // the counts of eight columns as 64-bit words adds column by column.
            std::uint8_t packed[8] = {};
            for (std::int32_t t = 0; t < 8; ++t) {
                for (std::int32_t bit : {step * t, step * t + distance}) {
                    if (bit == step * t + distance && distance == 0) continue;
                    if (bit / 8 == i && ((v >> (7 - bit % 8)) & 1)) ++packed[t];
                }
            }
            std::memcpy(&groupTables_[256 * i + v], packed, sizeof packed);
        }
    }
    groupStep_ = step;
}

void Scaler::setRowStep(float step) {
    yStep_ = step;
    window_ = static_cast<std::int32_t>(yStep_ / 2.0f + 1.0f);
}

void Scaler::walkRows() {
    // The destination rows above the part, as many for every block column of one block row.
    rowStart_ = static_cast<float>(sourceTop_) + static_cast<float>(part_.y - d_.y) * yInverse_;
    const std::int32_t blockHeight = source_->geometry.blockHeight, lastRow = source_->height - 1;
    float y = rowStart_;
    for (std::int32_t j = 0; j < part_.height; ++j, y += yStep_) {
        // The source block row holding y (the last one past the image's end).
        const std::int32_t at = std::clamp(static_cast<std::int32_t>(y), 0, lastRow);
        const std::int32_t top = at / blockHeight * blockHeight;
        const std::int32_t last = std::min(top + blockHeight - 1, lastRow);
        const std::int32_t rb = std::clamp(truncRound(y), top, last);
        sampleRows_[2 * j] = std::max(top, rb - window_);
        sampleRows_[2 * j + 1] = rb;
    }
}

GrxRect Scaler::part() const {
    return GrxRect{static_cast<std::int16_t>(part_.x - block_.x), static_cast<std::int16_t>(part_.y - block_.y),
                   part_.width, part_.height};
}

// The source pixels that the current part samples, exactly: its first to last sample row and
// column.
GrxRect Scaler::sourceWindow() const {
    if (part_.width <= 0 || part_.height <= 0) return GrxRect{0, 0, 0, 0};
    // Rows only move down from row to row: the first row's and the last row's samples bound them.
    std::int32_t top = 0, nearest = 0, ignored = 0, bottom = 0;
    sampleRows(0, &top, &nearest);
    sampleRows(part_.height - 1, &ignored, &bottom);
    if (!bitonalColumns_) top = nearest;
    const std::int16_t first = columnIndex(part_.x);
    const std::int16_t last = columnIndex(part_.x + part_.width - 1);
    std::int32_t left, right;
    if (bitonalColumns_) {
        left = std::min(bitonalColumns_[first].start, bitonalColumns_[first].end);
        right = std::max(bitonalColumns_[last].start, bitonalColumns_[last].end);
    } else {
        left = rgbColumns_[first];
        right = rgbColumns_[last];
    }
    return GrxRect{static_cast<std::int16_t>(left), static_cast<std::int16_t>(top),
                   static_cast<std::int16_t>(right - left + 1), static_cast<std::int16_t>(bottom - top + 1)};
}

PixelArray* Scaler::nextBlock(Status* status) {
    *status = GRX_OK;
    for (;;) {
        PixelArray* array = nullptr;
        Status s = sourceIterator_.restart(GrxRect{});
        if (s == GRX_OK) s = destinationIterator_.advance(&array, &block_, true);
        if (s != GRX_OK) {
            *status = GRX_FAIL(s);
            return nullptr;
        }
        if (!array) return nullptr;
        part_ = intersectRects(d_, block_);
        if (part_.width <= 0 || part_.height <= 0) continue;
        walkRows();
        s = sourceIterator_.restart(sourceWindow());
        if (s != GRX_OK) {
            *status = GRX_FAIL(s);
            return nullptr;
        }
        return array;
    }
}

// ---- the destination arrays' float scaling -------------------------------------------------

namespace {

// The destination columns [first, end) of the part whose samples may lie in [left, right).
template <class Start, class End>
void columnsWithin(std::int32_t n, std::int32_t left, std::int32_t right, Start startOf, End endOf,
                   std::int32_t* first, std::int32_t* end) {
    std::int32_t lo = 0, hi = n;
    while (lo < hi) {  // first column whose later sample reaches left
        std::int32_t mid = (lo + hi) / 2;
        if (endOf(mid) < left) lo = mid + 1; else hi = mid;
    }
    *first = lo;
    hi = n;
    while (lo < hi) {  // first column whose earlier sample lies at or right of right
        std::int32_t mid = (lo + hi) / 2;
        if (startOf(mid) < right) lo = mid + 1; else hi = mid;
    }
    *end = lo;
}

}  // namespace

namespace {

// Counts the black samples of destination columns that fall into one source block's columns.
class SampleCounter {
public:
    SampleCounter(Scaler& scaler, const SampleColumns* columns, std::int32_t width, std::int32_t partColumn)
        : scaler_(scaler), columns_(columns), width_(width), partColumn_(partColumn) {}

    // The columns of the part whose samples may lie in the block columns [left, left + span);
    // false when there are none.
    bool prepare(std::int32_t left, std::int32_t span) {
        left_ = left;
        columnsWithin(
            width_, left, left + span, [&](std::int32_t k) { return std::min(columns_[k].start, columns_[k].end); },
            [&](std::int32_t k) { return std::max(columns_[k].start, columns_[k].end); }, &first_, &end_);
        if (first_ >= end_) return false;
        // Where each column's samples lie in the block's rows, so the row loops only mask bytes.
        samples_ = scaler_.blockSamples();
        const auto l = static_cast<std::uint32_t>(left), n = static_cast<std::uint32_t>(span);
        for (std::int32_t k = first_; k < end_; ++k) {
            const std::uint32_t b = static_cast<std::uint32_t>(columns_[k].start) - l;
            const std::uint32_t e = static_cast<std::uint32_t>(columns_[k].end) - l;
            BlockSample& t = samples_[k];
            t = BlockSample{0, 0, 0, 0};
            if (b < n) t.startByte = static_cast<std::uint16_t>(b >> 3), t.startMask = static_cast<std::uint8_t>(0x80u >> (b & 7));
            if (e != b && e < n) t.endByte = static_cast<std::uint16_t>(e >> 3), t.endMask = static_cast<std::uint8_t>(0x80u >> (e & 7));
        }
        // Groups of eight regular columns whose samples all lie in the block.
        groupFirst_ = end_;
        groups_ = 0;
        step_ = scaler_.groupStep();
        if (step_ > 0) {
            std::int32_t lo = std::max(first_, 1 - partColumn_), hi = std::min(end_, scaler_.groupEnd() - partColumn_);
            while (lo < hi && columns_[lo].start < left) ++lo;
            while (hi > lo && columns_[hi - 1].end >= left + span) --hi;
            groups_ = std::max(hi - lo, 0) / 8;
            if (groups_ > 0) groupFirst_ = lo;
        }
        return true;
    }

    bool coversAll() const { return first_ == 0 && end_ == width_; }

    // Adds the black samples of the given block rows (one or two) to out's counts.
    void addRows(std::uint8_t* out, const std::uint8_t* const* in, int present) const {
        walk(in, present, [&](std::int32_t k, std::uint64_t sum) {
                 std::uint64_t counted;  // at most 4 a column: no byte carries into the next
                 std::memcpy(&counted, out + k, sizeof counted);
                 counted += sum;
                 std::memcpy(out + k, &counted, sizeof counted);
             },
             [&](std::int32_t k, unsigned n) { out[k] = static_cast<std::uint8_t>(out[k] + n); });
    }
    // Writes the greys of columns that take all their samples from the given two rows.
    void writeGreys(std::uint8_t* out, const std::uint8_t* const* in) const {
        if (groups_ > 0) {
            const std::int32_t bit = columns_[groupFirst_].start - left_;
            kGroupGreys[step_ - 1](out + groupFirst_, in[0] + (bit >> 3), in[1] + (bit >> 3), bit & 7, groups_,
                                   scaler_.groupTable(0));
        }
        singles(in, 2, [&](std::int32_t k, unsigned n) { out[k] = kCountGrey[n]; });
    }

private:
    // group(k, counts of columns k .. k + 7 in the bytes of a word); single(k, count).
    template <class Group, class Single>
    void walk(const std::uint8_t* const* in, int present, Group group, Single single) const {
        for (std::int32_t g = 0; g < groups_; ++g) {
            const std::int32_t k = groupFirst_ + 8 * g;
            const std::int32_t bit = columns_[k].start - left_;
            const std::int32_t q = bit >> 3, shift = bit & 7;
            std::uint64_t sum = 0;
            for (int p = 0; p < present; ++p) {
                const std::uint8_t* a = in[p] + q;
                for (std::int32_t i = 0; i < step_; ++i) {
                    // A shifted group may take its last bits from the byte after the row's last:
                    // they are never counted, and the byte is inside the array.
                    const unsigned v = shift ? ((a[i] << shift) | (a[i + 1] >> (8 - shift))) & 0xFFu : a[i];
                    sum += scaler_.groupTable(i)[v];
                }
            }
            group(k, sum);
        }
        singles(in, present, single);
    }
    // single(k, count) for the columns outside the groups.
    template <class Single>
    void singles(const std::uint8_t* const* in, int present, Single single) const {
        const std::int32_t groupLast = groupFirst_ + 8 * groups_;
        for (std::int32_t k = first_; k < end_; ++k) {
            if (k == groupFirst_) k = groupLast;
            if (k >= end_) break;
            const BlockSample& t = samples_[k];
            unsigned n = 0;
            for (int p = 0; p < present; ++p)
                n += static_cast<unsigned>((in[p][t.startByte] & t.startMask) != 0) +
                     static_cast<unsigned>((in[p][t.endByte] & t.endMask) != 0);
            single(k, n);
        }
    }

    Scaler& scaler_;
    const SampleColumns* columns_;
    std::int32_t width_, partColumn_;
    std::int32_t left_ = 0, first_ = 0, end_ = 0, groupFirst_ = 0, groups_ = 0, step_ = 0;
    BlockSample* samples_ = nullptr;
};

}  // namespace

Status GreyArray::scaleFloat(Scaler* scaler, std::int16_t x, std::int16_t y, std::int16_t width, std::int16_t height,
                             float, float, std::int16_t, std::int16_t) {
    if (!scaler->bitonalColumns() || scaler->sourceImage().geometry.arrayType != PA_BITONAL)
        return GRX_FAIL(GRX_ERR_PIXEL_TYPE);
    if (width <= 0 || height <= 0) return GRX_OK;
    const GrxRect& part = scaler->partInImage();
    const SampleColumns* columns = scaler->bitonalColumns() + scaler->columnIndex(part.x);
    SampleCounter counter(*scaler, columns, width, scaler->columnIndex(part.x));
    std::uint8_t* counts = scaler->scratch();

    // The usual case, the samples of the part in one column of source blocks: each destination
    // row is counted and written in one pass. Both rows a destination row samples lie in one
    // source block row and rows only move down, so one source block is held at a time.
    const Image& sourceImage = scaler->sourceImage();
    const BlockRange range = scaler->sourceBlocks().range();
    if (!scaler->sourceBlocks().empty() && range.columns == 1) {
        const GrxRect column = blockRect(&sourceImage, range.firstRow, range.firstColumn);
        if (counter.prepare(column.x, column.width) && counter.coversAll()) {
            const std::int32_t blockHeight = sourceImage.geometry.blockHeight;
            std::optional<Block> held;
            std::int32_t heldRow = -1;
            const PixelArray* array = nullptr;
            for (std::int32_t j = 0; j < height; ++j) {
                std::int32_t rows[2];
                scaler->sampleRows(j, &rows[0], &rows[1]);
                const std::int32_t blockRow = rows[1] / blockHeight;
                if (blockRow != heldRow) {
                    if (held) GRX_CHECK(held->release());
                    held.reset();
                    const auto r = static_cast<std::int16_t>(blockRow);
                    Status s = GRX_OK;
                    held.emplace(blockEntry(&sourceImage, r, range.firstColumn), blockRect(&sourceImage, r, range.firstColumn), &s);
                    if (s != GRX_OK) {
                        held.reset();
                        return GRX_FAIL(s);
                    }
                    heldRow = blockRow;
                    array = held->pixels();
                }
                const std::uint8_t* in[2];
                for (int p = 0; p < 2; ++p)
                    in[p] = array->data + static_cast<std::ptrdiff_t>(rows[p] - heldRow * blockHeight) * array->rowBytes;
                counter.writeGreys(row(y + j) + x, in);
            }
            if (held) GRX_CHECK(held->release());
            return GRX_OK;
        }
    }

    // Any other layout: each source block adds the samples that fall into it.
    std::memset(counts, 0, static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    PixelArray* source = nullptr;
    GrxRect rect{};
    for (;;) {
        GRX_CHECK(scaler->sourceBlocks().advance(&source, &rect, false));
        if (!source) break;
        if (!counter.prepare(rect.x, rect.width)) continue;
        for (std::int32_t j = 0; j < height; ++j) {
            std::int32_t rows[2];
            scaler->sampleRows(j, &rows[0], &rows[1]);
            const std::uint8_t* in[2];
            int present = 0;
            for (std::int32_t r : rows)
                if (r >= rect.y && r < rect.y + rect.height)
                    in[present++] = source->data + static_cast<std::ptrdiff_t>(r - rect.y) * source->rowBytes;
            if (present > 0) counter.addRows(counts + static_cast<std::ptrdiff_t>(j) * width, in, present);
        }
    }
    for (std::int32_t j = 0; j < height; ++j) {
        const std::uint8_t* in = counts + static_cast<std::ptrdiff_t>(j) * width;
        std::uint8_t* out = row(y + j) + x;
        for (std::int32_t k = 0; k < width; ++k) out[k] = kCountGrey[in[k]];
    }
    return GRX_OK;
}

Status PaletteArray::scaleFloat(Scaler* scaler, std::int16_t x, std::int16_t y, std::int16_t width,
                                std::int16_t height, float, float, std::int16_t ditherX, std::int16_t ditherY) {
    if (!scaler->rgbColumns() || scaler->sourceImage().geometry.arrayType != PA_RGB)
        return GRX_FAIL(GRX_ERR_PIXEL_TYPE);
    if (width <= 0 || height <= 0) return GRX_OK;
    const GrxRect& part = scaler->partInImage();
    const std::int16_t* columns = scaler->rgbColumns() + scaler->columnIndex(part.x);
    std::uint8_t* triples = scaler->scratch();
    std::memset(triples, 0, static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);

    PixelArray* source = nullptr;
    GrxRect rect{};
    for (;;) {
        GRX_CHECK(scaler->sourceBlocks().advance(&source, &rect, false));
        if (!source) break;
        const auto* rgb = dynamic_cast<const RgbArray*>(source);
        if (!rgb) return GRX_FAIL(GRX_ERR_PIXEL_TYPE);
        std::int32_t first = 0, end = 0;
        auto at = [&](std::int32_t k) { return std::int32_t{columns[k]}; };
        columnsWithin(width, rect.x, std::int32_t{rect.x} + rect.width, at, at, &first, &end);
        for (std::int32_t j = 0; j < height; ++j) {
            std::int32_t r = 0, ignored = 0;
            scaler->sampleRows(j, &ignored, &r);
            if (r < rect.y || r >= rect.y + rect.height) continue;
            const std::uint8_t* in = rgb->data + static_cast<std::ptrdiff_t>(r - rect.y) * rgb->rowBytes;
            std::uint8_t* out = triples + (static_cast<std::ptrdiff_t>(j) * width + first) * 3;
            for (std::int32_t k = first; k < end; ++k, out += 3) {
                const std::uint8_t* p = in + static_cast<std::ptrdiff_t>(columns[k] - rect.x) * rgb->pixelStep;
                out[0] = p[0];
                out[1] = p[rgb->componentStep];
                out[2] = p[2 * rgb->componentStep];
            }
        }
    }
    for (std::int32_t j = 0; j < height; ++j) {
        const std::uint8_t* in = triples + static_cast<std::ptrdiff_t>(j) * width * 3;
        ditherRow(in, row(y + j) + x, width, std::int32_t{part.x} + ditherX, (std::int32_t{part.y} + j + ditherY) & 255,
                  ditherTables().matrix, ditherTables().levels);
    }
    return GRX_OK;
}

// ---- the image operation -------------------------------------------------------------------

Status scaleBetweenTypes(Image* destination, Image* source, std::int16_t xn, std::int16_t xd, std::int16_t yn,
                         std::int16_t yd) {
    const float xf = static_cast<float>(xn) / static_cast<float>(xd);
    const float yf = static_cast<float>(yn) / static_cast<float>(yd);
    Status s = GRX_OK;
    void* memory = plat::GlobalAlloc(sizeof(Scaler));
    if (!memory) return GRX_FAIL(GRX_ERR_MEMORY);
    auto* scaler = new (memory) Scaler(destination, source, xf, yf, &s);
    if (s == GRX_OK) {
        scaler->setRowStep(static_cast<float>(yd) / static_cast<float>(yn));
        for (;;) {
            PixelArray* array = scaler->nextBlock(&s);
            if (!array || s != GRX_OK) break;
            const GrxRect part = scaler->part();
            s = array->scaleFloat(scaler, part.x, part.y, part.width, part.height, scaler->startRow(),
                                  scaler->rowStep(), destination->ditherX, destination->ditherY);
            if (s != GRX_OK) break;
        }
    }
    scaler->~Scaler();
    plat::GlobalFree(memory);
    if (s != GRX_OK) return GRX_FAIL(s);
    return GRX_OK;
}

}  // namespace grx
