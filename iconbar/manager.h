// The icon module's manager and bar records: one IconManager behind each "Manager03" window, its
// bars (IconBar) and their entries (BarEntry), and the client procedures it calls.
#pragma once

#include <cstdint>

#include "mrvicn03.h"
#include "platform/user/user.h"

namespace mrvicn {

class IconCatalogue;
class QuickglyphIcon;
struct IconSetList;
class IconSetFile;
struct DrawingSurface;
struct BarMouseState;
struct IconBar;

// The dialog classes' style when the system dialog class cannot be read: global, byte-aligned,
// saving the bits under them, taking double clicks.
inline constexpr plat::UINT kDialogClassFallbackStyle = 0x6808;

// BarEntry flags.
inline constexpr std::uint16_t kEntryPressed = 0x0001;
inline constexpr std::uint16_t kEntryList = 0x0002;
inline constexpr std::uint16_t kEntryToggleUnchecked = 0x0004;
inline constexpr std::uint16_t kEntryRightFrame = 0x0008;

// IconBar first flags word.
inline constexpr std::uint16_t kBarLeft = 0x0001, kBarTop = 0x0002, kBarRight = 0x0004, kBarBottom = 0x0008;
inline constexpr std::uint16_t kBarDocked = 0x0010;
inline constexpr std::uint16_t kBarShown = 0x0020;
inline constexpr std::uint16_t kBarScrollable = 0x0040;
inline constexpr std::uint16_t kBarStripOnTop = 0x0080;
inline constexpr std::uint16_t kBarResizing = 0x0100;
inline constexpr std::uint16_t kBarListBar = 0x0200;
inline constexpr std::uint16_t kBarRemovingAll = 0x0400;
inline constexpr std::uint16_t kBarRepositioning = 0x0800;
inline constexpr std::uint16_t kBarRightDescription = 0x1000;
inline constexpr std::uint16_t kBarCloseBox3D = 0x2000;
inline constexpr std::uint16_t kBarForwardMessages = 0x4000;

// IconBar second flags word.
inline constexpr std::uint16_t kBar2Draggable = 0x0001;
inline constexpr std::uint16_t kBar2OwnRect = 0x0002;
inline constexpr std::uint16_t kBar2MayFloat = 0x0004;
inline constexpr std::uint16_t kBar2Customisable = 0x0008;
inline constexpr std::uint16_t kBar2ListScrolls = 0x0010;
inline constexpr std::uint16_t kBar2RightButton = 0x0040;
inline constexpr std::uint16_t kBar2ShowSpacers = 0x0080;
inline constexpr std::uint16_t kBar2NoSave = 0x0100;
inline constexpr std::uint16_t kBar2MoveEntries = 0x0200;
inline constexpr std::uint16_t kBar2PressEntries = 0x0400;
inline constexpr std::uint16_t kBar2SelectionMode = 0x0800;
inline constexpr std::uint16_t kBar2CloseBox = 0x1000;
inline constexpr std::uint16_t kBar2AtCreation = 0x165F;

// One icon place on a bar.
struct BarEntry {
    BarEntry* nextOfIcon = nullptr;  // the next entry showing the same icon
    BarEntry* next = nullptr;        // the next entry of the bar
    std::int16_t x = 0, y = 0;       // top-left corner in the bar's client area
    QuickglyphIcon* icon = nullptr;
    std::uint16_t flags = 0;
    IconBar* bar = nullptr;
    std::uint16_t gapRight = 0, gapBelow = 0;
};

class IconManagerBase;

struct IconBar {
    plat::HWND window = 0;
    DrawingSurface* surface = nullptr;
    BarEntry* firstEntry = nullptr;
    std::uint16_t flags = 0;
    std::uint16_t flags2 = 0;
    std::uint8_t maxLines = 1;
    std::uint8_t lineGap = 0;
    BarMouseState* mouse = nullptr;
    IconManagerBase* manager = nullptr;
    QgRect floatRect{};
    std::uint32_t background = 0;  // RGB
    std::uint32_t stripColour = 0;
    IconSetFile* set = nullptr;
    std::uint16_t number = 0;
    IconBar* nextBar = nullptr;
    BarEntry* selected = nullptr;
    std::uint16_t clientMemory = 0;
    plat::HWND parentWindow = 0;
};

// Bar operations the catalogue calls; the bar layer gives them their full effect.
// Unlinks the entry from its icon and its bar and frees it.
void destroyEntry(BarEntry* entry);
void invalidateEntry(BarEntry* entry);
void removeAllEntries(IconBar* bar);
void markSetChanged(IconBar* bar);
void removeEntry(BarEntry* entry, IconBar* bar);

class IconManagerBase {
public:
    IconManagerBase() = default;
    virtual ~IconManagerBase();
    IconManagerBase(const IconManagerBase&) = delete;
    IconManagerBase& operator=(const IconManagerBase&) = delete;

    // Delivers a notification to the client; 0 without a notifier (QGN_NCHITTEST: param1, the
    // default processing's code).
    virtual std::intptr_t notify(IconBar* bar, std::uint16_t code, std::intptr_t param1, std::intptr_t param2);
    // What a press on a bar means: the action's mode (BarMouseState modes in barmouse.h) for the
    // press of the given mode on the entry under the pointer (or none) at (x, y); 0: no action.
    virtual int clickAction(int mode, BarEntry* entry, IconBar* bar, int x, int y);
    // The end of an action: the pressed entry's look undone, a moved bar's place recorded, a moved
    // icon put where it was dropped, a click on the close box hiding the bar.
    virtual void dragEnd(BarEntry* entry, IconBar* bar, int x, int y, int mode);

    // The client's memory procedures: a missing alloc or lock fails, a missing unlock or free is
    // skipped.
    std::uint16_t clientAlloc(std::uint32_t size);
    void* clientLock(std::uint16_t handle);
    void clientUnlock(std::uint16_t handle);
    void clientFree(std::uint16_t handle);

    plat::HWND managerWindow() const { return managerWindow_; }

    char* catalogueFile = nullptr;  // kPathField bytes, or null until the client names it
    IconBar* firstBar = nullptr;
    plat::HWND clientWindow = 0;
    IconCatalogue* catalogue = nullptr;
    IconSetList* setList = nullptr;
    IconBar* currentBar = nullptr;
    std::uint32_t allocArgument = 0;
    QGCLIENTPROCS procs{};
    std::uint16_t unchanged = 1;
    std::uint8_t managerFlags = 0;

protected:
    plat::HWND managerWindow_ = 0;
};

class IconManager : public IconManagerBase {
public:
    // Creates the catalogue; check ok() (false when memory ran short).
    IconManager(plat::HWND managerWindow, plat::HWND client);
    ~IconManager() override;
    bool ok() const { return catalogue != nullptr; }
};

// The manager behind a Manager03 window, or null.
IconManagerBase* managerOf(plat::HWND window);

// Module-wide state.
struct ModuleState {
    plat::HINSTANCE instance = 0;
    char managerClass[19] = {};
    char barClass[19] = {};
    int metrics[10] = {};
    std::uint16_t dialogWords[3] = {};
    bool helpButton = false;
};
ModuleState& moduleState();
int IconModuleInit(plat::HINSTANCE instance);
int IconModuleExit();

}  // namespace mrvicn
