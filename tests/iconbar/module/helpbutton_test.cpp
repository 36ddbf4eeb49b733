// The module's dialog classes: the help button's rectangle over frame styles and button sizes,
// placement on the top-level window, and the button bitmaps made once and freed with the last
// dialog.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "iconbar/helpbutton.h"
#include "iconbar/manager.h"
#include "tests/iconbar/module/dialogfixture.h"
#include "platform/gdi/testapi.h"
#include "platform/kernel/module.h"
#include "platform/user/dialog.h"
#include "platform/user/testapi.h"

using namespace mrvicn;
using namespace plat;

namespace {

// Windows 3.1 VGA metrics but the caption button width.
void setMetrics(int cxSize) {
    // Fills the module state that helpButtonRect and dialogPlacement work from. It is shared by
    // the whole program, so a test sets it before use. The order of the slots is the order of the
    // SM_ lists further down.
    int* m = moduleState().metrics;
    m[0] = cxSize, m[1] = 18;  // SM_CXSIZE, SM_CYSIZE
    m[2] = 4, m[3] = 4;        // thick frame
    m[4] = 5, m[5] = 5;        // dialog frame
    m[6] = 1, m[7] = 1;        // border
    m[8] = 640, m[9] = 480;    // screen
}

TEST(HelpButton, RectangleOverFrameStylesAndButtonSizes) {
    // The button's right edge and top are set in by the frame: 1 for a bordered caption, 4 for a
    // thick frame, 0 for neither. Extended style 1 adds 6 at the right and 5 at the top. For the
    // thick frame with that style, right is 300 - 4 - 6 = 290, top 4 + 5 = 9, and left 290 - 26 =
    // 264.
    const struct {
        std::uint32_t style, exStyle;
        int cxSize;
        RECT want;
    } cases[] = {
        {WS_POPUP | WS_CAPTION, 0, 18, {281, 1, 299, 19}},
        {WS_POPUP | WS_CAPTION, 1, 18, {275, 6, 293, 24}},
        {WS_POPUP | WS_CAPTION | WS_THICKFRAME, 0, 18, {278, 4, 296, 22}},
        {WS_POPUP | WS_CAPTION | WS_THICKFRAME, 1, 26, {264, 9, 290, 27}},
        {WS_POPUP | WS_CAPTION, 1, 20, {273, 6, 293, 24}},
        {WS_POPUP, 0, 26, {274, 0, 300, 18}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.style << " " << c.exStyle << " " << std::dec << c.cxSize);
        setMetrics(c.cxSize);
        // The last argument is the window's width; the result is relative to the window's corner,
        // not to the screen.
        const RECT r = helpButtonRect(c.style, c.exStyle, 300);
        EXPECT_EQ(r.left, c.want.left);
        EXPECT_EQ(r.top, c.want.top);
        EXPECT_EQ(r.right, c.want.right);
        EXPECT_EQ(r.bottom, c.want.bottom);
    }
}

TEST(HelpButton, PlacementOnTheAncestor) {
    // The placement clips to the screen and keeps the dialog on it, so the 640 by 480 set here is
    // part of the expected values.
    setMetrics(18);
    const struct {
        RECT ancestor;
        int width, height;
        int x, y;
    } cases[] = {
        {{0, 0, 640, 480}, 200, 100, 220, 127},     // smaller: a third of the way down
        {{100, 50, 400, 250}, 200, 180, 150, 60},   // taller than 8/10 of the ancestor: centred
        {{-100, -40, 300, 200}, 100, 50, 100, 50},  // partly off-screen: clipped first
        {{500, 300, 900, 700}, 300, 200, 340, 280}, // kept on the screen at the right and bottom
        {{0, 0, 100, 60}, 300, 200, 0, 0},          // wider than the ancestor near the corner
        {{10, 10, 21, 41}, 3, 3, 14, 19},           // integer divisions: 10 + 11/2 - 3/2, 10 + 31/3 - 3/3
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ancestor.left << "," << c.ancestor.top << " " << c.width << "x" << c.height);
        // In the first row x is 640/2 - 200/2 = 220 and y is 480/3 - 100/3 = 160 - 33 = 127. In
        // the fourth the ancestor is clipped to 140 by 180, giving x 500 + 70 - 150 = 420 and y
        // 300 + 90 - 100 = 290; both are then pulled back to 640 - 300 = 340 and 480 - 200 = 280.
        const POINT p = dialogPlacement(c.ancestor, c.width, c.height);
        EXPECT_EQ(p.x, c.x);
        EXPECT_EQ(p.y, c.y);
    }
}

using ModuleDialogClasses = ModuleDialogFixture;

BOOL endOnCancel(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    // The 2 given here comes back from DialogBoxParam, which is how the tests tell an orderly end
    // from a dialog that couldn't be made.
    if (message == WM_COMMAND && wParam == IDCANCEL) return EndDialog(dialog, 2);
    return FALSE;
}

TEST_F(ModuleDialogClasses, DialogsSitOnTheTopLevelWindowAndShareOneBitmapPair) {
    // The bitmaps are compared with this count, so those the program already holds don't matter.
    const test::GdiCounts before = test::gdiCounts();
    RECT outer{}, inner{};
    // The script is registered first and runs when the dialog of that name is opened by
    // DialogBoxParam below. The inner dialog is opened from within it, so both are alive at once.
    test::onDialog("DLG_SAVESET", [&](HWND dialog) {
        GetWindowRect(dialog, &outer);
        EXPECT_EQ(test::gdiCounts().bitmaps, before.bitmaps + 2);
        // A dialog opened from this one sits on the same top-level window, and the pair is shared.
        test::onDialog("DLG_DELETESET", [&](HWND inside) {
            GetWindowRect(inside, &inner);
            EXPECT_EQ(test::gdiCounts().bitmaps, before.bitmaps + 2);
            EndDialog(inside, 2);
        });
        EXPECT_EQ(DialogBoxParam(lib_, "DLG_DELETESET", dialog, endOnCancel, 0), 2);
        // The inner dialog has gone but the outer one still paints with the pair, so its end must
        // not free the bitmaps.
        EXPECT_EQ(test::gdiCounts().bitmaps, before.bitmaps + 2);
        EndDialog(dialog, 2);
    });
    ASSERT_EQ(DialogBoxParam(lib_, "DLG_SAVESET", owner_, endOnCancel, 0), 2);
    EXPECT_EQ(test::gdiCounts().bitmaps, before.bitmaps);  // freed with the last dialog
    // Both dialogs are measured against the same owner window, at (40, 30) and 500 by 400,
    // although the inner one was opened with the outer as its parent.
    for (const RECT* r : {&outer, &inner}) {
        const int w = r->right - r->left, h = r->bottom - r->top;
        // Eight tenths of the owner's height is 320. A dialog of height 100 goes to 30 + 133 - 33
        // = 130, a taller one than 320 is centred. Each division is rounded down by itself, as in
        // the placement.
        const int wantY = 8 * 400 / 10 < h ? 30 + 400 / 2 - h / 2 : 30 + 400 / 3 - h / 3;
        EXPECT_EQ(r->left, 40 + 500 / 2 - w / 2);
        EXPECT_EQ(r->top, wantY);
    }
}

TEST_F(ModuleDialogClasses, TheUnplacedClassKeepsTheTemplatesPlace) {
    // An in-memory template naming IconsDialog03NC at 10, 20 dialog units.
    const HRSRC r = FindResource(lib_, "DLG_DELETESET", MAKEINTRESOURCE(RT_DIALOG));
    // An existing dialog is decoded for its style alone, so that the template built below has the
    // style of a real one and differs in its class.
    const HGLOBAL g = LoadResource(lib_, r);
    DialogTemplate t;
    ASSERT_TRUE(decodeDialogTemplate(LockResource(g), SizeofResource(lib_, r), &t));
    FreeResource(g);
    // DIALOG header: style, item count, x, y, cx, cy, menu, class, caption, font.
    std::u16string bytes;
    // The template is a run of 16-bit words, so a string of char16_t holds numbers and text alike
    // and has the alignment they need.
    auto word = [&](std::uint16_t w) { bytes.push_back(static_cast<char16_t>(w)); };
    auto text = [&](const std::u16string& s) {
        bytes += s;
        word(0);
    };
    // A 32-bit field is stored low word first.
    word(static_cast<std::uint16_t>(t.style & 0xFFFF));
    word(static_cast<std::uint16_t>(t.style >> 16));
    word(0), word(0);  // extended style
    word(0);           // no items
    word(10), word(20), word(100), word(40);
    word(0);  // no menu
    text(u"IconsDialog03NC");
    text(u"Unplaced");
    // The point size precedes the face name.
    word(8);
    text(u"Helv");
    // Headless and unscripted, the dialog ends as soon as it is shown; where it was made is seen
    // at WM_INITDIALOG.
    test::setUnscriptedDialogHandler([](const std::string&) {});
    // Static, because a lambda used as a dialog procedure can't capture anything and still become
    // a plain function pointer.
    static POINT seen;
    auto recordingProc = [](HWND dialog, UINT message, WPARAM, LPARAM) -> BOOL {
        if (message == WM_INITDIALOG) {
            seen = POINT{0, 0};
            ClientToScreen(dialog, &seen);
        }
        return FALSE;
    };
    // The size is passed in bytes, two for each character.
    DialogBoxIndirectParam(lib_, bytes.data(), bytes.size() * 2, owner_, recordingProc, 0);
    POINT origin{0, 0};
    ClientToScreen(owner_, &origin);
    // Dialog units are quarters of the font's average width and eighths of its height, here 6 and
    // 13 pixels. So 10 units across give 15 pixels, and 20 down give 32.5, which MulDiv rounds to
    // 33. The origin is the owner's client area, which a class that places its dialogs would have
    // overridden.
    EXPECT_EQ(seen.x - origin.x, MulDiv(10, 6, 4));
    EXPECT_EQ(seen.y - origin.y, MulDiv(20, 13, 8));
}

struct Key {
    UINT message;
    WPARAM key;
    std::uint32_t lParam;
};
// Filled by the dialog procedure below, which has no other way to reach the test; it is cleared
// before each round.
std::vector<Key> g_keys;

BOOL recordKeys(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    // The keys are noted but not claimed: the procedure goes on and returns FALSE, so the dialog
    // handles them as usual.
    if (message == WM_KEYDOWN || message == WM_KEYUP) g_keys.push_back({message, wParam, static_cast<std::uint32_t>(lParam)});
    if (message == WM_COMMAND && wParam == IDCANCEL) return EndDialog(dialog, 2);
    return FALSE;
}

TEST_F(ModuleDialogClasses, AClickOnTheHelpButtonGivesTheDialogF1) {
    // This program's copy computes the button where the library's copy does: same metrics.
    const int which[10] = {SM_CXSIZE, SM_CYSIZE, SM_CXFRAME, SM_CYFRAME, SM_CXDLGFRAME,
                           SM_CYDLGFRAME, SM_CXBORDER, SM_CYBORDER, SM_CXSCREEN, SM_CYSCREEN};
    // The table is filled from the live system in the slot order of setMetrics; a different order
    // would put the computed button somewhere else.
    for (int i = 0; i < 10; ++i) moduleState().metrics[i] = GetSystemMetrics(which[i]);
    // The first round releases the mouse on the button, the second moves off it before the
    // release, which must cancel the click.
    for (bool moveOff : {false, true}) {
        SCOPED_TRACE(moveOff);
        g_keys.clear();
        test::onDialog("DLG_DELETESET", [&](HWND dialog) {
            RECT w;
            GetWindowRect(dialog, &w);
            const RECT b = helpButtonRect(static_cast<std::uint32_t>(GetWindowLong(dialog, GWL_STYLE)), 0, w.right - w.left);
            // The rectangle is relative to the window, so the window's corner is added to reach
            // the middle of the button on the screen.
            const POINT on{static_cast<std::int16_t>(w.left + (b.left + b.right) / 2),
                           static_cast<std::int16_t>(w.top + (b.top + b.bottom) / 2)};
            const POINT off{static_cast<std::int16_t>(w.left + 20), static_cast<std::int16_t>(w.top + 60)};
            test::mouse(on, WM_LBUTTONDOWN);
            test::pumpMessages();
            if (moveOff) {
                test::mouse(off, WM_MOUSEMOVE);
                test::pumpMessages();
            }
            test::mouse(moveOff ? off : on, WM_LBUTTONUP);
            test::pumpMessages();
            RECT after;
            GetWindowRect(dialog, &after);
            EXPECT_EQ(after.left, w.left);  // no caption drag
            EXPECT_EQ(after.top, w.top);
            // Posted rather than ended directly, so that the dialog closes through recordKeys and
            // returns its 2.
            PostMessage(dialog, WM_COMMAND, IDCANCEL, 0);
        });
        EXPECT_EQ(DialogBoxParam(lib_, "DLG_DELETESET", owner_, recordKeys, 0), 2);
        std::vector<Key> f1;
        for (const Key& k : g_keys)
            if (k.key == 0x70) f1.push_back(k);
        if (moveOff) {
            EXPECT_TRUE(f1.empty());
        } else {
            ASSERT_EQ(f1.size(), 2u);
            EXPECT_EQ(f1[0].message, WM_KEYDOWN);
            // The low word is the repeat count 1 and 0x3B is the scan code of F1. The release
            // below also has the two top bits set, for a key that was down and is going up, so the
            // pair looks like a real key press.
            EXPECT_EQ(f1[0].lParam, 0x003B0001u);
            EXPECT_EQ(f1[1].message, WM_KEYUP);
            EXPECT_EQ(f1[1].lParam, 0xC03B0001u);
        }
    }
}

TEST_F(ModuleDialogClasses, TheButtonIsPaintedInTheActiveDialogsCaption) {
    // Sizes 18 and 26 are each shown from a picture pixel for pixel; 20 has no picture of its own
    // and takes the one for 26, scaled down.
    const struct {
        int size;
        const char* released;
        bool stretched;
    } cases[] = {{18, "VU", false}, {26, "U8", false}, {20, "U8", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        // The module reads the caption button's size when it loads.
        FreeLibrary(lib_);
        // The metrics must be changed while the library is unloaded, between the free and the
        // load.
        test::setSystemMetric(SM_CXSIZE, c.size);
        test::setSystemMetric(SM_CYSIZE, c.size);
        test::setSystemMetric(SM_CYCAPTION, c.size + 2);  // a caption that holds the button
        lib_ = LoadLibrary("MRVICN03.DLL");
        // LoadLibrary reports errors as values below 32.
        ASSERT_GE(lib_, 32);
        const int which[10] = {SM_CXSIZE, SM_CYSIZE, SM_CXFRAME, SM_CYFRAME, SM_CXDLGFRAME,
                               SM_CYDLGFRAME, SM_CXBORDER, SM_CYBORDER, SM_CXSCREEN, SM_CYSCREEN};
        for (int i = 0; i < 10; ++i) moduleState().metrics[i] = GetSystemMetrics(which[i]);
        const HBITMAP picture = LoadBitmap(lib_, c.released);
        const test::Image want = test::bitmapImage(picture);
        DeleteObject(picture);
        test::onDialog("DLG_DELETESET", [&](HWND dialog) {
            test::pumpMessages();
            RECT w;
            GetWindowRect(dialog, &w);
            const RECT b = helpButtonRect(static_cast<std::uint32_t>(GetWindowLong(dialog, GWL_STYLE)), 0, w.right - w.left);
            // The crop starts one pixel left of the button to take in the dividing line, so column
            // x of the button is column x + 1 of this image.
            const test::Image shown = test::crop(test::screenImage(), w.left + b.left - 1, w.top + b.top, c.size + 1, c.size);
            for (int y = 0; y < c.size; ++y) EXPECT_EQ(shown.at(0, y), RGB(0, 0, 0)) << y;  // the black line
            int same = 0;
            for (int y = 0; y < c.size; ++y)
                for (int x = 0; x < c.size; ++x) {
                    // Scaling takes the pixel at the rounded-down position: with a picture 26
                    // pixels wide, column 19 of 20 comes from 19 * 26 / 20 = 24.
                    const int sx = c.stretched ? x * want.width / c.size : x, sy = c.stretched ? y * want.height / c.size : y;
                    same += shown.at(x + 1, y) == want.at(sx, sy);
                }
            EXPECT_EQ(same, c.size * c.size);
            // Another window active: the caption has no button.
            const HWND other = CreateWindow("DialogOwner", "", WS_OVERLAPPED | WS_VISIBLE, 600, 400, 30, 30, 0, 0, 0, nullptr);
            test::pumpMessages();
            ASSERT_EQ(GetActiveWindow(), other);
            // Cropped without the dividing line, hence the x + 1 in the comparison with the
            // earlier image.
            const test::Image inactive = test::crop(test::screenImage(), w.left + b.left, w.top + b.top, c.size, c.size);
            int left = 0;
            for (int y = 0; y < c.size; ++y)
                for (int x = 0; x < c.size; ++x) left += inactive.at(x, y) == shown.at(x + 1, y);
            // Some pixels may agree by chance, for instance where the caption has a colour of the
            // button, so it is enough that the two images aren't the same throughout.
            EXPECT_LT(left, c.size * c.size);
            DestroyWindow(other);
            PostMessage(dialog, WM_COMMAND, IDCANCEL, 0);
        });
        EXPECT_EQ(DialogBoxParam(lib_, "DLG_DELETESET", owner_, recordKeys, 0), 2);
    }
}

}  // namespace
