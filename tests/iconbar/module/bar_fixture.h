// What the bar and set-file tests share: the module loaded (its strings and window classes), a
// manager with client memory procedures and a notification log, and icons of fixed sizes whose
// bitmaps always load.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "iconbar/bar.h"
#include "iconbar/catalogue.h"
#include "iconbar/memory.h"
#include "iconbar/setfile.h"
#include "platform/kernel/module.h"
#include "platform/user/dialog.h"
#include "platform/user/messagebox.h"
#include "platform/user/testapi.h"

namespace bartest {

using namespace mrvicn;

// A built-in icon of a given size.
class SizedIcon : public ResourceIcon {
public:
    SizedIcon(IconCatalogue* c, std::uint16_t id, int w, int h) : ResourceIcon(c), w_(w), h_(h) { iconId = id; }
    int width() override { return w_; }
    int height() override { return h_; }
    plat::HBITMAP load() override { return 1; }
    void releaseBitmap() override {}

private:
    int w_, h_;
};

// A bitmap-file icon whose bitmap loads.
class LoadingFileIcon : public BitmapFileIcon {
public:
    explicit LoadingFileIcon(IconCatalogue* c) : BitmapFileIcon(c) {}
    plat::HBITMAP load() override { return 1; }
    void releaseBitmap() override {}
};

struct Notice {
    std::uint16_t bar, code;
    std::intptr_t p1;
};

// Client memory: handles from 1, each a block of its own.
struct ClientMemory {
    static std::map<std::uint16_t, std::vector<unsigned char>>& blocks() {
        static std::map<std::uint16_t, std::vector<unsigned char>> b;
        return b;
    }
    static std::uint16_t next;
    static std::uint16_t alloc(std::uint32_t size) {
        const std::uint16_t h = next++;
        blocks()[h].resize(size ? size : 1);
        return h;
    }
    static void* lock(std::uint16_t h) {
        auto it = blocks().find(h);
        return it == blocks().end() ? nullptr : it->second.data();
    }
    static void unlock(std::uint16_t) {}
    static void free(std::uint16_t h) { blocks().erase(h); }
};
inline std::uint16_t ClientMemory::next = 1;

class TestManager : public IconManagerBase {
public:
    TestManager() {
        managerWindow_ = 0x7001;
        clientWindow = 0x7002;
        procs.alloc = &ClientMemory::alloc;
        procs.lock = &ClientMemory::lock;
        procs.unlock = &ClientMemory::unlock;
        procs.free = &ClientMemory::free;
        catalogue = moduleNew<IconCatalogue>(this);
    }
    ~TestManager() override {
        while (firstBar) destroyBarUnsaved(firstBar);
        destroySetList(this);
        moduleDelete(catalogue);
        catalogue = nullptr;
    }
    std::intptr_t notify(IconBar* bar, std::uint16_t code, std::intptr_t p1, std::intptr_t p2) override {
        notices.push_back({static_cast<std::uint16_t>(bar ? bar->number : 0), code, p1});
        if (code == QGN_GETDOCKRECT && p2) {
            *reinterpret_cast<QgRect*>(p2) = dockRect;
            return 1;
        }
        if (code == QGN_GETNEWBARPOSITION) return newPosition;
        if (code == QGN_GETFLOATRECT && p1) {
            *reinterpret_cast<QgRect*>(p1) = floatRect;
            return floatRectAnswer;
        }
        if (code == QGN_NCHITTEST) return p1;
        // A forwarded WM_PAINT: what the window has left to paint.
        if (code == QGN_BARMESSAGE && p1) {
            const auto* msg = reinterpret_cast<const QgBarMessage*>(p1);
            plat::RECT r{};
            if (msg->message == plat::WM_PAINT && plat::GetUpdateRect(msg->barWindow, &r, 0)) paints.push_back(r);
        }
        return 0;
    }
    int count(std::uint16_t code) const {
        int n = 0;
        for (const Notice& x : notices) n += x.code == code;
        return n;
    }
    SizedIcon* addIcon(std::uint16_t id, int w = 24, int h = 24) {
        auto* icon = moduleNew<SizedIcon>(catalogue, id, w, h);
        catalogue->appendIcon(icon);
        return icon;
    }
    // The file must exist (the catalogue checks it opens).
    LoadingFileIcon* addFileIcon(const std::string& path, const char* command, const char* description) {
        auto* icon = moduleNew<LoadingFileIcon>(catalogue);
        icon->setFile(path.c_str());
        icon->setCommand(command);
        icon->setDescription(description);
        catalogue->appendIcon(icon);
        return icon;
    }

    std::vector<Notice> notices;
    std::vector<plat::RECT> paints;
    QgRect dockRect{0, 0, 400, 300};
    QgRect floatRect{};
    std::intptr_t floatRectAnswer = 0;
    std::intptr_t newPosition = 2;
};

// A bar record without a window, docked at the top, for entry and set-file work.
inline IconBar* plainBar(TestManager& m) {
    auto* bar = moduleNew<IconBar>();
    bar->manager = &m;
    bar->number = firstFreeBarNumber(&m);
    bar->flags = kBarDocked | kBarTop;
    IconBar** end = &m.firstBar;
    while (*end) end = &(*end)->nextBar;
    *end = bar;
    return bar;
}

// Loads the module once for its resources, and registers its classes with the procedures of
// the copy linked into the test (the loaded library's copy keeps records of its own). Call it
// after every plat::test::resetUser, which drops the classes.
inline void loadModule() {
    static const plat::HINSTANCE lib = plat::LoadLibrary("MRVICN03.DLL");
    ASSERT_GE(lib, 32u);
    for (const char* name : {"QuickglyphBar03", "Manager03", "IconsDialog03", "IconsDialog03NC"})
        plat::UnregisterClass(name, lib);
    IconModuleInit(lib);
}

// For tests of the module's dialogs: the window system and the dialog and message-box scripts
// reset, the module loaded, and a visible top-level window of the size at (x, y) to own them.
inline plat::HWND startDialogOwner(int x, int y, int width, int height) {
    plat::test::resetUser();
    plat::test::resetDialogs();
    plat::test::resetMessageBoxes();
    plat::test::setUnscriptedDialogHandler([](const std::string& n) { ADD_FAILURE() << "no script for " << n; });
    loadModule();
    plat::WNDCLASS wc;
    wc.lpfnWndProc = plat::DefWindowProc;
    wc.lpszClassName = "DialogOwnerWindow";
    plat::RegisterClass(&wc);
    return plat::CreateWindow("DialogOwnerWindow", "", plat::WS_OVERLAPPED | plat::WS_VISIBLE, x, y, width, height, 0, 0, 0,
                              nullptr);
}

inline std::vector<std::uint16_t> entryIds(const IconBar* bar) {
    std::vector<std::uint16_t> ids;
    for (BarEntry* e = bar->firstEntry; e; e = e->next)
        ids.push_back(e->icon->isFileIcon() ? 0xFFFF : static_cast<ResourceIcon*>(e->icon)->iconId);
    return ids;
}

}  // namespace bartest
