// The manager messages: the library, the catalogue and its current icon, the dialogs' frame
// choice and the client procedures.
#include "iconbar/messages.h"

#include <cstdio>
#include <cstring>

#include "iconbar/bar.h"
#include "iconbar/barmouse.h"
#include "iconbar/bmpicon.h"
#include "iconbar/catalogue.h"
#include "iconbar/manager.h"
#include "iconbar/memory.h"
#include "iconbar/setfile.h"
#include "platform/gdi/devicecaps.h"
#include "platform/kernel/ansi.h"
#include "platform/resources/resources.h"
#include "platform/user/messagebox.h"

namespace mrvicn {

namespace {

// The switches below work with the message minus WM_USER, so these bounds stand for 1 to 76
// without 54.
constexpr plat::UINT kFirst = plat::WM_USER + 1, kLast = plat::WM_USER + 76, kNotOurs = plat::WM_USER + 54;
constexpr std::size_t kArgumentBuffer = 256;
constexpr unsigned kStringExists = 9, kStringWarning = 10;

// A string argument copied into a buffer of 256 bytes, lower case unless asked otherwise; false
// for a null pointer or a string that does not fit (the message then answers 0).
bool copyArgument(plat::LPARAM lParam, char (&out)[kArgumentBuffer], bool lower = true) {
    const char* text = reinterpret_cast<const char*>(lParam);
    if (!text) return false;
    // strnlen stops after 256 bytes, so a result of 256 means that no terminator was found. The
    // longest string accepted has 255 characters, and the copy of n + 1 bytes takes its terminator
    // along.
    const std::size_t n = strnlen(text, kArgumentBuffer);
    if (n == kArgumentBuffer) return false;
    std::memcpy(out, text, n + 1);
    if (lower) plat::AnsiLower(out);
    return true;
}

// An argument that goes into an 82-byte field: 81 characters at most.
bool copyFieldArgument(plat::LPARAM lParam, char (&out)[kArgumentBuffer]) {
    // The copy has to come first: the buffer is only filled, and can only be measured, once
    // copyArgument has succeeded.
    return copyArgument(lParam, out) && std::strlen(out) <= kPathMax;
}

// A QgIconName read field by field, no further than each field's 82 bytes, both lower case.
bool copyIconName(plat::LPARAM lParam, char (&file)[kPathField], char (&command)[kPathField]) {
    const auto* name = reinterpret_cast<const QgIconName*>(lParam);
    if (!name) return false;
    // Both fields are measured before either is copied, so a refused name leaves the two output
    // buffers untouched. A field without a terminator in its 82 bytes is refused, not cut.
    const std::size_t nf = strnlen(name->fileName, kPathField), nc = strnlen(name->command, kPathField);
    if (nf == kPathField || nc == kPathField) return false;
    std::memcpy(file, name->fileName, nf);
    file[nf] = 0;
    std::memcpy(command, name->command, nc);
    command[nc] = 0;
    plat::AnsiLower(file);
    plat::AnsiLower(command);
    return true;
}

// The client receives the address of the module's own text, not a copy.
std::intptr_t pointerResult(const void* p) { return reinterpret_cast<std::intptr_t>(p); }
// A 16-bit inner result, sign-extended.
std::intptr_t wordResult(std::uint16_t value) { return static_cast<std::int16_t>(value); }

// Together with currentResourceIcon this sorts the current icon by kind before the downcast: for a
// current icon exactly one of the two answers non-null. Messages meant for the other kind
// therefore end in 0.
BitmapFileIcon* currentFileIcon(IconCatalogue* catalogue) {
    QuickglyphIcon* icon = catalogue ? catalogue->current : nullptr;
    return icon && icon->isFileIcon() ? static_cast<BitmapFileIcon*>(icon) : nullptr;
}

ResourceIcon* currentResourceIcon(IconCatalogue* catalogue) {
    QuickglyphIcon* icon = catalogue ? catalogue->current : nullptr;
    return icon && !icon->isFileIcon() ? static_cast<ResourceIcon*>(icon) : nullptr;
}

// Whether the file may be overwritten: asked (string 9, caption 10, Yes/No) when confirmation is
// wanted and a file of that name opens.
bool mayOverwrite(IconManagerBase* manager, const char* name) {
    // Opening for reading serves as the test for existence. The probe is closed again before the
    // question is put, so the file is not held open while the message box waits.
    IconFile probe(name);
    if (!probe.openForReading()) return true;
    probe.close();
    char format[160] = {}, caption[64] = {}, text[320];
    plat::LoadString(moduleState().instance, kStringExists, format, sizeof format);
    plat::LoadString(moduleState().instance, kStringWarning, caption, sizeof caption);
    // The format holds at most 159 characters and setIconFile passes a name of at most 81, so the
    // result stays under the 320 bytes of text.
    fillInText(text, sizeof text, format, name);
    return plat::MessageBox(manager->clientWindow, text, caption, plat::MB_YESNO) != plat::IDNO;
}

std::intptr_t setIconFile(IconManagerBase* manager, bool confirm, plat::LPARAM lParam) {
    BitmapFileIcon* icon = currentFileIcon(manager->catalogue);
    char name[kArgumentBuffer];
    // The icon and the name are checked before mayOverwrite, so the user is not asked about a
    // request that would be refused anyway.
    if (!icon || !copyFieldArgument(lParam, name)) return 0;
    if (confirm && !mayOverwrite(manager, name)) return 0;
    return icon->setFile(name) ? 1 : 0;
}

// Puts the replacement where the bars show the current icon. A null replacement, as when the
// caller's search found nothing, answers 0 with the bars unchanged.
std::intptr_t replaceCurrentIcon(IconCatalogue* catalogue, QuickglyphIcon* replacement) {
    if (!replacement) return 0;
    catalogue->replaceIconInBars(replacement, catalogue->current);
    return 1;
}

std::intptr_t newResourceIcon(IconCatalogue* catalogue, std::uint16_t bitmapId, plat::LPARAM lParam) {
    const auto* ref = reinterpret_cast<const QgIconRef*>(lParam);
    if (!ref) return 0;
    auto* icon = moduleNew<ResourceIcon>(catalogue);
    if (!icon) return 0;
    icon->iconId = ref->iconId;
    // Module 0 in the client's record means the icon library loaded at present, or 0 again if the
    // catalogue has no library record.
    icon->module = ref->module ? ref->module : (catalogue->library ? catalogue->library->module : 0);
    icon->bitmapId = bitmapId;
    catalogue->insertResourceIcon(icon);
    catalogue->current = icon;
    return 1;
}

std::intptr_t newFileIcon(IconManagerBase* manager) {
    auto* icon = moduleNew<BitmapFileIcon>(manager->catalogue);
    if (!icon) return 0;
    manager->catalogue->appendIcon(icon);
    // The new icon has to be the current one, because the client gives it its command and its file
    // with messages 37 and 58, which act on the current icon.
    manager->catalogue->current = icon;
    manager->unchanged = 0;  // a bitmap-file icon was added
    return 1;
}

// Serves messages 70 and 71, and message 27 when an icon stops being a toggle. The repaint goes to
// the entries that show the icon, so the bars follow the new state at once.
std::intptr_t setToggled(QuickglyphIcon* icon, bool on) {
    if (!icon) return 0;
    if (on)
        icon->attributes |= kAttrToggledOn;
    else
        icon->attributes &= static_cast<std::uint16_t>(~kAttrToggledOn);
    repaintIconEntries(icon);
    return 1;
}

// The messages that need neither a bar nor the set list.
std::intptr_t catalogueMessage(IconManagerBase* manager, plat::UINT n, plat::WPARAM wParam, plat::LPARAM lParam) {
    IconCatalogue* catalogue = manager->catalogue;
    // Read once for all cases and possibly null, with or without a catalogue. A non-null value
    // implies a catalogue, which is why the cases that test only current may go on to use the
    // catalogue.
    QuickglyphIcon* current = catalogue ? catalogue->current : nullptr;
    char text[kArgumentBuffer];
    switch (n) {
    case 1: {
        const auto* procs = reinterpret_cast<const QGCLIENTPROCS*>(lParam);
        if (!procs) return 0;
        // The whole record is copied, so the client need not keep its own. Single procedures may
        // be null; the manager's notify and memory calls test each one before using it.
        manager->procs = *procs;
        return 1;
    }
    // wParam is the number of the first icon table; the second is the one after it.
    case 7: return copyArgument(lParam, text) ? loadIconLibrary(manager, text, wParam) : 0;
    // The word comes back sign-extended: attributes of 0x8001 answer -32767, and the flags are in
    // the low 16 bits of the result.
    case 13: return current ? wordResult(current->attributes) : 0;
    case 14: {
        ResourceIcon* icon = currentResourceIcon(catalogue);
        return icon ? wordResult(icon->iconId) : 0;
    }
    case 15:
        if (!catalogue || !copyFieldArgument(lParam, text)) return 0;
        catalogue->setIconDirectory(text);
        return 1;
    case 16: {
        // The module handle travels in the low 16 bits of lParam and the icon id in wParam. A
        // failed search leaves the current icon as it was.
        ResourceIcon* found = catalogue ? catalogue->findResourceIcon(static_cast<plat::HINSTANCE>(lParam & 0xFFFF), wParam) : nullptr;
        if (!found) return 0;
        catalogue->current = found;
        return 1;
    }
    case 17: {
        char file[kPathField], command[kPathField];
        BitmapFileIcon* found = catalogue && copyIconName(lParam, file, command) ? catalogue->findFileIcon(file, command) : nullptr;
        if (!found) return 0;
        catalogue->current = found;
        return 1;
    }
    case 18:
        // An icon is only replaced by one of its own kind: this message needs a current resource
        // icon, and message 19 a current file icon.
        if (!currentResourceIcon(catalogue)) return 0;
        return replaceCurrentIcon(catalogue, catalogue->findResourceIcon(static_cast<plat::HINSTANCE>(lParam & 0xFFFF), wParam));
    case 19: {
        char file[kPathField], command[kPathField];
        if (!currentFileIcon(catalogue) || !copyIconName(lParam, file, command)) return 0;
        return replaceCurrentIcon(catalogue, catalogue->findFileIcon(file, command));
    }
    case 24:
        if (!current) return 0;
        current->kind |= kKindToggle;
        return 1;
    case 25:
        // With no current icon, message 26 passes null to nextIcon, so this message is the way to
        // begin a walk through the icons afresh.
        if (catalogue) catalogue->current = nullptr;
        return catalogue ? 1 : 0;
    case 26: {
        QuickglyphIcon* next = catalogue ? catalogue->nextIcon(current) : nullptr;
        // At the end of the walk the last icon stays current and the answer is 0.
        if (!next) return 0;
        catalogue->current = next;
        return 1;
    }
    case 27:
        if (!current) return 0;
        current->kind &= static_cast<std::uint8_t>(~kKindToggle);
        // An icon that is no longer a toggle must not stay switched on, so the state is cleared
        // with the kind, and its entries are repainted only if it was on.
        if (current->attributes & kAttrToggledOn) setToggled(current, false);
        return 1;
    case 35: {
        BitmapFileIcon* icon = currentFileIcon(catalogue);
        return icon ? pointerResult(icon->command) : 0;
    }
    case 36: return current ? pointerResult(current->description) : 0;
    case 37: {
        BitmapFileIcon* icon = currentFileIcon(catalogue);
        if (!icon || !copyFieldArgument(lParam, text)) return 0;
        return icon->setCommand(text) ? 1 : 0;
    }
    case 38:
        // The one argument copied here with its case kept, since a description is text for
        // display, not a name to compare.
        if (!current || !copyArgument(lParam, text, false)) return 0;
        current->setDescription(text);  // kept to 120 characters
        return 1;
    // The buffer admits 255 characters, but loadCatalogue refuses names longer than kPathMax,
    // which also answers 0.
    case 39: return copyArgument(lParam, text) && loadCatalogue(manager, text) ? 1 : 0;
    case 40: {
        BitmapFileIcon* icon = currentFileIcon(catalogue);
        return icon ? pointerResult(icon->fileName()) : 0;
    }
    case 55: {
        BitmapFileIcon* icon = currentFileIcon(catalogue);
        // lParam points to the bitmap data. The entries are repainted only once the file has been
        // written.
        if (!icon || !lParam || !writeBmpFile(reinterpret_cast<const void*>(lParam), icon)) return 0;
        repaintIconEntries(icon);
        return 1;
    }
    case 56: return current ? static_cast<std::intptr_t>(current->load()) : 0;
    case 57: return catalogue ? newFileIcon(manager) : 0;
    case 58: return setIconFile(manager, wParam != 0, lParam);
    case 61:
        if (!current) return 0;
        current->destroy();
        // The pointer is cleared because the icon is gone; later messages would otherwise work on
        // a destroyed object.
        catalogue->current = nullptr;
        return 1;
    case 63: return catalogue && catalogue->library ? static_cast<std::intptr_t>(catalogue->library->module) : 0;
    case 64: {
        auto* size = reinterpret_cast<std::uint16_t*>(lParam);
        if (!current || !size) return 0;
        // The client must supply room for two 16-bit words: width first, then height.
        size[0] = static_cast<std::uint16_t>(current->width());
        size[1] = static_cast<std::uint16_t>(current->height());
        return 1;
    }
    case 65: return catalogue ? newResourceIcon(catalogue, wParam, lParam) : 0;
    case 68: manager->managerFlags |= 1; return 1;
    case 69: manager->managerFlags &= static_cast<std::uint8_t>(~1u); return 1;
    case 70: return setToggled(current, true);
    case 71: return setToggled(current, false);
    default: return 0;
    }
}

// This list has to match the cases of barMessage. A number left out here goes to setListMessage
// and on to catalogueMessage, and ends in 0 without reaching its bar.
bool isBarMessage(plat::UINT n) {
    switch (n) {
    case 2: case 3: case 4: case 5: case 6: case 11: case 12: case 28: case 29: case 31: case 32: case 33: case 34:
    case 41: case 42: case 43: case 44: case 45: case 46: case 47: case 48: case 49: case 50: case 51: case 52:
    case 53: case 59: case 60: case 62: case 66: case 67: case 73: case 74: case 75:
        return true;
    default: return false;
    }
}

// The operators work on int, hence the cast back to 16 bits. Clearing 0x1000 in 0x1041, for
// example, leaves 0x0041.
void setFlag(std::uint16_t& word, std::uint16_t bit, bool on) {
    word = static_cast<std::uint16_t>(on ? word | bit : word & ~bit);
}

void repaint(IconBar* bar) {
    if (bar->window) plat::InvalidateRect(bar->window, nullptr, 1);
}

// The flag changed, the bar laid out again and repainted.
std::intptr_t relayout(IconBar* bar) {
    layoutBar(bar);
    repaint(bar);
    return 1;
}

// The bar's entry showing the icon becomes its selected entry, scrolled into view in a
// scrollable bar. 1 when the icon exists.
std::intptr_t selectIconOnBar(IconBar* bar, QuickglyphIcon* icon) {
    if (!icon) return 0;
    BarEntry* entry = nullptr;
    // The search stops at the first match, so of two entries showing the same icon the earlier one
    // is selected.
    for (BarEntry* e = bar->firstEntry; e && !entry; e = e->next)
        if (e->icon == icon) entry = e;
    // An icon that exists but is not on this bar still answers 1, with the selection unchanged.
    if (!entry) return 1;
    selectEntry(entry, bar);
    if ((bar->flags & kBarScrollable) && bar->window) {
        plat::RECT client;
        plat::GetClientRect(bar->window, &client);
        QgRect r;
        entryRect(entry, &r);
        // An entry that is only partly visible counts as out of view: with a client height of 100,
        // an entry from 90 to 122 makes the bar scroll.
        if (r.top < 0 || r.bottom > client.bottom) scrollBarTo(entry->y, bar);
    }
    return 1;
}

std::intptr_t barRect(IconManagerBase* manager, IconBar* bar, plat::LPARAM lParam) {
    auto* out = reinterpret_cast<QgRect*>(lParam);
    if (!out || !bar->window) return 0;
    plat::RECT r;
    plat::GetWindowRect(bar->window, &r);
    // A docked bar is reported relative to the client window, a floating one in screen
    // coordinates. With the client area's origin at (100, 50) on the screen, a docked bar whose
    // corner is at (100, 80) answers (0, 30).
    if (bar->flags & kBarDocked) {
        plat::POINT a{r.left, r.top}, b{r.right, r.bottom};
        plat::ScreenToClient(manager->clientWindow, &a);
        plat::ScreenToClient(manager->clientWindow, &b);
        r = plat::RECT{a.x, a.y, b.x, b.y};
    }
    *out = QgRect{r.left, r.top, r.right, r.bottom};
    return 1;
}

std::intptr_t setBarPosition(IconBar* bar, int code) {
    // The flag marks the bar for as long as it is being floated or docked and is taken off before
    // the bar is shown. A code that is neither floating nor one of the four sides docks the bar at
    // the left.
    bar->flags |= kBarRepositioning;
    if (code == kPosFloating)
        floatBar(bar);
    else
        dockBar(bar, code >= kPosLeft && code <= kPosBottom ? code : kPosLeft);
    bar->flags &= static_cast<std::uint16_t>(~kBarRepositioning);
    showBar(bar);
    return 1;
}

// The messages that act on the bar numbered in wParam, the manager's current bar.
std::intptr_t barMessage(IconManagerBase* manager, plat::UINT n, plat::LPARAM lParam) {
    // managerMessage has just set this and calls here only when it is not null, so the cases use
    // the bar without a test. Its window may still be 0, which several cases check.
    IconBar* bar = manager->currentBar;
    IconCatalogue* catalogue = manager->catalogue;
    // Messages 6, 28 and 29 read only the low byte: an lParam of 0x0102 counts as 2.
    const unsigned low = static_cast<unsigned>(lParam & 0xFF);
    switch (n) {
    case 2:
        if (bar->window) plat::InvalidateRect(bar->window, nullptr, 0);
        return 1;
    case 3: showBar(bar); return 1;
    case 4: hideBar(bar); return 1;
    case 5: {
        const auto* at = reinterpret_cast<const QgPoint*>(lParam);
        if (!at || !bar->window) return 0;
        // SWP_NOSIZE makes the two zero sizes count for nothing, so the bar only moves. Message 33
        // is the counterpart: it changes the size and keeps the place.
        plat::SetWindowPos(bar->window, 0, at->x, at->y, 0, 0, plat::SWP_NOSIZE | plat::SWP_NOZORDER | plat::SWP_NOACTIVATE);
        return 1;
    }
    case 6: return setBarPosition(bar, static_cast<int>(low));
    case 11:
        // A set that could not be read answers 0, as does a manager without a set list.
        return manager->setList ? applyCurrentSet(manager->setList, bar) : 0;
    case 12: return customizeBar(manager, bar);
    case 28:
    case 29:
        if (n == 28)
            bar->lineGap = static_cast<std::uint8_t>(low);
        else
            bar->maxLines = static_cast<std::uint8_t>(low);
        // A floating bar just stores the new value here; only a docked bar is laid out again at
        // once.
        if (bar->flags & kBarDocked) layoutBar(bar);
        return 1;
    case 31: {
        QuickglyphIcon* icon = catalogue ? catalogue->current : nullptr;
        // The low 16 bits of lParam give the position for the new entry.
        if (!icon || !insertIconAt(icon, static_cast<int>(lParam & 0xFFFF), bar)) return 0;
        if (!(bar->flags & kBarListBar)) relayout(bar);
        return 1;
    }
    case 32:
        makeListBar(bar);
        repaint(bar);
        return 1;
    case 33: {
        const auto* r = reinterpret_cast<const QgRect*>(lParam);
        if (!r || !bar->window) return 0;
        plat::SetWindowPos(bar->window, 0, 0, 0, r->right - r->left, r->bottom - r->top,
                           plat::SWP_NOMOVE | plat::SWP_NOZORDER | plat::SWP_NOACTIVATE);
        return 1;
    }
    case 34: {
        const auto* ref = reinterpret_cast<const QgIconRef*>(lParam);
        if (!ref || !catalogue) return 0;
        return selectIconOnBar(bar, catalogue->findResourceIcon(ref->module, ref->iconId));
    }
    case 41: return wordResult(bar->flags);
    case 42: return barRect(manager, bar, lParam);
    case 43: return barPositionCode(bar);
    case 44: plat::EnableWindow(bar->window, 1); return 1;
    case 45: plat::EnableWindow(bar->window, 0); return 1;
    // The bar no longer exists after destroyBar, so the manager must not go on naming it as its
    // current bar.
    case 46: destroyBar(bar); manager->currentBar = nullptr; return 1;
    case 47:
    // The two numbers of a pair share one case and the comparison picks the direction: 47 clears
    // the close box, 48 sets it. The order differs between pairs: 51, 66 and 73 set their flag,
    // while 52, 67 and 74 clear it.
    case 48: setFlag(bar->flags2, kBar2CloseBox, n == 48); return relayout(bar);
    case 49:
    case 50: setOwnRect(bar, n == 50); return relayout(bar);
    case 51:
    case 52: setFlag(bar->flags2, kBar2NoSave, n == 51); return 1;
    case 53:
        if (!manager->setList || !bar->set) return 0;
        // Makes the bar's set the current one of the set list, so that messages 22 and 72 then
        // answer for it.
        manager->setList->current = bar->set;
        return 1;
    case 59:
        if (!bar->selected || !catalogue) return 0;
        // Carries the bar's selection over to the catalogue, so that the messages on the current
        // icon then act on it.
        catalogue->current = bar->selected->icon;
        return 1;
    case 60: {
        char file[kPathField], command[kPathField];
        if (!catalogue || !copyIconName(lParam, file, command)) return 0;
        return selectIconOnBar(bar, catalogue->findFileIcon(file, command));
    }
    // Answers the stored floating rectangle, whatever the bar's present state; message 42 asks the
    // window for its actual place.
    case 62: {
        auto* out = reinterpret_cast<QgRect*>(lParam);
        if (!out) return 0;
        *out = bar->floatRect;
        return 1;
    }
    case 66:
    case 67:
        setFlag(bar->flags, kBarCloseBox3D, n == 66);
        repaint(bar);
        return 1;
    case 73:
    case 74: setFlag(bar->flags, kBarRightDescription, n == 73); return 1;
    case 75: setFlag(bar->flags, kBarForwardMessages, lParam != 0); return 1;
    default: return 0;
    }
}

// The set list's messages and the making of bars.
std::intptr_t setListMessage(IconManagerBase* manager, plat::UINT n, plat::WPARAM wParam, plat::LPARAM lParam) {
    IconSetList* list = manager->setList;
    char text[kArgumentBuffer];
    switch (n) {
    case 8:
        // Floating bars are passed over; only docked ones are laid out again.
        for (IconBar* bar = manager->firstBar; bar; bar = bar->nextBar)
            if (bar->flags & kBarDocked) layoutBar(bar);
        return 1;
    case 9:
        if (!copyFieldArgument(lParam, text)) return 0;
        // Success needs both: a non-zero answer from createSetList and a set list that the manager
        // really holds.
        return createSetList(manager, text, wParam) && manager->setList ? 1 : 0;
    case 10: return list && copyFieldArgument(lParam, text) ? selectSetByFile(list, text) : 0;
    case 20:
        if (!list) return 0;
        resetSetWalk(list);
        return 1;
    case 21: return list ? nextSet(list) : 0;
    case 22: return list && list->current ? pointerResult(list->current->description) : 0;
    case 23: return list && lParam ? selectSetByDescription(list, reinterpret_cast<const char*>(lParam)) : 0;
    case 30: {
        const std::uint16_t number = createBar(static_cast<plat::HWND>(lParam & 0xFFFF), manager);
        // The bar's number is packed with the manager's window into the id that notify also passes
        // to the client. Number 0 means that no bar was made and answers 0.
        return number ? static_cast<std::intptr_t>(QGBARID(number, manager->managerWindow())) : 0;
    }
    case 72: {
        auto* out = reinterpret_cast<char*>(lParam);
        if (!list || !list->current || !out) return 0;
        // The client's buffer must hold kPathField bytes; a longer path would be cut there, with
        // its terminator in place.
        std::snprintf(out, kPathField, "%s", list->current->path());
        return 1;
    }
    case 76:
        if (!list) return 0;
        list->cacheLimit = wParam;
        return 1;
    default: return catalogueMessage(manager, n, wParam, lParam);
    }
}

}  // namespace

// Puts the argument in place of the first %s only. The text is never used as a format itself, so
// its other percent signs stay as they are: "%s is 100% full" with "a.bmp" gives "a.bmp is 100%
// full". A result too long for out is cut and still terminated.
void fillInText(char* out, std::size_t size, const char* text, const char* argument) {
    if (!out || size == 0) return;
    if (!text) text = "";
    const char* at = std::strstr(text, "%s");
    if (!at) {
        std::snprintf(out, size, "%s", text);
        return;
    }
    std::snprintf(out, size, "%.*s%s%s", static_cast<int>(at - text), text, argument ? argument : "", at + 2);
}

bool isManagerMessage(plat::UINT message) { return message >= kFirst && message <= kLast && message != kNotOurs; }

bool loadCatalogue(IconManagerBase* manager, const char* name) {
    if (!manager || !manager->catalogue || !name || std::strlen(name) > kPathMax) return false;
    // Only the low byte counts as a size. It is 0 when the client has no notifier, and the default
    // size is then taken.
    const std::intptr_t saved = manager->notify(nullptr, QGN_QUERYSAVEDSIZE, 0, 0) & 0xFF;
    // The size is announced before the catalogue file is read. The true answered below means that
    // the reading was attempted; it does not report its outcome.
    manager->notify(nullptr, QGN_ICONSIZECHOSEN, saved ? saved : defaultIconSize(), 0);
    manager->catalogue->readCatalogueFile(name);
    return true;
}

int loadIconLibrary(IconManagerBase* manager, const char* name, std::uint16_t table) {
    IconCatalogue* catalogue = manager ? manager->catalogue : nullptr;
    if (!catalogue) return 0;
    const int loaded = catalogue->readIconLibrary(name, table);
    if (!loaded) return 0;
    // The size is asked for only after a successful load and set for the whole catalogue, though
    // the question names just the first bar, or none if there are no bars.
    catalogue->setIconSize(static_cast<int>(manager->notify(manager->firstBar, QGN_GETICONSIZE, 0, 0) & 0xFF));
    for (IconBar* bar = manager->firstBar; bar; bar = bar->nextBar)
        if (bar->firstEntry && bar->window) plat::InvalidateRect(bar->window, nullptr, 1);
    return loaded;
}

std::intptr_t managerMessage(IconManagerBase* manager, plat::UINT message, plat::WPARAM wParam, plat::LPARAM lParam) {
    if (!manager || !isManagerMessage(message)) return 0;
    // From here on messages go by their offset from WM_USER. Bar messages are taken out first; the
    // rest go to setListMessage, which hands on to catalogueMessage what it does not know.
    const plat::UINT n = message - plat::WM_USER;
    if (isBarMessage(n)) {
        // The first bar of that number becomes the current bar; a number that names none
        // answers 0 and changes nothing else.
        manager->currentBar = findBarByNumber(manager, wParam);
        return manager->currentBar ? barMessage(manager, n, lParam) : 0;
    }
    return setListMessage(manager, n, wParam, lParam);
}

}  // namespace mrvicn
