// The error log on arbitrary bytes: the bytes are the log file, the error object checks its
// header and reads its counter (or writes a new header), then appends one record. Whatever the
// file held, a record lands inside the ring and never on the header.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "errlog/logformat.h"
#include "tests/errlog/strings.h"
#include "zbrutil.h"

namespace {

std::string& logPath() {
    static std::string path = [] {
        char dir[] = "/tmp/errlog-fuzz-XXXXXX";
        if (!::mkdtemp(dir)) std::abort();
        ::setenv("OMBREL_WINDIR", dir, 1);
        return std::string(dir) + "/OMBRERR.LOG";
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static errtest::StringLibrary strings;
    const std::string& path = logPath();
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    KweErr e;
    e.InitLogFile(nullptr);
    const int before = e.lastRecord();
    if (before < 0 || before > zbrutil::kRingSize) std::abort();
    e.SetError(1605, 2, nullptr, const_cast<char*>("fuzz.cpp"), 7, 0);
    if (e.lastRecord() < 0 || e.lastRecord() > zbrutil::kRingSize) std::abort();
    if (e.firstRecordOffset() < e.counterOffset()) std::abort();
    return 0;
}
