#include "iconbar/manager.h"

#include "iconbar/bar.h"
#include "iconbar/catalogue.h"
#include "iconbar/setfile.h"
#include "iconbar/memory.h"

namespace mrvicn {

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
    // With a set list every bar saves its set as it goes; without one there is nothing to save
    // into, and the bars still go (they would reach a freed manager).
    while (firstBar) {
        if (setList) destroyBar(firstBar);
        else destroyBarUnsaved(firstBar);
    }
    destroySetList(this);
    moduleDelete(catalogue);
    catalogue = nullptr;
}

IconManagerBase* managerOf(plat::HWND window) {
    return reinterpret_cast<IconManagerBase*>(plat::GetWindowLong(window, 0));
}

}  // namespace mrvicn
