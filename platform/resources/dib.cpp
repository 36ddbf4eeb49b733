/*
 * Decodes bitmaps, icons and cursors from resource bytes into Dib values that own their pixels.
 * loadBitmap fetches one resource and passes it to decodeDib. loadIconGroup takes two steps: it
 * fetches the group directory, lets parseGroup read it, then fetches the first member by its id
 * and decodes that with the icon layout. Data that fails a check yields an empty optional, not a
 * partial picture.
 */
#include "platform/resources/dib.h"

namespace plat::res {
namespace {

std::uint32_t le32(const std::uint8_t* p) {
    // The bytes are widened before the shift because a byte promoted to int would overflow into
    // the sign bit at << 24.
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

constexpr int kMaxSide = 32767;  // 16-bit coordinates

}  // namespace

std::uint32_t Dib::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return 0;
    // y counts from the top while the rows are stored from the bottom, so y = 0 reads the last
    // stored row.
    const std::uint8_t* row = bits.data() + stride * static_cast<std::size_t>(height - 1 - y);
    if (bitsPerPixel == 24) {
        const std::uint8_t* p = row + 3 * x;
        return static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 | p[0];
    }
    // The leftmost pixel sits in the highest bits: at 4 bits x = 0 is the high nibble of byte 0,
    // and at 1 bit x = 9 is bit 6 of byte 1. A palette may hold fewer than 2^bpp colours, so an
    // index beyond it gives 0.
    unsigned index = 0;
    if (bitsPerPixel == 8) index = row[x];
    if (bitsPerPixel == 4) index = (row[x / 2] >> (x % 2 ? 0 : 4)) & 15;
    if (bitsPerPixel == 1) index = (row[x / 8] >> (7 - x % 8)) & 1;
    return index < palette.size() ? palette[index] : 0;
}

// Walks header, palette, colour rows and, for icons, mask rows with pos. pos never passes size, so
// size - pos cannot wrap in the checks. mask is written only after everything else has passed.
std::optional<Dib> decodeDib(const std::uint8_t* data, std::size_t size, bool iconLayout, std::vector<std::uint8_t>* mask) {
    if (!data || size < 12) return std::nullopt;
    const std::uint32_t headerSize = le32(data);
    Dib d;
    long width, height;
    unsigned planes, bpp, colours = 0;
    std::size_t quad;
    if (headerSize == 12) {
        width = le16(data + 4);
        height = static_cast<std::int16_t>(le16(data + 6));
        planes = le16(data + 8);
        bpp = le16(data + 10);
        // Palette entries are blue, green, red: three bytes after the 12-byte header, four after
        // the 40-byte one, where the fourth is ignored.
        quad = 3;
    } else if (headerSize == 40) {
        if (size < 40) return std::nullopt;
        width = static_cast<std::int32_t>(le32(data + 4));
        height = static_cast<std::int32_t>(le32(data + 8));
        planes = le16(data + 12);
        bpp = le16(data + 14);
        if (le32(data + 16) != 0) return std::nullopt;  // BI_RGB only
        colours = le32(data + 32);
        quad = 4;
    } else {
        return std::nullopt;
    }
    if (planes != 1 || (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24)) return std::nullopt;
    if (iconLayout) {
        // A 32 x 32 icon states a height of 64, colour rows plus mask rows, so an odd height
        // cannot be split and is refused.
        if (height <= 0 || height % 2) return std::nullopt;
        height /= 2;
    }
    // Negative heights are refused too, so every Dib is bottom-up. The limit on both sides also
    // keeps stride times height below 2^32.
    if (width <= 0 || width > kMaxSide || height <= 0 || height > kMaxSide) return std::nullopt;
    if (bpp == 24) {
        colours = 0;
    } else if (colours == 0 || colours > (1u << bpp)) {
        if (colours > (1u << bpp)) return std::nullopt;
        colours = 1u << bpp;
    }
    std::size_t pos = headerSize;
    if (colours * quad > size - pos) return std::nullopt;
    for (unsigned i = 0; i < colours; ++i, pos += quad) {
        const std::uint8_t* q = data + pos;
        d.palette.push_back(static_cast<std::uint32_t>(q[2]) << 16 | static_cast<std::uint32_t>(q[1]) << 8 | q[0]);
    }
    d.width = static_cast<int>(width);
    d.height = static_cast<int>(height);
    d.bitsPerPixel = static_cast<int>(bpp);
    // Rows are padded to whole 32-bit words: 5 pixels of 24 bits are 120 bits, which round up to 4
    // words, or 16 bytes.
    d.stride = (static_cast<std::size_t>(width) * bpp + 31) / 32 * 4;
    const std::size_t bytes = d.stride * static_cast<std::size_t>(height);
    if (bytes > size - pos) return std::nullopt;
    d.bits.assign(data + pos, data + pos + bytes);
    pos += bytes;
    if (iconLayout) {
        // The mask must be present even if the caller passes no vector for it. At 32 x 32 it takes
        // 4 * 32 = 128 bytes.
        const std::size_t maskBytes = (static_cast<std::size_t>(width) + 31) / 32 * 4 * static_cast<std::size_t>(height);
        if (maskBytes > size - pos) return std::nullopt;
        if (mask) mask->assign(data + pos, data + pos + maskBytes);
    }
    return d;
}

std::optional<std::vector<GroupEntry>> parseGroup(const std::uint8_t* data, std::size_t size, bool cursor) {
    if (!data || size < 6 || le16(data) != 0 || le16(data + 2) != (cursor ? 2 : 1)) return std::nullopt;
    const unsigned count = le16(data + 4);
    // Six bytes of header, then 14 per entry, so two entries need 34 bytes. Bytes beyond the last
    // entry are tolerated.
    if (count == 0 || count * 14u > size - 6) return std::nullopt;
    std::vector<GroupEntry> out;
    for (unsigned i = 0; i < count; ++i) {
        const std::uint8_t* e = data + 6 + 14 * i;
        GroupEntry g{};
        if (cursor) {  // width, height (colour and mask rows), planes, bit count, bytes, id
            g.width = le16(e);
            g.height = le16(e + 2) / 2;
            g.bitCount = le16(e + 6);
        } else {  // width, height, colours, reserved, planes, bit count, bytes, id
            // A side is one byte here, so 256 is stored as 0.
            g.width = e[0] ? e[0] : 256;
            g.height = e[1] ? e[1] : 256;
            g.bitCount = le16(e + 6);
        }
        g.id = le16(e + 12);
        out.push_back(g);
    }
    return out;
}

namespace {

// Copies the data out before unlocking and freeing, so the result does not depend on the handle or
// on the module staying loaded.
std::optional<std::vector<std::uint8_t>> resourceBytes(HINSTANCE module, const char* name, std::uint16_t type) {
    HRSRC r = FindResource(module, name, MAKEINTRESOURCE(type));
    if (!r) return std::nullopt;
    HGLOBAL g = LoadResource(module, r);
    const auto* p = static_cast<const std::uint8_t*>(LockResource(g));
    if (!p) return std::nullopt;
    std::vector<std::uint8_t> bytes(p, p + SizeofResource(module, r));
    UnlockResource(g);
    FreeResource(g);
    return bytes;
}

}  // namespace

std::optional<IconImage> loadIconGroup(HINSTANCE module, const char* name, bool cursor) {
    auto group = resourceBytes(module, name, cursor ? RT_GROUP_CURSOR : RT_GROUP_ICON);
    if (!group) return std::nullopt;
    auto entries = parseGroup(group->data(), group->size(), cursor);
    if (!entries) return std::nullopt;
    // The first entry is taken as it comes; size and bit depth play no part in the choice.
    auto member = resourceBytes(module, MAKEINTRESOURCE(entries->front().id), cursor ? RT_CURSOR : RT_ICON);
    if (!member) return std::nullopt;
    IconImage icon;
    std::size_t skip = 0;
    // A cursor member starts with its hot spot, two 16-bit numbers ahead of the bitmap header.
    // Icons have none, and their hot spot stays 0, 0.
    if (cursor) {
        if (member->size() < 4) return std::nullopt;
        icon.hotX = le16(member->data());
        icon.hotY = le16(member->data() + 2);
        skip = 4;
    }
    auto dib = decodeDib(member->data() + skip, member->size() - skip, true, &icon.mask);
    if (!dib) return std::nullopt;
    icon.image = std::move(*dib);
    return icon;
}

std::optional<Dib> loadBitmap(HINSTANCE module, const char* name) {
    auto bytes = resourceBytes(module, name, RT_BITMAP);
    if (!bytes) return std::nullopt;
    return decodeDib(bytes->data(), bytes->size());
}

}  // namespace plat::res
