// GIF and PCX images written to a KRV object on tools/krvserver over TCP and read back, with the
// real client library loaded as the object stream loads it.
#include <gtest/gtest.h>

#include "source/grx/formats/gif/gif_accessor.h"
#include "source/grx/formats/pcx/pcx_accessor.h"
#include "tests/grx/formats/streamformat_support.h"
#include "tests/grx/helpers/krvobject.h"

namespace {

using streamtest::Bytes;

using KrvStreamFormats = KrvObjectFixture;

// One format under test. bytesPerPixel sets the row length and also decides whether a colour map
// is written: 1 means palette indices, which need one, and 3 means direct RGB.
struct Format {
    const char* name;
    grx::FormatOpenFn open;
    const char* keyword;
    int bytesPerPixel;
};

TEST_F(KrvStreamFormats, WrittenToAnObjectAndReadBack) {
    const Format formats[] = {{"GIF", grx::openGif, "PALETTECOLOR", 1}, {"PCX", grx::openPcx, "RGB", 3}};
    for (const Format& f : formats) {
        SCOPED_TRACE(f.name);
        // Both formats share the fixture's record, so each pass starts without an id or handle.
        // Otherwise the second pass would still hold the first object's id, and the check for a
        // new id would prove nothing.
        record.objectId[0] = 0;
        record.hObject = nullptr;
        record.accessMode = KRV_MODE_READ_WRITE;
        const std::int16_t w = 71, h = 45;
        const int rb = w * f.bytesPerPixel;
        // With w = 71 a row is 71 bytes for GIF and 213 for PCX, both odd, so padding added by a
        // format must not leak into the rows read back.
        Bytes rows = streamtest::indexRows(rb, h, 256);
        std::vector<ColorEntry> map = streamtest::paletteOf(256);
        {
            grx::Status st = -1;
            streamtest::Handle a(f.open(nullptr, nullptr, reinterpret_cast<const char*>(&descriptor), "w", &st));
            ASSERT_EQ(st, 0);
            ASSERT_EQ(a->insertSubImage(0, w, h, f.keyword, 8, nullptr), 0);
            if (f.bytesPerPixel == 1) {
                ASSERT_EQ(a->setColorMap(map.data(), 256), 0);
            }
            // The page goes in as two bands, rows 0-19 and then the remaining 25, whose data
            // starts 20 * rb bytes into the buffer.
            ASSERT_EQ(a->putRect(GrxRect{0, 0, w, 20}, rows.data(), rb, 0, 0), 0);
            ASSERT_EQ(a->putRect(GrxRect{0, 20, w, h - 20}, rows.data() + 20 * rb, rb, 0, 0), 0);
            ASSERT_EQ(a->syncAccessor(), 0);
        }
        ASSERT_NE(record.objectId[0], 0) << "the new id is in the record";
        ASSERT_NE(record.hObject, nullptr);
        EXPECT_EQ(close(record.hObject, 0), KRV_SUCCESS);
        // The handle is stale once closed. Clearing it leaves the id as the only way to find the
        // object for reading.
        record.hObject = nullptr;
        record.accessMode = KRV_MODE_READ;

        grx::Status st = -1;
        streamtest::Handle a(f.open(nullptr, nullptr, reinterpret_cast<const char*>(&descriptor), "r", &st));
        ASSERT_EQ(st, 0);
        streamtest::Page p;
        ASSERT_EQ(streamtest::readPage(a.get(), &p, nullptr, 8), 0);
        EXPECT_EQ(p.rows, rows);
        // Out of order: rows 30-39, then 5-14.
        Bytes got(static_cast<std::size_t>(rb) * 10);
        ASSERT_EQ(a->getRect(GrxRect{0, 30, w, 10}, got.data(), rb, 0, 0), 0);
        EXPECT_TRUE(std::equal(got.begin(), got.end(), rows.begin() + 30 * rb));
        // This band lies above the one just read, so a reader that only moves forward through the
        // stream could not serve it.
        ASSERT_EQ(a->getRect(GrxRect{0, 5, w, 10}, got.data(), rb, 0, 0), 0);
        EXPECT_TRUE(std::equal(got.begin(), got.end(), rows.begin() + 5 * rb));
        // The accessor goes first because it reads through the object handle that is closed next.
        a.reset();
        if (record.hObject) {
            EXPECT_EQ(close(record.hObject, 0), KRV_SUCCESS);
        }
    }
}

}  // namespace
