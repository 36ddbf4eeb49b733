// iconbar-demo [PICTURE.png]
// iconbar-demo --customize [PICTURE.png]
// iconbar-demo --probe DIR
// Shows icon bars on the OMBRICNV icon library: a docked bar with a pressed and a framed entry, a
// scrolled list bar and floating bars with their close boxes. With DISPLAY set (and OMBREL_HEADLESS
// not 1) they are live on the display until the frame is closed; a right click on a bar opens its
// customisation dialog. Otherwise, or with a picture path, the screen is written to that PNG
// (bars.png by default).
// --customize opens the top bar's customisation dialog at once, as the client asks for it
// (QGM_CUSTOMIZE): live, the bars stay after it closes; otherwise, or with a picture path, the
// dialog is written to that PNG (quickglyphs.png by default).
// --probe (live only) writes the X window's id to DIR/xid and the screen point of the top bar's
// first icon to DIR/target, then waits for that icon to be clicked: its id goes to DIR/click.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "mrvicn03.h"
#include "platform/gdi/testapi.h"
#include "platform/user/dialog.h"
#include "platform/user/testapi.h"
#include "tools/iconbar-demo/scene.h"

namespace {

iconbardemo::Scene scene;
std::string probeDir;

void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path + ".part") << text;
    std::rename((path + ".part").c_str(), path.c_str());
}

// The probe's client hears of the click, notes the icon and ends the program.
void heard(std::uint16_t code) {
    if (code != QGN_ICONCLICKED) return;
    const mrvicn::QuickglyphIcon* icon = scene.manager->catalogue->current;
    const int id = icon && !icon->isFileIcon() ? static_cast<const mrvicn::ResourceIcon*>(icon)->iconId : 0;
    writeText(probeDir + "/click", std::to_string(id) + "\n");
    plat::PostQuitMessage(0);
}

// The top bar's customisation, asked for by the client; with a picture the dialog is written to
// it and closed. False when the picture cannot be written.
bool customize(const char* picture) {
    bool saved = true;
    if (picture) {
        plat::test::onDialog("DLG_QUICKGLYPHS", [&](plat::HWND dialog) {
            plat::test::pumpMessages();
            saved = plat::test::saveWindow(dialog, picture);
            plat::PostMessage(dialog, plat::WM_COMMAND, plat::IDCANCEL, 0);
        });
    }
    plat::SendMessage(scene.managerWindow, QGM_CUSTOMIZE, scene.top->number, 0);
    return saved;
}

}  // namespace

int main(int argc, char** argv) {
    const bool probe = argc == 3 && std::strcmp(argv[1], "--probe") == 0;
    const bool customizing = argc >= 2 && std::strcmp(argv[1], "--customize") == 0;
    if ((argc > 2 && !probe && !customizing) || argc > 3) {
        std::fprintf(stderr, "usage: iconbar-demo [PICTURE.png] | --customize [PICTURE.png] | --probe DIR\n");
        return 2;
    }
    if (!iconbardemo::buildScene(scene)) {
        std::fprintf(stderr, "iconbar-demo: %s\n", scene.error.c_str());
        return 1;
    }
    plat::test::pumpMessages();
    if (probe) {
        if (!plat::test::viewWindow()) {
            std::fprintf(stderr, "iconbar-demo: --probe needs the live view (DISPLAY)\n");
            return 1;
        }
        probeDir = argv[2];
        iconbardemo::answers().heard = &heard;
        const mrvicn::BarEntry* first = scene.top->firstEntry;
        plat::POINT p{static_cast<std::int16_t>(first->x + 8), static_cast<std::int16_t>(first->y + 8)};
        plat::ClientToScreen(scene.top->window, &p);
        writeText(probeDir + "/target", std::to_string(p.x) + " " + std::to_string(p.y) + " " +
                                            std::to_string(static_cast<const mrvicn::ResourceIcon*>(first->icon)->iconId) + "\n");
        writeText(probeDir + "/xid", std::to_string(plat::test::viewWindow()) + "\n");
    }
    if (customizing) {
        const char* out = argc == 3 ? argv[2] : "quickglyphs.png";
        const bool live = plat::test::viewWindow() && argc == 2;
        if (!customize(live ? nullptr : out)) {
            iconbardemo::destroyScene(scene);
            std::fprintf(stderr, "iconbar-demo: %s cannot be written\n", out);
            return 1;
        }
        if (!live) {
            iconbardemo::destroyScene(scene);
            std::printf("%s\n", out);
            return 0;
        }
    }
    if ((argc == 1 || probe || customizing) && plat::test::viewWindow()) {
        plat::MSG m;
        while (plat::IsWindow(scene.frame) && plat::GetMessage(&m, 0, 0, 0) > 0) {
            plat::DispatchMessage(&m);
        }
        iconbardemo::destroyScene(scene);
        return 0;
    }
    const char* out = argc == 2 ? argv[1] : "bars.png";
    const bool saved = plat::test::saveScreen(out);
    iconbardemo::destroyScene(scene);
    if (!saved) {
        std::fprintf(stderr, "iconbar-demo: %s cannot be written\n", out);
        return 1;
    }
    std::printf("%s\n", out);
    return 0;
}
