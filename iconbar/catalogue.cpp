#include "iconbar/catalogue.h"

#include <cstring>

#include "iconbar/bmpicon.h"
#include "iconbar/memory.h"
#include "platform/gdi/devicecaps.h"
#include "platform/kernel/ansi.h"
#include "platform/resources/resources.h"

namespace mrvicn {

namespace {

constexpr char kMagic[6] = {'M', 'R', 'V', 'M', 'G', 'R'};

// Copies text into a field of size bytes, lower case; false (field untouched) when it does not fit.
bool storeLower(char* field, std::size_t size, const char* text) {
    if (!text) text = "";
    const std::size_t n = std::strlen(text);
    if (n >= size) return false;
    std::memcpy(field, text, n + 1);
    plat::AnsiLower(field);
    return true;
}

bool sameText(const char* a, const char* b) { return plat::lstrcmpi(a, b) == 0; }

// The name compared after its last separator when it is a full path with one.
const char* tailOfFull(const char* name) {
    if (!isFullPath(name)) return name;
    return afterLastSeparator(name);
}

}  // namespace

// ---- icons ----

void QuickglyphIcon::setDescription(const char* text) {
    std::snprintf(description, sizeof description, "%.*s", static_cast<int>(kDescriptionMax), text ? text : "");
}

void QuickglyphIcon::releaseBitmap() { setIconBitmap(bitmap, 0); }

void QuickglyphIcon::destroy() {
    while (entries) destroyEntry(entries);
    if (catalogue) {
        if (catalogue->current == this) catalogue->current = nullptr;
        catalogue->unlinkIcon(this);
    }
    releaseBitmap();
}

BitmapFileIcon::BitmapFileIcon(IconCatalogue* owner) : QuickglyphIcon(owner) {
    kind = kKindBitmapFile;
    attributes = kAttrBitmapFile;
}

void BitmapFileIcon::destroy() {
    QuickglyphIcon::destroy();
    file.close();
    moduleDelete(this);
}

bool BitmapFileIcon::setFile(const char* name) { return name && std::strlen(name) <= kPathMax && file.setPath(name); }

bool BitmapFileIcon::setCommand(const char* text) { return storeLower(command, sizeof command, text); }

int BitmapFileIcon::width() { return catalogue && catalogue->iconWidth ? catalogue->iconWidth : 24; }
int BitmapFileIcon::height() { return catalogue && catalogue->iconHeight ? catalogue->iconHeight : 24; }

plat::HBITMAP BitmapFileIcon::load() { return readBmpIcon(this); }

void ResourceIcon::destroy() {
    QuickglyphIcon::destroy();
    if (owned && module) plat::FreeLibrary(module);
    moduleDelete(this);
}

plat::HBITMAP ResourceIcon::load() {
    if (bitmap.handle) return bitmap.handle;
    if (!module) return 0;
    setIconBitmap(bitmap, plat::LoadBitmap(module, plat::MAKEINTRESOURCE(bitmapId)));
    return bitmap.handle;
}

int ResourceIcon::width() { return load() ? bitmap.width : 0; }
int ResourceIcon::height() { return load() ? bitmap.height : 0; }

void addEntryToIcon(BarEntry* entry, QuickglyphIcon* icon) {
    if (!entry || !icon) return;
    entry->icon = icon;
    entry->nextOfIcon = icon->entries;
    icon->entries = entry;
}

void removeEntryFromIcon(BarEntry* entry, QuickglyphIcon* icon) {
    if (!entry || !icon) return;
    for (BarEntry** p = &icon->entries; *p; p = &(*p)->nextOfIcon)
        if (*p == entry) {
            *p = entry->nextOfIcon;
            entry->nextOfIcon = nullptr;
            break;
        }
    if (!icon->entries) icon->releaseBitmap();
}

void repaintIconEntries(QuickglyphIcon* icon) {
    for (BarEntry* e = icon ? icon->entries : nullptr; e; e = e->nextOfIcon) invalidateEntry(e);
}

bool sameIconFile(const char* name, const BitmapFileIcon* icon) {
    if (!name || !icon) return false;
    const char* held = icon->fileName();
    if (sameText(held, name)) return true;
    const bool heldFull = isFullPath(held), nameFull = isFullPath(name);
    if (heldFull == nameFull) return false;
    return heldFull ? sameText(tailOfFull(held), name) : sameText(held, tailOfFull(name));
}

bool sameFileAndCommand(const char* name, const char* command, const BitmapFileIcon* icon) {
    if (!sameIconFile(name, icon)) return false;
    const char* given = command ? command : "";
    if (sameText(icon->command, given)) return true;
    const bool heldFull = isFullPath(icon->command), givenFull = isFullPath(given);
    if (heldFull == givenFull) return false;
    return heldFull ? sameText(tailOfFull(icon->command), given) : sameText(icon->command, tailOfFull(given));
}

// ---- catalogue ----

IconCatalogue::IconCatalogue(IconManagerBase* owner) : manager(owner) { library = moduleNew<IconLibraryRef>(); }

IconCatalogue::~IconCatalogue() {
    if (library) {
        if (library->module && library->owned) plat::FreeLibrary(library->module);
        library->module = 0;
        moduleDelete(library);
        library = nullptr;
    }
    destroyAllIcons();
}

QuickglyphIcon* IconCatalogue::nextIcon(QuickglyphIcon* prev) const { return prev ? prev->next : first; }

BitmapFileIcon* IconCatalogue::nextFileIcon(QuickglyphIcon* prev) const {
    for (QuickglyphIcon* i = nextIcon(prev); i; i = i->next)
        if (i->isFileIcon()) return static_cast<BitmapFileIcon*>(i);
    return nullptr;
}

ResourceIcon* IconCatalogue::nextResourceIcon(QuickglyphIcon* prev) const {
    for (QuickglyphIcon* i = nextIcon(prev); i; i = i->next)
        if (!i->isFileIcon()) return static_cast<ResourceIcon*>(i);
    return nullptr;
}

QuickglyphIcon* IconCatalogue::nextOfferedIcon(QuickglyphIcon* prev) const {
    for (QuickglyphIcon* i = nextIcon(prev); i; i = i->next)
        if (!(i->attributes & kAttrNotOffered)) return i;
    return nullptr;
}

ResourceIcon* IconCatalogue::findResourceIcon(plat::HINSTANCE module, std::uint16_t id) const {
    if (!module) module = library ? library->module : 0;
    for (ResourceIcon* i = nextResourceIcon(nullptr); i; i = nextResourceIcon(i))
        if (i->iconId == id && i->module == module) return i;
    return nullptr;
}

BitmapFileIcon* IconCatalogue::findFileIcon(const char* name, const char* command) const {
    for (BitmapFileIcon* i = nextFileIcon(nullptr); i; i = nextFileIcon(i))
        if (sameFileAndCommand(name, command, i)) return i;
    return nullptr;
}

BitmapFileIcon* IconCatalogue::findIconByFile(const char* name) const {
    for (BitmapFileIcon* i = nextFileIcon(nullptr); i; i = nextFileIcon(i))
        if (sameIconFile(name, i)) return i;
    return nullptr;
}

void IconCatalogue::insertResourceIcon(QuickglyphIcon* icon) {
    QuickglyphIcon** p = &first;
    while (*p && !(*p)->isFileIcon()) p = &(*p)->next;
    icon->next = *p;
    *p = icon;
    icon->catalogue = this;
}

void IconCatalogue::appendIcon(QuickglyphIcon* icon) {
    QuickglyphIcon** p = &first;
    while (*p) p = &(*p)->next;
    icon->next = nullptr;
    *p = icon;
    icon->catalogue = this;
}

void IconCatalogue::unlinkIcon(QuickglyphIcon* icon) {
    for (QuickglyphIcon** p = &first; *p; p = &(*p)->next)
        if (*p == icon) {
            *p = icon->next;
            icon->next = nullptr;
            return;
        }
}

bool IconCatalogue::checkAndAppendIcon(BitmapFileIcon* icon) {
    if (icon->file.openForReading()) {
        icon->file.close();
        appendIcon(icon);
        return true;
    }
    icon->destroy();
    return false;
}

BitmapFileIcon* IconCatalogue::addFileIcon(const char* name, const char* command, const char* description) {
    if (BitmapFileIcon* found = findFileIcon(name, command)) return found;
    auto* icon = moduleNew<BitmapFileIcon>(this);
    if (!icon) return nullptr;
    if (!icon->setFile(name) || !icon->setCommand(command)) {
        icon->destroy();
        return nullptr;
    }
    icon->setDescription(description);
    if (!checkAndAppendIcon(icon)) return nullptr;
    if (manager) manager->unchanged = 0;
    return icon;
}

void IconCatalogue::reloadIconsOfFile(const char* name) {
    for (BitmapFileIcon* i = nextFileIcon(nullptr); i; i = nextFileIcon(i))
        if (sameIconFile(name, i)) {
            i->releaseBitmap();
            repaintIconEntries(i);
        }
}

void IconCatalogue::replaceIconInBars(QuickglyphIcon* newIcon, QuickglyphIcon* oldIcon) {
    if (!newIcon || !oldIcon || newIcon == oldIcon) return;
    while (BarEntry* e = oldIcon->entries) {
        removeEntryFromIcon(e, oldIcon);
        addEntryToIcon(e, newIcon);
        if (e->bar) markSetChanged(e->bar);
        invalidateEntry(e);
    }
}

void IconCatalogue::releaseAllBitmaps() {
    for (QuickglyphIcon* i = first; i; i = i->next) i->releaseBitmap();
}

void IconCatalogue::releaseUnshownBitmaps() {
    for (QuickglyphIcon* i = first; i; i = i->next)
        if (!i->entries) i->releaseBitmap();
}

void IconCatalogue::destroyAllIcons() {
    while (first) first->destroy();
}

void IconCatalogue::setIconDirectory(const char* dir) { setScan(directory, dir, "bmp"); }

void IconCatalogue::setIconSize(int code) {
    switch (code) {
    case QGICONSIZE_SMALL: iconWidth = 24, iconHeight = 18, gapX = gapY = 5; break;
    case QGICONSIZE_LARGE: iconWidth = 40, iconHeight = 40, gapX = gapY = 13; break;
    default: iconWidth = 24, iconHeight = 24, gapX = gapY = 8; break;
    }
}

int IconCatalogue::countSavedIcons() const {
    int n = 0;
    for (BitmapFileIcon* i = nextFileIcon(nullptr); i; i = nextFileIcon(i))
        if (i->command[0] || i->description[0]) ++n;
    return n;
}

void packIconRecord(const BitmapFileIcon* icon, char* record) {
    // Whole fields, zero-filled after their terminators.
    std::memset(record, 0, kCatalogueRecord);
    auto put = [record](std::size_t at, const char* text, std::size_t max) {
        std::memcpy(record + at, text, strnlen(text, max));
    };
    put(0, icon->fileName(), kPathMax);
    put(kPathField, icon->command, kPathMax);
    put(2 * kPathField, icon->description, kDescriptionMax);
}

bool unpackIconRecord(char* record, const char* iconDirectory, char* path) {
    // A name or command that fills its field has no terminator: cut, it would name another
    // file or command, so the record is skipped. A description is cut to 120 characters.
    if (!std::memchr(record, 0, kPathField) || !std::memchr(record + kPathField, 0, kPathField)) return false;
    record[2 * kPathField + kDescriptionMax] = 0;
    std::memcpy(path, record, kPathField);
    return resolveInDirectory(iconDirectory, path);
}

int IconCatalogue::writeCatalogueRecords(IconFile& file) const {
    const std::uint16_t count = static_cast<std::uint16_t>(countSavedIcons());
    if (!file.writeWords(&count, 1)) return 0;
    for (BitmapFileIcon* i = nextFileIcon(nullptr); i; i = nextFileIcon(i)) {
        if (!i->command[0] && !i->description[0]) continue;
        char record[kCatalogueRecord];
        packIconRecord(i, record);
        if (!file.writeBytes(record, sizeof record)) return 0;
    }
    return 1;
}

int IconCatalogue::readCatalogueRecords(IconFile& file) {
    std::uint16_t count = 0;
    if (!file.readWords(&count, 1)) return 0;
    for (unsigned r = 0; r < count; ++r) {
        char record[kCatalogueRecord];
        if (!file.readBytes(record, sizeof record)) return 0;
        const char* command = record + kPathField;
        const char* description = record + 2 * kPathField;
        char path[kPathField];
        if (!unpackIconRecord(record, directory.directory, path)) continue;
        auto* icon = moduleNew<BitmapFileIcon>(this);
        if (!icon) continue;
        if (!icon->setFile(path) || !icon->setCommand(command)) {
            icon->destroy();
            continue;
        }
        icon->setDescription(description);
        BitmapFileIcon* found = findIconByFile(icon->fileName());
        if (!found || found->command[0] || found->description[0]) {
            checkAndAppendIcon(icon);
        } else {
            found->setCommand(icon->command);
            found->setDescription(icon->description);
            icon->destroy();
        }
    }
    return 1;
}

void IconCatalogue::addDirectoryIcons() {
    if (!directory.directory[0]) return;
    for (char* hit = findFirstFile(directory); hit; hit = findNextFile(directory)) {
        if (!findIconByFile(hit)) {
            if (auto* icon = moduleNew<BitmapFileIcon>(this)) {
                if (icon->setFile(hit))
                    checkAndAppendIcon(icon);
                else
                    icon->destroy();
            }
        }
        moduleFree(hit);
    }
}

bool IconCatalogue::writeCatalogueFile() {
    if (!manager || !manager->catalogueFile || !manager->catalogueFile[0] || manager->unchanged) return true;
    if (countSavedIcons() == 0) return true;
    IconFile file(manager->catalogueFile);
    if (!file.openForWriting()) return false;
    // A failed write leaves the old file and no temporary.
    if (!file.writeBytes(kMagic, sizeof kMagic) || !writeCatalogueRecords(file)) {
        file.close();
        return false;
    }
    return file.commit();
}

void IconCatalogue::readCatalogueFile(const char* name) {
    const bool hadFileIcons = nextFileIcon(nullptr) != nullptr;
    if (manager && name) {
        if (!manager->catalogueFile) manager->catalogueFile = static_cast<char*>(moduleAlloc(kPathField));
        if (manager->catalogueFile && !storeLower(manager->catalogueFile, kPathField, name))
            manager->catalogueFile[0] = 0;
    }
    BufferedIconFile file;
    if (name && file.setPath(name) && file.openForReading(true)) {
        char magic[sizeof kMagic];
        if (!file.readBytes(magic, sizeof magic) || std::memcmp(magic, kMagic, sizeof kMagic) != 0) {
            file.remove();
        } else {
            readCatalogueRecords(file);
            file.close();
        }
    }
    if (!hadFileIcons) addDirectoryIcons();
}

int defaultIconSize() {
    plat::HDC dc = plat::GetDC(0);
    const int width = plat::GetDeviceCaps(dc, plat::HORZRES);
    const int height = plat::GetDeviceCaps(dc, plat::VERTRES);
    plat::ReleaseDC(0, dc);
    if (width >= 1024) return 3;
    if (height >= 480) return 2;
    return 1;
}

}  // namespace mrvicn
