// The icons a manager can show and its icon catalogue: resource icons from the client's icon
// library, bitmap-file icons from .bmp files, and the catalogue file that keeps the bitmap-file
// icons with a command or a description from one run to the next.
//
// Catalogue file (little-endian): "MRVMGR", a 16-bit record count, then per record the file name
// (82 bytes), the command (82) and the description (121), each NUL-terminated and zero-filled.
#pragma once

#include <cstdint>

#include "iconbar/iconfile.h"
#include "iconbar/manager.h"
#include "platform/gdi/gdi.h"

namespace mrvicn {

inline constexpr std::size_t kDescriptionField = 121;
inline constexpr std::size_t kDescriptionMax = 120;
inline constexpr std::size_t kCatalogueRecord = 285;

// kind and attribute bits.
inline constexpr std::uint8_t kKindBitmapFile = 1;
inline constexpr std::uint8_t kKindToggle = 2;
inline constexpr std::uint16_t kAttrBitmapFile = 1;
inline constexpr std::uint16_t kAttrToggledOn = 2;
inline constexpr std::uint16_t kAttrDrawnPressed = 4;
inline constexpr std::uint16_t kAttrNotOffered = 8;

// Edge flags of draw: the entry before is a spacer, the entry after is a spacer, the entry is
// the bar's first, its last. A spacer's patch draws no line on a side that meets another spacer
// or the bar's end.
inline constexpr int kEdgeAfterSpacer = 0x1, kEdgeBeforeSpacer = 0x2, kEdgeFirst = 0x4, kEdgeLast = 0x8;

struct IconBitmap {
    plat::HBITMAP handle = 0;
    std::uint16_t width = 0, height = 0;
};

class QuickglyphIcon {
public:
    explicit QuickglyphIcon(IconCatalogue* owner) : catalogue(owner) {}
    virtual ~QuickglyphIcon() = default;
    QuickglyphIcon(const QuickglyphIcon&) = delete;
    QuickglyphIcon& operator=(const QuickglyphIcon&) = delete;

    // Destroys every entry showing the icon, unlinks it from the catalogue and frees it.
    virtual void destroy();
    virtual bool isSpacer() const { return false; }
    virtual void releaseBitmap();
    // Draws the icon at the surface's origin (its cell): the bitmap plain, or sunken when it is
    // toggled on or drawn pressed; nothing when the bitmap cannot be loaded. edges: kEdge* flags.
    virtual void draw(DrawingSurface* surface, IconBar* bar, int edges);
    virtual int width() = 0;
    virtual int height() = 0;
    virtual plat::HBITMAP load() = 0;

    bool isFileIcon() const { return kind & kKindBitmapFile; }
    void setDescription(const char* text);  // cut to 120 characters

    QuickglyphIcon* next = nullptr;
    BarEntry* entries = nullptr;
    std::uint8_t kind = 0;
    IconCatalogue* catalogue = nullptr;
    std::uint16_t attributes = 0;
    char description[kDescriptionField] = {};
    IconBitmap bitmap;
};

class BitmapFileIcon : public QuickglyphIcon {
public:
    explicit BitmapFileIcon(IconCatalogue* owner);
    void destroy() override;
    int width() override;
    int height() override;
    plat::HBITMAP load() override;
    // Lower case; false (nothing stored) when the text does not fit its field.
    bool setFile(const char* name);
    bool setCommand(const char* text);
    const char* fileName() const { return file.path(); }

    IconFile file;
    char command[kPathField] = {};
};

class ResourceIcon : public QuickglyphIcon {
public:
    explicit ResourceIcon(IconCatalogue* owner) : QuickglyphIcon(owner) {}
    void destroy() override;
    bool isSpacer() const override { return iconId == 0; }
    void draw(DrawingSurface* surface, IconBar* bar, int edges) override;
    int width() override;
    int height() override;
    plat::HBITMAP load() override;

    plat::HINSTANCE module = 0;
    std::uint16_t owned = 0;
    std::uint16_t bitmapId = 0;
    std::uint16_t iconId = 0;
};

void addEntryToIcon(BarEntry* entry, QuickglyphIcon* icon);
void removeEntryFromIcon(BarEntry* entry, QuickglyphIcon* icon);
void repaintIconEntries(QuickglyphIcon* icon);
// Draws the icon's description into the cell (surface coordinates) when the cell is visible;
// nothing for a spacer unless the bar shows spacers (kBar2ShowSpacers).
void drawIconDescription(DrawingSurface* surface, const IconBar* bar, QuickglyphIcon* icon, const plat::RECT& cell);
bool sameIconFile(const char* name, const BitmapFileIcon* icon);
bool sameFileAndCommand(const char* name, const char* command, const BitmapFileIcon* icon);

// The record of a bitmap-file icon (kCatalogueRecord bytes: file name, command, description),
// as the catalogue and set files keep it.
void packIconRecord(const BitmapFileIcon* icon, char* record);
// Checks a record read back: false when the name or command fills its field (cut, it would name
// another) or the name does not fit beside the icon directory. Cuts the description to 120
// characters and puts the full file name in path (kPathField bytes).
bool unpackIconRecord(char* record, const char* iconDirectory, char* path);

struct IconLibraryRef {
    plat::HINSTANCE module = 0;
    std::uint16_t owned = 0;
};

class IconCatalogue {
public:
    // Check ok(): false when the library reference could not be allocated.
    explicit IconCatalogue(IconManagerBase* manager);
    ~IconCatalogue();
    IconCatalogue(const IconCatalogue&) = delete;
    IconCatalogue& operator=(const IconCatalogue&) = delete;
    bool ok() const { return library != nullptr; }

    QuickglyphIcon* nextIcon(QuickglyphIcon* prev) const;
    BitmapFileIcon* nextFileIcon(QuickglyphIcon* prev) const;
    ResourceIcon* nextResourceIcon(QuickglyphIcon* prev) const;
    QuickglyphIcon* nextOfferedIcon(QuickglyphIcon* prev) const;
    ResourceIcon* findResourceIcon(plat::HINSTANCE module, std::uint16_t id) const;
    BitmapFileIcon* findFileIcon(const char* name, const char* command) const;
    BitmapFileIcon* findIconByFile(const char* name) const;

    void insertResourceIcon(QuickglyphIcon* icon);
    void appendIcon(QuickglyphIcon* icon);
    void unlinkIcon(QuickglyphIcon* icon);
    bool checkAndAppendIcon(BitmapFileIcon* icon);
    BitmapFileIcon* addFileIcon(const char* name, const char* command, const char* description);
    void reloadIconsOfFile(const char* name);
    void replaceIconInBars(QuickglyphIcon* newIcon, QuickglyphIcon* oldIcon);
    void releaseAllBitmaps();
    void releaseUnshownBitmaps();
    void destroyAllIcons();
    void setIconDirectory(const char* dir);
    void setIconSize(int code);

    int countSavedIcons() const;
    int writeCatalogueRecords(IconFile& file) const;
    int readCatalogueRecords(IconFile& file);
    void addDirectoryIcons();

    // The catalogue file. Writing: nothing without a name, while the manager is unchanged or with
    // no icon to keep; a safe save otherwise (true when written or nothing was to be written).
    bool writeCatalogueFile();
    // Reading: merges the records; a file too short or with another magic is deleted; the *.bmp
    // scan follows when the catalogue held no bitmap-file icon.
    void readCatalogueFile(const char* name);

    // Icon libraries: loads the library (or re-reads the one held) and its tables N and N + 1.
    int readIconLibrary(const char* name, std::uint16_t table);
    int loadIconTable(std::uint16_t table, bool offered, plat::HINSTANCE previous, plat::HINSTANCE library);

    IconManagerBase* manager = nullptr;
    IconLibraryRef* library = nullptr;
    QuickglyphIcon* first = nullptr;
    QuickglyphIcon* current = nullptr;
    std::uint16_t iconWidth = 0, iconHeight = 0;
    IconDirScan directory;
    std::uint16_t gapX = 8, gapY = 8;
};

// 3 on a screen at least 1024 wide, else 2 when at least 480 high, else 1.
int defaultIconSize();

}  // namespace mrvicn
