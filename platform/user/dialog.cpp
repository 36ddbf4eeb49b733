// The dialog manager: templates, dialog creation, the modal loop, the default dialog procedure,
// dialog keys and the dialog-item calls.
#include "platform/user/dialog.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>

#include "platform/gdi/rects.h"
#include "platform/gdi/state.h"
#include "platform/gdi/testapi.h"
#include "platform/resources/resources.h"
#include "platform/user/state.h"

namespace plat {
namespace {

// The manager's record for one dialog window, kept from its creation until WM_NCDESTROY. A modal
// dialog is finished by setting ended and result, which the loop in runModal looks at between
// messages.
struct Dialog {
    DLGPROC proc = nullptr;
    bool modal = false;
    bool ended = false;
    int result = 0;
    // The id Enter falls back on when no push button has the focus. The template's default button
    // or DM_SETDEFID replaces it.
    UINT defId = IDOK;
    HFONT font = 0;     // the font the dialog and its controls draw with (WM_SETFONT may change it)
    HFONT ownFont = 0;  // the font made from the template, deleted with the dialog
};

// All state the manager shares between calls. Scripts and answers are queues per template key, and
// each opening of a dialog takes at most one entry from the front.
struct DialogState {
    std::map<HWND, Dialog> dialogs;
    std::map<std::string, std::deque<test::DialogScript>> scripts;
    std::map<std::string, std::deque<int>> answers;
    std::function<void(const std::string&)> unscripted;
    // Written by IsDialogMessage as key messages pass through it, and read by GetKeyState.
    std::map<UINT, bool> keysDown;
};

DialogState& ds() {
    static DialogState s;
    return s;
}

// The pointer stays good while other dialogs come and go, but WM_NCDESTROY erases the record. Look
// it up again after anything that may run a dialog procedure or destroy the window.
Dialog* dialogOf(HWND hwnd) {
    auto it = ds().dialogs.find(hwnd);
    return it == ds().dialogs.end() ? nullptr : &it->second;
}

// The key under which scripts and answers of a template are kept.
std::string templateKey(const char* name) {
    // A numeric resource name is a small integer in pointer form and must not be read as a string.
    // The number 101 becomes the key "#101".
    if (IS_INTRESOURCE(name)) return "#" + std::to_string(reinterpret_cast<std::uintptr_t>(name));
    // Upper case makes the key independent of how the caller spells the name.
    return user::upper(name);
}

// ---- the template reader ----
class Reader {
public:
    // The reader only borrows the bytes, so they must outlive it. Its read methods return false
    // when the data runs out, and the position may then lie in the middle of a field.
    Reader(const std::uint8_t* p, std::size_t n) : p_(p), n_(n) {}
    bool u16(std::uint16_t* v) {
        // align4 can leave pos_ beyond n_, where the unsigned difference wraps to a huge number.
        // The second test catches that case.
        if (n_ - pos_ < 2 || pos_ > n_) return false;
        *v = static_cast<std::uint16_t>(p_[pos_] | (p_[pos_ + 1] << 8));
        pos_ += 2;
        return true;
    }
    // The low word comes first: 0x0001 followed by 0x8000 gives 0x80000001.
    bool u32(std::uint32_t* v) {
        std::uint16_t lo, hi;
        if (!u16(&lo) || !u16(&hi)) return false;
        *v = lo | (static_cast<std::uint32_t>(hi) << 16);
        return true;
    }
    bool s16(std::int16_t* v) {
        std::uint16_t u;
        if (!u16(&u)) return false;
        *v = static_cast<std::int16_t>(u);
        return true;
    }
    // A UTF-16 string, terminated, as code page 1252 ('?' where there is no code).
    bool text(std::string* out) {
        out->clear();
        for (;;) {
            std::uint16_t c;
            if (!u16(&c)) return false;
            if (c == 0) return true;
            out->push_back(c < 0x100 ? static_cast<char>(c) : '?');
            // Bounds the work on damaged data that has no terminator: 4096 characters still pass,
            // one more fails the read.
            if (out->size() > 4096) return false;
        }
    }
    // A name or an ordinal (0xFFFF then the number); 0x0000 alone is empty.
    bool nameOrOrd(std::string* out, std::uint16_t* ordinal) {
        // The first word decides the form. An ordinal sets both outputs, for example 130 and
        // "#130", while the other two forms leave ordinal at 0.
        std::uint16_t first;
        if (!u16(&first)) return false;
        *ordinal = 0;
        if (first == 0xFFFF) {
            if (!u16(ordinal)) return false;
            *out = "#" + std::to_string(*ordinal);
            return true;
        }
        if (first == 0) {
            out->clear();
            return true;
        }
        // The word just read was the first character of a name, so step back and let text read it
        // again.
        pos_ -= 2;
        return text(out);
    }
    bool align4() {
        // Rounds up to a multiple of four counted from the start of the data: 5 becomes (5 + 3) &
        // ~3 = 8, and 8 stays 8.
        pos_ = (pos_ + 3) & ~static_cast<std::size_t>(3);
        return pos_ <= n_;
    }
    bool skip(std::size_t n) {
        // Comparing with the remaining length avoids an overflow of pos_ + n. It relies on pos_
        // not being past the end, which holds after a successful read.
        if (n > n_ - pos_) return false;
        pos_ += n;
        return true;
    }

private:
    const std::uint8_t* p_;
    std::size_t n_;
    std::size_t pos_ = 0;
};

// The predefined class numbers a template may use in place of a class name. An unknown number
// gives null, and decodeDialogTemplate then rejects the whole template.
const char* atomClass(std::uint16_t atom) {
    switch (atom) {
        case 0x80: return "Button";
        case 0x81: return "Edit";
        case 0x82: return "Static";
        case 0x83: return "ListBox";
        case 0x84: return "ScrollBar";
        case 0x85: return "ComboBox";
        default: return nullptr;
    }
}

// Dialog units to pixels through the font's base units.
int unitsX(int v) { return MulDiv(v, 6, 4); }
// MulDiv rounds to the nearest pixel: 14 units high give 14 * 13 / 8 = 22.75, so 23 pixels, and 50
// units wide give 50 * 6 / 4 = 75.
int unitsY(int v) { return MulDiv(v, 13, 8); }

// Builds the window, its font and its controls, then sends WM_INITDIALOG and settles the focus.
// Returns 0 if a window cannot be made or if the dialog is destroyed along the way. A modal dialog
// is returned still hidden, for runModal to show.
HWND createFromTemplate(HINSTANCE instance, const DialogTemplate& t, HWND owner, DLGPROC proc, LPARAM param,
                        bool modal) {
    // The template's rectangle is the client area, relative to the owner's client origin.
    POINT origin{0, 0};
    // Without an owner the origin stays 0,0 and the template's position counts from the screen's
    // corner.
    if (owner && IsWindow(owner)) ClientToScreen(owner, &origin);
    std::uint32_t style = t.style;
    const int left = origin.x + unitsX(t.x), top = origin.y + unitsY(t.y);
    RECT r = gdi::rectOf({left, top, left + unitsX(t.cx), top + unitsY(t.cy)});
    // Grows the client rectangle by the frame and caption that the style asks for, since
    // CreateWindow takes the outer size.
    AdjustWindowRect(&r, style, FALSE);
    const std::string cls = t.className.empty() ? "#32770" : t.className;
    Dialog d;
    d.proc = proc;
    d.modal = modal;
    // Created hidden whatever the template says, so that the half-built dialog is not seen.
    const HWND dlg = CreateWindow(cls.c_str(), t.title.c_str(), style & ~WS_VISIBLE, r.left, r.top,
                                  r.right - r.left, r.bottom - r.top, owner, 0, instance, nullptr);
    if (!dlg) return 0;
    // The record is added only once the handle is known. Messages sent during CreateWindow find
    // none, so DefDlgProc handles those without calling proc.
    if (!ds().dialogs.count(dlg)) ds().dialogs[dlg] = d;
    if (t.style & DS_SETFONT) {
        const HFONT font = CreateFont(-t.pointSize, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, t.faceName.c_str());
        ds().dialogs[dlg].font = font;
        // Kept apart from font because WM_SETFONT may replace that one. Only this handle belongs
        // to the dialog and is deleted with it.
        ds().dialogs[dlg].ownFont = font;
        SendMessage(dlg, WM_SETFONT, font, 0);
    }
    // Controls are created in template order, which is also the order used for tabbing, groups and
    // mnemonics.
    for (const DialogItem& it : t.items) {
        const HWND c = CreateWindow(it.className.c_str(), it.text.c_str(), it.style | WS_CHILD, unitsX(it.x),
                                    unitsY(it.y), unitsX(it.cx), unitsY(it.cy), dlg, it.id, instance, nullptr);
        // Creating a control can run code that destroys the dialog, so check before using dlg
        // again.
        if (!IsWindow(dlg)) return 0;
        // One control that cannot be created fails the whole dialog; destroying it takes the
        // earlier controls along.
        if (!c) {
            DestroyWindow(dlg);
            return 0;
        }
        if (Dialog* dd = dialogOf(dlg); dd && dd->font) SendMessage(c, WM_SETFONT, dd->font, 0);
        // The low four bits are a button type only for the BUTTON class; other classes use them
        // for other things, hence the class test. If several default buttons exist, the last one
        // wins.
        if ((it.style & 0xF) == BS_DEFPUSHBUTTON && user::upper(it.className.c_str()) == "BUTTON")
            if (Dialog* dd = dialogOf(dlg)) dd->defId = it.id;
    }
    // With no starting control the search begins at the first child, so this is the first usable
    // tab stop, or 0 if there is none.
    const HWND first = GetNextDlgTabItem(dlg, 0, FALSE);
    // A nonzero answer asks the manager to set the focus; zero means that the procedure has placed
    // it itself.
    const LRESULT focus = SendMessage(dlg, WM_INITDIALOG, first, param);
    if (!IsWindow(dlg)) return 0;
    if (focus && first && !GetFocus()) SetFocus(first);
    else if (focus && first) {
        HWND f = GetFocus();
        bool inside = false;
        // Climbs from the focus window through its parents. If the dialog is met, the procedure
        // already chose a control inside it, and that choice is kept.
        for (HWND h = f; h; h = user::find(h) ? user::find(h)->parent : 0)
            if (h == dlg) inside = true;
        if (!inside) SetFocus(first);
    }
    // A modal dialog waits for runModal, which shows it once the message queue is empty.
    if (!modal && (t.style & WS_VISIBLE)) ShowWindow(dlg, SW_SHOW);
    return dlg;
}

bool loadTemplate(HINSTANCE instance, const char* name, DialogTemplate* t) {
    const HRSRC r = FindResource(instance, name, MAKEINTRESOURCE(RT_DIALOG));
    if (!r) return false;
    const HGLOBAL g = LoadResource(instance, r);
    const void* data = LockResource(g);
    // Decoding copies everything it needs into t, so the resource can be released straight
    // afterwards.
    const bool ok = data && decodeDialogTemplate(data, SizeofResource(instance, r), t);
    if (g) {
        UnlockResource(g);
        FreeResource(g);
    }
    return ok;
}

// A window counts as its own descendant, so messages for the dialog itself pass the test in
// IsDialogMessage too.
bool isDescendant(HWND ancestor, HWND h) {
    for (; h; h = user::find(h) ? user::find(h)->parent : 0)
        if (h == ancestor) return true;
    return false;
}

// The dialog's direct child that holds h (h itself, or a combo's edit).
HWND childOf(HWND dialog, HWND h) {
    while (h && user::find(h) && user::find(h)->parent != dialog) h = user::find(h)->parent;
    // The walk gives 0 when it runs out of parents without meeting the dialog, for instance when
    // the focus is in another window.
    return h && user::find(h) ? h : 0;
}

// Looks only at the window's own style bits, not at those of its parents. A control inside a
// dialog that is still hidden therefore counts as usable.
bool usable(HWND h) {
    const user::Window* w = user::find(h);
    return w && (w->style & WS_VISIBLE) && !(w->style & WS_DISABLED);
}

// Class names are compared in upper case; the button type sits in the low four bits of the style.
bool isButtonKind(HWND h, std::uint32_t kind) {
    const user::Window* w = user::find(h);
    return w && w->className == "BUTTON" && (w->style & 0xF) == kind;
}

bool isPushButton(HWND h) { return isButtonKind(h, BS_PUSHBUTTON) || isButtonKind(h, BS_DEFPUSHBUTTON); }

// Packs lParam with the control's handle in the low word and the notification code in the high
// word. ctl may be 0 when the dialog has no control with that id.
void command(HWND dialog, int id, HWND ctl, UINT code) {
    SendMessage(dialog, WM_COMMAND, static_cast<WPARAM>(id), static_cast<LPARAM>(MAKELONG(ctl, code)));
}

// Focus to the control; an edit reached by the keyboard is selected whole.
void focusControl(HWND ctl, bool selectAll) {
    SetFocus(ctl);
    // EM_SETSEL goes only to controls that report DLGC_HASSETSEL, as the message number may mean
    // something else to others. The range 0 to 0xFFFF covers the whole text.
    if (selectAll && (SendMessage(ctl, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL))
        SendMessage(ctl, EM_SETSEL, 0, static_cast<LPARAM>(MAKELONG(0, 0xFFFF)));
}

// The character after the text's single '&', lower case; 0 without one.
char mnemonic(const std::string& text) {
    // Stops one short of the end, so a trailing '&' marks nothing. A pair "&&" is a literal
    // ampersand and is stepped over: "Save && E&xit" gives 'x'.
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '&') continue;
        if (text[i + 1] == '&') {
            ++i;
            continue;
        }
        return static_cast<char>(std::tolower(static_cast<unsigned char>(text[i + 1])));
    }
    return 0;
}

// Alt+letter: the control whose text underlines it (a static hands over to the next control).
bool doMnemonic(HWND dialog, char c) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // mnemonic returns 0 for a text without a marked letter, so a zero here would match the first
    // such control.
    if (!c) return false;
    const user::Window* d = user::find(dialog);
    std::vector<HWND> kids(d->children.rbegin(), d->children.rend());  // creation order
    for (std::size_t i = 0; i < kids.size(); ++i) {
        const user::Window* w = user::find(kids[i]);
        if (!w || !usable(kids[i]) || mnemonic(w->title) != c) continue;
        // Labels and group boxes cannot take the focus themselves, so it goes to the next usable
        // tab stop after them. If none follows, the key still counts as handled.
        if (w->className == "STATIC" || isButtonKind(kids[i], BS_GROUPBOX)) {
            for (std::size_t j = i + 1; j < kids.size(); ++j)
                if (usable(kids[j]) && (user::find(kids[j])->style & WS_TABSTOP)) {
                    focusControl(kids[j], true);
                    return true;
                }
            return true;
        }
        if (w->className == "BUTTON") {
            // A press and a release are sent as if from the mouse, so the button changes its state
            // and notifies the dialog by its usual path.
            SetFocus(kids[i]);
            SendMessage(kids[i], WM_LBUTTONDOWN, 0, 0);
            SendMessage(kids[i], WM_LBUTTONUP, 0, 0);
            return true;
        }
        focusControl(kids[i], true);
        return true;
    }
    return false;
}

}  // namespace

// Multiplies in 64 bits, so the product of two ints cannot overflow, and rounds halves away from
// zero. MulDiv(5, 6, 4) is (30 + 2) / 4 = 8 and MulDiv(-5, 6, 4) is (-30 - 2) / 4 = -8. A zero
// denominator gives -1.
int MulDiv(int number, int numerator, int denominator) {
    if (denominator == 0) return -1;
    const long long p = static_cast<long long>(number) * numerator;
    const long long half = (denominator > 0 ? denominator : -denominator) / 2;
    const long long q = ((p < 0) != (denominator < 0)) ? (p - half) / denominator : (p + half) / denominator;
    return static_cast<int>(q);
}

UINT GetDoubleClickTime() { return 500; }

// A pressed key gives -32768, so callers test for a negative value. The state follows the messages
// that IsDialogMessage has seen, not the keyboard at this moment.
int GetKeyState(int virtualKey) {
    auto it = ds().keysDown.find(static_cast<UINT>(virtualKey));
    return it != ds().keysDown.end() && it->second ? static_cast<int>(static_cast<std::int16_t>(0x8000)) : 0;
}

BOOL SetWindowText(HWND hwnd, const char* text) {
    if (!IsWindow(hwnd)) return 0;
    return SendMessage(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : "")) != 0;
}

int GetWindowText(HWND hwnd, char* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    // The buffer holds a valid empty string from here on, even if the window does not exist or
    // writes nothing.
    buffer[0] = 0;
    if (!IsWindow(hwnd)) return 0;
    return static_cast<int>(
        SendMessage(hwnd, WM_GETTEXT, static_cast<WPARAM>(std::min(size, 0xFFFF)), reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLength(HWND hwnd) { return static_cast<int>(SendMessage(hwnd, WM_GETTEXTLENGTH, 0, 0)); }

// Only a window with a parent has a control id; a top-level window gives 0.
int GetDlgCtrlID(HWND hwnd) {
    const user::Window* w = user::find(hwnd);
    return w && w->parent ? w->id : 0;
}

// Reads the template in its stored order into a local copy. Any short or unacceptable field
// returns false, and out is written only after complete success.
bool decodeDialogTemplate(const void* data, std::size_t size, DialogTemplate* out) {
    if (!data || !out) return false;
    Reader r(static_cast<const std::uint8_t*>(data), size);
    DialogTemplate t;
    std::uint16_t count, ord;
    if (!r.u32(&t.style) || !r.u32(&t.exStyle) || !r.u16(&count) || !r.s16(&t.x) || !r.s16(&t.y) ||
        !r.s16(&t.cx) || !r.s16(&t.cy))
        return false;
    if (!r.nameOrOrd(&t.menu, &ord) || !r.nameOrOrd(&t.className, &ord) || !r.text(&t.title)) return false;
    if (t.className.empty() && ord == 0) t.className.clear();
    // The point size and face name are present in the data only when this style bit is set.
    // Reading them at any other time would shift all that follows.
    if (t.style & DS_SETFONT)
        if (!r.u16(&t.pointSize) || !r.text(&t.faceName)) return false;
    if (t.style & DS_MODALFRAME) t.exStyle |= WS_EX_DLGMODALFRAME;
    if (count > 255) return false;
    for (unsigned i = 0; i < count; ++i) {
        DialogItem it;
        std::uint16_t extra;
        // Each item starts on a four-byte boundary, so the padding left by the strings before it
        // must be passed first.
        if (!r.align4() || !r.u32(&it.style) || !r.u32(&it.exStyle) || !r.s16(&it.x) || !r.s16(&it.y) ||
            !r.s16(&it.cx) || !r.s16(&it.cy) || !r.u16(&it.id))
            return false;
        if (!r.nameOrOrd(&it.className, &ord)) return false;
        // The class came as a number, and nameOrOrd left a text such as "#130" in className. It is
        // replaced here by the real name, in this case "Static".
        if (ord) {
            const char* c = atomClass(ord);
            if (!c) return false;
            it.className = c;
        }
        if (it.className.empty()) return false;
        // The text may be an ordinal as well and then stays in the form "#5". The item ends with a
        // byte count and that many bytes of creation data, which are skipped.
        if (!r.nameOrOrd(&it.text, &ord) || !r.u16(&extra) || !r.skip(extra)) return false;
        t.items.push_back(std::move(it));
    }
    *out = std::move(t);
    return true;
}

// The dialog's own procedure sees a message first, and a nonzero answer ends the handling. The
// defaults below run only when it declines or when there is no record or procedure.
LRESULT DefDlgProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    Dialog* d = dialogOf(hwnd);
    if (d && d->proc && message != WM_NCCREATE && message != WM_NCDESTROY) {
        const BOOL r = d->proc(hwnd, message, wParam, lParam);
        // The procedure may have destroyed the dialog, which erases the record, so the old pointer
        // must not be used.
        d = dialogOf(hwnd);
        // The answer is passed on even when it is zero, because createFromTemplate reads it as the
        // choice about the focus.
        if (message == WM_INITDIALOG) return r;
        if (r) return r;
    }
    switch (message) {
        case WM_CLOSE: {
            // Closing is turned into a Cancel command and the procedure decides what happens;
            // nothing is destroyed here. A disabled Cancel button blocks closing, while a missing
            // one does not.
            const HWND cancel = GetDlgItem(hwnd, IDCANCEL);
            if (!cancel || IsWindowEnabled(cancel)) PostMessage(hwnd, WM_COMMAND, IDCANCEL,
                                                                static_cast<LPARAM>(MAKELONG(cancel, BN_CLICKED)));
            return 0;
        }
        case WM_SYSCOMMAND:
            // The system uses the low four bits of the command for itself, so they are masked off
            // before comparing.
            if ((wParam & 0xFFF0) == SC_CLOSE) {
                SendMessage(hwnd, WM_CLOSE, 0, 0);
                return 0;
            }
            return DefWindowProc(hwnd, message, wParam, lParam);
        case DM_GETDEFID:
            return d && d->defId ? static_cast<LRESULT>(MAKELONG(static_cast<std::uint16_t>(d->defId), DC_HASDEFID))
                                 : 0;
        case DM_SETDEFID: {
            if (!d) return 0;
            // The old default button loses its heavier outline, the new one gets it.
            if (const HWND old = GetDlgItem(hwnd, static_cast<int>(d->defId)); old && isButtonKind(old, BS_DEFPUSHBUTTON))
                SendMessage(old, BM_SETSTYLE, BS_PUSHBUTTON, 1);
            // Replaced only after the old button was looked up through it. The id is stored even
            // if no control has it.
            d->defId = wParam;
            if (const HWND now = GetDlgItem(hwnd, wParam); now && isButtonKind(now, BS_PUSHBUTTON))
                SendMessage(now, BM_SETSTYLE, BS_DEFPUSHBUTTON, 1);
            return 1;
        }
        case WM_SETFONT:
            // Only the handle is stored. Its sender keeps ownership, and ownFont is left alone.
            if (d) d->font = wParam;
            return 0;
        case WM_GETFONT: return d ? d->font : 0;
        case WM_INITDIALOG: return 1;
        case WM_ERASEBKGND: {
            RECT rc;
            GetClientRect(hwnd, &rc);
            if (gdi::Dc* dc = gdi::dc(static_cast<HDC>(wParam))) gdi::fillRect(*dc, gdi::boxOf(rc), GetSysColor(COLOR_WINDOW));
            return 1;
        }
        case WM_NCDESTROY: {
            // The controls are gone by now: the font made for them goes too.
            if (d && d->ownFont) DeleteObject(d->ownFont);
            // From here on dialogOf returns null for this window, and d must not be used.
            ds().dialogs.erase(hwnd);
            return DefWindowProc(hwnd, message, wParam, lParam);
        }
        default: return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

HWND GetDlgItem(HWND dialog, int id) {
    const user::Window* d = user::find(dialog);
    if (!d) return 0;
    // The child list has the newest first, so going backwards lets the first created control win
    // among equal ids. Ids compare as 16 bits, so -1 finds a control with id 0xFFFF.
    for (auto it = d->children.rbegin(); it != d->children.rend(); ++it)
        if (const user::Window* c = user::find(*it); c && c->id == static_cast<std::uint16_t>(id)) return *it;
    return 0;
}

BOOL SetDlgItemText(HWND dialog, int id, const char* text) { return SetWindowText(GetDlgItem(dialog, id), text); }

int GetDlgItemText(HWND dialog, int id, char* buffer, int size) {
    return GetWindowText(GetDlgItem(dialog, id), buffer, size);
}

void SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned) {
    char b[16];
    // Only the low 16 bits count when signed: 65535 is written as "-1".
    if (isSigned) std::snprintf(b, sizeof b, "%d", static_cast<int>(static_cast<std::int16_t>(value)));
    else std::snprintf(b, sizeof b, "%u", static_cast<unsigned>(value));
    SetDlgItemText(dialog, id, b);
}

// Accepts spaces, an optional minus if signed, digits and spaces again, and nothing else. A
// failure returns 0 with translated at 0, so only translated tells it from a real zero.
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned) {
    char b[64];
    if (translated) *translated = 0;
    if (!GetDlgItem(dialog, id)) return 0;
    GetDlgItemText(dialog, id, b, sizeof b);
    const char* p = b;
    while (*p == ' ') ++p;
    bool neg = false;
    if (isSigned && *p == '-') neg = true, ++p;
    if (!std::isdigit(static_cast<unsigned char>(*p))) return 0;
    long v = 0;
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
        v = v * 10 + (*p - '0');
        // Leaving as soon as the value passes 16 bits keeps v from overflowing on a long row of
        // digits.
        if (v > 0xFFFF) return 0;
    }
    while (*p == ' ') ++p;
    if (*p) return 0;
    if (neg) v = -v;
    // "40000" is accepted as unsigned but refused as signed, where the range is -32768 to 32767.
    if (isSigned ? (v < -32768 || v > 32767) : v > 0xFFFF) return 0;
    if (translated) *translated = 1;
    return static_cast<UINT>(v);
}

LRESULT SendDlgItemMessage(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
    const HWND c = GetDlgItem(dialog, id);
    return c ? SendMessage(c, message, wParam, lParam) : 0;
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
    const HWND c = GetDlgItem(dialog, id);
    if (!c) return 0;
    SendMessage(c, BM_SETCHECK, check, 0);
    return 1;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
    const HWND c = GetDlgItem(dialog, id);
    return c ? static_cast<UINT>(SendMessage(c, BM_GETCHECK, 0, 0)) : 0;
}

BOOL CheckRadioButton(HWND dialog, int first, int last, int check) {
    // Ids in the range without a control are passed over. If check lies outside the range, all the
    // buttons in it are cleared.
    for (int id = first; id <= last; ++id)
        if (const HWND c = GetDlgItem(dialog, id)) SendMessage(c, BM_SETCHECK, id == check ? 1 : 0, 0);
    return 1;
}

HWND GetNextDlgTabItem(HWND dialog, HWND ctl, BOOL previous) {
    const user::Window* d = user::find(dialog);
    if (!d) return 0;
    std::vector<HWND> kids(d->children.rbegin(), d->children.rend());
    if (kids.empty()) return 0;
    const auto n = static_cast<long>(kids.size());
    long at = -1;
    for (long i = 0; i < n; ++i)
        if (kids[static_cast<std::size_t>(i)] == ctl) at = i;
    // Without a starting control, pretend to stand just before the wanted end: forward begins with
    // child 0, backward with the last child.
    if (at < 0) at = previous ? 0 : n - 1;
    // Running up to n brings the search back to ctl last, so a lone usable tab stop finds itself.
    for (long step = 1; step <= n; ++step) {
        // The second modulo corrects negative remainders: from 0 backwards among 4 children, (-1 %
        // 4 + 4) % 4 = 3.
        const long i = ((at + (previous ? -step : step)) % n + n) % n;
        const HWND h = kids[static_cast<std::size_t>(i)];
        if (usable(h) && (user::find(h)->style & WS_TABSTOP)) return h;
    }
    return 0;
}

HWND GetNextDlgGroupItem(HWND dialog, HWND ctl, BOOL previous) {
    const user::Window* d = user::find(dialog);
    if (!d || !ctl) return 0;
    // In creation order, because a group is a run of controls as they were created.
    std::vector<HWND> kids(d->children.rbegin(), d->children.rend());
    const auto pos = std::find(kids.begin(), kids.end(), ctl);
    if (pos == kids.end()) return 0;
    // The group: from the last WS_GROUP control at or before ctl up to the next WS_GROUP control.
    std::size_t start = static_cast<std::size_t>(pos - kids.begin());
    while (start > 0 && !(user::find(kids[start])->style & WS_GROUP)) --start;
    std::size_t end = static_cast<std::size_t>(pos - kids.begin()) + 1;
    while (end < kids.size() && !(user::find(kids[end])->style & WS_GROUP)) ++end;
    const std::size_t n = end - start, at = static_cast<std::size_t>(pos - kids.begin()) - start;
    for (std::size_t step = 1; step <= n; ++step) {
        // Wraps within the group in both directions: going back from 0 in a group of 3 gives (0 +
        // 3 - 1) % 3 = 2. Adding n first keeps the unsigned value from going below zero.
        const std::size_t i = previous ? (at + n - step % n) % n : (at + step) % n;
        if (usable(kids[start + i])) return kids[start + i];
    }
    return ctl;
}

// Returns 1 when the message has been dealt with, which includes dispatching it, so the caller
// must not dispatch it again. Returns 0 for messages that belong to windows outside the dialog.
BOOL IsDialogMessage(HWND dialog, MSG* msg) {
    if (!msg || !IsWindow(dialog) || !isDescendant(dialog, msg->hwnd)) return 0;
    // Recorded before any key is interpreted, so that Shift is already known when Tab asks for it.
    if (msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN) ds().keysDown[msg->wParam] = true;
    if (msg->message == WM_KEYUP || msg->message == WM_SYSKEYUP) ds().keysDown[msg->wParam] = false;
    const HWND focus = GetFocus();
    // The focused control says which keys it wants for itself. Those skip the dialog's handling
    // and reach it through DispatchMessage at the end.
    const LRESULT code = focus ? SendMessage(focus, WM_GETDLGCODE, 0, 0) : 0;
    if (msg->message == WM_KEYDOWN && !(code & DLGC_WANTALLKEYS)) {
        switch (msg->wParam) {
            case VK_TAB: {
                if (code & DLGC_WANTTAB) break;
                // The focus may be in a window inside a control, so it is first mapped to the
                // dialog's direct child. Shift held turns the direction round.
                const HWND next = GetNextDlgTabItem(dialog, childOf(dialog, focus), GetKeyState(VK_SHIFT) < 0);
                if (next) focusControl(next, true);
                return 1;
            }
            case VK_LEFT:
            case VK_UP:
            case VK_RIGHT:
            case VK_DOWN: {
                if (code & DLGC_WANTARROWS) break;
                const HWND cur = childOf(dialog, focus);
                const HWND next = GetNextDlgGroupItem(dialog, cur, msg->wParam == VK_LEFT || msg->wParam == VK_UP);
                if (next && next != cur) {
                    SetFocus(next);
                    // Moving onto a radio button by arrow also selects it, done by sending it a
                    // click.
                    if (SendMessage(next, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON) {
                        SendMessage(next, WM_LBUTTONDOWN, 0, 0);
                        SendMessage(next, WM_LBUTTONUP, 0, 0);
                    }
                }
                return 1;
            }
            case VK_RETURN: {
                HWND btn = childOf(dialog, focus);
                int id;
                // A focused push button takes Enter for itself; any other control leaves it to the
                // default button.
                if (btn && isPushButton(btn)) {
                    id = GetDlgCtrlID(btn);
                } else {
                    const LRESULT def = SendMessage(dialog, DM_GETDEFID, 0, 0);
                    id = HIWORD(static_cast<std::uint32_t>(def)) == DC_HASDEFID ? LOWORD(static_cast<std::uint32_t>(def))
                                                                                : IDOK;
                    btn = GetDlgItem(dialog, id);
                }
                // The command goes out even when no control has the id, but a disabled button
                // swallows the key.
                if (!btn || IsWindowEnabled(btn)) command(dialog, id, btn, BN_CLICKED);
                return 1;
            }
            case VK_ESCAPE: {
                const HWND cancel = GetDlgItem(dialog, IDCANCEL);
                if (!cancel || IsWindowEnabled(cancel)) command(dialog, IDCANCEL, cancel, BN_CLICKED);
                return 1;
            }
            default: break;
        }
    }
    // Takes the same road as the window's close command: SC_CLOSE leads to WM_CLOSE, which
    // DefDlgProc turns into a Cancel command.
    if (msg->message == WM_SYSKEYDOWN && msg->wParam == VK_F4) {
        SendMessage(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
        return 1;
    }
    // Consumed even if no control has that letter.
    if (msg->message == WM_SYSCHAR) {
        doMnemonic(dialog, static_cast<char>(msg->wParam));
        return 1;
    }
    // A plain letter works like Alt+letter when the focused control takes no characters. The space
    // is left out, and a letter without a match is dispatched normally.
    if (msg->message == WM_CHAR && !(code & (DLGC_WANTCHARS | DLGC_WANTALLKEYS)) && msg->wParam > ' ') {
        if (doMnemonic(dialog, static_cast<char>(msg->wParam))) return 1;
    }
    DispatchMessage(msg);
    return 1;
}

HWND CreateDialogParam(HINSTANCE instance, const char* name, HWND owner, DLGPROC proc, LPARAM param) {
    DialogTemplate t;
    if (!loadTemplate(instance, name, &t)) return 0;
    return createFromTemplate(instance, t, owner, proc, param, false);
}

namespace {

// The window and its descendants painted now, so that a script sees the dialog as shown.
void updateAll(HWND h) {
    UpdateWindow(h);
    if (const user::Window* w = user::find(h)) {
        // A copy, since painting can run code that changes the child list.
        const std::vector<HWND> kids(w->children.rbegin(), w->children.rend());  // the lowest first
        for (HWND c : kids) updateAll(c);
    }
}

// Runs the dialog until EndDialog, its destruction, a quit message or a queue error. Returns the
// result, or -1 if the dialog could not be made or went away without one.
int runModal(HINSTANCE instance, const DialogTemplate& t, const std::string& key, HWND owner, DLGPROC proc,
             LPARAM param) {
    // DialogBoxIndirectParam comes here directly, so its answers are taken at this point;
    // DialogBoxParam has already looked before loading the template.
    if (auto a = ds().answers.find(key); a != ds().answers.end() && !a->second.empty()) {
        const int r = a->second.front();
        a->second.pop_front();
        return r;
    }
    const HWND dlg = createFromTemplate(instance, t, owner, proc, param, true);
    if (!dlg) return -1;
    Dialog* d = dialogOf(dlg);
    bool ownerWasEnabled = false;
    // Only an owner that was enabled is disabled here and enabled again later. One that was
    // already disabled, as by an outer modal dialog, is left as it was.
    if (owner && IsWindow(owner) && IsWindowEnabled(owner)) {
        ownerWasEnabled = true;
        EnableWindow(owner, 0);
    }
    test::DialogScript script;
    bool haveScript = false;
    if (auto s = ds().scripts.find(key); s != ds().scripts.end() && !s->second.empty()) {
        // Taken off the queue before it runs, so a script that opens the same template again gets
        // the next entry.
        script = std::move(s->second.front());
        s->second.pop_front();
        haveScript = true;
    }
    bool shownYet = false;
    bool quit = false;
    int quitCode = 0;
    // The record is looked up afresh each round, as any message may have destroyed the dialog. If
    // EndDialog was called during WM_INITDIALOG, the loop does not run and the dialog is never
    // shown.
    while (IsWindow(dlg) && (d = dialogOf(dlg)) && !d->ended) {
        MSG m;
        // The dialog is shown once, when the queue is first empty, so messages already waiting are
        // handled before it appears.
        if (!shownYet && !PeekMessage(&m, 0, 0, 0, PM_NOREMOVE)) {
            shownYet = true;
            ShowWindow(dlg, SW_SHOW);
            BringWindowToTop(dlg);  // the active window: its caption in the active colour
            updateAll(dlg);
            if (haveScript) {
                // The script runs to its end inside the loop. Input it posts is handled in the
                // following rounds, and a call to EndDialog is noticed by the loop condition.
                script(dlg);
            } else if (!test::viewWindow()) {
                // Headless, nobody can answer: the dialog ends as failed.
                if (ds().unscripted) ds().unscripted(key);
                else std::fprintf(stderr, "dialog %s opened without a script\n", key.c_str());
                if ((d = dialogOf(dlg))) d->ended = true, d->result = -1;
            }
            continue;
        }
        const BOOL got = GetMessage(&m, 0, 0, 0);
        if (got == 0) {
            // The quit message is remembered and posted again after the cleanup; otherwise the
            // outer message loop would never see it.
            quit = true;
            quitCode = static_cast<int>(m.wParam);
            break;
        }
        if (got == -1) {
            if ((d = dialogOf(dlg))) d->ended = true, d->result = -1;
            break;
        }
        // The loop serves the whole queue, so messages for other windows are dispatched here while
        // the dialog is open.
        if (!IsDialogMessage(dlg, &m)) DispatchMessage(&m);
    }
    // The result must be read before DestroyWindow, because the record is erased with the window.
    d = dialogOf(dlg);
    const int result = d ? d->result : -1;
    // The owner is enabled before the dialog is destroyed, so that it can become the active window
    // again.
    if (ownerWasEnabled && IsWindow(owner)) EnableWindow(owner, 1);
    if (IsWindow(dlg)) DestroyWindow(dlg);
    if (quit) PostQuitMessage(quitCode);
    return result;
}

}  // namespace

int DialogBoxParam(HINSTANCE instance, const char* name, HWND owner, DLGPROC proc, LPARAM param) {
    const std::string key = templateKey(name);
    // A queued answer is used up before the template is loaded, so an answered dialog creates no
    // window and needs no resource.
    if (auto a = ds().answers.find(key); a != ds().answers.end() && !a->second.empty()) {
        const int r = a->second.front();
        a->second.pop_front();
        return r;
    }
    DialogTemplate t;
    if (!loadTemplate(instance, name, &t)) return -1;
    return runModal(instance, t, key, owner, proc, param);
}

int DialogBox(HINSTANCE instance, const char* name, HWND owner, DLGPROC proc) {
    return DialogBoxParam(instance, name, owner, proc, 0);
}

int DialogBoxIndirectParam(HINSTANCE instance, const void* dialogTemplate, std::size_t size, HWND owner,
                           DLGPROC proc, LPARAM param) {
    DialogTemplate t;
    if (!decodeDialogTemplate(dialogTemplate, size, &t)) return -1;
    return runModal(instance, t, "", owner, proc, param);
}

// Returns 0 for a window that is not a known dialog. For a modal one it only sets the flags: the
// window lives on until runModal leaves its loop and destroys it.
BOOL EndDialog(HWND dialog, int result) {
    Dialog* d = dialogOf(dialog);
    if (!d) return 0;
    d->ended = true;
    d->result = result;
    // No loop waits for a modeless dialog, so it is destroyed at once; d is invalid afterwards.
    if (!d->modal) DestroyWindow(dialog);
    return 1;
}

namespace user {
// Forgets the open dialogs and pressed keys; queued scripts and answers stay until
// test::resetDialogs.
void resetDialogState() {
    ds().dialogs.clear();
    ds().keysDown.clear();
}
}  // namespace user

namespace test {
namespace {
bool altPosted = false;  // Alt as posted: the loop sees the keys later
}  // namespace

// Several entries for one template are used in the order they were added, one for each opening.
void onDialog(const char* name, DialogScript script) { ds().scripts[templateKey(name)].push_back(std::move(script)); }
void answerDialog(const char* name, int result) { ds().answers[templateKey(name)].push_back(result); }
void setUnscriptedDialogHandler(std::function<void(const std::string&)> handler) {
    ds().unscripted = std::move(handler);
}
void resetDialogs() {
    ds().scripts.clear();
    ds().answers.clear();
    ds().unscripted = nullptr;
    altPosted = false;
}

// Lists the direct children in creation order, the reverse of how the window keeps them.
std::vector<HWND> dialogControls(HWND dialog) {
    const user::Window* d = user::find(dialog);
    if (!d) return {};
    return {d->children.rbegin(), d->children.rend()};
}

std::uint32_t windowStyle(HWND hwnd) {
    const user::Window* w = user::find(hwnd);
    return w ? w->style : 0;
}

// Only posts messages, so nothing reacts until a message loop runs. The target is chosen anew for
// each character, but a focus change caused by an earlier one has not happened yet.
void type(const std::string& text) {
    for (char c : text) {
        const HWND target = GetFocus() ? GetFocus() : GetActiveWindow();
        if (!target) return;
        // For letters and digits the virtual key equals the upper-case character, so 'a' gives
        // 0x41.
        const UINT vk = static_cast<UINT>(std::toupper(static_cast<unsigned char>(c)));
        // While Alt is held the characters go out as system keys, which IsDialogMessage treats as
        // mnemonics. Bit 29 of lParam marks Alt as down; the release also sets bits 30 and 31.
        if (altPosted) {
            PostMessage(target, WM_SYSKEYDOWN, vk, 0x20000001);
            PostMessage(target, WM_SYSCHAR, static_cast<unsigned char>(c), 0x20000001);
            PostMessage(target, WM_SYSKEYUP, vk, static_cast<LPARAM>(0xE0000001u));
            continue;
        }
        PostMessage(target, WM_KEYDOWN, vk, 1);
        PostMessage(target, WM_CHAR, static_cast<unsigned char>(c), 1);
        PostMessage(target, WM_KEYUP, vk, static_cast<LPARAM>(0xC0000001u));
    }
}

void keyEvent(UINT virtualKey, bool down) {
    const HWND target = GetFocus() ? GetFocus() : GetActiveWindow();
    if (!target) return;
    // Updated before the message is chosen, so pressing Alt goes out as WM_SYSKEYDOWN and
    // releasing it as a plain WM_KEYUP. Without a target window the function has already returned
    // and the flag keeps its value.
    if (virtualKey == VK_MENU) altPosted = down;
    const bool alt = altPosted;
    const UINT msg = alt ? (down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (down ? WM_KEYDOWN : WM_KEYUP);
    LPARAM lp = 1;
    if (alt) lp |= 0x20000000;
    if (!down) lp |= static_cast<LPARAM>(0xC0000000u);
    PostMessage(target, msg, virtualKey, lp);
}

}  // namespace test
}  // namespace plat
