// Icon bars live under Xvfb: a press and a release sent with XSendEvent into the X view at an
// icon of the demo's top bar click that icon. Needs Xvfb: in CI it must be there, elsewhere the
// test skips.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

#include "tests/support/process.h"
#include "tests/support/xvfb.h"

// Last: Xlib's macros (None, True, Bool) would clash with the names above.
#include <X11/Xlib.h>

namespace {

using testsupport::waitFor;

void sendButton(Display* dpy, unsigned long window, int type, int x, int y) {
    XEvent e{};
    e.xbutton.type = type;
    e.xbutton.display = dpy;
    e.xbutton.window = window;
    e.xbutton.root = DefaultRootWindow(dpy);
    e.xbutton.x = x;
    e.xbutton.y = y;
    e.xbutton.button = Button1;
    e.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
    e.xbutton.same_screen = True;
    ASSERT_NE(XSendEvent(dpy, window, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &e), 0);
    XFlush(dpy);
}

TEST(IconBarsLive, PressesSentIntoTheXViewClickAnIcon) {
    if (testsupport::findProgram("Xvfb").empty()) {
        if (testsupport::inCi()) FAIL() << "required tool missing: Xvfb";
        GTEST_SKIP() << "required tool missing: Xvfb";
    }
    auto server = std::make_unique<testsupport::Xvfb>();
    ASSERT_TRUE(server->running()) << "Xvfb did not start";
    testsupport::TempDir dir;
    const pid_t demo = testsupport::spawnWith({testsupport::buildProgram("iconbar-demo"), "--probe", dir.path()},
                                              {"DISPLAY=" + server->display()}, false);
    ASSERT_GT(demo, 0);
    const std::string xidFile = dir.file("xid"), targetFile = dir.file("target"), clickFile = dir.file("click");
    ASSERT_TRUE(waitFor([&] { return ::access(xidFile.c_str(), F_OK) == 0; }, 15000)) << "the demo opened no view";
    const unsigned long xid = std::strtoul(testsupport::readFile(xidFile).c_str(), nullptr, 10);
    int x = 0, y = 0, id = 0;
    std::istringstream(testsupport::readFile(targetFile)) >> x >> y >> id;
    ASSERT_NE(xid, 0ul);
    ASSERT_GT(id, 0);

    Display* dpy = XOpenDisplay(server->display().c_str());
    ASSERT_NE(dpy, nullptr);
    sendButton(dpy, xid, ButtonPress, x, y);
    sendButton(dpy, xid, ButtonRelease, x, y);
    XCloseDisplay(dpy);
    const bool clicked = waitFor([&] { return ::access(clickFile.c_str(), F_OK) == 0; }, 15000);
    if (!clicked) ::kill(demo, SIGTERM);
    int status = 0;
    ::waitpid(demo, &status, 0);
    ASSERT_TRUE(clicked) << "no QGN_ICONCLICKED";
    EXPECT_EQ(testsupport::readFile(clickFile), std::to_string(id) + "\n");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
