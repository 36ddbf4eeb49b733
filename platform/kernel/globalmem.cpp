/*
 * Hands out global memory by 16-bit handle, from this process's heap or from POSIX shared memory.
 * One map holds each block this program made or has mapped, and the other calls go through find,
 * which can also map another program's block on demand. GlobalLock and GlobalFree ask for that;
 * GlobalUnlock and GlobalSize see only blocks already in the map.
 */
#include "platform/kernel/globalmem.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <vector>

#include "platform/kernel/handles.h"
#include "platform/kernel/memory.h"
#include "platform/kernel/settings.h"

namespace plat {
namespace {

struct Block {
    std::vector<std::uint8_t> bytes;  // ordinary blocks
    // Non-null exactly for shared blocks; GlobalLock and GlobalFree choose their path by it.
    void* map = nullptr;              // shared blocks
    std::size_t size = 0;
    unsigned locks = 0;
};

std::map<HGLOBAL, Block>& blocks() {
    // std::map keeps its elements in place, so Block pointers and locked addresses survive the
    // adding and removing of other blocks.
    static std::map<HGLOBAL, Block> b;
    return b;
}

bool shared(HGLOBAL h) { return h >= kSharedMemoryHandles; }

// Shared handles are tried in turn from here, so that two programs rarely meet on one name.
std::uint32_t& nextShared() {
    static std::uint32_t n = kSharedMemoryHandles + static_cast<std::uint32_t>(::getpid() % 0x1000) * 4;
    return n;
}

HGLOBAL allocShared(std::uint32_t bytes) {
    const std::uint32_t span = 0x10000 - kSharedMemoryHandles;
    for (std::uint32_t tries = 0; tries < span; ++tries) {
        std::uint32_t& n = nextShared();
        // The counter is wider than a handle so that it can reach 0x10000 and be caught here. It
        // moves on with each try, so a freed handle is not reused at once.
        if (n < kSharedMemoryHandles || n > 0xFFFF) n = kSharedMemoryHandles;
        const auto h = static_cast<HGLOBAL>(n++);
        // A block mapped from another program may have lost its name already, so shm_open would
        // succeed; reusing the handle would then overwrite the entry and lose its mapping.
        if (blocks().count(h)) continue;
        const std::string name = sharedBlockName(h);
        const int fd = ::shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;  // another program's block: the next handle
            return 0;
        }
        void* p = MAP_FAILED;
        // ftruncate fills the new object with zeros. The mapping outlives the descriptor, which
        // can be closed straight away.
        if (::ftruncate(fd, static_cast<off_t>(bytes)) == 0)
            p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        ::close(fd);
        if (p == MAP_FAILED) {
            ::shm_unlink(name.c_str());
            return 0;
        }
        Block b;
        b.map = p;
        b.size = bytes;
        blocks()[h] = std::move(b);
        return h;
    }
    return 0;
}

// Maps the block another program made under this handle.
Block* mapForeign(HGLOBAL h) {
    const std::string name = sharedBlockName(h);
    const int fd = ::shm_open(name.c_str(), O_RDWR, 0);
    if (fd < 0) return nullptr;
    struct stat st{};
    void* p = MAP_FAILED;
    // An object whose maker has not sized it yet has length 0, which mmap refuses. One belonging
    // to another user is not mapped.
    if (::fstat(fd, &st) == 0 && st.st_size > 0 && st.st_uid == ::getuid())
        p = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (p == MAP_FAILED) return nullptr;
    Block b;
    b.map = p;
    b.size = static_cast<std::size_t>(st.st_size);
    return &(blocks()[h] = std::move(b));
}

Block* find(HGLOBAL h, bool mapIfForeign) {
    auto it = blocks().find(h);
    if (it != blocks().end()) return &it->second;
    if (mapIfForeign && shared(h)) return mapForeign(h);
    return nullptr;
}

}  // namespace

std::string sharedBlockName(HGLOBAL block) {
    std::string token;
    // With a station directory of /tmp/st, handle 0xC000 gives "/tmpst-g49152": one leading slash
    // and the handle in decimal. Programs share blocks only if they build the same name.
    for (char c : stationDirectory())
        if (c != '/') token += c;
    return "/" + token + "-g" + std::to_string(block);
}

HGLOBAL GlobalAlloc(std::uint16_t flags, std::uint32_t bytes) {
    // The pointer allocator counts every allocation, so failAllocation reaches this form too.
    void* probe = GlobalAlloc(std::size_t{1});
    if (!probe) return 0;
    GlobalFree(probe);
    // mmap rejects a length of 0, and a heap block of no bytes could give GlobalLock a null
    // address.
    if (bytes == 0) bytes = 1;
    if (flags & GMEM_DDESHARE) return allocShared(bytes);
    const HGLOBAL h = allocHandle(HandleKind::Memory);
    if (!h) return 0;
    Block b;
    b.bytes.assign(bytes, 0);
    b.size = bytes;
    blocks()[h] = std::move(b);
    return h;
}

void* GlobalLock(HGLOBAL block) {
    Block* b = find(block, true);
    if (!b) return nullptr;
    ++b->locks;
    return b->map ? b->map : b->bytes.data();
}

bool GlobalUnlock(HGLOBAL block) {
    Block* b = find(block, false);
    if (!b || b->locks == 0) return false;
    // After two locks the first unlock answers true and the second false. False also means that
    // there was no lock to drop, and the mapping stays until GlobalFree.
    return --b->locks > 0;
}

HGLOBAL GlobalFree(HGLOBAL block) {
    // Mapping on demand lets a receiver free a block it never locked. The lock count is not
    // consulted, so addresses from GlobalLock end here; other programs keep their own mappings
    // after the name is gone.
    Block* b = find(block, true);
    if (!b) return block;
    if (b->map) {
        ::munmap(b->map, b->size);
        ::shm_unlink(sharedBlockName(block).c_str());
    } else {
        freeHandle(block);
    }
    blocks().erase(block);
    return 0;
}

std::uint32_t GlobalSize(HGLOBAL block) {
    // Answers 0 for another program's block until GlobalLock has mapped it here.
    Block* b = find(block, false);
    return b ? static_cast<std::uint32_t>(b->size) : 0;
}

namespace test {
unsigned liveGlobalBlocks() { return static_cast<unsigned>(blocks().size()); }
}  // namespace test

}  // namespace plat
