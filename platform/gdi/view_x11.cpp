// The live view: the screen framebuffer in one X11 window, for a person to watch. It opens when
// DISPLAY is set and OMBREL_HEADLESS is not 1, on a 24-bit TrueColor visual only (else a note on
// standard error, and the layer stays headless). It is repainted on Expose and, whenever the
// message loop looks for messages, where the framebuffer changed; its mouse and key events (those
// sent with XSendEvent too) enter the same input path as test::mouse and test::key. Closing the
// window ends the view only.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/gdi/state.h"
#include "platform/kernel/settings.h"
#include "platform/user/dialog.h"
#include "platform/user/testapi.h"
#include "platform/user/user.h"

namespace plat::gdi {

// The one window's whole state. A null dpy means that no window is open, either because none could
// be opened or because it was closed; tried tells "not attempted yet" apart from both.
struct View {
    bool tried = false;
    Display* dpy = nullptr;
    Window win = 0;
    GC gc = nullptr;
    Visual* visual = nullptr;
    Atom deleteAtom = 0;
    unsigned long redMask = 0, greenMask = 0, blueMask = 0;
    int width = 0, height = 0;
};
View& view() {
    static View v;
    return v;
}

namespace {

// Counts the zero bits below the mask's lowest set bit, which is how far an 8-bit channel value
// must move: 0xFF0000 gives 16, 0x0000FF gives 0. The test on mask itself ends the loop for an
// empty mask, which gives 0.
int shiftOf(unsigned long mask) {
    int s = 0;
    while (mask && !(mask & 1)) mask >>= 1, ++s;
    return s;
}

// Closing the connection also makes the server drop the window and its colormap, so they are not
// destroyed one by one. tried stays true, so pumpView() does not open the window again.
void close() {
    View& v = view();
    if (!v.dpy) return;
    if (v.gc) XFreeGC(v.dpy, v.gc);
    XCloseDisplay(v.dpy);
    v.dpy = nullptr;
    v.win = 0;
    v.gc = nullptr;
}

}  // namespace

void open() {
    View& v = view();
    // Set before the checks so that a failed or declined attempt is final: pumpView() runs again
    // and again and would otherwise retry, and print its note, each time.
    v.tried = true;
    const auto display = getEnv("DISPLAY");
    if (!display || display->empty() || getEnv("OMBREL_HEADLESS").value_or("") == "1") return;
    // A null name makes Xlib read DISPLAY itself; the string fetched above serves only the check
    // and the messages.
    v.dpy = XOpenDisplay(nullptr);
    if (!v.dpy) {
        std::fprintf(stderr, "ombrel: cannot open display %s; running headless\n", display->c_str());
        return;
    }
    XVisualInfo info;
    if (!XMatchVisualInfo(v.dpy, DefaultScreen(v.dpy), 24, TrueColor, &info)) {
        std::fprintf(stderr, "ombrel: display %s has no 24-bit TrueColor visual; running headless\n",
                     display->c_str());
        close();
        return;
    }
    const Surface& s = screen();
    // The size is fixed here. paint() clips to the smaller of this and the current framebuffer
    // size.
    v.width = s.width, v.height = s.height;
    v.visual = info.visual;
    v.redMask = info.red_mask, v.greenMask = info.green_mask, v.blueMask = info.blue_mask;
    XSetWindowAttributes attrs{};
    // The chosen visual may differ from the root window's. Such a window needs a colormap made for
    // its own visual and an explicit border pixel, or the server refuses it with BadMatch.
    attrs.colormap = XCreateColormap(v.dpy, RootWindow(v.dpy, info.screen), info.visual, AllocNone);
    attrs.background_pixel = 0;
    attrs.border_pixel = 0;
    attrs.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask |
                       KeyReleaseMask;
    v.win = XCreateWindow(v.dpy, RootWindow(v.dpy, info.screen), 0, 0, static_cast<unsigned>(v.width),
                          static_cast<unsigned>(v.height), 0, 24, InputOutput, info.visual,
                          CWColormap | CWBackPixel | CWBorderPixel | CWEventMask, &attrs);
    XStoreName(v.dpy, v.win, "Ombrel");
    XSizeHints hints{};
    // Equal minimum and maximum sizes ask the window manager not to resize the window, as the
    // framebuffer is shown one to one.
    hints.flags = PMinSize | PMaxSize;
    hints.min_width = hints.max_width = v.width;
    hints.min_height = hints.max_height = v.height;
    XSetWMNormalHints(v.dpy, v.win, &hints);
    // With this protocol registered, the window manager's close button arrives as a ClientMessage,
    // which handle() turns into close(), instead of the connection being cut.
    v.deleteAtom = XInternAtom(v.dpy, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(v.dpy, v.win, &v.deleteAtom, 1);
    v.gc = XCreateGC(v.dpy, v.win, 0, nullptr);
    XMapWindow(v.dpy, v.win);
    XFlush(v.dpy);
}

namespace {

// Copies a part of the framebuffer to the same place in the window. The box may reach past either
// one; it is clipped first, and an empty rest draws nothing.
void paint(const Box& raw) {
    View& v = view();
    const Surface& s = screen();
    const Box b = intersect(raw, Box{0, 0, std::min(s.width, v.width), std::min(s.height, v.height)});
    if (b.empty()) return;
    const int w = b.right - b.left, h = b.bottom - b.top;
    std::vector<std::uint32_t> px(static_cast<std::size_t>(w) * h);
    // The visual decides where each channel sits, so a COLORREF is taken apart and rebuilt: with a
    // red mask of 0xFF0000, a red value of 0x12 becomes 0x120000.
    const int rs = shiftOf(v.redMask), gs = shiftOf(v.greenMask), bs = shiftOf(v.blueMask);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const COLORREF c = s.at(b.left + x, b.top + y);
            px[static_cast<std::size_t>(y) * w + x] = (static_cast<std::uint32_t>(GetRValue(c)) << rs) |
                                                      (static_cast<std::uint32_t>(GetGValue(c)) << gs) |
                                                      (static_cast<std::uint32_t>(GetBValue(c)) << bs);
        }
    // The image only points at px, so the vector must live until XPutImage has run. Rows are w * 4
    // bytes with no padding, matching the 32-bit elements.
    XImage* img = XCreateImage(v.dpy, v.visual, 24, ZPixmap, 0, reinterpret_cast<char*>(px.data()),
                               static_cast<unsigned>(w), static_cast<unsigned>(h), 32, w * 4);
    if (!img) return;
    XPutImage(v.dpy, v.win, v.gc, img, 0, 0, b.left, b.top, static_cast<unsigned>(w), static_cast<unsigned>(h));
    // XDestroyImage frees the data pointer as well, and px would then free the same memory on
    // return.
    img->data = nullptr;  // the pixels are ours
    XDestroyImage(img);
}

// X counts the middle button as 2 and the right one as 3. Other buttons, such as the wheel's 4 and
// 5, give 0, and handle() drops them.
UINT buttonMessage(unsigned button, bool down) {
    switch (button) {
        case Button1: return down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
        case Button2: return down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
        case Button3: return down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
        default: return 0;
    }
}

// Moves each flag by itself because the two systems use different bits: Shift with the left button
// held gives 0x0001 | 0x0004 = 0x0005. Modifiers without a counterpart here, such as Caps Lock,
// are left out.
WPARAM keysOf(unsigned state) {
    WPARAM k = 0;
    if (state & Button1Mask) k |= 0x0001;  // MK_LBUTTON
    if (state & Button3Mask) k |= 0x0002;  // MK_RBUTTON
    if (state & ShiftMask) k |= 0x0004;    // MK_SHIFT
    if (state & ControlMask) k |= 0x0008;  // MK_CONTROL
    if (state & Button2Mask) k |= 0x0010;  // MK_MBUTTON
    return k;
}

// The virtual key of an X key, for the keys the system's dialogs use.
UINT virtualKey(KeySym sym, char c) {
    switch (sym) {
        case XK_Return: case XK_KP_Enter: return 0x0D;
        case XK_Escape: return 0x1B;
        case XK_Tab: return 0x09;
        case XK_BackSpace: return 0x08;
        case XK_Delete: return 0x2E;
        case XK_Left: return 0x25;
        case XK_Up: return 0x26;
        case XK_Right: return 0x27;
        case XK_Down: return 0x28;
        case XK_space: return 0x20;
        case XK_Home: return 0x24;
        case XK_End: return 0x23;
        case XK_F4: return 0x73;
        case XK_Shift_L: case XK_Shift_R: return 0x10;
        case XK_Control_L: case XK_Control_R: return 0x11;
        case XK_Alt_L: case XK_Alt_R: case XK_Meta_L: case XK_Meta_R: return 0x12;
        default: break;
    }
    // Both cases of a letter share the capital's code: 'q' and 'Q' give 0x51. Other characters
    // give 0, so handle() sends no key event for them, but still their character.
    if (c >= 'a' && c <= 'z') return static_cast<UINT>(c - 'a' + 'A');
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return static_cast<UINT>(c);
    return 0;
}

// May close the view, so a caller must look at v.dpy again before its next Xlib call.
void handle(XEvent& e) {
    View& v = view();
    switch (e.type) {
        case Expose:
            // Expose gives a corner and a size, Box wants edges: x 10 with width 5 becomes left
            // 10, right 15.
            paint({e.xexpose.x, e.xexpose.y, e.xexpose.x + e.xexpose.width, e.xexpose.y + e.xexpose.height});
            break;
        case ButtonPress:
        case ButtonRelease: {
            const UINT m = buttonMessage(e.xbutton.button, e.type == ButtonPress);
            if (m)
                test::mouse(POINT{static_cast<std::int16_t>(e.xbutton.x), static_cast<std::int16_t>(e.xbutton.y)}, m,
                            keysOf(e.xbutton.state));
            break;
        }
        case MotionNotify:
            test::mouse(POINT{static_cast<std::int16_t>(e.xmotion.x), static_cast<std::int16_t>(e.xmotion.y)},
                        WM_MOUSEMOVE, keysOf(e.xmotion.state));
            break;
        case KeyPress:
        case KeyRelease: {
            // The keys take the path of test::keyEvent (the key state, Alt's WM_SYS* forms), a
            // printable character its WM_CHAR (WM_SYSCHAR with Alt) after the key's press.
            char buf[8] = {};
            KeySym sym = 0;
            const int n = XLookupString(&e.xkey, buf, sizeof buf, &sym, nullptr);
            // Only a single-byte result counts as a character; keys such as the arrows or Shift
            // yield none and leave c at 0.
            const char c = n == 1 ? buf[0] : 0;
            const UINT vk = virtualKey(sym, c);
            const bool down = e.type == KeyPress;
            if (vk) test::keyEvent(vk, down);
            // The unsigned cast lets accented letters from 0x80 up pass where char is signed.
            // Backspace is the one control character sent on; Return, Tab and Escape stay key
            // events only, and so does Delete's 0x7F.
            if (down && (static_cast<unsigned char>(c) >= 0x20 || c == 0x08) && c != 0x7F)
                test::keyChar(c, (e.xkey.state & Mod1Mask) != 0);
            break;
        }
        case ClientMessage:
            if (static_cast<Atom>(e.xclient.data.l[0]) == v.deleteAtom) close();
            break;
        default: break;
    }
}

}  // namespace

// Opens the view on the first call, then handles the waiting events without blocking, and last
// repaints what changed, including what those events caused to be drawn.
bool pumpView() {
    View& v = view();
    if (!v.tried) open();
    if (!v.dpy) return false;
    // dpy is tested each round because handle() may have closed the connection, and XPending must
    // not get a null display.
    while (v.dpy && XPending(v.dpy)) {
        XEvent e;
        XNextEvent(v.dpy, &e);
        handle(e);
    }
    if (!v.dpy) return false;
    // Taking the record also empties it, so a change is painted once. It is left alone while no
    // window is open and keeps growing until then.
    const Box d = takeDamage();
    if (!d.empty()) paint(d);
    // XPutImage only queues its request; without the flush the picture could lag until a later
    // Xlib call sends it.
    XFlush(v.dpy);
    return false;
}

// The connection's file descriptor, on which a caller can wait for X events, or -1 without a
// window. It does not open the view.
int viewConnection() { return view().dpy ? ConnectionNumber(view().dpy) : -1; }

}  // namespace plat::gdi

namespace plat::test {
// Opens the view if that was not tried yet. The answer is 0 when headless or after the window was
// closed, since close() resets win.
unsigned long viewWindow() {
    if (!gdi::view().tried) gdi::open();
    return gdi::view().win;
}
}  // namespace plat::test
