/*
 * Answers capability queries from one shared table, which starts as a fixed display description
 * and can be changed an entry at a time. CreateIC puts each handle it allocates into a set.
 * DeleteDC and GetDeviceCaps accept only handles found there, so the set decides what counts as a
 * DC here.
 */
#include "platform/gdi/devicecaps.h"

#include <strings.h>

#include <map>
#include <set>

#include "platform/kernel/handles.h"

namespace plat {
namespace {

std::map<int, int> defaults() {
    // 640 x 480 pixels at 96 dots per inch is 169 x 127 mm.
    return {{HORZSIZE, 169}, {VERTSIZE, 127}, {HORZRES, 640},   {VERTRES, 480},    {BITSPIXEL, 24},
            {PLANES, 1},     {NUMCOLORS, -1}, {RASTERCAPS, 0},  {LOGPIXELSX, 96}, {LOGPIXELSY, 96}};
}

struct State {
    std::map<int, int> caps = defaults();
    std::set<HDC> displays;
};

State& state() {
    static State s;
    return s;
}

}  // namespace

HDC CreateIC(const char* driver, const char*, const char*, const void*) {
    if (!driver || strcasecmp(driver, "DISPLAY") != 0) return 0;
    HDC dc = allocHandle(HandleKind::Dc);
    if (dc) state().displays.insert(dc);
    return dc;
}

bool DeleteDC(HDC dc) {
    // Erasing comes first, so a second delete of the same handle answers false without reaching
    // freeHandle.
    if (!state().displays.erase(dc)) return false;
    return freeHandle(dc);
}

int GetDeviceCaps(HDC dc, int index) {
    const State& s = state();
    if (!s.displays.count(dc)) return 0;
    auto it = s.caps.find(index);
    return it == s.caps.end() ? 0 : it->second;
}

namespace test {
void setDeviceCap(int index, int value) { state().caps[index] = value; }
void resetDeviceCaps() { state().caps = defaults(); }
unsigned liveDisplayDCs() { return static_cast<unsigned>(state().displays.size()); }
}  // namespace test

}  // namespace plat
