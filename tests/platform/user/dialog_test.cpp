// The dialog manager and the standard controls through the paths a person and a program use:
// templates built here in the .res layout (and damaged ones), the modal loop, dialog keys, and
// each control's messages and notifications.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/gdi/testapi.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/handles.h"
#include "platform/user/dialog.h"
#include "platform/user/testapi.h"

namespace {

using namespace plat;

// A DIALOG template in the .res layout.
class TemplateBuilder {
public:
    // Writes the header at once and leaves the item count at 0 for item() to raise. With points at
    // 0 both the DS_SETFONT bit and the font fields are left out; the two must go together,
    // because a reader uses the bit to decide whether font fields follow the title.
    TemplateBuilder(std::uint32_t style, int x, int y, int cx, int cy, const std::string& title, int points = 8,
                    const std::string& face = "MS Sans Serif") {
        u32(style | (points ? DS_SETFONT : 0));
        u32(0);
        // Keeps the offset of the item count, 8 bytes in after the two style values.
        countAt_ = bytes_.size();
        u16(0);
        u16(x), u16(y), u16(cx), u16(cy);
        u16(0);  // no menu
        u16(0);  // the default class
        text(title);
        if (points) {
            u16(static_cast<std::uint16_t>(points));
            text(face);
        }
    }
    // Appends one control, starting on a 4-byte boundary as the layout demands. It answers the
    // builder itself so that calls can be chained, and each control is made a visible child
    // whatever style is passed.
    TemplateBuilder& item(std::uint16_t atom, std::uint32_t style, int x, int y, int cx, int cy, std::uint16_t id,
                          const std::string& title) {
        while (bytes_.size() % 4) bytes_.push_back(0);
        u32(style | WS_CHILD | WS_VISIBLE);
        u32(0);
        u16(x), u16(y), u16(cx), u16(cy), u16(id);
        // The word 0xFFFF says that a class atom follows and not a class name as text.
        u16(0xFFFF), u16(atom);
        text(title);
        // The size of the creation data: none.
        u16(0);
        ++count_;
        // The count is brought up to date with each item, so bytes() is a whole template at any
        // moment. Only the low byte is written, which is enough for up to 255 items.
        bytes_[countAt_] = static_cast<std::uint8_t>(count_);
        return *this;
    }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

private:
    void u16(int v) {
        bytes_.push_back(static_cast<std::uint8_t>(v & 0xFF));
        bytes_.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
    }
    void u32(std::uint32_t v) { u16(static_cast<int>(v & 0xFFFF)), u16(static_cast<int>(v >> 16)); }
    // Widens each character to 16 bits and adds the terminator. The cast through unsigned char
    // keeps characters above 127 from turning into negative values.
    void text(const std::string& s) {
        for (char c : s) u16(static_cast<unsigned char>(c));
        u16(0);
    }
    std::vector<std::uint8_t> bytes_;
    std::size_t countAt_ = 0;
    int count_ = 0;
};

// The class atoms used in place of names; the decoding test sees kStatic come back as "Static" and
// kCombo as "ComboBox".
constexpr std::uint16_t kButton = 0x80, kEdit = 0x81, kStatic = 0x82, kList = 0x83, kCombo = 0x85;
constexpr std::uint32_t kDlgStyle = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;

// A form with most kinds of control.
std::vector<std::uint8_t> form() {
    TemplateBuilder t(kDlgStyle, 10, 20, 200, 120, "Form");
    // The order of the items matters. Tab goes through them in this order, the decoding test picks
    // them by index, the label comes just before the edit its mnemonic leads to, and the radio
    // group runs from 102 up to the next WS_GROUP at 105.
    t.item(kStatic, SS_LEFT, 4, 4, 40, 8, 100, "&Name:")
        .item(kEdit, WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 50, 4, 80, 12, 101, "")
        .item(kButton, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 4, 20, 50, 12, 102, "&Alpha")
        .item(kButton, BS_AUTORADIOBUTTON, 4, 32, 50, 12, 103, "&Beta")
        .item(kButton, BS_AUTORADIOBUTTON, 4, 44, 50, 12, 104, "&Gamma")
        .item(kButton, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP, 4, 58, 60, 12, 105, "&Check")
        .item(kList, LBS_NOTIFY | LBS_SORT | WS_BORDER | WS_TABSTOP | WS_VSCROLL, 70, 20, 60, 40, 106, "")
        .item(kCombo, CBS_SIMPLE | CBS_SORT | WS_VSCROLL | WS_TABSTOP, 136, 4, 60, 60, 107, "")
        .item(kButton, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 20, 100, 40, 14, IDOK, "OK")
        .item(kButton, BS_PUSHBUTTON | WS_TABSTOP, 70, 100, 40, 14, IDCANCEL, "Cancel")
        .item(kButton, BS_PUSHBUTTON | WS_TABSTOP | WS_DISABLED, 120, 100, 40, 14, 110, "&Off");
    return t.bytes();
}

// What the dialog procedure saw, and what it does.
struct Seen {
    std::vector<std::pair<int, UINT>> commands;  // id, notification code
    std::vector<LPARAM> controls;                // the control handle of each command
    std::vector<UINT> order;                     // WM_SETFONT and WM_INITDIALOG as they came
    HWND dialog = 0;
    bool endOnInit = false;
    bool endOnCommand = true;
};
// The dialog procedure gets no pointer to the fixture, so it records through this global. SetUp
// points it at the running test's own record, which makes formProc usable only in tests built on
// Dialogs.
Seen* seen = nullptr;

// Records the commands and ends the dialog on OK or Cancel with that id as the result. For
// WM_COMMAND wp is the control's id, and lp packs the control's handle in the low word and the
// notification code in the high word. Messages it does not know answer FALSE, which leaves them to
// the dialog manager.
BOOL formProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_INITDIALOG:
            seen->dialog = dlg;
            seen->order.push_back(msg);
            if (seen->endOnInit) EndDialog(dlg, 77);
            // TRUE leaves the first focus to the dialog manager, which gives it to the edit, the
            // first tab stop.
            return TRUE;
        case WM_COMMAND:
            seen->commands.emplace_back(wp, HIWORD(static_cast<std::uint32_t>(lp)));
            seen->controls.push_back(LOWORD(static_cast<std::uint32_t>(lp)));
            if (seen->endOnCommand && (wp == IDOK || wp == IDCANCEL)) EndDialog(dlg, wp);
            return TRUE;
        default: return FALSE;
    }
}

// Opens the form over a real owner window, with one record of what formProc saw for each test.
class Dialogs : public ::testing::Test {
protected:
    void SetUp() override {
        test::resetUser();
        test::resetDialogs();
        // A dialog without a script, or a loop with nothing left to do, is reported as a failure
        // by these two handlers. They are set after resetDialogs so that the reset does not undo
        // them.
        test::setUnscriptedDialogHandler([](const std::string& n) { ADD_FAILURE() << "no script for " << n; });
        test::setStallHandler([] { ADD_FAILURE() << "the dialog loop stalled"; });
        seen = &seen_;
        test::useVirtualClock(1000);
        WNDCLASS wc;
        wc.lpfnWndProc = DefWindowProc;
        wc.lpszClassName = "Owner";
        RegisterClass(&wc);
        owner_ = CreateWindow("Owner", "Owner", WS_OVERLAPPED | WS_VISIBLE, 30, 40, 500, 400, 0, 0, 0, nullptr);
        bytes_ = form();
    }
    void TearDown() override {
        test::useRealClock();
        test::resetDialogs();
        test::resetUser();
    }
    // Runs the form with a script; answers its result.
    int run(test::DialogScript script) {
        // The script has to be in place first, since the next call does not return before the
        // dialog ends. A script must therefore end the dialog itself or leave behind a key, click
        // or message that will.
        test::onDialog("", std::move(script));
        return DialogBoxIndirectParam(0, bytes_.data(), bytes_.size(), owner_, formProc, 0);
    }
    std::string text(HWND h) {
        char b[256];
        GetWindowText(h, b, sizeof b);
        return b;
    }
    Seen seen_;
    HWND owner_ = 0;
    std::vector<std::uint8_t> bytes_;
};

TEST(DialogTemplate, DecodesHeaderItemsAndFont) {
    const auto b = form();
    DialogTemplate t;
    ASSERT_TRUE(decodeDialogTemplate(b.data(), b.size(), &t));
    EXPECT_EQ(t.title, "Form");
    EXPECT_EQ(t.pointSize, 8);
    EXPECT_EQ(t.faceName, "MS Sans Serif");
    EXPECT_TRUE(t.exStyle & WS_EX_DLGMODALFRAME);  // DS_MODALFRAME gives the modal frame
    ASSERT_EQ(t.items.size(), 11u);
    EXPECT_EQ(t.items[0].className, "Static");
    EXPECT_EQ(t.items[0].text, "&Name:");
    EXPECT_EQ(t.items[7].className, "ComboBox");
    EXPECT_EQ(t.items[7].id, 107);
    // The low four bits of a button's style hold its kind. The mask drops WS_TABSTOP, WS_GROUP and
    // the rest, which lie higher.
    EXPECT_EQ(t.items[8].style & 0xF, BS_DEFPUSHBUTTON);
}

TEST(DialogTemplate, EveryCutOrDamageIsRefusedWithoutReadingPastTheEnd) {
    const auto good = form();
    // Tries each length from 0 to one byte short of the whole, each in a vector of exactly that
    // size. Even the last cut loses part of the final item's creation data size, so it must be
    // refused too.
    for (std::size_t n = 0; n < good.size(); ++n) {
        std::vector<std::uint8_t> cut(good.begin(), good.begin() + static_cast<long>(n));
        DialogTemplate t;
        EXPECT_FALSE(decodeDialogTemplate(cut.data(), cut.size(), &t)) << n;
    }
    auto bad = good;
    // An unknown class atom in the first item.
    DialogTemplate t;
    // Shows that the copy is good before it is damaged, so the refusal below can only come from
    // the changed atom.
    ASSERT_TRUE(decodeDialogTemplate(bad.data(), bad.size(), &t));
    // Looks for the marker 0xFFFF followed by the atom 0x82, which is how the class of the first
    // item, a static, is stored. Only that first match is changed.
    for (std::size_t i = 0; i + 3 < bad.size(); ++i)
        if (bad[i] == 0xFF && bad[i + 1] == 0xFF && bad[i + 2] == 0x82) {
            bad[i + 2] = 0x99;
            break;
        }
    EXPECT_FALSE(decodeDialogTemplate(bad.data(), bad.size(), &t));
}

TEST(DialogUnits, RoundAsMulDiv) {
    const struct {
        int n, num, den, want;
    } cases[] = {{5, 6, 4, 8}, {3, 6, 4, 5}, {-3, 6, 4, -5}, {13, 13, 8, 21}, {-13, 13, 8, -21}, {7, 1, 0, -1}};
    // Halves round away from zero: 5 * 6 / 4 = 7.5 gives 8 and -4.5 gives -5, while 13 * 13 / 8 =
    // 21.125 gives 21. Dividing by zero answers -1 and does not trap.
    for (const auto& c : cases) EXPECT_EQ(MulDiv(c.n, c.num, c.den), c.want) << c.n << "*" << c.num << "/" << c.den;
}

TEST_F(Dialogs, CreationOrderPlacementAndOwnerDisabledOnlyWhileOpen) {
    // Switched on before the dialog opens, because the order of its creation messages is read from
    // the log further down.
    test::logMessages(true);
    bool ownerDisabled = false;
    RECT window{}, client{}, edit{};
    const int r = run([&](HWND dlg) {
        // Read from inside the loop, since the owner is enabled again by the time run() returns.
        ownerDisabled = !IsWindowEnabled(owner_);
        GetWindowRect(dlg, &window);
        GetClientRect(dlg, &client);
        GetWindowRect(GetDlgItem(dlg, 101), &edit);
        EXPECT_TRUE(IsWindowVisible(dlg));
        // The key is handled by the dialog loop after the script returns, and Esc then ends the
        // dialog with IDCANCEL.
        test::key(VK_ESCAPE);
    });
    EXPECT_EQ(r, IDCANCEL);
    EXPECT_TRUE(ownerDisabled);
    EXPECT_TRUE(IsWindowEnabled(owner_));
    // The client area lies at the template's place from the owner's client origin.
    POINT origin{0, 0};
    ClientToScreen(owner_, &origin);
    // The window rectangle takes in the frame, so its widths are added to find where the client
    // area begins.
    const RECT f = FrameWidths(kDlgStyle);
    // With this font 4 units across make 6 pixels and 8 units down make 13. So 10 units across are
    // 15 pixels, 20 down are 32.5 and round to 33, and 200 by 120 units are 300 by 195 pixels.
    EXPECT_EQ(window.left + f.left, origin.x + 15);  // 10 units
    EXPECT_EQ(window.top + f.top, origin.y + 33);    // 20 units
    EXPECT_EQ(client.right, 300);                    // 200 units
    EXPECT_EQ(client.bottom, 195);                   // 120 units
    EXPECT_EQ(edit.left - (window.left + f.left), 75);
    EXPECT_EQ(edit.right - edit.left, 120);
    EXPECT_EQ(edit.bottom - edit.top, 20);  // 12 units: 19.5 rounds up
    // WM_SETFONT before the controls, WM_INITDIALOG after them.
    const auto& log = test::messageLog();
    // log.size() stands for not found yet. font keeps the first WM_SETFONT, and lastCreate moves
    // on with each WM_CREATE of another window until WM_INITDIALOG is met, so it ends at the last
    // control made before it.
    std::size_t font = log.size(), init = log.size(), lastCreate = 0;
    for (std::size_t i = 0; i < log.size(); ++i) {
        if (log[i].hwnd == seen_.dialog && log[i].message == WM_SETFONT && font == log.size()) font = i;
        if (log[i].hwnd == seen_.dialog && log[i].message == WM_INITDIALOG) init = i;
        if (log[i].hwnd != seen_.dialog && log[i].message == WM_CREATE && init == log.size()) lastCreate = i;
    }
    EXPECT_LT(font, lastCreate);
    EXPECT_LT(lastCreate, init);
    // The handle is dead once the call has returned, so a program has to fetch what it needs from
    // the controls before EndDialog.
    EXPECT_FALSE(IsWindow(seen_.dialog));
}

TEST_F(Dialogs, EndDialogFromInitEndsItUnseen) {
    seen_.endOnInit = true;
    bool scripted = false;
    test::onDialog("", [&](HWND) { scripted = true; });
    // EndDialog comes from WM_INITDIALOG, before the loop has run. The result 77 still reaches the
    // caller and the owner is left enabled.
    EXPECT_EQ(DialogBoxIndirectParam(0, bytes_.data(), bytes_.size(), owner_, formProc, 0), 77);
    EXPECT_TRUE(IsWindowEnabled(owner_));
}

// The font a template asks for belongs to the dialog: each dialog that ends, or fails while its
// controls are made, gives its font back, so a program that opens many dialogs keeps its handles.
// A font the program sets on the dialog stays the program's.
TEST_F(Dialogs, TheTemplatesFontGoesWithTheDialogAndTheProgramsFontStays) {
    // A dialog that is shown first: drawing makes the shared objects it needs once.
    EXPECT_EQ(run([](HWND dlg) { EndDialog(dlg, 4); }), 4);
    // Counted only after the first dialog, so that shared objects made by that first drawing are
    // not mistaken for a leak.
    const unsigned before = test::liveHandles(HandleKind::Gdi);
    EXPECT_EQ(run([](HWND dlg) { EndDialog(dlg, 4); }), 4);
    seen_.endOnInit = true;
    // Three in a row, so that one font lost with each dialog would add up to three handles too
    // many.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(DialogBoxIndirectParam(0, bytes_.data(), bytes_.size(), owner_, formProc, 0), 77);
    // By the time a control fails, the dialog and its font exist already. The failure path has to
    // give the font back just as a normal end does.
    test::failCreateWindow(3);  // a control
    EXPECT_EQ(DialogBoxIndirectParam(0, bytes_.data(), bytes_.size(), owner_, formProc, 0), -1);
    EXPECT_EQ(test::liveHandles(HandleKind::Gdi), before);

    const HFONT mine = CreateFont(-10, 0, 0, 0, 700, 0, 0, 0, 0, 0, 0, 0, 0, "Helv");
    ASSERT_NE(mine, 0);
    // Has to be off again, or the dialog would end in WM_INITDIALOG before the script could set
    // the font.
    seen_.endOnInit = false;
    EXPECT_EQ(run([&](HWND dlg) {
                  SendMessage(dlg, WM_SETFONT, mine, 0);
                  EndDialog(dlg, 5);
              }),
              5);
    // One more than before: the program's own font is still alive, while the template's font went
    // with the dialog. The deletion that follows succeeds only because the dialog did not delete
    // this font itself.
    EXPECT_EQ(test::liveHandles(HandleKind::Gdi), before + 1);
    EXPECT_TRUE(DeleteObject(mine));
    EXPECT_TRUE(test::gdiFaults().empty());
}

TEST_F(Dialogs, FailuresAnswerMinusOne) {
    // The header up to the title takes 22 bytes and "Form" another 8, so 30 bytes end just before
    // the title's terminator.
    std::vector<std::uint8_t> cut(bytes_.begin(), bytes_.begin() + 30);
    EXPECT_EQ(DialogBoxIndirectParam(0, cut.data(), cut.size(), owner_, formProc, 0), -1);
    test::failCreateWindow(3);  // a control
    EXPECT_EQ(DialogBoxIndirectParam(0, bytes_.data(), bytes_.size(), owner_, formProc, 0), -1);
    // A dialog that fails half made must not leave its owner disabled, or the program could no
    // longer be used.
    EXPECT_TRUE(IsWindowEnabled(owner_));
    // No such resource is found, so the call fails. After answerDialog the same call gives 5 with
    // no template behind the number.
    EXPECT_EQ(DialogBoxParam(0, MAKEINTRESOURCE(999), owner_, formProc, 0), -1);
    test::answerDialog(MAKEINTRESOURCE(999), 5);
    EXPECT_EQ(DialogBoxParam(0, MAKEINTRESOURCE(999), owner_, formProc, 0), 5);
}

TEST_F(Dialogs, KeysEnterEscTabShiftTabArrowsAndMnemonics) {
    // Seen inside the loop: ask again with a script that checks as it goes.
    std::vector<int> order;
    HWND okButton = 0;
    run([&](HWND dlg) {
        // Eight Tabs go once round the form and one step further. The focus is noted before each
        // Tab, so the first entry is where the dialog put it.
        for (int i = 0; i < 8; ++i) {
            order.push_back(GetDlgCtrlID(GetFocus()));
            // The message is built by hand and given straight to IsDialogMessage. The focus has
            // therefore moved by the next line, with no need to wait for the loop.
            MSG m{GetFocus(), WM_KEYDOWN, VK_TAB, 1, 0, {}};
            IsDialogMessage(dlg, &m);
        }
        // Shift+Tab goes back.
        MSG sd{GetFocus(), WM_KEYDOWN, VK_SHIFT, 1, 0, {}};
        IsDialogMessage(dlg, &sd);
        MSG tab{GetFocus(), WM_KEYDOWN, VK_TAB, 1, 0, {}};
        IsDialogMessage(dlg, &tab);
        order.push_back(GetDlgCtrlID(GetFocus()));
        MSG su{GetFocus(), WM_KEYUP, VK_SHIFT, 1, 0, {}};
        IsDialogMessage(dlg, &su);
        // Arrows within the radio group check as they go.
        SetFocus(GetDlgItem(dlg, 102));
        MSG down{GetFocus(), WM_KEYDOWN, VK_DOWN, 1, 0, {}};
        IsDialogMessage(dlg, &down);
        EXPECT_EQ(GetDlgCtrlID(GetFocus()), 103);
        EXPECT_EQ(IsDlgButtonChecked(dlg, 103), 1u);
        EXPECT_EQ(IsDlgButtonChecked(dlg, 102), 0u);
        // Alt+G checks Gamma; Alt+N (a static) hands the focus to the edit after it.
        MSG altg{GetFocus(), WM_SYSCHAR, 'g', 0x20000001, 0, {}};
        IsDialogMessage(dlg, &altg);
        EXPECT_EQ(IsDlgButtonChecked(dlg, 104), 1u);
        EXPECT_EQ(IsDlgButtonChecked(dlg, 103), 0u);
        MSG altn{GetFocus(), WM_SYSCHAR, 'n', 0x20000001, 0, {}};
        IsDialogMessage(dlg, &altn);
        EXPECT_EQ(GetDlgCtrlID(GetFocus()), 101);
        // Alt+O names a disabled button: nothing happens.
        MSG alto{GetFocus(), WM_SYSCHAR, 'o', 0x20000001, 0, {}};
        IsDialogMessage(dlg, &alto);
        EXPECT_EQ(GetDlgCtrlID(GetFocus()), 101);
        // Enter in the edit gives the default button.
        okButton = GetDlgItem(dlg, IDOK);
        test::key(VK_RETURN);
    });
    // Of the radio group only 102 is a stop, and the focus in the combo rests in its inner field,
    // 1001. The disabled 110 is passed over, so Cancel leads round to 101. The eighth Tab goes on
    // to 102, from which Shift+Tab returns to 101, the last entry.
    const std::vector<int> want{101, 102, 105, 106, 1001, IDOK, IDCANCEL, 101, 101};
    EXPECT_EQ(order, want);
    ASSERT_FALSE(seen_.commands.empty());
    EXPECT_EQ(seen_.commands.back(), (std::pair<int, UINT>{IDOK, BN_CLICKED}));
    EXPECT_EQ(seen_.controls.back(), static_cast<LPARAM>(okButton));
}

TEST_F(Dialogs, EscGivesCancelWithoutACancelButtonAndCloseDoesToo) {
    TemplateBuilder t(kDlgStyle, 0, 0, 100, 50, "Lone");
    // The only button has the id 1000, so neither IDOK nor IDCANCEL exists as a control here.
    t.item(kButton, BS_DEFPUSHBUTTON | WS_TABSTOP, 10, 10, 40, 14, 1000, "Go");
    const auto b = t.bytes();
    test::onDialog("", [](HWND) { test::key(VK_ESCAPE); });
    EXPECT_EQ(DialogBoxIndirectParam(0, b.data(), b.size(), owner_, formProc, 0), IDCANCEL);
    // The command has no control behind it, so the handle is 0. Code that handles IDCANCEL can't
    // rely on getting one.
    EXPECT_EQ(seen_.controls.back(), 0);
    // Posted and not sent, so the loop handles it after the script has returned. formProc leaves
    // WM_CLOSE to the dialog manager, which turns it into the IDCANCEL command.
    test::onDialog("", [](HWND dlg) { PostMessage(dlg, WM_CLOSE, 0, 0); });
    EXPECT_EQ(DialogBoxIndirectParam(0, b.data(), b.size(), owner_, formProc, 0), IDCANCEL);
}

TEST_F(Dialogs, ClickingAButtonByTheMouse) {
    const int r = run([&](HWND dlg) {
        RECT rc;
        // The mouse works in screen coordinates, as GetWindowRect does. Five pixels in lies well
        // inside a button of 60 by 23 pixels, and press and release on the same spot make the
        // click.
        GetWindowRect(GetDlgItem(dlg, IDOK), &rc);
        test::mouse({static_cast<std::int16_t>(rc.left + 5), static_cast<std::int16_t>(rc.top + 5)}, WM_LBUTTONDOWN);
        test::mouse({static_cast<std::int16_t>(rc.left + 5), static_cast<std::int16_t>(rc.top + 5)}, WM_LBUTTONUP);
    });
    EXPECT_EQ(r, IDOK);
}

TEST_F(Dialogs, DefIdMovesTheHeavyOutline) {
    run([&](HWND dlg) {
        // The low word is the id of the default button. The high word, DC_HASDEFID, says that
        // there is one.
        EXPECT_EQ(SendMessage(dlg, DM_GETDEFID, 0, 0), static_cast<LRESULT>(MAKELONG(IDOK, DC_HASDEFID)));
        SendMessage(dlg, DM_SETDEFID, IDCANCEL, 0);
        EXPECT_EQ(SendMessage(GetDlgItem(dlg, IDOK), WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON, 0);
        EXPECT_NE(SendMessage(GetDlgItem(dlg, IDCANCEL), WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON, 0);
        // With the focus on a push button Enter would press that button. From the edit it goes to
        // the default id, which is now IDCANCEL.
        SetFocus(GetDlgItem(dlg, 101));
        test::key(VK_RETURN);
    });
    EXPECT_EQ(seen_.commands.back().first, IDCANCEL);
}

TEST_F(Dialogs, EnterInAListBoxGivesTheDefaultButton) {
    const int r = run([&](HWND dlg) {
        SendDlgItemMessage(dlg, 106, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("one"));
        // Focused by a click on its item.
        RECT rc;
        GetWindowRect(GetDlgItem(dlg, 106), &rc);
        // Four pixels down is still in the first row, as rows are 13 pixels high. The string was
        // added before so that there is an item to hit.
        const POINT at{static_cast<std::int16_t>(rc.left + 5), static_cast<std::int16_t>(rc.top + 4)};
        test::mouse(at, WM_LBUTTONDOWN);
        test::mouse(at, WM_LBUTTONUP);
        test::key(VK_RETURN);
    });
    EXPECT_EQ(r, IDOK);
    EXPECT_EQ(seen_.commands.back().first, IDOK);
}

TEST_F(Dialogs, EditLimitsChangesAndSelection) {
    run([&](HWND dlg) {
        const HWND e = GetDlgItem(dlg, 101);
        // Drops what was recorded while the dialog opened, so that the next command must come from
        // the text being set.
        seen_.commands.clear();
        SetWindowText(e, "abc");  // a program's text is a change too
        ASSERT_FALSE(seen_.commands.empty());
        EXPECT_EQ(seen_.commands.back(), (std::pair<int, UINT>{101, EN_CHANGE}));
        EXPECT_EQ(seen_.controls.back(), static_cast<LPARAM>(e));
        SendMessage(e, EM_LIMITTEXT, 5, 0);
        SetFocus(e);
        // Puts the caret after "abc": start and end are packed into lParam, both 3. Without this
        // the typed letters would not be sure to go to the end.
        SendMessage(e, EM_SETSEL, 0, static_cast<LPARAM>(MAKELONG(3, 3)));
        // The limit of 5 leaves room for "d" and "e". The letters after that are refused with
        // EN_MAXTEXT, which is why that is the last notification.
        test::type("defg");
        // Typing only queues the keys. They have to be pumped before the text is read, since the
        // dialog's own loop waits until this script returns.
        test::pumpMessages();
        EXPECT_EQ(text(e), "abcde");
        EXPECT_EQ(seen_.commands.back(), (std::pair<int, UINT>{101, EN_MAXTEXT}));
        test::key(VK_BACK, '\b');
        test::pumpMessages();
        EXPECT_EQ(text(e), "abcd");
        // Reached by Tab, the edit is selected whole: typing replaces it.
        SetFocus(GetDlgItem(dlg, IDCANCEL));
        MSG tab{GetFocus(), WM_KEYDOWN, VK_TAB, 1, 0, {}};
        IsDialogMessage(dlg, &tab);  // past the disabled button to the edit
        ASSERT_EQ(GetFocus(), e);
        // Start 0 in the low word and end 4 in the high word cover the whole of "abcd".
        EXPECT_EQ(SendMessage(e, EM_GETSEL, 0, 0), static_cast<LRESULT>(MAKELONG(0, 4)));
        test::type("Z");
        test::pumpMessages();
        EXPECT_EQ(text(e), "Z");
        // "Z" is no number and reads as 0, the same as a real zero. Only the success flag tells
        // them apart, and null may be passed when that does not matter.
        EXPECT_EQ(GetDlgItemInt(dlg, 101, nullptr, FALSE), 0u);
        SetDlgItemInt(dlg, 101, 42, FALSE);
        BOOL ok = FALSE;
        EXPECT_EQ(GetDlgItemInt(dlg, 101, &ok, FALSE), 42u);
        EXPECT_TRUE(ok);
        // No key or click ends this dialog, so the script has to.
        EndDialog(dlg, IDOK);
    });
}

TEST_F(Dialogs, ListSortsFindsCaseBlindAndNotifiesOnlyTheUser) {
    run([&](HWND dlg) {
        const HWND l = GetDlgItem(dlg, 106);
        const char* names[] = {"delta", "Alpha", "charlie", "Bravo"};
        for (const char* n : names) SendMessage(l, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(n));
        char b[32];
        // The items come back in sorted order and not in the order they were added, because the
        // list has LBS_SORT.
        const char* want[] = {"Alpha", "Bravo", "charlie", "delta"};
        for (int i = 0; i < 4; ++i) {
            SendMessage(l, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(b));
            EXPECT_STREQ(b, want[i]);
        }
        // Starting from -1 searches from the first item. The exact search finds "CHARLIE" at 2
        // whatever the case but refuses the mere beginning "char", while LB_FINDSTRING accepts a
        // beginning and finds "Bravo" for "br".
        EXPECT_EQ(SendMessage(l, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("CHARLIE")), 2);
        EXPECT_EQ(SendMessage(l, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("char")), LB_ERR);
        EXPECT_EQ(SendMessage(l, LB_FINDSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("br")), 1);
        SendMessage(l, LB_SETITEMDATA, 3, 1234);
        EXPECT_EQ(SendMessage(l, LB_GETITEMDATA, 3, 0), 1234);
        seen_.commands.clear();
        // A selection made by the program sends no notification, so a program that wants to react
        // to its own change has to do so itself.
        SendMessage(l, LB_SETCURSEL, 2, 0);
        EXPECT_TRUE(seen_.commands.empty());
        // A click on the second row selects it; a second click at once is a double click.
        RECT rc;
        GetWindowRect(l, &rc);
        RECT cl;
        GetClientRect(l, &cl);
        POINT p{0, 0};
        ClientToScreen(l, &p);
        // Rows are 13 pixels high, so 13 + 4 below the client area's top is in the second row,
        // index 1. The selection was on 2, so the click is a real change.
        const POINT row1{static_cast<std::int16_t>(p.x + 4), static_cast<std::int16_t>(p.y + 13 + 4)};
        test::mouse(row1, WM_LBUTTONDOWN);
        test::mouse(row1, WM_LBUTTONUP);
        test::pumpMessages();
        EXPECT_EQ(SendMessage(l, LB_GETCURSEL, 0, 0), 1);
        test::mouse(row1, WM_LBUTTONDOWN);
        test::mouse(row1, WM_LBUTTONUP);
        test::pumpMessages();
        std::vector<std::pair<int, UINT>> got;
        // Keeps the two notifications of interest and ignores others. The expected list has
        // LBN_SELCHANGE once only: the second click finds the row already selected and adds just
        // LBN_DBLCLK.
        for (auto c : seen_.commands)
            if (c.first == 106 && (c.second == LBN_SELCHANGE || c.second == LBN_DBLCLK)) got.push_back(c);
        const std::vector<std::pair<int, UINT>> wantN{{106, LBN_SELCHANGE}, {106, LBN_DBLCLK}};
        EXPECT_EQ(got, wantN);
        EndDialog(dlg, IDOK);
    });
}

TEST_F(Dialogs, SimpleComboSortsTypesAndSetCurSelIsSilent) {
    run([&](HWND dlg) {
        const HWND c = GetDlgItem(dlg, 107);
        // The answer is the place the string got in the sorted list. "Eta" goes in before "zeta"
        // at 0 and "theta" between them at 1, so "zeta" ends at 2 and an index kept from an
        // earlier call may be out of date.
        EXPECT_EQ(SendMessage(c, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("zeta")), 0);
        EXPECT_EQ(SendMessage(c, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("Eta")), 0);  // sorted: the index answered
        EXPECT_EQ(SendMessage(c, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("theta")), 1);
        seen_.commands.clear();
        // Answers the index and copies the item's text to the field, but sends no command to the
        // dialog.
        EXPECT_EQ(SendMessage(c, CB_SETCURSEL, 1, 0), 1);
        EXPECT_EQ(text(c), "theta");
        EXPECT_TRUE(seen_.commands.empty());
        SendMessage(c, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);  // clears the field
        EXPECT_EQ(text(c), "");
        EXPECT_EQ(SendMessage(c, CB_GETCURSEL, 0, 0), CB_ERR);
        EXPECT_TRUE(seen_.commands.empty());
        // The combo's children are not the dialog's items, and their notifications stay inside.
        EXPECT_EQ(GetDlgItem(dlg, 1001), static_cast<HWND>(0));
        SetFocus(c);
        seen_.commands.clear();
        seen_.controls.clear();
        test::type("ze");
        test::pumpMessages();
        EXPECT_EQ(text(c), "ze");
        // "ze" is the beginning of "zeta", so the list selects index 2 without completing what was
        // typed.
        EXPECT_EQ(SendMessage(c, CB_GETCURSEL, 0, 0), 2);  // the list follows, the text stays
        ASSERT_FALSE(seen_.commands.empty());
        // Each command names the combo, with its id and handle, and not the inner field 1001 where
        // the typing took place.
        for (std::size_t i = 0; i < seen_.commands.size(); ++i) {
            EXPECT_EQ(seen_.commands[i].first, 107);
            EXPECT_EQ(seen_.controls[i], static_cast<LPARAM>(c));
        }
        EXPECT_EQ(seen_.commands.back().second, CBN_EDITCHANGE);
        // An exact match without case: "ETA" finds "Eta" at 0 and not the end of "zeta".
        EXPECT_EQ(SendMessage(c, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("ETA")), 0);
        EndDialog(dlg, IDOK);
    });
}

TEST_F(Dialogs, ADropDownComboIsItsFieldUntilDropped) {
    TemplateBuilder t(kDlgStyle, 0, 0, 100, 80, "Drop");
    t.item(kCombo, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 10, 10, 60, 45, 118, "")
        .item(kButton, BS_DEFPUSHBUTTON | WS_TABSTOP, 10, 60, 40, 14, IDOK, "OK");
    const auto b = t.bytes();
    test::onDialog("", [](HWND dlg) {
        const HWND c = GetDlgItem(dlg, 118);
        RECT r;
        GetWindowRect(c, &r);
        // Closed, the window is only as high as its field. The 45 units from the template are the
        // height with the list dropped: 45 * 13 / 8 = 73.125, which gives the 73 below.
        EXPECT_EQ(r.bottom - r.top, 21);
        SendMessage(c, CB_SHOWDROPDOWN, 1, 0);
        GetWindowRect(c, &r);
        EXPECT_EQ(r.bottom - r.top, 73);  // 45 units
        EXPECT_EQ(SendMessage(c, CB_GETDROPPEDSTATE, 0, 0), 1);
        EndDialog(dlg, IDOK);
    });
    EXPECT_EQ(DialogBoxIndirectParam(0, b.data(), b.size(), owner_, formProc, 0), IDOK);
}

TEST(ListBoxes, SeveralSelectionsByClicksAndMessages) {
    // There is no fixture here, so the test clears what earlier ones left and destroys its own top
    // window at the end, the list going with it.
    test::resetUser();
    const HWND top = CreateWindow("#32770", "", WS_POPUP | WS_VISIBLE, 10, 10, 200, 200, 0, 0, 0, nullptr);
    const HWND l = CreateWindow("ListBox", "", WS_CHILD | WS_VISIBLE | LBS_NOTIFY | LBS_MULTIPLESEL, 5, 5, 100, 100, top,
                                0, 0, nullptr);
    ASSERT_NE(l, 0);
    for (const char* n : {"one", "two", "three", "four"}) SendMessage(l, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(n));
    EXPECT_EQ(SendMessage(l, LB_GETSELCOUNT, 0, 0), 0);
    // wParam says select or clear and lParam is the index. Success answers 0, so the result is not
    // the new state; an index past the four items answers LB_ERR.
    EXPECT_EQ(SendMessage(l, LB_SETSEL, 1, 2), 0);
    EXPECT_EQ(SendMessage(l, LB_SETSEL, 1, 0), 0);
    EXPECT_EQ(SendMessage(l, LB_GETSELCOUNT, 0, 0), 2);
    EXPECT_EQ(SendMessage(l, LB_GETSEL, 2, 0), 1);
    EXPECT_EQ(SendMessage(l, LB_GETSEL, 1, 0), 0);
    EXPECT_EQ(SendMessage(l, LB_SETSEL, 1, 9), LB_ERR);
    // A click turns an item's selection over and keeps the others.
    POINT p{0, 0};
    ClientToScreen(l, &p);
    const POINT row1{static_cast<std::int16_t>(p.x + 4), static_cast<std::int16_t>(p.y + 13 + 4)};
    const POINT row2{static_cast<std::int16_t>(p.x + 4), static_cast<std::int16_t>(p.y + 26 + 4)};
    // Item 1 was clear and turns on; item 2 was selected and turns off. With item 0 untouched the
    // count stays at 2.
    test::mouse(row1, WM_LBUTTONDOWN);
    test::mouse(row1, WM_LBUTTONUP);
    test::mouse(row2, WM_LBUTTONDOWN);
    test::mouse(row2, WM_LBUTTONUP);
    test::pumpMessages();
    EXPECT_EQ(SendMessage(l, LB_GETSEL, 1, 0), 1);
    EXPECT_EQ(SendMessage(l, LB_GETSEL, 2, 0), 0);
    EXPECT_EQ(SendMessage(l, LB_GETSELCOUNT, 0, 0), 2);
    // An index of -1 means all the items, so this clears the whole selection at once.
    EXPECT_EQ(SendMessage(l, LB_SETSEL, 0, -1), 0);
    EXPECT_EQ(SendMessage(l, LB_GETSELCOUNT, 0, 0), 0);
    DestroyWindow(top);
}

}  // namespace
