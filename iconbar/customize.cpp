// The customisation dialog (DLG_QUICKGLYPHS, CONFIGUREPROC) for one bar of a manager.
#include "iconbar/bar.h"
#include "iconbar/catalogue.h"
#include "iconbar/dialogs.h"
#include "iconbar/memory.h"
#include "iconbar/messages.h"

using namespace plat;

extern "C" int CONFIGUREPROC(std::uint16_t dialog, std::uint16_t message, std::uint16_t wParam, std::intptr_t lParam);

namespace mrvicn {

std::intptr_t customizeBar(IconManagerBase* manager, IconBar* bar) {
    if (!manager || !bar || !(bar->flags2 & kBar2Customisable)) return 1;
    EnableWindow(bar->window, 0);
    dialogFromTemplate("DLG_QUICKGLYPHS", reinterpret_cast<DLGPROC>(&CONFIGUREPROC), modalFrameOf(manager),
                       manager->clientWindow, reinterpret_cast<LPARAM>(manager));
    EnableWindow(bar->window, 1);
    if (manager->catalogue) manager->catalogue->releaseUnshownBitmaps();
    manager->notify(bar, QGN_ENDACTION, 0, 0);
    return 1;
}

}  // namespace mrvicn

using namespace mrvicn;

extern "C" {

int CONFIGUREPROC(std::uint16_t dialog, std::uint16_t message, std::uint16_t wParam, std::intptr_t lParam) {
    (void)lParam;
    switch (message) {
    case WM_INITDIALOG: return 1;
    case WM_COMMAND:
        if (wParam == IDOK || wParam == IDCANCEL) {
            EndDialog(dialog, wParam == IDOK ? 1 : 0);
            return 1;
        }
        return 0;
    default: return 0;
    }
}

}  // extern "C"
