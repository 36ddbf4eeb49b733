// The module's dialogs with its internals: the set file's path from the save-set fields, the
// dialog registry, the modal-frame choice kept in the template, and the icon-size dialog.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "iconbar/dialogs.h"
#include "tests/iconbar/module/dialogfixture.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/testapi.h"
#include "platform/kernel/module.h"
#include "platform/resources/resources.h"
#include "platform/user/testapi.h"

// Tests the parts under the module's dialogs: the path built for a set file, the registry that
// finds a dialog's object by window, the frame style kept in a loaded template, and the icon-size
// dialog. The path and registry tests need no window. The others run on ModuleDialogs, which
// registers state_ for the owner window and makes answerSizes the client's notify callback. The g_
// variables script that callback's answers and record its questions, so they are set afresh before
// a dialog opens.
extern "C" int ICONSIZEPROC(std::uint16_t, std::uint16_t, std::uint16_t, std::intptr_t);

using namespace mrvicn;
using namespace plat;

namespace {

// A file name wins over the description. Drive and directories are dropped, the name ends at its
// first dot, characters other than letters and digits vanish, and the result is lower-cased with
// .smi added. Without a dot the name is cut to eight characters: "verylongname" gives "verylong",
// while "averyveryverylongname.txt" keeps its full length.
TEST(SetPath, BuiltFromTheDialogsFields) {
    const struct {
        const char* directory;
        const char* file;
        // Used when file is empty, as in "My Icons 2", which becomes myicons2.
        const char* description;
        const char* path;  // null: invalid
    } cases[] = {
        {"/sets", "", "My Icons 2", "/sets/myicons2.smi"},
        {"/sets", "report.ini", "", "/sets/report.smi"},
        {"/sets", "verylongname", "", "/sets/verylong.smi"},
        {"/sets", "a-b.c", "", "/sets/ab.smi"},
        {"/sets", "a*b", "", "/sets/ab.smi"},
        {"/Sets/", "C:\\old\\Tools.SMI", "ignored", "/sets/tools.smi"},
        {"/sets", "c:Drive", "", "/sets/drive.smi"},
        {"/sets", "x/y.z.w", "", "/sets/y.smi"},
        {"/sets", "", "Twelve Letters Here", "/sets/twelvele.smi"},
        {"/sets", "averyveryverylongname.txt", "", "/sets/averyveryverylongname.smi"},
        {"/se?s", "a", "", nullptr},   // a wildcard in the set directory
        {"/sets", "", "-- !! --", nullptr},  // no letters or digits
        {"/sets", "", "", nullptr},
        {"/sets", "-", "", nullptr},  // nothing before the dot
        {"/sets", ".hidden", "", nullptr},
        {"/a-directory-of-sixty-characters-for-the-sets-of-this-client", "averyverylongname.x", "", nullptr},  // 82
        {"/a-directory-of-sixty-characters-for-the-sets-of-this-client", "averyverylongnam.x", "", 
         "/a-directory-of-sixty-characters-for-the-sets-of-this-client/averyverylongnam.smi"},  // 81
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.directory) + " | " + c.file + " | " + c.description);
        // Room for 81 characters and the terminator, the limit that the last two cases straddle.
        // It is filled anew for each case, so a path left from the case before cannot pass.
        char out[82] = "unchanged";
        const bool ok = buildSetPath(c.directory, c.file, c.description, out);
        EXPECT_EQ(ok, c.path != nullptr);
        if (c.path) {
            EXPECT_STREQ(out, c.path);
        }
    }
}

// Windows 7 and 8 are mere numbers here, and 7 is registered twice. The later node hides the
// earlier one until it is unregistered, after which the lookup finds the earlier one again.
TEST(DialogRegistry, FindsTheLatestNodeOfAWindow) {
    DialogNode a, b, c;
    int x = 0, y = 0, z = 0;
    registerDialog(&a, 7, &x);
    registerDialog(&b, 8, &y);
    registerDialog(&c, 7, &z);
    EXPECT_EQ(findDialogObject(7), &c);
    EXPECT_EQ(findDialogObject(8)->object, &y);
    unregisterDialog(&c);
    EXPECT_EQ(findDialogObject(7)->object, &x);
    // The nodes are locals, so they must leave the registry before the test returns.
    unregisterDialog(&a);
    unregisterDialog(&b);
    EXPECT_EQ(findDialogObject(7), nullptr);
    EXPECT_EQ(findDialogObject(8), nullptr);
}

struct Asked {
    std::uint16_t code;
    QgBarId bar;
};
// The questions in the order they came, which the size test compares.
std::vector<Asked> g_asked;
int g_size = 2;
// What the callback returns for the allowed sizes. With 1 the mask in g_allowed counts; with 0 or
// 2 the cases expect three sizes on offer.
std::intptr_t g_allowedAnswer = 0;
// One bit for each size: 1 small, 2 medium, 4 large. A mask of 3 therefore leaves out large.
std::uint16_t g_allowed = 7;

// Stands in for the client. The current size is the return value, whereas the allowed sizes go out
// through p1, which points to a 16-bit mask that must arrive as 0. Other codes are recorded and
// answered with 0.
std::intptr_t answerSizes(std::uint16_t, std::uint16_t, QgBarId bar, std::uint16_t code, std::intptr_t p1, std::intptr_t) {
    g_asked.push_back({code, bar});
    if (code == QGN_GETICONSIZE) return g_size;
    if (code == QGN_GETALLOWEDSIZES) {
        EXPECT_EQ(*reinterpret_cast<std::uint16_t*>(p1), 0);
        *reinterpret_cast<std::uint16_t*>(p1) = g_allowed;
        return g_allowedAnswer;
    }
    return 0;
}

class ModuleDialogs : public ModuleDialogFixture {
protected:
    void SetUp() override {
        // Comes first because it creates owner_, the window that state_ is registered for below.
        ModuleDialogFixture::SetUp();
        g_asked.clear();
        client_.procs.notify = &answerSizes;
        state_.owner = &client_;
        registerDialog(&state_.node, owner_, &state_);
    }
    void TearDown() override {
        // The node lies inside state_, so it has to be taken out of the registry before the
        // fixture is destroyed.
        unregisterDialog(&state_.node);
        ModuleDialogFixture::TearDown();
    }
    IconManagerBase client_;
    CustomizeState state_;
};

// Returns the first byte of the loaded dialog template, the low byte of its style, where bit 0x80
// is the modal frame.
std::uint8_t storedStyleByte(const char* name) {
    const HINSTANCE instance = moduleState().instance;
    const HGLOBAL g = LoadResource(instance, FindResource(instance, name, MAKEINTRESOURCE(RT_DIALOG)));
    // Copied out before the resource is released.
    const std::uint8_t b = *static_cast<const std::uint8_t*>(LockResource(g));
    FreeResource(g);
    return b;
}

// The order true, true, false, true, false covers repeating a choice and changing it in both
// directions.
TEST_F(ModuleDialogs, TheTemplateKeepsTheLastModalFrameChoice) {
    // The frame's width: window width less client width, wider with the modal frame.
    int frame[2] = {-1, -1};
    for (bool modal : {true, true, false, true, false}) {
        SCOPED_TRACE(modal);
        bool ran = false;
        test::onDialog("DLG_DELETESET", [&](HWND dialog) {
            ran = true;
            RECT w, c;
            GetWindowRect(dialog, &w);
            GetClientRect(dialog, &c);
            // A client rectangle starts at 0, so its right edge is the client width.
            const int width = (w.right - w.left) - c.right;
            // -1 marks a frame not measured yet. Later openings with the same choice must give the
            // same width.
            if (frame[modal] >= 0) {
                EXPECT_EQ(frame[modal], width);
            }
            frame[modal] = width;
            // The 4 has to come back from dialogFromTemplate, which shows that the dialog's result
            // is passed through.
            EndDialog(dialog, 4);
        });
        auto proc = [](HWND, UINT, WPARAM, LPARAM) -> BOOL { return 0; };
        EXPECT_EQ(dialogFromTemplate("DLG_DELETESET", proc, modal, owner_, 0), 4);
        EXPECT_TRUE(ran);
        // Read after the dialog has closed: the choice stays in the loaded template.
        EXPECT_EQ((storedStyleByte("DLG_DELETESET") & 0x80) != 0, modal);
    }
    EXPECT_GT(frame[1], frame[0]);
}

// Buttons 116, 117 and 118 stand for sizes 1, 2 and 3. A current size outside that range, such as
// 0 or 9, opens with medium checked, even where the mask 4 hides medium; clicking 118 then answers
// 3.
TEST_F(ModuleDialogs, IconSizeOffersTheAllowedSizesAndAnswersTheChoice) {
    const struct {
        int current;
        std::intptr_t allowedAnswer;
        std::uint16_t allowed;
        int checked;     // the button checked at opening
        bool shown[3];   // small, medium, large
        int click;       // the button clicked, 0 none
        int result;      // with OK
    } cases[] = {
        {1, 0, 0, 116, {true, true, true}, 0, 1},
        {3, 1, 7, 118, {true, true, true}, 117, 2},
        {2, 1, 3, 117, {true, true, false}, 116, 1},  // small and medium allowed: no "&Large"
        {0, 1, 4, 117, {false, false, true}, 118, 3},
        {9, 2, 0, 117, {true, true, true}, 0, 2},      // an answer other than 1 offers all three
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.current << " " << c.allowed);
        g_size = c.current;
        g_allowedAnswer = c.allowedAnswer;
        g_allowed = c.allowed;
        g_asked.clear();
        test::onDialog("DLG_ICONSIZE", [&](HWND dialog) {
            EXPECT_EQ(IsDlgButtonChecked(dialog, c.checked), 1u);
            for (int i = 0; i < 3; ++i) {
                EXPECT_EQ(IsWindowVisible(GetDlgItem(dialog, 116 + i)) != 0, c.shown[i]) << i;
                EXPECT_EQ(IsWindowEnabled(GetDlgItem(dialog, 116 + i)) != 0, c.shown[i]) << i;
            }
            if (c.click) {
                RECT r;
                GetWindowRect(GetDlgItem(dialog, c.click), &r);
                const POINT p{static_cast<std::int16_t>(r.left + 4), static_cast<std::int16_t>(r.top + 4)};
                test::mouse(p, WM_LBUTTONDOWN);
                test::mouse(p, WM_LBUTTONUP);
                test::pumpMessages();
            }
            // Already the new size before the dialog is confirmed, since the click itself updates
            // it.
            EXPECT_EQ(state_.previewSize, c.result);
            // The preview: the picture of the chosen size, centred in its frame.
            RECT frame;
            GetWindowRect(GetDlgItem(dialog, 119), &frame);
            UpdateWindow(dialog);
            test::pumpMessages();
            // The pictures measure 24 x 18 for size 1, 24 x 24 for size 2 and 40 x 40 for size 3.
            const int w = c.result == 1 ? 24 : c.result == 3 ? 40 : 24, h = c.result == 1 ? 18 : c.result == 3 ? 40 : 24;
            const test::Image img = test::crop(test::screenImage(), frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top);
            // Half of what the picture leaves free on both axes, which is where a centred picture
            // starts.
            const int x0 = (img.width - w) / 2, y0 = (img.height - h) / 2;
            // The picture's frame (palette index 1) lies on its outer edge: the corners differ
            // from the button's face beside them.
            EXPECT_NE(img.at(x0, y0), img.at(x0 - 1 < 0 ? 0 : x0 - 1, y0 - 1 < 0 ? 0 : y0 - 1));
            EXPECT_EQ(img.at(x0, y0), img.at(x0 + w - 1, y0 + h - 1));
            test::key(VK_RETURN);
        });
        EXPECT_EQ(dialogFromTemplate("DLG_ICONSIZE", reinterpret_cast<DLGPROC>(&ICONSIZEPROC), false, owner_, 0), c.result);
        // Exactly two questions for one opening, the current size before the allowed ones.
        ASSERT_EQ(g_asked.size(), 2u);
        EXPECT_EQ(g_asked[0].code, QGN_GETICONSIZE);
        EXPECT_EQ(g_asked[0].bar, 0u);
        EXPECT_EQ(g_asked[1].code, QGN_GETALLOWEDSIZES);
    }
    // Cancel answers 0.
    test::onDialog("DLG_ICONSIZE", [](HWND) { test::key(VK_ESCAPE); });
    // 0 is not the number of a size, so a caller can tell Cancel from a choice.
    EXPECT_EQ(dialogFromTemplate("DLG_ICONSIZE", reinterpret_cast<DLGPROC>(&ICONSIZEPROC), false, owner_, 0), 0);
}

}  // namespace
