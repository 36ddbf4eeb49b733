/*
 * Keeps the icon bars: each has a linked list of entries, a window with its surface, and flags
 * that tell docked from floating and shown from hidden. createBar links a new bar into its
 * manager, asks the manager where it belongs and passes it to dockBar or floatBar, which take a
 * new window in through adoptWindow and leave the bar hidden until showBar. Inserting into a
 * scrollable bar corrects the entry positions in place instead of running a full layout. Both ways
 * of destroying a bar end in freeBar, where the order of the steps matters.
 */
#include "iconbar/bar.h"

#include "iconbar/dialogs.h"

#include <cstring>

#include "iconbar/barmouse.h"
#include "iconbar/catalogue.h"
#include "iconbar/dialogs.h"
#include "iconbar/memory.h"
#include "iconbar/setfile.h"
#include "iconbar/surface.h"
#include "platform/user/messagebox.h"

namespace mrvicn {

// ---- entries ----

void unlinkEntry(BarEntry* entry, IconBar* bar) {
    if (!entry || !bar) return;
    for (BarEntry** p = &bar->firstEntry; *p; p = &(*p)->next)
        if (*p == entry) {
            *p = entry->next;
            entry->next = nullptr;
            break;
        }
    // Runs even when the walk found nothing, so that bar->selected cannot go on pointing at an
    // entry that destroyEntry is about to free.
    if (bar->selected == entry) bar->selected = nullptr;
}

// Detaches the entry from its icon and its bar before freeing it. An entry that has no bar yet
// only skips the list step.
void destroyEntry(BarEntry* entry) {
    if (!entry) return;
    if (entry->icon) removeEntryFromIcon(entry, entry->icon);
    removeEntry(entry, entry->bar);
    moduleDelete(entry);
}

// While kBarRemovingAll is set, removeEntry unlinks and does nothing more, which spares a shift, a
// repaint and a new scroll range for each entry. The loop ends because destroyEntry takes the head
// off the list through the entry's own bar field, so that field must name this bar.
void removeAllEntries(IconBar* bar) {
    if (!bar) return;
    bar->flags |= kBarRemovingAll;
    while (bar->firstEntry) destroyEntry(bar->firstEntry);
    bar->flags &= static_cast<std::uint16_t>(~kBarRemovingAll);
}

void markSetChanged(IconBar* bar) {
    if (bar && bar->set) bar->set->flags |= kSetChanged;
}

// A null entry starts at the head, so a loop can begin with null and feed each result back in. It
// has to stop at the first null it gets, since passing that on would start over.
BarEntry* nextBarEntry(const BarEntry* entry, const IconBar* bar) {
    if (!entry) return bar ? bar->firstEntry : nullptr;
    return entry->next;
}

BarEntry* lastEntry(const IconBar* bar) {
    BarEntry* e = bar ? bar->firstEntry : nullptr;
    while (e && e->next) e = e->next;
    return e;
}

// Walks from the head because entries link forward only. The first entry and one that is not in
// the list give null; a null entry gives the last one, whose next is null.
BarEntry* previousEntry(const BarEntry* entry, const IconBar* bar) {
    for (BarEntry* e = bar ? bar->firstEntry : nullptr; e; e = e->next)
        if (e->next == entry) return e;
    return nullptr;
}

// With three entries, index 2 gives the last one and index 3 gives null. A negative index skips
// the loop and is turned into null at the end; insertIconAt takes null as a request to append.
BarEntry* entryAt(int index, const IconBar* bar) {
    BarEntry* e = bar ? bar->firstEntry : nullptr;
    for (; e && index > 0; --index) e = e->next;
    return index < 0 ? nullptr : e;
}

void markListEntries(IconBar* bar) {
    for (BarEntry* e = bar ? bar->firstEntry : nullptr; e; e = e->next) e->flags |= kEntryList | kEntryToggleUnchecked;
}

namespace {

int entryHeight(const BarEntry* e) {
    QgRect r;
    entryRect(e, &r);
    return r.bottom - r.top;
}

}  // namespace

// Only a scrollable bar gives the entry a position here; in other bars x and y stay as they were.
void appendEntry(BarEntry* entry, IconBar* bar) {
    if (!entry || !bar) return;
    // Looked up before linking, because afterwards the tail would be the new entry itself.
    BarEntry* last = lastEntry(bar);
    entry->next = nullptr;
    entry->bar = bar;
    if (last) last->next = entry;
    else bar->firstEntry = entry;
    if (bar->flags & kBarListBar) entry->flags |= kEntryList | kEntryToggleUnchecked;
    if (bar->flags & kBarScrollable) {
        // The new entry starts at the bottom edge of the old tail: below one that spans y 40 to 60
        // it gets y 60. As these are client coordinates, the current scroll offset is carried
        // along.
        if (last) {
            QgRect r;
            entryRect(last, &r);
            entry->x = r.left;
            entry->y = r.bottom;
        } else {
            entry->x = entry->y = 0;
        }
        invalidateEntry(entry);
        updateScrollRange(bar);
    }
}

// A null target, or one that is not in this bar, lets the walk run to the tail and turns the call
// into an append.
void insertEntryBefore(BarEntry* target, BarEntry* entry, IconBar* bar) {
    if (!entry || !bar) return;
    BarEntry** p = &bar->firstEntry;
    while (*p && *p != target) p = &(*p)->next;
    if (!*p) {
        appendEntry(entry, bar);
        return;
    }
    entry->bar = bar;
    entry->next = target;
    *p = entry;
    if (!(bar->flags & kBarScrollable)) return;
    // Relies on the links made above, since previousEntry looks for the entry whose next is the
    // new one.
    const BarEntry* before = previousEntry(entry, bar);
    if (before) {
        QgRect r;
        entryRect(before, &r);
        entry->x = r.left;
        entry->y = r.bottom;
    } else {
        entry->x = target->x;
        entry->y = 0;
    }
    // Everything from the target down makes room. With a new entry 16 high, entries at y 32 and 48
    // move to 48 and 64.
    const int h = entryHeight(entry);
    for (BarEntry* e = target; e; e = e->next) {
        e->y = static_cast<std::int16_t>(e->y + h);
        invalidateEntry(e);
    }
    invalidateEntry(entry);
    updateScrollRange(bar);
}

// Closes the gap the entry leaves: with entries 20 high at y 0, 20 and 40, removing the middle one
// moves the last to 20. The followers must be shifted before unlinkEntry, which clears
// entry->next.
void removeEntry(BarEntry* entry, IconBar* bar) {
    if (!entry || !bar) return;
    if (bar->flags & kBarRemovingAll) {
        unlinkEntry(entry, bar);
        return;
    }
    const int h = entryHeight(entry);
    const bool followed = entry->next != nullptr;
    for (BarEntry* e = entry->next; e; e = e->next) e->y = static_cast<std::int16_t>(e->y - h);
    // With nothing below it, the entry's own area is all that needs painting. Otherwise the whole
    // window is invalidated further down, because the followers have moved.
    if (!followed) invalidateEntry(entry);
    unlinkEntry(entry, bar);
    updateScrollRange(bar);
    // The entry's y still holds its old place. If the last entry began at or above the top edge,
    // the ones before it lie above the view, so the bar scrolls to the new last entry.
    if (followed) {
        if (bar->window) plat::InvalidateRect(bar->window, nullptr, 0);
    } else if (entry->y <= 0 && bar->window) {
        // Only a bar with a window scrolls (one without has no scroll position to keep).
        if (BarEntry* last = lastEntry(bar)) scrollBarTo(last->y, bar);
    }
}

// The icon is attached before the entry is linked, because linking may invalidate the entry and
// its rectangle depends on the icon.
BarEntry* appendIconEntry(QuickglyphIcon* icon, IconBar* bar) {
    if (!icon || !bar) return nullptr;
    auto* entry = moduleNew<BarEntry>();
    if (!entry) return nullptr;
    entry->bar = bar;
    addEntryToIcon(entry, icon);
    appendEntry(entry, bar);
    return entry;
}

BarEntry* insertIconAt(QuickglyphIcon* icon, int index, IconBar* bar) {
    if (!icon || !bar) return nullptr;
    auto* entry = moduleNew<BarEntry>();
    if (!entry) return nullptr;
    entry->bar = bar;
    addEntryToIcon(entry, icon);
    if (BarEntry* at = entryAt(index, bar)) insertEntryBefore(at, entry, bar);
    else appendEntry(entry, bar);
    // insertEntryBefore does not set these flags itself. After an append they are merely set a
    // second time.
    if (bar->flags & kBarListBar) {
        entry->flags |= kEntryList | kEntryToggleUnchecked;
        invalidateEntry(entry);
    }
    return entry;
}

// ---- a bar's records of a set file ----

int writeBarIcons(IconFile& file, IconBar* bar) {
    // Each record is a type byte and its data: 1 and a full catalogue record for a file icon, 0
    // and a two-byte id, low byte first, for the rest. Id 0x0123 gives the bytes 00 23 01. An
    // entry without an icon is written with id 0, so there is still one record for each entry.
    for (BarEntry* e = bar ? bar->firstEntry : nullptr; e; e = e->next) {
        if (e->icon && e->icon->isFileIcon()) {
            unsigned char record[1 + kCatalogueRecord] = {1};
            packIconRecord(static_cast<BitmapFileIcon*>(e->icon), reinterpret_cast<char*>(record + 1));
            if (!file.writeBytes(record, sizeof record)) return 0;
        } else {
            const std::uint16_t id = e->icon ? static_cast<ResourceIcon*>(e->icon)->iconId : 0;
            const unsigned char record[3] = {0, static_cast<unsigned char>(id & 0xFF), static_cast<unsigned char>(id >> 8)};
            if (!file.writeBytes(record, sizeof record)) return 0;
        }
    }
    return 1;
}

// A record that yields no icon is skipped only after its full length has been read, so that the
// next type byte lines up. Without a catalogue the records are read through and nothing is added.
int readBarIcons(BufferedIconFile& file, IconBar* bar) {
    IconCatalogue* catalogue = bar && bar->manager ? bar->manager->catalogue : nullptr;
    for (;;) {
        unsigned char type = 0;
        if (!file.readBytes(&type, 1)) return 1;
        if (type == 1) {
            char record[kCatalogueRecord], name[kPathField];
            if (!file.readBytes(record, sizeof record)) return 0;
            if (!unpackIconRecord(record, catalogue ? catalogue->directory.directory : "", name)) continue;
            // The fields lie kPathField bytes apart: the path, then the command, then the
            // description.
            const char* command = record + kPathField;
            const char* description = record + 2 * kPathField;
            BitmapFileIcon* icon = catalogue ? catalogue->addFileIcon(name, command, description) : nullptr;
            if (!icon) continue;
            // No entry refers to the icon yet, so one that does not load can be destroyed on the
            // spot.
            if (!icon->load()) {
                icon->destroy();
                continue;
            }
            appendIconEntry(icon, bar);
        } else {
            // Every type other than 1 is read as a two-byte resource id.
            unsigned char id[2];
            if (!file.readBytes(id, sizeof id)) return 0;
            if (QuickglyphIcon* icon = catalogue ? catalogue->findResourceIcon(0, static_cast<std::uint16_t>(id[0] | (id[1] << 8))) : nullptr)
                appendIconEntry(icon, bar);
        }
    }
}

}  // namespace mrvicn

namespace mrvicn {

namespace {

constexpr std::uint16_t kSideBits = kBarLeft | kBarTop | kBarRight | kBarBottom;

// Whatever is not top, right or bottom becomes left, kPosFloating and unknown codes included.
std::uint16_t sideOfCode(int code) {
    switch (code) {
    case kPosTop: return kBarTop;
    case kPosRight: return kBarRight;
    case kPosBottom: return kBarBottom;
    default: return kBarLeft;
    }
}

// The window starts without a size; dockBar and floatBar call layoutBar once the bar has taken it
// in.
plat::HWND createBarWindow(IconBar* bar, std::uint32_t style) {
    const ModuleState& m = moduleState();
    return plat::CreateWindow(m.barClass, "", style, 0, 0, 0, 0, bar->parentWindow, 0, m.instance, nullptr);
}

// Takes the new window into the bar: the old one goes only now, after the new one exists.
void adoptWindow(IconBar* bar, plat::HWND window) {
    destroyBarWindow(bar);
    bar->window = window;
    bar->surface = createSurface(window);
    plat::SetWindowLong(window, 0, reinterpret_cast<plat::LPARAM>(bar));
}

// A floating bar's window style: the sizing frame only while the bar has its own rectangle, so
// that the frame agrees with what addFrame grows the client area by.
std::uint32_t floatingStyle(const IconBar* bar) {
    return plat::WS_POPUP | plat::WS_BORDER | ((bar->flags2 & kBar2OwnRect) ? plat::WS_THICKFRAME : 0);
}

// currentBar is cleared too, so the manager holds no pointer to a bar that is about to be freed.
// bar->manager stays set.
void unlinkBar(IconBar* bar) {
    IconManagerBase* m = bar->manager;
    if (!m) return;
    for (IconBar** p = &m->firstBar; *p; p = &(*p)->nextBar)
        if (*p == bar) {
            *p = bar->nextBar;
            bar->nextBar = nullptr;
            break;
        }
    if (m->currentBar == bar) m->currentBar = nullptr;
}

// Mouse state goes first, while the window that dropBarMouseState compares with the capture still
// exists. Saving comes before removeAllEntries because saveBarSet looks at the entry list, and the
// bar leaves the manager's list before its memory goes.
void freeBar(IconBar* bar, bool save) {
    dropBarMouseState(bar);
    if (bar->clientMemory && bar->manager && bar->manager->procs.free) bar->manager->clientFree(bar->clientMemory);
    bar->clientMemory = 0;
    if (save) saveBarSet(bar);
    removeAllEntries(bar);
    unlinkBar(bar);
    destroyBarWindow(bar);
    moduleDelete(bar);
}

}  // namespace

// Tries the numbers in turn: bars 1, 2 and 4 give 3. Without a manager the answer is 1.
std::uint16_t firstFreeBarNumber(const IconManagerBase* manager) {
    for (std::uint16_t n = 1;; ++n)
        if (!findBarByNumber(manager, n)) return n;
}

IconBar* findBarByNumber(const IconManagerBase* manager, std::uint16_t number) {
    for (IconBar* b = manager ? manager->firstBar : nullptr; b; b = b->nextBar)
        if (b->number == number) return b;
    return nullptr;
}

IconBar* barOfWindow(plat::HWND window) { return reinterpret_cast<IconBar*>(plat::GetWindowLong(window, 0)); }

// The surface was made from the window and is released before it. bar->window is zeroed ahead of
// DestroyWindow, so code that runs during the teardown and tests that field finds no window.
void destroyBarWindow(IconBar* bar) {
    if (!bar) return;
    releaseSurface(bar->surface, kFreeSurface);
    bar->surface = nullptr;
    if (!bar->window) return;
    const plat::HWND w = bar->window;
    bar->window = 0;
    plat::SetWindowLong(w, 0, 0);
    plat::DestroyWindow(w);
}

std::uint16_t createBar(plat::HWND parent, IconManagerBase* manager) {
    if (!manager) return 0;
    auto* bar = moduleNew<IconBar>();
    if (!bar) return 0;
    bar->number = firstFreeBarNumber(manager);
    bar->manager = manager;
    bar->parentWindow = parent;
    // Linked before the notifications below, so that a handler can already find the bar by its
    // number.
    IconBar** end = &manager->firstBar;
    while (*end) end = &(*end)->nextBar;
    *end = bar;

    // The low byte of the answer is the position code, and 0 is taken as kPosTop.
    int code = static_cast<int>(manager->notify(bar, QGN_GETNEWBARPOSITION, 0, 0) & 0xFF);
    if (code == 0) code = kPosTop;
    if (!manager->notify(bar, QGN_GETFLOATRECT, reinterpret_cast<std::intptr_t>(&bar->floatRect), 0)) {
        bar->floatRect = QgRect{};
    } else {
        // A rectangle past an edge of the screen is replaced by an empty one. On a screen 640
        // wide, a left of 640 is kept and 641 is not.
        const QgRect& f = bar->floatRect;
        if (f.right < 0 || f.bottom < 0 || f.left > plat::GetSystemMetrics(plat::SM_CXSCREEN) ||
            f.top > plat::GetSystemMetrics(plat::SM_CYSCREEN))
            bar->floatRect = QgRect{};
    }
    bar->background = 0x808080;
    bar->stripColour = plat::GetSysColor(plat::COLOR_ACTIVECAPTION) & 0xFFFFFF;
    // Assigned, not merged, so bits that a handler set in flags or flags2 during the notifications
    // above do not last.
    bar->flags = kBarStripOnTop;
    bar->flags2 = kBar2AtCreation;
    if (code == kPosFloating) {
        floatBar(bar);
        // A floating bar carries a side bit as well. barPositionCode tests kBarDocked first and
        // still answers kPosFloating.
        bar->flags |= kBarTop;
    } else {
        dockBar(bar, code);
    }
    // freeBar gives this memory back through clientFree if the manager has a free procedure.
    if (manager->procs.alloc) bar->clientMemory = manager->clientAlloc(manager->allocArgument);
    return bar->number;
}

int barPositionCode(const IconBar* bar) {
    if (!(bar->flags & kBarDocked)) return kPosFloating;
    if (bar->flags & kBarBottom) return kPosBottom;
    if (bar->flags & kBarTop) return kPosTop;
    if (bar->flags & kBarRight) return kPosRight;
    return kPosLeft;
}

// A docked bar keeps its window and only changes sides; any other gets a new child window. If that
// cannot be made, the answer is 0 and the old window and flags stay. On success the bar is hidden,
// so the caller has to show it.
int dockBar(IconBar* bar, int code) {
    if (!bar) return 0;
    if ((bar->flags & kBarDocked) && bar->window) {
        hideBar(bar);
    } else {
        const plat::HWND w =
            createBarWindow(bar, plat::WS_CHILD | plat::WS_CLIPSIBLINGS | plat::WS_BORDER | plat::WS_VSCROLL);
        if (!w) return 0;
        adoptWindow(bar, w);
        bar->flags = static_cast<std::uint16_t>((bar->flags | kBarDocked) & ~kBarShown);
        showBarScrollBar(bar, false);
    }
    // The old side bits are cleared together, so a docked bar carries exactly one.
    bar->flags = static_cast<std::uint16_t>((bar->flags & ~kSideBits) | sideOfCode(code));
    layoutBar(bar);
    return 1;
}

// A bar that already floats is only hidden, with no new layout. A docked one trades its child
// window for a popup, and keeps the old window if the new one cannot be made.
int floatBar(IconBar* bar) {
    if (!bar) return 0;
    if (!(bar->flags & kBarDocked) && bar->window) {
        hideBar(bar);
        return 1;
    }
    const plat::HWND w = createBarWindow(bar, floatingStyle(bar));
    if (!w) return 0;
    adoptWindow(bar, w);
    bar->flags = static_cast<std::uint16_t>(bar->flags & ~(kBarDocked | kBarShown));
    bar->flags2 |= kBar2CloseBox;
    layoutBar(bar);
    return 1;
}

// A docked bar only records the bit; floatBar picks the frame up through floatingStyle when it
// next makes a window.
void setOwnRect(IconBar* bar, bool on) {
    if (!bar) return;
    if (on) bar->flags2 |= kBar2OwnRect;
    else bar->flags2 = static_cast<std::uint16_t>(bar->flags2 & ~kBar2OwnRect);
    if ((bar->flags & kBarDocked) || !bar->window) return;
    // The style is built from scratch, so WS_VISIBLE has to be put back for a shown bar.
    setBarWindowStyle(bar, floatingStyle(bar) | (bar->flags & kBarShown ? plat::WS_VISIBLE : 0));
    relayoutBar(1, bar);
}

// QGN_LAYOUTCHANGED goes out between setting the flag and showing the window, so its handler sees
// the bar counted as shown before it appears. A bar already shown sends nothing.
void showBar(IconBar* bar) {
    if (!bar || (bar->flags & kBarShown)) return;
    bar->flags |= kBarShown;
    bar->manager->notify(bar, QGN_LAYOUTCHANGED, 0, 0);
    if (bar->window) plat::ShowWindow(bar->window, plat::SW_SHOWNOACTIVATE);
    bar->manager->notify(bar, QGN_BARVISIBILITY, 0, 0);
}

void hideBar(IconBar* bar) {
    if (!bar) return;
    bar->flags = static_cast<std::uint16_t>(bar->flags & ~kBarShown);
    if (bar->window) plat::ShowWindow(bar->window, plat::SW_HIDE);
    // During a repositioning the flag and the window change without any notification.
    if (bar->flags & kBarRepositioning) return;
    bar->manager->notify(bar, QGN_LAYOUTCHANGED, 0, 0);
    bar->manager->notify(bar, QGN_BARVISIBILITY, 0, 0);
}

void destroyBar(IconBar* bar) {
    if (bar) freeBar(bar, true);
}

void destroyBarUnsaved(IconBar* bar) {
    if (bar) freeBar(bar, false);
}

// A bar with a set writes it without asking; one without a set asks only if it has entries.
// kBar2NoSave, which list bars carry, rules out both.
void saveBarSet(IconBar* bar) {
    if (!bar || (bar->flags2 & kBar2NoSave)) return;
    if (bar->set) {
        bar->set->writeSetFile(bar, 0);
        return;
    }
    if (!bar->firstEntry || !bar->manager) return;
    // Yes opens the save-set dialog for the bar; No keeps nothing.
    askToSaveBarSet(bar);
}

int applySetToBar(IconSetFile* set, IconBar* bar) {
    if (!bar) return 0;
    // The old contents have to be saved before the entries are replaced.
    saveBarSet(bar);
    if (set) {
        if (!set->loadSetIntoBar(bar, bar->manager ? bar->manager->catalogue : nullptr)) return 0;
    } else {
        removeAllEntries(bar);
        relayoutBar(1, bar);
    }
    bar->set = set;
    if (bar->window) plat::InvalidateRect(bar->window, nullptr, 1);
    if (!(bar->flags & kBarDocked)) layoutBar(bar);
    return 1;
}

// Turns a bar into a list docked at the left, where a press selects an entry instead of pressing,
// dragging or moving it. kBarListBar comes last: markListEntries covers the entries already there,
// and from then on appendEntry marks new ones by that flag.
void makeListBar(IconBar* bar) {
    if (!bar) return;
    dockBar(bar, kPosLeft);
    markListEntries(bar);
    bar->flags2 = static_cast<std::uint16_t>(bar->flags2 & ~(kBar2Draggable | kBar2OwnRect | kBar2MayFloat |
                                                             kBar2Customisable | kBar2RightButton | kBar2MoveEntries |
                                                             kBar2PressEntries));
    bar->flags2 |= kBar2NoSave | kBar2SelectionMode;
    bar->background = 0xFFFFFF;
    if (bar->flags2 & kBar2ListScrolls) {
        showBarScrollBar(bar, true);
        bar->flags |= kBarScrollable;
    }
    layoutBar(bar);
    updateScrollRange(bar);
    setBarScrollPos(bar, 0);
    bar->flags |= kBarListBar;
}

}  // namespace mrvicn
