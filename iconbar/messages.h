// The manager messages (QGM_*): what a client's message to its Manager03 window does.
#pragma once

#include <cstdint>

#include "platform/user/user.h"

namespace mrvicn {

class IconManagerBase;
struct IconBar;

// True when message is one of the manager messages (WM_USER + 1 to + 76 but + 54).
bool isManagerMessage(plat::UINT message);
// Carries out a manager message for the manager (null: the window has none, and the answer is 0).
std::intptr_t managerMessage(IconManagerBase* manager, plat::UINT message, plat::WPARAM wParam, plat::LPARAM lParam);

// Loads the catalogue file (QGM_LOADCATALOGUE): the saved or the display's default icon size is
// proposed to the client, then the file is read. False (nothing done) for a name over 81
// characters.
bool loadCatalogue(IconManagerBase* manager, const char* name);
// Loads the icon library and its tables id and id + 1 (QGM_LOADICONLIBRARY); on success the
// client's icon size becomes the catalogue's and every bar with entries is repainted.
int loadIconLibrary(IconManagerBase* manager, const char* name, std::uint16_t table);

// QGM_CUSTOMIZE for the bar: the customisation dialog when the bar allows it; 1 in either case.
std::intptr_t customizeBar(IconManagerBase* manager, IconBar* bar);

// The text with its first "%s" replaced by the argument, into out (size bytes, cut to fit).
void fillInText(char* out, std::size_t size, const char* text, const char* argument);

}  // namespace mrvicn
