// Mouse actions on bar windows, as a person gives them: presses, moves and releases at screen
// points through the input path, checked by the notifications (with who had the mouse when each
// went out), the entries' and icons' state afterwards and the mouse capture.
#include <functional>

#include "barfixture.h"
#include "platform/kernel/memory.h"

using namespace plat;
using namespace bartest;

namespace {

// Table-driven tests of what a press, its moves and its release do to a bar. Each script gets a
// fresh World, lets its setup change flags, sends its steps to the docked or the floating bar,
// then compares the filtered notification codes with the expected list. Checks common to the
// scripts follow: capture held when a press is notified, and no capture or mouse state left at the
// end. The script's own check comes last, on entries, icons or window position. The smaller tests
// cover the close box edges, a manager that refuses the press and a failed allocation.
const std::uint16_t kLeftPress = QGN_LEFTPRESS, kClicked = QGN_ICONCLICKED, kRightPress = QGN_RIGHTPRESS,
                    kRightClicked = QGN_RIGHTCLICKED, kOn = QGN_TOGGLEDON, kOff = QGN_TOGGLEDOFF, kEnd = QGN_ENDACTION,
                    kDeselected = QGN_ICONDESELECTED, kSelected = QGN_ICONSELECTED;

// The mouse codes alone: the bar calls may add layout and visibility notifications.
std::vector<std::uint16_t> mouseCodes() {
    // Keeps the order and the repeats of the codes, so a script's expected list fixes both how
    // often and in what sequence they were sent.
    std::vector<std::uint16_t> out;
    for (const Note& n : notes())
        switch (n.code) {
        case QGN_LEFTPRESS:
        case QGN_ICONCLICKED:
        case QGN_RIGHTPRESS:
        case QGN_RIGHTCLICKED:
        case QGN_TOGGLEDON:
        case QGN_TOGGLEDOFF:
        case QGN_ENDACTION:
        case QGN_ICONDESELECTED:
        case QGN_ICONSELECTED: out.push_back(n.code); break;
        default: break;
        }
    return out;
}

// One row of the table: setup runs before the first step, check after the last one. The codes must
// match exactly, so an empty list says that none of the mouse notifications may go out.
struct Script {
    const char* what;
    bool floating;
    std::function<void(World&, IconBar*)> setup;
    std::vector<Step> steps;
    std::vector<std::uint16_t> codes;
    std::function<void(World&, IconBar*)> check;
};

const WPARAM kCtrl = 0x0008 | 0x0001;  // MK_CONTROL | MK_LBUTTON

// GetWindowRect gives screen coordinates, so a change here is the distance the bar itself was
// moved. The scripts that drag a floating bar count from 300, 300.
void expectWindowAt(IconBar* bar, int left, int top) {
    RECT r;
    GetWindowRect(bar->window, &r);
    EXPECT_EQ(r.left, left);
    EXPECT_EQ(r.top, top);
}

// Walks the entry chain and takes the first letter of each description. "toggle" and "third" both
// give t, so "ftt" shows that the first entry is still in front but not how the other two stand.
std::string order(IconBar* bar) {
    std::string s;
    for (BarEntry* e = bar->firstEntry; e; e = e->next) s += e->icon->description[0];
    return s;
}

TEST(BarMouse, ScriptsGiveTheirNotificationsAndReleaseTheMouse) {
    // Serves both as a setup that changes nothing and as a check that asks nothing more.
    const auto none = [](World&, IconBar*) {};
    const std::vector<Script> scripts = {
        {"click", false, none, {{5, 5, WM_LBUTTONDOWN}, {6, 6, WM_LBUTTONUP}}, {kLeftPress, kEnd, kClicked},
         [](World& w, IconBar* b) {
             // The release must undo the pressed look as well as send the click.
             EXPECT_EQ(nth(b, 0)->flags & kEntryPressed, 0);
             EXPECT_EQ(w.manager.catalogue->current, nullptr);
         }},
        {"release outside the pressed entry", false, none, {{5, 5, WM_LBUTTONDOWN}, {53, 5, WM_LBUTTONUP}},
         {kLeftPress, kEnd}, none},
        {"release outside the bar", false, none, {{5, 5, WM_LBUTTONDOWN}, {5, 60, WM_LBUTTONUP}}, {kLeftPress, kEnd},
         none},
        {"leave and return", false, none,
         {{5, 5, WM_LBUTTONDOWN}, {53, 5, WM_MOUSEMOVE}, {5, 7, WM_MOUSEMOVE}, {5, 7, WM_LBUTTONUP}},
         {kLeftPress, kEnd, kClicked}, none},
        {"toggle pressed and released on it", false, none, {{30, 5, WM_LBUTTONDOWN}, {30, 5, WM_LBUTTONUP}},
         {kEnd, kOn}, [](World& w, IconBar*) { EXPECT_TRUE(w.toggle.attributes & kAttrToggledOn); }},
        {"toggle off", false, [](World& w, IconBar*) { w.toggle.attributes |= kAttrToggledOn; },
         {{30, 5, WM_LBUTTONDOWN}, {30, 5, WM_LBUTTONUP}}, {kEnd, kOff},
         [](World& w, IconBar*) { EXPECT_FALSE(w.toggle.attributes & kAttrToggledOn); }},
        {"toggle moved out and released there", false, none,
         {{30, 5, WM_LBUTTONDOWN}, {60, 5, WM_MOUSEMOVE}, {60, 5, WM_LBUTTONUP}}, {kEnd},
         [](World& w, IconBar*) { EXPECT_FALSE(w.toggle.attributes & kAttrToggledOn); }},
        {"toggle released outside with no move between", false, none,
         {{30, 5, WM_LBUTTONDOWN}, {60, 5, WM_LBUTTONUP}}, {kEnd},
         [](World& w, IconBar*) { EXPECT_FALSE(w.toggle.attributes & kAttrToggledOn); }},
        {"toggle out, back in, released in", false, none,
         {{30, 5, WM_LBUTTONDOWN}, {60, 5, WM_MOUSEMOVE}, {31, 6, WM_MOUSEMOVE}, {31, 6, WM_LBUTTONUP}}, {kEnd, kOn},
         [](World& w, IconBar*) { EXPECT_TRUE(w.toggle.attributes & kAttrToggledOn); }},
        {"right press across two entries", false, none,
         {{5, 5, WM_RBUTTONDOWN},
          {10, 5, WM_MOUSEMOVE},
          {30, 5, WM_MOUSEMOVE},
          {32, 5, WM_MOUSEMOVE},
          {55, 5, WM_MOUSEMOVE},
          {55, 5, WM_RBUTTONUP}},
         {kRightPress, kRightPress, kRightPress, kEnd, kRightClicked},
         [](World&, IconBar* b) {
             // Asserted before the indexing below, which would otherwise run past the end of a
             // shorter list.
             ASSERT_EQ(notes().size(), 5u);
             // The icons are 24 wide, so x = 5 and 10 lie on the first entry, 30 and 32 on the
             // toggle and 55 on the third. A move inside the same entry sends nothing new: four
             // moves add only two right presses to the first one.
             EXPECT_EQ(notes()[0].description, "first");
             EXPECT_EQ(notes()[1].description, "toggle");
             EXPECT_EQ(notes()[2].description, "third");
             // The frame must be gone from every entry the pointer crossed, not just from the
             // last.
             for (BarEntry* e = b->firstEntry; e; e = e->next) EXPECT_EQ(e->flags & kEntryRightFrame, 0);
         }},
        {"the left button is ignored during a right action", false, none,
         {{5, 5, WM_RBUTTONDOWN}, {30, 5, WM_LBUTTONDOWN}, {30, 5, WM_LBUTTONUP}, {5, 5, WM_RBUTTONUP}},
         {kRightPress, kEnd, kRightClicked}, none},
        {"right press with the description flag", false,
         [](World&, IconBar* b) { b->flags |= kBarRightDescription; },
         {{5, 5, WM_RBUTTONDOWN}, {5, 5, WM_RBUTTONUP}}, {kRightPress},
         [](World&, IconBar* b) {
             // With this flag the press is notified without the mouse being captured, and neither
             // an end nor a click follows. The capture check in the loop below leaves this case
             // out for that reason.
             EXPECT_EQ(notes()[0].capture, 0);
             EXPECT_EQ(notes()[0].description, "first");
             EXPECT_EQ(b->firstEntry->flags & kEntryRightFrame, 0);
         }},
        {"selection mode", false, [](World&, IconBar* b) { b->flags2 |= kBar2SelectionMode; },
         {{5, 5, WM_LBUTTONDOWN}, {5, 5, WM_LBUTTONUP}, {5, 5, WM_LBUTTONDOWN}, {5, 5, WM_LBUTTONUP},
          {53, 5, WM_LBUTTONDOWN}, {53, 5, WM_LBUTTONUP}},
         {kSelected, kDeselected, kSelected},
         [](World&, IconBar* b) {
             // The first press selects entry 0, the second on the same place deselects it, and the
             // press at x = 53 selects entry 2. The releases between them add no code.
             EXPECT_EQ(b->selected, nth(b, 2));
             EXPECT_EQ(nth(b, 0)->flags & kEntryPressed, 0);
             EXPECT_EQ(nth(b, 2)->flags & kEntryPressed, kEntryPressed);
         }},
        {"a docked bar's empty part", false, none, {{150, 5, WM_LBUTTONDOWN}, {150, 5, WM_LBUTTONUP}}, {}, none},
        {"Ctrl-drop on itself", false, none,
         {{5, 5, WM_LBUTTONDOWN, kCtrl}, {9, 6, WM_MOUSEMOVE, kCtrl}, {9, 6, WM_LBUTTONUP, 0x0008}}, {kEnd},
         [](World&, IconBar* b) { EXPECT_EQ(order(b), "ftt"); }},
        {"Ctrl-drop outside the bar goes to the end", false, none,
         {{5, 5, WM_LBUTTONDOWN, kCtrl}, {5, 80, WM_MOUSEMOVE, kCtrl}, {5, 80, WM_LBUTTONUP, 0x0008}}, {kEnd},
         [](World&, IconBar* b) {
             // From first, toggle, third the order becomes toggle, third, first.
             EXPECT_EQ(nth(b, 2)->icon->description, std::string("first"));
             EXPECT_EQ(nth(b, 0)->icon->description, std::string("toggle"));
         }},
        {"Ctrl-drop on another entry goes in front of it", false, none,
         {{5, 5, WM_LBUTTONDOWN, kCtrl}, {50, 6, WM_MOUSEMOVE, kCtrl}, {50, 6, WM_LBUTTONUP, 0x0008}}, {kEnd},
         [](World&, IconBar* b) {
             // x = 50 lies on the third entry (48 to 71), so the first one is taken out and put
             // back just before it: toggle, first, third.
             EXPECT_EQ(nth(b, 0)->icon->description, std::string("toggle"));
             EXPECT_EQ(nth(b, 1)->icon->description, std::string("first"));
             EXPECT_EQ(nth(b, 2)->icon->description, std::string("third"));
         }},
        {"Ctrl without the move bit does nothing", false, [](World&, IconBar* b) { b->flags2 &= ~kBar2MoveEntries; },
         {{5, 5, WM_LBUTTONDOWN, kCtrl}, {50, 6, WM_MOUSEMOVE, kCtrl}, {50, 6, WM_LBUTTONUP, 0x0008}}, {},
         [](World&, IconBar* b) { EXPECT_EQ(nth(b, 0)->icon->description, std::string("first")); }},
        // Floating bars: entries from y = 10, the strip above them.
        {"floating: the close box hides the bar", true, none, {{5, 5, WM_LBUTTONDOWN}, {5, 5, WM_LBUTTONUP}},
         {kLeftPress, kEnd}, [](World&, IconBar* b) { EXPECT_FALSE(IsWindowVisible(b->window)); }},
        {"floating: an empty part pressed and released", true, none,
         {{100, 30, WM_LBUTTONDOWN}, {100, 30, WM_LBUTTONUP}}, {kLeftPress, kEnd},
         [](World&, IconBar* b) { EXPECT_TRUE(IsWindowVisible(b->window)); }},
        {"floating: 4 pixels do not move the bar", true, none,
         {{100, 30, WM_LBUTTONDOWN}, {104, 34, WM_MOUSEMOVE}, {104, 34, WM_LBUTTONUP}}, {kLeftPress, kEnd},
         [](World&, IconBar* b) {
             // Both axes move by 4 here, and that is still below the distance that starts a move.
             expectWindowAt(b, 300, 300);
         }},
        {"floating: 5 pixels do", true, none,
         {{100, 30, WM_LBUTTONDOWN}, {105, 30, WM_MOUSEMOVE}, {105, 30, WM_LBUTTONUP}}, {kLeftPress, kEnd},
         [](World&, IconBar* b) {
             // Five pixels on one axis are enough, and the bar moves by the full 5, not by what
             // exceeds the threshold.
             expectWindowAt(b, 305, 300);
         }},
        {"floating: a pressed icon dragged off starts a bar move", true, none,
         {{5, 15, WM_LBUTTONDOWN}, {5, 25, WM_MOUSEMOVE}, {-20, 40, WM_MOUSEMOVE}, {-20, 40, WM_LBUTTONUP}},
         {kLeftPress, kEnd},
         [](World&, IconBar* b) {
             // The bar moves by the whole way from the press to the release: x from 5 to -20 is
             // -25, y from 15 to 40 is +25, so 300, 300 becomes 275, 325. Counting from the first
             // move at y = 25 would give only 315.
             expectWindowAt(b, 275, 325);
             EXPECT_EQ(b->firstEntry->flags & kEntryPressed, 0);
         }},
        {"floating: a toggle dragged off is shown as before", true, none,
         {{30, 15, WM_LBUTTONDOWN}, {30, 35, WM_MOUSEMOVE}, {30, 35, WM_LBUTTONUP}}, {kEnd},
         [](World& w, IconBar*) { EXPECT_FALSE(w.toggle.attributes & kAttrToggledOn); }},
        {"floating: entries that cannot be pressed only move the bar", true,
         [](World&, IconBar* b) { b->flags2 &= ~kBar2PressEntries; },
         {{5, 15, WM_LBUTTONDOWN}, {5, 15, WM_LBUTTONUP}, {5, 15, WM_LBUTTONDOWN}, {15, 15, WM_MOUSEMOVE},
          {15, 15, WM_LBUTTONUP}},
         {kEnd, kEnd},
         [](World&, IconBar* b) {
             // The first click leaves the bar in place, the second press is dragged from x = 5 to
             // 15 and adds 10. Each of the two actions ends with its own notification, and no left
             // press is sent for either.
             expectWindowAt(b, 310, 300);
             EXPECT_EQ(b->firstEntry->flags & kEntryPressed, 0);
         }},
        {"floating: neither moved nor pressed, the close box does nothing", true,
         [](World&, IconBar* b) { b->flags2 &= ~(kBar2PressEntries | kBar2Draggable); },
         {{5, 5, WM_LBUTTONDOWN}, {5, 5, WM_LBUTTONUP}}, {},
         [](World&, IconBar* b) { EXPECT_TRUE(IsWindowVisible(b->window)); }},
    };
    for (const Script& s : scripts) {
        SCOPED_TRACE(s.what);
        // A new World for each script, since the scripts change flags, toggle states, entry order
        // and window positions that the next one must not inherit.
        World w;
        IconBar* bar = s.floating ? w.floating : w.docked;
        // Must come before the steps, because the flags it changes decide how the press is taken.
        s.setup(w, bar);
        w.run(bar, s.steps);
        // An expectation and not an assertion, so the capture and state checks still run when the
        // codes differ.
        EXPECT_EQ(mouseCodes(), s.codes);
        // Every action captures the mouse from its press to its release.
        for (const Note& n : notes()) {
            // The capture was recorded when the note went out. Asking GetCapture now would only
            // show the state after the release.
            if (n.code == QGN_LEFTPRESS || (n.code == QGN_RIGHTPRESS && !(bar->flags & kBarRightDescription))) {
                EXPECT_EQ(n.capture, bar->window);
            }
        }
        // Both must be cleared even when the release fell outside the bar or the action was
        // refused, or the next press would meet a stale action.
        EXPECT_EQ(GetCapture(), 0);
        EXPECT_EQ(bar->mouse, nullptr);
        s.check(w, bar);
        EXPECT_TRUE(plat::test::gdiFaults().empty());
    }
}

// Calls the hit test directly, with no messages. The rows probe both sides of the edges: with the
// strip on top the box answers for x 1 to 14 and y 1 to 9, with the strip at the left for x 1 to 9
// and y 1 to 9.
TEST(BarMouse, CloseBoxReactsInsideItsEdgesOnly) {
    World w;
    IconBar* bar = w.floating;
    struct Row {
        bool onTop;
        int x, y;
        int hit;
    } rows[] = {
        {true, 1, 1, 1},  {true, 14, 9, 1}, {true, 0, 5, 0},  {true, 15, 5, 0}, {true, 5, 0, 0},
        {true, 5, 10, 0}, {false, 9, 9, 1}, {false, 10, 5, 0}, {false, 1, 9, 1}, {false, 5, 10, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.onTop << " " << r.x << "," << r.y);
        // Set or cleared on every row, so a row doesn't depend on the one before. The cast is
        // there because the bit operators widen the 16-bit flags to int.
        bar->flags = static_cast<std::uint16_t>(r.onTop ? bar->flags | kBarStripOnTop : bar->flags & ~kBarStripOnTop);
        EXPECT_EQ(closeBoxHit(r.x, r.y, bar), r.hit);
    }
    // 5, 5 is inside the box for either strip position, so the 0 comes from the missing flag and
    // not from the point.
    bar->flags2 &= ~kBar2CloseBox;
    EXPECT_EQ(closeBoxHit(5, 5, bar), 0);
    EXPECT_EQ(closeBoxHit(5, 5, w.docked), 0);
}

// The customisation dialog's manager gives the press its own meaning: the bar calls it.
TEST(BarMouse, TheManagersRulesDecideThePress) {
    // Counts the questions and answers 0, which makes the bar drop the press.
    struct Refusing : TestManager {
        int asked = 0;
        int clickAction(int, BarEntry*, IconBar*, int, int) override {
            ++asked;
            return 0;
        }
    };
    World w;
    Refusing m;
    w.docked->manager = &m;
    w.run(w.docked, {{5, 5, WM_LBUTTONDOWN}, {5, 5, WM_LBUTTONUP}});
    // Asked once for the press; the release that follows asks nothing, because no action was
    // begun.
    EXPECT_EQ(m.asked, 1);
    EXPECT_TRUE(notes().empty());
    EXPECT_EQ(GetCapture(), 0);
    // m is declared after w and so is destroyed first. Without this line the World would be torn
    // down with a bar that points to a dead manager.
    w.docked->manager = &w.manager;
}

TEST(BarMouse, OutOfMemoryAtThePressDoesNothing) {
    World w;
    // The failure covers just the one SendMessage, which returns only after the window has handled
    // the press. It is lifted before the checks so that they can allocate.
    plat::failAllocation(1, true);
    SendMessage(w.docked->window, WM_LBUTTONDOWN, 0, static_cast<LPARAM>(MAKELONG(5, 5)));
    plat::failAllocation(0);
    EXPECT_EQ(w.docked->mouse, nullptr);
    EXPECT_EQ(GetCapture(), 0);
    EXPECT_TRUE(notes().empty());
    // The release arrives with no action begun and must be ignored as well.
    SendMessage(w.docked->window, WM_LBUTTONUP, 0, static_cast<LPARAM>(MAKELONG(5, 5)));
    EXPECT_TRUE(notes().empty());
}

}  // namespace
