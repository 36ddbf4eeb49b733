// The exported functions as a caller uses them: forwarding to accessors, the checks the exports
// add and the conversion settings.
#include <gtest/gtest.h>

#include <cstring>

#include "grx.h"
#include "source/grx/frame/status.h"
#include "tests/grx/helpers/recording_accessor.h"
#include "tests/support/process.h"

#include <string>
#include <vector>

namespace {

using testsupport::RecordingAccessor;

// The inner static_cast comes first because the handle must hold the address of the grx::Accessor
// base, which need not be the address of the derived object. A reinterpret_cast straight from
// RecordingAccessor would skip that adjustment. The cast passes no ownership.
AccessorHandle handleOf(RecordingAccessor* a) { return reinterpret_cast<AccessorHandle>(static_cast<grx::Accessor*>(a)); }

TEST(Exports, VersionText) {
    const char* v = GrxVersion();
    ASSERT_NE(v, nullptr);
    // Only the first 24 characters are compared, so the text may go on after them.
    EXPECT_EQ(std::strncmp(v, "GRX Version 6.1 92/02/24", 24), 0) << v;
    // This compares pointers, not characters: a second call has to return the same address.
    EXPECT_EQ(GrxVersion(), v) << "one constant text";
}

TEST(Exports, ConversionSettingsAreStoredWithoutChecks) {
    EXPECT_EQ(GrxSetBitonalConversionMethod(-7, 300), GRX_OK);
    EXPECT_EQ(GrxSetRgbPaletteConversionMethod(2), GRX_OK);
    // No handle is passed, so the settings outlast the test. This pair of calls leaves 0, 127 and
    // 0 for whatever runs next in the process.
    EXPECT_EQ(GrxSetBitonalConversionMethod(0, 127), GRX_OK);
    EXPECT_EQ(GrxSetRgbPaletteConversionMethod(0), GRX_OK);
}

TEST(Exports, AccessorCallsForwardTheirArguments) {
    // It has to come from new, because GrxAccessClose below destroys it. The tests that keep their
    // accessor on the stack never close it.
    RecordingAccessor* a = new RecordingAccessor;
    a->keyword = grx::kRgb;
    AccessorHandle h = handleOf(a);
    EXPECT_EQ(GrxAccessSetComponentMask(h, 5), GRX_OK);
    std::uint32_t mask = 0;
    EXPECT_EQ(GrxAccessGetComponentMask(h, &mask), GRX_OK);
    EXPECT_EQ(mask, 5u);
    EXPECT_EQ(GrxAccessSetPixelLayout(h, 3, 1), GRX_OK);
    std::int16_t pixel = 0, sample = 0;
    EXPECT_EQ(GrxAccessGetPixelLayout(h, &pixel, &sample), GRX_OK);
    EXPECT_EQ(pixel, 3);
    EXPECT_EQ(sample, 1);
    const char* keyword = nullptr;
    EXPECT_EQ(GrxAccessGetPixelType(h, &keyword), GRX_OK);
    EXPECT_STREQ(keyword, "RGB");

    // Close answers the sync's status and destroys the accessor whatever it was.
    RecordingAccessor::destroyed = 0;
    // The failing sync shows that an error neither stops the destruction nor gets lost: the same
    // status comes back from GrxAccessClose.
    a->syncStatus = GRX_ERR_IO;
    EXPECT_EQ(GrxAccessClose(h), GRX_ERR_IO);
    EXPECT_EQ(RecordingAccessor::destroyed, 1);
}

TEST(Exports, NegativeCountsAreTakenAsZero) {
    RecordingAccessor a;
    AccessorHandle h = handleOf(&a);
    ColorEntry map[4] = {};
    EXPECT_EQ(GrxAccessGetColorMap(h, map, -3), GRX_OK);
    EXPECT_EQ(a.lastCount, 0);
    // -32768 is the lowest 16-bit value and has no positive counterpart in 16 bits, so negating it
    // would not give a usable count.
    EXPECT_EQ(GrxAccessSetColorMap(h, map, -32768), GRX_OK);
    EXPECT_EQ(a.lastCount, 0);
    EXPECT_EQ(GrxAccessSetColorMap(h, map, 4), GRX_OK);
    EXPECT_EQ(a.lastCount, 4);
    // The raw read takes its count through a pointer and records it in the 32-bit field, apart
    // from the colour map's lastCount.
    std::int32_t count = -10;
    EXPECT_EQ(GrxAccessGetRawData(h, map, 0, &count), GRX_OK);
    EXPECT_EQ(a.lastCount32, 0);
    EXPECT_EQ(GrxAccessPutRawData(h, map, -1), GRX_OK);
    EXPECT_EQ(a.lastCount32, 0);
}

TEST(Exports, RowByteCountsThatDoNotFitSixteenBitsAreRefused) {
    RecordingAccessor a;
    AccessorHandle h = handleOf(&a);
    std::int16_t bytes = -1;
    a.bytesPerRow = 32767;
    EXPECT_EQ(GrxAccessGetBytesPerRow(h, 100, &bytes), GRX_OK);
    EXPECT_EQ(bytes, 32767);
    // 12000 pixels of 3 bytes make 36000, above the 32767 that an int16_t holds. Narrowed without
    // a check it would become -29536.
    a.bytesPerRow = 36000;
    bytes = -1;
    EXPECT_EQ(GrxAccessGetBytesPerRow(h, 12000, &bytes), GRX_ERR_RANGE);
    // The out parameter keeps its earlier value when the call is refused.
    EXPECT_EQ(bytes, -1);
}

TEST(Exports, DestroyingNullAnswersZero) {
    EXPECT_EQ(GrxDestroyRegion(nullptr), GRX_OK);
    EXPECT_EQ(GrxDestroyImage(nullptr), GRX_OK);
    EXPECT_EQ(GrxDestroyKernel(nullptr), GRX_OK);
    EXPECT_EQ(GrxDestroyTonalMap(nullptr), GRX_OK);
    EXPECT_EQ(GrxDelete(nullptr), GRX_OK);
}

}  // namespace

namespace {

// Wrong arguments to the opening exports get a status, never a crash.
TEST(Exports, OpeningWithMissingArgumentsAnswersAStatus) {
    AccessorHandle handle = nullptr;
    EXPECT_EQ(GrxAccessFormat(nullptr, "x.tif", "r", &handle), GRX_ERR_FORMAT);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(GrxAccessFormat("TIFF", "x.tif", "r", nullptr), GRX_ERR_OPEN);
    EXPECT_EQ(GrxAccessImage("x.tif", "r", nullptr, nullptr), GRX_ERR_OPEN);
    EXPECT_EQ(GrxAccessImage(nullptr, "r", nullptr, &handle), GRX_ERR_OPEN);

    // Without a format record the accessor is still opened.
    ASSERT_EQ(GrxInit(), GRX_OK);
    testsupport::TempDir dir;
    const std::string path = dir.file("page.tif");
    ASSERT_EQ(GrxAccessFormat("TIFF", path.c_str(), "w", &handle), GRX_OK);
    ASSERT_EQ(GrxAccessInsertSubImage(handle, 0, 16, 4, "SINGLE", 1, nullptr), GRX_OK);
    // 16 pixels of 1 bit fill 2 bytes a row, and 4 rows make 8 bytes. The 2 is passed again below
    // as the row length.
    std::vector<std::uint8_t> rows(2 * 4, 0x5A);
    GrxRect r{0, 0, 16, 4};
    ASSERT_EQ(GrxAccessPutRect(handle, r, rows.data(), 2, 0, 0), GRX_OK);
    ASSERT_EQ(GrxAccessClose(handle), GRX_OK);
    // Cleared so that the check for a non-null handle can only pass through the second opening.
    handle = nullptr;
    EXPECT_EQ(GrxAccessImage(path.c_str(), "r", nullptr, &handle), GRX_OK);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(GrxAccessClose(handle), GRX_OK);
}

}  // namespace
