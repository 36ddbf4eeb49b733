// Loading libraries by name and binding their entry points, as the system's libraries do it.
//
// A library is named the way the system names it ("NETTCP_W.DLL", "c:\\krv\\qrbapi.dll"): the path
// is stripped, case is ignored and a .DLL or .EXE ending is dropped, then lib<name>.so is looked for
// in the library directory (a setting); without it, lib<name>.so.<major> (the name an installed
// versioned library keeps when its development link is not installed), the highest major first. Entry points are found through the library's own export
// table (upper-case name, ordinal, address), so binding by name and by ordinal both work.
//
// Outside libraries (format libraries that other parties build) are named by their file: a name
// ending in ".so", or with a '/' where that file exists, is loaded as it stands. Such a library may have no export table;
// its entry points are then found by their exact symbol names, and only in the library itself,
// never in a library it depends on. It has no ordinals.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace plat {

using HINSTANCE = std::uint16_t;
using HMODULE = HINSTANCE;
using FARPROC = void (*)();

// Load failures answer values below 32, as the system expects.
inline constexpr HINSTANCE kLoadFileNotFound = 2;
inline constexpr HINSTANCE kLoadBadFormat = 11;

struct ExportEntry {
    const char* name;       // upper case
    std::uint16_t ordinal;  // 1 and up
    void* address;
};

struct ExportTable {
    const ExportEntry* entries;
    std::size_t count;
};

// Handles are 16-bit and never reused within a run (the module kind of handles.h); loading a
// library that is already loaded answers its handle again and counts one more reference. A full
// path that GetModuleFileName answered is accepted back. At the first load the library's entry
// procedure (the table entry of ordinal 0, int(HINSTANCE)) runs with the new handle; an answer of
// 0 refuses the load. At the last FreeLibrary its exit procedure "WEP" (int16(int16)) runs, when
// it has one, before the library is unloaded.
HINSTANCE LoadLibrary(const char* name);
bool FreeLibrary(HINSTANCE module);

// The running program as a module: its instance handle, taken at first use.
HINSTANCE programInstance();
// Copies the full path of a loaded module (the executable's for the program) into buffer, cut to
// size - 1 characters, and answers the characters copied; 0 for an unknown module or no room.
int GetModuleFileName(HINSTANCE module, char* buffer, int size);
// The address of a symbol defined in a loaded library itself (never in one it depends on), or null.
void* moduleOwnSymbol(HINSTANCE module, const char* symbol);
// Called with a module's handle when its last reference goes, before it is unloaded.
void addModuleFreeHook(void (*hook)(HINSTANCE));
FARPROC GetProcAddress(HINSTANCE module, const char* name);
FARPROC GetProcAddressByOrdinal(HINSTANCE module, std::uint16_t ordinal);

// The shared object that LoadLibrary(name) would load, or "" when there is none.
std::string libraryPathFor(const char* name);

// The library directory: the setting when set, else $OMBREL_LIBDIR, else the directory that holds
// this platform library itself.
void setLibraryDirectory(const std::string& dir);
std::string libraryDirectory();

}  // namespace plat

// The symbol every loadable library defines: its export table.
#define OMBREL_EXPORT_TABLE_SYMBOL "OmbrelExportTable"

// The entry procedure, ordinal 0: not bound by name or ordinal, run by LoadLibrary.
#define OMBREL_ENTRY(fn) ::plat::ExportEntry{"", 0, reinterpret_cast<void*>(&fn)}
#define OMBREL_EXPORT(name, ordinal, fn) ::plat::ExportEntry{name, ordinal, reinterpret_cast<void*>(&fn)}

// Defines the export table of the library it is compiled into.
#define OMBREL_EXPORT_TABLE(...)                                                                  \
    extern "C" __attribute__((visibility("default"))) const ::plat::ExportTable* OmbrelExportTable() { \
        static const ::plat::ExportEntry entries[] = {__VA_ARGS__};                               \
        static const ::plat::ExportTable table{entries, sizeof entries / sizeof entries[0]};      \
        return &table;                                                                            \
    }
