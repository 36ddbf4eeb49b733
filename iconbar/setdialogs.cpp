// The module's small dialogs: the icon-size dialog (ICONSIZEPROC).
#include <cstdint>

#include "iconbar/dialogs.h"
#include "platform/gdi/gdi.h"

using namespace plat;

namespace mrvicn {

namespace {

constexpr int kSmall = 116, kMedium = 117, kLarge = 118, kPreview = 119;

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
    const int size = static_cast<int>(ask(state, QGN_GETICONSIZE, 0) & 0xFF);
    const int code = size == QGICONSIZE_SMALL || size == QGICONSIZE_LARGE ? size : QGICONSIZE_MEDIUM;
    CheckDlgButton(dialog, code == QGICONSIZE_SMALL ? kSmall : code == QGICONSIZE_LARGE ? kLarge : kMedium, 1);
    if (state) state->previewSize = static_cast<std::uint8_t>(code);
    std::uint16_t allowed = 0;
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
    const int x = item->rcItem.left + (item->rcItem.right - item->rcItem.left - info.bmWidth) / 2;
    const int y = item->rcItem.top + (item->rcItem.bottom - item->rcItem.top - info.bmHeight) / 2;
    BitBlt(item->hDC, x, y, info.bmWidth, info.bmHeight, memory, 0, 0, SRCCOPY);
    SelectObject(memory, old);
    DeleteDC(memory);
    DeleteObject(bitmap);
}

}  // namespace

}  // namespace mrvicn

using namespace mrvicn;

extern "C" {

int ICONSIZEPROC(std::uint16_t dialog, std::uint16_t message, std::uint16_t wParam, std::intptr_t lParam) {
    switch (message) {
    case WM_INITDIALOG: initIconSize(dialog); return 1;
    case WM_COMMAND:
        switch (wParam) {
        case kSmall:
        case kMedium:
        case kLarge:
            if (CustomizeState* state = ownerState(dialog)) state->previewSize = static_cast<std::uint8_t>(wParam - kSmall + 1);
            InvalidateRect(GetDlgItem(dialog, kPreview), nullptr, 1);
            return 1;
        case IDOK: EndDialog(dialog, chosenIconSize(dialog)); return 1;
        case IDCANCEL: EndDialog(dialog, 0); return 1;
        default: return 0;
        }
    case WM_DRAWITEM: {
        const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        if (wParam != kPreview || !item || item->itemAction != ODA_DRAWENTIRE) return 0;
        drawPreview(dialog, item);
        return 1;
    }
    default: return 0;
    }
}

}  // extern "C"
