// Icon tables on arbitrary bytes: the input split in two becomes RCDATA 1 and 2 of an in-memory
// resource library, read as tables N and N + 1, then read again from a second library over the
// first (the switch that re-binds icons). Every icon keeps its description within 120 characters.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "iconbar/catalogue.h"
#include "iconbar/memory.h"
#include "platform/resources/resources.h"
#include "tests/platform/resources/resimage.h"

using namespace mrvicn;

namespace {

plat::HINSTANCE image(const std::uint8_t* data, std::size_t size, std::size_t cut) {
    restest::Bytes b = restest::emptyImage();
    restest::addEntry(b, restest::Id{plat::RT_RCDATA, ""}, restest::Id{1, ""}, restest::Bytes(data, data + cut));
    restest::addEntry(b, restest::Id{plat::RT_RCDATA, ""}, restest::Id{2, ""}, restest::Bytes(data + cut, data + size));
    restest::addEntry(b, restest::Id{plat::RT_STRING, ""}, restest::Id{1, ""},
                      restest::stringBlock({{1, std::u16string(300, u'd')}, {3, u"x"}}));
    return plat::test::registerResourceModule(b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::size_t cut = size ? data[0] % (size + 1) : 0;
    const plat::HINSTANCE first = image(data, size, cut);
    const plat::HINSTANCE second = image(data, size, size - cut);
    // Module handles are never reused within a run: once they run out, the run has nothing more
    // to try.
    if (!first || !second) {
        if (first) plat::test::unregisterResourceModule(first);
        return 0;
    }
    IconManagerBase manager;
    auto* catalogue = moduleNew<IconCatalogue>(&manager);
    if (catalogue) {
        catalogue->loadIconTable(1, true, 0, first);
        catalogue->loadIconTable(2, false, 0, first);
        for (ResourceIcon* i = catalogue->nextResourceIcon(nullptr); i; i = catalogue->nextResourceIcon(i)) i->module = 0;
        catalogue->loadIconTable(1, true, first, second);
        catalogue->loadIconTable(2, false, first, second);
        for (ResourceIcon* i = catalogue->nextResourceIcon(nullptr); i; i = catalogue->nextResourceIcon(i))
            if (std::strlen(i->description) > kDescriptionMax) std::abort();
        moduleDelete(catalogue);
    }
    plat::test::unregisterResourceModule(first);
    plat::test::unregisterResourceModule(second);
    return 0;
}
