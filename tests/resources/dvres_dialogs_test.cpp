// dvres's dialog templates opened as dialogs from the loaded library: every control made with the
// template's class, id, styles, text and pixel rectangle, and a picture of each dialog.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/gdi/testapi.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/module.h"
#include "platform/resources/resources.h"
#include "platform/user/dialog.h"
#include "platform/user/testapi.h"
#include "tests/support/process.h"

namespace {

using namespace plat;

const char* const kDialogs[] = {"PRINT",    "PRTSETUP", "ABORT",        "EXPCANCL",      "GOTOPAGE",   "KRVWAIT",
                                "KRV_AUTO", "KRV_PENDING", "KRV_MANUAL", "KRV_WAN",       "SGCHOOSE",   "SENDFAX",
                                "OCR",      "SETSCANPARAM", "SHAREDSCANNER", "PREFERENCES", "USERPREF"};

// A minimal procedure: OK and Cancel end the dialog.
BOOL endingProc(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
    if (msg == WM_COMMAND && (wp == IDOK || wp == IDCANCEL)) return EndDialog(dlg, wp);
    return FALSE;
}

class DvresDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        test::resetUser();
        test::resetDialogs();
        test::useVirtualClock(1000);
        test::setUnscriptedDialogHandler([](const std::string& n) { ADD_FAILURE() << "no script for " << n; });
        lib_ = LoadLibrary("DVRES.DLL");
        ASSERT_NE(lib_, 0);
        WNDCLASS wc;
        wc.lpfnWndProc = DefWindowProc;
        wc.lpszClassName = "Main";
        RegisterClass(&wc);
        owner_ = CreateWindow("Main", "Main", WS_OVERLAPPED | WS_VISIBLE, 20, 30, 600, 440, 0, 0, 0, nullptr);
    }
    void TearDown() override {
        FreeLibrary(lib_);
        test::useRealClock();
        test::resetDialogs();
        test::resetUser();
    }
    DialogTemplate decode(const char* name) {
        DialogTemplate t;
        const HRSRC r = FindResource(lib_, name, MAKEINTRESOURCE(RT_DIALOG));
        const HGLOBAL g = LoadResource(lib_, r);
        EXPECT_TRUE(decodeDialogTemplate(LockResource(g), SizeofResource(lib_, r), &t)) << name;
        FreeResource(g);
        return t;
    }
    HINSTANCE lib_ = 0;
    HWND owner_ = 0;
};

TEST_F(DvresDialogs, EachTemplateOpensWithEveryControlInPlace) {
    testsupport::TempDir dir;
    for (const char* name : kDialogs) {
        SCOPED_TRACE(name);
        const DialogTemplate t = decode(name);
        ASSERT_FALSE(t.items.empty());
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
            EXPECT_EQ(client.x - origin.x, MulDiv(t.x, 6, 4));
            EXPECT_EQ(client.y - origin.y, MulDiv(t.y, 13, 8));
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
                const bool dropDown =
                    (it.className == "ComboBox" || it.className == "COMBOBOX" || it.className == "combobox") && (it.style & 3) != CBS_SIMPLE;
                EXPECT_EQ(r.bottom - r.top, dropDown ? 21 : MulDiv(it.cy, 13, 8)) << it.id;
            }
            const char* keep = std::getenv("OMBREL_SNAPSHOT_DIR");
            const std::string png = (keep ? std::string(keep) : dir.path()) + "/" + name + ".png";
            EXPECT_TRUE(test::saveWindow(dlg, png));
            // The client area is white where no control lies: its bottom right corner.
            const test::Image img = test::clientImage(dlg);
            ASSERT_GT(img.width, 0);
            EXPECT_EQ(img.at(img.width - 1, img.height - 1), GetSysColor(COLOR_WINDOW));
            EndDialog(dlg, IDCANCEL);
        });
        EXPECT_EQ(DialogBoxParam(lib_, name, owner_, endingProc, 0), IDCANCEL);
        EXPECT_TRUE(ran);
        EXPECT_TRUE(IsWindowEnabled(owner_));
    }
}

TEST_F(DvresDialogs, PrintClickedByTheUser) {
    // A click on "A&ll" checks it; Alt+P moves the mark to "&Pages"; the checkbox toggles.
    test::onDialog("PRINT", [](HWND dlg) {
        RECT r;
        GetWindowRect(GetDlgItem(dlg, 105), &r);
        const POINT p{static_cast<std::int16_t>(r.left + 3), static_cast<std::int16_t>(r.top + 5)};
        test::mouse(p, WM_LBUTTONDOWN);
        test::mouse(p, WM_LBUTTONUP);
        test::pumpMessages();
        EXPECT_EQ(IsDlgButtonChecked(dlg, 105), 1u);
        MSG alt{GetFocus(), WM_SYSCHAR, 'p', 0x20000001, 0, {}};
        IsDialogMessage(dlg, &alt);
        EXPECT_EQ(IsDlgButtonChecked(dlg, 107), 1u);
        EXPECT_EQ(IsDlgButtonChecked(dlg, 105), 0u);
        test::pumpMessages();
        // The radio mark is drawn in the window text colour inside its box.
        RECT pr;
        GetWindowRect(GetDlgItem(dlg, 107), &pr);
        const test::Image img = test::crop(test::screenImage(), pr.left, pr.top, pr.right - pr.left, pr.bottom - pr.top);
        bool mark = false;
        for (int y = 0; y < img.height; ++y)
            for (int x = 3; x < 9; ++x)
                if (img.at(x, y) == GetSysColor(COLOR_WINDOWTEXT)) mark = true;
        if (!mark) test::save(img, "/tmp/h33_radio.png");
        EXPECT_TRUE(mark);
        test::key(VK_ESCAPE);
    });
    EXPECT_EQ(DialogBoxParam(lib_, "PRINT", owner_, endingProc, 0), IDCANCEL);
}

}  // namespace
