/*
 * Drives the block cache: a locked block holds its pixel array, and an unlocked one joins a list
 * of idle blocks whose oldest are evicted when their total passes the limit. Several tests lower
 * the limit to 204800 bytes, where three idle blocks of 60000 fit and a fourth forces an eviction.
 * The helpers lock and unlock through Block, so a mere check of contents can reload one block and
 * push out another. Injected disk and allocation failures show what state an entry is left in, and
 * the fixture clears them after each test.
 */
#include "source/grx/model/cache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/kernel/memory.h"
#include "source/grx/model/image.h"
#include "source/grx/model/pixelarray.h"
#include "source/grx/model/swapfile.h"
#include "tests/grx/model/memory_accessor.h"
#include "tests/grx/model/swap_dir.h"

namespace {

using namespace grx;

std::uint8_t* bytes(const Block& b) { return b.pixels()->data; }

class CacheTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(setCacheSize(kDefaultCacheLimit / 1024), 0); }
    // Failure injection ends first, so that destroying the images and restoring the limit run
    // without it.
    void TearDown() override {
        failSwapWrite(0);
        plat::failAllocation(0);
        for (Image* im : images) destroy(im);
        setCacheSize(kDefaultCacheLimit / 1024);
    }
    // A grey template of `rows` blocks of 300 x 200 pixels: 60000 bytes each.
    Image* greyBlocks(int rows) {
        Image* im = nullptr;
        // The block height of 200 gives one block per 200 rows. EXPECT is needed because ASSERT
        // returns without a value and will not compile in a function that returns one.
        EXPECT_EQ(createTemplate("SINGLE", 8, 300, static_cast<std::int16_t>(200 * rows), 1, 1, 0, 200, &im), 0);
        images.push_back(im);
        return im;
    }
    // Locks block r, fills it with `value`, marks it changed and unlocks it.
    Status write(Image* im, int r, std::uint8_t value) {
        Status s = 0;
        Block b(blockEntry(im, static_cast<std::int16_t>(r), 0), blockRect(im, static_cast<std::int16_t>(r), 0), &s);
        if (s != 0) return s;
        std::memset(bytes(b), value, 60000);
        // Without this mark eviction would drop the array instead of writing it, and the fill
        // would be lost.
        b.markDirty();
        // Unlocking is where eviction takes place, so its failure arrives as the status of
        // release() although the fill itself succeeded.
        return b.release();
    }
    // True when block r holds `value` in every byte.
    bool holds(Image* im, int r, std::uint8_t value) {
        Status s = 0;
        Block b(blockEntry(im, static_cast<std::int16_t>(r), 0), blockRect(im, static_cast<std::int16_t>(r), 0), &s);
        if (s != 0) return false;
        for (int i = 0; i < 60000; ++i)
            if (bytes(b)[i] != value) return false;
        return true;
    }
    // file_size throws when the file is absent, so call this only once an eviction has created it.
    std::uint32_t swapBytes(Image* im) { return static_cast<std::uint32_t>(std::filesystem::file_size(im->geometry.swapFile->path())); }
    std::int16_t listed() {
        std::uint32_t kb = 0;
        std::int16_t n = 0;
        getCacheInfo(&kb, &n);
        return n;
    }

    testsupport::PrivateSwapDirectory swapDir;
    std::vector<Image*> images;
};

TEST_F(CacheTest, SizeIsInKilobytesWithAFloorAndSaturates) {
    struct Case {
        std::uint32_t kilobytes, limit;
    } cases[] = {
        {100, kMinimumCacheLimit}, {0, kMinimumCacheLimit}, {200, kMinimumCacheLimit},
        {201, 205824},             {3072, kDefaultCacheLimit},
        {4194304, UINT32_MAX},  // 4 GB would wrap to 0
        {UINT32_MAX, UINT32_MAX},
    };
    // 201 is the first size above the floor: 201 x 1024 = 205824. 4194304 x 1024 is 2^32, one past
    // UINT32_MAX, and must be held at that maximum.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kilobytes);
        EXPECT_EQ(setCacheSize(c.kilobytes), 0);
        EXPECT_EQ(cacheLimit(), c.limit);
    }
}

TEST_F(CacheTest, IdleBlocksStayBelowTheLimitOldestEvictedFirst) {
    setCacheSize(200);  // 204800 bytes: room for three idle blocks of 60000
    Image* im = greyBlocks(5);
    // Unlocking block 3 would bring the idle total to 240000, so block 0 goes; unlocking block 4
    // pushes out block 1. Blocks 2 to 4 remain, 180000 bytes.
    for (int r = 0; r < 5; ++r) ASSERT_EQ(write(im, r, static_cast<std::uint8_t>(r + 1)), 0);
    EXPECT_EQ(listed(), 3);
    std::uint32_t kb = 0;
    getCacheInfo(&kb, nullptr);
    EXPECT_EQ(kb, 180000u / 1024);
    EXPECT_EQ(blockEntry(im, 0, 0)->pixels, nullptr) << "the oldest went first";
    EXPECT_EQ(blockEntry(im, 1, 0)->pixels, nullptr);
    EXPECT_NE(blockEntry(im, 2, 0)->pixels, nullptr);
    for (int r = 0; r < 5; ++r) EXPECT_TRUE(holds(im, r, static_cast<std::uint8_t>(r + 1))) << r;
}

TEST_F(CacheTest, LockedBlocksAreNotCounted) {
    Image* im = greyBlocks(3);
    Status s = 0;
    std::vector<std::unique_ptr<Block>> held;
    for (int r = 0; r < 3; ++r) {
        held.push_back(std::make_unique<Block>(blockEntry(im, static_cast<std::int16_t>(r), 0),
                                               blockRect(im, static_cast<std::int16_t>(r), 0), &s));
        ASSERT_EQ(s, 0);
    }
    // Starts at 1 so that a 0 can only come from the call.
    std::uint32_t kb = 1;
    getCacheInfo(&kb, nullptr);
    EXPECT_EQ(kb, 0u);
    EXPECT_EQ(listed(), 0);
    held.clear();  // destruction unlocks
    EXPECT_EQ(listed(), 3);
}

TEST_F(CacheTest, ChangedBlockKeepsItsSlotAndUnchangedBlocksAreNeverWritten) {
    setCacheSize(200);
    Image* im = greyBlocks(5);
    for (int r = 0; r < 5; ++r) ASSERT_EQ(write(im, r, 1), 0);
    EXPECT_EQ(swapBytes(im), 2u * 60000) << "the two evicted so far";
    // Cycling through all of them gives every changed block its one slot.
    for (int r = 0; r < 5; ++r) ASSERT_TRUE(holds(im, r, 1));
    // The pass before this one already pushed out blocks 2, 3 and 4, which gave them their slots.
    // This pass reloads and drops unchanged blocks, so the file stays at 300000 bytes.
    for (int r = 0; r < 5; ++r) ASSERT_TRUE(holds(im, r, 1));
    EXPECT_EQ(swapBytes(im), 5u * 60000);
    std::int32_t slot = blockEntry(im, 0, 0)->swapOffset;
    ASSERT_GE(slot, 0);

    // Blocks that were only read are dropped, not written: a disk that refuses every write
    // goes unnoticed.
    failSwapWrite(1, true);
    for (int pass = 0; pass < 3; ++pass)
        for (int r = 0; r < 5; ++r) ASSERT_TRUE(holds(im, r, 1)) << pass << " " << r;
    failSwapWrite(0);

    // The reloads after this change push block 0 out when block 3 is unlocked. It must overwrite
    // its old slot, since a new one would make the file grow to 360000 bytes.
    ASSERT_EQ(write(im, 0, 9), 0);
    for (int r = 1; r < 5; ++r) ASSERT_TRUE(holds(im, r, 1));  // pushes block 0 out again
    EXPECT_EQ(blockEntry(im, 0, 0)->pixels, nullptr);
    EXPECT_EQ(blockEntry(im, 0, 0)->swapOffset, slot);
    EXPECT_EQ(swapBytes(im), 5u * 60000);
    EXPECT_TRUE(holds(im, 0, 9));
}

TEST_F(CacheTest, FailedSwapWriteKeepsTheChangesAndReportsIo) {
    setCacheSize(200);
    Image* im = greyBlocks(6);
    for (int r = 0; r < 3; ++r) ASSERT_EQ(write(im, r, static_cast<std::uint8_t>(10 + r)), 0);
    failSwapWrite(1);
    // The fourth unlock must evict block 0, whose write fails.
    EXPECT_EQ(write(im, 3, 13), GRX_ERR_IO);
    CacheEntry* first = blockEntry(im, 0, 0);
    EXPECT_NE(first->pixels, nullptr);
    EXPECT_EQ(first->dirty, 1) << "the changes are not saved anywhere yet";
    EXPECT_EQ(first->swapOffset, -1);
    // Everything is still in memory and still evictable once the disk works again.
    for (int r = 4; r < 6; ++r) ASSERT_EQ(write(im, r, static_cast<std::uint8_t>(10 + r)), 0);
    // Block 3 is expected too: its unlock reported the failed write of block 0, yet its own fill
    // with 13 was kept.
    for (int r = 0; r < 6; ++r) EXPECT_TRUE(holds(im, r, static_cast<std::uint8_t>(10 + r))) << r;
    EXPECT_LE(listed(), 3);
}

TEST_F(CacheTest, ImageWhoseSwapFileCouldNotBeCreatedEvictsOnceItCanBe) {
    std::string later = swapDir.file("later");
    setenv("TMP", later.c_str(), 1);  // no such directory yet
    setCacheSize(200);
    Image* im = greyBlocks(5);
    ASSERT_NE(im, nullptr);
    // Three blocks fit under the limit, so nothing needs the swap file yet and its absence goes
    // unreported.
    for (int r = 0; r < 3; ++r) ASSERT_EQ(write(im, r, static_cast<std::uint8_t>(r + 1)), 0);
    EXPECT_EQ(write(im, 3, 4), GRX_ERR_IO) << "nowhere to evict to";
    std::filesystem::create_directory(later);
    // This unlock tries the file again; with five idle blocks it must evict two to get back under
    // the limit.
    EXPECT_EQ(write(im, 4, 5), 0);
    EXPECT_TRUE(im->geometry.swapFile->exists());
    for (int r = 0; r < 5; ++r) EXPECT_TRUE(holds(im, r, static_cast<std::uint8_t>(r + 1))) << r;
}

TEST_F(CacheTest, FailedLockLeavesTheEntryUnlockedAndUnfilled) {
    testsupport::MemoryAccessor acc("SINGLE", 8, 100, 16);
    for (std::size_t i = 0; i < acc.pixels.size(); ++i) acc.pixels[i] = static_cast<std::uint8_t>(i);
    Image* im = nullptr;
    ASSERT_EQ(createOverAccessor(&acc, &im), 0);
    images.push_back(im);
    CacheEntry* e = blockEntry(im, 0, 0);
    acc.failGetRectAt = 1;
    Status s = 0;
    {
        Block b(e, blockRect(im, 0, 0), &s);
        EXPECT_EQ(s, GRX_ERR_IO);
        EXPECT_FALSE(b.locked);
        EXPECT_EQ(b.release(), 0);
    }
    EXPECT_EQ(e->lockCount, 0);
    // An array left here would pass for loaded contents, and the next lock would hand out pixels
    // that were never filled.
    EXPECT_EQ(e->pixels, nullptr);
    EXPECT_FALSE(e->listed);
    Block again(e, blockRect(im, 0, 0), &s);
    ASSERT_EQ(s, 0);
    EXPECT_EQ(acc.getRectCalls, 2) << "the next lock reads the block again";
    EXPECT_EQ(std::memcmp(bytes(again), acc.pixels.data(), 100 * 8), 0);
}

TEST_F(CacheTest, UnlockWithoutALockAnswersAStatus) {
    Image* im = greyBlocks(1);
    EXPECT_EQ(unlock(blockEntry(im, 0, 0)), GRX_ERR_RANGE);
    Status s = 0;
    Block b(blockEntry(im, 0, 0), blockRect(im, 0, 0), &s);
    ASSERT_EQ(s, 0);
    EXPECT_EQ(b.release(), 0);
    EXPECT_EQ(b.release(), 0) << "a second release does nothing";
    EXPECT_EQ(unlock(blockEntry(im, 0, 0)), GRX_ERR_RANGE);
    Block held(blockEntry(im, 0, 0), blockRect(im, 0, 0), &s);
    EXPECT_EQ(evict(blockEntry(im, 0, 0)), GRX_ERR_RANGE) << "a held block keeps its array";
    EXPECT_NE(held.pixels(), nullptr);
}

TEST_F(CacheTest, BlockCountedOverTheLimitAloneDoesNotHangTheUnlock) {
    BlockGeometry g;
    g.arrayType = PA_GREY;
    g.blockWidth = 10;
    g.blockHeight = 10;
    g.blockBytes = 300000;  // more than the whole limit
    CacheEntry* e = newCacheEntry(&g);
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(lock(e, GrxRect{0, 0, 10, 10}), 0);
    EXPECT_EQ(unlock(e), 0);
    EXPECT_TRUE(e->listed);
    // This entry belongs to no image, so the test deletes it itself; deletion must also take it
    // off the idle list.
    deleteCacheEntry(e);
    EXPECT_EQ(listed(), 0);
}

TEST_F(CacheTest, ArrayAllocationEvictsAndRetries) {
    Image* im = greyBlocks(7);
    // Under the default limit all five idle blocks, 300000 bytes, stay in memory, so the evictions
    // below come from failed allocations alone.
    for (int r = 0; r < 5; ++r) ASSERT_EQ(write(im, r, static_cast<std::uint8_t>(r)), 0);
    ASSERT_EQ(listed(), 5);
    CacheEntry* last = blockEntry(im, 5, 0);

    plat::failAllocation(1);  // the first attempt at the array fails
    ASSERT_EQ(lock(last, blockRect(im, 5, 0)), 0);
    EXPECT_EQ(listed(), 4) << "one idle block made room";
    EXPECT_EQ(blockEntry(im, 0, 0)->pixels, nullptr);
    ASSERT_EQ(unlock(last), 0);


    // When every attempt fails: an eviction before each retry, then GRX_ERR_MEMORY, and the
    // entry as it was.
    CacheEntry* fresh = blockEntry(im, 6, 0);  // never locked: it needs a new array
    ASSERT_EQ(listed(), 5);
    plat::failAllocation(1, true);
    EXPECT_EQ(lock(fresh, blockRect(im, 6, 0)), GRX_ERR_MEMORY);
    plat::failAllocation(0);
    EXPECT_EQ(fresh->lockCount, 0);
    EXPECT_EQ(fresh->pixels, nullptr);
    EXPECT_EQ(listed(), 1) << "four idle blocks were evicted for it";
    // Block 0 left in the first half and blocks 1 to 4 just now, so each check here reads from the
    // swap file. The one idle block left was block 5.
    for (int r = 0; r < 5; ++r) EXPECT_TRUE(holds(im, r, static_cast<std::uint8_t>(r))) << r;
}

}  // namespace
