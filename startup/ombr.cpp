#include "startup/ombr.h"

#include <cstring>
#include <string>

#include "platform/kernel/clock.h"
#include "platform/kernel/exec.h"
#include "platform/kernel/globalmem.h"
#include "platform/kernel/system.h"
#include "platform/resources/resources.h"
#include "platform/user/messagebox.h"
#include "startup/ombrids.h"

namespace ombr {

using namespace plat;

namespace {

constexpr std::uint16_t kErrorBox = 0x1030;  // system-modal, exclamation icon
constexpr std::uint16_t kErrorBeep = 0x30;
constexpr std::size_t kStartCommandSize = 256;  // the start command's buffer, NUL included
constexpr std::size_t kSplashTextSize = 700;

// The program's state.
struct Program {
    HINSTANCE instance = 0;
    DWORD startTime = 0;
    std::int16_t closing = 0;
    int pictureWidth = 0, pictureHeight = 0;
    HDC pictureDc = 0;
    HBITMAP pictureBitmap = 0;
    char mainClass[256] = {};
};
Program g;

std::function<int(HINSTANCE, char*, int)>& moduleFileName() {
    static std::function<int(HINSTANCE, char*, int)> f = GetModuleFileName;
    return f;
}

void errorBox(const char* text, const char* caption) {
    MessageBeep(kErrorBeep);
    MessageBox(0, text, caption, kErrorBox);
}

// Appends text to buf (of size bytes, NUL-terminated) as far as it fits, the NUL included.
void appendBounded(char* buf, std::size_t size, const char* text) {
    const std::size_t used = std::strlen(buf);
    if (used + 1 >= size) return;
    std::strncat(buf, text, size - 1 - used);
}

bool prepareSplashBitmap(HWND hwnd) {
    const HBITMAP picture = LoadBitmap(g.instance, MAKEINTRESOURCE(IDB_SPLASH));
    if (!picture) return false;
    BITMAP bm;
    if (!GetObject(picture, sizeof bm, &bm) || bm.bmWidth == 0 || bm.bmHeight == 0) {
        DeleteObject(picture);
        return false;
    }
    g.pictureWidth = bm.bmWidth;
    g.pictureHeight = bm.bmHeight;
    const HDC windowDc = GetDC(hwnd);
    g.pictureDc = CreateCompatibleDC(windowDc);
    g.pictureBitmap = g.pictureDc ? CreateCompatibleBitmap(windowDc, g.pictureWidth, g.pictureHeight) : 0;
    const HDC pictureSource = g.pictureBitmap ? CreateCompatibleDC(windowDc) : 0;
    bool ok = pictureSource != 0;
    if (ok) {
        SelectObject(g.pictureDc, g.pictureBitmap);
        SetMapMode(g.pictureDc, MM_TEXT);
        SetStretchBltMode(g.pictureDc, COLORONCOLOR);
        const HGDIOBJ old = SelectObject(pictureSource, picture);
        StretchBlt(g.pictureDc, 0, 0, g.pictureWidth, g.pictureHeight, pictureSource, 0, 0, g.pictureWidth,
                   g.pictureHeight, SRCCOPY);
        SelectObject(pictureSource, old);
        DeleteDC(pictureSource);
    }
    ReleaseDC(hwnd, windowDc);
    DeleteObject(picture);
    if (!ok) return false;  // what was made goes with the window (WM_DESTROY)
    // Centred, both halves rounded down (also below 0, for a picture wider than the screen).
    auto half = [](int v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); };
    MoveWindow(hwnd, half(GetSystemMetrics(SM_CXSCREEN) - g.pictureWidth),
               half(GetSystemMetrics(SM_CYSCREEN) - g.pictureHeight), g.pictureWidth, g.pictureHeight, TRUE);
    return true;
}

// The start command is "<OMBR's directory>OMBR2.EXE -nosplash <command line>". The directory is
// OMBR's module file name up to its last separator ('\' or '/'); a name without one leaves no
// directory. A module name or a start command that would not fit the buffers is never cut: the
// launch fails instead, as a cut name would start another program.
bool launchMainProgram(const char* commandLine, int show) {
    char module[256] = {};
    const int n = moduleFileName()(g.instance, module, sizeof module);
    if (n <= 0 || n >= static_cast<int>(sizeof module) - 1) return false;  // none, or maybe cut
    std::string command(module, static_cast<std::size_t>(n));
    const auto sep = command.find_last_of("\\/");
    command.resize(sep == std::string::npos ? 0 : sep + 1);
    command += "OMBR2.EXE ";
    command += "-nosplash ";
    command += commandLine;
    if (command.size() >= kStartCommandSize) return false;
    return WinExec(command.c_str(), static_cast<UINT>(show)) > 32;
}

void paintSplash(HWND hwnd) {
    PAINTSTRUCT ps;
    const HDC dc = BeginPaint(hwnd, &ps);
    SetMapMode(dc, MM_TEXT);
    BitBlt(dc, 0, 0, g.pictureWidth, g.pictureHeight, g.pictureDc, 0, 0, SRCCOPY);
    // White only on a device of one or two colours; a true-colour display (NUMCOLORS -1) and any
    // palette device get black, which stands out on the picture.
    const int colours = GetDeviceCaps(dc, NUMCOLORS);
    SetTextColor(dc, colours > 0 && colours <= 2 ? RGB(255, 255, 255) : RGB(0, 0, 0));
    const int oldMode = SetBkMode(dc, TRANSPARENT);
    const LOGFONT lf = splashFont();
    const HFONT font = CreateFontIndirect(&lf);
    const HGDIOBJ oldFont = font ? SelectObject(dc, font) : 0;
    RECT r;
    r.left = 10;
    r.top = static_cast<std::int16_t>((g.pictureHeight / 5) * 4 - 8);
    r.right = static_cast<std::int16_t>(g.pictureWidth - 10);
    r.bottom = static_cast<std::int16_t>(g.pictureHeight - 10);

    // String 2 and two blanks, then while room is left strings 3, 4 and 10 each with two blanks,
    // then string 9. Each string is loaded into what is left and every append is bounded, so the
    // text never passes its 700 bytes (the terminator included).
    char text[kSplashTextSize] = {};
    int room = static_cast<int>(kSplashTextSize);
    auto add = [&](unsigned id, bool blanks) {
        if (room <= 0) return;
        char piece[kSplashTextSize] = {};
        const int loaded = LoadString(g.instance, id, piece, room);
        appendBounded(text, sizeof text, piece);
        if (blanks) appendBounded(text, sizeof text, "  ");
        room -= loaded + (blanks ? 2 : 0);
    };
    add(IDS_SPLASH_NOTICE_1, true);
    for (unsigned id : {IDS_SPLASH_NOTICE_2, IDS_SPLASH_NOTICE_3, IDS_SPLASH_NOTICE_4}) add(id, true);
    add(IDS_SPLASH_RELEASE, false);
    DrawText(dc, text, -1, &r, DT_WORDBREAK);

    if (font) {
        SelectObject(dc, oldFont);
        DeleteObject(font);
    }
    SetBkMode(dc, oldMode);
    EndPaint(hwnd, &ps);
}

}  // namespace

LOGFONT splashFont() {
    LOGFONT lf;
    lf.lfHeight = 13;
    lf.lfWidth = 0;
    lf.lfEscapement = 0;
    lf.lfOrientation = 0;
    lf.lfWeight = 500;
    lf.lfItalic = 0;
    lf.lfUnderline = 0;
    lf.lfStrikeOut = 0;
    lf.lfCharSet = 0;
    lf.lfOutPrecision = 0;
    lf.lfClipPrecision = 0;
    lf.lfQuality = 1;
    lf.lfPitchAndFamily = 0x12;  // variable pitch, Swiss
    std::strcpy(lf.lfFaceName, "Helvetica");
    return lf;
}

void setModuleFileNameSource(std::function<int(HINSTANCE, char*, int)> source) {
    moduleFileName() = source ? std::move(source) : std::function<int(HINSTANCE, char*, int)>(GetModuleFileName);
}

LRESULT MAINWNDPROC(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_TIMER: {
            const DWORD elapsed = GetCurrentTime() - g.startTime;  // unsigned: the tick wraps
            if (elapsed < SPLASH_MAX_MS && (elapsed < SPLASH_MIN_MS || !FindWindow(g.mainClass, nullptr))) return 0;
            KillTimer(hwnd, SPLASH_TIMER_ID);
            g.closing = 1;
            DestroyWindow(hwnd);
            return 0;
        }
        case WM_PAINT:
            if (g.closing) return 0;
            paintSplash(hwnd);
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            if (g.pictureDc) DeleteDC(g.pictureDc);
            if (g.pictureBitmap) DeleteObject(g.pictureBitmap);
            g.pictureDc = 0;
            g.pictureBitmap = 0;
            return 0;
        default: return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

int WinMain(HINSTANCE instance, HINSTANCE, const char* commandLine, int show) {
    g = Program{};
    g.instance = instance;
    if (!commandLine) commandLine = "";
    if (FindWindow(kSplashClass, nullptr)) return 0;  // another OMBR shows its splash

    char caption[128];
    LoadString(instance, IDS_PRODUCT_TITLE, caption, sizeof caption);
    const std::uint32_t flags = GetWinFlags();
    if (!(flags & (WF_ENHANCED | WF_STANDARD))) {
        char text[256];
        LoadString(instance, IDS_REAL_MODE_ERROR, text, sizeof text);
        errorBox(text, caption);
        return 0;
    }

    char viewerClass[256], scannerClass[256];
    LoadString(instance, IDS_MAIN_WINDOW_CLASS, g.mainClass, sizeof g.mainClass);
    LoadString(instance, IDS_VIEWER_WINDOW_CLASS, viewerClass, sizeof viewerClass);
    LoadString(instance, IDS_SCANNER_WINDOW_CLASS, scannerClass, sizeof scannerClass);
    if (FindWindow(scannerClass, nullptr) || FindWindow(viewerClass, nullptr)) {
        char text[256];
        LoadString(instance, IDS_OTHER_PROGRAM_RUNNING, text, sizeof text);
        errorBox(text, caption);
        return 0;
    }

    bool forwarded = false;
    if (const HWND mainWindow = FindWindow(g.mainClass, nullptr)) {
        if (IsIconic(mainWindow)) ShowWindow(mainWindow, SW_SHOWNORMAL);
        else BringWindowToTop(GetLastActivePopup(mainWindow));
        forwarded = true;
        if (!*commandLine) return 0;
        // A command line that does not fit the block whole is not forwarded, as when there is no block.
        if (std::strlen(commandLine) >= kCommandLineBlockSize) return 0;
        const HGLOBAL block = GlobalAlloc(GMEM_DDESHARE, kCommandLineBlockSize);
        if (!block) return 0;
        auto* p = static_cast<char*>(GlobalLock(block));
        if (!p) {
            GlobalFree(block);
            return 0;
        }
        std::memcpy(p, commandLine, std::strlen(commandLine) + 1);
        // The receiver owns the block once it is posted; a refused post leaves it to nobody, so
        // it is freed here.
        if (!PostMessage(mainWindow, WM_FORWARD_COMMAND_LINE, 0, static_cast<LPARAM>(MAKELONG(block, 0)))) {
            GlobalUnlock(block);
            GlobalFree(block);
        }
    }

    WNDCLASS wc;
    wc.style = 0;
    wc.lpfnWndProc = MAINWNDPROC;
    wc.cbClsExtra = 0;
    wc.cbWndExtra = 0;
    wc.hInstance = instance;
    wc.hIcon = LoadIcon(instance, MAKEINTRESOURCE(IDI_SPLASH));
    wc.hCursor = 0;
    wc.hbrBackground = 0;
    wc.lpszMenuName = nullptr;
    wc.lpszClassName = kSplashClass;
    if (!RegisterClass(&wc)) return 0;

    HWND hwnd = CreateWindow(kSplashClass, "", WS_POPUP | WS_BORDER, 0, 0, 0, 0, 0, 0, instance, nullptr);
    if (!hwnd) {
        UnregisterClass(kSplashClass, instance);
        return 0;
    }
    g.startTime = GetCurrentTime();
    if (!SetTimer(hwnd, SPLASH_TIMER_ID, SPLASH_TIMER_MS, nullptr)) {
        DestroyWindow(hwnd);
        UnregisterClass(kSplashClass, instance);
        hwnd = 0;
    }
    if (hwnd) {
        if (!prepareSplashBitmap(hwnd)) {
            DestroyWindow(hwnd);
            UnregisterClass(kSplashClass, instance);
            return 0;
        }
        if (!forwarded) {
            ShowWindow(hwnd, SW_SHOWNORMAL);
            UpdateWindow(hwnd);
        }
        SetCapture(hwnd);
        SetCursor(LoadCursor(0, MAKEINTRESOURCE(IDC_WAIT)));
    }

    if (forwarded || launchMainProgram(commandLine, show)) {
        if (!hwnd) return 0;
        ReleaseCapture();
        MSG msg;
        int exitCode = 0;
        for (;;) {
            const BOOL r = GetMessage(&msg, 0, 0, 0);
            if (r == 0) {
                exitCode = static_cast<int>(msg.wParam);
                break;
            }
            if (r < 0) break;
            DispatchMessage(&msg);
        }
        UnregisterClass(kSplashClass, instance);
        return exitCode;
    }
    if (hwnd) {
        ReleaseCapture();
        DestroyWindow(hwnd);
        UnregisterClass(kSplashClass, instance);
    }
    return 0;
}

}  // namespace ombr
