// The control block of the stand-in KRV client library used by the object-stream tests: objects
// kept in memory, the five object calls with the client's position rules, a log of the calls and
// failures on request.
#pragma once

#include <cstdint>
#include <deque>
#include <map>

#include "platform/kernel/module.h"
#include <string>
#include <vector>

struct FakeKrv {
    struct Object {
        std::string password;
        std::vector<std::uint8_t> data;
    };
    std::map<std::string, Object> objects;
    std::vector<std::string> calls;        // "open", "create", "read", "write", "seek"
    std::map<std::uint16_t, std::int32_t> positions;  // by access handle
    std::map<std::uint16_t, std::string> ids;         // by access handle
    std::deque<std::uint16_t> cells;       // the access-handle cells handed out (addresses stay)
    std::uint16_t nextHandle = 1;
    int nextId = 1;
    std::uint16_t failWriteStatus = 0;     // answered by every write while non-zero
    bool shortWrites = false;              // writes take one byte less than offered
};

// Exported by the stand-in at ordinal 100.
using FakeKrvControl = FakeKrv* (*)();

// Points the library search at the stand-in, loads it as the object stream will and answers its
// state, cleared; module receives the handle to free.
inline FakeKrv* loadFakeKrv(std::uint16_t* module, const char* directory) {
    plat::setLibraryDirectory(directory);
    *module = plat::LoadLibrary("KRVAPI_W.DLL");
    if (*module < 32) return nullptr;
    FakeKrv* fake = reinterpret_cast<FakeKrvControl>(plat::GetProcAddressByOrdinal(*module, 100))();
    *fake = FakeKrv{};
    return fake;
}
