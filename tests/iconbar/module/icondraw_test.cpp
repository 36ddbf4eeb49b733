// Icons drawn into their cells on a bar-like window: a bitmap plain and sunken (toggled on or
// drawn pressed), spacer patches across and along docked bars with each edge flag, and icons
// whose bitmap cannot be loaded drawing nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "iconbar/bmpicon.h"
#include "iconbar/memory.h"
#include "iconbar/surface.h"
#include "platform/gdi/testapi.h"
#include "platform/user/testapi.h"
#include "tests/support/process.h"

using namespace mrvicn;

namespace {

// Offsets that are neither zero nor equal on both axes make drawing that ignores the origin, or
// swaps x and y, show up as shifted pixels in what cell() reads.
constexpr int kOx = 10, kOy = 7;  // the cell's origin in the window
constexpr plat::COLORREF kBack = 0x00FFFF;  // the window's background, distinct from every drawn colour

// Each test calls clear(), draws through the surface, and then reads the window's own pixels back
// with cell(). The icons get their catalogue from here, so they must be gone, or have given up
// their bitmaps, before TearDown counts GDI objects.
class IconDrawing : public ::testing::Test {
protected:
    void SetUp() override {
        plat::test::resetUser();
        plat::test::resetGdi();
        plat::WNDCLASS wc;
        // CS_OWNDC gives the window a private device context for its whole life, so its settings
        // persist between uses.
        wc.style = plat::CS_OWNDC;
        wc.lpfnWndProc = plat::DefWindowProc;
        wc.lpszClassName = "DrawBar";
        ASSERT_NE(plat::RegisterClass(&wc), 0);
        // A popup without a border has a client area as large as the window, 60 x 50, which is the
        // size clear() fills.
        window = plat::CreateWindow("DrawBar", "", plat::WS_POPUP | plat::WS_VISIBLE, 0, 0, 60, 50, 0, 0, 0, nullptr);
        ASSERT_NE(window, 0);
        catalogue = moduleNew<IconCatalogue>(&manager);
        ASSERT_TRUE(catalogue && catalogue->ok());
        surface = createSurface(window);
        ASSERT_NE(surface, nullptr);
        held = plat::test::gdiLeaks();
    }
    // The surface goes first, while its window still exists, and the leak check comes last, when
    // nothing should hold a GDI object. Resetting GDI after the check keeps a leak in one test
    // from failing the next.
    void TearDown() override {
        releaseSurface(surface, kFreeSurface);
        moduleDelete(catalogue);
        plat::DestroyWindow(window);
        EXPECT_EQ(plat::test::gdiLeaks(), std::vector<std::string>{});
        plat::test::resetGdi();
    }
    void clear() {
        // Origins add up, so without this a second call would fill from (10, 7) and leave the cell
        // at (20, 14).
        clearOrigin(surface);
        setBrushColour(surface, kBack);
        surfacePatBlt(surface, 0, 0, 60, 50);
        moveOrigin(surface, kOx, kOy);
    }
    // The cell's w x h pixels as letters from the key; '?' for a colour not in it.
    std::vector<std::string> cell(int w, int h, const std::vector<std::pair<char, plat::COLORREF>>& key) {
        // The image is in window coordinates and knows nothing of the surface's origin, hence kOx
        // and kOy added to each pixel read.
        const plat::test::Image img = plat::test::clientImage(window);
        std::vector<std::string> rows;
        for (int y = 0; y < h; ++y) {
            std::string row;
            for (int x = 0; x < w; ++x) {
                char c = '?';
                for (const auto& [k, v] : key)
                    if (img.at(kOx + x, kOy + y) == v) c = k;
                row += c;
            }
            rows.push_back(row);
        }
        return rows;
    }

    plat::HWND window = 0;
    IconManagerBase manager;
    IconCatalogue* catalogue = nullptr;
    DrawingSurface* surface = nullptr;
    std::vector<std::string> held;
};

// A 6 x 6 bitmap whose pixels a-d sit at (1, 1), (2, 1), (1, 2), (2, 2), the rest black.
plat::HBITMAP pattern() {
    std::uint8_t bits[6 * 6 * 3] = {};  // rows of 18 bytes: already 16-bit padded
    // Bytes are stored blue, green, red. For (2, 1) the offset is (1 * 6 + 2) * 3 = 24, so
    // 0x00FF00 puts 255 in byte 25.
    auto set = [&](int x, int y, plat::COLORREF c) {
        bits[(y * 6 + x) * 3] = static_cast<std::uint8_t>(plat::GetBValue(c));
        bits[(y * 6 + x) * 3 + 1] = static_cast<std::uint8_t>(plat::GetGValue(c));
        bits[(y * 6 + x) * 3 + 2] = static_cast<std::uint8_t>(plat::GetRValue(c));
    };
    set(1, 1, 0x0000FF), set(2, 1, 0x00FF00), set(1, 2, 0xFF0000), set(2, 2, 0xFF00FF);
    // CreateBitmap copies the bits, so the local array may go out of scope. The caller has to see
    // that the handle is freed.
    return plat::CreateBitmap(6, 6, 1, 24, bits);
}

const std::vector<std::pair<char, plat::COLORREF>> kKey = {
    {'.', kBack}, {'k', kBlack}, {'G', kGray}, {'L', kLightGray}, {'W', kWhite},
    {'a', 0x0000FF}, {'b', 0x00FF00}, {'c', 0xFF0000}, {'d', 0xFF00FF}};

TEST_F(IconDrawing, BitmapsArePlainOrSunkenByTheirAttributes) {
    BitmapFileIcon icon(catalogue);
    setIconBitmap(icon.bitmap, pattern());
    // Cells are read one pixel larger than the bitmap, so the last row and column prove that
    // nothing is drawn past 6 x 6.
    const std::vector<std::string> plain = {"kkkkkk.", "kabkkk.", "kcdkkk.", "kkkkkk.", "kkkkkk.", "kkkkkk.", "......."};
    // The picture moves one pixel right and down: 'a' goes from (1, 1) to (2, 2). Gray runs along
    // the top and left, and light gray stands where the plain icon shows black.
    const std::vector<std::string> sunken = {"GGGGGG.", "GLLLLL.", "GLabLL.", "GLcdLL.", "GLLLLL.", "GLLLLL.", "......."};
    struct Case {
        std::uint16_t attributes;
        const std::vector<std::string>& expected;
    };
    for (const Case& c : {Case{kAttrBitmapFile, plain}, Case{kAttrBitmapFile | kAttrToggledOn, sunken},
                          Case{kAttrBitmapFile | kAttrDrawnPressed, sunken}}) {
        clear();
        icon.attributes = c.attributes;
        // With no bar and no edge flags, the attributes alone decide the look.
        icon.draw(surface, nullptr, 0);
        EXPECT_EQ(cell(7, 7, kKey), c.expected) << c.attributes;
    }
    // The handle from pattern() must be freed before TearDown expects an empty leak list.
    icon.releaseBitmap();
}

TEST_F(IconDrawing, IconsWhoseBitmapCannotLoadDrawNothing) {
    testsupport::TempDir dir;
    BitmapFileIcon missing(catalogue);
    // setFile must accept a path with no file behind it, so the failure only matters once draw()
    // needs the bitmap.
    ASSERT_TRUE(missing.setFile(dir.file("gone.bmp").c_str()));
    ResourceIcon noModule(catalogue);
    noModule.iconId = 5;
    ResourceIcon spacer(catalogue);
    IconBar showing;
    showing.flags = kBarDocked | kBarTop;
    // Without this flag a docked top bar would give the spacer its grey patch, as the spacer test
    // below expects.
    showing.flags2 = kBar2ShowSpacers;  // a spacer is drawn as its bitmap there
    const std::vector<std::string> untouched(30, std::string(30, '.'));
    // The list type is spelled out because pointers to different icon classes give no common type
    // to deduce.
    for (QuickglyphIcon* icon : std::initializer_list<QuickglyphIcon*>{&missing, &noModule, &spacer}) {
        // Toggled on is tried too: an icon without a bitmap must not leave even a sunken frame.
        for (std::uint16_t attributes : {std::uint16_t{0}, kAttrToggledOn}) {
            clear();
            icon->attributes = attributes;
            icon->draw(surface, &showing, 0);
            EXPECT_EQ(cell(30, 30, kKey), untouched);
        }
    }
}

TEST_F(IconDrawing, DescriptionsDrawIntoVisibleCellsAndSpacersOnlyInBarsShowingThem) {
    ResourceIcon icon(catalogue), spacer(catalogue);
    icon.iconId = 4;
    icon.setDescription("Open");
    spacer.setDescription("Gap");
    IconBar plain, showing;
    showing.flags2 = kBar2ShowSpacers;
    const plat::RECT cell{0, 0, 40, 13};
    // Returns the text logged by this one call. An unchanged log length means nothing was drawn
    // and gives an empty string, so an older entry is never mistaken for a new one.
    auto drawn = [&](QuickglyphIcon& i, const IconBar& bar) {
        const std::size_t before = plat::test::textLog().size();
        drawIconDescription(surface, &bar, &i, cell);
        return plat::test::textLog().size() == before ? std::string() : plat::test::textLog().back().text;
    };
    EXPECT_EQ(drawn(icon, plain), "Open");
    EXPECT_EQ(drawn(spacer, plain), "");
    EXPECT_EQ(drawn(spacer, showing), "Gap");
    // While painting, a cell outside the region to repaint is left alone.
    const plat::RECT part{50, 40, 60, 50};
    // Validating everything first leaves exactly the invalidated part, (50, 40) to (60, 50), to
    // repaint. The description's cell ends at (40, 13), so the two do not meet.
    plat::ValidateRect(window, nullptr);
    plat::InvalidateRect(window, &part, plat::FALSE);
    plat::BeginPaint(window, &surface->paint);
    // BeginPaint was called directly on the surface's paint record, so the flag marking it as
    // painting is set by hand, and cleared again after EndPaint.
    surface->painting = 1;
    EXPECT_EQ(drawn(icon, plain), "");
    plat::EndPaint(window, &surface->paint);
    surface->painting = 0;
}

struct SpacerCase {
    std::uint16_t barFlags;
    int edges;
    std::vector<std::string> expected;
};

// Bars at the left or right get a patch 24 wide and gapY high; bars at the top or bottom get one
// gapX wide and 18 high. The leading line turns grey with kEdgeFirst or kEdgeAfterSpacer, the
// trailing one with kEdgeLast or kEdgeBeforeSpacer.
TEST_F(IconDrawing, SpacersAreGreyPatchesWithLinesWhereNoSpacerOrEndMeetsThem) {
    catalogue->setIconSize(1);  // 24 x 18, gaps 5
    catalogue->gapY = 4;        // the two gaps apart, to tell them from each other
    ResourceIcon spacer(catalogue);
    const std::string k24(24, 'k'), g24(24, 'G'), none(25, '.');
    // A 24 x 4 patch with its lines at top and bottom, plus one column and one row of background.
    auto across = [&](char top, char bottom) {
        return std::vector<std::string>{std::string(24, top) + ".", g24 + ".", g24 + ".", std::string(24, bottom) + ".",
                                        none};
    };
    // A 5 x 18 patch with its lines at left and right, plus the same margin.
    auto along = [&](char left, char right) {
        std::vector<std::string> rows(18, std::string{left} + "GGG" + right + ".");
        rows.push_back("......");
        return rows;
    };
    const SpacerCase cases[] = {
        {kBarDocked | kBarLeft, 0, across('k', 'k')},
        {kBarDocked | kBarRight, kEdgeAfterSpacer, across('G', 'k')},
        {kBarDocked | kBarLeft, kEdgeFirst, across('G', 'k')},
        {kBarDocked | kBarLeft, kEdgeBeforeSpacer, across('k', 'G')},
        {kBarDocked | kBarRight, kEdgeLast, across('k', 'G')},
        {kBarDocked | kBarLeft, kEdgeFirst | kEdgeLast, across('G', 'G')},
        {kBarDocked | kBarTop, 0, along('k', 'k')},
        {kBarDocked | kBarBottom, kEdgeAfterSpacer, along('G', 'k')},
        {kBarDocked | kBarTop, kEdgeFirst, along('G', 'k')},
        {kBarDocked | kBarTop, kEdgeBeforeSpacer, along('k', 'G')},
        {kBarDocked | kBarBottom, kEdgeLast | kEdgeAfterSpacer, along('G', 'G')},
    };
    for (const SpacerCase& c : cases) {
        IconBar bar;
        bar.flags = c.barFlags;
        clear();
        spacer.draw(surface, &bar, c.edges);
        // The expected picture sets the area read: 25 x 5 for across(), 6 x 19 for along().
        const int w = static_cast<int>(c.expected[0].size()), h = static_cast<int>(c.expected.size());
        EXPECT_EQ(cell(w, h, kKey), c.expected) << std::hex << c.barFlags << " edges " << c.edges;
    }
    IconBar floating;
    floating.flags = kBarLeft;  // not docked: nothing
    clear();
    spacer.draw(surface, &floating, 0);
    EXPECT_EQ(cell(26, 20, kKey), std::vector<std::string>(20, std::string(26, '.')));
}

}  // namespace
