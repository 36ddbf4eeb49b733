// The export table of the KRV client library: names in upper case, fixed ordinals (the toolkit
// imports 5, 8, 10, 11 and 12 by ordinal).
#include "krvapi.h"
#include "platform/kernel/module.h"

extern "C" int16_t WEP(int16_t) { return 1; }

OMBREL_EXPORT_TABLE(OMBREL_EXPORT("WEP", 1, WEP), OMBREL_EXPORT("KRVGETMSGSTRING", 15, KrvGetMsgString))
