// The trace files of the client and the transports (krvrpc.log, TCPIP.log), in the current
// directory.
#pragma once

#include <cstdio>

namespace krv {

// Opens name for writing, mode 0600 when it is made: emptied, or with append set kept and
// written at its end. A symbolic link planted under the name is not followed (its target is
// left alone) and the open fails, as it does for anything but a regular file. Null when the
// file cannot be opened.
std::FILE* openTraceFile(const char* name, bool append = false);

}  // namespace krv
