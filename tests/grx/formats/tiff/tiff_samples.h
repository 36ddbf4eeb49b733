// Sample images and TIFF files for the TIFF tests: netpbm images written here, TIFF files made
// from them by libtiff's tools and ImageMagick, and hand-built files for damaged structures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/process.h"

namespace tiffsamples {

// A binary netpbm image: P4 (bitonal, 1 = black), P5 (grey) or P6 (RGB).
inline std::string netpbm(const char* magic, int w, int h, const std::vector<std::uint8_t>& data, int maxval = 255) {
    std::string s = std::string(magic) + "\n" + std::to_string(w) + " " + std::to_string(h) + "\n";
    if (std::string(magic) != "P4") s += std::to_string(maxval) + "\n";
    s.append(data.begin(), data.end());
    return s;
}

// A page with structure: stripes, a diagonal and noise, so that every codec has work to do.
inline std::vector<std::uint8_t> bitonalRows(int w, int h, unsigned seed = 1) {
    int bpr = (w + 7) / 8;
    std::vector<std::uint8_t> rows(static_cast<std::size_t>(bpr) * h, 0);
    unsigned r = seed;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            r = r * 1103515245u + 12345u;
            bool black = ((x / 7 + y / 5) % 3 == 0) || x == y || ((r >> 16) % 23 == 0);
            if (black) rows[static_cast<std::size_t>(y) * bpr + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        }
    return rows;
}

inline std::vector<std::uint8_t> greyRows(int w, int h, int samples = 1, unsigned seed = 7) {
    std::vector<std::uint8_t> v(static_cast<std::size_t>(w) * h * samples);
    unsigned r = seed;
    for (std::size_t i = 0; i < v.size(); ++i) {
        r = r * 1103515245u + 12345u;
        v[i] = static_cast<std::uint8_t>((i * 3 + i / (w * samples) * 5) ^ ((r >> 20) & 0x0F));
    }
    return v;
}

// Runs a tool; "" on success, else its output for the failure message.
inline std::string tool(const std::vector<std::string>& argv) {
    testsupport::RunResult r = testsupport::run(argv);
    if (r.exitCode == 0) return "";
    std::string cmd;
    for (const auto& a : argv) cmd += a + " ";
    return cmd + "-> exit " + std::to_string(r.exitCode) + "\n" + r.out + r.err;
}

// What libtiff's tools say on standard error, less their progress notes; with privateTags, also
// less the warnings about private tags that the toolkit keeps.
inline std::string libtiffComplaints(const std::string& err, bool privateTags = false) {
    std::string out, line;
    for (char c : err + "\n") {
        if (c != '\n') {
            line += c;
            continue;
        }
        bool note = line.rfind("tifftopnm: writing", 0) == 0;
        bool privateTag = privateTags && line.find("Unknown field with tag") != std::string::npos;
        if (!line.empty() && !note && !privateTag) out += line + "\n";
        line.clear();
    }
    return out;
}

// A hand-built classic TIFF: directories of raw entries, placed in the given byte order.
struct RawEntry {
    std::uint16_t tag, type;
    std::uint32_t count, value;
};

class Builder {
public:
    explicit Builder(bool bigEndian) : be_(bigEndian) {
        bytes_ = bigEndian ? std::string("MM") : std::string("II");
        put16(42);
        put32(8);
    }
    std::uint32_t size() const { return static_cast<std::uint32_t>(bytes_.size()); }
    void put16(std::uint32_t v) {
        std::uint8_t b[2] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
        if (be_) std::swap(b[0], b[1]);
        bytes_.append(reinterpret_cast<char*>(b), 2);
    }
    void put32(std::uint32_t v) {
        std::uint8_t b[4];
        for (int i = 0; i < 4; ++i) b[i] = static_cast<std::uint8_t>(v >> (be_ ? 24 - 8 * i : 8 * i));
        bytes_.append(reinterpret_cast<char*>(b), 4);
    }
    void raw(const std::string& s) { bytes_ += s; }
    // A directory at the current end; answers its offset. A SHORT value in place goes into the
    // first two bytes of the value field.
    std::uint32_t directory(const std::vector<RawEntry>& entries, std::uint32_t next, int countOverride = -1) {
        std::uint32_t at = size();
        put16(countOverride >= 0 ? static_cast<std::uint32_t>(countOverride) : static_cast<std::uint32_t>(entries.size()));
        for (const RawEntry& e : entries) {
            put16(e.tag);
            put16(e.type);
            put32(e.count);
            if ((e.type == 3 || e.type == 8) && e.count <= 2 && e.count > 0) {
                put16(e.value & 0xFFFF);
                put16(e.count == 2 ? e.value >> 16 : 0);
            } else {
                put32(e.value);
            }
        }
        put32(next);
        return at;
    }
    void patch32(std::uint32_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes_[at + i] = static_cast<char>(v >> (be_ ? 24 - 8 * i : 8 * i));
    }
    void setFirst(std::uint32_t at) { patch32(4, at); }
    const std::string& bytes() const { return bytes_; }

private:
    bool be_;
    std::string bytes_;
};

}  // namespace tiffsamples
