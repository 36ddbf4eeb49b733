// The server configuration's reader over a krvclint.ini of any content: it either refuses the file
// or hands back entries within their fields (names of 1 to 20 characters, parameters of at most
// 64, types 0-3); what it read is written back and read again.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/scratch_dir.h"
#include "platform/kernel/memory.h"
#include "storage/client/config_dialogs.h"

namespace {

void check(int count, const krv::ServerEntry* entries, const char* active) {
    if (std::strlen(active) > krv::kServerListMax) std::abort();
    if (count < 0 || count > 32 || (count > 0) != (entries != nullptr)) std::abort();
    for (int i = 0; i < count; ++i) {
        const krv::ServerEntry& e = entries[i];
        const std::size_t n = strnlen(e.name, sizeof e.name);
        if (n == 0 || n > krv::kServerNameMax || e.newName[0]) std::abort();
        if (strnlen(e.parameter, sizeof e.parameter) > krv::kParameterMax || e.transportType > 3) std::abort();
        if (e.state != krv::SERVER_ENTRY_LOADED) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzzsupport::ScratchDir dir("krv_config_fuzz");
    char old[4096];
    if (!getcwd(old, sizeof old) || chdir(dir.path().c_str()) != 0) return 0;
    setenv("OMBREL_WINDIR", dir.path().c_str(), 1);
    setenv("OMBREL_SYSDIR", dir.path().c_str(), 1);
    if (std::FILE* f = std::fopen("krvclint.ini", "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
        int count = 0;
        krv::ServerEntry* entries = nullptr;
        char active[krv::kServerListMax + 1];
        if (krv::LoadServerList(&count, &entries, active) == 0) {
            check(count, entries, active);
            krv::SaveServerList(count, entries, active);
            plat::GlobalFree(entries);
            if (krv::LoadServerList(&count, &entries, active) == 0) check(count, entries, active);
            plat::GlobalFree(entries);
        }
    }
    if (chdir(old) != 0) std::abort();
    return 0;
}
