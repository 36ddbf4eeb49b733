// The live view under Xvfb: a program's X window, grabbed with xwd, equals the layer's own
// snapshot pixel for pixel; a button press sent with XSendEvent arrives as WM_LBUTTONDOWN at the
// window under it; the X server's core font "6x13" (the ISO 8859-1 file of the same glyphs) draws
// Latin-1 text exactly as TextOut does. Needs Xvfb, xwd and ImageMagick: in CI they must be there,
// elsewhere the test skips.
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/gdi/testapi.h"
#include "tests/support/process.h"
#include "tests/support/xvfb.h"

// Last: Xlib's macros (None, True, Bool) would clash with the names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>


namespace {

using namespace plat;
using testsupport::spawnWith;
using testsupport::waitFor;
using testsupport::Xvfb;

class LiveView : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"Xvfb", "xwd", "convert-im6.q16"}) {
            if (testsupport::findProgram(tool).empty()) {
                if (testsupport::inCi()) FAIL() << "required tool missing: " << tool;
                GTEST_SKIP() << "required tool missing: " << tool;
            }
        }
        server = std::make_unique<Xvfb>();
        ASSERT_TRUE(server->running()) << "Xvfb did not start";
    }
    std::unique_ptr<Xvfb> server;
};

TEST_F(LiveView, TheXWindowShowsTheLayersPixelsAndFeedsItsInput) {
    testsupport::TempDir dir;
    const pid_t demo =
        spawnWith({testsupport::buildProgram("viewdemo"), dir.path()}, {"DISPLAY=" + server->display()}, false);
    ASSERT_GT(demo, 0);
    const std::string xidFile = dir.path() + "/xid";
    ASSERT_TRUE(waitFor([&] { return ::access(xidFile.c_str(), F_OK) == 0; }, 10000));
    const std::string xid = testsupport::readFile(xidFile);
    ASSERT_NE(std::strtoul(xid.c_str(), nullptr, 10), 0ul) << "the program opened no view";
    // The view maps and paints its window on its own time: grab until it shows the layer's
    // pixels, for ten seconds at most on a loaded machine.
    const std::string xwd = dir.path() + "/x.xwd", ppm = dir.path() + "/x.ppm";
    const test::Image layer = test::load(dir.path() + "/layer.ppm");
    ASSERT_EQ(layer.width, 640);
    bool same = false;
    std::string problem;
    for (int attempt = 0; attempt < 100 && !same; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ::setenv("DISPLAY", server->display().c_str(), 1);
        const auto grab = testsupport::run({"xwd", "-silent", "-id", xid.substr(0, xid.find('\n')), "-out", xwd});
        ::unsetenv("DISPLAY");
        if (grab.exitCode != 0) {
            problem = "xwd: " + grab.err;
            continue;
        }
        if (testsupport::run({"convert-im6.q16", "xwd:" + xwd, "-depth", "8", ppm}).exitCode != 0) {
            problem = "convert-im6.q16 could not read the grab";
            continue;
        }
        same = test::sameImage(test::load(ppm), layer, "liveview");
        problem = "the X window differs from the layer's snapshot";
    }
    EXPECT_TRUE(same) << problem;

    // A press sent to the X window arrives at the window under it, in its client coordinates.
    Display* dpy = XOpenDisplay(server->display().c_str());
    ASSERT_NE(dpy, nullptr);
    XEvent e{};
    e.xbutton.type = ButtonPress;
    e.xbutton.display = dpy;
    e.xbutton.window = std::strtoul(xid.c_str(), nullptr, 10);
    e.xbutton.root = DefaultRootWindow(dpy);
    e.xbutton.x = 100;
    e.xbutton.y = 80;
    e.xbutton.button = Button1;
    e.xbutton.same_screen = True;
    ASSERT_NE(XSendEvent(dpy, e.xbutton.window, True, ButtonPressMask, &e), 0);
    XFlush(dpy);
    XCloseDisplay(dpy);
    const std::string click = dir.path() + "/click";
    ASSERT_TRUE(waitFor([&] { return ::access(click.c_str(), F_OK) == 0; }, 10000));
    EXPECT_EQ(testsupport::readFile(click), "49 39\n") << "(100, 80) less the window's client origin (51, 41)";
    int status = 0;
    ::waitpid(demo, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(LiveView, TheServersCoreFontDrawsAsTextOut) {
    if (!test::fontLoaded()) GTEST_FAIL() << "font missing: " << fontPath();
    const char text[] = "Ombrel 6x13: \xe9\xe8\xfc\xdf\xa9 {}|~ AaQq";
    const int n = static_cast<int>(std::strlen(text)), w = n * kFontWidth, h = kFontHeight;
    Display* dpy = XOpenDisplay(server->display().c_str());
    ASSERT_NE(dpy, nullptr);
    XFontStruct* font = XLoadQueryFont(dpy, "6x13");
    ASSERT_NE(font, nullptr) << "the server has no 6x13 font";
    EXPECT_EQ(font->ascent, kFontAscent);
    EXPECT_EQ(font->descent, kFontDescent);
    const Window root = DefaultRootWindow(dpy);
    Pixmap pm = XCreatePixmap(dpy, root, static_cast<unsigned>(w), static_cast<unsigned>(h), 24);
    GC gc = XCreateGC(dpy, pm, 0, nullptr);
    XSetForeground(dpy, gc, 0xFFFFFF);
    XFillRectangle(dpy, pm, gc, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h));
    XSetForeground(dpy, gc, 0);
    XSetFont(dpy, gc, font->fid);
    XDrawString(dpy, pm, gc, 0, kFontAscent, text, n);
    XImage* img = XGetImage(dpy, pm, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h), AllPlanes, ZPixmap);
    ASSERT_NE(img, nullptr);

    HDC dc = CreateCompatibleDC(0);
    HBITMAP bm = CreateBitmap(w, h, 1, 24, nullptr);
    HGDIOBJ old = SelectObject(dc, bm);
    BitBlt(dc, 0, 0, w, h, 0, 0, 0, WHITENESS);
    SetBkMode(dc, TRANSPARENT);
    TextOut(dc, 0, 0, text, n);
    const test::Image ours = test::bitmapImage(bm);
    int differ = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool inkX = (XGetPixel(img, x, y) & 0xFFFFFF) == 0;
            const bool inkOurs = ours.at(x, y) == 0;
            differ += inkX != inkOurs;
        }
    EXPECT_EQ(differ, 0);
    SelectObject(dc, old);
    DeleteObject(bm);
    DeleteDC(dc);
    XDestroyImage(img);
    XFreeGC(dpy, gc);
    XFreePixmap(dpy, pm);
    XFreeFont(dpy, font);
    XCloseDisplay(dpy);
}

}  // namespace
