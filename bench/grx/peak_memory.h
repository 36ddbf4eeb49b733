// The resident memory of the benchmark process, for the goals that bound memory rather than time.
#pragma once

#include <fstream>
#include <string>

namespace benchmemory {

// Kilobytes of the named line of /proc/self/status (VmRSS, VmHWM), or -1.
inline long statusKb(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(in, line))
        if (line.compare(0, prefix.size(), prefix) == 0) return std::stol(line.substr(prefix.size()));
    return -1;
}

// Resets the peak resident size to the current one: false where the system does not allow it.
inline bool resetPeak() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    out.flush();
    return static_cast<bool>(out);
}

}  // namespace benchmemory
