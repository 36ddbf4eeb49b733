// Private profile files ("name.ini") read and written with the semantics the system expects:
// "[section]" lines, "key=value" lines, names compared without regard to case, blanks around names
// and values dropped, a value in double quotes taken without them, lines starting with ';' ignored.
// Files are text with CR LF or LF line ends; a rewrite keeps CR LF and never loses the old file
// (a temporary in the same directory renamed over it).
//
// A file name without a directory names a file in the Windows directory (settings.h); a system
// path ("c:\\krv\\krvclint.ini") is turned into a Linux one.
//
// OpenFile with OF_EXIST finds a file along the system's search order: the current directory, the
// Windows directory, the system directory, the program's directory, then the directories of PATH.
// Each of them is a setting.
#pragma once

#include <cstdint>
#include <string>

namespace plat {

// Copies the value of key in section (or def when there is none) into buffer, cut to size - 1
// characters, and answers the number of characters copied. A null key copies the section's key
// names instead, each with its terminator and a second terminator after the last; a list that does
// not fit is cut and answers size - 2.
std::uint32_t GetPrivateProfileString(const char* section, const char* key, const char* def, char* buffer,
                                      std::uint32_t size, const char* file);
// The value of key as a number: blanks skipped, an optional sign, the decimal digits that follow
// (0 when there are none); def when the key or the file is missing.
std::uint32_t GetPrivateProfileInt(const char* section, const char* key, std::int32_t def, const char* file);
// Sets key in section to value, adding the section and the key when they are missing. A null value
// removes the key, a null key the whole section. Answers false when the file cannot be written.
bool WritePrivateProfileString(const char* section, const char* key, const char* value, const char* file);

// The file a profile name stands for (see the top of this file).
std::string profilePath(const char* file);

// ---- finding and opening files ----
inline constexpr std::uint16_t OF_READ = 0x0000;
inline constexpr std::uint16_t OF_WRITE = 0x0001;
inline constexpr std::uint16_t OF_READWRITE = 0x0002;
inline constexpr std::uint16_t OF_CREATE = 0x1000;
inline constexpr std::uint16_t OF_EXIST = 0x4000;
inline constexpr std::uint16_t OF_REOPEN = 0x8000;
inline constexpr int HFILE_ERROR = -1;

struct OFSTRUCT {
    std::uint8_t cBytes = 0;
    std::uint8_t fFixedDisk = 0;
    std::uint16_t nErrCode = 0;
    std::uint8_t reserved[4] = {};
    char szPathName[128] = {};  // the full path found, cut to 127 characters
};

// OF_EXIST answers 1 and fills szPathName with the path found, or HFILE_ERROR with nErrCode 2
// (file not found) when no directory of the search order holds the file. A name with a directory
// part is looked for there only. A found path that does not fit szPathName is not found.
// The other styles open the file (openfile.h) and answer its handle.
int OpenFile(const char* name, OFSTRUCT* of, std::uint16_t style);

// The directories of the search order, as settings. The current directory is the process's; the
// system directory is $OMBREL_SYSDIR, else <Windows directory>/system; the program's directory is
// the setting when set, else $OMBREL_PROGRAM_DIR, else the directory of the running program.
std::string systemDirectory();
void setProgramDirectory(const std::string& dir);
std::string programDirectory();

}  // namespace plat
