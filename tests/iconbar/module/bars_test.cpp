// The bars picture: docked and floating bars with both close boxes, a scrolled list bar, a pressed
// and a framed entry, written as a PNG that pngfix accepts and that reads back as the screen was;
// the demo program writes the same picture when it has no display. The demo's client: a right
// click on a bar opens its customisation, a size chosen there reads the library again, and
// --customize writes the dialog's picture.
#include <gtest/gtest.h>

#include "platform/gdi/testapi.h"
#include "platform/user/dialog.h"
#include "platform/user/testapi.h"
#include "tests/support/process.h"
#include "tools/iconbar-demo/scene.h"

using namespace plat;

namespace {

TEST(BarsPicture, ThePngPassesPngfixAndReadsBackAsTheScreen) {
    REQUIRE_TOOL("pngfix");
    test::resetUser();
    test::resetGdi();
    iconbardemo::Scene scene;
    ASSERT_TRUE(iconbardemo::buildScene(scene)) << scene.error;
    test::pumpMessages();
    const test::Image screen = test::screenImage();

    // What the picture must show.
    EXPECT_GT(GetScrollPos(scene.list->window, SB_VERT), 0);
    EXPECT_TRUE(scene.raisedBox->flags & mrvicn::kBarCloseBox3D);
    EXPECT_FALSE(scene.plainBox->flags & mrvicn::kBarCloseBox3D);
    mrvicn::BarEntry* framed = iconbardemo::entryAtIndex(scene.top, 5);
    ASSERT_TRUE(framed && (framed->flags & mrvicn::kEntryRightFrame));
    POINT corner{framed->x, framed->y};
    ClientToScreen(scene.top->window, &corner);
    EXPECT_EQ(screen.at(corner.x, corner.y), RGB(0, 0, 255));
    EXPECT_TRUE(iconbardemo::entryAtIndex(scene.top, 2)->flags & mrvicn::kEntryPressed);

    testsupport::TempDir dir;
    const std::string png = dir.file("bars.png");
    ASSERT_TRUE(test::saveScreen(png));
    EXPECT_EQ(testsupport::run({"pngfix", png}).exitCode, 0);
    EXPECT_TRUE(test::sameImage(test::load(png), screen, "bars"));

    // The demo without a display writes the same picture.
    testsupport::RunOptions headless;
    headless.unsetEnv = {"DISPLAY"};
    headless.workingDirectory = dir.path();
    const testsupport::RunResult r = testsupport::run({std::string(OMBREL_BINARY_DIR) + "/bin/iconbar-demo"}, headless);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(test::sameImage(test::load(png), screen, "bars-demo"));
    iconbardemo::destroyScene(scene);
}

TEST(BarsPicture, TheDemosClientCustomisesABarOnARightClick) {
    REQUIRE_TOOL("pngfix");
    test::resetUser();
    test::resetGdi();
    test::resetDialogs();
    iconbardemo::Scene scene;
    ASSERT_TRUE(iconbardemo::buildScene(scene)) << scene.error;
    test::pumpMessages();
    iconbardemo::answers().iconSize = QGICONSIZE_MEDIUM;
    bool ran = false;
    test::onDialog("DLG_ICONSIZE", [](HWND sizing) {
        CheckRadioButton(sizing, 116, 118, 118);
        PostMessage(sizing, WM_COMMAND, IDOK, 0);
    });
    test::onDialog("DLG_QUICKGLYPHS", [&](HWND dialog) {
        ran = true;
        SendMessage(dialog, WM_COMMAND, 110, 0);  // Icon Size...
        PostMessage(dialog, WM_COMMAND, IDCANCEL, 0);
    });
    mrvicn::BarEntry* e = iconbardemo::entryAtIndex(scene.top, 1);
    POINT p{static_cast<std::int16_t>(e->x + 4), static_cast<std::int16_t>(e->y + 4)};
    ClientToScreen(scene.top->window, &p);
    test::mouse(p, WM_RBUTTONDOWN, MK_RBUTTON);
    test::pumpMessages();
    test::mouse(p, WM_RBUTTONUP);
    test::pumpMessages();
    EXPECT_TRUE(ran);
    EXPECT_EQ(iconbardemo::answers().iconSize, QGICONSIZE_LARGE);
    iconbardemo::answers().iconSize = QGICONSIZE_MEDIUM;
    iconbardemo::destroyScene(scene);
    test::resetDialogs();

    // Without a display, --customize writes the dialog.
    testsupport::TempDir dir;
    testsupport::RunOptions headless;
    headless.unsetEnv = {"DISPLAY"};
    headless.workingDirectory = dir.path();
    const testsupport::RunResult r =
        testsupport::run({std::string(OMBREL_BINARY_DIR) + "/bin/iconbar-demo", "--customize"}, headless);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string png = dir.file("quickglyphs.png");
    EXPECT_EQ(testsupport::run({"pngfix", png}).exitCode, 0);
    const test::Image shown = test::load(png);
    EXPECT_GT(shown.width, 300);
    EXPECT_GT(shown.height, 200);
}

}  // namespace
