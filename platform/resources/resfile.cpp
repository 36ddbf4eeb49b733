/*
 * Parses a resource image into a list of entries that point back into it by offset, and turns
 * caller-supplied names into ids that can be compared with those entries. parseImage walks the
 * image entry by entry, using one Cursor for the sizes and a second, confined to the header, for
 * the ids and flags. Nothing is copied but the names, so the entries mean something only together
 * with the bytes they were read from.
 */
#include "platform/resources/resfile.h"

#include <cstdint>

namespace plat::res {
namespace {

// Only a to z change, so accented letters that differ in case stay different names.
std::uint16_t foldAscii(std::uint16_t u) { return u >= 'a' && u <= 'z' ? static_cast<std::uint16_t>(u - 32) : u; }

struct Cursor {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos;

    // pos may lie past size after the caller aligns it, so that is tested first; otherwise size -
    // pos would wrap to a huge number.
    bool has(std::size_t n) const { return pos <= size && n <= size - pos; }
    bool u16(std::uint16_t& v) {
        if (!has(2)) return false;
        v = static_cast<std::uint16_t>(data[pos] | data[pos + 1] << 8);
        pos += 2;
        return true;
    }
    bool u32(std::uint32_t& v) {
        if (!has(4)) return false;
        v = static_cast<std::uint32_t>(data[pos]) | static_cast<std::uint32_t>(data[pos + 1]) << 8 |
            static_cast<std::uint32_t>(data[pos + 2]) << 16 | static_cast<std::uint32_t>(data[pos + 3]) << 24;
        pos += 4;
        return true;
    }
    // A type or a name: 0xFFFF and a number, or a terminated UTF-16 string.
    bool id(ResId& out) {
        std::uint16_t first;
        if (!u16(first)) return false;
        if (first == 0xFFFF) {
            out.isNumber = true;
            return u16(out.number);
        }
        out.isNumber = false;
        out.name.clear();
        // Takes 1 to 256 units before the terminator. A leading 0 skips the loop and is refused as
        // an empty name.
        for (std::uint16_t u = first; u != 0;) {
            out.name.push_back(static_cast<char16_t>(u));
            if (out.name.size() > 256 || !u16(u)) return false;
        }
        return !out.name.empty();
    }
};

}  // namespace

bool ResId::matches(const ResId& other) const {
    // A number and a name are never equal, even for 12 and the name "12".
    if (isNumber != other.isNumber) return false;
    if (isNumber) return number == other.number;
    if (name.size() != other.name.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (foldAscii(name[i]) != foldAscii(other.name[i])) return false;
    return true;
}

std::string ResId::text() const {
    if (isNumber) return std::to_string(number);
    std::string s;
    for (char16_t u : name) s += u < 0x80 ? static_cast<char>(u) : '?';
    return s;
}

std::optional<std::vector<Entry>> parseImage(const std::uint8_t* data, std::size_t size) {
    std::vector<Entry> entries;
    if (!data && size) return std::nullopt;
    Cursor c{data, size, 0};
    bool first = true;
    // An image of size 0 skips the loop and yields an empty list, which differs from the empty
    // optional of a damaged one.
    while (c.pos < size) {
        const std::size_t start = c.pos;
        std::uint32_t dataSize, headerSize;
        if (!c.u32(dataSize) || !c.u32(headerSize)) return std::nullopt;
        // The fixed part after the type and name is 16 bytes; two numeric ids take 8.
        if (headerSize < 32 || headerSize % 4 != 0 || headerSize > size - start) return std::nullopt;
        // The second cursor ends where the header ends, so an unterminated name fails instead of
        // running on into the data.
        Cursor h{data, start + headerSize, c.pos};
        Entry e;
        if (!h.id(e.type) || !h.id(e.name)) return std::nullopt;
        // Skips the padding after the names. With a numeric type and the name "AB", the ids end 18
        // bytes into the entry and the fixed part starts at 20.
        h.pos = (h.pos + 3) & ~std::size_t{3};
        std::uint32_t dataVersion, version, characteristics;
        if (!h.u32(dataVersion) || !h.u16(e.memoryFlags) || !h.u16(e.language) || !h.u32(version) ||
            !h.u32(characteristics))
            return std::nullopt;
        // Counted from headerSize, not from h.pos, so extra header bytes are skipped.
        const std::size_t dataAt = start + headerSize;
        if (dataSize > size - dataAt) return std::nullopt;
        e.offset = dataAt;
        e.size = dataSize;
        std::size_t next = dataAt + dataSize;
        // Rounds up to a multiple of four: 45 becomes 48, and 48 stays.
        next = next + ((4 - next % 4) % 4);
        if (next > size) {
            // The last entry's padding may be missing.
            if (dataAt + dataSize != size) return std::nullopt;
            next = size;
        }
        // The leading entry of every image is empty: type 0, name 0, no data.
        const bool empty = e.type.isNumber && e.type.number == 0 && e.name.isNumber && e.name.number == 0;
        // Only the first entry may be the empty one, and it is not listed. An image that starts
        // with a real entry is accepted as well.
        if (first && empty && dataSize == 0) {
            first = false;
        } else {
            if (empty) return std::nullopt;
            first = false;
            entries.push_back(std::move(e));
        }
        c.pos = next;
    }
    return entries;
}

ResId idFromArgument(const char* arg) {
    ResId id;
    auto value = reinterpret_cast<std::uintptr_t>(arg);
    // A null pointer also falls here and becomes number 0.
    if (value < 0x10000) {
        id.number = static_cast<std::uint16_t>(value);
        return id;
    }
    if (arg[0] == '#') {
        unsigned long n = 0;
        const char* p = arg + 1;
        // The loop stops once n passes 0xFFFF, so a long run of digits cannot overflow. "#", "#1x"
        // and "#70000" all fail the test below and are kept as plain names.
        for (; *p >= '0' && *p <= '9' && n <= 0xFFFF; ++p) n = n * 10 + static_cast<unsigned>(*p - '0');
        if (!*p && p != arg + 1 && n <= 0xFFFF) {
            id.number = static_cast<std::uint16_t>(n);
            return id;
        }
    }
    id.isNumber = false;
    // Going through unsigned char makes byte 0xE9 the unit 0x00E9; a signed char would give
    // 0xFFE9.
    for (const char* p = arg; *p; ++p) id.name.push_back(static_cast<char16_t>(static_cast<unsigned char>(*p)));
    return id;
}

}  // namespace plat::res
