#include "source/grx/model/tonalmap.h"

#include <cstring>

namespace grx {

const std::uint8_t* fullTonalTable(const Tonalmap& map, std::uint8_t (&scratch)[256]) {
    if (map.table && map.count >= 256) return map.table;
    const int covered = map.table && map.count > 0 ? map.count : 0;
    if (covered) std::memcpy(scratch, map.table, static_cast<std::size_t>(covered));
    for (int i = covered; i < 256; ++i) scratch[i] = static_cast<std::uint8_t>(i);
    return scratch;
}

}  // namespace grx
