// A stand-in for the KRV client library, loaded as KRVAPI_W.DLL by the object-stream tests.
#include "tests/grx/helpers/fakekrv.h"

#include <algorithm>
#include <cstring>

#include "platform/kernel/module.h"

namespace {
// The one state behind every call. FakeKrvState hands out its address, so a test can preset
// objects and failures or read the log directly.
FakeKrv g_fake;

constexpr std::uint16_t kNoObject = 0xF044, kBadHandle = 0xF045, kBadPassword = 0xF04B;

// A deque keeps its elements in place when it grows at the end, so cell pointers given out earlier
// stay valid; a vector could move them. Each handle starts at position 0, even on an object
// already open.
std::uint16_t* newCell(std::uint16_t handle) {
    g_fake.cells.push_back(handle);
    g_fake.positions[handle] = 0;
    return &g_fake.cells.back();
}
}  // namespace

extern "C" {

FakeKrv* FakeKrvState() { return &g_fake; }

std::uint16_t KrvOpenObject(const char* id, const char* password, std::uint8_t, std::uint8_t, void*,
                            std::uint16_t** cellOut) {
    // Logged before any check, so refused calls show in the log too.
    g_fake.calls.push_back("open");
    *cellOut = nullptr;
    auto it = g_fake.objects.find(id);
    if (it == g_fake.objects.end()) return kNoObject;
    if (it->second.password != password) return kBadPassword;
    std::uint16_t h = g_fake.nextHandle++;
    g_fake.ids[h] = id;
    *cellOut = newCell(h);
    return 0;
}

std::uint16_t KrvCreateObject(std::uint16_t, std::uint16_t openFlag, const char* password, void*, char* idOut,
                              std::uint16_t** cellOut) {
    g_fake.calls.push_back("create");
    *cellOut = nullptr;
    std::string id = "OBJ" + std::to_string(g_fake.nextId++);
    g_fake.objects[id] = FakeKrv::Object{password, {}};
    // The caller's idOut must hold 64 bytes; the zero fill also terminates the id, such as "OBJ1".
    std::memset(idOut, 0, 64);
    std::memcpy(idOut, id.c_str(), id.size());
    // With openFlag 0 the object exists but has no handle, and the cell pointer stays null.
    if (openFlag) {
        std::uint16_t h = g_fake.nextHandle++;
        g_fake.ids[h] = id;
        *cellOut = newCell(h);
    }
    return 0;
}

std::uint16_t KrvReadObject(std::uint16_t* cell, void* buffer, std::uint16_t count, std::uint16_t* countRead) {
    g_fake.calls.push_back("read");
    // A zero count succeeds before the handle is looked at, even with a null cell.
    if (count == 0) return *countRead = 0;
    if (!cell || !g_fake.ids.count(*cell)) return kBadHandle;
    auto& data = g_fake.objects[g_fake.ids[*cell]].data;
    std::int32_t& pos = g_fake.positions[*cell];
    // Limits the read to what is left: 10 bytes at position 8 give 2 of 5 asked for. A position
    // past the end makes the difference negative, which becomes 0, a successful empty read.
    std::int32_t n = std::max<std::int32_t>(0, std::min<std::int32_t>(count, static_cast<std::int32_t>(data.size()) - pos));
    if (n > 0) std::memcpy(buffer, data.data() + pos, static_cast<std::size_t>(n));
    pos += n;
    *countRead = static_cast<std::uint16_t>(n);
    return 0;
}

std::uint16_t KrvWriteObject(std::uint16_t* cell, const void* data, std::uint16_t count, std::uint16_t* written) {
    g_fake.calls.push_back("write");
    if (count == 0) return *written = 0;
    if (!cell || !g_fake.ids.count(*cell)) return kBadHandle;
    // Answered before any byte or the position changes, and written is left unset.
    if (g_fake.failWriteStatus) return g_fake.failWriteStatus;
    // An offer of 5 stores and reports 4, still with status 0. Count is at least 1 here, so it
    // can't wrap.
    if (g_fake.shortWrites) --count;
    auto& bytes = g_fake.objects[g_fake.ids[*cell]].data;
    std::int32_t& pos = g_fake.positions[*cell];
    // Grows but never shrinks: 3 bytes at position 6 of a 4-byte object make 9, with bytes 4 and 5
    // zero.
    if (bytes.size() < static_cast<std::size_t>(pos) + count) bytes.resize(static_cast<std::size_t>(pos) + count);
    std::memcpy(bytes.data() + pos, data, count);
    pos += count;
    *written = count;
    return 0;
}

std::uint16_t KrvSeekObject(std::uint16_t* cell, std::int32_t offset, std::uint8_t origin, std::int32_t* newPos) {
    g_fake.calls.push_back("seek");
    if (!cell || !g_fake.ids.count(*cell)) return kBadHandle;
    if (origin > 2) return 0xF04C;
    auto size = static_cast<std::int32_t>(g_fake.objects[g_fake.ids[*cell]].data.size());
    std::int32_t& pos = g_fake.positions[*cell];
    // Origin 0 counts from the start and 1 from the current position; 2 goes to the end whatever
    // the offset.
    std::int32_t target = origin == 0 ? offset : origin == 1 ? pos + offset : size;
    // A negative target leaves the position alone. One past the end is allowed, and a later write
    // fills the gap.
    if (target < 0) return 0xF055;
    *newPos = pos = target;
    return 0;
}

}  // extern "C"

// The ordinals are part of the contract: loadFakeKrv fetches the state by ordinal 100.
OMBREL_EXPORT_TABLE(OMBREL_EXPORT("KRVOPENOBJECT", 5, KrvOpenObject), OMBREL_EXPORT("KRVREADOBJECT", 8, KrvReadObject),
                    OMBREL_EXPORT("KRVSEEKOBJECT", 10, KrvSeekObject), OMBREL_EXPORT("KRVCREATEOBJECT", 11, KrvCreateObject),
                    OMBREL_EXPORT("KRVWRITEOBJECT", 12, KrvWriteObject), OMBREL_EXPORT("FAKEKRVSTATE", 100, FakeKrvState))
