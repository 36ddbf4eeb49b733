/*
 * Holds one stdio stream that open replaces, line and raw write through, and close gives up; while
 * it is null, writes do nothing.
 */
#include "storage/common/vadro_trace.h"

#include <sys/stat.h>

#include "storage/common/trace_file.h"

namespace krv {

bool VadroTrace::open(const std::string& linuxPath) {
    close();
    // The result is ignored: an existing directory makes mkdir fail harmlessly, and a directory
    // still missing makes the open below fail.
    if (auto slash = linuxPath.rfind('/'); slash != std::string::npos && slash > 0)
        ::mkdir(linuxPath.substr(0, slash).c_str(), 0700);  // one level, as c:\ombr is
    file_ = openTraceFile(linuxPath.c_str());
    if (!file_) return false;
    line("vadro_wc trace log file\n");
    return true;
}

void VadroTrace::close() {
    if (file_) std::fclose(file_);
    // Nulling lets close run again, as from open or the destructor, without a second fclose.
    file_ = nullptr;
}

void VadroTrace::line(const char* text) {
    if (!file_ || !text) return;
    std::fputs(prefix_, file_);
    std::fputs(text, file_);
    std::fflush(file_);
}

void VadroTrace::raw(const char* text) {
    if (!file_ || !text) return;
    std::fputs(text, file_);
    std::fflush(file_);
}

}  // namespace krv
