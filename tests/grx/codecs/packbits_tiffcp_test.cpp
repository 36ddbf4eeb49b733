// PackBits against libtiff: strips that tiffcp writes decode to the pixels it was given, and
// strips we write are decoded by tiffcp to the pixels we coded.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "source/grx/codecs/packbits.h"
#include "tests/grx/codecs/codec_streams.h"
#include "tests/support/process.h"

namespace {

using codectest::Bytes;
using testsupport::TempDir;

// 120 rows in strips of 16 make eight strips, the last with only 8 rows. A row of 333 bytes cannot
// fit in one PackBits packet, which ends at 128 bytes.
constexpr std::uint32_t kWidth = 333, kHeight = 120, kRowsPerStrip = 16;

// Only what these tests need of a TIFF file: the first directory's strips of an 8-bit grey image.
struct Strips {
    // A compression of 1 means none, which is also what TIFF assumes when the tag is absent.
    std::uint32_t width = 0, height = 0, compression = 1, rowsPerStrip = 0;
    std::vector<std::uint32_t> offsets, counts;
};

// Reads past the end of the file give 0 instead of failing, so a damaged file shows up in the
// later checks on the fields. The loop takes the most significant byte first: for little-endian 4D
// 01 it reads index 1, then index 0, and gives 0x014D, or 333.
std::uint32_t get(const std::string& f, std::size_t at, int size, bool big) {
    if (at + static_cast<std::size_t>(size) > f.size()) return 0;
    std::uint32_t v = 0;
    for (int i = 0; i < size; ++i) {
        auto byte = static_cast<std::uint8_t>(f[at + static_cast<std::size_t>(big ? i : size - 1 - i)]);
        v = (v << 8) | byte;
    }
    return v;
}

// The header holds the byte order in its first two bytes and the directory's position at byte 4.
// The directory is a 2-byte entry count followed by 12-byte entries: tag, type, count, and a value
// or its position.
Strips readStrips(const std::string& f) {
    Strips s;
    bool big = f.compare(0, 2, "MM") == 0;
    std::uint32_t ifd = get(f, 4, 4, big);
    std::uint32_t n = get(f, ifd, 2, big);
    for (std::uint32_t i = 0; i < n; ++i) {
        std::size_t e = ifd + 2 + i * 12;
        std::uint32_t tag = get(f, e, 2, big), type = get(f, e + 2, 2, big), count = get(f, e + 4, 4, big);
        // Type 3 is a 2-byte number. Everything else is read as 4 bytes, which suits the tags kept
        // below, as TIFF stores them as 2-byte or 4-byte numbers.
        int size = type == 3 ? 2 : 4;
        // Values that fit in four bytes stand in the entry itself; otherwise the entry holds their
        // file position. Eight 4-byte strip offsets take 32 bytes and are looked up, while a
        // single one is read in place.
        std::size_t at = count * static_cast<std::uint32_t>(size) <= 4 ? e + 8 : get(f, e + 8, 4, big);
        std::vector<std::uint32_t> values;
        for (std::uint32_t k = 0; k < count; ++k) values.push_back(get(f, at + k * static_cast<std::size_t>(size), size, big));
        // An entry with count 0 has no first value to index below.
        if (values.empty()) continue;
        if (tag == 256) s.width = values[0];
        if (tag == 257) s.height = values[0];
        if (tag == 259) s.compression = values[0];
        if (tag == 278) s.rowsPerStrip = values[0];
        if (tag == 273) s.offsets = values;
        if (tag == 279) s.counts = values;
    }
    return s;
}

// An 8-bit grey TIFF whose strips are the given coded bytes.
std::string writeTiff(const std::vector<Bytes>& strips, std::uint16_t compression, std::uint32_t rowsPerStrip) {
    // The length is given because the literal contains zero bytes, at which a plain string
    // constructor would stop. The last four bytes hold the place of the directory's position,
    // filled in once the strips and arrays are written.
    std::string f("II*\0\0\0\0\0", 8);
    std::vector<std::uint32_t> offsets, counts;
    for (const Bytes& s : strips) {
        offsets.push_back(static_cast<std::uint32_t>(f.size()));
        counts.push_back(static_cast<std::uint32_t>(s.size()));
        f.append(s.begin(), s.end());
    }
    // Writes the low byte first, to match the "II" header: 333 in two bytes becomes 4D 01.
    auto put = [&f](std::uint32_t v, int size) {
        for (int i = 0; i < size; ++i) f.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    // The offsets come first and take 4 bytes per strip, so the counts start at arrays + 4 * n,
    // which the entry for tag 279 relies on.
    auto arrays = static_cast<std::uint32_t>(f.size());
    for (auto v : offsets) put(v, 4);
    for (auto v : counts) put(v, 4);
    // TIFF wants a directory to begin at an even position, and coded strips can have any length.
    if (f.size() % 2) f.push_back(0);
    auto ifd = static_cast<std::uint32_t>(f.size());
    std::memcpy(&f[4], &ifd, 4);  // the test host is little-endian, as "II" says
    auto n = static_cast<std::uint32_t>(strips.size());
    // Entries must stay in ascending tag order, as TIFF requires. With one strip its offset and
    // count fit in the value field and must stand there directly; a reader would not follow a
    // position for them.
    struct Entry {
        std::uint16_t tag, type;
        std::uint32_t count, value;
    } entries[] = {{256, 4, 1, kWidth},       {257, 4, 1, kHeight}, {258, 3, 1, 8},
                   {259, 3, 1, compression},  {262, 3, 1, 1},       {273, 4, n, n == 1 ? offsets[0] : arrays},
                   {277, 3, 1, 1},            {278, 4, 1, rowsPerStrip}, {279, 4, n, n == 1 ? counts[0] : arrays + 4 * n}};
    put(sizeof entries / sizeof entries[0], 2);
    for (const Entry& e : entries) {
        put(e.tag, 2);
        put(e.type, 2);
        put(e.count, 4);
        // A 2-byte value can go out as four bytes because the low half comes first, which is where
        // a little-endian reader looks for it.
        put(e.value, 4);
    }
    // A zero position for the next directory ends the chain.
    put(0, 4);
    return f;
}

// The pixel bytes of every strip, decoded with our codec one row per call, as the TIFF reader does.
Bytes decodeStrips(const std::string& f, const Strips& s) {
    Bytes all(f.begin(), f.end()), pixels;
    for (std::size_t i = 0; i < s.offsets.size(); ++i) {
        Bytes coded(all.begin() + s.offsets[i], all.begin() + s.offsets[i] + s.counts[i]);
        codectest::InputStream in(coded);
        // A new codec for each strip keeps an unfinished run from leaking into the next one, since
        // strips are coded independently.
        grx::PackBitsCompressor c(&in);
        // The last strip may hold fewer rows: for strip 7 this is min(16, 120 - 112), or 8.
        std::uint32_t rows = std::min(s.rowsPerStrip, s.height - static_cast<std::uint32_t>(i) * s.rowsPerStrip);
        Bytes row(s.width);
        for (std::uint32_t r = 0; r < rows; ++r) {
            EXPECT_EQ(c.decode(row.data(), static_cast<std::int32_t>(s.width)), static_cast<std::int32_t>(s.width))
                << "strip " << i << " row " << r;
            pixels.insert(pixels.end(), row.begin(), row.end());
        }
    }
    return pixels;
}

Bytes pixelsOf(std::uint32_t seed) { return codectest::randomRows(seed, kWidth * kHeight); }

TEST(PackBitsAgainstLibtiff, StripsWrittenByTiffcpDecodeToTheSameBytes) {
    REQUIRE_TOOL("tiffcp");
    TempDir dir;
    Bytes pixels = pixelsOf(11);
    // The source image is one uncompressed strip, so its strip offset and count are stored inside
    // their entries; tiffcp then cuts it into strips of 16 rows.
    ASSERT_TRUE(testsupport::writeFile(dir.file("raw.tif"), writeTiff({pixels}, 1, kHeight)));
    auto r = testsupport::run({"tiffcp", "-c", "packbits", "-r", std::to_string(kRowsPerStrip), dir.file("raw.tif"),
                               dir.file("pb.tif")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::string f = testsupport::readFile(dir.file("pb.tif"));
    Strips s = readStrips(f);
    // These checks come before decoding because decodeStrips takes its row size and row counts
    // from the same fields.
    ASSERT_EQ(s.compression, 32773u);
    ASSERT_EQ(s.width, kWidth);
    ASSERT_EQ(s.rowsPerStrip, kRowsPerStrip);
    ASSERT_EQ(s.offsets.size(), (kHeight + kRowsPerStrip - 1) / kRowsPerStrip);
    EXPECT_EQ(decodeStrips(f, s), pixels);
}

TEST(PackBitsAgainstLibtiff, StripsWeWriteAreDecodedByTiffcp) {
    REQUIRE_TOOL("tiffcp");
    TempDir dir;
    Bytes pixels = pixelsOf(12);
    std::vector<Bytes> strips;
    for (std::uint32_t y = 0; y < kHeight; y += kRowsPerStrip) {
        codectest::OutputStream out;
        grx::PackBitsCompressor c(&out);
        c.startEncode();
        // One encode call per row keeps runs from crossing row ends, which TIFF asks of PackBits
        // writers.
        for (std::uint32_t r = y; r < std::min(kHeight, y + kRowsPerStrip); ++r)
            EXPECT_EQ(c.encode(pixels.data() + r * kWidth, kWidth), static_cast<std::int32_t>(kWidth));
        // The bytes are taken without endEncode, so this relies on encode having handed all its
        // output to the stream on return.
        strips.push_back(out.bytes());
    }
    ASSERT_TRUE(testsupport::writeFile(dir.file("pb.tif"), writeTiff(strips, 32773, kRowsPerStrip)));
    // With 120 rows per strip and no compression, the result holds the pixels in one piece that
    // can be compared directly.
    auto r = testsupport::run({"tiffcp", "-c", "none", "-r", std::to_string(kHeight), dir.file("pb.tif"), dir.file("raw.tif")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // libtiff can report a problem on the error stream and still finish with exit code 0.
    EXPECT_EQ(r.err, "") << "libtiff found nothing to warn about";
    std::string f = testsupport::readFile(dir.file("raw.tif"));
    Strips s = readStrips(f);
    ASSERT_EQ(s.compression, 1u);
    ASSERT_EQ(s.offsets.size(), 1u);
    ASSERT_EQ(s.counts[0], kWidth * kHeight);
    EXPECT_EQ(Bytes(f.begin() + s.offsets[0], f.begin() + s.offsets[0] + s.counts[0]), pixels);
}

}  // namespace
