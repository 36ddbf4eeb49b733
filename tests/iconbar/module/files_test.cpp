// The icon module's memory, file objects, path helpers and scans, and the platform calls they
// stand on (case-blind opens, sorted scans, the write-access hook, code page 1252 case tables).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "iconbar/iconfile.h"
#include "iconbar/manager.h"
#include "iconbar/memory.h"
#include "platform/kernel/ansi.h"
#include "platform/kernel/files.h"
#include "platform/kernel/globalmem.h"
#include "platform/kernel/memory.h"
#include "tests/support/process.h"

using namespace mrvicn;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

// Test content in which each block of 256 bytes starts one higher than the one before: offsets 0,
// 256 and 512 hold 0, 1 and 2. A read that is off by a byte or by one block therefore returns
// different bytes.
std::string bytes(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
    return s;
}

TEST(ModuleMemory, LocalFirstThenGlobalThenNull) {
    // The count is taken first so that the last line can show that each block was given back,
    // whichever heap it came from.
    const long live = test::liveModuleBlocks();
    void* a = moduleAlloc(10);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a) % 16, 0u);
    // The local allocation refused: global memory serves it.
    plat::failAllocation(1);
    // The caller sees no difference between the heaps: the same call returns a usable pointer
    // although the first attempt was refused.
    void* b = moduleAlloc(10);
    // The refusal is switched off before anything else runs, so that it can't hit an allocation
    // the test didn't mean.
    plat::failAllocation(0);
    ASSERT_NE(b, nullptr);
    // Both refused: null.
    plat::failAllocation(1, true);
    EXPECT_EQ(moduleAlloc(10), nullptr);
    plat::failAllocation(0);
    void* big = moduleAlloc(70000);  // past the local limit
    ASSERT_NE(big, nullptr);
    // Writes the whole block, so a block shorter than asked for would be overrun here.
    std::memset(big, 1, 70000);
    const unsigned globals = plat::test::liveGlobalBlocks();
    // moduleFree gets just the pointer and has to find out by itself which heap the block belongs
    // to. The global count falling by exactly one shows that it chose the global heap.
    moduleFree(big);
    EXPECT_EQ(plat::test::liveGlobalBlocks(), globals - 1);
    moduleFree(a);
    moduleFree(b);
    EXPECT_EQ(test::liveModuleBlocks(), live);
}

TEST(AnsiCase, TablesOfCodePage1252) {
    // Covers the letters outside the plain 0x20 offset as well: 0x8A pairs with 0x9A and 0x9F with
    // 0xFF. The multiplication sign 0xD7 sits among the capitals but is no letter, so it must stay
    // as it is in both directions.
    char text[] = "ABC\xC0\xC9\xD7\xDE\x8A\x9F xyz";
    plat::AnsiLower(text);
    EXPECT_STREQ(text, "abc\xE0\xE9\xD7\xFE\x9A\xFF xyz");
    plat::AnsiUpper(text);
    EXPECT_STREQ(text, "ABC\xC0\xC9\xD7\xDE\x8A\x9F XYZ");
    EXPECT_EQ(plat::AnsiLowerChar(0xDF), 0xDF);  // sharp s has no capital here
    EXPECT_EQ(plat::lstrcmpi("Save.BMP", "save.bmp"), 0);
    // By byte value "a" (0x61) comes after "B" (0x42); the order holds because case is folded
    // before comparing.
    EXPECT_LT(plat::lstrcmpi("a", "B"), 0);
    // Letters and digits: ASCII, the accented letters, sharp s and the ordinal indicators.
    for (int c : {0x61, 0x5A, 0x30, 0x39, 0xC0, 0xE9, 0xDF, 0x8A, 0xFF, 0xAA, 0xBA}) EXPECT_TRUE(plat::IsCharAlphaNumeric(static_cast<unsigned char>(c))) << c;
    for (int c : {0x20, 0x2D, 0x2E, 0x2A, 0x5F, 0xD7, 0xF7, 0xA9, 0xB2}) EXPECT_FALSE(plat::IsCharAlphaNumeric(static_cast<unsigned char>(c))) << c;
    EXPECT_FALSE(plat::IsCharAlpha('5'));
}

TEST(ModuleFiles, OpensResolveEachComponentCaseBlindExactNameFirst) {
    TempDir dir;
    ::mkdir(dir.file("Icons").c_str(), 0755);
    // Two names that differ in case alone need a file system that tells them apart; the different
    // contents and names make clear which one was picked.
    ASSERT_TRUE(writeFile(dir.file("Icons/Save.BMP"), "upper"));
    ASSERT_TRUE(writeFile(dir.file("Icons/save.bmp"), "exact"));
    ASSERT_TRUE(writeFile(dir.file("Icons/Open.Bmp"), "open"));
    EXPECT_EQ(plat::resolvePathCaseBlind(dir.file("icons/save.bmp")), dir.file("Icons/save.bmp"));
    // Backslashes are taken as separators and come back as slashes.
    EXPECT_EQ(plat::resolvePathCaseBlind(dir.file("ICONS\\OPEN.BMP")), dir.file("Icons/Open.Bmp"));
    // The part that exists gets its spelling from the disk; from the first missing component on,
    // the name stays as typed. This is what creating a new file needs.
    EXPECT_EQ(plat::resolvePathCaseBlind(dir.file("icons/new/x.bmp")), dir.file("Icons/new/x.bmp"));

    IconFile f((dir.path() + "/icons/open.bmp").c_str());
    // The path is stored in lower case and has a length limit. Where the temporary directory's
    // name is too long the path doesn't match, and the checks that need the open file are skipped.
    if (std::strcmp(f.path(), plat::ansiLower(dir.path() + "/icons/open.bmp").c_str()) == 0) {
        ASSERT_EQ(f.openForReading(), 1);
        char got[4];
        EXPECT_EQ(f.readBytes(got, 4), 1);
        EXPECT_EQ(std::string(got, 4), "open");
        // The four bytes are used up, so one more is a failure, not a short read; the size below
        // is still that of the whole file.
        EXPECT_EQ(f.readBytes(got, 1), 0);
        EXPECT_EQ(f.fileSize(), 4);
        EXPECT_EQ(f.close(), 1);
        EXPECT_EQ(f.close(), 0);
        EXPECT_EQ(f.readBytes(got, 1), 0);  // closed: 0
    }
}

TEST(ModuleFiles, FullPathsAndPathHelpers) {
    // A drive, a slash or a leading backslash makes a path full.
    for (const char* full : {"c:\\icons\\a.bmp", "/tmp/a.bmp", "\\a.bmp"}) EXPECT_TRUE(isFullPath(full)) << full;
    for (const char* rel : {"a.bmp", "icons\\a.bmp", ""}) EXPECT_FALSE(isFullPath(rel)) << rel;

    char name[kPathField] = "Save.BMP";
    // The joined name is written back into the same field in lower case. The joint is a slash even
    // when the directory uses backslashes.
    ASSERT_TRUE(prefixDirectory("C:\\Icons", name));
    EXPECT_STREQ(name, "c:\\icons/save.bmp");
    // A join past 81 characters is refused, the name left as it was.
    char longName[kPathField] = "n.bmp";
    // 77 characters, the separator and the 5 of "n.bmp" make 83, two too many. With 75 below the
    // sum is 81, the longest that still fits beside the terminator.
    EXPECT_FALSE(prefixDirectory(std::string(77, 'd').c_str(), longName));
    EXPECT_STREQ(longName, "n.bmp");
    char fits[kPathField] = "n.bmp";
    EXPECT_TRUE(prefixDirectory(std::string(75, 'd').c_str(), fits));
    EXPECT_EQ(std::strlen(fits), 81u);

    // Both kinds of separator count, and the last one of either kind ends the directory. The
    // result is a module block that the caller must free.
    char* d = directoryOf("C:\\Icons\\Sub/save.bmp");
    EXPECT_STREQ(d, "c:\\icons\\sub");
    moduleFree(d);
    // Without a separator the result is an empty string, not null, and it still has to be freed.
    d = directoryOf("save.bmp");
    EXPECT_STREQ(d, "");
    moduleFree(d);
    EXPECT_STREQ(afterLastSeparator("c:\\a/b\\c.bmp"), "c.bmp");
    EXPECT_STREQ(afterLastSeparator("c.bmp"), "c.bmp");
    char p1[kPathField] = "c:\\sets\\one.ini";
    replaceExtension(p1, "smi");
    EXPECT_STREQ(p1, "c:\\sets\\one.smi");
    // A dot at the start of the name begins no extension, so the name is left alone.
    char p2[kPathField] = ".profile";
    replaceExtension(p2, "smi");
    EXPECT_STREQ(p2, ".profile");
    // The only dot is in the directory part, which must not be taken for the file's extension;
    // nothing is appended either.
    char p3[kPathField] = "c:\\a.b\\none";
    replaceExtension(p3, "smi");
    EXPECT_STREQ(p3, "c:\\a.b\\none");
    // Unlike the path helpers above, this one keeps the case of the name.
    EXPECT_EQ(baseNameOf("c:\\sets\\One.ini"), "One");

    IconFile f;
    // A path of 82 characters is refused and the file keeps its empty path; 81 is accepted and
    // stored in lower case.
    EXPECT_FALSE(f.setPath(std::string(82, 'x').c_str()));
    EXPECT_STREQ(f.path(), "");
    EXPECT_TRUE(f.setPath(std::string(81, 'X').c_str()));
    EXPECT_EQ(std::string(f.path()), std::string(81, 'x'));
}

TEST(ModuleFiles, ScansMatchTheExtensionCaseBlindInByteOrder) {
    TempDir dir;
    // The last two names here are the ones to leave out: one has another extension, the other
    // starts with a dot. The directory made next has a matching name but is no file.
    for (const char* n : {"b.bmp", "A.BMP", "c.Bmp", "d.ini", ".hidden.bmp"}) ASSERT_TRUE(writeFile(dir.file(n), "x"));
    ::mkdir(dir.file("sub.bmp").c_str(), 0755);
    IconDirScan scan;
    setScan(scan, dir.path().c_str(), "bmp");
    std::vector<std::string> hits;
    // The scan object carries the position from one call to the next. Each hit is a block of its
    // own and is freed here after it is copied.
    for (char* hit = findFirstFile(scan); hit; hit = findNextFile(scan)) {
        hits.push_back(hit);
        moduleFree(hit);
    }
    const std::string base = plat::ansiLower(dir.path());
    EXPECT_EQ(hits, (std::vector<std::string>{base + "/a.bmp", base + "/b.bmp", base + "/c.bmp"}));

    TempDir empty;
    // The same scan object is set up again after use; nothing from the finished scan may come back
    // from the empty directory.
    setScan(scan, empty.path().c_str(), "bmp");
    EXPECT_EQ(findFirstFile(scan), nullptr);
}

TEST(ModuleFiles, WritableUnlessAccessIsDenied) {
    TempDir dir;
    ASSERT_TRUE(writeFile(dir.file("f.bmp"), "x"));
    EXPECT_TRUE(fileWritable(dir.file("f.bmp").c_str()));
    // A file that doesn't exist counts as writable, so a caller may ask before creating it.
    EXPECT_TRUE(fileWritable(dir.file("missing.bmp").c_str()));
    plat::test::denyWriteAccess(dir.file("f.bmp"));
    // The denial was set for "f.bmp" and is asked for as "F.BMP": the question follows the
    // case-blind name, as an open would.
    EXPECT_FALSE(fileWritable(dir.file("F.BMP").c_str()));
    plat::test::denyWriteAccess("");
    EXPECT_TRUE(fileWritable(dir.file("f.bmp").c_str()));
}

TEST(ModuleFiles, WritingIsASafeSave) {
    TempDir dir;
    const std::string target = dir.file("cat.dat");
    ASSERT_TRUE(writeFile(target, "old"));
    ::chmod(target.c_str(), 0640);
    {
        IconFile f(target.c_str());
        ASSERT_EQ(f.openForWriting(), 1);
        EXPECT_EQ(f.writeBytes("new!", 4), 1);
        // Closed without a commit: the old file stays, no temporary is left.
    }
    EXPECT_EQ(testsupport::readFile(target), "old");
    // The listing counts what is in the directory; one entry means the target alone, with no
    // temporary beside it.
    EXPECT_EQ(plat::findFiles(dir.path() + "/*").size(), 1u);
    {
        IconFile f(target.c_str());
        ASSERT_EQ(f.openForWriting(), 1);
        plat::AtomicSave::failStep(plat::AtomicSave::kWrite);
        // The write reports the injected failure, and the commit after it refuses too, so a partly
        // written file can't replace the old one. The next block writes without a reset, so the
        // failure is used up by one write.
        EXPECT_EQ(f.writeBytes("new!", 4), 0);
        EXPECT_FALSE(f.commit());
    }
    EXPECT_EQ(testsupport::readFile(target), "old");
    {
        IconFile f(target.c_str());
        ASSERT_EQ(f.openForWriting(), 1);
        EXPECT_EQ(f.writeBytes("new!", 4), 1);
        EXPECT_TRUE(f.commit());
    }
    EXPECT_EQ(testsupport::readFile(target), "new!");
    // The target started with mode 0640, which a newly created file would not usually get; the
    // replacement must take it over.
    struct stat st{};
    ::stat(target.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u);  // the old file's mode kept
    EXPECT_EQ(plat::findFiles(dir.path() + "/*").size(), 1u);
}

// A client's memory procedures, counting what they are asked.
struct ClientMemory {
    // The procedures are plain function pointers with no context argument, so the counts are
    // static and shared. A test resets those it checks before use.
    static inline int allocs = 0, locks = 0, unlocks = 0, frees = 0;
    static inline bool failLock = false;
    static std::uint16_t alloc(std::uint32_t size) {
        ++allocs;
        return plat::GlobalAlloc(plat::GMEM_MOVEABLE, size);
    }
    static void* lock(std::uint16_t h) {
        ++locks;
        // The handle stays allocated when the lock is made to fail, so the caller still owes a
        // free.
        return failLock ? nullptr : plat::GlobalLock(h);
    }
    static void unlock(std::uint16_t h) {
        ++unlocks;
        plat::GlobalUnlock(h);
    }
    static void free(std::uint16_t h) {
        ++frees;
        plat::GlobalFree(h);
    }
};

// Names the manager whose memory procedures the buffer is to come from. The manager is borrowed
// and must outlive the file, whose buffer is returned through it.
class OwnedFile : public BufferedIconFile {
public:
    OwnedFile(const char* path, IconManagerBase* owner) : BufferedIconFile(path), owner_(owner) {}
    IconManagerBase* memoryOwner() override { return owner_; }

private:
    IconManagerBase* owner_;
};

TEST(BufferedFiles, BufferFromTheOwnersProceduresServesLaterReads) {
    TempDir dir;
    const std::string content = bytes(3000);
    ASSERT_TRUE(writeFile(dir.file("set.smi"), content));
    IconManagerBase manager;
    // The buffer's memory is a handle that is locked for use, so the four procedures have to
    // belong together.
    manager.procs.alloc = &ClientMemory::alloc;
    manager.procs.lock = &ClientMemory::lock;
    manager.procs.unlock = &ClientMemory::unlock;
    manager.procs.free = &ClientMemory::free;
    ClientMemory::allocs = ClientMemory::frees = 0;
    {
        OwnedFile f(dir.file("set.smi").c_str(), &manager);
        ASSERT_EQ(f.openForReading(true), 1);
        char head[10];
        ASSERT_EQ(f.readBytes(head, 10), 1);
        EXPECT_TRUE(f.hasBuffer());
        EXPECT_EQ(ClientMemory::allocs, 1);
        EXPECT_EQ(std::string(head, 10), content.substr(0, 10));
        // The move is relative: 10 bytes have been read, so 90 more lead to offset 100, where the
        // next read is checked.
        EXPECT_EQ(f.seek(90), 1);  // forward from the buffer's position
        char mid[4];
        ASSERT_EQ(f.readBytes(mid, 4), 1);
        EXPECT_EQ(std::string(mid, 4), content.substr(100, 4));
        f.close();
        // Reopened with its buffer: no file is opened, the position starts again.
        ASSERT_EQ(f.openForReading(true), 1);
        EXPECT_FALSE(f.isOpen());
        ASSERT_EQ(f.readBytes(head, 10), 1);
        EXPECT_EQ(std::string(head, 10), content.substr(0, 10));
        // Reading past the end fails.
        std::vector<char> rest(3000);
        // After the 10 bytes read above, 2995 more would end at 3005, past the 3000 in the file.
        // The read fails as a whole instead of returning the remaining 2990.
        EXPECT_EQ(f.readBytes(rest.data(), 2995), 0);
    }
    // One free for the whole block: closing the file kept the buffer for the reopening, and the
    // end of the object gave it back.
    EXPECT_EQ(ClientMemory::frees, 1);

    // A lock that fails frees the handle and leaves the file unbuffered.
    ClientMemory::failLock = true;
    ClientMemory::allocs = ClientMemory::frees = 0;
    {
        OwnedFile f(dir.file("set.smi").c_str(), &manager);
        ASSERT_EQ(f.openForReading(true), 1);
        char head[10];
        // Losing the buffer isn't an error for the reader, who gets the same bytes from the file
        // itself.
        ASSERT_EQ(f.readBytes(head, 10), 1);
        EXPECT_FALSE(f.hasBuffer());
        EXPECT_EQ(std::string(head, 10), content.substr(0, 10));
    }
    ClientMemory::failLock = false;
    // A null lock must not lose the handle: the allocation is matched by one free.
    EXPECT_EQ(ClientMemory::frees, 1);

    // Null procedures: no buffer, reads go to the file.
    IconManagerBase bare;
    OwnedFile f(dir.file("set.smi").c_str(), &bare);
    ASSERT_EQ(f.openForReading(true), 1);
    char head[10];
    ASSERT_EQ(f.readBytes(head, 10), 1);
    EXPECT_FALSE(f.hasBuffer());
}

TEST(BufferedFiles, AFileOver64KIsReadDirectlyAndInPlace) {
    TempDir dir;
    const std::string content = bytes(70000);
    ASSERT_TRUE(writeFile(dir.file("big.smi"), content));
    BufferedIconFile f(dir.file("big.smi").c_str());
    ASSERT_EQ(f.openForReading(true), 1);
    std::vector<char> got(4);
    // The position lies past 65535, beyond what 16 bits can hold, and the read must continue from
    // there after the buffer is refused for size.
    ASSERT_EQ(f.seek(66000), 1);
    ASSERT_EQ(f.readBytes(got.data(), 4), 1);
    EXPECT_FALSE(f.hasBuffer());
    EXPECT_EQ(std::string(got.data(), 4), content.substr(66000, 4));
}

// A buffer kept over a write could serve bytes the file no longer has. It is therefore dropped
// whether or not the write succeeds.
TEST(BufferedFiles, WritingDropsTheBuffer) {
    TempDir dir;
    ASSERT_TRUE(writeFile(dir.file("s.smi"), "abcdef"));
    BufferedIconFile f(dir.file("s.smi").c_str());
    ASSERT_EQ(f.openForReading(true), 1);
    char c[3];
    ASSERT_EQ(f.readBytes(c, 3), 1);
    EXPECT_TRUE(f.hasBuffer());
    f.writeBytes("x", 1);  // open read-only: the write fails, the buffer still goes
    EXPECT_FALSE(f.hasBuffer());
}

}  // namespace
