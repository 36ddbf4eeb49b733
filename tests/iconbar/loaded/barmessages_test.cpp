// The manager's bar and set-list messages as a client sends them: bars made, numbered, placed,
// filled and measured; a bar number that names no bar; sets applied and walked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "mrvicn03.h"
#include "tests/iconbar/loaded/clientfixture.h"
#include "platform/kernel/module.h"
#include "platform/user/dialog.h"
#include "platform/user/messagebox.h"
#include "platform/user/testapi.h"
#include "platform/user/user.h"
#include "tests/support/process.h"

namespace {

using namespace plat;

// Makes bars and set lists by message and checks each answer against what the bar then reports.
// SetUp clears the recorded codes, starts the manager with clientNotify and loads the icon
// library. The manager calls clientNotify while a send is still running, so the file-level
// variables are the channel between the two: codes and the bar window come out through them,
// position and floating rectangle go in. Tests get a bar number from newBar() and pass it as
// wParam of the bar messages.
std::vector<std::uint16_t> g_codes;
HWND g_barWindow = 0;
int g_position = QGBARPOS_TOP;
QgRect g_float{100, 120, 300, 180};

// The meaning of p1 depends on the code: a QgBarMessage to read for QGN_BARMESSAGE, a QgRect to
// fill for QGN_GETFLOATRECT. It may be cast only after the code is known. The returned value is
// the client's answer, and 0 stands for every code not listed.
std::intptr_t clientNotify(std::uint16_t, std::uint16_t, QgBarId, std::uint16_t code, std::intptr_t p1, std::intptr_t) {
    g_codes.push_back(code);
    switch (code) {
    case QGN_BARMESSAGE: g_barWindow = reinterpret_cast<const QgBarMessage*>(p1)->barWindow; return 0;
    case QGN_GETNEWBARPOSITION: return g_position;
    case QGN_GETFLOATRECT: *reinterpret_cast<QgRect*>(p1) = g_float; return 1;
    case QGN_GETICONSIZE: return QGICONSIZE_MEDIUM;
    default: return 0;
    }
}

class BarMessages : public ManagerClient {
protected:
    void SetUp() override {
        g_codes.clear();
        g_position = QGBARPOS_TOP;
        start(&clientNotify);
        // Loading asks the notifier for the icon size, so start() has to install the notifier
        // first.
        ASSERT_EQ(send(QGM_LOADICONLIBRARY, 1, "OMBRICNV"), 1);
    }
    // The answer packs the manager window in the high 16 bits and the bar number in the low 16, so
    // 0x12340003 is bar 3 of manager 0x1234. EXPECT is used because ASSERT cannot stand in a
    // function that returns a value.
    std::uint16_t newBar() {
        const std::intptr_t id = send(QGM_NEWBAR, 0, static_cast<LPARAM>(client_));
        EXPECT_EQ(QGBARID_MANAGER(static_cast<QgBarId>(id)), manager_);
        return QGBARID_NUMBER(static_cast<QgBarId>(id));
    }
};

TEST_F(BarMessages, NewBarsTakeTheFirstFreeNumber) {
    EXPECT_EQ(newBar(), 1);
    EXPECT_EQ(newBar(), 2);
    EXPECT_EQ(newBar(), 3);
    EXPECT_EQ(newBar(), 4);
    // Leaves a gap among bars 1 to 4. The next bar fills it as 3, and with 1 to 4 taken again the
    // one after becomes 5.
    EXPECT_EQ(send(QGM_DESTROYBAR, 3), 1);
    EXPECT_EQ(newBar(), 3);
    EXPECT_EQ(newBar(), 5);
}

TEST_F(BarMessages, ABarNumberNamingNoBarAnswersZero) {
    // One bar exists, so the zeros below come from the number 7 and not from a manager that has no
    // bars.
    ASSERT_EQ(newBar(), 1);
    QgRect r{};
    QgPoint p{5, 5};
    const QgIconRef ref{100, 0};
    QgIconName name{};
    for (UINT m : {QGM_REPAINTBAR, QGM_SHOWBAR, QGM_HIDEBAR, QGM_MOVEBAR, QGM_SETBARPOSITION, QGM_APPLYSET, QGM_CUSTOMIZE,
                   QGM_SETLINEGAP, QGM_SETMAXLINES, QGM_INSERTICON, QGM_MAKELISTBAR, QGM_SIZEBARTORECT, QGM_SELECTICONBYID,
                   QGM_GETBARFLAGS, QGM_GETBARRECT, QGM_GETBARPOSITION, QGM_ENABLEBAR, QGM_DISABLEBAR, QGM_DESTROYBAR,
                   QGM_HIDECLOSEBOX, QGM_SHOWCLOSEBOX, QGM_OWNRECTOFF, QGM_OWNRECTON, QGM_NOSAVEON, QGM_NOSAVEOFF,
                   QGM_SELECTBARSET, QGM_GETSELECTEDICON, QGM_SELECTICONBYNAME, QGM_GETFLOATRECT, QGM_CLOSEBOX3DON,
                   QGM_CLOSEBOX3DOFF, QGM_RIGHTDESCON, QGM_RIGHTDESCOFF, QGM_FORWARDBARMESSAGES}) {
        // Each message that reads a particular structure gets a valid one, and the rest get a
        // rectangle, so a bad argument cannot be the cause of the 0.
        const void* arg = m == QGM_MOVEBAR ? static_cast<const void*>(&p)
                          : m == QGM_SELECTICONBYID ? static_cast<const void*>(&ref)
                          : m == QGM_SELECTICONBYNAME ? static_cast<const void*>(&name)
                                                      : static_cast<const void*>(&r);
        EXPECT_EQ(send(m, 7, arg), 0) << m - WM_USER;
    }
    EXPECT_EQ(send(QGM_GETBARPOSITION, 1), QGBARPOS_TOP);  // bar 1 untouched
}

TEST_F(BarMessages, PositionsAndRectanglesDockedAndFloating) {
    const std::uint16_t bar = newBar();
    // Codes 1 to 5 read back as given, while 6 and 0 are accepted but read back as 1. Since 6
    // follows 5, reading 1 shows a real change and not the old position kept.
    const struct {
        int code, position;
    } codes[] = {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 1}, {0, 1}};
    for (const auto& c : codes) {
        EXPECT_EQ(send(QGM_SETBARPOSITION, bar, static_cast<LPARAM>(c.code)), 1);
        EXPECT_EQ(send(QGM_GETBARPOSITION, bar), c.position) << c.code;
    }
    // The bar's window, as the bar's forwarded messages name it.
    ASSERT_EQ(send(QGM_FORWARDBARMESSAGES, bar, LPARAM{1}), 1);
    // Placing the bar again, now with forwarding on, makes it send messages through clientNotify,
    // which fills g_barWindow.
    ASSERT_EQ(send(QGM_SETBARPOSITION, bar, LPARAM{2}), 1);
    ASSERT_NE(g_barWindow, 0);
    // Docked at the top: the rectangle in the client window's client coordinates.
    QgRect r{};
    ASSERT_EQ(send(QGM_GETBARRECT, bar, &r), 1);
    RECT screen;
    GetWindowRect(g_barWindow, &screen);
    // The client area's corner in screen coordinates. Subtracting it from the window's screen
    // rectangle gives the client coordinates the docked answer should hold.
    POINT origin{0, 0};
    ClientToScreen(client_, &origin);
    EXPECT_EQ(r.left, screen.left - origin.x);
    EXPECT_EQ(r.top, screen.top - origin.y);
    EXPECT_EQ(r.right, screen.right - origin.x);
    // A docked bar may begin above the client area, so a negative top is accepted but a positive
    // one is not.
    EXPECT_LE(r.top, 0);
    // Floating: screen coordinates.
    ASSERT_EQ(send(QGM_SETBARPOSITION, bar, LPARAM{5}), 1);
    ASSERT_EQ(send(QGM_GETBARRECT, bar, &r), 1);
    // Read again because floating the bar has moved its window.
    GetWindowRect(g_barWindow, &screen);
    EXPECT_EQ(r.left, screen.left);
    EXPECT_EQ(r.top, screen.top);
    const QgPoint to{50, 60};
    EXPECT_EQ(send(QGM_MOVEBAR, bar, &to), 1);
    ASSERT_EQ(send(QGM_GETBARRECT, bar, &r), 1);
    EXPECT_EQ(r.left, 50);
    EXPECT_EQ(r.top, 60);
    QgRect fl{};
    EXPECT_EQ(send(QGM_GETFLOATRECT, bar, &fl), 1);
    // Bar exists here, so the 0 is due to the null rectangle alone.
    EXPECT_EQ(send(QGM_GETBARRECT, bar, nullptr), 0);
}

TEST_F(BarMessages, IconsInsertedSelectedAndFlagsSet) {
    const std::uint16_t bar = newBar();
    // Inserting takes the manager's current icon, so none may be current for the next check. It
    // also makes the walk below begin at the first icon.
    EXPECT_EQ(send(QGM_FORGETICON), 1);
    EXPECT_EQ(send(QGM_INSERTICON, bar, LPARAM{0}), 0);  // no current icon
    // Four icon ids of the library, in catalogue order.
    std::vector<std::uint16_t> ids;
    // Collects five ids: indexes 0 to 3 go onto the bar and index 4 stays off it for the last
    // selection check. An id of 0, as file icons answer, and repeated ids are skipped.
    while (ids.size() < 5 && send(QGM_NEXTICON) == 1) {
        const auto id = static_cast<std::uint16_t>(send(QGM_GETICONID));
        if (id && std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
    }
    ASSERT_EQ(ids.size(), 5u);
    // Starts at 1 to keep ids[0] for the insertion at the front. Index 99 is past the end each
    // time.
    for (int i = 1; i < 4; ++i) {
        ASSERT_EQ(send(QGM_FINDICONBYID, ids[i], LPARAM{0}), 1);
        EXPECT_EQ(send(QGM_INSERTICON, bar, LPARAM{99}), 1);  // past the end: appended
    }
    ASSERT_EQ(send(QGM_FINDICONBYID, ids[0], LPARAM{0}), 1);
    EXPECT_EQ(send(QGM_INSERTICON, bar, LPARAM{0}), 1);  // in front of the first
    // Inserting icons does not select one.
    EXPECT_EQ(send(QGM_GETSELECTEDICON, bar), 0);
    const QgIconRef ref{ids[2], 0};
    EXPECT_EQ(send(QGM_SELECTICONBYID, bar, &ref), 1);
    // With no current icon left, the id read two lines on can only come from QGM_GETSELECTEDICON,
    // which makes the selected icon current.
    EXPECT_EQ(send(QGM_FORGETICON), 1);
    EXPECT_EQ(send(QGM_GETSELECTEDICON, bar), 1);
    EXPECT_EQ(send(QGM_GETICONID), ids[2]);
    const QgIconRef missing{9999, 0};
    EXPECT_EQ(send(QGM_SELECTICONBYID, bar, &missing), 0);
    const QgIconRef notOnBar{ids[4], 0};
    // An icon the catalogue knows is accepted even though this bar lacks it; only the unknown id
    // 9999 answers 0.
    EXPECT_EQ(send(QGM_SELECTICONBYID, bar, &notOnBar), 1);
    // Flag words.
    const std::intptr_t flags = send(QGM_GETBARFLAGS, bar);
    EXPECT_EQ(send(QGM_RIGHTDESCON, bar), 1);
    EXPECT_EQ(send(QGM_CLOSEBOX3DON, bar), 1);
    EXPECT_EQ(send(QGM_FORWARDBARMESSAGES, bar, LPARAM{1}), 1);
    EXPECT_EQ(send(QGM_GETBARFLAGS, bar), flags | 0x1000 | 0x2000 | 0x4000);
    EXPECT_EQ(send(QGM_RIGHTDESCOFF, bar), 1);
    EXPECT_EQ(send(QGM_CLOSEBOX3DOFF, bar), 1);
    EXPECT_EQ(send(QGM_FORWARDBARMESSAGES, bar, LPARAM{0}), 1);
    EXPECT_EQ(send(QGM_GETBARFLAGS, bar), flags);
    for (UINT m : {QGM_HIDECLOSEBOX, QGM_SHOWCLOSEBOX, QGM_OWNRECTOFF, QGM_OWNRECTON, QGM_NOSAVEON, QGM_NOSAVEOFF,
                   QGM_ENABLEBAR, QGM_DISABLEBAR, QGM_REPAINTBAR, QGM_SHOWBAR, QGM_HIDEBAR, QGM_MAKELISTBAR})
        EXPECT_EQ(send(m, bar), 1) << m - WM_USER;
    EXPECT_EQ(send(QGM_SETLINEGAP, bar, LPARAM{3}), 1);
    EXPECT_EQ(send(QGM_SETMAXLINES, bar, LPARAM{2}), 1);
    const QgRect size{0, 0, 120, 40};
    EXPECT_EQ(send(QGM_SIZEBARTORECT, bar, &size), 1);
}

TEST_F(BarMessages, SetListMessages) {
    EXPECT_EQ(send(QGM_SETSETLISTWORD, 3), 0);  // no set list yet
    EXPECT_EQ(send(QGM_RESETSETCURSOR), 0);
    const std::uint16_t bar = newBar();
    EXPECT_EQ(send(QGM_APPLYSET, bar), 0);  // no set list
    ASSERT_EQ(send(QGM_CREATESETLIST, 7, dir_.path().c_str()), 1);
    EXPECT_EQ(send(QGM_SETSETLISTWORD, 3), 1);
    EXPECT_EQ(send(QGM_NEXTSET), 0);  // an empty directory
    EXPECT_EQ(send(QGM_GETSETDESCRIPTION), 0);
    // Filled beforehand so that a write by the refused message would show.
    char name[82] = "untouched";
    EXPECT_EQ(send(QGM_GETSETNAME, 0, name), 0);
    EXPECT_STREQ(name, "untouched");
    EXPECT_EQ(send(QGM_APPLYSET, bar), 0);  // no current set
    EXPECT_EQ(send(QGM_SELECTBARSET, bar), 0);  // the bar has no set
    EXPECT_EQ(send(QGM_SELECTSETBYFILE, 0, "none.smi"), 0);
    EXPECT_EQ(send(QGM_SELECTSETBYDESCRIPTION, 0, nullptr), 0);
    const std::string longDirectory(82, 'd');
    EXPECT_EQ(send(QGM_CREATESETLIST, 7, longDirectory.c_str()), 0);
}

TEST_F(BarMessages, CustomizeRunsTheDialogAndEndsTheAction) {
    const std::uint16_t bar = newBar();
    bool ran = false;
    // Registered before QGM_CUSTOMIZE is sent, because the dialog runs inside that send. Escape
    // then closes it and lets the send return.
    test::onDialog("DLG_QUICKGLYPHS", [&](HWND dialog) {
        ran = true;
        char title[32];
        GetWindowText(dialog, title, sizeof title);
        EXPECT_STREQ(title, "Quickglyphs");
        test::key(VK_ESCAPE);
    });
    // Drops the codes from making the bar, so the list holds only those of the customizing.
    g_codes.clear();
    EXPECT_EQ(send(QGM_CUSTOMIZE, bar), 1);
    EXPECT_TRUE(ran);
    // Calling back() on an empty vector is undefined, hence the ASSERT before it.
    ASSERT_FALSE(g_codes.empty());
    EXPECT_EQ(g_codes.back(), QGN_ENDACTION);
    EXPECT_EQ(send(QGM_CUSTOMIZE, 9), 0);
}

}  // namespace
