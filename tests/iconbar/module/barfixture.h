// A small bar world for the mouse and painting tests: a manager recording its notifications, icons
// of a fixed size and colour, and docked or floating bar windows with real input.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "iconbar/bar.h"
#include "iconbar/barmouse.h"
#include "iconbar/barpaint.h"
#include "iconbar/catalogue.h"
#include "iconbar/manager.h"
#include "iconbar/memory.h"
#include "platform/gdi/devicecaps.h"
#include "platform/gdi/testapi.h"
#include "platform/user/testapi.h"

namespace bartest {

using namespace mrvicn;

struct Note {
    std::uint16_t code;
    plat::HWND capture;  // who had the mouse when it was sent
    std::string description;
};

inline std::vector<Note>& notes() {
    static std::vector<Note> n;
    return n;
}

inline std::intptr_t recordNote(std::uint16_t, std::uint16_t, QgBarId, std::uint16_t code, std::intptr_t p1,
                                std::intptr_t p2) {
    if (code == QGN_NCHITTEST) return p1;
    std::string text;
    if (code == QGN_RIGHTPRESS && p2) text = reinterpret_cast<const char*>(p2);
    notes().push_back({code, plat::GetCapture(), text});
    return 0;
}

// A resource icon of a fixed size whose bitmap is one colour (icon id 0: a spacer).
class SolidIcon : public ResourceIcon {
public:
    SolidIcon(IconCatalogue* owner, int w, int h, plat::COLORREF colour, bool spacer = false)
        : ResourceIcon(owner), w_(w), h_(h), colour_(colour) {
        iconId = spacer ? 0 : 1;
    }
    ~SolidIcon() override {
        while (entries) destroyEntry(entries);
        releaseBitmap();
    }
    int width() override { return w_; }
    int height() override { return h_; }
    plat::HBITMAP load() override {
        if (bitmap.handle) return bitmap.handle;
        const plat::HDC screen = plat::GetDC(0);
        bitmap.handle = plat::CreateCompatibleBitmap(screen, w_, h_);
        const plat::HDC dc = plat::CreateCompatibleDC(screen);
        const plat::HGDIOBJ old = plat::SelectObject(dc, bitmap.handle);
        const plat::HBRUSH brush = plat::CreateSolidBrush(colour_);
        plat::RECT r{0, 0, static_cast<std::int16_t>(w_), static_cast<std::int16_t>(h_)};
        plat::FillRect(dc, &r, brush);
        // A darker corner, so that a misplaced copy shows.
        plat::SetPixel(dc, 0, 0, plat::RGB(1, 2, 3));
        plat::SelectObject(dc, old);
        plat::DeleteObject(brush);
        plat::ReleaseDC(0, screen);
        plat::DeleteDC(dc);
        bitmap.width = static_cast<std::uint16_t>(w_);
        bitmap.height = static_cast<std::uint16_t>(h_);
        return bitmap.handle;
    }

private:
    int w_, h_;
    plat::COLORREF colour_;
};

class TestManager : public IconManagerBase {
public:
    TestManager() {
        managerWindow_ = 0x0777;
        clientWindow = 0x0666;
        procs.notify = &recordNote;
        catalogue = moduleNew<IconCatalogue>(this);
        // Bars paint once an icon library is loaded: a stand-in handle the catalogue never frees.
        catalogue->library->module = 1;
        catalogue->library->owned = 0;
    }
    ~TestManager() override {
        for (IconBar* bar = firstBar; bar;) {
            IconBar* next = bar->nextBar;
            dropBarMouseState(bar);
            removeAllEntries(bar);
            releaseSurface(bar->surface, kFreeSurface);
            if (bar->window) plat::DestroyWindow(bar->window);
            moduleDelete(bar);
            bar = next;
        }
        moduleDelete(catalogue);
    }
};

inline plat::HWND barClassWindow(std::uint32_t style, int x, int y, int w, int h, plat::HWND parent) {
    {
        // Registered anew after every reset of the window system (a second time fails, harmlessly).
        plat::WNDCLASS wc;
        wc.style = plat::CS_OWNDC;
        wc.lpfnWndProc = reinterpret_cast<plat::WNDPROC>(&ICONBARPROC);
        wc.cbWndExtra = 4;
        wc.hbrBackground = static_cast<plat::HBRUSH>(plat::GetStockObject(plat::WHITE_BRUSH));
        wc.lpszClassName = "TestBar";
        plat::RegisterClass(&wc);
    }
    return plat::CreateWindow("TestBar", "", style, x, y, w, h, parent, 0, 0, nullptr);
}

// A bar (docked: a child of parent; floating: a popup at (x, y)) with entries showing the icons,
// laid out in a row starting at (x0, y0).
inline IconBar* makeBar(TestManager& m, bool docked, int x, int y, int w, int h, plat::HWND parent,
                        const std::vector<QuickglyphIcon*>& icons, int x0 = 0, int y0 = 0) {
    auto* bar = moduleNew<IconBar>();
    bar->manager = &m;
    bar->number = 1;
    for (IconBar* b = m.firstBar; b; b = b->nextBar) bar->number = static_cast<std::uint16_t>(b->number + 1);
    bar->nextBar = m.firstBar;
    m.firstBar = bar;
    bar->flags = static_cast<std::uint16_t>(kBarStripOnTop | kBarShown | kBarTop | (docked ? kBarDocked : 0));
    bar->flags2 = static_cast<std::uint16_t>(kBar2AtCreation | (docked ? 0 : kBar2CloseBox));
    bar->background = plat::RGB(128, 128, 128);
    bar->stripColour = plat::RGB(0, 0, 128);
    const std::uint32_t style = docked ? plat::WS_CHILD | plat::WS_VISIBLE | plat::WS_BORDER
                                       : plat::WS_POPUP | plat::WS_VISIBLE | plat::WS_BORDER | plat::WS_THICKFRAME;
    bar->window = barClassWindow(style, x, y, w, h, parent);
    plat::SetWindowLong(bar->window, 0, reinterpret_cast<plat::LPARAM>(bar));
    bar->surface = createSurface(bar->window);
    int at = x0;
    for (QuickglyphIcon* icon : icons) {
        auto* e = moduleNew<BarEntry>();
        e->bar = bar;
        e->x = static_cast<std::int16_t>(at);
        e->y = static_cast<std::int16_t>(y0);
        addEntryToIcon(e, icon);
        appendEntry(e, bar);
        at += icon->width();
    }
    return bar;
}

inline BarEntry* nth(IconBar* bar, int i) {
    BarEntry* e = bar->firstEntry;
    while (e && i--) e = e->next;
    return e;
}

inline plat::POINT toScreen(const IconBar* bar, int x, int y) {
    plat::POINT p;
    p.x = static_cast<std::int16_t>(x);
    p.y = static_cast<std::int16_t>(y);
    plat::ClientToScreen(bar->window, &p);
    return p;
}

// A frame window with a docked bar of three icons (a command, a toggle, a command) and a
// floating bar of the same icons below its close-box strip.
struct Step {
    int x, y;  // bar client coordinates
    plat::UINT message;
    plat::WPARAM keys = 0;
};

struct World {
    TestManager manager;
    SolidIcon first{nullptr, 24, 24, plat::RGB(255, 0, 0)};
    SolidIcon toggle{nullptr, 24, 24, plat::RGB(0, 255, 0)};
    SolidIcon third{nullptr, 24, 24, plat::RGB(0, 0, 255)};
    plat::HWND frame = 0;
    IconBar* docked = nullptr;
    IconBar* floating = nullptr;

    World() {
        plat::test::resetUser();
        plat::test::resetGdi();
        notes().clear();
        first.setDescription("first");
        toggle.setDescription("toggle");
        toggle.kind = kKindToggle;
        third.setDescription("third");
        plat::WNDCLASS wc;
        wc.lpfnWndProc = &plat::DefWindowProc;
        wc.lpszClassName = "TestFrame";
        plat::RegisterClass(&wc);
        frame = plat::CreateWindow("TestFrame", "", plat::WS_POPUP | plat::WS_VISIBLE, 20, 20, 400, 100, 0, 0, 0, nullptr);
        docked = makeBar(manager, true, 10, 10, 200, 26, frame, {&first, &toggle, &third});
        floating = makeBar(manager, false, 300, 300, 122, 52, 0, {&first, &toggle, &third}, 0, 10);
    }

    void run(IconBar* bar, const std::vector<Step>& steps) {
        for (const Step& s : steps) {
            // Once the mouse is captured, points outside the bar still reach it.
            plat::test::mouse(toScreen(bar, s.x, s.y), s.message, s.keys);
            plat::test::pumpMessages();
        }
    }
};

}  // namespace bartest
