// The library's load and exit, its window classes and its export table.
#include <cstring>

#include "iconbar/bar.h"
#include "iconbar/barmouse.h"
#include "iconbar/barpaint.h"
#include "iconbar/catalogue.h"
#include "iconbar/helpbutton.h"
#include "iconbar/manager.h"
#include "iconbar/memory.h"
#include "iconbar/messages.h"
#include "platform/kernel/module.h"
#include "platform/resources/resources.h"

using namespace plat;

namespace mrvicn {

namespace {

// Registers the library's window classes and runs the procedures behind its windows.
// IconModuleInit has to run first: it fills the shared ModuleState with the instance, the class
// names and the screen metrics that later calls read. From then on the windows drive the code:
// MANAGERPROC makes a manager on WM_CREATE, hands it the manager messages and deletes it on
// WM_DESTROY, while ICONBARPROC offers a bar's messages to the client and then to the sizing,
// mouse and paint code. Both keep their object at offset 0 of the window's extra bytes, and that
// slot may be null.
constexpr unsigned kStringBarClass = 1;
constexpr unsigned kStringManagerClass = 17;
const char kDialogClass[] = "IconsDialog03";
const char kDialogClassNc[] = "IconsDialog03NC";
const char kSystemDialogClass[] = "#32770";
constexpr int kWhiteBrush = 0;  // the stock object index of the white brush

// For these messages ICONBARPROC ignores the client's answer. WM_NCHITTEST is not among them, so a
// nonzero answer to the forwarded message ends it before the hit-test notification is sent.
bool handledByBar(UINT message) {
    switch (message) {
    case WM_CREATE:
    case WM_SIZE:
    case WM_PAINT:
    case WM_VSCROLL:
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP: return true;
    default: return false;
    }
}

}  // namespace

ModuleState& moduleState() {
    static ModuleState state;
    return state;
}

// The class names are loaded before anything is registered, because the class descriptions point
// into the module state.
int IconModuleInit(HINSTANCE instance) {
    ModuleState& m = moduleState();
    m.instance = instance;
    LoadString(instance, kStringManagerClass, m.managerClass, sizeof m.managerClass);
    LoadString(instance, kStringBarClass, m.barClass, sizeof m.barClass);

    WNDCLASS manager;
    manager.style = CS_GLOBALCLASS;
    manager.lpfnWndProc = reinterpret_cast<WNDPROC>(&MANAGERPROC);
    manager.cbWndExtra = 4;
    manager.hInstance = instance;
    manager.lpszClassName = m.managerClass;
    RegisterClass(&manager);

    WNDCLASS bar;
    // Each bar window keeps a device context of its own, so settings made in it last from one
    // paint to the next.
    bar.style = CS_OWNDC;
    bar.lpfnWndProc = reinterpret_cast<WNDPROC>(&ICONBARPROC);
    bar.cbWndExtra = 4;
    bar.hInstance = instance;
    bar.hCursor = LoadCursor(0, MAKEINTRESOURCE(IDC_ARROW));
    bar.hbrBackground = static_cast<HBRUSH>(GetStockObject(kWhiteBrush));
    bar.lpszClassName = m.barClass;
    RegisterClass(&bar);

    // The dialog classes: the system dialog class's description with the module's procedure,
    // global; when it cannot be read, the fallback style with an arrow cursor.
    WNDCLASS dialog;
    if (GetClassInfo(0, kSystemDialogClass, &dialog)) {
        dialog.style |= CS_GLOBALCLASS;
    } else {
        // Starts from an empty description, so nothing the failed call may have written is
        // registered.
        dialog = WNDCLASS{};
        dialog.style = kDialogClassFallbackStyle;
        dialog.cbWndExtra = 4;
        dialog.hCursor = LoadCursor(0, MAKEINTRESOURCE(IDC_ARROW));
    }
    // Set after both branches, so the system's own procedure and instance never reach the two
    // classes, which differ in name only.
    dialog.lpfnWndProc = reinterpret_cast<WNDPROC>(&ZELDLGPROC);
    dialog.hInstance = instance;
    dialog.lpszClassName = kDialogClass;
    RegisterClass(&dialog);
    dialog.lpszClassName = kDialogClassNc;
    RegisterClass(&dialog);

    // The order fixes the meaning of each metrics index; index 0, the title bar button width, is
    // read again below.
    const int which[10] = {SM_CXSIZE, SM_CYSIZE, SM_CXFRAME, SM_CYFRAME, SM_CXDLGFRAME,
                           SM_CYDLGFRAME, SM_CXBORDER, SM_CYBORDER, SM_CXSCREEN, SM_CYSCREEN};
    for (int i = 0; i < 10; ++i) m.metrics[i] = GetSystemMetrics(which[i]);
    std::memset(m.dialogWords, 0, sizeof m.dialogWords);
    // Widths 18 and 26 turn the help button off; any other, 20 for instance, turns it on.
    m.helpButton = m.metrics[0] != 18 && m.metrics[0] != 26;
    return 1;
}

// The zeroed buffer makes an id without a string come back empty; longer texts are cut to 255
// characters.
std::string moduleString(unsigned id) {
    char text[256] = {};
    LoadString(moduleState().instance, id, text, sizeof text);
    return text;
}

int IconModuleExit() {
    helpBitmapsFree();
    const ModuleState& m = moduleState();
    UnregisterClass(kDialogClass, m.instance);
    UnregisterClass(kDialogClassNc, m.instance);
    return 1;
}

}  // namespace mrvicn

using namespace mrvicn;

extern "C" {

std::int16_t WEP(std::int16_t) { return static_cast<std::int16_t>(IconModuleExit()); }

std::intptr_t MANAGERPROC(std::uint16_t window, std::uint16_t message, std::uint16_t wParam, std::intptr_t lParam) {
    switch (message) {
    case WM_CREATE: {
        auto* manager = moduleNew<IconManager>(window, GetParent(window));
        // The allocation can succeed and the manager still report itself unusable, so both cases
        // end as null.
        if (manager && !manager->ok()) {
            moduleDelete(manager);
            manager = nullptr;
        }
        // Short of memory the window stays, without a manager.
        if (!manager) return 0;
        // Stored as a base pointer because WM_DESTROY takes it back as one; the cast keeps the
        // address right wherever the base lies in the object.
        SetWindowLong(window, 0, reinterpret_cast<LPARAM>(static_cast<IconManagerBase*>(manager)));
        return 1;
    }
    case WM_DESTROY: {
        if (IconManagerBase* manager = managerOf(window)) {
            // The client is told while the manager is still attached. The slot is emptied before
            // the deletion, so it never holds a pointer to a deleted manager.
            manager->notify(nullptr, QGN_MANAGERDESTROYED, 0, 0);
            SetWindowLong(window, 0, 0);
            moduleDelete(manager);
        }
        return 0;
    }
    default:
        if (isManagerMessage(message)) return managerMessage(managerOf(window), message, wParam, lParam);
        return DefWindowProc(window, message, wParam, lParam);
    }
}

std::intptr_t ICONBARPROC(std::uint16_t window, std::uint16_t message, std::uint16_t wParam, std::intptr_t lParam) {
    auto* bar = reinterpret_cast<IconBar*>(GetWindowLong(window, 0));
    if (bar && bar->manager && (bar->flags & kBarForwardMessages)) {
        QgBarMessage forwarded{};
        forwarded.barWindow = window;
        forwarded.message = message;
        forwarded.wParam = wParam;
        forwarded.lParam = lParam;
        // The client's answer replaces the bar's own handling only when this flag is set and the
        // answer is nonzero.
        forwarded.unhandled = handledByBar(message) ? 0 : 1;
        const std::intptr_t answer =
            bar->manager->notify(bar, QGN_BARMESSAGE, reinterpret_cast<std::intptr_t>(&forwarded), 0);
        if (forwarded.unhandled && answer) return answer;
    }
    if (message == WM_VSCROLL && bar) {
        vscrollBar(bar, wParam, static_cast<int>(lParam & 0xFFFF));
        return 0;
    }
    // The bar's own sizing does not lay it out again (the guard is up meanwhile).
    if (message == WM_SIZE && bar && (wParam == 0 || wParam == 2)) {
        resizeFloatingBar(static_cast<int>(lParam & 0xFFFF), static_cast<int>((lParam >> 16) & 0xFFFF), bar);
        return 0;
    }
    if (message == WM_NCHITTEST && bar && bar->manager) {
        // The default hit code is worked out first and offered to the client, whose answer is
        // returned as it stands, even when it is 0.
        const std::intptr_t code = DefWindowProc(window, message, wParam, lParam);
        QgHitTestInfo info{static_cast<std::uint32_t>(lParam), wParam, window};
        return bar->manager->notify(bar, QGN_NCHITTEST, code, reinterpret_cast<std::intptr_t>(&info));
    }
    if (bar && barMouseMessage(bar, message, wParam, lParam)) return 0;
    if (message == WM_PAINT && bar) {
        paintBar(bar);
        return 0;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

}  // extern "C"

namespace {
int moduleEntry(HINSTANCE instance) { return IconModuleInit(instance); }
}  // namespace

OMBREL_EXPORT_TABLE(OMBREL_ENTRY(moduleEntry), OMBREL_EXPORT("WEP", 1, WEP), OMBREL_EXPORT("ZELDLGPROC", 2, ZELDLGPROC),
                    OMBREL_EXPORT("MANAGERPROC", 3, MANAGERPROC), OMBREL_EXPORT("ICONBARPROC", 4, ICONBARPROC),
                    OMBREL_EXPORT("DELETESETPROC", 5, DELETESETPROC), OMBREL_EXPORT("SAVESETPROC", 6, SAVESETPROC),
                    OMBREL_EXPORT("ICONSIZEPROC", 7, ICONSIZEPROC), OMBREL_EXPORT("CONFIGUREPROC", 8, CONFIGUREPROC))
