// The station's decoders: the datagram record and the window record. Every input either decodes
// to values that encode back to the same bytes, or is refused.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/user/xproc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (auto d = plat::xproc::decode(data, size)) {
        const auto back = plat::xproc::encode(*d);
        if (back.size() != size || !std::equal(back.begin(), back.end(), data)) std::abort();
        // A record for no window of this program is dropped.
        if (plat::xproc::run(*d)) std::abort();
    }
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (auto r = plat::xproc::decodeRecord(text)) {
        // Numbers may carry leading zeros, so the text need not come back; the values must.
        const auto again = plat::xproc::decodeRecord(plat::xproc::encode(*r));
        if (!again || again->className != r->className || again->iconic != r->iconic ||
            again->lastPopup != r->lastPopup)
            std::abort();
    }
    return 0;
}
