// The test format read and written through a KRV object on tools/krvserver over TCP, with the
// real client library loaded as the object stream loads it.
#include <gtest/gtest.h>

#include "krvapi.h"
#include "platform/kernel/module.h"
#include "source/grx/streams/objectstream.h"
#include "tests/grx/formats/rawaccessor.h"
#include "tests/grx/helpers/krvobject.h"

namespace {

using rawtest::expectTwo;
using rawtest::writeTwo;

using KrvServerObject = KrvObjectFixture;

TEST_F(KrvServerObject, WrittenToANewObjectAndReadBack) {
    // No object of this id: the open fails and the object is created.
    writeTwo(&descriptor, "w", 70, 50);
    EXPECT_EQ(record.lastStatus, KRV_SUCCESS);
    ASSERT_NE(record.objectId[0], 0) << "the new id is in the record";
    ASSERT_NE(record.hObject, nullptr) << "the object stays open for the caller";
    EXPECT_EQ(close(record.hObject, 0), KRV_SUCCESS);

    record.hObject = nullptr;
    record.accessMode = KRV_MODE_READ;
    expectTwo(&descriptor, 70, 50);
    // Again on the object left open, where the client knows the position the last reader left:
    // the stream reads from position 0, also before any seek of its own.
    ASSERT_NE(record.hObject, nullptr);
    {
        std::int16_t status = -1;
        grx::ObjectStream s(&descriptor, grx::STREAM_RAW | grx::STREAM_READ, &status);
        ASSERT_EQ(status, 0);
        char magic[4] = {};
        EXPECT_EQ(s.readBytes(magic, 4), 4);
        EXPECT_EQ(std::string(magic, 4), "RAWI");
    }
    expectTwo(&descriptor, 70, 50);
    EXPECT_EQ(close(record.hObject, 0), KRV_SUCCESS);
}

TEST_F(KrvServerObject, AMissingObjectIsNotCreatedForReading) {
    std::snprintf(record.objectId, sizeof record.objectId, "NO-SUCH-OBJECT");
    grx::Status st = 0;
    rawtest::RawAccessor a(&descriptor, "r", &st);
    EXPECT_EQ(st, GRX_ERR_OPEN);
    EXPECT_NE(record.lastStatus, KRV_SUCCESS) << "the server's status stays for the caller";
    EXPECT_EQ(record.hObject, nullptr);
}

}  // namespace
