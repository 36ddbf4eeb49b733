// Icon libraries built from tiny resource scripts (tests/iconbar/fixtures): a table's end at the
// all-zero entry or at the resource's end, ids listed twice, a spacer, a missing bitmap, a
// missing second table, and a switch to a library of the same layout that lacks an id.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gdi/testapi.h"
#include "tests/iconbar/module/catalogue_fixture.h"

using namespace mrvicn;

namespace {

// The catalogue the tests use comes from the base fixture. A test that loads icon bitmaps has to
// call releaseAllBitmaps before it ends, because TearDown counts the bitmaps still alive.
class TinyLibrary : public test::WithCatalogue {
protected:
    void TearDown() override {
        WithCatalogue::TearDown();
        // Counted after the base's TearDown, so a bitmap that outlives the catalogue's own
        // clean-up fails the test that left it.
        EXPECT_EQ(plat::test::gdiCounts().bitmaps, 0u);
    }
    // id:offered:width x height:description for every resource icon, in list order.
    std::vector<std::string> icons() {
        std::vector<std::string> out;
        // Null asks for the first icon and each icon then leads to the next, until null ends the
        // walk; with no icons the result is an empty vector.
        for (ResourceIcon* i = catalogue->nextResourceIcon(nullptr); i; i = catalogue->nextResourceIcon(i))
            out.push_back(std::to_string(i->iconId) + ((i->attributes & kAttrNotOffered) ? ":-:" : ":o:") +
                          std::to_string(i->width()) + "x" + std::to_string(i->height()) + ":" + i->description);
        return out;
    }
};

TEST_F(TinyLibrary, TablesEndAtTheZeroEntryOrTheResourceAndKeepDuplicatesAndSpacers) {
    ASSERT_EQ(catalogue->readIconLibrary("ICONSA.DLL", 1), 1);
    const std::vector<std::string> expected = {"10:o:24x24:Open", "0:o:24x24:Open", "10:o:24x24:Open again",
                                               "12:o:0x0:Hidden", "20:-:24x24:Hidden"};
    EXPECT_EQ(icons(), expected);
    // The inner call gives the first icon and the outer one its successor, the entry with id 0 in
    // the expected list.
    ResourceIcon* spacer = catalogue->nextResourceIcon(catalogue->nextResourceIcon(nullptr));
    EXPECT_TRUE(spacer->isSpacer());
    EXPECT_EQ(catalogue->findResourceIcon(0, 10), catalogue->nextResourceIcon(nullptr)) << "the first of two";
    EXPECT_EQ(catalogue->findResourceIcon(0, 21), nullptr) << "past the all-zero entry";
    catalogue->releaseAllBitmaps();
}

TEST_F(TinyLibrary, AMissingSecondTableFailsTheLoad) {
    // A load needs the table of the given number and the one after it: 5 needs 6, 2 needs 3. A
    // failed load leaves no module behind.
    EXPECT_EQ(catalogue->readIconLibrary("iconsa", 5), 0) << "table 6 is missing";
    EXPECT_EQ(catalogue->library->module, 0);
    EXPECT_EQ(catalogue->readIconLibrary("iconsa", 2), 0) << "table 3 is missing";
    EXPECT_EQ(catalogue->readIconLibrary("iconsc", 1), 0) << "no such library";
}

TEST_F(TinyLibrary, ASwitchRebindsTheIconsAndDestroysAnIdTheNewLibraryLacks) {
    ASSERT_EQ(catalogue->readIconLibrary("iconsa", 1), 1);
    ResourceIcon* first = catalogue->findResourceIcon(0, 10);
    ResourceIcon* hidden = catalogue->findResourceIcon(0, 12);
    ASSERT_NE(hidden, nullptr);
    IconBar bar;
    auto* kept = moduleNew<BarEntry>();
    auto* lost = moduleNew<BarEntry>();
    // Linked by hand as bar, kept, lost, so that the loss of the second entry shows later as a
    // null kept->next.
    kept->bar = lost->bar = &bar;
    bar.firstEntry = kept;
    kept->next = lost;
    addEntryToIcon(kept, first);
    addEntryToIcon(lost, hidden);
    // The bitmap must be loaded before the switch, or the zero handle checked afterwards would
    // prove nothing.
    ASSERT_NE(first->load(), 0);

    ASSERT_EQ(catalogue->readIconLibrary("iconsb", 1), 1);
    // The pointer taken before the switch is still good for id 10. The pointers hidden and lost
    // are not used from here on, as their objects went with id 12.
    EXPECT_EQ(catalogue->findResourceIcon(0, 10), first) << "the same icon object";
    EXPECT_EQ(first->bitmap.handle, 0) << "its bitmap reloads from the new library";
    EXPECT_EQ(bar.firstEntry, kept) << "the entry of the lacking id went with its icon";
    EXPECT_EQ(kept->next, nullptr);
    const std::vector<std::string> expected = {"10:o:40x40:Open large", "0:o:40x40:Open large",
                                               "10:o:40x40:Open again large", "20:-:40x40:Hidden large"};
    EXPECT_EQ(icons(), expected);
    // Detached from its icon before it is deleted, so the icon keeps no pointer to freed memory.
    removeEntryFromIcon(kept, first);
    moduleDelete(kept);
    catalogue->releaseAllBitmaps();
}

}  // namespace
