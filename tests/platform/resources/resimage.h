// Builds resource images (.res bytes) in memory for the tests, entry by entry.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace restest {

using Bytes = std::vector<std::uint8_t>;

inline void put16(Bytes& b, unsigned v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void put32(Bytes& b, std::uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

// A type or name: "#n"-free; a number when name is empty.
struct Id {
    std::uint16_t number = 0;
    std::string name;
};

inline void putId(Bytes& b, const Id& id) {
    if (id.name.empty()) {
        put16(b, 0xFFFF);
        put16(b, id.number);
    } else {
        for (char c : id.name) put16(b, static_cast<unsigned char>(c));
        put16(b, 0);
    }
}

inline void addEntry(Bytes& image, const Id& type, const Id& name, const Bytes& data) {
    Bytes header;
    putId(header, type);
    putId(header, name);
    while (header.size() % 4) header.push_back(0);
    put32(header, 0);
    put16(header, 0x1030);
    put16(header, 0x0409);
    put32(header, 0);
    put32(header, 0);
    put32(image, static_cast<std::uint32_t>(data.size()));
    put32(image, static_cast<std::uint32_t>(8 + header.size()));
    image.insert(image.end(), header.begin(), header.end());
    image.insert(image.end(), data.begin(), data.end());
    while (image.size() % 4) image.push_back(0);
}

inline Bytes emptyImage() {
    Bytes b;
    addEntry(b, Id{0, ""}, Id{0, ""}, {});
    return b;
}

// A string-table block: sixteen UTF-16 strings of which the given ones are set.
inline Bytes stringBlock(const std::vector<std::pair<unsigned, std::u16string>>& strings) {
    Bytes b;
    for (unsigned i = 0; i < 16; ++i) {
        std::u16string s;
        for (const auto& [k, v] : strings)
            if (k == i) s = v;
        put16(b, static_cast<unsigned>(s.size()));
        for (char16_t u : s) put16(b, u);
    }
    return b;
}

}  // namespace restest
