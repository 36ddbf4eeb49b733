// The save-set and delete-set dialogs driven as a person would: typing, picks in the list,
// double clicks, the overwrite and duplicate prompts, deleting several sets and sets that share
// a description, and a bar's prompt to save icons that belong to no set.
#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <string>

#include "iconbar/dialogs.h"
#include "platform/kernel/ansi.h"
#include "platform/user/messagebox.h"
#include "tests/iconbar/module/bar_fixture.h"
#include "tests/support/process.h"

// Runs the module's save-set and delete-set dialog procedures against real set files in a
// temporary directory. A test first queues its message box answers and registers a script with
// onDialog, then starts the dialog, directly or through saveBarSet; the script works the controls
// and has to bring the dialog to a close. Afterwards the test looks at the dialog result, the
// message boxes recorded, the files on disk and the manager's set list. In the save dialog,
// control 112 is the description, 113 the file name, 114 the list of sets and 115 the directory;
// in the delete dialog, 104 is the list.
extern "C" int SAVESETPROC(std::uint16_t, std::uint16_t, std::uint16_t, std::intptr_t);
extern "C" int DELETESETPROC(std::uint16_t, std::uint16_t, std::uint16_t, std::intptr_t);

using namespace bartest;
using namespace plat;

namespace {

// Gives each test an owner window, a set list for application 7 over an empty temporary directory,
// and a bar holding icons 11 and 12.
class SetDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        owner_ = startDialogOwner(20, 20, 560, 420);
        m_.clientWindow = owner_;
        // The module reports paths in lower case, so expected texts are built from this lowered
        // copy, while checks on the disk go through dir_ with its real spelling.
        directory_ = ansiLower(dir_.path());
        ASSERT_TRUE(createSetList(&m_, directory_.c_str(), 7));
        bar_ = plainBar(m_);
        appendIconEntry(m_.addIcon(11), bar_);
        appendIconEntry(m_.addIcon(12), bar_);
    }
    void TearDown() override {
        // Scripts and queued answers live outside the fixture, so any left over would be met by
        // the next test.
        plat::test::resetDialogs();
        plat::test::resetMessageBoxes();
    }
    // A set of the bar's icons saved under the name with the description, listed.
    void makeSet(const char* name, const char* description) {
        // The set is constructed with the set list, described, and then written from the bar's
        // present icons. A failed ASSERT here leaves only this helper; the calling test carries
        // on.
        const std::string path = directory_ + "/" + name;
        auto* set = moduleNew<IconSetFile>(path.c_str(), m_.setList);
        set->flags |= kSetChanged;
        set->setDescription(description);
        ASSERT_EQ(set->writeSetFile(bar_, 0), kSetSaved);
    }
    // The script is registered before the dialog starts because dialogFromTemplate returns only
    // when the dialog has ended. The bar goes in as the dialog's parameter. The result is 1 after
    // a save and 0 after a cancel.
    int runSave(const std::function<void(HWND)>& script) {
        plat::test::onDialog("DLG_SAVESET", script);
        return dialogFromTemplate("DLG_SAVESET", reinterpret_cast<DLGPROC>(&SAVESETPROC), false, owner_,
                                  reinterpret_cast<LPARAM>(bar_));
    }
    // Reads at most 99 characters; a longer text comes back cut short.
    static std::string text(HWND dialog, int id) {
        char t[100] = {};
        GetDlgItemText(dialog, id, t, sizeof t);
        return t;
    }
    // Presses and releases at an offset from the control's top left corner, in screen coordinates,
    // then lets the messages run. Passing WM_LBUTTONDBLCLK as the down message makes it a double
    // click.
    static void click(HWND control, int dx, int dy, UINT down = WM_LBUTTONDOWN) {
        RECT r;
        GetWindowRect(control, &r);
        const POINT p{static_cast<std::int16_t>(r.left + dx), static_cast<std::int16_t>(r.top + dy)};
        plat::test::mouse(p, down);
        plat::test::mouse(p, WM_LBUTTONUP);
        plat::test::pumpMessages();
    }
    // The module names paths in lower case and finds them case-blind; the test uses the real ones.
    bool exists(const char* name) const { return ::access(dir_.file(name).c_str(), F_OK) == 0; }

    // Declared before m_ and so destroyed after it: the directory is still there while the manager
    // goes.
    testsupport::TempDir dir_;
    std::string directory_;
    TestManager m_;
    IconBar* bar_ = nullptr;
    HWND owner_ = 0;
};

TEST_F(SetDialogs, ANameTypedSavesAsANewFile) {
    EXPECT_EQ(runSave([&](HWND dialog) {
                  EXPECT_EQ(text(dialog, 115), directory_);
                  // Puts a file name in first, so that its disappearance when a description is
                  // typed can be seen.
                  SetDlgItemText(dialog, 113, "left.smi");
                  SetFocus(GetDlgItem(dialog, 112));
                  plat::test::type("My Icons 2");
                  plat::test::pumpMessages();
                  EXPECT_EQ(text(dialog, 113), "");  // a new name makes a new file
                  plat::test::key(VK_RETURN);
              }),
              1);
    // The file name is made from the description: "My Icons 2" loses its spaces, goes to lower
    // case and gains the extension, giving myicons2.smi.
    EXPECT_TRUE(exists("myicons2.smi"));
    ASSERT_NE(m_.setList->current, nullptr);
    EXPECT_STREQ(m_.setList->current->description, "My Icons 2");
    // The owner is disabled while the dialog is up and has to be usable again afterwards.
    EXPECT_TRUE(IsWindowEnabled(owner_));
}

TEST_F(SetDialogs, APickFillsBothFieldsAndOverwritingAsks) {
    makeSet("first.smi", "First");
    for (int answer : {IDNO, IDYES}) {
        SCOPED_TRACE(answer);
        // Clears the box recorded in the pass before, so the count of one below holds for each
        // answer.
        plat::test::resetMessageBoxes();
        plat::test::scriptMessageBox(answer);
        bool stayed = false;
        const int result = runSave([&](HWND dialog) {
            // The offset falls on the top row, which is the only set listed.
            click(GetDlgItem(dialog, 114), 5, 4);
            EXPECT_EQ(text(dialog, 113), "first.smi");
            EXPECT_EQ(text(dialog, 112), "First");
            click(GetDlgItem(dialog, IDOK), 5, 5);
            plat::test::pumpMessages();
            // Read after the messages have run, since a Yes may have ended the dialog by then.
            // Only the No pass uses the value: refusing to overwrite must leave the dialog open.
            stayed = IsWindow(dialog) && IsWindowVisible(dialog);
            // After No the dialog is still running, and without Escape runSave would not return.
            if (answer == IDNO) plat::test::key(VK_ESCAPE);
        });
        EXPECT_EQ(result, answer == IDYES ? 1 : 0);
        ASSERT_EQ(plat::test::messageBoxes().size(), 1u);
        EXPECT_EQ(plat::test::messageBoxes()[0].text, directory_ + "/first.smi already exists. Do you want to overwrite it?");
        if (answer == IDNO) {
            EXPECT_TRUE(stayed);
        }
    }
}

TEST_F(SetDialogs, AnUnlistedFileIsAskedAboutAndADuplicateRefused) {
    makeSet("first.smi", "First");
    // Another application's set: never listed here.
    std::string other = "IC2";
    // The application number follows the IC2 mark, low byte first: 9, where this list is for 7.
    // The description fills 16 bytes, the 6 letters of "Theirs" and 10 zeros.
    other += '\x09';
    other += '\0';
    other += std::string("Theirs").append(10, '\0');
    ASSERT_TRUE(testsupport::writeFile(dir_.file("theirs.smi"), other));
    // Answers are used in the order queued: No to overwriting theirs.smi, then OK to the message
    // about the duplicate description.
    plat::test::scriptMessageBox(IDNO);
    plat::test::scriptMessageBox(IDOK);
    EXPECT_EQ(runSave([&](HWND dialog) {
                  // The description goes in before the file name, because typing a description
                  // empties the file name field.
                  SetDlgItemText(dialog, 112, "Mine");
                  SetDlgItemText(dialog, 113, "theirs.smi");
                  click(GetDlgItem(dialog, IDOK), 5, 5);
                  plat::test::pumpMessages();
                  SetDlgItemText(dialog, 112, "First");
                  // Given without an extension; the save would make it second.smi, which must not
                  // exist at the end.
                  SetDlgItemText(dialog, 113, "second");
                  click(GetDlgItem(dialog, IDOK), 5, 5);
                  plat::test::pumpMessages();
                  plat::test::key(VK_ESCAPE);
              }),
              0);
    ASSERT_EQ(plat::test::messageBoxes().size(), 2u);
    EXPECT_EQ(plat::test::messageBoxes()[0].text, directory_ + "/theirs.smi already exists. Do you want to overwrite it?");
    EXPECT_EQ(plat::test::messageBoxes()[1].text, "'First' is already used as a description. Please use a different description.");
    // Compared byte for byte: after No the other application's file is untouched.
    EXPECT_EQ(testsupport::readFile(dir_.file("theirs.smi")), other);
    EXPECT_FALSE(exists("second.smi"));
}

TEST_F(SetDialogs, ADoubleClickSavesOverThePickedSet) {
    makeSet("first.smi", "First");
    plat::test::scriptMessageBox(IDYES);
    // The double click both picks the set and confirms the dialog, with no press of OK, but the
    // overwrite question is still asked.
    EXPECT_EQ(runSave([&](HWND dialog) { click(GetDlgItem(dialog, 114), 5, 4, WM_LBUTTONDBLCLK); }), 1);
    EXPECT_EQ(plat::test::messageBoxes().size(), 1u);
}

TEST_F(SetDialogs, TheBarsPromptSavesItsIconsAsASet) {
    // A bar whose icons belong to no set is what makes saveBarSet ask.
    bar_->set = nullptr;
    plat::test::scriptMessageBox(IDYES);
    plat::test::onDialog("DLG_SAVESET", [&](HWND dialog) {
        // Only a description is given, so the file name comes from it: prompted.smi.
        SetDlgItemText(dialog, 112, "Prompted");
        plat::test::key(VK_RETURN);
    });
    saveBarSet(bar_);
    ASSERT_EQ(plat::test::messageBoxes().size(), 1u);
    EXPECT_EQ(plat::test::messageBoxes()[0].text,
              "You have not saved the current Quickglyphs Configuration. Do you want to save it?");
    EXPECT_TRUE(exists("prompted.smi"));
    // The save also ties the bar to the new set, so its icons no longer count as unsaved.
    ASSERT_NE(bar_->set, nullptr);
    EXPECT_STREQ(bar_->set->description, "Prompted");
    EXPECT_EQ(bar_->flags2 & kBar2NoSave, 0);
    // No keeps nothing.
    plat::test::resetMessageBoxes();
    // Takes the set away again to bring the bar back to the unsaved state for the second answer.
    bar_->set = nullptr;
    plat::test::scriptMessageBox(IDNO);
    saveBarSet(bar_);
    EXPECT_EQ(bar_->set, nullptr);
}

TEST_F(SetDialogs, DeletingSeveralSetsAndTheChosenOfTwoWithOneDescription) {
    makeSet("a.smi", "Alpha");
    makeSet("b.smi", "Beta");
    makeSet("c.smi", "Gamma");
    makeSet("d.smi", "Delta");
    // Two sets with one description: made by hand, as a file of the same description.
    {
        const std::string path = directory_ + "/e.smi";
        auto* set = moduleNew<IconSetFile>(path.c_str(), m_.setList);
        set->flags |= kSetChanged;
        set->setDescription("Twin");
        ASSERT_EQ(set->writeSetFile(bar_, 0), kSetSaved);
        const std::string path2 = directory_ + "/f.smi";
        auto* set2 = moduleNew<IconSetFile>(path2.c_str(), m_.setList);
        set2->flags |= kSetChanged;
        // Saved under a description of its own and renamed only in memory afterwards: the list
        // then shows "Twin" twice, while the file f.smi still says "Twin2".
        set2->setDescription("Twin2");
        ASSERT_EQ(set2->writeSetFile(bar_, 0), kSetSaved);
        set2->setDescription("Twin");  // now equal to e.smi's, listed after it
    }
    IconBar* other = plainBar(m_);
    appendIconEntry(m_.addIcon(13), other);
    // A second bar shows the set about to be deleted, to see what happens to a bar whose set goes
    // away.
    other->set = findListedSet(m_.setList, (directory_ + "/b.smi").c_str());
    ASSERT_NE(other->set, nullptr);
    // Finds the row of the nth entry with the description, counting from 0, or -1 if there are too
    // few. The counter moves only on a matching text: for "Twin" and 1, the first twin compares 0
    // with 1 and is passed over, the second compares 1 with 1 and its row is returned.
    auto item = [](HWND dialog, const char* description, int nth) {
        const int n = static_cast<int>(SendDlgItemMessage(dialog, 104, LB_GETCOUNT, 0, 0));
        for (int i = 0, seen = 0; i < n; ++i) {
            char t[32] = {};
            SendDlgItemMessage(dialog, 104, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(t));
            if (std::string(t) == description && seen++ == nth) return i;
        }
        return -1;
    };
    plat::test::onDialog("DLG_DELETESET", [&](HWND dialog) {
        EXPECT_EQ(SendDlgItemMessage(dialog, 104, LB_GETCOUNT, 0, 0), 6);
        for (const auto& [d, nth] : {std::pair<const char*, int>{"Beta", 0}, {"Delta", 0}, {"Twin", 1}}) {
            const int i = item(dialog, d, nth);
            // A failed ASSERT leaves only the script, before OK is clicked.
            ASSERT_GE(i, 0) << d;
            // Adds the row to the selection without dropping those chosen before, so all three
            // sets go in one press of OK.
            SendDlgItemMessage(dialog, 104, LB_SETSEL, 1, i);
        }
        click(GetDlgItem(dialog, 1), 5, 5);
    });
    EXPECT_EQ(dialogFromTemplate("DLG_DELETESET", reinterpret_cast<DLGPROC>(&DELETESETPROC), false, owner_,
                                 reinterpret_cast<LPARAM>(bar_)),
              1);
    EXPECT_TRUE(exists("a.smi"));
    EXPECT_FALSE(exists("b.smi"));
    EXPECT_TRUE(exists("c.smi"));
    EXPECT_FALSE(exists("d.smi"));
    EXPECT_TRUE(exists("e.smi"));  // the first of the twins stays
    // Deletion goes by the row chosen and not by its description, otherwise e.smi could have gone
    // in place of f.smi.
    EXPECT_FALSE(exists("f.smi"));
    // The bar that showed Beta moves on to the set after it in the list.
    ASSERT_NE(other->set, nullptr);
    EXPECT_STRNE(other->set->description, "Beta");
    EXPECT_TRUE(IsWindowEnabled(owner_));
}

}  // namespace
