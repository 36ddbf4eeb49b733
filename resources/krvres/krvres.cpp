// KRVRES holds resources only; its code is the entry and the exit procedure.
#include <cstdint>

#include "platform/kernel/module.h"

namespace {

// The library keeps no data of its own to unlock; loading always succeeds.
int entry(plat::HINSTANCE) { return 1; }

}  // namespace

// The exit procedure answers the value it is given.
extern "C" std::int16_t WEP(std::int16_t exitType) { return exitType; }

OMBREL_EXPORT_TABLE(OMBREL_ENTRY(entry), OMBREL_EXPORT("WEP", 1, WEP))
