/*
 * Checks an LZW codec in its two dialects: TIFF strips, whose codes run from the most significant
 * bit, and GIF sub-blocks, whose codes run from the least. The round-trip tests encode an image,
 * decode it again and compare the pixels. The dialect and failure tests pack chosen codes with
 * CodePacker, frame them with subBlocks where GIF needs it, and decode them directly or through
 * decodeAllGif. A codec is tied to one stream and must be started before it encodes or decodes;
 * endEncode closes an encoded stream. An end code gives a short count and sets failed(), while
 * damaged codes give -1.
 */
#include "source/grx/codecs/lzw.h"

#include <gtest/gtest.h>

#include <random>

#include "platform/kernel/memory.h"
#include "tests/grx/codecs/lzw_support.h"

namespace {

using namespace lzwtest;
using grx::LzwCompressor;
using grx::LzwParams;

// Packs codes as a writer of either dialect would, the width following the reader's rule, so a
// test can state a code sequence that no encoder of ours would make.
class CodePacker {
public:
    CodePacker(bool tiff, int codeSize) : tiff_(tiff), codeSize_(codeSize) { reset(); }
    // Writes code; `adds` says whether the reader adds a table entry on reading it.
    void put(std::uint32_t code) {
        std::uint32_t clear = 1u << codeSize_;
        if (tiff_) {
            // Bits already written out stay in the upper part of acc_; the cast keeps the low
            // eight bits only, and later shifts push the leftovers off the top.
            acc_ = (acc_ << width_) | code;
            bits_ += width_;
            while (bits_ >= 8) { bits_ -= 8; out.push_back(static_cast<std::uint8_t>(acc_ >> bits_)); }
        } else {
            acc_ |= code << bits_;
            bits_ += width_;
            while (bits_ >= 8) { out.push_back(static_cast<std::uint8_t>(acc_)); acc_ >>= 8; bits_ -= 8; }
        }
        // The clear code itself still goes out at the old width; the reset applies from the next
        // code on.
        if (code == clear) { reset(); return; }
        // The first code after a clear has no earlier code to extend, so the reader adds no entry
        // and the width cannot change.
        if (first_) { first_ = false; return; }
        if (next_ < 4096) ++next_;
        // With 9-bit codes, TIFF widens when next_ reaches 511 and GIF when it reaches 512. The
        // width stops at 12 bits, as next_ stops at 4096.
        if (next_ >= (1u << width_) - (tiff_ ? 1 : 0) && width_ < 12) ++width_;
    }
    void finish() {
        // The last byte is filled up with zero bits: at the bottom for TIFF, whose codes fill a
        // byte from the top, and at the top for GIF.
        if (bits_ > 0) out.push_back(static_cast<std::uint8_t>(tiff_ ? acc_ << (8 - bits_) : acc_));
        bits_ = 0;
    }
    std::uint32_t nextCode() const { return next_; }
    Bytes out;

private:
    // The clear and end codes take the two places above the literals, so code size 8 gives 256,
    // 257 and a first free code of 258. acc_ and bits_ are kept, because the codes after a clear
    // carry on within the same byte.
    void reset() { width_ = codeSize_ + 1; next_ = (1u << codeSize_) + 2; first_ = true; }
    bool tiff_;
    int codeSize_;
    std::uint32_t width_ = 9, next_ = 258, acc_ = 0, bits_ = 0;
    bool first_ = true;
};

// Splits a run of bytes into GIF data sub-blocks at the given lengths (the rest in blocks of 255).
Bytes subBlocks(const Bytes& codes, std::vector<std::size_t> lengths = {}) {
    Bytes out;
    std::size_t i = 0, k = 0;
    while (i < codes.size()) {
        // Given lengths must lie in 1 to 255: the length is stored in one byte, and a 0 would read
        // as the terminator.
        std::size_t n = k < lengths.size() ? lengths[k++] : 255;
        n = std::min(n, codes.size() - i);
        out.push_back(static_cast<std::uint8_t>(n));
        out.insert(out.end(), codes.begin() + i, codes.begin() + i + n);
        i += n;
    }
    out.push_back(0);
    return out;
}

// Decodes n bytes in calls of at most chunk bytes. The result has n bytes even on failure, so ok
// must be looked at first.
Bytes decodeAllGif(const Bytes& blocks, int codeSize, std::size_t n, std::int32_t chunk, bool* ok) {
    VectorStream in(blocks);
    LzwParams p{static_cast<std::uint16_t>(codeSize), 8, 0, 0, 0, 0};
    LzwCompressor codec(&in, &p);
    Bytes out(n);
    *ok = codec.startDecodeEx(0) == 0;
    std::size_t got = 0;
    while (*ok && got < n) {
        std::int32_t r = codec.decode(out.data() + got, static_cast<std::int32_t>(std::min<std::size_t>(chunk, n - got)));
        if (r < 0) { *ok = false; break; }
        got += static_cast<std::size_t>(r);
        // A short count with bytes still wanted is taken to mean that the sub-block is used up, so
        // the codec is started on the next one. At the terminator that start fails, which also
        // keeps the loop from spinning on counts of 0.
        if (got < n && r < chunk && codec.startDecodeEx(0) != 0) *ok = false;
    }
    return out;
}

// ---- round trips ------------------------------------------------------------------------------

struct RoundTrip {
    const char* name;
    Image image;
    bool predictor;
};

class LzwRoundTrip : public ::testing::TestWithParam<int> {};

// The cases cover one to four samples a pixel and, with 203 pixels a row at 1 and 4 bits, rows
// that end partway through a byte. The one-byte image is the smallest stream: a single literal
// between clear and end codes.
std::vector<RoundTrip> roundTrips() {
    return {
        {"grey", makeImage("grey", 257, 40, 1), false},
        {"grey_predictor", makeImage("grey", 257, 40, 1), true},
        {"rgb_predictor", makeImage("rgb", 123, 31, 3), true},
        {"grey_alpha_predictor", makeImage("ga", 99, 20, 2), true},
        {"rgba_predictor", makeImage("rgba", 77, 20, 4), true},
        {"noise", Image{"noise", 4000, 9, 1, 8, false, randomBytes(36000, 3)}, false},
        {"mostly_white", makeMostlyWhite(), false},
        {"one_byte", Image{"one", 1, 1, 1, 8, false, {42}}, false},
        {"bitonal_predictor", makeImage("bw", 203, 17, 1, 1), true},
        {"nybble_predictor", makeImage("n4", 203, 17, 1, 4), true},
    };
}

TEST(LzwRoundTrip, TiffStripsAndChunksGiveBackTheRows) {
    for (const RoundTrip& c : roundTrips()) {
        SCOPED_TRACE(c.name);
        const Image& im = c.image;
        // Strips of 7 rows cut a 40-row image into five full strips and one of 5 rows; for the
        // one-row image the strip is larger than the image.
        for (int rows : {im.height, 7}) {
            SCOPED_TRACE(rows);
            Strips s = encodeTiff(im, rows, c.predictor);
            ASSERT_FALSE(s.offsets.empty());
            Bytes back;
            ASSERT_TRUE(decodeTiffStrips(s.data, s.offsets, im, c.predictor, rows, back));
            EXPECT_EQ(back, im.pixels);
            // decodeTiffChunks is given the single offset 0, so it needs the whole image in one
            // strip.
            if (rows == im.height) {
                ASSERT_TRUE(decodeTiffChunks(s.data, 0, im, c.predictor, 3, back));
                EXPECT_EQ(back, im.pixels);
            }
        }
    }
}

TEST(LzwRoundTrip, GifSubBlocksGiveBackTheRows) {
    for (const RoundTrip& c : roundTrips()) {
        // Keeps the cases with one 8-bit sample a pixel and no differencing, since encodeGif is
        // called here without a predictor or a code size.
        if (c.predictor || c.image.bits != 8 || c.image.samples != 1) continue;
        SCOPED_TRACE(c.name);
        Bytes data = encodeGif(c.image);
        ASSERT_FALSE(data.empty());
        EXPECT_EQ(data[0], 8) << "the code size leads the data";
        Bytes back;
        // Offset 1 steps over the code size byte to the length of the first sub-block.
        ASSERT_TRUE(decodeGif(data, 1, 8, c.image, back));
        EXPECT_EQ(back, c.image.pixels);
    }
}

TEST(LzwRoundTrip, SmallCodeSizesInTheGifDialect) {
    // With code size 1 the literals are 0 and 1, the clear code is 2 and the end code 3. Pixel
    // values must stay below 1 << codeSize, or the encoder refuses them.
    for (int codeSize : {1, 2, 3, 4, 7}) {
        SCOPED_TRACE(codeSize);
        Image im{"small", 300, 50, 1, 8, false, randomBytes(15000, 9, 1 << codeSize)};
        for (std::size_t i = 0; i < 6000; ++i) im.pixels[i] = 0;  // long strings too
        Bytes data = encodeGif(im, codeSize);
        ASSERT_FALSE(data.empty());
        EXPECT_EQ(data[0], codeSize);
        Bytes back;
        ASSERT_TRUE(decodeGif(data, 1, codeSize, im, back));
        EXPECT_EQ(back, im.pixels);
    }
}

// Every length here ends the data at a different point of the table; the last code before the
// end code is where the TIFF writer must follow the reader's early width change.
TEST(LzwRoundTrip, EveryEndingPointDecodes) {
    for (int n = 1; n <= 700; ++n) {
        SCOPED_TRACE(n);
        // Random bytes mostly go out as one code each, so the change from 9 to 10 bits comes after
        // about 254 codes, and the lengths up to 700 end before, at and after it.
        Image im{"r", n, 1, 1, 8, false, randomBytes(static_cast<std::size_t>(n), static_cast<unsigned>(n))};
        Strips s = encodeTiff(im, 1, false);
        // Ask for more than there is, so that the reader goes on to the end code.
        VectorStream in(s.data);
        LzwCompressor codec(&in, nullptr);
        ASSERT_EQ(codec.startDecode(), 0);
        Bytes back(static_cast<std::size_t>(n) + 1);
        ASSERT_EQ(codec.decode(back.data(), n + 1), n);
        // Reaching the end code sets failed() although all n bytes are good; the count returned is
        // what tells how much arrived.
        EXPECT_TRUE(codec.failed()) << "the end code was read";
        back.resize(static_cast<std::size_t>(n));
        ASSERT_EQ(back, im.pixels);
        Bytes g = encodeGif(im);
        ASSERT_TRUE(decodeGif(g, 1, 8, im, back));
        ASSERT_EQ(back, im.pixels);
    }
}

// Decodes a one-strip TIFF page in pieces of at most piece bytes and expects the page.
void decodeInPieces(const Strips& s, const Image& im, std::int32_t piece) {
    VectorStream in(s.data);
    LzwParams p = tiffParams(im, false);
    LzwCompressor codec(&in, &p);
    ASSERT_EQ(codec.startDecode(), 0);
    Bytes back(im.pixels.size());
    for (std::size_t at = 0; at < back.size();) {
        std::int32_t want = static_cast<std::int32_t>(std::min<std::size_t>(piece, back.size() - at));
        // A failed ASSERT leaves just this helper, so the caller still goes on to the next piece
        // size.
        ASSERT_EQ(codec.decode(back.data() + at, want), want) << "at " << at;
        at += static_cast<std::size_t>(want);
    }
    EXPECT_EQ(back, im.pixels);
}

// Strips larger than the decoder keeps at hand, read in pieces of every kind of size: long
// strings that must all stay reachable (mostly white), and a table cleared every few thousand
// bytes (a photo), whose older bytes the decoder may drop.
TEST(LzwRoundTrip, DecodingInPiecesOfAnySizeGivesTheStrip) {
    const Image pages[] = {makeMostlyWhite(1000, 300), makeImage("photo", 700, 400, 1)};
    for (const Image& im : pages) {
        Strips s = encodeTiff(im, im.height, false);
        // The last size, 1048576, is more than the 280000 bytes of the photo, so that page comes
        // in one call.
        for (std::int32_t piece : {1, 5, 1000, 4097, 70001, 1 << 20}) {
            SCOPED_TRACE(im.name + " in pieces of " + std::to_string(piece));
            decodeInPieces(s, im, piece);
        }
    }
}

// Runs of one repeated byte are filled rather than copied, and runs that follow one another are
// filled at once: runs of every length about where filling starts and far beyond it, next to
// runs of another byte and to mixed bytes, through cleared and full tables, read in pieces
// that end anywhere in them (decoded into the history or straight into the buffer, and the
// table's strings carried from one to the other).
TEST(LzwRoundTrip, RunsOfOneByteInPiecesOfAnySize) {
    // std::mt19937 with a fixed seed gives the same numbers on every platform, so a failing run
    // can be repeated.
    std::mt19937 rng(11);
    Bytes data;
    const std::uint8_t values[] = {0, 255, 3, 4};
    while (data.size() < 900000) {
        const std::uint32_t kind = rng() % 16;
        const std::uint8_t v = values[rng() % 4];
        // Kinds 0 to 7 give lengths of 1 to 40, kinds 8 to 11 give 28 to 35, kinds 12 to 14 up to
        // 5000, and kind 15 up to 90000. When v comes out the same twice running, two runs join
        // into a longer one.
        std::size_t n = kind < 8 ? 1 + rng() % 40 : kind < 12 ? 28 + rng() % 8 : kind < 15 ? 1 + rng() % 5000 : 1 + rng() % 90000;
        // Kind 7 takes its length from the first group but fills it with mixed bytes from 0 to 3,
        // which breaks up the runs.
        if (kind == 7) {
            for (std::size_t i = 0; i < n; ++i) data.push_back(static_cast<std::uint8_t>(rng() % 4));
        } else {
            data.insert(data.end(), n, v);
        }
    }
    // Drops the partial last row, so that the pixels are exactly width * height.
    const int width = 1000, height = static_cast<int>(data.size() / width);
    data.resize(static_cast<std::size_t>(width) * height);
    const Image im{"runs", width, height, 1, 8, false, data};
    Strips s = encodeTiff(im, im.height, false);
    // The sizes stand on both sides of 32 and 65536, so pieces end at shifting points within the
    // runs. The data stay below 990000 bytes, so the last size reads them in one call.
    for (std::int32_t piece : {1, 7, 31, 32, 33, 4095, 65535, 65536, 65537, 200003, 1 << 20}) {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        decodeInPieces(s, im, piece);
    }
    // The GIF dialect, and a small code size (bytes below 4).
    Image small = im;
    // Turns 255 into 3 and 4 into 0, so all values lie below 4, the clear code of code size 2, and
    // more neighbouring runs merge.
    for (auto& b : small.pixels) b &= 3;
    for (const auto& [codeSize, page] : {std::pair<int, const Image*>{8, &im}, {2, &small}}) {
        SCOPED_TRACE(codeSize);
        Bytes g = encodeGif(*page, codeSize);
        Bytes back;
        ASSERT_TRUE(decodeGif(g, 1, codeSize, *page, back));
        ASSERT_EQ(back, page->pixels);
    }
}

TEST(LzwRoundTrip, NullBufferDecodesAndDrops) {
    Image im = makeImage("g", 200, 30, 1);
    Strips s = encodeTiff(im, im.height, true);
    VectorStream in(s.data);
    LzwParams p = tiffParams(im, true);
    LzwCompressor codec(&in, &p);
    ASSERT_EQ(codec.startDecode(), 0);
    // The ten dropped rows must still be decoded in full, because later codes refer to table
    // strings built from them. The next call then has to start at byte 2000.
    ASSERT_EQ(codec.decode(nullptr, 200 * 10), 2000);
    Bytes rest(200 * 20);
    ASSERT_EQ(codec.decode(rest.data(), 4000), 4000);
    EXPECT_TRUE(std::equal(rest.begin(), rest.end(), im.pixels.begin() + 2000));
}

// ---- dialects and their code streams ------------------------------------------------------------

TEST(LzwDialect, StartDecodeTellsTheDialectFromTheClearCode) {
    Image im = makeImage("g", 64, 8, 1);
    Strips tiff = encodeTiff(im, im.height, false);
    ASSERT_EQ(tiff.data[0], 0x80) << "256 in 9 bits, most significant first";
    VectorStream a(tiff.data);
    LzwCompressor ca(&a, nullptr);
    ASSERT_EQ(ca.startDecode(), 0);
    EXPECT_EQ(ca.dialect(), grx::LZW_DIALECT_TIFF);

    // Read from the top, the first 9 bits are 36; read from the bottom they are 18. Neither is the
    // clear code 256, so no dialect fits.
    Bytes junk = {0x12, 0x34, 0x56};
    VectorStream b(junk);
    LzwCompressor cb(&b, nullptr);
    EXPECT_EQ(cb.startDecode(), -1);

    VectorStream empty;
    LzwCompressor cc(&empty, nullptr);
    EXPECT_EQ(cc.startDecode(), -1);
}

// Old-style TIFF LZW: GIF-dialect codes straight in the strip, no sub-blocks.
TEST(LzwDialect, OldStyleTiffDataDecodeWithoutSubBlocks) {
    Image im = makeMostlyWhite(500, 60);
    Bytes gif = encodeGif(im);
    Bytes plain;  // strip the code size byte and the sub-block framing
    // i stands on a length byte; each step jumps over it and its data, until the length 0 that
    // ends them.
    for (std::size_t i = 1; i < gif.size() && gif[i] != 0; i += gif[i] + 1u)
        plain.insert(plain.end(), gif.begin() + i + 1, gif.begin() + i + 1 + gif[i]);
    ASSERT_EQ(plain[0], 0x00);
    ASSERT_EQ(plain[1] & 1, 1) << "256 in the low 9 bits";
    for (bool predictor : {false, true}) {
        SCOPED_TRACE(predictor);
        Bytes data = plain;
        Image expect = im;
        if (predictor) {
            // Difference the rows first so that the predictor has work to undo.
            grx::HorizontalPredictor pr;
            ASSERT_TRUE(pr.setUp(1, 500));
            Image diffed = im;
            pr.apply(im.pixels.data(), diffed.pixels.data(), diffed.pixels.size());
            Bytes g = encodeGif(diffed);
            data.clear();
            for (std::size_t i = 1; i < g.size() && g[i] != 0; i += g[i] + 1u)
                data.insert(data.end(), g.begin() + i + 1, g.begin() + i + 1 + g[i]);
        }
        Bytes back;
        // Both passes expect the same pixels: either im was coded as it is, or its differences
        // were coded and the predictor sums them back.
        ASSERT_TRUE(decodeTiffStrips(data, {0}, im, predictor, im.height, back));
        EXPECT_EQ(back, expect.pixels);
        // The helper hands back bytes only, so a second decoder is started to see which dialect
        // was picked.
        VectorStream in(data);
        LzwParams p = tiffParams(im, predictor);
        LzwCompressor codec(&in, &p);
        ASSERT_EQ(codec.startDecode(), 0);
        EXPECT_EQ(codec.dialect(), grx::LZW_DIALECT_GIF);
    }
}

// The reader widens to 10 bits once it has added code 510 (TIFF) or 511 (GIF).
TEST(LzwDialect, WidthGrowsWhereEachDialectSays) {
    for (bool tiff : {true, false}) {
        SCOPED_TRACE(tiff ? "tiff" : "gif");
        CodePacker pk(tiff, 8);
        pk.put(256);
        Bytes expect;
        // The first literal adds nothing and each later one adds an entry, so 343 literals bring
        // the next code from 258 to 600. The width grows after the 254th literal for TIFF and
        // after the 255th for GIF.
        for (int i = 0; pk.nextCode() < 600; ++i) {
            pk.put(static_cast<std::uint32_t>(i % 256));
            expect.push_back(static_cast<std::uint8_t>(i % 256));
        }
        pk.put(257);
        pk.finish();
        Bytes data = tiff ? pk.out : subBlocks(pk.out);
        bool ok = true;
        Bytes back;
        if (tiff) {
            VectorStream in(data);
            LzwCompressor codec(&in, nullptr);
            ASSERT_EQ(codec.startDecode(), 0);
            // Ten spare bytes make the decoder read on to the end code, so that code too must be
            // read at the new width for the count to come out right.
            back.resize(expect.size() + 10);
            EXPECT_EQ(codec.decode(back.data(), static_cast<std::int32_t>(back.size())), static_cast<std::int32_t>(expect.size()));
            back.resize(expect.size());
        } else {
            back = decodeAllGif(data, 8, expect.size(), 100000, &ok);
        }
        ASSERT_TRUE(ok);
        EXPECT_EQ(back, expect);
    }
}

TEST(LzwDialect, CodeEqualToTheNextFreeCodeRepeatsTheFirstByte) {
    // 'a', then 258 (= "aa", not yet defined when read), then 259 (= "aaa").
    CodePacker pk(true, 8);
    pk.put(256);
    pk.put('a');
    pk.put(258);
    pk.put(259);
    pk.put(257);
    pk.finish();
    VectorStream in(pk.out);
    LzwCompressor codec(&in, nullptr);
    ASSERT_EQ(codec.startDecode(), 0);
    Bytes back(16);
    // The three codes give 1, 2 and 3 bytes. As 16 are asked for, the end code stops the call with
    // a count of 6 rather than an error.
    ASSERT_EQ(codec.decode(back.data(), 16), 6);
    back.resize(6);
    EXPECT_EQ(back, Bytes(6, 'a'));
}

// A GIF writer need not clear a full table: the reader stops adding codes at 4096 and goes on.
// Long after the table fills, its strings still decode: the bytes decoded since may be dropped,
// the strings of the full table may not.
TEST(LzwDialect, GifTableFullWithoutClearCodeKeepsDecoding) {
    CodePacker pk(false, 2);
    pk.put(4);
    Bytes expect;
    // Code size 2 leaves entries 6 to 4095 to fill, 4090 of them. The first literal adds none, so
    // 4091 literals fill the table and the rest of the 6000 meet it full.
    for (int i = 0; i < 6000; ++i) {
        pk.put(static_cast<std::uint32_t>(i % 4));
        expect.push_back(static_cast<std::uint8_t>(i % 4));
    }
    ASSERT_EQ(pk.nextCode(), 4096u);
    // Literals came one after another, so entry e holds ((e - 6) % 4, (e - 5) % 4).
    for (std::uint32_t i = 0; i < 150000; ++i) {
        pk.put(i % 4);
        expect.push_back(static_cast<std::uint8_t>(i % 4));
        if (i % 3 == 0) {
            // i is a multiple of 3 here, so i * 7 moves in steps of 21, which shares no factor
            // with 4090; the 50000 picks therefore reach every entry from 6 to 4095. Entry 6 holds
            // 0, 1 and entry 7 holds 1, 2.
            std::uint32_t e = 6 + (i * 7) % 4090;
            pk.put(e);
            expect.push_back(static_cast<std::uint8_t>((e - 6) % 4));
            expect.push_back(static_cast<std::uint8_t>((e - 5) % 4));
        }
    }
    pk.put(5);
    pk.finish();
    for (std::int32_t piece : {333, 70001}) {
        SCOPED_TRACE(piece);
        bool ok = true;
        Bytes back = decodeAllGif(subBlocks(pk.out), 2, expect.size(), piece, &ok);
        ASSERT_TRUE(ok);
        EXPECT_EQ(back, expect);
    }
}

TEST(LzwDialect, GifDataWithoutLeadingClearCode) {
    // In the first case 'y' adds 258 as "xy", which the next code repeats. The others use a code
    // that has no string yet: a first code above 257 has nothing before it, and after 'a' alone
    // the next free code is 258, well short of 300.
    struct Case {
        const char* name;
        std::vector<std::uint32_t> codes;
        bool ok;
        Bytes expect;
    } cases[] = {
        {"literal first", {'x', 'y', 258, 257}, true, {'x', 'y', 'x', 'y'}},
        {"table code first", {258, 'a', 257}, false, {}},
        {"next free code first", {300, 257}, false, {}},
        {"literal then undefined code", {'a', 300, 257}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CodePacker pk(false, 8);
        for (auto code : c.codes) pk.put(code);
        pk.finish();
        bool ok = true;
        // A failing case asks for 8 bytes, because with 0 the loop in decodeAllGif would not run
        // and ok would stay true.
        Bytes back = decodeAllGif(subBlocks(pk.out), 8, c.expect.empty() ? 8 : c.expect.size(), 100, &ok);
        EXPECT_EQ(ok, c.ok);
        if (c.ok) {
            EXPECT_EQ(back, c.expect);
        }
    }
}

// Sub-blocks may end anywhere: mid-code, right after a clear code, right before the end code.
TEST(LzwDialect, GifSubBlocksMayEndAnywhere) {
    CodePacker pk(false, 8);
    // Eight 9-bit codes end on a byte boundary: the first sub-block can end right after the clear.
    for (std::uint32_t c : std::vector<std::uint32_t>{256, 'a', 'b', 'c', 'd', 'e', 'f', 256, 'g', 'h', 258, 257}) pk.put(c);
    pk.finish();
    Bytes expect = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'g', 'h'};
    // Twelve 9-bit codes make 108 bits, or 14 bytes, so first runs from 1 to 13; at 9 the block
    // ends right after the second clear code. The 1-byte block that follows is too short to hold a
    // whole code.
    for (std::size_t first = 1; first < pk.out.size(); ++first) {
        SCOPED_TRACE(first);
        // A chunk of 1 also stops the decoder between the two bytes of the last string, "gh".
        for (std::int32_t chunk : {1, 3, 100}) {
            bool ok = true;
            Bytes back = decodeAllGif(subBlocks(pk.out, {first, 1, 2}), 8, expect.size(), chunk, &ok);
            ASSERT_TRUE(ok);
            ASSERT_EQ(back, expect);
        }
    }
}

TEST(LzwDialect, GifEncoderFillsSubBlocksOf254) {
    Image im{"noise", 1000, 20, 1, 8, false, randomBytes(20000, 5)};
    Bytes data = encodeGif(im);
    ASSERT_FALSE(data.empty());
    std::size_t i = 1, blocks = 0;
    while (data[i] != 0) {
        std::size_t n = data[i];
        i += n + 1;
        ++blocks;
        // i now stands on the next length. A block must be full only if another follows it; the
        // last one may be shorter.
        if (data[i] != 0) {
            ASSERT_EQ(n, 254u) << "block " << blocks;
        }
    }
    EXPECT_EQ(i + 1, data.size()) << "the terminator ends the data";
    EXPECT_GT(blocks, 50u);
}

// ---- damaged data and failures -------------------------------------------------------------------

TEST(LzwFailures, DamagedCodeStreams) {
    // After 'a' and 'b' the next free code is 259, so 400 has no meaning, and right after a clear
    // the table holds no strings for 259. Without an end code, three codes fill 27 bits and the 5
    // padding bits are too few for a fourth.
    struct Case {
        const char* name;
        std::vector<std::uint32_t> codes;
    } cases[] = {
        {"code beyond the next free one", {256, 'a', 'b', 400}},
        {"clear then table code", {256, 'a', 256, 259}},
        {"missing end code", {256, 'a', 'b'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CodePacker pk(true, 8);
        for (auto code : c.codes) pk.put(code);
        pk.finish();
        VectorStream in(pk.out);
        LzwCompressor codec(&in, nullptr);
        ASSERT_EQ(codec.startDecode(), 0);
        Bytes back(64);
        // The answer is -1 even though good literals came before the damage; a short count is what
        // an end code gives.
        EXPECT_EQ(codec.decode(back.data(), 64), -1);
    }
}

TEST(LzwFailures, EndCodeStopsDecodingForGood) {
    CodePacker pk(true, 8);
    // The codes after 257 would raise the count above 2 if the decoder read on past the end code.
    for (std::uint32_t c : std::vector<std::uint32_t>{256, 'a', 'b', 257, 'c', 'd'}) pk.put(c);
    pk.finish();
    VectorStream in(pk.out);
    LzwCompressor codec(&in, nullptr);
    ASSERT_EQ(codec.startDecode(), 0);
    Bytes back(8);
    EXPECT_EQ(codec.decode(back.data(), 8), 2);
    EXPECT_TRUE(codec.failed());
    EXPECT_EQ(codec.decode(back.data(), 8), 0);
}

TEST(LzwFailures, BlockTerminatorEndsTheGifData) {
    Bytes data = {0};
    VectorStream in(data);
    LzwCompressor codec(&in, nullptr);
    // decodeAllGif relies on this failure to leave its loop when the data run out early.
    EXPECT_EQ(codec.startDecodeEx(0), -1);
}

TEST(LzwFailures, UnusableParameters) {
    for (std::uint16_t size : {0, 9, 12, 200}) {
        SCOPED_TRACE(size);
        // These bytes begin with a TIFF clear code, so the refusal comes from the code size and
        // not from the data.
        Bytes data = {0x80, 0x00, 0x00};
        VectorStream in(data), out;
        LzwParams p{size, 8, 0, 0, 0, 0};
        LzwCompressor dec(&in, &p), enc(&out, &p), gif(&out, &p);
        EXPECT_EQ(dec.startDecode(), -1);
        EXPECT_EQ(enc.startEncode(), -1);
        EXPECT_EQ(gif.startEncodeEx(254), -1);
    }
    VectorStream out;
    LzwParams sixteen{8, 16, 0, 1, 100, 0};
    LzwCompressor wide(&out, &sixteen);
    EXPECT_EQ(wide.startEncode(), -1) << "no differencing of 16-bit samples";
    LzwCompressor gif(&out, nullptr);
    EXPECT_EQ(gif.startEncodeEx(256), -1) << "a sub-block holds at most 255 bytes";
}

TEST(LzwFailures, BytesNotBelowTheClearCodeAreRefused) {
    VectorStream out;
    LzwParams p{2, 2, 0, 0, 0, 0};
    LzwCompressor codec(&out, &p);
    ASSERT_EQ(codec.startEncodeEx(254), 0);
    // Code size 2 makes 4 the clear code: 0 to 3 are fine, but a 4 written as a literal would be
    // read back as a clear. One such byte fails the whole call.
    Bytes row = {0, 1, 2, 3, 4};
    EXPECT_EQ(codec.encode(row.data(), 5), -1);
}

TEST(LzwFailures, OutOfMemoryAtEachAllocation) {
    Image im = makeImage("g", 64, 4, 1);
    Strips s = encodeTiff(im, im.height, true);
    for (long n = 1; n <= 4; ++n) {
        SCOPED_TRACE(n);
        {
            VectorStream in(s.data);
            LzwParams p = tiffParams(im, true);
            LzwCompressor codec(&in, &p);
            // The codec is built before the failure is set, so n counts the allocations of the
            // start call. It is turned off again before the check, so that it cannot hit later
            // code.
            plat::failAllocation(n);
            grx::Status st = codec.startDecode();
            plat::failAllocation(0);
            EXPECT_EQ(st, -1);
        }
        {
            VectorStream out;
            LzwParams p = tiffParams(im, true);
            LzwCompressor codec(&out, &p);
            plat::failAllocation(n);
            grx::Status st = codec.startEncode();
            plat::failAllocation(0);
            EXPECT_EQ(st, -1);
        }
        {
            VectorStream in(Bytes{3, 0, 1, 2, 0});
            LzwCompressor codec(&in, nullptr);
            plat::failAllocation(n);
            grx::Status st = codec.startDecodeEx(0);
            plat::failAllocation(0);
            // Without parameters only the first three allocations are expected to matter; for n =
            // 4 the result is left open.
            if (n <= 3) {
                EXPECT_EQ(st, -1);
            }
        }
    }
}

TEST(LzwFailures, ShortWritesAreReported) {
    Image im{"noise", 4000, 20, 1, 8, false, randomBytes(80000, 2)};
    for (std::size_t limit : {0, 100, 20000}) {
        SCOPED_TRACE(limit);
        VectorStream out;
        out.failWritesAfter = limit;
        LzwCompressor codec(&out, nullptr);
        // Starting succeeds even with a limit of 0. The failed write may show in encode or, for
        // bytes still held back, only in endEncode, so either one counts.
        ASSERT_EQ(codec.startEncode(), 0);
        bool failed = false;
        for (int y = 0; y < im.height && !failed; ++y)
            failed = codec.encode(im.pixels.data() + y * 4000, 4000) != 4000;
        if (!failed) failed = codec.endEncode() != 0;
        EXPECT_TRUE(failed);
    }
}

TEST(LzwCounts, ByteCountsFollowEncodeAndDecode) {
    Image im = makeImage("g", 100, 10, 1);
    VectorStream out;
    LzwCompressor codec(&out, nullptr);
    ASSERT_EQ(codec.startEncode(), 0);
    for (int y = 0; y < 10; ++y) ASSERT_EQ(codec.encode(im.pixels.data() + y * 100, 100), 100);
    ASSERT_EQ(codec.endEncode(), 0);
    // The counts are read after endEncode, which writes the last codes; before it, coded could
    // fall short of the stream.
    std::int32_t coded = 0, raw = 0;
    codec.getByteCounts(&coded, &raw);
    EXPECT_EQ(raw, 1000);
    EXPECT_EQ(static_cast<std::size_t>(coded), out.contents().size());

    VectorStream in(out.contents());
    LzwCompressor dec(&in, nullptr);
    ASSERT_EQ(dec.startDecode(), 0);
    Bytes back(1000);
    ASSERT_EQ(dec.decode(back.data(), 600), 600);
    ASSERT_EQ(dec.decode(back.data() + 600, 400), 400);
    // The count runs on over both calls, 600 + 400.
    EXPECT_EQ(dec.decodedBytes(), 1000);
}

TEST(LzwCounts, SkipRowsMovesOverWholeRows) {
    Image im = makeImage("g", 100, 10, 1);
    Strips s = encodeTiff(im, im.height, false);
    VectorStream in(s.data);
    LzwCompressor codec(&in, nullptr);
    ASSERT_EQ(codec.startDecode(), 0);
    // The table is built from the codes read so far, so LZW cannot jump ahead: the 400 bytes have
    // to be decoded to reach the fifth row.
    codec.skipRows(4, 100);
    Bytes row(100);
    ASSERT_EQ(codec.decode(row.data(), 100), 100);
    EXPECT_TRUE(std::equal(row.begin(), row.end(), im.pixels.begin() + 400));
}

}  // namespace
