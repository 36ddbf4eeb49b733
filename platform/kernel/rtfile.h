// The run time's low-level file calls: _open, _sopen, _read, _write and _close on small integer
// handles, failures reported through the run time's error number (rtErrno) in its own numbering.
//
// A path "\\<server>\PIPE\<name>" (letter case ignored, '\' or '/' as separator) opens the named
// pipe <name> of <server>: it connects the Unix stream socket pipeSocketPath(server, name). Any
// other path opens a file through toLinuxPath.
//
// Handles (5 to 65535) are not reused until all of them have been given out, so a handle kept
// after its close fails with RT_EBADF and does not reach a file opened later, even one that got
// the same system descriptor; after 65531 opens the numbering starts again past the open ones.
// Writes never raise SIGPIPE. A read that meets a connection reset by the peer (the peer closed
// with bytes of ours unread) reads as the end of the pipe, as a plain close does.
//
// _read and _write on a pipe wait as a blocking call would, but never without end: at most
// pipeWaitMs(). readWithin and writeWithin take their own bound; both count it on the layer's
// clock (clock.h). readable tests a handle without waiting.
#pragma once

#include <cstdint>
#include <string>

namespace plat {

// Open flags, in the run time's values.
inline constexpr int RT_O_RDONLY = 0x0000;
inline constexpr int RT_O_WRONLY = 0x0001;
inline constexpr int RT_O_RDWR = 0x0002;
inline constexpr int RT_O_APPEND = 0x0008;
inline constexpr int RT_O_CREAT = 0x0100;
inline constexpr int RT_O_TRUNC = 0x0200;
inline constexpr int RT_O_EXCL = 0x0400;
inline constexpr int RT_O_TEXT = 0x4000;
inline constexpr int RT_O_BINARY = 0x8000;
// Sharing modes of _sopen. Nothing here locks a file against another opener, so every mode opens
// as deny-none does.
inline constexpr int RT_SH_DENYRW = 0x10;
inline constexpr int RT_SH_DENYWR = 0x20;
inline constexpr int RT_SH_DENYRD = 0x30;
inline constexpr int RT_SH_DENYNO = 0x40;

// Error numbers, in the run time's values.
inline constexpr int RT_ENOENT = 2;      // no such file, or no pipe of that name listening
inline constexpr int RT_EBADF = 9;       // not an open handle
inline constexpr int RT_ENOMEM = 12;
inline constexpr int RT_EACCES = 13;     // access denied (also a sharing or lock violation)
inline constexpr int RT_EBUSY = 16;      // the pipe is busy: every instance of it is in use
inline constexpr int RT_EEXIST = 17;
inline constexpr int RT_EINVAL = 22;
inline constexpr int RT_EMFILE = 24;     // no handle left
inline constexpr int RT_ENOSPC = 28;
inline constexpr int RT_EPIPE = 32;      // a write to a pipe whose other end has closed
inline constexpr int RT_EIO = 5;         // any other failure of the system call
inline constexpr int RT_ETIMEDOUT = 138; // a pipe read or write reached its bound

// The error number of this thread's last failed call.
int rtErrno();

// Opens path; answers a handle, or -1 with rtErrno set. A pipe is always open for reading and
// writing, and a busy one fails at once (RT_EBUSY) instead of waiting for an instance.
int _open(const char* path, int oflag, int pmode = 0600);
int _sopen(const char* path, int oflag, int shflag, int pmode = 0600);
// Up to n bytes; answers the count read (0 at the end of the file or pipe), or -1.
int _read(int handle, void* buffer, unsigned n);
// All n bytes; answers n, or -1 (RT_ETIMEDOUT when a pipe took not all of them within the bound).
int _write(int handle, const void* buffer, unsigned n);
// 0, or -1 with RT_EBADF when handle is not open.
int _close(int handle);

// _read and _write bounded by waitMs (0: only what can be done at once; a read that finds
// nothing ready then fails with RT_ETIMEDOUT).
int readWithin(int handle, void* buffer, unsigned n, std::uint32_t waitMs);
int writeWithin(int handle, const void* buffer, unsigned n, std::uint32_t waitMs);

// Whether a read of handle would return at once: 0 not yet, 1 yes, -1 not an open handle
// (rtErrno RT_EBADF). With 1, *bytes (when given) receives the bytes ready, 0 when the pipe has
// ended (a read answers 0) or failed; for a file, the bytes from the position to its end.
int readable(int handle, std::uint32_t* bytes = nullptr);

// The wait of _read and _write on a pipe: $OMBREL_PIPE_WAIT seconds (fractions allowed), else 60.
std::uint32_t pipeWaitMs();

// The pipe a path names: true for "\\server\PIPE\name" (case ignored, either separator), with
// server and name set as written. A server or name of "." or "..", or one holding a separator,
// names no pipe.
bool parsePipePath(const std::string& path, std::string& server, std::string& name);
// The socket of a pipe: pipeDirectory()/<server>/<name>, both in lower case, since the system's
// names ignore case.
std::string pipeSocketPath(const std::string& server, const std::string& name);
// The longest socket path a Unix socket takes; a longer one is a missing pipe (RT_ENOENT).
inline constexpr std::size_t kPipeSocketPathMax = 107;

}  // namespace plat
