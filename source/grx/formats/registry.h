// The format registry: the one place where the toolkit learns which image formats exist. Every
// way of getting an accessor (by format keyword, by recognising a file, through an outside format
// library) goes through its table of at most 16 entries, which are only ever appended.
#pragma once

#include <cstdint>

#include "grx.h"
#include "source/grx/frame/status.h"

namespace grx {

class Accessor;
struct FormatEntry;

// Builds the format's accessor for (name, mode) and always writes *status; it may return the
// object it built even when *status is not 0 (the caller then destroys it). The name is passed
// on untouched: a path, an image-name descriptor, a library name or a window description.
using FormatOpenFn = Accessor* (*)(FormatEntry* entry, const DllFormatTable* table, const char* name,
                                   const char* mode, Status* status);
using FormatProbeFn = GrxProbeFunction;

inline constexpr int kMaxFormats = 16;
inline constexpr int kProbeHeaderBytes = 1024;

struct FormatEntry {
    FormatInfo info;               // copied as given; the name pointer is kept, not the text
    FormatOpenFn open;
    FormatProbeFn probe;           // may be null: the format is opened by keyword only
    DllFormatTable* table;         // the registry's own copy, or null
};

// Appends a format. 15 when the name is already registered (exact, case-sensitive), 13 when the
// table is full or the copy of table cannot be allocated (all recorded).
Status registerFormat(const FormatInfo& info, FormatOpenFn open, FormatProbeFn probe, const DllFormatTable* table);

// The first entry named exactly format opens (name, mode). No such entry: null, status 9, not
// recorded.
Accessor* openImageByFormat(const char* format, const char* name, const char* mode, Status* status);

// Recognises the file at path by its first 1024 bytes and opens it with the format whose probe
// answers 0, else with the last format whose probe answered 1 (status 1 when that open succeeds).
// found receives a copy of the format's name (free it with GrxDelete) and its flags. A missing file
// gives 5, an empty one 2; when no probe accepts the file the last probe's answer stands (9 with
// the built-in formats). None of these is recorded.
Accessor* openImageByProbe(const char* path, const char* mode, FormatInfo* found, Status* status);

// A block of count FormatInfo records with copied names, all freed with GrxDelete.
Status getFormatList(FormatInfo** list, std::int16_t* count);

// Registers the nine built-in formats in their fixed order; a registration that fails (a name
// already there) is skipped. Always 0.
Status registerBuiltinFormats();

// The open function of formats added with GrxRegisterNewFormat: an accessor over the entry's
// copied table of entry points.
Accessor* openRegisteredDllFormat(FormatEntry* entry, const DllFormatTable* table, const char* name,
                                  const char* mode, Status* status);

// Entries in use, and entry i (for the toolkit's own checks and tests).
int formatCount();
const FormatEntry* formatEntry(int i);

// Empties the table and frees the copied entry tables. The library never calls it; tests use it
// to start from an empty table.
void clearFormatRegistry();

}  // namespace grx
