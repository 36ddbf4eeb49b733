// resview LIBRARY DIALOG [PICTURE.png]
// Opens the dialog (a number or a name) of the library (loaded by name, "krvres.dll", or by path).
// With a picture path the dialog is drawn into that PNG and closed; otherwise it waits for a person
// on the live view (DISPLAY set, OMBREL_HEADLESS not 1) until OK, Cancel, Esc or a close.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/gdi/testapi.h"
#include "platform/kernel/module.h"
#include "platform/resources/resources.h"
#include "platform/user/dialog.h"
#include "platform/user/testapi.h"

namespace {

plat::BOOL viewProc(plat::HWND dlg, plat::UINT msg, plat::WPARAM wp, plat::LPARAM) {
    if (msg == plat::WM_COMMAND && (wp == plat::IDOK || wp == plat::IDCANCEL)) return plat::EndDialog(dlg, wp);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: resview LIBRARY DIALOG [PICTURE.png]\n");
        return 2;
    }
    const plat::HINSTANCE lib = plat::LoadLibrary(argv[1]);
    if (!lib) {
        std::fprintf(stderr, "resview: %s: the library cannot be loaded\n", argv[1]);
        return 1;
    }
    const std::string name = argv[2];
    const bool number = !name.empty() && name.find_first_not_of("0123456789") == std::string::npos;
    const char* ref = number ? plat::MAKEINTRESOURCE(static_cast<std::uint16_t>(std::stoul(name))) : name.c_str();
    if (!plat::FindResource(lib, ref, plat::MAKEINTRESOURCE(plat::RT_DIALOG))) {
        std::fprintf(stderr, "resview: %s: no dialog %s\n", argv[1], argv[2]);
        return 1;
    }
    bool saved = true;
    if (argc == 4) {
        const std::string out = argv[3];
        plat::test::onDialog(ref, [out, &saved](plat::HWND dlg) {
            saved = plat::test::saveWindow(dlg, out);
            plat::EndDialog(dlg, plat::IDCANCEL);
        });
    }
    const int r = plat::DialogBoxParam(lib, ref, 0, viewProc, 0);
    plat::FreeLibrary(lib);
    if (r == -1) {
        std::fprintf(stderr, "resview: %s: dialog %s could not be shown%s\n", argv[1], argv[2],
                     argc == 4 ? "" : " (no display: give a picture path)");
        return 1;
    }
    if (!saved) {
        std::fprintf(stderr, "resview: %s: the picture cannot be written\n", argv[3]);
        return 1;
    }
    return 0;
}
