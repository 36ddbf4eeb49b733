// OMBRICNV as the toolbar-icon module reads it: its two icon tables, tooltips and bitmaps, found
// through the resource functions after loading the library by name.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/kernel/module.h"
#include "platform/resources/dib.h"
#include "platform/resources/resources.h"
#include "tests/resources/rcreadback.h"
#include "tests/support/process.h"

namespace {

using plat::MAKEINTRESOURCE;

// Table 1 in order: command id and tooltip.
const std::vector<std::pair<unsigned, const char*>> kTable = {
    {98, "Save changes to image document"},
    {100, "Open and display an image document"},
    {95, "Create a new image document"},
    {108, "Save a copy in PCX, TIFF, BMP or other format image files"},
    {107, "Bring in PCX, TIFF, BMP or other format image files"},
    {214, "Cut selected data to the Clipboard"},
    {216, "Paste from the Clipboard"},
    {217, "Remove the selected data"},
    {252, "Make changes to an image document"},
    {261, "Set up the scanner"},
    {264, "Scan a new image page"},
    {265, "Scan multiple image pages"},
    {266, "Rescan a previously scanned page"},
    {270, "Open a new annotation window"},
    {271, "Delete a selected annotation"},
    {100, "Open and display an image document"},
    {101, "Close the image document"},
    {103, "Print the image document"},
    {104, "Select and set up the printer"},
    {106, "Send an image document as a fax"},
    {109, "Convert image data to text"},
    {212, "Quit Ombrel Professional"},
    {213, "Undo the last edit function performed"},
    {215, "Copy selected data to the Clipboard"},
    {219, "Select all image pages in window"},
    {220, "Deselect all image pages in window"},
    {222, "Select a region of an image page"},
    {230, "Display one image page"},
    {231, "Display two image pages"},
    {232, "Display four image pages"},
    {233, "Display next image page"},
    {234, "Display previous image page"},
    {235, "Go to a specified image page"},
    {236, "Return to original size"},
    {237, "Size the image page diagonally"},
    {238, "Size the image page horizontally"},
    {239, "Size the image page vertically"},
    {241, "Improve the display quality of image"},
    {242, "Reverse blacks and whites in image"},
    {244, "Enlarge the image display"},
    {245, "Return to original display size"},
    {246, "Reduce the image display"},
    {248, "Rotate image page 90 degrees right"},
    {249, "Rotate image page 90 degrees left"},
    {251, "Display or hide annotations"},
    {273, "Find the first annotation"},
    {274, "Find the next annotation"},
    {275, "Find the previous annotation"},
    {280, "Change position/contents of palette"},
    {281, "Set defaults for image documents"},
    {290, "Arrange to see all windows"},
    {291, "Overlap all windows"},
    {293, "Arrange icons at bottom of window"},
    {300, "Display help information"},
};
// Commands in the tables that have a tooltip but no bitmap. The bitmap test expects loading to
// fail for exactly these.
const std::set<unsigned> kNoBitmap = {107, 108, 214, 216, 217, 270, 271};
// Commands whose bitmap has 8 bits per pixel; the other bitmaps tested have 4. No id may stand in
// both this set and kNoBitmap.
const std::set<unsigned> kEightBit = {222, 233, 234, 235, 252, 264, 265, 266};

class Ombricnv : public ::testing::Test {
protected:
    void SetUp() override {
        // The library is named by its full DOS path, so the lookup by path is exercised along with
        // the resources.
        lib = plat::LoadLibrary("C:\\OMBREL\\OMBRICNV.DLL");
        // As in 16-bit Windows, a result below 32 is an error code and not a handle.
        ASSERT_GE(lib, 32);
    }
    void TearDown() override { plat::FreeLibrary(lib); }

    // Reads an RCDATA resource as little-endian 16-bit words, so the bytes 62 00 (hex) become 98.
    // A resource that is not found gives an empty vector. The words are copied out before the
    // resource is unlocked and freed, so the result does not depend on its memory.
    std::vector<std::uint16_t> table(unsigned id) {
        plat::HRSRC r = plat::FindResource(lib, MAKEINTRESOURCE(static_cast<std::uint16_t>(id)), MAKEINTRESOURCE(plat::RT_RCDATA));
        if (!r) return {};
        plat::HGLOBAL g = plat::LoadResource(lib, r);
        const auto* p = static_cast<const std::uint8_t*>(plat::LockResource(g));
        std::vector<std::uint16_t> words;
        // Stops before an odd last byte, which cannot form a word, and reads nothing when the lock
        // gave null.
        for (std::uint32_t i = 0; p && i + 1 < plat::SizeofResource(lib, r); i += 2)
            words.push_back(static_cast<std::uint16_t>(p[i] | p[i + 1] << 8));
        plat::UnlockResource(g);
        plat::FreeResource(g);
        return words;
    }

    plat::HINSTANCE lib = 0;
};

TEST_F(Ombricnv, IconTablesHoldTheirEntriesInOrderAndThereIsNoThirdTable) {
    std::vector<std::uint16_t> expected;
    // Each table entry is three words, and here all three equal the command id.
    for (const auto& [id, text] : kTable) expected.insert(expected.end(), {static_cast<std::uint16_t>(id), static_cast<std::uint16_t>(id), static_cast<std::uint16_t>(id)});
    // Copied before the spacer is appended, because the second table has the same entries and only
    // the terminator after them.
    std::vector<std::uint16_t> second = expected;
    second.insert(second.end(), {0, 0, 0});
    expected.insert(expected.end(), {0, 1, 1, 0, 0, 0});  // the spacer, the terminator
    EXPECT_EQ(table(1), expected);
    // 54 entries, the spacer and the terminator make 56 rows of three words, 168 in all.
    EXPECT_EQ(table(1).size(), 56u * 3);
    EXPECT_EQ(table(2), second);
    // table() answers with an empty vector when there is no such resource.
    EXPECT_TRUE(table(3).empty());
}

TEST_F(Ombricnv, TooltipsAreTheStringsOfTheCommandIds) {
    char buf[128];
    for (const auto& [id, text] : kTable) {
        // LoadString returns the length without the terminating zero, so it equals strlen when
        // nothing was cut.
        EXPECT_EQ(plat::LoadString(lib, id, buf, 128), static_cast<int>(std::strlen(text))) << id;
        EXPECT_STREQ(buf, text);
    }
    // 263 has a string although no table row names it, so the loop above does not cover it.
    EXPECT_GT(plat::LoadString(lib, 263, buf, 128), 0);
    EXPECT_STREQ(buf, "Scan a new image document");
    EXPECT_EQ(plat::LoadString(lib, 1, buf, 128), 0);  // the spacer's description names no string
    EXPECT_STREQ(buf, "");
    int strings = 0;
    // Each id that yields text adds one, so a string outside the expected ids changes the total.
    for (unsigned id = 0; id < 1000; ++id) strings += plat::LoadString(lib, id, buf, 128) > 0;
    // The 54 rows name 53 different ids, since 100 appears twice; 263 brings the count to 54.
    EXPECT_EQ(strings, 54);
}

TEST_F(Ombricnv, BitmapsAre24By24AtTheirDepthAndSomeCommandsHaveNone) {
    // Bitmaps 1 and 3 exist without a command in kTable, so they are added by hand. The set also
    // folds the repeated 100 into one.
    std::set<unsigned> ids = {1, 3};
    for (const auto& [id, text] : kTable) ids.insert(id);
    int found = 0;
    for (unsigned id : ids) {
        SCOPED_TRACE(id);
        auto dib = plat::res::loadBitmap(lib, MAKEINTRESOURCE(static_cast<std::uint16_t>(id)));
        if (kNoBitmap.count(id)) {
            EXPECT_FALSE(dib);
            continue;
        }
        // Fatal, because the lines below dereference the bitmap.
        ASSERT_TRUE(dib);
        ++found;
        EXPECT_EQ(dib->width, 24);
        EXPECT_EQ(dib->height, 24);
        EXPECT_EQ(dib->bitsPerPixel, kEightBit.count(id) ? 8 : 4);
    }
    // 53 command ids plus 1 and 3 make 55, and the 7 without a bitmap leave 48.
    EXPECT_EQ(found, 48);
    int listed = 0;
    // Type "2" is the bitmap type. The index holding 48 as well shows there is no bitmap beyond
    // those probed by id.
    for (const auto& r : plat::test::listResources(lib)) listed += r.type == "2";
    EXPECT_EQ(listed, 48);
}

TEST_F(Ombricnv, WepAnswersItsArgument) {
    // GetProcAddress returns a generic pointer, which must be cast to the function's real
    // signature before it is called.
    auto wep = reinterpret_cast<std::int16_t (*)(std::int16_t)>(plat::GetProcAddress(lib, "WEP"));
    ASSERT_NE(wep, nullptr);
    EXPECT_EQ(wep(0), 0);
    EXPECT_EQ(wep(1), 1);
    // The same function has to be reachable by ordinal 1 as well as by name.
    EXPECT_EQ(plat::GetProcAddressByOrdinal(lib, 1), reinterpret_cast<plat::FARPROC>(wep));
}

TEST_F(Ombricnv, WindresReadsTheImageBackAsOurIndexHoldsIt) {
    REQUIRE_WINDRES();
    // 54 is the number of strings windres must list, the same total the tooltip test finds by
    // scanning.
    rctest::expectReadBackMatches(lib, OMBREL_RES_FILE, 54);
}

TEST_F(Ombricnv, TheDrawnBitmapsAre24By24ForImageMagick) {
    REQUIRE_TOOL("identify-im6.q16");
    // One file of a 4-bit command, one of an 8-bit command and bitmap 1, which belongs to no
    // command.
    for (const char* file : {"bmp095.bmp", "bmp222.bmp", "bmp001.bmp"}) {
        auto r = testsupport::run({"identify-im6.q16", "-format", "%w %h %r", std::string(OMBREL_RES_FILES_DIR) + "/" + file});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        // Finding the text at position 0 means the output starts with it. PseudoClass is
        // ImageMagick's word for an image with a palette; whatever follows it is left open.
        EXPECT_EQ(r.out.rfind("24 24 PseudoClass", 0), 0u) << file << ": " << r.out;
    }
}

}  // namespace
