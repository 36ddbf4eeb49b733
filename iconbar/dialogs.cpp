// The dialog registry, templates opened with the modal-frame choice, and the set file's path
// built from the save-set dialog's fields.
#include "iconbar/dialogs.h"

#include <cstring>
#include <string>

#include "platform/kernel/ansi.h"
#include "platform/resources/resources.h"

namespace mrvicn {

namespace {

// Keeps a linked list of open dialogs, runs dialog templates and turns dialog fields into a set
// file path. A node goes in at the head, is looked up by window or by the bars of its own manager,
// and is unlinked by address. The list links the callers' own nodes and allocates nothing, so a
// node must stay alive until it is unregistered. Path building works on plain strings, and a thin
// overload feeds it from the dialog's controls.
DialogNode*& registryHead() {
    static DialogNode* head = nullptr;
    return head;
}

constexpr std::size_t kFieldMax = 81;       // directory, file name and path
constexpr std::size_t kDescriptionRead = 16;  // of the set's description field
constexpr std::size_t kNameFromDescription = 9;
constexpr std::size_t kPlainNameMax = 8;

// A null pointer gives an empty string, and at most max bytes are looked at, so a text without a
// terminator in that range is cut there.
std::string bounded(const char* text, std::size_t max) { return text ? std::string(text, strnlen(text, max)) : std::string(); }

bool isSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace

// The newest node comes first, so it wins when two are registered under one window. A node must
// not be registered again while it is in the list: one already at the head would become its own
// next and the walks would never end.
void registerDialog(DialogNode* node, plat::HWND window, void* object) {
    if (!node) return;
    node->window = window;
    node->object = object;
    node->next = registryHead();
    registryHead() = node;
}

// Walks the links rather than the nodes, so the head is unlinked the same way as any later node. A
// node that is not in the list, or null, changes nothing.
void unregisterDialog(DialogNode* node) {
    for (DialogNode** p = &registryHead(); *p; p = &(*p)->next)
        if (*p == node) {
            *p = node->next;
            node->next = nullptr;
            return;
        }
}

DialogNode* findDialogObject(plat::HWND window) {
    for (DialogNode* n = registryHead(); n; n = n->next)
        if (n->window == window) return n;
    return nullptr;
}

IconBar* dialogBarShowing(const IconSetList* list, const IconSetFile* set) {
    if (!list || !set) return nullptr;
    for (DialogNode* n = registryHead(); n; n = n->next) {
        // Nodes without a manager of their own, or whose manager works on another list, cannot
        // count. Lists and sets are compared by address, not by content.
        if (!n->lists || n->lists->setList != list) continue;
        for (IconBar* bar = n->lists->firstBar; bar; bar = bar->nextBar)
            if (bar->set == set) return bar;
    }
    return nullptr;
}

int dialogFromTemplate(const char* name, plat::DLGPROC proc, bool modalFrame, plat::HWND owner, plat::LPARAM parameter) {
    const plat::HINSTANCE instance = moduleState().instance;
    const plat::HRSRC found = plat::FindResource(instance, name, plat::MAKEINTRESOURCE(plat::RT_DIALOG));
    if (!found) return -1;
    // The style is the template's first four bytes, low byte first, so bit 0x80 lies in byte 0. It
    // has to be settled before DialogBoxParam, which looks the template up again by name.
    const plat::HGLOBAL data = plat::LoadResource(instance, found);
    // The template in memory is the module's own copy: the choice stays until the next opening.
    if (auto* bytes = static_cast<std::uint8_t*>(plat::LockResource(data)); bytes && plat::SizeofResource(instance, found) >= 4) {
        if (modalFrame)
            bytes[0] |= 0x80;
        else
            bytes[0] &= 0x7F;
    }
    if (data) {
        plat::UnlockResource(data);
        plat::FreeResource(data);
    }
    return plat::DialogBoxParam(instance, name, owner, proc, parameter);
}

bool buildSetPath(const char* directory, const char* fileName, const char* description, char* out) {
    if (!out) return false;
    // Emptied first, so that each later failure leaves an empty string; the path is copied in only
    // after the last check.
    out[0] = 0;
    std::string path = bounded(directory, kFieldMax);
    if (!path.empty() && !isSeparator(path.back())) path += '/';
    const std::string typed = bounded(fileName, kFieldMax);
    // Example: "a:\old\my file.txt" leaves "my file.txt", and "a:work" leaves "work" through the
    // drive colon test.
    std::size_t start = 0;
    for (std::size_t i = 0; i < typed.size(); ++i)
        if (isSeparator(typed[i])) start = i + 1;
    if (start == 0 && typed.size() >= 2 && typed[1] == ':') start = 2;
    std::string name = typed.substr(start);
    if (name.empty()) {
        for (char c : bounded(description, kDescriptionRead))
            if (plat::IsCharAlphaNumeric(static_cast<unsigned char>(c)) && name.size() < kNameFromDescription) name += c;
        if (name.empty()) return false;
    }
    // The first dot decides: "a.b.c" becomes "a.smi", and the part before it keeps its length.
    // Without a dot the name is cut to eight characters, so the description "Work tools" gives
    // "Worktools" and then "Worktool.smi".
    if (const std::size_t dot = name.find('.'); dot != std::string::npos)
        name = name.substr(0, dot + 1) + "smi";
    else
        name = name.substr(0, kPlainNameMax) + ".smi";
    // Filtering comes after the cut, so dropped characters are not made up for: "my new icons" is
    // cut to "my new i" and ends as "mynewi.smi".
    std::string kept;
    for (char c : name)
        if (c == '.' || plat::IsCharAlphaNumeric(static_cast<unsigned char>(c))) kept += c;
    // Nothing before the dot would make a hidden file that no scan of the directory lists.
    if (kept.empty() || kept[0] == '.') return false;
    path += kept;
    if (path.find_first_of("?*") != std::string::npos || path.size() > kFieldMax) return false;
    std::memcpy(out, path.c_str(), path.size() + 1);
    plat::AnsiLower(out);
    return true;
}

bool buildSetPath(plat::HWND dialog, char* out) {
    // One byte more than each limit leaves room for the terminator.
    char directory[kFieldMax + 1] = {}, fileName[kFieldMax + 1] = {}, description[kDescriptionRead + 1] = {};
    plat::GetDlgItemText(dialog, 115, directory, sizeof directory);
    plat::GetDlgItemText(dialog, 113, fileName, sizeof fileName);
    plat::GetDlgItemText(dialog, 112, description, sizeof description);
    return buildSetPath(directory, fileName, description, out);
}

int chosenIconSize(plat::HWND dialog) {
    if (plat::IsDlgButtonChecked(dialog, 116)) return QGICONSIZE_SMALL;
    if (plat::IsDlgButtonChecked(dialog, 118)) return QGICONSIZE_LARGE;
    return QGICONSIZE_MEDIUM;
}

}  // namespace mrvicn
