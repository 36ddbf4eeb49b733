// The JFIF accessor and its JPEG glue, judged by libjpeg-turbo's own tools: what we read must be
// exactly what djpeg decodes, what we write must decode exactly as cjpeg's file of the same input.
#include "source/grx/formats/jfif/jfif_accessor.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "source/grx/formats/jfif/jpeg_glue.h"
#include "source/grx/streams/atomicsave.h"
#include "source/grx/streams/imagename.h"
#include "tests/grx/formats/netpbm_image.h"
#include "tests/support/process.h"

namespace {

using netpbmimage::Image;
using testsupport::run;

// Gives each test its own directory and the helpers that move data between the toolkit and the
// command line tools. Files made with put or dir.file stay inside that directory.
class Jfif : public ::testing::Test {
protected:
    void SetUp() override { GrxInit(); }
    // The failing step is static state that outlives the test. Clearing it here keeps a test that
    // stops early at an ASSERT from making later saves fail.
    void TearDown() override { grx::AtomicSave::failStep(grx::AtomicSave::kNone); }

    // Returns the path even when the write failed. The failure is recorded by EXPECT and the
    // caller carries on.
    std::string put(const std::string& name, const std::string& bytes) {
        std::string path = dir.file(name);
        EXPECT_TRUE(testsupport::writeFile(path, bytes));
        return path;
    }
    std::string put(const std::string& name, const Image& im) { return put(name, netpbmimage::encode(im)); }

    // Runs a tool that writes its result to standard output.
    static std::string output(const std::vector<std::string>& argv) {
        // A non-zero exit marks the test as failed and shows the tool's error text, but whatever
        // was printed is still returned, so callers check the decoded result as well.
        testsupport::RunResult r = run(argv);
        EXPECT_EQ(r.exitCode, 0) << argv[0] << ": " << r.err;
        return r.out;
    }

    // With -pnm, djpeg writes P5 for a grey file and P6 for a colour one, so the channel count of
    // the result tells which it was. Output that does not parse comes back with channels 0.
    static Image djpeg(const std::string& path) { return netpbmimage::decode(output({"djpeg", "-pnm", path})); }

    testsupport::TempDir dir;
};

// What one read produced. When opening fails only status is meaningful, and the other members keep
// their empty defaults.
struct Read {
    grx::Status status = -1;
    std::string keyword;
    Image image;
    std::uint16_t xres = 0, yres = 0;  // hundredths of a dot per inch
};

// Opens path by probing and reads its one subimage through the accessor.
Read readThroughToolkit(const std::string& path) {
    Read r;
    FormatInfo found{};
    AccessorHandle a = nullptr;
    r.status = GrxAccessImage(path.c_str(), "r", &found, &a);
    // The name is the caller's to release, and it is released before the status is looked at so
    // that a failed open does not leak it.
    if (found.name) {
        EXPECT_STREQ(found.name, "JFIF");
        GrxDelete(const_cast<char*>(found.name));
    }
    if (r.status != 0) {
        // An open that fails can still hand back an accessor, which has to be closed as well.
        if (a) GrxAccessClose(a);
        return r;
    }
    std::int16_t count = 0, w = 0, h = 0, bpr = 0;
    const char* keyword = nullptr;
    EXPECT_EQ(GrxAccessGetCount(a, &count), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(GrxAccessGetPixelType(a, &keyword), 0);
    EXPECT_EQ(GrxAccessGetSize(a, &w, &h), 0);
    EXPECT_EQ(GrxAccessGetBytesPerRow(a, w, &bpr), 0);
    EXPECT_EQ(GrxAccessGetResolution(a, GRX_UNIT_INCH, &r.xres, &r.yres), 0);
    r.keyword = keyword ? keyword : "";
    // The buffer uses the accessor's own row length times the height. Comparing it with a tightly
    // packed netpbm raster therefore also shows that rows carry no padding: 97 RGB pixels must
    // take 291 bytes.
    r.image = Image{w, h, r.keyword == "RGB" ? 3 : 1, std::vector<std::uint8_t>(static_cast<std::size_t>(bpr) * h)};
    EXPECT_EQ(GrxAccessGetRect(a, GrxRect{0, 0, w, h}, r.image.pixels.data(), bpr, 0, 0), 0);
    GrxAccessClose(a);
    return r;
}

// Writes im as a JFIF file through the accessor, as a program would: insert, put the rows, close.
grx::Status writeThroughToolkit(const std::string& path, const Image& im, const char* mode = "w",
                                std::int16_t quality = 0, std::uint16_t dpi = 0) {
    AccessorHandle a = nullptr;
    // With "w" an existing file is refused, while "w!" replaces it. Callers that write over a file
    // have to pass "w!".
    grx::Status s = GrxAccessFormat("JFIF", path.c_str(), mode, &a);
    if (s != 0) {
        if (a) GrxAccessClose(a);
        return s;
    }
    EXPECT_EQ(GrxAccessInsertSubImage(a, 0, static_cast<std::int16_t>(im.width), static_cast<std::int16_t>(im.height),
                                      im.channels == 3 ? "RGB" : "SINGLE", 8, nullptr),
              0);
    // Zero leaves the tag unset, so the accessor's default quality applies.
    if (quality) {
        EXPECT_EQ(GrxAccessSetTag(a, grx::JPEG_QUALITY_TAG, &quality), 0);
    }
    if (dpi) {
        // Resolutions are in hundredths, so 300 dpi is passed as 30000. The 16-bit value limits
        // dpi to 655 here.
        EXPECT_EQ(GrxAccessSetHResolution(a, static_cast<std::uint16_t>(dpi * 100), GRX_UNIT_INCH), 0);
        EXPECT_EQ(GrxAccessSetVResolution(a, static_cast<std::uint16_t>(dpi * 100), GRX_UNIT_INCH), 0);
    }
    EXPECT_EQ(GrxAccessPutRect(a, GrxRect{0, 0, static_cast<std::int16_t>(im.width), static_cast<std::int16_t>(im.height)},
                               im.pixels.data(), static_cast<std::int16_t>(im.width * im.channels), 0, 0),
              0);
    // The result of closing is the result of the write. Insert and put are expected to succeed, so
    // an I/O error reaches the caller either from the open above or from this close.
    return GrxAccessClose(a);
}

// Each row has a tool make a JPEG, decodes it with djpeg and through the toolkit, and compares the
// pixels exactly. The rows vary coding, sampling quality, restart intervals and density units
// while the source pictures stay the same.
TEST_F(Jfif, ReadsExactlyWhatDjpegDecodes) {
    REQUIRE_TOOL("cjpeg");
    REQUIRE_TOOL("djpeg");
    REQUIRE_TOOL("pnmtojpeg");
    std::string grey = put("grey.pgm", netpbmimage::photo(97, 61, 1));
    std::string colour = put("colour.ppm", netpbmimage::photo(97, 61, 3));
    struct Row {
        const char* what;
        std::vector<std::string> make;  // writes the JPEG to standard output
        const char* keyword;
        // A file that gives only an aspect ratio is read against a base of 72 per inch: 2x1
        // becomes 144 by 72, so 14400 and 7200. Densities per centimetre are converted: 40 * 2.54
        // = 101.6 per inch, so 10160.
        std::uint16_t xres, yres;       // hundredths per inch
    } const rows[] = {
        {"grey", {"cjpeg", grey}, "SINGLE", 7200, 7200},
        {"colour", {"cjpeg", colour}, "RGB", 7200, 7200},
        {"colour at quality 95", {"cjpeg", "-quality", "95", colour}, "RGB", 7200, 7200},
        {"progressive", {"cjpeg", "-progressive", colour}, "RGB", 7200, 7200},
        {"restart markers", {"cjpeg", "-restart", "1", colour}, "RGB", 7200, 7200},
        {"grey with restart markers", {"cjpeg", "-restart", "2B", grey}, "SINGLE", 7200, 7200},
        {"aspect ratio 2:1", {"pnmtojpeg", "-density=2x1", colour}, "RGB", 14400, 7200},
        {"dots per inch", {"pnmtojpeg", "-density=300x150dpi", grey}, "SINGLE", 30000, 15000},
        {"dots per centimetre", {"pnmtojpeg", "-density=40x40dpcm", colour}, "RGB", 10160, 10160},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::string path = put("case" + std::to_string(n++) + ".jpg", output(row.make));
        Image want = djpeg(path);
        // Stops here if djpeg's output did not parse, because everything below is measured against
        // it.
        ASSERT_NE(want.channels, 0);
        Read got = readThroughToolkit(path);
        ASSERT_EQ(got.status, 0);
        EXPECT_EQ(got.keyword, row.keyword);
        EXPECT_EQ(got.image.width, want.width);
        EXPECT_EQ(got.image.height, want.height);
        EXPECT_TRUE(got.image.pixels == want.pixels) << "pixels differ from djpeg's";
        EXPECT_EQ(got.xres, row.xres);
        EXPECT_EQ(got.yres, row.yres);
    }
}

// Reads through GrxReadSubImage into an image object instead of a caller's buffer. The pixels
// copied out of that image must still equal djpeg's.
TEST_F(Jfif, ReadingIntoAToolkitImage) {
    REQUIRE_TOOL("cjpeg");
    REQUIRE_TOOL("djpeg");
    std::string path = put("c.jpg", output({"cjpeg", put("c.ppm", netpbmimage::photo(300, 200, 3))}));
    AccessorHandle a = nullptr;
    ASSERT_EQ(GrxAccessFormat("JFIF", path.c_str(), "r", &a), 0);
    ImageHandle image = nullptr;
    ASSERT_EQ(GrxReadSubImage(a, &image), 0);
    Image want = djpeg(path);
    std::vector<std::uint8_t> got(want.pixels.size());
    // The last argument is the row length of the destination: 300 pixels of 3 bytes make 900.
    EXPECT_EQ(GrxCopyRawData(image, GrxRect{0, 0, 300, 200}, got.data(), 900), 0);
    EXPECT_TRUE(got == want.pixels);
    GrxDestroyImage(image);
    GrxAccessClose(a);
}

// Our file decodes to exactly the pixels of cjpeg's file made from the same input.
TEST_F(Jfif, WritesWhatCjpegWrites) {
    REQUIRE_TOOL("cjpeg");
    REQUIRE_TOOL("djpeg");
    struct Row {
        const char* what;
        Image input;
        // Passed on as it is to writeThroughToolkit, where 0 leaves the tag alone. cjpeg is always
        // given a number, so 0 is turned into 75 for it below.
        std::int16_t quality;  // 0: the accessor's default, 75
    } const rows[] = {
        {"grey", netpbmimage::photo(123, 77, 1), 0},
        {"colour", netpbmimage::photo(123, 77, 3), 0},
        {"colour at quality 30", netpbmimage::photo(64, 40, 3), 30},
        {"grey at quality 100", netpbmimage::photo(40, 64, 1), 100},
        {"colour gradient", netpbmimage::gradient(200, 150, 3), 90},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::string base = "w" + std::to_string(n++);
        std::string input = put(base + (row.input.channels == 3 ? ".ppm" : ".pgm"), row.input);
        std::string ours = dir.file(base + ".jpg");
        ASSERT_EQ(writeThroughToolkit(ours, row.input, "w", row.quality), 0);
        std::string theirs = put(base + "-cjpeg.jpg",
                                 output({"cjpeg", "-quality", std::to_string(row.quality ? row.quality : 75), input}));
        // Decoded pixels are compared, not file bytes, so the two files may differ in headers or
        // tables layout as long as the same decoder gets the same picture from both.
        Image a = djpeg(ours), b = djpeg(theirs);
        // If neither file decoded, both pixel vectors would be empty and compare equal. This check
        // rules that out.
        ASSERT_NE(a.channels, 0);
        EXPECT_EQ(a.channels, row.input.channels);
        EXPECT_TRUE(a.pixels == b.pixels) << "our file decodes differently from cjpeg's";
    }
}

// Checks the density with two independent readers, so that a wrong unit cannot be hidden by our
// own reader making the same mistake.
TEST_F(Jfif, WrittenDensityIsWhatToolsSee) {
    REQUIRE_TOOL("djpeg");
    REQUIRE_TOOL("identify-im6.q16");
    std::string path = dir.file("d.jpg");
    ASSERT_EQ(writeThroughToolkit(path, netpbmimage::photo(16, 16, 3), "w", 0, 300), 0);
    // djpeg reports the header on standard error, so the picture is sent to a file and err is
    // searched. The 1 after the density is the JFIF unit code for dots per inch.
    testsupport::RunResult verbose = run({"djpeg", "-verbose", "-pnm", "-outfile", dir.file("d.ppm"), path});
    EXPECT_NE(verbose.err.find("density 300x300  1"), std::string::npos) << verbose.err;
    std::string id = output({"identify-im6.q16", "-verbose", path});
    EXPECT_NE(id.find("Resolution: 300x300"), std::string::npos) << id;
    EXPECT_NE(id.find("Units: PixelsPerInch"), std::string::npos) << id;

    // The default density: 72 dots per inch.
    std::string plain = dir.file("p.jpg");
    ASSERT_EQ(writeThroughToolkit(plain, netpbmimage::photo(8, 8, 1)), 0);
    verbose = run({"djpeg", "-verbose", "-pnm", "-outfile", dir.file("p.pgm"), plain});
    EXPECT_NE(verbose.err.find("density 72x72  1"), std::string::npos) << verbose.err;
}

// Damaged files are refused; the library's warnings do not turn into made-up rows.
TEST_F(Jfif, DamagedFilesAreRefused) {
    REQUIRE_TOOL("cjpeg");
    std::string good = output({"cjpeg", put("g.ppm", netpbmimage::photo(64, 64, 3))});
    std::string progressive = output({"cjpeg", "-progressive", put("p.ppm", netpbmimage::photo(64, 64, 3))});
    // Keeps the cuts below meaningful: with more than 600 bytes, the 200-byte prefix is a real
    // truncation and the 40 bytes overwritten from the middle stay inside the file.
    ASSERT_GT(good.size(), 600u);
    std::string corrupt = good;
    // The low byte of 0xFF ^ i is the complement of i's low byte, so the 40 bytes count downwards,
    // wrapping at 0, and overwrite the coded data with a run of differing values.
    for (std::size_t i = good.size() / 2; i < good.size() / 2 + 40; ++i) corrupt[i] = static_cast<char>(0xFF ^ i);
    // A JPEG ends with the two-byte end marker FF D9. Dropping it leaves all coded data in place,
    // and the file must be refused all the same.
    std::string noEnd = good.substr(0, good.size() - 2);
    struct Row {
        const char* what;
        std::string bytes;
    } const rows[] = {
        {"cut in half", good.substr(0, good.size() / 2)},
        {"header only", good.substr(0, 200)},
        {"corrupt entropy data", corrupt},
        {"no end marker", noEnd},
        {"progressive cut short", progressive.substr(0, progressive.size() * 2 / 3)},
        {"two bytes", std::string("\xff\xd8", 2)},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::string path = put("bad" + std::to_string(n++) + ".jpg", row.bytes);
        AccessorHandle a = nullptr;
        // Damage is reported when the file is opened, even where the header is intact and only the
        // coded data is bad. A caller thus never gets an accessor with a status of 0 and then
        // loses rows halfway.
        EXPECT_EQ(GrxAccessFormat("JFIF", path.c_str(), "r", &a), GRX_ERR_OPEN);
        // The failed open still yields an accessor. It answers queries, reports no subimages and
        // must be closed by the caller.
        ASSERT_NE(a, nullptr);
        std::int16_t count = -1;
        EXPECT_EQ(GrxAccessGetCount(a, &count), 0);
        EXPECT_EQ(count, 0);
        GrxAccessClose(a);
    }
    // And the good file still reads after all that.
    EXPECT_EQ(readThroughToolkit(put("good.jpg", good)).status, 0);
}

TEST_F(Jfif, ImagesLargerThanSixteenBitCoordinatesAreRefused) {
    REQUIRE_TOOL("cjpeg");
    // JPEG itself allows a width of 40000, so cjpeg makes a valid file. The toolkit's sizes are
    // signed 16-bit with a maximum of 32767, and the file has to be refused rather than have its
    // width wrap to a negative number.
    Image wide{40000, 1, 1, std::vector<std::uint8_t>(40000, 128)};
    std::string path = put("wide.jpg", output({"cjpeg", put("wide.pgm", wide)}));
    AccessorHandle a = nullptr;
    EXPECT_EQ(GrxAccessFormat("JFIF", path.c_str(), "r", &a), GRX_ERR_OPEN);
    if (a) GrxAccessClose(a);
}

// A failing write leaves the old file byte for byte and is reported.
TEST_F(Jfif, FailedWritesKeepTheOldFile) {
    // The old content need not be a JPEG, since the test only compares it after each failure.
    std::string path = put("keep.jpg", "the old file");
    Image im = netpbmimage::photo(300, 300, 3);  // more than one output buffer
    for (grx::AtomicSave::Step step : {grx::AtomicSave::kCreate, grx::AtomicSave::kWrite, grx::AtomicSave::kSync,
                                       grx::AtomicSave::kRename}) {
        SCOPED_TRACE(step);
        // The setting stays in force until it is changed, so each pass replaces the step of the
        // one before.
        grx::AtomicSave::failStep(step);
        // "w!" is needed because the target exists. Plain "w" would be refused with GRX_ERR_OPEN
        // before any of these steps mattered.
        EXPECT_EQ(writeThroughToolkit(path, im, "w!"), GRX_ERR_IO);
        EXPECT_EQ(testsupport::readFile(path), "the old file");
    }
    // Turns the forced failures off, so that the next error comes from the file system itself: the
    // directory does not exist and no file can be created in it.
    grx::AtomicSave::failStep(grx::AtomicSave::kNone);
    EXPECT_EQ(writeThroughToolkit(dir.file("missing-dir/x.jpg"), im, "w!"), GRX_ERR_IO);
    // The same path and image now succeed, which shows that the earlier failures left nothing
    // behind that blocks a later save.
    EXPECT_EQ(writeThroughToolkit(path, im, "w!"), 0);
    EXPECT_NE(testsupport::readFile(path), "the old file");
    EXPECT_EQ(readThroughToolkit(path).status, 0);
}

// Saving by renaming a new file into place could lose two things: the old file's permissions, and
// a symbolic link given as the name, which the rename would replace with a plain file. The test
// writes through a link to cover both.
TEST_F(Jfif, OverwritingKeepsModeAndLink) {
    std::string path = put("mode.jpg", "old");
    // 0640 differs from the 0644 a new file gets under the common umask 022, so a mode that was
    // not carried over shows up.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    std::string link = dir.file("link.jpg");
    ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
    ASSERT_EQ(writeThroughToolkit(link, netpbmimage::photo(8, 8, 1), "w!"), 0);
    struct stat st{};
    // lstat looks at the link itself. The stat further down looks at the file it points to.
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permission, set-id and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(readThroughToolkit(path).status, 0);
}

// Uses the accessor class directly, because it takes the name as an untyped pointer that can be a
// path or an image-name descriptor.
TEST_F(Jfif, NamesAndModesThatAreRefused) {
    std::string existing = put("exists.jpg", "keep me");
    // The directory, one slash and the run of n add up to exactly 254 characters, the longest path
    // accepted here. One more character gives the refused 255.
    std::string longPath = dir.path() + "/" + std::string(254 - dir.path().size() - 1, 'n');
    ASSERT_EQ(longPath.size(), 254u);
    std::string path255 = longPath + "x";
    std::string missing = dir.file("missing.jpg");
    grx::LocalFileRecord record{};
    // No file is open in the record, so the path is all that the descriptor offers.
    record.hFile = -1;
    std::strcpy(record.path, dir.file("descriptor.jpg").c_str());
    grx::ImageNameDescriptor descriptor{IMAGE_NAME_LOCAL_FILE, &record};
    struct Row {
        const char* what;
        const void* name;
        const char* mode;
        grx::Status status;
    } const rows[] = {
        {"mode R", existing.c_str(), "R", GRX_ERR_OPEN},
        {"mode rw", existing.c_str(), "rw", GRX_ERR_OPEN},
        {"w over an existing file", existing.c_str(), "w", GRX_ERR_OPEN},
        {"path of 255 characters", path255.c_str(), "w", GRX_ERR_OPEN},
        {"path of 254 characters", longPath.c_str(), "w", 0},
        {"image-name descriptor", &descriptor, "w", GRX_ERR_OPEN},
        {"missing file", missing.c_str(), "r", GRX_ERR_OPEN},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        grx::Status s = -1;
        grx::JfifAccessor* a = new grx::JfifAccessor(row.name, row.mode, &s);
        EXPECT_EQ(s, row.status);
        // Syncing returns 0 even after a failed open, since there is no image waiting to be
        // written.
        EXPECT_EQ(a->syncAccessor(), 0);
        delete a;
    }
    // Checked after every accessor has been deleted, so it also covers what the destructors do:
    // none of the refused modes may have touched the file.
    EXPECT_EQ(testsupport::readFile(existing), "keep me");
    EXPECT_FALSE(testsupport::readFile(dir.file("descriptor.jpg")).size());
    struct stat st{};
    EXPECT_NE(::stat(longPath.c_str(), &st), 0) << "a writer without an image writes no file";
}

// Follows one writer through refused and accepted inserts. Refused ones must leave it empty and
// able to accept a later one.
TEST_F(Jfif, InsertingSubImages) {
    grx::Status s = -1;
    grx::JfifAccessor a(dir.file("i.jpg").c_str(), "w", &s);
    ASSERT_EQ(s, 0);
    std::int16_t count = -1;
    const char* keyword = nullptr;
    EXPECT_EQ(a.insertSubImage(0, 8, 8, "SINGLE", 4, nullptr), GRX_ERR_PIXEL_TYPE);
    EXPECT_EQ(a.insertSubImage(0, 8, 8, "BITONAL", 1, nullptr), GRX_ERR_PIXEL_TYPE);
    // RGB at depth 4 is refused by the image itself; nothing half-made is kept.
    EXPECT_NE(a.insertSubImage(0, 8, 8, "RGB", 4, nullptr), 0);
    a.getCount(&count);
    EXPECT_EQ(count, 0);
    // With no image held, a sync succeeds and creates no file, as the stat below confirms.
    EXPECT_EQ(a.syncAccessor(), 0);
    struct stat st{};
    EXPECT_NE(::stat(dir.file("i.jpg").c_str(), &st), 0);

    // A palette image is accepted but held as RGB, since JPEG has no colour map. Its rows
    // therefore take 3 bytes per pixel: 8 * 3 = 24.
    EXPECT_EQ(a.insertSubImage(0, 8, 8, "PALETTECOLOR", 8, nullptr), 0);
    a.getPixelType(&keyword);
    EXPECT_STREQ(keyword, "RGB");
    a.getCount(&count);
    EXPECT_EQ(count, 1);
    std::int32_t bpr = 0;
    a.getBytesPerRow(8, &bpr);
    EXPECT_EQ(bpr, 24);
    // After another insert the accessor describes the new image: one byte per pixel, so 8 bytes
    // for a row of 8.
    EXPECT_EQ(a.insertSubImage(0, 8, 8, "SINGLE", 8, nullptr), 0);
    a.getPixelType(&keyword);
    EXPECT_STREQ(keyword, "SINGLE");
    a.getBytesPerRow(8, &bpr);
    EXPECT_EQ(bpr, 8);
}

// Exercises the accessor's settings without inserting an image, so no picture is needed for tags,
// depth or resolution to be set and read.
TEST_F(Jfif, TagsDepthAndResolution) {
    grx::Status s = -1;
    grx::JfifAccessor a(dir.file("t.jpg").c_str(), "w!", &s);
    ASSERT_EQ(s, 0);
    std::int16_t q = 0;
    EXPECT_EQ(a.getTag(grx::JPEG_QUALITY_TAG, &q), 0);
    EXPECT_EQ(q, 75);
    // Quality runs from 1 to 100. Values just outside on both sides and a negative one are
    // answered with status 0, yet the quality still reads 75.
    for (std::int16_t bad : {0, 101, -5}) {
        EXPECT_EQ(a.setTag(grx::JPEG_QUALITY_TAG, &bad), 0);
        a.getTag(grx::JPEG_QUALITY_TAG, &q);
        EXPECT_EQ(q, 75);
    }
    std::int16_t good = 42;
    a.setTag(grx::JPEG_QUALITY_TAG, &good);
    a.getTag(grx::JPEG_QUALITY_TAG, &q);
    EXPECT_EQ(q, 42);
    EXPECT_EQ(a.getTag(34, &q), GRX_ERR_UNSUPPORTED);
    std::int16_t* list = nullptr;
    std::int16_t n = 0;
    ASSERT_EQ(a.getTagList(&list, &n), 0);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(list[0], 33);
    // The list is allocated for the caller, who releases it with GrxDelete.
    GrxDelete(list);
    EXPECT_EQ(a.setDepth(8), 0);
    EXPECT_EQ(a.setDepth(1), GRX_ERR_TYPE);
    std::uint32_t mask = 0;
    EXPECT_EQ(a.getComponentMask(&mask), GRX_ERR_TYPE);
    std::int32_t count = 0;
    // Raw data transfer is answered with GRX_ERR_OPEN in both directions, and the null buffers
    // here are passed only with a length of 0.
    EXPECT_EQ(a.getRawData(nullptr, 0, &count), GRX_ERR_OPEN);
    EXPECT_EQ(a.putRawData(nullptr, 0), GRX_ERR_OPEN);

    std::uint16_t h = 0, v = 0;
    // Close to 65535, the largest value the 16-bit field can hold. It must come back exactly,
    // without passing through a signed type.
    a.setHResolution(65500, GRX_UNIT_INCH);  // 655 dpi
    a.setVResolution(7200, GRX_UNIT_INCH);
    a.getResolution(GRX_UNIT_INCH, &h, &v);
    EXPECT_EQ(h, 65500);
    EXPECT_EQ(v, 7200);
    // Only the horizontal value is set again, this time per centimetre: 10000 * 2.54 = 25400 per
    // inch.
    a.setHResolution(10000, GRX_UNIT_CM);  // 100 per cm = 254 per inch
    a.getResolution(GRX_UNIT_INCH, &h, &v);
    EXPECT_EQ(h, 25400);
}

// A file's density above 655 per inch, and large aspect ratios, saturate.
TEST_F(Jfif, LargeFileDensitiesSaturate) {
    REQUIRE_TOOL("pnmtojpeg");
    std::string in = put("s.pgm", netpbmimage::photo(8, 8, 1));
    // 1200 dpi would be 120000 hundredths and is held at 65535, while 600 dpi gives 60000 and
    // fits. For the ratio 1000x1 the base of 72 applies: 1000 * 7200 is far too large and
    // saturates, and the other axis stays 7200.
    struct Row {
        const char* density;
        std::uint16_t xres, yres;
    } const rows[] = {{"-density=1200x600dpi", 65535, 60000}, {"-density=1000x1", 65535, 7200}};
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.density);
        Read r = readThroughToolkit(put("s" + std::to_string(n++) + ".jpg", output({"pnmtojpeg", row.density, in})));
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(r.xres, row.xres);
        EXPECT_EQ(r.yres, row.yres);
    }
}

}  // namespace
