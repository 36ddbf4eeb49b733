#include "iconbar/manager.h"

#include "iconbar/barmouse.h"
#include "iconbar/catalogue.h"
#include "iconbar/memory.h"

namespace mrvicn {

// ---- bar calls the catalogue makes (the bar layer completes them) ----

void removeEntry(BarEntry* entry, IconBar* bar) {
    if (!entry || !bar) return;
    for (BarEntry** p = &bar->firstEntry; *p; p = &(*p)->next)
        if (*p == entry) {
            *p = entry->next;
            entry->next = nullptr;
            break;
        }
    if (bar->selected == entry) bar->selected = nullptr;
    if (!(bar->flags & kBarRemovingAll) && bar->window) plat::InvalidateRect(bar->window, nullptr, 1);
}

void destroyEntry(BarEntry* entry) {
    if (!entry) return;
    if (entry->icon) removeEntryFromIcon(entry, entry->icon);
    removeEntry(entry, entry->bar);
    moduleDelete(entry);
}

void invalidateEntry(BarEntry* entry) {
    if (entry && entry->bar && entry->bar->window) plat::InvalidateRect(entry->bar->window, nullptr, 0);
}

void removeAllEntries(IconBar* bar) {
    if (!bar) return;
    bar->flags |= kBarRemovingAll;
    while (bar->firstEntry) destroyEntry(bar->firstEntry);
    bar->flags &= static_cast<std::uint16_t>(~kBarRemovingAll);
}

void markSetChanged(IconBar* bar) { (void)bar; }

// ---- the manager ----

IconManagerBase::~IconManagerBase() { moduleFree(catalogueFile); }

std::intptr_t IconManagerBase::notify(IconBar* bar, std::uint16_t code, std::intptr_t param1, std::intptr_t param2) {
    // Without a notifier nothing is asked: a hit test keeps the default code (no bar is cut off
    // the mouse), everything else reads 0.
    if (!procs.notify) return code == QGN_NCHITTEST ? param1 : 0;
    const QgBarId id = bar ? QGBARID(bar->number, managerWindow_) : 0;
    return procs.notify(clientWindow, managerWindow_, id, code, param1, param2);
}

// clickAction and dragEnd: barmouse.cpp.

std::uint16_t IconManagerBase::clientAlloc(std::uint32_t size) { return procs.alloc ? procs.alloc(size) : 0; }
void* IconManagerBase::clientLock(std::uint16_t handle) { return procs.lock ? procs.lock(handle) : nullptr; }
void IconManagerBase::clientUnlock(std::uint16_t handle) {
    if (procs.unlock) procs.unlock(handle);
}
void IconManagerBase::clientFree(std::uint16_t handle) {
    if (procs.free) procs.free(handle);
}

IconManager::IconManager(plat::HWND window, plat::HWND client) {
    managerWindow_ = window;
    clientWindow = client;
    auto* made = moduleNew<IconCatalogue>(this);
    if (made && !made->ok()) {
        moduleDelete(made);
        made = nullptr;
    }
    catalogue = made;
}

IconManager::~IconManager() {
    // The catalogue file is written before anything is torn down.
    if (catalogue) catalogue->writeCatalogueFile();
    for (IconBar* bar = firstBar; bar;) {
        IconBar* next = bar->nextBar;
        dropBarMouseState(bar);
        removeAllEntries(bar);
        if (bar->clientMemory) clientFree(bar->clientMemory);
        moduleDelete(bar);
        bar = next;
    }
    firstBar = nullptr;
    moduleDelete(catalogue);
    catalogue = nullptr;
}

IconManagerBase* managerOf(plat::HWND window) {
    return reinterpret_cast<IconManagerBase*>(plat::GetWindowLong(window, 0));
}

}  // namespace mrvicn
