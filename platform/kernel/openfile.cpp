/*
 * Opens, locks and closes files through plain descriptors. openFileForIo settles on a path (the
 * kept one, the name as given, or a search result), opens it, and records it in the OFSTRUCT for a
 * later reopen. For a bare name that is not being created it relies on OpenFile with OF_EXIST,
 * which only searches and does not call back here.
 */
#include "platform/kernel/openfile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/kernel/settings.h"

namespace plat {
namespace {

std::uint16_t dosError(int err) {
    switch (err) {
    case ENOENT: return 2;
    case ENOTDIR: return 3;
    case EACCES:
    case EPERM:
    case EROFS: return 5;
    default: return 2;
    }
}

bool hasDirectory(const std::string& n) {
    return n.find_first_of("/\\:") != std::string::npos;
}

}  // namespace

int openFileForIo(const char* name, OFSTRUCT* of, std::uint16_t style) {
    std::string path;
    if (style & OF_REOPEN) {
        // A reopen must not clear the struct, since the path in it is the input; strnlen stops at
        // the array's end if there is no terminator.
        path.assign(of->szPathName, strnlen(of->szPathName, sizeof of->szPathName));
    } else {
        *of = OFSTRUCT{};
        of->cBytes = sizeof(OFSTRUCT);
        if (!name || !*name) {
            of->nErrCode = 2;
            return HFILE_ERROR;
        }
        std::string n = name;
        if (hasDirectory(n)) {
            path = toLinuxPath(n);
        } else if (style & OF_CREATE) {
            char cwd[4096];
            path = joinPath(::getcwd(cwd, sizeof cwd) ? cwd : ".", n);
        } else {
            OFSTRUCT found;
            if (OpenFile(name, &found, OF_EXIST) == HFILE_ERROR) {
                of->nErrCode = found.nErrCode;
                return HFILE_ERROR;
            }
            path = found.szPathName;
        }
    }
    // Checked before open, so a path that cannot be recorded is refused before OF_CREATE creates
    // or empties a file.
    if (path.empty() || path.size() >= sizeof of->szPathName) {
        of->nErrCode = 3;
        return HFILE_ERROR;
    }
    int access = (style & 3) == OF_READWRITE ? O_RDWR : (style & 3) == OF_WRITE ? O_WRONLY : O_RDONLY;
    int flags = access | O_CLOEXEC;
    if (style & OF_CREATE) flags |= O_CREAT | O_TRUNC;
    int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) {
        of->nErrCode = dosError(errno);
        return HFILE_ERROR;
    }
    std::memcpy(of->szPathName, path.c_str(), path.size() + 1);
    of->nErrCode = 0;
    return fd;
}

int _lclose(int file) {
    if (file < 0) return HFILE_ERROR;
    return ::close(file) == 0 ? 0 : HFILE_ERROR;
}

std::FILE* streamOnFile(int file, const char* mode) {
    if (file < 0 || !mode) return nullptr;
    std::string m;
    for (const char* p = mode; *p; ++p)
        if (*p != 't') m += *p;
    // Asking for 3 or higher keeps the copy off the standard streams' numbers.
    int own = ::fcntl(file, F_DUPFD_CLOEXEC, 3);
    if (own < 0) return nullptr;
    std::FILE* f = ::fdopen(own, m.c_str());
    if (!f) ::close(own);
    return f;
}

bool lockFile(int file, int timeoutMs) {
    // With timeoutMs 10 the tries come at about 0, 5 and 10 ms; with 0 there is one. An error
    // other than a held lock ends the wait at once.
    for (int waited = 0;; waited += 5) {
        if (::flock(file, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK || waited >= timeoutMs) return false;
        ::usleep(5000);
    }
}

void unlockFile(int file) { ::flock(file, LOCK_UN); }

unsigned GetWindowsDirectory(char* buffer, unsigned size) {
    std::string dir = windowsDirectory();
    // For a directory of 4 characters, size 5 copies it and answers 4; size 4 copies nothing and
    // answers 5.
    if (!buffer || dir.size() + 1 > size) return static_cast<unsigned>(dir.size() + 1);
    std::memcpy(buffer, dir.c_str(), dir.size() + 1);
    return static_cast<unsigned>(dir.size());
}

}  // namespace plat
