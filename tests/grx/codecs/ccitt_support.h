// Codecs in memory, PBM and minimal TIFF files for the CCITT codec tests, so that public tools
// (netpbm, libtiff) can judge what the codecs write.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "source/grx/codecs/g3.h"
#include "source/grx/codecs/g4.h"
#include "tests/grx/codecs/ccitt_pages.h"
#include "tests/grx/helpers/memory_stream.h"

namespace ccittsupport {

// ---- codecs in memory ----

inline grx::CcittParams params(const Page& p, std::uint16_t mode, std::uint16_t options,
                               std::uint16_t k = 0) {
    // Both sizes are narrowed to 16 bits, so a page wider or taller than 65535 would be described
    // wrongly.
    return grx::CcittParams{static_cast<std::uint16_t>(p.width), static_cast<std::uint16_t>(p.rows),
                            mode, k, options, 0};
}

// Encodes the page row by row in strips of stripRows (0: one strip); every strip is one
// startEncode/endEncode round. The stream's bytes; empty when a call failed.
inline Bytes encodePage(const Page& p, const grx::CcittParams& prm, int stripRows = 0) {
    // The stream is declared outside the inner block because the codec gets a pointer to it; the
    // codec is destroyed before the bytes are taken.
    testsupport::MemoryStream stream;
    {
        std::unique_ptr<grx::G3Compressor> codec;
        if (prm.mode == grx::CCITT_MODE_1D)
            codec = std::make_unique<grx::G3Compressor>(&stream, &prm);
        else
            codec = std::make_unique<grx::G4Compressor>(&stream, &prm);
        if (stripRows <= 0) stripRows = p.rows;
        for (int y = 0; y < p.rows; y += stripRows) {
            if (codec->startEncode() < 0) return {};
            // The last strip may be shorter: 300 rows in strips of 128 give 128, 128 and 44. Each
            // encode call must report exactly one row's bytes, otherwise the whole result is
            // dropped.
            for (int r = y; r < std::min(p.rows, y + stripRows); ++r)
                if (codec->encode(p.bits.data() + r * p.rowBytes(), p.rowBytes()) != p.rowBytes())
                    return {};
            if (codec->endEncode() < 0) return {};
        }
    }
    return stream.bytes();
}

inline std::unique_ptr<grx::G3Compressor> makeCodec(grx::RWStream* s, const grx::CcittParams& prm) {
    if (prm.mode == grx::CCITT_MODE_1D) return std::make_unique<grx::G3Compressor>(s, &prm);
    return std::make_unique<grx::G4Compressor>(s, &prm);
}

// Decodes prm.rows rows with one startDecode and one decode call; the page, with the rows that
// came (*produced: decode's result, -2 when startDecode failed).
inline Page decodePage(const Bytes& data, const grx::CcittParams& prm, std::int32_t* produced = nullptr) {
    testsupport::MemoryStream stream(data);
    auto codec = makeCodec(&stream, prm);
    Page p = blankPage("decoded", prm.width, prm.rows);
    std::int32_t n = -2;
    if (codec->startDecode() == 0) n = codec->decode(p.bits.data(), static_cast<std::int32_t>(p.bits.size()));
    if (produced) *produced = n;
    // Trims the page to the rows that came: at width 77 a row has 10 bytes, so 250 decoded bytes
    // leave 25 rows. After a failure the page stays blank at full size, so callers have to look at
    // produced.
    if (n >= 0 && p.rowBytes() > 0) {
        p.rows = n / p.rowBytes();
        p.bits.resize(static_cast<std::size_t>(n));
    }
    return p;
}

// Encodes the page and decodes it back: all rows, unchanged.
inline void expectRoundTrip(const Page& page, const grx::CcittParams& prm) {
    Bytes coded = encodePage(page, prm);
    // A failed ASSERT returns from this helper only; the calling test goes on.
    ASSERT_FALSE(coded.empty());
    std::int32_t n = 0;
    Page back = decodePage(coded, prm, &n);
    ASSERT_EQ(n, static_cast<std::int32_t>(page.bits.size()));
    EXPECT_EQ(back.bits, page.bits);
}

// ---- files for the public tools ----

inline Bytes toPbm(const Page& p) {
    // P4 packs pixels just as Page does, most significant bit first, 1 for black and rows padded
    // to whole bytes, so the raster is copied unchanged.
    std::string head = "P4\n" + std::to_string(p.width) + " " + std::to_string(p.rows) + "\n";
    Bytes out(head.begin(), head.end());
    out.insert(out.end(), p.bits.begin(), p.bits.end());
    return out;
}

// Reads a raw PBM (P4) as g3topbm writes it.
inline bool fromPbm(const std::string& pbm, Page* page) {
    std::size_t at = 0;
    // Returns the next header word and leaves the position on the character that ended it. White
    // space and # comments before the word are skipped; at the end of the data the word is empty.
    auto token = [&]() {
        while (at < pbm.size() && (isspace(static_cast<unsigned char>(pbm[at])) || pbm[at] == '#')) {
            if (pbm[at] == '#')
                while (at < pbm.size() && pbm[at] != '\n') ++at;
            else
                ++at;
        }
        std::size_t start = at;
        while (at < pbm.size() && !isspace(static_cast<unsigned char>(pbm[at]))) ++at;
        return pbm.substr(start, at - start);
    };
    if (token() != "P4") return false;
    int w = std::atoi(token().c_str()), h = std::atoi(token().c_str());
    // Skipping more than one would lose pixels, since raster bytes can have the value of a space
    // or newline.
    ++at;  // the single white space before the raster
    *page = blankPage("pbm", w, h);
    // Extra bytes after the raster are accepted. On a short raster the page has already been
    // replaced by a blank one.
    if (pbm.size() < at + page->bits.size()) return false;
    std::copy(pbm.begin() + static_cast<long>(at), pbm.begin() + static_cast<long>(at + page->bits.size()),
              page->bits.begin());
    return true;
}

// The parts of a TIFF directory the tests look at. A tag missing from the file leaves its field as
// it was, so fillOrder stays 1, the TIFF default.
struct TiffStrip {
    int width = 0, rows = 0, compression = 0, fillOrder = 1;
    std::uint32_t t4Options = 0;
    std::vector<Bytes> strips;
    Bytes data() const {
        Bytes all;
        for (const Bytes& s : strips) all.insert(all.end(), s.begin(), s.end());
        return all;
    }
};

// A single-strip, little-endian bilevel TIFF (white is zero) at dpi pixels per inch.
inline Bytes tiffFile(int width, int rows, int compression, std::uint32_t t4Options, const Bytes& strip,
                      int fillOrder = 1, int dpi = 300) {
    struct Entry {
        std::uint16_t tag, type;
        std::uint32_t value;
    };
    // Tag, type and value, in the ascending tag order TIFF requires; type 3 is a 16-bit value, 4 a
    // 32-bit one and 5 a rational. The zeros for 273, 282 and 283 are placeholders for offsets
    // known only once the entry count is final.
    std::vector<Entry> entries = {{256, 4, std::uint32_t(width)}, {257, 4, std::uint32_t(rows)},
                                  {258, 3, 1},                     {259, 3, std::uint32_t(compression)},
                                  {262, 3, 0},                     {266, 3, std::uint32_t(fillOrder)},
                                  {273, 4, 0},                     {277, 3, 1},
                                  {278, 4, std::uint32_t(rows)},   {279, 4, std::uint32_t(strip.size())},
                                  {282, 5, 0},                     {283, 5, 0}};
    // T4Options applies to compression 3 only; added here it still falls between 283 and 296.
    if (compression == 3) entries.push_back({292, 4, t4Options});
    entries.push_back({296, 3, 2});  // inches
    Bytes out = {'I', 'I', 42, 0, 8, 0, 0, 0};
    auto u16 = [&](std::uint32_t v) { out.push_back(v & 0xFF); out.push_back((v >> 8) & 0xFF); };
    auto u32 = [&](std::uint32_t v) { u16(v & 0xFFFF); u16(v >> 16); };
    // Header, entry count, 12 bytes per entry and the next-directory offset come first. With 13
    // entries the rational is at 170 and the strip at 178; with T4Options they move to 182 and
    // 190.
    const std::uint32_t rationalAt = 8 + 2 + 12 * static_cast<std::uint32_t>(entries.size()) + 4;
    const std::uint32_t dataAt = rationalAt + 8;
    u16(static_cast<std::uint32_t>(entries.size()));
    for (Entry e : entries) {
        if (e.tag == 273) e.value = dataAt;
        // Both resolutions point to the same rational, dpi over 1.
        if (e.type == 5) e.value = rationalAt;
        u16(e.tag);
        u16(e.type);
        u32(1);
        if (e.type == 3) {
            // A 16-bit value fills the first half of the four-byte field, and zeros pad the rest.
            u16(e.value);
            u16(0);
        } else {
            u32(e.value);
        }
    }
    u32(0);
    u32(static_cast<std::uint32_t>(dpi));
    u32(1);
    out.insert(out.end(), strip.begin(), strip.end());
    return out;
}

// Reads the first directory's size, coding tags and strips, in either byte order.
inline bool readTiff(const Bytes& f, TiffStrip* out) {
    if (f.size() < 8) return false;
    const bool le = f[0] == 'I';
    // Reads past the end give 0 instead of touching memory outside the file; u32 is built on this
    // and inherits the check.
    auto u16 = [&](std::size_t at) -> std::uint32_t {
        if (at + 2 > f.size()) return 0;
        return le ? f[at] | f[at + 1] << 8 : f[at] << 8 | f[at + 1];
    };
    auto u32 = [&](std::size_t at) -> std::uint32_t {
        return le ? u16(at) | u16(at + 2) << 16 : u16(at) << 16 | u16(at + 2);
    };
    std::size_t ifd = u32(4);
    std::uint32_t n = u16(ifd);
    std::vector<std::uint32_t> offsets, counts;
    for (std::uint32_t i = 0; i < n; ++i) {
        std::size_t e = ifd + 2 + 12 * i;
        std::uint32_t tag = u16(e), type = u16(e + 2), count = u32(e + 4);
        std::size_t size = type == 3 ? 2 : 4;
        // Values of up to four bytes sit in the entry itself, larger ones at the offset stored
        // there: two 16-bit strip offsets are inline, three take 6 bytes and are elsewhere.
        std::size_t at = count * size <= 4 ? e + 8 : u32(e + 8);
        std::vector<std::uint32_t> values;
        // The cap keeps a damaged count from running the loop billions of times.
        for (std::uint32_t k = 0; k < count && k < 100000; ++k)
            values.push_back(type == 3 ? u16(at + k * 2) : u32(at + k * 4));
        if (values.empty()) continue;
        switch (tag) {
            case 256: out->width = static_cast<int>(values[0]); break;
            case 257: out->rows = static_cast<int>(values[0]); break;
            case 259: out->compression = static_cast<int>(values[0]); break;
            case 266: out->fillOrder = static_cast<int>(values[0]); break;
            case 273: offsets = values; break;
            case 279: counts = values; break;
            case 292: out->t4Options = values[0]; break;
            default: break;
        }
    }
    // Offsets and byte counts pair up by index, so the lists must have equal length.
    if (offsets.empty() || offsets.size() != counts.size()) return false;
    out->strips.clear();
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        // The sum is made in size_t, so on 64-bit platforms two large 32-bit values cannot wrap
        // around and pass the check. Strips are copied as stored, with no bit reversal for
        // fillOrder 2.
        if (offsets[i] + std::size_t{counts[i]} > f.size()) return false;
        out->strips.emplace_back(f.begin() + offsets[i], f.begin() + offsets[i] + counts[i]);
    }
    return true;
}

}  // namespace ccittsupport
