// Icon libraries read into the catalogue, on the OMBRICNV library: its two tables, re-reading the
// library held, switching to the library by another name, and failures.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "iconbar/catalogue.h"
#include "iconbar/memory.h"
#include "platform/kernel/memory.h"
#include "platform/kernel/module.h"
#include "platform/user/testapi.h"
#include "tests/iconbar/module/catalogue_fixture.h"
#include "tests/support/process.h"

using namespace mrvicn;

namespace {

// Loads OMBRICNV through the catalogue's readIconLibrary and walks the resulting icon list to see
// what was added, kept or destroyed. The expected totals, 55 offered and 54 not offered, 109
// together, recur across the tests as the sign of one complete load. Some tests link a bar entry
// to an icon by hand, so that destroying the icon shows up as the bar losing its entry. The ids in
// this set are offered icons that must measure 0 by 0 instead of 24 by 24.
const std::set<unsigned> kNoBitmap = {107, 108, 214, 216, 217, 270, 271};

class IconLibrary : public test::WithCatalogue {
protected:

    // Walks the resource icons from nullptr to the end and counts those whose kAttrNotOffered bit
    // is clear when offered is true, or set when it is false. The two counts therefore add up to
    // the whole list.
    int count(bool offered) const {
        int n = 0;
        for (ResourceIcon* i = catalogue->nextResourceIcon(nullptr); i; i = catalogue->nextResourceIcon(i))
            if (((i->attributes & kAttrNotOffered) == 0) == offered) ++n;
        return n;
    }
};

TEST_F(IconLibrary, TablesOneAndTwoOfOmbricnv) {
    ASSERT_EQ(catalogue->readIconLibrary("OMBRICNV", 1), 1);
    EXPECT_EQ(count(true), 55);
    EXPECT_EQ(count(false), 54);
    ASSERT_NE(catalogue->library->module, 0);
    EXPECT_EQ(catalogue->library->owned, 1);
    int offered = 0, measuredZero = 0;
    for (QuickglyphIcon* i = catalogue->nextOfferedIcon(nullptr); i; i = catalogue->nextOfferedIcon(i)) {
        // The cast is unchecked. It holds because this catalogue has only had a library read into
        // it, so no file icon can turn up in the walk.
        auto* r = static_cast<ResourceIcon*>(i);
        ++offered;
        // A spacer counts towards the 55 offered icons but is left out of the size checks.
        if (r->isSpacer()) continue;
        if (kNoBitmap.count(r->iconId)) {
            EXPECT_EQ(r->width(), 0) << r->iconId;
            EXPECT_EQ(r->height(), 0) << r->iconId;
            ++measuredZero;
        } else {
            EXPECT_EQ(r->width(), 24) << r->iconId;
            EXPECT_EQ(r->height(), 24) << r->iconId;
        }
    }
    EXPECT_EQ(offered, 55);
    // Equals the size of kNoBitmap, so each of those ids must turn up among the offered icons;
    // fewer would mean an icon was lost.
    EXPECT_EQ(measuredZero, 7);
    // The spacer is offered like any other icon; the first of a duplicated id is found.
    ResourceIcon* spacer = catalogue->findResourceIcon(0, 0);
    ASSERT_NE(spacer, nullptr);
    EXPECT_TRUE(spacer->isSpacer());
    EXPECT_EQ(spacer->attributes & kAttrNotOffered, 0);
    ResourceIcon* first = catalogue->findResourceIcon(0, 100);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->attributes & kAttrNotOffered, 0);
    int hundreds = 0;
    for (ResourceIcon* i = catalogue->nextResourceIcon(nullptr); i; i = catalogue->nextResourceIcon(i)) hundreds += i->iconId == 100;
    EXPECT_EQ(hundreds, 4);  // twice in each table
    EXPECT_GT(std::string(first->description).size(), 0u);
    EXPECT_LE(std::string(first->description).size(), kDescriptionMax);
}

TEST_F(IconLibrary, AMissingSecondTableOrLibraryFails) {
    // Reading from table n needs table n + 1 as well: 1 takes tables 1 and 2, while 2 fails for
    // want of table 3. The failed read must leave no module held, as the next line checks.
    EXPECT_EQ(catalogue->readIconLibrary("OMBRICNV", 2), 0);  // table 3 is missing
    EXPECT_EQ(catalogue->library->module, 0);
    EXPECT_EQ(catalogue->readIconLibrary("NOSUCHLIB.DLL", 1), 0);
    EXPECT_EQ(catalogue->readIconLibrary("OMBRICNV", 7), 0);
}

TEST_F(IconLibrary, TheHeldLibraryByItsFullPathEmptiesTheCatalogue) {
    testsupport::TempDir dir;
    ASSERT_TRUE(testsupport::writeFile(dir.file("a.bmp"), "BM"));
    ASSERT_EQ(catalogue->readIconLibrary("OMBRICNV", 1), 1);
    ASSERT_NE(catalogue->addFileIcon(dir.file("a.bmp").c_str(), "", "a"), nullptr);
    ResourceIcon* before = catalogue->findResourceIcon(0, 100);
    // A bar entry on an icon goes with the icon.
    IconBar bar;
    auto* entry = moduleNew<BarEntry>();
    entry->bar = &bar;
    bar.firstEntry = entry;
    addEntryToIcon(entry, before);
    manager.firstBar = &bar;

    char path[260];
    // Asks the held module for its own path, which gives a second spelling of the same library.
    // The load below must recognise it by module and not by the text of the name.
    ASSERT_GT(plat::GetModuleFileName(catalogue->library->module, path, sizeof path), 0);
    const plat::HINSTANCE held = catalogue->library->module;
    ASSERT_EQ(catalogue->readIconLibrary(path, 1), 1);
    // The bar is a local of this test, so the manager must let go of it before it goes out of
    // scope.
    manager.firstBar = nullptr;
    EXPECT_EQ(catalogue->library->module, held);
    EXPECT_EQ(catalogue->nextFileIcon(nullptr), nullptr);
    EXPECT_EQ(bar.firstEntry, nullptr);
    // 109 and not 218: the icons were read afresh into an emptied list, not added to the old ones.
    EXPECT_EQ(count(true) + count(false), 109);
}

TEST_F(IconLibrary, AnotherNameSwitchesAndKeepsTheIcons) {
    ASSERT_EQ(catalogue->readIconLibrary("OMBRICNV", 1), 1);
    ResourceIcon* first = catalogue->findResourceIcon(0, 100);
    // An icon whose id the new library lacks is destroyed, with its entries.
    auto* stray = moduleNew<ResourceIcon>(catalogue);
    stray->iconId = 9999;
    // The stray is given the held module, like the icons that were read from the library, so only
    // its id 9999 sets it apart when the new library is matched.
    stray->module = catalogue->library->module;
    catalogue->insertResourceIcon(stray);
    IconBar bar;
    auto* entry = moduleNew<BarEntry>();
    entry->bar = &bar;
    bar.firstEntry = entry;
    addEntryToIcon(entry, stray);

    ASSERT_EQ(catalogue->readIconLibrary("c:\\ombrel\\ombricnv.dll", 1), 1);
    // The same pointer comes back: the icon object is kept and only its module is changed, so
    // whatever points at the icon stays valid across the switch.
    EXPECT_EQ(catalogue->findResourceIcon(0, 100), first);
    EXPECT_EQ(first->module, catalogue->library->module);
    EXPECT_EQ(catalogue->findResourceIcon(0, 9999), nullptr);
    EXPECT_EQ(bar.firstEntry, nullptr);
    EXPECT_EQ(count(true), 55);
    EXPECT_EQ(count(false), 54);
}

TEST_F(IconLibrary, OutOfMemoryEndsTheTableButTheLoadStands) {
    plat::failAllocation(20, true);
    const int result = catalogue->readIconLibrary("OMBRICNV", 1);
    // Ends the forced failures before anything is checked, which is why the result is kept in a
    // variable first.
    plat::failAllocation(0);
    EXPECT_EQ(result, 1);
    EXPECT_LT(count(true) + count(false), 109);
}

}  // namespace
