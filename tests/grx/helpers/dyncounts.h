// What the outside format libraries of the dynamic accessor's tests did, kept in a library of
// its own that both they and the test link, so that the counts outlive their unloading.
#pragma once

#include "grx.h"

extern "C" {
extern int dynInitializes;
extern int dynCleanups;
extern int dynUnloads;
extern GrxDllHandle dynLastCleanupHandle;
extern char dynLastName[512];
extern int dynCalls[30];  // per table entry
// Reset everything above.
void dynResetCounts(void);
// An entry name that the minimal library lacks but links in from here: binding it must not
// find this one.
GrxStatus getSize(GrxDllHandle handle, int16_t* width, int16_t* height);
}
