// The manager messages as a client sends them to its Manager03 window: the icon library, the
// catalogue file, the current icon and its messages, string bounds, and a window without a manager.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mrvicn03.h"
#include "tests/iconbar/loaded/clientfixture.h"
#include "platform/gdi/devicecaps.h"
#include "platform/kernel/ansi.h"
#include "platform/kernel/memory.h"
#include "platform/kernel/module.h"
#include "platform/user/messagebox.h"
#include "platform/user/testapi.h"
#include "platform/user/user.h"
#include "tests/support/process.h"

namespace {

using namespace plat;

// Drives the icon library, the catalogue and the current icon by message and checks the answers
// and the notifications they cause. The manager holds one current icon: find, next and new
// messages choose it, forget and delete drop it, and the get and set messages act on it, so tests
// bring it to a known state first. recordNotify appends each notification to g_notes and answers
// the size questions. SetUp empties the record before start(), and tests clear it again before a
// message whose notifications they check.
struct Notification {
    QgBarId bar;
    std::uint16_t code;
    std::intptr_t p1;
};
std::vector<Notification> g_notes;
// What the client claims to have saved. With 0 the manager goes by the display's size instead.
std::intptr_t g_savedSize = 0;

// p1 is kept as a plain number and is compared only where it carries a value, such as the chosen
// icon size. If it is an address, it need not be valid after the call.
std::intptr_t recordNotify(std::uint16_t, std::uint16_t, QgBarId bar, std::uint16_t code, std::intptr_t p1, std::intptr_t) {
    g_notes.push_back({bar, code, p1});
    if (code == QGN_QUERYSAVEDSIZE) return g_savedSize;
    if (code == QGN_GETICONSIZE) return QGICONSIZE_SMALL;
    return 0;
}

class ManagerMessages : public ManagerClient {
protected:
    void SetUp() override {
        g_notes.clear();
        g_savedSize = 0;
        start(&recordNotify);
    }
    // A bitmap-file icon for the file, with a command, made current.
    void newFileIcon(const std::string& file, const char* command) {
        // The new icon becomes current, which is why the next two messages reach it without naming
        // it. A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_EQ(send(QGM_NEWFILEICON), 1);
        // The wParam of 0 means no question is asked if the file exists.
        ASSERT_EQ(send(QGM_SETICONFILE, 0, file.c_str()), 1);
        ASSERT_EQ(send(QGM_SETICONCOMMAND, 0, command), 1);
    }
    bool loadLibrary() { return send(QGM_LOADICONLIBRARY, 1, "OMBRICNV") == 1; }
};

TEST_F(ManagerMessages, IconMessagesWithoutACurrentIconAnswerZero) {
    // A well-formed name, so that the 0 comes from the missing current icon and not from the
    // argument.
    QgIconName name{};
    std::strcpy(name.fileName, "x.bmp");
    // Filled with 7 so that a write to it would be noticed after the loop.
    std::uint16_t size[2] = {7, 7};
    const struct {
        UINT message;
        WPARAM wParam;
        const void* lParam;
    } cases[] = {{QGM_GETICONFLAGS, 0, nullptr},       {QGM_GETICONID, 0, nullptr},
                 {QGM_REPLACEICONBYID, 100, nullptr},  {QGM_REPLACEICONBYNAME, 0, &name},
                 {QGM_SETTOGGLE, 0, nullptr},          {QGM_CLEARTOGGLE, 0, nullptr},
                 {QGM_GETICONCOMMAND, 0, nullptr},     {QGM_GETICONDESCRIPTION, 0, nullptr},
                 {QGM_SETICONCOMMAND, 0, "run"},       {QGM_SETICONDESCRIPTION, 0, "Text"},
                 {QGM_GETICONFILE, 0, nullptr},        {QGM_LOADICON, 0, nullptr},
                 {QGM_SETICONFILE, 1, "a.bmp"},        {QGM_DELETEICON, 0, nullptr},
                 {QGM_GETICONSIZE, 0, size},           {QGM_CHECKICON, 0, nullptr},
                 {QGM_UNCHECKICON, 0, nullptr}};
    // With the library loaded there are icons to choose from, yet none of these messages may pick
    // one by itself.
    ASSERT_TRUE(loadLibrary());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message - WM_USER);
        // Repeated for each case, so that no case depends on what the one before it did.
        EXPECT_EQ(send(QGM_FORGETICON), 1);
        EXPECT_EQ(send(c.message, c.wParam, c.lParam), 0);
    }
    EXPECT_EQ(size[0], 7);
    // One case sets a file with confirming on, and even that may not ask when there is no icon to
    // change.
    EXPECT_EQ(test::messageBoxes().size(), 0u);
    // Nothing was made current by any of them.
    EXPECT_EQ(send(QGM_GETICONFLAGS), 0);
}

TEST_F(ManagerMessages, IconMessagesOfTheWrongKindAnswerZeroAndChangeNothing) {
    ASSERT_TRUE(loadLibrary());
    newFileIcon(dir_.file("one.bmp"), "one");
    // A file icon: no icon id, and no replacing by id.
    EXPECT_EQ(send(QGM_GETICONID), 0);
    EXPECT_EQ(send(QGM_REPLACEICONBYID, 100, LPARAM{0}), 0);
    // Exactly 1 also means that the checked bit, 2, is clear.
    EXPECT_EQ(send(QGM_GETICONFLAGS), 1);  // the bitmap-file bit
    // A resource icon: no command, file or file-name replacing.
    ASSERT_EQ(send(QGM_FINDICONBYID, 100, LPARAM{0}), 1);
    EXPECT_EQ(send(QGM_GETICONID), 100);
    EXPECT_EQ(send(QGM_GETICONCOMMAND), 0);
    EXPECT_EQ(send(QGM_GETICONFILE), 0);
    EXPECT_EQ(send(QGM_SETICONCOMMAND, 0, "cmd"), 0);
    EXPECT_EQ(send(QGM_SETICONFILE, 0, "z.bmp"), 0);
    QgIconName name{};
    std::strcpy(name.fileName, dir_.file("one.bmp").c_str());
    std::strcpy(name.command, "one");
    // The name fits the file icon made above, so the refusal is due to the resource icon being
    // current.
    EXPECT_EQ(send(QGM_REPLACEICONBYNAME, 0, &name), 0);
    EXPECT_EQ(send(QGM_GETICONID), 100);  // still current
    // Found by name, the file icon answers its texts, lower case.
    ASSERT_EQ(send(QGM_FINDICONBYNAME, 0, &name), 1);
    EXPECT_EQ(text(QGM_GETICONCOMMAND), "one");
    EXPECT_EQ(text(QGM_GETICONFILE), plat::ansiLower(dir_.file("one.bmp")));
}

// One long sequence in which each step starts from the current icon the step before it left, so
// the order of the blocks matters.
TEST_F(ManagerMessages, FindNextToggleCheckAndDelete) {
    ASSERT_TRUE(loadLibrary());
    // Module 0 is the catalogue's library; the icon library's own handle finds the same icon.
    ASSERT_EQ(send(QGM_FINDICONBYID, 101, LPARAM{0}), 1);
    const std::intptr_t library = send(QGM_GETICONLIBRARY);
    ASSERT_NE(library, 0);
    EXPECT_EQ(send(QGM_FINDICONBYID, 100, library), 1);
    EXPECT_EQ(send(QGM_GETICONID), 100);
    EXPECT_EQ(send(QGM_FINDICONBYID, 9999, LPARAM{0}), 0);
    EXPECT_EQ(send(QGM_GETICONID), 100);  // unchanged
    // After forgetting, the next icon is the first; at the last one the answer is 0 and it stays.
    EXPECT_EQ(send(QGM_FORGETICON), 1);
    ASSERT_EQ(send(QGM_NEXTICON), 1);
    const std::intptr_t first = send(QGM_GETICONID);
    int count = 1;
    while (send(QGM_NEXTICON) == 1) ++count;
    // The first icon was counted by starting at 1, so the loop adds 108 more.
    EXPECT_EQ(count, 109);
    newFileIcon(dir_.file("last.bmp"), "last");
    // A new icon goes to the end of the catalogue and is current, so nothing follows it.
    EXPECT_EQ(send(QGM_NEXTICON), 0);
    EXPECT_EQ(text(QGM_GETICONCOMMAND), "last");
    EXPECT_EQ(send(QGM_FORGETICON), 1);
    EXPECT_EQ(send(QGM_NEXTICON), 1);
    EXPECT_EQ(send(QGM_GETICONID), first);
    // Toggle and checked bits.
    EXPECT_EQ(send(QGM_SETTOGGLE), 1);
    EXPECT_EQ(send(QGM_CHECKICON), 1);
    EXPECT_EQ(send(QGM_GETICONFLAGS) & 2, 2);
    EXPECT_EQ(send(QGM_UNCHECKICON), 1);
    EXPECT_EQ(send(QGM_GETICONFLAGS) & 2, 0);
    // Checked once more, so that QGM_CLEARTOGGLE has a checked state to undo.
    EXPECT_EQ(send(QGM_CHECKICON), 1);
    EXPECT_EQ(send(QGM_CLEARTOGGLE), 1);  // an ordinary icon again, unchecked
    EXPECT_EQ(send(QGM_GETICONFLAGS) & 2, 0);
    // Descriptions are kept as given, cut to 120 characters.
    EXPECT_EQ(send(QGM_SETICONDESCRIPTION, 0, "Mixed Case"), 1);
    EXPECT_EQ(text(QGM_GETICONDESCRIPTION), "Mixed Case");
    // 200 characters are accepted and cut to 120, while the 300 of the overlong strings test are
    // refused outright.
    const std::string longer(200, 'D');
    EXPECT_EQ(send(QGM_SETICONDESCRIPTION, 0, longer.c_str()), 1);
    EXPECT_EQ(text(QGM_GETICONDESCRIPTION), std::string(120, 'D'));
    std::uint16_t size[2] = {};
    EXPECT_EQ(send(QGM_GETICONSIZE, 0, size), 1);
    // The first element is the width and the second the height.
    EXPECT_EQ(size[0], 24);
    // Deleting leaves no current icon; the next icon is the first again.
    EXPECT_EQ(send(QGM_DELETEICON), 1);
    EXPECT_EQ(send(QGM_GETICONFLAGS), 0);
    EXPECT_EQ(send(QGM_GETICONDESCRIPTION), 0);
    // A new resource icon of module 0 belongs to the catalogue's library.
    const QgIconRef ref{4242, 0};
    EXPECT_EQ(send(QGM_NEWRESOURCEICON, 7, &ref), 1);
    EXPECT_EQ(send(QGM_GETICONID), 4242);
    EXPECT_EQ(send(QGM_FORGETICON), 1);
    EXPECT_EQ(send(QGM_FINDICONBYID, 4242, library), 1);
    // A null reference makes no icon.
    EXPECT_EQ(send(QGM_NEWRESOURCEICON, 7, nullptr), 0);
}

TEST_F(ManagerMessages, LibraryLoadTakesTheClientsIconSize) {
    EXPECT_EQ(send(QGM_LOADICONLIBRARY, 1, "NOSUCHLIB"), 0);
    EXPECT_EQ(send(QGM_GETICONLIBRARY), 0);
    // Leaves only the notifications of the successful load to be counted.
    g_notes.clear();
    ASSERT_TRUE(loadLibrary());
    ASSERT_EQ(g_notes.size(), 1u);
    EXPECT_EQ(g_notes[0].code, QGN_GETICONSIZE);
    EXPECT_EQ(g_notes[0].bar, 0u);  // no bar yet
    ASSERT_EQ(send(QGM_FINDICONBYID, 101, LPARAM{0}), 1);
    std::uint16_t size[2] = {};
    ASSERT_EQ(send(QGM_GETICONSIZE, 0, size), 1);
    // The small size: resource icons keep their bitmaps' size, file icons take the catalogue's.
    newFileIcon(dir_.file("f.bmp"), "f");
    // The second query overwrites the resource icon's size, so the values checked are those of the
    // file icon: 24 wide and 18 high at the small size.
    ASSERT_EQ(send(QGM_GETICONSIZE, 0, size), 1);
    EXPECT_EQ(size[0], 24);
    EXPECT_EQ(size[1], 18);
    // A failed load keeps the library.
    const std::intptr_t library = send(QGM_GETICONLIBRARY);
    EXPECT_EQ(send(QGM_LOADICONLIBRARY, 1, "NOSUCHLIB"), 0);
    EXPECT_EQ(send(QGM_GETICONLIBRARY), library);
}

TEST_F(ManagerMessages, CatalogueProposesTheSavedOrTheDisplaysSize) {
    const struct {
        // A saved size wins over the display: 1024 x 768 with 1 saved proposes 1. From 0x102 comes
        // 2, its low byte. Without a saved size, 350 lines give 1, 640 x 480 gives 2 and 1024 x
        // 768 gives 3.
        int width, height, saved, proposed;
    } cases[] = {{1024, 768, 0, 3}, {640, 480, 0, 2}, {640, 350, 0, 1}, {640, 350, 0x102, 2}, {1024, 768, 1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width * 1000 + c.height);
        // Set before the load, which is when the manager works out its proposal. The fixture's
        // TearDown puts the display values back.
        test::setDeviceCap(HORZRES, c.width);
        test::setDeviceCap(VERTRES, c.height);
        g_savedSize = c.saved;
        g_notes.clear();
        EXPECT_EQ(send(QGM_LOADCATALOGUE, 0, dir_.file("MRVMGR.DAT").c_str()), 1);
        // The saved size is asked for first, then the choice is reported with the size in p1.
        ASSERT_EQ(g_notes.size(), 2u);
        EXPECT_EQ(g_notes[0].code, QGN_QUERYSAVEDSIZE);
        EXPECT_EQ(g_notes[1].code, QGN_ICONSIZECHOSEN);
        EXPECT_EQ(g_notes[1].bar, 0u);
        EXPECT_EQ(g_notes[1].p1, c.proposed);
    }
}

TEST_F(ManagerMessages, SetIconFileAsksOnlyWhenConfirmingAnExistingFile) {
    const std::string existing = dir_.file("Exists.bmp"), missing = dir_.file("missing.bmp");
    // Only the file's being there matters to this test, not its contents.
    ASSERT_TRUE(testsupport::writeFile(existing, "BM"));
    const struct {
        WPARAM confirm;
        bool exists;
        int answer;  // 0: no box expected
        std::intptr_t result;
    } cases[] = {{0, true, 0, 1}, {0, false, 0, 1}, {1, false, 0, 1}, {1, true, IDYES, 1}, {1, true, IDNO, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.confirm << c.exists << c.answer);
        test::resetMessageBoxes();
        // A new icon for each case has no file name yet, so a refused name must leave the text
        // empty.
        ASSERT_EQ(send(QGM_NEWFILEICON), 1);
        // Scripted beforehand, because the box is shown and answered while the message is still
        // being handled.
        if (c.answer) test::scriptMessageBox(c.answer);
        const std::string& name = c.exists ? existing : missing;
        EXPECT_EQ(send(QGM_SETICONFILE, c.confirm, name.c_str()), c.result);
        // Also guards the [0] below against an empty list.
        ASSERT_EQ(test::messageBoxes().size(), c.answer ? 1u : 0u);
        if (c.answer) {
            const auto& box = test::messageBoxes()[0];
            EXPECT_EQ(box.text, plat::ansiLower(existing) + " already exists. Do you want to overwrite it?");
            EXPECT_EQ(box.caption.value_or(""), "WARNING");
            EXPECT_EQ(box.style, MB_YESNO);
            // The box belongs to the client's frame, not to the manager's child window.
            EXPECT_EQ(box.owner, client_);
        }
        EXPECT_EQ(text(QGM_GETICONFILE), c.result ? plat::ansiLower(name) : "");
    }
}

TEST_F(ManagerMessages, OverlongStringsAreRefusedAndChangeNothing) {
    ASSERT_TRUE(loadLibrary());
    newFileIcon(dir_.file("keep.bmp"), "keep");
    // With the terminating null, 81 characters fill an 82-byte field exactly and 82 are one too
    // many. These two lengths mark the limit.
    const std::string path82(82, 'p'), path81(81, 'q'), huge(300, 'h');
    const struct {
        UINT message;
        std::string argument;
        std::intptr_t result;
    } cases[] = {{QGM_SETICONCOMMAND, path82, 0},  {QGM_SETICONCOMMAND, huge, 0}, {QGM_SETICONFILE, path82, 0},
                 {QGM_SETICONDIR, path82, 0},      {QGM_LOADCATALOGUE, path82, 0}, {QGM_SETICONDESCRIPTION, huge, 0},
                 {QGM_LOADICONLIBRARY, huge, 0},  {QGM_SETICONCOMMAND, path81, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.message - WM_USER << " " << c.argument.size());
        g_notes.clear();
        EXPECT_EQ(send(c.message, 0, c.argument.c_str()), c.result);
        // A refusal has to come before the client is told anything.
        if (!c.result) {
            EXPECT_TRUE(g_notes.empty());
        }
    }
    // The accepted 81-character command is the last case, so it is what remains, while file,
    // description and library are as before the loop.
    EXPECT_EQ(text(QGM_GETICONCOMMAND), path81);
    EXPECT_EQ(text(QGM_GETICONFILE), plat::ansiLower(dir_.file("keep.bmp")));
    EXPECT_EQ(text(QGM_GETICONDESCRIPTION), "");
    EXPECT_NE(send(QGM_GETICONLIBRARY), 0);
    // A QgIconName field is read no further than its 82 bytes.
    QgIconName name;
    // Fills both fields without a terminating null. A read that looked for one would run out of
    // fileName into command and then past the record.
    std::memset(&name, 'n', sizeof name);
    EXPECT_EQ(send(QGM_FINDICONBYNAME, 0, &name), 0);
    EXPECT_EQ(send(QGM_SETCLIENTPROCS, 0, nullptr), 0);
    EXPECT_EQ(send(QGM_FINDICONBYNAME, 0, nullptr), 0);
}

TEST_F(ManagerMessages, ModalFrameChoiceAndTheMessageThatIsNotOurs) {
    EXPECT_EQ(send(QGM_MODALFRAMEON), 1);
    EXPECT_EQ(send(QGM_MODALFRAMEOFF), 1);
    // Compared with DefWindowProc's own answer, since this number is passed on to it and not
    // handled by the manager.
    EXPECT_EQ(send(WM_USER + 54), DefWindowProc(manager_, WM_USER + 54, 0, 0));
    EXPECT_EQ(send(WM_USER + 77), 0);
}

TEST_F(ManagerMessages, AWindowWithoutAManagerAnswersZero) {
    // The one allocation made to fail is the manager's, so the window is created but has nothing
    // behind it.
    failAllocation(1, true);
    const HWND bare = CreateWindow("Manager03", "", WS_CHILD, 0, 0, 0, 0, client_, 0, lib_, nullptr);
    failAllocation(0);
    ASSERT_NE(bare, 0);
    for (UINT m = QGM_SETCLIENTPROCS; m <= QGM_SETSETLISTWORD; ++m) {
        // This number goes to the default procedure, so the rule of answering 0 is not applied to
        // it.
        if (m == WM_USER + 54) continue;
        EXPECT_EQ(SendMessage(bare, m, 1, reinterpret_cast<LPARAM>("x.bmp")), 0) << m - WM_USER;
    }
    DestroyWindow(bare);
}

}  // namespace

namespace {

TEST_F(ManagerMessages, EditIconWritesThePackedBitmapToTheIconsFile) {
    // An 8-bit 24 x 24 packed bitmap with a 256-entry table.
    std::vector<std::uint8_t> packed(40 + 1024 + 576, 0);
    // Writes 32 bits low byte first: 40 becomes 28 00 00 00 in hexadecimal.
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) packed[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    // The fields of a BITMAPINFOHEADER: its size at 0, width at 4, height at 8, planes at 12 and
    // bits per pixel at 14. The last two are 16-bit values whose high bytes are already 0.
    put32(0, 40);
    put32(4, 24);
    put32(8, 24);
    packed[12] = 1;
    packed[14] = 8;
    ASSERT_TRUE(loadLibrary());
    ASSERT_EQ(send(QGM_FINDICONBYID, 100, LPARAM{0}), 1);
    EXPECT_EQ(send(QGM_EDITICON, 0, packed.data()), 0);  // a resource icon has no file
    const std::string file = dir_.file("edited.bmp");
    newFileIcon(file, "edit");
    // The file icon is current here, so only the null bitmap can cause the 0.
    EXPECT_EQ(send(QGM_EDITICON, 0, nullptr), 0);
    EXPECT_EQ(send(QGM_EDITICON, 0, packed.data()), 1);
    // A 14-byte file header goes in front of the packed bitmap. The 256 colours take 4 bytes each,
    // 1024 in all, and the 24 rows take 24 bytes each without padding, 576 in all, so the file has
    // 1654 bytes.
    EXPECT_EQ(testsupport::readFile(file).size(), 14u + 40 + 1024 + 576);
}

}  // namespace
