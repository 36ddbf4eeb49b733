// The row cache and the rewrite on sync of the simple formats' base, through the PBM accessor.
#include "source/grx/formats/file_accessor.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "source/grx/formats/pbm/pbm_accessor.h"
#include "source/grx/streams/atomicsave.h"
#include "source/grx/streams/imagename.h"
#include "tests/grx/formats/file_images.h"
#include "tests/support/process.h"

namespace {

using fileimages::Handle;
using fileimages::Image;
using grx::AtomicSave;
using grx::Status;
using testsupport::TempDir;

// Cache files go to $TMP: a directory of the test's own, so that they can be watched.
class FileAccessorTest : public ::testing::Test {
protected:
    // Keeps whether TMP was set apart from its value, so that TearDown can tell an unset variable
    // from an empty one and put back the right state.
    void SetUp() override {
        const char* old = std::getenv("TMP");
        oldTmp_ = old ? old : "";
        hadTmp_ = old != nullptr;
        ::setenv("TMP", swap_.path().c_str(), 1);
    }
    void TearDown() override {
        if (hadTmp_)
            ::setenv("TMP", oldTmp_.c_str(), 1);
        else
            ::unsetenv("TMP");
    }
    // Calls the PBM open function directly, past the registry's probing. The Handle owns the
    // accessor, so leaving its scope closes it.
    Handle open(const std::string& path, const char* mode, Status* status) {
        return Handle(grx::openPbm(nullptr, nullptr, path.c_str(), mode, status));
    }
    // Directory iteration has no defined order; sorting lets the tests compare whole lists and
    // rely on positions.
    std::vector<std::string> names(const std::string& dir) {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    // Opens the file afresh, so what it returns comes from the disk and not from a writer's row
    // cache. A failure gives an empty 0 x 0 image, which then fails the comparison with the
    // expected one.
    Image read(const std::string& path) {
        Status st = -1;
        Handle a = open(path, "r", &st);
        if (st != 0 || a->selectSubImage(0, nullptr) != 0) return {};
        return fileimages::readAll(a.get(), &st);
    }
    // Uses "w!" because one test calls it twice, and the second call has to replace the image.pgm
    // of the first.
    std::string write(const Image& m, const char* text = "RAWBITS") {
        std::string path = dir_.file("image.pgm");
        Status st = -1;
        Handle a = open(path, "w!", &st);
        EXPECT_EQ(st, 0);
        EXPECT_EQ(fileimages::writeAll(a.get(), m, text), 0);
        EXPECT_EQ(a->syncAccessor(), 0);
        return path;
    }

    // The cache directory is separate from the image directory, so a listing of dir_ shows just
    // images and leftovers of a save, and a listing of swap_ just cache files.
    TempDir dir_, swap_;
    std::string oldTmp_;
    bool hadTmp_ = false;
};

TEST_F(FileAccessorTest, ThreeHundredRowsKeep128InMemoryAndTheRestInTheCacheFile) {
    Image m = fileimages::pattern(50, 300, "SINGLE", 8);
    std::string path = dir_.file("tall.pgm");
    Status st = -1;
    {
        // The accessor lives in an inner block: it must be gone before the checks at the end,
        // which expect its cache file to have been removed.
        Handle a = open(path, "w", &st);
        ASSERT_EQ(st, 0);
        ASSERT_EQ(fileimages::writeAll(a.get(), m, "RAWBITS"), 0);
        // The test looks at the cache itself, and the cast is valid because the PBM accessor
        // derives from FileAccessor.
        auto* f = static_cast<grx::FileAccessor*>(a.get());
        grx::FileSubImage* s = f->subImage(0);
        EXPECT_EQ(s->rowsInMemory, 128);
        int inCacheOnly = 0;
        // Rows without the in-memory flag can be found only in the cache file: 300 - 128 = 172.
        for (const grx::RowEntry& e : s->rows) inCacheOnly += (e.flags & grx::ROW_IN_MEMORY) ? 0 : 1;
        EXPECT_EQ(inCacheOnly, 172);
        struct stat cache{};
        ASSERT_EQ(::stat(s->cachePath.c_str(), &cache), 0);
        EXPECT_EQ(cache.st_mode & 0777, 0600u) << "the cache file is private";
        // rfind with position 0 matches at the start only, so this is a test for the prefix.
        EXPECT_EQ(s->cachePath.rfind(swap_.path() + "/I_", 0), 0u) << s->cachePath;
        // The sync has to gather rows from memory and from the cache file; the comparison after
        // the block shows that none was lost or exchanged.
        ASSERT_EQ(a->syncAccessor(), 0);
    }
    EXPECT_TRUE(read(path) == m);
    EXPECT_TRUE(names(swap_.path()).empty()) << "cache files go with their subimage";
}

TEST_F(FileAccessorTest, ComponentMasksProgressAndModes) {
    std::string grey = write(fileimages::pattern(4, 10, "SINGLE", 8));
    Status st = -1;
    Handle a = open(grey, "r", &st);
    ASSERT_EQ(st, 0);
    ASSERT_EQ(a->selectSubImage(0, nullptr), 0);
    // A grey image has a single sample, so mask 1 is its one valid mask and a second bit is
    // refused.
    EXPECT_EQ(a->setComponentMask(3), GRX_ERR_PIXEL_TYPE);
    EXPECT_EQ(a->setComponentMask(1), 0);

    // The callback is a plain function pointer, so the lambda cannot capture and the counter must
    // be static. It is cleared on the next line because a static keeps its value if the test runs
    // again in the same process.
    static int calls;
    calls = 0;
    // A non-zero answer aborts the read. The check comes before a row is delivered: at done == 5,
    // rows 0 to 4 are out and row 5 is not.
    a->setProgressCheck([](std::int16_t done, std::int16_t total) -> std::int16_t {
        ++calls;
        return done == 5 && total == 10 ? 1 : 0;
    });
    std::vector<std::uint8_t> rows(40, 0xEE);
    EXPECT_EQ(a->getRect(GrxRect{0, 0, 4, 10}, rows.data(), 4, 0, 0), GRX_ERR_ABORTED);
    Image m = fileimages::pattern(4, 10, "SINGLE", 8);
    // Five rows of 4 bytes make 20 bytes; byte 20, the first of row 5, still has the 0xEE it was
    // filled with.
    EXPECT_TRUE(std::equal(rows.begin(), rows.begin() + 20, m.rows.begin())) << "rows 0-4 are delivered";
    EXPECT_EQ(rows[20], 0xEE);
    // Six calls, for done from 0 to 5; the one that aborts is counted too.
    EXPECT_EQ(calls, 6);

    std::string rgb = write(fileimages::pattern(4, 3, "RGB", 8));
    Handle b = open(rgb, "r", &st);
    ASSERT_EQ(b->selectSubImage(0, nullptr), 0);
    // Mask 3 has the bits of the first two samples, so red and green are delivered and the third
    // byte of a pixel, at i % 3 == 2, stays 0.
    EXPECT_EQ(b->setComponentMask(3), 0);
    std::vector<std::uint8_t> out(4 * 3 * 3, 0);
    ASSERT_EQ(b->getRect(GrxRect{0, 0, 4, 3}, out.data(), 12, 0, 0), 0);
    Image full = fileimages::pattern(4, 3, "RGB", 8);
    for (std::size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], i % 3 == 2 ? 0 : full.rows[i]) << i;

    Handle x = open(dir_.file("x.pgm"), "x", &st);
    EXPECT_EQ(st, GRX_ERR_NOT_FOUND) << "a bad mode is 15, not 5";
    // Image names may be a pointer to a descriptor instead of text. This format base works on
    // paths alone and must refuse one before it touches a file.
    grx::ImageNameDescriptor descriptor{IMAGE_NAME_LOCAL_FILE, nullptr};
    Handle d(grx::openPbm(nullptr, nullptr, reinterpret_cast<const char*>(&descriptor), "w", &st));
    EXPECT_EQ(st, GRX_ERR_OPEN) << "a descriptor is no path";
    // Neither failed open may leave a file behind: x.pgm is not there.
    EXPECT_TRUE(names(dir_.path()) == std::vector<std::string>{"image.pgm"});
}

TEST_F(FileAccessorTest, SizesOutsideTheFormatsRangeAreRefused) {
    Status st = -1;
    Handle a = open(dir_.file("new.pgm"), "w", &st);
    ASSERT_EQ(st, 0);
    EXPECT_EQ(a->insertSubImage(0, 0, 10, "SINGLE", 8, nullptr), GRX_ERR_RANGE);
    EXPECT_EQ(a->insertSubImage(0, 10, 0, "SINGLE", 8, nullptr), GRX_ERR_RANGE);
    EXPECT_EQ(a->insertSubImage(0, -5, 10, "SINGLE", 8, nullptr), GRX_ERR_RANGE);
    EXPECT_EQ(a->insertSubImage(0, 30000, 1, "RGB", 8, nullptr), GRX_ERR_RANGE) << "a row of 90000 bytes";
    // Index 0 is still free, so the refused inserts above did not count as subimages.
    EXPECT_EQ(a->insertSubImage(0, 10, 10, "SINGLE", 8, nullptr), 0);
    EXPECT_EQ(a->insertSubImage(1, 10, 10, "SINGLE", 8, nullptr), GRX_ERR_RANGE) << "one image a file";
    std::int16_t w = 0, h = 0;
    EXPECT_EQ(a->getIdealBlockSize(&w, &h), 0);
    // The ideal block is the full height of this small image.
    EXPECT_EQ(h, 10);
}

TEST_F(FileAccessorTest, RowsPutAfterASyncAreWrittenByTheNext) {
    Image m = fileimages::pattern(6, 4, "SINGLE", 8);
    std::string path = write(m);
    Status st = -1;
    {
        Handle a = open(path, "rw", &st);
        ASSERT_EQ(st, 0);
        ASSERT_EQ(a->selectSubImage(0, nullptr), 0);
        std::uint8_t one = 1, two = 2;
        ASSERT_EQ(a->putRect(GrxRect{0, 0, 1, 1}, &one, 1, 0, 0), 0);
        ASSERT_EQ(a->syncAccessor(), 0);
        // No sync follows this put. The close at the end of the block has to notice that rows
        // changed again after the first sync and write them.
        ASSERT_EQ(a->putRect(GrxRect{5, 3, 1, 1}, &two, 1, 0, 0), 0);
    }
    m.rows[0] = 1;
    // Column 5 of row 3, at 3 * 6 + 5 = 23, is the last pixel.
    m.rows[23] = 2;
    EXPECT_TRUE(read(path) == m);
}

TEST_F(FileAccessorTest, RemovingTheOnlySubimageLeavesAnEmptyFile) {
    std::string path = write(fileimages::pattern(6, 4, "SINGLE", 8));
    Status st = -1;
    {
        Handle a = open(path, "rw", &st);
        ASSERT_EQ(st, 0);
        // Removing is not a change of rows, yet the sync must still rewrite the file; the result
        // is a file of no bytes.
        ASSERT_EQ(a->removeSubImage(0), 0);
        ASSERT_EQ(a->syncAccessor(), 0);
    }
    EXPECT_EQ(testsupport::readFile(path), "");
}

TEST_F(FileAccessorTest, AFailedRenameLeavesTheImageAsItWas) {
    std::string path = write(fileimages::pattern(6, 4, "SINGLE", 8));
    std::uint8_t v = 9;
    // The steps are the stages of a save in order, and a failure at any of them must leave the old
    // file as it was and no temporary.
    for (AtomicSave::Step step : {AtomicSave::kCreate, AtomicSave::kWrite, AtomicSave::kSync, AtomicSave::kRename}) {
        SCOPED_TRACE(step);
        // Read again in each pass, because the close of the pass before has written its own
        // change.
        std::string before = testsupport::readFile(path);
        Status st = -1;
        Handle a = open(path, "rw", &st);
        ASSERT_EQ(st, 0);
        ASSERT_EQ(a->selectSubImage(0, nullptr), 0);
        // A new value per pass, 10 to 13, so that a pass cannot succeed on what an earlier one
        // wrote.
        ++v;
        ASSERT_EQ(a->putRect(GrxRect{2, 2, 1, 1}, &v, 1, 0, 0), 0);
        AtomicSave::failStep(step);
        EXPECT_EQ(a->syncAccessor(), GRX_ERR_IO);
        // The failure is set for the whole process. It must be lifted before the accessor closes,
        // or the sync made by the close would fail as well.
        AtomicSave::failStep(AtomicSave::kNone);
        EXPECT_EQ(testsupport::readFile(path), before);
        EXPECT_TRUE(names(dir_.path()) == std::vector<std::string>{"image.pgm"}) << "no IMG_ file is left";
        a.reset();  // the close syncs again, now without a failure
        // The changed pixel is column 2 of row 2: 2 * 6 + 2 = 14.
        EXPECT_EQ(read(path).rows[14], v);
    }
}

TEST_F(FileAccessorTest, SeveralLinksModesAndSymbolicLinksSurviveASync) {
    Image m = fileimages::pattern(6, 4, "SINGLE", 8);
    std::string path = write(m);
    std::string other = dir_.file("other-name.pgm"), link = dir_.file("link.pgm");
    // With a second hard link a rename would split the two names: one would get the new file and
    // the other keep the old. The save must therefore copy into the existing file, which the link
    // count of 2 below confirms.
    ASSERT_EQ(::link(path.c_str(), other.c_str()), 0);
    ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
    ::chmod(path.c_str(), 0640);
    Status st = -1;
    std::uint8_t v = 77;
    {
        // Opened through the symbolic link, so the save must follow it to the real file and not
        // replace the link.
        Handle a = open(link, "rw", &st);
        ASSERT_EQ(st, 0);
        ASSERT_EQ(a->selectSubImage(0, nullptr), 0);
        ASSERT_EQ(a->putRect(GrxRect{0, 1, 1, 1}, &v, 1, 0, 0), 0);
        ASSERT_EQ(a->syncAccessor(), 0);
    }
    m.rows[6] = v;
    EXPECT_TRUE(read(path) == m);
    EXPECT_TRUE(read(other) == m) << "both names see the rewrite";
    struct stat st1{};
    // lstat looks at the link itself, where stat would follow it and report the target.
    ASSERT_EQ(::lstat(link.c_str(), &st1), 0);
    EXPECT_TRUE(S_ISLNK(st1.st_mode));
    ASSERT_EQ(::stat(path.c_str(), &st1), 0);
    EXPECT_EQ(st1.st_mode & 0777, 0640u);
    EXPECT_EQ(st1.st_nlink, 2u);
    EXPECT_EQ(names(dir_.path()), (std::vector<std::string>{"image.pgm", "link.pgm", "other-name.pgm"}));

    // A copy over the linked file that fails part-way keeps the complete new file beside it.
    {
        Handle a = open(path, "rw", &st);
        ASSERT_EQ(a->selectSubImage(0, nullptr), 0);
        v = 78;
        ASSERT_EQ(a->putRect(GrxRect{0, 1, 1, 1}, &v, 1, 0, 0), 0);
        // kCopy is the step of this copying way of saving; the file itself may be half written
        // when it fails, so the complete temporary is the one good copy.
        AtomicSave::failStep(AtomicSave::kCopy);
        EXPECT_EQ(a->syncAccessor(), GRX_ERR_IO);
        AtomicSave::failStep(AtomicSave::kNone);
        auto all = names(dir_.path());
        ASSERT_EQ(all.size(), 4u);
        // Four names: the three from before and the temporary. Names are sorted by byte and
        // capital "I" comes before small letters, which puts the IMG_ file first.
        EXPECT_EQ(all[0].rfind("IMG_image.pgm.", 0), 0u) << all[0];
        m.rows[6] = v;
        EXPECT_TRUE(read(dir_.file(all[0])) == m);
        ASSERT_EQ(a->syncAccessor(), 0) << "a later sync still writes the change";
    }
    // Checked through the other hard link: the later sync repaired the shared content, not just
    // one name.
    EXPECT_TRUE(read(other) == m);
}

}  // namespace
