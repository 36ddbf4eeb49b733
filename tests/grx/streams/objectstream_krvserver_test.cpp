// The KRV object stream over the real client library and NETTCP_W against tools/krvserver: image
// data far larger than the stream's buffer and than one client call written into a new object and
// read back in uneven pieces, the end found through the client's list, and a server that goes
// away in the middle of the data leaving its status in the record.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "krvapi.h"
#include "platform/kernel/memory.h"
#include "source/grx/streams/objectstream.h"
#include "tests/grx/helpers/krvobject.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Rows of an 8-bit grey image, 700 wide and 300 high, as a writer would stream them.
Bytes imageData() {
    Bytes b(700 * 300);
    for (std::size_t y = 0; y < 300; ++y)
        for (std::size_t x = 0; x < 700; ++x) b[y * 700 + x] = static_cast<std::uint8_t>((x * 3 + y * 5) ^ (y >> 2));
    return b;
}

class ObjectStreamOverTcp : public KrvObjectFixture {
protected:
    // Writes data through a new stream in pieces of piece bytes; answers the record's status
    // once the stream is gone.
    std::uint16_t writeThrough(const Bytes& data, std::size_t piece) {
        std::int16_t status = -1;
        {
            grx::ObjectStream s(&descriptor, grx::STREAM_RAW | grx::STREAM_WRITE | grx::STREAM_CREATE, &status);
            EXPECT_EQ(status, 0);
            if (status != 0) return record.lastStatus;
            for (std::size_t at = 0; at < data.size(); at += piece) {
                auto n = static_cast<std::uint16_t>(std::min(piece, data.size() - at));
                if (s.writeBytes(data.data() + at, n) != n) break;
            }
        }
        return record.lastStatus;
    }
};

TEST_F(ObjectStreamOverTcp, ImageDataWrittenIntoANewObjectAndReadBack) {
    const Bytes data = imageData();
    ASSERT_EQ(writeThrough(data, 5000), KRV_SUCCESS);
    ASSERT_NE(record.objectId[0], 0);
    ASSERT_NE(record.hObject, nullptr);

    // Read on the object left open: the stream starts at 0 and finds the end without a request.
    std::int16_t status = -1;
    grx::ObjectStream s(&descriptor, grx::STREAM_RAW | grx::STREAM_READ, &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(s.seek(0, 2), static_cast<std::int32_t>(data.size()));
    ASSERT_EQ(s.seek(0, 0), 0);
    Bytes back;
    std::uint8_t buf[7001];
    for (std::uint16_t got; (got = s.readBytes(buf, sizeof buf)) > 0;) back.insert(back.end(), buf, buf + got);
    EXPECT_EQ(back.size(), data.size());
    EXPECT_TRUE(back == data) << "the image data came back changed";
    EXPECT_EQ(record.lastStatus, KRV_SUCCESS);
    EXPECT_EQ(close(record.hObject, 0), KRV_SUCCESS);

    // Opened afresh by its id, a row in the middle.
    record.hObject = nullptr;
    record.accessMode = KRV_MODE_READ;
    grx::ObjectStream again(&descriptor, grx::STREAM_RAW | grx::STREAM_READ, &status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(again.seek(150 * 700, 0), 150 * 700);
    ASSERT_EQ(again.readBytes(buf, 700), 700);
    EXPECT_TRUE(std::equal(buf, buf + 700, data.begin() + 150 * 700));
    EXPECT_EQ(close(record.hObject, 0), KRV_SUCCESS);
}

// The server closes the connection half-way through the data of the third write.
class ObjectStreamServerGoesAway : public ObjectStreamOverTcp {
protected:
    std::vector<std::string> faults() const override { return {"7:delay=1@2", "7:drop"}; }
};

TEST_F(ObjectStreamServerGoesAway, TheFailedWriteLeavesItsStatusInTheRecord) {
    const std::uint16_t st = writeThrough(imageData(), 4096);
    EXPECT_TRUE(st == SERVER_WENT_AWAY || st == NETWORK_FAILURE) << std::hex << st;
    // The transport is gone, so the close gets no reply and leaves the cell to the caller.
    ASSERT_NE(record.hObject, nullptr);
    EXPECT_EQ(close(record.hObject, 0), NETWORK_FAILURE);
    plat::GlobalFree(record.hObject);
}

}  // namespace
