// The standard controls: buttons, statics, single-line edits, list boxes and combo boxes.
// Each keeps its state beside the window (dropped at WM_NCDESTROY); its text is the window's.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <map>

#include "platform/gdi/state.h"
#include "platform/user/dialog.h"
#include "platform/user/state.h"

namespace plat {
namespace {

// One row of a list box. A combo box keeps no rows of its own: it asks its child list for them, so
// this is also where combo entries live.
struct Item {
    std::string text;
    // Zero until LB_SETITEMDATA stores a value. It sits in the row itself, so it moves along when
    // rows are inserted or deleted before it.
    LPARAM data = 0;
    bool selected = false;  // in a list box of several selections (LBS_MULTIPLESEL)
};

// One record type serves all the kinds of control, and a window procedure touches just the fields
// of its kind. The defaults are the state of a new control, since ctl() creates the record on
// first use.
struct Control {
    HFONT font = 0;
    // 0 is clear, 1 checked, 2 the third state. BM_SETCHECK stores its wParam unchecked, so other
    // values can be held as well.
    UINT check = 0;
    // Set by a button press and cleared by the release, or set directly by BM_SETSTATE. A release
    // that finds it false is ignored.
    bool pressed = false;
    bool focused = false;
    // edit
    std::size_t selStart = 0, selEnd = 0;
    // Longest text in characters. EM_LIMITTEXT with 0 goes back to this same number, so the two
    // must be changed together.
    std::size_t limit = 30000;
    bool modified = false;
    // list box
    std::vector<Item> items;
    // Index of the selected row, -1 for none. Insertions and deletions adjust it so that it stays
    // on the same row.
    int cur = -1;
    // Index of the first row painted; mouse clicks are also counted from it.
    int top = 0;
    DWORD lastClick = 0;
    // The row of the previous click, paired with lastClick to detect double clicks. -2 can equal
    // no row index, so the next click counts as a first one.
    int lastClickItem = -2;
    // combo box
    HWND edit = 0, list = 0;
    // True while a drop-down combo shows its list. comboDrop compares against it to ignore
    // requests that change nothing.
    bool dropped = false;
    bool quiet = false;  // the combo sets its own edit: no CBN_EDITCHANGE
    int fullHeight = 0;  // a drop-down combo's height with its list dropped
};

// Being a std::map matters: a reference to one record stays valid while others are added or
// erased. The window procedures hold such a reference across calls that create windows or send
// messages.
std::map<HWND, Control>& controls() {
    static std::map<HWND, Control> m;
    return m;
}

// Creates a default record when the handle has none, so no procedure needs a set-up step. It also
// means that calling this after the WM_NCDESTROY erase would bring a record back.
Control& ctl(HWND h) { return controls()[h]; }

// May be null, which notify tests for. The other callers dereference the result at once and so
// need a handle whose window still exists.
user::Window* win(HWND h) { return user::find(h); }

// Sends WM_COMMAND with the control's id in wParam and, in lParam, the handle in the low word and
// the code in the high word; comboProc unpacks the same layout. SendMessage runs the parent's
// handler before returning, and that handler may send messages back, so callers bring their state
// up to date first. A window without a parent notifies nobody.
void notify(HWND h, UINT code) {
    const user::Window* w = win(h);
    if (!w || !w->parent) return;
    SendMessage(w->parent, WM_COMMAND, w->id, static_cast<LPARAM>(MAKELONG(h, code)));
}

// The cast is needed because tolower is undefined for negative values, which characters above 0x7F
// have where char is signed.
int lower(int c) { return std::tolower(static_cast<unsigned char>(c)); }

// The size test comes first because this form of std::equal reads as many characters from b as a
// has, and would run past a shorter b.
bool sameBlind(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

// An empty prefix matches any text. The combo's search for typed text has to rule that case out
// itself.
bool prefixBlind(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && sameBlind(text.substr(0, prefix.size()), prefix);
}

// Orders for LBS_SORT, answering -1, 0 or 1. The first differing letter decides; if there is none,
// the shorter text comes first: "ab" against "ABC" gives -1, "AB" against "ab" gives 0.
int compareBlind(const std::string& a, const std::string& b) {
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return lower(a[i]) < lower(b[i]) ? -1 : 1;
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Lets a message with a null text pointer act as one with an empty text, since building a
// std::string from null is undefined.
const char* textOf(LPARAM lp) { return lp ? reinterpret_cast<const char*>(lp) : ""; }

// ---- painting helpers ----
using gdi::Box;

// A handle that gdi::dc does not know draws nothing, so the painting code above this level needs
// no checks of its own.
void fill(HDC hdc, const Box& r, COLORREF c) {
    if (gdi::Dc* d = gdi::dc(hdc)) gdi::fillRect(*d, r, c);
}

// A 12 x 12 picture, one string per row, 'X' where it is drawn.
using Pattern = std::array<const char*, 12>;
constexpr Pattern kRadioRing = {"....XXXX....", "..XX....XX..", ".X........X.", ".X........X.",
                                "X..........X", "X..........X", "X..........X", "X..........X",
                                ".X........X.", ".X........X.", "..XX....XX..", "....XXXX...."};
constexpr Pattern kRadioDot = {"............", "............", "............", "....XXXX....",
                               "...XXXXXX...", "...XXXXXX...", "...XXXXXX...", "...XXXXXX...",
                               "....XXXX....", "............", "............", "............"};

// Draws the pattern's rows as runs.
void drawPattern(HDC hdc, int left, int top, const Pattern& p, COLORREF c) {
    // Joins neighbouring marks into one rectangle instead of filling pixel by pixel. The row
    // "..XX....XX.." takes two fills, from x 2 to 4 and from 8 to 10.
    for (int row = 0; row < 12; ++row)
        for (int x = 0; x < 12;) {
            if (p[row][x] != 'X') {
                ++x;
                continue;
            }
            int end = x;
            while (end < 12 && p[row][end] == 'X') ++end;
            // Right and bottom are exclusive here, so end, the first column past the run, is the
            // right edge as it stands.
            fill(hdc, {left + x, top + row, left + end, top + row + 1}, c);
            x = end;
        }
}

// Draws inward from r as nested rings one pixel thick, each made of four strips. With width 2 and
// a box from 0,0 to 10,10, the second ring runs from 1,1 to 9,9. Nothing outside r is touched.
void frame(HDC hdc, const Box& r, COLORREF c, int width = 1) {
    for (int i = 0; i < width; ++i) {
        const Box in{r.left + i, r.top + i, r.right - i, r.bottom - i};
        fill(hdc, {in.left, in.top, in.right, in.top + 1}, c);
        fill(hdc, {in.left, in.bottom - 1, in.right, in.bottom}, c);
        fill(hdc, {in.left, in.top, in.left + 1, in.bottom}, c);
        fill(hdc, {in.right - 1, in.top, in.right, in.bottom}, c);
    }
}

// Draws with the font and the enabled or disabled state of control h, falling back to the system
// font while no WM_SETFONT has set one. The font, background mode and colour stay selected in hdc
// afterwards.
void text(HDC hdc, HWND h, const Box& box, const std::string& s, UINT format) {
    RECT r = gdi::rectOf(box);
    SelectObject(hdc, ctl(h).font ? ctl(h).font : GetStockObject(SYSTEM_FONT));
    SetBkMode(hdc, TRANSPARENT);
    const bool disabled = win(h)->style & WS_DISABLED;
    SetTextColor(hdc, GetSysColor(disabled ? COLOR_GRAYTEXT : COLOR_WINDOWTEXT));
    DrawText(hdc, s.c_str(), static_cast<int>(s.size()), &r, format);
}

// Runs body between BeginPaint and EndPaint with the whole client area as its box. The painting
// lambdas return early from many branches; since EndPaint is called here and not in them, those
// returns cannot skip it. The result is the answer to WM_PAINT.
template <typename F>
LRESULT paintWith(HWND h, F&& body) {
    PAINTSTRUCT ps;
    const HDC hdc = BeginPaint(h, &ps);
    RECT rc;
    GetClientRect(h, &rc);
    body(hdc, gdi::boxOf(rc));
    EndPaint(h, &ps);
    return 0;
}

// The font and the text of a control that paints its text itself: true when handled.
bool fontAndText(HWND h, UINT m, WPARAM wp, LPARAM lp, LRESULT* out) {
    Control& c = ctl(h);
    switch (m) {
        // Only stores the font. No repaint is asked for, so the change shows at the next WM_PAINT.
        case WM_SETFONT: c.font = wp; *out = 0; return true;
        case WM_GETFONT: *out = c.font; return true;
        case WM_SETTEXT:
            // The default procedure stores the text as the window's title, which is what the paint
            // code reads, so the repaint has to be asked for after it.
            DefWindowProc(h, m, wp, lp);
            InvalidateRect(h, nullptr, 1);
            *out = 1;
            return true;
        // Claims the background as done, so the default erase does not run. The paint code fills
        // what it needs itself, which lets a group box leave its inside untouched.
        case WM_ERASEBKGND: *out = 1; return true;
        default: return false;
    }
}

// ---- buttons ----
std::uint32_t kind(HWND h) { return win(h)->style & 0xF; }

// The common end of a mouse click and of the space bar. The new check state is stored before
// BN_CLICKED goes out, so a parent that answers with BM_GETCHECK reads the new value. Kinds
// without an automatic style keep their check: the parent has to change it with BM_SETCHECK.
void click(HWND h) {
    user::Window* w = win(h);
    Control& c = ctl(h);
    switch (kind(h)) {
        case BS_AUTOCHECKBOX: c.check = c.check ? 0 : 1; break;
        // Steps through 0, 1, 2 and back to 0.
        case BS_AUTO3STATE: c.check = (c.check + 1) % 3; break;
        case BS_AUTORADIOBUTTON: {
            // The other automatic radio buttons of the group are cleared.
            if (w->parent) {
                // Walks the dialog group from this button until the walk comes round to it again
                // or finds nothing. Going through BM_SETCHECK lets a cleared button repaint
                // itself, and sends no notification. Without a parent there is no group, and just
                // this button is set.
                HWND other = h;
                while ((other = GetNextDlgGroupItem(w->parent, other, FALSE)) && other != h)
                    if (win(other)->className == "BUTTON" && kind(other) == BS_AUTORADIOBUTTON)
                        SendMessage(other, BM_SETCHECK, 0, 0);
            }
            c.check = 1;
            break;
        }
        default: break;
    }
    InvalidateRect(h, nullptr, 1);
    notify(h, BN_CLICKED);
}

// Messages about the font, the text and erasing are answered by fontAndText first; the switch sees
// the rest. The reference c stays good until WM_NCDESTROY erases the record.
LRESULT buttonProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
    Control& c = ctl(h);
    if (LRESULT r; fontAndText(h, m, wp, lp, &r)) return r;
    switch (m) {
        case WM_GETDLGCODE: {
            switch (kind(h)) {
                case BS_DEFPUSHBUTTON: return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
                case BS_PUSHBUTTON: return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
                case BS_RADIOBUTTON:
                case BS_AUTORADIOBUTTON: return DLGC_BUTTON | DLGC_RADIOBUTTON;
                case BS_GROUPBOX: return DLGC_STATIC;
                default: return DLGC_BUTTON;
            }
        }
        case BM_GETCHECK: return c.check;
        case BM_SETCHECK:
            // The comparison must come before the store: it is what saves a repaint when the value
            // stays the same.
            if (c.check != wp) InvalidateRect(h, nullptr, 1);
            c.check = wp;
            return 0;
        // The check value fills the low two bits, 4 stands for pressed and 8 for focused. A
        // checked button that is pressed and has the focus answers 1 + 4 + 8 = 13.
        case BM_GETSTATE: return static_cast<LRESULT>(c.check | (c.pressed ? 4 : 0) | (c.focused ? 8 : 0));
        case BM_SETSTATE: c.pressed = wp != 0; InvalidateRect(h, nullptr, 1); return 0;
        case BM_SETSTYLE:
            // Replaces the low byte alone, where the button kind lies, and keeps the general
            // window style bits above it.
            win(h)->style = (win(h)->style & ~0xFFu) | (wp & 0xFF);
            if (LOWORD(static_cast<std::uint32_t>(lp))) InvalidateRect(h, nullptr, 1);
            return 0;
        case WM_LBUTTONDBLCLK:
            // These kinds report the double click and are not pressed by it, so the release that
            // follows finds pressed false and causes no click. The other kinds fall through and
            // treat it as another press, so rapid clicking counts each time.
            if (kind(h) == BS_RADIOBUTTON || kind(h) == BS_OWNERDRAW || kind(h) == BS_USERBUTTON) {
                notify(h, BN_DOUBLECLICKED);
                return 0;
            }
            [[fallthrough]];
        case WM_LBUTTONDOWN:
            if (kind(h) == BS_GROUPBOX) return 0;
            c.pressed = true;
            if (GetFocus() != h) SetFocus(h);
            // With the capture, the release arrives here even when the pointer has left the button
            // by then. Without it, pressed could stay set.
            SetCapture(h);
            InvalidateRect(h, nullptr, 1);
            return 0;
        case WM_LBUTTONUP: {
            // A release without a press in this button, such as one after a reported double click,
            // must not click.
            if (!c.pressed) return 0;
            c.pressed = false;
            if (GetCapture() == h) ReleaseCapture();
            RECT rc;
            GetClientRect(h, &rc);
            // The coordinates are signed 16-bit values, because under capture the pointer may be
            // left of or above the window: a low word of 0xFFFB is x = -5, not 65531.
            const POINT p{static_cast<std::int16_t>(LOWORD(static_cast<std::uint32_t>(lp))),
                          static_cast<std::int16_t>(HIWORD(static_cast<std::uint32_t>(lp)))};
            // Letting go outside the button cancels the click, and only the repaint is needed to
            // lift it again. click() asks for its own repaint.
            if (PtInRect(&rc, p)) click(h);
            else InvalidateRect(h, nullptr, 1);
            return 0;
        }
        case WM_CHAR:
            // The space bar clicks at once, without going through the pressed state.
            if (wp == ' ' && kind(h) != BS_GROUPBOX) click(h);
            return 0;
        case WM_SETFOCUS: c.focused = true; InvalidateRect(h, nullptr, 1); return 0;
        case WM_KILLFOCUS: c.focused = false; InvalidateRect(h, nullptr, 1); return 0;
        case WM_PAINT:
            return paintWith(h, [&](HDC hdc, Box rc) {
                const std::string& t = win(h)->title;
                switch (kind(h)) {
                    case BS_OWNERDRAW: {
                        // The parent does the drawing. The structure lives on this stack frame and
                        // is reached through a pointer, so it is valid just for the length of the
                        // SendMessage call.
                        DRAWITEMSTRUCT di{ODT_BUTTON, static_cast<UINT>(win(h)->id), 0, ODA_DRAWENTIRE,
                                          static_cast<UINT>(c.focused ? ODS_FOCUS : 0), h, hdc, gdi::rectOf(rc), 0};
                        if (win(h)->parent)
                            SendMessage(win(h)->parent, WM_DRAWITEM, win(h)->id, reinterpret_cast<LPARAM>(&di));
                        return;
                    }
                    case BS_GROUPBOX: {
                        // The inside is left alone: the controls of the group lie there.
                        frame(hdc, {rc.left, rc.top + 6, rc.right, rc.bottom}, GetSysColor(COLOR_WINDOWFRAME));
                        // The caption is 13 pixels high while the frame starts 6 pixels down, so
                        // the frame's top line runs behind the caption.
                        Box tr{rc.left + 8, rc.top, rc.right - 8, rc.top + 13};
                        const std::uint32_t ext = GetTextExtent(hdc, t.c_str(), static_cast<int>(t.size()));
                        // Blanks the top line behind the caption, one pixel wider on both sides
                        // than the measured text. It must come after the frame and before the
                        // text.
                        fill(hdc, {tr.left - 1, tr.top, tr.left + static_cast<int>(LOWORD(ext)) + 1, tr.bottom},
                             GetSysColor(COLOR_WINDOW));
                        text(hdc, h, tr, t, DT_LEFT | DT_SINGLELINE);
                        return;
                    }
                    case BS_CHECKBOX:
                    case BS_AUTOCHECKBOX:
                    case BS_3STATE:
                    case BS_AUTO3STATE:
                    case BS_RADIOBUTTON:
                    case BS_AUTORADIOBUTTON: {
                        fill(hdc, rc, GetSysColor(COLOR_WINDOW));
                        // Centres the 12-pixel box in the height: a client area 20 high puts it at
                        // y = 4.
                        const int box = 12, y = (rc.bottom - box) / 2;
                        const Box b{rc.left, y, rc.left + box, y + box};
                        const bool radio = kind(h) == BS_RADIOBUTTON || kind(h) == BS_AUTORADIOBUTTON;
                        if (radio) {
                            // A round button, its dot inside when checked.
                            drawPattern(hdc, b.left, b.top, kRadioRing, GetSysColor(COLOR_WINDOWFRAME));
                            if (c.check) drawPattern(hdc, b.left, b.top, kRadioDot, GetSysColor(COLOR_WINDOWTEXT));
                        } else {
                            frame(hdc, b, GetSysColor(COLOR_WINDOWFRAME));
                        }
                        if (c.check && !radio)
                            for (int i = 2; i < box - 2; ++i) {  // the cross of a checked box
                                fill(hdc, {b.left + i, b.top + i, b.left + i + 1, b.top + i + 1}, GetSysColor(COLOR_WINDOWTEXT));
                                fill(hdc, {b.right - 1 - i, b.top + i, b.right - i, b.top + i + 1}, GetSysColor(COLOR_WINDOWTEXT));
                            }
                        text(hdc, h, {rc.left + box + 4, rc.top, rc.right, rc.bottom}, t,
                             DT_LEFT | DT_VCENTER | DT_SINGLELINE);
                        if (c.focused) frame(hdc, {rc.left + box + 2, rc.top, rc.right, rc.bottom}, GetSysColor(COLOR_GRAYTEXT));
                        return;
                    }
                    // Push buttons, and the kinds not listed above. The default push button is
                    // told apart by a border two pixels thick, and in keeps the face inside
                    // whichever border was drawn.
                    default: {
                        fill(hdc, rc, GetSysColor(COLOR_BTNFACE));
                        frame(hdc, rc, GetSysColor(COLOR_WINDOWFRAME), kind(h) == BS_DEFPUSHBUTTON ? 2 : 1);
                        const int in = kind(h) == BS_DEFPUSHBUTTON ? 2 : 1;
                        const Box face{rc.left + in, rc.top + in, rc.right - in, rc.bottom - in};
                        // A pressed button gets a shadow ring inside its border and its text moved
                        // one pixel right and down, which makes it look pushed in.
                        if (c.pressed) frame(hdc, face, GetSysColor(COLOR_BTNSHADOW));
                        const Box tr = c.pressed ? face.moved(1, 1) : face;
                        text(hdc, h, tr, t, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
                        if (c.focused) frame(hdc, {face.left + 2, face.top + 2, face.right - 2, face.bottom - 2},
                                             GetSysColor(COLOR_GRAYTEXT));
                        return;
                    }
                }
            });
        // c refers to the erased record from here on, so nothing after the erase may use it.
        // DefWindowProc still has to see the message.
        case WM_NCDESTROY: controls().erase(h); return DefWindowProc(h, m, wp, lp);
        default: return DefWindowProc(h, m, wp, lp);
    }
}

// ---- statics ----
LRESULT staticProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
    // A static uses just the font of its Control record; its look comes from the window style and
    // its text from the title.
    if (LRESULT r; fontAndText(h, m, wp, lp, &r)) return r;
    switch (m) {
        case WM_GETDLGCODE: return DLGC_STATIC;
        case WM_PAINT:
            return paintWith(h, [&](HDC hdc, Box rc) {
                const std::uint32_t style = win(h)->style;
                // The low four bits choose one kind, so they are compared as a number. SS_NOPREFIX
                // lies above them and is tested as a flag.
                const std::uint32_t k = style & 0xF;
                const std::string& t = win(h)->title;
                switch (k) {
                    case SS_BLACKRECT: fill(hdc, rc, GetSysColor(COLOR_WINDOWFRAME)); return;
                    case SS_GRAYRECT: fill(hdc, rc, GetSysColor(COLOR_BACKGROUND)); return;
                    case SS_WHITERECT: fill(hdc, rc, GetSysColor(COLOR_WINDOW)); return;
                    case SS_BLACKFRAME: frame(hdc, rc, GetSysColor(COLOR_WINDOWFRAME)); return;
                    case SS_GRAYFRAME: frame(hdc, rc, GetSysColor(COLOR_BACKGROUND)); return;
                    case SS_WHITEFRAME: frame(hdc, rc, GetSysColor(COLOR_WINDOW)); return;
                    case SS_ICON: return;
                    default: break;
                }
                fill(hdc, rc, GetSysColor(COLOR_WINDOW));
                UINT format = k == SS_CENTER ? DT_CENTER : k == SS_RIGHT ? DT_RIGHT : DT_LEFT;
                // The three aligned kinds break long text into lines; the remaining text kinds
                // stay on one line. Unless SS_NOPREFIX is set, DrawText treats '&' as the mark of
                // an underlined letter.
                if (k == SS_LEFT || k == SS_CENTER || k == SS_RIGHT) format |= DT_WORDBREAK;
                else format |= DT_SINGLELINE;
                if (style & SS_NOPREFIX) format |= DT_NOPREFIX;
                text(hdc, h, rc, t, format);
            });
        case WM_NCDESTROY: controls().erase(h); return DefWindowProc(h, m, wp, lp);
        default: return DefWindowProc(h, m, wp, lp);
    }
}

// ---- edits ----
void editReplace(HWND h, const std::string& with, bool notifyChange) {
    // Typing, Backspace, Delete and EM_REPLACESEL all end here: the selected characters are
    // replaced by with, and an empty with deletes them. Both selection ends must lie within the
    // text, as substr throws for a start beyond it; the callers and the handlers that set the
    // selection keep to that.
    Control& c = ctl(h);
    std::string& t = win(h)->title;
    // The ends can be in either order: extending a selection to the left moves selEnd below
    // selStart.
    const std::size_t a = std::min(c.selStart, c.selEnd), b = std::max(c.selStart, c.selEnd);
    std::string in = with;
    const std::uint32_t style = win(h)->style;
    for (char& ch : in) {
        if (style & ES_UPPERCASE) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        if (style & ES_LOWERCASE) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    }
    // Room is the limit less the text that stays once the selection is gone: limit 10, text 8 with
    // 3 selected, leaves 5 and so room for 5. The comparison comes first because the sizes are
    // unsigned, and a limit below the present length would otherwise wrap to a huge number.
    const std::size_t room = c.limit > t.size() - (b - a) ? c.limit - (t.size() - (b - a)) : 0;
    bool cut = false;
    if (in.size() > room) in.resize(room), cut = true;
    // Nothing to insert and nothing to delete: the text is not marked modified and no change is
    // reported, only the cut if there was one. With characters selected the work goes on, since
    // their removal is still a change.
    if (in.empty() && a == b) {
        if (cut) notify(h, EN_MAXTEXT);
        return;
    }
    t = t.substr(0, a) + in + t.substr(b);
    // Leaves an empty selection, the caret, right behind the inserted text.
    c.selStart = c.selEnd = a + in.size();
    c.modified = true;
    InvalidateRect(h, nullptr, 1);
    if (notifyChange) {
        // Text, selection and flag are final before the parent hears of them, so its handlers may
        // read the text or send messages back. EN_UPDATE comes before EN_CHANGE, and EN_MAXTEXT
        // last.
        notify(h, EN_UPDATE);
        notify(h, EN_CHANGE);
    }
    if (cut) notify(h, EN_MAXTEXT);
}

LRESULT editProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
    Control& c = ctl(h);
    // t is the window's own title, not a copy, so it shows the new text after the default
    // WM_SETTEXT, and edits to it are edits to the window text.
    std::string& t = win(h)->title;
    switch (m) {
        case WM_CREATE: c.selStart = c.selEnd = 0; return 0;
        case WM_GETDLGCODE: return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
        case WM_SETFONT: c.font = wp; return 0;
        case WM_GETFONT: return c.font;
        case WM_SETTEXT:
            DefWindowProc(h, m, wp, lp);
            // A text set by the program obeys the limit too, but the cut is silent: no EN_MAXTEXT
            // is sent.
            if (t.size() > c.limit) t.resize(c.limit);
            // The old offsets may lie past the end of the new text, so the selection must be reset
            // before anyone is notified.
            c.selStart = c.selEnd = 0;
            c.modified = false;
            InvalidateRect(h, nullptr, 1);
            // A text set by the program is a change too.
            notify(h, EN_UPDATE);
            notify(h, EN_CHANGE);
            return 1;
        case EM_GETSEL: return static_cast<LRESULT>(MAKELONG(static_cast<std::uint16_t>(c.selStart),
                                                             static_cast<std::uint16_t>(c.selEnd)));
        case EM_SETSEL: {
            const std::uint32_t v = static_cast<std::uint32_t>(lp);
            // The low word is the start and the high word the end. A start of -1 leaves the
            // selection alone, and an end of 0xFFFF means the end of the text: 0 and 0xFFFF on a
            // text of 5 characters select 0 to 5. Clamping both to the length keeps editReplace's
            // offsets within range.
            std::size_t a = LOWORD(v), b = HIWORD(v);
            if (static_cast<std::int16_t>(LOWORD(v)) == -1) return 0;  // no change
            if (b == 0xFFFF) b = t.size();
            c.selStart = std::min(a, t.size());
            c.selEnd = std::min(b, t.size());
            InvalidateRect(h, nullptr, 1);
            return 1;
        }
        case EM_REPLACESEL: editReplace(h, textOf(lp), true); return 0;
        // Applies to later changes; a text already longer is not shortened here.
        case EM_LIMITTEXT: c.limit = wp ? wp : 30000; return 0;
        case EM_GETMODIFY: return c.modified;
        case EM_SETMODIFY: c.modified = wp != 0; return 0;
        case EM_LINELENGTH: return static_cast<LRESULT>(t.size());
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            if (GetFocus() != h) SetFocus(h);
            return 0;
        case WM_SETFOCUS: c.focused = true; notify(h, EN_SETFOCUS); InvalidateRect(h, nullptr, 1); return 0;
        case WM_KILLFOCUS: c.focused = false; notify(h, EN_KILLFOCUS); InvalidateRect(h, nullptr, 1); return 0;
        case WM_CHAR: {
            if (wp == VK_BACK) {
                // With no selection, Backspace first selects the character before the caret and
                // then deletes the selection. At the start of the text the selection stays empty
                // and editReplace does nothing.
                if (c.selStart == c.selEnd && c.selStart > 0) --c.selStart;
                editReplace(h, "", true);
                return 0;
            }
            // Control characters such as Tab and Enter, and 0x7F, are swallowed so that they never
            // get into the text.
            if (wp < ' ' || wp == 0x7F) return 0;
            editReplace(h, std::string(1, static_cast<char>(wp)), true);
            return 0;
        }
        case WM_KEYDOWN: {
            const bool shift = GetKeyState(VK_SHIFT) < 0;
            // selEnd is the moving end and selStart the anchor. With Shift the anchor stays: Left
            // from 3/3 gives 3/2, still a valid selection. Without Shift both go to the new place
            // and the selection collapses.
            std::size_t caret = c.selEnd;
            switch (wp) {
                // The test keeps the unsigned offset from wrapping at the start of the text.
                case VK_LEFT: caret = caret ? caret - 1 : 0; break;
                case VK_RIGHT: caret = std::min(caret + 1, t.size()); break;
                case VK_HOME: caret = 0; break;
                case VK_END: caret = t.size(); break;
                case VK_DELETE:
                    // The mirror of Backspace: with no selection, the character after the caret is
                    // selected and then deleted.
                    if (c.selStart == c.selEnd && c.selEnd < t.size()) ++c.selEnd;
                    editReplace(h, "", true);
                    return 0;
                default: return 0;
            }
            c.selEnd = caret;
            if (!shift) c.selStart = caret;
            InvalidateRect(h, nullptr, 1);
            return 0;
        }
        case WM_ERASEBKGND: return 1;
        case WM_PAINT:
            return paintWith(h, [&](HDC hdc, Box rc) {
                fill(hdc, rc, GetSysColor(COLOR_WINDOW));
                const std::uint32_t style = win(h)->style;
                // A copy, because the password style replaces the characters with stars for the
                // screen only; the title keeps the real text.
                std::string shown = t;
                if (style & ES_PASSWORD) shown.assign(t.size(), '*');
                Box tr{rc.left + 2, rc.top, rc.right - 2, rc.bottom};
                const UINT align = (style & 3) == ES_RIGHT ? DT_RIGHT : (style & 3) == ES_CENTER ? DT_CENTER : DT_LEFT;
                text(hdc, h, tr, shown, align | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
            });
        case WM_NCDESTROY: controls().erase(h); return DefWindowProc(h, m, wp, lp);
        default: return DefWindowProc(h, m, wp, lp);
    }
}

// ---- list boxes ----
constexpr int kItemHeight = 13;

// Looks at the rows after the given one, wraps round, and ends with that row itself: with 3 rows
// and after = 1 the order is 2, 0, 1. A start out of range counts as -1, so the search begins at
// row 0. The empty list is answered first, as the remainder by n would divide by zero.
int findItem(const Control& c, int after, const std::string& s, bool exact) {
    const int n = static_cast<int>(c.items.size());
    if (n == 0) return static_cast<int>(LB_ERR);
    int start = after < -1 || after >= n ? -1 : after;
    for (int k = 1; k <= n; ++k) {
        const int i = (start + k) % n;
        const std::string& t = c.items[static_cast<std::size_t>(i)].text;
        if (exact ? sameBlind(t, s) : prefixBlind(t, s)) return i;
    }
    return static_cast<int>(LB_ERR);
}

// An index out of range means no selection. LBN_SELCHANGE is sent just for a user's action that
// really moved the selection, in a list with LBS_NOTIFY; selections made by program messages are
// silent, which the combo box relies on.
void listSelect(HWND h, int i, bool byUser) {
    Control& c = ctl(h);
    if (i < -1 || i >= static_cast<int>(c.items.size())) i = -1;
    const bool changed = c.cur != i;
    c.cur = i;
    InvalidateRect(h, nullptr, 1);
    if (byUser && changed && (win(h)->style & LBS_NOTIFY)) notify(h, LBN_SELCHANGE);
}

LRESULT listProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
    Control& c = ctl(h);
    // Taken on entry and not refreshed: after an insertion or deletion in the same call it is
    // still the old count.
    const int n = static_cast<int>(c.items.size());
    const bool multiple = (win(h)->style & LBS_MULTIPLESEL) != 0;
    auto valid = [&](int i) { return i >= 0 && i < n; };
    switch (m) {
        case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
        case WM_SETFONT: c.font = wp; return 0;
        case WM_GETFONT: return c.font;
        case LB_ADDSTRING:
        case LB_INSERTSTRING: {
            Item it{textOf(lp), 0};
            int at;
            if (m == LB_ADDSTRING && (win(h)->style & LBS_SORT)) {
                // Goes past rows that are less than or equal to the new text, so equal texts keep
                // the order in which they were added: "B" added to "a", "b", "c" lands at index 2.
                at = 0;
                while (at < n && compareBlind(c.items[static_cast<std::size_t>(at)].text, it.text) <= 0) ++at;
            } else if (m == LB_ADDSTRING) {
                at = n;
            } else {
                // The index is a signed 16-bit value, so 0xFFFF reads as -1 and appends.
                // LB_INSERTSTRING puts the row where it is told even in a sorted list.
                at = static_cast<std::int16_t>(wp);
                if (at == -1) at = n;
                if (at < 0 || at > n) return LB_ERR;
            }
            c.items.insert(c.items.begin() + at, std::move(it));
            // Keeps the selection on its row: with row 2 selected, inserting at 1 moves that row
            // to 3. With no selection cur is -1, below any position, and stays.
            if (c.cur >= at) ++c.cur;
            InvalidateRect(h, nullptr, 1);
            return at;
        }
        case LB_DELETESTRING: {
            const int i = static_cast<std::int16_t>(wp);
            if (!valid(i)) return LB_ERR;
            c.items.erase(c.items.begin() + i);
            // Deleting the selected row leaves no selection; deleting one before it shifts the
            // index down by one. Neither sends a notification.
            if (c.cur == i) c.cur = -1;
            else if (c.cur > i) --c.cur;
            InvalidateRect(h, nullptr, 1);
            // n is the count from before the deletion, so this is the number of rows left.
            return n - 1;
        }
        case LB_RESETCONTENT: c.items.clear(); c.cur = -1; c.top = 0; InvalidateRect(h, nullptr, 1); return 0;
        case LB_SETCURSEL: {
            const int i = static_cast<std::int16_t>(wp);
            // A bad index, -1 included, clears the selection and answers LB_ERR. The combo uses
            // that negative answer to empty its field.
            listSelect(h, i, false);
            return valid(i) ? i : LB_ERR;
        }
        case LB_GETCURSEL: return c.cur >= 0 ? c.cur : LB_ERR;
        case LB_GETSEL: {
            const int i = static_cast<std::int16_t>(wp);
            if (!valid(i)) return LB_ERR;
            return multiple ? c.items[static_cast<std::size_t>(i)].selected : c.cur == i;
        }
        case LB_GETSELCOUNT: {
            if (!multiple) return c.cur >= 0 ? 1 : 0;
            int count = 0;
            for (const Item& it : c.items) count += it.selected;
            return count;
        }
        case LB_SETSEL: {
            // Several selections only: wParam selects or clears, lParam the item (-1 all).
            if (!multiple) return LB_ERR;
            const int i = static_cast<std::int16_t>(lp);
            if (i != -1 && !valid(i)) return LB_ERR;
            for (int k = 0; k < n; ++k)
                if (i == -1 || k == i) c.items[static_cast<std::size_t>(k)].selected = wp != 0;
            InvalidateRect(h, nullptr, 1);
            return 0;
        }
        case LB_GETCOUNT: return n;
        case LB_GETTEXT: {
            const int i = static_cast<std::int16_t>(wp);
            if (!valid(i) || !lp) return LB_ERR;
            const std::string& t = c.items[static_cast<std::size_t>(i)].text;
            // Copies the terminating zero too, so the caller's buffer needs one byte more than
            // LB_GETTEXTLEN answers.
            std::memcpy(reinterpret_cast<char*>(lp), t.c_str(), t.size() + 1);
            return static_cast<LRESULT>(t.size());
        }
        case LB_GETTEXTLEN: {
            const int i = static_cast<std::int16_t>(wp);
            return valid(i) ? static_cast<LRESULT>(c.items[static_cast<std::size_t>(i)].text.size()) : LB_ERR;
        }
        case LB_FINDSTRING: return findItem(c, static_cast<std::int16_t>(wp), textOf(lp), false);
        case LB_FINDSTRINGEXACT: return findItem(c, static_cast<std::int16_t>(wp), textOf(lp), true);
        case LB_SELECTSTRING: {
            const int i = findItem(c, static_cast<std::int16_t>(wp), textOf(lp), false);
            // A failed search leaves the old selection in place.
            if (i >= 0) listSelect(h, i, false);
            return i;
        }
        case LB_GETITEMDATA: {
            const int i = static_cast<std::int16_t>(wp);
            return valid(i) ? c.items[static_cast<std::size_t>(i)].data : LB_ERR;
        }
        case LB_SETITEMDATA: {
            const int i = static_cast<std::int16_t>(wp);
            if (!valid(i)) return LB_ERR;
            c.items[static_cast<std::size_t>(i)].data = lp;
            return 0;
        }
        case LB_GETTOPINDEX: return c.top;
        // Any row may be put at the top, even the last one, so top can exceed the limit that
        // scrolling keeps to. The inner max makes an empty list clamp to 0.
        case LB_SETTOPINDEX: c.top = std::clamp<int>(static_cast<std::int16_t>(wp), 0, std::max(n - 1, 0)); return 0;
        case LB_GETITEMHEIGHT: return kItemHeight;
        case WM_VSCROLL: {
            // The scroll bar moves the top item: a line, a page of rows, or to the thumb.
            RECT cr;
            GetClientRect(h, &cr);
            // last is the greatest top index that still fills the window: 65 pixels hold 5 rows,
            // so 12 rows give last = 7. At least one row is assumed, so that a page step always
            // moves.
            const int rows = std::max(cr.bottom / kItemHeight, 1), last = std::max(n - rows, 0);
            int top = c.top;
            switch (wp) {
                case SB_LINEUP: --top; break;
                case SB_LINEDOWN: ++top; break;
                case SB_PAGEUP: top -= rows; break;
                case SB_PAGEDOWN: top += rows; break;
                case SB_THUMBTRACK:
                case SB_THUMBPOSITION: top = static_cast<std::int16_t>(LOWORD(static_cast<std::uint32_t>(lp))); break;
                case SB_TOP: top = 0; break;
                case SB_BOTTOM: top = last; break;
                default: return 0;
            }
            top = std::clamp(top, 0, last);
            // The scroll bar itself is not set here: the repaint brings it into line with top.
            if (top != c.top) {
                c.top = top;
                InvalidateRect(h, nullptr, 1);
            }
            return 0;
        }
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK: {
            if (GetFocus() != h) SetFocus(h);
            const int y = static_cast<std::int16_t>(HIWORD(static_cast<std::uint32_t>(lp)));
            // With row 3 at the top, a click at y = 30 hits 3 + 30 / 13 = row 5.
            const int i = c.top + y / kItemHeight;
            // The sign of y needs its own test: division rounds towards zero, so y = -5 would
            // count as the top row.
            if (!valid(i) || y < 0) return 0;
            const DWORD now = GetTickCount();
            // Either the message says so, or this is a second click on the same row within the
            // double-click time. The tick difference is unsigned and stays right when the counter
            // wraps.
            const bool dbl = m == WM_LBUTTONDBLCLK ||
                             (c.lastClickItem == i && now - c.lastClick <= GetDoubleClickTime());
            // With several selections a click turns the item's selection over.
            if (multiple) c.items[static_cast<std::size_t>(i)].selected = !c.items[static_cast<std::size_t>(i)].selected;
            listSelect(h, i, true);
            c.lastClick = now;
            // After a double click the memory is cleared, so a third quick click begins a new pair
            // instead of making another double click.
            c.lastClickItem = dbl ? -2 : i;
            // Comes after the selection change has been reported. A combo depends on that order:
            // it first takes over the chosen text and then closes its list.
            if (dbl && (win(h)->style & LBS_NOTIFY)) notify(h, LBN_DBLCLK);
            return 0;
        }
        case WM_KEYDOWN: {
            int i = c.cur;
            switch (wp) {
                // With no selection, Up and Down both go to row 0. In an empty list the results
                // are 0 or -1, and the valid test below discards them.
                case VK_UP: i = i <= 0 ? 0 : i - 1; break;
                case VK_DOWN: i = i < 0 ? 0 : std::min(i + 1, n - 1); break;
                case VK_HOME: i = 0; break;
                case VK_END: i = n - 1; break;
                default: return 0;
            }
            if (valid(i)) listSelect(h, i, true);
            return 0;
        }
        case WM_CHAR: {
            if (wp <= ' ') return 0;
            // The search starts behind the selected row, so typing the same letter again steps
            // through its matches: in "Ann", "Bob", "Al" with "Ann" selected, 'a' goes to "Al" and
            // then back to "Ann".
            const int i = findItem(c, c.cur, std::string(1, static_cast<char>(wp)), false);
            if (i >= 0) listSelect(h, i, true);
            return 0;
        }
        case WM_SETFOCUS: c.focused = true; if (win(h)->style & LBS_NOTIFY) notify(h, LBN_SETFOCUS); return 0;
        case WM_KILLFOCUS: c.focused = false; if (win(h)->style & LBS_NOTIFY) notify(h, LBN_KILLFOCUS); return 0;
        case WM_ERASEBKGND: return 1;
        case WM_PAINT:
            if (win(h)->style & WS_VSCROLL) {
                // The scroll bar shows the top item among those that can come to the top.
                RECT cr;
                GetClientRect(h, &cr);
                // Range and position are brought up to date at paint time, so the many messages
                // that change the rows need only ask for a repaint.
                const int last = std::max(n - std::max(cr.bottom / kItemHeight, 1), 0);
                int lo = 0, hi = 0;
                GetScrollRange(h, SB_VERT, &lo, &hi);
                // Sets the bar only when something differs, so an ordinary repaint leaves it
                // alone. The position is compared with top capped at last, because LB_SETTOPINDEX
                // may have put top beyond the end of the range.
                if (lo != 0 || hi != last || GetScrollPos(h, SB_VERT) != std::min(c.top, last)) {
                    SetScrollRange(h, SB_VERT, 0, last, 0);
                    SetScrollPos(h, SB_VERT, c.top, 1);
                }
            }
            return paintWith(h, [&](HDC hdc, Box rc) {
                fill(hdc, rc, GetSysColor(COLOR_WINDOW));
                for (int i = c.top; i < n; ++i) {
                    const Box ir{rc.left, (i - c.top) * kItemHeight, rc.right, (i - c.top + 1) * kItemHeight};
                    // Stops at the first row that starts below the client area; a row cut by the
                    // lower edge is still drawn.
                    if (ir.top >= rc.bottom) break;
                    const bool sel = (win(h)->style & LBS_MULTIPLESEL) ? c.items[static_cast<std::size_t>(i)].selected : i == c.cur;
                    if (sel) fill(hdc, ir, GetSysColor(COLOR_HIGHLIGHT));
                    SelectObject(hdc, c.font ? c.font : GetStockObject(SYSTEM_FONT));
                    SetBkMode(hdc, TRANSPARENT);
                    SetTextColor(hdc, GetSysColor(sel ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
                    RECT tr = gdi::rectOf({ir.left + 2, ir.top, ir.right, ir.bottom});
                    const std::string& t = c.items[static_cast<std::size_t>(i)].text;
                    DrawText(hdc, t.c_str(), static_cast<int>(t.size()), &tr, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX);
                }
            });
        case WM_NCDESTROY: controls().erase(h); return DefWindowProc(h, m, wp, lp);
        default: return DefWindowProc(h, m, wp, lp);
    }
}

// ---- combo boxes ----
constexpr std::uint16_t kComboEdit = 1001, kComboList = 1000;
// One row of text plus 8 pixels: 21. It is the height of the edit part and of a closed drop-down
// combo.
int fieldHeight() { return kItemHeight + 8; }

// The low two style bits tell the simple, drop-down and drop-down list kinds apart; the last has
// no edit child.
std::uint32_t comboKind(HWND h) { return win(h)->style & 3; }

// Puts row i of the list into the field; a negative index, or one the list rejects, empties it.
// The list is not changed and the parent is not notified.
void comboShowText(HWND h, int i) {
    Control& c = ctl(h);
    std::string s;
    if (i >= 0) {
        const LRESULT len = SendMessage(c.list, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
        if (len >= 0) {
            // One byte more than the length, since LB_GETTEXT also writes the terminating zero;
            // the second resize drops it again. "abc" uses 4 bytes and ends up as 3.
            s.resize(static_cast<std::size_t>(len) + 1);
            SendMessage(c.list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(s.data()));
            s.resize(static_cast<std::size_t>(len));
        }
    }
    if (c.edit) {
        // The edit reports EN_CHANGE for a text set by program as well. Without this flag
        // comboProc would take it for typing, search the list again and send CBN_EDITCHANGE.
        c.quiet = true;
        SetWindowText(c.edit, s.c_str());
        c.quiet = false;
        // Selects the whole text, so the next character typed replaces it.
        SendMessage(c.edit, EM_SETSEL, 0, static_cast<LPARAM>(MAKELONG(0, 0xFFFF)));
    } else {
        // A drop-down list has no edit: its text is the combo window's own title, drawn by
        // WM_PAINT.
        win(h)->title = s;
        InvalidateRect(h, nullptr, 1);
    }
}

void comboDrop(HWND h, bool drop) {
    Control& c = ctl(h);
    if (comboKind(h) == CBS_SIMPLE || c.dropped == drop) return;
    // Set before any notification, so a handler of CBN_DROPDOWN reads the new state, and asking
    // for the same state again returns at once. CBN_DROPDOWN goes out before the list is shown, so
    // the parent can still fill it; CBN_CLOSEUP follows once the list is hidden.
    c.dropped = drop;
    if (drop) notify(h, CBN_DROPDOWN);
    // The dropped list lies below the field, inside the template's height.
    const user::Window* w = win(h);
    // The window must grow to hold its child list, which would otherwise be clipped, and shrink
    // back to the field afterwards. Width and position stay.
    SetWindowPos(h, 0, 0, 0, w->rect.right - w->rect.left, drop ? c.fullHeight : fieldHeight(),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(c.list, drop ? SW_SHOWNA : SW_HIDE);
    if (!drop) notify(h, CBN_CLOSEUP);
}

LRESULT comboProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
    // Creating the edit and the list adds records to the same map while c is in use; a std::map
    // does not move its elements, so c stays valid.
    Control& c = ctl(h);
    switch (m) {
        case WM_CREATE: {
            const auto* cs = reinterpret_cast<const CREATESTRUCT*>(lp);
            const std::uint32_t style = win(h)->style;
            const int width = cs->cx, height = cs->cy, field = fieldHeight();
            if (comboKind(h) != CBS_DROPDOWNLIST) {
                std::uint32_t es = WS_CHILD | WS_VISIBLE | WS_BORDER;
                if (style & CBS_AUTOHSCROLL) es |= ES_AUTOHSCROLL;
                // A drop-down combo leaves the width of a scroll bar free at the right of its
                // edit. Clicks there reach the combo itself and drop the list.
                const int ew = comboKind(h) == CBS_SIMPLE ? width : width - GetSystemMetrics(SM_CXVSCROLL);
                c.edit = CreateWindow("Edit", "", es, 0, 0, ew, field, h, kComboEdit, cs->hInstance, nullptr);
                // Answering -1 to WM_CREATE makes the creation of the combo fail.
                if (!c.edit) return -1;
            }
            // LBS_NOTIFY is essential: without it the list would report no selection change, and
            // the field would not follow.
            std::uint32_t ls = WS_CHILD | WS_BORDER | LBS_NOTIFY;
            if (style & CBS_SORT) ls |= LBS_SORT;
            if (style & WS_VSCROLL) ls |= WS_VSCROLL;
            if (comboKind(h) == CBS_SIMPLE) ls |= WS_VISIBLE;
            // The list takes what the field leaves of the height, and never less than 0.
            // WS_VISIBLE is set just for the simple kind, so the others start closed.
            c.list = CreateWindow("ListBox", "", ls, 0, field, width, std::max(height - field, 0), h, kComboList,
                                  cs->hInstance, nullptr);
            if (!c.list) return -1;
            // The scroll bar is the list's: the combo's own frame has none.
            win(h)->style &= ~WS_VSCROLL;
            // A drop-down combo's window is its field; the template's height is the dropped list's.
            c.fullHeight = height;
            // A template height of 100 gives a window 21 high, with a list of 79 waiting below the
            // field and 100 remembered for dropping it. The simple kind keeps its full height.
            if (comboKind(h) != CBS_SIMPLE) {
                user::Window* w = win(h);
                w->rect.bottom = w->rect.top + field;
            }
            return 0;
        }
        // The children keep the places they got at creation, so dropping and closing does not move
        // them.
        case WM_SIZE: return 0;
        case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
        case WM_SETFONT:
            c.font = wp;
            if (c.edit) SendMessage(c.edit, WM_SETFONT, wp, lp);
            if (c.list) SendMessage(c.list, WM_SETFONT, wp, lp);
            return 0;
        case WM_GETFONT: return c.font;
        case WM_SETFOCUS:
            if (c.edit) SetFocus(c.edit);
            notify(h, CBN_SETFOCUS);
            return 0;
        case WM_SETTEXT:
            // With an edit, the combo's text is the edit's. This path does not set quiet, so the
            // list follows the new text and the parent gets CBN_EDITCHANGE.
            if (c.edit) return SendMessage(c.edit, m, wp, lp);
            return DefWindowProc(h, m, wp, lp);
        case WM_GETTEXT:
        case WM_GETTEXTLENGTH:
            if (c.edit) return SendMessage(c.edit, m, wp, lp);
            return DefWindowProc(h, m, wp, lp);
        case WM_COMMAND: {
            // The edit's and the list's notifications stay here and become the combo's own.
            const HWND from = LOWORD(static_cast<std::uint32_t>(lp));
            const UINT code = HIWORD(static_cast<std::uint32_t>(lp));
            if (from == c.edit && code == EN_CHANGE && !c.quiet) {
                // What the user typed stays; the list follows it silently.
                char buf[512];
                GetWindowText(c.edit, buf, sizeof buf);
                // An empty text must not be searched for: as a prefix it would match the first
                // row. LB_ERR then clears the list's selection. LB_SETCURSEL sends no
                // notification, so the typed text is not overwritten by the row found.
                const LRESULT i = *buf ? SendMessage(c.list, LB_FINDSTRING, static_cast<WPARAM>(-1),
                                                     reinterpret_cast<LPARAM>(buf))
                                       : LB_ERR;
                SendMessage(c.list, LB_SETCURSEL, static_cast<WPARAM>(i), 0);
                notify(h, CBN_EDITUPDATE);
                notify(h, CBN_EDITCHANGE);
            } else if (from == c.edit && code == EN_KILLFOCUS) {
                notify(h, CBN_KILLFOCUS);
            } else if (from == c.list && code == LBN_SELCHANGE) {
                // The field is filled before the parent hears of the change, so a handler that
                // asks for the combo's text gets the new choice.
                comboShowText(h, static_cast<int>(SendMessage(c.list, LB_GETCURSEL, 0, 0)));
                notify(h, CBN_SELCHANGE);
            } else if (from == c.list && code == LBN_DBLCLK) {
                // In a drop-down combo a double click closes the list instead of being reported.
                if (comboKind(h) == CBS_SIMPLE) notify(h, CBN_DBLCLK);
                else comboDrop(h, false);
            }
            return 0;
        }
        case CB_ADDSTRING: return SendMessage(c.list, LB_ADDSTRING, 0, lp);
        case CB_INSERTSTRING: return SendMessage(c.list, LB_INSERTSTRING, wp, lp);
        case CB_DELETESTRING: return SendMessage(c.list, LB_DELETESTRING, wp, lp);
        case CB_RESETCONTENT:
            SendMessage(c.list, LB_RESETCONTENT, 0, 0);
            // The list's reset does not touch the field, so it is emptied separately.
            comboShowText(h, -1);
            return 0;
        case CB_GETCOUNT: return SendMessage(c.list, LB_GETCOUNT, 0, 0);
        case CB_GETCURSEL: return SendMessage(c.list, LB_GETCURSEL, 0, 0);
        case CB_GETLBTEXT: return SendMessage(c.list, LB_GETTEXT, wp, lp);
        case CB_GETLBTEXTLEN: return SendMessage(c.list, LB_GETTEXTLEN, wp, lp);
        case CB_FINDSTRING: return SendMessage(c.list, LB_FINDSTRING, wp, lp);
        case CB_FINDSTRINGEXACT: return SendMessage(c.list, LB_FINDSTRINGEXACT, wp, lp);
        case CB_GETITEMDATA: return SendMessage(c.list, LB_GETITEMDATA, wp, lp);
        case CB_SETITEMDATA: return SendMessage(c.list, LB_SETITEMDATA, wp, lp);
        case CB_SETCURSEL: {
            // Silent, as a program's choice; -1 clears the field.
            const LRESULT r = SendMessage(c.list, LB_SETCURSEL, wp, 0);
            // r is the chosen index or, for -1 and anything out of range, LB_ERR, which is
            // negative and empties the field.
            comboShowText(h, static_cast<int>(r));
            return r;
        }
        case CB_SELECTSTRING: {
            const LRESULT r = SendMessage(c.list, LB_SELECTSTRING, wp, lp);
            // Without a match both the selection and the field stay as they were.
            if (r >= 0) comboShowText(h, static_cast<int>(r));
            return r;
        }
        case CB_LIMITTEXT:
            if (!c.edit) return 0;
            SendMessage(c.edit, EM_LIMITTEXT, wp, 0);
            return 1;
        case CB_GETEDITSEL: return c.edit ? SendMessage(c.edit, EM_GETSEL, 0, 0) : CB_ERR;
        case CB_SETEDITSEL: return c.edit ? SendMessage(c.edit, EM_SETSEL, 0, lp) : CB_ERR;
        case CB_SHOWDROPDOWN: comboDrop(h, wp != 0); return 1;
        case CB_GETDROPPEDSTATE: return c.dropped;
        case WM_LBUTTONDOWN:
            // The focus moves first, and on to the edit if there is one; then the click turns the
            // list over between open and closed.
            SetFocus(h);
            comboDrop(h, !c.dropped);
            return 0;
        case WM_KEYDOWN:
        case WM_CHAR:
            // Keys that reach the combo itself go to the list even while it is hidden. The
            // selection they make comes back as LBN_SELCHANGE and updates the field.
            return c.list ? SendMessage(c.list, m, wp, lp) : 0;
        case WM_ERASEBKGND: return 1;
        case WM_PAINT:
            return paintWith(h, [&](HDC hdc, Box rc) {
                // Here the children do the drawing. Only the drop-down list kind paints its own
                // field, and just the top 21 pixels, since the window is taller while the list is
                // dropped.
                if (comboKind(h) == CBS_SIMPLE || c.edit) return;
                const Box f{rc.left, rc.top, rc.right, std::min<int>(rc.bottom, fieldHeight())};
                fill(hdc, f, GetSysColor(COLOR_WINDOW));
                frame(hdc, f, GetSysColor(COLOR_WINDOWFRAME));
                text(hdc, h, {f.left + 2, f.top, f.right - GetSystemMetrics(SM_CXVSCROLL), f.bottom}, win(h)->title,
                     DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
            });
        case WM_NCDESTROY: controls().erase(h); return DefWindowProc(h, m, wp, lp);
        default: return DefWindowProc(h, m, wp, lp);
    }
}

// ---- scroll bars (painted only) ----
LRESULT scrollProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
    // Makes no Control record, so unlike the other procedures it has none to erase at
    // WM_NCDESTROY.
    switch (m) {
        case WM_ERASEBKGND: return 1;
        case WM_PAINT:
            return paintWith(h, [&](HDC hdc, Box rc) {
                fill(hdc, rc, GetSysColor(COLOR_SCROLLBAR));
                frame(hdc, rc, GetSysColor(COLOR_WINDOWFRAME));
                const int b = rc.bottom - rc.top;
                frame(hdc, {rc.left, rc.top, rc.left + b, rc.bottom}, GetSysColor(COLOR_WINDOWFRAME));
                frame(hdc, {rc.right - b, rc.top, rc.right, rc.bottom}, GetSysColor(COLOR_WINDOWFRAME));
            });
        default: return DefWindowProc(h, m, wp, lp);
    }
}

}  // namespace

namespace user {
// Fills the class table that windows are created from. It must run before the first control is
// created, for a combo also needs "Edit" and "ListBox" for its children.
void addControlClasses() {
    const struct {
        const char* name;
        WNDPROC proc;
    } table[] = {{"BUTTON", buttonProc}, {"EDIT", editProc},         {"STATIC", staticProc},
                 {"LISTBOX", listProc},  {"COMBOBOX", comboProc},    {"SCROLLBAR", scrollProc}};
    for (const auto& t : table) {
        WNDCLASS wc;
        wc.lpfnWndProc = t.proc;
        wc.hCursor = LoadCursor(0, MAKEINTRESOURCE(t.proc == editProc ? IDC_IBEAM : IDC_ARROW));
        Class c{wc, t.name, true};
        // emplace leaves an entry that is already there unchanged.
        state().classes.emplace(c.name, c);
    }
    // Drops records left from earlier windows, so that a handle value used again starts from the
    // defaults instead of an old control's state.
    controls().clear();
}
}  // namespace user
}  // namespace plat
