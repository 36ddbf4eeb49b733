// Accessors over outside format libraries: "DYNDLL" libraries loaded by file name, and formats
// registered with GrxRegisterNewFormat.
#include "source/grx/formats/dynamic/dynamic_accessor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "source/grx/frame/status.h"
#include "tests/grx/helpers/dyncounts.h"
#include "tests/support/process.h"

namespace {

const std::string kMinimal = std::string(OMBREL_DYN_DIR) + "/libdynminimal.so";
const std::string kFull = std::string(OMBREL_DYN_DIR) + "/libdynfull.so";

// The counters belong to the whole test process, so SetUp clears them and a test can then check
// exact totals such as one initialize or one unload. They can still be read after the accessor has
// let go of its library.
class Dynamic : public ::testing::Test {
protected:
    void SetUp() override {
        GrxInit();
        dynResetCounts();
    }
};

TEST_F(Dynamic, MinimalLibraryOpensAndAnswersForWhatItLacks) {
    AccessorHandle a = nullptr;
    // The "image name" of a DYNDLL open is the library's own path. The format keyword tells the
    // toolkit to load that file instead of probing image data.
    ASSERT_EQ(GrxAccessFormat("DYNDLL", kMinimal.c_str(), "r", &a), 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(dynInitializes, 1);
    EXPECT_EQ(std::string(dynLastName), kMinimal) << "the library gets its own file name as the image name";
    std::int16_t count = 0, w = 0, h = 0;
    EXPECT_EQ(GrxAccessGetCount(a, &count), 0);
    EXPECT_EQ(count, 1);
    // getSize is exported by a library it depends on, not by itself: it stays unbound.
    EXPECT_EQ(GrxAccessGetSize(a, &w, &h), GRX_ERR_NOT_FOUND);
    EXPECT_EQ(w, 0);
    // Setting a progress check succeeds whatever is bound; the test of missing libraries below
    // gets 0 from it with no library at all.
    EXPECT_EQ(GrxAccessSetProgressCheck(a, nullptr), 0);
    const char* keyword = nullptr;
    EXPECT_EQ(GrxAccessGetPixelType(a, &keyword), GRX_ERR_NOT_FOUND);
    EXPECT_EQ(GrxAccessSync(a), GRX_ERR_NOT_FOUND);
    std::int32_t n = 0;
    // Raw data differs from the other lacking entries: it answers GRX_ERR_OPEN here, where sync
    // and getPixelType answer GRX_ERR_NOT_FOUND.
    EXPECT_EQ(GrxAccessGetRawData(a, nullptr, 0, &n), GRX_ERR_OPEN);
    EXPECT_EQ(GrxAccessPutRawData(a, nullptr, 0), GRX_ERR_OPEN);
    // None of the failed calls above may drop the library; it stays loaded until the close, which
    // runs cleanup once and then shows one unload.
    EXPECT_EQ(dynUnloads, 0);
    GrxAccessClose(a);
    EXPECT_EQ(dynCleanups, 1);
    EXPECT_EQ(dynLastCleanupHandle, 0x5EEDu);
    EXPECT_EQ(dynUnloads, 1);
}

TEST_F(Dynamic, FailedInitializeStillCleansUpWithAZeroHandle) {
    AccessorHandle a = nullptr;
    // Mode "fail" makes the library's initialize fail. The status is GRX_ERR_OPEN, which tells a
    // library that loaded but refused from one that could not be loaded, answered with
    // GRX_ERR_NOT_FOUND.
    EXPECT_EQ(GrxAccessFormat("DYNDLL", kMinimal.c_str(), "fail", &a), GRX_ERR_OPEN);
    // A failed open still hands out an accessor, and the caller has to close it: the cleanup and
    // the unload counted below happen only through that close.
    ASSERT_NE(a, nullptr);
    GrxAccessClose(a);
    EXPECT_EQ(dynCleanups, 1);
    EXPECT_EQ(dynLastCleanupHandle, 0u) << "initialize never wrote the handle";
    EXPECT_EQ(dynUnloads, 1);
}

TEST_F(Dynamic, MissingLibrariesAnswerNotFound) {
    // Three ways to miss: a bare DLL name, an absolute path in a directory that does not exist,
    // and a bare shared library name.
    for (const char* name : {"NOSUCHFMT.DLL", "/nonexistent/libnosuch.so", "libnosuchformat.so"}) {
        SCOPED_TRACE(name);
        AccessorHandle a = nullptr;
        EXPECT_EQ(GrxAccessFormat("DYNDLL", name, "r", &a), GRX_ERR_NOT_FOUND);
        ASSERT_NE(a, nullptr);
        std::int16_t count = 0;
        // The accessor without a library can still be called; its entries report the failure and
        // closing it runs no cleanup.
        EXPECT_EQ(GrxAccessGetCount(a, &count), GRX_ERR_NOT_FOUND);
        EXPECT_EQ(GrxAccessSetProgressCheck(a, nullptr), 0);
        GrxAccessClose(a);
    }
    EXPECT_EQ(dynCleanups, 0);
}

TEST_F(Dynamic, FullLibraryServesAnImageThroughEveryEntry) {
    AccessorHandle a = nullptr;
    ASSERT_EQ(GrxAccessFormat("DYNDLL", kFull.c_str(), "r", &a), 0);
    ImageHandle image = nullptr;
    ASSERT_EQ(GrxReadSubImage(a, &image), 0);
    // 7 x 5 RGB pixels, so rows of 7 * 3 = 21 bytes, the stride given to the copy below, and 105
    // bytes in all.
    std::vector<std::uint8_t> got(7 * 5 * 3);
    ASSERT_EQ(GrxCopyRawData(image, GrxRect{0, 0, 7, 5}, got.data(), 21), 0);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) {
            // The pixel at (6, 4) starts at (4 * 7 + 6) * 3 = 102, the last three bytes, and must
            // hold 180, 160, 10. Column and row feed different samples, so a swap of x and y shows
            // up.
            const std::uint8_t* p = &got[static_cast<std::size_t>(y * 7 + x) * 3];
            EXPECT_EQ(p[0], 30 * x);
            EXPECT_EQ(p[1], 40 * y);
            EXPECT_EQ(p[2], x + y);
        }
    GrxDestroyImage(image);

    // The other entries, each with its arguments passed through.
    std::int16_t s16 = 0, s16b = 0;
    std::uint16_t u1 = 0, u2 = 0;
    std::uint32_t mask = 0;
    const char* keyword = nullptr;
    EXPECT_EQ(GrxAccessGetCount(a, &s16), 0);
    EXPECT_EQ(s16, 1);
    EXPECT_EQ(GrxAccessSelectSubImage(a, 0, "opt"), 0);
    EXPECT_EQ(GrxAccessSelectSubImage(a, 3, nullptr), GRX_ERR_RANGE);
    EXPECT_EQ(GrxAccessSetPixelType(a, "RGB"), 0);
    EXPECT_EQ(GrxAccessGetPixelType(a, &keyword), 0);
    // A refused depth must leave the old one in force, which is why the depth read next is still
    // 8.
    EXPECT_EQ(GrxAccessSetDepth(a, 4), GRX_ERR_PIXEL_TYPE);
    EXPECT_EQ(GrxAccessGetDepth(a, &s16), 0);
    EXPECT_EQ(s16, 8);
    EXPECT_EQ(GrxAccessSetComponentMask(a, 7), 0);
    EXPECT_EQ(GrxAccessGetComponentMask(a, &mask), 0);
    EXPECT_EQ(mask, 7u);
    EXPECT_EQ(GrxAccessSetPixelLayout(a, 3, 1), 0);
    // The two resolutions differ so that an exchange of horizontal and vertical would be noticed.
    EXPECT_EQ(GrxAccessSetHResolution(a, 30000, GRX_UNIT_INCH), 0);
    EXPECT_EQ(GrxAccessSetVResolution(a, 15000, GRX_UNIT_INCH), 0);
    EXPECT_EQ(GrxAccessGetResolution(a, GRX_UNIT_INCH, &u1, &u2), 0);
    EXPECT_EQ(u1, 30000);
    EXPECT_EQ(u2, 15000);
    EXPECT_EQ(GrxAccessGetBytesPerRow(a, 7, &s16), 0);
    EXPECT_EQ(s16, 21);
    std::uint8_t row[21];
    // The accessor was opened with "r", so putting, inserting and removing all answer
    // GRX_ERR_OPEN.
    EXPECT_EQ(GrxAccessPutRect(a, GrxRect{0, 0, 7, 1}, row, 21, 0, 0), GRX_ERR_OPEN);
    // Eight columns are asked of an image seven wide. The row buffer holds 21 bytes and not the 24
    // of the stride, so the refusal has to come before anything is copied.
    EXPECT_EQ(GrxAccessGetRect(a, GrxRect{0, 0, 8, 1}, row, 24, 0, 0), GRX_ERR_RECT);
    EXPECT_EQ(GrxAccessGetColorMapSize(a, &s16), GRX_ERR_NO_COLORMAP);
    ColorEntry map[2]{};
    EXPECT_EQ(GrxAccessGetColorMap(a, map, 2), GRX_ERR_NO_COLORMAP);
    EXPECT_EQ(GrxAccessSetColorMap(a, map, 2), 0);
    EXPECT_EQ(GrxAccessInsertSubImage(a, 1, 4, 4, "RGB", 8, nullptr), GRX_ERR_OPEN);
    EXPECT_EQ(GrxAccessRemoveSubImage(a, 0), GRX_ERR_OPEN);
    std::int16_t* list = nullptr;
    EXPECT_EQ(GrxAccessGetTagList(a, &list, &s16b), 0);
    std::int16_t quality = 55;
    EXPECT_EQ(GrxAccessSetTag(a, 33, &quality), 0);
    // Clearing the variable first means that the 55 read back can only have come from the
    // library's stored tag.
    quality = 0;
    EXPECT_EQ(GrxAccessGetTag(a, 33, &quality), 0);
    EXPECT_EQ(quality, 55);
    EXPECT_EQ(GrxAccessSetProgressCheck(a, nullptr), 0);
    EXPECT_EQ(GrxAccessClose(a), 0);  // syncAccessor, cleanup

    // Entry i of the counters belongs to entry i of kDllEntryNames. This runs after the close
    // because syncAccessor and cleanup are reached only there. An entry added to the table needs a
    // call above and a larger bound here.
    for (int i = 0; i < 30; ++i) EXPECT_GE(dynCalls[i], 1) << grx::kDllEntryNames[i] << " was never called";
    EXPECT_EQ(dynCleanups, 1);
    EXPECT_EQ(dynLastCleanupHandle, 0xF011u);
    EXPECT_EQ(dynUnloads, 1);
    // The keyword handed out is the toolkit's own text, still valid with the library gone.
    ASSERT_NE(keyword, nullptr);
    EXPECT_STREQ(keyword, "RGB");
}

// A format served by the caller's own table.
int registeredOpens = 0;
// The handle is simply the length of the name. Nothing is allocated, so the table can do without a
// cleanup entry, and myCount can give the length back as proof of which name arrived.
GrxStatus myInitialize(const char* name, const char*, GrxDllHandle* handle) {
    ++registeredOpens;
    *handle = std::strlen(name);
    return 0;
}
GrxStatus myCount(GrxDllHandle handle, int16_t* count) {
    *count = static_cast<int16_t>(handle);
    return 0;
}
// Answers "candidate" and not a firm match, and that weaker answer is what the open in the test
// below returns.
GrxStatus probeMaybe(const char*, const char*, const uint8_t* header) {
    return header[0] == 'Q' ? GRX_CANDIDATE : GRX_ERR_FORMAT;
}

TEST_F(Dynamic, RegisteredFormatOpensThroughProbing) {
    DllFormatTable table{};
    table.initialize = myInitialize;
    table.getCount = myCount;
    FormatInfo info{};
    info.name = "QFORMAT";
    info.flags = FMT_READ;
    grx::Status reg = GrxRegisterNewFormat(info, &table, probeMaybe);
    ASSERT_TRUE(reg == 0 || reg == GRX_ERR_NOT_FOUND);  // another test of this program may have done it
    table.getCount = nullptr;  // the registry keeps its own copy

    testsupport::TempDir dir;
    std::string path = dir.file("a.q");
    ASSERT_TRUE(testsupport::writeFile(path, "Q is for quail"));
    FormatInfo found{};
    AccessorHandle a = nullptr;
    // This counter is the test's own and dynResetCounts knows nothing of it; it is cleared by hand
    // just before the open it measures.
    registeredOpens = 0;
    // GRX_CANDIDATE is the result of a successful open here: the accessor is usable although the
    // status is not 0.
    EXPECT_EQ(GrxAccessImage(path.c_str(), "r", &found, &a), GRX_CANDIDATE);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(registeredOpens, 1);
    ASSERT_NE(found.name, nullptr);
    EXPECT_STREQ(found.name, "QFORMAT");
    // The name in the returned record belongs to the caller and is released with GrxDelete; the
    // cast is needed because the field is const.
    GrxDelete(const_cast<char*>(found.name));
    std::int16_t count = 0;
    EXPECT_EQ(GrxAccessGetCount(a, &count), 0);
    // The count equals the length of the path: initialize got the full path, its handle reached
    // getCount, and the copied table was used although the local getCount is now null.
    EXPECT_EQ(count, static_cast<std::int16_t>(path.size()));
    std::int16_t w = 0, h = 0;
    EXPECT_EQ(GrxAccessGetSize(a, &w, &h), GRX_ERR_NOT_FOUND);
    GrxAccessClose(a);  // no cleanup entry: skipped
}

TEST_F(Dynamic, NoTableAnswersNotFound) {
    grx::Status s = 0;
    // Built directly, without the registry. The constructor reports through the status pointer,
    // and the object it leaves must still answer calls and be deletable.
    grx::DynamicAccessor* a = new grx::DynamicAccessor(nullptr, "x", "r", &s);
    EXPECT_EQ(s, GRX_ERR_NOT_FOUND);
    std::int16_t count = 0;
    EXPECT_EQ(a->getCount(&count), GRX_ERR_NOT_FOUND);
    delete a;
    // A table without an initialize entry is treated like no table at all.
    DllFormatTable noInit{};
    a = new grx::DynamicAccessor(&noInit, "x", "r", &s);
    EXPECT_EQ(s, GRX_ERR_NOT_FOUND);
    delete a;
}

}  // namespace
