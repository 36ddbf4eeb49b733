/*
 * Serves resources from modules through find, load, lock and free calls in terms of 16-bit
 * handles. imageOf parses and copies a module's resource image on first use and caches it in the
 * shared state. FindResource hands out a handle that names an entry, LoadResource turns that into
 * a counted data handle, and LockResource gives the address inside the cached copy. When a module
 * is freed, dropModule removes its image and all handles that refer to it.
 */
#include "platform/resources/resources.h"

#include <cstring>
#include <map>
#include <memory>

#include "platform/kernel/handles.h"
#include "platform/resources/resfile.h"

namespace plat {
namespace {

// The offsets in entries refer to bytes, and LockResource hands out pointers into it, so the
// vector must not be resized once indexed.
struct ModuleImage {
    std::vector<std::uint8_t> bytes;  // the writable copy
    std::vector<res::Entry> entries;
};

// entry is an index into the module's entries. loads counts only in the loaded table; found
// handles keep it at 0.
struct Handle {
    HINSTANCE module;
    std::size_t entry;
    int loads;  // of a data handle
};

struct State {
    // Null: looked at, no sound image.
    std::map<HINSTANCE, std::unique_ptr<ModuleImage>> images;
    // Borrowed memory: it must stay valid until imageOf has copied it.
    std::map<HINSTANCE, std::pair<const std::uint8_t*, std::size_t>> attached;
    std::map<HRSRC, Handle> found;     // resource handles
    std::map<HGLOBAL, Handle> loaded;  // data handles
    bool hooked = false;
};

State& state() {
    static State s;
    return s;
}

void dropModule(HINSTANCE module) {
    State& s = state();
    s.images.erase(module);
    s.attached.erase(module);
    for (auto* table : {&s.found, &s.loaded})
        for (auto it = table->begin(); it != table->end();) {
            if (it->second.module == module) {
                // The handle is released while its key is still in the map, and erase supplies the
                // next iterator because the old one is no longer valid.
                freeHandle(it->first);
                it = table->erase(it);
            } else {
                ++it;
            }
        }
}

// Offsets found in the source hold for the copy as well, since it is byte for byte the same. Null
// means a damaged image.
std::unique_ptr<ModuleImage> indexImage(const std::uint8_t* data, std::size_t size) {
    auto entries = res::parseImage(data, size);
    if (!entries) return nullptr;
    auto image = std::make_unique<ModuleImage>();
    image->bytes.assign(data, data + size);
    image->entries = std::move(*entries);
    return image;
}

ModuleImage* imageOf(HINSTANCE module) {
    State& s = state();
    if (!s.hooked) {
        // Registered once, before anything is cached here, so that a freed module does not leave
        // its image behind.
        addModuleFreeHook(&dropModule);
        s.hooked = true;
    }
    auto it = s.images.find(module);
    if (it != s.images.end()) return it->second.get();
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    // An attached image takes precedence over the one the module exports itself.
    if (auto a = s.attached.find(module); a != s.attached.end()) {
        data = a->second.first;
        size = a->second.second;
    } else if (auto* image = static_cast<const std::uint8_t*>(moduleOwnSymbol(module, "OmbrelResourceImage"))) {
        auto* sizeSymbol = static_cast<const std::uint64_t*>(moduleOwnSymbol(module, "OmbrelResourceImageSize"));
        if (sizeSymbol) {
            data = image;
            size = static_cast<std::size_t>(*sizeSymbol);
        }
    }
    std::unique_ptr<ModuleImage> indexed = data ? indexImage(data, size) : nullptr;
    ModuleImage* result = indexed.get();
    // A damaged image is cached as null and not parsed again. A module without any image is left
    // out, except the program, so it is looked up anew each time. The raw pointer above stays
    // valid because the move transfers the object without relocating it.
    if (data || module == programInstance()) s.images[module] = std::move(indexed);
    return result;
}

// Resolves a handle of either table to its entry. Null covers an unknown handle, a module whose
// image is gone or unsound, and an index outside the current entries.
const res::Entry* entryOf(const std::map<std::uint16_t, Handle>& table, std::uint16_t h, ModuleImage** image) {
    auto it = table.find(h);
    if (it == table.end()) return nullptr;
    auto m = state().images.find(it->second.module);
    if (m == state().images.end() || !m->second || it->second.entry >= m->second->entries.size()) return nullptr;
    if (image) *image = m->second.get();
    return &m->second->entries[it->second.entry];
}

// Code page 1252 for U+0080 and up; 0 where there is none.
char toCp1252(char16_t u) {
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return static_cast<char>(u);
    static const char16_t high[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
    // U+2019 stands at index 18 and becomes 0x92. Units without a place in the table, surrogates
    // included, become '?'.
    for (int i = 0; i < 32; ++i)
        if (high[i] && high[i] == u) return static_cast<char>(0x80 + i);
    return '?';
}

}  // namespace

HRSRC FindResource(HINSTANCE module, const char* name, const char* type) {
    if (!name || !type) return 0;
    ModuleImage* image = imageOf(module);
    if (!image) return 0;
    res::ResId n = res::idFromArgument(name), t = res::idFromArgument(type);
    for (std::size_t i = 0; i < image->entries.size(); ++i) {
        const res::Entry& e = image->entries[i];
        // The first match in image order wins; the language is not compared.
        if (!e.type.matches(t) || !e.name.matches(n)) continue;
        State& s = state();
        // Finding the same entry again returns the handle it already has, so repeated lookups do
        // not use up handles.
        for (const auto& [h, f] : s.found)
            if (f.module == module && f.entry == i) return h;
        HRSRC h = allocHandle(HandleKind::Resource);
        if (h) s.found[h] = Handle{module, i, 0};
        return h;
    }
    return 0;
}

std::uint32_t SizeofResource(HINSTANCE module, HRSRC resource) {
    auto it = state().found.find(resource);
    if (it == state().found.end() || it->second.module != module) return 0;
    const res::Entry* e = entryOf(state().found, resource, nullptr);
    return e ? e->size : 0;
}

// Loading an entry twice gives the same handle with a count of 2, and it takes as many
// FreeResource calls to release it.
HGLOBAL LoadResource(HINSTANCE module, HRSRC resource) {
    State& s = state();
    auto it = s.found.find(resource);
    if (it == s.found.end() || it->second.module != module || !entryOf(s.found, resource, nullptr)) return 0;
    for (auto& [h, l] : s.loaded)
        if (l.module == module && l.entry == it->second.entry) {
            ++l.loads;
            return h;
        }
    HGLOBAL h = allocHandle(HandleKind::Memory);
    if (h) s.loaded[h] = Handle{module, it->second.entry, 1};
    return h;
}

void* LockResource(HGLOBAL data) {
    ModuleImage* image = nullptr;
    const res::Entry* e = entryOf(state().loaded, data, &image);
    if (!e) return nullptr;
    // The address is inside the module's own copy, so anything written there is seen by later
    // locks and by LoadString.
    return image->bytes.data() + e->offset;
}

// No lock count is kept; the answer only tells whether the handle is live.
bool UnlockResource(HGLOBAL data) { return entryOf(state().loaded, data, nullptr) != nullptr; }

// The result is inverted: false means freed or counted down, true means the handle was unknown.
// Even the last free releases just the handle, while the bytes stay with the module.
bool FreeResource(HGLOBAL data) {
    State& s = state();
    auto it = s.loaded.find(data);
    if (it == s.loaded.end()) return true;
    if (--it->second.loads == 0) {
        freeHandle(data);
        s.loaded.erase(it);
    }
    return false;
}

int LoadString(HINSTANCE module, unsigned id, char* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    buffer[0] = '\0';
    ModuleImage* image = imageOf(module);
    if (!image || id > 0xFFFF) return 0;
    res::ResId type, block;
    type.number = RT_STRING;
    // Strings are stored in blocks of sixteen, numbered from 1: id 20 is in block 2 at position 4.
    block.number = static_cast<std::uint16_t>((id >> 4) + 1);
    for (const res::Entry& e : image->entries) {
        if (!e.type.matches(type) || !e.name.matches(block)) continue;
        // Sixteen strings, each a length in UTF-16 units and the units.
        const std::uint8_t* p = image->bytes.data() + e.offset;
        std::size_t left = e.size;
        for (unsigned i = 0; i < 16; ++i) {
            if (left < 2) return 0;
            std::size_t units = static_cast<std::size_t>(p[0] | p[1] << 8);
            p += 2;
            left -= 2;
            // Compared as left / 2 so that the byte length cannot exceed what remains. A damaged
            // block ends the search with 0 and the buffer empty.
            if (units > left / 2) return 0;
            if (i == (id & 15)) {
                int n = 0;
                // size includes the terminator, so a buffer of 8 takes at most 7 characters and a
                // longer string is cut.
                for (std::size_t k = 0; k < units && n < size - 1; ++k)
                    buffer[n++] = toCp1252(static_cast<char16_t>(p[2 * k] | p[2 * k + 1] << 8));
                buffer[n] = '\0';
                return n;
            }
            p += 2 * units;
            left -= 2 * units;
        }
        return 0;
    }
    return 0;
}

void attachProgramResources(const void* image, std::size_t size) {
    HINSTANCE self = programInstance();
    // Forgets what was cached for the program, a null included, so that the next lookup parses the
    // newly attached image.
    state().images.erase(self);
    state().attached[self] = {static_cast<const std::uint8_t*>(image), size};
}

namespace test {

HINSTANCE registerResourceModule(const std::vector<std::uint8_t>& image) {
    auto indexed = indexImage(image.data(), image.size());
    if (!indexed) return 0;
    HINSTANCE h = allocHandle(HandleKind::Module);
    // Stored straight in the cache, so imageOf finds it there and never asks the module for
    // symbols.
    if (h) state().images[h] = std::move(indexed);
    return h;
}

void unregisterResourceModule(HINSTANCE module) {
    // Ignores handles with no cached image, and leaves the program's own resources alone.
    if (state().images.count(module) && module != programInstance()) {
        dropModule(module);
        freeHandle(module);
    }
}

std::vector<ResourceListing> listResources(HINSTANCE module) {
    std::vector<ResourceListing> out;
    if (ModuleImage* image = imageOf(module))
        for (const res::Entry& e : image->entries) out.push_back({e.type.text(), e.name.text(), e.size});
    return out;
}

// Counts data handles still loaded; handles from FindResource are not included.
unsigned liveResourceHandles() { return static_cast<unsigned>(state().loaded.size()); }

}  // namespace test

}  // namespace plat
