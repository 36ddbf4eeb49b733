/*
 * Pins down how a stream divides its work between its 4096-byte buffer and direct transfers to or
 * from the file. Probe overrides fill and flush, logs each size and passes the call on to
 * FileStream, so tests can count file accesses as well as compare bytes. A switch from writing to
 * reading goes through seek, which first writes out what is pending. The later tests use
 * FileStream itself for open errors and failing writes, and the bare base class for reading from
 * memory.
 */
#include "source/grx/streams/rwstream.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/process.h"

namespace {

using grx::FileStream;
using testsupport::TempDir;

// A file stream that records the sizes of its fills and flushes.
class Probe : public FileStream {
public:
    Probe(const std::string& path, std::uint16_t flags) : FileStream(path.c_str(), flags, &status) {}
    std::int16_t fill(std::uint8_t* buffer) override {
        // Logs the size asked for, not the number of bytes the file then gives.
        fills.push_back(fillSize_);
        return FileStream::fill(buffer);
    }
    std::int16_t flush(const std::uint8_t* buffer) override {
        // Logged before the call, while the count of pending bytes still stands. A flush made by
        // FileStream's destructor does not come here, because the Probe part is already gone by
        // then.
        flushes.push_back(writeCount_);
        return FileStream::flush(buffer);
    }
    std::int16_t status = 0;
    std::vector<int> fills, flushes;
};

std::string pattern(std::size_t n) {
    std::string s(n, '\0');
    // i * 7 alone repeats every 256 bytes, so a buffer delivered twice would look right. With i /
    // 251 added, byte 0 is 0 but byte 4096 is 16.
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return s;
}

class StreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        data = pattern(20000);
        path = dir.file("data.bin");
        ASSERT_TRUE(testsupport::writeFile(path, data));
    }
    TempDir dir;
    std::string path, data;
};

constexpr std::uint16_t kRead = grx::STREAM_RAW | grx::STREAM_READ;
constexpr std::uint16_t kNew = grx::STREAM_RAW | grx::STREAM_READWRITE | grx::STREAM_CREATE | grx::STREAM_TRUNCATE;

TEST_F(StreamTest, ExactlyTheBufferedBytesNeedNoFill) {
    Probe s(path, kRead);
    ASSERT_EQ(s.status, 0);
    // One byte fills the whole buffer with 0..4095 and leaves 4095 of them unread.
    ASSERT_EQ(s.getByte(), static_cast<std::uint8_t>(data[0]));
    ASSERT_EQ(s.fills.size(), 1u);
    std::vector<std::uint8_t> buf(4096);
    EXPECT_EQ(s.readBytes(buf.data(), 4095), 4095);
    EXPECT_EQ(s.fills.size(), 1u) << "the 4095 buffered bytes come from the buffer";
    EXPECT_EQ(std::string(buf.begin(), buf.begin() + 4095), data.substr(1, 4095));
    EXPECT_EQ(s.readBytes(buf.data(), 1), 1);
    EXPECT_EQ(s.fills.size(), 2u) << "one byte more triggers a fill";
    EXPECT_EQ(buf[0], static_cast<std::uint8_t>(data[4096]));
}

TEST_F(StreamTest, LargeReadsGoStraightToTheCaller) {
    Probe s(path, kRead);
    // Leave exactly 100 unread bytes in the buffer: a fill at 0 holds 0..4095; read 3996 of them.
    std::vector<std::uint8_t> drop(3996);
    ASSERT_EQ(s.readBytes(drop.data(), 3996), 3996);
    s.fills.clear();
    std::vector<std::uint8_t> buf(5000);
    EXPECT_EQ(s.readBytes(buf.data(), 5000), 5000);
    // What remains after the buffered bytes, 5000 - 100 = 4900, is more than a buffer, so it is
    // read in one piece into the caller's memory.
    EXPECT_EQ(s.fills, std::vector<int>{4900}) << "100 from the buffer, 4900 read directly";
    EXPECT_EQ(std::string(buf.begin(), buf.end()), data.substr(3996, 5000));
    EXPECT_EQ(s.getByte(), static_cast<std::uint8_t>(data[8996]));
    EXPECT_EQ(s.fills.size(), 2u) << "the next byte fills again from after the direct read";
    // seek answers the caller's position, 3996 + 5000 + 1, although the fill has already moved the
    // file pointer further.
    EXPECT_EQ(s.seek(0, 1), 8997);
}

TEST_F(StreamTest, SeeksInsideTheBufferAvoidTheFileButSeeksFromTheEndDoNot) {
    Probe s(path, kRead);
    ASSERT_EQ(s.getByte(), static_cast<std::uint8_t>(data[0]));
    EXPECT_EQ(s.seek(1000, 0), 1000);
    EXPECT_EQ(s.getByte(), static_cast<std::uint8_t>(data[1000]));
    // Relative to the caller's position: after the byte at 1000 it is 1001, and 1001 - 500 = 501,
    // still inside the buffer.
    EXPECT_EQ(s.seek(-500, 1), 501);
    EXPECT_EQ(s.getByte(), static_cast<std::uint8_t>(data[501]));
    EXPECT_EQ(s.fills.size(), 1u);
    // 20000 - 19990 = 10 lies within the buffered range too, yet the next getByte needs a second
    // fill.
    EXPECT_EQ(s.seek(-19990, 2), 10) << "whence 2 always moves the file pointer";
    EXPECT_EQ(s.getByte(), static_cast<std::uint8_t>(data[10]));
    EXPECT_EQ(s.fills.size(), 2u);
    EXPECT_EQ(s.seek(10000, 0), 10000);
    EXPECT_EQ(s.getByte(), static_cast<std::uint8_t>(data[10000]));
    // A target before the start is refused, and the stream stays usable for the seeks after it.
    EXPECT_EQ(s.seek(-1, 0), -1);
    EXPECT_EQ(s.seek(0, 2), 20000);
    EXPECT_EQ(s.getByte(), -1) << "every getByte at the end answers -1";
    EXPECT_EQ(s.getByte(), -1);
}

TEST_F(StreamTest, PutByteFlushesWholeBlocks) {
    std::string out = dir.file("out.bin");
    {
        Probe s(out, kNew);
        ASSERT_EQ(s.status, 0);
        for (int i = 0; i < 4096; ++i) ASSERT_EQ(s.putByte(static_cast<std::uint8_t>(data[static_cast<std::size_t>(i)])), 0);
        // The flush comes with the byte that fills the buffer, not with the one after it.
        EXPECT_EQ(s.flushes, std::vector<int>{4096});
        ASSERT_EQ(s.putByte(static_cast<std::uint8_t>(data[4096])), 0);
        EXPECT_EQ(s.flushes.size(), 1u) << "the 4097th byte stays buffered";
        EXPECT_EQ(testsupport::readFile(out).size(), 4096u);
        EXPECT_EQ(s.flushIfDirty(), 0);
        EXPECT_EQ(s.flushes, (std::vector<int>{4096, 1}));
    }
    EXPECT_EQ(testsupport::readFile(out), data.substr(0, 4097));
}

TEST_F(StreamTest, LargeWritesFillTheBufferThenGoDirect) {
    std::string out = dir.file("out.bin");
    {
        Probe s(out, kNew);
        ASSERT_EQ(s.writeBytes(data.data(), 10), 10);
        ASSERT_EQ(s.writeBytes(data.data() + 10, 10000), 10000);
        // The 10 pending bytes take 4086 more to fill the buffer, which is flushed as 4096. The
        // remaining 10000 - 4086 = 5914 exceed a buffer and go out in one direct flush.
        EXPECT_EQ(s.flushes, (std::vector<int>{4096, 5914}));
        // Switching to reading goes through seek, which writes out what is pending.
        ASSERT_EQ(s.writeBytes(data.data() + 10010, 90), 90);
        EXPECT_EQ(s.seek(4000, 0), 4000);
        std::vector<std::uint8_t> back(6100);
        // 4000 + 6100 = 10100 is exactly the end of the file, so the full count proves that the
        // last 90 bytes, pending until the seek, were written.
        EXPECT_EQ(s.readBytes(back.data(), 6100), 6100);
        EXPECT_EQ(std::string(back.begin(), back.end()), data.substr(4000, 6100));
    }
    EXPECT_EQ(testsupport::readFile(out), data.substr(0, 10100));
}

TEST_F(StreamTest, OverwriteInTheMiddleKeepsTheRest) {
    {
        Probe s(path, grx::STREAM_RAW | grx::STREAM_READWRITE);
        ASSERT_EQ(s.seek(5000, 0), 5000);
        ASSERT_EQ(s.writeBytes("ABCDE", 5), 5);
        // The position counts the five bytes just written. Neither CREATE nor TRUNCATE is set
        // above, so the rest of the file has to survive.
        ASSERT_EQ(s.seek(0, 1), 5005);
    }
    std::string want = data;
    want.replace(5000, 5, "ABCDE");
    EXPECT_EQ(testsupport::readFile(path), want);
}

TEST(FileStream, MissingPathGivesMinusOneAndClosesNothing) {
    std::int16_t status = 0;
    {
        FileStream s("/nonexistent/dir/file.tif", kRead, &status);
        EXPECT_EQ(status, -1);
        EXPECT_EQ(s.fd(), -1);
        EXPECT_EQ(s.getByte(), -1);
        // With no file behind it, even a seek to 0 fails.
        EXPECT_EQ(s.seek(0, 0), -1);
    }
    TempDir dir;
    std::string p = dir.file("x");
    testsupport::writeFile(p, "x");
    FileStream excl(p.c_str(), grx::STREAM_READWRITE | grx::STREAM_CREATE | grx::STREAM_EXCLUSIVE, &status);
    EXPECT_EQ(status, -1) << "exclusive creation of an existing file fails";
}

TEST(FileStream, FailingWritesAnswerMinusOneOrShortCounts) {
    std::int16_t status = 0;
    // On Linux /dev/full opens normally, but each write to it fails for lack of space.
    FileStream s("/dev/full", grx::STREAM_RAW | grx::STREAM_WRITE, &status);
    ASSERT_EQ(status, 0);
    std::vector<std::uint8_t> block(10000, 1);
    EXPECT_EQ(s.writeBytes(block.data(), 100), 100) << "buffered, not yet written";
    // 3996 of these bytes fit into the buffer beside the 100 pending ones, but the flush that
    // follows fails, so none are counted as written.
    EXPECT_EQ(s.writeBytes(block.data(), 10000), 0) << "the flush of the full buffer failed";
    EXPECT_LT(s.writeBytes(block.data(), 5000), 5000);
    int last = 0;
    // 4096 turns are enough to fill the buffer whatever the earlier failures left in it, so at
    // least one flush is tried.
    for (int i = 0; i < 4096 && last == 0; ++i) last = s.putByte(7);
    EXPECT_EQ(last, -1);
    EXPECT_EQ(s.writeBytes(block.data(), 10), 10);
    EXPECT_LT(s.flushIfDirty(), 0);
}

TEST(FileStream, OpenFlagsMapToPosix) {
    // The access mode is a small number and not a set of bits, and O_RDONLY is 0, so it has to be
    // masked out with O_ACCMODE before comparing.
    EXPECT_EQ(grx::posixOpenFlags(grx::STREAM_READ) & O_ACCMODE, O_RDONLY);
    EXPECT_EQ(grx::posixOpenFlags(grx::STREAM_WRITE) & O_ACCMODE, O_WRONLY);
    // O_EXCL is in the mask but not in the expected value, so the check also proves that it is
    // absent.
    EXPECT_EQ(grx::posixOpenFlags(0x8304) & (O_ACCMODE | O_CREAT | O_TRUNC | O_EXCL), O_RDWR | O_CREAT | O_TRUNC);
    EXPECT_EQ(grx::posixOpenFlags(0x8004) & (O_ACCMODE | O_CREAT | O_TRUNC), O_RDWR);
    EXPECT_TRUE(grx::posixOpenFlags(grx::STREAM_CREATE | grx::STREAM_EXCLUSIVE) & O_EXCL);
}

TEST(MemoryStream, BaseFillCopiesFromTheCallersMemoryWithinItsSize) {
    // Overrides nothing, so the base class's own fill and seek are what is tested.
    struct Bare : grx::RWStream {};
    Bare s;
    std::vector<std::uint8_t> bytes(5000);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
    grx::StreamMemory mem{bytes.data(), 5000, 0};
    EXPECT_EQ(s.setMemory(&mem), &mem);
    std::vector<std::uint8_t> out(6000);
    // 6000 bytes are asked of a block of 5000, so the count has to stop at the block's size.
    EXPECT_EQ(s.readBytes(out.data(), 6000), 5000) << "never reads past the memory block";
    EXPECT_EQ(out[4999], bytes[4999]);
    EXPECT_EQ(s.getByte(), -1);
    // The base class has no file to move in, so its seek answers -1 even for position 0.
    EXPECT_EQ(s.seek(0, 0), -1);
}

}  // namespace
