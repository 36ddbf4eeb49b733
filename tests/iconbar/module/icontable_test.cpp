// Icon tables read from small in-memory resource libraries: the end of a table, descriptions,
// duplicated ids, spacers and re-binding to another library.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "iconbar/catalogue.h"
#include "iconbar/memory.h"
#include "platform/resources/resources.h"
#include "tests/platform/resources/resimage.h"

using namespace mrvicn;
using restest::Bytes;

namespace {

// One table entry: three 16-bit words, in the order table() writes them.
struct Entry {
    std::uint16_t id, text, bitmap;
};

// Packs entries at 6 bytes each and adds no terminator; a test that wants one passes {0, 0, 0}.
// One entry with 4 extra bytes makes 10, a full entry and a partial one. The filler is non-zero,
// so it cannot pass for the start of a terminator.
Bytes table(const std::vector<Entry>& entries, std::size_t extraBytes = 0) {
    Bytes b;
    for (const auto& e : entries) {
        restest::put16(b, e.id);
        restest::put16(b, e.text);
        restest::put16(b, e.bitmap);
    }
    b.resize(b.size() + extraBytes, 0xAB);
    return b;
}

// Builds a module with the given RCDATA tables and strings 1 and 2 only, so an entry naming any
// other string finds none. The caller must unregister the handle; make() records it for that.
plat::HINSTANCE library(const std::vector<std::pair<std::uint16_t, Bytes>>& tables, const std::u16string& text1) {
    Bytes image = restest::emptyImage();
    for (const auto& [id, data] : tables)
        restest::addEntry(image, restest::Id{plat::RT_RCDATA, ""}, restest::Id{id, ""}, data);
    // Strings 1 and 2 (block 1).
    restest::addEntry(image, restest::Id{plat::RT_STRING, ""}, restest::Id{1, ""},
                      restest::stringBlock({{1, text1}, {2, u"Second"}}));
    return plat::test::registerResourceModule(image);
}

class IconTable : public ::testing::Test {
protected:
    void SetUp() override {
        catalogue = moduleNew<IconCatalogue>(&manager);
        ASSERT_TRUE(catalogue && catalogue->ok());
    }
    // Icons keep the handle of the module they came from, so the catalogue is destroyed while
    // those modules are still registered.
    void TearDown() override {
        moduleDelete(catalogue);
        for (plat::HINSTANCE m : modules) plat::test::unregisterResourceModule(m);
    }
    plat::HINSTANCE make(const std::vector<std::pair<std::uint16_t, Bytes>>& tables, const std::u16string& text1 = u"First") {
        const plat::HINSTANCE m = library(tables, text1);
        modules.push_back(m);
        return m;
    }
    // Passing null starts the walk. The ids come out in catalogue order with duplicates and
    // spacers kept, so tests can check order as well as content.
    std::vector<std::uint16_t> ids() const {
        std::vector<std::uint16_t> out;
        for (ResourceIcon* i = catalogue->nextResourceIcon(nullptr); i; i = catalogue->nextResourceIcon(i)) out.push_back(i->iconId);
        return out;
    }
    IconManagerBase manager;
    IconCatalogue* catalogue = nullptr;
    std::vector<plat::HINSTANCE> modules;
};

// Only an entry with all three words zero ends a table: {0, 1, 1} is a spacer and reading goes on
// to the entry after it, while {12, 1, 7} behind a terminator is never seen.
TEST_F(IconTable, EndsAtTheZeroEntryOrTheEndOfTheResource) {
    struct Case {
        const char* what;
        Bytes data;
        std::vector<std::uint16_t> want;
    } cases[] = {
        {"terminated", table({{10, 1, 5}, {11, 2, 6}, {0, 0, 0}, {12, 1, 7}}), {10, 11}},
        {"no terminator", table({{10, 1, 5}, {11, 2, 6}}), {10, 11}},
        {"a partial entry at the end", table({{10, 1, 5}}, 4), {10}},
        {"spacer and duplicate", table({{10, 1, 5}, {0, 1, 1}, {10, 2, 6}}), {10, 0, 10}},
        {"empty", Bytes{}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Loading adds to what the catalogue already holds, so the previous case's icons would
        // otherwise appear in ids().
        catalogue->destroyAllIcons();
        const plat::HINSTANCE lib = make({{1, c.data}});
        // Even an empty table counts as loaded. The 0 expected after the loop is for a table id
        // the library lacks.
        EXPECT_EQ(catalogue->loadIconTable(1, true, 0, lib), 1);
        EXPECT_EQ(ids(), c.want);
    }
    EXPECT_EQ(catalogue->loadIconTable(2, true, 0, make({{1, table({})}})), 0);  // no such table
}

// The second argument of loadIconTable decides the bit: icons loaded with false carry
// kAttrNotOffered. Id 10 is in both tables and gives two icons, of which findResourceIcon returns
// the earlier.
TEST_F(IconTable, DescriptionsKeep120CharactersAndTheRolesSetTheOfferedBit) {
    const std::u16string longText(200, u'x');
    const plat::HINSTANCE lib = make({{1, table({{10, 1, 5}})}, {2, table({{10, 2, 5}, {20, 9, 5}})}}, longText);
    ASSERT_EQ(catalogue->loadIconTable(1, true, 0, lib), 1);
    ASSERT_EQ(catalogue->loadIconTable(2, false, 0, lib), 1);
    ResourceIcon* first = catalogue->findResourceIcon(lib, 10);
    ASSERT_NE(first, nullptr);
    // The 200-character string must be cut and still end in a terminator, or this comparison would
    // read on past the text.
    EXPECT_EQ(std::string(first->description), std::string(120, 'x'));
    EXPECT_EQ(first->attributes & kAttrNotOffered, 0);
    ResourceIcon* second = catalogue->nextResourceIcon(first);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->iconId, 10);
    EXPECT_STREQ(second->description, "Second");
    EXPECT_NE(second->attributes & kAttrNotOffered, 0);
    EXPECT_STREQ(catalogue->findResourceIcon(lib, 20)->description, "");  // a missing string: empty
    // Both icons after the first came from the table loaded with false, so the search skips them
    // and runs out.
    EXPECT_EQ(catalogue->nextOfferedIcon(first), nullptr);
}

// Each new entry takes the first icon with its id that is still unbound: the first 10 re-binds a
// with bitmap 8, the second re-binds b with bitmap 9. An entry without such an icon, here 40,
// becomes a new icon at the end.
TEST_F(IconTable, APreviousLibraryReBindsUnboundIconsInOrder) {
    const plat::HINSTANCE old = make({{1, table({{10, 1, 5}, {10, 1, 6}, {30, 1, 7}})}});
    ASSERT_EQ(catalogue->loadIconTable(1, true, 0, old), 1);
    ResourceIcon* a = catalogue->findResourceIcon(old, 10);
    ResourceIcon* b = catalogue->nextResourceIcon(a);
    ResourceIcon* c = catalogue->nextResourceIcon(b);
    // A zero module marks an icon as unbound, which makes it open to re-binding by the next load.
    for (ResourceIcon* i : {a, b, c}) i->module = 0;
    const plat::HINSTANCE next = make({{1, table({{10, 2, 8}, {10, 2, 9}, {40, 1, 1}})}});
    ASSERT_EQ(catalogue->loadIconTable(1, true, old, next), 1);
    EXPECT_EQ(a->module, next);
    EXPECT_EQ(a->bitmapId, 8);
    EXPECT_EQ(b->module, next);
    EXPECT_EQ(b->bitmapId, 9);
    EXPECT_STREQ(b->description, "Second");
    EXPECT_EQ(c->module, 0);  // 30 is not in the new table
    // Icon 30 keeps its place although nothing re-bound it, and the re-bound icons are not added a
    // second time.
    EXPECT_EQ(ids(), (std::vector<std::uint16_t>{10, 10, 30, 40}));
}

}  // namespace
