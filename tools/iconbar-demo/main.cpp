// iconbar-demo [PICTURE.png]
// Shows icon bars on the OMBRICNV icon library: a docked bar with a pressed and a framed entry, a
// scrolled list bar and floating bars with their close boxes. With DISPLAY set (and OMBREL_HEADLESS
// not 1) they are live on the display until the frame is closed; otherwise, or with a picture
// path, the screen is written to that PNG (bars.png by default).
#include <cstdio>

#include "platform/gdi/testapi.h"
#include "platform/user/testapi.h"
#include "tools/iconbar-demo/scene.h"

int main(int argc, char** argv) {
    if (argc > 2) {
        std::fprintf(stderr, "usage: iconbar-demo [PICTURE.png]\n");
        return 2;
    }
    iconbardemo::Scene scene;
    if (!iconbardemo::buildScene(scene)) {
        std::fprintf(stderr, "iconbar-demo: %s\n", scene.error.c_str());
        return 1;
    }
    plat::test::pumpMessages();
    if (argc == 1 && plat::test::viewWindow()) {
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
