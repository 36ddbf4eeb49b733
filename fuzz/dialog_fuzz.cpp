// The DIALOG template reader and the dialog creation it feeds: any bytes either make no dialog or
// a dialog that opens, is shown and ends.
#include <cstddef>
#include <cstdint>

#include "platform/kernel/clock.h"
#include "platform/user/dialog.h"
#include "platform/user/testapi.h"

namespace {
plat::BOOL endAtInit(plat::HWND dlg, plat::UINT msg, plat::WPARAM, plat::LPARAM) {
    if (msg == plat::WM_INITDIALOG) plat::EndDialog(dlg, 1);
    return 0;
}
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
        plat::DialogBoxIndirectParam(0, data, size, 0, endAtInit, 0);
    }
    return 0;
}
