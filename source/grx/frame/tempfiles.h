// Where swap files live, and the removal of swap files an earlier run left behind.
#pragma once

#include <string>

namespace grx {

// The swap directory: $TMP, else $TEMP, else the current directory. Swap files are created and
// cleaned up in the same place, so leftovers are always found.
std::string swapDirectory();

// Deletes the normal files directory/prefix*.$$$ that no live process marks as in use, and the
// marks that dead processes left there.
// directory: $TMP when set, else the argument, else the current directory. Reports nothing.
void removeStaleTempFiles(const char* directory, const char* prefix);

}  // namespace grx
