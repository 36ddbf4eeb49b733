// A loadable library with an export table, for the module loader's tests.
#include <cstdint>

#include "platform/kernel/module.h"

namespace {
plat::HINSTANCE entryHandle = 0;
void (*wepHook)(std::int16_t) = nullptr;
int entry(plat::HINSTANCE self) {
    entryHandle = self;
    return 1;
}
}  // namespace

extern "C" int TestModAnswer() { return 42; }
extern "C" int TestModTwice(int x) { return 2 * x; }
// The handle the entry procedure was given.
extern "C" int TestModEntryHandle() { return entryHandle; }
// The exit procedure calls hook.
extern "C" void TestModSetWepHook(void (*hook)(std::int16_t)) { wepHook = hook; }
extern "C" std::int16_t WEP(std::int16_t exitType) {
    if (wepHook) wepHook(exitType);
    return 1;
}

OMBREL_EXPORT_TABLE(OMBREL_ENTRY(entry), OMBREL_EXPORT("WEP", 3, WEP), OMBREL_EXPORT("TESTMODANSWER", 1, TestModAnswer),
                    OMBREL_EXPORT("TESTMODTWICE", 7, TestModTwice),
                    OMBREL_EXPORT("TESTMODENTRYHANDLE", 8, TestModEntryHandle),
                    OMBREL_EXPORT("TESTMODSETWEPHOOK", 9, TestModSetWepHook))
