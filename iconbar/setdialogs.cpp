// The module's small dialogs: save-set (SAVESETPROC), delete-set (DELETESETPROC) and icon size
// (ICONSIZEPROC), and the prompt of a bar whose icons belong to no set.
#include <cstdint>
#include <cstring>
#include <vector>

#include "iconbar/bar.h"
#include "iconbar/dialogs.h"
#include "iconbar/iconfile.h"
#include "iconbar/memory.h"
#include "iconbar/setfile.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/ansi.h"

using namespace plat;

// Runs the dialogs that save a bar's icons as a set, delete sets and choose an icon size. The save
// and delete dialogs register their bar under the dialog window when they open, look it up again
// for each command, and have to close through endSetDialog, which drops the entry and enables the
// owner. The icon size dialog registers nothing and works on the customisation object registered
// under its parent. Sets come from the set list of the bar's manager, so without a manager nothing
// is saved or deleted. askToSaveBarSet runs the save dialog itself and then applies the list's
// current set to the bar.
extern "C" int SAVESETPROC(std::uint16_t dialog, std::uint16_t message, std::uint16_t wParam, std::intptr_t lParam);

namespace mrvicn {

namespace {

// The three size buttons must stay consecutive and in this order: a size code is the id minus
// kSmall plus 1, and bit n of the allowed sizes belongs to button kSmall + n.
constexpr int kSmall = 116, kMedium = 117, kLarge = 118, kPreview = 119;
constexpr int kSetName = 112, kFileName = 113, kSetFiles = 114, kDirectory = 115, kSetDescriptions = 104;
constexpr int kDescriptionLimit = 15, kFileNameLimit = 81;
constexpr unsigned kStringWarning = 10, kStringUnsaved = 16;

// ---- the bar a set dialog works on, registered under the dialog ----

void registerBar(HWND dialog, IconBar* bar) {
    // When the node cannot be allocated the dialog still opens, but registeredBar then gives null
    // and OK saves or deletes nothing.
    auto* node = moduleNew<DialogNode>();
    if (node) registerDialog(node, dialog, bar);
}

// The registry holds untyped objects. This cast is right only for the save and delete dialogs;
// ownerState reads a CustomizeState from the same registry.
IconBar* registeredBar(HWND dialog) {
    DialogNode* node = findDialogObject(dialog);
    return node ? static_cast<IconBar*>(node->object) : nullptr;
}

// Unregisters the bar, enables the owner and ends the dialog.
void endSetDialog(HWND dialog, int result) {
    // The node leaves the registry before it is freed, so no lookup can reach freed memory.
    if (DialogNode* node = findDialogObject(dialog)) {
        unregisterDialog(node);
        moduleDelete(node);
    }
    // The owner is enabled before the dialog goes, since a disabled window cannot take the
    // activation back.
    EnableWindow(GetParent(dialog), 1);
    EndDialog(dialog, result);
}

IconSetList* listOf(const IconBar* bar) { return bar && bar->manager ? bar->manager->setList : nullptr; }

// An empty default path matches no set. The comparison is byte for byte, so a difference in case
// counts as another file.
bool isDefaultSet(const IconSetList* list, const IconSetFile* set) {
    char path[kPathField];
    defaultSetPath(list, path);
    return path[0] && std::strcmp(path, set->path()) == 0;
}

// ---- DLG_SAVESET ----

void initSaveSet(HWND dialog, IconBar* bar) {
    // These limits hold for typing only; text set by the program is not cut by them.
    SendDlgItemMessage(dialog, kSetName, EM_LIMITTEXT, kDescriptionLimit, 0);
    SendDlgItemMessage(dialog, kFileName, EM_LIMITTEXT, kFileNameLimit, 0);
    EnableWindow(GetParent(dialog), 0);
    registerBar(dialog, bar);
    IconSetList* list = listOf(bar);
    if (bar && bar->set && !isDefaultSet(list, bar->set)) {
        // The description goes in before the file name: changing it raises EN_CHANGE, and
        // SAVESETPROC answers that by clearing the file name.
        SetDlgItemText(dialog, kSetName, bar->set->description);
        SetDlgItemText(dialog, kFileName, afterLastSeparator(bar->set->path()));
    } else {
        SetDlgItemText(dialog, kSetName, "");
    }
    SetDlgItemText(dialog, kDirectory, list ? list->directory.directory : "");
    SendDlgItemMessage(dialog, kSetFiles, LB_RESETCONTENT, 0, 0);
    if (!list) return;
    // The scan comes before the walk, so the list box shows the sets as the scan leaves them. The
    // default set is left out and cannot be picked for overwriting.
    scanSets(list);
    for (IconSetFile* s = list->first; s; s = s->listLink)
        if (!isDefaultSet(list, s))
            SendDlgItemMessage(dialog, kSetFiles, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(afterLastSeparator(s->path())));
}

std::string selectedText(HWND dialog, int id) {
    const auto index = static_cast<int>(SendDlgItemMessage(dialog, id, LB_GETCURSEL, 0, 0));
    if (index < 0) return std::string();
    char text[kPathField] = {};
    // The length excludes the terminator, so a text of exactly the buffer's size is refused too;
    // the longest accepted is one character shorter.
    if (SendDlgItemMessage(dialog, id, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0) >= static_cast<LRESULT>(sizeof text)) return std::string();
    SendDlgItemMessage(dialog, id, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text));
    return text;
}

// A pick in the list of set files: its name, and the description of its set.
void pickSetFile(HWND dialog, IconBar* bar) {
    const std::string picked = selectedText(dialog, kSetFiles);
    // buildSetPath is given only the dialog, so the picked name has to be in its field first. If
    // no set matches the path, the name stays and the description is left alone.
    SetDlgItemText(dialog, kFileName, picked.c_str());
    char path[kPathField];
    IconSetList* list = listOf(bar);
    if (!list || !buildSetPath(dialog, path) || !selectSetByFile(list, path)) return;
    SetDlgItemText(dialog, kSetName, list->current->description);
    // Written a second time because setting the description has just cleared it through EN_CHANGE.
    SetDlgItemText(dialog, kFileName, picked.c_str());
}

}  // namespace

// Saves the bar's icons under the path and returns 1, or 0 when there is no list, no file name
// after the last separator, no memory or the write is refused. An existing set object for the path
// is reused, from the list first and then from the cache, so that one file does not get two
// objects.
int saveSetFromDialog(HWND dialog, const char* path) {
    IconBar* bar = registeredBar(dialog);
    IconSetList* list = listOf(bar);
    if (!list || !path || !*afterLastSeparator(path)) return 0;
    // Sized for the 15 characters the field accepts plus the terminator.
    char description[kDescriptionLimit + 1] = {};
    GetDlgItemText(dialog, kSetName, description, sizeof description);
    IconSetFile* set = findListedSet(list, path);
    bool cached = false;
    // A hit here is remembered as cached, because the cache goes on holding the object and a
    // refused save must not delete it.
    if (!set)
        for (IconSetFile* s = list->cacheHead; s && !set; s = s->cacheLink)
            if (std::strcmp(s->path(), path) == 0) set = s, cached = true;
    const bool listed = set && !cached;
    if (!set) set = moduleNew<IconSetFile>(path, list);
    if (!set) return 0;
    set->flags |= kSetChanged;
    set->setDescription(description);
    // The dialog takes no input while the file is written, so OK cannot start a second save of the
    // same set.
    EnableWindow(dialog, 0);
    const int answer = set->writeSetFile(bar, 1);
    EnableWindow(dialog, 1);
    if (answer == kSetSaved) {
        SetFocus(dialog);
        // askToSaveBarSet applies the list's current set once the dialog has closed, so the saved
        // set is selected here.
        selectSetByDescription(list, set->description);
        return 1;
    }
    // Refused: a set built here and not listed goes again; a cached one stays in the cache.
    if (!listed && !cached && !findListedSet(list, path)) moduleDelete(set);
    return 0;
}

namespace {

// The customisation dialog's object that owns the dialog, or null.
CustomizeState* ownerState(HWND dialog) {
    DialogNode* node = findDialogObject(GetParent(dialog));
    return node ? static_cast<CustomizeState*>(node->object) : nullptr;
}

// A question to the client through the customised bar's manager (no bar); 0 without one.
std::intptr_t ask(CustomizeState* state, std::uint16_t code, std::intptr_t parameter) {
    return state && state->owner ? state->owner->notify(nullptr, code, parameter, 0) : 0;
}

void initIconSize(HWND dialog) {
    CustomizeState* state = ownerState(dialog);
    // Only the low byte of the answer is the size. Anything but small or large, also the 0 given
    // without a manager, is treated as medium.
    const int size = static_cast<int>(ask(state, QGN_GETICONSIZE, 0) & 0xFF);
    const int code = size == QGICONSIZE_SMALL || size == QGICONSIZE_LARGE ? size : QGICONSIZE_MEDIUM;
    CheckDlgButton(dialog, code == QGICONSIZE_SMALL ? kSmall : code == QGICONSIZE_LARGE ? kLarge : kMedium, 1);
    if (state) state->previewSize = static_cast<std::uint8_t>(code);
    std::uint16_t allowed = 0;
    // Without an answer of 1 all three buttons stay. Otherwise a clear bit hides its button: a
    // mask of 5 (binary 101) leaves small and large and hides 117, the medium one.
    if (ask(state, QGN_GETALLOWEDSIZES, reinterpret_cast<std::intptr_t>(&allowed)) != 1) return;
    for (int bit = 0; bit < 3; ++bit) {
        if (allowed & (1u << bit)) continue;
        const HWND button = GetDlgItem(dialog, kSmall + bit);
        EnableWindow(button, 0);
        ShowWindow(button, SW_HIDE);
    }
}

// The preview of the chosen size, centred in the owner-drawn button.
void drawPreview(HWND dialog, const DRAWITEMSTRUCT* item) {
    const CustomizeState* state = ownerState(dialog);
    const int code = state ? state->previewSize : QGICONSIZE_MEDIUM;
    const char* name = code == QGICONSIZE_SMALL ? "RS_EGA" : code == QGICONSIZE_LARGE ? "RS_SUPERVGA" : "RS_VGA";
    const HBITMAP bitmap = LoadBitmap(moduleState().instance, name);
    if (!bitmap) return;
    BITMAP info{};
    GetObject(bitmap, sizeof info, &info);
    const HDC memory = CreateCompatibleDC(item->hDC);
    const HGDIOBJ old = SelectObject(memory, bitmap);
    // With left 10, right 110 and a bitmap 60 wide, x is 10 + 40 / 2 = 30. A bitmap wider than the
    // button gets a negative offset and sticks out equally on both sides.
    const int x = item->rcItem.left + (item->rcItem.right - item->rcItem.left - info.bmWidth) / 2;
    const int y = item->rcItem.top + (item->rcItem.bottom - item->rcItem.top - info.bmHeight) / 2;
    BitBlt(item->hDC, x, y, info.bmWidth, info.bmHeight, memory, 0, 0, SRCCOPY);
    // The bitmap has to be out of the memory context before it can be deleted.
    SelectObject(memory, old);
    DeleteDC(memory);
    DeleteObject(bitmap);
}

// ---- DLG_DELETESET ----

void initDeleteSet(HWND dialog, IconBar* bar) {
    EnableWindow(GetParent(dialog), 0);
    registerBar(dialog, bar);
    SendDlgItemMessage(dialog, kSetDescriptions, LB_RESETCONTENT, 0, 0);
    IconSetList* list = listOf(bar);
    if (!list) return;
    scanSets(list);
    // Each item keeps its own set: of two sets with one description, the one chosen is deleted.
    for (IconSetFile* s = list->first; s; s = s->listLink) {
        const auto index = SendDlgItemMessage(dialog, kSetDescriptions, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s->description));
        // The pointer is attached at the index just returned, as a sorted list box may insert
        // anywhere; a negative index means the item was not added.
        if (index >= 0) SendDlgItemMessage(dialog, kSetDescriptions, LB_SETITEMDATA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(s));
    }
}

void deleteChosenSets(HWND dialog) {
    IconBar* bar = registeredBar(dialog);
    IconSetList* list = listOf(bar);
    if (!list) return;
    const auto count = static_cast<int>(SendDlgItemMessage(dialog, kSetDescriptions, LB_GETCOUNT, 0, 0));
    // The choice is collected completely before anything is deleted, so the list box is not read
    // for pointers to sets already freed.
    std::vector<IconSetFile*> chosen;
    for (int i = count - 1; i >= 0; --i)
        if (SendDlgItemMessage(dialog, kSetDescriptions, LB_GETSEL, static_cast<WPARAM>(i), 0) > 0)
            chosen.push_back(reinterpret_cast<IconSetFile*>(SendDlgItemMessage(dialog, kSetDescriptions, LB_GETITEMDATA, static_cast<WPARAM>(i), 0)));
    for (IconSetFile* set : chosen) {
        if (!findListedSet(list, set->path())) continue;  // gone meanwhile
        // A bar of another manager (the customisation dialog's list) lets go of it too.
        if (bar->set == set) bar->set = nullptr;
        // The set is taken out of the list first and its memory freed afterwards; the list does
        // not free it.
        deleteSet(list, set);
        moduleDelete(set);
    }
}

}  // namespace

// Returns 1 only when the user agreed, the set was saved and it was applied to the bar. No, a
// cancelled dialog and a dialog that could not open all give 0.
int askToSaveBarSet(IconBar* bar) {
    if (!bar || !bar->manager) return 0;
    const int answer = MessageBox(bar->manager->clientWindow, moduleString(kStringUnsaved).c_str(), moduleString(kStringWarning).c_str(), MB_YESNO);
    if (answer != IDYES) return 0;
    const int saved = DialogBoxParam(moduleState().instance, "DLG_SAVESET", bar->manager->clientWindow,
                                     reinterpret_cast<DLGPROC>(&SAVESETPROC), reinterpret_cast<LPARAM>(bar));
    if (saved != 1) return 0;
    // The no-save bit is raised only while the set is applied. Afterwards just that bit gets its
    // earlier value back, so changes the call made to other flags are kept.
    const std::uint16_t noSave = bar->flags2 & kBar2NoSave;
    bar->flags2 |= kBar2NoSave;
    applyCurrentSet(bar->manager->setList, bar);
    bar->flags2 = static_cast<std::uint16_t>((bar->flags2 & ~kBar2NoSave) | noSave);
    return 1;
}

}  // namespace mrvicn

using namespace mrvicn;

extern "C" {

int SAVESETPROC(std::uint16_t dialog, std::uint16_t message, std::uint16_t wParam, std::intptr_t lParam) {
    // The notification code is the high word: an lParam of 0x03000123 gives 0x0300, which is
    // EN_CHANGE. For WM_INITDIALOG the same parameter is the bar pointer instead.
    const auto code = static_cast<std::uint16_t>(static_cast<std::uint32_t>(lParam) >> 16);
    switch (message) {
    case WM_INITDIALOG: initSaveSet(dialog, reinterpret_cast<IconBar*>(lParam)); return 1;
    case WM_COMMAND:
        switch (wParam) {
        case kSetName:
            if (code == EN_CHANGE) SetDlgItemText(dialog, kFileName, "");
            return 1;
        case kSetFiles:
            if (code == LBN_SELCHANGE) pickSetFile(dialog, registeredBar(dialog));
            // A double click goes on to save as OK does. Its first click has already sent
            // LBN_SELCHANGE, so the description is filled in by then.
            if (code != LBN_DBLCLK) return 1;
            {
                std::string picked = selectedText(dialog, kSetFiles);
                picked = ansiLower(picked);
                SetDlgItemText(dialog, kFileName, picked.c_str());
            }
            [[fallthrough]];
        case IDOK: {
            char path[kPathField];
            // An invalid name or a refused save keeps the dialog open.
            if (buildSetPath(dialog, path) && saveSetFromDialog(dialog, path)) endSetDialog(dialog, 1);
            return 1;
        }
        case IDCANCEL: endSetDialog(dialog, 0); return 1;
        default: return 0;
        }
    default: return 0;
    }
}

int DELETESETPROC(std::uint16_t dialog, std::uint16_t message, std::uint16_t wParam, std::intptr_t lParam) {
    switch (message) {
    case WM_INITDIALOG: initDeleteSet(dialog, reinterpret_cast<IconBar*>(lParam)); return 1;
    case WM_COMMAND:
        if (wParam == IDOK) {
            // Deletes before closing, because endSetDialog removes the entry through which the bar
            // is found. The result is 1 even if nothing was selected.
            deleteChosenSets(dialog);
            endSetDialog(dialog, 1);
            return 1;
        }
        if (wParam == IDCANCEL) {
            endSetDialog(dialog, 0);
            return 1;
        }
        return 0;
    default: return 0;
    }
}

int ICONSIZEPROC(std::uint16_t dialog, std::uint16_t message, std::uint16_t wParam, std::intptr_t lParam) {
    switch (message) {
    case WM_INITDIALOG: initIconSize(dialog); return 1;
    case WM_COMMAND:
        switch (wParam) {
        case kSmall:
        case kMedium:
        case kLarge:
            // The button id becomes the size code, 118 - 116 + 1 = 3 for the large one, and is
            // kept in the parent's object, where drawPreview reads it.
            if (CustomizeState* state = ownerState(dialog)) state->previewSize = static_cast<std::uint8_t>(wParam - kSmall + 1);
            InvalidateRect(GetDlgItem(dialog, kPreview), nullptr, 1);
            return 1;
        // The result is the chosen size, with 0 for cancel. This dialog registered no bar and did
        // not disable its owner, so it ends without endSetDialog.
        case IDOK: EndDialog(dialog, chosenIconSize(dialog)); return 1;
        case IDCANCEL: EndDialog(dialog, 0); return 1;
        default: return 0;
        }
    case WM_DRAWITEM: {
        const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        // Only full redraws are painted; focus and selection changes are left unhandled. The
        // InvalidateRect after a size click brings such a full redraw.
        if (wParam != kPreview || !item || item->itemAction != ODA_DRAWENTIRE) return 0;
        drawPreview(dialog, item);
        return 1;
    }
    default: return 0;
    }
}

}  // extern "C"
