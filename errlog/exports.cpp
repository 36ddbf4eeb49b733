// ZBRUTIL's export table: flat thunks over the classes, each member thunk taking the object
// first, under the members' names in upper case; overloads are told apart by ordinal.
#include <new>

#include "platform/kernel/module.h"
#include "zbrutil.h"

using plat::rirudezi::Window;

extern "C" {

// Gives callers without C++ linkage a flat function for each exported member. The object thunks
// take a KweErr pointer first and forward the rest unchanged, while the RESDLL and WINCALLS thunks
// need no object. A caller normally gets its object from one of the two construct thunks and
// passes it to the others. The table at the end binds names and ordinals to these functions, and
// also exports some symbols directly, without a thunk.
void* KweErrKweErr();
void KweErrLoad();
void KweErrUnload();
// Exported as data rather than as a function: the table entry refers to this pointer variable.
extern unsigned char* KweErrClassRecord;

// Constructors: on the object given, or on a new one (null when memory runs out).
KweErr* ZbrKweErrConstructGlobal(KweErr* self, int which) {
    if (!self) return new KweErr(which);
    // Builds in the caller's storage, which must be large enough and aligned for a KweErr and hold
    // no live object, as no destructor runs first. The leading :: selects the global placement
    // form even if the class declares its own operator new. The address returned is the one passed
    // in.
    return ::new (self) KweErr(which);
}
// Follows the same two paths with the default constructor. It shares its exported name with the
// version taking which, so ordinal 3 selects this one and ordinal 2 the other.
KweErr* ZbrKweErrConstruct(KweErr* self) {
    if (!self) return new KweErr();
    return ::new (self) KweErr();
}
// Calls the overloaded arrow explicitly to hand out the pointer it yields. This thunk and the next
// two accept a null object.
KweErr* ZbrKweErrCurrent(KweErr* self) { return self ? self->operator->() : nullptr; }
plat::rirudezi::Class* ZbrKweErrIAm(KweErr* self) { return self ? self->iAm() : nullptr; }
// A null object answers 0, which the caller cannot tell from a 0 returned by free() itself.
int ZbrKweErrFree(KweErr* self) { return self ? self->free() : 0; }
// From here on the member thunks use self without testing it, so the caller must pass a
// constructed object.
std::int16_t ZbrKweErrInitInstance(KweErr* self, Window* w, char* caption) { return self->InitInstance(w, caption); }
std::int16_t ZbrKweErrInitLogFile(KweErr* self, Window* w) { return self->InitLogFile(w); }
// The stream belongs to the caller: this thunk and the next two neither open nor close it.
std::int16_t ZbrKweErrLogVersionCurrent(KweErr* self, std::FILE* f) { return self->LogVersionCurrent(f); }
std::int16_t ZbrKweErrCreateNewLog(KweErr* self, std::FILE* f) { return self->CreateNewLog(f); }
std::int16_t ZbrKweErrGetLogRecord(KweErr* self, std::FILE* f) { return self->GetLogRecord(f); }
void ZbrKweErrSetError(KweErr* self, unsigned id, unsigned sub, char* msg, char* file, int line, unsigned long extra) {
    self->SetError(id, sub, msg, file, line, extra);
}
// Has the same parameter list as ZbrKweErrSetError, so the types would not reveal a mix-up of
// ordinals 20 and 21.
void ZbrKweErrSetError1(KweErr* self, unsigned id, unsigned sub, char* msg, char* file, int line, unsigned long extra) {
    self->SetError1(id, sub, msg, file, line, extra);
}
std::int16_t ZbrKweErrGetErrorMsg(KweErr* self, unsigned id, char* buffer, int size) { return self->GetErrorMsg(id, buffer, size); }
// clear comes before systemModal; both are plain ints, so the compiler would not catch them being
// exchanged.
void ZbrKweErrReportError(KweErr* self, Window* owner, int clear, int systemModal) { self->ReportError(owner, clear, systemModal); }
void ZbrKweErrIfErrorReport(KweErr* self, Window* owner, int clear) { self->IfErrorReport(owner, clear); }
std::int16_t ZbrKweErrLogError(KweErr* self, char* file, int line) { return self->LogError(file, line); }
std::int16_t ZbrKweErrReportPending(KweErr* self) { return self->ReportPending(); }

// Called through the class name with no object, so the caller has no handle to keep and pass to
// the later RESDLL calls.
std::int16_t ZbrResDllLoadDllLib(char* name) { return RESDLL::LoadDllLib(name); }
void ZbrResDllUnloadDllLib() { RESDLL::UnloadDllLib(); }
std::int16_t ZbrResDllLoadDllString(int id, char* buffer, int size) { return RESDLL::LoadDllString(id, buffer, size); }
std::uint16_t ZbrResDllInst() { return RESDLL::Inst(); }
std::int16_t ZbrWinCallsGetDevCap(int index) { return WINCALLS::GetDevCap(index); }
// C linkage allows no overloading, so the int and float versions need separate thunk names; the
// argument types then pick the member. The references let the call change the caller's two values
// in place.
void ZbrWinCallsGetNormalizedSizesInt(int& x, int& y) { WINCALLS::GetNormalizedSizes(x, y); }
void ZbrWinCallsGetNormalizedSizesFloat(float& x, float& y) { WINCALLS::GetNormalizedSizes(x, y); }

// The library's exit procedure.
std::int16_t WEP(std::int16_t) { return 1; }

}  // extern "C"

namespace {
// The initialisation procedure: the library keeps no local heap to unlock.
int UtilLibInit(plat::HINSTANCE) { return 1; }
}  // namespace

// Ordinals are part of the interface and must stay fixed, above all where two entries share a
// name. If 27 and 28 were exchanged, a float caller's 1.0 would be read as the integer 1065353216.
OMBREL_EXPORT_TABLE(OMBREL_ENTRY(UtilLibInit), OMBREL_EXPORT("WEP", 1, WEP),
                    OMBREL_EXPORT("KWEERR::KWEERR", 2, ZbrKweErrConstructGlobal),
                    OMBREL_EXPORT("KWEERR::KWEERR", 3, ZbrKweErrConstruct),
                    OMBREL_EXPORT("KWEERR::OPERATOR->", 4, ZbrKweErrCurrent),
                    OMBREL_EXPORT("KWEERR_UNLOAD", 5, KweErrUnload), OMBREL_EXPORT("KWEERR_LOAD", 6, KweErrLoad),
                    OMBREL_EXPORT("KWEERR::CREATENEWLOG", 7, ZbrKweErrCreateNewLog),
                    OMBREL_EXPORT("KWEERRKWEERR", 8, KweErrKweErr), OMBREL_EXPORT("KWEERR::FREE", 9, ZbrKweErrFree),
                    OMBREL_EXPORT("KWEERR::GETERRORMSG", 10, ZbrKweErrGetErrorMsg),
                    OMBREL_EXPORT("KWEERR::GETLOGRECORD", 11, ZbrKweErrGetLogRecord),
                    OMBREL_EXPORT("KWEERR::IAM", 12, ZbrKweErrIAm),
                    OMBREL_EXPORT("KWEERR::IFERRORREPORT", 13, ZbrKweErrIfErrorReport),
                    OMBREL_EXPORT("KWEERR::INITINSTANCE", 14, ZbrKweErrInitInstance),
                    OMBREL_EXPORT("KWEERR::INITLOGFILE", 15, ZbrKweErrInitLogFile),
                    OMBREL_EXPORT("KWEERR::LOGERROR", 16, ZbrKweErrLogError),
                    OMBREL_EXPORT("KWEERR::LOGVERSIONCURRENT", 17, ZbrKweErrLogVersionCurrent),
                    OMBREL_EXPORT("KWEERR::REPORTERROR", 18, ZbrKweErrReportError),
                    OMBREL_EXPORT("KWEERR::REPORTPENDING", 19, ZbrKweErrReportPending),
                    OMBREL_EXPORT("KWEERR::SETERROR", 20, ZbrKweErrSetError),
                    OMBREL_EXPORT("KWEERR::SETERROR1", 21, ZbrKweErrSetError1),
                    OMBREL_EXPORT("RESDLL::INST", 22, ZbrResDllInst),
                    OMBREL_EXPORT("RESDLL::LOADDLLLIB", 23, ZbrResDllLoadDllLib),
                    OMBREL_EXPORT("RESDLL::LOADDLLSTRING", 24, ZbrResDllLoadDllString),
                    OMBREL_EXPORT("RESDLL::UNLOADDLLLIB", 25, ZbrResDllUnloadDllLib),
                    OMBREL_EXPORT("WINCALLS::GETDEVCAP", 26, ZbrWinCallsGetDevCap),
                    OMBREL_EXPORT("WINCALLS::GETNORMALIZEDSIZES", 27, ZbrWinCallsGetNormalizedSizesFloat),
                    OMBREL_EXPORT("WINCALLS::GETNORMALIZEDSIZES", 28, ZbrWinCallsGetNormalizedSizesInt),
                    OMBREL_EXPORT("KWEERR::CLASSRECORD", 29, KweErrClassRecord), OMBREL_EXPORT("KWEERRCLS", 30, KweErrCls))
