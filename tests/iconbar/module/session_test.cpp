// A session as a person has it, through the mouse alone: a manager window on the OMBRICNV icon
// library with a catalogue and a set directory, a docked bar and a floating bar from sets and a
// list bar; icons clicked and moved, the floating bar moved, sized and closed, the list scrolled
// by its arrows; destroying the manager writes the changed set back.
#include <algorithm>
#include <cstring>
#include <filesystem>

#include "bar_fixture.h"
#include "iconbar/barmouse.h"
#include "platform/gdi/testapi.h"
#include "tests/support/process.h"

using namespace plat;
using namespace mrvicn;

namespace {

struct Heard {
    std::uint16_t bar, code, currentId;
};
std::vector<Heard> g_heard;
IconManagerBase* g_manager = nullptr;
int g_position = 2;
QgRect g_float{300, 200, 520, 240};

std::intptr_t client(std::uint16_t, std::uint16_t, QgBarId bar, std::uint16_t code, std::intptr_t p1, std::intptr_t p2) {
    const QuickglyphIcon* cur = g_manager && g_manager->catalogue ? g_manager->catalogue->current : nullptr;
    const std::uint16_t id = cur && !cur->isFileIcon() ? static_cast<const ResourceIcon*>(cur)->iconId : 0;
    g_heard.push_back({QGBARID_NUMBER(bar), code, id});
    switch (code) {
    case QGN_NCHITTEST: return p1;
    case QGN_GETNEWBARPOSITION: return g_position;
    case QGN_GETFLOATRECT:
        *reinterpret_cast<QgRect*>(p1) = g_float;
        return 1;
    case QGN_GETDOCKRECT: *reinterpret_cast<QgRect*>(p2) = QgRect{0, 0, 400, 300}; return 1;
    default: return 0;
    }
}

std::vector<std::uint16_t> heardFor(std::uint16_t bar, std::initializer_list<std::uint16_t> codes) {
    std::vector<std::uint16_t> out;
    for (const Heard& h : g_heard)
        if (h.bar == bar && std::find(codes.begin(), codes.end(), h.code) != codes.end()) out.push_back(h.code);
    return out;
}

std::string setBytes(std::uint16_t app, const char* description, std::initializer_list<std::uint16_t> ids) {
    std::string b = "IC2";
    b += static_cast<char>(app & 0xFF), b += static_cast<char>(app >> 8);
    std::string d(description);
    d.resize(16, '\0');
    b += d;
    for (std::uint16_t id : ids) {
        b += '\0';
        b += static_cast<char>(id & 0xFF), b += static_cast<char>(id >> 8);
    }
    return b;
}

POINT screenOf(const IconBar* bar, int x, int y) {
    POINT p;
    p.x = static_cast<std::int16_t>(x);
    p.y = static_cast<std::int16_t>(y);
    ClientToScreen(bar->window, &p);
    return p;
}

POINT centreOf(const BarEntry* e) {
    QgRect r;
    entryRect(e, &r);
    return screenOf(e->bar, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

void click(POINT p, WPARAM keys = 0) {
    plat::test::mouse(p, WM_LBUTTONDOWN, keys);
    plat::test::pumpMessages();
    plat::test::mouse(p, WM_LBUTTONUP, keys);
    plat::test::pumpMessages();
}

BarEntry* nth(const IconBar* bar, int i) {
    BarEntry* e = bar->firstEntry;
    while (e && i--) e = e->next;
    return e;
}

std::vector<std::uint16_t> ids(const IconBar* bar) { return bartest::entryIds(bar); }

TEST(Session, ThroughTheMouseOnly) {
    plat::test::resetUser();
    plat::test::resetGdi();
    bartest::loadModule();
    g_heard.clear();
    testsupport::TempDir dir;
    const std::string sets = dir.file("sets");
    ASSERT_TRUE(std::filesystem::create_directory(sets));
    WNDCLASS wc;
    wc.lpfnWndProc = &DefWindowProc;
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = "SessionFrame";
    RegisterClass(&wc);
    const HWND frame = CreateWindow("SessionFrame", "", WS_POPUP | WS_VISIBLE, 0, 0, 420, 320, 0, 0, 0, nullptr);
    const HWND managerWindow = CreateWindow(moduleState().managerClass, "", WS_CHILD, 0, 0, 0, 0, frame, 0, 0, nullptr);
    ASSERT_NE(managerWindow, 0);
    IconManagerBase* m = managerOf(managerWindow);
    ASSERT_NE(m, nullptr);
    g_manager = m;
    m->procs.notify = &client;
    ASSERT_EQ(m->catalogue->readIconLibrary("OMBRICNV", 1), 1);
    m->catalogue->readCatalogueFile(dir.file("icons.cat").c_str());
    // Sets of icons the library draws.
    std::vector<std::uint16_t> id;
    for (ResourceIcon* i = m->catalogue->nextResourceIcon(nullptr); i && id.size() < 8; i = m->catalogue->nextResourceIcon(i))
        if (!i->isSpacer() && i->load()) id.push_back(i->iconId);
    ASSERT_EQ(id.size(), 8u);
    const std::string dockedBytes = setBytes(7, "Docked", {id[0], id[1], id[2], id[3]});
    const std::string floatBytes = setBytes(7, "Floating", {id[4], id[5], id[6], id[7], id[0], id[1], id[2]});
    const std::string listBytes = setBytes(7, "List", {id[0], id[1], id[2], id[3], id[4], id[5], id[6], id[7]});
    ASSERT_TRUE(testsupport::writeFile(sets + "/docked.smi", dockedBytes));
    ASSERT_TRUE(testsupport::writeFile(sets + "/float.smi", floatBytes));
    ASSERT_TRUE(testsupport::writeFile(sets + "/list.smi", listBytes));
    ASSERT_TRUE(createSetList(m, sets.c_str(), 7));

    // The bars: docked at the top, floating at (300, 200), a list at the left.
    g_position = 2;
    IconBar* docked = findBarByNumber(m, createBar(frame, m));
    g_position = 5;
    IconBar* floating = findBarByNumber(m, createBar(frame, m));
    g_position = 1;
    IconBar* list = findBarByNumber(m, createBar(frame, m));
    ASSERT_TRUE(docked && floating && list);
    ASSERT_EQ(selectSetByFile(m->setList, "docked.smi"), 1);
    ASSERT_EQ(applyCurrentSet(m->setList, docked), 1);
    ASSERT_EQ(selectSetByFile(m->setList, "float.smi"), 1);
    ASSERT_EQ(applyCurrentSet(m->setList, floating), 1);
    ASSERT_EQ(selectSetByFile(m->setList, "list.smi"), 1);
    ASSERT_EQ(applyCurrentSet(m->setList, list), 1);
    makeListBar(list);
    SetWindowPos(list->window, 0, 0, 60, 150, 80, SWP_NOZORDER);
    layoutBar(list);
    updateScrollRange(list);
    for (IconBar* b : {docked, floating, list}) showBar(b);
    plat::test::pumpMessages();
    ASSERT_EQ(ids(docked), (std::vector<std::uint16_t>{id[0], id[1], id[2], id[3]}));

    // Click an icon: pressed, clicked with the icon current, and the current icon cleared after.
    g_heard.clear();
    click(centreOf(nth(docked, 1)));
    EXPECT_EQ(heardFor(docked->number, {QGN_LEFTPRESS, QGN_ENDACTION, QGN_ICONCLICKED}),
              (std::vector<std::uint16_t>{QGN_LEFTPRESS, QGN_ENDACTION, QGN_ICONCLICKED}));
    for (const Heard& h : g_heard) {
        if (h.code == QGN_ICONCLICKED) {
            EXPECT_EQ(h.currentId, id[1]);
        }
    }
    EXPECT_EQ(m->catalogue->current, nullptr);
    EXPECT_EQ(GetCapture(), 0);

    // Ctrl-drag the first icon onto the third: it goes in front of it.
    plat::test::drag(centreOf(nth(docked, 0)), centreOf(nth(docked, 2)), 6, MK_CONTROL);
    plat::test::pumpMessages();
    EXPECT_EQ(ids(docked), (std::vector<std::uint16_t>{id[1], id[0], id[2], id[3]}));

    // Drag the floating bar by an empty part of its strip.
    RECT before, after;
    GetWindowRect(floating->window, &before);
    QgRect first;
    entryRect(floating->firstEntry, &first);
    RECT fc;
    GetClientRect(floating->window, &fc);
    // In the strip, past the close box.
    const POINT empty = (floating->flags & kBarStripOnTop) ? screenOf(floating, fc.right - 3, 5) : screenOf(floating, 5, fc.bottom - 3);
    ASSERT_EQ(hitTestBar(empty.x - before.left, empty.y - before.top, floating), nullptr);
    plat::test::drag(empty, POINT{static_cast<std::int16_t>(empty.x - 40), static_cast<std::int16_t>(empty.y + 30)}, 5);
    plat::test::pumpMessages();
    GetWindowRect(floating->window, &after);
    EXPECT_EQ(after.left, before.left - 40);
    EXPECT_EQ(after.top, before.top + 30);
    EXPECT_TRUE(IsWindowVisible(floating->window));

    // Size it by its lower right corner: narrower than its row and taller, the icons wrap into
    // two rows and the bar settles around them.
    const int oneRowY = nth(floating, 6)->y;
    GetWindowRect(floating->window, &before);
    const POINT corner{static_cast<std::int16_t>(before.right - 1), static_cast<std::int16_t>(before.bottom - 1)};
    ASSERT_EQ(SendMessage(floating->window, WM_NCHITTEST, 0, static_cast<LPARAM>(MAKELONG(corner.x, corner.y))),
              HTBOTTOMRIGHT);
    plat::test::drag(corner, POINT{static_cast<std::int16_t>(corner.x - 60), static_cast<std::int16_t>(corner.y + 40)}, 5);
    plat::test::pumpMessages();
    GetWindowRect(floating->window, &after);
    EXPECT_GT(nth(floating, 6)->y, oneRowY);
    EXPECT_LT(after.right - after.left, before.right - before.left);
    EXPECT_GT(after.bottom - after.top, before.bottom - before.top);
    EXPECT_EQ(after.left, before.left);
    EXPECT_EQ(after.top, before.top);

    // Scroll the list by its lower arrow: one entry at each press.
    RECT lw;
    GetWindowRect(list->window, &lw);
    const POINT down{static_cast<std::int16_t>(lw.right - 1 - GetSystemMetrics(SM_CXVSCROLL) / 2),
                     static_cast<std::int16_t>(lw.bottom - 3)};
    ASSERT_EQ(SendMessage(list->window, WM_NCHITTEST, 0, static_cast<LPARAM>(MAKELONG(down.x, down.y))), HTVSCROLL);
    const int top0 = list->firstEntry->y;
    click(down);
    EXPECT_LT(list->firstEntry->y, top0);
    EXPECT_EQ(GetScrollPos(list->window, SB_VERT), top0 - list->firstEntry->y);
    const POINT up{down.x, static_cast<std::int16_t>(lw.top + 3)};
    click(up);
    EXPECT_EQ(list->firstEntry->y, top0);

    // Close the floating bar by its box.
    // (The frame was activated by the list's arrows: its floating bar still lies above it.)
    click(screenOf(floating, 5, 5));
    EXPECT_FALSE(IsWindowVisible(floating->window));
    EXPECT_EQ(GetCapture(), 0);

    // Going, the manager rewrites the changed set and leaves the others as they were.
    DestroyWindow(managerWindow);
    g_manager = nullptr;
    EXPECT_EQ(testsupport::readFile(sets + "/docked.smi"), setBytes(7, "Docked", {id[1], id[0], id[2], id[3]}));
    EXPECT_EQ(testsupport::readFile(sets + "/float.smi"), floatBytes);
    EXPECT_EQ(testsupport::readFile(sets + "/list.smi"), listBytes);
}

}  // namespace
