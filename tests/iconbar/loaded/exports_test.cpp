// libmrvicn03.so as a client loads it: its export table, its own strings and its window classes.
#include <gtest/gtest.h>

#include <cstddef>

#include "mrvicn03.h"
#include "platform/kernel/memory.h"
#include "platform/kernel/module.h"
#include "platform/resources/resources.h"
#include "platform/user/testapi.h"
#include "platform/user/user.h"

namespace {

// Loads the module anew for each test and checks the parts a client binds to: exports, strings,
// window classes and the windows made from them. SetUp keeps the module handle in lib, which the
// tests pass to lookups and window creation, and TearDown releases it. The record layouts are
// checked by static_assert, so a changed record stops the build before any test runs.
class LoadedModule : public ::testing::Test {
protected:
    void SetUp() override {
        plat::test::resetUser();
        lib = plat::LoadLibrary("MRVICN03.DLL");
        // Handles below 32 are error codes by the LoadLibrary convention, which is also why
        // TearDown frees only from 32 up.
        ASSERT_GE(lib, 32);
    }
    void TearDown() override {
        // Switches off a forced allocation failure that a test left armed by ending early, so the
        // next test does not inherit it.
        plat::failAllocation(0);
        if (lib >= 32) plat::FreeLibrary(lib);
    }
    plat::HINSTANCE lib = 0;
};

TEST_F(LoadedModule, ExportsBindByNameAndOrdinal) {
    // The order is the ordinal order, with ordinal 1 at index 0. Reordering the names breaks the
    // pairing.
    const char* names[] = {"WEP", "ZELDLGPROC", "MANAGERPROC", "ICONBARPROC"};
    for (std::uint16_t ordinal = 1; ordinal <= 4; ++ordinal) {
        SCOPED_TRACE(names[ordinal - 1]);
        plat::FARPROC byOrdinal = plat::GetProcAddressByOrdinal(lib, ordinal);
        // Checked first, since two null pointers would compare equal in the next line.
        ASSERT_NE(byOrdinal, nullptr);
        EXPECT_EQ(byOrdinal, plat::GetProcAddress(lib, names[ordinal - 1]));
    }
    // Ordinals 5 to 8 map to indexes 0 to 3, so 5 is DELETESETPROC and 8 is CONFIGUREPROC.
    const char* dialogs[] = {"DELETESETPROC", "SAVESETPROC", "ICONSIZEPROC", "CONFIGUREPROC"};
    for (std::uint16_t ordinal = 5; ordinal <= 8; ++ordinal) {
        EXPECT_NE(plat::GetProcAddressByOrdinal(lib, ordinal), nullptr) << dialogs[ordinal - 5];
        EXPECT_EQ(plat::GetProcAddressByOrdinal(lib, ordinal), plat::GetProcAddress(lib, dialogs[ordinal - 5]));
    }
}

TEST_F(LoadedModule, OwnStrings) {
    const std::pair<unsigned, const char*> strings[] = {{1, "QuickglyphBar03"}, {17, "Manager03"}, {22, "Helv"}};
    for (const auto& [id, text] : strings) {
        char buffer[64];
        plat::LoadString(lib, id, buffer, sizeof buffer);
        EXPECT_STREQ(buffer, text);
    }
}

TEST_F(LoadedModule, ManagerWindowHoldsItsManagerForItsLifetime) {
    plat::WNDCLASS frame;
    frame.lpfnWndProc = plat::DefWindowProc;
    frame.lpszClassName = "FrameForIcons";
    ASSERT_NE(plat::RegisterClass(&frame), 0);
    const plat::HWND client = plat::CreateWindow("FrameForIcons", "", plat::WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, 0, 0, 0, nullptr);
    ASSERT_NE(client, 0);
    // Without client procedures nothing is called, also at destruction.
    const plat::HWND manager = plat::CreateWindow("manager03", "", plat::WS_CHILD, 0, 0, 0, 0, client, 0, lib, nullptr);
    // The window was asked for as "manager03", so this also shows that the class is found whatever
    // the case of its name.
    ASSERT_NE(manager, 0);
    // Window long 0 holds the manager, and a nonzero value means one is attached.
    EXPECT_NE(plat::GetWindowLong(manager, 0), 0);
    EXPECT_TRUE(plat::DestroyWindow(manager));

    // Out of memory at WM_CREATE: the window stays, without a manager.
    plat::failAllocation(1, true);
    const plat::HWND bare = plat::CreateWindow("Manager03", "", plat::WS_CHILD, 0, 0, 0, 0, client, 0, lib, nullptr);
    // Switched off straight after the creation, so that only the manager's allocation is made to
    // fail.
    plat::failAllocation(0);
    ASSERT_NE(bare, 0);
    EXPECT_EQ(plat::GetWindowLong(bare, 0), 0);
    // The lParam of 2 is no usable pointer, so the window has to answer before reading any
    // argument.
    for (plat::UINT message = plat::WM_USER; message < plat::WM_USER + 64; ++message)
        EXPECT_EQ(plat::SendMessage(bare, message, 1, 2), 0) << "a manager-less window answers 0: " << message;
    EXPECT_TRUE(plat::DestroyWindow(bare));
    // Goes last, being the parent of both manager windows.
    plat::DestroyWindow(client);
}

TEST_F(LoadedModule, BarClassAndDialogClassesAreRegistered) {
    // A class of a name already registered is refused: the module holds these four names.
    for (const char* name : {"QuickglyphBar03", "Manager03", "IconsDialog03", "IconsDialog03NC"}) {
        plat::WNDCLASS again;
        again.lpfnWndProc = plat::DefWindowProc;
        again.lpszClassName = name;
        EXPECT_EQ(plat::RegisterClass(&again), 0) << name;
    }
    // Their styles: the dialog classes take the system dialog class's, made global, and its
    // cursor and background, with the module's dialog procedure.
    plat::WNDCLASS system, wc;
    // "#32770" is the system's dialog class. Reading it here, instead of typing its values, keeps
    // the comparison true to the platform.
    ASSERT_TRUE(plat::GetClassInfo(0, "#32770", &system));
    ASSERT_TRUE(plat::GetClassInfo(lib, "Manager03", &wc));
    EXPECT_EQ(wc.style, plat::CS_GLOBALCLASS);
    ASSERT_TRUE(plat::GetClassInfo(lib, "QuickglyphBar03", &wc));
    EXPECT_EQ(wc.style, plat::CS_OWNDC);
    for (const char* name : {"IconsDialog03", "IconsDialog03NC"}) {
        ASSERT_TRUE(plat::GetClassInfo(lib, name, &wc));
        EXPECT_EQ(wc.style, system.style | plat::CS_GLOBALCLASS) << name;
        EXPECT_EQ(wc.cbWndExtra, system.cbWndExtra) << name;
        EXPECT_EQ(wc.hCursor, system.hCursor) << name;
        EXPECT_EQ(wc.hbrBackground, system.hbrBackground) << name;
        // Both sides become void* because the two function pointer types differ.
        EXPECT_EQ(reinterpret_cast<void*>(wc.lpfnWndProc), reinterpret_cast<void*>(plat::GetProcAddress(lib, "ZELDLGPROC")))
            << name;
    }
    // A bar window without a bar answers as a plain window.
    const plat::HWND bar = plat::CreateWindow("QuickglyphBar03", "", plat::WS_POPUP, 0, 0, 40, 40, 0, 0, lib, nullptr);
    ASSERT_NE(bar, 0);
    // Creating the window by itself attaches no bar, so window long 0 stays 0.
    EXPECT_EQ(plat::GetWindowLong(bar, 0), 0);
    plat::DestroyWindow(bar);
}

// The records' layouts that clients rely on.
static_assert(sizeof(QgIconName) == 164 && offsetof(QgIconName, command) == 82);
static_assert(sizeof(QgIconRef) == 4 && offsetof(QgIconRef, module) == 2);
static_assert(sizeof(QgHitTestInfo) == 8 && offsetof(QgHitTestInfo, wParam) == 4 &&
              offsetof(QgHitTestInfo, barWindow) == 6);
// Offsets are counted in pointers. With 8-byte pointers lock is at 16, free at 40 and notify at
// 48.
static_assert(offsetof(QGCLIENTPROCS, alloc) == 0 && offsetof(QGCLIENTPROCS, lock) == 2 * sizeof(void*) &&
              offsetof(QGCLIENTPROCS, free) == 5 * sizeof(void*) && offsetof(QGCLIENTPROCS, notify) == 6 * sizeof(void*));
// Pointer size and alignment let lParam carry an address unbroken.
static_assert(offsetof(QgBarMessage, lParam) % sizeof(void*) == 0 && sizeof(QgBarMessage{}.lParam) == sizeof(void*));
// Packing 3 and 0x1234 gives 0x1234 << 16 | 3, and the two macros take the halves apart again.
static_assert(QGBARID(3, 0x1234) == 0x12340003u && QGBARID_NUMBER(0x12340003u) == 3 && QGBARID_MANAGER(0x12340003u) == 0x1234);

}  // namespace
