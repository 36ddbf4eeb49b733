// Icon libraries: the client's icon-resource library and its two icon tables (RCDATA N and N + 1,
// 6-byte entries: icon id, description string id, bitmap id; ending at the all-zero entry or the
// end of the resource).
#include <strings.h>

#include <cstring>

#include "iconbar/catalogue.h"
#include "iconbar/memory.h"
#include "platform/kernel/module.h"
#include "platform/resources/resources.h"

namespace mrvicn {

namespace {

// The buffer starts zero-filled, so a string id for which LoadString writes nothing gives an empty
// description.
void describe(ResourceIcon* icon, plat::HINSTANCE library, std::uint16_t stringId) {
    char text[128] = {};
    plat::LoadString(library, stringId, text, sizeof text);
    icon->setDescription(text);  // 120 characters kept
}

// Reads the low byte first, whatever the host's byte order: bytes 34 12 (hex) give 0x1234.
std::uint16_t word(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

int IconCatalogue::loadIconTable(std::uint16_t table, bool offered, plat::HINSTANCE previous, plat::HINSTANCE newLibrary) {
    const plat::HRSRC found = plat::FindResource(newLibrary, plat::MAKEINTRESOURCE(table), plat::MAKEINTRESOURCE(plat::RT_RCDATA));
    // A missing table counts as a failure, while a table that is present but empty still answers
    // 1.
    if (!found) return 0;
    const std::uint32_t size = plat::SizeofResource(newLibrary, found);
    const plat::HGLOBAL data = plat::LoadResource(newLibrary, found);
    if (!data) return 0;
    const auto* bytes = static_cast<const unsigned char*>(plat::LockResource(data));
    if (!bytes) {
        plat::FreeResource(data);
        return 0;
    }
    // Only whole entries are read: a resource of 20 bytes gives 3 entries and its last 2 bytes are
    // ignored.
    const std::uint32_t count = size / 6;
    for (std::uint32_t n = 0; n < count; ++n) {
        const unsigned char* e = bytes + 6 * n;
        const std::uint16_t iconId = word(e), stringId = word(e + 2), bitmapId = word(e + 4);
        if (!iconId && !stringId && !bitmapId) break;
        ResourceIcon* icon = nullptr;
        if (previous) {
            // readIconLibrary has set every resource icon's module to 0, so 0 marks an icon the
            // new library has not claimed yet. Claiming fills the module in, so an id listed twice
            // cannot match the same icon again. Keeping the object keeps the bar entries that
            // point to it.
            for (ResourceIcon* i = nextResourceIcon(nullptr); i; i = nextResourceIcon(i))
                if (i->iconId == iconId && i->module == 0) {
                    icon = i;
                    break;
                }
        }
        if (icon) {
            icon->module = newLibrary;
            icon->owned = 0;
            icon->bitmapId = bitmapId;
            describe(icon, newLibrary, stringId);
        } else {
            icon = moduleNew<ResourceIcon>(this);
            if (!icon) break;  // the table ends where memory ran out
            icon->module = newLibrary;
            icon->bitmapId = bitmapId;
            icon->iconId = iconId;
            describe(icon, newLibrary, stringId);
            insertResourceIcon(icon);
        }
        // The bit is set or cleared in both cases, because a kept icon may have been in the other
        // table of the previous library.
        if (offered)
            icon->attributes &= static_cast<std::uint16_t>(~kAttrNotOffered);
        else
            icon->attributes |= kAttrNotOffered;
    }
    plat::UnlockResource(data);
    plat::FreeResource(data);
    return 1;
}

int IconCatalogue::readIconLibrary(const char* name, std::uint16_t table) {
    if (!name || !library) return 0;
    plat::HINSTANCE previous = 0, newLibrary = 0;
    bool loadedHere = false;
    char held[260] = {};
    if (library->module && plat::GetModuleFileName(library->module, held, sizeof held) > 0 &&
        strcasecmp(held, name) == 0) {  // letter for letter, ASCII case ignored
        // The library held, named by its full path: everything is read afresh from it.
        for (IconBar* bar = manager ? manager->firstBar : nullptr; bar; bar = bar->nextBar) removeAllEntries(bar);
        // The bars were emptied first, since their entries point to the icons destroyed here.
        destroyAllIcons();
        newLibrary = library->module;
    } else {
        // From here on this value only tells loadIconTable and the last loop that older icons may
        // exist; the handle itself is not used again, as its library may be freed below.
        previous = library->module;
        // The loader is asked whether the library exists before it loads anything.
        if (plat::libraryPathFor(name).empty()) return 0;
        newLibrary = plat::LoadLibrary(name);
        // Values below 32 are error codes of LoadLibrary, not handles. The library held is given
        // up only after this test, so a failed load leaves it in place.
        if (newLibrary < 32) return 0;
        loadedHere = true;
        if (library->module && library->owned) plat::FreeLibrary(library->module);
        library->module = 0;
        library->owned = 0;
    }
    releaseAllBitmaps();
    for (ResourceIcon* i = nextResourceIcon(nullptr); i; i = nextResourceIcon(i)) {
        i->module = 0;
        i->owned = 0;
    }
    // Table 100, for example, holds the offered icons and 101 those not offered.
    if (!loadIconTable(table, true, previous, newLibrary) ||
        !loadIconTable(static_cast<std::uint16_t>(table + 1), false, previous, newLibrary)) {
        if (loadedHere) plat::FreeLibrary(newLibrary);
        return 0;
    }
    if (previous) {
        for (ResourceIcon* i = nextResourceIcon(nullptr); i;) {
            // The successor is fetched before destroy can take the icon out of the chain. An icon
            // whose module is still 0 was in neither table.
            ResourceIcon* after = nextResourceIcon(i);
            if (!i->module) i->destroy();
            i = after;
        }
    }
    library->module = newLibrary;
    library->owned = 1;
    return 1;
}

}  // namespace mrvicn
