// Opening files the way the system's OpenFile does, and the calls around an open file handle.
//
// A file handle (HFILE) is the file's descriptor. OpenFile (profile.h) with OF_READ, OF_WRITE or
// OF_READWRITE opens an existing file, found along the search order when the name has no directory;
// with OF_CREATE it creates the file (emptying one that exists) where the name points; with
// OF_REOPEN it opens the path kept in the OFSTRUCT again, the name ignored. The full path is kept
// in szPathName; a path that does not fit there (127 characters) is refused, since a cut path
// names another file. Failures answer HFILE_ERROR with nErrCode set (2 not found, 3 path, 5 denied).
#pragma once

#include <cstdint>
#include <cstdio>

#include "platform/kernel/profile.h"

namespace plat {

// The opening styles of OpenFile.
int openFileForIo(const char* name, OFSTRUCT* of, std::uint16_t style);

// Closes a file handle; answers 0, or HFILE_ERROR for a handle that is not open.
int _lclose(int file);

// A buffered stream over an open file handle, on a descriptor of its own (so the stream and the
// file handle are each closed once, in either order). mode is a C mode; a 't' in it is ignored,
// as there is no text mode here. Null on failure.
std::FILE* streamOnFile(int file, const char* mode);

// An advisory lock on an open file, shared by every handle and stream on the same open file, held
// until unlockFile or until the file is closed; waits at most timeoutMs for another holder.
// Answers false when the wait ran out.
bool lockFile(int file, int timeoutMs);
void unlockFile(int file);

// Copies the Windows directory (settings.h) into buffer and answers its length; when it does not
// fit in size - 1 characters nothing is copied and the size needed (with the terminator) is
// answered.
unsigned GetWindowsDirectory(char* buffer, unsigned size);

}  // namespace plat
