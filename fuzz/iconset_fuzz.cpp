// Icon-set files on arbitrary bytes, both formats: the header check, then the set read into a
// bar. A set that reads leaves entries of listed icons only; one that fails leaves the bar empty;
// the file itself is never changed by reading.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "fuzz/scratch_dir.h"
#include "iconbar/bar.h"
#include "iconbar/catalogue.h"
#include "iconbar/memory.h"
#include "iconbar/setfile.h"

using namespace mrvicn;

namespace {

// Writes the input to a scratch set file, reads it through an icon manager built for this run and
// aborts when a result breaks a rule. The manager's memory callbacks all work on one handle table,
// which outlives a single input, as does the handle counter. A run builds the catalogue of icons
// first, then the set list and the bar, then loads the set and walks the bar's entries. Teardown
// goes the other way, since the entries point at icons of the catalogue.
std::map<std::uint16_t, std::vector<unsigned char>> g_blocks;
std::uint16_t g_next = 1;
// Handle 0 means refusal, so the counter skips it on wrapping: 65535 is followed by 1. A request
// for zero bytes still gets one byte, so that locking it yields a real pointer.
std::uint16_t clientAlloc(std::uint32_t size) {
    if (size > (1u << 20)) return 0;
    if (++g_next == 0) g_next = 1;
    g_blocks[g_next].assign(size ? size : 1, 0);
    return g_next;
}
// Map nodes do not move, so the pointer holds until the block is freed or reassigned, whatever
// else is allocated; hence unlocking has nothing to do.
void* clientLock(std::uint16_t h) {
    auto it = g_blocks.find(h);
    return it == g_blocks.end() ? nullptr : it->second.data();
}
void clientUnlock(std::uint16_t) {}
void clientFree(std::uint16_t h) { g_blocks.erase(h); }

void put(const std::string& path, const std::string& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// A file that cannot be opened reads as empty.
std::string get(const std::string& path) {
    std::string out;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
        std::fclose(f);
    }
    return out;
}

class FuzzIcon : public ResourceIcon {
public:
    FuzzIcon(IconCatalogue* c, std::uint16_t id) : ResourceIcon(c) { iconId = id; }
    int width() override { return 24; }
    int height() override { return 24; }
    plat::HBITMAP load() override { return 1; }
    void releaseBitmap() override {}
};

class FuzzManager : public IconManagerBase {};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::ScratchDir dir("iconset_fuzz");
    // The path of an empty name ends in the separator; dropping it leaves the directory itself.
    std::string base = dir.file("");
    base.pop_back();
    put(dir.file("a.bmp"), "BM");
    // Bytes that do not start a header themselves get one, by the first byte's low bit.
    std::string bytes(reinterpret_cast<const char*>(data), size);
    // The explicit lengths keep the zero bytes of the headers. 'A' (0x41) is odd and becomes ICN
    // plus one zero in set.ini; 'B' (0x42) becomes IC2 plus two zeros in set.smi. 'I' (0x49) is
    // odd too, so input with its own header goes to set.ini.
    if (size && data[0] != 'I') bytes = ((data[0] & 1) ? std::string("ICN\0", 4) : std::string("IC2\0\0", 5)) + bytes.substr(1);
    const std::string file = dir.file((size && (data[0] & 1)) ? "set.ini" : "set.smi");
    put(file, bytes);

    FuzzManager manager;
    manager.procs.alloc = &clientAlloc;
    manager.procs.lock = &clientLock;
    manager.procs.unlock = &clientUnlock;
    manager.procs.free = &clientFree;
    manager.catalogue = moduleNew<IconCatalogue>(&manager);
    if (!manager.catalogue) return 0;
    manager.catalogue->setIconDirectory(base.c_str());
    for (std::uint16_t id = 0; id < 4; ++id) manager.catalogue->appendIcon(moduleNew<FuzzIcon>(manager.catalogue, id));
    if (!createSetList(&manager, base.c_str(), 0)) return 0;

    auto* bar = moduleNew<IconBar>();
    bar->manager = &manager;
    bar->number = 1;
    bar->flags = kBarDocked | kBarTop;
    manager.firstBar = bar;

    auto* set = moduleNew<IconSetFile>(file.c_str(), manager.setList);
    if (set) {
        // The terminator must be there even when the set turns out not to be valid.
        if (set->description[kSetDescriptionField - 1] != 0) std::abort();
        const int loaded = set->valid() ? set->loadSetIntoBar(bar, manager.catalogue) : 0;
        if (!loaded && bar->firstEntry) std::abort();
        int n = 0;
        for (BarEntry* e = bar->firstEntry; e; e = e->next, ++n) {
            bool known = false;
            // Icons are matched by address, so an entry holding a stale pointer or a copy fails.
            for (QuickglyphIcon* i = manager.catalogue->first; i && !known; i = i->next) known = i == e->icon;
            if (!known || e->bar != bar) std::abort();
        }
        if (get(file) != bytes) std::abort();
        // Loading again (from the buffer when cached) gives the same number of entries.
        if (loaded && set->loadSetIntoBar(bar, manager.catalogue) == 1) {
            int m = 0;
            for (BarEntry* e = bar->firstEntry; e; e = e->next) ++m;
            // A reload that appended instead of replacing would turn 3 entries into 6 and stop
            // here.
            if (m != n) std::abort();
        }
        moduleDelete(set);
    }
    removeAllEntries(bar);
    manager.firstBar = nullptr;
    moduleDelete(bar);
    destroySetList(&manager);
    moduleDelete(manager.catalogue);
    manager.catalogue = nullptr;
    return 0;
}
