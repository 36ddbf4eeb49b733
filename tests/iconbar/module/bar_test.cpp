// Icon bars on real windows: a new bar's defaults, numbers, floating rectangles from the client,
// window replacement (the new window first), showing and hiding, list bars, entry insertion, the
// unsaved-bar prompt, and the manager saving its bars' sets as it goes.
#include "platform/kernel/ansi.h"
#include "platform/user/messagebox.h"
#include "tests/iconbar/module/bar_fixture.h"
#include "tests/support/process.h"

using namespace bartest;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

// Each test builds bars through the manager in the fixture, changes them with the bar functions,
// and then checks three things against each other: the bar record, the style and visibility of its
// real window, and the notices the manager recorded. The manager also plays the client: its fields
// hold the answers to the bar code's questions, so a test sets a field first and creates the bar
// afterwards. The last test uses a real manager and a set file on disk instead.
plat::LRESULT clientProc(plat::HWND w, plat::UINT m, plat::WPARAM wp, plat::LPARAM lp) {
    return plat::DefWindowProc(w, m, wp, lp);
}

// The manager is a member, so it is built before SetUp and destroyed after TearDown. Bars a test
// leaves behind are removed by the manager's destructor.
class Bars : public ::testing::Test {
protected:
    // The order matters: resetting the window system drops the window classes, so the module must
    // register its own again afterwards, before a bar is created. The manager starts with a
    // made-up client handle, which is replaced here by a real window because docked bars are
    // created as its children.
    void SetUp() override {
        plat::test::resetUser();
        plat::test::resetMessageBoxes();
        loadModule();
        plat::WNDCLASS wc;
        wc.lpfnWndProc = clientProc;
        wc.lpszClassName = "BarTestClient";
        ASSERT_NE(plat::RegisterClass(&wc), 0u);
        client = plat::CreateWindow("BarTestClient", "client", plat::WS_OVERLAPPEDWINDOW | plat::WS_VISIBLE, 0, 0, 600,
                                    400, 0, 0, 0, nullptr);
        ASSERT_NE(client, 0);
        m.clientWindow = client;
    }
    void TearDown() override { plat::test::resetUser(); }
    // The position is handed over indirectly: createBar asks the manager with
    // QGN_GETNEWBARPOSITION, and notify returns newPosition. createBar gives back a bar number,
    // with 0 for failure, which becomes a null pointer here.
    IconBar* newBar(std::intptr_t position) {
        m.newPosition = position;
        const std::uint16_t n = createBar(client, &m);
        return n ? findBarByNumber(&m, n) : nullptr;
    }
    std::uint32_t style(const IconBar* bar) const {
        return static_cast<std::uint32_t>(plat::GetWindowLong(bar->window, plat::GWL_STYLE));
    }

    plat::HWND client = 0;
    TestManager m;
};

// Only the low byte of the client's answer counts. 0x0100 has low byte 0 and gives a bar at the
// top; 0x0305 has low byte 5 and gives a floating one; 9 is above the known positions and falls
// back to the left.
TEST_F(Bars, NewBarsTakeTheirDefaultsAndTheClientsPosition) {
    struct Case {
        std::intptr_t answer;
        std::uint16_t flags;
        std::uint32_t style;
    } cases[] = {
        {0, kBarStripOnTop | kBarDocked | kBarTop, plat::WS_CHILD | plat::WS_CLIPSIBLINGS | plat::WS_BORDER},
        {0x0100, kBarStripOnTop | kBarDocked | kBarTop, plat::WS_CHILD | plat::WS_CLIPSIBLINGS | plat::WS_BORDER},
        {1, kBarStripOnTop | kBarDocked | kBarLeft, plat::WS_CHILD | plat::WS_CLIPSIBLINGS | plat::WS_BORDER},
        {3, kBarStripOnTop | kBarDocked | kBarRight, plat::WS_CHILD | plat::WS_CLIPSIBLINGS | plat::WS_BORDER},
        {4, kBarStripOnTop | kBarDocked | kBarBottom, plat::WS_CHILD | plat::WS_CLIPSIBLINGS | plat::WS_BORDER},
        {9, kBarStripOnTop | kBarDocked | kBarLeft, plat::WS_CHILD | plat::WS_CLIPSIBLINGS | plat::WS_BORDER},
        {5, kBarStripOnTop | kBarTop, plat::WS_POPUP | plat::WS_BORDER | plat::WS_THICKFRAME},
        {0x0305, kBarStripOnTop | kBarTop, plat::WS_POPUP | plat::WS_BORDER | plat::WS_THICKFRAME},
    };
    std::uint16_t n = 0;
    for (const Case& c : cases) {
        IconBar* bar = newBar(c.answer);
        ASSERT_NE(bar, nullptr) << c.answer;
        // The bars of earlier rounds stay alive, so the numbers run from 1 to 8 without a gap.
        EXPECT_EQ(bar->number, ++n);
        // A floating bar's strip goes to the left when its layout is wide (see the layout tests).
        const std::uint16_t stripFree = (c.flags & kBarDocked) ? 0xFFFF : static_cast<std::uint16_t>(~kBarStripOnTop);
        EXPECT_EQ(bar->flags & stripFree, c.flags & stripFree) << c.answer;
        EXPECT_EQ(bar->flags2, 0x165F) << c.answer;
        EXPECT_EQ(bar->background, 0x808080u);
        EXPECT_EQ(bar->stripColour, plat::GetSysColor(plat::COLOR_ACTIVECAPTION));
        EXPECT_EQ(bar->maxLines, 1);
        EXPECT_EQ(bar->lineGap, 0);
        EXPECT_EQ(bar->parentWindow, client);
        EXPECT_NE(bar->clientMemory, 0);
        // The scroll bar bit is masked out, so the comparison holds whether or not the window has
        // it.
        EXPECT_EQ(style(bar) & ~plat::WS_VSCROLL, c.style) << c.answer;
        EXPECT_EQ(barOfWindow(bar->window), bar);
        EXPECT_FALSE(plat::IsWindowVisible(bar->window));
        // The code read back is in the normal form: answer 0 comes back as 2 (top), anything above
        // 5 as 1 (left), and 1 to 5 unchanged.
        EXPECT_EQ(barPositionCode(bar), (c.answer & 0xFF) == 0 ? 2 : (c.answer & 0xFF) > 5 ? 1 : c.answer & 0xFF);
    }
}

TEST_F(Bars, NumbersAreTheSmallestFreeAndBarsGoAtTheEnd) {
    IconBar* a = newBar(2);
    IconBar* b = newBar(2);
    IconBar* c = newBar(2);
    ASSERT_TRUE(a && b && c);
    // The handle is copied first, because the record is gone after destroyBar. The block must be
    // gone from the client's memory too.
    const std::uint16_t memory = b->clientMemory;
    destroyBar(b);
    EXPECT_EQ(ClientMemory::blocks().count(memory), 0u);
    IconBar* d = newBar(2);
    // Number 2 is reused, but the list is not kept in number order: it now runs 1, 3, 2. The next
    // bar finds 1 to 3 taken and gets 4.
    EXPECT_EQ(d->number, 2);
    EXPECT_EQ(a->nextBar, c);
    EXPECT_EQ(c->nextBar, d);
    EXPECT_EQ(newBar(2)->number, 4);
}

// The edges are inclusive: a right edge of 0 or a left edge equal to the screen width is kept,
// while -1 or one past the width is dropped. A dropped rectangle is stored as all zeros.
TEST_F(Bars, FloatingRectanglesOutsideTheScreenAreNone) {
    const int sw = plat::GetSystemMetrics(plat::SM_CXSCREEN), sh = plat::GetSystemMetrics(plat::SM_CYSCREEN);
    const auto s16 = [](int v) { return static_cast<std::int16_t>(v); };
    struct Case {
        QgRect given;
        std::intptr_t answer;
        bool kept;
    } cases[] = {
        {{10, 20, 110, 80}, 1, true},
        {{10, 20, 110, 80}, 0, false},
        {{-50, 20, -1, 80}, 1, false},
        {{-50, 20, 0, 80}, 1, true},
        {{10, -50, 110, -1}, 1, false},
        {{s16(sw), 20, s16(sw + 50), 80}, 1, true},
        {{s16(sw + 1), 20, s16(sw + 50), 80}, 1, false},
        {{10, s16(sh + 1), 110, s16(sh + 60)}, 1, false},
    };
    for (const Case& c : cases) {
        m.floatRect = c.given;
        // The manager fills in the rectangle even when it answers 0, so the second case shows that
        // the answer decides, not the contents of the buffer.
        m.floatRectAnswer = c.answer;
        IconBar* bar = newBar(2);
        const QgRect want = c.kept ? c.given : QgRect{};
        EXPECT_EQ(bar->floatRect.left, want.left) << c.given.left << "," << c.given.top << " " << c.answer;
        EXPECT_EQ(bar->floatRect.top, want.top);
        EXPECT_EQ(bar->floatRect.right, want.right);
        EXPECT_EQ(bar->floatRect.bottom, want.bottom);
    }
}

TEST_F(Bars, TheNewWindowIsCreatedBeforeTheOldOneGoes) {
    IconBar* bar = newBar(5);
    const plat::HWND floating = bar->window;
    // Creation fails: the bar keeps its window and its state.
    plat::test::failCreateWindow(1);
    // The return value is the only sign of failure: the position flags must not have moved to the
    // left either, or record and window would disagree.
    EXPECT_EQ(dockBar(bar, kPosLeft), 0);
    EXPECT_EQ(bar->window, floating);
    EXPECT_TRUE(plat::IsWindow(floating));
    EXPECT_EQ(barPositionCode(bar), kPosFloating);
    // It succeeds: another window, the old one destroyed after.
    EXPECT_EQ(dockBar(bar, kPosRight), 1);
    EXPECT_NE(bar->window, floating);
    EXPECT_FALSE(plat::IsWindow(floating));
    EXPECT_EQ(barOfWindow(bar->window), bar);
    EXPECT_EQ(plat::GetParent(bar->window), client);
    EXPECT_EQ(barPositionCode(bar), kPosRight);
    // Docking a docked bar keeps its window; floating a floating one too.
    const plat::HWND docked = bar->window;
    // Only a change between child and popup needs another window. From right to bottom, the same
    // child window serves and just the position code changes.
    EXPECT_EQ(dockBar(bar, kPosBottom), 1);
    EXPECT_EQ(bar->window, docked);
    EXPECT_EQ(barPositionCode(bar), kPosBottom);
    EXPECT_EQ(floatBar(bar), 1);
    const plat::HWND floated = bar->window;
    EXPECT_EQ(floatBar(bar), 1);
    EXPECT_EQ(bar->window, floated);
}

TEST_F(Bars, AFloatingBarHasTheSizingFrameOnlyWithItsOwnRectangle) {
    IconBar* bar = newBar(2);
    bar->flags2 |= kBar2OwnRect;
    // The close box flag is cleared by hand so that the check after floatBar can tell a flag set
    // again from one that was there from creation.
    bar->flags2 = static_cast<std::uint16_t>(bar->flags2 & ~kBar2CloseBox);
    ASSERT_EQ(floatBar(bar), 1);
    EXPECT_TRUE(style(bar) & plat::WS_THICKFRAME);
    EXPECT_TRUE(bar->flags2 & kBar2CloseBox);  // set again whenever the bar floats
    // On a floating bar the change reaches the window's style at once, without docking and
    // floating it again.
    setOwnRect(bar, false);
    EXPECT_FALSE(style(bar) & plat::WS_THICKFRAME);
    // Docking and floating creates a fresh window, so this shows that the choice is kept in the
    // bar and applied to the new style.
    ASSERT_EQ(dockBar(bar, kPosTop), 1);
    ASSERT_EQ(floatBar(bar), 1);
    EXPECT_FALSE(style(bar) & plat::WS_THICKFRAME);
    setOwnRect(bar, true);
    EXPECT_TRUE(style(bar) & plat::WS_THICKFRAME);
}

TEST_F(Bars, ShowingAndHidingNotify) {
    IconBar* bar = newBar(2);
    // Creating the bar already sent notices, the position question among them; they are dropped so
    // that the counts below start from zero.
    m.notices.clear();
    showBar(bar);
    EXPECT_TRUE(plat::IsWindowVisible(bar->window));
    EXPECT_EQ(m.count(QGN_LAYOUTCHANGED), 1);
    EXPECT_EQ(m.count(QGN_BARVISIBILITY), 1);
    EXPECT_EQ(m.notices.back().code, QGN_BARVISIBILITY);
    showBar(bar);
    // The total is still two, so showing a visible bar sends nothing. Hiding differs: both calls
    // below notify, although the second finds the bar hidden, which makes three with the one from
    // showing.
    EXPECT_EQ(m.notices.size(), 2u);
    hideBar(bar);
    hideBar(bar);
    EXPECT_FALSE(plat::IsWindowVisible(bar->window));
    EXPECT_EQ(m.count(QGN_BARVISIBILITY), 3);
    // While this flag is set, hiding is silent, so the count stays at three.
    bar->flags |= kBarRepositioning;
    hideBar(bar);
    EXPECT_EQ(m.count(QGN_BARVISIBILITY), 3);
}

TEST_F(Bars, ListBarsAndEntryInsertion) {
    for (std::uint16_t id : {1, 2, 3, 4}) m.addIcon(id, 24, 20);
    m.addIcon(0, 24, 20);
    IconBar* bar = newBar(2);
    ResourceIcon* icon[5];
    for (std::uint16_t id = 0; id < 5; ++id) icon[id] = m.catalogue->findResourceIcon(0, id);
    // Positions count from 0, and one past the end appends. The list grows as 2; then 1 2; then 1
    // 2 3; then 1 2 3 4, where position 9 lands at the end; and last 1 0 2 3 4.
    appendIconEntry(icon[2], bar);
    insertIconAt(icon[1], 0, bar);
    insertIconAt(icon[3], 2, bar);
    insertIconAt(icon[4], 9, bar);
    insertIconAt(icon[0], 1, bar);
    EXPECT_EQ(entryIds(bar), (std::vector<std::uint16_t>{1, 0, 2, 3, 4}));
    EXPECT_EQ(entryAt(4, bar), lastEntry(bar));
    EXPECT_EQ(previousEntry(entryAt(2, bar), bar), entryAt(1, bar));

    makeListBar(bar);
    EXPECT_EQ(barPositionCode(bar), kPosLeft);
    EXPECT_EQ(bar->background, 0xFFFFFFu);
    EXPECT_EQ(bar->flags & (kBarListBar | kBarScrollable), kBarListBar | kBarScrollable);
    // Turning the bar into a list clears the bits of 0x064F, which leaves 0x1010 of the defaults,
    // and then adds the two list flags. Entries already on the bar are converted as well.
    EXPECT_EQ(bar->flags2, (0x165F & ~0x064F) | kBar2NoSave | kBar2SelectionMode);
    for (BarEntry* e = bar->firstEntry; e; e = e->next) EXPECT_EQ(e->flags, kEntryList | kEntryToggleUnchecked);
    // A scrollable bar stacks entries as they come: an inserted one pushes the later ones down.
    showBar(bar);
    // Each entry must start where the one above ends. With icons 20 high and the spacer 8, the
    // tops are 0, 20, 28, 48 and 68.
    int y = 0;
    for (BarEntry* e = bar->firstEntry; e; e = e->next) {
        QgRect r;
        entryRect(e, &r);
        EXPECT_EQ(e->x, 0);
        EXPECT_EQ(e->y, y);
        y = r.bottom;
    }
    // The new entry takes the spacer's place at 20 and pushes it to 40; the last entry moves from
    // 68 to 88. The scroll range must follow, as its upper end is the distance from the first top
    // to the last.
    BarEntry* added = insertIconAt(icon[2], 1, bar);
    EXPECT_EQ(added->y, 20);
    EXPECT_EQ(added->flags, kEntryList | kEntryToggleUnchecked);
    EXPECT_EQ(entryAt(2, bar)->y, 40);
    int lo = -1, hi = -1;
    plat::GetScrollRange(bar->window, plat::SB_VERT, &lo, &hi);
    EXPECT_EQ(hi, lastEntry(bar)->y - bar->firstEntry->y);
    // Removing one moves the later ones up (the spacer is 8 high: the catalogue's gap).
    destroyEntry(added);
    EXPECT_EQ(entryAt(1, bar)->y, 20);
    EXPECT_EQ(entryAt(2, bar)->y, 28);
    plat::GetScrollRange(bar->window, plat::SB_VERT, &lo, &hi);
    EXPECT_EQ(hi, 68);
}

TEST_F(Bars, AnUnsavedBarAsksBeforeItGoesUnlessItMustNotSave) {
    m.addIcon(7);
    IconBar* bar = newBar(2);
    appendIconEntry(m.catalogue->findResourceIcon(0, 7), bar);
    // The answer is scripted before the call because destroyBar asks while it runs. After No, the
    // bar still goes and leaves the list empty.
    plat::test::scriptMessageBox(plat::IDNO);
    destroyBar(bar);
    ASSERT_EQ(plat::test::messageBoxes().size(), 1u);
    const auto& box = plat::test::messageBoxes()[0];
    EXPECT_EQ(box.text, "You have not saved the current Quickglyphs Configuration. Do you want to save it?");
    EXPECT_EQ(box.caption, "WARNING");
    EXPECT_EQ(box.style, plat::MB_YESNO);
    EXPECT_EQ(box.owner, client);
    EXPECT_EQ(m.firstBar, nullptr);

    IconBar* quiet = newBar(2);
    appendIconEntry(m.catalogue->findResourceIcon(0, 7), quiet);
    // No answer is scripted for these two bars. The first has an entry but carries the no-save
    // flag, the second has no entries, and the count of boxes stays at one.
    quiet->flags2 |= kBar2NoSave;
    destroyBar(quiet);
    IconBar* empty = newBar(2);
    destroyBar(empty);
    EXPECT_EQ(plat::test::messageBoxes().size(), 1u);
}

TEST_F(Bars, DestroyingTheManagerRewritesChangedSets) {
    testsupport::TempDir dir;
    const std::string sets = plat::ansiLower(dir.path());
    // The lengths are given explicitly because the parts contain zero bytes, which would otherwise
    // end the strings early. The name is padded to 16 bytes, so the file has 5 + 16 + 3 = 24.
    const std::string set = std::string("IC2\3\0", 5) + std::string("Mine").append(12, '\0') + std::string("\0\7\0", 3);
    ASSERT_TRUE(writeFile(dir.file("mine.smi"), set));
    auto* manager = moduleNew<IconManager>(plat::HWND{0}, client);
    ASSERT_TRUE(manager && manager->ok());
    auto* icon = moduleNew<SizedIcon>(manager->catalogue, 7, 24, 24);
    manager->catalogue->appendIcon(icon);
    ASSERT_TRUE(createSetList(manager, sets.c_str(), 3));
    IconBar* bar = findBarByNumber(manager, createBar(client, manager));
    ASSERT_EQ(selectSetByFile(manager->setList, "mine.smi"), 1);
    ASSERT_EQ(applySetToBar(manager->setList->current, bar), 1);
    appendIconEntry(icon, bar);
    // Nothing here asks for a save: the set is only marked as changed, and deleting the manager
    // has to write it. The file is therefore read after the deletion.
    markSetChanged(bar);
    moduleDelete(manager);
    // The bar held the entry from the set and got a second one for the same icon, so the same
    // three bytes appear twice and the file grows from 24 to 27 bytes.
    EXPECT_EQ(readFile(dir.file("mine.smi")), set + std::string("\0\7\0", 3));
}

}  // namespace
