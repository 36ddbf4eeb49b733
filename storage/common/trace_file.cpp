#include "storage/common/trace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace krv {

std::FILE* openTraceFile(const char* name, bool append) {
    // O_NONBLOCK: a FIFO planted under the name must not hold the open up.
    int fd = ::open(name, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | (append ? O_APPEND : 0), 0600);
    if (fd < 0) return nullptr;
    struct stat sb{};
    // Emptied only once it is known to be a regular file: truncating a device is not ours to do.
    if (::fstat(fd, &sb) != 0 || !S_ISREG(sb.st_mode) || (!append && ::ftruncate(fd, 0) != 0)) {
        ::close(fd);
        return nullptr;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE* f = ::fdopen(fd, append ? "a" : "w");
    if (!f) ::close(fd);
    return f;
}

}  // namespace krv
