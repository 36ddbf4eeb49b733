/*
 * Exercises SwapFile through create, writeSlot, readSlot and destroy, checking the files on disk
 * as well as the returned status, and ends with whole images that swap through the public image
 * calls. The fixture points TMP at an empty directory, so names start at GRX_0.$$$ and an empty
 * directory at the end proves that cleanup worked. The open-file count, the failure hooks and TMP
 * belong to the whole process, so a test has to destroy its files and leave the hooks disarmed for
 * the next one.
 */
#include "source/grx/model/swapfile.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <numeric>
#include <vector>

#include "grx.h"
#include "platform/kernel/files.h"
#include "platform/kernel/memory.h"
#include "tests/grx/model/swap_dir.h"
#include "tests/support/process.h"

namespace {

using grx::SwapFile;

bool exists(const std::string& p) { return std::filesystem::exists(p); }

// Byte i is (i * 7 + seed) mod 256, so seed 2 gives 2, 9, 16 and so on. Neighbouring seeds differ
// in every byte, which exposes data read from the wrong file or slot; seeds 256 apart give the
// same bytes.
std::vector<std::uint8_t> pattern(std::size_t n, int seed) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i * 7 + seed);
    return v;
}

// Every test keeps its swap files in a directory of its own.
class SwapFileTest : public ::testing::Test {
protected:
    // An ASSERT that fails leaves the test body early, possibly with a hook still armed, so the
    // hooks are cleared here and not just at the end of a test.
    void TearDown() override {
        grx::failSwapWrite(0);
        grx::failSwapRead(0);
        plat::failAllocation(0);
    }
    // EXPECT is used because ASSERT needs a function returning void; callers that depend on the
    // pointer check it themselves.
    SwapFile* make() {
        SwapFile* f = nullptr;
        EXPECT_EQ(SwapFile::create(&f), 0);
        return f;
    }
    testsupport::PrivateSwapDirectory dir;
};

TEST_F(SwapFileTest, CreatedExclusivePrivateAndLiveThenGoneAfterDestroy) {
    SwapFile* f = make();
    ASSERT_NE(f, nullptr);
    std::string path = dir.file("GRX_0.$$$");
    EXPECT_EQ(std::string(f->path()), path);
    struct stat st{};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask drops the file type bits; what remains must be read and write for the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(plat::isMarkedLive(path));
    SwapFile::destroy(f);
    EXPECT_FALSE(exists(path));
    EXPECT_EQ(SwapFile::openCount(), 0);
    SwapFile::destroy(nullptr);
}

TEST_F(SwapFileTest, NameSearchSkipsFilesThatExistAndLeavesThemAlone) {
    ASSERT_TRUE(testsupport::writeFile(dir.file("GRX_0.$$$"), "someone else's"));
    ASSERT_TRUE(testsupport::writeFile(dir.file("GRX_1.$$$"), "x"));
    SwapFile* f = make();
    EXPECT_EQ(std::string(f->path()), dir.file("GRX_2.$$$"));
    SwapFile::destroy(f);
    // The unchanged text shows that the search neither truncated nor replaced a file it passed
    // over.
    EXPECT_EQ(testsupport::readFile(dir.file("GRX_0.$$$")), "someone else's");
    EXPECT_TRUE(exists(dir.file("GRX_1.$$$")));
}

TEST_F(SwapFileTest, NewSlotsAppendAndRewritesStayInTheirSlot) {
    SwapFile* f = make();
    // Sizes on both sides of the stream's 4096-byte buffer.
    auto a = pattern(100, 1), b = pattern(65535, 2), a2 = pattern(100, 3), back = pattern(65535, 0);
    // An offset of -1 asks writeSlot for a new slot, whose position comes back through the
    // pointer; an offset of 0 or more rewrites that slot.
    std::int32_t offA = -1, offB = -1;
    ASSERT_EQ(f->writeSlot(&offA, a.data(), 100), 0);
    ASSERT_EQ(f->writeSlot(&offB, b.data(), 65535), 0);
    EXPECT_EQ(offA, 0);
    EXPECT_EQ(offB, 100);
    std::int32_t again = offA;
    ASSERT_EQ(f->writeSlot(&again, a2.data(), 100), 0);
    EXPECT_EQ(again, offA);
    // The rewrite of slot 0 must not grow the file: it stays at 65635 bytes, where an append would
    // have made it 65735.
    EXPECT_EQ(std::filesystem::file_size(f->path()), 100u + 65535u);

    ASSERT_EQ(f->readSlot(offB, back.data(), 65535), 0);
    EXPECT_EQ(back, b);
    ASSERT_EQ(f->readSlot(offA, back.data(), 100), 0);
    EXPECT_TRUE(std::equal(a2.begin(), a2.end(), back.begin()));
    EXPECT_EQ(f->readSlot(-1, back.data(), 100), GRX_ERR_IO);
    // Starting at 101, a read of 65535 bytes would end at 65636, one byte past the end of the
    // file.
    EXPECT_EQ(f->readSlot(offB + 1, back.data(), 65535), GRX_ERR_IO) << "short read";
    SwapFile::destroy(f);
}

TEST_F(SwapFileTest, SeventhFileClosesTheOldestWhichReopensWithoutTruncating) {
    std::vector<SwapFile*> files;
    std::vector<std::int32_t> offsets;
    // One file more than the limit is created, so the last creation has to close another file
    // first.
    for (int i = 0; i < grx::kMaxOpenSwapFiles + 1; ++i) {
        files.push_back(make());
        std::int32_t off = -1;
        auto data = pattern(5000, i);
        ASSERT_EQ(files.back()->writeSlot(&off, data.data(), 5000), 0);
        offsets.push_back(off);
        EXPECT_LE(SwapFile::openCount(), grx::kMaxOpenSwapFiles);
    }
    EXPECT_FALSE(files[0]->isOpen()) << "the one opened first makes room";
    EXPECT_TRUE(files[1]->isOpen());
    EXPECT_TRUE(plat::isMarkedLive(files[0]->path())) << "closed, but still in use";

    std::vector<std::uint8_t> back(5000);
    // Reading file 0 reopens it, which in turn pushes out file 1, by now the one open longest. The
    // matching data proves that the reopen kept the contents.
    ASSERT_EQ(files[0]->readSlot(offsets[0], back.data(), 5000), 0);
    EXPECT_EQ(back, pattern(5000, 0));
    EXPECT_TRUE(files[0]->isOpen());
    EXPECT_FALSE(files[1]->isOpen());
    // From index 1 on, each read finds its file closed by the read before it, so every one of them
    // goes through a reopen.
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(files[i]->readSlot(offsets[i], back.data(), 5000), 0);
        EXPECT_EQ(back, pattern(5000, static_cast<int>(i)));
    }
    for (SwapFile* f : files) SwapFile::destroy(f);
    EXPECT_EQ(SwapFile::openCount(), 0);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(SwapFileTest, ReopenNeverCreatesAFileThatVanished) {
    std::vector<SwapFile*> files;
    for (int i = 0; i < grx::kMaxOpenSwapFiles + 1; ++i) files.push_back(make());
    // File 0 must be closed here, since an open descriptor would go on working after the name is
    // deleted and no reopen would be tried.
    ASSERT_FALSE(files[0]->isOpen());
    std::string path = files[0]->path();
    ASSERT_TRUE(plat::deleteFile(path));
    std::uint8_t byte = 0;
    std::int32_t off = -1;
    EXPECT_EQ(files[0]->writeSlot(&off, &byte, 1), GRX_ERR_IO);
    EXPECT_FALSE(exists(path));
    for (SwapFile* f : files) SwapFile::destroy(f);
}

TEST_F(SwapFileTest, CreationThatFailedIsRetriedWhenTheFileIsNeeded) {
    std::string later = dir.file("later");
    setenv("TMP", later.c_str(), 1);  // does not exist yet
    // A missing directory does not make create fail: it answers 0, and the error shows up at the
    // first write.
    SwapFile* f = make();
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(f->exists());
    auto data = pattern(300, 9);
    std::int32_t off = -1;
    EXPECT_EQ(f->writeSlot(&off, data.data(), 300), GRX_ERR_IO);
    // The offset is still -1, so the same call can simply be repeated once the directory exists.
    EXPECT_EQ(off, -1);

    std::filesystem::create_directory(later);
    ASSERT_EQ(f->writeSlot(&off, data.data(), 300), 0);
    EXPECT_TRUE(f->exists());
    EXPECT_TRUE(plat::isMarkedLive(f->path()));
    std::vector<std::uint8_t> back(300);
    ASSERT_EQ(f->readSlot(off, back.data(), 300), 0);
    EXPECT_EQ(back, data);
    std::string path = f->path();
    SwapFile::destroy(f);
    EXPECT_FALSE(exists(path));
}

TEST_F(SwapFileTest, NoNameThatCanBeCheckedIsAnIoFailure) {
    // Below a regular file no name can be looked at, so none counts as free.
    ASSERT_TRUE(testsupport::writeFile(dir.file("plain"), "x"));
    std::string below = dir.file("plain/swap");
    setenv("TMP", below.c_str(), 1);
    SwapFile* f = nullptr;
    EXPECT_EQ(SwapFile::create(&f), GRX_ERR_IO);
    ASSERT_NE(f, nullptr) << "the object comes back for destroy";
    SwapFile::destroy(f);
}

TEST_F(SwapFileTest, FailedWriteIsReportedAndLeavesTheSlotsUsable) {
    SwapFile* f = make();
    auto first = pattern(2000, 1), second = pattern(2000, 2);
    std::int32_t fresh = -1, kept = -1;
    ASSERT_EQ(f->writeSlot(&kept, first.data(), 2000), 0);

    grx::failSwapWrite(1);
    // The hook fires on the next write and is then used up, which is why it is armed again before
    // the second failure.
    EXPECT_EQ(f->writeSlot(&fresh, second.data(), 2000), GRX_ERR_IO);
    EXPECT_EQ(fresh, -1) << "no slot is taken by a write that failed";
    grx::failSwapWrite(1);
    std::int32_t same = kept;
    EXPECT_EQ(f->writeSlot(&same, second.data(), 2000), GRX_ERR_IO);

    std::vector<std::uint8_t> back(2000);
    ASSERT_EQ(f->readSlot(kept, back.data(), 2000), 0);
    // A rewrite that failed must leave the old bytes readable in the slot.
    EXPECT_EQ(back, first);
    ASSERT_EQ(f->writeSlot(&fresh, second.data(), 2000), 0);
    ASSERT_EQ(f->readSlot(fresh, back.data(), 2000), 0);
    EXPECT_EQ(back, second);

    grx::failSwapRead(1);
    EXPECT_EQ(f->readSlot(kept, back.data(), 2000), GRX_ERR_IO);
    SwapFile::destroy(f);
}

TEST_F(SwapFileTest, AllocationFailuresAnswerMemory) {
    for (long n : {1L, 2L}) {
        SCOPED_TRACE(n);
        // The bogus non-null start value shows that create really stores null when the first
        // allocation fails. With n = 2 the first allocation succeeds, so destroy may be given an
        // object that is only partly set up.
        SwapFile* f = reinterpret_cast<SwapFile*>(1);
        plat::failAllocation(n);
        EXPECT_EQ(SwapFile::create(&f), GRX_ERR_MEMORY);
        plat::failAllocation(0);
        if (n == 1) {
            EXPECT_EQ(f, nullptr);
        }
        SwapFile::destroy(f);  // the partly built object
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(SwapFileTest, AnotherProcessLoadingTheLibraryKeepsLiveSwapFiles) {
    std::vector<SwapFile*> files;
    for (int i = 0; i < grx::kMaxOpenSwapFiles + 1; ++i) files.push_back(make());
    ASSERT_FALSE(files[0]->isOpen());
    // This file carries no live mark. Its removal proves that the probe's cleanup ran, so the
    // survival of the others, including the closed file 0, means something.
    ASSERT_TRUE(testsupport::writeFile(dir.file("GRX_99.$$$"), "stale"));
    testsupport::RunOptions opt;
    opt.setEnv = {{"TMP", dir.path()}};
    ASSERT_EQ(testsupport::run({testsupport::buildProgram("grx_load_probe")}, opt).exitCode, 0);
    EXPECT_FALSE(exists(dir.file("GRX_99.$$$")));
    for (SwapFile* f : files) {
        EXPECT_TRUE(exists(f->path())) << f->path();
        SwapFile::destroy(f);
    }
}

// Every image has a swap file; what keeps them live must not cost a descriptor each. In a child
// process limited to 256 descriptors, 2000 images are written with most blocks swapped out and
// read back. Exit codes name what failed.
int swapManyImagesUnderADescriptorLimit(const std::string& directory) {
    constexpr int kImages = 2000, kSide = 100;
    rlimit limit{256, 256};
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return 10;
    if (GrxSetCacheSize(200) != GRX_OK) return 11;  // room for some 20 of the 10000-byte blocks
    std::vector<ImageHandle> images(kImages, nullptr);
    std::vector<std::uint8_t> rows(kSide * kSide), back(kSide * kSide);
    const GrxRect all{0, 0, kSide, kSide};
    for (int i = 0; i < kImages; ++i) {
        if (GrxCreateTemplate("SINGLE", 8, kSide, kSide, 1, 0, 0, 0, &images[i]) != GRX_OK) return 12;
        rows = pattern(rows.size(), i);
        if (GrxPasteRawData(rows.data(), images[i], all, kSide, 3) != GRX_OK) return 13;
    }
    // The parent made this directory just for the child, so the count should come to exactly one
    // swap file per image.
    int swapFiles = 0;
    for (const auto& e : std::filesystem::directory_iterator(directory))
        if (plat::wildcardMatch("GRX_*.$$$", e.path().filename().string())) ++swapFiles;
    if (swapFiles != kImages) return 14;
    // The live marks of all 2000 files together may hold just one descriptor.
    if (plat::liveMarkDescriptors() != 1) return 15;
    // Reading starts only after every image is written, so nearly all blocks have to come back
    // from their swap files.
    for (int i = 0; i < kImages; ++i) {
        if (GrxCopyRawData(images[i], all, back.data(), kSide) != GRX_OK) return 16;
        if (back != pattern(back.size(), i)) return 17;
    }
    for (ImageHandle im : images) GrxDestroyImage(im);
    return std::filesystem::is_empty(directory) ? 0 : 18;
}

TEST(SwapFileLiveness, TwoThousandImagesSwapUnderALimitOf256Descriptors) {
    testsupport::PrivateSwapDirectory dir;
    // The lowered descriptor limit and cache size stay in the child and cannot affect other tests.
    // Failures travel back as exit codes because gtest results recorded in a child never reach the
    // parent.
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // _exit skips destructors and exit handlers, so the child cannot remove the directory object
    // it shares with the parent or run the parent's test shutdown.
    if (pid == 0) ::_exit(swapManyImagesUnderADescriptorLimit(dir.path()));
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // A child killed by a signal has no exit code, so this is checked before the code is read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "see swapManyImagesUnderADescriptorLimit for the code";
}

}  // namespace
