// A whole session of a client program: the client speaks to its Manager03 window only through
// manager messages and answers notifications, the user only through the mouse and keys. The
// icon library, a catalogue and an icon directory, a set list, bars made, filled, shown and
// clicked; the customisation dialog with an icon edited, an icon dragged in and the icon size
// changed (the client reloads the library); help asked by the caption button; destroying the
// manager writes the catalogue and the edited set. (The test looks into the module only to see
// where things are on the screen, as the user's eyes do.)
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bar_fixture.h"
#include "iconbar/dialogs.h"
#include "iconbar/helpbutton.h"
#include "mrvicn03.h"
#include "platform/gdi/devicecaps.h"
#include "platform/kernel/ansi.h"
#include "tests/support/process.h"

using namespace plat;
using namespace mrvicn;

namespace {

// ---- the client program ----

struct Client {
    HWND frame = 0, manager = 0;
    int iconSize = QGICONSIZE_SMALL;
    std::vector<std::intptr_t> clicked;  // the icon id each click named
    std::vector<std::uint16_t> sizesChosen;
    int edits = 0;
    std::intptr_t send(UINT message, WPARAM wParam = 0, const void* lParam = nullptr) const {
        return SendMessage(manager, message, wParam, reinterpret_cast<LPARAM>(lParam));
    }
};
Client g_client;

std::intptr_t clientNotify(std::uint16_t, std::uint16_t, QgBarId bar, std::uint16_t code, std::intptr_t p1, std::intptr_t p2) {
    Client& c = g_client;
    switch (code) {
    case QGN_NCHITTEST: return p1;
    case QGN_GETNEWBARPOSITION: return QGBARID_NUMBER(bar) == 1 ? QGBARPOS_TOP : QGBARPOS_FLOATING;
    case QGN_GETFLOATRECT: *reinterpret_cast<QgRect*>(p1) = QgRect{260, 220, 420, 260}; return 1;
    case QGN_GETDOCKRECT: {
        // The frame's whole client area.
        RECT r;
        GetClientRect(c.frame, &r);
        *reinterpret_cast<QgRect*>(p2) = QgRect{static_cast<std::int16_t>(r.left), static_cast<std::int16_t>(r.top),
                                                static_cast<std::int16_t>(r.right), static_cast<std::int16_t>(r.bottom)};
        return 1;
    }
    case QGN_GETICONSIZE: return c.iconSize;
    case QGN_GETALLOWEDSIZES: *reinterpret_cast<std::uint16_t*>(p1) = 7; return 1;
    case QGN_ICONSIZECHOSEN:
        // The new size: the library read afresh at it.
        c.sizesChosen.push_back(static_cast<std::uint16_t>(p1));
        c.iconSize = static_cast<int>(p1);
        return c.send(QGM_LOADICONLIBRARY, 1, "OMBRICNV") == 1 ? 1 : 0;
    case QGN_ICONCLICKED: c.clicked.push_back(c.send(QGM_GETICONID)); return 0;
    case QGN_EDITICON: {
        // The client's own editor gives the file icon a command and a description.
        const auto* name = reinterpret_cast<const QgIconName*>(p1);
        if (!name || c.send(QGM_FINDICONBYNAME, 0, name) != 1) return 0;
        ++c.edits;
        c.send(QGM_SETICONCOMMAND, 0, "save page");
        c.send(QGM_SETICONDESCRIPTION, 0, "Save the page");
        return 1;
    }
    default: return 0;
    }
}

// ---- bytes made here, as the files' layouts give them ----

std::string field(const std::string& text, std::size_t width) {
    std::string f = text;
    f.resize(width, '\0');
    return f;
}

std::string setBytes(std::uint16_t app, const char* description, const std::vector<std::uint16_t>& ids) {
    std::string b = "IC2";
    b += static_cast<char>(app & 0xFF), b += static_cast<char>(app >> 8);
    b += field(description, 16);
    for (std::uint16_t id : ids) {
        b += '\0';
        b += static_cast<char>(id & 0xFF), b += static_cast<char>(id >> 8);
    }
    return b;
}

std::string catalogueBytes(const std::string& file, const std::string& command, const std::string& description) {
    return std::string("MRVMGR\1\0", 8) + field(file, 82) + field(command, 82) + field(description, 121);
}

// A 24 x 18 bitmap file of 24 bits per pixel, all one colour.
std::string bmpFile() {
    const int w = 24, h = 18, row = w * 3;
    std::string b = "BM";
    auto put32 = [&b](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    auto put16 = [&b](std::uint16_t v) { b += static_cast<char>(v & 0xFF), b += static_cast<char>(v >> 8); };
    put32(static_cast<std::uint32_t>(54 + row * h)), put32(0), put32(54);
    put32(40), put32(w), put32(h), put16(1), put16(24), put32(0), put32(static_cast<std::uint32_t>(row * h)), put32(0), put32(0),
        put32(0), put32(0);
    for (int i = 0; i < row * h; ++i) b += static_cast<char>(i % 3 == 0 ? 0xC0 : 0x20);
    return b;
}

// ---- the user's eyes and hands ----

POINT onScreen(HWND window, int x, int y) {
    POINT p{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)};
    ClientToScreen(window, &p);
    return p;
}

POINT centreOf(const BarEntry* e) {
    QgRect r;
    entryRect(e, &r);
    return onScreen(e->bar->window, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

POINT centreOfControl(HWND dialog, int id) {
    RECT r;
    GetWindowRect(GetDlgItem(dialog, id), &r);
    return POINT{static_cast<std::int16_t>((r.left + r.right) / 2), static_cast<std::int16_t>((r.top + r.bottom) / 2)};
}

std::string text(UINT message) {
    const auto* p = reinterpret_cast<const char*>(g_client.send(message));
    return p ? p : "(none)";
}

void click(POINT p) {
    plat::test::mouse(p, WM_LBUTTONDOWN, MK_LBUTTON);
    plat::test::pumpMessages();
    plat::test::mouse(p, WM_LBUTTONUP);
    plat::test::pumpMessages();
}

// What is posted, dispatched as the dialog's modal loop does it (keys through IsDialogMessage).
void pumpThrough(HWND dialog) {
    MSG m;
    while (PeekMessage(&m, 0, 0, 0, PM_REMOVE))
        if (!IsDialogMessage(dialog, &m)) DispatchMessage(&m);
}

BarEntry* nth(const IconBar* bar, int i) {
    BarEntry* e = bar ? bar->firstEntry : nullptr;
    while (e && i--) e = e->next;
    return e;
}

BarEntry* entryOfId(const IconBar* bar, std::uint16_t id) {
    for (BarEntry* e = bar->firstEntry; e; e = e->next)
        if (e->icon && !e->icon->isFileIcon() && static_cast<ResourceIcon*>(e->icon)->iconId == id) return e;
    return nullptr;
}

BarEntry* fileEntry(const IconBar* bar) {
    for (BarEntry* e = bar->firstEntry; e; e = e->next)
        if (e->icon && e->icon->isFileIcon()) return e;
    return nullptr;
}

std::vector<std::uint16_t> resourceIds(const IconBar* bar) {
    std::vector<std::uint16_t> ids;
    for (BarEntry* e = bar->firstEntry; e; e = e->next)
        if (e->icon && !e->icon->isFileIcon()) ids.push_back(static_cast<ResourceIcon*>(e->icon)->iconId);
    return ids;
}

TEST(ClientSession, MessagesFromTheClientMouseAndKeysFromTheUser) {
    // The client's frame window.
    const HWND frame = bartest::startDialogOwner(10, 10, 560, 420);
    for (int i = 0; i < 10; ++i) {
        const int which[10] = {SM_CXSIZE, SM_CYSIZE, SM_CXFRAME, SM_CYFRAME, SM_CXDLGFRAME,
                               SM_CYDLGFRAME, SM_CXBORDER, SM_CYBORDER, SM_CXSCREEN, SM_CYSCREEN};
        moduleState().metrics[i] = GetSystemMetrics(which[i]);
    }
    g_client = Client{};
    testsupport::TempDir dir;
    // The module keeps names in lower case; the file layer finds them whatever their case.
    const std::string sets = dir.file("sets"), icons = dir.file("icons"), catalogue = dir.file("mrvmgr.dat");
    ASSERT_TRUE(std::filesystem::create_directory(sets));
    ASSERT_TRUE(std::filesystem::create_directory(icons));
    ASSERT_TRUE(testsupport::writeFile(icons + "/save.bmp", bmpFile()));

    // Its manager.
    g_client.frame = frame;
    g_client.manager = CreateWindow(moduleState().managerClass, "", WS_CHILD, 0, 0, 0, 0, frame, 0, 0, nullptr);
    ASSERT_NE(g_client.manager, 0);
    QGCLIENTPROCS procs{};
    procs.notify = &clientNotify;
    const Client& c = g_client;
    ASSERT_EQ(c.send(QGM_SETCLIENTPROCS, 0, &procs), 1);
    plat::test::setDeviceCap(HORZRES, 640);
    plat::test::setDeviceCap(VERTRES, 480);

    // Library, catalogue (none yet), icon directory and set list.
    ASSERT_EQ(c.send(QGM_LOADICONLIBRARY, 1, "OMBRICNV"), 1);
    ASSERT_EQ(c.send(QGM_LOADCATALOGUE, 0, catalogue.c_str()), 1);
    ASSERT_EQ(c.send(QGM_SETICONDIR, 0, icons.c_str()), 1);
    std::vector<std::uint16_t> id;
    ASSERT_EQ(c.send(QGM_FORGETICON), 1);
    // Six icons the library draws (its table names some it has no picture for).
    while (id.size() < 6 && c.send(QGM_NEXTICON) == 1) {
        const auto i = static_cast<std::uint16_t>(c.send(QGM_GETICONID));
        std::uint16_t size[2] = {};
        if (i && c.send(QGM_GETICONSIZE, 0, size) == 1 && size[0] > 0 && std::find(id.begin(), id.end(), i) == id.end())
            id.push_back(i);
    }
    ASSERT_EQ(id.size(), 6u);
    const std::string toolsBytes = setBytes(7, "Tools", {id[0], id[1], id[2]});
    const std::string otherBytes = setBytes(7, "Other", {id[3]});
    ASSERT_TRUE(testsupport::writeFile(sets + "/tools.smi", toolsBytes));
    ASSERT_TRUE(testsupport::writeFile(sets + "/other.smi", otherBytes));
    ASSERT_EQ(c.send(QGM_CREATESETLIST, 7, sets.c_str()), 1);

    // Bar 1 docked at the top from the set "Tools"; bar 2 floating, filled icon by icon, kept
    // out of the sets.
    const auto bar1 = QGBARID_NUMBER(static_cast<QgBarId>(c.send(QGM_NEWBAR, 0, reinterpret_cast<const void*>(static_cast<std::uintptr_t>(frame)))));
    const auto bar2 = QGBARID_NUMBER(static_cast<QgBarId>(c.send(QGM_NEWBAR, 0, reinterpret_cast<const void*>(static_cast<std::uintptr_t>(frame)))));
    ASSERT_EQ(bar1, 1);
    ASSERT_EQ(bar2, 2);
    ASSERT_EQ(c.send(QGM_SELECTSETBYFILE, 0, "tools.smi"), 1);
    ASSERT_EQ(c.send(QGM_APPLYSET, bar1), 1);
    for (int i = 3; i < 6; ++i) {
        ASSERT_EQ(c.send(QGM_FINDICONBYID, id[static_cast<std::size_t>(i)], nullptr), 1);
        ASSERT_EQ(c.send(QGM_INSERTICON, bar2, reinterpret_cast<const void*>(std::uintptr_t{99})), 1);
    }
    ASSERT_EQ(c.send(QGM_NOSAVEON, bar2), 1);
    ASSERT_EQ(c.send(QGM_SHOWBAR, bar1), 1);
    ASSERT_EQ(c.send(QGM_SHOWBAR, bar2), 1);
    ASSERT_EQ(c.send(QGM_GETBARPOSITION, bar1), QGBARPOS_TOP);
    ASSERT_EQ(c.send(QGM_GETBARPOSITION, bar2), QGBARPOS_FLOATING);
    plat::test::pumpMessages();

    // The user clicks an icon of each bar: the client hears which.
    IconManagerBase* m = managerOf(c.manager);
    ASSERT_NE(m, nullptr);
    IconBar* docked = findBarByNumber(m, bar1);
    IconBar* floating = findBarByNumber(m, bar2);
    ASSERT_TRUE(docked && floating);
    ASSERT_TRUE(IsWindowVisible(docked->window) && IsWindowVisible(floating->window));
    click(centreOf(nth(docked, 1)));
    click(centreOf(nth(floating, 2)));
    EXPECT_EQ(c.clicked, (std::vector<std::intptr_t>{id[1], id[5]}));

    // Customisation of bar 1.
    g_client.sizesChosen.clear();
    std::vector<std::uint16_t> listed;
    bool ran = false;
    plat::test::onDialog("DLG_ICONSIZE", [&](HWND sizing) {
        EXPECT_TRUE(IsDlgButtonChecked(sizing, 117));  // medium, the catalogue's default here
        plat::test::keyChar('l', true);  // Alt+L: Large
        pumpThrough(sizing);
        EXPECT_TRUE(IsDlgButtonChecked(sizing, 118));
        plat::test::key(VK_RETURN);
    });
    plat::test::onDialog("DLG_QUICKGLYPHS", [&](HWND dialog) {
        ran = true;
        auto* state = static_cast<CustomizeState*>(findDialogObject(dialog)->object);
        plat::test::pumpMessages();
        // The file icon of the directory, chosen in the available list and edited by the client.
        BarEntry* file = fileEntry(state->available);
        ASSERT_NE(file, nullptr);
        click(centreOf(file));
        ASSERT_TRUE(IsWindowVisible(GetDlgItem(dialog, 107)));
        click(centreOfControl(dialog, 107));
        EXPECT_EQ(g_client.edits, 1);
        // Icon 4 dragged below the last icon of the current list.
        RECT client;
        GetClientRect(state->currentList->window, &client);
        plat::test::drag(centreOf(entryOfId(state->available, id[4])), onScreen(state->currentList->window, 10, client.bottom - 3), 4,
                   MK_LBUTTON);
        plat::test::pumpMessages();
        listed = resourceIds(state->currentList);
        // Large icons, by the keys: Alt+I opens the icon-size dialog.
        plat::test::keyChar('i', true);
        pumpThrough(dialog);
        EXPECT_EQ(g_client.sizesChosen, (std::vector<std::uint16_t>{QGICONSIZE_LARGE}));
        // Help from the caption's button: the dialog is given F1, down and up.
        plat::test::logMessages(true);
        plat::test::clearMessageLog();
        RECT w;
        GetWindowRect(dialog, &w);
        const RECT b = helpButtonRect(static_cast<std::uint32_t>(GetWindowLong(dialog, GWL_STYLE)), 0, w.right - w.left);
        click(POINT{static_cast<std::int16_t>(w.left + (b.left + b.right) / 2), static_cast<std::int16_t>(w.top + (b.top + b.bottom) / 2)});
        std::vector<plat::test::LoggedMessage> f1;
        for (const plat::test::LoggedMessage& l : plat::test::messageLog())
            if ((l.message == WM_KEYDOWN || l.message == WM_KEYUP) && l.wParam == 0x70 /* F1 */ && l.hwnd == dialog) f1.push_back(l);
        plat::test::logMessages(false);
        ASSERT_EQ(f1.size(), 2u);
        EXPECT_EQ(f1[0].message, WM_KEYDOWN);
        EXPECT_EQ(static_cast<std::uint32_t>(f1[0].lParam), 0x003B0001u);
        EXPECT_EQ(f1[1].message, WM_KEYUP);
        EXPECT_EQ(static_cast<std::uint32_t>(f1[1].lParam), 0xC03B0001u);
        click(centreOfControl(dialog, IDOK));
    });
    EXPECT_EQ(c.send(QGM_CUSTOMIZE, bar1), 1);
    EXPECT_TRUE(ran);
    EXPECT_EQ(listed, (std::vector<std::uint16_t>{id[0], id[1], id[2], id[4]}));
    EXPECT_EQ(resourceIds(docked), listed);
    // The library was read again at the large size: the directory's icons are drawn 40 x 40.
    QgIconName saveIcon{};
    std::snprintf(saveIcon.fileName, sizeof saveIcon.fileName, "%s", ansiLower(icons + "/save.bmp").c_str());
    std::snprintf(saveIcon.command, sizeof saveIcon.command, "save page");
    std::uint16_t size[2] = {};
    ASSERT_EQ(c.send(QGM_FINDICONBYNAME, 0, &saveIcon), 1);
    ASSERT_EQ(c.send(QGM_GETICONSIZE, 0, size), 1);
    EXPECT_EQ(size[0], 40);
    EXPECT_EQ(size[1], 40);
    EXPECT_EQ(text(QGM_GETICONDESCRIPTION), "Save the page");
    // The new icon is used as the others are.
    g_client.clicked.clear();
    plat::test::pumpMessages();
    click(centreOf(nth(docked, 3)));
    EXPECT_EQ(c.clicked, (std::vector<std::intptr_t>{id[4]}));

    // The client goes: the catalogue and the edited set are written, the other set left.
    DestroyWindow(g_client.manager);
    g_client.manager = 0;
    EXPECT_EQ(testsupport::readFile(catalogue), catalogueBytes(ansiLower(icons + "/save.bmp"), "save page", "Save the page"));
    EXPECT_EQ(testsupport::readFile(sets + "/tools.smi"), setBytes(7, "Tools", {id[0], id[1], id[2], id[4]}));
    EXPECT_EQ(testsupport::readFile(sets + "/other.smi"), otherBytes);
    EXPECT_TRUE(plat::test::messageBoxes().empty());
    DestroyWindow(frame);
    plat::test::resetDialogs();
    plat::test::resetDeviceCaps();
}

}  // namespace
