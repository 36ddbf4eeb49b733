// The DIALOG template reader and the dialog creation it feeds: any bytes either make no dialog or
// a dialog that opens, is shown with every control painted, and ends.
#include <cstddef>
#include <cstdint>

#include "platform/kernel/clock.h"
#include "platform/user/dialog.h"
#include "platform/user/testapi.h"

namespace {
plat::BOOL plainProc(plat::HWND, plat::UINT, plat::WPARAM, plat::LPARAM) { return 0; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    plat::test::resetUser();
    plat::test::resetDialogs();
    plat::test::useVirtualClock(0);
    plat::test::setStallHandler([] {});
    plat::test::setUnscriptedDialogHandler([](const std::string&) {});
    plat::DialogTemplate t;
    if (plat::decodeDialogTemplate(data, size, &t)) {
        // Sizes are bounded by the 16-bit fields; the creation must hold whatever they say.
        // Ended once shown, when the dialog and its controls have been painted.
        plat::test::onDialog("", [](plat::HWND dlg) { plat::EndDialog(dlg, 1); });
        plat::DialogBoxIndirectParam(0, data, size, 0, plainProc, 0);
    }
    return 0;
}
