/*
 * Runs ObjectStream against a fake client library that holds objects in memory and logs the calls
 * it gets. The fixture gives the fake one object of 10000 bytes and a record that names it; the
 * stream reports back through that record, in its handle, object id and last status. The object
 * stays open when the stream goes away, so a later stream on the same record reuses the handle.
 * Bytes still buffered are sent on destruction, so tests that write end the stream in a block
 * before they check the result.
 */
#include "source/grx/streams/objectstream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/kernel/module.h"
#include "tests/grx/helpers/fakekrv.h"

namespace {

using grx::ObjectStream;

constexpr std::uint16_t kRead = grx::STREAM_RAW | grx::STREAM_READ;
constexpr std::uint16_t kWrite = grx::STREAM_RAW | grx::STREAM_EXCLUSIVE | grx::STREAM_TRUNCATE | grx::STREAM_CREATE | grx::STREAM_WRITE;
constexpr std::uint16_t kReadWrite = grx::STREAM_RAW | grx::STREAM_CREATE | grx::STREAM_READWRITE;

std::vector<std::uint8_t> pattern(std::size_t n) {
    std::vector<std::uint8_t> v(n);
    // i * 13 alone would repeat every 256 bytes. Adding i / 256 makes byte 0 a 0 and byte 256 a 1,
    // so data shifted by a whole block is noticed.
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i * 13 + i / 256);
    return v;
}

class ObjectStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake = loadFakeKrv(&module, OMBREL_FAKEKRV_DIR);
        ASSERT_NE(fake, nullptr);
        fake->objects["DOC1"] = FakeKrv::Object{"pw", pattern(10000)};
        std::snprintf(record.objectId, sizeof record.objectId, "DOC1");
        std::snprintf(record.password, sizeof record.password, "pw");
        record.accessMode = 2;
        record.priority = 1;
        // Lets a create also open the new object; a test below clears it to get a create without a
        // handle.
        record.createOpenFlag = 1;
    }
    void TearDown() override { plat::FreeLibrary(module); }

    std::uint16_t module = 0;
    FakeKrv* fake = nullptr;
    KrvObjectRecord record{};
    // Points at the fixture's record, so a change a test makes before it builds the stream is what
    // the stream sees.
    ImageNameDescriptor descriptor{IMAGE_NAME_KRV_OBJECT, &record};
};

TEST_F(ObjectStreamTest, ReadsAndSeeksThroughTheObjectCalls) {
    std::int16_t status = -2;
    ObjectStream s(&descriptor, kRead, &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(fake->calls, std::vector<std::string>{"open"});
    ASSERT_NE(record.hObject, nullptr);
    EXPECT_EQ(s.seek(0, 2), 10000) << "a seek from the end goes to the client";
    EXPECT_EQ(s.seek(5000, 0), 5000);
    std::vector<std::uint8_t> buf(6000);
    // From 5000 only 10000 - 5000 = 5000 bytes are left, so the count falls short of the 6000
    // asked for. The end is no error: lastStatus is still 0 below.
    EXPECT_EQ(s.readBytes(buf.data(), 6000), 5000) << "the object ends";
    EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 5000, pattern(10000).begin() + 5000));
    EXPECT_EQ(s.getByte(), -1);
    EXPECT_EQ(record.lastStatus, 0);
}

TEST_F(ObjectStreamTest, MissingObjectReadOnlyTriesTheOpen) {
    std::snprintf(record.objectId, sizeof record.objectId, "NOPE");
    std::int16_t status = 0;
    ObjectStream s(&descriptor, kRead, &status);
    EXPECT_EQ(status, -1);
    // kRead lacks STREAM_CREATE, so the failed open is not followed by a create.
    EXPECT_EQ(fake->calls, std::vector<std::string>{"open"});
    EXPECT_EQ(record.lastStatus, 0xF044) << "the server's status stays for the caller";
}

TEST_F(ObjectStreamTest, WritingAMissingObjectCreatesIt) {
    std::snprintf(record.objectId, sizeof record.objectId, "NOPE");
    std::vector<std::uint8_t> data = pattern(9000);
    {
        std::int16_t status = -2;
        ObjectStream s(&descriptor, kWrite, &status);
        ASSERT_EQ(status, 0);
        // The open is tried first even for writing; the create follows only because it failed.
        EXPECT_EQ(fake->calls, (std::vector<std::string>{"open", "create"}));
        EXPECT_STREQ(record.objectId, "OBJ1") << "the new id is in the record";
        EXPECT_EQ(s.writeBytes(data.data(), 9000), 9000);
    }
    // Read after the block, since the tail of the 9000 bytes may be sent only by the destructor.
    EXPECT_EQ(fake->objects["OBJ1"].data, data);
    EXPECT_EQ(record.lastStatus, 0);
    EXPECT_NE(record.hObject, nullptr) << "the object stays open for the caller";
}

TEST_F(ObjectStreamTest, ACreateWithoutOpenGivesNoStream) {
    std::snprintf(record.objectId, sizeof record.objectId, "NOPE");
    record.createOpenFlag = 0;
    std::int16_t status = 0;
    ObjectStream s(&descriptor, kWrite, &status);
    EXPECT_EQ(status, -1) << "there is no cell to write through";
}

// The client sends the position it last knew with each read, so a stream on an object the caller
// has already used must first put that position where the stream starts: at 0.
TEST_F(ObjectStreamTest, AnAlreadyOpenObjectIsReadFromPositionZero) {
    AccessHandleCell* cell = nullptr;
    {
        std::int16_t status = -2;
        ObjectStream first(&descriptor, kRead, &status);
        ASSERT_EQ(status, 0);
        EXPECT_EQ(first.seek(7000, 0), 7000);
        // The read moves the client's known position away from 0, which is what the second stream
        // has to correct.
        EXPECT_GE(first.getByte(), 0);
        cell = record.hObject;
    }
    fake->calls.clear();
    std::int16_t status = -2;
    ObjectStream again(&descriptor, kRead, &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(record.hObject, cell);
    EXPECT_EQ(fake->calls, std::vector<std::string>{"seek"}) << "no open call";
    // Byte 0 of the pattern is 0. Going on from 7000 would give (7000 * 13 + 27) mod 256 = 147,
    // and going on from the end would give -1.
    EXPECT_EQ(again.getByte(), pattern(1)[0]);
}

TEST_F(ObjectStreamTest, AFailedFinalWriteKeepsItsStatus) {
    struct Case {
        const char* name;
        std::uint16_t failStatus;
        bool shortWrites;
        std::uint16_t want;
    } cases[] = {
        {"the server refuses the write", 0xF063, false, 0xF063},
        {"the server takes fewer bytes", 0, true, grx::KRV_SHORT_WRITE_STATUS},
        {"all is written", 0, false, 0},
    };
    // An early failure is not hidden by later writes that work.
    {
        std::int16_t status = -2;
        ObjectStream s(&descriptor, kReadWrite, &status);
        ASSERT_EQ(status, 0);
        fake->failWriteStatus = 0xF053;
        std::vector<std::uint8_t> big(5000, 1);
        // The full buffer has to be flushed on the way, and that flush fails, so the answer is 0.
        EXPECT_EQ(s.writeBytes(big.data(), 5000), 0);
        fake->failWriteStatus = 0;
        // These bytes are buffered and go out without error on destruction, yet the record has to
        // keep the first failure.
        EXPECT_EQ(s.writeBytes("abc", 3), 3);
    }
    EXPECT_EQ(record.lastStatus, 0xF053);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Makes each case open the object afresh. The last case wants 0 after two failures, so no
        // status may carry over from one stream to the next.
        record.hObject = nullptr;
        {
            std::int16_t status = -2;
            ObjectStream s(&descriptor, kReadWrite, &status);
            ASSERT_EQ(status, 0);
            fake->failWriteStatus = c.failStatus;
            // A short write comes with status 0, so the stream has to compare the counts and set a
            // status of its own.
            fake->shortWrites = c.shortWrites;
            EXPECT_EQ(s.writeBytes("abc", 3), 3) << "buffered until the end";
        }
        EXPECT_EQ(record.lastStatus, c.want);
        fake->failWriteStatus = 0;
        fake->shortWrites = false;
    }
}

TEST_F(ObjectStreamTest, NoClientLibraryNoStream) {
    plat::setLibraryDirectory("/nonexistent");
    std::int16_t status = 0;
    ObjectStream s(&descriptor, kRead, &status);
    EXPECT_EQ(status, -1);
    // The directory is a setting shared by later tests. The checks above are EXPECT and not
    // ASSERT, so a failure still reaches this line.
    plat::setLibraryDirectory(OMBREL_FAKEKRV_DIR);
}

}  // namespace
