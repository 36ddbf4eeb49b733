// Icon-set files and the set list: bytes written against bytes made apart with python3's struct,
// round trips, headers, old files and their conversion, order, duplicates, the default set, the
// cache, and saves that fail part-way.
#include <dirent.h>

#include <algorithm>

#include "platform/kernel/ansi.h"
#include "platform/kernel/atomicsave.h"
#include "platform/user/messagebox.h"
#include "tests/iconbar/module/bar_fixture.h"
#include "tests/support/process.h"

using namespace bartest;
using testsupport::readFile;
using testsupport::field;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

// The header is 21 bytes: "IC2", the application id with its low byte first, and the description
// padded to 16. For app 0x0203 the id bytes are 03 02. The tests use this both to make input files
// and to state the expected output, so a change of the layout has to be made here as well as in
// the writer.
std::string smi(std::uint16_t app, const std::string& description, const std::string& records) {
    std::string out = "IC2";
    out += static_cast<char>(app & 0xFF);
    out += static_cast<char>(app >> 8);
    return out + field(description, 16) + records;
}
// Three bytes: a zero that marks a built-in icon, then the id with its low byte first, so 0x1234
// gives 00 34 12. The braces matter, because a string made from a C literal would end at the
// leading zero.
std::string builtin(std::uint16_t id) { return std::string{'\0', static_cast<char>(id & 0xFF), static_cast<char>(id >> 8)}; }
// The marker 1 followed by name, command and description, 1 + 82 + 82 + 121 = 286 bytes. A text as
// long as its field leaves no room for an ending zero, which some tests use on purpose.
std::string fileRecord(const std::string& name, const std::string& command, const std::string& description) {
    return std::string(1, '\1') + field(name, 82) + field(command, 82) + field(description, 121);
}

// Old format: "ICN\0", 3 bytes, the count; the entries follow from offset 9.
std::string icn(std::uint16_t count, const std::string& entries) {
    // The length 7 is given because the literal holds zero bytes; without it the string would stop
    // after "ICN" and the count would land at offset 3 instead of 7.
    std::string out("ICN\0\0\0\0", 7);
    out += static_cast<char>(count & 0xFF);
    out += static_cast<char>(count >> 8);
    return out + entries;
}

// Each spacer is four zero bytes: an empty command, the two-byte id 0 and an empty file name.
// Entries start at offset 9 and the application id is read at 21, so three spacers end just before
// it (9 + 12 = 21). A file that must read as application 0 therefore needs at least four of them
// in front of other data.
std::string spacers(int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += std::string(4, '\0');
    return out;
}

// Gives the names in a directory in sorted order, since readdir promises none. Names that begin
// with a dot are kept if they are longer than two characters, so a hidden temporary file left by a
// save shows up in the comparison. A directory that can't be opened gives an empty list.
std::vector<std::string> listing(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.' || std::strlen(e->d_name) > 2) names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    names.erase(std::remove(names.begin(), names.end(), ".."), names.end());
    return names;
}

// Gives each test its own directory with "sets" and "icons" below it, a manager with a small
// catalogue, and an empty bar. The tests write set files, call createSetList on the manager, pick
// a set and apply it to the bar or save the bar through it. The list belongs to the manager, so a
// set built on a test's stack has to be unlinked before the test returns.
class SetFiles : public ::testing::Test {
protected:
    void SetUp() override {
        plat::test::resetUser();
        loadModule();
        plat::test::resetMessageBoxes();
        // The module works with lower-case names while the directories are made under the real
        // case of the temporary path. Both forms are kept: these two for calls into the module,
        // dir.path() for looking at the disk.
        sets = plat::ansiLower(dir.path()) + "/sets";
        icons = plat::ansiLower(dir.path()) + "/icons";
        ASSERT_EQ(::mkdir((dir.path() + "/sets").c_str(), 0700), 0);
        ASSERT_EQ(::mkdir((dir.path() + "/icons").c_str(), 0700), 0);
        m.catalogue->setIconDirectory(icons.c_str());
        // These are the built-in ids the catalogue knows. A record with another id, such as 99,
        // has no icon to resolve to.
        for (std::uint16_t id : {0, 7, 0x1234}) m.addIcon(id);
        ASSERT_TRUE(writeFile(dir.path() + "/icons/save.bmp", "BM"));
        // Unlike save.bmp this file lacks the "BM" signature of a bitmap, so it exists on the disk
        // but gives no icon.
        ASSERT_TRUE(writeFile(dir.path() + "/icons/missing.bmp", "xx"));
        save = m.addFileIcon(icons + "/save.bmp", "save it", "Saves the page");
        bar = plainBar(m);
    }
    // The step that is to fail is static state of AtomicSave. A test that stops early at an ASSERT
    // would otherwise hand its failure on to the next test.
    void TearDown() override { plat::AtomicSave::failStep(plat::AtomicSave::kNone); }

    // The module's (lower-case) name of a set file, and its name on the disk.
    std::string setPath(const std::string& name) const { return sets + "/" + name; }
    std::string onDisk(const std::string& name) const { return dir.path() + "/sets/" + name; }
    // Null when there is no list yet or the set is not in it, so tests can also use it to check
    // that a set has gone.
    IconSetFile* listed(const std::string& name) {
        return m.setList ? findListedSet(m.setList, setPath(name).c_str()) : nullptr;
    }
    // Follows the list from first through listLink, so the result shows list order and keeps
    // duplicates. It reads m.setList unchecked: the list must exist, and the tests start a walk
    // with nextSet or resetSetWalk before they call this.
    std::vector<std::string> descriptions() const {
        std::vector<std::string> out;
        for (IconSetFile* s = m.setList->first; s; s = s->listLink) out.push_back(s->description);
        return out;
    }
    // Appends in the order given, behind whatever the bar already shows. Use ids that SetUp put in
    // the catalogue, since the lookup result is passed on unchecked.
    void fill(IconBar* b, std::initializer_list<std::uint16_t> ids) {
        for (std::uint16_t id : ids) appendIconEntry(m.catalogue->findResourceIcon(0, id), b);
    }

    // Declared before m, so it is destroyed after it and the directory outlives the manager and
    // its open sets.
    TempDir dir;
    std::string sets, icons;
    TestManager m;
    LoadingFileIcon* save = nullptr;
    IconBar* bar = nullptr;
};

// The expected bytes come from python and not from smi() and fileRecord(), so a mistake in those
// helpers can't hide the same mistake in the writer. The file is 21 + 286 + 3 * 3 = 316 bytes
// long. The ids 0x0102 and 0x1234 have two different bytes, so a swapped byte order would show.
TEST_F(SetFiles, WrittenBytesEqualTheRecordLayoutPackedApart) {
    REQUIRE_TOOL("python3");
    ASSERT_TRUE(createSetList(&m, sets.c_str(), 0x0102));
    IconSetFile set(setPath("tools.smi").c_str(), m.setList);
    set.setDescription("Tools");
    set.appId = 0x0102;
    // The flag has to be set by hand because the set was filled in directly; a set that is not
    // marked as changed is not written.
    set.flags |= kSetChanged;
    appendIconEntry(save, bar);
    fill(bar, {7, 0, 0x1234});
    EXPECT_EQ(set.writeSetFile(bar, 0), kSetSaved);
    EXPECT_FALSE(set.flags & kSetChanged);
    // The "<" asks for little-endian values without padding. With native alignment the H after 3s
    // would move from offset 3 to 4 and the header would grow to 22 bytes. The icon name is passed
    // as an argument because it holds the full path, which differs from run to run.
    const std::string script =
        "import struct,sys\n"
        "name=sys.argv[1].encode()\n"
        "b=struct.pack('<3sH16s',b'IC2',0x0102,b'Tools')\n"
        "b+=struct.pack('<B82s82s121s',1,name,b'save it',b'Saves the page')\n"
        "b+=struct.pack('<BH',0,7)+struct.pack('<BH',0,0)+struct.pack('<BH',0,0x1234)\n"
        "sys.stdout.buffer.write(b)\n";
    const auto r = testsupport::run({"python3", "-c", script, icons + "/save.bmp"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readFile(onDisk("tools.smi")), r.out);
    // The set lives on the stack and the list lives on in the fixture, so the list must not keep a
    // pointer to it.
    unlinkSetFromList(m.setList, &set);
}

TEST_F(SetFiles, RoundTripOfBothRecordTypes) {
    ASSERT_TRUE(writeFile(onDisk("a.smi"), smi(3, "A", builtin(7) + fileRecord("save.bmp", "save it", "Saves the page") +
                                                        builtin(0x1234) + builtin(99))));
    ASSERT_TRUE(createSetList(&m, sets.c_str(), 3));
    ASSERT_EQ(selectSetByFile(m.setList, "a.smi"), 1);
    IconSetFile* a = m.setList->current;
    ASSERT_EQ(applySetToBar(a, bar), 1);
    // The relative name gets the icon directory; id 99 is not in the catalogue.
    EXPECT_EQ(entryIds(bar), (std::vector<std::uint16_t>{7, 0xFFFF, 0x1234}));
    // The same pointer, not just an equal icon: the record was matched to the icon already in the
    // catalogue and no second one was made for it.
    EXPECT_EQ(bar->firstEntry->next->icon, save);
    EXPECT_EQ(bar->set, a);
    // Saved unchanged nothing is written; changed, the same icons come back in the same order.
    a->flags |= kSetChanged;
    // The bar holds three of the four records, so the rewritten file no longer has the one for id
    // 99.
    ASSERT_EQ(a->writeSetFile(bar, 0), kSetSaved);
    IconBar* other = plainBar(m);
    // A second object on the same path has no buffer of its own yet, so it has to read what was
    // just written instead of reusing what the first one holds.
    IconSetFile again(setPath("a.smi").c_str(), m.setList);
    ASSERT_EQ(again.loadSetIntoBar(other, m.catalogue), 1);
    EXPECT_EQ(entryIds(other), entryIds(bar));
    unlinkSetFromList(m.setList, &again);
}

TEST_F(SetFiles, Headers) {
    // The list's application id 3 is what a set falls back to when its header can't be used,
    // together with an empty description. The rows below expect that for each invalid file.
    ASSERT_TRUE(createSetList(&m, "", 3));
    // The 16 Q's fill the description field without an ending zero, and 15 of them are kept.
    // short.smi has 20 of the 21 header bytes. In Old.INI the 12 zeros after offset 9 put 05 01 at
    // offset 21, which reads as 0x0105, and its description is the lower-case file name without
    // the extension. icnx.ini fails because the byte after "ICN" must be zero.
    struct Case {
        const char* name;
        std::string bytes;
        bool valid, old;
        std::uint16_t app;
        const char* description;
    } cases[] = {
        {"plain.smi", smi(0x0203, "Drawing", ""), true, false, 0x0203, "Drawing"},
        {"full.smi", std::string("IC2\3\0", 5) + std::string(16, 'Q'), true, false, 3, "QQQQQQQQQQQQQQQ"},
        {"short.smi", smi(3, "x", "").substr(0, 20), false, false, 3, ""},
        {"other.smi", "IC3" + smi(3, "x", "").substr(3), false, false, 3, ""},
        {"Old.INI", icn(0, std::string(12, '\0') + "\x05\x01" + "zzzz"), true, true, 0x0105, "old"},
        {"oldshort.ini", icn(0, std::string(14, '\0')), false, false, 3, ""},
        {"icnx.ini", "ICNx" + std::string(30, '\0'), false, false, 3, ""},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(writeFile(dir.file(c.name), c.bytes));
        IconSetFile set(dir.file(c.name).c_str(), m.setList);
        EXPECT_EQ(set.valid(), c.valid) << c.name;
        EXPECT_EQ((set.flags & kSetOldFormat) != 0, c.old) << c.name;
        EXPECT_EQ(set.appId, c.app) << c.name;
        EXPECT_STREQ(set.description, c.description) << c.name;
    }
}

TEST_F(SetFiles, ListOrderIsCaseBlindThenLowerCaseFirstAndEqualsInArrival) {
    // The files s0 to s6 take these in turn. "Alpha" (s1) arrives before "alpha" (s2) and yet must
    // come second, so that pair shows that case decides before arrival does. "b" sorts before
    // "beta" as its prefix, and the two "same" entries can be told apart by their file alone.
    const char* names[] = {"beta", "Alpha", "alpha", "Beta", "b", "same", "same"};
    for (int i = 0; i < 7; ++i)
        ASSERT_TRUE(writeFile(onDisk("s" + std::to_string(i) + ".smi"), smi(0, names[i], builtin(7))));
    ASSERT_TRUE(createSetList(&m, sets.c_str(), 3));
    ASSERT_EQ(nextSet(m.setList), 1);
    EXPECT_EQ(descriptions(), (std::vector<std::string>{"alpha", "Alpha", "b", "beta", "Beta", "same", "same"}));
    // The scan goes in byte order of the names, so s5 comes before s6.
    IconSetFile* s5 = listed("s5.smi");
    ASSERT_NE(s5, nullptr);
    EXPECT_EQ(s5->listLink, listed("s6.smi"));
}

// The list is made for application 3. Id 3 matches, id 0 is shared by the applications, id 4
// belongs to another one, and a two-byte file has no usable header.
TEST_F(SetFiles, OnlyThisApplicationAndSharedSetsAreListed) {
    ASSERT_TRUE(writeFile(onDisk("mine.smi"), smi(3, "Mine", "")));
    ASSERT_TRUE(writeFile(onDisk("shared.smi"), smi(0, "Shared", "")));
    ASSERT_TRUE(writeFile(onDisk("theirs.smi"), smi(4, "Theirs", "")));
    ASSERT_TRUE(writeFile(onDisk("broken.smi"), "IC"));
    ASSERT_TRUE(createSetList(&m, sets.c_str(), 3));
    ASSERT_EQ(nextSet(m.setList), 1);
    EXPECT_EQ(descriptions(), (std::vector<std::string>{"Mine", "Shared"}));
}

TEST_F(SetFiles, DuplicateDescriptionsAreListedAndOnlyTheFirstSaves) {
    ASSERT_TRUE(writeFile(onDisk("one.smi"), smi(3, "Same", builtin(7))));
    ASSERT_TRUE(writeFile(onDisk("two.smi"), smi(3, "Same", builtin(0x1234))));
    ASSERT_TRUE(createSetList(&m, sets.c_str(), 3));
    ASSERT_EQ(nextSet(m.setList), 1);
    EXPECT_EQ(descriptions(), (std::vector<std::string>{"Same", "Same"}));
    IconSetFile* one = listed("one.smi");
    IconSetFile* two = listed("two.smi");
    ASSERT_TRUE(one && two);
    const std::string twoBytes = readFile(onDisk("two.smi"));
    // A spacer is in neither file, so a write to either of them would change its bytes.
    fill(bar, {0});
    two->flags |= kSetChanged;
    // The second argument 1 lets the save talk to the user. The other tests pass 0, and there an
    // existing file is replaced without an answer being scripted. Here the description belongs to
    // one.smi, which comes first in the list, so the save is refused before anything is written.
    EXPECT_EQ(two->writeSetFile(bar, 1), kSetDuplicateDescription);
    ASSERT_EQ(plat::test::messageBoxes().size(), 1u);
    EXPECT_EQ(plat::test::messageBoxes()[0].text, "'Same' is already used as a description. Please use a different description.");
    EXPECT_EQ(plat::test::messageBoxes()[0].caption, "WARNING");
    EXPECT_EQ(plat::test::messageBoxes()[0].style, plat::MB_OK);
    EXPECT_EQ(plat::test::messageBoxes()[0].owner, m.clientWindow);
    EXPECT_EQ(readFile(onDisk("two.smi")), twoBytes);
    // The refused change is still marked, so it can be saved once the description is different.
    EXPECT_TRUE(two->flags & kSetChanged);

    // The first asks before overwriting: No keeps the file, Yes writes it.
    one->flags |= kSetChanged;
    const std::string oneBytes = readFile(onDisk("one.smi"));
    // The answer has to be queued before the call, since the message box takes it as it opens.
    plat::test::scriptMessageBox(plat::IDNO);
    EXPECT_EQ(one->writeSetFile(bar, 1), kSetOverwriteDeclined);
    EXPECT_EQ(plat::test::messageBoxes().back().text, setPath("one.smi") + " already exists. Do you want to overwrite it?");
    EXPECT_EQ(plat::test::messageBoxes().back().style, plat::MB_YESNO);
    EXPECT_EQ(readFile(onDisk("one.smi")), oneBytes);
    plat::test::scriptMessageBox(plat::IDYES);
    // kSetChanged is not set again after the No, so this write also shows that declining left the
    // change pending.
    EXPECT_EQ(one->writeSetFile(bar, 1), kSetSaved);
    EXPECT_EQ(readFile(onDisk("one.smi")), smi(3, "Same", builtin(0)));

    // A set that is not listed may not take a listed description either.
    IconSetFile fresh(setPath("three.smi").c_str(), m.setList);
    fresh.setDescription("Same");
    fresh.flags |= kSetChanged;
    EXPECT_EQ(fresh.writeSetFile(bar, 0), kSetDuplicateDescription);
    // readFile gives an empty string for a file that isn't there, so this checks that the refused
    // save made none.
    EXPECT_FALSE(testsupport::readFile(onDisk("three.smi")).size());
}

// An old entry is a command, then a two-byte id if the command is empty, then a file name. A name
// makes it a file icon even when an id is present: the fourth entry carries 0x1234 and still
// becomes a file icon, with the command "run" left over from the first.
TEST_F(SetFiles, OldSetsConvertAndKeepTheirFileUntilSaved) {
    // "run" then "save.bmp": a file icon with command run; id 7; id 0 (a spacer); a file icon
    // that takes the last command; a name too long for its field (left out).
    const std::string entries = std::string("run\0save.bmp\0", 13) + std::string("\0\x07\0\0", 4) +
                                std::string("\0\0\0\0", 4) + std::string("\0\x34\x12", 3) + std::string("save.bmp\0", 9) +
                                std::string("\0\x07\0", 3) + std::string(90, 'n') + std::string(1, '\0');
    // The application id at offset 21 is read from entry bytes 12 and 13. Those are the zero that
    // ends "save.bmp" and the empty command of the next entry, so it is 0 and the set is listed
    // for application 3 as a shared one.
    const std::string bytes = icn(5, entries);
    ASSERT_TRUE(writeFile(onDisk("legacy.ini"), bytes));
    ASSERT_TRUE(createSetList(&m, sets.c_str(), 3));
    // An old file stores no description, so the set goes by its file name.
    ASSERT_EQ(selectSetByDescription(m.setList, "legacy"), 1);
    IconSetFile* set = m.setList->current;
    // The catalogue now has save.bmp twice, with the commands "save it" and "run". The file name
    // alone can't settle which icon an entry means, so the command has to take part in the match.
    m.addFileIcon(icons + "/save.bmp", "run", "");
    ASSERT_EQ(applySetToBar(set, bar), 1);
    ASSERT_EQ(entryIds(bar), (std::vector<std::uint16_t>{0xFFFF, 7, 0, 0xFFFF}));
    EXPECT_STREQ(static_cast<BitmapFileIcon*>(bar->firstEntry->icon)->command, "run");
    EXPECT_EQ(bar->firstEntry->next->next->next->icon, m.catalogue->findFileIcon((icons + "/save.bmp").c_str(), "run"));
    // Applying converts in memory only. The set is marked as changed, so that a later save writes
    // the new format, and stays marked as old for as long as its file is.
    EXPECT_EQ(set->flags & (kSetChanged | kSetOldFormat), kSetChanged | kSetOldFormat);
    EXPECT_EQ(readFile(onDisk("legacy.ini")), bytes);
    EXPECT_EQ(listing(dir.path() + "/sets"), (std::vector<std::string>{"legacy.ini"}));

    // A bar that does not save lets go of it: the old file stays.
    bar->flags2 |= kBar2NoSave;
    ASSERT_EQ(applySetToBar(nullptr, bar), 1);
    EXPECT_EQ(listing(dir.path() + "/sets"), (std::vector<std::string>{"legacy.ini"}));
    bar->flags2 = 0;
    ASSERT_EQ(applySetToBar(set, bar), 1);

    // A save that fails keeps the old file and its name.
    plat::AtomicSave::failStep(plat::AtomicSave::kRename);
    EXPECT_EQ(set->writeSetFile(bar, 0), kSetWriteFailed);
    EXPECT_EQ(listing(dir.path() + "/sets"), (std::vector<std::string>{"legacy.ini"}));
    EXPECT_EQ(std::string(set->path()), setPath("legacy.ini"));
    EXPECT_TRUE(set->flags & kSetOldFormat);

    // Saved, the .smi file replaces it.
    EXPECT_EQ(set->writeSetFile(bar, 0), kSetSaved);
    EXPECT_EQ(listing(dir.path() + "/sets"), (std::vector<std::string>{"legacy.smi"}));
    EXPECT_EQ(std::string(set->path()), setPath("legacy.smi"));
    EXPECT_EQ(set->flags & (kSetChanged | kSetOldFormat), 0);
    // The id is the 0 read from the old file, not the 3 of the list. The icon names are written
    // with their full path although the old file had them relative.
    EXPECT_EQ(readFile(onDisk("legacy.smi")),
              smi(0, "legacy", fileRecord(icons + "/save.bmp", "run", "") + builtin(7) + builtin(0) +
                                   fileRecord(icons + "/save.bmp", "run", "")));
}

TEST_F(SetFiles, UnreadableSetsLeaveTheBarEmptyAndTheirFileAlone) {
    // cut.smi keeps 100 of the 286 bytes of its file record, and cutid.smi one of the two id
    // bytes. count.ini promises six entries and holds five, string.ini ends in a text without its
    // ending zero, and idpart.ini ends after the first id byte.
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"cut.smi", smi(3, "Cut", builtin(7) + fileRecord("save.bmp", "", "").substr(0, 100))},
        {"cutid.smi", smi(3, "CutId", builtin(7) + std::string("\0\x07", 2))},
        // Old files: spacers (id 0, so that the application id at 21 reads 0), then an entry that
        // runs past the block.
        {"count.ini", icn(6, spacers(5))},
        {"string.ini", icn(5, spacers(4) + "rrrr")},
        {"idpart.ini", icn(6, spacers(5) + std::string("\0\x07", 2))},
    };
    ASSERT_TRUE(writeFile(onDisk("good.smi"), smi(3, "Good", builtin(0x1234))));
    for (const Case& c : cases) ASSERT_TRUE(writeFile(onDisk(c.name), c.bytes));
    ASSERT_TRUE(createSetList(&m, sets.c_str(), 3));
    ASSERT_EQ(selectSetByFile(m.setList, "good.smi"), 1);
    IconSetFile* good = m.setList->current;
    for (const Case& c : cases) {
        // Applying the good set first means the bar has a set to keep and an icon to lose when the
        // broken one fails.
        ASSERT_EQ(applySetToBar(good, bar), 1);
        // The damage lies behind the header, and the header alone decides whether a set is listed.
        // So the set can be selected, and the fault comes out only when it is applied.
        ASSERT_EQ(selectSetByFile(m.setList, c.name), 1) << c.name;
        EXPECT_EQ(applySetToBar(m.setList->current, bar), 0) << c.name;
        EXPECT_EQ(bar->firstEntry, nullptr) << c.name;
        EXPECT_EQ(bar->set, good) << c.name;
        EXPECT_EQ(readFile(onDisk(c.name)), c.bytes) << c.name;
    }
    // The bar keeps its set; a change now saves only what the bar shows.
    fill(bar, {7});
    good->flags |= kSetChanged;
    EXPECT_EQ(good->writeSetFile(bar, 0), kSetSaved);
    EXPECT_EQ(readFile(onDisk("good.smi")), smi(3, "Good", builtin(7)));
}

// An 82-character name or command, or a 121-character description, fills its field and has no
// ending zero. Of the four file records one gives an entry. The last one has the file and command
// of the icon that SetUp added, while missing.bmp is no bitmap.
TEST_F(SetFiles, MissingBitmapsAndLongFieldsAreLeftOut) {
    ASSERT_TRUE(writeFile(onDisk("m.smi"), smi(3, "M", fileRecord("missing.bmp", "", "") + builtin(7) +
                                                        fileRecord(std::string(82, 'x'), "", "") +
                                                        fileRecord("save.bmp", std::string(82, 'c'), "") +
                                                        fileRecord("save.bmp", "save it", std::string(121, 'd')))));
    ASSERT_TRUE(createSetList(&m, sets.c_str(), 3));
    ASSERT_EQ(selectSetByFile(m.setList, "m.smi"), 1);
    ASSERT_EQ(applySetToBar(m.setList->current, bar), 1);
    EXPECT_EQ(entryIds(bar), (std::vector<std::uint16_t>{7, 0xFFFF}));
    // The failed load must not leave an icon for the file behind in the catalogue.
    EXPECT_EQ(m.catalogue->findIconByFile((icons + "/missing.bmp").c_str()), nullptr);
}

TEST_F(SetFiles, FailedSavesKeepTheOldFileByteForByteAndNoTemporary) {
    ASSERT_TRUE(writeFile(onDisk("keep.smi"), smi(3, "Keep", builtin(7))));
    ASSERT_TRUE(createSetList(&m, sets.c_str(), 3));
    ASSERT_EQ(selectSetByFile(m.setList, "keep.smi"), 1);
    IconSetFile* set = m.setList->current;
    const std::string before = readFile(onDisk("keep.smi"));
    fill(bar, {0x1234, 0, 7});
    // The save builds a temporary file and renames it over the old one. It is stopped before that
    // file exists, while it is being filled, and when it is complete but not yet in place. The
    // listing must show keep.smi alone after each.
    for (auto step : {plat::AtomicSave::kCreate, plat::AtomicSave::kWrite, plat::AtomicSave::kRename}) {
        set->flags |= kSetChanged;
        plat::AtomicSave::failStep(step);
        EXPECT_EQ(set->writeSetFile(bar, 0), kSetWriteFailed) << step;
        EXPECT_EQ(readFile(onDisk("keep.smi")), before) << step;
        EXPECT_EQ(listing(dir.path() + "/sets"), (std::vector<std::string>{"keep.smi"})) << step;
        EXPECT_TRUE(set->flags & kSetChanged);
    }
    plat::AtomicSave::failStep(plat::AtomicSave::kNone);
    // Neither the bar nor the flag is touched after the last failure, so this shows that a failed
    // save can simply be tried again.
    EXPECT_EQ(set->writeSetFile(bar, 0), kSetSaved);
    EXPECT_EQ(readFile(onDisk("keep.smi")), smi(3, "Keep", builtin(0x1234) + builtin(0) + builtin(7)));
}

TEST_F(SetFiles, DefaultSetIsListedOnce) {
    ASSERT_TRUE(writeFile(onDisk("default.smi"), smi(0, "Default", "")));
    ASSERT_TRUE(writeFile(onDisk("x.smi"), smi(0, "X", "")));
    // The place of the default set follows from the catalogue's path. In the second row it is the
    // same file that the directory scan finds, and it must be listed once. In the last row two
    // different files share the description, so "Default" appears twice.
    struct Case {
        std::string catalogue;
        std::vector<std::string> listed;
    } cases[] = {
        {"", {"Default", "X"}},                           // no default set: default.smi is a set like any
        {setPath("mrvmgr.dat"), {"Default", "X"}},         // the catalogue beside the sets
        {icons + "/mrvmgr.dat", {"Default", "X"}},         // a default set path with no file
        {icons + "/mrvmgr.dat", {"Default", "Default", "X"}},  // ... and with one
    };
    int n = 0;
    for (const Case& c : cases) {
        // The last two rows have the same catalogue path and differ in whether this file exists,
        // so it may be written only now.
        if (n == 3) {
            ASSERT_TRUE(writeFile(dir.path() + "/icons/default.smi", smi(0, "Default", "")));
        }
        // The path is module memory: the old one is given back with moduleFree and the new one
        // comes from moduleAlloc, because the manager goes on to own it.
        moduleFree(m.catalogueFile);
        m.catalogueFile = nullptr;
        if (!c.catalogue.empty()) {
            m.catalogueFile = static_cast<char*>(moduleAlloc(kPathField));
            std::strcpy(m.catalogueFile, c.catalogue.c_str());
        }
        // The old list goes first, so that the new one is built with the new catalogue path and
        // takes over nothing from the last row.
        destroySetList(&m);
        ASSERT_TRUE(createSetList(&m, sets.c_str(), 3));
        resetSetWalk(m.setList);
        EXPECT_EQ(descriptions(), c.listed) << n;
        char path[kPathField];
        defaultSetPath(m.setList, path);
        if (n == 1 || n == 3) {
            EXPECT_NE(findListedSet(m.setList, path), nullptr);
        }
        ++n;
    }
}

TEST_F(SetFiles, CacheKeepsAppliedSetsUpToItsLimit) {
    for (int i = 0; i < 7; ++i)
        ASSERT_TRUE(writeFile(onDisk("c" + std::to_string(i) + ".smi"), smi(3, "C" + std::to_string(i), builtin(7))));
    ASSERT_TRUE(createSetList(&m, sets.c_str(), 3));
    ASSERT_EQ(nextSet(m.setList), 1);
    IconSetFile* first = listed("c0.smi");
    IconBar* other = plainBar(m);
    // Six sets applied with the limit at 5: the first applied goes (and leaves the list).
    for (int i = 0; i < 6; ++i) ASSERT_EQ(applySetToBar(listed("c" + std::to_string(i) + ".smi"), bar), 1) << i;
    // c0 to c5 make six, one over the limit. The bar has moved on to c5 by then, so c0 is the
    // oldest and shown by no bar. It goes, and c1 to c5 remain.
    EXPECT_EQ(m.setList->cacheCount, 5);
    EXPECT_EQ(listed("c0.smi"), nullptr);
    (void)first;
    // A set a bar shows is kept: the next older one goes instead.
    ASSERT_EQ(applySetToBar(listed("c1.smi"), other), 1);
    // c6 is one too many again. The other bar shows c1, so c2 is taken and c1, c3, c4, c5 and c6
    // are left.
    ASSERT_EQ(applySetToBar(listed("c6.smi"), bar), 1);
    EXPECT_NE(listed("c1.smi"), nullptr);
    EXPECT_EQ(listed("c2.smi"), nullptr);
    EXPECT_EQ(other->set, listed("c1.smi"));

    // Cached sets come back after a change of directory with their buffers; with limit 0 none.
    IconSetFile* c5 = listed("c5.smi");
    // The temporary directory holds two subdirectories and no sets. Going there and back empties
    // the list, and the pointer comparison below then shows that c5 is the same object and was not
    // read anew.
    ASSERT_TRUE(createSetList(&m, dir.path().c_str(), 3));
    ASSERT_TRUE(createSetList(&m, sets.c_str(), 3));
    ASSERT_EQ(selectSetByFile(m.setList, "c5.smi"), 1);
    EXPECT_EQ(m.setList->current, c5);
    EXPECT_TRUE(c5->hasBuffer());

    destroySetList(&m);
    ASSERT_TRUE(createSetList(&m, sets.c_str(), 3));
    // The limit is a field of the list, so it has to be set after createSetList, and before a set
    // is applied.
    m.setList->cacheLimit = 0;
    ASSERT_EQ(nextSet(m.setList), 1);
    ASSERT_EQ(applySetToBar(listed("c5.smi"), bar), 1);
    // Moves the bar off c5. A set that a bar shows is kept whatever the limit is, so c5 could not
    // be dropped otherwise.
    ASSERT_EQ(applySetToBar(listed("c4.smi"), bar), 1);
    EXPECT_EQ(m.setList->cacheCount, 0);
    ASSERT_TRUE(createSetList(&m, dir.path().c_str(), 3));
    ASSERT_TRUE(createSetList(&m, sets.c_str(), 3));
    ASSERT_EQ(nextSet(m.setList), 1);
    ASSERT_NE(listed("c5.smi"), nullptr);
    EXPECT_FALSE(listed("c5.smi")->hasBuffer());
}

TEST_F(SetFiles, DeletingTheOnlyShownSetLeavesTheBarWithout) {
    ASSERT_TRUE(writeFile(onDisk("only.smi"), smi(3, "Only", builtin(7))));
    ASSERT_TRUE(createSetList(&m, sets.c_str(), 3));
    ASSERT_EQ(selectSetByFile(m.setList, "only.smi"), 1);
    IconSetFile* only = m.setList->current;
    ASSERT_EQ(applySetToBar(only, bar), 1);
    // Takes the file and the bar's pointer away but leaves the object to the caller, which frees
    // it below. As there is no other set, the bar gets none in its place.
    deleteSet(m.setList, only);
    EXPECT_EQ(bar->set, nullptr);
    EXPECT_EQ(listing(dir.path() + "/sets"), std::vector<std::string>{});
    moduleDelete(only);
}

TEST_F(SetFiles, RescanDropsVanishedSetsButNotOneABarShows) {
    ASSERT_TRUE(writeFile(onDisk("p.smi"), smi(3, "P", builtin(7))));
    ASSERT_TRUE(writeFile(onDisk("q.smi"), smi(3, "Q", builtin(7))));
    ASSERT_TRUE(createSetList(&m, sets.c_str(), 3));
    ASSERT_EQ(selectSetByFile(m.setList, "p.smi"), 1);
    IconSetFile* p = m.setList->current;
    ASSERT_EQ(applySetToBar(p, bar), 1);
    ::unlink(onDisk("p.smi").c_str());
    ::unlink(onDisk("q.smi").c_str());
    // Both files were removed behind the list's back, so the state is changed to make the next
    // walk look at the directory again. p has no file any more but must stay, since bar->set
    // points to it.
    m.setList->scanState = kScanKeep;
    resetSetWalk(m.setList);
    ASSERT_EQ(nextSet(m.setList), 1);
    EXPECT_EQ(descriptions(), (std::vector<std::string>{"P"}));
    EXPECT_EQ(bar->set, p);
}

}  // namespace
