// The icon sheet: every icon of the OMBRICNV library drawn plain and sunken, side by side, into
// <build>/icons.png, which pngfix must accept. Each plain cell is the library's bitmap as loaded;
// each sunken one has its frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "iconbar/catalogue.h"
#include "iconbar/memory.h"
#include "iconbar/surface.h"
#include "platform/gdi/testapi.h"
#include "platform/user/testapi.h"
#include "tests/support/process.h"

using namespace mrvicn;

namespace {

constexpr int kPairs = 10;       // icon pairs in a row
// The sunken icon starts 28 pixels after the plain one, so a plain icon wider than that would be
// partly overdrawn and fail its comparison.
constexpr int kPitchX = 64;      // plain, sunken, a gap
constexpr int kPitchY = 28;

// All icons are drawn first and compared afterwards against one snapshot, so an icon that spills
// into a neighbour's cell is caught too.
TEST(IconSheet, EveryOmbricnvIconPlainAndSunken) {
    REQUIRE_TOOL("pngfix");
    plat::test::resetUser();
    plat::test::resetGdi();
    IconManagerBase manager;
    auto* catalogue = moduleNew<IconCatalogue>(&manager);
    ASSERT_TRUE(catalogue && catalogue->ok());
    manager.catalogue = catalogue;
    ASSERT_EQ(catalogue->readIconLibrary("OMBRICNV", 1), 1);
    std::vector<ResourceIcon*> icons;
    // Spacers and icons without a bitmap stay off the sheet but are still counted, so the total of
    // 109 below notices any entry lost while loading.
    std::size_t spacers = 0, without = 0;
    for (ResourceIcon* i = catalogue->nextResourceIcon(nullptr); i; i = catalogue->nextResourceIcon(i)) {
        if (i->isSpacer()) ++spacers;
        else if (i->width() == 0) ++without;
        else icons.push_back(i);
    }
    ASSERT_EQ(icons.size() + spacers + without, 55u + 54u);

    plat::WNDCLASS wc;
    wc.style = plat::CS_OWNDC;
    wc.lpfnWndProc = plat::DefWindowProc;
    wc.hbrBackground = static_cast<plat::HBRUSH>(plat::GetStockObject(plat::WHITE_BRUSH));
    wc.lpszClassName = "IconSheet";
    ASSERT_NE(plat::RegisterClass(&wc), 0);
    // Rounds up so that a part-filled row gets its space: 23 icons give (23 + 9) / 10 = 3 rows.
    const int rows = static_cast<int>((icons.size() + kPairs - 1) / kPairs);
    const plat::HWND window = plat::CreateWindow("IconSheet", "", plat::WS_POPUP | plat::WS_VISIBLE, 0, 0,
                                                 kPairs * kPitchX, rows * kPitchY + 4, 0, 0, 0, nullptr);
    ASSERT_NE(window, 0);
    // Paints the white background now. Left pending, it could be erased over icons already drawn.
    plat::UpdateWindow(window);
    DrawingSurface* s = createSurface(window);
    ASSERT_NE(s, nullptr);
    for (std::size_t n = 0; n < icons.size(); ++n) {
        // Icon 13 is in column 3 of row 1, so x = 3 * 64 + 4 = 196 and y = 28 + 4 = 32. The
        // checking loop must use the same formula.
        const int x = static_cast<int>(n % kPairs) * kPitchX + 4, y = static_cast<int>(n / kPairs) * kPitchY + 4;
        ResourceIcon* icon = icons[n];
        moveOrigin(s, x, y);
        icon->attributes = 0;
        icon->draw(s, nullptr, 0);
        // This adds to the origin already set, giving (x + 28, y); clearOrigin at the end of the
        // pass stops the offsets piling up.
        moveOrigin(s, 28, 0);
        icon->attributes = kAttrDrawnPressed;
        icon->draw(s, nullptr, 0);
        icon->attributes = 0;
        clearOrigin(s);
    }
    const plat::test::Image sheet = plat::test::clientImage(window);
    for (std::size_t n = 0; n < icons.size(); ++n) {
        const int x = static_cast<int>(n % kPairs) * kPitchX + 4, y = static_cast<int>(n / kPairs) * kPitchY + 4;
        const IconBitmap& b = icons[n]->bitmap;
        const plat::test::Image own = plat::test::bitmapImage(b.handle);
        EXPECT_TRUE(plat::test::sameImage(plat::test::crop(sheet, x, y, b.width, b.height), own,
                                          "iconsheet-" + std::to_string(icons[n]->iconId)))
            << icons[n]->iconId;
        // Three samples stand for the whole frame: gray at the top left corner, light gray just
        // inside the left edge on the bottom row, and the shifted picture.
        EXPECT_EQ(sheet.at(x + 28, y), kGray) << icons[n]->iconId;
        EXPECT_EQ(sheet.at(x + 28 + 1, y + b.height - 1), kLightGray) << icons[n]->iconId;
        EXPECT_EQ(sheet.at(x + 28 + 2, y + 2), own.at(1, 1)) << "moved one pixel right and down";
    }
    const std::string path = std::string(OMBREL_BINARY_DIR) + "/icons.png";
    ASSERT_TRUE(plat::test::save(sheet, path));
    const auto fix = testsupport::run({"pngfix", path});
    EXPECT_EQ(fix.exitCode, 0) << fix.out << fix.err;

    releaseSurface(s, kFreeSurface);
    plat::DestroyWindow(window);
    // The catalogue's icons hold the bitmaps loaded for the sheet, so it has to go before leaks
    // are counted.
    moduleDelete(catalogue);
    EXPECT_EQ(plat::test::gdiLeaks(), std::vector<std::string>{});
}

}  // namespace
