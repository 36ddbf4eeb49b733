// Private profile files of any content: every read stays inside its buffer and terminates it,
// a key list ends with two terminators, and a rewrite leaves a file that reads back the value.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/scratch_dir.h"
#include "platform/kernel/profile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint32_t small = data[0] % 8 + 1;  // buffers from 1 to 8 bytes
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    const fuzzsupport::ScratchDir dir("profile_fuzz");
    const std::string path = dir.file("f.ini");
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    const char* file = path.c_str();

    char buf[16];
    for (const char* section : {"server", "a", ""}) {
        std::memset(buf, 'X', sizeof buf);
        std::uint32_t n = plat::GetPrivateProfileString(section, nullptr, "", buf, small, file);
        // The list ends with two terminators, the first at n - 1 (at n when it was cut or is
        // empty); a buffer of one byte holds one.
        bool ended = small == 1 ? n == 0 && buf[0] == 0 : n < small && buf[n] == 0;
        if (ended && small > 1) ended = (n > 0 && buf[n - 1] == 0) || (n + 1 < small && buf[n + 1] == 0);
        if (!ended || buf[small] != 'X') std::abort();
        for (const char* key : {"CONNECT_NAME", "k", ""}) {
            std::memset(buf, 'X', sizeof buf);
            n = plat::GetPrivateProfileString(section, key, "default", buf, small, file);
            if (n >= small || std::strlen(buf) != n || buf[small] != 'X') std::abort();
            plat::GetPrivateProfileInt(section, key, 5, file);
        }
    }
    if (!plat::WritePrivateProfileString("server", "k", "v", file)) return 0;
    if (plat::GetPrivateProfileString("server", "k", "", buf, sizeof buf, file) != 1 || buf[0] != 'v') std::abort();
    return 0;
}
