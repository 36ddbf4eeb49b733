// The LZW encoder against a plain reference written for clarity rather than speed: a map from
// (prefix code, byte) to code, and code widths taken from how many entries a reader of the dialect
// holds. The encoder's string table must give the very same code bytes for every input.
#include <gtest/gtest.h>

#include <unordered_map>

#include "tests/grx/codecs/lzw_support.h"

namespace {

using namespace lzwtest;
using grx::LzwCompressor;
using grx::LzwParams;

struct Reference {
    Bytes codes;                        // TIFF: the strip; GIF: the code bytes without sub-blocks
    std::vector<std::size_t> clearsAt;  // input offsets at which a clear code was written
};

Reference referenceEncode(const Bytes& in, bool tiff, int codeSize) {
    const std::uint32_t clear = 1u << codeSize, end = clear + 1, first = clear + 2;
    const std::uint32_t limit = tiff ? 4094 : 4095;  // the writer clears instead of assigning this code
    Reference r;
    std::unordered_map<std::uint32_t, std::uint32_t> table;
    std::uint32_t next = first;       // the writer's next code
    std::uint32_t readerNext = first; // the reader's: one entry per code but the first after a clear
    bool readerFirst = true;
    int width = codeSize + 1;         // the reader's, checked after each code it reads
    std::uint64_t acc = 0;
    int bits = 0;
    auto put = [&](std::uint32_t code) {
        if (tiff) {
            acc = (acc << width) | code;
            bits += width;
            for (; bits >= 8; bits -= 8) r.codes.push_back(static_cast<std::uint8_t>(acc >> (bits - 8)));
        } else {
            acc |= std::uint64_t{code} << bits;
            bits += width;
            for (; bits >= 8; bits -= 8, acc >>= 8) r.codes.push_back(static_cast<std::uint8_t>(acc));
        }
        if (code == clear) {
            readerNext = first;
            readerFirst = true;
            width = codeSize + 1;
            return;
        }
        if (readerFirst) {
            readerFirst = false;
        } else if (readerNext < 4096) {
            ++readerNext;
        }
        while (width < 12 && readerNext >= (1u << width) - (tiff ? 1u : 0u)) ++width;
    };
    put(clear);
    std::uint32_t prefix = in.at(0);
    for (std::size_t i = 1; i < in.size(); ++i) {
        std::uint32_t key = prefix * 256 + in[i];
        auto it = table.find(key);
        if (it != table.end()) {
            prefix = it->second;
            continue;
        }
        put(prefix);
        if (next < limit) {
            table[key] = next++;
        } else {
            put(clear);
            r.clearsAt.push_back(i);
            table.clear();
            next = first;
        }
        prefix = in[i];
    }
    put(prefix);
    put(end);
    if (bits > 0) r.codes.push_back(static_cast<std::uint8_t>(tiff ? acc << (8 - bits) : acc));
    return r;
}

// Our encoder, fed pieces of `piece` bytes: TIFF gives the strip, GIF the code bytes with the code
// size byte and the sub-block framing taken off.
Bytes ourEncode(const Bytes& in, bool tiff, int codeSize, std::size_t piece) {
    VectorStream out;
    LzwParams p{static_cast<std::uint16_t>(codeSize), 8, 0, 0, 0, 0};
    LzwCompressor codec(&out, &p);
    if ((tiff ? codec.startEncode() : codec.startEncodeEx(254)) != 0) return {};
    for (std::size_t at = 0; at < in.size();) {
        std::int32_t n = static_cast<std::int32_t>(std::min(piece, in.size() - at));
        std::int32_t done = codec.encode(in.data() + at, n);
        if (done < 0 || (tiff && done != n)) return {};
        at += static_cast<std::size_t>(done);
        if (done < n && codec.startEncodeEx(254) != 0) return {};
    }
    if (codec.endEncode() != 0) return {};
    Bytes data = out.contents();
    if (tiff) return data;
    Bytes codes;
    if (data.empty() || data[0] != codeSize) return {};
    // Every sub-block but the last holds 254 bytes; the last one runs to the end of the data.
    for (std::size_t i = 1; i < data.size(); i += 255) {
        std::size_t n = std::min<std::size_t>(254, data.size() - i - 1);
        codes.insert(codes.end(), data.begin() + static_cast<std::ptrdiff_t>(i + 1),
                     data.begin() + static_cast<std::ptrdiff_t>(i + 1 + n));
    }
    return codes;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& b : parts) all.insert(all.end(), b.begin(), b.end());
    return all;
}

struct Input {
    const char* name;
    Bytes bytes;
    int codeSize;  // 8 for both dialects, else GIF only
};

std::vector<Input> inputs() {
    Bytes pairs;  // every byte after every byte: fills the table again and again
    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; ++b) {
            pairs.push_back(static_cast<std::uint8_t>(a));
            pairs.push_back(static_cast<std::uint8_t>(b));
        }
    Bytes ramp;
    for (int i = 0; i < 3 * 256; ++i) ramp.push_back(static_cast<std::uint8_t>(i < 512 ? i : 767 - i));
    std::vector<Input> v = {
        {"every_byte_pair", pairs, 8},
        {"ramps", concat({ramp, ramp, ramp}), 8},
        {"noise", randomBytes(200000, 11), 8},
        {"long_runs", concat({Bytes(150000, 0), Bytes(70000, 255), Bytes(3, 0), Bytes(90000, 0x80)}), 8},
        {"runs_and_noise", concat({Bytes(5000, 7), randomBytes(9000, 12), Bytes(20000, 7), randomBytes(9000, 13, 4)}), 8},
        {"few_values", randomBytes(120000, 14, 3), 8},
        {"grey_photo", makeImage("grey", 2048, 40, 1).pixels, 8},
        {"mostly_white", makeMostlyWhite(1000, 200).pixels, 8},
        {"one_byte", Bytes{9}, 8},
    };
    for (int cs = 1; cs <= 7; ++cs)
        v.push_back({"gif_small_code_size", concat({randomBytes(40000, 20 + cs, 1 << cs), Bytes(9000, 1)}), cs});
    return v;
}

TEST(LzwEncoderCodes, SameCodesAsTheReference) {
    for (const Input& in : inputs()) {
        SCOPED_TRACE(in.name);
        SCOPED_TRACE(in.codeSize);
        for (bool tiff : {true, false}) {
            if (tiff && in.codeSize != 8) continue;
            SCOPED_TRACE(tiff ? "TIFF" : "GIF");
            Bytes want = referenceEncode(in.bytes, tiff, in.codeSize).codes;
            for (std::size_t piece : {std::size_t{1} << 30, std::size_t{4096}, std::size_t{7}}) {
                SCOPED_TRACE(piece);
                EXPECT_EQ(ourEncode(in.bytes, tiff, in.codeSize, piece), want);
            }
        }
    }
}

// The data end just before, at and just after the points where the table is full and the clear
// code is written, in both dialects, so the last code and the end code meet every width change.
TEST(LzwEncoderCodes, DataEndingAroundTheClearCode) {
    Bytes noise = randomBytes(30000, 31);
    for (bool tiff : {true, false}) {
        SCOPED_TRACE(tiff ? "TIFF" : "GIF");
        Reference full = referenceEncode(noise, tiff, 8);
        ASSERT_GE(full.clearsAt.size(), 2u);
        for (std::size_t at : {full.clearsAt[0], full.clearsAt[1]})
            for (std::size_t n = at - 3; n <= at + 3; ++n) {
                SCOPED_TRACE(n);
                Bytes part(noise.begin(), noise.begin() + static_cast<std::ptrdiff_t>(n));
                EXPECT_EQ(ourEncode(part, tiff, 8, 1000), referenceEncode(part, tiff, 8).codes);
            }
    }
}

// A strip after a strip starts from an empty table, whatever the strips before left in it, also
// once the table has run through its 4095 generations: the strings of the first strip are still
// in their slots then, and the strip after the wrap meets them.
TEST(LzwEncoderCodes, EveryStripStartsAfresh) {
    std::vector<Bytes> strips = {randomBytes(3000, 1)};
    for (unsigned k = 1; k < 4095; ++k) strips.push_back(Bytes{static_cast<std::uint8_t>(k)});
    for (unsigned k = 2; k < 6; ++k) strips.push_back(randomBytes(3000, k));
    VectorStream out;
    LzwCompressor codec(&out, nullptr);
    std::vector<std::uint32_t> starts;
    for (const Bytes& strip : strips) {
        starts.push_back(static_cast<std::uint32_t>(out.seek(0, 1)));
        ASSERT_EQ(codec.startEncode(), 0);
        ASSERT_EQ(codec.encode(strip.data(), static_cast<std::int32_t>(strip.size())), static_cast<std::int32_t>(strip.size()));
        ASSERT_EQ(codec.endEncode(), 0);
    }
    Bytes data = out.contents();
    starts.push_back(static_cast<std::uint32_t>(data.size()));
    for (std::size_t k = 0; k < strips.size(); ++k) {
        SCOPED_TRACE(k);
        Bytes got(data.begin() + starts[k], data.begin() + starts[k + 1]);
        ASSERT_EQ(got, referenceEncode(strips[k], true, 8).codes);
    }
}

}  // namespace
