// The module's dialogs as pictures: quickglyphs.png (the customisation dialog over the demo's
// bars) and the save-set, delete-set and icon-size dialogs opened from it, each a PNG that pngfix
// accepts, with the help button in the caption, the arrow strip between the lists, the lists
// white with each icon's description, and the icon-size preview showing the chosen size's
// picture. With OMBREL_SNAPSHOT_DIR set the PNGs are left there.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "iconbar/dialogs.h"
#include "iconbar/helpbutton.h"
#include "iconbar/memory.h"
#include "iconbar/messages.h"
#include "iconbar/setfile.h"
#include "platform/gdi/testapi.h"
#include "platform/kernel/ansi.h"
#include "platform/user/dialog.h"
#include "platform/user/testapi.h"
#include "tests/support/process.h"
#include "tools/iconbar-demo/scene.h"

using namespace plat;
using namespace mrvicn;

namespace {

class DialogPictures : public ::testing::Test {
protected:
    void SetUp() override {
        plat::test::resetUser();
        plat::test::resetGdi();
        plat::test::resetDialogs();
        plat::test::setUnscriptedDialogHandler([](const std::string& n) { ADD_FAILURE() << "no script for " << n; });
        ASSERT_TRUE(iconbardemo::buildScene(scene_)) << scene_.error;
        const int which[10] = {SM_CXSIZE, SM_CYSIZE, SM_CXFRAME, SM_CYFRAME, SM_CXDLGFRAME,
                               SM_CYDLGFRAME, SM_CXBORDER, SM_CYBORDER, SM_CXSCREEN, SM_CYSCREEN};
        for (int i = 0; i < 10; ++i) moduleState().metrics[i] = GetSystemMetrics(which[i]);
        const char* keep = std::getenv("OMBREL_SNAPSHOT_DIR");
        out_ = keep ? std::string(keep) : dir_.path();
    }
    void TearDown() override {
        iconbardemo::destroyScene(scene_);
        plat::test::resetDialogs();
    }
    // The dialog's window written as NAME.png, checked by pngfix, and read back.
    plat::test::Image picture(HWND dialog, const std::string& name) {
        plat::test::pumpMessages();
        const std::string png = out_ + "/" + name + ".png";
        EXPECT_TRUE(plat::test::saveWindow(dialog, png));
        const auto fix = testsupport::run({"pngfix", png});
        EXPECT_EQ(fix.exitCode, 0) << name << fix.out << fix.err;
        return plat::test::load(png);
    }
    // The help button: the black line at its left and the released picture beside it.
    static void expectHelpButton(HWND dialog, const plat::test::Image& img) {
        const RECT b = helpButtonRect(static_cast<std::uint32_t>(GetWindowLong(dialog, GWL_STYLE)), 0, img.width);
        const plat::test::Image want = plat::test::bitmapImage(static_cast<HBITMAP>(helpBitmap(false)));
        const int w = b.right - b.left, h = b.bottom - b.top;
        ASSERT_GT(w, 0);
        ASSERT_EQ(want.width, w);  // the caption button's size: copied, not stretched
        ASSERT_EQ(want.height, h);
        for (int y = 0; y < h; ++y) EXPECT_EQ(img.at(b.left - 1, b.top + y), RGB(0, 0, 0)) << y;
        int same = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) same += img.at(b.left + x, b.top + y) == want.at(x, y);
        EXPECT_EQ(same, w * h);
    }
    // A control's rectangle in the dialog window's picture.
    struct Box {
        int left, top, right, bottom;
    };
    static Box inPicture(HWND dialog, HWND control) {
        RECT w, c;
        GetWindowRect(dialog, &w);
        GetWindowRect(control, &c);
        return Box{c.left - w.left, c.top - w.top, c.right - w.left, c.bottom - w.top};
    }
    static int count(const plat::test::Image& img, const Box& r, COLORREF colour) {
        int n = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) n += img.at(x, y) == colour;
        return n;
    }
    iconbardemo::Scene scene_;
    testsupport::TempDir dir_;
    std::string out_;
};

TEST_F(DialogPictures, TheCustomisationDialogAndItsThreeSmallDialogs) {
    REQUIRE_TOOL("pngfix");
    // A set list of two sets.
    const std::string sets = dir_.file("sets");
    ASSERT_TRUE(std::filesystem::create_directory(sets));
    IconManagerBase* m = scene_.manager;
    ASSERT_TRUE(createSetList(m, sets.c_str(), 7));
    for (const char* description : {"Editing", "Drawing"}) {
        const std::string path = ansiLower(sets + "/" + description + ".smi");
        auto* set = moduleNew<IconSetFile>(path.c_str(), m->setList);
        set->flags |= kSetChanged;
        set->setDescription(description);
        ASSERT_EQ(set->writeSetFile(scene_.top, 0), kSetSaved);
        moduleDelete(set);
        ASSERT_EQ(addSetFile(m->setList, path.c_str()), 1);
    }
    bool ran = false;
    plat::test::onDialog("DLG_QUICKGLYPHS", [&](HWND dialog) {
        ran = true;
        auto* state = static_cast<CustomizeState*>(findDialogObject(dialog)->object);
        const plat::test::Image img = picture(dialog, "quickglyphs");
        expectHelpButton(dialog, img);
        // The arrow strip: the arrows' dark pixels.
        const Box strip = inPicture(dialog, GetDlgItem(dialog, 102));
        EXPECT_GT(count(img, strip, RGB(0, 0, 0)), 20);
        // The lists: white, with the icons' descriptions in black text beside them.
        for (IconBar* list : {state->available, state->currentList}) {
            ASSERT_NE(list, nullptr);
            const Box r = inPicture(dialog, list->window);
            const int area = (r.right - r.left) * (r.bottom - r.top);
            EXPECT_GT(count(img, r, RGB(255, 255, 255)), area / 2);
            ASSERT_NE(list->firstEntry, nullptr);
            const BarEntry* e = list->firstEntry;
            QgRect er;
            entryRect(e, &er);
            POINT at{static_cast<std::int16_t>(er.right), static_cast<std::int16_t>(er.top)};
            ClientToScreen(list->window, &at);
            RECT w;
            GetWindowRect(dialog, &w);
            const Box text{at.x - w.left + 2, at.y - w.top, r.right - 2, at.y - w.top + (er.bottom - er.top)};
            EXPECT_GT(count(img, text, RGB(0, 0, 0)), 10) << "no description beside the first icon";
        }
        // The set dialogs: a white list naming the two sets.
        const struct {
            const char* name;
            int button, list;
            const char* png;
        } setDialogs[] = {{"DLG_SAVESET", 108, 114, "saveset"}, {"DLG_DELETESET", 109, 104, "deleteset"}};
        for (const auto& d : setDialogs) {
            plat::test::onDialog(d.name, [&](HWND small) {
                const plat::test::Image shown = picture(small, d.png);
                expectHelpButton(small, shown);
                EXPECT_EQ(SendDlgItemMessage(small, d.list, LB_GETCOUNT, 0, 0), 2);
                const Box list = inPicture(small, GetDlgItem(small, d.list));
                EXPECT_GT(count(shown, list, RGB(255, 255, 255)), 0);
                EXPECT_GT(count(shown, list, RGB(0, 0, 0)), 10);
                PostMessage(small, WM_COMMAND, IDCANCEL, 0);
            });
            SendMessage(dialog, WM_COMMAND, static_cast<WPARAM>(d.button), 0);
        }
        plat::test::onDialog("DLG_ICONSIZE", [&](HWND sizing) {
            const plat::test::Image z = picture(sizing, "iconsize");
            expectHelpButton(sizing, z);
            // The preview: each size's picture centred in the owner-drawn button.
            for (const auto& [button, name] : {std::pair<int, const char*>{116, "RS_EGA"}, {118, "RS_SUPERVGA"}, {117, "RS_VGA"}}) {
                SCOPED_TRACE(name);
                CheckRadioButton(sizing, 116, 118, button);
                SendMessage(sizing, WM_COMMAND, static_cast<WPARAM>(button), 0);
                plat::test::pumpMessages();
                const plat::test::Image shown = plat::test::windowImage(sizing);
                const HBITMAP bitmap = LoadBitmap(moduleState().instance, name);
                const plat::test::Image want = plat::test::bitmapImage(bitmap);
                DeleteObject(bitmap);
                const Box p = inPicture(sizing, GetDlgItem(sizing, 119));
                const int x0 = p.left + (p.right - p.left - want.width) / 2, y0 = p.top + (p.bottom - p.top - want.height) / 2;
                EXPECT_TRUE(plat::test::sameImage(plat::test::crop(shown, x0, y0, want.width, want.height), want, std::string("preview-") + name));
            }
            PostMessage(sizing, WM_COMMAND, IDCANCEL, 0);
        });
        SendMessage(dialog, WM_COMMAND, 110, 0);
        PostMessage(dialog, WM_COMMAND, IDCANCEL, 0);
    });
    m->currentBar = scene_.top;
    customizeBar(m, scene_.top);
    EXPECT_TRUE(ran);
}

}  // namespace
