// The icon catalogue: list order, size codes, file-name matching, the catalogue file (golden
// bytes, damaged records, safe saves) and the scan of the icon directory.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "iconbar/catalogue.h"
#include "iconbar/memory.h"
#include "platform/gdi/devicecaps.h"
#include "platform/kernel/ansi.h"
#include "platform/kernel/files.h"
#include "platform/user/testapi.h"
#include "tests/iconbar/module/catalogue_fixture.h"
#include "tests/support/process.h"

using namespace mrvicn;
using testsupport::TempDir;
using testsupport::readFile;
using testsupport::field;
using testsupport::writeFile;

namespace {

// A record is three fixed-width fields, 82 + 82 + 121 = 285 bytes. A text shorter than its field
// leaves room for the ending zero; the damaged records in the reading test are put together by
// hand, because there a field has to be full.
std::string record(const std::string& name, const std::string& command, const std::string& description) {
    return field(name, 82) + field(command, 82) + field(description, 121);
}

// The header is the six magic letters and a 16-bit count, low byte first: three records give 03
// 00. The records go in as they are, so a test can pass damaged ones and still have a count that
// matches.
std::string catalogueBytes(const std::vector<std::string>& records) {
    std::string out = "MRVMGR";
    out += static_cast<char>(records.size() & 0xFF);
    out += static_cast<char>(records.size() >> 8);
    for (const auto& r : records) out += r;
    return out;
}

class Catalogue : public test::WithCatalogue {
protected:
    // An ASSERT in the base's SetUp leaves only that function, so the failure has to be asked for
    // here before going on.
    void SetUp() override {
        WithCatalogue::SetUp();
        if (HasFatalFailure()) return;
        // The catalogue keeps file names in lower case, so the expected paths are built from the
        // lowered directory. The files themselves are made under the names as written, "Print.BMP"
        // among them.
        icons = plat::ansiLower(dir.path());
        for (const char* n : {"save.bmp", "open.bmp", "Print.BMP"}) ASSERT_TRUE(writeFile(dir.file(n), "BM"));
        // Only the path is set here; each test that needs the file writes it.
        catalogueFile = dir.file("mrvmgr.dat");
    }
    // Gives one "name|command|description" text per file icon, in list order. The directory is cut
    // off so that expectations don't depend on where the temporary directory lies.
    std::vector<std::string> fileNames() const {
        std::vector<std::string> out;
        for (BitmapFileIcon* i = catalogue->nextFileIcon(nullptr); i; i = catalogue->nextFileIcon(i))
            out.push_back(std::string(afterLastSeparator(i->fileName())) + "|" + i->command + "|" + i->description);
        return out;
    }
    TempDir dir;
    std::string icons, catalogueFile;
};

TEST_F(Catalogue, SizeCodes) {
    // Codes outside 1 to 3 give the sizes of code 2. Code 0 comes straight after 3, so a call that
    // merely kept the last size would show as 40 instead of 24.
    struct Case {
        int code, w, h, gap;
    } cases[] = {{1, 24, 18, 5}, {2, 24, 24, 8}, {3, 40, 40, 13}, {0, 24, 24, 8}, {4, 24, 24, 8}};
    // Before any call to setIconSize the gap is already that of code 2.
    EXPECT_EQ(catalogue->gapX, 8);
    for (const auto& c : cases) {
        catalogue->setIconSize(c.code);
        EXPECT_EQ(catalogue->iconWidth, c.w) << c.code;
        EXPECT_EQ(catalogue->iconHeight, c.h) << c.code;
        EXPECT_EQ(catalogue->gapX, c.gap) << c.code;
        EXPECT_EQ(catalogue->gapY, c.gap) << c.code;
    }
}

TEST_F(Catalogue, DefaultSizeFollowsTheScreen) {
    plat::test::setSystemMetric(plat::SM_CXSCREEN, 1024);
    plat::test::setSystemMetric(plat::SM_CYSCREEN, 768);
    EXPECT_EQ(defaultIconSize(), 3);
    plat::test::setSystemMetric(plat::SM_CXSCREEN, 800);
    plat::test::setSystemMetric(plat::SM_CYSCREEN, 480);
    EXPECT_EQ(defaultIconSize(), 2);
    plat::test::setSystemMetric(plat::SM_CXSCREEN, 640);
    plat::test::setSystemMetric(plat::SM_CYSCREEN, 350);
    EXPECT_EQ(defaultIconSize(), 1);
}

TEST_F(Catalogue, SameIconFileComparesTheTailOfAFullPath) {
    BitmapFileIcon full(catalogue), bare(catalogue);
    ASSERT_TRUE(full.setFile("c:\\icons\\save.bmp"));
    ASSERT_TRUE(bare.setFile("save.bmp"));
    // When one side is a bare name, only the last part of the other is compared, whichever side
    // that is. Letter case doesn't count.
    EXPECT_TRUE(sameIconFile("save.bmp", &full));
    EXPECT_TRUE(sameIconFile("c:\\other\\save.bmp", &bare));
    EXPECT_TRUE(sameIconFile("C:\\ICONS\\SAVE.BMP", &full));
    EXPECT_FALSE(sameIconFile("c:\\other\\save.bmp", &full));  // both full: whole paths
    EXPECT_FALSE(sameIconFile("open.bmp", &full));
    full.setCommand("run save");
    EXPECT_TRUE(sameFileAndCommand("save.bmp", "run save", &full));
    EXPECT_FALSE(sameFileAndCommand("save.bmp", "run open", &full));
}

TEST_F(Catalogue, ResourceIconsComeFirstFileIconsInTheOrderAdded) {
    ASSERT_NE(catalogue->addFileIcon((icons + "/save.bmp").c_str(), "", "Save"), nullptr);
    // The flag is 0 when there is something to save and 1 when there is not; adding an icon clears
    // it.
    EXPECT_EQ(manager.unchanged, 0);
    auto* r1 = moduleNew<ResourceIcon>(catalogue);
    r1->iconId = 7;
    catalogue->insertResourceIcon(r1);
    ASSERT_NE(catalogue->addFileIcon((icons + "/open.bmp").c_str(), "", ""), nullptr);
    auto* r2 = moduleNew<ResourceIcon>(catalogue);
    r2->iconId = 0;
    catalogue->insertResourceIcon(r2);
    // Added as file, resource, file, resource; the walk gives both resource icons before both file
    // icons.
    std::vector<bool> kinds;
    for (QuickglyphIcon* i = catalogue->nextIcon(nullptr); i; i = catalogue->nextIcon(i)) kinds.push_back(i->isFileIcon());
    EXPECT_EQ(kinds, (std::vector<bool>{false, false, true, true}));
    // Icon id 0 is what makes a resource icon a spacer.
    EXPECT_TRUE(r2->isSpacer());
    EXPECT_FALSE(r1->isSpacer());
    // A file that does not exist gives no icon; the same file and command give the same icon.
    EXPECT_EQ(catalogue->addFileIcon((icons + "/missing.bmp").c_str(), "", ""), nullptr);
    EXPECT_EQ(catalogue->addFileIcon((icons + "/SAVE.BMP").c_str(), "", "other"), catalogue->nextFileIcon(nullptr));
    // Width and height of a file icon are the catalogue's.
    EXPECT_EQ(catalogue->nextFileIcon(nullptr)->width(), 24);
    // The icon is not touched, yet its height becomes 40, since it asks the catalogue each time.
    catalogue->setIconSize(3);
    EXPECT_EQ(catalogue->nextFileIcon(nullptr)->height(), 40);
}

TEST_F(Catalogue, WritesGoldenBytesForIconsWithACommandOrDescription) {
    // writeCatalogueFile takes its target from this field. Reading a catalogue would set it, but
    // nothing is read here, so the test fills it in.
    manager.catalogueFile = static_cast<char*>(moduleAlloc(kPathField));
    std::strcpy(manager.catalogueFile, catalogueFile.c_str());
    catalogue->addFileIcon((icons + "/save.bmp").c_str(), "cmd save", "");
    catalogue->addFileIcon((icons + "/open.bmp").c_str(), "", "");  // not kept
    catalogue->addFileIcon((icons + "/print.bmp").c_str(), "", "Print the page");
    ASSERT_TRUE(catalogue->writeCatalogueFile());
    EXPECT_EQ(readFile(catalogueFile), catalogueBytes({record(icons + "/save.bmp", "cmd save", ""),
                                                       record(icons + "/print.bmp", "", "Print the page")}));
    // The header and two records, 578 bytes: the count is of the icons kept, not of the three in
    // the list.
    EXPECT_EQ(readFile(catalogueFile).size(), 8u + 2 * 285);
}

TEST_F(Catalogue, NothingWrittenWhenUnchangedOrNothingToKeep) {
    manager.catalogueFile = static_cast<char*>(moduleAlloc(kPathField));
    std::strcpy(manager.catalogueFile, catalogueFile.c_str());
    // The text is no valid catalogue, so any write at all would show.
    ASSERT_TRUE(writeFile(catalogueFile, "keep"));
    catalogue->addFileIcon((icons + "/open.bmp").c_str(), "", "");
    EXPECT_TRUE(catalogue->writeCatalogueFile());
    EXPECT_EQ(readFile(catalogueFile), "keep");
    // Now the other case: there is a description worth keeping, but the flag says nothing changed.
    // The test relies on setDescription leaving the flag alone.
    manager.unchanged = 1;
    catalogue->nextFileIcon(nullptr)->setDescription("now kept");
    EXPECT_TRUE(catalogue->writeCatalogueFile());
    EXPECT_EQ(readFile(catalogueFile), "keep");
}

TEST_F(Catalogue, AFailedSaveKeepsTheOldFile) {
    manager.catalogueFile = static_cast<char*>(moduleAlloc(kPathField));
    std::strcpy(manager.catalogueFile, catalogueFile.c_str());
    const std::string old = catalogueBytes({record(icons + "/save.bmp", "old", "")});
    catalogue->addFileIcon((icons + "/save.bmp").c_str(), "new", "");
    // The first round fails a write, the second the rename. The second can only return false if
    // the failed save left the flag at 0; otherwise the save would be skipped and return true.
    for (int step : {0, 1}) {
        ASSERT_TRUE(writeFile(catalogueFile, old));
        // The magic (first write) or a record fails.
        plat::AtomicSave::failStep(step == 0 ? plat::AtomicSave::kWrite : plat::AtomicSave::kRename);
        EXPECT_FALSE(catalogue->writeCatalogueFile());
        // Switched off at once, so that the failure doesn't reach the next round's setup or a
        // later test.
        plat::AtomicSave::failStep(plat::AtomicSave::kNone);
        EXPECT_EQ(readFile(catalogueFile), old);
        EXPECT_EQ(plat::findFiles(dir.path() + "/*.dat").size(), 1u);
        EXPECT_EQ(plat::findFiles(dir.path() + "/*").size(), 4u);  // three icons and the catalogue, no temporary
    }
}

TEST_F(Catalogue, ReadingMergesRecordsAndSkipsDamagedOnes) {
    catalogue->setIconDirectory(dir.path().c_str());
    const std::string longDir(60, 'd');
    ASSERT_TRUE(writeFile(catalogueFile,
                          catalogueBytes({
                              record("save.bmp", "run save", "Save it"),           // relative: icon directory put in front
                              record(icons + "/save.bmp", "other", ""),            // a second icon of the same file
                              record(icons + "/missing.bmp", "x", "gone"),         // no such file: dropped
                              std::string(82, 'a') + field("c", 82) + field("", 121),  // name fills its field
                              field(icons + "/open.bmp", 82) + std::string(82, 'c') + field("", 121),
                              record(std::string(30, 'n') + ".bmp", "", "too long joined"),
                              record(icons + "/open.bmp", "", std::string(121, 'D')),  // cut to 120
                          })));
    catalogue->readCatalogueFile(catalogueFile.c_str());
    // Step 6: the catalogue held no file icon, so the scan adds print.bmp (and finds the others).
    std::vector<std::string> got = fileNames();
    // Three of the seven records give icons. The two for save.bmp stay apart because their
    // commands differ. The first open.bmp record is dropped whole, as its command has no ending
    // zero, while an overlong description is only cut, to 120 characters and the zero.
    const std::vector<std::string> want = {"save.bmp|run save|Save it", "save.bmp|other|",
                                           "open.bmp||" + std::string(120, 'D'), "print.bmp||"};
    EXPECT_EQ(got, want);
    // Reading also stores the path, in lower case, as the target for the next save.
    EXPECT_STREQ(manager.catalogueFile, plat::ansiLower(catalogueFile).c_str());
    EXPECT_EQ(manager.unchanged, 1);  // reading touches no flag
}

TEST_F(Catalogue, ARecordFillsInAnIconWithoutCommandOrDescription) {
    catalogue->addFileIcon((icons + "/save.bmp").c_str(), "", "");
    // The command comes back in lower case, "cmd", while the description keeps its capitals.
    ASSERT_TRUE(writeFile(catalogueFile, catalogueBytes({record(icons + "/save.bmp", "Cmd", "Desc")})));
    catalogue->readCatalogueFile(catalogueFile.c_str());
    EXPECT_EQ(fileNames(), (std::vector<std::string>{"save.bmp|cmd|Desc"}));  // no scan: it held a file icon
}

TEST_F(Catalogue, AWrongMagicOrShortFileIsDeletedAndTheScanStillRuns) {
    catalogue->setIconDirectory(dir.path().c_str());
    // The first is shorter than the magic. The second is given its length, 8, because otherwise
    // the string would end at the first zero and lose the count.
    for (const std::string& content : {std::string("MRVMG"), std::string("XXXXXX\0\0", 8)}) {
        ASSERT_TRUE(writeFile(catalogueFile, content));
        catalogue->readCatalogueFile(catalogueFile.c_str());
        EXPECT_TRUE(plat::findFiles(dir.path() + "/*.dat").empty());
    }
    // Two reads have run by now, and the second added no icon twice.
    EXPECT_EQ(fileNames().size(), 3u);
    // Count 0: nothing read; the file stays.
    moduleDelete(catalogue);
    // A new catalogue holds no file icon, so the scan has its work to do again.
    catalogue = moduleNew<IconCatalogue>(&manager);
    catalogue->setIconDirectory(dir.path().c_str());
    ASSERT_TRUE(writeFile(catalogueFile, catalogueBytes({})));
    catalogue->readCatalogueFile(catalogueFile.c_str());
    EXPECT_EQ(readFile(catalogueFile), catalogueBytes({}));
    // In the byte order of the names as they stand: "Print.BMP" before "open.bmp".
    EXPECT_EQ(fileNames(), (std::vector<std::string>{"print.bmp||", "open.bmp||", "save.bmp||"}));
}

TEST_F(Catalogue, ADroppedRecordIsGoneFromTheNextSave) {
    ASSERT_TRUE(writeFile(catalogueFile, catalogueBytes({record(icons + "/missing.bmp", "x", ""),
                                                         record(icons + "/save.bmp", "s", "")})));
    catalogue->readCatalogueFile(catalogueFile.c_str());
    // Reading leaves the flag at 1 even when it drops a record, so without this line the save
    // would do nothing and the file would still hold both records.
    manager.unchanged = 0;
    ASSERT_TRUE(catalogue->writeCatalogueFile());
    EXPECT_EQ(readFile(catalogueFile), catalogueBytes({record(icons + "/save.bmp", "s", "")}));
}

}  // namespace
