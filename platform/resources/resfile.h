// The bounded reader of resource images: the .res files that the resource compiler writes (the
// 32-bit layout: one entry after another, each a header with its data size, header size, type,
// name and flags, then its data, every part aligned to four bytes). Every size, offset and name is
// checked against the image before it is used; an image with one bad entry is refused whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plat::res {

// A resource type or name: a number, or a name (kept as the UTF-16 units, ASCII letters
// compared without regard to case).
struct ResId {
    bool isNumber = true;
    std::uint16_t number = 0;
    std::u16string name;

    bool matches(const ResId& other) const;
    std::string text() const;  // "12" or the name (non-ASCII units as '?')
};

struct Entry {
    ResId type;
    ResId name;
    std::uint16_t language = 0;
    std::uint16_t memoryFlags = 0;
    std::size_t offset = 0;  // of the data, in the image
    std::uint32_t size = 0;
};

// The entries of an image in their order, the empty leading entry left out; nothing when the
// image is damaged anywhere.
std::optional<std::vector<Entry>> parseImage(const std::uint8_t* data, std::size_t size);

// A name as a caller gives it: a number below 0x10000 carried in the pointer, "#12" for 12, or a
// name.
ResId idFromArgument(const char* arg);

}  // namespace plat::res
