// RESDLL: the resource library that the main program names, kept in one handle shared by every
// caller, and its strings. WINCALLS: the display's capabilities.
#include "errlog/resdll.h"

#include <unistd.h>

#include <cstring>

#include "platform/gdi/devicecaps.h"
#include "platform/resources/resources.h"
#include "zbrutil.h"

namespace {

plat::HINSTANCE kept = 0;

// Whether the loader would find the library: by its Windows name in the library directory, or a
// full path (as GetModuleFileName answers it) that exists.
bool libraryExists(const char* name) {
    if (!name || !*name) return false;
    if (!plat::libraryPathFor(name).empty()) return true;
    return std::strchr(name, '/') && ::access(name, F_OK) == 0;
}

template <typename T>
T normalised(T v) {
    if (v > 100 && v < 150) return 100;
    if (v > 70 && v < 100) return 75;
    return v;
}

}  // namespace

std::int16_t RESDLL::LoadDllLib(char* fileName) {
    if (!libraryExists(fileName)) return 0;
    kept = plat::LoadLibrary(fileName);
    return kept >= 32 ? 1 : 0;
}

void RESDLL::UnloadDllLib() {
    if (kept >= 32) plat::FreeLibrary(kept);
    kept = 0;
}

std::int16_t RESDLL::LoadDllString(int id, char* buffer, int size) {
    // A kept value below 32 is no library (none loaded, or the code of a failed load).
    if (kept < 32 || id < 0) return 0;
    return static_cast<std::int16_t>(plat::LoadString(kept, static_cast<unsigned>(id), buffer, size));
}

std::uint16_t RESDLL::Inst() { return kept; }

std::int16_t WINCALLS::GetDevCap(int index) {
    plat::HDC dc = plat::CreateIC("DISPLAY", nullptr, nullptr, nullptr);
    int v = plat::GetDeviceCaps(dc, index);
    plat::DeleteDC(dc);
    return static_cast<std::int16_t>(v);
}

void WINCALLS::GetNormalizedSizes(int& x, int& y) {
    x = normalised<int>(GetDevCap(plat::LOGPIXELSX));
    y = normalised<int>(GetDevCap(plat::LOGPIXELSY));
}

void WINCALLS::GetNormalizedSizes(float& x, float& y) {
    x = normalised<float>(static_cast<float>(GetDevCap(plat::LOGPIXELSX)));
    y = normalised<float>(static_cast<float>(GetDevCap(plat::LOGPIXELSY)));
}

namespace zbrutil::test {
void setResourceModule(plat::HINSTANCE module) { kept = module; }
}  // namespace zbrutil::test
