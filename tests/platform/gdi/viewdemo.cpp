// A program for the live view's test: one window with a picture and text on the screen. Half a
// second into its loop it writes the layer's own screen snapshot (<dir>/layer.ppm) and then the
// view's X window id (<dir>/xid); a left button press in its window writes the client point to
// <dir>/click and ends it. It ends after ten seconds in any case.
#include <cstdio>
#include <fstream>
#include <string>

#include "platform/gdi/testapi.h"
#include "platform/user/user.h"

namespace {

using namespace plat;

std::string dir;

LRESULT proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd, &ps);
            for (int y = 0; y < 98; ++y)
                for (int x = 0; x < 198; x += 3) SetPixel(dc, x, y, RGB(x, y * 2, (x * y) & 0xFF));
            SetBkColor(dc, RGB(255, 255, 0));
            TextOut(dc, 8, 8, "Live \xe9t\xe9 <6x13>", -1);
            EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_LBUTTONDOWN: {
            std::ofstream(dir + "/click") << static_cast<std::int16_t>(LOWORD(static_cast<std::uint32_t>(lParam))) << ' '
                                          << static_cast<std::int16_t>(HIWORD(static_cast<std::uint32_t>(lParam)))
                                          << '\n';
            PostQuitMessage(0);
            return 0;
        }
        default: return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

void ready(HWND, UINT, UINT id, DWORD) {
    KillTimer(0, id);
    test::save(test::screenImage(), dir + "/layer.ppm");
    std::ofstream(dir + "/xid.tmp") << test::viewWindow() << '\n';
    std::rename((dir + "/xid.tmp").c_str(), (dir + "/xid").c_str());
}

void quit(HWND, UINT, UINT, DWORD) { PostQuitMessage(1); }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    dir = argv[1];
    WNDCLASS wc;
    wc.lpfnWndProc = proc;
    wc.hbrBackground = COLOR_WINDOW + 1;
    wc.lpszClassName = "ViewDemo";
    RegisterClass(&wc);
    HWND w = CreateWindow("ViewDemo", "", WS_POPUP | WS_BORDER | WS_VISIBLE, 50, 40, 200, 100, 0, 0, 0, nullptr);
    if (!w) return 3;
    UpdateWindow(w);
    SetTimer(0, 0, 500, ready);
    SetTimer(0, 0, 10000, quit);
    MSG m;
    int rc = 0;
    while (true) {
        const BOOL r = GetMessage(&m, 0, 0, 0);
        if (r <= 0) {
            rc = r == 0 ? static_cast<int>(m.wParam) : 4;
            break;
        }
        DispatchMessage(&m);
    }
    return rc;
}
