// OMBR, the start-up program: it shows the splash while it starts the main program OMBR2 from its
// own directory, or hands its command line to an OMBR2 that runs already; it refuses real-mode
// Windows and the image viewer and shared-scanner programs.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/user/user.h"

namespace ombr {

inline constexpr plat::UINT SPLASH_TIMER_ID = 13;
inline constexpr plat::UINT SPLASH_TIMER_MS = 1000;
inline constexpr plat::DWORD SPLASH_MIN_MS = 1000;
inline constexpr plat::DWORD SPLASH_MAX_MS = 3000;
inline constexpr plat::UINT WM_FORWARD_COMMAND_LINE = 0x114B;
inline constexpr std::uint32_t kCommandLineBlockSize = 256;
inline constexpr const char* kSplashClass = "ZembraStarter";

// The font of the splash text.
plat::LOGFONT splashFont();

int WinMain(plat::HINSTANCE instance, plat::HINSTANCE previous, const char* commandLine, int show);
plat::LRESULT MAINWNDPROC(plat::HWND hwnd, plat::UINT message, plat::WPARAM wParam, plat::LPARAM lParam);

// Where OMBR takes its module file name from (GetModuleFileName by default); tests set it.
void setModuleFileNameSource(std::function<int(plat::HINSTANCE, char*, int)> source);

}  // namespace ombr
