/*
 * Exercises the life of an image: how a template or an accessor is split into blocks, what a clone
 * takes over, how detaching ends the tie to the source, and how pixels survive a cache smaller
 * than the image. The pixel checks walk the blocks, locking blockEntry over blockRect, and compare
 * with either an accessor's bytes or a computed pattern. Cache size and the failure switches
 * belong to the whole process, so the fixture puts them back after each test and gives each test
 * its own swap directory.
 */
#include "source/grx/model/image.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/kernel/memory.h"
#include "source/grx/model/accessor.h"
#include "source/grx/model/cache.h"
#include "source/grx/model/colormap.h"
#include "source/grx/model/pixelarray.h"
#include "source/grx/model/swapfile.h"
#include "tests/grx/model/memory_accessor.h"
#include "tests/grx/model/swap_dir.h"

namespace {

using namespace grx;
using testsupport::MemoryAccessor;

// Owns an image for the length of a test.
struct ImagePtr {
    Image* im = nullptr;
    ~ImagePtr() { destroy(im); }
    // Meant for an empty holder: a create call writes its result here, and an image already held
    // would be lost without being destroyed.
    Image** out() { return &im; }
    Image* operator->() const { return im; }
};

class ImageTest : public ::testing::Test {
protected:
    // A failed ASSERT leaves the test body early, so the switches are reset here and not at the
    // end of each body. By now the test's own images are gone, while swapDir lives on until the
    // fixture is destroyed.
    void TearDown() override {
        plat::failAllocation(0);
        failSwapWrite(0);
        // setCacheSize counts in kilobytes, the default limit in bytes.
        setCacheSize(kDefaultCacheLimit / 1024);
    }
    std::size_t swapFiles() {
        std::size_t n = 0;
        for (auto& e : std::filesystem::directory_iterator(swapDir.path())) n += e.is_regular_file();
        return n;
    }
    testsupport::PrivateSwapDirectory swapDir;
};

struct Blocking {
    const char* name;
    const char* keyword;
    std::int16_t depth, width, height, components;
    std::int16_t blockWidth, blockHeight;  // asked for; 0 chooses
    std::int16_t expectWidth, expectHeight, expectRows, expectColumns;
    std::int32_t expectBytes;
};

TEST_F(ImageTest, TemplateBlocking) {
    // The blocks stay under 64 KB. A bitonal row of 2550 pixels takes 319 bytes, so 200 rows make
    // 63800, and 3300 rows need 17 blocks. A nybble row of 1001 pixels takes 501 bytes, and 65535
    // / 501 allows 130 rows. At 640 bytes a row 102 rows fit, and 480 rows need 5 blocks.
    const Blocking cases[] = {
        {"bitonal letter page", "SINGLE", 1, 2550, 3300, 1, 0, 0, 2550, 200, 17, 1, 63800},
        {"short RGB", "RGB", 8, 1000, 10, 3, 0, 0, 1000, 10, 1, 1, 30000},
        {"nybble", "SINGLE", 4, 1001, 300, 1, 0, 0, 1001, 130, 3, 1, 501 * 130},
        {"palette", "PALETTECOLOR", 8, 640, 480, 1, 0, 0, 640, 102, 5, 1, 65280},
        {"bitonal narrower than 8 rows", "SINGLE", 1, 100, 5, 1, 0, 0, 100, 5, 1, 1, 65},
        {"caller's blocking with columns", "SINGLE", 8, 1000, 100, 1, 300, 64, 300, 64, 2, 4, 300 * 64},
    };
    for (const Blocking& c : cases) {
        SCOPED_TRACE(c.name);
        ImagePtr im;
        ASSERT_EQ(createTemplate(c.keyword, c.depth, c.width, c.height, c.components, 1, c.blockWidth,
                                 c.blockHeight, im.out()),
                  0);
        std::int16_t bw = 0, bh = 0;
        getBlocking(im.im, &bw, &bh);
        EXPECT_EQ(bw, c.expectWidth);
        EXPECT_EQ(bh, c.expectHeight);
        EXPECT_EQ(im->blockRows, c.expectRows);
        EXPECT_EQ(im->blockColumns, c.expectColumns);
        EXPECT_EQ(im->geometry.blockBytes, c.expectBytes);
        EXPECT_EQ(im->geometry.sourceAccessor, nullptr);
        // The last block is cut to the image: with 300 x 64 blocks over 1000 x 100 it starts at
        // (900, 64) and is 100 x 36.
        GrxRect last = blockRect(im.im, static_cast<std::int16_t>(c.expectRows - 1),
                                 static_cast<std::int16_t>(c.expectColumns - 1));
        EXPECT_EQ(last.x + last.width, c.width);
        EXPECT_EQ(last.y + last.height, c.height);
    }
}

TEST_F(ImageTest, RefusedDescriptions) {
    // A keyword, depth or layout without a matching pixel type gives GRX_ERR_PIXEL_TYPE; sizes and
    // component counts out of bounds give GRX_ERR_RANGE. The two overflow cases need 30000 * 3 =
    // 90000 bytes for one row and 1000 * 100 = 100000 bytes for one block.
    struct Case {
        const char* name;
        const char* keyword;
        std::int16_t depth, width, height, components, layout, blockWidth, blockHeight;
        Status status;
    } cases[] = {
        {"planar RGB", "RGB", 8, 10, 10, 3, 2, 0, 0, GRX_ERR_PIXEL_TYPE},
        {"2-bit grey", "SINGLE", 2, 10, 10, 1, 1, 0, 0, GRX_ERR_PIXEL_TYPE},
        {"lower-case keyword", "rgb", 8, 10, 10, 3, 1, 0, 0, GRX_ERR_PIXEL_TYPE},
        {"null keyword", nullptr, 8, 10, 10, 1, 1, 0, 0, GRX_ERR_PIXEL_TYPE},
        {"width 0", "SINGLE", 8, 0, 10, 1, 1, 0, 0, GRX_ERR_RANGE},
        {"negative height", "SINGLE", 8, 10, -4, 1, 1, 0, 0, GRX_ERR_RANGE},
        {"RGB of 2 components", "RGB", 8, 10, 10, 2, 1, 0, 0, GRX_ERR_RANGE},
        {"RGB row over 65535 bytes", "RGB", 8, 30000, 10, 3, 1, 0, 0, GRX_ERR_RANGE},
        {"caller's block over 65535 bytes", "SINGLE", 8, 1000, 1000, 1, 1, 1000, 100, GRX_ERR_RANGE},
        {"negative block height", "SINGLE", 8, 100, 100, 1, 1, 0, -8, GRX_ERR_RANGE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImagePtr im;
        EXPECT_EQ(createTemplate(c.keyword, c.depth, c.width, c.height, c.components, c.layout, c.blockWidth,
                                 c.blockHeight, im.out()),
                  c.status);
        EXPECT_NE(im.im, nullptr) << "the partly built image comes back for destroy";
    }
    EXPECT_EQ(swapFiles(), 0u);
}

// Components describe RGB pixels only: the other types take any count, 0 included.
TEST_F(ImageTest, ComponentsMatterOnlyForRgb) {
    struct Case {
        const char* keyword;
        std::int16_t depth, components;
    } cases[] = {{"SINGLE", 1, 0}, {"SINGLE", 4, 0}, {"SINGLE", 8, 0}, {"PALETTECOLOR", 8, 0}, {"SINGLE", 8, -2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.keyword) + " depth " + std::to_string(c.depth));
        ImagePtr im;
        ASSERT_EQ(createTemplate(c.keyword, c.depth, 20, 6, c.components, 1, 0, 0, im.out()), GRX_OK);
        std::int16_t bw = 0, bh = 0;
        getBlocking(im.im, &bw, &bh);
        EXPECT_EQ(bw, 20);
        EXPECT_EQ(bh, 6) << "one block of the whole image";
    }
}

TEST_F(ImageTest, KeepsTheLibrarysOwnKeyword) {
    char caller[] = "PALETTECOLOR";
    ImagePtr im;
    ASSERT_EQ(createTemplate(caller, 8, 16, 16, 1, 1, 0, 0, im.out()), 0);
    std::strcpy(caller, "XXXXXXXXXXXX");
    const char* keyword = nullptr;
    getPixelType(im.im, &keyword);
    // Compares addresses, not text: the image must hold the library's own constant, which
    // overwriting the caller's buffer cannot affect.
    EXPECT_EQ(keyword, kPaletteColor);
    std::int16_t type = 0;
    getArrayType(im.im, &type);
    EXPECT_EQ(type, PA_PALETTE);
    ASSERT_NE(im->colorMap, nullptr);
    EXPECT_EQ(im->colorMap->count, 256) << "a new palette image starts with the common colour map";
}

TEST_F(ImageTest, AccessorBlocking) {
    // 65535 / 512 allows 127 rows, and 120 is the largest multiple of the ideal 8 within that.
    // 4096 x 16 is 65536 bytes, one too many, so 15 rows are left. A 90000-byte RGB row is halved
    // to 15000 pixels, 45000 bytes. The tall image has 1-byte rows, but its block height must fit
    // 16 bits, so 32700 is the last multiple of 100 below 32767.
    struct Case {
        const char* name;
        const char* keyword;
        std::int16_t depth, width, height, components, idealWidth, idealHeight;
        std::int16_t expectWidth, expectHeight, expectRows, expectColumns;
        std::int32_t expectBytes;
    } cases[] = {
        {"ideal 512 x 8", "SINGLE", 8, 1000, 1000, 1, 512, 8, 512, 120, 9, 2, 61440},
        {"ideal block over 64 KB", "SINGLE", 8, 4096, 1000, 1, 4096, 16, 4096, 15, 67, 1, 61440},
        {"row over 64 KB halves", "RGB", 8, 30000, 50, 3, 30000, 1, 15000, 1, 50, 2, 45000},
        {"ideal width 0", "SINGLE", 8, 100, 100, 1, -1, 4, 1, 100, 1, 100, 100},
        {"tall ideal height stays 16-bit", "SINGLE", 1, 8, 32767, 1, 8, 100, 8, 32700, 2, 1, 32700},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The accessor is declared before the image, so it is destroyed after it; the image keeps
        // a pointer to it and no copy.
        MemoryAccessor acc(c.keyword, c.depth, c.width, c.height, c.components);
        acc.idealWidth = c.idealWidth;
        acc.idealHeight = c.idealHeight;
        ImagePtr im;
        ASSERT_EQ(createOverAccessor(&acc, im.out()), 0);
        EXPECT_EQ(im->geometry.blockWidth, c.expectWidth);
        EXPECT_EQ(im->geometry.blockHeight, c.expectHeight);
        EXPECT_EQ(im->blockRows, c.expectRows);
        EXPECT_EQ(im->blockColumns, c.expectColumns);
        EXPECT_EQ(im->geometry.blockBytes, c.expectBytes);
        EXPECT_EQ(im->geometry.sourceAccessor, &acc);
        EXPECT_EQ(acc.getRectCalls, 0) << "nothing is read before a block is locked";
    }
}

TEST_F(ImageTest, AccessorsThatCannotBeBlocked) {
    struct Case {
        const char* name;
        const char* keyword;
        std::int16_t depth, width, height, components, sampleStride, idealHeight;
        Status status;
    } cases[] = {
        {"ideal height 0", "SINGLE", 8, 10, 10, 1, 1, 0, GRX_ERR_RANGE},
        {"planar RGB", "RGB", 8, 10, 10, 3, 100, 1, GRX_ERR_PIXEL_TYPE},
        {"RGB of one component", "RGB", 8, 10, 10, 1, 1, 1, GRX_ERR_RANGE},
        {"empty", "SINGLE", 8, 0, 10, 1, 1, 1, GRX_ERR_RANGE},
        {"unknown type", "CMYK", 8, 10, 10, 1, 1, 1, GRX_ERR_PIXEL_TYPE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryAccessor acc(c.keyword, c.depth, c.width, c.height, c.components);
        acc.sampleStride = c.sampleStride;
        acc.idealHeight = c.idealHeight;
        ImagePtr im;
        EXPECT_EQ(createOverAccessor(&acc, im.out()), c.status);
    }
}

TEST_F(ImageTest, BlockRangeClipsToTheImage) {
    ImagePtr im;
    ASSERT_EQ(createTemplate("SINGLE", 8, 1000, 1000, 1, 1, 100, 100, im.out()), 0);
    // The expected values read first row, first column, rows, columns. In the second case x runs
    // from 150 to 349, columns 1 to 3, and y from 250 to 349, rows 2 and 3. A rectangle off the
    // image gives the nearest block, and an empty one still gives one block. 30000 + 10000 exceeds
    // 16 bits, so the sum needs a wider type.
    struct Case {
        std::int16_t x, y, w, h;
        BlockRange expect;
    } cases[] = {
        {-5, -5, 3, 3, {0, 0, 1, 1}},
        {150, 250, 200, 100, {2, 1, 2, 3}},
        {990, 990, 100, 100, {9, 9, 1, 1}},
        {0, 0, 32767, 32767, {0, 0, 10, 10}},
        {30000, 30000, 10000, 10000, {9, 9, 1, 1}},
        {500, 500, 0, 0, {5, 5, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << "," << c.y << " " << c.w << "x" << c.h);
        BlockRange r = blockRange(im.im, c.x, c.y, c.w, c.h);
        EXPECT_EQ(r.firstRow, c.expect.firstRow);
        EXPECT_EQ(r.firstColumn, c.expect.firstColumn);
        EXPECT_EQ(r.rows, c.expect.rows);
        EXPECT_EQ(r.columns, c.expect.columns);
    }
}

TEST_F(ImageTest, CloneHasTheDescriptionButNothingElse) {
    MemoryAccessor acc("PALETTECOLOR", 8, 300, 200);
    acc.colorMap = {{1, 2, 3}, {4, 5, 6}};
    ImagePtr model;
    ASSERT_EQ(createOverAccessor(&acc, model.out()), 0);
    setProgressCheck(model.im, [](std::int16_t, std::int16_t) -> std::int16_t { return 0; });
    setDitherOrigin(model.im, 3, 4);
    ImagePtr clone;
    ASSERT_EQ(cloneTemplate(model.im, clone.out()), 0);
    EXPECT_EQ(clone->width, 300);
    EXPECT_EQ(clone->height, 200);
    EXPECT_EQ(clone->pixelType, kPaletteColor);
    EXPECT_EQ(clone->geometry.blockHeight, model->geometry.blockHeight);
    EXPECT_EQ(clone->blockRows, model->blockRows);
    EXPECT_EQ(clone->geometry.sourceAccessor, nullptr);
    EXPECT_NE(clone->geometry.swapFile, model->geometry.swapFile);
    EXPECT_EQ(clone->progress, nullptr);
    EXPECT_EQ(clone->ditherX, 0);
    ASSERT_NE(clone->colorMap, nullptr);
    // Equal entries under a different address: the clone has its own colour map, so either image
    // can be destroyed first.
    ASSERT_NE(clone->colorMap, model->colorMap);
    ASSERT_EQ(clone->colorMap->count, 2);
    EXPECT_EQ(clone->colorMap->entries[1].blue, 6);
}

// Fills the accessor with a pattern that differs in every row and column.
void paint(MemoryAccessor& acc) {
    // i * 31 alone repeats after 256 bytes; i / 977 breaks that up. Byte 0 gives 0, byte 1024
    // gives 0 + 1 = 1.
    for (std::size_t i = 0; i < acc.pixels.size(); ++i) acc.pixels[i] = static_cast<std::uint8_t>(i * 31 + i / 977);
}

// True when every block of the image holds the accessor's pixels.
::testing::AssertionResult sameAsAccessor(Image* im, MemoryAccessor& acc) {
    std::int32_t rowBytes = acc.rowBytes();
    for (std::int16_t r = 0; r < im->blockRows; ++r)
        for (std::int16_t c = 0; c < im->blockColumns; ++c) {
            GrxRect rect = blockRect(im, r, c);
            Status s = 0;
            Block b(blockEntry(im, r, c), rect, &s);
            if (s != 0) return ::testing::AssertionFailure() << "lock " << r << "," << c << ": " << s;
            // getBytesPerRow turns a count of pixels into bytes, first for the block's left edge,
            // then for its width. Only those bytes are compared, and each side advances by its own
            // row length.
            std::int32_t offset = 0, bytes = 0;
            acc.getBytesPerRow(rect.x, &offset);
            acc.getBytesPerRow(rect.width, &bytes);
            for (int y = 0; y < rect.height; ++y)
                if (std::memcmp(b.pixels()->data + y * b.pixels()->rowBytes,
                                acc.pixels.data() + (rect.y + y) * rowBytes + offset, static_cast<std::size_t>(bytes)) != 0)
                    return ::testing::AssertionFailure() << "block " << r << "," << c << " row " << y;
        }
    return ::testing::AssertionSuccess();
}

TEST_F(ImageTest, OverAnAccessorBlocksAreReadWhenFirstLocked) {
    MemoryAccessor acc("RGB", 8, 700, 90, 3);
    paint(acc);
    acc.idealWidth = 256;
    ImagePtr im;
    ASSERT_EQ(createOverAccessor(&acc, im.out()), 0);
    ASSERT_EQ(im->blockColumns, 3);
    {
        Status s = 0;
        Block b(blockEntry(im.im, 0, 1), blockRect(im.im, 0, 1), &s);
        ASSERT_EQ(s, 0);
        EXPECT_EQ(acc.getRectCalls, 1);
    }
    EXPECT_TRUE(sameAsAccessor(im.im, acc));
    EXPECT_EQ(acc.getRectCalls, im->blockRows * im->blockColumns) << "each block read once";
}

TEST_F(ImageTest, DetachReadsEverythingSoTheAccessorCanGo) {
    setCacheSize(200);  // far less than the image: detaching goes through the swap file
    auto acc = std::make_unique<MemoryAccessor>("SINGLE", 8, 1000, 1000);
    paint(*acc);
    MemoryAccessor copy("SINGLE", 8, 1000, 1000);
    // A second accessor keeps the same pixels, since the first is gone by the time of the
    // comparison.
    copy.pixels = acc->pixels;
    ImagePtr im;
    ASSERT_EQ(createOverAccessor(acc.get(), im.out()), 0);
    ASSERT_EQ(detach(im.im), 0);
    EXPECT_EQ(im->geometry.sourceAccessor, nullptr);
    // Destroyed before the check, so that blocks can come from the cache or the swap file only.
    acc.reset();
    EXPECT_TRUE(sameAsAccessor(im.im, copy));
    EXPECT_EQ(detach(im.im), 0) << "detached already";
}

std::vector<std::pair<int, int>> progressCalls;
// The callback gets just the two counts, so it records its calls in a variable of the namespace,
// which the test clears first. The non-zero answer asks to stop.
std::int16_t stopAfterFirst(std::int16_t done, std::int16_t total) {
    progressCalls.emplace_back(done, total);
    return 1;
}

TEST_F(ImageTest, DetachStoppedByProgressStillDetaches) {
    MemoryAccessor acc("SINGLE", 8, 1000, 1000);
    ImagePtr im;
    ASSERT_EQ(createOverAccessor(&acc, im.out()), 0);
    ASSERT_GT(im->blockRows, 1);
    progressCalls.clear();
    setProgressCheck(im.im, stopAfterFirst);
    // A stop is not an error: the result is 0 and the accessor is let go, though the block rows
    // after the first were not read.
    EXPECT_EQ(detach(im.im), 0);
    EXPECT_EQ(im->geometry.sourceAccessor, nullptr);
    ASSERT_EQ(progressCalls.size(), 1u);
    EXPECT_EQ(progressCalls[0], std::make_pair(1, int{im->blockRows}));
    EXPECT_EQ(acc.getRectCalls, im->blockColumns) << "only the first block row was read";
}

TEST_F(ImageTest, DetachFailingKeepsTheAccessor) {
    MemoryAccessor acc("SINGLE", 8, 1000, 1000);
    ImagePtr im;
    ASSERT_EQ(createOverAccessor(&acc, im.out()), 0);
    // The third read fails and detaching gives up. Unlike a stop, this leaves the accessor in
    // place, and since later reads work again, the walk below still finds the right pixels.
    acc.failGetRectAt = 3;
    EXPECT_EQ(detach(im.im), GRX_ERR_IO);
    EXPECT_EQ(im->geometry.sourceAccessor, &acc);
    EXPECT_TRUE(sameAsAccessor(im.im, acc)) << "blocks read later still come from the accessor";
}

TEST_F(ImageTest, SwapFilesArePrivateAndGoWithTheImage) {
    ImagePtr im;
    ASSERT_EQ(createTemplate("SINGLE", 8, 100, 100, 1, 1, 0, 0, im.out()), 0);
    std::string path = im->geometry.swapFile->path();
    EXPECT_EQ(path.rfind(swapDir.path(), 0), 0u) << path;
    struct stat st{};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    destroy(im.im);
    im.im = nullptr;
    EXPECT_FALSE(std::filesystem::exists(path));
    destroy(nullptr);
}

TEST_F(ImageTest, SwapFileWithoutANameFailsTheConstruction) {
    ASSERT_TRUE(testsupport::writeFile(swapDir.file("plain"), "x"));
    // plain is a regular file, so a path that goes on below it cannot be created, whatever the
    // user's rights.
    setenv("TMP", swapDir.file("plain/swap").c_str(), 1);
    ImagePtr im;
    EXPECT_EQ(createTemplate("SINGLE", 8, 100, 100, 1, 1, 0, 0, im.out()), GRX_ERR_IO);
    EXPECT_NE(im.im, nullptr);
}

// Every allocation of every way of building an image may fail; each partial image is destroyed
// cleanly (the sanitizer build checks for leaks) and leaves no swap file.
TEST_F(ImageTest, EveryAllocationFailureGivesAPartImageThatDestroys) {
    MemoryAccessor acc("PALETTECOLOR", 8, 500, 500);
    acc.colorMap = {{1, 2, 3}};
    acc.idealWidth = 128;
    ImagePtr model;
    ASSERT_EQ(createTemplate("PALETTECOLOR", 8, 300, 300, 1, 1, 0, 50, model.out()), 0);
    struct Way {
        const char* name;
        Status (*build)(Image**, MemoryAccessor*, Image*);
    } ways[] = {
        {"template", [](Image** out, MemoryAccessor*, Image*) {
             return createTemplate("PALETTECOLOR", 8, 300, 300, 1, 1, 0, 50, out);
         }},
        {"over accessor", [](Image** out, MemoryAccessor* a, Image*) { return createOverAccessor(a, out); }},
        {"clone", [](Image** out, MemoryAccessor*, Image* m) { return cloneTemplate(m, out); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        // n is the allocation that fails, counted from 1. Once n passes the number that a build
        // makes, the build succeeds and the loop ends; the limit of 1000 stops a build that keeps
        // failing.
        for (long n = 1;; ++n) {
            ASSERT_LT(n, 1000);
            Image* im = nullptr;
            plat::failAllocation(n);
            Status s = way.build(&im, &acc, model.im);
            // Switched off before anything else allocates, the test framework included.
            plat::failAllocation(0);
            destroy(im);
            if (s == 0) break;
            EXPECT_EQ(s, GRX_ERR_MEMORY) << n;
            if (n == 1) {
                // The first allocation is the image itself, so there is nothing to hand back yet.
                EXPECT_EQ(im, nullptr);
            }
        }
    }
    // The model has a swap file of its own and must go before the files are counted; the null
    // keeps its holder from destroying it again.
    model.im = (destroy(model.im), nullptr);
    EXPECT_EQ(swapFiles(), 0u);
}

// Writes a pattern into every block of a large image through a small cache, then reads it all
// back: everything that left memory went to the swap file and came back exactly.
std::uint8_t patternAt(int x, int y) { return static_cast<std::uint8_t>(x * 7 + y * 13 + (x ^ y)); }

// Fit for images of one byte per pixel. A lock failure ends the walk, while a failing release is
// remembered and the walk goes on, so FailingSwapWritesLoseNoPixels can check the whole image
// afterwards.
Status writePattern(Image* im) {
    Status first = 0;
    for (std::int16_t r = 0; r < im->blockRows; ++r)
        for (std::int16_t c = 0; c < im->blockColumns; ++c) {
            GrxRect rect = blockRect(im, r, c);
            Status s = 0;
            Block b(blockEntry(im, r, c), rect, &s);
            if (s != 0) return s;
            for (int y = 0; y < rect.height; ++y) {
                std::uint8_t* row = b.pixels()->data + y * b.pixels()->rowBytes;
                // The value depends on the position in the image, not in the block, so blocks
                // mixed up in the swap file would show. Pixel (3, 5) gets 21 + 65 + 6 = 92.
                for (int x = 0; x < rect.width; ++x) row[x] = patternAt(rect.x + x, rect.y + y);
            }
            b.markDirty();
            // Released by hand, because a destructor could not report the status.
            s = b.release();
            if (s != 0 && first == 0) first = s;  // keep going: the block stays in memory
        }
    return first;
}

::testing::AssertionResult holdsPattern(Image* im) {
    for (std::int16_t r = 0; r < im->blockRows; ++r)
        for (std::int16_t c = 0; c < im->blockColumns; ++c) {
            GrxRect rect = blockRect(im, r, c);
            Status s = 0;
            Block b(blockEntry(im, r, c), rect, &s);
            if (s != 0) return ::testing::AssertionFailure() << "lock " << r << ": " << s;
            for (int y = 0; y < rect.height; ++y) {
                const std::uint8_t* row = b.pixels()->data + y * b.pixels()->rowBytes;
                for (int x = 0; x < rect.width; ++x)
                    if (row[x] != patternAt(rect.x + x, rect.y + y))
                        return ::testing::AssertionFailure() << "pixel " << rect.x + x << "," << rect.y + y;
            }
        }
    return ::testing::AssertionSuccess();
}

TEST_F(ImageTest, LargeGreyImageThroughAOneMegabyteCache) {
    ASSERT_EQ(setCacheSize(1024), 0);
    ImagePtr im;
    // The image takes 64000000 bytes, about 61 times the cache, so blocks are pushed out while
    // others are written.
    ASSERT_EQ(createTemplate("SINGLE", 8, 8000, 8000, 1, 1, 0, 0, im.out()), 0);
    ASSERT_EQ(writePattern(im.im), 0);
    std::uint32_t kb = 0;
    getCacheInfo(&kb, nullptr);
    EXPECT_LE(kb, 1024u);
    EXPECT_TRUE(holdsPattern(im.im));
    // What is not in the file must still be in memory, and that is 1 MB at most.
    EXPECT_GE(std::filesystem::file_size(im->geometry.swapFile->path()), 8000u * 8000u - 1024u * 1024u);
}

TEST_F(ImageTest, FailingSwapWritesLoseNoPixels) {
    ASSERT_EQ(setCacheSize(200), 0);
    ImagePtr im;
    ASSERT_EQ(createTemplate("SINGLE", 8, 1000, 2000, 1, 1, 0, 0, im.out()), 0);
    failSwapWrite(5);  // the fifth eviction's write fails
    EXPECT_EQ(writePattern(im.im), GRX_ERR_IO);
    // Writes must work again before the read-back, because bringing blocks in pushes out others
    // whose changes still have to be written.
    failSwapWrite(0);
    EXPECT_TRUE(holdsPattern(im.im));
    failSwapWrite(1, true);  // a disk that refuses every write from now on
    EXPECT_EQ(writePattern(im.im), GRX_ERR_IO);
    failSwapWrite(0);
    EXPECT_TRUE(holdsPattern(im.im));
}

}  // namespace
