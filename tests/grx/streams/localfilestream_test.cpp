/*
 * Checks how LocalFileStream gets its file from a LocalFileRecord: an hFile of 0 or more is used
 * as it is, while -1 makes the stream open the path. The stream keeps the open descriptor in
 * hFile, and on destruction closes it and sets the field back to -1. The first two tests end the
 * stream in a block for this reason and look at the record and the file afterwards.
 */
#include "source/grx/streams/localfilestream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "tests/support/process.h"

namespace {

using grx::LocalFileStream;
using testsupport::TempDir;

constexpr std::uint16_t kRead = grx::STREAM_RAW | grx::STREAM_READ;
// Although TRUNCATE and EXCLUSIVE are set, a LocalFileStream opens an existing file with these
// flags and keeps its bytes.
constexpr std::uint16_t kWrite = grx::STREAM_RAW | grx::STREAM_EXCLUSIVE | grx::STREAM_TRUNCATE | grx::STREAM_CREATE | grx::STREAM_WRITE;

LocalFileRecord recordFor(const std::string& path) {
    LocalFileRecord r{};
    // The zeroed record would name descriptor 0, which is a valid handle, so -1 has to be set to
    // make the path count.
    r.hFile = -1;
    std::snprintf(r.path, sizeof r.path, "%s", path.c_str());
    return r;
}

TEST(LocalFileStream, ACallersOpenFileIsUsedFromPositionZeroAndClosed) {
    TempDir dir;
    ASSERT_TRUE(testsupport::writeFile(dir.file("a"), "0123456789"));
    // Number 0 is a valid open file on Linux; put the file there to show it is taken.
    int saved = ::dup(0);
    int fd = ::open(dir.file("a").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::dup2(fd, 0), 0);
    ::close(fd);
    ASSERT_EQ(::lseek(0, 4, SEEK_SET), 4) << "the caller has moved the file";
    // The path does not exist, so a stream that tried it instead of the handle would fail to open.
    LocalFileRecord r = recordFor("/no/such/file");
    r.hFile = 0;
    ImageNameDescriptor d{IMAGE_NAME_LOCAL_FILE, &r};
    {
        std::int16_t status = -2;
        LocalFileStream s(&d, kRead, &status);
        ASSERT_EQ(status, 0) << "the path is not opened";
        char buf[4];
        EXPECT_EQ(s.readBytes(buf, 4), 4);
        EXPECT_EQ(std::string(buf, 4), "0123");
        EXPECT_EQ(s.seek(0, 2), 10);
    }
    EXPECT_EQ(r.hFile, -1);
    // F_GETFD fails on a number that is not open, so -1 proves the close.
    EXPECT_EQ(::fcntl(0, F_GETFD), -1) << "the stream closed the handle";
    ::dup2(saved, 0);
    ::close(saved);
}

TEST(LocalFileStream, OpensThePathByTheFlags) {
    TempDir dir;
    struct Case {
        const char* name;
        const char* file;
        bool exists;
        std::uint16_t flags;
        int status;
    } cases[] = {
        {"read an existing file", "old", true, kRead, 0},
        {"read a missing file", "missing", false, kRead, -1},
        {"write creates a missing file", "new", false, kWrite, 0},
        {"write opens an existing file as it is", "old", true, kWrite, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.exists) {
            // Written anew for each case that needs it, since an earlier case may have changed it.
            ASSERT_TRUE(testsupport::writeFile(dir.file(c.file), "abcdefgh"));
        }
        LocalFileRecord r = recordFor(dir.file(c.file));
        ImageNameDescriptor d{IMAGE_NAME_LOCAL_FILE, &r};
        std::int16_t status = -2;
        {
            LocalFileStream s(&d, c.flags, &status);
            EXPECT_EQ(status, c.status);
            if (status == 0) {
                EXPECT_GE(r.hFile, 0);
                if (c.flags & grx::STREAM_WRITE) {
                    EXPECT_EQ(s.writeBytes("XY", 2), 2);
                }
            }
        }
        // Holds either way: a failed open leaves the -1 it found, and a successful one puts it
        // back on destruction.
        EXPECT_EQ(r.hFile, -1);
        if (c.flags & grx::STREAM_WRITE) {
            // "XY" over "abcdefgh" replaces only the first two bytes and gives "XYcdefgh".
            EXPECT_EQ(testsupport::readFile(dir.file(c.file)), c.exists ? "XYcdefgh" : "XY")
                << "an existing file keeps its length; the bytes beyond the written ones stay";
        }
    }
}

TEST(LocalFileStream, RefusesBadRecords) {
    std::int16_t status = 0;
    LocalFileStream none(nullptr, kRead, &status);
    EXPECT_EQ(status, -1);
    ImageNameDescriptor empty{IMAGE_NAME_LOCAL_FILE, nullptr};
    LocalFileStream noRecord(&empty, kRead, &status);
    EXPECT_EQ(status, -1);
    LocalFileRecord r{};
    r.hFile = -1;
    // The search for the terminator has to stop at the end of the array and refuse the record.
    std::memset(r.path, 'a', sizeof r.path);  // no terminator
    ImageNameDescriptor d{IMAGE_NAME_LOCAL_FILE, &r};
    LocalFileStream unterminated(&d, kRead, &status);
    EXPECT_EQ(status, -1);
    // A handle that is not -1 is taken before the path, so this case fails on the handle itself.
    r.hFile = 999;  // not an open file
    LocalFileStream closed(&d, kRead, &status);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(r.hFile, 999) << "a stream that did not open leaves the record alone";
}

}  // namespace
