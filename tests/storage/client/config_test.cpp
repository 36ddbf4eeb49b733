// KrvConfig as a person uses it: the two dialogs of krvres.dll driven by the mouse and the keys,
// and what they leave in krvclint.ini and OMBR.INI, byte for byte and as python3's configparser
// reads them.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "krvapi.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/memory.h"
#include "platform/kernel/module.h"
#include "platform/kernel/profile.h"
#include "platform/user/dialog.h"
#include "platform/user/help.h"
#include "platform/user/testapi.h"
#include "resources/krvres/krvres.h"
#include "tests/support/krvsetup.h"
#include "tests/support/process.h"

namespace {

using namespace plat;
using testsupport::readFile;
using testsupport::writeFile;

// Both dialogs are known to the test hooks by their resource identifier, so these two constants
// are what a script is registered under and what ties it to dialog 101 or 102.
const char* const kSelect = MAKEINTRESOURCE(IDD_SELECT_KRV);
const char* const kConfig = MAKEINTRESOURCE(IDD_KRV_CONFIG);

const char* const kChangedText =
    "The current KRV configuration has changed.\n\nYou must restart the application for these changes to take effect.";
const char* const kTooManyText = "The maximum allowable number of servers has already been configured.";

// Dispatches what the script's input posted, through the dialog's key handling, as the modal loop
// does; a click that opens dialog 102 runs that dialog (and its script) to its end inside.
void settle(HWND dlg) {
    // A message handled here may close the dialog while later ones still wait in the queue, so the
    // window is checked again for each message; once it is gone, the rest are dispatched plainly.
    MSG m;
    while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
        if (m.message == WM_QUIT) {
            // PM_REMOVE has already taken the quit message out of the queue, so it is posted again
            // with the same exit code for the loop outside to find.
            PostQuitMessage(static_cast<int>(m.wParam));
            break;
        }
        if (!IsWindow(dlg) || !IsDialogMessage(dlg, &m)) DispatchMessage(&m);
    }
}

// The answer is in screen coordinates, as GetWindowRect gives them: a control from 100 to 180
// across and 40 to 54 down gives (140, 47).
POINT centre(HWND h) {
    RECT r;
    GetWindowRect(h, &r);
    return {static_cast<std::int16_t>((r.left + r.right) / 2), static_cast<std::int16_t>((r.top + r.bottom) / 2)};
}

// A person's clicks are apart in time: two never make a double click unless meant to.
void clickAt(HWND dlg, POINT p) {
    // The clock is moved past the double-click time before the press, not after the release, so
    // this click is apart from whatever came before it, raw mouse calls included. It needs the
    // virtual clock to be on.
    test::advanceClock(GetDoubleClickTime() + 100);
    test::mouse(p, WM_LBUTTONDOWN);
    test::mouse(p, WM_LBUTTONUP);
    settle(dlg);
}
void click(HWND dlg, int id) {
    // The assertion leaves only this helper: with a control missing, the failure is recorded,
    // nothing is clicked, and the script that called goes on.
    ASSERT_NE(GetDlgItem(dlg, id), 0) << id;
    clickAt(dlg, centre(GetDlgItem(dlg, id)));
}
void press(HWND dlg, UINT vk, char ch = 0) {
    test::key(vk, ch);
    settle(dlg);
}
void typeText(HWND dlg, const std::string& text) {
    test::type(text);
    settle(dlg);
}
// Clicks into the field, empties it with End and Backspace, and types the text.
void retype(HWND dlg, int id, const std::string& text) {
    // The combo box is a window with children: 1001 is its edit field and 1000 its list. Clicking
    // the centre of the combo itself could land on the list and select a row.
    if (id == IDC_KRV_LIST) clickAt(dlg, centre(GetDlgItem(GetDlgItem(dlg, id), 1001)));  // the combo's field
    else click(dlg, id);
    // The click may put the caret anywhere in the text, so End comes first; then one Backspace for
    // each character empties the field. "Alpha" takes five, and an empty field takes none. The
    // keys pass through the dialog as typing does, so its change handling runs at each step.
    press(dlg, VK_END);
    for (int n = GetWindowTextLength(GetDlgItem(dlg, id)); n > 0; --n) press(dlg, VK_BACK, '\b');
    typeText(dlg, text);
}
std::string textOf(HWND h) {
    char b[256];
    GetWindowText(h, b, sizeof b);
    return b;
}
std::string itemText(HWND dlg, int id) { return textOf(GetDlgItem(dlg, id)); }
bool enabled(HWND dlg, int id) { return IsWindowEnabled(GetDlgItem(dlg, id)) != 0; }

// The combo's list is a child window of its own, and row() needs its rectangle and item height to
// aim a click.
HWND comboList(HWND dlg) { return GetDlgItem(GetDlgItem(dlg, IDC_KRV_LIST), 1000); }
// The screen point of row i of the server list.
POINT row(HWND dlg, int i) {
    const HWND list = comboList(dlg);
    RECT r;
    GetWindowRect(list, &r);
    const int h = static_cast<int>(SendMessage(list, LB_GETITEMHEIGHT, 0, 0));
    // One pixel is for the border, then i whole rows and half a row: with rows 13 high, row 2 lies
    // at top + 1 + 26 + 6 = top + 33. The sum takes the first visible row to be row 0, so it holds
    // for a list that is not scrolled. An index of -1, from a name not found, gives a point above
    // the list.
    return {static_cast<std::int16_t>(r.left + 20), static_cast<std::int16_t>(r.top + 1 + i * h + h / 2)};
}
// Names come in the order the list shows them, which is sorted, and not in the order of
// SERVER_LIST; the rename test sees "b", "Gamma" here and "Gamma,b" in the file.
std::vector<std::string> listed(HWND dlg) {
    std::vector<std::string> out;
    const int n = static_cast<int>(SendDlgItemMessage(dlg, IDC_KRV_LIST, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
        char b[64] = {};
        SendDlgItemMessage(dlg, IDC_KRV_LIST, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(b));
        out.push_back(b);
    }
    return out;
}
int rowOf(HWND dlg, const char* name) {
    // A start of -1 searches the list from its first entry. The match is on the whole name, letter
    // case aside, so "Bet" does not find "Beta"; no match answers -1.
    return static_cast<int>(SendDlgItemMessage(dlg, IDC_KRV_LIST, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                               reinterpret_cast<LPARAM>(name)));
}
std::string selectedName(HWND dlg) {
    const LRESULT at = SendDlgItemMessage(dlg, IDC_KRV_LIST, CB_GETCURSEL, 0, 0);
    if (at < 0) return "(none)";
    char b[64] = {};
    SendDlgItemMessage(dlg, IDC_KRV_LIST, CB_GETLBTEXT, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(b));
    return b;
}

// What dialog 102 is given, typed as a person would: the name, the transport's radio button and
// the parameter; then OK by the mouse.
struct Server {
    std::string name;
    int radio;
    std::string parameter;
};
// OK is left to the caller, so a test can look at the button or change a field first. The name is
// typed before the transport is chosen, and both fields are emptied first, so this serves for new
// and for existing entries.
void fillConfig(HWND dlg, const Server& s) {
    retype(dlg, IDC_KRV_NAME, s.name);
    click(dlg, s.radio);
    retype(dlg, IDC_PARAM, s.parameter);
}

class KrvConfigDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        // The old directory is kept for TearDown. krvclint.ini is made in the current directory,
        // so each test moves into a temporary one of its own; OMBR.INI goes to its "win" directory
        // through OMBREL_WINDIR.
        ASSERT_EQ(getcwd(oldCwd_, sizeof oldCwd_), oldCwd_);
        ASSERT_EQ(chdir(dir.path().c_str()), 0);
        for (const char* d : {"win", "sys"}) ::mkdir(dir.file(d).c_str(), 0700);
        setenv("OMBREL_WINDIR", dir.file("win").c_str(), 1);
        setenv("OMBREL_SYSDIR", dir.file("sys").c_str(), 1);
        setProgramDirectory(dir.path());
        test::resetUser();
        test::resetDialogs();
        test::resetMessageBoxes();
        test::resetHelpRequests();
        // With the virtual clock, time passes only as the tests move it, so whether two presses
        // make a double click does not depend on how fast the machine runs.
        test::useVirtualClock(1000);
        // A dialog that opens with no script waiting fails the test. Several tests lean on this to
        // show that dialog 102, or 101 itself, did not open.
        test::setUnscriptedDialogHandler([](const std::string& name) { ADD_FAILURE() << "unscripted dialog " << name; });
        WNDCLASS wc;
        wc.lpfnWndProc = DefWindowProc;
        wc.lpszClassName = "Owner";
        RegisterClass(&wc);
        owner_ = CreateWindow("Owner", "Owner", WS_OVERLAPPED | WS_VISIBLE, 100, 80, 440, 320, 0, 0, 0, nullptr);
        ASSERT_NE(owner_, 0);
    }
    // The directory is left before the member dir is destroyed, which happens after TearDown. The
    // clock, the windows and the environment belong to the whole process, so they are put back for
    // the next test.
    void TearDown() override {
        test::useRealClock();
        test::resetDialogs();
        test::resetUser();
        test::resetMessageBoxes();
        unsetenv("OMBREL_WINDIR");
        unsetenv("OMBREL_SYSDIR");
        ASSERT_EQ(chdir(oldCwd_), 0);
    }

    std::string ini() const { return readFile(dir.file("krvclint.ini")); }
    std::string ombr() const { return readFile(dir.file("win/OMBR.INI")); }
    void setIni(const std::string& text) { ASSERT_TRUE(writeFile(dir.file("krvclint.ini"), text)); }
    void setOmbr(const std::string& text) { ASSERT_TRUE(writeFile(dir.file("win/OMBR.INI"), text)); }
    // A file of configured servers, the active one named.
    void setServers(const std::string& active, const std::vector<std::pair<std::string, std::string>>& keys) {
        // With active "A" and the servers {"A", "ha,1"} and {"B", "hb,3"}, the file gets
        // ACTIVE_KRV=A, SERVER_LIST=A,B, then A=ha,1 and B=hb,3. Nothing checks that the active
        // name is among the servers, and some tests use that. These two keys stand before the
        // servers' keys, which is the order the expected files show after a rewrite.
        std::string list, body;
        for (const auto& [name, value] : keys) {
            list += (list.empty() ? "" : ",") + name;
            body += name + "=" + value + "\r\n";
        }
        setIni("[config]\r\nACTIVE_KRV=" + active + "\r\nSERVER_LIST=" + list + "\r\n" + body);
    }

    KrvStatus config(std::uint16_t* changed, bool warn = true) { return KrvConfig(owner_, changed, warn ? 1 : 0); }
    // Runs KrvConfig with the scripts of 101 given; answers the changed flag (status must be 0).
    int runSelect(std::function<void(HWND)> script, bool warn = true) {
        // The script must be registered before the call, because KrvConfig does not return until
        // the dialog has closed.
        test::onDialog(kSelect, std::move(script));
        // 77 is neither answer, so a call that succeeds without setting the flag shows up when the
        // test compares it with 0 or 1.
        std::uint16_t changed = 77;
        EXPECT_EQ(config(&changed, warn), KRV_SUCCESS);
        return changed;
    }
    // Scripts for 102 are used one for each opening, in the order they were given. They are
    // registered before runSelect, as 102 opens from inside a click made by the script of 101.
    void on102(std::function<void(HWND)> script) { test::onDialog(kConfig, std::move(script)); }

    // The file as configparser reads it (raw, "=" the only delimiter, duplicate keys an error):
    // "section.key=value" lines.
    std::string parsed(const std::string& path) {
        const std::string py = testsupport::findProgram("python3");
        // Without python3 this text is returned in place of the contents, so a test that compares
        // them fails and shows why, rather than passing unchecked. A file that python cannot read
        // gives its error text in the same way.
        if (py.empty()) return "(no python3)";
        const auto r = testsupport::run(
            {py, "-c",
             "import configparser,sys\n"
             "c=configparser.RawConfigParser(delimiters=('=',),interpolation=None)\n"
             "c.optionxform=str\n"
             "c.read(sys.argv[1])\n"
             "for s in c.sections():\n"
             "  for k,v in c.items(s): print(s+'.'+k+'='+v)\n",
             path});
        return r.exitCode == 0 ? r.out : "error: " + r.err;
    }

    testsupport::TempDir dir;
    HWND owner_ = 0;

private:
    char oldCwd_[4096] = {};
};

// ---- adding, and what the files say ----

TEST_F(KrvConfigDialogs, MissingIniIsCreatedEmptyAndOkWritesTheEmptyChoice) {
    // The file exists but has no UseKrv key, which counts as not using KRV. OK then adds UseKrv=0
    // after the key already there, and the answer is still 0, because the choice is the same as
    // before.
    setOmbr("[User]\r\nName=me\r\n");
    const int changed = runSelect([&](HWND dlg) {
        EXPECT_TRUE(listed(dlg).empty());
        EXPECT_FALSE(IsDlgButtonChecked(dlg, IDC_USE_KRV));
        EXPECT_TRUE(enabled(dlg, IDOK));  // no server used: OK stands
        EXPECT_FALSE(enabled(dlg, IDC_EDIT_KRV));
        EXPECT_FALSE(enabled(dlg, IDC_DELETE_KRV));
        // Read from inside the script, so it shows that the file is there while the dialog is
        // still open, before OK has written anything.
        EXPECT_EQ(readFile(dir.file("krvclint.ini")), "");  // created empty in the current directory
        click(dlg, IDOK);
    });
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(ini(), "[config]\r\nACTIVE_KRV=\r\nSERVER_LIST=\r\n");
    EXPECT_EQ(ombr(), "[User]\r\nName=me\r\nUseKrv=0\r\n");
    EXPECT_TRUE(test::messageBoxes().empty());
}

TEST_F(KrvConfigDialogs, NoOmbrIniGetsNoneAndCancelWritesNothing) {
    // OMBR.INI is not made by this test, and OK with no server used must leave it missing. The
    // other tests that expect UseKrv in it first create the file, even if empty.
    runSelect([&](HWND dlg) { click(dlg, IDOK); });
    struct stat st;
    EXPECT_NE(::stat(dir.file("win/OMBR.INI").c_str(), &st), 0);  // nothing into a missing file
    setServers("A", {{"A", "h,1"}});
    const std::string before = ini();
    EXPECT_EQ(runSelect([&](HWND dlg) { press(dlg, VK_ESCAPE); }), 0);
    EXPECT_EQ(runSelect([&](HWND dlg) {
                  // The deletion lives in the dialog's memory until OK, so closing by the caption
                  // drops it and the file stays the same byte for byte.
                  click(dlg, IDC_DELETE_KRV);
                  PostMessage(dlg, WM_CLOSE, 0, 0);  // the caption's close: cancelled
                  settle(dlg);
              }),
              0);
    EXPECT_EQ(ini(), before);
}

TEST_F(KrvConfigDialogs, EachTransportWritesItsTypeDllAndConnectName) {
    const struct {
        int radio;
        const char* label;
        const char* parameter;
        const char* value;
        // The key's value is the parameter, a comma and the transport's number, 0 to 3 in the
        // order of the rows. CONNECT_NAME is the bare parameter, except for named pipes, where
        // SRV1 is widened to \\SRV1\PIPE\KRVPIPE.
        const char* connect;
        const char* dll;
    } cases[] = {
        {IDC_NETWARE_SPX, "Server Name:", "NWSRV", "NWSRV,0", "NWSRV", "NETSPX_W"},
        {IDC_TCPIP, "Server Host Name:", "host.example", "host.example,1", "host.example", "NETTCP_W"},
        {IDC_NAMED_PIPES, "Server Name:", "SRV1", "SRV1,2", "\\\\SRV1\\PIPE\\KRVPIPE", "NETPIP_W"},
        {IDC_FILE_PIPES, "Shared Directory:", "X:\\pipe", "X:\\pipe,3", "X:\\pipe", "NETFIL_W"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dll);
        // Each transport starts without krvclint.ini and with an empty OMBR.INI. Keys left from
        // the row before would change the order in the file, which is compared whole.
        unlink(dir.file("krvclint.ini").c_str());
        setOmbr("");
        test::resetMessageBoxes();
        on102([&](HWND dlg) {
            // A new entry starts as NetWare SPX with empty fields, so OK is disabled until name
            // and parameter are filled in. The label then follows the radio button that is chosen.
            EXPECT_EQ(itemText(dlg, IDC_PARAM_LABEL), "Server Name:");
            EXPECT_TRUE(IsDlgButtonChecked(dlg, IDC_NETWARE_SPX));
            EXPECT_FALSE(enabled(dlg, IDOK));
            fillConfig(dlg, {"Alpha", c.radio, c.parameter});
            EXPECT_EQ(itemText(dlg, IDC_PARAM_LABEL), c.label);
            EXPECT_TRUE(enabled(dlg, IDOK));
            click(dlg, IDOK);
        });
        const int changed = runSelect([&](HWND dlg) {
            click(dlg, IDC_NEW_KRV);
            EXPECT_EQ(listed(dlg), std::vector<std::string>{"Alpha"});
            EXPECT_EQ(selectedName(dlg), "Alpha");
            // OK stays the default button, focus back on the list.
            EXPECT_TRUE(SendDlgItemMessage(dlg, IDOK, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON);
            EXPECT_FALSE(SendDlgItemMessage(dlg, IDC_NEW_KRV, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON);
            click(dlg, IDC_USE_KRV);
            // Enter goes to the default button although the focus is on the check box, which is
            // why the test first made sure that OK, and not New, is the default.
            press(dlg, VK_RETURN);
        });
        EXPECT_EQ(changed, 1);
        // In a file that starts empty the server's own key is written before ACTIVE_KRV and
        // SERVER_LIST, and the server section follows after a blank line.
        EXPECT_EQ(ini(), std::string("[config]\r\nAlpha=") + c.value +
                             "\r\nACTIVE_KRV=Alpha\r\nSERVER_LIST=Alpha\r\n\r\n[server]\r\nCONNECT_NAME=" + c.connect +
                             "\r\nDLL_NAME=" + c.dll + "\r\n");
        EXPECT_EQ(ombr(), "[User]\r\nUseKrv=1\r\n");
        EXPECT_EQ(parsed(dir.file("krvclint.ini")), std::string("config.Alpha=") + c.value +
                                                        "\nconfig.ACTIVE_KRV=Alpha\nconfig.SERVER_LIST=Alpha\n"
                                                        "server.CONNECT_NAME=" + c.connect + "\nserver.DLL_NAME=" +
                                                        c.dll + "\n");
        ASSERT_EQ(test::messageBoxes().size(), 1u);
        EXPECT_EQ(test::messageBoxes()[0].text, kChangedText);
        EXPECT_EQ(test::messageBoxes()[0].caption.value_or(""), "KRV Configuration");
        EXPECT_EQ(test::messageBoxes()[0].style, MB_ICONEXCLAMATION);
        EXPECT_EQ(test::messageBoxes()[0].owner, owner_);
    }
}

// ---- the edge cases ----

TEST_F(KrvConfigDialogs, TenServersRefuseNewEvenAfterADelete) {
    std::vector<std::pair<std::string, std::string>> ten;
    // The list "S0,S1,...,S9" is 10 * 2 + 9 = 29 characters, far below the 64 a list may have, so
    // it is the number of servers that is refused here and not the length.
    for (int i = 0; i < 10; ++i) ten.push_back({"S" + std::to_string(i), "h,1"});
    setServers("S0", ten);
    runSelect([&](HWND dlg) {
        EXPECT_EQ(listed(dlg).size(), 10u);
        click(dlg, IDC_DELETE_KRV);
        EXPECT_EQ(listed(dlg).size(), 9u);
        // Nine are listed, yet New is still refused: the deleted server counts towards the ten as
        // long as the dialog is open.
        click(dlg, IDC_NEW_KRV);  // no dialog 102: its opening would be unscripted
        ASSERT_EQ(test::messageBoxes().size(), 1u);
        EXPECT_EQ(test::messageBoxes()[0].text, kTooManyText);
        EXPECT_EQ(test::messageBoxes()[0].caption.value_or(""), "KRV Configuration");
        EXPECT_EQ(test::messageBoxes()[0].owner, dlg);
        press(dlg, VK_ESCAPE);
    });
}

TEST_F(KrvConfigDialogs, ChoosingAnotherServerWarnsAndNoChangeAnswersZeroSilently) {
    // No OMBR.INI is written here, so the check box seen below as set takes its state from
    // ACTIVE_KRV. B is of type 3, so choosing it must also change DLL_NAME to NETFIL_W.
    setServers("A", {{"A", "ha,1"}, {"B", "hb,3"}});
    EXPECT_EQ(runSelect([&](HWND dlg) {
                  EXPECT_EQ(selectedName(dlg), "A");
                  EXPECT_TRUE(IsDlgButtonChecked(dlg, IDC_USE_KRV));
                  click(dlg, IDOK);
              }),
              0);
    EXPECT_TRUE(test::messageBoxes().empty());
    EXPECT_EQ(runSelect([&](HWND dlg) {
                  clickAt(dlg, row(dlg, rowOf(dlg, "B")));
                  EXPECT_EQ(selectedName(dlg), "B");
                  click(dlg, IDOK);
              }),
              1);
    ASSERT_EQ(test::messageBoxes().size(), 1u);
    EXPECT_EQ(test::messageBoxes()[0].text, kChangedText);
    EXPECT_NE(ini().find("ACTIVE_KRV=B\r\n"), std::string::npos);
    EXPECT_NE(ini().find("[server]\r\nCONNECT_NAME=hb\r\nDLL_NAME=NETFIL_W\r\n"), std::string::npos);
    // Without the warn flag the change is answered, not told.
    test::resetMessageBoxes();
    // The run before left B active, so choosing A is a change again: the flag is 1, but no message
    // box is shown.
    EXPECT_EQ(runSelect([&](HWND dlg) {
                  clickAt(dlg, row(dlg, rowOf(dlg, "A")));
                  click(dlg, IDOK);
              },
                        false),
              1);
    EXPECT_TRUE(test::messageBoxes().empty());
}

TEST_F(KrvConfigDialogs, ClearingUseKrvWritesNoActiveServerButTheFirstEntrysSettings) {
    // The active server is B, the second entry, so the file can show which one fills the server
    // section once Use KRV is cleared: it is A, the first, with ha and NETSPX_W. ACTIVE_KRV
    // becomes empty, and the change from 1 to 0 is answered as a change.
    setServers("B", {{"A", "ha,0"}, {"B", "hb,1"}});
    setOmbr("[User]\r\nUseKrv=1\r\n");
    EXPECT_EQ(runSelect([&](HWND dlg) {
                  click(dlg, IDC_USE_KRV);
                  EXPECT_TRUE(enabled(dlg, IDOK));
                  click(dlg, IDOK);
              }),
              1);
    EXPECT_EQ(ini(), "[config]\r\nACTIVE_KRV=\r\nSERVER_LIST=A,B\r\nA=ha,0\r\nB=hb,1\r\n\r\n[server]\r\nCONNECT_NAME=ha\r\n"
                     "DLL_NAME=NETSPX_W\r\n");
    EXPECT_EQ(ombr(), "[User]\r\nUseKrv=0\r\n");
}

TEST_F(KrvConfigDialogs, RenameDeletesTheOldKeyButACaseChangeDeletesNothing) {
    // The active name "A" is not in the list, yet Use KRV counts as set: the script never clicks
    // it, and OK still writes the server selected last as ACTIVE_KRV.
    setServers("A", {{"Alpha", "ha,1"}, {"B", "hb,1"}});
    on102([&](HWND dlg) {
        EXPECT_EQ(itemText(dlg, IDC_KRV_NAME), "Alpha");
        EXPECT_EQ(itemText(dlg, IDC_PARAM), "ha");
        EXPECT_TRUE(IsDlgButtonChecked(dlg, IDC_TCPIP));
        EXPECT_EQ(itemText(dlg, IDC_PARAM_LABEL), "Server Host Name:");
        EXPECT_TRUE(enabled(dlg, IDOK));
        retype(dlg, IDC_KRV_NAME, "Gamma");
        click(dlg, IDOK);
    });
    on102([&](HWND dlg) {
        // Keys in such a file are matched without regard to letter case. Deleting "B" after "b"
        // was written would take away the new key, so a rename that changes only the case must not
        // delete. Alpha to Gamma is a real rename, and there the old key has to go.
        retype(dlg, IDC_KRV_NAME, "b");
        click(dlg, IDOK);
    });
    runSelect([&](HWND dlg) {
        clickAt(dlg, row(dlg, rowOf(dlg, "Alpha")));
        click(dlg, IDC_EDIT_KRV);
        EXPECT_EQ(listed(dlg), (std::vector<std::string>{"B", "Gamma"}));
        EXPECT_EQ(selectedName(dlg), "Gamma");
        clickAt(dlg, row(dlg, rowOf(dlg, "B")));
        click(dlg, IDC_EDIT_KRV);
        EXPECT_EQ(listed(dlg), (std::vector<std::string>{"b", "Gamma"}));
        click(dlg, IDOK);
    });
    EXPECT_EQ(parsed(dir.file("krvclint.ini")),
              "config.ACTIVE_KRV=b\nconfig.SERVER_LIST=Gamma,b\nconfig.b=hb,1\nconfig.Gamma=ha,1\n"
              "server.CONNECT_NAME=hb\nserver.DLL_NAME=NETTCP_W\n");
    EXPECT_EQ(ini().find("Alpha"), std::string::npos);
}

TEST_F(KrvConfigDialogs, EditingTwiceShowsTheNameEnteredFirst) {
    // No server is active, so nothing is selected at first and Edit stays disabled until a row is
    // clicked.
    setServers("", {{"A", "ha,1"}});
    on102([&](HWND dlg) {
        retype(dlg, IDC_KRV_NAME, "First");
        retype(dlg, IDC_PARAM, "h1");
        click(dlg, IDOK);
    });
    on102([&](HWND dlg) {
        EXPECT_EQ(itemText(dlg, IDC_KRV_NAME), "First");
        EXPECT_EQ(itemText(dlg, IDC_PARAM), "h1");
        press(dlg, VK_ESCAPE);
    });
    runSelect([&](HWND dlg) {
        EXPECT_FALSE(enabled(dlg, IDC_EDIT_KRV));
        clickAt(dlg, row(dlg, 0));
        EXPECT_TRUE(enabled(dlg, IDC_EDIT_KRV));
        click(dlg, IDC_EDIT_KRV);
        // The second opening must show what the first one's OK left in memory, since krvclint.ini
        // still has A=ha,1. Escape afterwards drops the edit.
        click(dlg, IDC_EDIT_KRV);
        press(dlg, VK_ESCAPE);
    });
}

TEST_F(KrvConfigDialogs, ADoubleClickIsOkAndTypingAnExactNameSelectsIt) {
    // "Bet" is the beginning of "Beta", so typing shows whether a whole name is asked for or the
    // first match is taken.
    setServers("A", {{"A", "ha,1"}, {"Beta", "hb,1"}, {"Bet", "hc,1"}});
    EXPECT_EQ(runSelect([&](HWND dlg) {
                  const POINT p = row(dlg, rowOf(dlg, "Beta"));
                  // The mouse is driven directly here, since clickAt would move the clock between
                  // the presses. Two presses at one point and one moment make the double click.
                  test::mouse(p, WM_LBUTTONDOWN);
                  test::mouse(p, WM_LBUTTONUP);
                  test::mouse(p, WM_LBUTTONDOWN);
                  test::mouse(p, WM_LBUTTONUP);
                  settle(dlg);
              }),
              1);
    EXPECT_NE(ini().find("ACTIVE_KRV=Beta\r\n"), std::string::npos);
    runSelect([&](HWND dlg) {
        retype(dlg, IDC_KRV_LIST, "bet");  // an exact name, letter case aside
        EXPECT_EQ(selectedName(dlg), "Bet");
        EXPECT_TRUE(enabled(dlg, IDC_EDIT_KRV));
        typeText(dlg, "x");  // no such name: the selection goes, the typing stays
        // Choosing "Bet" put the list's own spelling in the field in place of the typed "bet", so
        // the added letter gives "Betx" and not "betx".
        EXPECT_EQ(itemText(dlg, IDC_KRV_LIST), "Betx");
        EXPECT_EQ(selectedName(dlg), "(none)");
        EXPECT_FALSE(enabled(dlg, IDC_EDIT_KRV));
        EXPECT_FALSE(enabled(dlg, IDC_DELETE_KRV));
        EXPECT_FALSE(enabled(dlg, IDOK));  // Use KRV set and nothing chosen
        press(dlg, VK_BACK, '\b');
        EXPECT_EQ(selectedName(dlg), "Bet");
        EXPECT_TRUE(enabled(dlg, IDOK));
        typeText(dlg, "a");
        EXPECT_EQ(itemText(dlg, IDC_KRV_LIST), "Beta");
        EXPECT_EQ(selectedName(dlg), "Beta");
        click(dlg, IDOK);
    });
    EXPECT_NE(ini().find("ACTIVE_KRV=Beta\r\n"), std::string::npos);
}

TEST_F(KrvConfigDialogs, DialogsAreCentredOnTheirOwnerAndKeptOnTheScreen) {
    const int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
    const struct {
        // The first owner lies well inside the screen, the second runs past its right and lower
        // edges, and the third starts beyond its left and upper ones.
        int x, y;
    } owners[] = {{100, 80}, {sw - 100, sh - 60}, {-300, -200}};
    for (const auto& o : owners) {
        SCOPED_TRACE(o.x);
        MoveWindow(owner_, o.x, o.y, 440, 320, 1);
        RECT own;
        GetWindowRect(owner_, &own);
        // Declared before both scripts because they share it: the script of 101 fills it in before
        // its click on New opens 102, which is centred on 101 and not on owner_.
        RECT d101{};
        on102([&](HWND dlg) {
            RECT r;
            GetWindowRect(dlg, &r);
            const int w = r.right - r.left, h = r.bottom - r.top;
            EXPECT_EQ(r.left, std::max(0, std::min(sw - w, d101.left + (d101.right - d101.left - w) / 2)));
            EXPECT_EQ(r.top, std::max(0, std::min(sh - h, d101.top + (d101.bottom - d101.top - h) / 2)));
            press(dlg, VK_ESCAPE);
        });
        runSelect([&](HWND dlg) {
            GetWindowRect(dlg, &d101);
            const int w = d101.right - d101.left, h = d101.bottom - d101.top;
            RECT client;
            GetClientRect(dlg, &client);
            EXPECT_EQ(client.right, MulDiv(202, 6, 4));  // the size is kept
            // Centred first, then held to the screen. For a dialog 300 wide and an owner 440 wide,
            // the owner at 100 gives 100 + 70 = 170, and the owner at -300 gives -230, which
            // becomes 0.
            EXPECT_EQ(d101.left, std::max(0, std::min(sw - w, own.left + (own.right - own.left - w) / 2)));
            EXPECT_EQ(d101.top, std::max(0, std::min(sh - h, own.top + (own.bottom - own.top - h) / 2)));
            click(dlg, IDC_NEW_KRV);
            press(dlg, VK_ESCAPE);
        });
    }
}

TEST_F(KrvConfigDialogs, HelpAsksForContexts201And202) {
    on102([&](HWND dlg) {
        click(dlg, IDC_KRV_HELP);
        // This script is registered first but runs second: 101 has already asked for help once
        // before it opens 102, so this request is number two.
        ASSERT_EQ(test::helpRequests().size(), 2u);
        EXPECT_EQ(test::helpRequests()[1].window, dlg);
        EXPECT_EQ(test::helpRequests()[1].data, 202u);
        press(dlg, VK_ESCAPE);
    });
    runSelect([&](HWND dlg) {
        click(dlg, IDC_KRV_HELP);
        ASSERT_EQ(test::helpRequests().size(), 1u);
        EXPECT_EQ(test::helpRequests()[0].window, dlg);
        EXPECT_EQ(test::helpRequests()[0].file, "krvconfg.hlp");
        EXPECT_EQ(test::helpRequests()[0].command, HELP_CONTEXT);
        EXPECT_EQ(test::helpRequests()[0].data, 201u);
        click(dlg, IDC_NEW_KRV);
        press(dlg, VK_ESCAPE);
    });
}

// ---- failures ----

TEST_F(KrvConfigDialogs, FailureStatuses) {
    std::uint16_t changed = 9;
    // A handle that is no window, and a null place for the answer, are refused as parameters; the
    // cases below use good parameters and answer KRV_DOS_ERROR. There the flag goes in as 9 and
    // must come out as 0, so it is set on failure too.
    EXPECT_EQ(KrvConfig(0x7777, &changed, 1), KRV_INVALID_PARAMETER);
    EXPECT_EQ(KrvConfig(owner_, nullptr, 1), KRV_INVALID_PARAMETER);
    // A dialog that cannot be shown changes nothing and tells nothing.
    test::answerDialog(kSelect, -1);
    changed = 9;
    EXPECT_EQ(config(&changed), KRV_DOS_ERROR);
    EXPECT_EQ(changed, 0);
    EXPECT_TRUE(test::messageBoxes().empty());
    // No krvres.dll where libraries are looked for.
    const std::string libs = libraryDirectory();
    testsupport::TempDir empty;
    setLibraryDirectory(empty.path());
    changed = 9;
    EXPECT_EQ(config(&changed), KRV_DOS_ERROR);
    EXPECT_EQ(changed, 0);
    // The library directory holds for the whole process, so it is put back before the checks that
    // end the test.
    setLibraryDirectory(libs);
    EXPECT_EQ(test::procInstanceCount(), 0u);
    struct stat st;
    // None of the failing calls above may leave even an empty krvclint.ini behind.
    EXPECT_NE(::stat(dir.file("krvclint.ini").c_str(), &st), 0);
}

TEST_F(KrvConfigDialogs, AnUnreadableListOrKeyClosesAsCancelledAndWritesNothing) {
    // 65 is one more than a parameter may have and 50 one more than a named pipe's may. The last
    // case's list comes to 20 + 1 + 20 + 1 + 20 + 1 + 4 = 67 characters, over the limit of 64.
    const std::string p64(64, 'p'), p65(65, 'p'), p50(50, 'p');
    const struct {
        const char* why;
        std::string file;
    } cases[] = {
        {"missing key", "[config]\r\nACTIVE_KRV=A\r\nSERVER_LIST=A\r\n"},
        {"no comma", "[config]\r\nSERVER_LIST=A\r\nA=host\r\n"},
        {"type 4", "[config]\r\nSERVER_LIST=A\r\nA=host,4\r\n"},
        {"type not a number", "[config]\r\nSERVER_LIST=A\r\nA=host,x\r\n"},
        {"empty type", "[config]\r\nSERVER_LIST=A\r\nA=host,\r\n"},
        {"parameter over 64", "[config]\r\nSERVER_LIST=A\r\nA=" + p65 + ",1\r\n"},
        {"pipe parameter over 49", "[config]\r\nSERVER_LIST=A\r\nA=" + p50 + ",2\r\n"},
        {"name over 20", "[config]\r\nSERVER_LIST=" + std::string(21, 'N') + "\r\n" + std::string(21, 'N') + "=h,1\r\n"},
        {"list over 64", "[config]\r\nSERVER_LIST=" + std::string(20, 'a') + "," + std::string(20, 'b') + "," +
                             std::string(20, 'c') + ",dddd\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        setIni(c.file);
        setOmbr("[User]\r\nUseKrv=1\r\n");
        std::uint16_t changed = 9;
        // The status is success with the flag at 0, the same as after Cancel, so a caller cannot
        // tell the two apart.
        EXPECT_EQ(config(&changed), KRV_SUCCESS);  // no script: the dialog never showed
        EXPECT_EQ(changed, 0);
        EXPECT_EQ(ini(), c.file);
        EXPECT_EQ(ombr(), "[User]\r\nUseKrv=1\r\n");
    }
    EXPECT_TRUE(test::messageBoxes().empty());
}

TEST_F(KrvConfigDialogs, EmptyNamesBetweenCommasAreSkipped) {
    // Commas at the start, in the middle and at the end each leave an empty name. None becomes an
    // entry, and OK writes the list back without them, as A,B.
    setIni("[config]\r\nACTIVE_KRV=B\r\nSERVER_LIST=,A,,B,\r\nA=ha,1\r\nB=hb,1\r\n");
    runSelect([&](HWND dlg) {
        EXPECT_EQ(listed(dlg), (std::vector<std::string>{"A", "B"}));
        EXPECT_EQ(selectedName(dlg), "B");
        click(dlg, IDOK);
    });
    EXPECT_NE(ini().find("SERVER_LIST=A,B\r\n"), std::string::npos);
}

// ---- the mends ----

TEST_F(KrvConfigDialogs, ParametersAreReadWholeAndSplitAtTheLastComma) {
    const std::string p64(64, 'h');
    // Only the last comma parts the type from the parameter, so "a,b,3" is the directory "a,b"
    // with type 3. The 64-character parameter goes through Edit and OK, to show that neither
    // reading nor writing cuts it.
    setServers("Long", {{"Long", p64 + ",1"}, {"Comma", "a,b,3"}});
    on102([&](HWND dlg) {
        EXPECT_EQ(itemText(dlg, IDC_PARAM), p64);
        EXPECT_TRUE(IsDlgButtonChecked(dlg, IDC_TCPIP));
        click(dlg, IDOK);
    });
    on102([&](HWND dlg) {
        EXPECT_EQ(itemText(dlg, IDC_PARAM), "a,b");
        EXPECT_TRUE(IsDlgButtonChecked(dlg, IDC_FILE_PIPES));
        press(dlg, VK_ESCAPE);
    });
    runSelect([&](HWND dlg) {
        click(dlg, IDC_EDIT_KRV);
        clickAt(dlg, row(dlg, rowOf(dlg, "Comma")));
        click(dlg, IDC_EDIT_KRV);
        clickAt(dlg, row(dlg, rowOf(dlg, "Long")));
        click(dlg, IDOK);
    });
    EXPECT_NE(ini().find("Long=" + p64 + ",1\r\n"), std::string::npos);
    EXPECT_NE(ini().find("CONNECT_NAME=" + p64 + "\r\n"), std::string::npos);
    // The log-on reads the whole of it back.
    char value[65];
    GetPrivateProfileString("server", "CONNECT_NAME", "", value, sizeof value, dir.file("krvclint.ini").c_str());
    EXPECT_EQ(std::string(value), p64);
}

TEST_F(KrvConfigDialogs, ANamedPipeParameterThatWouldOverflowThePipeNameIsRefused) {
    const std::string p49(49, 'q'), p50(50, 'q');
    on102([&](HWND dlg) {
        fillConfig(dlg, {"P", IDC_NAMED_PIPES, p50});
        EXPECT_FALSE(enabled(dlg, IDOK));
        // The same 50 characters become valid under TCP/IP and invalid again under named pipes, so
        // the button has to be worked out anew when the transport changes, and not just when text
        // is typed.
        click(dlg, IDC_TCPIP);  // other transports take 64
        EXPECT_TRUE(enabled(dlg, IDOK));
        click(dlg, IDC_NAMED_PIPES);
        EXPECT_FALSE(enabled(dlg, IDOK));
        click(dlg, IDC_PARAM);
        press(dlg, VK_END);
        press(dlg, VK_BACK, '\b');
        EXPECT_TRUE(enabled(dlg, IDOK));
        click(dlg, IDOK);
    });
    runSelect([&](HWND dlg) {
        click(dlg, IDC_NEW_KRV);
        click(dlg, IDC_USE_KRV);
        click(dlg, IDOK);
    });
    // Two backslashes, 49 characters and the 13 of \PIPE\KRVPIPE make 64, the most that
    // CONNECT_NAME takes; 50 characters would make 65.
    const std::string pipe = "\\\\" + p49 + "\\PIPE\\KRVPIPE";
    EXPECT_EQ(pipe.size(), 64u);
    EXPECT_NE(ini().find("CONNECT_NAME=" + pipe + "\r\n"), std::string::npos);
}

TEST_F(KrvConfigDialogs, AnOkSentWhileTheButtonIsDisabledIsRefused) {
    on102([&](HWND dlg) {
        fillConfig(dlg, {"P", IDC_NAMED_PIPES, std::string(50, 'q')});
        ASSERT_FALSE(enabled(dlg, IDOK));
        // The command is sent straight to the dialog, past the disabled button, so the dialog's
        // own handler has to check the fields again. Had it accepted them, P would be in the list
        // below.
        SendMessage(dlg, WM_COMMAND, IDOK, 0);
        test::key(VK_ESCAPE);  // what ends it, unless the OK did
    });
    runSelect([&](HWND dlg) {
        click(dlg, IDC_NEW_KRV);
        EXPECT_TRUE(listed(dlg).empty());
        press(dlg, VK_ESCAPE);
    });
}

TEST_F(KrvConfigDialogs, NamesThatWouldLandUnderAnotherKeyAreRefused) {
    setServers("", {{"Taken", "h,1"}, {"Gone", "h,1"}});
    // A comma would split the name in SERVER_LIST and "=" would end the key early. A leading ";"
    // or "[" reads as a comment or a section, and outer spaces are trimmed. The next two are keys
    // of the same section, and the last is a listed server, letter case aside.
    const char* refused[] = {"a,b", "a=b", ";a", "[a", " a", "a ", "active_krv", "Server_List", "TAKEN"};
    on102([&](HWND dlg) {
        retype(dlg, IDC_PARAM, "host");
        for (const char* name : refused) {
            retype(dlg, IDC_KRV_NAME, name);
            EXPECT_FALSE(enabled(dlg, IDOK)) << '"' << name << '"';
        }
        // "GONE" comes last because the name left in the field is the one OK accepts. No radio
        // button was clicked, so the entry is of type 0, which is the GONE=host,0 expected in the
        // file.
        for (const char* name : {"a;b", "a[b]", "a b", "GONE"}) {  // inside, or a deleted server's
            retype(dlg, IDC_KRV_NAME, name);
            EXPECT_TRUE(enabled(dlg, IDOK)) << '"' << name << '"';
        }
        click(dlg, IDOK);
    });
    on102([&](HWND dlg) {
        // Its own name, in another letter case, is no clash.
        retype(dlg, IDC_KRV_NAME, "taken");
        EXPECT_TRUE(enabled(dlg, IDOK));
        press(dlg, VK_ESCAPE);
    });
    runSelect([&](HWND dlg) {
        clickAt(dlg, row(dlg, rowOf(dlg, "Gone")));
        click(dlg, IDC_DELETE_KRV);
        click(dlg, IDC_NEW_KRV);
        clickAt(dlg, row(dlg, rowOf(dlg, "Taken")));
        click(dlg, IDC_EDIT_KRV);
        click(dlg, IDOK);
    });
    // The deleted server's key went before the new one of the same name was written.
    EXPECT_EQ(parsed(dir.file("krvclint.ini")),
              "config.ACTIVE_KRV=\nconfig.SERVER_LIST=Taken,GONE\nconfig.Taken=h,1\nconfig.GONE=host,0\n"
              "server.CONNECT_NAME=h\nserver.DLL_NAME=NETTCP_W\n");
}

TEST_F(KrvConfigDialogs, ARenameToTheNameOfALaterDeletedServerKeepsItsKey) {
    // A is to take the name B while B's old key is still in the file. On OK the deleted server's
    // key must go before the new one is written; the other way round, B=ha,1 would be deleted as
    // well.
    setServers("", {{"A", "ha,1"}, {"B", "hb,1"}});
    on102([&](HWND dlg) {
        retype(dlg, IDC_KRV_NAME, "B");
        EXPECT_FALSE(enabled(dlg, IDOK));  // B is still listed
        press(dlg, VK_ESCAPE);
    });
    on102([&](HWND dlg) {
        retype(dlg, IDC_KRV_NAME, "B");
        EXPECT_TRUE(enabled(dlg, IDOK));
        click(dlg, IDOK);
    });
    runSelect([&](HWND dlg) {
        clickAt(dlg, row(dlg, rowOf(dlg, "A")));
        click(dlg, IDC_EDIT_KRV);
        clickAt(dlg, row(dlg, rowOf(dlg, "B")));
        click(dlg, IDC_DELETE_KRV);
        clickAt(dlg, row(dlg, rowOf(dlg, "A")));
        click(dlg, IDC_EDIT_KRV);
        // The one B left in the list is the former A, as the file shows by its parameter ha.
        EXPECT_EQ(listed(dlg), std::vector<std::string>{"B"});
        click(dlg, IDOK);
    });
    EXPECT_EQ(parsed(dir.file("krvclint.ini")),
              "config.ACTIVE_KRV=\nconfig.SERVER_LIST=B\nconfig.B=ha,1\nserver.CONNECT_NAME=ha\nserver.DLL_NAME=NETTCP_W\n");
}

TEST_F(KrvConfigDialogs, AFullListRefusesWhatItCannotHoldAndKeepsEveryServer) {
    // 20 + 1 + 20 + 1 + 20 = 62 characters: room for one more name of one character only.
    const std::string a(20, 'a'), b(20, 'b'), c(20, 'c');
    setServers(a, {{a, "h,1"}, {b, "h,1"}, {c, "h,1"}});
    on102([&](HWND dlg) {
        fillConfig(dlg, {"dd", IDC_TCPIP, "hd"});
        // A comma and "dd" would bring the list to 62 + 1 + 2 = 65 characters, one too many. With
        // a single "d" it is exactly 64.
        click(dlg, IDOK);  // does not fit: told, and the dialog stays as typed
        ASSERT_EQ(test::messageBoxes().size(), 1u);
        EXPECT_EQ(test::messageBoxes()[0].text, kTooManyText);
        EXPECT_EQ(test::messageBoxes()[0].owner, dlg);
        EXPECT_EQ(itemText(dlg, IDC_KRV_NAME), "dd");
        click(dlg, IDC_KRV_NAME);
        press(dlg, VK_END);
        press(dlg, VK_BACK, '\b');
        click(dlg, IDOK);
    });
    runSelect([&](HWND dlg) {
        click(dlg, IDC_NEW_KRV);
        EXPECT_EQ(listed(dlg).size(), 4u);
        // With the list at 64 characters, 101 refuses by itself before opening 102. The count of
        // two is the message from 102 above and this one.
        click(dlg, IDC_NEW_KRV);  // now not even one character fits
        EXPECT_EQ(test::messageBoxes().size(), 2u);
        clickAt(dlg, row(dlg, rowOf(dlg, "d")));
        click(dlg, IDOK);
    });
    const std::string list = a + "," + b + "," + c + ",d";
    EXPECT_EQ(list.size(), 64u);
    EXPECT_NE(ini().find("SERVER_LIST=" + list + "\r\n"), std::string::npos);
    EXPECT_NE(ini().find("ACTIVE_KRV=d\r\n"), std::string::npos);
    // The next opening finds every server, the chosen one selected.
    runSelect([&](HWND dlg) {
        EXPECT_EQ(listed(dlg).size(), 4u);
        EXPECT_EQ(selectedName(dlg), "d");
        press(dlg, VK_ESCAPE);
    });
}

TEST_F(KrvConfigDialogs, NewWithoutMemoryForAnEntryDoesNothing) {
    runSelect([&](HWND dlg) {
        // The failure is armed just before the click and taken off right after it, so that it
        // meets New's own entry and not the allocations of the dialog around it.
        plat::failAllocation(1);
        click(dlg, IDC_NEW_KRV);  // no dialog 102
        plat::failAllocation(0);
        EXPECT_TRUE(listed(dlg).empty());
        press(dlg, VK_ESCAPE);
    });
}

// ---- a user's session ----

// The configuration as a person makes it: two servers added (one by the keys alone), one of them
// edited, the other deleted, TCP/IP chosen and OK pressed; the next log-on reaches krvserver with
// what the dialogs wrote.
TEST(KrvConfigSession, WhatTheDialogsWriteIsWhatTheLogOnUses) {
    // This test does not use the fixture above: KrvSetup brings its own directory and the server,
    // so the windows, scripts and clock are set up here by hand.
    testsupport::KrvSetup setup("tester", testsupport::KrvTransport::tcp);
    ASSERT_TRUE(setup.start());
    // The server section keeps what the dialogs do not write.
    ASSERT_TRUE(setup.writeIni("[server]\r\nSERVER_TYPE=1\r\n"));
    ASSERT_TRUE(writeFile(setup.dir.file("win/OMBR.INI"), "[User]\r\nUseKrv=0\r\n"));
    test::resetUser();
    test::resetDialogs();
    test::resetMessageBoxes();
    test::useVirtualClock(1000);
    WNDCLASS wc;
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = "Owner";
    RegisterClass(&wc);
    const HWND owner = CreateWindow("Owner", "Ombrel", WS_OVERLAPPED | WS_VISIBLE, 60, 40, 500, 380, 0, 0, 0, nullptr);

    // New: "Spare" over SPX, typed and clicked.
    test::onDialog(kConfig, [](HWND dlg) {
        fillConfig(dlg, {"Spare", IDC_NETWARE_SPX, "NW1"});
        click(dlg, IDOK);
    });
    // New: "Main" by the keys: the name, Alt+T for TCP/IP, Tab on to the parameter, Enter for OK.
    test::onDialog(kConfig, [](HWND dlg) {
        // Nothing is clicked first: the name field has to have the focus when the dialog opens, or
        // the letters would go elsewhere.
        typeText(dlg, "Main");
        // Alt is held down while the letter is typed, which makes it the mnemonic of the radio
        // button instead of text for the name field.
        test::keyEvent(VK_MENU, true);
        typeText(dlg, "t");
        test::keyEvent(VK_MENU, false);
        settle(dlg);
        EXPECT_TRUE(IsDlgButtonChecked(dlg, IDC_TCPIP));
        EXPECT_EQ(itemText(dlg, IDC_PARAM_LABEL), "Server Host Name:");
        // The number of Tabs is bounded, so a wrong tab order ends in the failed assertion below
        // and not in an endless loop.
        for (int tabs = 0; tabs < 6 && GetFocus() != GetDlgItem(dlg, IDC_PARAM); ++tabs) press(dlg, VK_TAB);
        ASSERT_EQ(GetFocus(), GetDlgItem(dlg, IDC_PARAM));
        // Misspelt on purpose: the third script corrects it through Edit, so the log-on at the end
        // depends on the edited value having been written.
        typeText(dlg, "loclhost");
        press(dlg, VK_RETURN);
    });
    // Edit: the host name mended.
    test::onDialog(kConfig, [](HWND dlg) {
        EXPECT_EQ(itemText(dlg, IDC_KRV_NAME), "Main");
        retype(dlg, IDC_PARAM, "localhost");
        click(dlg, IDOK);
    });
    test::onDialog(kSelect, [](HWND dlg) {
        click(dlg, IDC_NEW_KRV);
        click(dlg, IDC_NEW_KRV);
        EXPECT_EQ(listed(dlg), (std::vector<std::string>{"Main", "Spare"}));
        click(dlg, IDC_EDIT_KRV);  // Main, just added and selected
        clickAt(dlg, row(dlg, rowOf(dlg, "Spare")));
        click(dlg, IDC_DELETE_KRV);
        EXPECT_EQ(listed(dlg), std::vector<std::string>{"Main"});
        // Deleting Spare moves the selection to the server that is left, so Use KRV can be set
        // without choosing a row again.
        EXPECT_EQ(selectedName(dlg), "Main");
        click(dlg, IDC_USE_KRV);
        EXPECT_TRUE(IsDlgButtonChecked(dlg, IDC_USE_KRV));
        click(dlg, IDOK);
    });
    std::uint16_t changed = 0;
    ASSERT_EQ(KrvConfig(owner, &changed, 1), KRV_SUCCESS);
    EXPECT_EQ(changed, 1);
    // The server section was there first and keeps its place and its SERVER_TYPE; the two new keys
    // are added after it, and the config section follows at the end of the file.
    EXPECT_EQ(readFile(setup.dir.file("krvclint.ini")),
              "[server]\r\nSERVER_TYPE=1\r\nCONNECT_NAME=localhost\r\nDLL_NAME=NETTCP_W\r\n\r\n[config]\r\n"
              "Main=localhost,1\r\nACTIVE_KRV=Main\r\nSERVER_LIST=Main\r\n");
    EXPECT_EQ(readFile(setup.dir.file("win/OMBR.INI")), "[User]\r\nUseKrv=1\r\n");
    // The dialogs are done, so the clock runs for real again before the log-on talks to the
    // server.
    test::useRealClock();
    test::resetUser();
    test::resetDialogs();

    ClientHandle* client = nullptr;
    // No host or transport is passed here, so the client has to take both from the krvclint.ini
    // the dialogs have just written.
    ASSERT_EQ(KrvClientInit(&client), KRV_SUCCESS);
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(KrvClientExit(client), KRV_SUCCESS);
}

}  // namespace
