#include "source/grx/model/affinemap.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "source/grx/model/blit.h"
#include "source/grx/model/image.h"
#include "source/grx/model/imagepixels.h"
#include "source/grx/model/pixelarray.h"
#include "source/grx/model/roi.h"

namespace grx {

static constexpr const char* kModule = "pixarray";

namespace {

// sum / divisor truncated toward zero, for sum = start + i x step, i = 0, 1, ..., carried as a
// floor quotient and remainder so that a step costs no division. divisor > 0.
class QuotientWalk {
public:
    QuotientWalk(std::int64_t start, std::int64_t step, std::int64_t divisor) : divisor_(divisor) {
        split(start, &q_, &r_);
        split(step, &dq_, &dr_);
    }
    std::int64_t value() const { return q_ < 0 && r_ != 0 ? q_ + 1 : q_; }
    // The floor quotient: the same as value() wherever it is not negative.
    std::int64_t floor() const { return q_; }
    // Whether every step moves the quotient by the same amount, and that amount.
    bool even() const { return dr_ == 0; }
    std::int64_t quotientStep() const { return dq_; }
    // The floor quotient's remainder, in [0, divisor).
    std::int64_t remainder() const { return r_; }
    // The same walk standing where the floor quotient is q and its remainder r.
    void place(std::int64_t q, std::int64_t r) {
        q_ = q;
        r_ = r;
    }
    void step(std::int64_t n) {
        q_ += n * dq_;
        if (dr_ == 0) return;
        r_ += n * dr_;
        q_ += r_ / divisor_;
        r_ %= divisor_;
    }
    void step() {
        q_ += dq_;
        r_ += dr_;
        const bool carry = r_ >= divisor_;
        r_ -= carry ? divisor_ : 0;
        q_ += carry;
    }

    // Most steps move the quotient by usualStep(): by dq when fewer than half of them carry, else
    // by dq + 1. The others, the odd steps, come evenly spread: a walk of its own, the odd walk,
    // whose remainder is oddRemainder() and whose step is oddStep(), carries exactly at them.
    std::int64_t usualStep() const { return dq_ + (mostlyCarries() ? 1 : 0); }
    bool mostlyCarries() const { return 2 * dr_ > divisor_; }
    std::int64_t oddStep() const { return mostlyCarries() ? divisor_ - dr_ : dr_; }
    std::int64_t oddRemainder() const { return mostlyCarries() ? divisor_ - 1 - r_ : r_; }
    std::int64_t divisor() const { return divisor_; }
    // n steps of which `carries` carry, as the caller knows.
    void step(std::int64_t n, std::int64_t carries) {
        q_ += n * dq_ + carries;
        r_ += n * dr_ - carries * divisor_;
    }

private:
    void split(std::int64_t n, std::int64_t* q, std::int64_t* r) const {
        *q = n / divisor_;
        *r = n % divisor_;
        if (*r < 0) {
            *r += divisor_;
            --*q;
        }
    }
    std::int64_t divisor_, q_ = 0, r_ = 0, dq_ = 0, dr_ = 0;
};

// A quotient walk that knows where its odd steps fall: run() is the number of positions from this
// one on, this one included, before the next odd step, and advance(n) for n <= run() steps n
// times without dividing. After an odd step the odd walk's remainder is below its step, so the
// next odd step comes after either `long_` or `long_` - 1 steps, whichever that remainder says.
class RunWalk {
public:
    static constexpr std::int64_t kEndless = INT64_MAX;
    // The fewest positions a run that follows an odd step holds.
    static std::int64_t shortestRun(const QuotientWalk& w) {
        return w.oddStep() == 0 ? kEndless : (w.divisor() - 1) / w.oddStep();
    }
    explicit RunWalk(const QuotientWalk& w) : w_(w) {
        const std::int64_t odd = w.oddStep(), divisor = w.divisor();
        if (odd == 0) return;
        long_ = (divisor + odd - 1) / odd;
        cut_ = divisor - (long_ - 1) * odd;
        run_ = (divisor - w.oddRemainder() + odd - 1) / odd;
    }
    std::int64_t value() const { return w_.value(); }
    std::int64_t floor() const { return w_.floor(); }
    std::int64_t remainder() const { return w_.remainder(); }
    std::int64_t run() const { return run_; }
    // The same walk standing where the floor quotient is q and its remainder r: one division.
    void place(std::int64_t q, std::int64_t r) {
        w_.place(q, r);
        const std::int64_t odd = w_.oddStep();
        if (odd != 0) run_ = (w_.divisor() - w_.oddRemainder() + odd - 1) / odd;
    }
    void advance(std::int64_t n) {
        const bool odd = n == run_;
        w_.step(n, w_.mostlyCarries() ? n - odd : odd);
        run_ = !odd ? run_ - n : w_.oddRemainder() < cut_ ? long_ : long_ - 1;
    }

private:
    QuotientWalk w_;
    std::int64_t run_ = kEndless, long_ = 0, cut_ = 0;
};


// The source positions along one destination row, rounded to the nearest pixel.
class RowPositions {
public:
    RowPositions(const AffineMatrix& m, std::int32_t x0, std::int32_t y)
        : u_(sign(m) * (static_cast<std::int64_t>(m.m00) * x0 + static_cast<std::int64_t>(m.m01) * y + m.tx + half(m)),
             sign(m) * m.m00, sign(m) * m.scale),
          v_(sign(m) * (static_cast<std::int64_t>(m.m10) * x0 + static_cast<std::int64_t>(m.m11) * y + m.ty + half(m)),
             sign(m) * m.m10, sign(m) * m.scale) {}
    std::int64_t u() const { return u_.value() - 1; }
    std::int64_t v() const { return v_.value() - 1; }
    // u() and v() wherever they are not negative.
    std::int64_t uFloor() const { return u_.floor() - 1; }
    std::int64_t vFloor() const { return v_.floor() - 1; }
    void step() {
        u_.step();
        v_.step();
    }
    void step(std::int64_t n) {
        u_.step(n);
        v_.step(n);
    }
    // Whether both positions move by whole pixels each step (turns by quarters, integer scales).
    bool even() const { return u_.even() && v_.even(); }
    std::int64_t uStep() const { return u_.quotientStep(); }
    std::int64_t vStep() const { return v_.quotientStep(); }
    // Whether the row is mostly runs of at least `shortest` positions along which u grows by one
    // and v stays (turns by small angles): the runs are source row pieces to copy whole.
    bool copiesRuns(std::int64_t shortest) const {
        return u_.usualStep() == 1 && v_.usualStep() == 0 && RunWalk::shortestRun(u_) >= shortest &&
               RunWalk::shortestRun(v_) >= shortest;
    }
    const QuotientWalk& uWalk() const { return u_; }
    const QuotientWalk& vWalk() const { return v_; }

private:
    // n / scale == (-n) / (-scale): walk with a positive divisor.
    static std::int64_t sign(const AffineMatrix& m) { return m.scale < 0 ? -1 : 1; }
    static std::int64_t half(const AffineMatrix& m) { return (3 * std::int64_t{m.scale}) / 2; }
    QuotientWalk u_, v_;
};

// The same positions along a row of runs.
class RunPositions {
public:
    explicit RunPositions(const RowPositions& at) : u_(at.uWalk()), v_(at.vWalk()) {}
    std::int64_t u() const { return u_.value() - 1; }
    std::int64_t v() const { return v_.value() - 1; }
    std::int64_t uFloor() const { return u_.floor() - 1; }
    std::int64_t vFloor() const { return v_.floor() - 1; }
    // Positions from this one on, this one included, that keep to one run.
    std::int64_t run() const { return std::min(u_.run(), v_.run()); }
    const RunWalk& uWalk() const { return u_; }
    const RunWalk& vWalk() const { return v_; }
    void place(std::int64_t qu, std::int64_t ru, std::int64_t qv, std::int64_t rv) {
        u_.place(qu, ru);
        v_.place(qv, rv);
    }
    void advance(std::int64_t n) {
        u_.advance(n);
        v_.advance(n);
    }

private:
    RunWalk u_, v_;
};

// Up to eight bytes from p (no more than `available`) as the leading bytes of a word, first byte
// highest: the bits in pixel order from bit 63 down.
std::uint64_t loadBits(const std::uint8_t* p, std::ptrdiff_t available) {
    std::uint64_t w = 0;
    if (available >= 8) {
        std::memcpy(&w, p, 8);
        if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
        return w;
    }
    for (std::ptrdiff_t i = 0; i < available; ++i) w |= std::uint64_t{p[i]} << (56 - 8 * i);
    return w;
}

// Up to 57 bits from bit `from` of a source row of `rowBytes` bytes, as the leading bits of a
// word (the bits after them are 0). n >= 1 and the row holds them whole.
std::uint64_t takeBits(const std::uint8_t* row, std::ptrdiff_t rowBytes, std::int64_t from, std::int64_t n) {
    const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(from >> 3);
    std::uint64_t w;
    if (at + 8 <= rowBytes) {
        std::memcpy(&w, row + at, 8);
        if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
    } else {
        w = loadBits(row + at, rowBytes - at);
    }
    return (w << (from & 7)) & (~std::uint64_t{0} << (64 - n));
}

// Writes a destination row from bit `x` on, bits appended in order: whole words are stored as
// they fill, so no word is read back while it is being written; finish() merges the last
// partial byte with the bits after it. The bits before x in x's byte are kept.
class RowBitWriter {
public:
    RowBitWriter() = default;
    RowBitWriter(std::uint8_t* row, std::int32_t x) { start(row, x); }
    void start(std::uint8_t* row, std::int32_t x) {
        at_ = row + (x >> 3);
        fill_ = static_cast<unsigned>(x & 7);
        acc_ = fill_ ? static_cast<std::uint64_t>(*at_ & (0xFF00u >> fill_)) << 56 : 0;
    }
    // n <= 57 bits, the leading bits of `bits` (the rest 0).
    void put(std::uint64_t bits, unsigned n) {
        acc_ |= bits >> fill_;
        const unsigned filled = fill_ + n;
        if (filled < 64) {
            fill_ = filled;
            return;
        }
        std::uint64_t w = acc_;
        if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
        std::memcpy(at_, &w, 8);
        at_ += 8;
        acc_ = bits << (64 - fill_);  // fill_ > 0 here, since n < 64
        fill_ = filled - 64;
    }
    // n bits from bit `from` of a source row of rowBytes bytes that holds them, taken at most 57
    // at a time, what one unaligned 64-bit word always holds.
    void copy(const std::uint8_t* line, std::ptrdiff_t rowBytes, std::int64_t from, std::int64_t n) {
        for (; n > 0;) {
            const std::int64_t c = std::min<std::int64_t>(n, 57);
            put(takeBits(line, rowBytes, from, c), static_cast<unsigned>(c));
            from += c;
            n -= c;
        }
    }
    void finish() {
        for (; fill_ >= 8; fill_ -= 8, acc_ <<= 8) *at_++ = static_cast<std::uint8_t>(acc_ >> 56);
        if (fill_) *at_ = static_cast<std::uint8_t>((*at_ & (0xFFu >> fill_)) | (acc_ >> 56));
        fill_ = 0;
    }

private:
    std::uint8_t* at_ = nullptr;
    std::uint64_t acc_ = 0;
    unsigned fill_ = 0;
};

// n = q d + r with 0 <= r < d (d > 0).
void floorSplit(std::int64_t n, std::int64_t d, std::int64_t* q, std::int64_t* r) {
    *q = n / d;
    *r = n % d;
    if (*r < 0) {
        *r += d;
        --*q;
    }
}

// A source position given by its floor quotients, for the one-pixel step: with the region of
// interest at non-negative coordinates they decide as the truncated ones do.
struct FloorPosition {
    std::int64_t uf, vf;
    std::int64_t u() const { return uf; }
    std::int64_t v() const { return vf; }
    std::int64_t uFloor() const { return uf; }
    std::int64_t vFloor() const { return vf; }
};

// A run of a destination row: n pixels from x whose source positions are (qu - 1 + i, qv - 1),
// qu and qv the floor quotients of the walks' sums at x, with the remainders of the u and v sums
// at the run's first and last pixels. Along the next row every sum grows by the same amount, so
// the run keeps its pixels there, its source one row on (or where the column walk says), exactly
// when its first and last pixels carry alike in both walks: positions move monotonically along
// a row, so the pixels between them follow.
struct RowRun {
    std::int32_t x, n;
    std::int64_t qu, qv, uFirst, uLast, vFirst, vLast;
};

// How much the walks' sums grow a row, as quotient and remainder of their divisor.
struct RowStep {
    std::int64_t divisor, uq, ur, vq, vr;
};

// One row on for the sums at a run's first and last pixels: whether they carry alike.
inline bool carryAlike(std::int64_t& q, std::int64_t& first, std::int64_t& last, std::int64_t dq, std::int64_t dr,
                       std::int64_t divisor) {
    first += dr;
    last += dr;
    const bool a = first >= divisor, b = last >= divisor;
    first -= a ? divisor : 0;
    last -= b ? divisor : 0;
    q += dq + a;
    return a == b;
}

// Appends a run to a row's list, joined to the last one where they line up.
inline void keepRun(std::vector<RowRun>& runs, const RowRun& r) {
    if (!runs.empty()) {
        RowRun& last = runs.back();
        if (last.x + last.n == r.x && last.qv == r.qv && last.qu + last.n == r.qu) {
            last.n += r.n;
            last.uLast = r.uLast;
            last.vLast = r.vLast;
            return;
        }
    }
    runs.push_back(r);
}

// Moves the runs from index i on one row down and keeps them in `to` while they keep their
// pixels; answers the index of the first that has parted, its first pixel moved on in *parted
// (count when all kept).
std::size_t carryRuns(const std::vector<RowRun>& from, std::size_t i, std::vector<RowRun>& to, const RowStep& step,
                      RowRun* parted) {
    const RowStep w = step;
    for (const std::size_t count = from.size(); i < count; ++i) {
        RowRun r = from[i];
        const bool keeps = carryAlike(r.qu, r.uFirst, r.uLast, w.uq, w.ur, w.divisor) &
                           carryAlike(r.qv, r.vFirst, r.vLast, w.vq, w.vr, w.divisor);
        if (!keeps) {
            *parted = r;
            return i;
        }
        keepRun(to, r);
    }
    return i;
}

// The held source block's part inside the region of interest, as the bitonal mapping sees it.
struct HeldPart {
    const std::uint8_t* bytes;
    std::ptrdiff_t stride;
    std::int64_t fx0, fy0, inX, inY;
    std::uint64_t spanX, spanY;
};

// Appends to the row, in order, the runs from index i on that lie wholly in the held part; answers
// the index of the first that does not (count when all did).
std::size_t appendRuns(const std::vector<RowRun>& runs, std::size_t i, std::uint8_t* row, RowBitWriter& writer,
                       bool& appending, const HeldPart& held) {
    const HeldPart h = held;
    RowBitWriter out = writer;
    bool open = appending;
    for (const std::size_t count = runs.size(); i < count; ++i) {
        const RowRun& r = runs[i];
        const std::uint64_t du = static_cast<std::uint64_t>(r.qu - 1 - h.fx0), dv = static_cast<std::uint64_t>(r.qv - 1 - h.fy0);
        if (!(du < h.spanX && dv < h.spanY && static_cast<std::uint64_t>(r.n) <= h.spanX - du)) break;
        if (!open) {
            out.start(row, r.x);
            open = true;
        }
        out.copy(h.bytes + (static_cast<std::int64_t>(dv) + h.inY) * h.stride, h.stride, static_cast<std::int64_t>(du) + h.inX, r.n);
    }
    writer = out;
    appending = open;
    return i;
}

bool inside(const Region& r, std::int64_t u, std::int64_t v) { return u >= r.x0 && u < r.x1 && v >= r.y0 && v < r.y1; }

// A pixel whose source position lies outside the region of interest: combined with the source
// pixel at its own coordinates under the policy, when that lies inside the source image.
Status fillOutside(PixelArray& destination, AffineSource& source, int policy, std::int32_t x, std::int32_t y,
                   std::int16_t offsetX, std::int16_t offsetY) {
    const std::int32_t sx = x + offsetX;
    const std::int32_t sy = y + offsetY;
    if (!source.contains(sx, sy)) return GRX_OK;
    std::uint32_t value = 0;
    const Status s = source.readPixel(sx, sy, &value);
    if (s != GRX_OK) return GRX_FAIL(s);
    // A bitonal pixel takes any non-zero value as 1, as putPixel stores it; the code then works
    // on that bit, so that its NOT terms stay within the pixel.
    if (destination.valueMask() == 1) value = value != 0;
    const auto dx = static_cast<std::int16_t>(x);
    const auto dy = static_cast<std::int16_t>(y);
    destination.putPixel(dx, dy, rasterOp(policy, value, destination.getPixel(dx, dy)) & destination.valueMask());
    return GRX_OK;
}

}  // namespace

Status affineMapPixels(PixelArray& destination, AffineSource& source, std::int16_t x0,
                       std::int16_t y0, std::int16_t width, std::int16_t height,
                       std::int16_t offsetX, std::int16_t offsetY, const AffineMatrix& m) {
    if (m.scale == 0) return GRX_FAIL(GRX_ERR_NOT_FOUND);
    Region roi;
    Status s = source.regionOfInterest(&roi);
    if (s != GRX_OK) return GRX_FAIL(s);
    const int policy = source.policyCode();
    for (std::int32_t y = y0; y < y0 + height; ++y) {
        RowPositions at(m, x0, y);
        for (std::int32_t x = x0; x < x0 + width; ++x, at.step()) {
            const std::int64_t u = at.u(), v = at.v();
            if (inside(roi, u, v)) {
                std::uint32_t value = 0;
                s = source.readPixel(static_cast<std::int32_t>(u), static_cast<std::int32_t>(v), &value);
                if (s != GRX_OK) return GRX_FAIL(s);
                destination.putPixel(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), value);
                continue;
            }
            GRX_CHECK(fillOutside(destination, source, policy, x, y, offsetX, offsetY));
        }
    }
    return GRX_OK;
}

ImageAffineSource::ImageAffineSource(Image* image) : pixels(image) {}

Status ImageAffineSource::regionOfInterest(Region* roi) {
    getRoi(pixels.image(), *roi);
    return GRX_OK;
}

Status ImageAffineSource::readPixel(std::int32_t x, std::int32_t y, std::uint32_t* value) { return pixels.read(x, y, value); }

bool ImageAffineSource::contains(std::int32_t x, std::int32_t y) const { return pixels.contains(x, y); }

int ImageAffineSource::policyCode() const { return roiPolicy(); }

namespace {

// The runs the bitonal mapping copies whole: rows whose runs may be shorter (turns past about nine
// degrees) are built a byte at a time.
constexpr std::int64_t kShortestRun = 6;

// Bitonal into bitonal: the same walk, reading source bits straight from the held block and
// writing the destination a byte at a time (the bits of the byte being built, and which of them
// the walk has set, are merged into it when the walk leaves the byte, or at once when the source
// block is the destination's). Small turns and near-identities instead copy each run of source
// bits that lands on one source row, one pixel further per destination pixel, with a word shift,
// and fill each run of positions outside the region of interest with one bit blit under the
// policy; the odd steps of the exact walks say where the runs end, so the pixels are the same.
Status affineMapBitonal(PixelArray& destination, ImageAffineSource& source, std::int16_t x0, std::int16_t y0,
                        std::int16_t width, std::int16_t height, std::int16_t offsetX, std::int16_t offsetY,
                        const AffineMatrix& m) {
    if (m.scale == 0) return GRX_FAIL(GRX_ERR_NOT_FOUND);
    Region roi;
    GRX_CHECK(source.regionOfInterest(&roi));
    const int policy = source.policyCode();
    ImagePixels& from = source.pixels;
    // The held source block as the walk sees it: its bytes, and the part of the region of interest
    // inside it, as where it starts and how far it goes (empty until a block is held). Block
    // origins are not negative, so wherever a position falls in that part its floor quotient is
    // the truncated one.
    const std::uint8_t* bytes = nullptr;
    std::ptrdiff_t stride = 0;
    std::int64_t heldX = 0, heldY = 0, fx0 = 0, fy0 = 0, inX = 0, inY = 0;
    std::uint64_t spanX = 0, spanY = 0;
    bool alias = false;
    // Small turns copy runs of source bits where they are long enough to beat building bytes.
    const bool runs = RowPositions(m, x0, y0).copiesRuns(kShortestRun);
    // With the region at non-negative coordinates, whether a position lies in it is the same for
    // its floor quotients as for its truncated ones.
    const bool floorsDecide = roi.x0 >= 0 && roi.y0 >= 0;
    // For runs carried from row to row: the walks' divisor and how much their sums grow a row,
    // as quotient and remainder.
    const std::int64_t sign = m.scale < 0 ? -1 : 1, divisor = sign * std::int64_t{m.scale};
    std::int64_t uRowQ = 0, uRowR = 0, vRowQ = 0, vRowR = 0;
    floorSplit(sign * m.m01, divisor, &uRowQ, &uRowR);
    floorSplit(sign * m.m11, divisor, &vRowQ, &vRowR);
    const RowStep rowStep{divisor, uRowQ, uRowR, vRowQ, vRowR};
    std::vector<RowRun> runList, next;
    RowBitWriter writer;
    // The walks along a row, placed where a run is walked again.
    RunPositions walker{RowPositions(m, x0, y0)};
    for (std::int32_t y = y0; y < y0 + height; ++y) {
        std::uint8_t* const row = destination.data + static_cast<std::ptrdiff_t>(y) * destination.rowBytes;
        unsigned bits = 0, set = 0;
        RowPositions at(m, x0, y);
        const std::int32_t end = x0 + width;
        std::int32_t x = x0;
        const auto flush = [&] {
            std::uint8_t& b = row[x >> 3];
            b = static_cast<std::uint8_t>((b & ~set) | bits);
            bits = set = 0;
        };
        // Holds the source block of (sx, sy), after putting the byte being built in place (the
        // block may be the destination's own).
        const auto holdAt = [&](std::int64_t sx, std::int64_t sy) -> Status {
            flush();
            GRX_CHECK(from.hold(static_cast<std::int32_t>(sx), static_cast<std::int32_t>(sy)));
            const PixelArray* held = from.held();
            bytes = held->data;
            stride = held->rowBytes;
            alias = bytes == destination.data;
            heldX = from.heldX();
            heldY = from.heldY();
            fx0 = std::max<std::int64_t>(roi.x0, heldX);
            fy0 = std::max<std::int64_t>(roi.y0, heldY);
            inX = fx0 - heldX;
            inY = fy0 - heldY;
            // Empty where the block lies outside the region of interest (held for the policy).
            spanX = static_cast<std::uint64_t>(std::max<std::int64_t>(0, std::min<std::int64_t>(roi.x1, from.heldEndX()) - fx0));
            spanY = static_cast<std::uint64_t>(std::max<std::int64_t>(0, std::min<std::int64_t>(roi.y1, from.heldEndY()) - fy0));
            return GRX_OK;
        };
        const auto heldBit = [&](std::int64_t bx, std::int64_t by) -> unsigned {
            return (bytes[by * stride + (bx >> 3)] >> (7 - (bx & 7))) & 1u;
        };
        // One pixel at x, at the position `at` stands on.
        const auto onePixel = [&](const auto& at) -> Status {
            const unsigned place = 0x80u >> (x & 7);
            std::uint64_t du = static_cast<std::uint64_t>(at.uFloor() - fx0);
            std::uint64_t dv = static_cast<std::uint64_t>(at.vFloor() - fy0);
            unsigned bit = 0;
            if (du < spanX && dv < spanY) {
                bit = heldBit(static_cast<std::int64_t>(du) + inX, static_cast<std::int64_t>(dv) + inY);
            } else {
                const std::int64_t u = at.u(), v = at.v();
                if (inside(roi, u, v)) {
                    if (!from.holds(static_cast<std::int32_t>(u), static_cast<std::int32_t>(v)) || !bytes) GRX_CHECK(holdAt(u, v));
                    bit = heldBit(u - heldX, v - heldY);
                } else {
                    // Outside the region of interest: the source pixel at the pixel's own
                    // coordinates under the policy, where there is one; else it stays.
                    const std::int64_t sx = std::int64_t{x} + offsetX, sy = std::int64_t{y} + offsetY;
                    if (!from.contains(static_cast<std::int32_t>(sx), static_cast<std::int32_t>(sy))) {
                        if ((x & 7) == 7 || x + 1 == end || alias) flush();
                        return GRX_OK;
                    }
                    if (!from.holds(static_cast<std::int32_t>(sx), static_cast<std::int32_t>(sy)) || !bytes) GRX_CHECK(holdAt(sx, sy));
                    const unsigned own = (row[x >> 3] >> (7 - (x & 7))) & 1u;
                    bit = rasterOp(policy, heldBit(sx - heldX, sy - heldY), own) & 1u;
                }
            }
            set |= place;
            bits |= bit ? place : 0u;
            // At the end of a byte, or at once when mapping an image onto itself (later reads may
            // meet this pixel).
            if ((x & 7) == 7 || x + 1 == end || alias) flush();
            return GRX_OK;
        };
        // Up to k pixels from x whose positions lie outside the region of interest: the policy
        // over the source row at their own coordinates, a held block's piece at a time; *done
        // says how many. It stops short where the block to read is the destination's own.
        const auto policyRun = [&](std::int64_t k, std::int64_t* done) -> Status {
            if (set) flush();
            const std::int64_t sy = std::int64_t{y} + offsetY;
            const Image* image = from.image();
            if (sy < 0 || sy >= image->height) {
                *done = k;  // no source pixel there: they keep their values
                return GRX_OK;
            }
            while (*done < k) {
                const std::int64_t sx = std::int64_t{x} + *done + offsetX;
                if (sx < 0) {
                    *done += std::min(k - *done, -sx);
                    continue;
                }
                if (sx >= image->width) {
                    *done = k;
                    break;
                }
                if (!from.holds(static_cast<std::int32_t>(sx), static_cast<std::int32_t>(sy)) || !bytes) GRX_CHECK(holdAt(sx, sy));
                if (alias) break;
                const std::int64_t n = std::min<std::int64_t>(k - *done, from.heldEndX() - sx);
                bitBlt(row, static_cast<std::int32_t>(x + *done), bytes + (sy - heldY) * stride,
                       static_cast<std::int32_t>(sx - heldX), static_cast<std::int32_t>(n), policy);
                *done += n;
            }
            return GRX_OK;
        };
        if (runs && floorsDecide) {
            // The row's runs are the previous row's, each moved on by the row step, wherever its
            // ends carry alike; the others are walked again exactly, and neighbours that line up
            // are joined. A run's pixels that lie in the held part are appended to the row in
            // order; positions outside the region of interest go to the policy, a run at a time;
            // the rest one pixel at a time.
            next.clear();
            bool writing = false;
            const auto emit = [&](std::int64_t u, std::int64_t v, std::int64_t n) -> Status {
                while (n > 0) {
                    const std::uint64_t du = static_cast<std::uint64_t>(u - fx0), dv = static_cast<std::uint64_t>(v - fy0);
                    if (bytes && !alias && du < spanX && dv < spanY) {
                        const std::int64_t k = std::min<std::int64_t>(n, static_cast<std::int64_t>(spanX - du));
                        if (!writing) {
                            if (set) flush();
                            writer.start(row, x);
                            writing = true;
                        }
                        writer.copy(bytes + (static_cast<std::int64_t>(dv) + inY) * stride, stride, static_cast<std::int64_t>(du) + inX, k);
                        x += static_cast<std::int32_t>(k);
                        u += k;
                        n -= k;
                        continue;
                    }
                    if (writing) {
                        writer.finish();
                        writing = false;
                    }
                    const std::int64_t outside = v < roi.y0 || v >= roi.y1 || u >= roi.x1 ? n
                                                 : u < roi.x0                              ? std::min<std::int64_t>(n, roi.x0 - u)
                                                                                           : 0;
                    std::int64_t done = 0;
                    if (outside > 0) GRX_CHECK(policyRun(outside, &done));
                    if (done > 0) {
                        x += static_cast<std::int32_t>(done);
                        u += done;
                        n -= done;
                        continue;
                    }
                    GRX_CHECK(onePixel(FloorPosition{u, v}));
                    ++x;
                    ++u;
                    --n;
                }
                if (writing) {
                    writer.finish();
                    writing = false;
                }
                return GRX_OK;
            };
            // The runs of [from, to) on this row by the exact walks, which stand at `from`.
            const auto walkRuns = [&](RunPositions along, std::int32_t from, std::int32_t to) -> Status {
                for (std::int32_t at = from; at < to;) {
                    const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(along.run(), to - at));
                    const std::int64_t qu = along.uWalk().floor(), qv = along.vWalk().floor();
                    const std::int64_t uFirst = along.uWalk().remainder(), vFirst = along.vWalk().remainder();
                    if (n > 1) along.advance(n - 1);
                    const std::int64_t uLast = along.uWalk().remainder(), vLast = along.vWalk().remainder();
                    along.advance(1);
                    keepRun(next, RowRun{at, n, qu, qv, uFirst, uLast, vFirst, vLast});
                    at += n;
                }
                return GRX_OK;
            };
            if (y == y0) {
                GRX_CHECK(walkRuns(RunPositions{at}, x0, end));
            } else {
                RowRun parted{};
                for (std::size_t i = 0; (i = carryRuns(runList, i, next, rowStep, &parted)) < runList.size(); ++i) {
                    // The run's first pixel moved on exactly: the walks start again from there.
                    walker.place(parted.qu, parted.uFirst, parted.qv, parted.vFirst);
                    GRX_CHECK(walkRuns(walker, parted.x, parted.x + parted.n));
                }
            }
            // The row's pixels, run by run: runs wholly in the held part straight into the row,
            // the others through the general steps above.
            RowBitWriter out;
            bool appending = false;
            for (std::size_t i = 0; i < next.size(); ++i) {
                if (bytes && !alias) {
                    if (set) {
                        x = next[i].x;
                        flush();
                    }
                    i = appendRuns(next, i, row, out, appending, HeldPart{bytes, stride, fx0, fy0, inX, inY, spanX, spanY});
                    if (i == next.size()) break;
                }
                if (appending) {
                    out.finish();
                    appending = false;
                }
                const RowRun& r = next[i];
                x = r.x;
                GRX_CHECK(emit(r.qu - 1, r.qv - 1, r.n));
            }
            if (appending) out.finish();
            runList.swap(next);
            continue;
        }
        if (runs) {
            // A region of interest at negative coordinates, where floor and truncated quotients
            // part: each run of source pixels along one source row, where it lies in the held
            // part, copied whole, as the walk finds it; elsewhere one pixel at a time.
            RunPositions along(at);
            while (x < end) {
                std::uint64_t du = static_cast<std::uint64_t>(along.uFloor() - fx0);
                std::uint64_t dv = static_cast<std::uint64_t>(along.vFloor() - fy0);
                if (bytes && !alias && du < spanX && dv < spanY) {
                    // A stretch of runs that lie in the held part, appended to the row in order.
                    if (set) flush();
                    RowBitWriter out(row, x);
                    do {
                        const std::int64_t n = std::min<std::int64_t>({along.run(), end - x, static_cast<std::int64_t>(spanX - du)});
                        out.copy(bytes + (static_cast<std::int64_t>(dv) + inY) * stride, stride, static_cast<std::int64_t>(du) + inX, n);
                        x += static_cast<std::int32_t>(n);
                        along.advance(n);
                        du = static_cast<std::uint64_t>(along.uFloor() - fx0);
                        dv = static_cast<std::uint64_t>(along.vFloor() - fy0);
                    } while (x < end && du < spanX && dv < spanY);
                    out.finish();
                    continue;
                }
                GRX_CHECK(onePixel(along));
                ++x;
                along.advance(1);
            }
            continue;
        }
        while (x < end) {
            // A whole destination byte: positions move monotonically along a row, so when the
            // first and the last of its eight lie in the held part, all of them do.
            if ((x & 7) == 0 && end - x >= 8 && !alias && bytes) {
                std::uint64_t us[8], vs[8];
                RowPositions ahead = at;  // where the walk stands after the byte
                if (at.even()) {
                    ahead.step(8);
                    for (int i = 0; i < 8; ++i) {
                        us[i] = static_cast<std::uint64_t>(at.uFloor() + i * at.uStep() - fx0);
                        vs[i] = static_cast<std::uint64_t>(at.vFloor() + i * at.vStep() - fy0);
                    }
                } else {
                    for (int i = 0; i < 8; ++i, ahead.step()) {
                        us[i] = static_cast<std::uint64_t>(ahead.uFloor() - fx0);
                        vs[i] = static_cast<std::uint64_t>(ahead.vFloor() - fy0);
                    }
                }
                if (us[0] < spanX && us[7] < spanX && vs[0] < spanY && vs[7] < spanY) {
                    unsigned byte = 0;
                    for (int i = 0; i < 8; ++i) {
                        const std::int64_t bx = static_cast<std::int64_t>(us[i]) + inX;
                        const std::int64_t by = static_cast<std::int64_t>(vs[i]) + inY;
                        byte = (byte << 1) | ((bytes[by * stride + (bx >> 3)] >> (7 - (bx & 7))) & 1u);
                    }
                    row[x >> 3] = static_cast<std::uint8_t>(byte);
                    x += 8;
                    at = ahead;
                    continue;
                }
            }
            GRX_CHECK(onePixel(at));
            ++x;
            at.step();
        }
    }
    return GRX_OK;
}

}  // namespace

Status affineMapFromImage(PixelArray& destination, Image* source, std::int16_t x, std::int16_t y,
                          std::int16_t width, std::int16_t height, std::int16_t offsetX,
                          std::int16_t offsetY, const AffineMatrix& matrix) {
    if (!source) return GRX_FAIL(GRX_ERR_NO_IMAGE);
    ImageAffineSource from(source);
    const bool bitonal = destination.valueMask() == 1 && source->geometry.arrayType == PA_BITONAL;
    Status s = bitonal ? affineMapBitonal(destination, from, x, y, width, height, offsetX, offsetY, matrix)
                       : affineMapPixels(destination, from, x, y, width, height, offsetX, offsetY, matrix);
    Status r = from.pixels.release();
    if (s != GRX_OK) return GRX_FAIL(s);
    if (r != GRX_OK) return GRX_FAIL(r);
    return GRX_OK;
}

}  // namespace grx
