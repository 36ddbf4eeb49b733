// The module's dialog classes: a help button at the right end of the caption that gives the
// dialog F1 when clicked, and placement on the application's top-level window.
#pragma once

#include <cstdint>

#include "platform/user/user.h"

namespace mrvicn {

// The help button's rectangle in window coordinates for a window of the width and styles, with
// the metrics the module read at load.
plat::RECT helpButtonRect(std::uint32_t style, std::uint32_t exStyle, int windowWidth);

// Where a dialog of the size goes on the ancestor's rectangle (clipped to the screen first):
// centred across; down, centred when the dialog is taller than 8/10 of the ancestor, else a
// third of the way; kept on the screen. Integer divisions throughout.
plat::POINT dialogPlacement(const plat::RECT& ancestor, int width, int height);

// The lParam of the F1 key messages posted after a click on the button: repeat count 1, scan
// code 0x3B; the key-up's has bits 30 and 31 set too.
inline constexpr std::uint32_t kF1DownLParam = 0x003B0001, kF1UpLParam = 0xC03B0001;

// The button bitmaps (released, pressed), made by the first dialog of the classes and deleted
// with the last; also deleted when the module unloads.
void helpBitmapsAcquire();
void helpBitmapsRelease();
void helpBitmapsFree();
plat::HGDIOBJ helpBitmap(bool pressed);
int liveModuleDialogs();

}  // namespace mrvicn
