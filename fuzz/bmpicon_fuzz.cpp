// The .bmp icon reader on arbitrary bytes: the bytes are an icon's file. A bitmap read is as
// large as the icon and freed again; nothing read leaves a block or a drawing object behind.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/scratch_dir.h"
#include "iconbar/bmpicon.h"
#include "iconbar/memory.h"
#include "platform/gdi/testapi.h"

using namespace mrvicn;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::ScratchDir dir("bmpicon_fuzz");
    const std::string file = dir.file("icon.bmp");
    std::FILE* f = std::fopen(file.c_str(), "wb");
    if (!f) std::abort();
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);

    IconManagerBase manager;
    auto* catalogue = moduleNew<IconCatalogue>(&manager);
    if (!catalogue) return 0;
    // The icon size from the first byte, so that stretching both ways is reached.
    catalogue->setIconSize(size ? data[0] % 4 : 2);
    const long blocks = test::liveModuleBlocks();
    {
        BitmapFileIcon icon(catalogue);
        if (!icon.setFile(file.c_str())) std::abort();
        if (const plat::HBITMAP bm = readBmpIcon(&icon)) {
            if (icon.bitmap.width != icon.width() || icon.bitmap.height != icon.height()) std::abort();
            (void)bm;
        }
        icon.releaseBitmap();
    }
    if (test::liveModuleBlocks() != blocks || !plat::test::gdiLeaks().empty()) std::abort();
    moduleDelete(catalogue);
    return 0;
}
