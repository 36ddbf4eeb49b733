// KweErr: the per-task error object and the error log OMBRERR.LOG.
//
// The log is a text file with CR LF line ends written as bytes: six header lines (title, empty,
// "Last Record Written:", the counter of four digits, empty, column heads), then a ring of 200
// records of 220 bytes each. It is opened and closed around every record, under an advisory lock,
// and the counter is read again before each record, so several tasks can log one after another
// without losing records.
#include <cstring>
#include <new>
#include <string>

#include "errlog/logformat.h"
#include "ombrres.h"
#include "platform/kernel/openfile.h"
#include "platform/user/messagebox.h"
#include "zbrutil.h"

namespace {

using plat::rirudezi::Class;
using plat::rirudezi::Window;

// How long a task waits for another that holds the log. After that it writes anyway: a record
// written unlocked is better than one not written at all.
constexpr int kLockWaitMs = 2000;
constexpr std::size_t kLineMax = 219;  // characters read per line

// Copies text into buffer cut to size - 1 characters; nothing when size is 0 or less.
void copyCut(char* buffer, int size, const char* text) {
    if (!buffer || size <= 0) return;
    std::size_t n = std::min(std::strlen(text), static_cast<std::size_t>(size - 1));
    std::memcpy(buffer, text, n);
    buffer[n] = '\0';
}

std::string stringOf(unsigned id) {
    char buf[256];
    int n = RESDLL::LoadDllString(static_cast<int>(id), buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

// A line read from the log; its end of line stripped.
std::string stripped(const char* line) {
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

bool beginsWith(const char* line, const std::string& s) { return !s.empty() && std::strncmp(line, s.c_str(), s.size()) == 0; }

// The counter line at offset, when it is sound.
bool readCounter(std::FILE* stream, long offset, int& value) {
    char line[kLineMax + 1];
    if (std::fseek(stream, offset, SEEK_SET) != 0 || !std::fgets(line, sizeof line, stream)) return false;
    return zbrutil::soundCounter(stripped(line), value);
}

struct OpenLog {
    int file = plat::HFILE_ERROR;
    std::FILE* stream = nullptr;
    bool locked = false;
    ~OpenLog() {
        if (stream) std::fclose(stream);
        if (locked) plat::unlockFile(file);
        if (file != plat::HFILE_ERROR) plat::_lclose(file);
    }
};

}  // namespace

// ---- the class ----

Class* KweErrCls = nullptr;

extern "C" void* KweErrKweErr();

namespace {
Class* globalClass = nullptr;  // the class library's Global has no class record of its own here
}

KweErr::KweErr() : Global() {}
KweErr::KweErr(int) : Global(KWEERR_GLOBAL_ID) {}

KweErr* KweErr::operator->() {
    auto* current = static_cast<KweErr*>(Global::lookup(KWEERR_GLOBAL_ID));
    return current ? current : this;
}

Class* KweErr::iAm() const { return KweErrCls; }

int KweErr::free() {
    delete this;
    return 1;
}

// ---- texts ----

bool KweErr::textOf(unsigned id, char* out, int size) {
    std::string text = stringOf(id);
    if (text.empty()) {
        // An id without a string shows the fallback; without the fallback string the text is empty.
        std::string fallback = stringOf(IDS_INTERNAL_ERROR_CODE);
        text = fallback.empty() ? std::string() : zbrutil::formatWithId(fallback, id);
    }
    copyCut(out, size, text.c_str());
    return !text.empty();
}

std::int16_t KweErr::GetErrorMsg(unsigned id, char* buffer, int size) {
    if (id == 0) {
        if (message_[0]) {
            copyCut(buffer, size, message_);
        } else if (size > 0) {
            // LoadString would empty the buffer for a missing string; the buffer stays as it was.
            char scratch[256];
            int n = RESDLL::LoadDllString(errorId_, scratch, std::min(size, 256));
            if (n > 0) copyCut(buffer, size, scratch);
        }
        return static_cast<std::int16_t>(errorId_);
    }
    char text[256];
    if (id == IDS_LOW_MEMORY)
        copyCut(text, sizeof text, lowMemory_);
    else
        textOf(id, text, sizeof text);
    copyCut(buffer, size, text);
    return static_cast<std::int16_t>(std::strlen(text));
}

// ---- recording ----

void KweErr::record(unsigned id, unsigned sub, const char* message, unsigned long extra) {
    errorId_ = static_cast<std::uint16_t>(id);
    subCode_ = static_cast<std::uint16_t>(sub);
    extra_ = static_cast<std::uint32_t>(extra);
    reported_ = 0;
    copyCut(message_, sizeof message_, message ? message : "");
}

void KweErr::SetError(unsigned id, unsigned sub, char* message, char* file, int line, unsigned long extra) {
    record(id, sub, message, extra);
    LogError(file, line);
}

void KweErr::SetError1(unsigned id, unsigned sub, char* message, char*, int, unsigned long extra) {
    record(id, sub, message, extra);
}

// ---- the log ----

bool KweErr::headerStringsLoaded() {
    return !stringOf(IDS_LOG_TITLE).empty() && !stringOf(IDS_LOG_LAST_RECORD).empty() && !stringOf(IDS_LOG_COLUMNS).empty();
}

std::int16_t KweErr::InitInstance(Window* window, char* caption) {
    if (caption) copyCut(caption_, sizeof caption_, caption);
    if (RESDLL::LoadDllString(IDS_LOW_MEMORY, lowMemory_, sizeof lowMemory_) == 0) initFailed_ = 1;
    std::int16_t result = InitLogFile(window);
    if (result == 0) initFailed_ = 1;
    return result;
}

std::int16_t KweErr::InitLogFile(Window*) {
    // The path: the Windows directory, a separator, the name. A directory that does not fit 144
    // characters, or a path that does not fit the open-file record, cannot name the log: a cut
    // path would name another file.
    char dir[145];
    unsigned n = plat::GetWindowsDirectory(dir, sizeof dir);
    std::string path;
    if (n > 0 && n < sizeof dir) {
        path = dir;
        if (path.back() != '/' && path.back() != '\\') path += '/';
        path += "OMBRERR.LOG";
    }
    // Without the header strings (no resource library) every line would "begin with" them and a
    // good log would be rewritten as six empty lines: the file is left alone.
    if (!headerStringsLoaded()) {
        SetError(IDS_LOG_OPEN_FAILED, 0, nullptr, nullptr, 0, 0);
        return 1;
    }
    OpenLog log;
    log.file = path.empty() ? plat::HFILE_ERROR : plat::OpenFile(path.c_str(), &logFile_, plat::OF_READWRITE);
    if (log.file == plat::HFILE_ERROR) {
        log.file = path.empty() ? plat::HFILE_ERROR
                                : plat::OpenFile(path.c_str(), &logFile_, plat::OF_CREATE | plat::OF_READWRITE);
        if (log.file == plat::HFILE_ERROR) {
            logFile_ = plat::OFSTRUCT{};
            SetError(IDS_LOG_CREATE_FAILED, 0, nullptr, nullptr, 0, 0);
            return 0;
        }
        log.locked = plat::lockFile(log.file, kLockWaitMs);
        log.stream = plat::streamOnFile(log.file, "r+t");
        if (!log.stream) {
            SetError(IDS_LOG_CREATE_FAILED, 0, nullptr, nullptr, 0, 0);
        } else {
            CreateNewLog(log.stream);
            lastRecord_ = 0;
            logReady_ = true;
        }
        return 1;
    }
    // Several tasks may start at once: the header is checked (or written) by one at a time.
    log.locked = plat::lockFile(log.file, kLockWaitMs);
    log.stream = plat::streamOnFile(log.file, "r+t");
    if (!log.stream) {
        SetError(IDS_LOG_OPEN_FAILED, 0, nullptr, nullptr, 0, 0);
        return 1;
    }
    if (LogVersionCurrent(log.stream)) {
        lastRecord_ = GetLogRecord(log.stream);
        std::fseek(log.stream, 0, SEEK_END);
    } else {
        CreateNewLog(log.stream);
        lastRecord_ = 0;
    }
    logReady_ = true;
    return 1;
}

std::int16_t KweErr::LogVersionCurrent(std::FILE* stream) {
    if (!stream) return 0;
    std::clearerr(stream);
    std::rewind(stream);
    const std::string title = stringOf(IDS_LOG_TITLE), last = stringOf(IDS_LOG_LAST_RECORD),
                      columns = stringOf(IDS_LOG_COLUMNS);
    char line[kLineMax + 1];
    // Lines end in CR LF on disk and are read as bytes: a line's length already counts both.
    long offset = 0;
    auto next = [&]() {
        if (!std::fgets(line, sizeof line, stream)) return false;
        offset += static_cast<long>(std::strlen(line));
        return true;
    };
    if (!next() || !beginsWith(line, title)) return 0;
    do {
        if (!next()) return 0;
    } while (!beginsWith(line, last));
    const long counterAt = offset;
    int counter = 0;
    if (!next() || !zbrutil::soundCounter(stripped(line), counter) || line[std::strlen(line) - 1] != '\n') return 0;
    do {
        if (!next()) return 0;
    } while (!beginsWith(line, columns));
    if (offset > 0xFFFF - 220 * zbrutil::kRingSize) return 0;
    counterOffset_ = static_cast<std::uint16_t>(counterAt);
    firstRecordOffset_ = static_cast<std::uint16_t>(offset);
    return 1;
}

std::int16_t KweErr::CreateNewLog(std::FILE* stream) {
    if (!stream) return 1;
    std::rewind(stream);
    std::clearerr(stream);
    const std::string lines[6] = {stringOf(IDS_LOG_TITLE), "", stringOf(IDS_LOG_LAST_RECORD), "0000", "",
                                  stringOf(IDS_LOG_COLUMNS)};
    std::size_t offset = 0;
    for (int i = 0; i < 6; ++i) {
        std::fputs(lines[i].c_str(), stream);
        std::fputs("\r\n", stream);
        offset += lines[i].size() + 2;
        if (i == 2) counterOffset_ = static_cast<std::uint16_t>(offset);
    }
    firstRecordOffset_ = static_cast<std::uint16_t>(offset);
    std::fflush(stream);
    return 1;
}

std::int16_t KweErr::GetLogRecord(std::FILE* stream) {
    int value = 0;
    if (!stream || !readCounter(stream, counterOffset_, value)) return 0;
    return static_cast<std::int16_t>(value);
}

std::int16_t KweErr::LogError(char* file, int line) {
    if (!logReady_) return -1;
    OpenLog log;
    log.file = plat::OpenFile(nullptr, &logFile_, plat::OF_REOPEN | plat::OF_READWRITE);
    if (log.file == plat::HFILE_ERROR) return -1;
    log.locked = plat::lockFile(log.file, kLockWaitMs);
    log.stream = plat::streamOnFile(log.file, "r+t");
    if (!log.stream) return -1;
    // Another task may have written records since: its counter decides where this one goes.
    int counter = 0;
    if (readCounter(log.stream, counterOffset_, counter)) lastRecord_ = static_cast<std::int16_t>(counter);
    long at;
    if (lastRecord_ >= zbrutil::kRingSize) {
        at = firstRecordOffset_;
        lastRecord_ = 1;
    } else {
        at = firstRecordOffset_ + static_cast<long>(zbrutil::kRecordSize) * lastRecord_;
        ++lastRecord_;
    }
    if (!message_[0]) textOf(errorId_, message_, sizeof message_);
    zbrutil::RecordFields f;
    f.number = static_cast<unsigned>(lastRecord_);
    auto* notifier = static_cast<plat::rirudezi::Notifier*>(Global::lookup(plat::rirudezi::kNotifierId));
    f.instance = notifier ? notifier->instance() : 0;
    f.time = plat::localTimeNow();
    f.file = file ? file : "";
    f.line = static_cast<std::uint16_t>(line);
    f.errorId = errorId_;
    f.subCode = subCode_;
    f.message = message_;
    const std::string record = zbrutil::formatRecord(f);
    char counterLine[8];
    std::snprintf(counterLine, sizeof counterLine, "%04d", lastRecord_);
    if (std::fseek(log.stream, at, SEEK_SET) != 0 || std::fwrite(record.data(), 1, record.size(), log.stream) != record.size() ||
        std::fseek(log.stream, counterOffset_, SEEK_SET) != 0 || std::fputs(counterLine, log.stream) < 0)
        return -1;
    std::fseek(log.stream, 0, SEEK_END);
    return 0;
}

// ---- reporting ----

void KweErr::ReportError(Window* owner, int clear, int systemModal) {
    reported_ = 1;
    const unsigned id = errorId_;
    if (clear) errorId_ = subCode_ = 0;
    boxPending_ = 1;
    const plat::HWND hwnd = owner ? owner->hwnd() : 0;
    std::uint16_t style = plat::MB_ICONEXCLAMATION;
    if (systemModal) {
        style |= plat::MB_SYSTEMMODAL;
        plat::MessageBeep(plat::MB_ICONEXCLAMATION);
    }
    if (id == IDS_LOW_MEMORY) {
        plat::MessageBox(hwnd, lowMemory_, caption_, plat::MB_SYSTEMMODAL | plat::MB_ICONHAND);
    } else if (id == IDS_RESDLL_LOAD_FAILED) {
        // No string can be read when the resource library did not load.
        plat::MessageBox(hwnd, "Loading the Resource-only DLL failed", nullptr, style);
    } else if (id == IDS_ERROR_4403 || (id == IDS_STRING_LOAD_FAILED && !owner)) {
        textOf(id, message_, sizeof message_);
        plat::MessageBox(hwnd, message_, nullptr, style);
    } else {
        if (!message_[0]) textOf(id, message_, sizeof message_);
        plat::MessageBox(hwnd, message_, caption_, style);
    }
    boxPending_ = 0;
}

void KweErr::IfErrorReport(Window* owner, int clear) {
    if (errorId_ && !reported_) ReportError(owner, 1, 0);
    if (clear) errorId_ = subCode_ = 0;
}

std::int16_t KweErr::ReportPending() { return boxPending_; }

// ---- the library's load and unload ----

namespace {

Class* classStorage = nullptr;
plat::rirudezi::Memory* libraryMemory = nullptr;
plat::rirudezi::Notifier* libraryNotifier = nullptr;
KweErr* libraryError = nullptr;
alignas(Class) unsigned char classRecordBytes[sizeof(Class)];

}  // namespace

// The class record itself, as data.
extern "C" {
unsigned char* KweErrClassRecord = classRecordBytes;
}

extern "C" void* KweErrKweErr() { return new KweErr(); }

extern "C" void KweErrLoad() {
    if (classStorage) return;
    classStorage = new (classRecordBytes) Class(&KweErrCls, "KweErr", &KweErrKweErr, sizeof(KweErr), &globalClass);
    libraryMemory = new plat::rirudezi::Memory(1);
    libraryNotifier = new plat::rirudezi::Notifier(1);
    libraryError = new KweErr(1);
}

extern "C" void KweErrUnload() {
    if (!classStorage) return;
    delete libraryError;
    delete libraryNotifier;
    delete libraryMemory;
    libraryError = nullptr;
    libraryNotifier = nullptr;
    libraryMemory = nullptr;
    classStorage->~Class();
    classStorage = nullptr;
}

namespace {
// The module's static initialisation: the loading task gets its error object.
struct LoadUnload {
    LoadUnload() { KweErrLoad(); }
    ~LoadUnload() { KweErrUnload(); }
} loadUnload;
}  // namespace
