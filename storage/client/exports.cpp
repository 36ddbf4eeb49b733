// The export table of the KRV client library: names in upper case, fixed ordinals (the toolkit
// imports 5, 8, 10, 11 and 12 by ordinal).
#include "krvapi.h"
#include "platform/kernel/module.h"

// Publishes the client library's functions to callers that look them up by name or by number, and
// supplies the exit procedure that 16-bit Windows expects of a DLL. WEP ignores its argument,
// releases nothing and returns 1, the success value. It is defined ahead of the table because the
// table's first entry refers to it.
extern "C" int16_t WEP(int16_t) { return 1; }

// Each entry ties a string and an ordinal to a function, so renaming a C++ function leaves callers
// unaffected while its string and number stay. The ordinals run from 1 to 27 without gaps or
// repeats, so a new export takes 28. Never renumber: with 8 and 10 swapped, a caller importing 8
// to read would reach KrvSeekObject.
OMBREL_EXPORT_TABLE(OMBREL_EXPORT("WEP", 1, WEP), OMBREL_EXPORT("KRVCLIENTEXIT", 2, KrvClientExit),
                    OMBREL_EXPORT("KRVCLIENTINIT", 3, KrvClientInit),
                    OMBREL_EXPORT("KRVCLOSEOBJECT", 4, KrvCloseObject),
                    OMBREL_EXPORT("KRVOPENOBJECT", 5, KrvOpenObject),
                    OMBREL_EXPORT("KRVQUERYOBJECT", 6, KrvQueryObject),
                    OMBREL_EXPORT("KRVQUERYOBJECTSTGGROUPNAMES", 7, KrvQueryObjectStgGroupNames),
                    OMBREL_EXPORT("KRVREADOBJECT", 8, KrvReadObject),
                    OMBREL_EXPORT("KRVFREE", 9, KrvFree),
                    OMBREL_EXPORT("KRVSEEKOBJECT", 10, KrvSeekObject),
                    OMBREL_EXPORT("KRVCREATEOBJECT", 11, KrvCreateObject),
                    OMBREL_EXPORT("KRVWRITEOBJECT", 12, KrvWriteObject),
                    OMBREL_EXPORT("KRVREOPENOBJECT", 13, KrvReopenObject),
                    OMBREL_EXPORT("KRVDELETEOBJECT", 14, KrvDeleteObject),
                    OMBREL_EXPORT("KRVGETMSGSTRING", 15, KrvGetMsgString),
                    OMBREL_EXPORT("KRVCHANGEOBJECTSTGGROUP", 16, KrvChangeObjectStgGroup),
                    OMBREL_EXPORT("KRVSTAGEOBJECT", 17, KrvStageObject),
                    OMBREL_EXPORT("ASYNCOPENOBJECT", 18, AsyncOpenObject),
                    OMBREL_EXPORT("KRVABORTOPEN", 19, KrvAbortOpen),
                    OMBREL_EXPORT("KRVWAITOPENOBJECT", 20, KrvWaitOpenObject),
                    OMBREL_EXPORT("KRVMAILOBJECT", 21, KrvMailObject),
                    OMBREL_EXPORT("KRVQUERYMAIL", 22, KrvQueryMail),
                    OMBREL_EXPORT("KRVSETAPPTAG", 23, KrvSetAppTag),
                    OMBREL_EXPORT("KRVGETAPPTAG", 24, KrvGetAppTag),
                    OMBREL_EXPORT("KRVRESIZEOBJECT", 25, KrvResizeObject),
                    OMBREL_EXPORT("KRVWAITOPENOBJECT2", 26, KrvWaitOpenObject2),
                    OMBREL_EXPORT("KRVSTAGEOBJECT2", 27, KrvStageObject2))
