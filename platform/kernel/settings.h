// The directories and environment the system takes from Windows and DOS, as settings.
#pragma once

#include <optional>
#include <string>

namespace plat {

// An environment variable, or nothing when it is not set.
std::optional<std::string> getEnv(const char* name);

// The Windows directory: $OMBREL_WINDIR, else $HOME/.ombrel/windows (created on first use).
std::string windowsDirectory();
// The root of the current drive, where the system's "\\name" paths point: $OMBREL_DRIVE_ROOT,
// else the current directory (a Linux root directory is no place for a program's files).
std::string driveRoot();

// The station: the directory where programs find each other's top-level windows (platform/user's
// cross-process windows). $OMBREL_STATION, else $XDG_RUNTIME_DIR/ombrel-station, else
// /tmp/ombrel-station-<uid>. Not created here.
std::string stationDirectory();

// The directory under which named pipes live, a Unix stream socket at <dir>/<server>/<name> for
// the pipe "\\<server>\PIPE\<name>": $OMBREL_PIPE_DIR, else $HOME/.ombrel/pipes (created on
// first use).
std::string pipeDirectory();

// Joins a directory and a name with '/', whatever separator the directory ends in.
std::string joinPath(const std::string& dir, const std::string& name);
// Turns a system path ("c:\\dir\\f.ini", "\\f.ini") into a Linux one: separators become '/',
// a drive letter is dropped and a path from the drive root is placed under driveRoot().
std::string toLinuxPath(const std::string& path);

}  // namespace plat
