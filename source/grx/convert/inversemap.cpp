#include "source/grx/convert/inversemap.h"

#include <algorithm>
#include <cstring>

#include "platform/kernel/memory.h"

namespace grx {
namespace {
static constexpr const char* kModule = "dither";

// Squared distance from v to the centre of cell c along one axis, cells s wide.
inline std::uint32_t axisDistance(int c, int s, int v) {
    int d = c * s + s / 2 - v;
    return static_cast<std::uint32_t>(d * d);
}
}  // namespace

void clearDistances(std::uint32_t* distances, std::int32_t cellsPerComponent) {
    std::size_t n = static_cast<std::size_t>(cellsPerComponent) * cellsPerComponent * cellsPerComponent;
    std::fill(distances, distances + n, 0xFFFFFFFFu);
}

// Colours are taken in index order. For each one the squared distance is carried incrementally
// along each blue line (first difference 2s((c + 1)s - v), second difference 2s^2), and a cell
// is taken only when the new distance is strictly smaller than the one stored, which gives ties
// to the lower index. Each green line keeps an upper bound of the distances stored in it: a line
// whose nearest possible cell (the red and green parts of the distance alone) is not below that
// bound cannot be won and is skipped, so after the first colours most lines are never visited.
// The bounds only shrink as cells are taken, so skipping never changes the result.
Status buildInverseColormap(std::int32_t n, const std::uint8_t* red, const std::uint8_t* green,
                            const std::uint8_t* blue, int bits, std::uint32_t* distances, std::uint8_t* map) {
    if (bits < 1 || bits > 8 || n < 0 || n > 256) return GRX_FAIL(GRX_ERR_RANGE);
    const int cells = 1 << bits;
    const int s = 1 << (8 - bits);
    const std::size_t total = static_cast<std::size_t>(cells) * cells * cells;
    clearDistances(distances, cells);
    std::memset(map, 0, total);
    if (n == 0) return GRX_OK;

    auto* lineBound = static_cast<std::uint32_t*>(plat::GlobalAlloc(sizeof(std::uint32_t) * cells * cells));
    if (!lineBound) return GRX_FAIL(GRX_ERR_MEMORY);
    std::fill(lineBound, lineBound + cells * cells, 0xFFFFFFFFu);

    const std::uint32_t second = 2u * s * s;
    for (std::int32_t i = 0; i < n; ++i) {
        const int vr = red[i], vg = green[i], vb = blue[i];
        const std::uint32_t blueStart = axisDistance(0, s, vb);
        // First difference leaving cell 0 along blue (2s(s - v) when s is even), may be negative.
        const std::int64_t blueFirst =
            static_cast<std::int64_t>(axisDistance(1, s, vb)) - static_cast<std::int64_t>(blueStart);
        for (int r = 0; r < cells; ++r) {
            const std::uint32_t dr = axisDistance(r, s, vr);
            for (int g = 0; g < cells; ++g) {
                const std::uint32_t drg = dr + axisDistance(g, s, vg);
                std::uint32_t& bound = lineBound[r * cells + g];
                if (drg >= bound) continue;
                std::uint32_t* d = distances + (static_cast<std::size_t>(r) * cells + g) * cells;
                std::uint8_t* m = map + (static_cast<std::size_t>(r) * cells + g) * cells;
                std::int64_t dist = drg + blueStart, step = blueFirst;
                std::uint32_t largest = 0;
                for (int b = 0; b < cells; ++b) {
                    if (static_cast<std::uint32_t>(dist) < d[b]) {
                        d[b] = static_cast<std::uint32_t>(dist);
                        m[b] = static_cast<std::uint8_t>(i);
                    }
                    largest = std::max(largest, d[b]);
                    dist += step;
                    step += second;
                }
                bound = largest;
            }
        }
    }
    plat::GlobalFree(lineBound);
    return GRX_OK;
}

}  // namespace grx
