// The icon bars the demo shows (and the bars picture is made of): on the OMBRICNV icon library, a
// bar docked at the top with a pressed and a right-button-framed entry, a list bar scrolled by two
// lines, and floating bars with a plain close box, a raised one, and one tall enough that its
// strip lies on top.
#pragma once

#include <cstdint>
#include <string>

#include "iconbar/bar.h"
#include "iconbar/catalogue.h"
#include "iconbar/manager.h"
#include "platform/kernel/module.h"
#include "platform/user/user.h"

namespace iconbardemo {

struct Scene {
    plat::HWND frame = 0;
    plat::HWND managerWindow = 0;
    mrvicn::IconManagerBase* manager = nullptr;
    mrvicn::IconBar* top = nullptr;
    mrvicn::IconBar* list = nullptr;
    mrvicn::IconBar* plainBox = nullptr;
    mrvicn::IconBar* raisedBox = nullptr;
    mrvicn::IconBar* tall = nullptr;
    std::string error;  // empty when the scene stands
};

// What the client answers: the next bar's position and floating rectangle, the whole frame as
// the docking area, and the icon size (any of the three allowed).
struct ClientAnswers {
    int position = QGBARPOS_TOP;
    QgRect floatRect{};
    QgRect dockRect{0, 0, 640, 480};
    int iconSize = QGICONSIZE_MEDIUM;
    void (*heard)(std::uint16_t code) = nullptr;  // told of every other notification
};

inline ClientAnswers& answers() {
    static ClientAnswers a;
    return a;
}

// The client as a program is one, speaking manager messages: a right click on a bar asks for its
// customisation (posted, so that the mouse action ends first), and a new icon size chosen there
// reads the icon library again at that size.
inline std::intptr_t sceneClient(std::uint16_t, std::uint16_t managerWindow, QgBarId bar, std::uint16_t code, std::intptr_t p1,
                                 std::intptr_t p2) {
    switch (code) {
    case QGN_NCHITTEST: return p1;
    case QGN_GETNEWBARPOSITION: return answers().position;
    case QGN_GETFLOATRECT:
        *reinterpret_cast<QgRect*>(p1) = answers().floatRect;
        return 1;
    case QGN_GETDOCKRECT: *reinterpret_cast<QgRect*>(p2) = answers().dockRect; return 1;
    case QGN_GETICONSIZE: return answers().iconSize;
    case QGN_GETALLOWEDSIZES: *reinterpret_cast<std::uint16_t*>(p1) = 7; return 1;
    case QGN_ICONSIZECHOSEN:
        answers().iconSize = static_cast<int>(p1);
        return plat::SendMessage(managerWindow, QGM_LOADICONLIBRARY, 1, reinterpret_cast<plat::LPARAM>("OMBRICNV")) == 1;
    case QGN_RIGHTCLICKED:
        plat::PostMessage(managerWindow, QGM_CUSTOMIZE, QGBARID_NUMBER(bar), 0);
        return 0;
    default:
        if (answers().heard) answers().heard(code);
        return 0;
    }
}

// The module's resources from its library, its window classes with the procedures linked into
// this program. 0 when the library cannot be loaded.
inline plat::HINSTANCE loadIconModule() {
    static const plat::HINSTANCE lib = plat::LoadLibrary("MRVICN03.DLL");
    if (lib < 32) return 0;
    // Registered afresh each time: a reset window system has forgotten the classes.
    for (const char* name : {"QuickglyphBar03", "Manager03", "IconsDialog03", "IconsDialog03NC"})
        plat::UnregisterClass(name, lib);
    mrvicn::IconModuleInit(lib);
    return lib;
}

inline mrvicn::IconBar* newBar(Scene& s, int position, QgRect floatRect, int icons, int firstIcon) {
    answers().position = position;
    answers().floatRect = floatRect;
    mrvicn::IconBar* bar = mrvicn::findBarByNumber(s.manager, mrvicn::createBar(s.frame, s.manager));
    if (!bar) return nullptr;
    int skipped = 0, added = 0;
    for (mrvicn::ResourceIcon* i = s.manager->catalogue->nextResourceIcon(nullptr); i && added < icons;
         i = s.manager->catalogue->nextResourceIcon(i)) {
        if (i->isSpacer() || !i->load() || skipped++ < firstIcon) continue;
        mrvicn::appendIconEntry(i, bar);
        ++added;
    }
    mrvicn::layoutBar(bar);
    return bar;
}

inline mrvicn::BarEntry* entryAtIndex(mrvicn::IconBar* bar, int index) {
    mrvicn::BarEntry* e = bar->firstEntry;
    while (e && index--) e = e->next;
    return e;
}

inline bool buildScene(Scene& s) {
    if (!loadIconModule()) {
        s.error = "the icon module MRVICN03.DLL cannot be loaded";
        return false;
    }
    plat::WNDCLASS wc;
    wc.lpfnWndProc = &plat::DefWindowProc;
    wc.hbrBackground = static_cast<plat::HBRUSH>(plat::GetStockObject(plat::LTGRAY_BRUSH));
    wc.lpszClassName = "IconBarDemo";
    plat::RegisterClass(&wc);
    s.frame = plat::CreateWindow("IconBarDemo", "Icon bars", plat::WS_POPUP | plat::WS_VISIBLE, 0, 0, 640, 480, 0, 0, 0,
                                 nullptr);
    s.managerWindow =
        plat::CreateWindow(mrvicn::moduleState().managerClass, "", plat::WS_CHILD, 0, 0, 0, 0, s.frame, 0, 0, nullptr);
    s.manager = s.managerWindow ? mrvicn::managerOf(s.managerWindow) : nullptr;
    if (!s.manager) {
        s.error = "the icon manager window cannot be created";
        return false;
    }
    s.manager->procs.notify = &sceneClient;
    if (!s.manager->catalogue->readIconLibrary("OMBRICNV", 1)) {
        s.error = "the icon library OMBRICNV cannot be loaded";
        return false;
    }
    s.top = newBar(s, QGBARPOS_TOP, QgRect{}, 14, 0);
    s.list = newBar(s, QGBARPOS_LEFT, QgRect{}, 10, 14);
    s.plainBox = newBar(s, QGBARPOS_FLOATING, QgRect{230, 110, 430, 150}, 6, 2);
    s.raisedBox = newBar(s, QGBARPOS_FLOATING, QgRect{230, 220, 430, 260}, 6, 8);
    s.tall = newBar(s, QGBARPOS_FLOATING, QgRect{500, 110, 560, 330}, 6, 12);
    if (!s.top || !s.list || !s.plainBox || !s.raisedBox || !s.tall) {
        s.error = "the bars cannot be created";
        return false;
    }
    // The list: at the left below the top bar, scrolled down by two entries.
    mrvicn::makeListBar(s.list);
    plat::SetWindowPos(s.list->window, 0, 0, 60, 180, 150, plat::SWP_NOZORDER);
    mrvicn::layoutBar(s.list);
    mrvicn::updateScrollRange(s.list);
    mrvicn::vscrollBar(s.list, 1, 0);
    mrvicn::vscrollBar(s.list, 1, 0);
    // The raised close box; the tall bar keeps its strip on top.
    s.raisedBox->flags |= mrvicn::kBarCloseBox3D;
    if (mrvicn::BarEntry* e = entryAtIndex(s.top, 2)) e->flags |= mrvicn::kEntryPressed;
    if (mrvicn::BarEntry* e = entryAtIndex(s.top, 5)) e->flags |= mrvicn::kEntryRightFrame;
    mrvicn::layoutBar(s.top);
    for (mrvicn::IconBar* b : {s.top, s.list, s.plainBox, s.raisedBox, s.tall}) {
        mrvicn::showBar(b);
        plat::InvalidateRect(b->window, nullptr, 1);
    }
    return true;
}

// The manager window takes its bars with it.
inline void destroyScene(Scene& s) {
    if (s.managerWindow) plat::DestroyWindow(s.managerWindow);
    if (s.frame) plat::DestroyWindow(s.frame);
    s = Scene{};
}

}  // namespace iconbardemo
