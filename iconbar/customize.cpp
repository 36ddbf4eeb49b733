// The customisation dialog (DLG_QUICKGLYPHS, CONFIGUREPROC) for one bar of a manager: the icons
// on offer and the bar's icons as two list bars of the dialog's own manager, dragged between; the
// set, the position, icon editing, the set dialogs and the icon size.
#include <cstdio>
#include <cstring>
#include <string>

#include "iconbar/bar.h"
#include "iconbar/barmouse.h"
#include "iconbar/catalogue.h"
#include "iconbar/dialogs.h"
#include "iconbar/memory.h"
#include "iconbar/messages.h"
#include "iconbar/setfile.h"
#include "platform/gdi/gdi.h"

using namespace plat;

extern "C" int CONFIGUREPROC(std::uint16_t dialog, std::uint16_t message, std::uint16_t wParam, std::intptr_t lParam);
extern "C" int SAVESETPROC(std::uint16_t dialog, std::uint16_t message, std::uint16_t wParam, std::intptr_t lParam);
extern "C" int DELETESETPROC(std::uint16_t dialog, std::uint16_t message, std::uint16_t wParam, std::intptr_t lParam);
extern "C" int ICONSIZEPROC(std::uint16_t dialog, std::uint16_t message, std::uint16_t wParam, std::intptr_t lParam);

namespace mrvicn {

namespace {

constexpr int kAvailableFrame = 101, kArrowStrip = 102, kCurrentFrame = 103, kSetCombo = 104;
constexpr int kEditIcon = 107, kSaveSet = 108, kDeleteSet = 109, kIconSize = 110, kPositionCombo = 111;
constexpr unsigned kStringFloating = 11;  // then Left, Top, Right, Bottom
constexpr std::uint8_t kEdited = 1, kSetSwitched = 2, kSizeChanged = 4;
constexpr int kDragMode = kMouseLeft | kMouseCtrl | kMouseDragging;

CustomizeState* stateOf(HWND dialog) {
    DialogNode* node = findDialogObject(dialog);
    return node ? static_cast<CustomizeState*>(node->object) : nullptr;
}


RECT controlRect(HWND dialog, int id) {
    RECT r{};
    const HWND c = GetDlgItem(dialog, id);
    GetWindowRect(c, &r);
    POINT a{r.left, r.top}, b{r.right, r.bottom};
    ScreenToClient(dialog, &a);
    ScreenToClient(dialog, &b);
    return RECT{a.x, a.y, b.x, b.y};
}

// Laid out again, the list keeps its frame's whole rectangle (layout sizes a docked bar to its
// column of icons).
void repaintList(IconBar* list) {
    if (!list) return;
    layoutBar(list);
    if (!list->window) return;
    auto* state = static_cast<CustomizeState*>(list->manager);
    const RECT r = controlRect(state->dialog, list == state->available ? kAvailableFrame : kCurrentFrame);
    SetWindowPos(list->window, 0, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
    InvalidateRect(list->window, nullptr, 1);
}

void scrollToTop(IconBar* list) {
    if (list && list->firstEntry && list->firstEntry->y != 0) scrollBarTo(0, list);
}

BarEntry* addListEntry(QuickglyphIcon* icon, IconBar* list) {
    BarEntry* e = appendIconEntry(icon, list);
    if (e) e->flags |= kEntryList | kEntryToggleUnchecked;
    return e;
}

// A list bar of the dialog's manager over the frame control, which stays hidden.
IconBar* makeList(CustomizeState* state, int frame, bool available) {
    const std::uint16_t number = createBar(state->dialog, state);
    IconBar* list = number ? findBarByNumber(state, number) : nullptr;
    if (!list) return nullptr;
    makeListBar(list);
    list->flags2 |= kBar2OwnRect;  // laid out in its frame (QGN_GETDOCKRECT)
    if (!available) list->flags2 = static_cast<std::uint16_t>(list->flags2 & ~kBar2NoSave);  // keeps saving its set
    if (available) list->flags2 |= kBar2ShowSpacers;
    const RECT r = controlRect(state->dialog, frame);
    if (list->window) SetWindowPos(list->window, 0, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
    return list;
}

void selectAvailableEntry(CustomizeState* state, BarEntry* entry) {
    if (BarEntry* old = state->selected) {
        old->flags = static_cast<std::uint16_t>(old->flags & ~kEntryPressed);
        invalidateEntry(old);
    }
    if (!entry && state->available) entry = state->available->firstEntry;
    state->selected = entry;
    if (!entry) return;
    if (state->catalogue) state->catalogue->current = entry->icon;
    entry->flags |= kEntryPressed;
    invalidateEntry(entry);
}

// The combo holds the sets by description, each item keeping its own set.
void fillSetControl(HWND dialog, IconSetList* list, const IconBar* bar) {
    SendDlgItemMessage(dialog, kSetCombo, CB_RESETCONTENT, 0, 0);
    if (!list) return;
    scanSets(list);
    for (IconSetFile* s = list->first; s; s = s->listLink) {
        const auto i = SendDlgItemMessage(dialog, kSetCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s->description));
        if (i >= 0) SendDlgItemMessage(dialog, kSetCombo, CB_SETITEMDATA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(s));
        if (bar && bar->set == s) SendDlgItemMessage(dialog, kSetCombo, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
    }
}

IconSetFile* comboSet(HWND dialog, int index) {
    if (index < 0) return nullptr;
    return reinterpret_cast<IconSetFile*>(SendDlgItemMessage(dialog, kSetCombo, CB_GETITEMDATA, static_cast<WPARAM>(index), 0));
}

void initCustomize(HWND dialog, IconManagerBase* manager) {
    auto* state = moduleNew<CustomizeState>();
    if (!state || !manager) {
        moduleDelete(state);
        EndDialog(dialog, 0);
        return;
    }
    state->dialog = dialog;
    state->owner = manager;
    state->catalogue = manager->catalogue;
    state->setList = manager->setList;
    state->clientWindow = dialog;
    state->customised = manager->currentBar;
    registerDialog(&state->node, dialog, state);
    state->node.lists = state;
    IconCatalogue* catalogue = state->catalogue;
    if (catalogue) catalogue->addDirectoryIcons();

    state->available = makeList(state, kAvailableFrame, true);
    if (state->available && catalogue)
        for (QuickglyphIcon* i = catalogue->nextOfferedIcon(nullptr); i; i = catalogue->nextOfferedIcon(i)) addListEntry(i, state->available);
    state->currentList = makeList(state, kCurrentFrame, false);
    if (state->currentList && state->customised) {
        for (BarEntry* e = state->customised->firstEntry; e; e = e->next) addListEntry(e->icon, state->currentList);
        state->currentList->set = state->customised->set;
    }
    for (IconBar* list : {state->available, state->currentList}) {
        if (!list) continue;
        repaintList(list);
        scrollToTop(list);
        showBar(list);
    }
    selectAvailableEntry(state, nullptr);
    fillSetControl(dialog, state->setList, state->currentList);

    const IconBar* bar = state->customised;
    state->position = static_cast<std::uint8_t>(bar ? barPositionCode(bar) : kPosTop);
    const bool mayFloat = bar && (bar->flags2 & kBar2MayFloat);
    for (int code = mayFloat ? 0 : 1; code < 5; ++code)
        SendDlgItemMessage(dialog, kPositionCombo, CB_ADDSTRING, 0,
                           reinterpret_cast<LPARAM>(moduleString(kStringFloating + static_cast<unsigned>(code)).c_str()));
    const std::string shown = moduleString(state->position == kPosFloating ? kStringFloating : kStringFloating + state->position);
    SendDlgItemMessage(dialog, kPositionCombo, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(shown.c_str()));
    if (!catalogue || !catalogue->directory.directory[0]) {
        EnableWindow(GetDlgItem(dialog, kEditIcon), 0);
        ShowWindow(GetDlgItem(dialog, kEditIcon), SW_HIDE);
    }
}

void drawArrows(const DRAWITEMSTRUCT* item) {
    const HBITMAP arrow = LoadBitmap(moduleState().instance, "RS_ARROW");
    if (!arrow) return;
    BITMAP info{};
    GetObject(arrow, sizeof info, &info);
    const HDC memory = CreateCompatibleDC(item->hDC);
    const HGDIOBJ old = SelectObject(memory, arrow);
    const int height = item->rcItem.bottom - item->rcItem.top, step = height / 6;
    const int x = item->rcItem.left + (item->rcItem.right - item->rcItem.left - info.bmWidth) / 2;
    for (int i = 0; i < 5; ++i) BitBlt(item->hDC, x, item->rcItem.top + step * (i + 1), info.bmWidth, info.bmHeight, memory, 0, 0, SRCCOPY);
    SelectObject(memory, old);
    DeleteDC(memory);
    DeleteObject(arrow);
}

// The current list shows the set (or none): an edited list saves into its old set first.
void switchSet(CustomizeState* state, IconSetFile* set) {
    IconBar* list = state->currentList;
    if (!list) return;
    EnableWindow(state->dialog, 0);
    if ((state->changes & kEdited) && list->set) list->set->flags |= kSetChanged;
    bool applied = false;
    if (!set) {
        saveBarSet(list);
        removeAllEntries(list);
        list->set = nullptr;
    } else if (state->setList) {
        state->setList->current = set;
        applied = applySetToBar(set, list) != 0;
        markListEntries(list);
    }
    repaintList(list);
    scrollToTop(list);
    state->changes = static_cast<std::uint8_t>((state->changes & ~kEdited) | kSetSwitched);
    if (applied) selectAvailableEntry(state, nullptr);
    EnableWindow(state->dialog, 1);
    SetFocus(GetDlgItem(state->dialog, kSetCombo));
    fillSetControl(state->dialog, state->setList, list);
}

void editIcon(CustomizeState* state) {
    IconCatalogue* catalogue = state->catalogue;
    if (!catalogue) return;
    BitmapFileIcon* icon = nullptr;
    if (state->selected && state->selected->icon && state->selected->icon->isFileIcon())
        icon = static_cast<BitmapFileIcon*>(state->selected->icon);
    if (!icon) icon = catalogue->nextFileIcon(nullptr);
    QgIconName name{};
    if (icon) {
        std::snprintf(name.fileName, sizeof name.fileName, "%s", icon->fileName());
        std::snprintf(name.command, sizeof name.command, "%s", icon->command);
    }
    EnableWindow(state->dialog, 0);
    const std::intptr_t answer =
        state->owner->notify(state->customised, QGN_EDITICON, icon ? reinterpret_cast<std::intptr_t>(&name) : 0, 0);
    EnableWindow(state->dialog, 1);
    if (answer == 1) {
        state->changes |= kEdited;
        state->owner->unchanged = 0;
        if (state->selected && state->selected->icon && state->selected->icon->isFileIcon()) selectAvailableEntry(state, nullptr);
        for (BarEntry* e = state->currentList ? state->currentList->firstEntry : nullptr; e; e = e->next)
            if (e->icon && e->icon->isFileIcon()) invalidateEntry(e);
    }
    // The available list's file icons are read afresh.
    IconBar* list = state->available;
    if (!list) return;
    for (BarEntry* e = list->firstEntry; e;) {
        BarEntry* next = e->next;
        if (e->icon && e->icon->isFileIcon()) {
            if (state->selected == e) state->selected = nullptr;
            destroyEntry(e);
        }
        e = next;
    }
    if (!state->selected) selectAvailableEntry(state, nullptr);
    catalogue->addDirectoryIcons();
    for (BitmapFileIcon* i = catalogue->nextFileIcon(nullptr); i; i = catalogue->nextFileIcon(i)) addListEntry(i, list);
    repaintList(list);
}

void chooseIconSize(CustomizeState* state) {
    const int now = static_cast<int>(state->owner->notify(state->customised, QGN_GETICONSIZE, 0, 0) & 0xFF);
    const int chosen = dialogFromTemplate("DLG_ICONSIZE", reinterpret_cast<DLGPROC>(&ICONSIZEPROC), modalFrameOf(state->owner),
                                          state->dialog, 0);
    if (chosen < 1 || chosen > 3 || chosen == now) return;
    const HCURSOR old = SetCursor(LoadCursor(0, MAKEINTRESOURCE(IDC_WAIT)));
    const std::intptr_t accepted = state->owner->notify(state->customised, QGN_ICONSIZECHOSEN, chosen, 0);
    SetCursor(old);
    if (!accepted) return;
    for (IconBar* list : {state->available, state->currentList}) {
        scrollToTop(list);
        repaintList(list);
    }
    state->changes |= kSizeChanged;
}

void applyCustomization(CustomizeState* state) {
    IconBar* bar = state->customised;
    IconBar* list = state->currentList;
    if (!bar || !list) return;
    const bool refilled = state->changes & (kEdited | kSetSwitched);
    if (refilled) {
        removeAllEntries(bar);
        for (BarEntry* e = list->firstEntry; e; e = e->next) appendIconEntry(e->icon, bar);
        if (list->set) {
            bar->set = list->set;
            if (state->changes & kEdited) list->set->flags |= kSetChanged;
        }
        layoutBar(bar);
    }
    if (state->position != barPositionCode(bar)) {
        const bool shown = bar->flags & kBarShown;
        bar->flags |= kBarRepositioning;
        if (state->position == kPosFloating)
            floatBar(bar);
        else
            dockBar(bar, state->position);
        bar->flags = static_cast<std::uint16_t>(bar->flags & ~kBarRepositioning);
        if (shown) {
            bar->flags = static_cast<std::uint16_t>(bar->flags & ~kBarShown);
            showBar(bar);
        }
        if (bar->window) InvalidateRect(bar->window, nullptr, 1);
    } else if (refilled && bar->window) {
        InvalidateRect(bar->window, nullptr, 1);
    }
}

void endCustomize(HWND dialog, CustomizeState* state, bool ok) {
    if (state->currentList) state->currentList->flags2 |= kBar2NoSave;
    if (ok) applyCustomization(state);
    if (!state->unchanged) state->owner->unchanged = 0;
    unregisterDialog(&state->node);
    // The current list lets go of its set, which stays the bar's and the set list's.
    if (state->currentList) state->currentList->set = nullptr;
    while (state->firstBar) destroyBarUnsaved(state->firstBar);
    state->catalogue = nullptr;  // the customised manager's
    state->setList = nullptr;
    moduleDelete(state);
    EndDialog(dialog, ok ? 1 : 0);
}

void command(HWND dialog, CustomizeState* state, int id, unsigned code) {
    switch (id) {
    case kSetCombo:
        if (code == CBN_SELCHANGE || code == CBN_DBLCLK)
            switchSet(state, comboSet(dialog, static_cast<int>(SendDlgItemMessage(dialog, kSetCombo, CB_GETCURSEL, 0, 0))));
        return;
    case kPositionCombo:
        if (code == CBN_SELCHANGE || code == CBN_DBLCLK) {
            char text[32] = {};
            SendDlgItemMessage(dialog, kPositionCombo, CB_GETLBTEXT,
                               static_cast<WPARAM>(SendDlgItemMessage(dialog, kPositionCombo, CB_GETCURSEL, 0, 0)),
                               reinterpret_cast<LPARAM>(text));
            for (int c = 0; c < 5; ++c)
                if (moduleString(kStringFloating + static_cast<unsigned>(c)) == text) state->position = static_cast<std::uint8_t>(c == 0 ? kPosFloating : c);
        }
        return;
    case kEditIcon: editIcon(state); return;
    case kSaveSet:
        if (dialogFromTemplate("DLG_SAVESET", reinterpret_cast<DLGPROC>(&SAVESETPROC), modalFrameOf(state->owner), dialog,
                               reinterpret_cast<LPARAM>(state->currentList)) == 1) {
            state->changes = static_cast<std::uint8_t>(state->changes & ~kEdited);
            if (state->setList) switchSet(state, state->setList->current);
        }
        return;
    case kDeleteSet: {
        const int remembered = static_cast<int>(SendDlgItemMessage(dialog, kSetCombo, CB_GETCURSEL, 0, 0));
        if (dialogFromTemplate("DLG_DELETESET", reinterpret_cast<DLGPROC>(&DELETESETPROC), modalFrameOf(state->owner), dialog,
                               reinterpret_cast<LPARAM>(state->currentList)) != 1)
            return;
        fillSetControl(dialog, state->setList, state->currentList);
        IconBar* list = state->currentList;
        if (list && list->set && state->setList && findListedSet(state->setList, list->set->path())) return;
        const int count = static_cast<int>(SendDlgItemMessage(dialog, kSetCombo, CB_GETCOUNT, 0, 0));
        const int index = remembered < count ? remembered : count - 1;
        SendDlgItemMessage(dialog, kSetCombo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
        if (!list) return;
        list->flags2 |= kBar2NoSave;
        IconSetFile* set = comboSet(dialog, index);
        if (set) {
            state->setList->current = set;
            applySetToBar(set, list);
            markListEntries(list);
        } else {
            removeAllEntries(list);
            list->set = nullptr;
        }
        list->flags2 = static_cast<std::uint16_t>(list->flags2 & ~kBar2NoSave);
        repaintList(list);
        return;
    }
    case kIconSize: chooseIconSize(state); return;
    case IDOK:
    case IDCANCEL: endCustomize(dialog, state, id == IDOK); return;
    default: return;
    }
}

}  // namespace

std::intptr_t CustomizeState::notify(IconBar* bar, std::uint16_t code, std::intptr_t param1, std::intptr_t param2) {
    if (code == QGN_GETDOCKRECT && param2) {
        const RECT r = controlRect(dialog, bar == available ? kAvailableFrame : kCurrentFrame);
        *reinterpret_cast<QgRect*>(param2) = QgRect{r.left, r.top, r.right, r.bottom};
        return 1;
    }
    if (code == QGN_NCHITTEST) return param1;
    return 0;
}

int CustomizeState::clickAction(int mode, BarEntry* entry, IconBar* bar, int, int) {
    if (!entry || !(mode & kMouseLeft)) return 0;
    SendDlgItemMessage(dialog, kSetCombo, CB_SHOWDROPDOWN, 0, 0);
    SendDlgItemMessage(dialog, kPositionCombo, CB_SHOWDROPDOWN, 0, 0);
    if (bar == available)
        selectAvailableEntry(this, entry);
    else
        selected = entry;
    return kDragMode;
}

void CustomizeState::dragEnd(BarEntry* entry, IconBar* from, int x, int y, int mode) {
    if (!(mode & kMouseDragging) || !entry || !from || !currentList || !currentList->window) return;
    POINT p{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)};
    ClientToScreen(from->window, &p);
    ScreenToClient(currentList->window, &p);
    RECT client;
    GetClientRect(currentList->window, &client);
    const bool inside = p.x >= client.left && p.x < client.right && p.y >= client.top && p.y < client.bottom;
    BarEntry* target = nullptr;
    if (inside) {
        target = hitTestBar(p.x, p.y, currentList);
        if (!target && currentList->firstEntry && p.y < currentList->firstEntry->y) target = currentList->firstEntry;
    }
    if (target == entry) return;
    if (!inside) {
        if (from != currentList) return;
        if (selected == entry) selectAvailableEntry(this, nullptr);
        destroyEntry(entry);
    } else if (from == currentList) {
        unlinkEntry(entry, currentList);
        if (target)
            insertEntryBefore(target, entry, currentList);
        else
            appendEntry(entry, currentList);
    } else {
        auto* copy = moduleNew<BarEntry>();
        if (!copy) return;
        addEntryToIcon(copy, entry->icon);
        copy->flags = kEntryList | kEntryToggleUnchecked;
        if (target)
            insertEntryBefore(target, copy, currentList);
        else
            appendEntry(copy, currentList);
    }
    changes |= kEdited;
    repaintList(currentList);
}

std::intptr_t customizeBar(IconManagerBase* manager, IconBar* bar) {
    if (!manager || !bar || !(bar->flags2 & kBar2Customisable)) return 1;
    EnableWindow(bar->window, 0);
    dialogFromTemplate("DLG_QUICKGLYPHS", reinterpret_cast<DLGPROC>(&CONFIGUREPROC), modalFrameOf(manager),
                       manager->clientWindow, reinterpret_cast<LPARAM>(manager));
    EnableWindow(bar->window, 1);
    if (manager->catalogue) manager->catalogue->releaseUnshownBitmaps();
    manager->notify(bar, QGN_ENDACTION, 0, 0);
    return 1;
}

}  // namespace mrvicn

using namespace mrvicn;

extern "C" {

int CONFIGUREPROC(std::uint16_t dialog, std::uint16_t message, std::uint16_t wParam, std::intptr_t lParam) {
    switch (message) {
    case WM_INITDIALOG: initCustomize(dialog, reinterpret_cast<IconManagerBase*>(lParam)); return 1;
    case WM_DRAWITEM: {
        const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        if (wParam != kArrowStrip || !item || item->itemAction != ODA_DRAWENTIRE) return 0;
        drawArrows(item);
        return 1;
    }
    case WM_COMMAND: {
        CustomizeState* state = stateOf(dialog);
        if (!state) {
            if (wParam == IDOK || wParam == IDCANCEL) EndDialog(dialog, wParam == IDOK ? 1 : 0);
            return wParam == IDOK || wParam == IDCANCEL;
        }
        command(dialog, state, wParam, static_cast<unsigned>(static_cast<std::uint32_t>(lParam) >> 16));
        return 1;
    }
    default: return 0;
    }
}

}  // extern "C"
