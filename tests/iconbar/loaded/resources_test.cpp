// The module's dialog templates, pictures and texts as the loaded library holds them: each template
// decoded equals the table typed here (class, caption, font, place, size, every control's class,
// id, text, place, size and style), each opens as a dialog, and every picture has its size.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/kernel/module.h"
#include "platform/resources/resources.h"
#include "platform/user/dialog.h"
#include "platform/user/testapi.h"
#include "platform/user/user.h"

namespace {

using namespace plat;

// Holds the expected dialogs in one table, kTemplates, and checks the module against it twice:
// once by decoding the stored bytes and once by opening each dialog and looking up its controls.
// Pictures and position texts have small tables inside their own tests. The fixture loads the
// library for each test and resets the scripted dialogs before and after, so no callback carries
// over. A template changed in the module needs the same change in the table.
constexpr std::uint32_t kChild = WS_CHILD | WS_VISIBLE;
// DS_SETFONT says that the template carries a point size and a face name, which the decoding test
// compares as well.
constexpr std::uint32_t kDialogStyle = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | 0x40;  // DS_SETFONT

// Place and size are in dialog units, which follow the dialog's font, and not in pixels. The style
// is the complete 32-bit word, because it is compared for equality.
struct Control {
    int id;
    const char* className;
    const char* text;
    int x, y, cx, cy;
    std::uint32_t style;
};
// The controls are listed in the template's own order, which is also the order in which the
// keyboard walks through them.
struct Template {
    const char* name;
    const char* caption;
    int x, y, cx, cy;
    std::vector<Control> controls;
};

// The 16-bit form of -1, given to labels and frames that are not looked up. Several controls in
// one dialog share it, so it cannot identify any of them.
const std::uint16_t kNoId = 0xFFFF;

// Rows are matched by index, so a control added or moved in a template has to be added or moved at
// the same place here. Controls 101 and 103 of the first dialog use WS_CHILD without WS_VISIBLE:
// they are created hidden, and adding kChild there would make the comparison fail.
const Template kTemplates[] = {
    {"DLG_QUICKGLYPHS",
     "Quickglyphs",
     0, 0, 262, 174,
     {{1, "Button", "OK", 215, 4, 42, 16, kChild | WS_TABSTOP | BS_DEFPUSHBUTTON},
      {2, "Button", "Cancel", 215, 24, 42, 16, kChild | WS_TABSTOP | BS_PUSHBUTTON},
      {kNoId, "Static", "&Position:", 206, 52, 50, 8, kChild | WS_GROUP | SS_LEFT},
      {111, "ComboBox", "", 206, 63, 51, 53, kChild | WS_VSCROLL | WS_TABSTOP | CBS_DROPDOWNLIST},
      {107, "Button", "&Edit Icon...", 206, 83, 51, 16, kChild | WS_TABSTOP | BS_PUSHBUTTON},
      {108, "Button", "&Save Set...", 206, 108, 51, 16, kChild | WS_TABSTOP | BS_PUSHBUTTON},
      {109, "Button", "&Delete Set...", 206, 128, 51, 16, kChild | WS_TABSTOP | BS_PUSHBUTTON},
      {110, "Button", "&Icon Size...", 206, 153, 51, 16, kChild | WS_TABSTOP | BS_PUSHBUTTON},
      {104, "ComboBox", "", 108, 4, 88, 71, kChild | WS_VSCROLL | WS_TABSTOP | CBS_DROPDOWNLIST | CBS_SORT},
      {102, "Button", "", 92, 24, 14, 141, kChild | BS_OWNERDRAW},
      {kNoId, "Static", "Available icons:", 6, 11, 85, 8, kChild | WS_GROUP | SS_LEFT},
      {101, "Static", "", 5, 20, 86, 149, WS_CHILD | SS_WHITEFRAME},
      {103, "Static", "", 108, 20, 86, 149, WS_CHILD | SS_WHITEFRAME}}},
    {"DLG_SAVESET",
     "Save Set of Quickglyphs",
     37, 25, 191, 104,
     {{kNoId, "Static", "&Name of set:", 5, 10, 81, 8, kChild | WS_GROUP | SS_LEFT},
      {112, "Edit", "", 53, 7, 54, 12, kChild | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL},
      {kNoId, "Static", "&File name:", 5, 26, 40, 8, kChild | WS_GROUP | SS_LEFT},
      {113, "Edit", "", 53, 24, 64, 12, kChild | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL},
      {kNoId, "Static", "Directory:", 5, 42, 36, 8, kChild | WS_GROUP | SS_LEFT},
      {115, "Static", "", 53, 42, 110, 8, kChild | WS_GROUP | SS_LEFT},
      {kNoId, "Static", "&Current sets:", 5, 55, 45, 8, kChild | WS_GROUP | SS_LEFT},
      {114, "ListBox", "", 53, 57, 54, 39, kChild | WS_VSCROLL | WS_BORDER | WS_TABSTOP | LBS_NOTIFY | LBS_SORT},
      {1, "Button", "OK", 146, 5, 40, 14, kChild | WS_TABSTOP | BS_DEFPUSHBUTTON},
      {2, "Button", "Cancel", 146, 22, 40, 14, kChild | WS_TABSTOP | BS_PUSHBUTTON}}},
    {"DLG_DELETESET",
     "Delete Sets",
     74, 45, 134, 60,
     {{104, "ListBox", "", 6, 6, 78, 48,
       kChild | WS_VSCROLL | WS_BORDER | WS_TABSTOP | LBS_NOTIFY | LBS_SORT | LBS_MULTIPLESEL},
      {1, "Button", "OK", 88, 6, 40, 14, kChild | WS_TABSTOP | BS_PUSHBUTTON},
      {2, "Button", "Cancel", 88, 23, 40, 14, kChild | WS_TABSTOP | BS_PUSHBUTTON}}},
    {"DLG_ICONSIZE",
     "Icon Size",
     51, 34, 160, 82,
     {{1, "Button", "OK", 114, 6, 40, 14, kChild | WS_TABSTOP | BS_DEFPUSHBUTTON},
      {2, "Button", "Cancel", 114, 23, 40, 14, kChild | WS_TABSTOP | BS_PUSHBUTTON},
      {120, "Button", "Icon Size", 7, 4, 93, 72, kChild | BS_GROUPBOX},
      {116, "Button", "&Small", 11, 20, 86, 10, kChild | WS_GROUP | WS_TABSTOP | BS_AUTORADIOBUTTON},
      {117, "Button", "&Medium", 11, 41, 86, 10, kChild | BS_AUTORADIOBUTTON},
      {118, "Button", "&Large", 11, 60, 86, 10, kChild | BS_AUTORADIOBUTTON},
      {kNoId, "Static", "", 149, 43, 3, 33, kChild | SS_BLACKRECT},
      {kNoId, "Static", "", 117, 73, 35, 3, kChild | SS_BLACKRECT},
      {kNoId, "Static", "", 114, 40, 35, 33, kChild | SS_BLACKFRAME},
      {119, "Button", "", 115, 41, 33, 31, kChild | BS_OWNERDRAW}}},
};

class ModuleResources : public ::testing::Test {
protected:
    void SetUp() override {
        test::resetUser();
        // Drops dialog callbacks registered by an earlier test, as a leftover one could answer a
        // dialog opened here.
        test::resetDialogs();
        lib_ = LoadLibrary("MRVICN03.DLL");
        ASSERT_GE(lib_, 32);
    }
    void TearDown() override {
        test::resetDialogs();
        // Frees only a handle that LoadLibrary really gave, since smaller values are error codes.
        if (lib_ >= 32) FreeLibrary(lib_);
        test::resetUser();
    }
    HINSTANCE lib_ = 0;
};

// Reads the raw resource without creating a window, so it sees the stored values before the dialog
// code can adapt them.
TEST_F(ModuleResources, TemplatesEqualTheirTables) {
    for (const Template& want : kTemplates) {
        SCOPED_TRACE(want.name);
        // Dialogs are filed under a numeric type, which MAKEINTRESOURCE turns into the pointer
        // form that FindResource takes.
        const HRSRC r = FindResource(lib_, want.name, MAKEINTRESOURCE(RT_DIALOG));
        ASSERT_NE(r, 0);
        const HGLOBAL g = LoadResource(lib_, r);
        DialogTemplate t;
        ASSERT_TRUE(decodeDialogTemplate(LockResource(g), SizeofResource(lib_, r), &t));
        // Given back before the comparisons, which read only the decoded t.
        FreeResource(g);
        EXPECT_EQ(t.style, kDialogStyle);
        EXPECT_EQ(t.style & 0x80u, 0u);  // the modal-frame bit sits in the low word, clear as stored
        EXPECT_EQ(t.exStyle, 0u);
        EXPECT_EQ(t.className, "ICONSDIALOG03");  // the resource compiler stores class names in capitals
        EXPECT_EQ(t.title, want.caption);
        EXPECT_EQ(t.pointSize, 8);
        EXPECT_EQ(t.faceName, "Helv");
        EXPECT_EQ(t.x, want.x);
        EXPECT_EQ(t.y, want.y);
        EXPECT_EQ(t.cx, want.cx);
        EXPECT_EQ(t.cy, want.cy);
        // Has to stop the test on a difference, because the loop uses one index for both lists.
        ASSERT_EQ(t.items.size(), want.controls.size());
        for (std::size_t i = 0; i < t.items.size(); ++i) {
            const DialogItem& it = t.items[i];
            const Control& c = want.controls[i];
            SCOPED_TRACE(i);
            // Narrowed to 16 bits, the width at which the template's ids are compared, so kNoId
            // stays 0xFFFF.
            EXPECT_EQ(it.id, static_cast<std::uint16_t>(c.id));
            EXPECT_EQ(it.className, c.className);
            EXPECT_EQ(it.text, c.text);
            EXPECT_EQ(it.x, c.x);
            EXPECT_EQ(it.y, c.y);
            EXPECT_EQ(it.cx, c.cx);
            EXPECT_EQ(it.cy, c.cy);
            // Printed in hexadecimal, where a differing style bit is easy to find.
            EXPECT_EQ(it.style, c.style) << std::hex << it.style << " " << c.style;
        }
    }
}

// Ends the dialog with the number of the button pressed, so that number becomes DialogBoxParam's
// result. FALSE leaves the other messages to the default dialog handling.
BOOL endingProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_COMMAND && (wParam == IDOK || wParam == IDCANCEL)) return EndDialog(dialog, static_cast<int>(wParam));
    return FALSE;
}

// Opening proves more than decoding: the dialog class must exist and each control must really be
// created under its id.
TEST_F(ModuleResources, TemplatesOpenAsDialogs) {
    for (const Template& want : kTemplates) {
        SCOPED_TRACE(want.name);
        // Without this flag a dialog whose callback was not run could pass unnoticed, as the
        // checks inside the callback would be skipped.
        bool ran = false;
        // Registered under the template's name before the dialog opens, because DialogBoxParam
        // returns only once the dialog has ended.
        test::onDialog(want.name, [&](HWND dialog) {
            ran = true;
            char title[64];
            GetWindowText(dialog, title, sizeof title);
            EXPECT_STREQ(title, want.caption);
            for (const Control& c : want.controls) {
                // GetDlgItem could find only one of the controls sharing this id, so looking it up
                // would prove nothing.
                if (c.id == kNoId) continue;
                EXPECT_NE(GetDlgItem(dialog, c.id), 0) << c.id;
            }
            // The callback closes the dialog itself, and the value given here is the one expected
            // from DialogBoxParam below.
            EndDialog(dialog, IDCANCEL);
        });
        EXPECT_EQ(DialogBoxParam(lib_, want.name, 0, endingProc, 0), IDCANCEL);
        EXPECT_TRUE(ran);
    }
}

// Each picture is measured twice, first in the stored header and then as a bitmap object, so a
// fault in storing can be told from one in loading.
TEST_F(ModuleResources, PicturesHaveTheirSizes) {
    const struct {
        const char* name;
        int width, height;
    } pictures[] = {{"VU", 18, 18},     {"VD", 18, 18},     {"U8", 26, 26},          {"D8", 26, 26},
                    {"RS_EGA", 24, 18}, {"RS_VGA", 24, 24}, {"RS_SUPERVGA", 40, 40}, {"RS_ARROW", 13, 9}};
    for (const auto& p : pictures) {
        SCOPED_TRACE(p.name);
        const HRSRC r = FindResource(lib_, p.name, MAKEINTRESOURCE(RT_BITMAP));
        ASSERT_NE(r, 0);
        const HGLOBAL g = LoadResource(lib_, r);
        const auto* header = static_cast<const std::uint8_t*>(LockResource(g));
        ASSERT_NE(header, nullptr);
        // Joins two bytes, low byte first: 28 00 in hexadecimal is 40. Width and height are 32-bit
        // fields, but these sizes fit in their low halves.
        auto word = [&](int at) { return header[at] | header[at + 1] << 8; };
        EXPECT_EQ(word(4), p.width);
        EXPECT_EQ(word(8), p.height);
        EXPECT_EQ(word(14), 4);  // bits per pixel
        // Only after the last use of header, which points into the locked resource.
        FreeResource(g);
        const HBITMAP b = LoadBitmap(lib_, p.name);
        ASSERT_NE(b, 0);
        BITMAP info{};
        GetObject(b, sizeof info, &info);
        EXPECT_EQ(info.bmWidth, p.width);
        EXPECT_EQ(info.bmHeight, p.height);
        // The bitmap from LoadBitmap belongs to the caller, so each round deletes its own.
        DeleteObject(b);
    }
}

TEST_F(ModuleResources, PositionTexts) {
    const char* texts[] = {"Floating", "Left", "Top", "Right", "Bottom"};
    // The ids run without a gap, and id - 11 is the index: 11 is "Floating" and 15 is "Bottom".
    for (unsigned id = 11; id <= 15; ++id) {
        char buffer[32];
        // LoadString answers the number of characters without the terminating null, so "Left"
        // gives 4.
        EXPECT_EQ(LoadString(lib_, id, buffer, sizeof buffer), static_cast<int>(std::strlen(texts[id - 11])));
        EXPECT_STREQ(buffer, texts[id - 11]);
    }
}

}  // namespace
