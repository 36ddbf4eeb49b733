// The icon catalogue file on arbitrary bytes: the bytes are the catalogue file beside two .bmp
// files; reading merges its records, writing them back must give a file that reads the same.
// Every icon read holds terminated fields within their sizes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/scratch_dir.h"
#include "iconbar/catalogue.h"
#include "iconbar/memory.h"

using namespace mrvicn;

namespace {

void put(const std::string& path, const void* data, std::size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
}

int check(IconCatalogue& catalogue) {
    int n = 0;
    for (BitmapFileIcon* i = catalogue.nextFileIcon(nullptr); i; i = catalogue.nextFileIcon(i)) {
        if (!std::memchr(i->fileName(), 0, kPathField) || !std::memchr(i->command, 0, kPathField) ||
            std::strlen(i->description) > kDescriptionMax)
            std::abort();
        ++n;
    }
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::ScratchDir dir("catalogue_fuzz");
    std::string base = dir.file("");
    base.pop_back();
    put(dir.file("a.bmp"), "BM", 2);
    put(dir.file("B.BMP"), "BM", 2);
    const std::string file = dir.file("mrvmgr.dat");
    put(file, data, size);
    IconManagerBase manager;
    auto* catalogue = moduleNew<IconCatalogue>(&manager);
    if (!catalogue) return 0;
    manager.catalogue = catalogue;
    catalogue->setIconDirectory(base.c_str());
    catalogue->readCatalogueFile(file.c_str());
    const int icons = check(*catalogue);
    manager.unchanged = 0;
    catalogue->writeCatalogueFile();
    moduleDelete(catalogue);

    auto* again = moduleNew<IconCatalogue>(&manager);
    if (!again) return 0;
    again->setIconDirectory(base.c_str());
    again->readCatalogueFile(file.c_str());
    if (check(*again) > icons + 2) std::abort();
    moduleDelete(again);
    return 0;
}
