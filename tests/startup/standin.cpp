// A stand-in for the main program OMBR2, for OMBR's tests: a frame window of class "_@in.cpp"
// (shown, iconic or hidden) that takes WM_FORWARD_COMMAND_LINE, writes the block's text where the
// test asks (and beside it, in <file>.state, whether the frame was minimised when the block came)
// and frees the block.
//
//   ombr2_standin [--iconic | --hidden] [--ready <file>] [--out <file>] [--once] [--seconds <n>]
//
// --ready: written once the window is in the station; --once: ends after the first block;
// --seconds: ends after that long in any case (10 by default).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/kernel/globalmem.h"
#include "platform/user/user.h"
#include "platform/user/xproc.h"

namespace {

using namespace plat;

std::string outPath;
bool once = false;

LRESULT frameProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == 0x114B) {
        const auto block = static_cast<HGLOBAL>(LOWORD(static_cast<std::uint32_t>(lParam)));
        const char* text = static_cast<const char*>(GlobalLock(block));
        if (!outPath.empty()) {
            std::ofstream out(outPath + ".tmp", std::ios::binary);
            if (text) out << text;
            out.close();
            std::ofstream(outPath + ".state") << "iconic=" << (IsIconic(hwnd) ? 1 : 0) << "\n";
            std::rename((outPath + ".tmp").c_str(), outPath.c_str());
        }
        GlobalUnlock(block);
        GlobalFree(block);
        if (once) DestroyWindow(hwnd);
        return 0;
    }
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

void quit(HWND, UINT, UINT, DWORD) { PostQuitMessage(0); }

}  // namespace

int main(int argc, char** argv) {
    int show = SW_SHOWNORMAL;
    std::string ready;
    int seconds = 10;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--iconic") show = SW_SHOWMINIMIZED;
        else if (a == "--hidden") show = SW_HIDE;
        else if (a == "--once") once = true;
        else if (a == "--ready" && i + 1 < argc) ready = argv[++i];
        else if (a == "--out" && i + 1 < argc) outPath = argv[++i];
        else if (a == "--seconds" && i + 1 < argc) seconds = std::atoi(argv[++i]);
    }
    std::string why;
    if (!openStation(&why)) {
        std::fprintf(stderr, "ombr2_standin: %s\n", why.c_str());
        return 1;
    }
    WNDCLASS wc;
    wc.lpfnWndProc = frameProc;
    wc.lpszClassName = "_@in.cpp";
    if (!RegisterClass(&wc)) return 1;
    HWND frame = CreateWindow("_@in.cpp", "OMBR2", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, 0, 0, 0, nullptr);
    if (!frame) return 1;
    ShowWindow(frame, show);
    SetTimer(0, 0, static_cast<UINT>(seconds * 1000), quit);
    if (!ready.empty()) std::ofstream(ready) << "ready\n";
    MSG msg;
    while (GetMessage(&msg, 0, 0, 0) > 0) DispatchMessage(&msg);
    closeStation();
    return 0;
}
