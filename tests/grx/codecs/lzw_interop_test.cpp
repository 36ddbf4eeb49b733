// The LZW codec against the public tools: libtiff's tiffcp, netpbm's pamtogif and giftopnm, and
// giflib's gif2rgb. We read bit-exact what they write, and they read what we write.
#include <gtest/gtest.h>

#include <string>

#include "tests/grx/codecs/lzw_support.h"
#include "tests/support/process.h"

namespace {

using namespace lzwtest;
using testsupport::TempDir;

// Converts char to uint8_t byte by byte, so values above 127 come out as 128 to 255 and compare
// equal to the codec's output.
Bytes load(const std::string& path) {
    std::string s = testsupport::readFile(path);
    return Bytes(s.begin(), s.end());
}
// Returns void because a failing ASSERT_ macro leaves the function with a plain return. That ends
// only this helper: the calling test carries on after the failure is recorded.
void save(const std::string& path, const Bytes& b) {
    ASSERT_TRUE(testsupport::writeFile(path, std::string(b.begin(), b.end())));
}
// Sets *out only when the tool exits with 0. After a failure the caller's string keeps its earlier
// content, and the tool's error text goes into the test message.
void runTool(const std::vector<std::string>& argv, std::string* out = nullptr) {
    testsupport::RunResult r = testsupport::run(argv);
    ASSERT_EQ(r.exitCode, 0) << argv[0] << ": " << r.err;
    if (out) *out = r.out;
}

// ---- TIFF -------------------------------------------------------------------------------------

struct TiffCase {
    const char* name;
    Image image;
    bool predictor;
};

// Sizes are mostly odd on purpose of coverage: the nybble rows hold 301 * 4 = 1204 bits and so
// take 151 bytes, the bitonal rows 1001 bits and so 126 bytes, both with padding bits at the end.
// The predictor is set only on cases with 8-bit samples.
std::vector<TiffCase> tiffCases() {
    return {
        {"grey", makeImage("grey", 311, 203, 1), false},
        {"grey_predictor", makeImage("grey", 311, 203, 1), true},
        {"rgb", makeImage("rgb", 157, 101, 3), false},
        {"rgb_predictor", makeImage("rgb", 157, 101, 3), true},
        {"grey_alpha_predictor", makeImage("ga", 120, 64, 2), true},
        {"rgba_predictor", makeImage("rgba", 97, 64, 4), true},
        {"palette", makeImage("pal", 200, 150, 1, 8, true), false},
        {"palette_predictor", makeImage("pal", 200, 150, 1, 8, true), true},
        {"nybble", makeImage("n4", 301, 90, 1, 4), false},
        {"bitonal", makeImage("bw", 1001, 120, 1, 1), false},
        {"mostly_white", makeMostlyWhite(), false},
        {"mostly_white_predictor", makeMostlyWhite(), true},
    };
}

// Joins the strips in directory order, whatever their place in the file. It indexes counts by the
// position in offsets, so both need the same length, which parseTiff() checks before it sets ok.
Bytes concatStrips(const Bytes& file, const TiffInfo& t) {
    Bytes out;
    for (std::size_t i = 0; i < t.offsets.size(); ++i)
        out.insert(out.end(), file.begin() + t.offsets[i], file.begin() + t.offsets[i] + t.counts[i]);
    return out;
}

// The image goes out as one uncompressed strip, tiffcp compresses it, and our decoder must get the
// source pixels back. The header fields are checked first, so that a file tiffcp wrote in another
// form than asked for is not taken for a codec error.
TEST(LzwInterop, WeDecodeWhatTiffcpWrites) {
    REQUIRE_TOOL("tiffcp");
    TempDir dir;
    for (const TiffCase& c : tiffCases()) {
        const Image& im = c.image;
        save(dir.file("raw.tif"), buildTiff(im, rawStrips(im, im.height), 1, false));
        // The full height gives a single strip, 16 gives several with a short one at the end: 203
        // rows make twelve strips of 16 and a last one of 11.
        for (int rows : {im.height, 16}) {
            SCOPED_TRACE(::testing::Message() << c.name << ", " << rows << " rows per strip");
            std::string mode = c.predictor ? "lzw:2" : "lzw";
            runTool({"tiffcp", "-c", mode, "-r", std::to_string(rows), dir.file("raw.tif"), dir.file("lzw.tif")});
            Bytes file = load(dir.file("lzw.tif"));
            TiffInfo t = parseTiff(file);
            ASSERT_TRUE(t.ok);
            ASSERT_EQ(t.compression, 5);
            // tiffcp may leave the predictor tag out when none is used; parseTiff() then reports
            // its default of 1.
            ASSERT_EQ(t.predictor, c.predictor ? 2 : 1);
            ASSERT_EQ(t.rowsPerStrip, rows);
            Bytes back;
            ASSERT_TRUE(decodeTiffStrips(file, t.offsets, im, c.predictor, rows, back));
            EXPECT_TRUE(back == im.pixels);
            // Decoding in chunks needs the rows in one unbroken strip, so it runs only for the
            // single-strip file. No case has a height divisible by 13, so the last chunk is a
            // short one: 203 rows are fifteen chunks of 13 and one of 8.
            if (t.offsets.size() == 1) {
                ASSERT_TRUE(decodeTiffChunks(file, t.offsets[0], im, c.predictor, 13, back));
                EXPECT_TRUE(back == im.pixels);
            }
        }
    }
}

// The reverse direction: our strips are wrapped in a TIFF, tiffcp rewrites them uncompressed, and
// the result is compared with the source. Joining the strips makes the comparison independent of
// how tiffcp divides the rows in its output.
TEST(LzwInterop, TiffcpDecodesWhatWeWrite) {
    REQUIRE_TOOL("tiffcp");
    TempDir dir;
    for (const TiffCase& c : tiffCases()) {
        const Image& im = c.image;
        for (int rows : {im.height, 16}) {
            SCOPED_TRACE(::testing::Message() << c.name << ", " << rows << " rows per strip");
            Strips s = encodeTiff(im, rows, c.predictor);
            // encodeTiff() reports failure by returning an empty Strips, and buildTiff() needs at
            // least one strip to make a file that can be read.
            ASSERT_FALSE(s.offsets.empty());
            save(dir.file("ours.tif"), buildTiff(im, s, 5, c.predictor));
            runTool({"tiffcp", "-c", "none", dir.file("ours.tif"), dir.file("plain.tif")});
            Bytes file = load(dir.file("plain.tif"));
            TiffInfo t = parseTiff(file);
            ASSERT_TRUE(t.ok);
            ASSERT_EQ(t.compression, 1);
            EXPECT_TRUE(concatStrips(file, t) == im.pixels);
        }
    }
}

// Strips that end at every code count around the points where the width grows: the end code
// must come at the width the reader has reached after the last code.
TEST(LzwInterop, EndCodesAtEveryWidthChangeReadByLibtiff) {
    // One row per strip gives 300 separate endings. Random bytes seldom repeat a pair, so the code
    // count rises by about one from row to row. Table entries start at 258, so roughly 254 codes
    // bring the table to 512, where 9 bits no longer suffice; the three groups of rows lie around
    // the steps to 10, 11 and 12 bits.
    REQUIRE_TOOL("tiffcp");
    TempDir dir;
    const int width = 2100;
    Image im{"endings", width, 300, 1, 8, false, {}};
    for (int s = 0; s < im.height; ++s) {
        // Row 0 starts with 180 random bytes, row 99 with 279, row 100 with 690 and row 299 with
        // 1799.
        int random = (s < 100 ? 180 : s < 200 ? 690 : 1700) + s % 100;  // the zero tail adds ~60 codes
        // The seed changes with the row, so the strips differ in content as well as in the length
        // of their random part.
        Bytes row = randomBytes(static_cast<std::size_t>(random), static_cast<unsigned>(s) + 11);
        row.resize(width, 0);
        im.pixels.insert(im.pixels.end(), row.begin(), row.end());
    }
    Strips ours = encodeTiff(im, 1, false);
    ASSERT_FALSE(ours.offsets.empty());
    Bytes back;
    // The offsets count from the start of ours.data, so the bare strips can be decoded without a
    // container around them. This shows that our own reader accepts the endings before libtiff is
    // asked.
    ASSERT_TRUE(decodeTiffStrips(ours.data, ours.offsets, im, false, 1, back));
    EXPECT_TRUE(back == im.pixels);
    save(dir.file("ours.tif"), buildTiff(im, ours, 5, false));
    // Calls run() directly because runTool() does not hand back the error output. tiffcp can exit
    // with 0 and still print a warning, and here a warning counts as a failure.
    testsupport::RunResult r = testsupport::run({"tiffcp", "-c", "none", dir.file("ours.tif"), dir.file("plain.tif")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "") << "libtiff finds every strip well terminated";
    Bytes file = load(dir.file("plain.tif"));
    EXPECT_TRUE(concatStrips(file, parseTiff(file)) == im.pixels);
}

// ---- GIF --------------------------------------------------------------------------------------

// An image of palette indices and the 256-entry table they index, as RGB bytes.
struct GifCase {
    const char* name;
    Image image;
    std::vector<std::uint8_t> table;
};

// The coloured table has 256 distinct entries, since 255 - i differs for each i, so a wrong index
// shows up as a wrong colour. Entry 100 is (700 & 255, 1305 & 255, 155) = (188, 25, 155).
std::vector<std::uint8_t> colourTable(bool grey) {
    std::vector<std::uint8_t> t(768);
    for (int i = 0; i < 256; ++i) {
        t[i * 3] = static_cast<std::uint8_t>(grey ? i : (i * 7) & 0xFF);
        t[i * 3 + 1] = static_cast<std::uint8_t>(grey ? i : (i * 13 + 5) & 0xFF);
        t[i * 3 + 2] = static_cast<std::uint8_t>(grey ? i : 255 - i);
    }
    return t;
}

std::vector<GifCase> gifCases() {
    Image noise{"noise", 640, 100, 1, 8, false, randomBytes(64000, 4)};
    return {
        {"palette", makeImage("pal", 200, 150, 1, 8, true), colourTable(false)},
        {"noise", noise, colourTable(false)},
        {"mostly_white", makeMostlyWhite(), colourTable(true)},
    };
}

// Index i selects the table bytes i * 3 to i * 3 + 2. There is no range check, so the table must
// cover the largest index used. Comparing colours instead of indices lets a tool order its palette
// as it likes.
Bytes toRgb(const Bytes& indices, const std::vector<std::uint8_t>& table) {
    Bytes rgb;
    rgb.reserve(indices.size() * 3);
    for (std::uint8_t i : indices) rgb.insert(rgb.end(), table.begin() + i * 3, table.begin() + i * 3 + 3);
    return rgb;
}

// The maximum value of 255 in the header means one byte per sample, so rgb must hold width *
// height * 3 bytes.
Bytes ppm(const Image& im, const Bytes& rgb) {
    std::string h = "P6\n" + std::to_string(im.width) + " " + std::to_string(im.height) + "\n255\n";
    Bytes f(h.begin(), h.end());
    f.insert(f.end(), rgb.begin(), rgb.end());
    return f;
}

// The pixels of a binary PPM or PGM, as RGB.
Bytes pnmPixels(const std::string& f) {
    std::size_t at = 0;
    std::string fields[4];
    // Collects the four header fields in order: format, width, height and maximum value, with any
    // run of white space between them.
    for (auto& s : fields) {
        while (at < f.size() && isspace(static_cast<unsigned char>(f[at]))) ++at;
        while (at < f.size() && !isspace(static_cast<unsigned char>(f[at]))) s += f[at++];
    }
    // Just one white space byte separates the header from the pixels. Skipping more would swallow
    // pixels whose value happens to be that of a space or newline, such as 10 or 32.
    ++at;
    Bytes px(f.begin() + static_cast<std::ptrdiff_t>(std::min(at, f.size())), f.end());
    if (fields[0] == "P6") return px;
    Bytes rgb;
    // A PGM has one byte per pixel, repeated here for red, green and blue so that grey output can
    // be compared with an RGB image.
    for (std::uint8_t v : px) rgb.insert(rgb.end(), {v, v, v});
    return rgb;
}

TEST(LzwInterop, WeDecodeWhatPamtogifWrites) {
    REQUIRE_TOOL("pamtogif");
    TempDir dir;
    for (const GifCase& c : gifCases()) {
        Bytes rgb = toRgb(c.image.pixels, c.table);
        save(dir.file("in.ppm"), ppm(c.image, rgb));
        // With -noclear the encoder does not reset its table when it is full, so our decoder has
        // to go on reading codes against a full table of 4096 entries.
        for (bool noclear : {false, true}) {
            SCOPED_TRACE(::testing::Message() << c.name << (noclear ? ", -noclear" : ""));
            std::vector<std::string> argv = {"pamtogif"};
            if (noclear) argv.push_back("-noclear");
            argv.push_back(dir.file("in.ppm"));
            std::string out;
            runTool(argv, &out);
            Bytes file(out.begin(), out.end());
            GifInfo g = parseGif(file);
            ASSERT_TRUE(g.ok);
            Bytes indices;
            // The case's image gives only the width and height here. The indices refer to the
            // palette pamtogif chose, hence the conversion with g.table on the next line.
            ASSERT_TRUE(decodeGif(file, g.dataOffset, g.codeSize, c.image, indices));
            EXPECT_TRUE(toRgb(indices, g.table) == rgb);
        }
    }
}

// gif2rgb may reduce the colours when it builds the GIF, so the source pixels are no fixed
// reference. Our decoding is compared with gif2rgb's own reading of the same file.
TEST(LzwInterop, WeDecodeWhatGiflibWrites) {
    REQUIRE_TOOL("gif2rgb");
    TempDir dir;
    for (const GifCase& c : gifCases()) {
        SCOPED_TRACE(c.name);
        save(dir.file("in.rgb"), toRgb(c.image.pixels, c.table));
        std::string gif, rgb;
        // The input is bare RGB without a header, so the size has to be given with -s; -1 says
        // that the three channels are interleaved in one file.
        runTool({"gif2rgb", "-1", "-s", std::to_string(c.image.width), std::to_string(c.image.height), dir.file("in.rgb")}, &gif);
        save(dir.file("giflib.gif"), Bytes(gif.begin(), gif.end()));
        runTool({"gif2rgb", dir.file("giflib.gif")}, &rgb);
        Bytes file(gif.begin(), gif.end());
        GifInfo g = parseGif(file);
        ASSERT_TRUE(g.ok);
        Bytes indices;
        ASSERT_TRUE(decodeGif(file, g.dataOffset, g.codeSize, c.image, indices));
        EXPECT_TRUE(toRgb(indices, g.table) == Bytes(rgb.begin(), rgb.end()));
    }
}

// With a code size of 1 the first free code already needs the next width: readers widen right
// after the first code that follows a clear code.
TEST(LzwInterop, GiflibAgreesOnTheSmallestCodeSizes) {
    REQUIRE_TOOL("gif2rgb");
    TempDir dir;
    for (int codeSize : {1, 2}) {
        SCOPED_TRACE(codeSize);
        // Pixels must stay below 1 << codeSize, because that value is the clear code. Code size 1
        // allows 0 and 1, code size 2 allows 0 to 3.
        Image im{"small", 320, 60, 1, 8, false, randomBytes(320 * 60, 11, 1 << codeSize)};
        for (std::size_t i = 0; i < 3000; ++i) im.pixels[i] = 1;  // long strings too
        Bytes data = encodeGif(im, codeSize);
        ASSERT_FALSE(data.empty());
        save(dir.file("small.gif"), buildGif(im, colourTable(false), data));
        std::string out;
        runTool({"gif2rgb", dir.file("small.gif")}, &out);
        EXPECT_TRUE(Bytes(out.begin(), out.end()) == toRgb(im.pixels, colourTable(false))) << "gif2rgb";
        Bytes back;
        // data starts with the code size byte, so the first sub-block's length byte is at offset
        // 1.
        ASSERT_TRUE(decodeGif(data, 1, codeSize, im, back));
        EXPECT_EQ(back, im.pixels);
    }
}

TEST(LzwInterop, GiftopnmAndGiflibDecodeWhatWeWrite) {
    REQUIRE_TOOL("giftopnm");
    REQUIRE_TOOL("gif2rgb");
    TempDir dir;
    for (const GifCase& c : gifCases()) {
        SCOPED_TRACE(c.name);
        Bytes data = encodeGif(c.image);
        ASSERT_FALSE(data.empty());
        save(dir.file("ours.gif"), buildGif(c.image, c.table, data));
        Bytes rgb = toRgb(c.image.pixels, c.table);
        std::string out;
        runTool({"giftopnm", dir.file("ours.gif")}, &out);
        // pnmPixels() takes both forms of output, since giftopnm can write a PGM for an image
        // whose colours are all grey.
        EXPECT_TRUE(pnmPixels(out) == rgb) << "giftopnm";
        runTool({"gif2rgb", dir.file("ours.gif")}, &out);
        EXPECT_TRUE(Bytes(out.begin(), out.end()) == rgb) << "gif2rgb";
    }
}

// Every possible length of the last sub-block, so that its length byte is set right each time.
TEST(LzwInterop, LastSubBlockOfEveryLength) {
    REQUIRE_TOOL("giftopnm");
    TempDir dir;
    std::vector<std::uint8_t> table = colourTable(false);
    int seen = 0;
    std::vector<bool> lengths(256);
    // Tries widths in steps of 7 until 40 different lengths have been tested or the widths run
    // out. The seed changes with n too, which spreads the coded sizes.
    for (int n = 300; n < 1200 && seen < 40; n += 7) {
        Image im{"tail", n, 1, 1, 8, false, randomBytes(static_cast<std::size_t>(n), static_cast<unsigned>(n))};
        Bytes data = encodeGif(im);
        // The last sub-block's length sits right after the last full block.
        std::size_t i = 1, last = 0;
        // Starts after the code size byte and hops from length byte to length byte. The terminator
        // that encodeGif() appends stops the walk, and last then holds the length before it.
        while (data[i] != 0) { last = data[i]; i += data[i] + 1u; }
        // A length that has been tested is skipped before giftopnm is started, so each run of the
        // tool covers a new one.
        if (lengths[last]) continue;
        lengths[last] = true;
        ++seen;
        SCOPED_TRACE(::testing::Message() << n << " bytes, last sub-block " << last);
        save(dir.file("t.gif"), buildGif(im, table, data));
        std::string out;
        runTool({"giftopnm", dir.file("t.gif")}, &out);
        ASSERT_TRUE(pnmPixels(out) == toRgb(im.pixels, table));
    }
    // Keeps the test from passing on only a handful of lengths if the coded sizes should come to
    // cluster.
    EXPECT_GE(seen, 20);
}

}  // namespace
