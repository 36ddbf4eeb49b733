/*
 * Loads shared objects, keeps them in one map from 16-bit handle to path, export table and
 * reference count, and finds entry points in them. LoadLibrary turns a name into a path, then
 * answers the handle already kept for that path or opens and registers the object. Lookups search
 * the export table, or the object's own symbols when it has no table. FreeLibrary undoes the load
 * at the last reference. The running program gets a handle of the same kind but no entry in the
 * map, so FreeLibrary and the symbol lookups refuse it.
 */
#include "platform/kernel/module.h"

#include "platform/kernel/handles.h"

#include <dirent.h>
#include <dlfcn.h>
#include <link.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <initializer_list>
#include <cstring>
#include <map>
#include <vector>

#include <unistd.h>

namespace plat {
namespace {

struct Loaded {
    void* handle;
    std::string path;
    const ExportTable* exports;  // null: an outside library, bound by its symbol names
    int refs;
};

std::map<HINSTANCE, Loaded>& modules() {
    static std::map<HINSTANCE, Loaded> m;
    return m;
}

std::vector<void (*)(HINSTANCE)>& freeHooks() {
    static std::vector<void (*)(HINSTANCE)> hooks;
    return hooks;
}

void* tableEntry(const ExportTable* t, std::uint16_t ordinal) {
    for (std::size_t i = 0; t && i < t->count; ++i)
        if (t->entries[i].ordinal == ordinal) return t->entries[i].address;
    return nullptr;
}
std::string configuredDir;

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// "c:\\krv\\NETTCP_W.DLL" -> "nettcp_w"
std::string baseName(const char* name) {
    std::string s(name);
    auto cut = s.find_last_of("/\\:");
    if (cut != std::string::npos) s = s.substr(cut + 1);
    s = lower(s);
    for (const char* ext : {".dll", ".exe", ".so"}) {
        std::string e(ext);
        // The size test keeps a name that is nothing but an ending, and at most one ending goes:
        // "a.so.dll" becomes "a.so".
        if (s.size() > e.size() && s.compare(s.size() - e.size(), e.size(), e) == 0) {
            s.resize(s.size() - e.size());
            break;
        }
    }
    return s;
}

// "libkrvapi_w.so.6" names "libkrvapi_w.so" with the major version 6: the name an installed
// library keeps when its development link is absent. Answers -1 for any other name.
long majorVersionOf(const char* file, const std::string& want) {
    std::size_t n = want.size();
    // A match over n characters proves that file has at least n, so file[n] can be read.
    if (strncasecmp(file, want.c_str(), n) != 0 || file[n] != '.' || !file[n + 1]) return -1;
    long major = 0;
    for (const char* p = file + n + 1; *p; ++p) {
        // Testing the limit before multiplying keeps major near ten million at most, inside a
        // 32-bit long. A second dot is no digit, so "libx.so.1.2" answers -1.
        if (!std::isdigit(static_cast<unsigned char>(*p)) || major > 1000000) return -1;
        major = major * 10 + (*p - '0');
    }
    return major;
}

// The address of name in the library of handle itself: dlsym also searches the libraries it
// depends on, so a symbol that dladdr places in another object does not count.
void* ownSymbol(void* handle, const char* name) {
    void* address = dlsym(handle, name);
    if (!address) return nullptr;
    link_map* self = nullptr;
    Dl_info info{};
    // The object's path in the loader's link map must equal the path dladdr gives for the address;
    // a mismatch or a failed query counts as not found.
    if (dlinfo(handle, RTLD_DI_LINKMAP, &self) != 0 || !self || !dladdr(address, &info) || !info.dli_fname ||
        !self->l_name || std::string(info.dli_fname) != self->l_name)
        return nullptr;
    return address;
}

}  // namespace

void setLibraryDirectory(const std::string& dir) { configuredDir = dir; }

std::string libraryDirectory() {
    if (!configuredDir.empty()) return configuredDir;
    if (const char* env = std::getenv("OMBREL_LIBDIR"); env && *env) return env;
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&libraryDirectory), &info) && info.dli_fname) {
        std::string self(info.dli_fname);
        auto cut = self.find_last_of('/');
        return cut == std::string::npos ? std::string(".") : self.substr(0, cut);
    }
    return ".";
}

std::string libraryPathFor(const char* name) {
    if (!name || !*name) return "";
    std::string want = "lib" + baseName(name) + ".so";
    std::string dir = libraryDirectory();
    DIR* d = opendir(dir.c_str());
    if (!d) return "";
    // lib<name>.so wins; without it, the highest lib<name>.so.<major>.
    std::string found;
    long foundMajor = -1;
    // Directory order is arbitrary, so the scan goes on past a versioned name and stops early only
    // at the exact one. Majors compare as numbers: of .so.2 and .so.10, the second is taken.
    while (dirent* e = readdir(d)) {
        if (strcasecmp(e->d_name, want.c_str()) == 0) {
            found = dir + "/" + e->d_name;
            break;
        }
        long major = majorVersionOf(e->d_name, want);
        if (major > foundMajor) {
            foundMajor = major;
            found = dir + "/" + e->d_name;
        }
    }
    closedir(d);
    return found;
}

namespace {

// A name with a shared-object ending, or with a directory where that file exists, names an
// outside library's file itself. A system name written with '/' ("c:/krv/nettcp_w.dll") still
// goes to the library directory.
bool namesFile(const std::string& name) {
    if (name.size() > 3 && name.compare(name.size() - 3, 3, ".so") == 0) return true;
    return name.find('/') != std::string::npos && access(name.c_str(), F_OK) == 0;
}

}  // namespace

HINSTANCE LoadLibrary(const char* name) {
    if (!name || !*name) return kLoadFileNotFound;
    // A path kept from an earlier load by system name holds a '/' and exists, so it is taken as it
    // stands and matches the kept path below.
    const bool outside = namesFile(name);
    std::string path = outside ? std::string(name) : libraryPathFor(name);
    if (path.empty()) return kLoadFileNotFound;
    for (auto& [h, m] : modules()) {
        if (m.path == path) {
            ++m.refs;
            return h;
        }
    }
    // RTLD_NOW makes unresolved functions fail here instead of at a later call; RTLD_LOCAL keeps
    // the library's symbols from serving objects loaded later.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return outside && access(path.c_str(), F_OK) != 0 ? kLoadFileNotFound : kLoadBadFormat;
    // The table must be the library's own, not one of a library it depends on.
    using TableFn = const ExportTable* (*)();
    auto fn = reinterpret_cast<TableFn>(ownSymbol(handle, OMBREL_EXPORT_TABLE_SYMBOL));
    const ExportTable* table = fn ? fn() : nullptr;
    // Libraries of the system carry the table; only an outside library may do without it.
    if (!table && !outside) {
        dlclose(handle);
        return kLoadBadFormat;
    }
    HINSTANCE h = allocHandle(HandleKind::Module);
    if (!h) {  // handles are never reused; a run that used them all loads no more
        dlclose(handle);
        return kLoadBadFormat;
    }
    // Registered before the entry procedure runs, so that procedure can already use its handle,
    // for instance in GetModuleFileName. A refusal takes the entry out again without running the
    // free hooks or WEP, and the handle value stays spent.
    modules()[h] = Loaded{handle, path, table, 1};
    if (void* entry = tableEntry(table, 0); entry && reinterpret_cast<int (*)(HINSTANCE)>(entry)(h) == 0) {
        modules().erase(h);
        freeHandle(h);
        dlclose(handle);
        return kLoadBadFormat;
    }
    return h;
}

bool FreeLibrary(HINSTANCE module) {
    auto it = modules().find(module);
    if (it == modules().end()) return false;
    if (--it->second.refs == 0) {
        // Hooks and WEP run before the erase, so they can still look the module up. The loader
        // handle is copied because erasing destroys the entry that holds it, and dlclose comes
        // last because it may unmap the code WEP runs.
        for (auto hook : freeHooks()) hook(module);
        if (FARPROC wep = GetProcAddress(module, "WEP")) reinterpret_cast<std::int16_t (*)(std::int16_t)>(wep)(0);
        void* handle = it->second.handle;
        modules().erase(it);
        freeHandle(module);
        dlclose(handle);
    }
    return true;
}

FARPROC GetProcAddress(HINSTANCE module, const char* name) {
    auto it = modules().find(module);
    if (it == modules().end() || !name) return nullptr;
    const ExportTable* t = it->second.exports;
    if (!t) return reinterpret_cast<FARPROC>(ownSymbol(it->second.handle, name));
    // Ordinal 0 is skipped so that callers cannot bind the entry procedure by its empty name. Case
    // is ignored only for table names; the symbol lookup above is exact.
    for (std::size_t i = 0; i < t->count; ++i)
        if (t->entries[i].ordinal != 0 && strcasecmp(t->entries[i].name, name) == 0) return reinterpret_cast<FARPROC>(t->entries[i].address);
    return nullptr;
}

FARPROC GetProcAddressByOrdinal(HINSTANCE module, std::uint16_t ordinal) {
    auto it = modules().find(module);
    if (it == modules().end() || !it->second.exports || ordinal == 0) return nullptr;
    const ExportTable* t = it->second.exports;
    for (std::size_t i = 0; i < t->count; ++i)
        if (t->entries[i].ordinal == ordinal) return reinterpret_cast<FARPROC>(t->entries[i].address);
    return nullptr;
}

namespace {

std::string& programPath() {
    static std::string path;
    return path;
}

}  // namespace

HINSTANCE programInstance() {
    // The initializer runs once, so the first call stores the path and takes the one handle.
    // readlink adds no terminator, so its count sets the length; on failure the path stays empty.
    static HINSTANCE self = [] {
        char buf[4096];
        ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
        programPath() = n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
        return allocHandle(HandleKind::Module);
    }();
    return self;
}

int GetModuleFileName(HINSTANCE module, char* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    std::string path;
    if (module == programInstance()) {
        path = programPath();
    } else {
        auto it = modules().find(module);
        if (it == modules().end()) return 0;
        path = it->second.path;
    }
    // One byte is kept for the terminator: size 5 with "/opt/a.so" copies "/opt" and answers 4.
    std::size_t n = std::min(path.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(buffer, path.data(), n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}

void* moduleOwnSymbol(HINSTANCE module, const char* symbol) {
    auto it = modules().find(module);
    if (it == modules().end() || !symbol) return nullptr;
    return ownSymbol(it->second.handle, symbol);
}

void addModuleFreeHook(void (*hook)(HINSTANCE)) {
    if (hook) freeHooks().push_back(hook);
}

}  // namespace plat
