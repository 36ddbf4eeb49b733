#include "source/grx/formats/formattedfile_accessor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/kernel/memory.h"
#include "platform/kernel/module.h"
#include "tests/grx/formats/rawaccessor.h"
#include "tests/grx/helpers/fakekrv.h"
#include "tests/support/process.h"

namespace {

using rawtest::RawAccessor;
using testsupport::TempDir;

using rawtest::expectTwo;
using rawtest::rows;
using rawtest::writeTwo;

// ---- One test double on each kind of stream ----

TEST(FormattedFileStreams, Path) {
    TempDir dir;
    std::string path = dir.file("img.raw");
    writeTwo(path.c_str(), "w", 70, 50);
    expectTwo(path.c_str(), 70, 50);
}

TEST(FormattedFileStreams, OpenLocalFile) {
    TempDir dir;
    LocalFileRecord record{};
    // The record carries the descriptor in 16 bits, hence the cast. The accessor takes the open
    // file over and closes it, after which the field reads -1.
    record.hFile = static_cast<std::int16_t>(::open(dir.file("img.raw").c_str(), O_RDWR | O_CREAT, 0600));
    ASSERT_GE(record.hFile, 0);
    ImageNameDescriptor d{IMAGE_NAME_LOCAL_FILE, &record};
    writeTwo(&d, "w", 70, 50);
    EXPECT_EQ(record.hFile, -1) << "closed with the accessor";
    // The first pass worked on the open descriptor with no path filled in. Now hFile is -1, so the
    // second pass has to open the file by this path.
    std::snprintf(record.path, sizeof record.path, "%s", dir.file("img.raw").c_str());
    expectTwo(&d, 70, 50);
}

class FakeKrvClient : public ::testing::Test {
protected:
    void SetUp() override {
        fake = loadFakeKrv(&module, OMBREL_FAKEKRV_DIR);
        ASSERT_NE(fake, nullptr);
    }
    void TearDown() override {
        plat::FreeLibrary(module);
        plat::setLibraryDirectory("");
    }
    std::uint16_t module = 0;
    FakeKrv* fake = nullptr;
};

TEST_F(FakeKrvClient, KrvObjectThroughTheStandInClient) {
    KrvObjectRecord record{};
    // "NEW" is a placeholder: creating the object writes the real id, OBJ1, back into the record,
    // and the second pass opens by that id.
    std::snprintf(record.objectId, sizeof record.objectId, "NEW");
    std::snprintf(record.password, sizeof record.password, "pw");
    record.accessMode = 2;
    record.priority = 1;
    record.createOpenFlag = 1;
    ImageNameDescriptor d{IMAGE_NAME_KRV_OBJECT, &record};
    writeTwo(&d, "w", 70, 50);
    EXPECT_STREQ(record.objectId, "OBJ1");
    EXPECT_EQ(record.lastStatus, 0);
    record.hObject = nullptr;  // open it anew by its id
    expectTwo(&d, 70, 50);
}

// ---- Modes ----

TEST(FormattedFileModes, KeywordsAreExact) {
    TempDir dir;
    std::string path = dir.file("img.raw");
    writeTwo(path.c_str(), "w", 4, 4);
    // Near misses: wrong case, a C library mode, the empty string, and the "!" of "w!" put on
    // "rw".
    for (const char* mode : {"R", "W", "r+", "", "rw!"}) {
        SCOPED_TRACE(mode);
        grx::Status st = 0;
        RawAccessor a(path.c_str(), mode, &st);
        EXPECT_EQ(st, GRX_ERR_OPEN);
        EXPECT_EQ(a.stream(), nullptr) << "no stream is opened";
    }
    struct Case {
        const char* mode;
        std::uint16_t flags;
    } cases[] = {{"r", 0x8001}, {"w!", 0x8302}, {"rw", 0x8104}};
    // The order matters little to the file: the "w!" accessor is closed without a sync, so img.raw
    // is still there for "rw" after it.
    for (const Case& c : cases) {
        grx::Status st = -1;
        RawAccessor a(path.c_str(), c.mode, &st);
        EXPECT_EQ(st, 0) << c.mode;
        // The flags are compared whole, so an extra bit fails the test as much as a lacking one.
        EXPECT_EQ(a.openFlags(), c.flags) << c.mode;
    }
    grx::Status st = 0;
    RawAccessor exists(path.c_str(), "w", &st);
    EXPECT_EQ(st, GRX_ERR_OPEN) << "\"w\" refuses an existing file";
    RawAccessor missing(dir.file("none").c_str(), "r", &st);
    EXPECT_EQ(st, GRX_ERR_OPEN);
}

TEST(FormattedFileModes, APathStartingWithKindOneIsADescriptor) {
    KrvObjectRecord* none = nullptr;
    // The buffer has the size of a descriptor, because once the first byte is taken as a kind the
    // record pointer is read from it too. All other bytes are 0, and the record is null.
    char name[sizeof(ImageNameDescriptor)] = {};
    name[0] = 1;
    std::memcpy(name + offsetof(ImageNameDescriptor, record), &none, sizeof none);
    grx::Status st = 0;
    RawAccessor a(name, "r", &st);
    EXPECT_EQ(st, GRX_ERR_OPEN) << "taken as a descriptor without a record, not as a path";
    // The kind covers more than the first byte. "\x02" is the byte 2 followed by the terminating
    // zero and counts as a kind; in "\x01x" the second byte is not zero, so it is an ordinary path
    // and gives 0.
    EXPECT_EQ(grx::imageNameKind("\x02"), IMAGE_NAME_LOCAL_FILE);
    EXPECT_EQ(grx::imageNameKind("\x01x"), 0);
    EXPECT_EQ(grx::imageNameKind(""), 0);
}

// "w!" on an existing path writes beside it and replaces it only when the sync completes.
TEST(FormattedFileModes, OverwriteKeepsTheOldFileUntilTheSyncCompletes) {
    TempDir dir;
    std::string path = dir.file("img.raw");
    ASSERT_TRUE(testsupport::writeFile(path, "old file"));
    struct Case {
        const char* name;
        bool sync;
        grx::AtomicSave::Step fail;
        grx::Status want;
    } cases[] = {
        {"closed without a sync", false, grx::AtomicSave::kNone, 0},
        {"the write fails", true, grx::AtomicSave::kWrite, GRX_ERR_IO},
        {"the flush to the disk fails", true, grx::AtomicSave::kSync, GRX_ERR_IO},
        {"the rename fails", true, grx::AtomicSave::kRename, GRX_ERR_IO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            grx::Status st = -1;
            RawAccessor a(path.c_str(), "w!", &st);
            ASSERT_EQ(st, 0);
            // Real content is inserted and put, so the failing sync has something to write.
            ASSERT_EQ(a.insertSubImage(0, 8, 8, "SINGLE", 8, nullptr), 0);
            auto px = rows(64, 3);
            ASSERT_EQ(a.putRect(GrxRect{0, 0, 8, 8}, px.data(), 8, 0, 0), 0);
            // Set after the rows are put, so that the failure strikes the sync and nothing
            // earlier.
            grx::AtomicSave::failStep(c.fail);
            if (c.sync) {
                EXPECT_EQ(a.syncAccessor(), c.want);
            }
            // Lifted while the accessor is still alive. Its close therefore runs without an
            // injected failure, and the old file must survive that too: unlike the simple formats'
            // base, this one does not write on close.
            grx::AtomicSave::failStep(grx::AtomicSave::kNone);
        }
        EXPECT_EQ(testsupport::readFile(path), "old file");
        // The directory holds img.raw alone, so the temporary is removed on failure as well as on
        // a close without a sync.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "no temporary is left";
    }
    // The same path and mode with nothing failing: the replacement does take place.
    writeTwo(path.c_str(), "w!", 9, 9);
    expectTwo(path.c_str(), 9, 9);
}

// ---- The base's subimage rules ----

class BaseRules : public ::testing::Test {
protected:
    void SetUp() override {
        path = dir.file("img.raw");
        // Two subimages of 16 x 8: number 0 has one 8-bit sample, number 1 is RGB. The tests below
        // rely on these indices and types.
        writeTwo(path.c_str(), "w", 16, 8);
    }
    // EXPECT and not ASSERT, because gtest's fatal checks work only in functions that return void.
    std::unique_ptr<RawAccessor> open(const char* mode) {
        grx::Status st = -1;
        auto a = std::make_unique<RawAccessor>(path.c_str(), mode, &st);
        EXPECT_EQ(st, 0);
        return a;
    }
    TempDir dir;
    std::string path;
};

TEST_F(BaseRules, SelectInsertAndRemoveStatuses) {
    auto a = open("rw");
    std::int16_t count = 0;
    // The calls are made while the table is built. Entries of a braced list are evaluated from
    // first to last, so the rows form a script: moving one changes what the later ones find.
    struct Case {
        const char* name;
        grx::Status got, want;
    } cases[] = {
        {"select past the end", a->selectSubImage(2, nullptr), GRX_ERR_RANGE},
        {"select negative", a->selectSubImage(-1, nullptr), GRX_ERR_RANGE},
        {"insert not at the end", a->insertSubImage(3, 4, 4, "SINGLE", 8, nullptr), GRX_ERR_RANGE},
        {"grey at depth 4", a->insertSubImage(2, 4, 4, "SINGLE", 4, nullptr), GRX_ERR_PIXEL_TYPE},
        {"unknown keyword", a->insertSubImage(2, 4, 4, "CMYK", 8, nullptr), GRX_ERR_PIXEL_TYPE},
        {"remove not the last", a->removeSubImage(0), GRX_ERR_RANGE},
        {"remove the last", a->removeSubImage(1), 0},
        {"select the removed one", (a->getCount(&count), a->selectSubImage(1, nullptr)), GRX_ERR_RANGE},
        {"insert where the removed one was", a->insertSubImage(1, 4, 4, "SINGLE", 1, nullptr), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
    // This count was taken inside the table, between the removal and the last insert; the fresh
    // one below is 2.
    EXPECT_EQ(count, 1);
    a->getCount(&count);
    EXPECT_EQ(count, 2);
    // An insert makes the new subimage the current one.
    EXPECT_EQ(a->currentIndex(), 1);

    // Opened while the "rw" accessor still holds unsynced changes, so it sees the file as SetUp
    // wrote it. Index 2 would be the right place to insert, and the mode alone is the reason for
    // the refusal.
    auto r = open("r");
    EXPECT_EQ(r->insertSubImage(2, 4, 4, "SINGLE", 8, nullptr), GRX_ERR_OPEN);
    EXPECT_EQ(r->removeSubImage(1), GRX_ERR_OPEN) << "removing only in \"rw\"";
    EXPECT_EQ(r->currentIndex(), -1);
    ASSERT_EQ(r->selectSubImage(0, "opts"), 0);
    EXPECT_STREQ(r->currentSubImage()->options, "opts");
    EXPECT_EQ(r->setColorMap(nullptr, 0), GRX_ERR_OPEN);
}

TEST_F(BaseRules, AOneImageFormatTakesOneSubimage) {
    grx::Status st = -1;
    // The last argument makes this a format of one image, so index 1 is refused although it is the
    // next free place.
    RawAccessor a(dir.file("one.raw").c_str(), "w", &st, false);
    ASSERT_EQ(st, 0);
    EXPECT_EQ(a.insertSubImage(0, 4, 4, "SINGLE", 8, nullptr), 0);
    EXPECT_EQ(a.insertSubImage(1, 4, 4, "SINGLE", 8, nullptr), GRX_ERR_RANGE);
}

TEST_F(BaseRules, AFailedInsertLeavesCountAndArrayAsTheyWere) {
    auto a = open("rw");
    for (long n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        // Makes the nth allocation from here fail. Raising n moves the failure through the insert,
        // and the loop ends once the insert succeeds because it needs fewer than n allocations.
        plat::failAllocation(n);
        grx::Status st = a->insertSubImage(2, 4, 4, "SINGLE", 8, nullptr);
        // Cleared before any check, since the checks and later calls may allocate.
        plat::failAllocation(0);
        if (st == 0) break;
        EXPECT_EQ(st, GRX_ERR_MEMORY);
        std::int16_t count = 0;
        a->getCount(&count);
        EXPECT_EQ(count, 2);
        EXPECT_EQ(a->currentIndex(), -1);
        EXPECT_EQ(a->selectSubImage(1, nullptr), 0) << "the others are still there";
    }
}

TEST_F(BaseRules, BitonalReadAsGreyReportsTheReducedSize) {
    std::string big = dir.file("big.raw");
    {
        grx::Status st = -1;
        RawAccessor w(big.c_str(), "w", &st);
        ASSERT_EQ(w.insertSubImage(0, 1001, 1000, "SINGLE", 1, nullptr), 0);
        // A row of 1001 bits takes (1001 + 7) / 8 = 126 bytes.
        std::vector<std::uint8_t> px(126 * 1000, 0x5A);
        ASSERT_EQ(w.putRect(GrxRect{0, 0, 1001, 1000}, px.data(), 126, 0, 0), 0);
        ASSERT_EQ(w.syncAccessor(), 0);
        EXPECT_EQ(w.setDepth(8), GRX_ERR_RANGE) << "a new subimage keeps its depth";
    }
    grx::Status st = -1;
    RawAccessor a(big.c_str(), "r", &st);
    ASSERT_EQ(a.selectSubImage(0, nullptr), 0);
    struct Case {
        // Grey is made by reducing, with sizes rounded up: depth 8 divides by 8, so 1001 gives 126
        // and 1000 gives 125; depth 4 divides by 4 and gives 251 x 250. Depth 1 comes last to show
        // that sizes are worked out from the stored image and not from the reduced one.
        std::int16_t depth, width, height;
    } cases[] = {{8, 126, 125}, {4, 251, 250}, {1, 1001, 1000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        ASSERT_EQ(a.setDepth(c.depth), 0);
        std::int16_t w = 0, h = 0;
        a.getSize(&w, &h);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
        const char* kw = nullptr;
        a.getPixelType(&kw);
        EXPECT_STREQ(kw, "SINGLE");
        // The keyword stays SINGLE in all three cases; the inner pixel type is what switches
        // between bitonal and grey.
        EXPECT_EQ(a.currentSubImage()->pixelType, c.depth == 1 ? PT_BITONAL : PT_GREY);
    }
    EXPECT_EQ(a.setDepth(2), GRX_ERR_PIXEL_TYPE);
}

TEST_F(BaseRules, DepthOfGreyAndTheLayoutChecks) {
    auto a = open("r");
    ASSERT_EQ(a->selectSubImage(0, nullptr), 0);
    // Depth 4 can be had from a bitonal subimage, as in the test before, but not from one stored
    // at 8 bits, which accepts just its own depth.
    EXPECT_EQ(a->setDepth(4), GRX_ERR_PIXEL_TYPE);
    EXPECT_EQ(a->setDepth(8), 0);
    EXPECT_EQ(a->setComponentMask(2), GRX_ERR_PIXEL_TYPE);
    EXPECT_EQ(a->setPixelLayout(0, 1), GRX_ERR_PIXEL_TYPE);
    // A pixel stride of 2 leaves a gap after each grey sample and is allowed. The sample stride of
    // 5 is accepted but not kept.
    EXPECT_EQ(a->setPixelLayout(2, 5), 0);
    std::int16_t p = 0, s = 0;
    a->getPixelLayout(&p, &s);
    EXPECT_EQ(p, 2);
    EXPECT_EQ(s, 1) << "one-sample types keep sample stride 1";
    std::int16_t n = 0;
    EXPECT_EQ(a->getColorMapSize(&n), GRX_ERR_PIXEL_TYPE);

    ASSERT_EQ(a->selectSubImage(1, nullptr), 0);  // RGB 16 x 8
    EXPECT_EQ(a->setComponentMask(0), GRX_ERR_PIXEL_TYPE);
    EXPECT_EQ(a->setComponentMask(8), GRX_ERR_PIXEL_TYPE);
    // Three samples allow masks 1 to 7; 5 takes the first and the third.
    EXPECT_EQ(a->setComponentMask(5), 0);
    EXPECT_EQ(a->setPixelLayout(3, 1), 0) << "chunky";
    // One plane of this subimage is 16 * 8 = 128 bytes, the distance from one sample of a pixel to
    // its next.
    EXPECT_EQ(a->setPixelLayout(1, 128), 0) << "planar";
    // With a pixel stride of 2 the third sample would fall on the next pixel's first.
    EXPECT_EQ(a->setPixelLayout(2, 1), GRX_ERR_PIXEL_TYPE);
    EXPECT_EQ(a->getColorMapSize(&n), GRX_ERR_NO_COLORMAP);
    std::int32_t bpr = 0;
    // Goes back to chunky first, because the bytes of a row follow the layout: 16 pixels * 3 = 48.
    a->setPixelLayout(3, 1);
    a->getBytesPerRow(16, &bpr);
    EXPECT_EQ(bpr, 48);
}

TEST_F(BaseRules, ColourMapsAreCopied) {
    grx::Status st = -1;
    RawAccessor a(dir.file("pal.raw").c_str(), "w", &st);
    ASSERT_EQ(a.insertSubImage(0, 4, 4, "PALETTECOLOR", 8, nullptr), 0);
    ColorEntry map[3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    ASSERT_EQ(a.setColorMap(map, 3), 0);
    // Changes the caller's array after the call; red must still read back as 1.
    map[0].red = 99;
    std::int16_t n = 0;
    ASSERT_EQ(a.getColorMapSize(&n), 0);
    EXPECT_EQ(n, 3);
    // Room for five entries but only three exist, so entry 3 keeps its zero.
    ColorEntry back[5] = {};
    ASSERT_EQ(a.getColorMap(back, 5), 0);
    EXPECT_EQ(back[0].red, 1);
    EXPECT_EQ(back[2].blue, 9);
    EXPECT_EQ(back[3].red, 0) << "only count entries are copied";
}

TEST_F(BaseRules, IdealBlockRounding) {
    grx::Status st = -1;
    RawAccessor a(dir.file("wide.raw").c_str(), "w", &st);
    struct Case {
        const char* name;
        std::int16_t width, height;
        const char* keyword;
        std::int16_t depth, wantHeight;
    } cases[] = {
        {"bitonal 1250 bytes a row: 52 rows cut to 48", 10000, 100, "SINGLE", 1, 48},
        {"grey 1000 bytes a row: 65 rows, no rounding", 1000, 100, "SINGLE", 8, 65},
        {"short image", 100, 10, "SINGLE", 1, 10},
        {"RGB wider than the buffer: one row", 30000, 10, "RGB", 8, 1},
    };
    for (std::int16_t i = 0; i < 4; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        // i is the next free index each time, and the insert makes the subimage current, so no
        // select is needed before asking for the block size.
        ASSERT_EQ(a.insertSubImage(i, c.width, c.height, c.keyword, c.depth, nullptr), 0);
        std::int16_t w = 0, h = 0;
        ASSERT_EQ(a.getIdealBlockSize(&w, &h), 0);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.wantHeight);
    }
}

TEST_F(BaseRules, NoCurrentSubimageAnswersRange) {
    auto a = open("r");
    std::int16_t x = 0, y = 0;
    std::uint32_t m = 0;
    const char* kw = nullptr;
    // Nothing has been selected since the open, so questions about the current subimage answer
    // GRX_ERR_RANGE.
    for (grx::Status st : {a->getSize(&x, &y), a->getDepth(&x), a->getPixelType(&kw), a->getComponentMask(&m),
                           a->getIdealBlockSize(&x, &y), a->setDepth(8), a->getColorMapSize(&x)})
        EXPECT_EQ(st, GRX_ERR_RANGE);
    // Starts as a non-null value, so the null found afterwards must have been written by
    // getTagList, which succeeds even without a subimage.
    std::int16_t* list = reinterpret_cast<std::int16_t*>(1);
    EXPECT_EQ(a->getTagList(&list, &x), 0);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(a->getTag(256, nullptr), GRX_ERR_UNSUPPORTED);
    EXPECT_EQ(a->getRawData(nullptr, 0, nullptr), GRX_ERR_OPEN);
}

}  // namespace
