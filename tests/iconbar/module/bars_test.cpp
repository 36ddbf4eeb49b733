// The bars picture: docked and floating bars with both close boxes, a scrolled list bar, a pressed
// and a framed entry, written as a PNG that pngfix accepts and that reads back as the screen was;
// the demo program writes the same picture when it has no display.
#include <gtest/gtest.h>

#include "platform/gdi/testapi.h"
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

}  // namespace
