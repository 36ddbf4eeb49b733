// The customisation dialog on a bar of a manager: the lists it shows, the positions it offers,
// icons dragged between the lists through the mouse, and what OK and Cancel leave on the bar.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "iconbar/dialogs.h"
#include "iconbar/messages.h"
#include "platform/kernel/ansi.h"
#include "platform/user/messagebox.h"
#include "tests/iconbar/module/bar_fixture.h"
#include "tests/support/process.h"

using namespace bartest;
using namespace plat;

namespace {

// Drives the customisation dialog with synthetic mouse and key input on a bar that holds icons 2
// and 4 of six known ones. A test hands run() a script; customizeBar opens the dialog, the script
// gets its window and its CustomizeState, and the test checks the bar once the dialog has closed.
// While the dialog is open the scripts look at state->available and state->currentList, so edits
// to the lists can be told apart from edits to bar_. CustomizeSets adds set files in a temporary
// directory; its tests must fill directory_ and create the set list before they make a set.
class Customize : public ::testing::Test {
protected:
    void SetUp() override {
        client_ = startDialogOwner(0, 0, 600, 460);
        m_.clientWindow = client_;
        // The index is the icon id, so slot 0 stays null and the array has seven slots for ids 1
        // to 6.
        for (std::uint16_t id = 1; id <= 6; ++id) icons_[id] = m_.addIcon(id);
        const std::uint16_t number = createBar(client_, &m_);
        bar_ = findBarByNumber(&m_, number);
        ASSERT_NE(bar_, nullptr);
        // The order of these two calls gives the bar its starting ids 2, 4, which the Cancel tests
        // expect to find again.
        appendIconEntry(icons_[2], bar_);
        appendIconEntry(icons_[4], bar_);
        showBar(bar_);
    }
    void TearDown() override {
        plat::test::resetDialogs();
        plat::test::resetMessageBoxes();
    }
    // Registers the script for the dialog's template name, then opens the dialog through
    // customizeBar and returns its answer. The tests expect 1 after Escape as well as after OK, so
    // the answer does not tell the two apart; the bar's contents do.
    int run(const std::function<void(HWND, CustomizeState*)>& script) {
        plat::test::onDialog("DLG_QUICKGLYPHS", [&](HWND dialog) {
            DialogNode* node = findDialogObject(dialog);
            ASSERT_NE(node, nullptr);
            // A fatal assertion inside the script returns from the script alone, so control still
            // comes back here and reaches the posted Cancel.
            script(dialog, static_cast<CustomizeState*>(node->object));
            // A script that stopped early still closes the dialog.
            PostMessage(dialog, WM_COMMAND, IDCANCEL, 0);
        });
        m_.currentBar = bar_;
        return static_cast<int>(customizeBar(&m_, bar_));
    }
    // A null list counts as 0 entries.
    static int count(const IconBar* list) {
        int n = 0;
        for (BarEntry* e = list ? list->firstEntry : nullptr; e; e = e->next) ++n;
        return n;
    }
    // Counts from zero and gives null past the end. With entries 2, 4 an i of 1 gives icon 4. The
    // result goes straight into at(), which reads through it, so callers must ask for an entry
    // that exists.
    static BarEntry* nth(IconBar* bar, int i) {
        BarEntry* e = bar->firstEntry;
        while (e && i--) e = e->next;
        return e;
    }
    // A screen point 4 pixels inside the entry's left edge and dy below its top. A dy of 1 keeps a
    // drop close to the upper edge, which the tests use to insert before that entry.
    static POINT at(const BarEntry* e, int dy = 4) { return toScreen(e->bar, e->x + 4, e->y + dy); }
    // Presses at one screen point, moves in four steps and releases at the other. Messages are
    // pumped after each event so that the dialog has handled it before the next one arrives.
    static void drag(POINT from, POINT to) {
        plat::test::mouse(from, WM_LBUTTONDOWN, 0x0001);
        plat::test::pumpMessages();
        for (int i = 1; i <= 4; ++i) {
            // Multiplying before dividing keeps the quarter steps in integer arithmetic: from x 10
            // to 50 the moves go to 20, 30, 40 and 50. The fourth step lands exactly on the
            // target, where the button is then released.
            const POINT p{static_cast<std::int16_t>(from.x + (to.x - from.x) * i / 4),
                          static_cast<std::int16_t>(from.y + (to.y - from.y) * i / 4)};
            plat::test::mouse(p, WM_MOUSEMOVE, 0x0001);
            plat::test::pumpMessages();
        }
        plat::test::mouse(to, WM_LBUTTONUP, 0);
        plat::test::pumpMessages();
    }
    // The mouse helper is given screen coordinates, while entries are laid out in their window's
    // client coordinates.
    static plat::POINT toScreen(const IconBar* bar, int x, int y) {
        POINT p{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)};
        ClientToScreen(bar->window, &p);
        return p;
    }
    TestManager m_;
    QuickglyphIcon* icons_[7] = {};
    IconBar* bar_ = nullptr;
    HWND client_ = 0;
};

// Opens the dialog twice, with the may-float flag cleared and then set. The flag adds a fifth
// position, and "Floating" takes index 0 from "Left"; the shown choice stays "Top" in both rounds.
TEST_F(Customize, ListsPositionsAndNoEditIconWithoutAnIconDirectory) {
    for (bool mayFloat : {false, true}) {
        SCOPED_TRACE(mayFloat);
        // The bit operations yield int, hence the cast back to the 16-bit field. Other flags of
        // the bar are kept.
        bar_->flags2 = static_cast<std::uint16_t>(mayFloat ? bar_->flags2 | kBar2MayFloat : bar_->flags2 & ~kBar2MayFloat);
        EXPECT_EQ(run([&](HWND dialog, CustomizeState* state) {
                      // Icons 2 and 4 are on the bar and are still listed as available, so the
                      // count is six and not four.
                      EXPECT_EQ(count(state->available), 6);
                      EXPECT_EQ(count(state->currentList), 2);
                      EXPECT_TRUE(IsWindowVisible(state->available->window));
                      EXPECT_EQ(state->available->background, 0xFFFFFFu);
                      const int positions = static_cast<int>(SendDlgItemMessage(dialog, 111, CB_GETCOUNT, 0, 0));
                      EXPECT_EQ(positions, mayFloat ? 5 : 4);
                      // CB_GETLBTEXT is not told the buffer's size, so the buffer must hold the
                      // longest text expected here: "Floating" needs 9 bytes with its terminator.
                      char first[16] = {};
                      SendDlgItemMessage(dialog, 111, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(first));
                      EXPECT_STREQ(first, mayFloat ? "Floating" : "Left");
                      char shown[16] = {};
                      GetDlgItemText(dialog, 111, shown, sizeof shown);
                      EXPECT_STREQ(shown, "Top");
                      EXPECT_FALSE(IsWindowVisible(GetDlgItem(dialog, 107)));
                      EXPECT_FALSE(IsWindowVisible(GetDlgItem(dialog, 101)));
                      plat::test::key(VK_ESCAPE);
                  }),
                  1);
    }
    // One end notification for each of the two runs, although both were left with Escape.
    EXPECT_EQ(m_.count(QGN_ENDACTION), 2);
}

// The current list goes from 2, 4 to 2, 4, 6, then 1, 2, 4, 6, then 1, 2, 6. The bar keeps 2, 4
// until OK is clicked.
TEST_F(Customize, IconsDraggedInAndOutReachTheBarOnOk) {
    EXPECT_EQ(run([&](HWND dialog, CustomizeState* state) {
                  IconBar* available = state->available;
                  IconBar* current = state->currentList;
                  // Icon 6 below the last current entry: appended. Icon 1 above the first: inserted first.
                  BarEntry* last = nth(current, 1);
                  RECT client;
                  GetClientRect(current->window, &client);
                  // Index 5 of the available list is icon 6. The drop point lies 3 pixels above
                  // the bottom of the client area, below the last entry.
                  drag(at(nth(available, 5)), toScreen(current, 10, client.bottom - 3));
                  // Fatal, because the next drags rely on the entries this one should have left.
                  ASSERT_EQ(count(current), 3);
                  drag(at(nth(available, 0)), at(current->firstEntry, 1));
                  ASSERT_EQ(count(current), 4);
                  // Icon 4 dragged out of both lists.
                  drag(at(last), POINT{5, 5});
                  ASSERT_EQ(count(current), 3);
                  // Dragging in copies an icon and dragging out removes it from the current list
                  // alone, so the available list still has six.
                  EXPECT_EQ(count(available), 6);
                  EXPECT_EQ(entryIds(bar_), (std::vector<std::uint16_t>{2, 4}));  // not yet
                  // OK is clicked with the mouse, 5 pixels inside its corner, so the button itself
                  // has to produce the command.
                  RECT ok;
                  GetWindowRect(GetDlgItem(dialog, IDOK), &ok);
                  const POINT p{static_cast<std::int16_t>(ok.left + 5), static_cast<std::int16_t>(ok.top + 5)};
                  plat::test::mouse(p, WM_LBUTTONDOWN);
                  plat::test::mouse(p, WM_LBUTTONUP);
                  plat::test::pumpMessages();
              }),
              1);
    EXPECT_EQ(entryIds(bar_), (std::vector<std::uint16_t>{1, 2, 6}));
}

// The first run drags icon 6 in and escapes; the second picks another position and confirms. The
// second also shows that the cancelled edit is not carried over, since OK leaves ids 2, 4.
TEST_F(Customize, CancelLeavesTheBarAndAPositionChoiceMovesItOnOk) {
    EXPECT_EQ(run([&](HWND, CustomizeState* state) {
                  drag(at(nth(state->available, 5)), at(state->currentList->firstEntry, 1));
                  plat::test::key(VK_ESCAPE);
              }),
              1);
    EXPECT_EQ(entryIds(bar_), (std::vector<std::uint16_t>{2, 4}));
    EXPECT_EQ(run([&](HWND dialog, CustomizeState*) {
                  // A start index of -1 makes the search cover the list from its first item.
                  SendDlgItemMessage(dialog, 111, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("Bottom"));
                  // Selecting by message does not make a combo box notify its parent, so the test
                  // sends CBN_SELCHANGE itself. The control's handle goes in the low word of
                  // lParam and the code in the high word.
                  SendMessage(dialog, WM_COMMAND, 111, static_cast<LPARAM>(MAKELONG(GetDlgItem(dialog, 111), CBN_SELCHANGE)));
                  SendMessage(dialog, WM_COMMAND, IDOK, 0);
              }),
              1);
    EXPECT_EQ(barPositionCode(bar_), kPosBottom);
    EXPECT_EQ(entryIds(bar_), (std::vector<std::uint16_t>{2, 4}));
}

class CustomizeSets : public Customize {
protected:
    // A listed set holding the icons, under the name, with the description.
    IconSetFile* makeSet(const char* name, const char* description, std::vector<std::uint16_t> ids) {
        // The scratch bar serves just to give writeSetFile its icons, in the order of ids, and is
        // destroyed before the set is returned.
        IconBar* scratch = plainBar(m_);
        for (std::uint16_t id : ids) appendIconEntry(icons_[id], scratch);
        const std::string path = directory_ + "/" + name;
        // The set is not deleted here: it belongs to the list passed in, and the tests go on using
        // the pointer.
        auto* set = moduleNew<IconSetFile>(path.c_str(), m_.setList);
        set->flags |= kSetChanged;
        set->setDescription(description);
        EXPECT_EQ(set->writeSetFile(scratch, 0), kSetSaved);
        destroyBarUnsaved(scratch);
        return set;
    }
    // Loads the set into a scratch bar and returns the ids found there, so the set's contents are
    // checked without the dialog's list or bar_.
    std::vector<std::uint16_t> idsIn(IconSetFile* set) {
        IconBar* scratch = plainBar(m_);
        set->loadSetIntoBar(scratch, m_.catalogue);
        const std::vector<std::uint16_t> ids = entryIds(scratch);
        destroyBarUnsaved(scratch);
        return ids;
    }
    // Finds the set by the pointer stored as item data. The text would not do, since two sets may
    // share a description.
    void selectInCombo(HWND dialog, IconSetFile* set) {
        const int n = static_cast<int>(SendDlgItemMessage(dialog, 104, CB_GETCOUNT, 0, 0));
        for (int i = 0; i < n; ++i)
            if (reinterpret_cast<IconSetFile*>(SendDlgItemMessage(dialog, 104, CB_GETITEMDATA, static_cast<WPARAM>(i), 0)) == set) {
                SendDlgItemMessage(dialog, 104, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
                // CB_SETCURSEL sends no notification either, so the dialog learns of the switch
                // from this message.
                SendMessage(dialog, WM_COMMAND, 104, static_cast<LPARAM>(MAKELONG(GetDlgItem(dialog, 104), CBN_SELCHANGE)));
                return;
            }
        ADD_FAILURE() << "set not in the combo";
    }
    testsupport::TempDir dir_;
    // Empty until a test assigns it; makeSet puts it in front of the file name.
    std::string directory_;
};

// Dropping icon 6 on the first entry turns the list into 6, 2, 4, and switching sets writes that
// to Alpha. Escape then restores nothing in the file: Alpha keeps three icons, while the bar still
// shows 2, 4.
TEST_F(CustomizeSets, CancelAfterASwitchKeepsTheEditedSetAndTwinsApplyTheChosenOne) {
    directory_ = ansiLower(dir_.path());
    ASSERT_TRUE(createSetList(&m_, directory_.c_str(), 7));
    IconSetFile* a = makeSet("a.smi", "Alpha", {2, 4});
    IconSetFile* twin1 = makeSet("t1.smi", "Twin", {1});
    IconSetFile* twin2 = makeSet("t2.smi", "Twin2", {3, 5});
    twin2->setDescription("Twin");  // two sets of one description
    bar_->set = a;
    EXPECT_EQ(run([&](HWND dialog, CustomizeState* state) {
                  // Edit the list, then switch: the edit goes into Alpha's file.
                  drag(at(nth(state->available, 5)), at(state->currentList->firstEntry, 1));
                  selectInCombo(dialog, twin2);
                  // A lookup by description could settle on the other twin, whose one icon is 1;
                  // the ids 3, 5 prove which set was applied.
                  EXPECT_EQ(state->currentList->set, twin2);
                  EXPECT_EQ(entryIds(state->currentList), (std::vector<std::uint16_t>{3, 5}));
                  plat::test::key(VK_ESCAPE);
              }),
              1);
    EXPECT_EQ(idsIn(a), (std::vector<std::uint16_t>{6, 2, 4}));
    EXPECT_EQ(bar_->set, a);  // Cancel: the bar as it was
    EXPECT_EQ(entryIds(bar_), (std::vector<std::uint16_t>{2, 4}));
    (void)twin1;
}

// Beta is chosen for the current list, has to survive the reading of Gamma with a cache limit of
// 1, and is then deleted while the list still shows it.
TEST_F(CustomizeSets, TheCurrentListKeepsItsSetInTheCacheAndLetsGoOfItWhenDeleted) {
    directory_ = ansiLower(dir_.path());
    ASSERT_TRUE(createSetList(&m_, directory_.c_str(), 7));
    IconSetFile* a = makeSet("a.smi", "Alpha", {2, 4});
    IconSetFile* b = makeSet("b.smi", "Beta", {1, 3});
    IconSetFile* c = makeSet("c.smi", "Gamma", {5});
    bar_->set = a;
    m_.setList->cacheLimit = 1;
    // The path is copied while the set exists, because the checks after the deletion need it.
    const std::string bPath = b->path();
    EXPECT_EQ(run([&](HWND dialog, CustomizeState* state) {
                  selectInCombo(dialog, b);
                  ASSERT_EQ(state->currentList->set, b);
                  // Another set read meanwhile pushes Beta out of a one-set cache, unless the
                  // current list counts as showing it.
                  IconBar* scratch = plainBar(m_);
                  EXPECT_EQ(applySetToBar(c, scratch), 1);
                  destroyBarUnsaved(scratch);
                  EXPECT_EQ(findListedSet(m_.setList, bPath.c_str()), b);
                  ASSERT_EQ(state->currentList->set, b);
                  EXPECT_STREQ(state->currentList->set->description, "Beta");
                  // Delete Set of Beta, the current list's set: the list moves on to a listed set.
                  plat::test::onDialog("DLG_DELETESET", [&](HWND deleting) {
                      const int n = static_cast<int>(SendDlgItemMessage(deleting, 104, LB_GETCOUNT, 0, 0));
                      for (int i = 0; i < n; ++i)
                          if (reinterpret_cast<IconSetFile*>(SendDlgItemMessage(deleting, 104, LB_GETITEMDATA, static_cast<WPARAM>(i), 0)) == b)
                              SendDlgItemMessage(deleting, 104, LB_SETSEL, 1, i);
                      SendMessage(deleting, WM_COMMAND, IDOK, 0);
                  });
                  // The call returns after the nested delete dialog has ended, so its effects can
                  // be checked right below.
                  SendMessage(dialog, WM_COMMAND, 109, 0);
                  EXPECT_FALSE(std::filesystem::exists(bPath));
                  EXPECT_EQ(findListedSet(m_.setList, bPath.c_str()), nullptr);
                  // Either remaining set is accepted, but the list's entries must match the one it
                  // moved to.
                  IconSetFile* now = state->currentList->set;
                  ASSERT_TRUE(now == a || now == c);
                  EXPECT_EQ(entryIds(state->currentList), idsIn(now));
                  SendMessage(dialog, WM_COMMAND, IDOK, 0);
              }),
              1);
    EXPECT_TRUE(bar_->set == a || bar_->set == c);
}

}  // namespace
