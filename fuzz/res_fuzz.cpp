// The resource reader on arbitrary bytes: the image is indexed (or refused), every string id of
// its first blocks is loaded, and every resource is decoded as a bitmap and as icon and cursor
// groups.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/resources/dib.h"
#include "platform/resources/resfile.h"
#include "platform/resources/resources.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The bitmap decoder on the raw bytes, in both layouts.
    (void)plat::res::decodeDib(data, size);
    std::vector<std::uint8_t> mask;
    (void)plat::res::decodeDib(data, size, true, &mask);
    (void)plat::res::parseGroup(data, size, false);
    (void)plat::res::parseGroup(data, size, true);

    std::vector<std::uint8_t> image(data, data + size);
    plat::HINSTANCE module = plat::test::registerResourceModule(image);
    if (!module) return 0;
    char buf[64];
    for (unsigned id = 0; id < 64; ++id) plat::LoadString(module, id, buf, id % 3 ? static_cast<int>(sizeof buf) : 2);
    auto entries = plat::res::parseImage(image.data(), image.size());
    for (const auto& e : *entries) {
        if (!e.name.isNumber) continue;
        const char* name = plat::MAKEINTRESOURCE(e.name.number);
        (void)plat::res::loadBitmap(module, name);
        (void)plat::res::loadIconGroup(module, name, false);
        (void)plat::res::loadIconGroup(module, name, true);
        if (plat::HRSRC r = plat::FindResource(module, name, plat::MAKEINTRESOURCE(plat::RT_RCDATA))) {
            plat::HGLOBAL g = plat::LoadResource(module, r);
            auto* p = static_cast<volatile std::uint8_t*>(plat::LockResource(g));
            for (std::uint32_t i = 0; p && i < plat::SizeofResource(module, r); ++i) (void)p[i];
            plat::FreeResource(g);
        }
    }
    plat::test::unregisterResourceModule(module);
    return 0;
}
