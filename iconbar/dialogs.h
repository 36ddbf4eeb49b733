// The module's dialogs: the registry through which each dialog procedure finds its object, the
// opening of a template with the manager's modal-frame choice, the customisation dialog's object
// and the set and icon-size dialogs' helpers.
#pragma once

#include <cstdint>

#include "iconbar/manager.h"
#include "platform/user/dialog.h"

namespace mrvicn {

// A registry node: the dialog window under which object is found. The node lies inside the
// object it names (or beside it, for a bar registered by a set dialog).
struct DialogNode {
    DialogNode* next = nullptr;
    plat::HWND window = 0;
    void* object = nullptr;
    // A manager of the dialog's own whose bars show sets of the manager's set list (the
    // customisation dialog's lists), or null.
    IconManagerBase* lists = nullptr;
};
void registerDialog(DialogNode* node, plat::HWND window, void* object);
void unregisterDialog(DialogNode* node);
// The first node registered under the window, or null.
DialogNode* findDialogObject(plat::HWND window);
// A bar of an open dialog's own manager (a customisation list) that shows the set of the list,
// or null. Such bars count as showing the set: the cache keeps it, and a set going away is let
// go of by them first.
IconBar* dialogBarShowing(const IconSetList* list, const IconSetFile* set);

// Runs the module's dialog template modally: bit 0x80 (modal frame) of the template's style is
// set in the template in memory when modalFrame is true and cleared otherwise, so the template
// keeps the last choice. The dialog's result; -1 when it cannot be run.
int dialogFromTemplate(const char* name, plat::DLGPROC proc, bool modalFrame, plat::HWND owner, plat::LPARAM parameter);
// The modal-frame choice of a manager (its flags bit 0).
inline bool modalFrameOf(const IconManagerBase* manager) { return manager && (manager->managerFlags & 1); }

// The customisation dialog's object: a manager of its own for the two list bars, whose client
// procedures stay zero, with the customised bar's manager behind it.
struct CustomizeState : IconManagerBase {
    // The list bars' questions: each fills its frame; a hit test keeps the default code; nothing
    // else is answered and nothing reaches the client.
    std::intptr_t notify(IconBar* bar, std::uint16_t code, std::intptr_t param1, std::intptr_t param2) override;
    // A left press on an entry of either list drags it with its image.
    int clickAction(int mode, BarEntry* entry, IconBar* bar, int x, int y) override;
    // A drop: into the current list (copied from the available list, moved within the current
    // one) or out of it (removed).
    void dragEnd(BarEntry* entry, IconBar* bar, int x, int y, int mode) override;

    plat::HWND dialog = 0;
    DialogNode node;
    IconBar* available = nullptr;
    IconBar* currentList = nullptr;
    BarEntry* selected = nullptr;
    std::uint8_t position = 0;
    IconBar* customised = nullptr;
    std::uint8_t changes = 0;
    std::uint8_t previewSize = 2;
    IconManagerBase* owner = nullptr;  // the customised bar's manager
};

// The set file's path from the fields of the save-set dialog: directory (at most 81 characters),
// the file name typed (after its last separator or drive colon), else a name made from the set's
// description. Lower case, at most 81 characters; false when no usable name results (no letter or
// digit, nothing before the dot), when the directory holds a wildcard or when the path is longer.
bool buildSetPath(const char* directory, const char* fileName, const char* description, char* out /* 82 bytes */);
// The same from the dialog's controls 115, 113 and 112.
bool buildSetPath(plat::HWND dialog, char* out /* 82 bytes */);

// Writes the bar registered under the save-set dialog as the set of the path, with the dialog's
// description; 1 when saved (the set becomes the list's current set). A refused save has shown
// its message and keeps the dialog open.
int saveSetFromDialog(plat::HWND dialog, const char* path);
// The prompt of a bar with icons but no set: Yes runs the save-set dialog for it and gives the
// bar the saved set. 1 when a set was saved.
int askToSaveBarSet(IconBar* bar);

// The icon-size dialog's answer for the radio buttons: 1 small, 3 large, else 2.
int chosenIconSize(plat::HWND dialog);

}  // namespace mrvicn
