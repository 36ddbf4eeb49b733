// Dialog boxes and the standard controls, as the system's libraries call them.
// - A dialog comes from a DIALOG template (the .res layout, read bounded: a damaged template makes
//   no dialog). Dialog units become pixels through the font: x * 6 / 4 and y * 13 / 8, rounded as
//   MulDiv rounds. The template's rectangle is the client area, relative to the owner's client
//   origin (the screen's without an owner); the frame grows around it.
// - DialogBoxParam creates the window (its class sees WM_NCCREATE and WM_CREATE first), sends
//   WM_SETFONT, creates the controls in template order, sends WM_INITDIALOG (TRUE: the focus goes
//   to wParam's control), disables the owner and runs the modal loop; the dialog is shown at the
//   loop's first idle moment, with or without WS_VISIBLE. The owner is enabled again before the
//   call returns. -1 when the template is missing or damaged or the window cannot be made.
// - DefDlgProc calls the dialog procedure first; where that answers FALSE it gives the defaults:
//   WM_CLOSE gives IDCANCEL, DM_GETDEFID and DM_SETDEFID keep the default button.
// - IsDialogMessage: Tab and Shift+Tab move through WS_TABSTOP controls (an edit reached by Tab is
//   selected whole), arrows move within a WS_GROUP, Enter gives the default button (or the focused
//   push button), Esc gives IDCANCEL (also without a Cancel button), Alt+mnemonic (or the letter
//   alone when the focus takes no characters) reaches the control whose text underlines it.
// Controls: "Button", "Edit", "Static", "ListBox", "ComboBox", predefined classes; their messages
// and notifications carry Windows 3.1's numbers (WM_COMMAND: wParam id, lParam MAKELONG(control,
// code)).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/user/messagebox.h"
#include "platform/user/user.h"

namespace plat {

using DLGPROC = BOOL (*)(HWND, UINT, WPARAM, LPARAM);

inline constexpr UINT WM_SETTEXT = 0x000C;
inline constexpr UINT WM_GETTEXT = 0x000D;
inline constexpr UINT WM_GETTEXTLENGTH = 0x000E;
inline constexpr UINT WM_GETDLGCODE = 0x0087;
inline constexpr UINT WM_SETFONT = 0x0030;
inline constexpr UINT WM_GETFONT = 0x0031;
inline constexpr UINT WM_NEXTDLGCTL = 0x0028;
inline constexpr UINT WM_DRAWITEM = 0x002B;
inline constexpr UINT WM_SYSKEYDOWN = 0x0104;
inline constexpr UINT WM_SYSKEYUP = 0x0105;
inline constexpr UINT WM_SYSCHAR = 0x0106;
inline constexpr UINT WM_INITDIALOG = 0x0110;
inline constexpr UINT WM_COMMAND = 0x0111;
inline constexpr UINT WM_SYSCOMMAND = 0x0112;
inline constexpr UINT SC_CLOSE = 0xF060;
inline constexpr UINT DM_GETDEFID = WM_USER + 0;
inline constexpr UINT DM_SETDEFID = WM_USER + 1;
inline constexpr UINT DC_HASDEFID = 0x534B;


inline constexpr std::uint32_t DS_SETFONT = 0x00000040;
inline constexpr std::uint32_t WS_GROUP = 0x00020000;
inline constexpr std::uint32_t WS_TABSTOP = 0x00010000;
inline constexpr std::uint32_t WS_EX_DLGMODALFRAME = 0x00000001;

// Dialog codes.
inline constexpr LRESULT DLGC_WANTARROWS = 0x0001;
inline constexpr LRESULT DLGC_WANTTAB = 0x0002;
inline constexpr LRESULT DLGC_WANTALLKEYS = 0x0004;
inline constexpr LRESULT DLGC_HASSETSEL = 0x0008;
inline constexpr LRESULT DLGC_DEFPUSHBUTTON = 0x0010;
inline constexpr LRESULT DLGC_UNDEFPUSHBUTTON = 0x0020;
inline constexpr LRESULT DLGC_RADIOBUTTON = 0x0040;
inline constexpr LRESULT DLGC_WANTCHARS = 0x0080;
inline constexpr LRESULT DLGC_STATIC = 0x0100;
inline constexpr LRESULT DLGC_BUTTON = 0x2000;

// Virtual keys.
inline constexpr UINT VK_BACK = 0x08;
inline constexpr UINT VK_TAB = 0x09;
inline constexpr UINT VK_RETURN = 0x0D;
inline constexpr UINT VK_SHIFT = 0x10;
inline constexpr UINT VK_CONTROL = 0x11;
inline constexpr UINT VK_MENU = 0x12;
inline constexpr UINT VK_ESCAPE = 0x1B;
inline constexpr UINT VK_SPACE = 0x20;
inline constexpr UINT VK_END = 0x23;
inline constexpr UINT VK_HOME = 0x24;
inline constexpr UINT VK_LEFT = 0x25;
inline constexpr UINT VK_UP = 0x26;
inline constexpr UINT VK_RIGHT = 0x27;
inline constexpr UINT VK_DOWN = 0x28;
inline constexpr UINT VK_DELETE = 0x2E;
inline constexpr UINT VK_F4 = 0x73;

// ---- buttons ----
inline constexpr std::uint32_t BS_PUSHBUTTON = 0x0, BS_DEFPUSHBUTTON = 0x1, BS_CHECKBOX = 0x2,
                               BS_AUTOCHECKBOX = 0x3, BS_RADIOBUTTON = 0x4, BS_3STATE = 0x5,
                               BS_AUTO3STATE = 0x6, BS_GROUPBOX = 0x7, BS_USERBUTTON = 0x8,
                               BS_AUTORADIOBUTTON = 0x9, BS_OWNERDRAW = 0xB, BS_LEFTTEXT = 0x20;
inline constexpr UINT BM_GETCHECK = WM_USER + 0, BM_SETCHECK = WM_USER + 1, BM_GETSTATE = WM_USER + 2,
                      BM_SETSTATE = WM_USER + 3, BM_SETSTYLE = WM_USER + 4;
inline constexpr UINT BN_CLICKED = 0, BN_DOUBLECLICKED = 5;

// What WM_DRAWITEM carries (lParam) for an owner-drawn button.
inline constexpr UINT ODT_BUTTON = 4;
inline constexpr UINT ODA_DRAWENTIRE = 1;
inline constexpr UINT ODS_FOCUS = 0x10;
struct DRAWITEMSTRUCT {
    UINT CtlType, CtlID, itemID, itemAction, itemState;
    HWND hwndItem;
    HDC hDC;
    RECT rcItem;
    std::uint32_t itemData;
};

// ---- statics ----
inline constexpr std::uint32_t SS_LEFT = 0x0, SS_CENTER = 0x1, SS_RIGHT = 0x2, SS_ICON = 0x3,
                               SS_BLACKRECT = 0x4, SS_GRAYRECT = 0x5, SS_WHITERECT = 0x6, SS_BLACKFRAME = 0x7,
                               SS_GRAYFRAME = 0x8, SS_WHITEFRAME = 0x9, SS_SIMPLE = 0xB,
                               SS_LEFTNOWORDWRAP = 0xC, SS_NOPREFIX = 0x80;

// ---- edits ----
inline constexpr std::uint32_t ES_LEFT = 0x0, ES_CENTER = 0x1, ES_RIGHT = 0x2, ES_MULTILINE = 0x4,
                               ES_UPPERCASE = 0x8, ES_LOWERCASE = 0x10, ES_PASSWORD = 0x20,
                               ES_AUTOHSCROLL = 0x80;
inline constexpr UINT EM_GETSEL = WM_USER + 0, EM_SETSEL = WM_USER + 1, EM_GETMODIFY = WM_USER + 8,
                      EM_SETMODIFY = WM_USER + 9, EM_LINELENGTH = WM_USER + 17, EM_REPLACESEL = WM_USER + 18,
                      EM_LIMITTEXT = WM_USER + 21;
inline constexpr UINT EN_SETFOCUS = 0x0100, EN_KILLFOCUS = 0x0200, EN_CHANGE = 0x0300, EN_UPDATE = 0x0400,
                      EN_MAXTEXT = 0x0501;

// ---- list boxes ----
inline constexpr std::uint32_t LBS_NOTIFY = 0x1, LBS_SORT = 0x2, LBS_MULTIPLESEL = 0x8, LBS_HASSTRINGS = 0x40,
                               LBS_STANDARD = 0x00A00003;
inline constexpr UINT LB_ADDSTRING = WM_USER + 1, LB_INSERTSTRING = WM_USER + 2, LB_DELETESTRING = WM_USER + 3,
                      LB_RESETCONTENT = WM_USER + 5, LB_SETSEL = WM_USER + 6, LB_SETCURSEL = WM_USER + 7,
                      LB_GETSEL = WM_USER + 8, LB_GETCURSEL = WM_USER + 9, LB_GETTEXT = WM_USER + 10,
                      LB_GETTEXTLEN = WM_USER + 11, LB_GETCOUNT = WM_USER + 12, LB_SELECTSTRING = WM_USER + 13,
                      LB_GETTOPINDEX = WM_USER + 15, LB_FINDSTRING = WM_USER + 16, LB_GETSELCOUNT = WM_USER + 17,
                      LB_SETTOPINDEX = WM_USER + 24, LB_GETITEMDATA = WM_USER + 26, LB_SETITEMDATA = WM_USER + 27,
                      LB_GETITEMHEIGHT = WM_USER + 34, LB_FINDSTRINGEXACT = WM_USER + 35;
inline constexpr LRESULT LB_OKAY = 0, LB_ERR = -1, LB_ERRSPACE = -2;
inline constexpr UINT LBN_SELCHANGE = 1, LBN_DBLCLK = 2, LBN_SELCANCEL = 3, LBN_SETFOCUS = 4, LBN_KILLFOCUS = 5;

// ---- combo boxes ----
inline constexpr std::uint32_t CBS_SIMPLE = 0x1, CBS_DROPDOWN = 0x2, CBS_DROPDOWNLIST = 0x3,
                               CBS_AUTOHSCROLL = 0x40, CBS_SORT = 0x100, CBS_HASSTRINGS = 0x200;
inline constexpr UINT CB_GETEDITSEL = WM_USER + 0, CB_LIMITTEXT = WM_USER + 1, CB_SETEDITSEL = WM_USER + 2,
                      CB_ADDSTRING = WM_USER + 3, CB_DELETESTRING = WM_USER + 4, CB_GETCOUNT = WM_USER + 6,
                      CB_GETCURSEL = WM_USER + 7, CB_GETLBTEXT = WM_USER + 8, CB_GETLBTEXTLEN = WM_USER + 9,
                      CB_INSERTSTRING = WM_USER + 10, CB_RESETCONTENT = WM_USER + 11, CB_FINDSTRING = WM_USER + 12,
                      CB_SELECTSTRING = WM_USER + 13, CB_SETCURSEL = WM_USER + 14, CB_SHOWDROPDOWN = WM_USER + 15,
                      CB_GETITEMDATA = WM_USER + 16, CB_SETITEMDATA = WM_USER + 17,
                      CB_GETDROPPEDSTATE = WM_USER + 23, CB_FINDSTRINGEXACT = WM_USER + 24;
inline constexpr LRESULT CB_OKAY = 0, CB_ERR = -1, CB_ERRSPACE = -2;
inline constexpr UINT CBN_SELCHANGE = 1, CBN_DBLCLK = 2, CBN_SETFOCUS = 3, CBN_KILLFOCUS = 4, CBN_EDITCHANGE = 5,
                      CBN_EDITUPDATE = 6, CBN_DROPDOWN = 7, CBN_CLOSEUP = 8;

// ---- window texts ----
BOOL SetWindowText(HWND hwnd, const char* text);
// Copies at most size - 1 bytes and a terminator; answers the bytes copied.
int GetWindowText(HWND hwnd, char* buffer, int size);
int GetWindowTextLength(HWND hwnd);
// A child window's id (the menu argument of CreateWindow), 0 for any other.
int GetDlgCtrlID(HWND hwnd);
// The state of a key as the dialog loop saw it: the high bit while down.
int GetKeyState(int virtualKey);
UINT GetDoubleClickTime();
int MulDiv(int number, int numerator, int denominator);

// ---- dialogs ----
// The modal forms: the dialog's result, -1 on failure. name: MAKEINTRESOURCE(id) or a name.
int DialogBox(HINSTANCE instance, const char* name, HWND owner, DLGPROC proc);
int DialogBoxParam(HINSTANCE instance, const char* name, HWND owner, DLGPROC proc, LPARAM param);
// A template in memory (size bytes are read, no more).
int DialogBoxIndirectParam(HINSTANCE instance, const void* dialogTemplate, std::size_t size, HWND owner,
                           DLGPROC proc, LPARAM param);
// A modeless dialog: the window, 0 on failure.
HWND CreateDialogParam(HINSTANCE instance, const char* name, HWND owner, DLGPROC proc, LPARAM param);
BOOL EndDialog(HWND dialog, int result);
BOOL IsDialogMessage(HWND dialog, MSG* msg);
HWND GetDlgItem(HWND dialog, int id);  // direct children only
BOOL SetDlgItemText(HWND dialog, int id, const char* text);
int GetDlgItemText(HWND dialog, int id, char* buffer, int size);
void SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned);
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned);
LRESULT SendDlgItemMessage(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);
BOOL CheckRadioButton(HWND dialog, int first, int last, int check);
// The next (previous) WS_TABSTOP control after ctl, or within ctl's group.
HWND GetNextDlgTabItem(HWND dialog, HWND ctl, BOOL previous);
HWND GetNextDlgGroupItem(HWND dialog, HWND ctl, BOOL previous);

// A decoded DIALOG template.
struct DialogItem {
    std::uint32_t style = 0, exStyle = 0;
    std::int16_t x = 0, y = 0, cx = 0, cy = 0;
    std::uint16_t id = 0;
    std::string className;  // "Button", "Edit", "Static", "ListBox", "ScrollBar", "ComboBox" for the atoms
    std::string text;       // code page 1252; "#n" for an ordinal
};
struct DialogTemplate {
    std::uint32_t style = 0, exStyle = 0;
    std::int16_t x = 0, y = 0, cx = 0, cy = 0;
    std::string menu, className, title;  // className empty: "#32770"
    std::uint16_t pointSize = 0;
    std::string faceName;
    std::vector<DialogItem> items;
};
// false for a damaged template (every count, string and boundary checked against size).
bool decodeDialogTemplate(const void* data, std::size_t size, DialogTemplate* out);

namespace test {

// What a script does with an open dialog: it acts through test::mouse, test::key, test::type and
// the dialog calls, as a person would; the loop goes on afterwards (an OK it clicked ends it).
using DialogScript = std::function<void(HWND dialog)>;
// The next opening of the template (MAKEINTRESOURCE(id) or name) runs the script at its first idle
// moment. Scripts of one template run in the order given, one per opening.
void onDialog(const char* name, DialogScript script);
// The next opening of the template answers result without creating the dialog.
void answerDialog(const char* name, int result);
// Called when a dialog without a script opens headless: it ends with -1. Default: a line on stderr.
void setUnscriptedDialogHandler(std::function<void(const std::string& name)> handler);
// Drops the scripts and answers.
void resetDialogs();
// The dialog's controls in the order the template made them (shared ids and all), and a
// window's style bits.
std::vector<HWND> dialogControls(HWND dialog);
std::uint32_t windowStyle(HWND hwnd);
// Types the text into the focus window: WM_KEYDOWN, WM_CHAR and WM_KEYUP per character, posted.
void type(const std::string& text);
// A key down or up alone (with Alt down the WM_SYS forms, lParam bit 29).
void keyEvent(UINT virtualKey, bool down);

}  // namespace test
}  // namespace plat
