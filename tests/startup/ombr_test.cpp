// OMBR in-process: the scenario table (other programs as windows of the in-process table, WinExec
// recorded), the splash's timing on the virtual clock (also across the tick's wrap), and the
// splash's pixels against the source picture as ImageMagick decodes it.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/gdi/testapi.h"
#include "platform/kernel/exec.h"
#include "platform/kernel/globalmem.h"
#include "platform/kernel/memory.h"
#include "platform/kernel/module.h"
#include "platform/kernel/system.h"
#include "platform/user/messagebox.h"
#include "platform/user/testapi.h"
#include "platform/user/xproc.h"
#include "startup/ombr.h"
#include "tests/support/process.h"

namespace {

using namespace plat;

// Compared character for character with string 5 and with the message box, so the double spaces
// count.
const char* const kRealMode =
    "General Error - Ombrel Professional cannot execute under Real Mode Windows.  Solution:  Consult your Windows "
    "User's Guide to determine how and whether you can run Windows Standard or Enhanced Modes.";
const char* const kOtherProgram =
    "Sorry, you cannot run Ombrel Professional while the Merovan Image Viewer or Shared Scanner is running.";

// Runs the program's WinMain in-process. SetUp replaces the outside world with recorders and a
// virtual clock, run() makes one start, and the tests then read the logs. Tests with several rows
// call TearDown and SetUp themselves between rows, so both must work repeatedly on one object.
class Ombr : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("OMBREL_STATION", station.path().c_str(), 1);
        test::resetUser();
        test::resetGdi();
        test::resetMessageBoxes();
        test::resetWinFlags();
        // Start commands are recorded and answered with 33. WinExec reports success with values
        // above 31.
        test::recordWinExec(true, 33);
        test::useVirtualClock(50000);
        moduleName = "/opt/ombrel/bin/OMBR.EXE";
        // The function captures this, so TearDown takes it away before the fixture is destroyed.
        // It reads moduleName at the call, which lets a test change the path after SetUp. The path
        // is cut to the buffer, and the stored length is returned.
        ombr::setModuleFileNameSource([this](HINSTANCE, char* buf, int size) {
            std::snprintf(buf, static_cast<std::size_t>(size), "%s", moduleName.c_str());
            return static_cast<int>(std::strlen(buf));
        });
        // Taken last, so that blocks allocated while setting up are not counted as the program's.
        blocksBefore = test::liveGlobalBlocks();
    }
    void TearDown() override {
        ombr::setModuleFileNameSource(nullptr);
        test::recordWinExec(false);
        test::resetUser();
        test::resetGdi();
        test::resetWinFlags();
        test::useRealClock();
        // Puts the allocation failure setting back to 0, so one armed by a scenario does not reach
        // the next.
        failAllocation(0);
        ::unsetenv("OMBREL_STATION");
    }
    // Runs OMBR; splashShown tells whether its window was ever shown.
    int run(const char* commandLine, int show = SW_SHOWNORMAL) {
        // Logging starts before WinMain so that the splash's first WM_SHOWWINDOW is caught.
        test::logMessages(true);
        const int rc = ombr::WinMain(programInstance(), 0, commandLine, show);
        // Cleared for every run, since a fixture may run the program more than once. A
        // WM_SHOWWINDOW with wParam 1 means a window is being shown, and with 0 hidden.
        splashShown = false;
        for (const auto& m : test::messageLog())
            if (m.message == WM_SHOWWINDOW && m.wParam == 1) splashShown = true;
        test::logMessages(false);
        return rc;
    }
    // The blocks posted to OMBR2's window: their texts, each block then freed as the receiver does.
    std::vector<std::string> takePostedBlocks() {
        std::vector<std::string> out;
        for (const auto& c : test::foreignCalls()) {
            // The same log also holds the show and bring-to-top calls, which the scenario test
            // checks by itself.
            if (c.op != xproc::kOpPost) continue;
            EXPECT_EQ(c.message, ombr::WM_FORWARD_COMMAND_LINE);
            EXPECT_EQ(c.wParam, 0);
            EXPECT_EQ(c.lParam >> 16, 0u) << "the handle in the low word, 0 in the high word";
            const auto block = static_cast<HGLOBAL>(c.lParam & 0xFFFF);
            // The block has a fixed size whatever the text, which leaves room for 255 characters
            // and the terminator.
            EXPECT_EQ(GlobalSize(block), 256u);
            const char* text = static_cast<const char*>(GlobalLock(block));
            out.push_back(text ? text : "(no block)");
            // A posted block belongs to the receiver, and this test stands in for it. Without the
            // free, the scenario test's count of live blocks would not return to blocksBefore.
            GlobalFree(block);
        }
        return out;
    }
    testsupport::TempDir station;
    std::string moduleName;
    // Set by run() and valid for the latest run only.
    bool splashShown = false;
    unsigned blocksBefore = 0;
};

TEST_F(Ombr, ClassAndFontAreTheProgramsOwn) {
    const LOGFONT lf = ombr::splashFont();
    EXPECT_EQ(lf.lfHeight, 13);
    EXPECT_EQ(lf.lfWidth, 0);
    EXPECT_EQ(lf.lfWeight, 500);
    // These fields are unsigned bytes, so a sum of 0 means that each one is 0.
    EXPECT_EQ(lf.lfItalic + lf.lfUnderline + lf.lfStrikeOut + lf.lfCharSet, 0);
    EXPECT_EQ(lf.lfOutPrecision + lf.lfClipPrecision, 0);
    EXPECT_EQ(lf.lfQuality, 1);
    EXPECT_EQ(lf.lfPitchAndFamily, 0x12);
    EXPECT_STREQ(lf.lfFaceName, "Helvetica");
    // The font the splash asks for when it paints is that one.
    ASSERT_EQ(run("x"), 0);
    // Fatal, because the next line reads the first entry.
    ASSERT_FALSE(test::fontLog().empty());
    // The whole structure is compared, including the bytes of the face name after its terminator,
    // so both sides must fill those alike.
    EXPECT_EQ(std::memcmp(&test::fontLog()[0], &lf, sizeof lf), 0);
    // Every resource is there, with the exact texts.
    char buf[300];
    const std::pair<unsigned, const char*> exact[] = {{1, "_@in.cpp"},
                                                      {5, kRealMode},
                                                      {6, "Ombrel Professional"},
                                                      {7, "ssmain.cpp"},
                                                      {8, kOtherProgram},
                                                      {9, "Release 2.61 September 24, 1995"},
                                                      {11, "_ain.cpp"}};
    for (auto [id, text] : exact) {
        LoadString(programInstance(), id, buf, sizeof buf);
        EXPECT_STREQ(buf, text) << id;
    }
    // For these strings only a length above 10 characters is asked, not the wording.
    for (unsigned id : {2u, 3u, 4u, 10u}) EXPECT_GT(LoadString(programInstance(), id, buf, sizeof buf), 10) << id;
    EXPECT_NE(LoadIcon(programInstance(), MAKEINTRESOURCE(2)), 0);
    HBITMAP bm = LoadBitmap(programInstance(), MAKEINTRESOURCE(1));
    BITMAP info;
    // GetObject returns the number of bytes it filled in, so this also shows that the handle is a
    // bitmap.
    ASSERT_EQ(GetObject(bm, sizeof info, &info), static_cast<int>(sizeof info));
    EXPECT_EQ(info.bmWidth, 424);
    EXPECT_EQ(info.bmHeight, 347);
    DeleteObject(bm);
}

// One start of the program and all that must be seen of it afterwards. An empty field is an
// expectation too: nothing posted, no call sent, no box, no start command.
struct Scenario {
    const char* name;
    // Called after the fixture is set up afresh, so that windows it adds and failures it arms are
    // still in force when the program runs.
    std::function<void()> before;  // the world OMBR finds
    std::string commandLine;
    // A row that passes {} here gets an empty string, not this default. The test loop turns empty
    // into the usual path.
    std::string module = "/opt/ombrel/bin/OMBR.EXE";
    int exitCode = 0;
    const char* box = nullptr;       // the message box's text, or none
    std::vector<std::string> posted;  // the blocks' texts
    // In the order they must arrive. Posts are left out and checked through posted.
    std::vector<std::uint16_t> ops;   // ShowWindow / BringWindowToTop sent to OMBR2
    // No value means that WinExec must not be called at all.
    std::optional<std::string> exec;  // the start command
    bool splash = false;
    bool waitCursor = false;
};

TEST_F(Ombr, ScenarioTable) {
    // The two sides of the block's limit: 255 characters and a terminator fill 256 bytes, and 256
    // characters no longer fit.
    const std::string long256(256, 'x'), long255(255, 'y');
    // In the over-long row the path has 25 characters, " -nosplash " 11 and the arguments 230, 266
    // together, and no start may be recorded. A failed SetTimer costs only the splash, while a
    // failed bitmap, class or window also prevents the start. Class names appear here in other
    // letter cases on purpose of the lookup, which ignores case.
    const std::vector<Scenario> rows = {
        {"another OMBR", [] { test::addForeignWindow("ZEMBRASTARTER"); }, "a", {}, 0, nullptr, {}, {}, {}, false, false},
        {"real mode", [] { test::setWinFlags(WF_PMODE | WF_CPU386); }, "a", {}, 0, kRealMode, {}, {}, {}, false, false},
        {"scanner", [] { test::addForeignWindow("ssmain.cpp"); }, "a", {}, 0, kOtherProgram, {}, {}, {}, false, false},
        {"viewer", [] { test::addForeignWindow("_AIN.CPP"); }, "a", {}, 0, kOtherProgram, {}, {}, {}, false, false},
        {"OMBR2 iconic, with arguments", [] { test::addForeignWindow("_@in.cpp", true); }, "\"a b\" c", {}, 0, nullptr,
         {"\"a b\" c"}, {xproc::kOpShow}, {}, false, true},
        {"OMBR2 iconic, no arguments", [] { test::addForeignWindow("_@in.cpp", true); }, "", {}, 0, nullptr, {},
         {xproc::kOpShow}, {}, false, false},
        {"OMBR2 shown, with a popup", [] { test::addForeignWindow("_@in.cpp", false, true); }, "f.tif", {}, 0, nullptr,
         {"f.tif"}, {xproc::kOpBringToTop}, {}, false, true},
        {"OMBR2 shown, no arguments", [] { test::addForeignWindow("_@in.cpp"); }, "", {}, 0, nullptr, {},
         {xproc::kOpBringToTop}, {}, false, false},
        {"255-byte command line", [] { test::addForeignWindow("_@in.cpp"); }, long255, {}, 0, nullptr, {long255},
         {xproc::kOpBringToTop}, {}, false, true},
        {"256-byte command line is not forwarded", [] { test::addForeignWindow("_@in.cpp"); }, long256, {}, 0, nullptr,
         {}, {xproc::kOpBringToTop}, {}, false, false},
        {"normal start", [] {}, "a b", {}, 0, nullptr, {}, {}, "/opt/ombrel/bin/OMBR2.EXE -nosplash a b", true, true},
        {"program path with backslashes", [] {}, "x", "C:\\OMBR\\OMBR.EXE", 0, nullptr, {}, {},
         "C:\\OMBR\\OMBR2.EXE -nosplash x", true, true},
        {"program without a directory", [] {}, "", "OMBR.EXE", 0, nullptr, {}, {}, "OMBR2.EXE -nosplash ", true, true},
        {"over-long start command", [] {}, std::string(230, 'z'), {}, 0, nullptr, {}, {}, {}, true, true},
        {"WinExec fails", [] { test::recordWinExec(true, 2); }, "a", {}, 0, nullptr, {}, {},
         "/opt/ombrel/bin/OMBR2.EXE -nosplash a", true, true},
        {"SetTimer fails", [] { test::failSetTimer(1); }, "a", {}, 0, nullptr, {}, {},
         "/opt/ombrel/bin/OMBR2.EXE -nosplash a", false, false},
        {"LoadBitmap fails", [] { test::failLoadBitmap(1); }, "a", {}, 0, nullptr, {}, {}, {}, false, false},
        {"RegisterClass fails", [] { test::failRegisterClass(1); }, "a", {}, 0, nullptr, {}, {}, {}, false, false},
        {"CreateWindow fails", [] { test::failCreateWindow(1); }, "a", {}, 0, nullptr, {}, {}, {}, false, false},
        {"no block", [] { test::addForeignWindow("_@in.cpp"); failAllocation(1); }, "a", {}, 0, nullptr, {},
         {xproc::kOpBringToTop}, {}, false, false},
        {"post refused", [] { test::addForeignWindow("_@in.cpp"); test::refuseForeignPosts(true); }, "a", {}, 0,
         nullptr, {}, {xproc::kOpBringToTop}, {}, false, true},
    };
    for (const Scenario& row : rows) {
        SCOPED_TRACE(row.name);
        // The first SetUp was made by the test framework, so each row first undoes the earlier one
        // and then builds its own.
        TearDown();
        SetUp();
        moduleName = row.module.empty() ? "/opt/ombrel/bin/OMBR.EXE" : row.module;
        row.before();
        const HCURSOR wait = LoadCursor(0, MAKEINTRESOURCE(IDC_WAIT));
        // Looked up after the scenario has added its windows; 0 in rows without OMBR2.
        const HWND mainWindow = FindWindow("_@in.cpp", nullptr);
        // Read from the row's name, so renaming that row changes what is expected.
        const bool popup = std::string(row.name).find("popup") != std::string::npos;
        // An unusual show command, so that finding it in the start log proves it was passed on and
        // not replaced by the normal one. OMBR2's window, by contrast, must be shown with
        // SW_SHOWNORMAL.
        EXPECT_EQ(run(row.commandLine.c_str(), SW_SHOWMINNOACTIVE), row.exitCode);
        if (row.box) {
            ASSERT_EQ(test::messageBoxes().size(), 1u);
            const auto& b = test::messageBoxes()[0];
            EXPECT_EQ(b.owner, 0);
            EXPECT_EQ(b.text, row.box);
            EXPECT_EQ(b.caption, std::optional<std::string>("Ombrel Professional"));
            EXPECT_EQ(b.style, 0x1030);
            ASSERT_EQ(test::beeps().size(), 1u);
            EXPECT_EQ(test::beeps()[0].style, 0x30);
            // Beeps and boxes carry comparable sequence numbers, which is what lets the order be
            // checked across two logs.
            EXPECT_LT(test::beeps()[0].sequence, b.sequence) << "the beep comes first";
        } else {
            EXPECT_TRUE(test::messageBoxes().empty());
            EXPECT_TRUE(test::beeps().empty());
        }
        std::vector<std::uint16_t> ops;
        for (const auto& c : test::foreignCalls()) {
            if (c.op == xproc::kOpPost) continue;
            ops.push_back(c.op);
            if (c.op == xproc::kOpShow) {
                EXPECT_EQ(c.wParam, SW_SHOWNORMAL);
                EXPECT_EQ(c.proxy, mainWindow);
            }
            if (c.op == xproc::kOpBringToTop) {
                // Both sides are truth values: the call must go to another window exactly when the
                // row has a popup.
                EXPECT_EQ(c.proxy != mainWindow, popup) << "to the last active popup, else the window itself";
            }
        }
        EXPECT_EQ(ops, row.ops);
        // Must come before the count of live blocks, because it frees those that were posted.
        EXPECT_EQ(takePostedBlocks(), row.posted);
        // In the "post refused" row nothing was handed over, so this holds only if the program
        // frees its block itself.
        EXPECT_EQ(test::liveGlobalBlocks(), blocksBefore) << "no block left behind";
        if (row.exec) {
            ASSERT_EQ(test::execLog().size(), 1u);
            EXPECT_EQ(test::execLog()[0].commandLine, *row.exec);
            EXPECT_EQ(test::execLog()[0].show, SW_SHOWMINNOACTIVE) << "OMBR's own show command";
        } else {
            EXPECT_TRUE(test::execLog().empty());
        }
        EXPECT_EQ(splashShown, row.splash);
        EXPECT_EQ(GetCapture(), 0);
        const auto& cursors = test::cursorLog();
        // Only the last cursor set counts, and an empty log counts as no wait cursor.
        EXPECT_EQ(!cursors.empty() && cursors.back() == wait, row.waitCursor);
        // In the "another OMBR" row the window found is the one the scenario added, under a name
        // that differs in letter case. In every other row a window found here would be a splash
        // left open.
        EXPECT_EQ(FindWindow("ZembraStarter", nullptr) != 0, std::string(row.name) == "another OMBR")
            << "the splash window is gone";
        // Device contexts, bitmaps and fonts must all be given back, in the rows with an armed
        // failure too.
        EXPECT_EQ(test::gdiCounts().dcs, 0u);
        EXPECT_EQ(test::gdiCounts().bitmaps, 0u);
        EXPECT_EQ(test::gdiCounts().fonts, 0u);
    }
}

TEST_F(Ombr, TheSplashClosesAtTheFirstTickAfterItsTimeWithOrWithoutTheMainWindow) {
    struct Row {
        const char* what;
        std::optional<DWORD> mainAfter;  // when OMBR2's window appears
        DWORD closesAt;
    } rows[] = {{"window at 500 ms", 500, 1000}, {"window at 1500 ms", 1500, 2000}, {"never", std::nullopt, 3000}};
    // The second start is 500 ms before the 32-bit tick count returns to 0, so the wrap falls
    // inside each run.
    for (DWORD start : {DWORD{50000}, DWORD{0xFFFFFFFFu - 499}}) {
        for (const Row& r : rows) {
            SCOPED_TRACE(testing::Message() << r.what << ", start " << start);
            TearDown();
            SetUp();
            // Replaces the time of 50000 that SetUp has just set.
            test::useVirtualClock(start);
            bool added = false;
            // Plays the part of OMBR2 coming up while the splash's message loop is running. The
            // flag keeps the window from being added twice.
            AddMessageLoopHook([&] {
                // Unsigned subtraction gives the elapsed time across the wrap too: from FFFFFE0C
                // (hex) to 0 is 500.
                if (r.mainAfter && !added && GetTickCount() - start >= *r.mainAfter) {
                    test::addForeignWindow("_@in.cpp");
                    added = true;
                }
                return false;
            });
            ASSERT_EQ(run("doc.tif"), 0);
            // A window at 500 ms closes the splash at 1000 and one at 1500 ms at 2000; with no
            // window it closes at 3000.
            EXPECT_EQ(GetTickCount() - start, r.closesAt);
        }
    }
}

// The splash on the screen: the window, its client area inside the border, the picture there and
// the text only inside its rectangle, in the colour the device's colours call for.
TEST_F(Ombr, SplashPixels) {
    REQUIRE_TOOL("convert-im6.q16");
    // Without the font no text pixels could be compared. That is a failure under CI and a skip
    // elsewhere.
    if (!test::fontLoaded()) {
        if (testsupport::inCi()) FAIL() << "font missing: " << fontPath();
        GTEST_SKIP() << "font missing";
    }
    testsupport::TempDir dir;
    const std::string ppm = dir.path() + "/splash.ppm";
    ASSERT_EQ(testsupport::run({"convert-im6.q16", OMBR_SPLASH_BMP, "-depth", "8", ppm}).exitCode, 0);
    const test::Image picture = test::load(ppm);
    ASSERT_EQ(picture.width, 424);
    ASSERT_EQ(picture.height, 347);
    // The window is as large as the picture, 424 by 347, and its border takes one pixel on each
    // side. The client area is therefore 422 by 345 and shows the picture from its top left
    // corner, without the last two columns and rows.
    const test::Image expected = test::crop(picture, 0, 0, 422, 345);

    // Pairs of the NUMCOLORS answer and the text colour it must lead to: black for -1 and 16,
    // white for 2.
    for (auto [colours, text] : std::vector<std::pair<int, COLORREF>>{
             {-1, RGB(0, 0, 0)}, {16, RGB(0, 0, 0)}, {2, RGB(255, 255, 255)}}) {
        SCOPED_TRACE(colours);
        TearDown();
        SetUp();
        // Has to follow SetUp, which resets the graphics state.
        test::setDeviceCap(NUMCOLORS, colours);
        std::optional<test::Image> client;
        RECT window{};
        AddMessageLoopHook([&] {
            // Only the first pass takes the picture, while the splash is still open; after run()
            // the window is gone.
            if (!client) {
                const HWND splash = FindWindow("ZembraStarter", nullptr);
                GetWindowRect(splash, &window);
                client = test::clientImage(splash);
                // Saved in the first round only, for the file checks after the loop.
                if (colours == -1) {
                    test::saveWindow(splash, dir.path() + "/splash.png");
                    test::saveWindow(splash, dir.path() + "/splash-layer.ppm");
                }
            }
            return false;
        });
        ASSERT_EQ(run("x"), 0);
        // Fails if the hook never ran; the lines below read the image.
        ASSERT_TRUE(client);
        // The window is 424 by 347 and centred for a 640 by 480 screen: (640 - 424) / 2 is 108,
        // and (480 - 347) / 2 is 66 in whole pixels.
        EXPECT_EQ(window.left, 108);
        EXPECT_EQ(window.top, 66);
        EXPECT_EQ(window.right, 532);
        EXPECT_EQ(window.bottom, 413);
        ASSERT_EQ(client->width, 422);
        ASSERT_EQ(client->height, 345);
        long textPixels = 0, outside = 0;
        for (int y = 0; y < 345; ++y)
            for (int x = 0; x < 422; ++x) {
                // The text's rectangle, with its right and bottom edges excluded: 404 by 69
                // pixels.
                const bool inText = x >= 10 && x < 414 && y >= 268 && y < 337;
                if (!inText) {
                    outside += client->at(x, y) != expected.at(x, y);
                } else if (client->at(x, y) != expected.at(x, y)) {
                    // A pixel that differs from the picture must have exactly the text colour, so
                    // smoothed edges with mixed colours would fail.
                    EXPECT_EQ(client->at(x, y), text) << x << "," << y;
                    ++textPixels;
                }
            }
        EXPECT_EQ(outside, 0) << "the picture shows as it is outside the text";
        // The lines drawn: in the colour for the device, transparent, the notices then the release.
        std::string all;
        for (const auto& t : test::textLog()) {
            EXPECT_EQ(t.color, text);
            EXPECT_EQ(t.bkMode, TRANSPARENT);
            all += t.text + "|";
        }
        // The release line has 31 characters and the separator makes 32, so being found 32 from
        // the end means it was drawn last.
        EXPECT_EQ(all.rfind("Release 2.61 September 24, 1995|"), all.size() - 32) << all;
        EXPECT_EQ(all.find("Ombrel Professional imaging"), 0u) << all;
        // White text shows only where the picture is not white already.
        long canShow = 0;
        for (int y = 268; y < 337; ++y)
            for (int x = 10; x < 414; ++x) canShow += expected.at(x, y) != text;
        // Text on a background of its own colour leaves no changed pixels. The count is asked for
        // only when over 10000 of the rectangle's 27876 pixels could show it.
        if (canShow > 10000) {
            EXPECT_GT(textPixels, 500) << "the text was drawn";
        }
        if (colours == -1) {
            test::Image region = test::crop(*client, 0, 0, 422, 345);
            // Puts the picture back under the text, so that the image comparison judges only what
            // lies outside the rectangle. The index is row times the width of 422 plus column.
            for (int y = 268; y < 337; ++y)
                for (int x = 10; x < 414; ++x) region.px[static_cast<std::size_t>(y) * 422 + x] = expected.at(x, y);
            EXPECT_TRUE(test::sameImage(region, expected, "splash"));
        }
    }
    // The snapshot passes the public checkers and reads back equal to the layer's own picture.
    const std::string png = dir.path() + "/splash.png";
    REQUIRE_TOOL("pngcheck");
    REQUIRE_TOOL("pngfix");
    EXPECT_EQ(testsupport::run({"pngcheck", png}).exitCode, 0);
    EXPECT_EQ(testsupport::run({"pngfix", png}).exitCode, 0);
    // The AE metric counts the pixels that differ. ImageMagick writes the count to the error
    // stream, and "null:" discards the difference image.
    const auto cmp =
        testsupport::run({"compare-im6.q16", "-metric", "AE", png, dir.path() + "/splash-layer.ppm", "null:"});
    EXPECT_EQ(cmp.err, "0") << "ImageMagick reads the PNG back as the layer's own picture";
}

}  // namespace
