// krvconfig [SELECT.png [CONFIG.png]]
// Runs the KRV server configuration as a program would (KrvConfig with the change warning on):
// live on the display (DISPLAY set, OMBREL_HEADLESS not 1), where a person chooses the server and
// edits the list; what OK writes goes to krvclint.ini (found along the search order, else created
// in the current directory) and to OMBR.INI in the Windows directory. With picture paths, the
// "Select KRV" dialog (and, with a second path, a blank "KRV Configuration" as New opens it) is
// drawn into PNGs and cancelled: nothing is written (but an empty krvclint.ini where none is found).
#include <cstdio>
#include <string>

#include "krvapi.h"
#include "platform/gdi/testapi.h"
#include "platform/user/dialog.h"
#include "platform/user/testapi.h"
#include "resources/krvres/krvres.h"

int main(int argc, char** argv) {
    if (argc > 3) {
        std::fprintf(stderr, "usage: krvconfig [SELECT.png [CONFIG.png]]\n");
        return 2;
    }
    bool saved = true;
    const std::string select = argc > 1 ? argv[1] : "", config = argc > 2 ? argv[2] : "";
    if (!select.empty()) {
        plat::test::onDialog(plat::MAKEINTRESOURCE(IDD_SELECT_KRV), [&](plat::HWND dlg) {
            saved = plat::test::saveWindow(dlg, select);
            if (!config.empty()) {
                plat::test::onDialog(plat::MAKEINTRESOURCE(IDD_KRV_CONFIG), [&](plat::HWND d) {
                    saved = plat::test::saveWindow(d, config) && saved;
                    plat::EndDialog(d, plat::IDCANCEL);
                });
                plat::SendMessage(dlg, plat::WM_COMMAND, IDC_NEW_KRV, 0);
            }
            plat::SendMessage(dlg, plat::WM_COMMAND, plat::IDCANCEL, 0);
        });
    }
    // KrvConfig needs an owner: a plain top-level window of the program.
    plat::WNDCLASS wc;
    wc.lpfnWndProc = plat::DefWindowProc;
    wc.lpszClassName = "KrvConfigOwner";
    plat::RegisterClass(&wc);
    const int sw = plat::GetSystemMetrics(plat::SM_CXSCREEN), sh = plat::GetSystemMetrics(plat::SM_CYSCREEN);
    const plat::HWND owner =
        plat::CreateWindow("KrvConfigOwner", "krvconfig", plat::WS_POPUP, 0, 0, sw, sh, 0, 0, 0, nullptr);
    std::uint16_t changed = 0;
    const KrvStatus status = KrvConfig(owner, &changed, 1);
    plat::DestroyWindow(owner);
    if (status == KRV_DOS_ERROR) {
        std::fprintf(stderr, "krvconfig: the configuration dialog could not be shown (krvres.dll missing, or no "
                             "display: give a picture path)\n");
        return 1;
    }
    if (status != KRV_SUCCESS) {
        std::fprintf(stderr, "krvconfig: KrvConfig answered 0x%04X\n", status);
        return 1;
    }
    if (!saved) {
        std::fprintf(stderr, "krvconfig: a picture cannot be written\n");
        return 1;
    }
    if (select.empty()) std::printf(changed ? "changed: takes effect at the next log-on\n" : "unchanged\n");
    return 0;
}
