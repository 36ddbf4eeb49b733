// A loadable library with an export table, for the module loader's tests.
#include "platform/kernel/module.h"

extern "C" int TestModAnswer() { return 42; }
extern "C" int TestModTwice(int x) { return 2 * x; }

OMBREL_EXPORT_TABLE(OMBREL_EXPORT("TESTMODANSWER", 1, TestModAnswer), OMBREL_EXPORT("TESTMODTWICE", 7, TestModTwice))
