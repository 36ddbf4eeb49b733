// KRVRES as the configuration loads it: its texts, and its two dialogs opened with every control's
// id, class, kind, text and pixel rectangle as typed here.
#include <gtest/gtest.h>

#include <string>

#include "platform/kernel/clock.h"
#include "platform/kernel/module.h"
#include "platform/resources/resources.h"
#include "platform/user/dialog.h"
#include "platform/user/testapi.h"

namespace {

using namespace plat;

// One row for each control. check() compares the id, text and rectangle directly, while cls and
// kind decide which WM_GETDLGCODE bits the control must answer with.
struct Expected {
    int id;
    const char* cls;  // upper case, as the window keeps it
    std::uint32_t kind;  // the low style bits
    const char* text;
    // Horizontal values scale by 6/4 and vertical ones by 13/8 to give pixels.
    int x, y, cx, cy;  // dialog units
};

// OK and Cancel end the dialog with their own id as its result. FALSE leaves other messages to the
// default dialog handling.
BOOL endingProc(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
    if (msg == WM_COMMAND && (wp == IDOK || wp == IDCANCEL)) return EndDialog(dlg, wp);
    return FALSE;
}

class Krvres : public ::testing::Test {
protected:
    // User and dialog state is reset before the library loads, so nothing from an earlier test
    // reaches the dialogs opened here.
    void SetUp() override {
        test::resetUser();
        test::resetDialogs();
        test::useVirtualClock(1000);
        lib_ = LoadLibrary("krvres.dll");
        // A fatal failure here keeps the test body from running, though TearDown is still called.
        ASSERT_NE(lib_, 0);
    }
    void TearDown() override {
        FreeLibrary(lib_);
        test::useRealClock();
        test::resetDialogs();
        test::resetUser();
    }
    // Registers a hook for the dialog's id, then opens the dialog modally. The hook compares the
    // live windows with the table and ends the dialog. It captures by reference, which holds
    // because DialogBoxParam returns before check() does.
    void check(int dialog, const char* title, int cx, int cy, const std::vector<Expected>& table) {
        // Without this flag a hook that was never called would let its comparisons go unmade and
        // the test still pass.
        bool ran = false;
        test::onDialog(MAKEINTRESOURCE(static_cast<std::uint16_t>(dialog)), [&](HWND dlg) {
            ran = true;
            char b[128];
            GetWindowText(dlg, b, sizeof b);
            EXPECT_STREQ(b, title);
            RECT rc;
            GetClientRect(dlg, &rc);
            // A client rectangle starts at 0,0, so right and bottom are its size. For dialog 101,
            // 202 units give 303 pixels and 122 units give 198.25, rounded to 198.
            EXPECT_EQ(rc.right, MulDiv(cx, 6, 4));
            EXPECT_EQ(rc.bottom, MulDiv(cy, 13, 8));
            // GetWindowRect answers in screen coordinates, so the screen position of the client
            // area's corner is subtracted to compare with the template's positions.
            POINT org{0, 0};
            ClientToScreen(dlg, &org);
            for (const Expected& e : table) {
                SCOPED_TRACE(e.id);
                if (e.id == -1) continue;  // shared id: not reachable by GetDlgItem alone
                const HWND c = GetDlgItem(dlg, e.id);
                ASSERT_NE(c, 0);
                GetWindowText(c, b, sizeof b);
                EXPECT_STREQ(b, e.text);
                RECT r;
                GetWindowRect(c, &r);
                EXPECT_EQ(r.left - org.x, MulDiv(e.x, 6, 4));
                EXPECT_EQ(r.top - org.y, MulDiv(e.y, 13, 8));
                EXPECT_EQ(r.right - r.left, MulDiv(e.cx, 6, 4));
                EXPECT_EQ(r.bottom - r.top, MulDiv(e.cy, 13, 8));
                // The control itself reports its role here, so the default button and the edit
                // fields are recognised by behaviour and not just by their place in the table.
                const std::uint32_t code = static_cast<std::uint32_t>(SendMessage(c, WM_GETDLGCODE, 0, 0));
                // The class is compared as a std::string because == on two char pointers would
                // compare addresses.
                if (std::string(e.cls) == "BUTTON" && e.kind == BS_DEFPUSHBUTTON) {
                    EXPECT_TRUE(code & DLGC_DEFPUSHBUTTON);
                }
                if (std::string(e.cls) == "EDIT") {
                    EXPECT_TRUE(code & DLGC_HASSETSEL);
                }
            }
            // This makes the modal call below return IDCANCEL. Failed EXPECT checks do not stop
            // the hook, so it is reached after them too.
            EndDialog(dlg, IDCANCEL);
        });
        EXPECT_EQ(DialogBoxParam(lib_, MAKEINTRESOURCE(static_cast<std::uint16_t>(dialog)), 0, endingProc, 0), IDCANCEL);
        EXPECT_TRUE(ran);
    }
    HINSTANCE lib_ = 0;
};

TEST_F(Krvres, TheTexts) {
    const struct {
        unsigned id;
        const char* text;
    } texts[] = {{1101, "The current KRV configuration has changed.\n\nYou must restart the application for these "
                        "changes to take effect."},
                 {1102, "The maximum allowable number of servers has already been configured."},
                 {1103, "KRV Configuration"},
                 {1104, "Server Name:"},
                 {1105, "Server Host Name:"},
                 {1106, "Server Name:"},
                 {1107, "Shared Directory:"}};
    for (const auto& t : texts) {
        char b[256];
        // The longest text, number 1101, fits well inside the 256 bytes, so the comparison sees it
        // whole.
        LoadString(lib_, t.id, b, sizeof b);
        EXPECT_STREQ(b, t.text) << t.id;
    }
}

TEST_F(Krvres, SelectKrv) {
    // The five buttons of the bottom row stand 39 units apart, from 6 to 162, each 33 wide. The
    // combo box's 62 units of height include its list.
    check(101, "Select KRV", 202, 122,
          {{1003, "BUTTON", BS_AUTOCHECKBOX, "Use &KRV", 17, 10, 50, 10},
           {-1, "STATIC", SS_LEFT, "Current KRV &Server:", 17, 32, 68, 8},
           {1004, "COMBOBOX", CBS_SIMPLE, "", 86, 31, 98, 62},
           {1, "BUTTON", BS_DEFPUSHBUTTON, "OK", 6, 102, 33, 14},
           {1000, "BUTTON", BS_PUSHBUTTON, "&New...", 45, 102, 33, 14},
           {1001, "BUTTON", BS_PUSHBUTTON, "&Edit...", 84, 102, 33, 14},
           {1002, "BUTTON", BS_PUSHBUTTON, "&Delete", 123, 102, 33, 14},
           {1013, "BUTTON", BS_PUSHBUTTON, "&Help", 162, 102, 33, 14}});
}

TEST_F(Krvres, KrvConfiguration) {
    // The radio buttons form two columns, at x 10 and 78, and two rows, at y 42 and 55.
    check(102, "KRV Configuration", 153, 144,
          {{1, "BUTTON", BS_DEFPUSHBUTTON, "OK", 11, 124, 36, 14},
           {2, "BUTTON", BS_PUSHBUTTON, "Cancel", 58, 124, 36, 14},
           {1013, "BUTTON", BS_PUSHBUTTON, "&Help", 105, 124, 36, 14},
           {1005, "EDIT", ES_LEFT, "", 50, 8, 96, 12},
           {1006, "BUTTON", BS_AUTORADIOBUTTON, "Netware &SPX", 10, 42, 58, 10},
           {1007, "BUTTON", BS_AUTORADIOBUTTON, "&TCP/IP", 10, 55, 58, 10},
           {1008, "BUTTON", BS_AUTORADIOBUTTON, "&Named Pipes", 78, 42, 58, 10},
           {1009, "BUTTON", BS_AUTORADIOBUTTON, "KRV &File Pipes", 78, 55, 58, 10},
           {1011, "STATIC", SS_LEFT, "Server Name:", 8, 95, 64, 8},
           {1012, "EDIT", ES_LEFT, "", 73, 94, 69, 13}});
}

// Every text of the two dialogs fits its control in the dialog's 8-point font: nothing is cut.
TEST_F(Krvres, EveryTextFitsItsControl) {
    for (int dialog : {101, 102}) {
        SCOPED_TRACE(dialog);
        test::onDialog(MAKEINTRESOURCE(static_cast<std::uint16_t>(dialog)), [&](HWND dlg) {
            // Walking the child windows also reaches the static with the shared id -1, which
            // check() has to pass over.
            for (HWND c : test::dialogControls(dlg)) {
                char b[128];
                GetWindowText(c, b, sizeof b);
                std::string shown;
                // An ampersand marks the shortcut letter and takes no room of its own, so it is
                // left out of the measured text.
                for (const char* p = b; *p; ++p)
                    if (*p != '&') shown += *p;
                if (shown.empty()) continue;
                SCOPED_TRACE(shown);
                const HDC dc = GetDC(c);
                // A fresh device context holds the default font. The control's own font must be
                // selected before measuring, or the width would belong to another face.
                const HGDIOBJ old = SelectObject(dc, static_cast<HFONT>(SendMessage(c, WM_GETFONT, 0, 0)));
                // GetTextExtent packs the width in the low word and the height in the high word.
                const int width = LOWORD(GetTextExtent(dc, shown.c_str(), static_cast<int>(shown.size())));
                // The old font goes back before the context is released, so the control's font is
                // not left selected in it.
                SelectObject(dc, old);
                ReleaseDC(c, dc);
                RECT r;
                GetClientRect(c, &r);
                // The low four style bits hold the button type. For "Use &KRV", 50 units make 75
                // pixels, and taking 16 for the box and its gap leaves 59 for the text.
                const std::uint32_t kind = test::windowStyle(c) & 0xF;
                // A check box's or radio button's text starts right of its 12-pixel box.
                const int room = kind == BS_AUTOCHECKBOX || kind == BS_AUTORADIOBUTTON ? r.right - 16 : r.right;
                EXPECT_LE(width, room);
            }
            EndDialog(dlg, IDCANCEL);
        });
        EXPECT_EQ(DialogBoxParam(lib_, MAKEINTRESOURCE(static_cast<std::uint16_t>(dialog)), 0, endingProc, 0), IDCANCEL);
    }
}

}  // namespace
