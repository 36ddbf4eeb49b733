// dvres's dialog templates opened as dialogs from the loaded library: every control made with the
// template's class, id, styles, text and pixel rectangle, and a picture of each dialog.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/gdi/testapi.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/module.h"
#include "platform/resources/resources.h"
#include "platform/user/dialog.h"
#include "platform/user/testapi.h"
#include "tests/support/process.h"

namespace {

using namespace plat;

// The first test walks these seventeen names. Each must exist as a dialog resource in DVRES.DLL,
// because decode() looks it up through lib_. The same names head kDialogRows, which adds two
// numbered dialogs from krvres.dll, so a dialog added to DVRES.DLL needs an entry in both places
// and its controls in kControlRows.
const char* const kDialogs[] = {"PRINT",    "PRTSETUP", "ABORT",        "EXPCANCL",      "GOTOPAGE",   "KRVWAIT",
                                "KRV_AUTO", "KRV_PENDING", "KRV_MANUAL", "KRV_WAN",       "SGCHOOSE",   "SENDFAX",
                                "OCR",      "SETSCANPARAM", "SHAREDSCANNER", "PREFERENCES", "USERPREF"};

// A minimal procedure: OK and Cancel end the dialog.
BOOL endingProc(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
    // The button's id becomes the dialog's result, so DialogBoxParam returns IDCANCEL after
    // Cancel. Only the Escape at the end of PrintClickedByTheUser reaches this branch; the other
    // scripts call EndDialog themselves.
    if (msg == WM_COMMAND && (wp == IDOK || wp == IDCANCEL)) return EndDialog(dlg, wp);
    // FALSE leaves the message to the dialog manager's own handling. No control is filled in or
    // changed here, so the dialogs show exactly what their templates put there.
    return FALSE;
}

// Shared ground for the tests: a freshly reset window system, a virtual clock, DVRES.DLL loaded in
// lib_ and a visible owner window. A test registers a script with test::onDialog and then calls
// DialogBoxParam; the script runs while the dialog is open and has to bring about its end, or the
// modal call would not return.
class DvresDialogs : public ::testing::Test {
protected:
    // The resets come before anything is loaded or created, so windows and dialog scripts from an
    // earlier test cannot reach this one. The owner comes last, because its class has to be
    // registered first.
    void SetUp() override {
        test::resetUser();
        test::resetDialogs();
        // With a virtual clock the time between two clicks is set by the test and not by the speed
        // of the machine. The picture test relies on this when it steps the clock between clicks.
        test::useVirtualClock(1000);
        // A dialog that opens without a script registered under its name is reported as a failure
        // carrying that name, which points at a mismatch between the name given to onDialog and
        // the one given to DialogBoxParam.
        test::setUnscriptedDialogHandler([](const std::string& n) { ADD_FAILURE() << "no script for " << n; });
        lib_ = LoadLibrary("DVRES.DLL");
        // A fatal failure in SetUp keeps GoogleTest from running the test body, so the tests can
        // use lib_ without checking it again.
        ASSERT_NE(lib_, 0);
        WNDCLASS wc;
        wc.lpfnWndProc = DefWindowProc;
        wc.lpszClassName = "Main";
        RegisterClass(&wc);
        // Dialog positions are measured from this window's client origin. The window stands away
        // from the screen's corner, so a dialog placed from the screen origin instead of the
        // owner's would miss its expected position.
        owner_ = CreateWindow("Main", "Main", WS_OVERLAPPED | WS_VISIBLE, 20, 30, 600, 440, 0, 0, 0, nullptr);
    }
    // The steps of SetUp undone in reverse order: library, clock, dialog scripts, windows. owner_
    // has no DestroyWindow of its own here; resetting the window system is the last step.
    void TearDown() override {
        FreeLibrary(lib_);
        test::useRealClock();
        test::resetDialogs();
        test::resetUser();
    }
    // Reads a template straight from the resource, without opening a dialog, to give the first
    // test its expected values. The check on the decoder is an EXPECT because ASSERT can only be
    // used in a function returning void; after a failed decode t is still returned, and the
    // caller's test for an empty item list stops the run if nothing was read.
    DialogTemplate decode(const char* name) {
        DialogTemplate t;
        const HRSRC r = FindResource(lib_, name, MAKEINTRESOURCE(RT_DIALOG));
        const HGLOBAL g = LoadResource(lib_, r);
        EXPECT_TRUE(decodeDialogTemplate(LockResource(g), SizeofResource(lib_, r), &t)) << name;
        // The block is released only after decoding, since the decoder reads from the pointer that
        // LockResource returned.
        FreeResource(g);
        return t;
    }
    // Zero until SetUp has loaded the library. Tests that load a library per row use their own
    // handle and leave this one to TearDown.
    HINSTANCE lib_ = 0;
    HWND owner_ = 0;
};

// Compares each open dialog with its own decoded template, so both sides come from the resource.
// Agreement with figures typed by hand is checked separately in The19DialogsEqualTheirTypedTables.
TEST_F(DvresDialogs, EachTemplateOpensWithEveryControlInPlace) {
    testsupport::TempDir dir;
    for (const char* name : kDialogs) {
        SCOPED_TRACE(name);
        const DialogTemplate t = decode(name);
        // An empty list would let the control loop below pass without checking anything. Being
        // fatal, this ends the whole test, and the names after this one are not tried.
        ASSERT_FALSE(t.items.empty());
        // Set by the script and checked after the dialog closes, so a dialog that came back with
        // IDCANCEL without running its script still fails. The script captures this and the other
        // locals by reference, which works because DialogBoxParam is modal and returns before this
        // pass of the loop ends.
        bool ran = false;
        test::onDialog(name, [&](HWND dlg) {
            ran = true;
            char title[128];
            GetWindowText(dlg, title, sizeof title);
            EXPECT_EQ(title, t.title);
            POINT origin{0, 0};
            ClientToScreen(owner_, &origin);
            POINT client{0, 0};
            ClientToScreen(dlg, &client);
            // Dialog units become pixels with a 6 by 13 character cell: a horizontal unit is a
            // quarter of the width, a vertical unit an eighth of the height, and MulDiv rounds to
            // the nearest pixel. PRINT's x of 104 gives 156, and a button 14 units high gives
            // 22.75, so 23. The position is that of the dialog's client area, not of its outer
            // frame.
            EXPECT_EQ(client.x - origin.x, MulDiv(t.x, 6, 4));
            EXPECT_EQ(client.y - origin.y, MulDiv(t.y, 13, 8));
            // Controls are found by id here, so one whose id occurs more than once is passed over
            // entirely, the first of them included. The five -1 statics of SETSCANPARAM are
            // examples; the table test covers them by matching controls by position in the list.
            for (const DialogItem& it : t.items) {
                // Ids many statics share (-1) name only the first of them.
                if (std::count_if(t.items.begin(), t.items.end(), [&](const DialogItem& o) { return o.id == it.id; }) > 1)
                    continue;
                const HWND c = GetDlgItem(dlg, it.id);
                ASSERT_NE(c, 0) << it.id;
                RECT r;
                GetWindowRect(c, &r);
                EXPECT_EQ(r.left - client.x, MulDiv(it.x, 6, 4)) << it.id;
                EXPECT_EQ(r.top - client.y, MulDiv(it.y, 13, 8)) << it.id;
                EXPECT_EQ(r.right - r.left, MulDiv(it.cx, 6, 4)) << it.id;
                // The low two style bits hold the combo box kind as a number, hence the mask
                // before comparing with CBS_SIMPLE. The class is compared in three spellings
                // because the template's own spelling is kept. For a drop-down kind the template's
                // height is that of the opened box: combo 118 in PRINT has 45 units, or 73 pixels,
                // yet its closed window must be 21 high.
                const bool dropDown =
                    (it.className == "ComboBox" || it.className == "COMBOBOX" || it.className == "combobox") && (it.style & 3) != CBS_SIMPLE;
                EXPECT_EQ(r.bottom - r.top, dropDown ? 21 : MulDiv(it.cy, 13, 8)) << it.id;
            }
            // With the variable set, the pictures are written to that directory and can be looked
            // at afterwards; otherwise they go to the test's temporary directory. getenv returns
            // null when it is unset, so the pointer is tested before a string is made from it.
            const char* keep = std::getenv("OMBREL_SNAPSHOT_DIR");
            const std::string png = (keep ? std::string(keep) : dir.path()) + "/" + name + ".png";
            EXPECT_TRUE(test::saveWindow(dlg, png));
            // The client area is white where no control lies: its bottom right corner.
            const test::Image img = test::clientImage(dlg);
            // Fatal, because the next line indexes the pixel at width - 1, which would be -1 for
            // an empty picture.
            ASSERT_GT(img.width, 0);
            EXPECT_EQ(img.at(img.width - 1, img.height - 1), GetSysColor(COLOR_WINDOW));
            // Ends the dialog directly, without a WM_COMMAND through endingProc. The value given
            // here is the one DialogBoxParam returns below.
            EndDialog(dlg, IDCANCEL);
        });
        EXPECT_EQ(DialogBoxParam(lib_, name, owner_, endingProc, 0), IDCANCEL);
        EXPECT_TRUE(ran);
        // A modal dialog disables its owner while it is open. If the owner stayed disabled, the
        // dialogs opened after this one would start from a different state.
        EXPECT_TRUE(IsWindowEnabled(owner_));
    }
}

// Drives PRINT through input instead of inspecting it: a mouse click, a mnemonic and the Escape
// key. Controls 105, 106 and 107 are the automatic radio buttons of one group, so checking one has
// to clear the others.
TEST_F(DvresDialogs, PrintClickedByTheUser) {
    // A click on "A&ll" checks it; Alt+P moves the mark to "&Pages"; the checkbox toggles.
    test::onDialog("PRINT", [](HWND dlg) {
        RECT r;
        GetWindowRect(GetDlgItem(dlg, 105), &r);
        // GetWindowRect gives screen coordinates and the mouse point is built from them, 3 pixels
        // right and 5 down from the control's corner. The sums are of type int, so they are cast
        // back to 16 bits for the brace initialisation, which does not accept narrowing.
        const POINT p{static_cast<std::int16_t>(r.left + 3), static_cast<std::int16_t>(r.top + 5)};
        test::mouse(p, WM_LBUTTONDOWN);
        test::mouse(p, WM_LBUTTONUP);
        // The press and release have to be dispatched to the button before its state is read on
        // the next line.
        test::pumpMessages();
        EXPECT_EQ(IsDlgButtonChecked(dlg, 105), 1u);
        // The message is built by hand and given to IsDialogMessage directly, without passing
        // through the queue. Bit 29 of the last parameter says that Alt is held, and the low word
        // is a repeat count of 1. The lower-case 'p' has to match "&Pages", since mnemonics ignore
        // case, and no other control in PRINT has P as its mnemonic.
        MSG alt{GetFocus(), WM_SYSCHAR, 'p', 0x20000001, 0, {}};
        IsDialogMessage(dlg, &alt);
        EXPECT_EQ(IsDlgButtonChecked(dlg, 107), 1u);
        EXPECT_EQ(IsDlgButtonChecked(dlg, 105), 0u);
        // Moving the mark only asks for a repaint. The pending messages are handled here so that
        // the picture taken next shows the new state.
        test::pumpMessages();
        // The radio mark is drawn in the window text colour inside its box.
        RECT pr;
        GetWindowRect(GetDlgItem(dlg, 107), &pr);
        // The crop is taken from the screen picture because pr is in screen coordinates; within
        // img, the control's own corner is 0, 0.
        const test::Image img = test::crop(test::screenImage(), pr.left, pr.top, pr.right - pr.left, pr.bottom - pr.top);
        bool mark = false;
        // Columns 3 to 8 lie within the 12-pixel box at the control's left. The label stands
        // further right and is drawn in the same text colour, so a wider search could take a
        // letter for the mark.
        for (int y = 0; y < img.height; ++y)
            for (int x = 3; x < 9; ++x)
                if (img.at(x, y) == GetSysColor(COLOR_WINDOWTEXT)) mark = true;
        // The crop is written only when no mark was found, so that a failing run leaves a picture
        // to look at.
        if (!mark) test::save(img, "/tmp/h33_radio.png");
        EXPECT_TRUE(mark);
        // The key is left for the dialog's own message loop, which runs on after this script
        // returns. The dialog manager turns Escape into the Cancel command, endingProc ends the
        // dialog with that id, and DialogBoxParam returns IDCANCEL.
        test::key(VK_ESCAPE);
    });
    EXPECT_EQ(DialogBoxParam(lib_, "PRINT", owner_, endingProc, 0), IDCANCEL);
}

// ---- the typed tables ----

constexpr std::uint32_t kModal = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;

// One expected dialog. The sizes are those of the client area, so frame and caption come on top of
// them. kControlRows refers to a row by its name, which therefore has to be unique across both
// libraries.
struct DialogRow {
    // Loaded afresh for each row, so a table can mix dialogs from several libraries.
    const char* library;
    const char* name;  // a name, or the number as text
    const char* caption;
    int x, y, cx, cy;  // dialog units, from the owner's client origin
    // Compared with the window's style after masking with kDialogStyleBits, so a row may name only
    // bits within that mask. A bit outside it, such as WS_VISIBLE, would make the comparison fail
    // even on a dialog that has it.
    std::uint32_t style;
};
// Each dialog as its template gives it.
const DialogRow kDialogRows[] = {
    {"DVRES.DLL", "PRINT", "Print", 104, 68, 156, 139, kModal},
    {"DVRES.DLL", "PRTSETUP", "Select Printer", 94, 62, 181, 88, kModal},
    {"DVRES.DLL", "ABORT", "", 147, 19, 108, 51, WS_POPUP | DS_MODALFRAME},
    {"DVRES.DLL", "EXPCANCL", "", 146, 62, 124, 86, WS_POPUP | WS_DLGFRAME},
    {"DVRES.DLL", "GOTOPAGE", "Go To Page", 148, 120, 118, 67, WS_POPUP | WS_CAPTION | WS_SYSMENU},
    {"DVRES.DLL", "KRVWAIT", "", 94, 58, 111, 58, WS_POPUP | WS_DLGFRAME},
    {"DVRES.DLL", "KRV_AUTO", "Merovan Tabrix: Document Imaging", 78, 51, 235, 122, kModal},
    {"DVRES.DLL", "KRV_PENDING", "Merovan Tabrix: Document Imaging", 95, 53, 234, 123, kModal},
    {"DVRES.DLL", "KRV_MANUAL", "Merovan Tabrix: Document Imaging", 86, 50, 236, 125, kModal},
    {"DVRES.DLL", "KRV_WAN", "Merovan Tabrix: Document Imaging", 93, 60, 234, 103, kModal},
    {"DVRES.DLL", "SGCHOOSE", "Choose Storage Group", 167, 67, 151, 100, kModal | DS_SETFONT},
    {"DVRES.DLL", "SENDFAX", "Send Fax", 106, 28, 196, 158, kModal},
    {"DVRES.DLL", "OCR", "Send OCR", 106, 47, 200, 125, kModal},
    {"DVRES.DLL", "SETSCANPARAM", "Scanner Settings", 36, 66, 308, 148, WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_SETFONT},
    {"DVRES.DLL", "SHAREDSCANNER", "Merovan Tabrix: Document Imaging Shared Scanner", 19, 41, 304, 246,
     WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX},
    {"DVRES.DLL", "PREFERENCES", "Shared Scanner Preferences", 10, 35, 194, 65, WS_POPUP | WS_CAPTION | WS_SYSMENU},
    {"DVRES.DLL", "USERPREF", "User Preferences", 23, -13, 266, 201, kModal},
    {"krvres.dll", "101", "Select KRV", 0, 0, 202, 122, kModal | DS_SETFONT},
    {"krvres.dll", "102", "KRV Configuration", 0, 0, 153, 144, kModal | DS_SETFONT},
};
// The style bits a dialog's table is checked on.
constexpr std::uint32_t kDialogStyleBits = WS_POPUP | WS_CHILD | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX |
                                           WS_MAXIMIZEBOX | DS_MODALFRAME | DS_SETFONT;

// One expected control. The rows of a dialog must stand in the template's order, since the test
// pairs the first row with the first control and so on; two rows swapped fail even if both are
// right in themselves.
struct ControlRow {
    // Equal to DialogRow::name, with numbered dialogs written as text, such as "101".
    const char* dialog;
    // Compared as an unsigned 16-bit value, so -1 stands for a control that reports 65535. Several
    // rows of a dialog may share it.
    int id;
    const char* cls;     // upper case, as the window keeps it
    // Must be made only of bits that namedBits() keeps for the class, as the window's style is cut
    // down to those before comparing. ES_LEFT and SS_LEFT are zero, so an edit listed as ES_LEFT
    // alone must have none of the kept bits set.
    std::uint32_t kind;  // the kind and the named style bits
    // The window text as stored: the & of a mnemonic is kept, and a format such as "%d files to
    // go..." stays unfilled, because endingProc sets no text.
    const char* text;
    // In dialog units from the dialog's client origin. For a drop-down combo box, cy is the height
    // with the list open.
    int x, y, cx, cy;
};
// Every control of every dialog, in template order.
const ControlRow kControlRows[] = {
    // PRINT
    {"PRINT", 115, "STATIC", SS_LEFT, "Printer:  ", 11, 8, 30, 8},
    {"PRINT", 103, "STATIC", SS_LEFT, "", 39, 8, 114, 8},
    {"PRINT", 104, "BUTTON", BS_GROUPBOX, "Pri&nt Range", 11, 21, 70, 68},
    {"PRINT", 105, "BUTTON", BS_AUTORADIOBUTTON, "A&ll", 17, 31, 38, 12},
    {"PRINT", 106, "BUTTON", BS_AUTORADIOBUTTON, "S&elected", 17, 44, 40, 12},
    {"PRINT", 107, "BUTTON", BS_AUTORADIOBUTTON, "&Pages", 17, 56, 38, 12},
    {"PRINT", 108, "EDIT", ES_LEFT, "", 25, 72, 15, 12},
    {"PRINT", 109, "EDIT", ES_LEFT, "", 60, 72, 15, 12},
    {"PRINT", 110, "STATIC", SS_LEFT, "to", 47, 74, 8, 8},
    {"PRINT", 111, "BUTTON", BS_AUTOCHECKBOX, "&Reduce to Fit", 12, 98, 62, 12},
    {"PRINT", 114, "BUTTON", BS_AUTOCHECKBOX, "Print &Annotations", 12, 116, 68, 12},
    {"PRINT", 1, "BUTTON", BS_DEFPUSHBUTTON, "&OK", 107, 25, 38, 14},
    {"PRINT", 2, "BUTTON", BS_PUSHBUTTON, "&Cancel", 107, 47, 38, 14},
    {"PRINT", 102, "BUTTON", BS_PUSHBUTTON, "&Setup...", 107, 72, 38, 14},
    {"PRINT", 117, "STATIC", SS_LEFT, "Scalin&g (%)", 100, 92, 36, 9},
    {"PRINT", 118, "COMBOBOX", CBS_DROPDOWNLIST, "", 101, 102, 44, 45},
    {"PRINT", 112, "STATIC", SS_LEFT, "Cop&ies:", 100, 118, 26, 8},
    {"PRINT", 113, "EDIT", ES_LEFT, "1", 127, 116, 12, 12},
    // PRTSETUP
    {"PRTSETUP", 104, "STATIC", SS_LEFT, "&Printer:", 7, 7, 29, 8},
    {"PRTSETUP", 100, "LISTBOX", LBS_NOTIFY | LBS_SORT, "Text", 8, 19, 115, 57},
    {"PRTSETUP", 1, "BUTTON", BS_DEFPUSHBUTTON, "OK", 133, 19, 42, 14},
    {"PRTSETUP", 2, "BUTTON", BS_PUSHBUTTON, "Cancel", 133, 40, 42, 14},
    {"PRTSETUP", 103, "BUTTON", BS_PUSHBUTTON, "&Setup...", 132, 61, 42, 14},
    // ABORT
    {"ABORT", 100, "STATIC", SS_CENTER, "", 7, 8, 96, 24},
    {"ABORT", 2, "BUTTON", BS_DEFPUSHBUTTON, "Cancel", 34, 34, 42, 14},
    // EXPCANCL
    {"EXPCANCL", 1, "STATIC", SS_CENTER, "Ombrel Professinoal", 0, 5, 124, 10},
    {"EXPCANCL", 3, "STATIC", SS_CENTER, "Now Exporting:", 0, 21, 124, 8},
    {"EXPCANCL", 201, "STATIC", SS_CENTER, "", 0, 35, 124, 8},
    {"EXPCANCL", 202, "STATIC", SS_CENTER, "%d files to go...", 0, 49, 124, 8},
    {"EXPCANCL", 203, "BUTTON", BS_DEFPUSHBUTTON, "Cancel", 42, 66, 40, 14},
    // GOTOPAGE
    {"GOTOPAGE", 101, "STATIC", SS_LEFT, "&Page number:", 13, 18, 48, 8},
    {"GOTOPAGE", 100, "EDIT", ES_RIGHT, "", 66, 16, 22, 12},
    {"GOTOPAGE", 1, "BUTTON", BS_DEFPUSHBUTTON, "OK", 8, 44, 41, 14},
    {"GOTOPAGE", 2, "BUTTON", BS_PUSHBUTTON, "Cancel", 66, 44, 41, 14},
    // KRVWAIT
    {"KRVWAIT", 101, "BUTTON", BS_DEFPUSHBUTTON, "&Cancel", 34, 40, 40, 14},
    {"KRVWAIT", 10, "STATIC", SS_CENTER, "The Mass Storage System is retrieving your document...", 14, 8, 84, 32},
    // KRV_AUTO
    {"KRV_AUTO", 10, "STATIC", SS_LEFT, "The retrieval of the document you have selected may take some time.", 18, 8, 195, 18},
    {"KRV_AUTO", 11, "STATIC", SS_LEFT, "You may continue with the open, and WAIT until the document is available.", 44, 31, 171, 18},
    {"KRV_AUTO", 12, "STATIC", SS_LEFT, "Or you may cancel opening for now, and have the document DELIVERED to you by Tabrix Mail.", 44, 50, 171, 18},
    {"KRV_AUTO", 13, "STATIC", SS_LEFT, "Or you may CANCEL opening the document altogether.", 44, 69, 171, 18},
    {"KRV_AUTO", 101, "BUTTON", BS_PUSHBUTTON, "&Wait", 18, 98, 50, 14},
    {"KRV_AUTO", 102, "BUTTON", BS_PUSHBUTTON, "&Deliver", 91, 98, 50, 14},
    {"KRV_AUTO", 2, "BUTTON", BS_PUSHBUTTON, "Cancel", 164, 98, 50, 14},
    // KRV_PENDING: KRV_AUTO's controls, moved
    {"KRV_PENDING", 10, "STATIC", SS_LEFT, "The retrieval of the document you have selected may take some time.", 20, 10, 195, 18},
    {"KRV_PENDING", 11, "STATIC", SS_LEFT, "You may continue with the open, and WAIT until the document is available.", 46, 33, 171, 18},
    {"KRV_PENDING", 12, "STATIC", SS_LEFT, "Or you may cancel opening for now, and have the document DELIVERED to you by Tabrix Mail.", 46, 52, 171, 18},
    {"KRV_PENDING", 13, "STATIC", SS_LEFT, "Or you may CANCEL opening the document altogether.", 46, 71, 171, 18},
    {"KRV_PENDING", 101, "BUTTON", BS_PUSHBUTTON, "&Wait", 18, 97, 50, 14},
    {"KRV_PENDING", 102, "BUTTON", BS_PUSHBUTTON, "&Deliver", 91, 97, 50, 14},
    {"KRV_PENDING", 2, "BUTTON", BS_PUSHBUTTON, "Cancel", 164, 97, 50, 14},
    // KRV_MANUAL: KRV_AUTO's controls, moved, another first text
    {"KRV_MANUAL", 10, "STATIC", SS_LEFT, "The document you have selected must be retrieved manually by an operator.", 20, 10, 195, 18},
    {"KRV_MANUAL", 11, "STATIC", SS_LEFT, "You may continue with the open, and WAIT until the document is available.", 46, 33, 171, 18},
    {"KRV_MANUAL", 12, "STATIC", SS_LEFT, "Or you may cancel opening for now, and have the document DELIVERED to you by Tabrix Mail.", 46, 52, 171, 18},
    {"KRV_MANUAL", 13, "STATIC", SS_LEFT, "Or you may CANCEL opening the document altogether.", 46, 71, 171, 18},
    {"KRV_MANUAL", 101, "BUTTON", BS_PUSHBUTTON, "&Wait", 18, 98, 50, 14},
    {"KRV_MANUAL", 102, "BUTTON", BS_PUSHBUTTON, "&Deliver", 91, 98, 50, 14},
    {"KRV_MANUAL", 2, "BUTTON", BS_PUSHBUTTON, "Cancel", 164, 98, 50, 14},
    // KRV_WAN
    {"KRV_WAN", 10, "STATIC", SS_LEFT, "The document you have selected is not available on your Mass Storage server.", 18, 8, 195, 17},
    {"KRV_WAN", 11, "STATIC", SS_LEFT, "You may have the document DELIVERED to you by Tabrix Mail.", 46, 29, 171, 18},
    {"KRV_WAN", 12, "STATIC", SS_LEFT, "Or you may CANCEL opening the document altogether.", 46, 50, 165, 16},
    {"KRV_WAN", 102, "BUTTON", BS_PUSHBUTTON, "&Deliver", 31, 74, 50, 14},
    {"KRV_WAN", 2, "BUTTON", BS_PUSHBUTTON, "Cancel", 145, 74, 50, 14},
    // SGCHOOSE
    {"SGCHOOSE", 10, "STATIC", SS_LEFT, "&Storage Groups:", 8, 8, 68, 9},
    {"SGCHOOSE", 101, "LISTBOX", LBS_NOTIFY | LBS_SORT, "", 8, 26, 68, 62},
    {"SGCHOOSE", 1, "BUTTON", BS_PUSHBUTTON, "Ok", 92, 9, 50, 14},
    {"SGCHOOSE", 2, "BUTTON", BS_PUSHBUTTON, "Cancel", 92, 43, 50, 14},
    // SENDFAX
    {"SENDFAX", 108, "STATIC", SS_LEFT, "&Mail address:", 10, 11, 50, 8},
    {"SENDFAX", 109, "EDIT", ES_LEFT | ES_AUTOHSCROLL, "", 62, 9, 123, 12},
    {"SENDFAX", -1, "STATIC", SS_LEFT, "Recipient @ phone number", 62, 22, 120, 8},
    {"SENDFAX", -1, "STATIC", SS_LEFT, "Recipient FAX# phone number", 62, 30, 120, 8},
    {"SENDFAX", -1, "STATIC", SS_LEFT, "(Tabrix)", 165, 22, 30, 8},
    {"SENDFAX", -1, "STATIC", SS_LEFT, "(Courlane)", 165, 30, 30, 8},
    {"SENDFAX", 110, "STATIC", SS_LEFT, "&Subject:", 9, 50, 30, 8},
    {"SENDFAX", 111, "EDIT", ES_LEFT | ES_AUTOHSCROLL, "", 62, 48, 123, 12},
    {"SENDFAX", 100, "BUTTON", BS_GROUPBOX, "&Fax Range", 10, 65, 70, 68},
    {"SENDFAX", 101, "BUTTON", BS_AUTORADIOBUTTON, "A&ll", 16, 75, 38, 12},
    {"SENDFAX", 102, "BUTTON", BS_AUTORADIOBUTTON, "S&elected", 16, 88, 40, 12},
    {"SENDFAX", 103, "BUTTON", BS_AUTORADIOBUTTON, "&Pages", 16, 100, 38, 12},
    {"SENDFAX", 104, "EDIT", ES_LEFT, "", 24, 115, 15, 12},
    {"SENDFAX", 105, "EDIT", ES_LEFT, "", 59, 115, 15, 12},
    {"SENDFAX", 106, "STATIC", SS_LEFT, "to", 46, 117, 8, 8},
    {"SENDFAX", 107, "BUTTON", BS_AUTOCHECKBOX, "Fax &annotations", 10, 137, 65, 12},
    {"SENDFAX", 1, "BUTTON", BS_DEFPUSHBUTTON, "&OK", 115, 96, 42, 14},
    {"SENDFAX", 2, "BUTTON", BS_PUSHBUTTON, "&Cancel", 115, 113, 42, 14},
    // OCR
    {"OCR", 110, "STATIC", SS_LEFT, "&Subject:", 9, 10, 30, 8},
    {"OCR", 111, "EDIT", ES_LEFT | ES_AUTOHSCROLL, "", 75, 9, 120, 12},
    {"OCR", 112, "STATIC", SS_LEFT, "&Deliver to (optional):", 9, 26, 75, 8},
    {"OCR", 113, "EDIT", ES_LEFT | ES_AUTOHSCROLL, "", 75, 25, 120, 12},
    {"OCR", 100, "BUTTON", BS_GROUPBOX, "OCR &Range", 10, 42, 70, 68},
    {"OCR", 101, "BUTTON", BS_AUTORADIOBUTTON, "A&ll", 16, 53, 38, 12},
    {"OCR", 102, "BUTTON", BS_AUTORADIOBUTTON, "S&elected", 16, 65, 40, 12},
    {"OCR", 103, "BUTTON", BS_AUTORADIOBUTTON, "&Pages", 16, 77, 38, 12},
    {"OCR", 104, "EDIT", ES_LEFT, "", 24, 92, 15, 12},
    {"OCR", 105, "EDIT", ES_LEFT, "", 59, 92, 15, 12},
    {"OCR", 106, "STATIC", SS_LEFT, "to", 46, 94, 8, 8},
    {"OCR", 1, "BUTTON", BS_DEFPUSHBUTTON, "&OK", 120, 63, 42, 14},
    {"OCR", 2, "BUTTON", BS_PUSHBUTTON, "&Cancel", 120, 85, 42, 14},
    // SETSCANPARAM
    {"SETSCANPARAM", 120, "STATIC", SS_LEFT, "&Mode:", 6, 10, 30, 8},
    {"SETSCANPARAM", 101, "COMBOBOX", CBS_DROPDOWNLIST, "", 38, 8, 74, 70},
    {"SETSCANPARAM", 124, "STATIC", SS_LEFT, "D&ither:", 6, 28, 30, 8},
    {"SETSCANPARAM", 105, "COMBOBOX", CBS_DROPDOWNLIST, "", 38, 26, 74, 70},
    {"SETSCANPARAM", 122, "STATIC", SS_LEFT, "Dots pe&r inch:", 6, 46, 49, 8},
    {"SETSCANPARAM", 103, "COMBOBOX", CBS_DROPDOWN, "", 64, 44, 48, 70},
    {"SETSCANPARAM", 126, "STATIC", SS_LEFT, "&Page Size:", 6, 60, 39, 8},
    {"SETSCANPARAM", 107, "COMBOBOX", CBS_DROPDOWNLIST, "", 6, 70, 106, 70},
    {"SETSCANPARAM", 200, "BUTTON", BS_GROUPBOX, "&Brightness", 120, 4, 128, 56},
    {"SETSCANPARAM", 201, "BUTTON", BS_AUTORADIOBUTTON, "Manual", 128, 16, 54, 8},
    {"SETSCANPARAM", 202, "BUTTON", BS_AUTORADIOBUTTON, "Automatic", 184, 16, 58, 8},
    {"SETSCANPARAM", 203, "SCROLLBAR", 0, "", 138, 28, 64, 8},
    {"SETSCANPARAM", 204, "STATIC", SS_LEFT, "50%", 216, 28, 24, 8},
    {"SETSCANPARAM", 207, "BUTTON", BS_PUSHBUTTON, "Dar&ken", 128, 40, 36, 12},
    {"SETSCANPARAM", 206, "BUTTON", BS_PUSHBUTTON, "&Norm", 166, 40, 36, 12},
    {"SETSCANPARAM", 205, "BUTTON", BS_PUSHBUTTON, "&Lighten", 204, 40, 36, 12},
    {"SETSCANPARAM", 300, "BUTTON", BS_GROUPBOX, "&Contrast", 120, 62, 128, 40},
    {"SETSCANPARAM", 301, "BUTTON", BS_AUTORADIOBUTTON, "Manual", 126, 74, 52, 8},
    {"SETSCANPARAM", 302, "BUTTON", BS_AUTORADIOBUTTON, "Automatic", 182, 74, 62, 8},
    {"SETSCANPARAM", 303, "SCROLLBAR", 0, "", 136, 86, 64, 8},
    {"SETSCANPARAM", 304, "STATIC", SS_LEFT, "50%", 214, 86, 24, 8},
    {"SETSCANPARAM", 140, "BUTTON", BS_GROUPBOX, "Region Selection", 6, 108, 296, 34},
    {"SETSCANPARAM", 145, "STATIC", SS_LEFT, "Re&gion:", 12, 126, 30, 8},
    {"SETSCANPARAM", 141, "COMBOBOX", CBS_DROPDOWNLIST, "", 44, 124, 80, 70},
    {"SETSCANPARAM", 146, "STATIC", SS_RIGHT, "Front:", 130, 126, 25, 8},
    {"SETSCANPARAM", 142, "EDIT", ES_LEFT | ES_AUTOHSCROLL, "", 158, 124, 24, 12},
    {"SETSCANPARAM", 147, "STATIC", SS_RIGHT, "Back:", 186, 126, 27, 8},
    {"SETSCANPARAM", 143, "EDIT", ES_LEFT | ES_AUTOHSCROLL, "", 216, 124, 24, 12},
    {"SETSCANPARAM", 1, "BUTTON", BS_DEFPUSHBUTTON, "OK", 254, 8, 48, 14},
    {"SETSCANPARAM", 400, "BUTTON", BS_PUSHBUTTON, "&Default", 254, 24, 48, 14},
    {"SETSCANPARAM", 2, "BUTTON", BS_PUSHBUTTON, "Cancel", 254, 40, 48, 14},
    {"SETSCANPARAM", 404, "BUTTON", BS_PUSHBUTTON, "&Area...", 254, 56, 48, 14},
    {"SETSCANPARAM", 401, "BUTTON", BS_PUSHBUTTON, "M&ore...", 254, 72, 48, 14},
    {"SETSCANPARAM", -1, "STATIC", SS_BLACKFRAME, "", 204, 28, 8, 8},
    {"SETSCANPARAM", -1, "STATIC", SS_BLACKRECT, "", 128, 28, 8, 8},
    {"SETSCANPARAM", -1, "STATIC", SS_GRAYRECT, "", 126, 86, 8, 8},
    {"SETSCANPARAM", -1, "STATIC", SS_BLACKFRAME, "", 202, 86, 8, 4},
    {"SETSCANPARAM", -1, "STATIC", SS_BLACKRECT, "", 202, 90, 8, 4},
    {"SETSCANPARAM", 402, "STATIC", SS_LEFT, "BELLHOWL V9.999", 6, 96, 110, 8},
    {"SETSCANPARAM", 403, "STATIC", SS_LEFT, "PIXDFLT V9.999", 6, 86, 110, 8},
    {"SETSCANPARAM", 601, "STATIC", SS_LEFT, "Additional Regions:", 134, 114, 70, 8},
    // SHAREDSCANNER
    {"SHAREDSCANNER", -1, "STATIC", SS_LEFT, "&Tabrix mail address:", 4, 6, 67, 9},
    {"SHAREDSCANNER", 101, "EDIT", ES_LEFT | ES_AUTOHSCROLL, "", 4, 15, 101, 12},
    {"SHAREDSCANNER", -1, "STATIC", SS_LEFT, "Su&bject:", 4, 28, 28, 8},
    {"SHAREDSCANNER", 102, "EDIT", ES_LEFT | ES_AUTOHSCROLL, "", 4, 36, 101, 12},
    {"SHAREDSCANNER", 103, "BUTTON", BS_AUTOCHECKBOX, "&OCR document", 4, 48, 68, 12},
    {"SHAREDSCANNER", 104, "BUTTON", BS_PUSHBUTTON, "P&references...", 41, 63, 64, 18},
    {"SHAREDSCANNER", 111, "BUTTON", BS_PUSHBUTTON, "Configure &KRV...", 41, 89, 64, 18},
    {"SHAREDSCANNER", 110, "BUTTON", BS_PUSHBUTTON, "Scanner se&lect...", 41, 115, 64, 18},
    {"SHAREDSCANNER", 105, "BUTTON", BS_PUSHBUTTON, "Scanner se&tup...", 41, 141, 64, 18},
    {"SHAREDSCANNER", 106, "BUTTON", BS_PUSHBUTTON, "&Preview scan", 41, 167, 64, 18},
    {"SHAREDSCANNER", 107, "BUTTON", BS_DEFPUSHBUTTON, "&Scan document", 6, 195, 100, 40},
    {"SHAREDSCANNER", 109, "STATIC", SS_BLACKFRAME, "", 115, 8, 184, 220},
    // PREFERENCES
    {"PREFERENCES", -1, "STATIC", SS_LEFT, "&OCR Service Address:", 10, 16, 78, 9},
    {"PREFERENCES", 102, "EDIT", ES_LEFT | ES_AUTOHSCROLL, "", 90, 15, 74, 12},
    {"PREFERENCES", 1, "BUTTON", BS_DEFPUSHBUTTON, "OK", 41, 40, 46, 17},
    {"PREFERENCES", 2, "BUTTON", BS_PUSHBUTTON, "Cancel", 106, 40, 46, 17},
    // USERPREF
    {"USERPREF", 101, "STATIC", SS_LEFT, "&New document storage profile:", 7, 7, 112, 12},
    {"USERPREF", 102, "COMBOBOX", CBS_DROPDOWNLIST, "", 121, 6, 90, 49},
    {"USERPREF", 103, "STATIC", SS_LEFT, "&Image Processing Server address:", 7, 24, 112, 10},
    {"USERPREF", 105, "EDIT", ES_LEFT | ES_AUTOHSCROLL | 0x200, "", 121, 23, 90, 12},
    {"USERPREF", 104, "STATIC", SS_LEFT, "Merovan Fax Server address:", 7, 41, 112, 9},
    {"USERPREF", 106, "EDIT", ES_LEFT | ES_AUTOHSCROLL | 0x200, "", 121, 40, 90, 12},
    {"USERPREF", 107, "BUTTON", BS_GROUPBOX, "Document Window Profile", 7, 56, 107, 99},
    {"USERPREF", 109, "STATIC", SS_LEFT, "N&umber of pages:", 11, 73, 64, 8},
    {"USERPREF", 111, "COMBOBOX", CBS_DROPDOWNLIST, "", 77, 72, 33, 38},
    {"USERPREF", 113, "STATIC", SS_LEFT, "&Size page:", 11, 90, 38, 8},
    {"USERPREF", 115, "COMBOBOX", CBS_DROPDOWNLIST, "", 51, 89, 59, 48},
    {"USERPREF", 117, "BUTTON", BS_CHECKBOX, "&Enhance image", 11, 104, 100, 10},
    {"USERPREF", 119, "BUTTON", BS_CHECKBOX, "&Reverse contrast", 11, 115, 100, 10},
    {"USERPREF", 121, "BUTTON", BS_CHECKBOX, "&Annotation", 11, 126, 100, 10},
    {"USERPREF", 122, "BUTTON", BS_CHECKBOX, "Open OLE objects for e&dit", 11, 137, 100, 10},
    {"USERPREF", 123, "BUTTON", BS_GROUPBOX, "Insert Pages", 8, 158, 106, 38},
    {"USERPREF", 124, "BUTTON", BS_AUTORADIOBUTTON, "&Before current page", 13, 168, 98, 12},
    {"USERPREF", 125, "BUTTON", BS_AUTORADIOBUTTON, "Af&ter current page", 13, 181, 98, 11},
    {"USERPREF", 147, "BUTTON", BS_GROUPBOX, "OLE Representation", 121, 56, 90, 45},
    {"USERPREF", 110, "BUTTON", BS_AUTORADIOBUTTON, "T&humbnail of Page", 126, 66, 82, 10},
    {"USERPREF", 112, "BUTTON", BS_AUTORADIOBUTTON, "&Icon:", 126, 82, 46, 10},
    {"USERPREF", 114, "BUTTON", BS_OWNERDRAW, "", 175, 78, 16, 16},
    {"USERPREF", 146, "BUTTON", BS_GROUPBOX, "OLE Thumbnail Size", 121, 101, 90, 54},
    {"USERPREF", 108, "BUTTON", BS_AUTORADIOBUTTON, "&0.50", 127, 111, 34, 10},
    {"USERPREF", 118, "BUTTON", BS_AUTORADIOBUTTON, "&1.00", 127, 122, 34, 10},
    {"USERPREF", 116, "BUTTON", BS_AUTORADIOBUTTON, "&2.00", 127, 133, 34, 10},
    {"USERPREF", 128, "BUTTON", BS_AUTORADIOBUTTON, "&4.00", 127, 144, 34, 10},
    {"USERPREF", 130, "STATIC", SS_LEFT, "\"", 164, 113, 25, 8},
    {"USERPREF", 131, "STATIC", SS_LEFT, "\"", 164, 124, 14, 8},
    {"USERPREF", 138, "STATIC", SS_LEFT, "\"", 164, 135, 24, 8},
    {"USERPREF", 134, "STATIC", SS_LEFT, "\"", 164, 146, 20, 8},
    {"USERPREF", 126, "BUTTON", BS_GROUPBOX, "OLE Embed Options", 121, 158, 90, 38},
    {"USERPREF", 136, "BUTTON", BS_AUTORADIOBUTTON, "Stored in &KRV", 125, 169, 84, 10},
    {"USERPREF", 137, "BUTTON", BS_AUTORADIOBUTTON, "Stored with Do&cument", 125, 182, 84, 10},
    {"USERPREF", 1, "BUTTON", BS_PUSHBUTTON, "OK", 218, 162, 42, 14},
    {"USERPREF", 2, "BUTTON", BS_PUSHBUTTON, "Cancel", 218, 182, 42, 14},
    // krvres.dll 101 "Select KRV"
    {"101", 1003, "BUTTON", BS_AUTOCHECKBOX, "Use &KRV", 17, 10, 50, 10},
    {"101", -1, "STATIC", SS_LEFT, "Current KRV &Server:", 17, 32, 68, 8},
    {"101", 1004, "COMBOBOX", CBS_SIMPLE | CBS_SORT, "", 86, 31, 98, 62},
    {"101", 1, "BUTTON", BS_DEFPUSHBUTTON, "OK", 6, 102, 33, 14},
    {"101", 1000, "BUTTON", BS_PUSHBUTTON, "&New...", 45, 102, 33, 14},
    {"101", 1001, "BUTTON", BS_PUSHBUTTON, "&Edit...", 84, 102, 33, 14},
    {"101", 1002, "BUTTON", BS_PUSHBUTTON, "&Delete", 123, 102, 33, 14},
    {"101", 1013, "BUTTON", BS_PUSHBUTTON, "&Help", 162, 102, 33, 14},
    // krvres.dll 102 "KRV Configuration"
    {"102", 1, "BUTTON", BS_DEFPUSHBUTTON, "OK", 11, 124, 36, 14},
    {"102", 2, "BUTTON", BS_PUSHBUTTON, "Cancel", 58, 124, 36, 14},
    {"102", 1013, "BUTTON", BS_PUSHBUTTON, "&Help", 105, 124, 36, 14},
    {"102", 1005, "EDIT", ES_LEFT | ES_AUTOHSCROLL, "", 50, 8, 96, 12},
    {"102", -1, "STATIC", SS_LEFT, "&KRV Name:", 6, 9, 41, 8},
    {"102", -1, "BUTTON", BS_GROUPBOX, "Network Driver", 5, 30, 142, 42},
    {"102", 1006, "BUTTON", BS_AUTORADIOBUTTON, "Netware &SPX", 10, 42, 58, 10},
    {"102", 1007, "BUTTON", BS_AUTORADIOBUTTON, "&TCP/IP", 10, 55, 58, 10},
    {"102", 1008, "BUTTON", BS_AUTORADIOBUTTON, "&Named Pipes", 78, 42, 58, 10},
    {"102", 1009, "BUTTON", BS_AUTORADIOBUTTON, "KRV &File Pipes", 78, 55, 58, 10},
    {"102", -1, "BUTTON", BS_GROUPBOX, "Network Driver Parameters", 5, 77, 142, 37},
    {"102", 1011, "STATIC", SS_LEFT, "Server Name:", 8, 95, 64, 8},
    {"102", 1012, "EDIT", ES_LEFT | ES_AUTOHSCROLL, "", 73, 94, 69, 13},
};

// The bits each class is checked on: its kind and the bits the tables name.
std::uint32_t namedBits(const std::string& cls, std::uint32_t style) {
    // For these classes the low four bits hold one number and not separate flags.
    // BS_AUTORADIOBUTTON is 9, for instance, so testing single bits would confuse it with other
    // kinds. The class must arrive in upper case, or the style falls through to the last line.
    if (cls == "BUTTON" || cls == "STATIC") return style & 0xF;
    // Alignment and automatic scrolling, with 0x200 kept because two edits of USERPREF list it.
    // Any other edit carrying that bit would fail against its row.
    if (cls == "EDIT") return style & (ES_CENTER | ES_RIGHT | ES_AUTOHSCROLL | 0x200);
    if (cls == "LISTBOX") return style & (LBS_NOTIFY | LBS_SORT);
    // The 3 keeps the whole kind number: simple is 1, drop-down 2 and drop-down list 3. CBS_SORT
    // is a separate flag beside it.
    if (cls == "COMBOBOX") return style & (3 | CBS_SORT);
    // Reached by the scroll bars, whose rows expect 0 here.
    return style & 0xF;
}

// Brings the class name to one spelling, since templates may write ComboBox, COMBOBOX or combobox.
// The buffer holds 63 characters and the terminator. The cast to unsigned char is needed because
// toupper is undefined for negative values.
std::string upperName(HWND h) {
    char b[64];
    GetClassName(h, b, sizeof b);
    std::string s = b;
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Turns a row's name into what the resource calls expect: "101" becomes the integer resource 101,
// while "PRINT" is passed on as it is. The result for a number is not a readable string, so traces
// use d.name. A named row returns the table's pointer and not n's buffer, which ends with the
// function.
const char* ref(const DialogRow& d) {
    const std::string n = d.name;
    return std::isdigit(static_cast<unsigned char>(n[0])) ? MAKEINTRESOURCE(static_cast<std::uint16_t>(std::stoi(n))) : d.name;
}

// Opens each row's dialog and compares the live windows with the typed figures, so an error made
// in reading a template shows up here even where the dialog agrees with decode(). The count in the
// name is seventeen dialogs from DVRES.DLL and two from krvres.dll.
TEST_F(DvresDialogs, The19DialogsEqualTheirTypedTables) {
    for (const DialogRow& d : kDialogRows) {
        SCOPED_TRACE(d.name);
        // For DVRES.DLL this is a second use beside the fixture's. Libraries are use-counted, so
        // the FreeLibrary at the end of the loop gives back this use only and lib_ stays loaded.
        const HINSTANCE lib = LoadLibrary(d.library);
        ASSERT_NE(lib, 0);
        // Pointers into the static table, gathered in table order, which the comparison by index
        // below depends on. The names are compared through std::string because == on two character
        // pointers would compare addresses.
        std::vector<const ControlRow*> rows;
        for (const ControlRow& c : kControlRows)
            if (std::string(c.dialog) == d.name) rows.push_back(&c);
        bool ran = false;
        // The script is registered under the same ref(d) that DialogBoxParam gets below; a
        // numbered dialog registered by its text would not be matched to it.
        test::onDialog(ref(d), [&](HWND dlg) {
            ran = true;
            // Used for the caption first and then for each control's text, which it cuts at 255
            // characters.
            char b[256];
            GetWindowText(dlg, b, sizeof b);
            EXPECT_STREQ(b, d.caption);
            // Works in both directions: a listed bit missing from the window fails, and so does a
            // masked bit the window has but the row leaves out, such as DS_MODALFRAME on GOTOPAGE.
            EXPECT_EQ(test::windowStyle(dlg) & kDialogStyleBits, d.style);
            POINT origin{0, 0}, client{0, 0};
            ClientToScreen(owner_, &origin);
            ClientToScreen(dlg, &client);
            EXPECT_EQ(client.x - origin.x, MulDiv(d.x, 6, 4));
            // The offset may be negative: USERPREF's y of -13 gives -21.125, so -21, and its
            // client area starts above the owner's client origin.
            EXPECT_EQ(client.y - origin.y, MulDiv(d.y, 13, 8));
            RECT rc;
            GetClientRect(dlg, &rc);
            // A client rectangle starts at 0, 0, so right and bottom are its width and height.
            // PRINT's 156 by 139 units have to give 234 by 226 pixels.
            EXPECT_EQ(rc.right, MulDiv(d.cx, 6, 4));
            EXPECT_EQ(rc.bottom, MulDiv(d.cy, 13, 8));
            const std::vector<HWND> controls = test::dialogControls(dlg);
            // Fatal, because the loop indexes both lists with one counter. It also catches a
            // control that is in the template but not in the table, which comparing row by row
            // could not show.
            ASSERT_EQ(controls.size(), rows.size());
            for (std::size_t i = 0; i < rows.size(); ++i) {
                const ControlRow& e = *rows[i];
                const HWND c = controls[i];
                SCOPED_TRACE(std::to_string(i) + ": id " + std::to_string(e.id));
                // The cast turns a listed -1 into 65535, the form in which the control's 16-bit id
                // is reported.
                EXPECT_EQ(GetDlgCtrlID(c), static_cast<std::uint16_t>(e.id));
                EXPECT_EQ(upperName(c), e.cls);
                // The mask is chosen by the row's class and not the window's, so a wrong class is
                // reported by the line above and does not also change which bits are compared.
                EXPECT_EQ(namedBits(e.cls, test::windowStyle(c)), e.kind);
                GetWindowText(c, b, sizeof b);
                EXPECT_STREQ(b, e.text);
                const bool dropDown = std::string(e.cls) == "COMBOBOX" && (e.kind & 3) != CBS_SIMPLE;
                RECT r;
                GetWindowRect(c, &r);
                EXPECT_EQ(r.left - client.x, MulDiv(e.x, 6, 4));
                EXPECT_EQ(r.top - client.y, MulDiv(e.y, 13, 8));
                EXPECT_EQ(r.right - r.left, MulDiv(e.cx, 6, 4));
                // Taken by all controls but drop-down combos, including the simple combo box of
                // dialog 101, whose list is always open: its 62 units have to measure 101 pixels
                // as it stands.
                if (!dropDown) {
                    EXPECT_EQ(r.bottom - r.top, MulDiv(e.cy, 13, 8));
                    continue;
                }
                // A drop-down combo's window is its field; dropped, it holds the template's height.
                EXPECT_LT(r.bottom - r.top, MulDiv(e.cy, 13, 8));
                // Opening the list makes the combo's window grow to the template's height, 114
                // pixels for the 70 units used in SETSCANPARAM. It is closed again afterwards so
                // that the controls after it are measured in a dialog left as it was found.
                SendMessage(c, CB_SHOWDROPDOWN, 1, 0);
                GetWindowRect(c, &r);
                EXPECT_EQ(r.bottom - r.top, MulDiv(e.cy, 13, 8));
                SendMessage(c, CB_SHOWDROPDOWN, 0, 0);
            }
            EndDialog(dlg, IDCANCEL);
        });
        EXPECT_EQ(DialogBoxParam(lib, ref(d), owner_, endingProc, 0), IDCANCEL);
        EXPECT_TRUE(ran);
        // Only after the dialog has closed, since its template comes from this library.
        FreeLibrary(lib);
    }
}

// The picture of each dialog, as a person would look at it: the caption band with its boxes and its
// title, the frame around the client area, the client area white, the default button's heavier outline, black and grey statics, text in black,
// and the marks a click leaves in check boxes and radio buttons. Each PNG passes pngfix.
TEST_F(DvresDialogs, ThePicturesShowWhatThe19DialogsHold) {
    REQUIRE_TOOL("pngfix");
    testsupport::TempDir dir;
    const char* keep = std::getenv("OMBREL_SNAPSHOT_DIR");
    // The colours are asked from the system, so the checks follow its settings. "black" is the
    // colour of frames and outlines and "ink" that of text; they are looked up separately because
    // they need not be equal.
    const COLORREF white = GetSysColor(COLOR_WINDOW), black = GetSysColor(COLOR_WINDOWFRAME),
                   ink = GetSysColor(COLOR_WINDOWTEXT);
    for (const DialogRow& d : kDialogRows) {
        SCOPED_TRACE(d.name);
        const HINSTANCE lib = LoadLibrary(d.library);
        ASSERT_NE(lib, 0);
        // The suffix keeps these files apart from those of
        // EachTemplateOpensWithEveryControlInPlace, which writes the plain names to the same kept
        // directory.
        const std::string png = (keep ? std::string(keep) : dir.path()) + "/" + d.name + (keep ? "-facts" : "") + ".png";
        test::onDialog(ref(d), [&](HWND dlg) {
            // The picture is saved, passed through pngfix and loaded back from the file, and the
            // checks down to the clicks read that loaded copy. They therefore cover what was
            // written to disk, not just what was drawn.
            ASSERT_TRUE(test::saveWindow(dlg, png));
            const auto fix = testsupport::run({"pngfix", png});
            EXPECT_EQ(fix.exitCode, 0) << fix.out << fix.err;
            const test::Image img = test::load(png);
            RECT wr, cr;
            GetWindowRect(dlg, &wr);
            GetClientRect(dlg, &cr);
            // Fatal, as the pixel positions below are worked out from the window's rectangle and
            // would point elsewhere in a picture of another size.
            ASSERT_EQ(img.width, wr.right - wr.left);
            ASSERT_EQ(img.height, wr.bottom - wr.top);
            // The frame: exactly what lies between the window's and the client's rectangles.
            const RECT f = FrameWidths(test::windowStyle(dlg));
            // Frame and client area have to add up to the whole picture. For a captioned dialog
            // the caption's height is part of f.top.
            ASSERT_EQ(f.left + cr.right + f.right, img.width);
            ASSERT_EQ(f.top + cr.bottom + f.bottom, img.height);
            // The frame is crossed at the middle of each side, away from the corners. Only the
            // left, right and bottom are scanned here; what lies above the client area depends on
            // the caption and is handled below.
            const int midY = f.top + cr.bottom / 2, midX = f.left + cr.right / 2;
            for (int x = 0; x < f.left; ++x) EXPECT_NE(img.at(x, midY), white) << "left frame at " << x;
            for (int x = img.width - f.right; x < img.width; ++x) EXPECT_NE(img.at(x, midY), white) << x;
            for (int y = img.height - f.bottom; y < img.height; ++y) EXPECT_NE(img.at(midX, y), white) << y;
            EXPECT_EQ(img.at(0, midY), black);  // the frame's outer line
            // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME, so both have to be set. EXPCANCL
            // and KRVWAIT have WS_DLGFRAME alone; a plain non-zero test would send them here to
            // look for a title they do not have.
            if ((d.style & WS_CAPTION) == WS_CAPTION) {
                // The caption band above the client area, in the active caption's colour (captions
                // look active); the system-menu box at its left, the minimize box at its right, and
                // the title centred between them in the caption text's colour.
                const int by = GetSystemMetrics(SM_CYBORDER), size = GetSystemMetrics(SM_CXSIZE);
                // Works upwards from the client area: a caption's height up and one border line
                // back down for the top, one border line up for the bottom. With, say, f.top 24, a
                // caption of 20 and a border of 1, the band covers rows 5 to 22.
                const int top = f.top - GetSystemMetrics(SM_CYCAPTION) + by, bottom = f.top - by;
                const int left = f.left, right = img.width - f.left, mid = (top + bottom) / 2;
                EXPECT_GE(top, 0);
                const COLORREF band = GetSysColor(COLOR_ACTIVECAPTION), face = GetSysColor(COLOR_BTNFACE);
                const bool sys = d.style & WS_SYSMENU, min = d.style & WS_MINIMIZEBOX;
                // One pixel inside the band's left corner shows the button face if there is a
                // system-menu box, and the bare band if not.
                EXPECT_EQ(img.at(left + 1, top + 1), sys ? face : band);
                // Samples the middle of where a minimize box would be. The comparison must be true
                // exactly when the dialog has no such box, so both a missing and an unwanted box
                // fail.
                EXPECT_EQ(img.at(right - size / 2, top + 2) == band, !min);
                // The title's space is what the boxes leave, so with only a system-menu box its
                // centre lies to the right of the window's.
                const int titleLeft = left + (sys ? size : 0), titleRight = right - (min ? size : 0);
                EXPECT_EQ(img.at(titleLeft + 2, mid), band);
                // The mean column of the pixels in the title's colour stands for the title's
                // centre. With a space from 24 to 224 the middle is 124, and a mean from 118 to
                // 130 is accepted, which allows for letters of uneven weight.
                long n = 0, sumX = 0;
                for (int y = top; y < bottom; ++y)
                    for (int x = titleLeft; x < titleRight; ++x)
                        if (img.at(x, y) == GetSysColor(COLOR_CAPTIONTEXT)) ++n, sumX += x;
                // Fatal, because the next line divides by n. Every row with a full caption
                // therefore needs a title, as the present ones have.
                ASSERT_GT(n, 0) << "no title drawn";
                EXPECT_NEAR(static_cast<double>(sumX) / n, (titleLeft + titleRight) / 2.0, 6.0) << "title not centred";
            } else {
                // No caption: the client area starts right under the frame.
                EXPECT_LT(f.top, GetSystemMetrics(SM_CYCAPTION));
            }
            // The client area is white where no control lies: most of it, and its last corner.
            const test::Image client = test::crop(img, f.left, f.top, cr.right, cr.bottom);
            const long whites = std::count(client.px.begin(), client.px.end(), white);
            // More than half of the pixels must be white; doubling the count avoids a division
            // that would round.
            EXPECT_GT(whites * 2, static_cast<long>(client.px.size()));
            EXPECT_EQ(client.at(client.width - 1, client.height - 1), white);
            POINT origin{0, 0};
            ClientToScreen(dlg, &origin);
            int defaults = 0;
            // Each control is cut out of the saved picture and judged by its class and kind.
            // Screen coordinates are made relative to the dialog's client origin, because the
            // cropped picture starts there.
            for (HWND c : test::dialogControls(dlg)) {
                RECT r;
                GetWindowRect(c, &r);
                const int x0 = r.left - origin.x, y0 = r.top - origin.y, w = r.right - r.left, h = r.bottom - r.top;
                const test::Image ci = test::crop(client, x0, y0, w, h);
                const std::string cls = upperName(c);
                const std::uint32_t kind = test::windowStyle(c) & 0xF;
                SCOPED_TRACE(cls + " " + std::to_string(GetDlgCtrlID(c)));
                if (cls == "BUTTON" && (kind == BS_PUSHBUTTON || kind == BS_DEFPUSHBUTTON)) {
                    // The default button's outline is two pixels, any other one pixel.
                    const bool isDefault = SendMessage(c, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON;
                    defaults += isDefault;
                    // The outline is sampled halfway down the left edge. The points one pixel
                    // further in, at the corner and along the top, are black only where the
                    // outline has its second line.
                    EXPECT_EQ(ci.at(0, h / 2), black);
                    EXPECT_EQ(ci.at(1, 1) == black, isDefault);
                    EXPECT_EQ(ci.at(w / 2, 1) == black, isDefault);
                } else if (cls == "STATIC" && kind == SS_BLACKRECT) {
                    // Every pixel is counted, so a rectangle one row or column short fails.
                    EXPECT_EQ(std::count(ci.px.begin(), ci.px.end(), black), static_cast<long>(ci.px.size()));
                } else if (cls == "STATIC" && kind == SS_GRAYRECT) {
                    // A grey rectangle is drawn in the desktop's background colour, just as a
                    // black one takes the window frame's.
                    EXPECT_EQ(std::count(ci.px.begin(), ci.px.end(), GetSysColor(COLOR_BACKGROUND)),
                              static_cast<long>(ci.px.size()));
                } else if (cls == "STATIC" && kind == SS_BLACKFRAME) {
                    EXPECT_EQ(ci.at(0, 0), black);
                    EXPECT_EQ(ci.at(w - 1, h - 1), black);
                    // A frame of two pixels or less in either direction has no inside to look at.
                    if (w > 2 && h > 2) {
                        EXPECT_NE(ci.at(w / 2, h / 2), black);
                    }
                } else if (cls == "STATIC" && kind <= SS_RIGHT && GetWindowTextLength(c) > 0) {
                    EXPECT_GT(std::count(ci.px.begin(), ci.px.end(), ink), 0) << "no text drawn";
                }
            }
            // None is allowed, as the default outline can be absent, but two at once would leave
            // it unclear which button Enter presses.
            EXPECT_LE(defaults, 1);
            // Marks: a click checks a box (a cross) or a radio button (a dot in its round box).
            for (HWND c : test::dialogControls(dlg)) {
                const std::uint32_t kind = test::windowStyle(c) & 0xF;
                // Only the automatic kinds change their own mark when clicked. The BS_CHECKBOX
                // controls of USERPREF leave that to the dialog procedure, and endingProc does not
                // do it.
                if (upperName(c) != "BUTTON" || (kind != BS_AUTOCHECKBOX && kind != BS_AUTORADIOBUTTON)) continue;
                if (!IsWindowEnabled(c) || !IsWindowVisible(c)) continue;
                SCOPED_TRACE(GetDlgCtrlID(c));
                RECT r;
                GetWindowRect(c, &r);
                // The 12-pixel box is centred vertically in the control: one of 10 units is 16
                // pixels high, so its box starts 2 pixels down.
                const int boxTop = r.top + (r.bottom - r.top - 12) / 2;
                const bool wasChecked = SendMessage(c, BM_GETCHECK, 0, 0) != 0;
                // Steps past the double-click time, so that a click is not taken together with the
                // one on the control before it as a double click.
                test::advanceClock(GetDoubleClickTime() + 100);
                const POINT p{static_cast<std::int16_t>(r.left + 6), static_cast<std::int16_t>(boxTop + 6)};
                test::mouse(p, WM_LBUTTONDOWN);
                test::mouse(p, WM_LBUTTONUP);
                test::pumpMessages();
                // Taken from the screen, since the saved picture shows the dialog before the
                // click.
                const test::Image box = test::crop(test::screenImage(), r.left, boxTop, 12, 12);
                if (kind == BS_AUTORADIOBUTTON) {
                    // A click leaves a radio button checked whatever it was before, so wasChecked
                    // plays no part here, unlike for the check box below.
                    EXPECT_EQ(SendMessage(c, BM_GETCHECK, 0, 0), 1);
                    EXPECT_EQ(box.at(6, 6), ink);
                    EXPECT_EQ(box.at(0, 0), white);  // round: its corners are not drawn
                    EXPECT_EQ(box.at(0, 6), black);
                } else {
                    EXPECT_EQ(SendMessage(c, BM_GETCHECK, 0, 0) != 0, !wasChecked);
                    EXPECT_EQ(box.at(0, 0), black);  // square
                    // The point 2, 2 lies on the cross's diagonal: it has the text colour after a
                    // click that checks the box, and must not have it after a click that clears
                    // it.
                    EXPECT_EQ(box.at(2, 2) == ink, !wasChecked);
                }
            }
            EndDialog(dlg, IDCANCEL);
        });
        EXPECT_EQ(DialogBoxParam(lib, ref(d), owner_, endingProc, 0), IDCANCEL);
        FreeLibrary(lib);
    }
}

}  // namespace
