/* ZBRUTIL: the error library of the main program (C++).
 *
 * KweErr is the per-task error object: a failure is recorded with SetError (and appended at once
 * to the error log OMBRERR.LOG in the Windows directory) or SetError1 (recorded only), shown with
 * ReportError or IfErrorReport, and its text read with GetErrorMsg. Its texts are strings of the
 * resource library that RESDLL loads. WINCALLS reads the display's capabilities.
 *
 * Programs that load the library by name bind its export table: flat thunks of the same names in
 * upper case ("KWEERR::SETERROR"), each member thunk taking the object first; overloads are told
 * apart by ordinal (KWEERR::KWEERR 2 with an int, 3 without; WINCALLS::GETNORMALIZEDSIZES 27 for
 * floats, 28 for ints).
 *
 * Buffers: every char* a member takes is the caller's; GetErrorMsg and LoadDllString copy at most
 * size - 1 characters and a terminator, nothing when size is 0 or less. Nothing here hands out
 * memory but the KweErr constructor called without an object, whose object KweErr::free deletes.
 */
#ifndef OMBREL_ZBRUTIL_H
#define OMBREL_ZBRUTIL_H

#include <cstdint>
#include <cstdio>

#include "platform/kernel/profile.h"
#include "platform/rirudezi/rirudezi.h"

/* The id of the per-task error object in the class library's registry. */
#define KWEERR_GLOBAL_ID 1001

class KweErr : public plat::rirudezi::Global {
public:
    KweErr();
    /* The current task's error object; the argument only selects this constructor. */
    explicit KweErr(int);
    ~KweErr() override = default;

    /* The current task's error object, or this one when the task has none. */
    KweErr* operator->();

    plat::rirudezi::Class* iAm() const override;
    int free() override;

    std::int16_t InitInstance(plat::rirudezi::Window* window, char* caption);
    std::int16_t InitLogFile(plat::rirudezi::Window* window);
    std::int16_t LogVersionCurrent(std::FILE* stream);
    std::int16_t CreateNewLog(std::FILE* stream);
    std::int16_t GetLogRecord(std::FILE* stream);
    void SetError(unsigned id, unsigned sub, char* message, char* file, int line, unsigned long extra);
    void SetError1(unsigned id, unsigned sub, char* message, char* file, int line, unsigned long extra);
    std::int16_t GetErrorMsg(unsigned id, char* buffer, int size);
    void ReportError(plat::rirudezi::Window* owner, int clear, int systemModal);
    void IfErrorReport(plat::rirudezi::Window* owner, int clear);
    std::int16_t LogError(char* file, int line);
    std::int16_t ReportPending();

    /* What the object holds, for its users and tests. */
    unsigned errorId() const { return errorId_; }
    unsigned subCode() const { return subCode_; }
    int reported() const { return reported_; }
    int initFailed() const { return initFailed_; }
    int lastRecord() const { return lastRecord_; }
    unsigned firstRecordOffset() const { return firstRecordOffset_; }
    unsigned counterOffset() const { return counterOffset_; }
    const char* message() const { return message_; }
    const char* caption() const { return caption_; }
    unsigned long extra() const { return extra_; }
    const char* logPath() const { return logFile_.szPathName; }

private:
    void record(unsigned id, unsigned sub, const char* message, unsigned long extra);
    bool textOf(unsigned id, char* out, int size);
    bool headerStringsLoaded();

    std::uint16_t errorId_ = 0;
    std::uint16_t subCode_ = 0;
    std::int16_t reported_ = 1;
    std::int16_t initFailed_ = 0;
    std::int16_t lastRecord_ = 0;
    std::uint16_t firstRecordOffset_ = 0;
    std::uint16_t counterOffset_ = 0;
    plat::OFSTRUCT logFile_{};
    char message_[256] = {};
    char lowMemory_[256] = {};
    char caption_[50] = {};
    std::uint32_t extra_ = 0;
    std::int16_t boxPending_ = 0;
    /* Set once this object accepted or wrote the log's header: until then nothing is logged, so
       no record can land on the header. */
    bool logReady_ = false;
};

/* The class pointer of KweErr in the class table. */
extern "C" plat::rirudezi::Class* KweErrCls;

/* The resource library (dvres) that the main program names, and its strings. The kept module
   handle is shared by every caller: 32 or more when a library is loaded, else 0 or the code of a
   failed load. */
class RESDLL {
public:
    /* 1 when the library exists and loads, else 0; a missing file leaves the kept handle alone. */
    static std::int16_t LoadDllLib(char* fileName);
    static void UnloadDllLib();
    /* The characters copied; 0 (buffer untouched) when no library is loaded. */
    static std::int16_t LoadDllString(int id, char* buffer, int size);
    static std::uint16_t Inst();
};

/* The display's capabilities and its logical resolution normalised to 75 or 100 dots per inch. */
class WINCALLS {
public:
    static std::int16_t GetDevCap(int index);
    static void GetNormalizedSizes(int& x, int& y);
    static void GetNormalizedSizes(float& x, float& y);
};

#endif
